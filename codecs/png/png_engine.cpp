/*
 * Wraps libpng's read and write structs in two engines whose guarded calls turn a libpng error
 * into a false result. An error callback stores the message and jumps back to the setjmp of the
 * method that made the call. The reader is created, given its stream, reads the header, takes its
 * transformations and then delivers rows, pulling input through a buffer that can hand unused
 * bytes back to the stream. The writer collects output in a buffer, which must be flushed after
 * the end chunk. Helpers convert text between Latin-1 and UTF-8 and scale background samples to 8
 * bits.
 */
#include "codecs/png/png_engine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "imageio/progress.h"

namespace sw {

namespace {

// Upper bound of the reader's buffer, and the size at which the writer's sink empties itself.
constexpr std::size_t kIOBufferSize = std::size_t{64} * 1024;

// A decoding error stops libpng for good, except "Extra compressed data", which only means that
// the image data ran on after the last row.
void ReadError(png_structp png, png_const_charp message) {
  auto* info = static_cast<TSWPNGErrorInfo*>(png_get_error_ptr(png));
  if (info != nullptr) {
    // The text is copied before the jump, since the message may not outlive libpng's frame.
    std::snprintf(info->Message, sizeof info->Message, "%s", message != nullptr ? message : "");
    if (message != nullptr && std::strcmp(message, "Extra compressed data") == 0) {
      // Decomp_readRows looks at this severity after the jump and counts the row as read.
      info->Severity = pngesWarning;
    } else {
      info->Severity = pngesError;
      // The shared flag is raised for real errors only.
      if (info->Aborting != nullptr) info->Aborting->store(true);
    }
  }
  // libpng requires that an error callback does not return.
  png_longjmp(png, 1);
}

void WriteError(png_structp png, png_const_charp message) {
  // The error pointer is the writer's fMessage itself; 160 is the size of that array and must
  // change with it.
  if (auto* buffer = static_cast<char*>(png_get_error_ptr(png)); buffer != nullptr)
    std::snprintf(buffer, 160, "%s", message != nullptr ? message : "");
  png_longjmp(png, 1);
}

// Without a callback of its own, libpng would print warnings to stderr.
void IgnoreWarning(png_structp, png_const_charp) {}

// Returns normally, so decoding goes on after a warning.
void KeepWarning(png_structp png, png_const_charp message) {
  if (auto* info = static_cast<TSWPNGErrorInfo*>(png_get_error_ptr(png)); info != nullptr)
    std::snprintf(info->Warning, sizeof info->Warning, "%s", message != nullptr ? message : "");
}

// libpng sizes some buffers from declared chunk lengths before it reads them (a tEXt chunk that
// claims 2 GB gets a 2 GB buffer, zeroed), whatever the chunk limit says; a refused allocation
// makes it skip the chunk or fail instead.
png_voidp LimitedMalloc(png_structp, png_alloc_size_t size) {
  return size <= kPngAllocationMax ? std::malloc(size) : nullptr;
}

// Pairs with LimitedMalloc: a block from malloc must go back through free.
void LimitedFree(png_structp, png_voidp p) {
  std::free(p);
}

// Maps the full range of the depth onto 0 to 255: 7 in 4 bits gives 7 * 255 / 15 = 119. 16-bit
// values keep their high byte, 0xABCD giving 0xAB. Values above the depth's range are cut to its
// maximum.
std::uint8_t ScaleTo8(unsigned value, int bitDepth) {
  if (bitDepth >= 16) return static_cast<std::uint8_t>(value >> 8);
  if (bitDepth == 8) return static_cast<std::uint8_t>(std::min(value, 255u));
  const unsigned max = (1u << bitDepth) - 1;
  return static_cast<std::uint8_t>(std::min(value, max) * 255 / max);
}

bool HasPrintableKeyChar(const std::string& latin1Key) {
  return std::any_of(latin1Key.begin(), latin1Key.end(), [](char c) {
    // char may be signed, so bytes above 127 need the cast before they are compared. Space (32)
    // and the no-break space (160) do not count as printable.
    const auto u = static_cast<unsigned char>(c);
    return (u > 32 && u < 127) || u > 160;
  });
}

// Callers that own buffers call libpng through these, so that the jump lands in a frame
// without objects to destroy. libpng copies what it is given.
bool GuardedSetPLTE(png_structp png, png_infop info, png_colorp entries, int count) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_PLTE(png, info, entries, count);
  return true;
}

bool GuardedSetText(png_structp png, png_infop info, png_textp texts, int count) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_text(png, info, texts, count);
  return true;
}

}  // namespace

std::string Latin1ToUtf8(const char* text, std::size_t length) {
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      // Latin-1 codes are the first 256 of Unicode, so two bytes are enough: 0xE9 becomes C3 A9.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string Utf8ToLatin1(const std::string& text) {
  std::string out;
  // Each step consumes at least one byte and puts out exactly one, so the result never outgrows
  // this.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    int extra = 0;
    unsigned code = c;
    // The lead byte tells how many continuation bytes follow and gives the top bits of the code.
    if (c >= 0xF0) {
      extra = 3;
      code = c & 0x07;
    } else if (c >= 0xE0) {
      extra = 2;
      code = c & 0x0F;
    } else if (c >= 0xC0) {
      extra = 1;
      code = c & 0x1F;
    } else if (c >= 0x80) {
      out.push_back('?');  // a stray continuation byte
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    for (int k = 0; k < extra && j < text.size(); ++k, ++j) {
      const auto cc = static_cast<unsigned char>(text[j]);
      // The byte that breaks the sequence is not consumed but starts the next character: C3 41
      // gives "?A".
      if ((cc & 0xC0) != 0x80) break;
      code = (code << 6) | (cc & 0x3F);
    }
    const bool complete = j - i == static_cast<std::size_t>(extra) + 1;
    // C3 A9 gives the one byte 0xE9. E2 82 AC is complete, but its code 0x20AC is above 0xFF, so
    // the whole sequence becomes one "?".
    out.push_back(complete && code < 0x100 ? static_cast<char>(code) : '?');
    i = j;
  }
  return out;
}

// --- reading -------------------------------------------------------------------------------

bool TSWNativePngR::Source::Take(std::uint8_t* out, std::size_t count) noexcept {
  // The caller is a libpng callback, and no exception may travel through libpng's C frames; it is
  // turned into State and a false result.
  try {
    while (count > 0) {
      if (Pos == Len) {
        // The buffer is empty at this point, so a large request can go straight to out without
        // breaking the byte order.
        if (count >= Capacity) {
          const std::int64_t n = Stream->Read(out, static_cast<std::int64_t>(count));
          State.Ended = n != static_cast<std::int64_t>(count);
          return !State.Ended;
        }
        // A read may bring less than Capacity; the loop refills until count is met. If the stream
        // ends midway, out already holds the bytes copied so far.
        const std::int64_t n = Stream->Read(Buffer.get(), static_cast<std::int64_t>(Capacity));
        if (n <= 0) {
          State.Ended = true;
          return false;
        }
        Pos = 0;
        Len = static_cast<std::size_t>(n);
      }
      const std::size_t part = std::min(count, Len - Pos);
      std::memcpy(out, Buffer.get() + Pos, part);
      Pos += part;
      out += part;
      count -= part;
    }
    return true;
  } catch (const std::exception& e) {
    State.Failed = true;
    std::snprintf(State.Message, sizeof State.Message, "%s", e.what());
    return false;
  }
}

void TSWNativePngR::ReadData(png_structp png, png_bytep data, std::size_t length) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  // png_error does not return but jumps to the setjmp of the running Decomp_ method. Take has
  // returned by then, and InputState tells why it stopped.
  if (source == nullptr || !source->Take(data, length)) png_error(png, "Read error");
}

// Leaves null pointers, so the destructor does nothing after an explicit call, and Decomp_create
// can start by calling it.
void TSWNativePngR::Decomp_destroy() {
  if (fPng != nullptr) png_destroy_read_struct(&fPng, &fInfo, nullptr);
  fPng = nullptr;
  fInfo = nullptr;
}

bool TSWNativePngR::Decomp_create(TSWPNGErrorInfo& errorInfo) {
  Decomp_destroy();
  // The same record goes to libpng as its error pointer and stays here for Decomp_readRows.
  fErrorInfo = &errorInfo;
  fPng = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &errorInfo, ReadError, KeepWarning,
                                  nullptr, LimitedMalloc, LimitedFree);
  if (fPng == nullptr) return false;
  fInfo = png_create_info_struct(fPng);
  if (fInfo == nullptr) {
    Decomp_destroy();
    return false;
  }
  png_set_user_limits(fPng, kPngUserWidthMax, kPngUserHeightMax);
  png_set_chunk_malloc_max(fPng, kPngChunkMallocMax);
  // The metadata pre-scan reads these under the library's metadata budget; libpng would inflate
  // each of them again with no bound on their total.
  static const png_byte kSkipped[] = "tEXt\0zTXt\0iTXt\0iCCP\0eXIf";
  // The list has five entries of five bytes, a four-letter name and a NUL each; the literal's own
  // terminator serves as the last NUL.
  png_set_keep_unknown_chunks(fPng, PNG_HANDLE_CHUNK_NEVER, kSkipped, 5);
  // libpng takes image data in reads of this size, all or nothing: small reads let a file cut
  // short give the rows before the cut.
  png_set_compression_buffer_size(fPng, kPngIDATReadSize);
  return true;
}

// Needs the struct from Decomp_create. libpng keeps the address of fSource, so the engine has to
// stay where it is while reading.
void TSWNativePngR::Decomp_setReadFunction(TStream& stream) {
  fSource.Stream = &stream;
  fSource.Pos = fSource.Len = 0;
  try {
    fSource.StreamBytes = std::max<std::int64_t>(0, stream.Size() - stream.Position());
  } catch (const std::exception&) {
    // A stream that cannot tell its size gets the smallest buffer, 64 bytes.
    fSource.StreamBytes = 0;
  }
  // Small files need no more than their own size.
  fSource.Capacity = static_cast<std::size_t>(
      std::clamp<std::int64_t>(fSource.StreamBytes, 64, std::int64_t{kIOBufferSize}));
  // The buffer is left uninitialised, as only bytes below Len are ever read from it. A remainder
  // of 10000 bytes gives a buffer of 10000.
  fSource.Buffer = std::make_unique_for_overwrite<std::uint8_t[]>(fSource.Capacity);
  png_set_read_fn(fPng, &fSource, ReadData);
}

void TSWNativePngR::RestoreStreamPosition() {
  if (fSource.Stream == nullptr || fSource.Pos == fSource.Len) return;
  try {
    // With Len 65536 and Pos 60000 the stream goes back 5536 bytes. A failed seek is ignored, and
    // the buffered bytes are dropped either way.
    fSource.Stream->Seek(-static_cast<std::int64_t>(fSource.Len - fSource.Pos), soCurrent);
  } catch (const std::exception&) {
  }
  fSource.Pos = fSource.Len = 0;
}

bool TSWNativePngR::Decomp_readInfo() {
  // Each guarded method sets the jump target anew, because a jump into a frame that has already
  // returned is undefined.
  if (setjmp(png_jmpbuf(fPng))) return false;
  png_read_info(fPng, fInfo);
  return true;
}

TSWPngHeader TSWNativePngR::Decomp_getIHDR() const {
  TSWPngHeader h;
  // png_uint_32 need not be the same type as std::uint32_t, so its address is taken from locals.
  png_uint_32 w = 0, ht = 0;
  png_get_IHDR(fPng, fInfo, &w, &ht, &h.BitDepth, &h.ColorType, &h.InterlaceType,
               &h.CompressionType, &h.FilterType);
  h.Width = w;
  h.Height = ht;
  return h;
}

TRGB TSWNativePngR::Decomp_getBackground(TRGB fallback) const {
  png_color_16p bkgd = nullptr;
  if (png_get_bKGD(fPng, fInfo, &bkgd) == 0 || bkgd == nullptr) return fallback;
  const int colorType = png_get_color_type(fPng, fInfo);
  const int depth = png_get_bit_depth(fPng, fInfo);
  // libpng answers palette entries in 8 bits and samples in the image's own depth.
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    // The initialisers of TRGB run blue, green, red.
    return TRGB{static_cast<std::uint8_t>(bkgd->blue), static_cast<std::uint8_t>(bkgd->green),
                static_cast<std::uint8_t>(bkgd->red)};
  }
  if ((colorType & PNG_COLOR_MASK_COLOR) == 0) {
    // Gray images carry the background in the gray member alone.
    const std::uint8_t v = ScaleTo8(bkgd->gray, depth);
    return TRGB{v, v, v};
  }
  return TRGB{ScaleTo8(bkgd->blue, depth), ScaleTo8(bkgd->green, depth),
              ScaleTo8(bkgd->red, depth)};
}

// This and the setters below only register a transformation. They belong after Decomp_readInfo and
// before Decomp_readUpdateInfo, which makes them count in the channels and row size.
void TSWNativePngR::Decomp_setExpand() {
  png_set_expand(fPng);
}
void TSWNativePngR::Decomp_setStrip16() {
  png_set_strip_16(fPng);
}
void TSWNativePngR::Decomp_setPacking() {
  png_set_packing(fPng);
}
void TSWNativePngR::Decomp_setGrayToRGB() {
  png_set_gray_to_rgb(fPng);
}
void TSWNativePngR::Decomp_setBGR() {
  png_set_bgr(fPng);
}
// PNG stores 16-bit samples high byte first; this swaps the bytes of each.
void TSWNativePngR::Decomp_setSwap() {
  png_set_swap(fPng);
}
void TSWNativePngR::Decomp_setTRNStoAlpha() {
  png_set_tRNS_to_alpha(fPng);
}
// Answers the number of passes, 7 for an Adam7 image and 1 otherwise; the rows must be read that
// many times.
int TSWNativePngR::Decomp_setInterlaceHandling() {
  return png_set_interlace_handling(fPng);
}

bool TSWNativePngR::Decomp_readUpdateInfo() {
  if (setjmp(png_jmpbuf(fPng))) return false;
  png_read_update_info(fPng, fInfo);
  return true;
}

// Zero when there is no pHYs chunk or its unit is not the metre.
std::uint32_t TSWNativePngR::Decomp_getXPixelsPerMeter() const {
  return png_get_x_pixels_per_meter(fPng, fInfo);
}
std::uint32_t TSWNativePngR::Decomp_getYPixelsPerMeter() const {
  return png_get_y_pixels_per_meter(fPng, fInfo);
}

std::vector<TRGB> TSWNativePngR::Decomp_getPalette() const {
  std::vector<TRGB> palette;
  png_colorp entries = nullptr;
  int count = 0;
  // The entries belong to libpng and are copied out. An image without a palette gives an empty
  // result.
  if (png_get_PLTE(fPng, fInfo, &entries, &count) == 0 || entries == nullptr) return palette;
  palette.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    palette.push_back(TRGB{entries[i].blue, entries[i].green, entries[i].red});
  return palette;
}

int TSWNativePngR::Decomp_getInterlaceType() const {
  return png_get_interlace_type(fPng, fInfo);
}
int TSWNativePngR::Decomp_getChannels() const {
  return png_get_channels(fPng, fInfo);
}
// Bytes of one row as delivered; a row buffer should be sized from it only after
// Decomp_readUpdateInfo.
std::size_t TSWNativePngR::Decomp_getRowBytes() const {
  return png_get_rowbytes(fPng, fInfo);
}

std::vector<std::uint8_t> TSWNativePngR::Decomp_getTRNS() const {
  png_bytep alphas = nullptr;
  int count = 0;
  // For gray and RGB images tRNS names one transparent colour instead of a list of alphas.
  if (png_get_color_type(fPng, fInfo) != PNG_COLOR_TYPE_PALETTE) return {};
  if (png_get_tRNS(fPng, fInfo, &alphas, &count, nullptr) == 0 || alphas == nullptr) return {};
  // The list may be shorter than the palette; PNG defines the entries beyond it as opaque.
  return std::vector<std::uint8_t>(alphas, alphas + std::max(count, 0));
}

bool TSWNativePngR::Decomp_hasTRNS() const {
  return png_get_valid(fPng, fInfo, PNG_INFO_tRNS) != 0;
}

bool TSWNativePngR::Decomp_readRows(std::uint8_t* row, bool display) {
  // Set afresh so that the test after a jump sees the severity of this row. It is reached through
  // a member, so its value is well defined after the jump.
  fErrorInfo->Severity = pngesError;
  if (setjmp(png_jmpbuf(fPng))) return fErrorInfo->Severity == pngesWarning;
  png_read_row(fPng, display ? nullptr : row, display ? row : nullptr);
  return true;
}

bool TSWNativePngR::Decomp_readEnd() {
  if (setjmp(png_jmpbuf(fPng))) return false;
  // Reads on to the end chunk; the null info pointer means that what it meets on the way is not
  // kept.
  png_read_end(fPng, nullptr);
  return true;
}

// --- writing -------------------------------------------------------------------------------

void TSWNativePngW::Sink::Put(const std::uint8_t* data, std::size_t count) noexcept {
  // After a failed write all further data is dropped. libpng is not told, so Comp_ calls may still
  // return true; Flush and the progress record show the failure.
  if (Failed) return;
  if (Buffer.size() + count > kIOBufferSize && !Drain()) return;
  // The buffer is empty here: either it already was or the line above drained it. Writing directly
  // thus keeps the order of the bytes.
  if (count >= kIOBufferSize) {
    if (!CheckedWrite(*Stream, *Progress, data, static_cast<std::int64_t>(count))) Failed = true;
    return;
  }
  Buffer.insert(Buffer.end(), data, data + count);
}

bool TSWNativePngW::Sink::Drain() noexcept {
  if (Failed) return false;
  if (!Buffer.empty()) {
    if (!CheckedWrite(*Stream, *Progress, Buffer.data(), static_cast<std::int64_t>(Buffer.size())))
      Failed = true;
    // Cleared after a failed write as well, so the same bytes are not sent twice.
    Buffer.clear();
  }
  return !Failed;
}

void TSWNativePngW::WriteData(png_structp png, png_bytep data, std::size_t length) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  if (sink != nullptr) sink->Put(data, length);
}

// libpng needs a function here: given null, it would use its default, which treats the io pointer
// as a FILE. The real flush is Flush.
void TSWNativePngW::FlushData(png_structp) {}

void TSWNativePngW::Comp_destroy() {
  if (fPng != nullptr) png_destroy_write_struct(&fPng, &fInfo);
  fPng = nullptr;
  fInfo = nullptr;
}

bool TSWNativePngW::Comp_create() {
  Comp_destroy();
  // fMessage is also the error pointer, so WriteError fills it and LastError reads it.
  fMessage[0] = '\0';
  fPng = png_create_write_struct(PNG_LIBPNG_VER_STRING, fMessage, WriteError, IgnoreWarning);
  if (fPng == nullptr) return false;
  fInfo = png_create_info_struct(fPng);
  if (fInfo == nullptr) {
    Comp_destroy();
    return false;
  }
  return true;
}

void TSWNativePngW::Comp_setWriteFunction(TStream& stream, TProgressRec& progress) {
  fSink.Stream = &stream;
  fSink.Progress = &progress;
  fSink.Buffer.clear();
  // Reserving the full size up front keeps the inserts in Put from allocating, since Put never
  // lets the buffer grow past it.
  fSink.Buffer.reserve(kIOBufferSize);
  fSink.Failed = false;
  png_set_write_fn(fPng, &fSink, WriteData, FlushData);
}

// Has to follow Comp_writeEnd: Comp_destroy does not drain the sink, so the last bytes would be
// lost.
bool TSWNativePngW::Flush() {
  return fSink.Drain();
}

// The vector has a destructor, which a jump must not skip, so the setjmp sits in GuardedSetPLTE.
// png_color runs red, green, blue, the reverse of TRGB.
bool TSWNativePngW::setPalette(const std::vector<TRGB>& palette) {
  std::vector<png_color> entries;
  entries.reserve(palette.size());
  for (const TRGB& c : palette) entries.push_back(png_color{c.r, c.g, c.b});
  return GuardedSetPLTE(fPng, fInfo, entries.data(), static_cast<int>(entries.size()));
}

bool TSWNativePngW::setTRNS(const std::vector<std::uint8_t>& alphas) {
  // The pointer and count are taken before the setjmp, and the vector belongs to the caller, so
  // nothing here needs destroying after a jump. libpng copies the alphas.
  png_bytep data = const_cast<png_bytep>(alphas.data());
  const int count = static_cast<int>(alphas.size());
  if (setjmp(png_jmpbuf(fPng))) return false;
  png_set_tRNS(fPng, fInfo, data, count, nullptr);
  return true;
}

// The filter comes before compression and interlace here, in reverse of libpng's order. All are
// plain ints, so the compiler will not notice a swap.
bool TSWNativePngW::setIHDR(std::uint32_t width, std::uint32_t height, int filterType,
                            int compressionType, int interlaceType, int colorType, int bitDepth) {
  if (setjmp(png_jmpbuf(fPng))) return false;
  png_set_IHDR(fPng, fInfo, width, height, bitDepth, colorType, interlaceType, compressionType,
               filterType);
  return true;
}

bool TSWNativePngW::setPHYS(std::uint32_t x, std::uint32_t y, int unit) {
  if (setjmp(png_jmpbuf(fPng))) return false;
  png_set_pHYs(fPng, fInfo, x, y, unit);
  return true;
}

bool TSWNativePngW::setFilter(int method, int filters) {
  if (setjmp(png_jmpbuf(fPng))) return false;
  png_set_filter(fPng, method, filters);
  return true;
}

bool TSWNativePngW::setBackground(int paletteIndex, TRGB color, int bitDepth, std::uint16_t gray) {
  // bKGD samples are in the image's depth: 8-bit images take the 8-bit values as they are.
  const auto scale = [bitDepth](std::uint8_t v) {
    // 257 repeats the byte in both halves: 0x12 becomes 0x1212 and 255 becomes 65535.
    return static_cast<png_uint_16>(bitDepth == 16 ? v * 257 : v);
  };
  png_color_16 background{};
  // All members are filled; libpng writes only those that fit the colour type: the index, the gray
  // value or the three colours.
  background.index = static_cast<png_byte>(paletteIndex);
  background.red = scale(color.r);
  background.green = scale(color.g);
  background.blue = scale(color.b);
  background.gray = gray;
  if (setjmp(png_jmpbuf(fPng))) return false;
  png_set_bKGD(fPng, fInfo, &background);
  return true;
}

bool TSWNativePngW::setCompressionLevel(int level) {
  if (setjmp(png_jmpbuf(fPng))) return false;
  png_set_compression_level(fPng, level);
  return true;
}

bool TSWNativePngW::setBGR() {
  if (setjmp(png_jmpbuf(fPng))) return false;
  png_set_bgr(fPng);
  return true;
}

bool TSWNativePngW::Comp_setText(const std::vector<TSWPngText>& texts) {
  std::vector<std::string> storage;
  // Holds keyword and text in turn.
  storage.reserve(texts.size() * 2);
  for (const TSWPngText& t : texts) {
    std::string key = Utf8ToLatin1(t.first);
    // Skipping happens before either string is stored, so the pairs stay aligned.
    if (!HasPrintableKeyChar(key)) continue;
    // PNG limits keywords to 79 bytes.
    if (key.size() > 79) key.resize(79);
    storage.push_back(std::move(key));
    storage.push_back(Utf8ToLatin1(t.second));
  }
  std::vector<png_text> chunks(storage.size() / 2);
  // The pointers are taken only once storage is complete, since a later push_back could move the
  // strings. Chunk 1 uses strings 2 and 3.
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
    chunks[i].key = storage[2 * i].data();
    chunks[i].text = storage[2 * i + 1].data();
    chunks[i].text_length = storage[2 * i + 1].size();
  }
  // Having nothing left to write counts as success.
  if (chunks.empty()) return true;
  return GuardedSetText(fPng, fInfo, chunks.data(), static_cast<int>(chunks.size()));
}

// What the setters put into fInfo must be there before this call to appear ahead of the image
// data.
bool TSWNativePngW::Comp_writeInfo() {
  if (setjmp(png_jmpbuf(fPng))) return false;
  png_write_info(fPng, fInfo);
  return true;
}

// As in reading, the answer is the number of passes; with 7, every row is handed to Comp_writeRows
// once per pass.
int TSWNativePngW::Comp_setInterlaceHandling() {
  return png_set_interlace_handling(fPng);
}

bool TSWNativePngW::Comp_writeRows(const std::uint8_t* row) {
  if (setjmp(png_jmpbuf(fPng))) return false;
  png_write_row(fPng, row);
  return true;
}

// The end chunk may still sit in the sink's buffer after this returns true.
bool TSWNativePngW::Comp_writeEnd() {
  if (setjmp(png_jmpbuf(fPng))) return false;
  png_write_end(fPng, nullptr);
  return true;
}

}  // namespace sw
