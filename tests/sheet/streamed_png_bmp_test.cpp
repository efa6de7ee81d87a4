// PNG and BMP cells made from the rows as they are decoded give the pages of cells made from the
// whole picture: opaque pictures of several kinds and odd sizes stream, interlaced, alpha, tRNS
// and RLE ones do not, and both kinds give the same pages, also cut short and with colour
// management. Pictures are made here by Pillow and ImageMagick, plus PngSuite and bmpsuite files.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/sw_globals.h"
#include "sheet/contact_sheet_job.h"
#include "sheet/mio_sheet_site.h"
#include "tests/sheet/sheet_view_util.h"

namespace sw {
namespace {

using namespace sw::test;

// Intermediate files and the script itself are deleted because Files() takes every entry of the
// folder. The top-down BMP is made by hand from a bottom-up one: its rows are reversed and the
// height at byte 22 is written negative, which marks that order. Rows are padded to 4 bytes, so a
// width of 1003 gives (24072 + 31) // 32 * 4 = 3012 bytes, 3 of them padding.
constexpr const char* kMakePictures = R"(
import sys, os, shutil, struct, subprocess
from PIL import Image, ImageChops
folder, suite = sys.argv[1], sys.argv[2]
def at(name):
    return os.path.join(folder, name)
def photo(w, h, seed):
    fractal = Image.effect_mandelbrot((w // 8, h // 8), (-2.2, -1.2, 0.8, 1.2), 40 + seed)
    fractal = fractal.resize((w, h), Image.Resampling.BILINEAR)
    ramp = Image.linear_gradient('L').resize((w, h)).rotate(seed * 37 % 360)
    grain = Image.effect_noise((w, h), 30)
    return Image.merge('RGB', [ImageChops.add(fractal, grain, scale=1.5), ramp,
                               ImageChops.add(ramp, fractal, scale=1.8)])
def cut(name, to, part):
    data = open(at(name), 'rb').read()
    open(at(to), 'wb').write(data[: int(len(data) * part)])
photo(1601, 1067, 1).save(at('p_rgb.png'))
photo(1203, 901, 2).convert('L').save(at('p_gray.png'))
photo(1000, 777, 3).quantize(200).save(at('p_palette.png'))
photo(900, 601, 4).save(at('p_src16.png'))
subprocess.run(['convert', at('p_src16.png'), '-depth', '16', at('p_rgb16.png')], check=True)
os.remove(at('p_src16.png'))
photo(1100, 733, 5).save(at('p_cut_src.png'))
cut('p_cut_src.png', 'p_cut.png', 0.6)
os.remove(at('p_cut_src.png'))
photo(1200, 800, 6).save(at('n_interlaced_src.png'))
subprocess.run(['convert', at('n_interlaced_src.png'), '-interlace', 'PNG',
                at('n_interlaced.png')], check=True)
os.remove(at('n_interlaced_src.png'))
rgba = photo(900, 600, 7).convert('RGBA')
rgba.putalpha(Image.linear_gradient('L').resize((900, 600)))
rgba.save(at('n_alpha.png'))
photo(800, 640, 8).quantize(64).save(at('n_trns.png'), transparency=0)
photo(1001, 701, 9).save(at('b_bottom_up.bmp'))
flipped = photo(1003, 699, 10)
flipped.save(at('b_top_down.bmp'))
data = bytearray(open(at('b_top_down.bmp'), 'rb').read())
offset, = struct.unpack_from('<I', data, 10)
width, height = struct.unpack_from('<ii', data, 18)
stride = (width * 24 + 31) // 32 * 4
rows = [data[offset + r * stride: offset + (r + 1) * stride] for r in range(height)]
data[offset:] = b''.join(reversed(rows))
struct.pack_into('<i', data, 22, -height)
open(at('b_top_down.bmp'), 'wb').write(data)
photo(997, 613, 11).quantize(256).save(at('b_palette.bmp'))
cut('b_bottom_up.bmp', 'b_cut_bottom_up.bmp', 0.55)
cut('b_top_down.bmp', 'b_cut_top_down.bmp', 0.55)
subprocess.run(['convert', at('b_palette.bmp'), '-type', 'Palette', '-compress', 'RLE',
                'bmp3:' + at('n_rle.bmp')], check=True)
for name in ['pngsuite/basn2c08.png', 'pngsuite/basn0g16.png', 'pngsuite/basn3p08.png',
             'pngsuite/basi0g08.png', 'bmpsuite/g/rgb24.bmp', 'bmpsuite/g/pal8topdown.bmp',
             'bmpsuite/g/rgb16-565.bmp']:
    shutil.copy(os.path.join(suite, name), at('s_' + os.path.basename(name)))
os.remove(at('script.py'))
)";

class StreamedPngBmpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fPictures = std::make_unique<TTempDir>();
    // The script gets two arguments: the folder to fill and the test data folder it copies the
    // suite files from.
    RunPythonIn(*fPictures, kMakePictures,
                fPictures->Path().string() + " " + std::string(SW_TESTDATA_DIR));
  }
  static void TearDownTestSuite() { fPictures.reset(); }

  // p_: PNGs that stream, b_: BMPs that stream, n_: files that do not, s_: suite files.
  static std::vector<std::string> Files() {
    // No filter by extension here, so anything left in the folder becomes a picture of the view.
    // Sorting keeps the indexes equal from call to call.
    std::vector<std::string> names = fPictures->Entries();
    std::sort(names.begin(), names.end());
    for (std::string& name : names) name = fPictures->File(name);
    return names;
  }

  // Gives the index a picture has in View(), which is built from the same list. An unknown name
  // fails the test and yields one past the last index.
  static int IndexOf(const std::string& name) {
    const std::vector<std::string> files = Files();
    const auto at = std::find_if(files.begin(), files.end(),
                                 [&](const std::string& f) { return f.ends_with("/" + name); });
    EXPECT_NE(at, files.end()) << name;
    return static_cast<int>(at - files.begin());
  }

  static std::unique_ptr<TImageMView> View() {
    auto view = ViewOf(Files());
    view->SetStoreType(swtNormal);
    view->SetImageCacheSize(1);
    return view;
  }

  using TSetup = std::function<void(TContactSheetJob&)>;

  using TRun = TSheetRun;
  // Both kinds of run get the same job apart from StreamRows. The setup is applied after the page
  // size, which the small page variant replaces.
  static TRun Run(bool streamed, int jobs, const TSetup& setup) {
    auto view = View();
    TContactSheetJob job;
    job.PageWidth = 1920;
    job.PageHeight = 1080;
    job.StreamRows = streamed;
    if (setup) setup(job);
    return RunSheetJob(*view, std::move(job), jobs);
  }

  // Compares whole pictures read by one reader with streamed ones read by four. An ASSERT failing
  // here returns to the calling test, which goes on with its next variant.
  static void ExpectSamePages(const TSetup& setup) {
    const TRun whole = Run(false, 1, setup);
    const TRun streamed = Run(true, 4, setup);
    ASSERT_FALSE(whole.Pages.empty());
    EXPECT_EQ(streamed.Pages.size(), whole.Pages.size());
    EXPECT_TRUE(streamed.Pages == whole.Pages);
    EXPECT_EQ(streamed.Failures, whole.Failures);
  }

  static std::unique_ptr<TTempDir> fPictures;
};

std::unique_ptr<TTempDir> StreamedPngBmpTest::fPictures;

TEST_F(StreamedPngBmpTest, PagesAreThoseOfTheWholePictureInEveryLayout) {
  struct Variant {
    const char* name;
    TSetup setup;
  };
  // Pictures are only reduced when a cell is smaller than they are; the 360 x 240 page makes this
  // happen for the tiny suite files as well.
  const Variant variants[] = {
      {"one page", {}},
      {"small page, the suite's pictures reduced too",
       [](TContactSheetJob& j) { j.PageWidth = 360, j.PageHeight = 240; }},
      {"grid 3 x 2", [](TContactSheetJob& j) { j.Columns = 3, j.Rows = 2; }},
      {"no shadow, no text", [](TContactSheetJob& j) { j.DropShadow = false, j.ShowText = false; }},
      {"dark page, borders",
       [](TContactSheetJob& j) {
         j.Background = {RGBColor(40, 60, 90)};
         j.CellBorder = j.ImageBorder = true;
       }},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    ExpectSamePages(v.setup);
  }
}

TEST_F(StreamedPngBmpTest, EveryReaderCountGivesTheSamePagesAndCutFilesKeepTheirReason) {
  const TRun reference = Run(false, 1, {});
  // The two BMPs lose opposite ends: a bottom-up file stores its lowest row first, so the cut
  // takes away the top of the picture, while a top-down file loses the bottom.
  for (const char* cut : {"p_cut.png", "b_cut_bottom_up.bmp", "b_cut_top_down.bmp"})
    EXPECT_EQ(reference.Failures[static_cast<std::size_t>(IndexOf(cut))], iosTruncated) << cut;
  for (int jobs : {1, 3, 0}) {
    const TRun streamed = Run(true, jobs, {});
    EXPECT_TRUE(streamed.Pages == reference.Pages) << jobs;
    // Equal pages are not enough: the streamed run must also report the cut files with the same
    // reason as the whole one.
    EXPECT_EQ(streamed.Failures, reference.Failures) << jobs;
  }
}

TEST_F(StreamedPngBmpTest, ColourManagedPicturesGiveTheirConvertedPixels) {
  // Stores the same pixels as PNG and JPEG with an Adobe RGB profile embedded. The profile is read
  // from the system's colour folder, so the script fails where it is not installed.
  constexpr const char* kMakeProfiled = R"(
import sys, os
from PIL import Image
folder = sys.argv[1]
adobe = open('/usr/share/color/icc/compatibleWithAdobeRGB1998.icc', 'rb').read()
img = Image.effect_mandelbrot((1200, 800), (-2.2, -1.2, 0.8, 1.2), 60).convert('RGB')
img.save(os.path.join(folder, 'adobe.png'), icc_profile=adobe)
img.save(os.path.join(folder, 'adobe.jpg'), quality=92, icc_profile=adobe)
os.remove(os.path.join(folder, 'script.py'))
)";
  TTempDir folder;
  RunPythonIn(folder, kMakeProfiled, folder.Path().string());
  // Prints both pictures to one sheet and returns the bytes of the file, so that two calls can be
  // compared exactly.
  const auto pages = [&](bool streamed, bool managed) {
    // A global setting, so it has to be on before the pictures are loaded and stay on until the
    // sheet is printed. It is switched off again below because other tests in the program share
    // it.
    SWGlobalSettings().SetEnableCMS(managed);
    auto view = ViewOf({folder.File("adobe.jpg"), folder.File("adobe.png")});
    view->SetStoreType(swtNormal);
    TTempDir out;
    TContactSheetJob job;
    job.PageWidth = 1920, job.PageHeight = 1080, job.StreamRows = streamed;
    job.FileName = out.File("sheet.bmp");
    view->MIO().SetJobs(2);
    PrintContactSheets(view->MIO(), job);
    SWGlobalSettings().SetEnableCMS(false);
    // The bytes are read while the temporary folder still exists; it goes out of scope when the
    // lambda returns.
    std::ifstream in(out.File("sheet.bmp"), std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
  };
  const std::vector<std::uint8_t> managed = pages(false, true);
  EXPECT_TRUE(pages(true, true) == managed);
  // Shows that the profile has an effect at all. If managed and unmanaged pages were equal, the
  // check above would pass even with the conversion left out of streaming.
  EXPECT_FALSE(pages(true, false) == managed);
}

// A row sink that takes any picture.
class CountingSink final : public TRowSink {
 public:
  bool BeginRows(int, int) override { return true; }
  void TakeRows(const std::uint8_t* const*, int count) override { Rows += count; }
  int Rows = 0;
};

TEST_F(StreamedPngBmpTest, OnlyOpaqueUncompressedPicturesStreamAndCostTheirRows) {
  auto view = View();
  TMIOSheetSource source(view->MIO());
  const std::vector<std::string> files = Files();
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string name = std::filesystem::path(files[i]).filename().string();
    // The prefix s_ does not say whether a file streams: basi0g08.png is interlaced, for instance,
    // while basn0g16.png is not.
    if (name.starts_with("s_")) continue;
    SCOPED_TRACE(name);
    const int idx = static_cast<int>(i);
    const bool expected = !name.starts_with("n_");
    // The estimate is asked for both ways before anything is loaded. For a picture that cannot
    // stream, the request for rows must not lower it.
    const std::int64_t streamedBytes = source.PreparationBytes(idx, true);
    const std::int64_t wholeBytes = source.PreparationBytes(idx, false);
    TSWBitmap scratch;
    CountingSink sink;
    TSheetLease lease = source.AcquireAhead(idx, false, scratch, &sink);
    EXPECT_EQ(lease.Streamed, expected);
    if (expected) {
      // Holds for the cut files too: p_cut.png has 60 percent of its bytes but still delivers all
      // 733 rows, so a cell is never left waiting for the rest.
      EXPECT_EQ(sink.Rows, view->ImageOriginalHeight(idx));
      // Streaming must be estimated at less than a tenth of the cost of holding the whole picture.
      EXPECT_LT(streamedBytes * 10, wholeBytes);
    } else {
      // A refused picture must not have sent part of its rows first, or the sink would hold a
      // half-drawn cell.
      EXPECT_EQ(sink.Rows, 0);
      EXPECT_EQ(streamedBytes, wholeBytes);
    }
    // Each lease is returned before the next picture is acquired, so the loop holds one at a time.
    source.ReleaseAhead(idx, lease);
  }
}

}  // namespace
}  // namespace sw
