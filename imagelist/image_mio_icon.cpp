// TImageMIO::SaveIcon: the images, or the selected ones, as the frames of one icon file.

#include <string>
#include <vector>

#include "bitmap/sw_bitmap.h"
#include "codecs/ico/ico_codec.h"
#include "imagelist/image_mio.h"

namespace sw {

namespace {

// Gives the working copies back however the save ends.
struct THeldCopies {
  TImageMIO& mio;
  std::vector<int> held;
  ~THeldCopies() {
    for (int idx : held) mio.ReleaseBitmap(idx);
  }
};

}  // namespace

bool TImageMIO::SaveIcon(const std::string& FileName, bool SelectedOnly, TSWIOError* Error) {
  std::vector<int> images;
  if (SelectedOnly) {
    images = MultiSelectedImagesList();
  } else {
    for (int idx = 0; idx < ImageCount(); ++idx) images.push_back(idx);
  }
  TProgressRec progress = StartWriteProgress(Error);
  THeldCopies copies{*this, {}};
  std::vector<TICOFrame> frames;
  for (int idx : images) {
    TSWBitmap* bitmap = GetTSWBitmap(idx, true);
    if (bitmap == nullptr)
      return FailWith(progress, iosInvalid, "image " + std::to_string(idx + 1) + " cannot be had");
    copies.held.push_back(idx);
    frames.push_back({*bitmap, Params(idx)});
  }
  SetProgressTask(swtSaving);
  const bool saved = ICOWriteFramesToFile(FileName, frames, progress);
  SetProgressTask(swtUnknown);
  return saved;
}

}  // namespace sw
