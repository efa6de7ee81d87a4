// TIFFWriteStream: a page as a little-endian classic TIFF directory with its strips and tags,
// written as a new file or linked into an existing one.

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <unordered_set>

#include "codecs/tiff/tiff_codec.h"
#include "codecs/tiff/tiff_writer.h"
#include "imageio/exif.h"
#include "imageio/safe_file_writer.h"
#include "imageio/tiff_ifd.h"

namespace sw {

using namespace tiff;

namespace {

// Where the new page is linked in: the offset field that points at the page it goes before
// (the header's first offset, or a directory's next offset), and the value it held.
struct TInsertPoint {
  // Counted from the start of the TIFF data. 4 is the header's first offset, after two bytes of
  // byte order and two of the number 42, and is right as it stands for a new file.
  std::int64_t FieldPos = 4;
  // Becomes the next offset of the new directory, which keeps the later pages reachable; 0 ends
  // the chain.
  std::uint32_t OldValue = 0;
  int Pages = 0;  // pages before the insertion
};

// Runs body and turns exceptions into a failed status in progress, so that the public functions
// report errors in one way only.
template <typename F>
void Guarded(TProgressRec& progress, F&& body) {
  try {
    body();
  } catch (const std::bad_alloc&) {
    // bad_alloc is a std::exception too, so its handler has to stand before the general one.
    FailWith(progress, iosOutOfMemory, "TIFF: not enough memory");
  } catch (const std::exception& e) {
    FailWith(progress, iosIOError, std::string("TIFF: ") + e.what());
  }
}

// Built from single bytes, so neither the processor's byte order nor alignment matters: 08 01 00
// 00 gives 8 + 256 = 264.
std::uint32_t LE32At(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

// Walks the chain of the file in the stream to the field that points at page index (the last
// directory's next offset when the chain is shorter).
std::optional<TInsertPoint> FindInsertPoint(TStream& stream, int index, TProgressRec& progress,
                                            int& pagesInFile) {
  // Insertion takes position 0 as the start of the TIFF data, wherever the stream stood before.
  std::uint8_t header[8] = {};
  stream.SetPosition(0);
  if (stream.Read(header, 8) != 8) {
    FailWith(progress, iosInvalid, "TIFF: the file to insert into has no TIFF header");
    return std::nullopt;
  }
  if (header[0] == 'M' && header[1] == 'M') {
    FailWith(progress, iosUnsupported,
             "TIFF: pages are inserted only into little-endian files; this one is big-endian");
    return std::nullopt;
  }
  // 43, the BigTIFF number, is let through here only to get a message of its own below.
  if (header[0] != 'I' || header[1] != 'I' || header[3] != 0 ||
      (header[2] != 42 && header[2] != 43)) {
    FailWith(progress, iosInvalid, "TIFF: the file to insert into is not a TIFF file");
    return std::nullopt;
  }
  if (header[2] == 43) {
    FailWith(progress, iosUnsupported, "TIFF: pages are not inserted into BigTIFF files");
    return std::nullopt;
  }
  const std::int64_t size = stream.Size();
  // Begins with the header's field, which is already the answer for index 0: the loop does not
  // move it then.
  TInsertPoint point;
  point.FieldPos = 4;
  point.OldValue = LE32At(header + 4);
  std::unordered_set<std::uint32_t> visited;
  std::uint32_t offset = point.OldValue;
  int pages = 0;
  // An offset under 8 would lie in the header, and 0 is the regular end of the chain. The visited
  // set stops the walk when a directory points back to an earlier one, which would otherwise loop
  // for ever.
  while (offset >= 8 && offset < size && visited.insert(offset).second) {
    std::uint8_t count[2];
    stream.SetPosition(offset);
    if (stream.Read(count, 2) != 2) break;
    // A directory is a 2-byte count, 12 bytes per entry and the 4-byte next offset. At offset 8
    // with 10 entries that field is at 8 + 2 + 120 = 130.
    const std::int64_t nextPos =
        std::int64_t{offset} + 2 + 12 * std::int64_t{count[0] | count[1] << 8};
    std::uint8_t next[4];
    stream.SetPosition(nextPos);
    // Without a complete next field there is nothing to link the new page into, so this is an
    // error and not the end of the chain.
    if (nextPos + 4 > size || stream.Read(next, 4) != 4) {
      FailWith(progress, iosInvalid, "TIFF: a directory of the file to insert into is cut short");
      return std::nullopt;
    }
    ++pages;
    // With three pages and index 1, the point moves to the next field of the first page and stays
    // there. A negative index moves it along to the last page. The walk goes on in both cases,
    // because the page total is needed too.
    if (pages <= index || index < 0) {
      point.FieldPos = nextPos;
      point.OldValue = LE32At(next);
      point.Pages = pages;
    }
    offset = LE32At(next);
  }
  if (index >= 0 && index < pages) {
    // The field found points at the page now at index; it keeps its old target as next.
  } else {
    // The new page becomes the last one, so its next offset is 0 even if the field found held an
    // offset the walk could not follow.
    point.OldValue = 0;
  }
  // The pages of the whole chain, where point.Pages counts only those before the insertion.
  pagesInFile = pages;
  return point;
}

void WriteResolution(TSWTIFFIFDWriter& w, const TIOParams& p) {
  // The values are written in the unit that is written: centimetres only when the EXIF
  // fields say so, with the dots per inch converted.
  const bool centimetres = p.EXIF_HasEXIFData && p.EXIF_ResolutionUnit == 3;
  // Per inch to per centimetre: 300 dpi is written as 300 / 2.54, about 118.11, with unit 3.
  const double k = centimetres ? 1 / 2.54 : 1.0;
  w.WriteSingleRational(tgXResolution, p.DpiX() * k);
  w.WriteSingleRational(tgYResolution, p.DpiY() * k);
  w.WriteSingleShort(tgResolutionUnit, centimetres ? 3 : 2);
}

// Copies the entries of one directory of an EXIF block (little-endian, as ours) into w, but
// for the tags in skip.
void CopyEntries(const TSWTIFFIFDReader& from, TSWTIFFIFDWriter& w,
                 std::initializer_list<std::uint16_t> skip) {
  for (int i = 0; i < from.NumTags(); ++i) {
    const TTIFFEntry& e = from.Entry(i);
    if (std::find(skip.begin(), skip.end(), e.IdTag) != skip.end()) continue;
    // An entry whose data cannot be read is left out and the rest are still copied.
    const std::optional<TIOByteBlock> bytes = from.ReadRawDataAt(i);
    // The reader's count can be wider than the 32 bits a classic TIFF entry has for it.
    if (!bytes || e.DataNum > 0xFFFFFFFF) continue;
    // The bytes go over unchanged, so a value that is itself an offset would still point into the
    // source block. Callers therefore list the pointer tags in skip.
    w.WriteValues(e.IdTag, e.DataType, static_cast<std::uint32_t>(e.DataNum), *bytes);
  }
}

// The EXIF fields: the TIFF tags they share go into the page's directory, the rest into EXIF,
// interoperability and GPS directories written before it.
void WriteEXIF(TSWTIFFIFDWriter& w, TStream& stream, std::int64_t base, const TIOParams& p,
               TProgressRec& progress) {
  // The fields are first saved as a small TIFF in memory and then read back, which lets the
  // directories be copied entry by entry. If that block cannot be read, the page is written
  // without EXIF and without an error.
  const TIOByteBlock block = SaveEXIFToTIFF(p);
  TSpanStream in(block);
  TTIFFHeader header;
  std::string why;
  if (!ReadTIFFHeader(in, 0, header, why)) return;
  TSWTIFFIFDReader main(in, 0, header);
  if (!main.LoadIFDAt(header.PosIFD, why)) return;
  // The two pointers are set again below with their offsets in this file. Resolution and
  // orientation are left to WriteParamsTags, which would otherwise add them a second time.
  CopyEntries(main, w,
              {tgExifIFD, tgGPSIFD, tgXResolution, tgYResolution, tgResolutionUnit, tgOrientation});
  auto subDirectory =
      [&](const TSWTIFFIFDReader& parent, std::uint16_t tag,
          std::initializer_list<std::uint16_t> skip,
          const std::function<void(TSWTIFFIFDWriter&, const TSWTIFFIFDReader&)>& more)
      -> std::optional<std::uint32_t> {
    // A directory that is absent or unreadable gives nullopt, and the parent then gets no pointer
    // to it.
    const std::optional<std::uint64_t> at = EXIFDirectoryPointer(parent, tag);
    if (!at) return std::nullopt;
    TSWTIFFIFDReader dir(in, 0, header);
    if (!dir.LoadIFDAt(*at, why)) return std::nullopt;
    TSWTIFFIFDWriter sub(stream, base, progress);
    // Runs before this directory is written, because a nested directory must already have its
    // offset in the file for the pointer to be added here.
    if (more) more(sub, dir);
    CopyEntries(dir, sub, skip);
    // Returns where the directory was put. Next is 0, since these directories hang on a pointer
    // tag and not on the page chain.
    return sub.WriteIFD(0);
  };
  // The order is from the inside out: interoperability, then EXIF, then the pointer in the page's
  // directory.
  const auto exifAt = subDirectory(main, tgExifIFD, {tgInteropIFD},
                                   [&](TSWTIFFIFDWriter& sub, const TSWTIFFIFDReader& dir) {
                                     if (auto interop = subDirectory(dir, tgInteropIFD, {}, {}))
                                       sub.AddTag(tgInteropIFD, dtLong, *interop, 1);
                                   });
  if (exifAt) w.AddTag(tgExifIFD, dtLong, *exifAt, 1);
  if (auto gpsAt = subDirectory(main, tgGPSIFD, {}, {})) w.AddTag(tgGPSIFD, dtLong, *gpsAt, 1);
}

void WriteParamsTags(TSWTIFFIFDWriter& w, TStream& stream, std::int64_t base, TIOParams& p,
                     TProgressRec& progress) {
  // TIFF_ImageDescription is used only without EXIF data; otherwise the shared tags come from the
  // block that WriteEXIF copies.
  if (p.EXIF_HasEXIFData) {
    WriteEXIF(w, stream, base, p, progress);
  } else if (!p.TIFF_ImageDescription.empty()) {
    w.WriteString(tgImageDescription, p.TIFF_ImageDescription);
  }
  WriteResolution(w, p);
  // The stored rows are not turned, so the orientation that says how to show them stays.
  if (p.TIFF_Orientation() >= 2 && p.TIFF_Orientation() <= 8)
    w.WriteSingleShort(tgOrientation, static_cast<std::uint16_t>(p.TIFF_Orientation()));
  if (!p.TIFF_DocumentName.empty()) w.WriteString(tgDocumentName, p.TIFF_DocumentName);
  if (!p.TIFF_PageName.empty()) w.WriteString(tgPageName, p.TIFF_PageName);
  // Positions are kept in the resolution unit, like the resolution.
  const double unit = p.EXIF_HasEXIFData && p.EXIF_ResolutionUnit == 3 ? 2.54 : 1.0;
  if (p.TIFF_XPos > 0) w.WriteSingleRational(tgXPosition, p.TIFF_XPos / unit);
  if (p.TIFF_YPos > 0) w.WriteSingleRational(tgYPosition, p.TIFF_YPos / unit);
  w.WriteSingleLong(tgNewSubfileType,
                    static_cast<std::uint32_t>(std::max(0, p.TIFF_NewSubfileType)));
  // The tag holds a pair, so one known value is enough to write it and a negative one becomes 0:
  // page number 2 with count -1 is stored as 2, 0.
  if (p.TIFF_PageNumber >= 0 || p.TIFF_PageCount >= 0) {
    const std::uint16_t values[2] = {
        static_cast<std::uint16_t>(std::clamp(p.TIFF_PageNumber, 0, 0xFFFF)),
        static_cast<std::uint16_t>(std::clamp(p.TIFF_PageCount, 0, 0xFFFF))};
    w.WriteMultiShort(tgPageNumber, values);
  }
  if (!p.IPTC_Info.Empty()) {
    TIOByteBlock iim = p.IPTC_Info.SaveToBuffer();
    // The tag is typed as 32-bit values, so the data is padded with zeros to a multiple of 4: 10
    // bytes become 3 values, 12 bytes.
    const std::uint32_t longs = static_cast<std::uint32_t>((iim.size() + 3) / 4);
    iim.resize(std::size_t{longs} * 4, 0);
    w.WriteValues(tgIPTC, dtLong, longs, iim);
  }
  if (!p.XMP_Info.empty()) {
    const TIOByteBlock xmp(p.XMP_Info.begin(), p.XMP_Info.end());
    w.WriteArrayOfByte(tgXMP, dtByte, xmp);
  }
  if (!p.ImagingAnnot.empty()) w.WriteArrayOfByte(tgImagingAnnotations, dtByte, p.ImagingAnnot);
  // A profile already applied no longer describes the pixels, so it is not embedded.
  if (p.InputICCProfile.IsValid() && !p.InputICCProfile.IsApplied)
    w.WriteArrayOfByte(tgICCProfile, dtUndefined, p.InputICCProfile.Raw);
  if (!p.TIFF_PhotoshopImageResources.empty())
    w.WriteArrayOfByte(tgPhotoshop, dtByte, p.TIFF_PhotoshopImageResources);
  if (!p.TIFF_PhotoshopImageSourceData.empty())
    w.WriteArrayOfByte(tgPhotoshopSourceData, dtUndefined, p.TIFF_PhotoshopImageSourceData);
}

TTIFFWriterContext ContextFor(const TIOParams& p) {
  TTIFFWriterContext c;
  c.Photomet = p.TIFF_PhotometInterpret;
  c.BitsPerSample = p.BitsPerSample;
  c.jpegquality = p.TIFF_JPEGQuality;
  c.jpegcolorspace = p.TIFF_JPEGColorSpace;
  // Only 1 and 2 are defined for this tag; other requests fall back to 1.
  c.FillOrder = p.TIFF_FillOrder == 2 ? 2 : 1;
  c.StripCount = p.TIFF_StripCount;
  c.ZIPLevel = std::clamp(p.TIFF_ZIPCompression, 0, 2);
  return c;
}

// Data and directory are written first and the field that links them in is changed last, so a
// failure before that leaves the existing chain as it was. Returns the page count of the resulting
// file, 0 on failure.
int WritePage(TStream& stream, bool insert, TSWBitmap& bitmap, TIOParams& params,
              TProgressRec& progress) {
  if (bitmap.IsEmpty()) {
    FailWith(progress, iosInvalid, "TIFF: the picture is empty");
    return 0;
  }
  std::int64_t base = 0;
  TInsertPoint point;
  int pagesBefore = 0;
  if (insert) {
    const auto found = FindInsertPoint(stream, params.TIFF_ImageIndex(), progress, pagesBefore);
    if (!found) return 0;
    point = *found;
  } else {
    // A new TIFF may begin anywhere in the stream; the link field is found relative to this
    // position.
    base = stream.Position();
    // The header with a first offset of 0, filled in once the place of the directory is known.
    static constexpr std::uint8_t kPlaceholder[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
    if (!CheckedWrite(stream, progress, kPlaceholder, sizeof kPlaceholder)) return 0;
  }
  TSWTIFFIFDWriter writer(stream, base, progress);
  TTIFFWriterContext context = ContextFor(params);
  WriteParamsTags(writer, stream, base, params, progress);
  if (writer.Failed() || !WriteTIFFStrips(writer, bitmap, params, context, progress)) return 0;
  const auto ifd = writer.WriteIFD(insert ? point.OldValue : 0);
  if (!ifd) return 0;
  std::uint8_t field[4];
  for (int i = 0; i < 4; ++i) field[i] = static_cast<std::uint8_t>(*ifd >> (8 * i));
  // Setting the link moves the position back into the file, so the end is kept and restored for
  // whatever the caller writes next.
  const std::int64_t end = stream.Seek(0, soEnd);
  stream.SetPosition(base + point.FieldPos);
  if (!CheckedWrite(stream, progress, field, 4)) return 0;
  stream.SetPosition(end);
  return insert ? pagesBefore + 1 : 1;
}

}  // namespace

int TIFFWriteStream(TStream& Stream, bool Insert, TSWBitmap& Bitmap, TIOParams& IOParams,
                    TProgressRec& Progress) {
  int pages = 0;
  Guarded(Progress, [&] { pages = WritePage(Stream, Insert, Bitmap, IOParams, Progress); });
  // A stopped or failed write reports no pages, whatever WritePage had counted.
  return IsAborting(Progress) ? 0 : pages;
}

int TIFFInsertPageIntoFile(const std::string& FileName, TSWBitmap& Bitmap, TIOParams& IOParams,
                           TProgressRec& Progress) {
  int pages = 0;
  Guarded(Progress, [&] {
    std::error_code ec;
    // Decides twice: whether there is content to copy, and whether the page is inserted or starts
    // a new file. An error in the check counts as absent.
    const bool exists = std::filesystem::exists(FileName, ec);
    TSafeFileWriter file(FileName);
    if (exists) {
      // The old content has to be in the new stream first, because the chain is walked and the
      // link field changed there.
      TFileStream old(FileName, fmOpenRead);
      file.Stream().CopyFrom(old, 0);
    }
    pages = WritePage(file.Stream(), exists, Bitmap, IOParams, Progress);
    // Without a complete page the written copy is dropped and Commit is not reached.
    if (IsAborting(Progress) || pages == 0) {
      file.Discard();
      return;
    }
    if (!file.Commit()) FailWith(Progress, iosIOError, "TIFF: " + file.ErrorText());
  });
  return IsAborting(Progress) ? 0 : pages;
}

}  // namespace sw
