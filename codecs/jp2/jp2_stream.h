#pragma once
// OpenJPEG streams over a block of memory: one that reads a file held in memory, one that
// collects what the encoder writes (the JP2 writer seeks back to fill in box lengths).

#include <openjpeg.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace sw::jp2 {

struct TStreamDeleter {
  void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct TCodecDeleter {
  void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct TImageDeleter {
  void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};
using TStreamPtr = std::unique_ptr<opj_stream_t, TStreamDeleter>;
using TCodecPtr = std::unique_ptr<opj_codec_t, TCodecDeleter>;
using TImagePtr = std::unique_ptr<opj_image_t, TImageDeleter>;

struct TMemoryBlock {
  std::vector<std::uint8_t> bytes;
  std::span<const std::uint8_t> input;
  std::size_t position = 0;
};

// block must outlive the stream.
TStreamPtr ReaderOver(TMemoryBlock& block);
TStreamPtr WriterInto(TMemoryBlock& block);

// The library's messages: the first error, and whether a warning said that data were missing.
struct TMessages {
  std::string error;
  bool dataMissing = false;
};
void CollectMessages(opj_codec_t* codec, TMessages& messages);

}  // namespace sw::jp2
