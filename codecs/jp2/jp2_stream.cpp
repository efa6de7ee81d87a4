/*
 * Lets OpenJPEG read from and write to a block of memory through callbacks, and gathers its
 * messages. The callbacks share one position in the TMemoryBlock: the input ones keep it within
 * the input, the output ones grow the buffer to reach it. The block and the message record belong
 * to the caller and must stay alive while the stream and codec that point at them are in use.
 */
#include "codecs/jp2/jp2_stream.h"

#include <algorithm>
#include <cstring>

namespace sw::jp2 {

namespace {

constexpr OPJ_SIZE_T kChunk = 1 << 20;

OPJ_SIZE_T ReadBlock(void* buffer, OPJ_SIZE_T count, void* data) {
  auto* b = static_cast<TMemoryBlock*>(data);
  // OpenJPEG reads this value as the end of the data. Near the end a request is cut short:
  // position 7 of 10 bytes and a count of 8 copy 3.
  if (b->position >= b->input.size()) return static_cast<OPJ_SIZE_T>(-1);
  const std::size_t n = std::min<std::size_t>(count, b->input.size() - b->position);
  std::memcpy(buffer, b->input.data() + b->position, n);
  b->position += n;
  return n;
}

OPJ_OFF_T SkipInput(OPJ_OFF_T count, void* data) {
  auto* b = static_cast<TMemoryBlock*>(data);
  const auto size = static_cast<OPJ_OFF_T>(b->input.size());
  const OPJ_OFF_T from = static_cast<OPJ_OFF_T>(b->position);
  const OPJ_OFF_T to = std::clamp<OPJ_OFF_T>(from + count, 0, size);
  b->position = static_cast<std::size_t>(to);
  return to - from;
}

OPJ_BOOL SeekInput(OPJ_OFF_T to, void* data) {
  auto* b = static_cast<TMemoryBlock*>(data);
  if (to < 0 || to > static_cast<OPJ_OFF_T>(b->input.size())) return OPJ_FALSE;
  b->position = static_cast<std::size_t>(to);
  return OPJ_TRUE;
}

OPJ_SIZE_T WriteBlock(void* buffer, OPJ_SIZE_T count, void* data) {
  auto* b = static_cast<TMemoryBlock*>(data);
  // Only grows the buffer, so writing after a seek back overwrites in place: 20 bytes at position
  // 40 of 100 leave the size at 100.
  if (b->position + count > b->bytes.size()) b->bytes.resize(b->position + count);
  std::memcpy(b->bytes.data() + b->position, buffer, count);
  b->position += count;
  return count;
}

OPJ_OFF_T SkipOutput(OPJ_OFF_T count, void* data) {
  auto* b = static_cast<TMemoryBlock*>(data);
  const OPJ_OFF_T to = std::max<OPJ_OFF_T>(0, static_cast<OPJ_OFF_T>(b->position) + count);
  const OPJ_OFF_T moved = to - static_cast<OPJ_OFF_T>(b->position);
  b->position = static_cast<std::size_t>(to);
  if (b->position > b->bytes.size()) b->bytes.resize(b->position);
  return moved;
}

OPJ_BOOL SeekOutput(OPJ_OFF_T to, void* data) {
  auto* b = static_cast<TMemoryBlock*>(data);
  if (to < 0) return OPJ_FALSE;
  b->position = static_cast<std::size_t>(to);
  // Seeking past the end extends the buffer, so position never lies beyond it.
  if (b->position > b->bytes.size()) b->bytes.resize(b->position);
  return OPJ_TRUE;
}

void OnError(const char* text, void* data) {
  auto* m = static_cast<TMessages*>(data);
  // Keeps the first error, the one nearest the cause; later ones are dropped.
  if (m->error.empty()) {
    m->error = text;
    while (!m->error.empty() && (m->error.back() == '\n' || m->error.back() == ' '))
      m->error.pop_back();
  }
}

void OnWarning(const char* text, void* data) {
  const std::string w = text;
  // Matches pieces of OpenJPEG's own wording, case included, so a reworded message would no longer
  // set dataMissing.
  if (w.find("too short") != std::string::npos || w.find("truncated") != std::string::npos ||
      w.find("end of") != std::string::npos || w.find("Not enough") != std::string::npos)
    static_cast<TMessages*>(data)->dataMissing = true;
}

void Silent(const char*, void*) {}

}  // namespace

TStreamPtr ReaderOver(TMemoryBlock& block) {
  TStreamPtr s(opj_stream_create(kChunk, OPJ_TRUE));
  if (!s) return s;
  opj_stream_set_read_function(s.get(), ReadBlock);
  opj_stream_set_skip_function(s.get(), SkipInput);
  opj_stream_set_seek_function(s.get(), SeekInput);
  opj_stream_set_user_data(s.get(), &block, nullptr);
  // OpenJPEG derives the bytes still left from this length and checks sizes found in the file
  // against it.
  opj_stream_set_user_data_length(s.get(), block.input.size());
  return s;
}

TStreamPtr WriterInto(TMemoryBlock& block) {
  TStreamPtr s(opj_stream_create(kChunk, OPJ_FALSE));
  if (!s) return s;
  opj_stream_set_write_function(s.get(), WriteBlock);
  opj_stream_set_skip_function(s.get(), SkipOutput);
  opj_stream_set_seek_function(s.get(), SeekOutput);
  opj_stream_set_user_data(s.get(), &block, nullptr);
  return s;
}

void CollectMessages(opj_codec_t* codec, TMessages& messages) {
  opj_set_error_handler(codec, OnError, &messages);
  opj_set_warning_handler(codec, OnWarning, &messages);
  opj_set_info_handler(codec, Silent, nullptr);
}

}  // namespace sw::jp2
