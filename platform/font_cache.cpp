#include "platform/font_cache.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <stdexcept>
#include <tuple>

namespace sw {

namespace {

constexpr int kDefaultHeight = -11;
constexpr int kMaxHeight = 2048;
// Beyond these the oldest faces and a face's glyphs are dropped; faces still in use live on.
constexpr std::size_t kMaxFaces = 64;
constexpr std::size_t kMaxGlyphBytes = 16u << 20;
constexpr std::uintmax_t kMaxFontFileBytes = 256u << 20;
// Light hinting snaps only vertically, which keeps the shapes of small text; advances are
// whole pixels in this mode.
constexpr FT_Int32 kLoadFlags = FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP;

}  // namespace

// FT_New_Face and FT_Done_Face must not run at the same time on one library.
class FreeTypeLibrary {
 public:
  FreeTypeLibrary() {
    if (FT_Init_FreeType(&fLibrary)) throw std::runtime_error("Cannot initialise FreeType");
  }
  ~FreeTypeLibrary() { FT_Done_FreeType(fLibrary); }
  FreeTypeLibrary(const FreeTypeLibrary&) = delete;
  FreeTypeLibrary& operator=(const FreeTypeLibrary&) = delete;

  FT_Library Handle() const { return fLibrary; }
  std::mutex& FaceMutex() { return fFaceMutex; }

 private:
  FT_Library fLibrary = nullptr;
  std::mutex fFaceMutex;
};

FontFace::FontFace(std::shared_ptr<FreeTypeLibrary> library,
                   std::shared_ptr<const std::vector<std::uint8_t>> data, int index, int height,
                   bool embolden)
    : fLibrary(std::move(library)), fData(std::move(data)) {
  FT_Face face = nullptr;
  {
    std::lock_guard lock(fLibrary->FaceMutex());
    if (FT_New_Memory_Face(fLibrary->Handle(), fData->data(), FT_Long(fData->size()), index, &face))
      throw std::runtime_error("Cannot load the font");
  }
  fFace = face;
  const auto fail = [&](const char* why) {
    std::lock_guard lock(fLibrary->FaceMutex());
    FT_Done_Face(face);
    throw std::runtime_error(why);
  };
  if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) fail("The font is not scalable");
  fEmbolden = embolden && !(face->style_flags & FT_STYLE_FLAG_BOLD);

  // The line cell is the ascender plus the descender; a positive height asks for a cell of that
  // height, a negative one for that em size.
  const double upem = face->units_per_EM;
  const double ascender = std::max<double>(face->ascender, 0);
  double cellUnits = ascender - std::min<double>(face->descender, 0);
  if (cellUnits <= 0) cellUnits = upem;
  if (height == 0) height = kDefaultHeight;
  height = std::clamp(height, -kMaxHeight, kMaxHeight);
  if (height > 0) {
    fCellHeight = height;
    fAscent = int(std::lround(height * ascender / cellUnits));
    fEm = std::max(1, int(std::lround(height * upem / cellUnits)));
  } else {
    fEm = -height;
    fCellHeight = int(std::lround(fEm * cellUnits / upem));
    fAscent = int(std::lround(fEm * ascender / upem));
  }
  fAscent = std::min(fAscent, fCellHeight);
  if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(fEm))) fail("Cannot size the font");
}

FontFace::~FontFace() {
  std::lock_guard lock(fLibrary->FaceMutex());
  FT_Done_Face(fFace);
}

const FontGlyph& FontFace::GlyphLocked(char32_t code) {
  if (auto it = fGlyphs.find(code); it != fGlyphs.end()) return it->second;
  if (fGlyphBytes > kMaxGlyphBytes) {
    fGlyphs.clear();
    fGlyphBytes = 0;
  }
  FontGlyph glyph = Render(code);
  fGlyphBytes += glyph.Coverage.size() + sizeof(FontGlyph);
  return fGlyphs.emplace(code, std::move(glyph)).first->second;
}

// A glyph that cannot be loaded or rendered is drawn as nothing.
FontGlyph FontFace::Render(char32_t code) {
  FontGlyph glyph;
  FT_Face face = fFace;
  if (FT_Load_Glyph(face, FT_Get_Char_Index(face, code), kLoadFlags)) return glyph;
  FT_GlyphSlot slot = face->glyph;
  if (fEmbolden) FT_GlyphSlot_Embolden(slot);
  glyph.Advance = slot->advance.x;
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_LIGHT)) return glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  const bool gray = bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.num_grays == 256;
  const bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
  if ((!gray && !mono) || bitmap.width == 0 || bitmap.rows == 0) return glyph;
  glyph.Left = slot->bitmap_left;
  glyph.Top = slot->bitmap_top;
  glyph.Width = int(bitmap.width);
  glyph.Rows = int(bitmap.rows);
  glyph.Coverage.resize(std::size_t(glyph.Width) * std::size_t(glyph.Rows));
  for (int y = 0; y < glyph.Rows; ++y) {
    const unsigned char* src = bitmap.buffer + std::ptrdiff_t(y) * bitmap.pitch;
    std::uint8_t* dst = glyph.Coverage.data() + std::size_t(y) * std::size_t(glyph.Width);
    for (int x = 0; x < glyph.Width; ++x)
      dst[x] = gray ? src[x] : ((src[x >> 3] >> (7 - (x & 7))) & 1) * 255;
  }
  return glyph;
}

namespace {

struct FaceKey {
  FontLocation Location;
  int Height = 0;
  bool Bold = false;
  auto Tie() const { return std::tie(Location.File, Location.Index, Height, Bold); }
  bool operator<(const FaceKey& o) const { return Tie() < o.Tie(); }
};

class FontRegistry {
 public:
  FontRegistry() = default;
  FontRegistry(const FontRegistry&) = delete;
  FontRegistry& operator=(const FontRegistry&) = delete;
  ~FontRegistry() {
    if (fConfig) FcConfigDestroy(fConfig);
  }

  FontLocation Resolve(const std::string& name, int style) {
    std::lock_guard lock(fMutex);
    return ResolveLocked(name, style);
  }

  std::shared_ptr<FontFace> Acquire(const TFont& font) {
    std::lock_guard lock(fMutex);
    const bool bold = font.Style & fsBold;
    FaceKey key;
    key.Location = font.FileName.empty() ? ResolveLocked(font.Name, font.Style)
                                         : FontLocation{font.FileName, 0};
    key.Height = font.Height;
    key.Bold = bold;
    ++fClock;
    if (auto it = fFaces.find(key); it != fFaces.end()) {
      it->second.LastUse = fClock;
      return it->second.Face;
    }
    auto face = std::make_shared<FontFace>(Library(), FileData(key.Location.File),
                                           key.Location.Index, font.Height, bold);
    if (fFaces.size() >= kMaxFaces) {
      auto oldest = std::min_element(fFaces.begin(), fFaces.end(), [](auto& a, auto& b) {
        return a.second.LastUse < b.second.LastUse;
      });
      fFaces.erase(oldest);
    }
    fFaces.emplace(key, Entry{face, fClock});
    return face;
  }

 private:
  struct Entry {
    std::shared_ptr<FontFace> Face;
    std::uint64_t LastUse = 0;
  };

  std::shared_ptr<FreeTypeLibrary> Library() {
    if (!fLibrary) fLibrary = std::make_shared<FreeTypeLibrary>();
    return fLibrary;
  }

  // The file stays in memory while a face of it lives; FreeType never reopens it.
  std::shared_ptr<const std::vector<std::uint8_t>> FileData(const std::string& path) {
    if (auto data = fFiles[path].lock()) return data;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("Cannot open the font file " + path);
    const std::streamoff size = in.tellg();
    if (size <= 0 || std::uintmax_t(size) > kMaxFontFileBytes)
      throw std::runtime_error("Unusable font file " + path);
    auto data = std::make_shared<std::vector<std::uint8_t>>(std::size_t(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(data->data()), size))
      throw std::runtime_error("Cannot read the font file " + path);
    fFiles[path] = data;
    return data;
  }

  FontLocation ResolveLocked(const std::string& name, int style) {
    const auto key = std::pair{name, style & (fsBold | fsItalic)};
    if (auto it = fResolved.find(key); it != fResolved.end()) return it->second;
    FontLocation location = Match(name, style);
    fResolved.emplace(key, location);
    return location;
  }

  // A configuration of our own rather than fontconfig's global one, which would outlive us and
  // which the window toolkit shares.
  FcConfig* Config() {
    if (!fConfig) fConfig = FcInitLoadConfigAndFonts();
    if (!fConfig) throw std::runtime_error("Cannot initialise fontconfig");
    return fConfig;
  }

  // The best scalable match in fontconfig's order of preference.
  FontLocation Match(const std::string& name, int style) {
    FcConfig* config = Config();
    FcPattern* pattern = FcPatternCreate();
    if (!name.empty())
      FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, style & fsBold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, style & fsItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet* fonts = FcFontSort(config, pattern, FcTrue, nullptr, &result);
    FontLocation location;
    for (int i = 0; fonts && i < fonts->nfont && location.File.empty(); ++i) {
      FcBool outline = FcFalse;
      FcChar8* file = nullptr;
      int index = 0;
      FcPattern* font = fonts->fonts[i];
      if (FcPatternGetBool(font, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline) continue;
      if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
      if (FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
      location = FontLocation{reinterpret_cast<const char*>(file), index};
    }
    if (fonts) FcFontSetDestroy(fonts);
    FcPatternDestroy(pattern);
    if (location.File.empty())
      throw std::runtime_error("No scalable font found for \"" + name + "\"");
    return location;
  }

  std::mutex fMutex;
  FcConfig* fConfig = nullptr;
  std::shared_ptr<FreeTypeLibrary> fLibrary;
  std::map<std::pair<std::string, int>, FontLocation> fResolved;
  std::map<std::string, std::weak_ptr<const std::vector<std::uint8_t>>> fFiles;
  std::map<FaceKey, Entry> fFaces;
  std::uint64_t fClock = 0;
};

FontRegistry& Registry() {
  static FontRegistry registry;
  return registry;
}

}  // namespace

std::shared_ptr<FontFace> AcquireFontFace(const TFont& font) {
  return Registry().Acquire(font);
}

FontLocation ResolveFontName(const std::string& name, int style) {
  return Registry().Resolve(name, style);
}

}  // namespace sw
