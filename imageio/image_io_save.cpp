// TImageIO: saving.

#include <exception>
#include <filesystem>
#include <new>
#include <optional>

#include "bitmap/sw_exception.h"
#include "imageio/image_io.h"

#include "bitmap/sw_globals.h"
#include "imageio/io_messages.h"
#include "imageio/safe_file_writer.h"
#include "imageio/stream_header.h"
#include "platform/ascii.h"

namespace sw {

namespace {

// Ties a semicolon-separated list of extension masks to the format a matching name is saved as.
// The lookup stops at the first entry that matches, so where two lists could match one name, the
// order of the table decides.
struct TSaveMasks {
  const char* masks;
  TIOFileType type;
};

// The extensions SaveToFile knows by itself, in the order they are tried.
constexpr TSaveMasks kSaveMasks[] = {
    {"*.JPEG;*.JPG;*.JPE;*.JIF;*.JFIF", ioJPEG},
    {"*.JP2", ioJP2},
    {"*.J2K;*.JPC;*.J2C", ioJ2K},
    {"*.PCX", ioPCX},
    {"*.DCX", ioDCX},
    {"*.GIF", ioGIF},
    {"*.TIFF;*.TIF;*.FAX;*.G3F;*.G3N", ioTIFF},
    {"*.PNG", ioPNG},
    {"*.BMP;*.DIB;*.RLE", ioBMP},
    {"*.TARGA;*.TGA;*.VDA;*.ICB;*.VST", ioTGA},
    {"*.PXM;*.PBM;*.PGM;*.PPM", ioPXM},
    {"*.ICO", ioICO},
    {"*.WBMP", ioWBMP},
    {"*.PS;*.EPS", ioPS},
    {"*.PDF;*.PDFA;*.EPDF", ioPDF},
    {"*.PSD;*.PSB", ioPSD},
    {"*.HDP;*.WDP;*.JXR", ioHDP},
    {"*.DDS", ioDDS},
    {"*.HEIC;*.HEIF;*.HEICS;*.AVCS;*.HEIFS;*.AVIF;*.AVIFS", ioHEIF},
    {"*.7Z;*.TAR;*.ZIP;*.ZIPX;*.BZIP2;*.BZ2;*.GZIP;*.CAB;*.RAR;*.EPUB;*.ISO;*.CHM;*.LZH", ioZIP},
    {"*.WEBP", ioWEBP},
    {"*.DICOM;*.DCM;*.DIC;*.V2", ioDICOM},
    {"*.ALL", ioALL},
    {"*.LYR", ioLYR},
    {"*.CUR", ioCUR},
    {"*.EMF", ioEMF},
    {"*.WMF", ioWMF},
    {"*.VOF", ioVOF},
    {"*.SVG", ioSVG},
    {"*.CRW;*.CR2;*.CR3;*.DNG;*.NEF;*.RAW;*.RAF;*.X3F;*.ORF;*.SRF;*.MRW;*.DCR;*.BAY;*.PEF;*.SR2;"
     "*.ARW;*.KDC;*.MEF;*.3FR;*.K25;*.ERF;*.CAM;*.CS1;*.DC2;*.DCS;*.FFF;*.MDC;*.MOS;*.NRW;*.PTX;"
     "*.PXN;*.RDC;*.RW2;*.RWL;*.IIQ;*.SRW",
     ioRAW},
};

// True only for a registered format that has a writer; a type the registry does not know answers
// false as well.
bool CanWrite(TIOFileType type) {
  const TSWFileFormatInfo* info = FormatOfType(type);
  return info != nullptr && info->CanWrite();
}

// .pbm, .pgm and .ppm name the portable form, which the writer takes from the depth fields
// (writing every bilevel picture as P4): the fields say it, and a bilevel picture bound for
// gray or colour becomes colour. .pxm keeps the fields.
void NamePortableForm(const std::string& fileName, TSWBitmap& bitmap, TIOParams& params) {
  const std::string ext = LowerCaseAscii(ExtractFileExt(fileName));
  if (ext == ".pbm") {
    // Only the parameters change here; the bitmap keeps its pixel format, unlike the bilevel case
    // of the two extensions below.
    params.BitsPerSample = 1;
    params.SamplesPerPixel = 1;
    return;
  }
  if (ext != ".pgm" && ext != ".ppm") return;
  if (bitmap.PixelFormat() == sw1g) bitmap.SetPixelFormat(sw24RGB);
  if (ext == ".pgm") {
    // A .pgm gets 8 bits whatever was set before, so fields of 16 bits and 3 samples become 8 and
    // 1.
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 1;
  } else if (params.BitsPerSample != 16 || params.SamplesPerPixel != 3) {
    // For .ppm only the pair of 16 bits and 3 samples is kept. Fields of 8 and 1, or of 16 and 1,
    // both become 8 and 3.
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
  }
}

}  // namespace

// Looks through the built-in masks first and asks the format registry about the extension only
// when the loop gives no answer. A name neither of them knows gives ioUnknown, which SaveToFile
// takes as the sign to try its next source.
TIOFileType TImageIO::SaveFormatOfFileName(const std::string& FileName) {
  for (const TSaveMasks& m : kSaveMasks) {
    if (!ExtensionInMaskList(FileName, m.masks)) continue;
    // Without a PDF writer the name counts as unknown.
    if (m.type == ioPDF && !CanWrite(ioPDF)) break;
    // The type is returned without asking whether it has a writer; WritableFormat makes that test
    // later and reports the failure.
    return m.type;
  }
  const TSWFileFormatInfo* info = FormatOfExtension(ExtractFileExt(FileName));
  return info != nullptr ? info->FileType : ioUnknown;
}

// The gate the public save calls pass before any output is opened. It answers the format's record,
// or null after recording iosUnsupported, so a caller must test the result. PDF, LYR and SVG skip
// the bitmap check, though SaveToFileOfType and SaveToStreamOfType make that check again for every
// type they are given.
const TSWFileFormatInfo* TImageIO::WritableFormat(TIOFileType type) {
  if (type != ioPDF && type != ioLYR && type != ioSVG) CheckBitmap();
  const TSWFileFormatInfo* info = FormatOfType(type);
  if (info != nullptr && info->CanWrite()) return info;
  Fail(iosUnsupported,
       (info != nullptr ? info->FullName : std::string("this format")) + " cannot be written");
  return nullptr;
}

// Settles the format from the first source that gives one: the argument, the file name, the type
// in the parameters, then JPEG. With no format argument, a name of unknown extension and
// parameters of type ioUnknown, the file is written as JPEG. An empty name returns before anything
// is touched, so the last error stays as it was.
void TImageIO::SaveToFile(const std::string& FileName, TIOFileType ImageFormat) {
  if (FileName.empty()) return;
  fLastError.Clear();
  TIOFileType type = ImageFormat >= 1 ? ImageFormat : SaveFormatOfFileName(FileName);
  if (type == ioUnknown) type = fParams->FileType;
  if (type == ioUnknown) type = ioJPEG;
  const TSWFileFormatInfo* info = WritableFormat(type);
  if (info == nullptr) return;
  // Built-in formats go through the path that can run asynchronously; added ones go to
  // SaveOutside, which works in the calling thread.
  if (info->InternalFormat) {
    SaveToFileOfType(FileName, type);
  } else {
    SaveOutside(FileName, nullptr, *info);
  }
}

// Chooses the format as SaveToFile does, but without a name to look at: the argument, then the
// type in the parameters, then JPEG.
void TImageIO::SaveToStream(TStream& Stream, TIOFileType FileType) {
  fLastError.Clear();
  TIOFileType type = FileType != ioUnknown ? FileType : fParams->FileType;
  if (type == ioUnknown) type = ioJPEG;
  const TSWFileFormatInfo* info = WritableFormat(type);
  if (info == nullptr) return;
  if (info->InternalFormat) {
    SaveToStreamOfType(Stream, type);
  } else {
    SaveOutside({}, &Stream, *info);
  }
}

// The writer's pixel formats; a bitmap that cannot be brought to one of them is not written.
bool TImageIO::PreSaveCheck(const TSWFileFormatInfo& info) {
  try {
    // This comes first because the format steps below read and convert fSWBitmap.
    if (fBitmap != nullptr) fSWBitmap->EncapsulateTBitmap(*fBitmap, true);
    // A mask of zero sets no restriction, so the bitmap is accepted with the pixel format it has.
    if (info.WriteFormats == 0) return true;
    fSWBitmap->CheckFormat(info.WriteFormats, true);
    // The verdict rests on the pixel format the bitmap ends up with after CheckFormat, not on an
    // answer from that call.
    if ((info.WriteFormats & PixelFormatBit(fSWBitmap->PixelFormat())) != 0) return true;
    Fail(iosUnsupported, "the picture's pixel format cannot be written as " + info.FullName);
  } catch (const std::exception& e) {
    // Exceptions from the conversion end here as iosUnsupported with their own text, so the
    // callers have only a false answer to handle.
    Fail(iosUnsupported, e.what());
  }
  return false;
}

// For formats marked WriteAs24Or1, brings the bitmap to sw1g or sw24RGB and, if the global setting
// asks for it, makes the depth fields agree: 1 bit and 1 sample for bilevel, 8 and 3 otherwise.
// The conversion is done on fSWBitmap itself, so it outlasts the save.
void TImageIO::PrepareForWrite(const TSWFileFormatInfo& info) {
  const TSWPixelFormat pf = fSWBitmap->PixelFormat();
  if (!info.WriteAs24Or1) return;
  if (pf != sw1g && pf != sw24RGB) fSWBitmap->SetPixelFormat(sw24RGB);
  if (SWGlobalSettings().AutoSetBitDepth()) {
    // The format is read again because the conversion above may have changed it, which leaves pf
    // out of date.
    const bool bilevel = fSWBitmap->PixelFormat() == sw1g;
    fParams->BitsPerSample = bilevel ? 1 : 8;
    fParams->SamplesPerPixel = bilevel ? 1 : 3;
  }
}

// Turns exceptions of a writer into a recorded status, so that the caller goes on to its clean-up
// and notifications. The bad_alloc handler must stand first: the class derives from std::exception
// and would otherwise be reported as an input/output error.
void TImageIO::RunWriter(TStream& stream, const TSWFileFormatInfo& info, TProgressRec& progress) {
  try {
    info.WriteFunction(stream, *fSWBitmap, *fParams, progress);
  } catch (const std::bad_alloc&) {
    Fail(iosOutOfMemory, "not enough memory");
  } catch (const std::exception& e) {
    Fail(iosIOError, e.what());
  }
}
// The end of a save into a file: the new file replaces the old one only when nothing failed.
void TImageIO::FinishFileSave(TSafeFileWriter& file, const std::string& FileName,
                              TIOFileType FileType) {
  // Commit is tried only while the abort flag is clear. With the flag set the temporary file is
  // dropped and the target is not touched.
  if (!fAborting.load() && !file.Commit()) Fail(iosIOError, file.ErrorText());
  if (fAborting.load()) file.Discard();
  ExplainFailure(swtSaving);
  FinishNotification();
  // Name and type are stored whatever the outcome, so they tell what was last attempted, not that
  // it succeeded.
  fParams->Filename = FileName;
  fParams->FileType = FileType;
}

// Saves in a built-in format through a temporary file. The checks run in the calling thread before
// a background save starts, and the method then calls itself from there, which relies on
// ShouldRunAsync answering false inside that run.
void TImageIO::SaveToFileOfType(const std::string& FileName, TIOFileType FileType) {
  CheckBitmap();
  fLastError.Clear();
  if (WritableFormat(FileType) == nullptr) return;
  const TSWFileFormatInfo* info = FormatOfType(FileType);
  if (ShouldRunAsync()) {
    // The name is captured by value because the caller's string may be gone when the task runs;
    // this object must outlive the task.
    StartAsync([this, FileName, FileType] { SaveToFileOfType(FileName, FileType); });
    return;
  }
  // The data go to a temporary file that replaces the target only after a complete write, so
  // a failure leaves an existing file as it was.
  std::optional<TSafeFileWriter> opened;
  try {
    opened.emplace(FileName);
  } catch (const std::exception& e) {
    Fail(iosIOError, e.what());
    // A file that cannot be opened is both recorded and raised again, whereas errors during the
    // writing are only recorded.
    throw;
  }
  TSafeFileWriter& file = *opened;
  // The flag may still be set from an earlier operation, and a writer that reports through
  // ProgressStep would then stop at its first step.
  fAborting.store(false);
  fLastError.Clear();
  if (!PreSaveCheck(*info)) {
    fAborting.store(true);
    file.Discard();
    FinishNotification();
    return;
  }
  // One record serves HEIC and AVIF; the name says which of the two codings the file gets.
  if (FileType == ioHEIF)
    fParams->HEIF_Codec = ExtensionInMaskList(FileName, "*.AVIF;*.AVIFS") ? swhcAV1 : swhcHEVC;
  PrepareForWrite(*info);
  // Must follow PrepareForWrite, which may set the depth fields itself: in the other order a
  // colour picture bound for .pgm could go from 8 bits and 1 sample back to 8 and 3.
  if (FileType == ioPXM) NamePortableForm(FileName, *fSWBitmap, *fParams);
  TProgressRec progress = MakeProgressRec();
  StartNotification(swtSaving);
  RunWriter(file.Stream(), *info, progress);
  FinishFileSave(file, FileName, FileType);
}

// Adds the picture as a page and answers the count given by the format's InsertFunction, 1 for a
// file that did not exist, or 0 after a failure. It runs in the calling thread.
int TImageIO::InsertToFileOfType(const std::string& FileName, TIOFileType FileType) {
  CheckBitmap();
  fLastError.Clear();
  const TSWFileFormatInfo* info = WritableFormat(FileType);
  if (info == nullptr) return 0;
  // Needed even when the file does not exist yet and the plain writer would do.
  if (!info->InsertFunction) {
    Fail(iosUnsupported, "pages cannot be inserted into a " + info->FullName);
    return 0;
  }
  std::error_code ec;
  const bool exists = std::filesystem::exists(FileName, ec);
  std::optional<TSafeFileWriter> opened;
  try {
    opened.emplace(FileName);
    if (exists) {
      TFileStream old(FileName, fmOpenRead);
      // The insertion works on this copy, so the existing file keeps its content until the commit.
      opened->Stream().CopyFrom(old, 0);
    }
  } catch (const std::exception& e) {
    Fail(iosIOError, e.what());
    throw;
  }
  TSafeFileWriter& file = *opened;
  fAborting.store(false);
  if (!PreSaveCheck(*info)) {
    fAborting.store(true);
    file.Discard();
    FinishNotification();
    return 0;
  }
  PrepareForWrite(*info);
  TProgressRec progress = MakeProgressRec();
  StartNotification(swtSaving);
  int pages = 0;
  // The functions are called here rather than through RunWriter because the page count is needed;
  // exceptions are mapped to the same statuses.
  try {
    if (exists) {
      pages = info->InsertFunction(file.Stream(), *fSWBitmap, *fParams, progress);
    } else {
      info->WriteFunction(file.Stream(), *fSWBitmap, *fParams, progress);
      pages = 1;
    }
  } catch (const std::bad_alloc&) {
    Fail(iosOutOfMemory, "not enough memory");
  } catch (const std::exception& e) {
    Fail(iosIOError, e.what());
  }
  // An insert function may report failure by its count alone, so a count of zero or less is an
  // error even with the flag clear.
  if (pages <= 0 && !fAborting.load()) Fail(iosInvalid, "the page could not be inserted");
  FinishFileSave(file, FileName, FileType);
  return fAborting.load() ? 0 : pages;
}

// Writes straight into the caller's stream, with no temporary copy, so bytes written before a
// failure stay there.
void TImageIO::SaveToStreamOfType(TStream& Stream, TIOFileType FileType) {
  CheckBitmap();
  fLastError.Clear();
  if (WritableFormat(FileType) == nullptr) return;
  const TSWFileFormatInfo* info = FormatOfType(FileType);
  if (ShouldRunAsync()) {
    // The stream is captured by reference and must live until the background save has ended.
    StartAsync([this, &Stream, FileType] { SaveToStreamOfType(Stream, FileType); });
    return;
  }
  fAborting.store(false);
  fLastError.Clear();
  if (!PreSaveCheck(*info)) {
    fAborting.store(true);
    FinishNotification();
    return;
  }
  PrepareForWrite(*info);
  TProgressRec progress = MakeProgressRec();
  const char* tag = fStreamHeaders ? StreamHeaderTag(FileType) : nullptr;
  std::int64_t headerPos = -1;
  if (tag != nullptr) {
    headerPos = Stream.Position();
    WriteStreamHeader(Stream, progress, tag, 0);  // a placeholder until the count is known
  }
  StartNotification(swtSaving);
  RunWriter(Stream, *info, progress);
  if (tag != nullptr) {
    // The byte count excludes the header: with headerPos 100 and the end at 100 +
    // kStreamHeaderSize + 5000, it is 5000. Going back to fill it in requires a stream that can
    // seek.
    const std::int64_t end = Stream.Position();
    Stream.SetPosition(headerPos);
    WriteStreamHeader(Stream, progress, tag, end - headerPos - kStreamHeaderSize);
    // Leaves the stream behind the picture, so that further data can follow it.
    Stream.SetPosition(end);
  }
  ExplainFailure(swtSaving);
  FinishNotification();
}

// A format added from outside: its own writer; an empty result counts as a failure.
void TImageIO::SaveOutside(const std::string& fileName, TStream* stream,
                           const TSWFileFormatInfo& info) {
  // The flag starts set and is cleared just before the writer runs, so every early exit leaves the
  // save marked as failed.
  fAborting.store(true);
  fLastError.Clear();
  TProgressRec progress = MakeProgressRec();
  if (!PreSaveCheck(info)) {
    FinishNotification();
    return;
  }
  StartNotification(swtSaving);
  const TSWPixelFormat pf = fSWBitmap->PixelFormat();
  // Applies whether or not the record asks for WriteAs24Or1: an added writer receives sw1g or
  // sw24RGB and nothing else.
  if (pf != sw1g && pf != sw24RGB) fSWBitmap->SetPixelFormat(sw24RGB);
  if (stream != nullptr) {
    fAborting.store(false);
    RunWriter(*stream, info, progress);
    ExplainFailure(swtSaving);
    FinishNotification();
    return;
  }
  std::optional<TSafeFileWriter> file;
  try {
    file.emplace(fileName);
  } catch (const std::exception& e) {
    Fail(iosIOError, e.what());
    // FinishNotification is not reached on this path, so the task is reset by hand before the
    // exception leaves.
    fProgressTask.store(swtUnknown);
    throw;
  }
  fAborting.store(false);
  RunWriter(file->Stream(), info, progress);
  // The size must be read before Commit, which closes the stream.
  if (!fAborting.load() && file->Stream().Size() == 0) Fail(iosInvalid, "the writer wrote nothing");
  if (!fAborting.load() && !file->Commit()) Fail(iosIOError, file->ErrorText());
  if (fAborting.load()) file->Discard();
  ExplainFailure(swtSaving);
  FinishNotification();
}

}  // namespace sw
