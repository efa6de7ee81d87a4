#pragma once
// The PostScript writer (file type 17, write only): Level 2 documents with one page per image,
// each image fitted into the paper (PS_PaperWidth x PS_PaperHeight points) from its top-left
// corner, its pixels as ASCII85 text over run-length, CCITT fax (1-bit images) or JPEG (colour)
// data. Failures set the flag of the progress record with the reason in its Error.

#include <cstdint>
#include <string>
#include <string_view>

#include "imageio/progress.h"
#include "platform/stream.h"

namespace sw {

class TIOParams;
class TSWBitmap;
class TSWFileFormatRegistry;

// A document written to a stream, from the stream's position on: Begin writes the header (page
// count 0), each AddPage a page and the page count in the header, End the trailer. The stream
// must be seekable. Each step answers false once the progress record is aborting.
class TPSDocument {
 public:
  TPSDocument(TStream& stream, TProgressRec& progress) : fStream(stream), fProgress(progress) {}

  // The title and the paper of the header (bounding box) come from params.
  bool Begin(const TIOParams& params);
  // Bitmap is written as sw1g or sw24RGB (another pixel format as a 24-bit copy); params give
  // its paper and compression, and receive BitsPerSample and SamplesPerPixel of the data.
  bool AddPage(TSWBitmap& bitmap, TIOParams& params);
  bool End();
  int PageCount() const { return fPages; }

 private:
  bool Write(std::string_view text);
  bool WritePageCount();

  TStream& fStream;
  TProgressRec& fProgress;
  std::int64_t fPagesLine = -1;
  std::int64_t fEnd = -1;
  int fPages = 0;
};

// A one-page document of Bitmap: the front end's writer of file type 17.
void PSWriteStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress);

// The text that follows "%%Title: ". A header comment ends at a line break, so line breaks and
// the other control characters become blanks; the header declares 7-bit clean data, so a title
// with bytes above 127 (UTF-8) is written as a PostScript string, "(Caf\303\251)", with those
// bytes, '(', ')' and '\' escaped, which readers of the comments decode back. The line is kept
// within the 255 characters a comment line may have.
std::string PSTitleText(std::string_view title);

void RegisterPSCodec(TSWFileFormatRegistry& registry);

}  // namespace sw
