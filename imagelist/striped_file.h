#pragma once
// The image store's buffer file, striped in 1 MiB units over several temporary files. A file
// system serialises buffered writes to one file (ext4 holds the file's lock for the whole
// write), so background loads storing full images side by side would queue on one file; over
// several files their writes run in parallel. Offsets are those of one long file: unit u of it
// lies in stripe u mod StripeCount at (u div StripeCount) × StripeUnit. A stripe's file is made
// when the first byte falls into it, so a small buffer keeps few files open.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace sw {

class TTempFile;

namespace image_store {

class StripedFile {
 public:
  static constexpr int StripeCount = 16;
  static constexpr std::int64_t StripeUnit = std::int64_t{1} << 20;

  // The stripes are temporary files "<prefix>-XXXXXXXX.tmp" (unlinked at once), each with its
  // share of size reserved; null when one that size needs cannot be made. The first is made
  // even for size 0.
  static std::unique_ptr<StripedFile> Create(const std::string& prefix, std::int64_t size);
  ~StripedFile();
  StripedFile(const StripedFile&) = delete;
  StripedFile& operator=(const StripedFile&) = delete;

  std::int64_t Size() const { return fSize; }
  // False, size unchanged, when a stripe cannot be made or resized. Not to be called alongside
  // transfers.
  bool SetSize(std::int64_t size);
  // Exact transfers; transfers of distinct ranges may run from several threads at once.
  bool ReadAt(std::int64_t offset, void* buffer, std::int64_t count) const;
  bool WriteAt(std::int64_t offset, const void* buffer, std::int64_t count);
  // As TTempFile::PunchHole and Allocate over the stripes a range falls into.
  bool PunchHole(std::int64_t offset, std::int64_t count);
  bool Allocate(std::int64_t offset, std::int64_t count);
  // The name of the first stripe (already unlinked); for diagnostics.
  const std::string& Name() const;
  // How many stripe files are open.
  int OpenStripes() const;

  // The bytes of a file of size that fall into stripe.
  static std::int64_t StripeSize(std::int64_t size, int stripe);

 private:
  StripedFile(std::string prefix, std::unique_ptr<TTempFile> first);
  // Gives the stripe its share, making its file first when it has none and bytes fall into it.
  bool ResizeStripe(int stripe, std::int64_t bytes);
  // Calls f(stripe, offset in the stripe, offset in the range, bytes) for each unit piece of
  // the range; stops at the first piece f answers false for.
  template <typename F>
  static bool ForEachPiece(std::int64_t offset, std::int64_t count, F&& f);
  // Calls f(stripe, offset in the stripe, bytes) once per stripe the range falls into: a range's
  // units in one stripe lie side by side there.
  template <typename F>
  bool ForEachStripeRange(std::int64_t offset, std::int64_t count, F&& f);

  std::string fPrefix;
  std::array<std::unique_ptr<TTempFile>, StripeCount> fStripes;
  std::int64_t fSize = 0;
};

}  // namespace image_store
}  // namespace sw
