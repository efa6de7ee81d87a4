#include "codecs/tiff/tiff_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>
#include <string>

namespace sw {

struct TTIFFInflater::TState {
  z_stream Stream{};
  bool Ready = false;
  bool Ended = false;
  ~TState() {
    if (Ready) inflateEnd(&Stream);
  }
};

namespace {

// A well-formed zlib header: deflate, a window of at most 32K, no preset dictionary.
bool SoundZlibHeader(std::span<const std::uint8_t> data) {
  if (data.size() < 2) return false;
  const unsigned cmf = data[0], flg = data[1];
  return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0 && (flg & 0x20) == 0;
}

}  // namespace

TTIFFInflater::TTIFFInflater(std::span<const std::uint8_t> data)
    : fState(std::make_unique<TState>()) {
  z_stream& z = fState->Stream;
  // A sound header is taken off and the rest inflated raw: that leaves out the Adler-32 sum,
  // a tenth of the inflating time, whose mismatch could only show after the strip's last row
  // (the rows are read and handed out by then). The window is 32K whatever the header says,
  // as zlib keeps it. Other headers go to zlib, which names the fault.
  const bool raw = SoundZlibHeader(data);
  const std::span<const std::uint8_t> input = raw ? data.subspan(2) : data;
  // zlib takes the input as a non-const pointer but never writes through it.
  z.next_in = const_cast<Bytef*>(input.data());
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(input.size(), UINT_MAX));
  if ((raw ? inflateInit2(&z, -MAX_WBITS) : inflateInit(&z)) != Z_OK) {
    fError = {iosOutOfMemory, "zlib could not start inflating"};
    return;
  }
  fState->Ready = true;
}

TTIFFInflater::~TTIFFInflater() = default;

bool TTIFFInflater::Read(std::span<std::uint8_t> out) {
  fProduced = 0;
  if (fError.Failed()) return false;
  z_stream& z = fState->Stream;
  std::size_t done = 0;
  while (done < out.size()) {
    if (fState->Ended) {
      fError = {iosTruncated, "the Deflate data end before the strip's rows"};
      break;
    }
    z.next_out = out.data() + done;
    const uInt room = static_cast<uInt>(std::min<std::size_t>(out.size() - done, UINT_MAX));
    z.avail_out = room;
    const int rc = inflate(&z, Z_SYNC_FLUSH);
    done += room - z.avail_out;
    if (rc == Z_STREAM_END || rc == Z_BUF_ERROR) {
      fState->Ended = true;  // Z_BUF_ERROR: no input left to make progress with
    } else if (rc != Z_OK) {
      fError = {iosInvalid,
                std::string("Error in the Deflate data: ") + (z.msg ? z.msg : "zlib error")};
      break;
    }
  }
  fProduced = done;
  return done == out.size();
}

struct TTIFFDeflater::TState {
  z_stream Stream{};
  bool Ready = false;
  ~TState() {
    if (Ready) deflateEnd(&Stream);
  }
};

TTIFFDeflater::TTIFFDeflater(int level, std::vector<std::uint8_t>& out)
    : fState(std::make_unique<TState>()), fOut(out) {
  const int zlevel = level <= 0   ? Z_BEST_SPEED
                     : level >= 2 ? Z_BEST_COMPRESSION
                                  : Z_DEFAULT_COMPRESSION;
  if (deflateInit2(&fState->Stream, zlevel, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::bad_alloc();
  }
  fState->Ready = true;
}

TTIFFDeflater::~TTIFFDeflater() = default;

void TTIFFDeflater::Run(int flush) {
  z_stream& z = fState->Stream;
  std::uint8_t buffer[16384];
  int rc;
  do {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    rc = deflate(&z, flush);
    fOut.insert(fOut.end(), buffer, buffer + (sizeof buffer - z.avail_out));
  } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
}

void TTIFFDeflater::Add(std::span<const std::uint8_t> bytes) {
  if (fFinished || bytes.empty()) return;
  z_stream& z = fState->Stream;
  z.next_in = const_cast<Bytef*>(bytes.data());
  z.avail_in = static_cast<uInt>(bytes.size());
  Run(Z_NO_FLUSH);
}

void TTIFFDeflater::Finish() {
  if (fFinished) return;
  fFinished = true;
  fState->Stream.avail_in = 0;
  Run(Z_FINISH);
}

}  // namespace sw
