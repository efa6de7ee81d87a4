/*
 * Finds, measures and caches font faces for the canvas. A request is resolved to a file and face
 * index through fontconfig, unless the font names a file itself; the file is then loaded, measured
 * with FreeType and kept as a shared FontFace. One registry, created on first use, holds all the
 * caches behind a single mutex. Failures are thrown as std::runtime_error and store no face or
 * resolved name, so a later request tries again.
 */
#include "platform/font_cache.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <tuple>

namespace sw {

namespace {

constexpr int kDefaultHeight = -11;
constexpr int kMaxHeight = 2048;
// Beyond this the oldest faces are dropped; faces still in use live on.
constexpr std::size_t kMaxFaces = 64;
constexpr std::uintmax_t kMaxFontFileBytes = 256u << 20;

// Owns the FreeType handle and is not copyable, since two owners would release it twice. If the
// constructor throws, the destructor does not run.
class FreeTypeLibrary {
 public:
  FreeTypeLibrary() {
    if (FT_Init_FreeType(&fLibrary)) throw std::runtime_error("Cannot initialise FreeType");
  }
  ~FreeTypeLibrary() { FT_Done_FreeType(fLibrary); }
  FreeTypeLibrary(const FreeTypeLibrary&) = delete;
  FreeTypeLibrary& operator=(const FreeTypeLibrary&) = delete;

  FT_Library Handle() const { return fLibrary; }

 private:
  FT_Library fLibrary = nullptr;
};

// The line cell is the ascender plus the descender; a positive height asks for a cell of that
// height, a negative one for that em size.
FontFace::Metrics MetricsAt(FT_Face face, int height) {
  const double upem = face->units_per_EM;
  const double ascender = std::max<double>(face->ascender, 0);
  // The descender is normally negative, below the baseline, so subtracting it adds its depth; a
  // positive one counts as zero.
  double cellUnits = ascender - std::min<double>(face->descender, 0);
  if (cellUnits <= 0) cellUnits = upem;
  if (height == 0) height = kDefaultHeight;
  height = std::clamp(height, -kMaxHeight, kMaxHeight);
  FontFace::Metrics m;
  // With ascender 1500, descender -500 and 1000 units per em, height 20 gives a cell of 20, ascent
  // 15 and em 10, while height -20 gives em 20, cell 40 and ascent 30.
  if (height > 0) {
    m.CellHeight = height;
    m.Ascent = int(std::lround(height * ascender / cellUnits));
    m.Em = std::max(1, int(std::lround(height * upem / cellUnits)));
  } else {
    m.Em = -height;
    m.CellHeight = int(std::lround(m.Em * cellUnits / upem));
    m.Ascent = int(std::lround(m.Em * ascender / upem));
  }
  m.Ascent = std::min(m.Ascent, m.CellHeight);
  return m;
}

// Opens a temporary face just to read its metrics. FreeType reads from data without copying it, so
// the buffer must outlive the face. The face is released before the scalability error is thrown.
FontFace::Metrics MeasureFace(FT_Library library, const std::vector<std::uint8_t>& data, int index,
                              int height) {
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library, data.data(), FT_Long(data.size()), index, &face))
    throw std::runtime_error("Cannot load the font");
  const bool usable = FT_IS_SCALABLE(face) && face->units_per_EM != 0;
  const FontFace::Metrics metrics = usable ? MetricsAt(face, height) : FontFace::Metrics{};
  FT_Done_Face(face);
  if (!usable) throw std::runtime_error("The font is not scalable");
  return metrics;
}

// Names that resolve to the same file and index share an entry. The height is the requested one,
// so 0 and -11 get separate entries although their metrics agree.
struct FaceKey {
  FontLocation Location;
  int Height = 0;
  auto Tie() const { return std::tie(Location.File, Location.Index, Height); }
  bool operator<(const FaceKey& o) const { return Tie() < o.Tie(); }
};

// The public methods take the lock and the private ones expect it to be held. The mutex is not
// recursive, so a private method must not call a public one.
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
    FaceKey key;
    // A file name takes precedence over the font name and selects the first face of that file; the
    // style plays no part in this choice.
    key.Location = font.FileName.empty() ? ResolveLocked(font.Name, font.Style)
                                         : FontLocation{font.FileName, 0};
    key.Height = font.Height;
    // A counter rather than a time: each request gets its own stamp, so the least recently used
    // face is unambiguous.
    ++fClock;
    if (auto it = fFaces.find(key); it != fFaces.end()) {
      it->second.LastUse = fClock;
      return it->second.Face;
    }
    auto data = FileData(key.Location.File);
    const FontFace::Metrics metrics =
        MeasureFace(Library().Handle(), *data, key.Location.Index, font.Height);
    auto face = std::make_shared<FontFace>(std::move(data), key.Location, metrics);
    // Eviction comes before insertion, which keeps the map at 64 entries or fewer. A dropped face
    // that a caller still holds is built anew if it is requested again.
    if (fFaces.size() >= kMaxFaces) {
      auto oldest = std::min_element(fFaces.begin(), fFaces.end(), [](auto& a, auto& b) {
        return a.second.LastUse < b.second.LastUse;
      });
      fFaces.erase(oldest);
    }
    fFaces.emplace(key, Entry{face, fClock});
    return face;
  }

  // The registry keeps ownership of the returned configuration, so callers must not destroy it.
  // The lock covers only its creation, not later use.
  FcConfig* SharedConfig() {
    std::lock_guard lock(fMutex);
    return Config();
  }

 private:
  struct Entry {
    std::shared_ptr<FontFace> Face;
    std::uint64_t LastUse = 0;
  };

  FreeTypeLibrary& Library() {
    if (!fLibrary) fLibrary = std::make_unique<FreeTypeLibrary>();
    return *fLibrary;
  }

  // The file stays in memory while a face of it lives; FreeType never reopens it.
  std::shared_ptr<const std::vector<std::uint8_t>> FileData(const std::string& path) {
    // The map holds weak references, so it does not keep file data alive itself. An unknown path
    // adds an empty entry, which counts as a miss here and on a retry after a failed read.
    if (auto data = fFiles[path].lock()) return data;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("Cannot open the font file " + path);
    const std::streamoff size = in.tellg();
    // The file was opened at its end, so the position is its size. The sign is tested first
    // because a failed tellg gives -1, which would become huge when made unsigned.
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
    // Only bold and italic affect the match, so other style bits share the same cached result.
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
    // Fetched before the pattern is created, so an exception here leaves nothing to release.
    FcConfig* config = Config();
    FcPattern* pattern = FcPatternCreate();
    if (!name.empty())
      FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, style & fsBold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, style & fsItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Both substitutions must precede the sort: they add the configured aliases and fill in the
    // defaults it works with.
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
      // The file name belongs to the font set, so it is copied into the location before the set is
      // destroyed.
      location = FontLocation{reinterpret_cast<const char*>(file), index};
    }
    // The set and the pattern are released before the possible throw, as neither has an owner that
    // would clean up.
    if (fonts) FcFontSetDestroy(fonts);
    FcPatternDestroy(pattern);
    if (location.File.empty())
      throw std::runtime_error("No scalable font found for \"" + name + "\"");
    return location;
  }

  std::mutex fMutex;
  FcConfig* fConfig = nullptr;
  std::unique_ptr<FreeTypeLibrary> fLibrary;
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

FcConfig* CanvasFontConfig() {
  return Registry().SharedConfig();
}

FontLocation ResolveFontName(const std::string& name, int style) {
  return Registry().Resolve(name, style);
}

}  // namespace sw
