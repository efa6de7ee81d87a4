// Quantization quality against an independent reference: Pillow's median cut without dithering,
// run on the same pictures by /usr/bin/python3. Both of our methods must come within 0.5 dB of
// its PSNR (the network when it learns from every pixel).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "bitmap/sw_boxquant.h"
#include "bitmap/sw_neuquant.h"
#include "tests/bitmap/quantizer_test_images.h"
#include "tests/support/temp_dir.h"

namespace sw {
namespace {

using quanttest::Picture;

constexpr int kThemes = 3;
// The script in SetUpTestSuite names the same two counts literally; a count added only here would
// look for a reference picture that was never made.
constexpr int kColorCounts[] = {256, 16};
constexpr double kMarginDb = 0.5;
constexpr double kSampledMarginDb = 1.5;

class QuantizerQuality : public ::testing::Test {
 protected:
  // Runs once for the suite, so a single Python process makes the references for all themes and
  // colour counts. The script and the input pictures must be on disk before the command is
  // started.
  static void SetUpTestSuite() {
    fTemp = std::make_unique<test::TTempDir>("sw-quant");
    fDir = fTemp->Path();
    std::ofstream script(fDir / "ref.py");
    script << "import sys\n"
              "from PIL import Image\n"
              "d = sys.argv[1]\n"
              "for theme in range("
           << kThemes
           << "):\n"
              "    im = Image.open(f'{d}/in{theme}.ppm').convert('RGB')\n"
              "    for n in (256, 16):\n"
              "        q = im.quantize(colors=n, method=Image.Quantize.MEDIANCUT,\n"
              "                        dither=Image.Dither.NONE)\n"
              "        q.convert('RGB').save(f'{d}/ref{theme}_{n}.ppm')\n";
    // Closing flushes the text, so that the interpreter does not read a partial script.
    script.close();
    for (int theme = 0; theme < kThemes; ++theme) {
      fPictures[theme] = quanttest::MakePhotoLike(theme);
      quanttest::WritePPM(Path("in", theme), fPictures[theme]);
    }
    const std::string command =
        "/usr/bin/python3 '" + (fDir / "ref.py").string() + "' '" + fDir.string() + "'";
    // The result is only remembered here; the test itself reports the failure.
    fPillowRan = std::system(command.c_str()) == 0;
  }

  static void TearDownTestSuite() { fTemp.reset(); }

  // A count of 0 leaves out the suffix: stem in and theme 1 give in1.ppm, stem ref with theme 1
  // and 16 colours gives ref1_16.ppm. The script builds the same names, so both must change
  // together.
  static std::string Path(const char* stem, int theme, int colors = 0) {
    std::string name = stem + std::to_string(theme);
    if (colors) name += "_" + std::to_string(colors);
    return (fDir / (name + ".ppm")).string();
  }

  static double ReferencePSNR(int theme, int colors) {
    const Picture ref = quanttest::ReadPPM(Path("ref", theme, colors));
    return quanttest::PSNR(fPictures[theme].pixels, ref.pixels);
  }

  // Works for the network and the boxes alike, since both offer Palette and IndexOf. Each pixel is
  // replaced by its palette entry and the result is measured against the original, as for the
  // reference.
  template <typename Quantizer>
  static double OurPSNR(const Quantizer& q, const Picture& pic) {
    std::vector<TRGB> mapped;
    mapped.reserve(pic.pixels.size());
    for (const TRGB& c : pic.pixels) mapped.push_back(q.Palette()[std::size_t(q.IndexOf(c))]);
    return quanttest::PSNR(pic.pixels, mapped);
  }

  static inline std::unique_ptr<test::TTempDir> fTemp;
  static inline std::filesystem::path fDir;
  static inline std::map<int, Picture> fPictures;
  static inline bool fPillowRan = false;
};

TEST_F(QuantizerQuality, BothMethodsMatchMedianCut) {
  // Stops before the reference files are read, as they may not exist.
  ASSERT_TRUE(fPillowRan) << "Pillow reference could not be computed";
  for (int theme = 0; theme < kThemes; ++theme) {
    const Picture& pic = fPictures[theme];
    const TSWPixelSource source = PixelSourceOf(pic.pixels, pic.width, pic.height);
    for (int colors : kColorCounts) {
      SCOPED_TRACE("theme " + std::to_string(theme) + ", " + std::to_string(colors) + " colours");
      const double reference = ReferencePSNR(theme, colors);

      TSWNeuQuant fullNetwork(colors);
      // Quality 100 gives a factor of 1, so the network trains on every pixel; the -1 further down
      // asks for the automatic factor.
      fullNetwork.Learn(source, TSWNeuQuant::SamplingFactor(100, source.PixelCount()));
      const double fullPSNR = OurPSNR(fullNetwork, pic);

      TSWNeuQuant sampledNetwork(colors);
      sampledNetwork.Learn(source, TSWNeuQuant::SamplingFactor(-1, source.PixelCount()));
      const double sampledPSNR = OurPSNR(sampledNetwork, pic);

      const TSWBoxQuant boxes(source, colors);
      const double boxPSNR = OurPSNR(boxes, pic);

      std::printf(
          "theme %d, %3d colours: median cut %.2f dB, network %.2f dB (every pixel) "
          "%.2f dB (default sampling), boxes %.2f dB\n",
          theme, colors, reference, fullPSNR, sampledPSNR, boxPSNR);
      // A higher PSNR is better, so only falling short of the reference by more than the margin
      // fails.
      EXPECT_GE(fullPSNR, reference - kMarginDb);
      EXPECT_GE(boxPSNR, reference - kMarginDb);
      // The default sampling factor (8 for these 65,536 pixels) trains a 256-neuron network on
      // 32 samples per neuron; it costs about 1 dB there, the price of its speed.
      EXPECT_GE(sampledPSNR, reference - kSampledMarginDb);
    }
  }
}

}  // namespace
}  // namespace sw
