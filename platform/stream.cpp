/*
 * Implements byte streams over a file descriptor, an owned byte vector and a borrowed span. The
 * base class builds exact transfers, copying and a default Size from the virtual Read, Write and
 * Seek, which report short transfers by their count; ReadBuffer and WriteBuffer turn a short count
 * into EStreamError. Each stream has one position, which reads, writes and seeks share.
 */
#include "platform/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sw {

std::int64_t TStream::Size() {
  // Measured by seeking to the end and back, so the position is the same afterwards.
  const std::int64_t pos = Seek(0, soCurrent);
  const std::int64_t end = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return end;
}

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
  if (count > 0 && Read(buffer, count) != count) throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
  if (count > 0 && Write(buffer, count) != count) throw EStreamError("Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  if (count == 0) count = source.Size() - source.Position();
  // At most 1 MiB is held at a time: a copy of 2.5 MiB runs as 1, 1 and 0.5 MiB.
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 20)));
  std::int64_t left = count;
  while (left > 0) {
    const std::int64_t n = std::min<std::int64_t>(left, static_cast<std::int64_t>(chunk.size()));
    source.ReadBuffer(chunk.data(), n);
    WriteBuffer(chunk.data(), n);
    left -= n;
  }
  return count;
}

namespace {
int SeekWhence(TSeekOrigin origin) {
  switch (origin) {
    case soBeginning:
      return SEEK_SET;
    case soCurrent:
      return SEEK_CUR;
    case soEnd:
      return SEEK_END;
  }
  return SEEK_SET;
}

std::int64_t ClampedSeek(std::int64_t pos, std::int64_t size, std::int64_t offset,
                         TSeekOrigin origin) {
  std::int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? pos : size;
  // Only the lower side is clamped: position 10 moved by -15 gives 0, while a position past the
  // end is allowed.
  return std::max<std::int64_t>(0, base + offset);
}
}  // namespace

TFileStream::TFileStream(const std::string& fileName, TFileMode mode) : fFileName(fileName) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case fmOpenRead:
      flags |= O_RDONLY;
      break;
    case fmOpenReadWrite:
      flags |= O_RDWR;
      break;
    case fmCreate:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
  }
  fFd = ::open(fileName.c_str(), flags, 0666);
  if (fFd < 0) {
    throw EStreamError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
  }
  struct stat st {};
  // A directory can be opened read-only, so it is refused here. The destructor does not run when a
  // constructor throws, hence the close by hand.
  if (::fstat(fFd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fFd);
    fFd = -1;
    throw EStreamError("Cannot open file \"" + fileName + "\". Is a directory");
  }
}

TFileStream::~TFileStream() {
  if (fFd >= 0) ::close(fFd);
}

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::int64_t done = 0;
  // One read call may deliver less than asked, so it goes on until count, the end of the file or
  // an error; an interrupted call is repeated.
  while (done < count) {
    const ssize_t n = ::read(fFd, out + done, static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fFd, in + done, static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  off_t r = ::lseek(fFd, offset, SeekWhence(origin));
  // lseek refuses a target before 0; the move then ends at the start, as ClampedSeek does for the
  // other streams.
  if (r < 0 && offset < 0) r = ::lseek(fFd, 0, SEEK_SET);
  return r < 0 ? Position() : r;
}

std::int64_t TFileStream::Size() {
  struct stat st {};
  return ::fstat(fFd, &st) == 0 ? st.st_size : 0;
}

void TFileStream::SetSize(std::int64_t size) {
  if (::ftruncate(fFd, size) != 0) throw EStreamError("Unable to set the size of " + fFileName);
}

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
  // A position past the end gives a negative rest, which becomes 0. With 10 bytes, position 8 and
  // count 5, two bytes are read.
  const std::int64_t n =
      std::clamp<std::int64_t>(Size() - fPos, 0, std::max<std::int64_t>(count, 0));
  if (n > 0) std::memcpy(buffer, fData.data() + fPos, static_cast<std::size_t>(n));
  fPos += n;
  return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  // After a seek past the end the gap is filled with zeros: size 4, position 6 and count 2 give 8
  // bytes, of which bytes 4 and 5 are 0.
  if (fPos + count > Size()) fData.resize(static_cast<std::size_t>(fPos + count));
  std::memcpy(fData.data() + fPos, buffer, static_cast<std::size_t>(count));
  fPos += count;
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  fPos = ClampedSeek(fPos, Size(), offset, origin);
  return fPos;
}

void TMemoryStream::SetSize(std::int64_t size) {
  fData.resize(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
  // Shrinking pulls the position back to the new end.
  fPos = std::min(fPos, Size());
}

void TMemoryStream::Clear() {
  fData.clear();
  fPos = 0;
}

std::vector<std::uint8_t> TMemoryStream::TakeBytes() {
  fPos = 0;
  return std::move(fData);
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead);
  LoadFromStream(file);
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
  TFileStream file(fileName, fmCreate);
  file.WriteBuffer(fData.data(), Size());
}

void TMemoryStream::LoadFromStream(TStream& source) {
  // The whole source is loaded, wherever its position was, and the source is left at its end.
  source.SetPosition(0);
  const std::int64_t size = source.Size();
  fData.resize(static_cast<std::size_t>(size));
  source.ReadBuffer(fData.data(), size);
  fPos = 0;
}

std::int64_t TSpanStream::Read(void* buffer, std::int64_t count) {
  const std::int64_t n =
      std::clamp<std::int64_t>(Size() - fPos, 0, std::max<std::int64_t>(count, 0));
  if (n > 0) std::memcpy(buffer, fBytes.data() + fPos, static_cast<std::size_t>(n));
  fPos += n;
  return n;
}

std::int64_t TSpanStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  fPos = ClampedSeek(fPos, Size(), offset, origin);
  return fPos;
}

}  // namespace sw
