/*
 * Spreads one range of offsets over several temporary files. ReadAt and WriteAt transfer a range
 * unit by unit through ForEachPiece, while PunchHole and Allocate first join the pieces of each
 * stripe through ForEachStripeRange. SetSize makes a file for each stripe that holds bytes below
 * fSize; the range checks against fSize are therefore what lets the other methods use a stripe's
 * pointer without testing it.
 */
#include "imagelist/striped_file.h"

#include <algorithm>

#include "bitmap/temp_file.h"

namespace sw::image_store {

std::int64_t StripedFile::StripeSize(std::int64_t size, int stripe) {
  const std::int64_t units = size / StripeUnit;
  const std::int64_t tail = size % StripeUnit;
  // Whole units are dealt out in turn and the partial unit goes to the stripe next in line. For 18
  // MiB + 5 bytes, stripes 0 and 1 get 2 MiB, stripe 2 gets 1 MiB + 5 and the rest 1 MiB each.
  std::int64_t bytes = (units / StripeCount + (stripe < units % StripeCount ? 1 : 0)) * StripeUnit;
  if (stripe == units % StripeCount) bytes += tail;
  return bytes;
}

std::unique_ptr<StripedFile> StripedFile::Create(const std::string& prefix, std::int64_t size) {
  if (size < 0) return nullptr;
  // Made empty here and given its share by SetSize. Name relies on this stripe existing at every
  // size.
  std::unique_ptr<TTempFile> first = TTempFile::Create(prefix, 0);
  if (!first) return nullptr;
  std::unique_ptr<StripedFile> file(new StripedFile(prefix, std::move(first)));
  if (!file->SetSize(size)) return nullptr;
  return file;
}

StripedFile::StripedFile(std::string prefix, std::unique_ptr<TTempFile> first)
    : fPrefix(std::move(prefix)) {
  fStripes[0] = std::move(first);
}

// Defined here because the header only declares TTempFile, and destroying the pointers needs the
// complete type.
StripedFile::~StripedFile() = default;

bool StripedFile::SetSize(std::int64_t size) {
  if (size < 0) return false;
  for (int k = 0; k < StripeCount; ++k) {
    if (ResizeStripe(k, StripeSize(size, k))) continue;
    // Put back the stripes already changed, so that the file keeps its old size as a whole.
    for (int j = 0; j < k; ++j) {
      // fSize still holds the old size at this point. A stripe first made by this call shrinks
      // back to its old share of 0 but stays open.
      if (fStripes[j]) fStripes[j]->SetSize(StripeSize(fSize, j));
    }
    return false;
  }
  fSize = size;
  return true;
}

bool StripedFile::ResizeStripe(int stripe, std::int64_t bytes) {
  if (fStripes[stripe]) return fStripes[stripe]->SetSize(bytes);
  if (bytes == 0) return true;
  fStripes[stripe] = TTempFile::Create(fPrefix, bytes);
  return fStripes[stripe] != nullptr;
}

template <typename F>
bool StripedFile::ForEachPiece(std::int64_t offset, std::int64_t count, F&& f) {
  std::int64_t done = 0;
  while (done < count) {
    const std::int64_t at = offset + done;
    const std::int64_t unit = at / StripeUnit;
    const std::int64_t inUnit = at % StripeUnit;
    // A piece ends at its unit's end, since the next unit lies in another stripe.
    const std::int64_t n = std::min(count - done, StripeUnit - inUnit);
    const auto stripe = static_cast<int>(unit % StripeCount);
    // Offset 17 MiB + 100 is unit 17: stripe 1, at 1 MiB + 100 in its file.
    if (!f(stripe, (unit / StripeCount) * StripeUnit + inUnit, done, n)) return false;
    done += n;
  }
  return true;
}

bool StripedFile::ReadAt(std::int64_t offset, void* buffer, std::int64_t count) const {
  // Comparing with fSize - offset avoids the overflow that offset + count could run into. An empty
  // range at the very end passes and touches no stripe.
  if (offset < 0 || count < 0 || offset > fSize || count > fSize - offset) return false;
  auto* out = static_cast<char*>(buffer);
  return ForEachPiece(offset, count,
                      [&](int k, std::int64_t at, std::int64_t done, std::int64_t n) {
                        return fStripes[k]->ReadAt(at, out + done, n);
                      });
}

bool StripedFile::WriteAt(std::int64_t offset, const void* buffer, std::int64_t count) {
  if (offset < 0 || count < 0 || offset > fSize || count > fSize - offset) return false;
  const auto* in = static_cast<const char*>(buffer);
  return ForEachPiece(offset, count,
                      [&](int k, std::int64_t at, std::int64_t done, std::int64_t n) {
                        return fStripes[k]->WriteAt(at, in + done, n);
                      });
}

template <typename F>
bool StripedFile::ForEachStripeRange(std::int64_t offset, std::int64_t count, F&& f) {
  if (offset < 0 || count < 0 || offset > fSize || count > fSize - offset) return false;
  std::array<std::int64_t, StripeCount> start{}, length{};
  ForEachPiece(offset, count, [&](int k, std::int64_t at, std::int64_t, std::int64_t n) {
    // Pieces arrive in ascending order, so the first one seen gives the stripe's start and later
    // ones only lengthen it. A 32 MiB range from 0 becomes 16 calls of 2 MiB instead of 32 calls.
    if (length[k] == 0) start[k] = at;
    length[k] += n;
    return true;
  });
  bool ok = true;
  for (int k = 0; k < StripeCount; ++k) {
    // A failure in one stripe does not keep the others from being handled; it only makes the
    // result false.
    if (length[k] > 0 && !f(*fStripes[k], start[k], length[k])) ok = false;
  }
  return ok;
}

bool StripedFile::PunchHole(std::int64_t offset, std::int64_t count) {
  return ForEachStripeRange(offset, count, [](TTempFile& f, std::int64_t at, std::int64_t n) {
    return f.PunchHole(at, n);
  });
}

bool StripedFile::Allocate(std::int64_t offset, std::int64_t count) {
  return ForEachStripeRange(offset, count, [](TTempFile& f, std::int64_t at, std::int64_t n) {
    return f.Allocate(at, n);
  });
}

const std::string& StripedFile::Name() const {
  return fStripes.front()->Name();
}

int StripedFile::OpenStripes() const {
  return static_cast<int>(std::count_if(fStripes.begin(), fStripes.end(),
                                        [](const auto& stripe) { return stripe != nullptr; }));
}

}  // namespace sw::image_store
