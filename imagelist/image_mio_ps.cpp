// TImageMIO's PostScript writer: the images, or the selected ones, as the pages of one document.

#include <optional>
#include <string>
#include <vector>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "codecs/ps/ps_codec.h"
#include "imageio/safe_file_writer.h"
#include "imagelist/image_mio.h"

namespace sw {

namespace {

std::vector<int> ImagesToWrite(const TImageMIO& mio, bool selectedOnly) {
  if (selectedOnly) return mio.MultiSelectedImagesList();
  std::vector<int> images;
  for (int idx = 0; idx < mio.ImageCount(); ++idx) images.push_back(idx);
  return images;
}

// Each image is fetched for its page and given back before the next, so that a long list is
// never held at once.
bool WriteDocument(TImageMIO& mio, TStream& stream, const std::vector<int>& images,
                   TProgressRec& progress) {
  TPSDocument document(stream, progress);
  const int count = static_cast<int>(images.size());
  for (int i = 0; i < count; ++i) {
    const int idx = images[i];
    TSWBitmap* bitmap = mio.GetTSWBitmap(idx, true);
    if (bitmap == nullptr)
      return FailWith(progress, iosInvalid, "image " + std::to_string(idx + 1) + " cannot be had");
    // The header takes the first image's parameters as its load left them.
    const bool added =
        (i > 0 || document.Begin(mio.Params(idx))) && document.AddPage(*bitmap, mio.Params(idx));
    mio.ReleaseBitmap(idx);
    if (!added) return false;
    if (!ProgressStep(progress, static_cast<int>(static_cast<std::int64_t>(i) * 100 / count)))
      break;
  }
  return document.End();
}

}  // namespace

bool TImageMIO::SaveToStreamPS(TStream& Stream, bool SelectedOnly, TSWIOError* Error) {
  const std::vector<int> images = ImagesToWrite(*this, SelectedOnly);
  if (images.empty()) return true;
  TProgressRec progress = StartWriteProgress(Error);
  SetProgressTask(swtSaving);
  const bool written = WriteDocument(*this, Stream, images, progress) && !fAborting.load();
  SetProgressTask(swtUnknown);
  return written;
}

bool TImageMIO::SaveToFilePS(const std::string& FileName, bool SelectedOnly, TSWIOError* Error) {
  if (ImagesToWrite(*this, SelectedOnly).empty()) return true;
  TSafeFileWriter file(FileName);
  if (!SaveToStreamPS(file.Stream(), SelectedOnly, Error)) {
    file.Discard();
    return false;
  }
  if (!file.Commit()) {
    if (Error != nullptr) *Error = {iosIOError, file.ErrorText()};
    return false;
  }
  return true;
}

}  // namespace sw
