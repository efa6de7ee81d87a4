/*
 * Decodes HEIF pictures held in memory through libheif. HEIFReadStream loads the rest of the
 * stream and hands it to ReadImage, which opens a context, picks an image, fills the parameters
 * and metadata, and then lets DecodeInto turn either that image or a fitting thumbnail into a
 * 24-bit bitmap. The context reads the loaded bytes in place, so they have to outlive it. Failures
 * end up as a status and message in the progress record, and exceptions are caught at the entry
 * point.
 */
#include <libheif/heif.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "codecs/fieldlib/field_codec_util.h"
#include "codecs/heif/heif_codec.h"
#include "imageio/exif.h"
#include "platform/checked_size.h"

namespace sw {

namespace {

// These deleters tie libheif's C objects to unique_ptr, so each is released on early returns and
// on exceptions too.
struct TContextDeleter {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct THandleDeleter {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct TImageDeleter {
  void operator()(heif_image* i) const { heif_image_release(i); }
};
struct TOptionsDeleter {
  void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};
using THandle = std::unique_ptr<heif_image_handle, THandleDeleter>;

// The two subcodes are tested first because they say more than the general code: data that ends
// early would otherwise be reported as merely invalid.
TSWIOStatus StatusOf(const heif_error& e) {
  if (e.subcode == heif_suberror_End_of_data) return iosTruncated;
  if (e.subcode == heif_suberror_Security_limit_exceeded) return iosOverLimit;
  switch (e.code) {
    case heif_error_Memory_allocation_error:
      return iosOutOfMemory;
    case heif_error_Unsupported_filetype:
    case heif_error_Unsupported_feature:
      return iosUnsupported;
    default:
      return iosInvalid;
  }
}

// The message may be null, and adding a null pointer to a std::string is undefined, hence the
// fallback text.
bool Fail(TProgressRec& progress, const heif_error& e) {
  return FailWith(progress, StatusOf(e), std::string("HEIF: ") + (e.message ? e.message : "error"));
}

// The top-level images with the primary one first.
std::vector<heif_item_id> ImageOrder(heif_context* ctx) {
  const int count = heif_context_get_number_of_top_level_images(ctx);
  std::vector<heif_item_id> ids(static_cast<std::size_t>(std::max(count, 0)));
  if (!ids.empty()) heif_context_get_list_of_top_level_image_IDs(ctx, ids.data(), count);
  heif_item_id primary = 0;
  if (heif_context_get_primary_image_ID(ctx, &primary).code == heif_error_Ok) {
    auto it = std::find(ids.begin(), ids.end(), primary);
    // Moves the primary image to the front and shifts the ones before it back by one, so the rest
    // keep their order: 5, 7, 9 with primary 9 becomes 9, 5, 7. If the primary is not in the list,
    // the order stays as it was.
    if (it != ids.end()) std::rotate(ids.begin(), it, it + 1);
  }
  return ids;
}

// A HEIF EXIF block starts with the 32-bit offset of the TIFF header after it.
void ReadExif(heif_image_handle* handle, heif_item_id id, TIOParams& params) {
  const std::size_t size = heif_image_handle_get_metadata_size(handle, id);
  // At least four bytes are needed for the offset, and this also keeps size - 4 below from
  // wrapping around.
  if (size < 4 || !MetadataFits(size)) return;
  std::vector<std::uint8_t> block(size);
  if (heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok) return;
  // The offset is big-endian and counts from the end of its own four bytes. In a 20-byte block an
  // offset of 6 puts the TIFF header at byte 10.
  const std::uint32_t skip =
      std::uint32_t{block[0]} << 24 | block[1] << 16 | block[2] << 8 | block[3];
  if (skip > size - 4) return;
  LoadEXIFFromTIFF(std::span(block).subspan(4 + skip), params);
}

// A block that is too large or cannot be read is skipped without failing the load, so a picture
// with damaged metadata can still be decoded.
void ReadMetadata(heif_image_handle* handle, TIOParams& params) {
  const std::size_t icc = heif_image_handle_get_raw_color_profile_size(handle);
  if (icc > 0 && MetadataFits(icc)) {
    std::vector<std::uint8_t> profile(icc);
    if (heif_image_handle_get_raw_color_profile(handle, profile.data()).code == heif_error_Ok)
      params.InputICCProfile.LoadFromBuffer(profile);
  }
  // The colour profile is loaded in either case; EXIF, XMP and the orientation reset below happen
  // only when metadata is wanted.
  if (!params.GetMetaData) return;
  const int count = heif_image_handle_get_number_of_metadata_blocks(handle, nullptr);
  std::vector<heif_item_id> ids(static_cast<std::size_t>(std::max(count, 0)));
  if (!ids.empty())
    heif_image_handle_get_list_of_metadata_block_IDs(handle, nullptr, ids.data(), count);
  for (heif_item_id id : ids) {
    const std::string type = heif_image_handle_get_metadata_type(handle, id);
    const std::string content = heif_image_handle_get_metadata_content_type(handle, id);
    if (type == "Exif") {
      ReadExif(handle, id, params);
    } else if (type == "mime" && content == "application/rdf+xml") {
      const std::size_t size = heif_image_handle_get_metadata_size(handle, id);
      if (!MetadataFits(size)) continue;
      std::string xmp(size, '\0');
      if (heif_image_handle_get_metadata(handle, id, xmp.data()).code == heif_error_Ok)
        params.XMP_Info = std::move(xmp);
    }
  }
  // The pixels come turned by the file's transformation boxes, which carry the orientation in
  // this format; the EXIF value would turn them a second time.
  params.SetEXIF_Orientation(1);
}

// The embedded thumbnail of the smallest size that still covers the box, if any.
THandle ThumbnailCovering(heif_image_handle* handle, TSize box) {
  // Answers null when there is no thumbnail or no box was given, and the caller then decodes the
  // full image.
  const int count = heif_image_handle_get_number_of_thumbnails(handle);
  if (count <= 0 || box.cx <= 0 || box.cy <= 0) return nullptr;
  std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
  heif_image_handle_get_list_of_thumbnail_IDs(handle, ids.data(), count);
  THandle best;
  for (heif_item_id id : ids) {
    heif_image_handle* raw = nullptr;
    if (heif_image_handle_get_thumbnail(handle, id, &raw).code != heif_error_Ok) continue;
    // Ownership is taken at once, so a thumbnail passed over by the continue below is released.
    THandle thumb(raw);
    const int w = heif_image_handle_get_width(raw), h = heif_image_handle_get_height(raw);
    const TSize fit = ReducedLoadSize(box, heif_image_handle_get_width(handle),
                                      heif_image_handle_get_height(handle));
    // A thumbnail has to reach the reduced size in both directions, or it would need enlarging.
    // For a fit of 200 x 150, 160 x 120 is rejected, and 320 x 240 is preferred to 640 x 480.
    if (w < fit.cx || h < fit.cy) continue;
    if (!best || w < heif_image_handle_get_width(best.get())) best = std::move(thumb);
  }
  return best;
}

// Carries the progress record and the step count through libheif's untyped callback pointer. The
// maximum starts at 1 and is never set lower, so the percentage cannot divide by zero.
struct TProgressBridge {
  TProgressRec* progress;
  int max = 1;
};

bool DecodeInto(heif_image_handle* handle, TSWBitmap& bitmap, TProgressRec& progress) {
  const int width = heif_image_handle_get_width(handle);
  const int height = heif_image_handle_get_height(handle);
  // Checked before decoding, so an oversized picture is refused before memory is spent on it.
  if (!CheckPixelLimit(progress, width, height)) return false;
  const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;

  std::unique_ptr<heif_decoding_options, TOptionsDeleter> options(heif_decoding_options_alloc());
  options->convert_hdr_to_8bit = 1;
  TProgressBridge bridge{&progress};
  options->progress_user_data = &bridge;
  options->start_progress = [](heif_progress_step, int max, void* data) {
    static_cast<TProgressBridge*>(data)->max = std::max(max, 1);
  };
  options->on_progress = [](heif_progress_step, int value, void* data) {
    auto* b = static_cast<TProgressBridge*>(data);
    // Scales the decoder's count to percent: 3 of 12 becomes 25.
    ProgressStep(*b->progress, static_cast<int>(MulDiv64(value, 100, b->max)));
  };
  heif_image* raw = nullptr;
  const heif_error decoded = heif_decode_image(
      handle, &raw, heif_colorspace_RGB,
      alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
  // The image is owned before the error is looked at, so it is released on that path as well.
  std::unique_ptr<heif_image, TImageDeleter> image(raw);
  if (decoded.code != heif_error_Ok) return Fail(progress, decoded);
  // The progress callbacks cannot stop the decoder, so an abort asked for during decoding takes
  // effect only here.
  if (IsAborting(progress)) return false;

  int stride = 0;
  const std::uint8_t* plane = heif_image_get_plane_readonly(raw, heif_channel_interleaved, &stride);
  const int outWidth = heif_image_get_width(raw, heif_channel_interleaved);
  const int outHeight = heif_image_get_height(raw, heif_channel_interleaved);
  if (plane == nullptr || outWidth <= 0 || outHeight <= 0 ||
      heif_image_get_bits_per_pixel_range(raw, heif_channel_interleaved) != 8)
    return FailWith(progress, iosInvalid, "HEIF: the decoder delivered no usable picture");
  // The delivered size is checked again because it, not the size announced by the handle,
  // determines the allocation below.
  if (!CheckPixelLimit(progress, outWidth, outHeight)) return false;
  if (!bitmap.Allocate(outWidth, outHeight, sw24RGB))
    return ReportAllocationFailure(progress, outWidth, outHeight);
  TSWBitmap* alphaChannel = alpha ? bitmap.GetAlphaChannel() : nullptr;
  if (alphaChannel != nullptr) alphaChannel->SetFull(false);
  const int step = alpha ? 4 : 3;
  // Rows in memory can be written from several threads; rows of a file-backed bitmap cannot.
  const bool inMemory = bitmap.Location() == swMemory &&
                        (alphaChannel == nullptr || alphaChannel->Location() == swMemory);
  // The 64-bit product avoids overflow for large pictures; a file-backed bitmap passes 0 as the
  // amount of work.
  ForRowBands(outHeight, inMemory ? std::int64_t{outWidth} * outHeight : 0, [&](int from, int to) {
    for (int y = from; y < to; ++y) {
      // Rows are found through the stride, since the decoder may pad them beyond width times step.
      const std::uint8_t* in = plane + static_cast<std::ptrdiff_t>(y) * stride;
      std::uint8_t* out = bitmap.ScanLine(y);
      std::uint8_t* a = alphaChannel != nullptr ? alphaChannel->ScanLine(y) : nullptr;
      for (int x = 0; x < outWidth; ++x, in += step, out += 3) {
        // The decoder delivers red, green, blue and the bitmap stores blue first, so 200, 100, 50
        // is written as 50, 100, 200.
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        if (a != nullptr) a[x] = in[3];
      }
    }
  });
  ProgressStep(progress, 100);
  return true;
}

void ReadImage(std::span<const std::uint8_t> data, TSWBitmap& bitmap, TIOParams& params,
               TProgressRec& progress, bool paramsOnly) {
  // Taken before the sizes in the parameters are overwritten with those of the file.
  const TSize box = RequestedBox(params);
  std::unique_ptr<heif_context, TContextDeleter> ctx(heif_context_alloc());
  if (!ctx) return void(FailWith(progress, iosOutOfMemory, "HEIF: not enough memory"));
  heif_context_set_max_decoding_threads(ctx.get(), kHEIFDecodingThreads);
  // The library keeps pointing into data instead of copying it, so the buffer must stay alive and
  // unchanged as long as the context.
  const heif_error read =
      heif_context_read_from_memory_without_copy(ctx.get(), data.data(), data.size(), nullptr);
  if (read.code != heif_error_Ok) return void(Fail(progress, read));

  const std::vector<heif_item_id> order = ImageOrder(ctx.get());
  // Set before the index is checked, so a caller with a bad index still learns how many images
  // there are.
  params.SetImageCount(static_cast<int>(order.size()));
  const int index = params.ImageIndex();
  if (index < 0 || index >= static_cast<int>(order.size())) {
    FailWith(progress, iosInvalid,
             "the HEIF file has no image " + std::to_string(index) + " (it has " +
                 std::to_string(order.size()) + ")");
    return;
  }
  heif_image_handle* raw = nullptr;
  const heif_error got = heif_context_get_image_handle(ctx.get(), order[std::size_t(index)], &raw);
  THandle handle(raw);
  if (got.code != heif_error_Ok) return void(Fail(progress, got));

  const int width = heif_image_handle_get_width(raw), height = heif_image_handle_get_height(raw);
  // These are the sizes of the full image. A parameters-only read leaves them so; after decoding,
  // Width and Height change to the size actually delivered, which is smaller when a thumbnail was
  // used.
  params.SetOriginalWidth(width);
  params.SetOriginalHeight(height);
  params.SetWidth(width);
  params.SetHeight(height);
  const bool alpha = heif_image_handle_has_alpha_channel(raw) != 0;
  // Records the depth in the file, such as 10, although the pixels arrive with 8 bits. The lower
  // bound also covers the negative answer for an unknown depth.
  params.BitsPerSample = std::max(8, heif_image_handle_get_luma_bits_per_pixel(raw));
  params.SamplesPerPixel = alpha ? 4 : 3;
  params.ColorMap.clear();
  // Metadata comes from the chosen image itself, even when its thumbnail supplies the pixels.
  ReadMetadata(raw, params);
  if (paramsOnly) return;

  THandle thumbnail = ThumbnailCovering(raw, box);
  if (!DecodeInto(thumbnail ? thumbnail.get() : raw, bitmap, progress)) return;
  params.SetWidth(bitmap.Width());
  params.SetHeight(bitmap.Height());
}

}  // namespace

void HEIFReadStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress,
                    bool ParamsOnly) {
  const auto data = ReadRestOfStream(Stream, Progress, "HEIF");
  if (!data) return;
  try {
    ReadImage(*data, Bitmap, IOParams, Progress, ParamsOnly);
  } catch (const std::bad_alloc&) {
    // This handler must come first, as std::bad_alloc is itself a std::exception and would
    // otherwise be reported as invalid data.
    FailWith(Progress, iosOutOfMemory, "not enough memory to decode the HEIF image");
  } catch (const std::exception& e) {
    FailWith(Progress, iosInvalid, e.what());
  }
}

}  // namespace sw
