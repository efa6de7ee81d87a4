/*
 * Lays out and draws single lines of text with Pango and cairo, and answers their widths, cluster
 * advances and layout facts. One TextEngine per process holds the font map, the numbered faces, a
 * cache of laid-out lines and a scratch surface, all under one mutex. The public functions lock
 * it, ask Line for a layout and finish with that layout before unlocking. Line names the wanted
 * face by a token, which Substitute turns into a family and file when Pango looks for fonts.
 * DrawTextLine renders into the scratch surface and blends the result into the bitmap.
 */
#include "platform/text_layout.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "platform/canvas_pixels.h"
#include "platform/font_cache.h"

namespace sw {

using canvas_detail::PixelEncoder;
using canvas_detail::PixelRows;

namespace {

// The cap on cached lines; beyond it the least recently used one is dropped.
constexpr std::size_t kMaxLayouts = 512;
// A font's own face is named to Pango by this prefix and a number; the substitution hook turns
// it into the face's family and file, so that Pango draws with exactly the face whose metrics
// the canvas uses and falls back only for what that face lacks.
constexpr std::string_view kFacePrefix = "sw-face-";

// --- UTF-8 ------------------------------------------------------------------------------------

constexpr char32_t kReplacement = 0xFFFD;

// The code point at pos, advancing past it; a malformed sequence counts as one U+FFFD per byte,
// so a bad byte never swallows the text after it.
char32_t NextCodePoint(std::string_view s, std::size_t& pos) {
  // pos must be below s.size(). The cast keeps bytes from 0x80 up from becoming negative where
  // char is signed.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  int length = 0;
  char32_t code = 0;
  // The smallest code point that needs this length. It exposes overlong forms: C0 AF decodes to
  // 0x2F, below 0x80, and is refused.
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    ++pos;
    return kReplacement;
  }
  // A sequence cut off by the end gives up only its lead byte, so a final E2 82 yields two
  // replacements.
  if (pos + length > s.size()) {
    ++pos;
    return kReplacement;
  }
  for (int i = 1; i < length; ++i) {
    const unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return kReplacement;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    code = (code << 6) | (next & 0x3F);
  }
  // Surrogates and values above 0x10FFFF are well-formed bit patterns but not characters that
  // UTF-8 may carry.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    ++pos;
    return kReplacement;
  }
  pos += length;
  return code;
}

bool IsValidUtf8(std::string_view s) {
  return g_utf8_validate(s.data(), gssize(s.size()), nullptr) &&
         std::memchr(s.data(), 0, s.size()) == nullptr;
}

// Pango takes only valid UTF-8 without NUL; anything else is drawn as U+FFFD per bad byte.
std::string ValidUtf8(std::string_view s) {
  if (IsValidUtf8(s)) return std::string(s);
  std::string out;
  // U+FFFD takes three bytes in place of one bad byte, so the result can outgrow this reserve and
  // its byte offsets need not match those of the input.
  out.reserve(s.size() + 8);
  for (std::size_t pos = 0; pos < s.size();) {
    char32_t c = NextCodePoint(s, pos);
    if (c == 0) c = kReplacement;
    char buffer[8];
    out.append(buffer, std::size_t(g_unichar_to_utf8(gunichar(c), buffer)));
  }
  return out;
}

// --- fallback faces ---------------------------------------------------------------------------

// The CJK face whose Han glyph forms suit the user's language.
const char* CjkFamily() {
  // The regional tags are tested first because plain "zh" matches them too; a zh-tw user would
  // otherwise get the SC face.
  PangoLanguage* lang = pango_language_get_default();
  if (pango_language_matches(lang, "zh-tw")) return "Noto Sans CJK TC";
  if (pango_language_matches(lang, "zh-hk;zh-mo")) return "Noto Sans CJK HK";
  if (pango_language_matches(lang, "zh")) return "Noto Sans CJK SC";
  if (pango_language_matches(lang, "ko")) return "Noto Sans CJK KR";
  return "Noto Sans CJK JP";
}

// --- the engine ---------------------------------------------------------------------------------

struct ObjectUnref {
  void operator()(void* object) const {
    if (object) g_object_unref(object);
  }
};
using ObjectPtr = std::unique_ptr<void, ObjectUnref>;

// Owns one descriptor. A move leaves -1 behind, so when the vector fCopies grows, destroying the
// moved-from element does not close the descriptor.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fFd(fd) {}
  FileDescriptor(FileDescriptor&& o) noexcept : fFd(std::exchange(o.fFd, -1)) {}
  FileDescriptor& operator=(FileDescriptor&&) = delete;
  ~FileDescriptor() {
    if (fFd >= 0) close(fFd);
  }

 private:
  int fFd;
};

// What Substitute puts in place of a face token; the number in the token is the index of this
// entry in fFaces.
struct FaceToken {
  std::string Family;
  std::string File;
};

// A laid-out line with its measures taken once, so that a cache hit needs no call into Pango for
// them. It owns one reference to the layout.
struct CachedLine {
  ObjectPtr Layout;
  int Width = 0;
  int Baseline = 0;  // pixels below the top of the layout
  int Unknown = 0;   // glyphs no face has
};

class TextEngine {
 public:
  TextEngine() {
    FcConfig* config = CanvasFontConfig();
    // A new font map loads fontconfig's default configuration on a thread of its own, which
    // would race with our use of fontconfig; loaded here first, that thread finds it done.
    FcInit();
    fFontMap.reset(pango_cairo_font_map_new());
    if (!PANGO_IS_FC_FONT_MAP(fFontMap.get())) throw std::runtime_error("Pango lacks fontconfig");
    PangoFcFontMap* fc = PANGO_FC_FONT_MAP(fFontMap.get());
    pango_fc_font_map_set_config(fc, config);
    // Pango keeps this raw pointer for its callbacks, so the engine must stay at one address.
    pango_fc_font_map_set_default_substitute(fc, &TextEngine::Substitute, this, nullptr);
    fContext.reset(pango_font_map_create_context(PANGO_FONT_MAP(fFontMap.get())));
    PangoContext* context = Context();
    // Gray anti-aliasing, outlines snapped only vertically, whole-pixel advances: text keeps
    // its shapes at small sizes and its widths are exact pixel counts.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(context, 96);
    // With glyph positions on whole pixels, the advances that GraphemeAdvances adds up agree with
    // the drawn positions.
    pango_context_set_round_glyph_positions(context, TRUE);
    // The leading comma lets MakeLine append the list straight to the face token. The order is the
    // order of preference.
    fFallback = ",Noto Sans,Noto Sans Arabic,Noto Sans Hebrew,Noto Sans Devanagari,";
    fFallback += CjkFamily();
    fFallback += ",Noto Color Emoji";
  }
  TextEngine(const TextEngine&) = delete;
  TextEngine& operator=(const TextEngine&) = delete;

  std::mutex& Mutex() { return fMutex; }
  // A reference to the counter itself, so the caller must hold Mutex() while using it.
  std::uint64_t& UnknownDrawn() { return fUnknownDrawn; }

  // The cached layout of the line; valid until the next call. Caller holds Mutex().
  const CachedLine& Line(const TFont& font, const FontFace& face, std::string_view text) {
    // This comes before the lookup because a newly added font empties the cache.
    const int token = Token(face);
    // The text goes last, so colons in it cannot be mistaken for separators. Colour is left out:
    // DrawTextLine sets it on the cairo context, and one layout serves every colour. Of the style,
    // only the bits MakeLine reads take part.
    std::string key = std::to_string(token) + ':' + std::to_string(face.EmPixels()) + ':' +
                      std::to_string(font.Style & (fsBold | fsItalic)) + ':';
    key.append(text);
    if (auto it = fIndex.find(key); it != fIndex.end()) {
      // splice relinks the node without moving it, so the iterators kept in fIndex stay valid.
      fLines.splice(fLines.begin(), fLines, it->second);
      return it->second->second;
    }
    // Made before anything is evicted, so a failure here costs no cached line.
    CachedLine line = MakeLine(font, face, token, ValidUtf8(text));
    // The index entry goes first, since its key is read from the list node about to be destroyed.
    if (fLines.size() >= kMaxLayouts) {
      fIndex.erase(fLines.back().first);
      fLines.pop_back();
    }
    fLines.emplace_front(key, std::move(line));
    fIndex.emplace(std::move(key), fLines.begin());
    return fLines.front().second;
  }

  // A scratch ARGB surface of at least w x h, cleared; valid until the next call.
  std::uint32_t* Scratch(int w, int h, int& stride) {
    stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
    const std::size_t bytes = std::size_t(stride) * std::size_t(h);
    // The buffer grows and never shrinks; only the part used for this size is cleared.
    if (fScratch.size() < bytes) fScratch.resize(bytes);
    std::memset(fScratch.data(), 0, bytes);
    return reinterpret_cast<std::uint32_t*>(fScratch.data());
  }

 private:
  PangoContext* Context() const { return static_cast<PangoContext*>(fContext.get()); }

  CachedLine MakeLine(const TFont& font, const FontFace& face, int token, const std::string& text) {
    PangoLayout* layout = pango_layout_new(Context());
    CachedLine line;
    // Handed over at once, so the layout is released if a later step throws.
    line.Layout.reset(layout);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    PangoFontDescription* description = pango_font_description_new();
    // The list reads like "sw-face-3,Noto Sans,...,Noto Color Emoji": the exact face first, then
    // the fallbacks for what it lacks.
    const std::string families = std::string(kFacePrefix) + std::to_string(token) + fFallback;
    pango_font_description_set_family(description, families.c_str());
    // An absolute size counts in 1024ths of a pixel and ignores the resolution: 16 pixels are
    // passed as 16384.
    pango_font_description_set_absolute_size(description, double(face.EmPixels()) * PANGO_SCALE);
    pango_font_description_set_weight(
        description, font.Style & fsBold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(
        description, font.Style & fsItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    pango_layout_set_text(layout, text.data(), int(text.size()));
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    // PANGO_PIXELS rounds to the nearest pixel, so 10240 units give 10.
    line.Width = PANGO_PIXELS(logical.width);
    line.Baseline = PANGO_PIXELS(pango_layout_get_baseline(layout));
    line.Unknown = pango_layout_get_unknown_glyphs_count(layout);
    return line;
  }

  // Each face file gets a number once. A pinned file that fontconfig does not know is added to
  // its fonts as an in-memory copy of the bytes the face was measured from: the renderer opens
  // font files again whenever it likes, and the pinned file may be gone by then.
  int Token(const FontFace& face) {
    // The index is part of the key because one collection file can hold several faces, each
    // needing its own number.
    const auto key = std::pair{face.Location().File, face.Location().Index};
    if (auto it = fTokens.find(key); it != fTokens.end()) return it->second;
    std::string file = key.first;
    if (!KnownToFontconfig(file)) {
      file = MemoryCopy(*face.Data(), key.first);
      if (!FcConfigAppFontAddFile(CanvasFontConfig(),
                                  reinterpret_cast<const FcChar8*>(file.c_str())))
        throw std::runtime_error("Cannot use the font file " + key.first);
      pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(fFontMap.get()));
      // Cached layouts were made with the former set of fonts, so they are laid out afresh when
      // next asked for. A CachedLine reference obtained earlier is invalid from here on.
      fLines.clear();
      fIndex.clear();
    }
    // FamilyOf may throw; it runs before fFaces and fTokens change, so the numbers stay in step
    // with the entries.
    FaceToken token{FamilyOf(file, key.second), file};
    const int number = int(fFaces.size());
    fFaces.push_back(std::move(token));
    fTokens.emplace(key, number);
    return number;
  }

  // A path that reaches the bytes for as long as the process lives.
  std::string MemoryCopy(const std::vector<std::uint8_t>& bytes, const std::string& name) {
    const int fd = memfd_create("sheetwright-font", MFD_CLOEXEC);
    if (fd < 0) throw std::runtime_error("Cannot use the font file " + name);
    // Stored before the bytes are written: the path returned below works only while this
    // descriptor is open, and fCopies keeps it open as long as the engine exists.
    fCopies.emplace_back(fd);
    std::size_t done = 0;
    // write may take fewer bytes than offered, so the rest is offered again.
    while (done < bytes.size()) {
      const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) throw std::runtime_error("Cannot use the font file " + name);
      done += std::size_t(n);
    }
    return "/proc/self/fd/" + std::to_string(fd);
  }

  // Reads the family from the file itself through fontconfig. The string belongs to the pattern
  // and is copied before the pattern is destroyed; a face without a family name raises an error,
  // since Substitute needs one.
  static std::string FamilyOf(const std::string& file, int index) {
    int count = 0;
    FcPattern* pattern =
        FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(file.c_str()), index, nullptr, &count);
    FcChar8* family = nullptr;
    std::string name;
    if (pattern && FcPatternGetString(pattern, FC_FAMILY, 0, &family) == FcResultMatch)
      name = reinterpret_cast<const char*>(family);
    if (pattern) FcPatternDestroy(pattern);
    if (name.empty()) throw std::runtime_error("Cannot use the font file " + file);
    return name;
  }

  // Looks through the system fonts and those added by the application, comparing paths as plain
  // strings. The same file under another spelling of its path counts as unknown and gets a memory
  // copy.
  static bool KnownToFontconfig(const std::string& file) {
    FcConfig* config = CanvasFontConfig();
    for (FcSetName which : {FcSetSystem, FcSetApplication}) {
      FcFontSet* set = FcConfigGetFonts(config, which);
      for (int i = 0; set && i < set->nfont; ++i) {
        FcChar8* name = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &name) == FcResultMatch &&
            file == reinterpret_cast<const char*>(name))
          return true;
      }
    }
    return false;
  }

  // Runs inside Pango calls, thus under fMutex.
  static void Substitute(FcPattern* pattern, gpointer data) {
    auto* engine = static_cast<TextEngine*>(data);
    FcChar8* family = nullptr;
    if (FcPatternGetString(pattern, FC_FAMILY, 0, &family) != FcResultMatch) return;
    const std::string_view name(reinterpret_cast<const char*>(family));
    // Requests whose first family is not a face token pass through unchanged.
    if (name.substr(0, kFacePrefix.size()) != kFacePrefix) return;
    // Fontconfig's string ends in NUL, so strtoul may read on past the prefix: "sw-face-3" gives
    // 3, the index into fFaces.
    const std::size_t number = std::strtoul(name.data() + kFacePrefix.size(), nullptr, 10);
    if (number >= engine->fFaces.size()) return;
    const FaceToken& face = engine->fFaces[number];
    // Only the first family, the token, is removed. Adding with FcFalse puts the real family in
    // front, so the fallback families keep their places behind it.
    FcPatternRemove(pattern, FC_FAMILY, 0);
    FcValue value;
    value.type = FcTypeString;
    value.u.s = reinterpret_cast<const FcChar8*>(face.Family.c_str());
    FcPatternAdd(pattern, FC_FAMILY, value, FcFalse);
    // Several files can share a family name; naming the file as well picks the measured one.
    FcPatternDel(pattern, FC_FILE);
    FcPatternAddString(pattern, FC_FILE, reinterpret_cast<const FcChar8*>(face.File.c_str()));
  }

  // Guards all the members below. The callers lock it, not the engine's own methods, because a
  // reference from Line must outlast the call.
  std::mutex fMutex;
  ObjectPtr fFontMap;
  ObjectPtr fContext;
  std::string fFallback;  // ",family,family,...": the faces tried for what the font's own lacks
  std::map<std::pair<std::string, int>, int> fTokens;
  // Indexed by token number. Entries are only appended, so a number once given out keeps its
  // meaning.
  std::vector<FaceToken> fFaces;
  std::list<std::pair<std::string, CachedLine>> fLines;  // most recently used first
  // Points into fLines; an entry is added to or removed from both together.
  std::unordered_map<std::string, std::list<std::pair<std::string, CachedLine>>::iterator> fIndex;
  std::vector<std::uint8_t> fScratch;
  std::vector<FileDescriptor> fCopies;
  // Summed over draws, not over distinct lines: drawing the same line twice counts its unknown
  // glyphs twice.
  std::uint64_t fUnknownDrawn = 0;
};

// Built on first use, which C++ makes thread-safe. If the constructor throws, the next call tries
// again.
TextEngine& Engine() {
  static TextEngine engine;
  return engine;
}

PangoLayout* AsLayout(const CachedLine& line) {
  return static_cast<PangoLayout*>(line.Layout.get());
}

// Premultiplied ARGB over the bitmap's pixels: out = source + under x (255 - alpha) / 255.
void BlendScratch(TBitmap& target, const std::uint32_t* scratch, int stride, int x0, int y0, int w,
                  int h) {
  PixelRows rows(target);
  PixelEncoder encode(target);
  // Adding 127 rounds the division to nearest. Source 64 over 200 at alpha 128 gives (200 x 127 +
  // 127) / 255 = 100, plus 64 = 164.
  const auto over = [](int source, int under, int alpha) {
    return std::uint8_t(std::min(255, source + (under * (255 - alpha) + 127) / 255));
  };
  for (int y = 0; y < h; ++y) {
    // The stride counts bytes, not pixels, so the row is found through a byte pointer.
    const std::uint32_t* src = reinterpret_cast<const std::uint32_t*>(
        reinterpret_cast<const std::uint8_t*>(scratch) + std::ptrdiff_t(y) * stride);
    std::uint8_t* row = rows.Row(y0 + y);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = src[x];
      const int a = int(p >> 24);
      // Pixels the text does not touch keep their exact value, with no round trip through the
      // encoder.
      if (a == 0) continue;
      const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
      // Nothing shows through an opaque pixel, so the one beneath need not be read.
      if (a == 255) {
        rows.Put(row, x0 + x, encode(TRGB{std::uint8_t(b), std::uint8_t(g), std::uint8_t(r)}));
        continue;
      }
      const TRGB under = rows.Get(row, x0 + x);
      rows.Put(row, x0 + x,
               encode(TRGB{over(b, under.b, a), over(g, under.g, a), over(r, under.r, a)}));
    }
  }
}

}  // namespace

// Answers the byte offset of each cluster and, last, the text's size, so cluster i spans starts[i]
// to starts[i + 1]. The letter e with a combining acute (three bytes) followed by "a" gives 0, 3,
// 4; empty text gives the single offset 0 and thus no cluster.
std::vector<std::size_t> GraphemeStarts(std::string_view text) {
  std::vector<std::size_t> starts;
  if (text.empty()) return {0};
  if (!IsValidUtf8(text)) {
    // Pango cannot analyse malformed text, so here each code point or bad byte stands alone.
    for (std::size_t pos = 0; pos < text.size(); NextCodePoint(text, pos)) starts.push_back(pos);
    starts.push_back(text.size());
    return starts;
  }
  const glong chars = g_utf8_strlen(text.data(), gssize(text.size()));
  // Pango describes the positions between characters, both ends included, hence one entry more
  // than there are characters.
  std::vector<PangoLogAttr> attrs(std::size_t(chars) + 1);
  pango_get_log_attrs(text.data(), int(text.size()), -1, pango_language_get_default(), attrs.data(),
                      int(attrs.size()));
  const char* p = text.data();
  for (glong i = 0; i < chars; ++i) {
    if (attrs[std::size_t(i)].is_cursor_position || i == 0)
      starts.push_back(std::size_t(p - text.data()));
    p = g_utf8_next_char(p);
  }
  starts.push_back(text.size());
  return starts;
}

// Answers one pixel width per cluster of GraphemeStarts, or nothing for empty or malformed text.
// Glyph widths are first collected at the byte where their glyph cluster begins, then summed over
// each grapheme. When several graphemes share one ligature, the first gets its whole width and the
// others 0.
std::vector<int> GraphemeAdvances(const TFont& font, std::string_view text) {
  if (text.empty() || !IsValidUtf8(text)) return {};
  const std::vector<std::size_t> starts = GraphemeStarts(text);
  const std::shared_ptr<FontFace> face = AcquireFontFace(font);
  std::vector<int> perByte(text.size() + 1, 0);  // pango units, at the byte a glyph belongs to
  {
    TextEngine& engine = Engine();
    std::lock_guard lock(engine.Mutex());
    PangoLayoutIter* iter = pango_layout_get_iter(AsLayout(engine.Line(font, *face, text)));
    do {
      PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
      // A null run marks the end of the line; continue still goes through the loop's condition,
      // which advances the iterator.
      if (!run) continue;
      const PangoGlyphString* glyphs = run->glyphs;
      const std::size_t offset = std::size_t(run->item->offset);
      for (int i = 0; i < glyphs->num_glyphs; ++i) {
        // log_clusters counts from the start of the run's item: offset 6 and cluster 2 mean byte 8
        // of the text.
        const std::size_t at = offset + std::size_t(glyphs->log_clusters[i]);
        if (at < text.size()) perByte[at] += glyphs->glyphs[i].geometry.width;
      }
    } while (pango_layout_iter_next_run(iter));
    pango_layout_iter_free(iter);
  }
  std::vector<int> advances;
  for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
    int sum = 0;
    for (std::size_t b = starts[i]; b < starts[i + 1]; ++b) sum += perByte[b];
    // Rounded once per cluster, after the sum, so rounding does not add up over its glyphs.
    advances.push_back(PANGO_PIXELS(sum));
  }
  return advances;
}

int TextLineWidth(const TFont& font, const FontFace& face, std::string_view text) {
  if (text.empty()) return 0;
  TextEngine& engine = Engine();
  std::lock_guard lock(engine.Mutex());
  return engine.Line(font, face, text).Width;
}

// Laying out a short sample builds the engine, registers the face and fills the cache, so the
// first real line does not bear that cost.
void PrepareTextLayout(const TFont& font) {
  try {
    TextLineWidth(font, *AcquireFontFace(font), "Ag");
  } catch (const std::exception&) {
    // reported by the first line that needs the font
  }
}

// Draws with the origin at x on the given baseline and answers the full advance width, even when
// clipping leaves part or nothing of the line visible.
int DrawTextLine(TBitmap& target, const TFont& font, const FontFace& face, int x, int baseline,
                 std::string_view text) {
  if (text.empty()) return 0;
  TextEngine& engine = Engine();
  std::lock_guard lock(engine.Mutex());
  const CachedLine& line = engine.Line(font, face, text);
  // Counted before clipping, so a line wholly outside the bitmap counts as well.
  engine.UnknownDrawn() += std::uint64_t(line.Unknown);
  PangoLayout* layout = AsLayout(line);
  PangoRectangle ink;
  pango_layout_get_pixel_extents(layout, &ink, nullptr);
  // Whole-pixel origin, so that a clipped line is the same pixels as an unclipped one.
  const std::int64_t ox = x, oy = std::int64_t(baseline) - line.Baseline;
  // The ink box is cut to the bitmap in 64 bits, so far-off coordinates cannot overflow. With ox
  // -5, ink from 1, 20 wide, and a bitmap 10 wide, left is 0 and right is min(10, 16) = 10.
  const std::int64_t left = std::max<std::int64_t>(0, ox + ink.x);
  const std::int64_t top = std::max<std::int64_t>(0, oy + ink.y);
  const std::int64_t right = std::min<std::int64_t>(target.Width(), ox + ink.x + ink.width);
  const std::int64_t bottom = std::min<std::int64_t>(target.Height(), oy + ink.y + ink.height);
  if (left >= right || top >= bottom) return line.Width;
  const int w = int(right - left), h = int(bottom - top);
  int stride = 0;
  // Only the visible part is rendered, so the scratch surface never exceeds the bitmap's size.
  std::uint32_t* scratch = engine.Scratch(w, h, stride);
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(scratch), CAIRO_FORMAT_ARGB32, w, h, stride);
  cairo_t* cr = cairo_create(surface);
  // Moves the layout's origin to its place relative to the visible part; with ox -5 and left 0 it
  // lies 5 pixels left of the surface.
  cairo_translate(cr, double(ox - left), double(oy - top));
  const TRGB color = TColor2TRGB(font.Color);
  cairo_set_source_rgb(cr, color.r / 255.0, color.g / 255.0, color.b / 255.0);
  pango_cairo_show_layout(cr, layout);
  cairo_destroy(cr);
  // Cairo must finish writing before BlendScratch reads the memory, which belongs to the engine
  // and outlives the surface.
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  BlendScratch(target, scratch, stride, int(left), int(top), w, h);
  return line.Width;
}

std::uint64_t UnknownGlyphsDrawn() {
  TextEngine& engine = Engine();
  std::lock_guard lock(engine.Mutex());
  return engine.UnknownDrawn();
}

// Uses the same cached layout that drawing uses, so the facts describe what DrawTextLine would
// show. The lock is held throughout because the layout is read until the last cluster.
TextLineFacts InspectTextLine(const TFont& font, std::string_view text) {
  const std::shared_ptr<FontFace> face = AcquireFontFace(font);
  TextEngine& engine = Engine();
  std::lock_guard lock(engine.Mutex());
  const CachedLine& line = engine.Line(font, *face, text);
  PangoLayout* layout = AsLayout(line);
  TextLineFacts facts;
  facts.Width = line.Width;
  facts.UnknownGlyphs = line.Unknown;
  PangoLayoutLine* first = pango_layout_get_line_readonly(layout, 0);
  facts.RightToLeft =
      first && pango_layout_line_get_resolved_direction(first) == PANGO_DIRECTION_RTL;
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
    if (!run) continue;
    TextLineFacts::Run r;
    FcPattern* pattern = pango_fc_font_get_pattern(PANGO_FC_FONT(run->item->analysis.font));
    FcChar8* file = nullptr;
    if (pattern && FcPatternGetString(pattern, FC_FILE, 0, &file) == FcResultMatch)
      r.FontFile = reinterpret_cast<const char*>(file);
    // Odd bidi embedding levels run right to left, even ones left to right.
    r.RightToLeft = run->item->analysis.level % 2 == 1;
    r.Begin = std::size_t(run->item->offset);
    r.End = r.Begin + std::size_t(run->item->length);
    facts.Runs.push_back(std::move(r));
  } while (pango_layout_iter_next_run(iter));
  pango_layout_iter_free(iter);
  // The layout was built from the repaired text, so clusters must be cut from that too; offsets in
  // the facts refer to it, not to malformed input.
  const std::string valid = ValidUtf8(text);
  const std::vector<std::size_t> starts = GraphemeStarts(valid);
  for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
    // The extreme start values let the first character set both edges.
    TextLineFacts::Cluster cluster{starts[i], INT32_MAX, INT32_MIN};
    for (const char* p = valid.data() + starts[i]; p < valid.data() + starts[i + 1];
         p = g_utf8_next_char(p)) {
      PangoRectangle pos;
      pango_layout_index_to_pos(layout, int(p - valid.data()), &pos);
      // Pango gives right-to-left characters a negative width, so both ends are compared: x 30 and
      // width -10, in pixels, give left 20 and right 30.
      cluster.Left = std::min({cluster.Left, PANGO_PIXELS(pos.x), PANGO_PIXELS(pos.x + pos.width)});
      cluster.Right =
          std::max({cluster.Right, PANGO_PIXELS(pos.x), PANGO_PIXELS(pos.x + pos.width)});
    }
    facts.Clusters.push_back(cluster);
  }
  return facts;
}

}  // namespace sw
