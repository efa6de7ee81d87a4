#pragma once
// The image store's buffer file, striped in 1 MiB units over several temporary files. A file
// system serialises buffered writes to one file (ext4 holds the file's lock for the whole
// write), so background loads storing full images side by side would queue on one file; over
// several files their writes run in parallel. Offsets are those of one long file: unit u of it
// lies in stripe u mod StripeCount at (u div StripeCount) × StripeUnit.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sw {

class TTempFile;

namespace image_store {

class StripedFile {
 public:
  static constexpr int StripeCount = 8;
  static constexpr std::int64_t StripeUnit = std::int64_t{1} << 20;

  // Every stripe is a temporary file "<prefix>-XXXXXXXX.tmp" (unlinked at once) with its share
  // of size reserved; null when one of them cannot be made.
  static std::unique_ptr<StripedFile> Create(const std::string& prefix, std::int64_t size);
  ~StripedFile();
  StripedFile(const StripedFile&) = delete;
  StripedFile& operator=(const StripedFile&) = delete;

  std::int64_t Size() const { return fSize; }
  // False, size unchanged, when a stripe cannot be resized. Not to be called alongside transfers.
  bool SetSize(std::int64_t size);
  // Exact transfers; transfers of distinct ranges may run from several threads at once.
  bool ReadAt(std::int64_t offset, void* buffer, std::int64_t count) const;
  bool WriteAt(std::int64_t offset, const void* buffer, std::int64_t count);
  // The name of the first stripe (already unlinked); for diagnostics.
  const std::string& Name() const;

  // The bytes of a file of size that fall into stripe.
  static std::int64_t StripeSize(std::int64_t size, int stripe);

 private:
  explicit StripedFile(std::vector<std::unique_ptr<TTempFile>> stripes, std::int64_t size);
  // Calls f(stripe, offset in the stripe, offset in the range, bytes) for each unit piece of
  // the range; stops at the first piece f answers false for.
  template <typename F>
  static bool ForEachPiece(std::int64_t offset, std::int64_t count, F&& f);

  std::vector<std::unique_ptr<TTempFile>> fStripes;
  std::int64_t fSize = 0;
};

}  // namespace image_store
}  // namespace sw
