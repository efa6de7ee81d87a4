// The main window's fill of a folder of 200 photographs of 12 MP, its grid tall enough to show
// 40 cells: the time from the start of the fill ("Folder" with the folder picked, answer Yes) to
// the grid's all-displayed event, beside the decode floor of what those cells show, `djpeg
// -scale 1/8` of the 40 files over all cores. Offscreen Qt; medians of 3 runs after a warm-up.
//   window_bench [--whole-loads] [photo folder]
//     photo folder: default a cache folder under the temporary directory, made on the first run
//     with bench/make_photos.py; --whole-loads: the grid's background loads keep whole
//     images (the library's default), for comparison

#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/image_mview_widget.h"
#include "app/main_form.h"
#include "app/message_pump.h"
#include "codecs/register_codecs.h"
#include "imagelist/image_mview.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPhotos = 200;
constexpr int kShown = 40;
constexpr int kRuns = 3;

// Picks the folder, answers Yes to "Add supported image types only?".
class TBenchDialogs : public sw::TDialogs {
 public:
  explicit TBenchDialogs(std::string folder) : fFolder(std::move(folder)) {}
  sw::TModalResult MessageBox(const std::string&, const std::string&, sw::TMsgDlgButtons,
                              sw::TMsgDlgIcon) override {
    return sw::mrYes;
  }
  std::string SelectFolder(const std::string&, const std::string&) override { return fFolder; }
  std::string SavePicture(const std::string&) override { return {}; }
  void ShowExceptionReport(const std::string& description) override {
    std::fprintf(stderr, "window_bench: %s\n", description.c_str());
  }

 private:
  std::string fFolder;
};

int PhotosIn(const fs::path& folder) {
  std::error_code ec;
  int n = 0;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("photo_", 0) == 0 && e.path().extension() == ".jpg") ++n;
  }
  return n;
}

bool EnsurePhotos(const fs::path& folder) {
  if (PhotosIn(folder) == kPhotos) return true;
  std::fprintf(stderr, "making %d photographs of 4000 x 3000 in %s ...\n", kPhotos, folder.c_str());
  const std::string command = "/usr/bin/python3 '" SW_BENCH_DIR "/make_photos.py' '" +
                              folder.string() + "' " + std::to_string(kPhotos) + " 4000 3000";
  return std::system(command.c_str()) == 0 && PhotosIn(folder) == kPhotos;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double PeakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Makes the window's grid show exactly kShown cells of a filled grid: the client height is grown
// or shrunk by what the grid's viewport lacks or has too much.
bool SizeGridFor(sw::TForm1& form, int cells) {
  sw::TImageMViewWidget& grid = form.Grid();
  for (int attempt = 0; attempt < 4; ++attempt) {
    QApplication::processEvents();
    const int bottom = grid.CellRect(cells - 1).bottom() + 1;
    const int nextTop = grid.CellRect(cells).top();
    const int h = grid.viewport()->height();
    if (h >= bottom && h <= nextTop) return true;
    form.resize(form.width(), form.height() + (bottom + nextTop) / 2 - h);
  }
  return false;
}

struct TFillRun {
  double ms = 0;
  int shown = 0;
  int displayCopies = 0;
  int whole = 0;
};

TFillRun TimeFill(sw::TForm1& form, bool& allDisplayed) {
  sw::TImageMView& view = form.Grid().View();
  allDisplayed = false;
  QElapsedTimer limit;
  limit.start();
  const auto t0 = Clock::now();
  form.Folder1Click(nullptr);
  while (!allDisplayed && limit.elapsed() < 120000) {
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  TFillRun run;
  run.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  for (const sw::TSWPaintCell& cell : view.LastPaint().VisibleCells) {
    ++run.shown;
    if (view.HasImage(cell.Index)) ++run.whole;
    if (view.HasDisplayCopy(cell.Index)) ++run.displayCopies;
  }
  if (!allDisplayed) run.ms = -1;
  return run;
}

// djpeg -scale 1/8 of the files over all cores, one process per file.
double TimeDjpeg(const std::vector<std::string>& files) {
  const fs::path list =
      fs::temp_directory_path() / ("sw-window-bench-list-" + std::to_string(::getpid()));
  {
    std::ofstream out(list, std::ios::binary);
    for (const std::string& f : files) out << f << '\0';
  }
  const std::string command =
      "xargs -0 -P\"$(nproc)\" -n1 djpeg -scale 1/8 -outfile /dev/null < '" + list.string() + "'";
  std::vector<double> times;
  for (int run = 0; run <= kRuns; ++run) {
    const auto t0 = Clock::now();
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "window_bench: djpeg failed\n");
      return -1;
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (run > 0) times.push_back(ms);
  }
  fs::remove(list);
  return Median(times);
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  bool wholeLoads = false;
  fs::path folder = fs::temp_directory_path() / "sw-window-bench" / "photos_12mp";
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--whole-loads") {
      wholeLoads = true;
    } else {
      folder = argv[i];
    }
  }
  if (!EnsurePhotos(folder)) {
    std::fprintf(stderr, "window_bench: no %d photographs in %s\n", kPhotos, folder.c_str());
    return 1;
  }
  sw::RegisterCodecs();
  QApplication app(argc, argv);
  sw::TQtMessagePump pump;
  TBenchDialogs dialogs(fs::absolute(folder).string());
  sw::TForm1 form(dialogs);
  form.show();
  QApplication::processEvents();

  bool allDisplayed = false;
  sw::TImageMView& view = form.Grid().View();
  if (wholeLoads) view.SetDisplayCopyOnlyLoads(false);
  const sw::TNotifyEvent formHandler = view.OnAllDisplayed;
  view.OnAllDisplayed = [&](sw::TObject* sender) {
    if (formHandler) formHandler(sender);
    allDisplayed = true;
  };
  // The cells to measure the grid by exist once it has been filled.
  if (TimeFill(form, allDisplayed).ms < 0 || !SizeGridFor(form, kShown)) {
    std::fprintf(stderr, "window_bench: the grid cannot be sized to show %d cells\n", kShown);
    return 1;
  }

  std::vector<double> fills;
  TFillRun last;
  for (int run = 0; run <= kRuns; ++run) {
    last = TimeFill(form, allDisplayed);
    if (last.ms < 0) {
      std::fprintf(stderr, "window_bench: the grid never reported all displayed\n");
      return 1;
    }
    if (run > 0) fills.push_back(last.ms);
  }
  if (last.shown != kShown) {
    std::fprintf(stderr, "window_bench: the grid showed %d cells, not %d\n", last.shown, kShown);
    return 1;
  }
  std::vector<std::string> shownFiles;
  for (const sw::TSWPaintCell& cell : view.LastPaint().VisibleCells) {
    shownFiles.push_back(view.ImageFileName(cell.Index));
  }
  const double djpeg = TimeDjpeg(shownFiles);
  const double fill = Median(fills);

  std::printf("window%s: %d photographs of 4000 x 3000, %d cells shown, %ld cores (median of %d)\n",
              wholeLoads ? " (whole loads)" : "", view.ImageCount(), last.shown,
              sysconf(_SC_NPROCESSORS_ONLN), kRuns);
  std::printf("  %-52s %8.1f ms\n", "fill to all displayed", fill);
  std::printf("  %-52s %8.1f ms\n", "djpeg -scale 1/8 of the shown files (xargs -P nproc)", djpeg);
  std::printf("  %-52s %8.2f  (target <= 1.3: %s)\n", "ratio", fill / djpeg,
              fill / djpeg <= 1.3 ? "met" : "MISSED");
  std::printf("  cells drawn from display copies: %d, holding the whole image: %d\n",
              last.displayCopies, last.whole);
  std::printf("  peak RSS of the window: %.1f MiB\n", PeakRssMiB());
  return 0;
}
