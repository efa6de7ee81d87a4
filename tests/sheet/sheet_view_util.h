#pragma once
// Folders of solid-colour pictures, thumbnail views over them, and the checks of output files
// that the sheet output tests share.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bitmap/sw_bitmap.h"
#include "codecs/register_codecs.h"
#include "imageio/image_io.h"
#include "imagelist/image_mio.h"
#include "imagelist/image_mview.h"
#include "sheet/contact_sheet_job.h"
#include "sheet/image_mio_sheet.h"
#include "sheet/mio_sheet_site.h"
#include "tests/support/python.h"
#include "tests/support/temp_dir.h"

namespace sw::test {

// Distinct colours, none of them near white.
inline TColor PictureColour(int i) {
  return RGBColor(static_cast<std::uint8_t>(30 + (i * 53) % 180),
                  static_cast<std::uint8_t>(20 + (i * 97) % 190),
                  static_cast<std::uint8_t>(10 + (i * 31) % 200));
}

// count solid-colour PNG pictures pic_000.png ... in folder (picture i in PictureColour(i)),
// written by our PNG writer; answers their paths.
inline std::vector<std::string> MakePictures(const TTempDir& folder, int count, int width,
                                             int height) {
  RegisterCodecs();
  std::vector<std::string> files;
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "pic_%03d.png", i);
    TSWBitmap bmp(width, height, PictureColour(i));
    TImageIO io(bmp);
    io.SaveToFile(folder.File(name));
    if (io.Aborting()) throw std::runtime_error("cannot write test picture");
    files.push_back(folder.File(name));
  }
  return files;
}

// A view whose entries name the files, loaded on demand, with the file name as bottom text
// (the way a folder fill makes them), and the text fonts pinned to DejaVu Sans.
inline std::unique_ptr<TImageMView> ViewOf(const std::vector<std::string>& files) {
  RegisterCodecs();
  auto view = std::make_unique<TImageMView>();
  view->MIO().SetComposer(&ContactSheetComposer());
  for (const std::string& f : files)
    view->InsertImageEx(view->ImageCount(), f, true, swdtNone, swdtNone, swdtFilename);
  for (TFont* font : {&view->TopTextFont(), &view->BottomTextFont(), &view->InfoTextFont()})
    font->FileName = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  return view;
}

// The window's fixed settings on a 1920 x 1080 screen.
inline void PrintLikeTheWindow(TImageMIO& mio, const std::string& name, bool selected = false,
                               int page = -1) {
  mio.PrintImagesToFile(name, 80, 1920, 1080, 6, 6, 6, 6, selected, 12, 12, false, true, true,
                        clWhite, clBlack, "", 5, clBlack, page, false);
}

inline std::unique_ptr<TSWBitmap> LoadPicture(const std::string& path) {
  auto bmp = std::make_unique<TSWBitmap>();
  TImageIO io(*bmp);
  if (!io.LoadFromFile(path, ioUnknown)) throw std::runtime_error("cannot load " + path);
  return bmp;
}

inline bool Near(TRGB a, TColor b, int tolerance) {
  const TRGB c = TColor2TRGB(b);
  return std::abs(a.r - c.r) <= tolerance && std::abs(a.g - c.g) <= tolerance &&
         std::abs(a.b - c.b) <= tolerance;
}

// The bytes of every page a job writes (in name order), and the load failures the view's
// entries kept afterwards.
struct TSheetRun {
  std::vector<std::vector<std::uint8_t>> Pages;
  std::vector<TSWIOStatus> Failures;
};
inline TSheetRun RunSheetJob(TImageMView& view, TContactSheetJob job, int jobs) {
  TTempDir out;
  job.FileName = out.File("sheet.bmp");
  view.MIO().SetJobs(jobs);
  PrintContactSheets(view.MIO(), job);
  TSheetRun run;
  std::vector<std::string> names = out.Entries();
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::ifstream in(out.File(name), std::ios::binary);
    run.Pages.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  for (int i = 0; i < view.ImageCount(); ++i) run.Failures.push_back(view.ImageLoadError(i).Status);
  return run;
}

}  // namespace sw::test
