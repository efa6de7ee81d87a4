// TImageIO: loading.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <new>

#include "bitmap/sw_exception.h"
#include "imageio/color_manage.h"
#include "imageio/image_io.h"
#include "imageio/io_messages.h"
#include "imageio/stream_header.h"
#include "imageio/stream_window.h"
#include "platform/ascii.h"

namespace sw {

namespace {

// Splits "name::N" into the name and the image index (0 when N is not a number).
std::string SplitFrameSuffix(const std::string& fileName, std::optional<int>& index) {
  // The cut is at the first mark, so the returned name holds no further "::". "a.tif::3" gives
  // "a.tif" and 3; "a.tif::" and "a.tif::2x" give 0. Without a mark index stays empty, which
  // callers take as "keep the image already selected".
  const std::size_t mark = fileName.find("::");
  if (mark == std::string::npos) return fileName;
  const std::string number = fileName.substr(mark + 2);
  char* end = nullptr;
  const long value = std::strtol(number.c_str(), &end, 10);
  // The whole rest must be a number: end has to reach the terminator, and the range test keeps the
  // cast to int from changing the value where long is wider.
  const bool numeric =
      !number.empty() && end != nullptr && *end == '\0' && value >= INT32_MIN && value <= INT32_MAX;
  index = numeric ? static_cast<int>(value) : 0;
  return fileName.substr(0, mark);
}

bool IsInternetAddress(const std::string& name) {
  for (const char* scheme : {"http://", "https://", "ftp://"}) {
    if (LowerCaseAscii(name.substr(0, std::char_traits<char>::length(scheme))) == scheme) {
      return true;
    }
  }
  return false;
}

}  // namespace

constexpr const char* kUnknownFormat = "unknown or unsupported file format";

// Ends a load that fails before its codec runs: the finish notification is still sent, and the
// false result lets callers return in one statement. As Fail keeps the first reason, callers clear
// fLastError beforehand.
bool TImageIO::FailLoad(TSWIOStatus status, std::string message) {
  Fail(status, std::move(message));
  FinishNotification();
  return false;
}

// A file that cannot be opened raises, as the platform's file stream does; the reason is kept.
std::unique_ptr<TFileStream> TImageIO::OpenForReading(const std::string& fileName) {
  try {
    return std::make_unique<TFileStream>(fileName, fmOpenRead);
  } catch (const std::exception& e) {
    Fail(iosIOError, e.what());
    throw;
  }
}

bool TImageIO::LoadFromFile(const std::string& FileName, TIOFileType FileFormat) {
  // Without a target this entry answers false and leaves the error and the abort flag alone,
  // whereas the OfType entries raise.
  if (fSWBitmap == nullptr) return false;
  fLastError.Clear();
  std::optional<int> index;
  const std::string name = SplitFrameSuffix(FileName, index);
  // The selection is stored in the parameters, where it is set before the codec reads them; a name
  // without a suffix leaves an earlier selection in place.
  if (index) fParams->SelectImage(*index);
  if (name.empty()) return FailLoad(iosInvalid, "no file name");
  // Internet addresses, archive members and device paths have no provider here.
  if (IsInternetAddress(name)) return FailLoad(iosUnsupported, "internet addresses are not read");
  if (FileFormat == ioUnknown) FileFormat = FileFormats().SniffFileFormat(name, snContentOnly);
  const TSWFileFormatInfo* info = FormatOfType(FileFormat);
  if (info == nullptr || !info->CanRead()) return FailLoad(iosUnsupported, kUnknownFormat);
  // Formats from outside branch off before the asynchronous check in LoadFromFileOfType, so they
  // run on the calling thread even in asynchronous mode.
  if (!info->InternalFormat) return LoadOutside(name, nullptr, *info, false);
  return LoadFromFileOfType(name, FileFormat);
}

// Tries the format the extension names, then, if asked to, the one the content shows. Both
// attempts go through the overload with a format, which receives the name without its suffix and
// so keeps the image selected here.
bool TImageIO::LoadFromFile(const std::string& FileName, bool bCheckUnknown) {
  // Set up front so that the early ways out, such as a missing target bitmap in the inner call,
  // still leave the failure visible in Aborting.
  fAborting.store(true);
  fLastError.Clear();
  std::optional<int> index;
  const std::string name = SplitFrameSuffix(FileName, index);
  if (index) fParams->SelectImage(*index);
  if (IsInternetAddress(name)) return FailLoad(iosUnsupported, "internet addresses are not read");

  TIOFileType byExtension = ioUnknown;
  // The registry is asked before the MPEG and WMV masks, so a registered format takes those
  // extensions first; AVI is decided ahead of the registry.
  if (ExtensionInMaskList(name, "*.AVI")) {
    byExtension = ioAVI;
  } else if (const TSWFileFormatInfo* info = FormatOfExtension(ExtractFileExt(name))) {
    byExtension = info->FileType;
  } else if (ExtensionInMaskList(name, "*.MPEG;*.MPG;*.MP4;*.MKV")) {
    byExtension = ioMEDIAFILE;
  } else if (ExtensionInMaskList(name, "*.WMV")) {
    byExtension = ioWMV;
  }
  bool result = false;
  if (byExtension != ioUnknown) result = LoadFromFile(name, byExtension);
  TIOFileType byContent = ioUnknown;
  if (!result && bCheckUnknown) {
    byContent = FileFormats().SniffFileFormat(name, snContentOnly);
    // A second attempt makes sense only with another format. JPEG data named "photo.png" fails as
    // PNG, is recognised as JPEG and loaded again; the inner call clears the error of the first
    // attempt.
    if (byContent != ioUnknown && byContent != byExtension) result = LoadFromFile(name, byContent);
  }
  // Reached with no format from either source, so no inner load has run or reported. When an
  // attempt was made, its own reason is kept instead.
  if (byExtension == ioUnknown && byContent == ioUnknown) {
    Fail(iosUnsupported, kUnknownFormat);
    FinishNotification();
  }
  return result;
}

bool TImageIO::LoadFromFileAuto(const std::string& FileName) {
  std::optional<int> index;
  const std::string name = SplitFrameSuffix(FileName, index);
  const TIOFileType type = FileFormats().SniffFileFormat(name, snContentElseExt);
  if (type == ioUnknown) {
    if (index) fParams->SelectImage(*index);
    fLastError.Clear();
    return FailLoad(iosUnsupported, kUnknownFormat);
  }
  // The full name is passed on, suffix included, because LoadFromFile splits it again and selects
  // the image; the stripped name served for sniffing.
  return LoadFromFile(FileName, type);
}

bool TImageIO::LoadFromFileFormat(const std::string& FileName, TIOFileType FileFormat) {
  // LoadFromFile would take a zero format as a request to detect it by content, so it is refused
  // here.
  if (FileFormat == ioUnknown) {
    fLastError.Clear();
    return FailLoad(iosUnsupported, kUnknownFormat);
  }
  return LoadFromFile(FileName, FileFormat);
}

bool TImageIO::LoadFromStream(TStream& Stream, TIOFileType FileFormat) {
  if (fSWBitmap == nullptr) return false;
  fLastError.Clear();
  if (FileFormat == ioUnknown) FileFormat = FileFormats().SniffStreamFormat(Stream);
  const TSWFileFormatInfo* info = FormatOfType(FileFormat);
  if (info == nullptr || !info->CanRead()) return FailLoad(iosUnsupported, kUnknownFormat);
  if (!info->InternalFormat) return LoadOutside({}, &Stream, *info, false);
  return LoadFromStreamOfType(Stream, FileFormat);
}

bool TImageIO::LoadFromFileOfType(const std::string& FileName, TIOFileType FileType) {
  if (fSWBitmap == nullptr) throw ESWException(msg::BitmapIsNotValid);
  fLastError.Clear();
  const TSWFileFormatInfo* info = FormatOfType(FileType);
  if (info == nullptr || !info->CanRead()) return FailLoad(iosUnsupported, kUnknownFormat);
  if (ShouldRunAsync()) {
    // The background thread enters this same method again, and ShouldRunAsync has to answer false
    // there or the work would be handed on without end. The name is captured by value, so the
    // caller's string may go away.
    StartAsync([this, FileName, FileType] { LoadFromFileOfType(FileName, FileType); });
    // These entries answer a page or frame count, -1 while the load runs.
    return FileType != ioTIFF && FileType != ioGIF;
  }
  // If opening raises, the flag is left true; LoadCore clears it once there is a stream to read.
  fAborting.store(true);
  const auto stream = OpenForReading(FileName);
  return LoadCore(*stream, FileName, *info, false, false);
}

int TImageIO::LoadFromFileTIFF(const std::string& FileName) {
  // Asked before the call, because the false that a started TIFF load answers looks the same as a
  // failure. The flag tells -1 (running) from 0 (failed).
  const bool async = ShouldRunAsync();
  const bool ok = LoadFromFileOfType(FileName, ioTIFF);
  if (async) return -1;
  return ok ? fParams->ImageCount() : 0;
}

int TImageIO::LoadFromStreamTIFF(TStream& Stream) {
  const bool async = ShouldRunAsync();
  const bool ok = LoadFromStreamOfType(Stream, ioTIFF);
  if (async) return -1;
  return ok ? fParams->ImageCount() : 0;
}

bool TImageIO::LoadFromStreamOfType(TStream& Stream, TIOFileType FileType) {
  if (fSWBitmap == nullptr) throw ESWException(msg::BitmapIsNotValid);
  fLastError.Clear();
  const TSWFileFormatInfo* info = FormatOfType(FileType);
  if (info == nullptr || !info->CanRead()) return FailLoad(iosUnsupported, kUnknownFormat);
  if (ShouldRunAsync()) {
    // The stream is captured by reference: the caller must keep it alive, and leave its position
    // alone, until the load has ended.
    StartAsync([this, &Stream, FileType] { LoadFromStreamOfType(Stream, FileType); });
    return FileType != ioTIFF && FileType != ioGIF;
  }
  fAborting.store(true);
  return LoadCore(Stream, {}, *info, true, false);
}

// Runs on the calling thread even in asynchronous mode, as it goes to LoadCore directly. With
// paramsOnly set, LoadCore skips the alpha removal, the colour conversion and the update of the
// attached bitmap.
bool TImageIO::ParamsFromFile(const std::string& FileName, TIOFileType FileFormat) {
  if (fSWBitmap == nullptr) return false;
  fLastError.Clear();
  std::optional<int> index;
  const std::string name = SplitFrameSuffix(FileName, index);
  if (index) fParams->SelectImage(*index);
  if (name.empty()) return FailLoad(iosInvalid, "no file name");
  if (FileFormat == ioUnknown) FileFormat = FileFormats().SniffFileFormat(name, snContentOnly);
  const TSWFileFormatInfo* info = FormatOfType(FileFormat);
  if (info == nullptr || !info->CanRead()) return FailLoad(iosUnsupported, kUnknownFormat);
  if (!info->InternalFormat) return LoadOutside(name, nullptr, *info, true);
  fAborting.store(true);
  const auto stream = OpenForReading(name);
  return LoadCore(*stream, name, *info, false, true);
}

bool TImageIO::ParamsFromStream(TStream& Stream, TIOFileType FileFormat) {
  if (fSWBitmap == nullptr) return false;
  fLastError.Clear();
  if (FileFormat == ioUnknown) FileFormat = FileFormats().SniffStreamFormat(Stream);
  const TSWFileFormatInfo* info = FormatOfType(FileFormat);
  if (info == nullptr || !info->CanRead()) return FailLoad(iosUnsupported, kUnknownFormat);
  if (!info->InternalFormat) return LoadOutside({}, &Stream, *info, true);
  fAborting.store(true);
  return LoadCore(Stream, {}, *info, true, true);
}

// Codecs report failure through the abort flag; one that raises anyway has failed too.
bool TImageIO::RunReader(TStream& stream, const TSWFileFormatInfo& info, TProgressRec& progress,
                         bool paramsOnly) {
  try {
    // A composing codec works through the front end itself and answers a frame count; 0 frames is
    // a failure even if the abort flag was not set. Parameter reads use the plain reader.
    if (info.ComposeFunction && !paramsOnly) {
      const int frames = info.ComposeFunction(*this, stream, progress);
      return frames > 0 && !fAborting.load();
    }
    info.ReadFunction(stream, *fSWBitmap, *fParams, progress, paramsOnly);
  } catch (const std::bad_alloc&) {
    Fail(iosOutOfMemory, "not enough memory");
  } catch (const std::exception& e) {
    Fail(iosInvalid, e.what());
  }
  return !fAborting.load();
}

void TImageIO::RepairResolution(TIOFileType type) {
  // JPEG files often carry a placeholder density of 1 x 1 and the real one in EXIF.
  if (type == ioJPEG && fParams->DpiX() == 1 && fParams->DpiY() == 1) {
    // EXIF unit 3 means dots per centimetre: 118 becomes 118 * 2.54 = 299.72, cut to 299. Other
    // units are taken as dots per inch.
    const double factor = fParams->EXIF_ResolutionUnit == 3 ? 2.54 : 1.0;
    fParams->UpdateDpi(std::trunc(fParams->EXIF_YResolution() * factor),
                       std::trunc(fParams->EXIF_XResolution() * factor));
  }
  fParams->UpdateDpi(dpiCheckValidity);
}

bool TImageIO::LoadCore(TStream& stream, const std::string& fileName, const TSWFileFormatInfo& info,
                        bool fromStream, bool paramsOnly) {
  const TIOFileType type = info.FileType;
  // An abort requested before this point is dropped; from here on it stops the load.
  fAborting.store(false);
  fLastError.Clear();
  fLastWarning.clear();
  TProgressRec progress = MakeProgressRec();
  StartNotification(swtLoading);
  fParams->ResetInfo();
  const TStreamHeader header =
      (fromStream && fStreamHeaders) ? ReadStreamHeader(stream, type) : TStreamHeader{};
  if (!paramsOnly) fSWBitmap->RemoveAlphaChannel(false);
  if (type == ioPNG) fParams->PNG_Background = TColor2TRGB(fBackground);

  // A reader that keeps state between loads (the frame cache) knows which file it reads.
  fParams->Filename = fromStream ? std::string() : fileName;
  bool ok;
  // With a header the reader sees just its image, as a stream of Count bytes. Afterwards the
  // position is set behind the image wherever the reader stopped, even on failure, so a following
  // image can be read. With Position 100 and Count 5000 that is 5100 + kStreamHeaderSize.
  if (header.Position >= 0) {
    TStreamWindow image(stream, header.Position + kStreamHeaderSize, header.Count);
    ok = RunReader(image, info, progress, paramsOnly);
    stream.SetPosition(header.Position + kStreamHeaderSize + header.Count);
  } else {
    ok = RunReader(stream, info, progress, paramsOnly);
  }
  // Takes back the colour handed in above, which the PNG reader may have replaced.
  if (type == ioPNG) fBackground = TRGB2TColor(fParams->PNG_Background);
  RepairResolution(type);
  // A truncated picture is converted too, since callers may choose to show it.
  if (!paramsOnly && (ok || Incomplete())) ManageColors();

  fParams->Filename = fromStream ? std::string() : fileName;
  fParams->FileType = type;
  if (!paramsOnly) {
    UpdateAttached();
    fSWBitmap->SetModified(false);
  }
  // Covers a composing codec that answered 0 frames without raising the flag. The reason must be
  // filled in before the finish notification, whose handler may read LastError.
  if (!ok) fAborting.store(true);
  ExplainFailure(swtLoading);
  FinishNotification();
  // The flag is read once more, so an abort that arrives after the reader finished also makes the
  // load answer false.
  return ok && !fAborting.load();
}

// Whichever reader found the profile, the pixels are converted here, once.
void TImageIO::ManageColors() {
  if (!ColorManagementWanted(*fParams)) return;
  const TSWColorManageResult result = ApplyInputProfile(*fSWBitmap, *fParams);
  if (!result.Applied) fLastWarning = result.Warning;
  // A reader keeps CMYK as stored for its profile; without it, the picture is what it would
  // have been without colour management.
  if (!result.Applied && fSWBitmap->PixelFormat() == swCMYK && !fParams->NativePixelFormat)
    fSWBitmap->SetPixelFormat(sw24RGB);
  // The pixels are already converted, so the profile kept with the bitmap no longer describes them
  // and could be applied a second time.
  if (result.Applied && fSWBitmap->ParamsEnabled()) fSWBitmap->Params().InputICCProfile.Clear();
}

// A format added from outside: its own reader over the file or stream.
bool TImageIO::LoadOutside(const std::string& fileName, TStream* stream,
                           const TSWFileFormatInfo& info, bool paramsOnly) {
  // The old file's details are cleared before opening, so a file that cannot be opened does not
  // leave them behind.
  fParams->ResetInfo();
  fParams->Filename.clear();
  fParams->FileType = ioUnknown;
  fAborting.store(false);
  fLastError.Clear();
  TProgressRec progress = MakeProgressRec();
  std::unique_ptr<TFileStream> file;
  if (stream == nullptr) {
    file = OpenForReading(fileName);
    stream = file.get();
  }
  StartNotification(swtLoading);
  fParams->Filename = fileName;
  fParams->FileType = info.FileType;
  // Stream headers, resolution repair and colour management belong to LoadCore and are not applied
  // here; the reader's result stands as delivered.
  try {
    info.ReadFunction(*stream, *fSWBitmap, *fParams, progress, paramsOnly);
  } catch (const std::exception& e) {
    Fail(iosInvalid, e.what());
  }
  if (!paramsOnly) {
    UpdateAttached();
    fSWBitmap->SetModified(false);
  }
  ExplainFailure(swtLoading);
  FinishNotification();
  return !fAborting.load();
}

}  // namespace sw
