// Decoding 12-megapixel HEIC, AVIF, WebP and JPEG 2000 files through TImageIO against the
// library's own API decoding the same bytes into memory (no file written), and reduced decoding
// (a 300 x 300 box, as thumbnails ask) against full decoding. The files are made at start with
// the libraries' tools from one synthetic photograph-like picture; the HEIF files carry a
// 320-pixel thumbnail, as phone pictures do.
//
// The machine may be busy with other work: after a warm-up the two sides take turns, in
// alternating order, for a number of rounds, and the medians are compared (with the median of
// the rounds' own ratios and the ratio of the best times beside them). Both sides give the
// libraries the same thread settings: libheif's tile threads as our reader sets them (the HEVC
// and AV1 decoders below it are the same library calls on both sides), OpenJPEG's threads as our
// reader sets them, and WebP without threads on both.
//
// Usage: field_bench [folder for the files] [rounds] [format]   (default: a folder under /tmp,
// 11 rounds, every format)

#if defined(SW_HAVE_WEBP) && defined(SW_HAVE_HEIF) && defined(SW_HAVE_JP2)

#include <libheif/heif.h>
#include <openjpeg.h>
#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "codecs/heif/heif_codec.h"
#include "codecs/jp2/jp2_codec.h"
#include "codecs/register_codecs.h"
#include "imageio/format_registry.h"
#include "imageio/image_io.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Smooth shading with fine texture, so that the coders have work to do.
void WritePicture(const std::string& path, int w, int h) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << w << " " << h << "\n255\n";
  std::vector<std::uint8_t> row(std::size_t(w) * 3);
  std::uint32_t noise = 12345;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const int n = int(noise >> 28) - 8;
      const double s = std::sin(x * 0.003) * std::cos(y * 0.004);
      std::uint8_t* px = row.data() + std::size_t{3} * x;
      px[0] = std::uint8_t(std::clamp(int(128 + 100 * s) + n, 0, 255));
      px[1] = std::uint8_t(std::clamp(int(x * 255 / w) + n, 0, 255));
      px[2] = std::uint8_t(std::clamp(int(y * 255 / h) + n, 0, 255));
    }
    out.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size()));
  }
}

bool Run(const std::string& command) {
  std::printf("  %s\n", command.c_str());
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

double DecodeWebP(const Bytes& data) {
  int w = 0, h = 0;
  std::uint8_t* out = WebPDecodeBGR(data.data(), data.size(), &w, &h);
  const double check = out != nullptr ? out[0] : -1;
  WebPFree(out);
  return check;
}

double DecodeHeif(const Bytes& data) {
  heif_context* ctx = heif_context_alloc();
  heif_context_set_max_decoding_threads(ctx, sw::kHEIFDecodingThreads);
  heif_context_read_from_memory_without_copy(ctx, data.data(), data.size(), nullptr);
  heif_image_handle* handle = nullptr;
  heif_context_get_primary_image_handle(ctx, &handle);
  heif_image* img = nullptr;
  heif_decode_image(handle, &img, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr);
  int stride = 0;
  const double check =
      img ? heif_image_get_plane_readonly(img, heif_channel_interleaved, &stride)[0] : -1;
  heif_image_release(img);
  heif_image_handle_release(handle);
  heif_context_free(ctx);
  return check;
}

struct TMem {
  const Bytes* data;
  std::size_t pos = 0;
};

double DecodeJp2(const Bytes& data) {
  TMem mem{&data};
  opj_stream_t* s = opj_stream_create(1 << 20, OPJ_TRUE);
  opj_stream_set_user_data(s, &mem, nullptr);
  opj_stream_set_user_data_length(s, data.size());
  opj_stream_set_read_function(s, [](void* buf, OPJ_SIZE_T n, void* u) -> OPJ_SIZE_T {
    auto* m = static_cast<TMem*>(u);
    if (m->pos >= m->data->size()) return static_cast<OPJ_SIZE_T>(-1);
    n = std::min<OPJ_SIZE_T>(n, m->data->size() - m->pos);
    std::memcpy(buf, m->data->data() + m->pos, n);
    m->pos += n;
    return n;
  });
  opj_stream_set_skip_function(s, [](OPJ_OFF_T n, void* u) -> OPJ_OFF_T {
    auto* m = static_cast<TMem*>(u);
    m->pos =
        std::size_t(std::clamp<OPJ_OFF_T>(OPJ_OFF_T(m->pos) + n, 0, OPJ_OFF_T(m->data->size())));
    return n;
  });
  opj_stream_set_seek_function(s, [](OPJ_OFF_T n, void* u) -> OPJ_BOOL {
    static_cast<TMem*>(u)->pos = std::size_t(n);
    return OPJ_TRUE;
  });
  opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_JP2);
  opj_dparameters_t p;
  opj_set_default_decoder_parameters(&p);
  opj_setup_decoder(codec, &p);
  opj_codec_set_threads(codec, sw::kJP2DecodingThreads);
  opj_image_t* image = nullptr;
  opj_read_header(s, codec, &image);
  opj_decode(codec, s, image);
  opj_end_decompress(codec, s);
  const double check = image && image->comps[0].data ? image->comps[0].data[0] : -1;
  opj_image_destroy(image);
  opj_destroy_codec(codec);
  opj_stream_destroy(s);
  return check;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Min(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five;
  in >> one >> five;
  return one + "/" + five;
}

double LoadThrough(const std::string& path, int box) {
  sw::TSWBitmap bitmap;
  sw::TImageIO io(bitmap);
  io.Params().LoadToWidth = box;
  io.Params().LoadToHeight = box;
  if (!io.LoadFromFile(path, sw::ioUnknown))
    std::printf("  load failed: %s\n", io.LastError().Message.c_str());
  return bitmap.Width();
}

}  // namespace

int main(int argc, char** argv) {
  sw::RegisterCodecs();
  const std::string dir = argc > 1 ? argv[1] : "/tmp/sw-field-bench";
  std::filesystem::create_directories(dir);
  const std::string ppm = dir + "/photo.ppm", png = dir + "/photo.png";
  constexpr int kWidth = 4000, kHeight = 3000;
  std::printf("making %dx%d files in %s\n", kWidth, kHeight, dir.c_str());
  if (!std::filesystem::exists(png)) {
    WritePicture(ppm, kWidth, kHeight);
    Run("convert " + ppm + " " + png);
  }
  struct Format {
    const char* name;
    std::string file;
    std::string make;
    double (*reference)(const Bytes&);
  };
  std::vector<Format> formats = {
      {"WebP", dir + "/photo.webp", "cwebp -q 80 " + png + " -o " + dir + "/photo.webp",
       DecodeWebP},
      {"HEIC", dir + "/photo.heic", "heif-enc -q 60 -t 320 " + png + " -o " + dir + "/photo.heic",
       DecodeHeif},
      {"AVIF", dir + "/photo.avif",
       "heif-enc -A -q 60 -t 320 -p speed=9 " + png + " -o " + dir + "/photo.avif", DecodeHeif},
      {"JP2", dir + "/photo.jp2", "opj_compress -r 20 -i " + ppm + " -o " + dir + "/photo.jp2",
       DecodeJp2},
  };
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 11;
  const std::string only = argc > 3 ? argv[3] : "";
  std::printf(
      "\n%d rounds; medians in ms; ratio = TImageIO / library (median, median of the "
      "rounds' ratios, best times)\n",
      rounds);
  std::printf("%-5s %9s %9s %9s %6s %6s %6s %8s %7s %11s\n", "", "bytes", "TImageIO", "library",
              "ratio", "rounds", "best", "reduced", "sniff", "load 1/5min");
  for (const Format& f : formats) {
    if (std::string(f.name).find(only) == std::string::npos) continue;
    if (!std::filesystem::exists(f.file) && !Run(f.make)) {
      std::printf("%-6s could not be made\n", f.name);
      continue;
    }
    const Bytes data = ReadAll(f.file);
    // The reference decodes bytes already in memory; ours also reads and identifies the file
    // (the sniff column shows what identifying takes).
    const auto ours = [&] { LoadThrough(f.file, 0); };
    const auto library = [&] { f.reference(data); };
    ours(), library();  // warm-up: the file in the page cache, the libraries' tables built
    std::vector<double> o, l, ratio, reduced, sniff;
    for (int round = 0; round < rounds; ++round) {
      const bool oursFirst = round % 2 == 0;
      const double first = sw::bench::BestMs(oursFirst ? std::function<void()>(ours) : library, 1);
      const double second = sw::bench::BestMs(oursFirst ? std::function<void()>(library) : ours, 1);
      o.push_back(oursFirst ? first : second);
      l.push_back(oursFirst ? second : first);
      ratio.push_back(o.back() / l.back());
      reduced.push_back(sw::bench::BestMs([&] { LoadThrough(f.file, 300); }, 1));
      sniff.push_back(sw::bench::BestMs([&] { sw::SniffFileFormat(f.file); }, 1));
    }
    std::printf("%-5s %9zu %9.1f %9.1f %6.3f %6.3f %6.3f %8.1f %7.2f %11s\n", f.name, data.size(),
                Median(o), Median(l), Median(o) / Median(l), Median(ratio), Min(o) / Min(l),
                Median(reduced), Median(sniff), LoadAverage().c_str());
  }
  return 0;
}

#else
int main() {
  return 0;
}
#endif
