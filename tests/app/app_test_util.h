#pragma once
// Helpers of the window tests: pictures written with our codecs, Pillow as an independent
// reader of what the window wrote, and waiting for a condition while the UI thread's event loop
// runs (the background loads and the job's progress reach the window through it).

#include <unistd.h>
#include <QApplication>
#include <QTest>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/sw_bitmap.h"
#include "imageio/image_io.h"
#include "platform/types.h"
#include "tests/support/python.h"

namespace sw::test {

// A solid picture of width x height, format by the extension of path.
inline void WritePicture(const std::string& path, int width, int height, TColor color) {
  TSWBitmap bitmap(width, height, color);
  TImageIO io(bitmap);
  io.SaveToFile(path);
}

// Distinct, saturated colours that survive JPEG compression recognisably.
inline TColor PictureColor(int i) {
  static const TColor kColors[] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF,
                                   0xFFFF00, 0x000080, 0x008000, 0x800000, 0x008080};
  return kColors[i % 10];
}

// count pictures named pic_000.png, pic_001.png, ... (sorted as the fill sorts them), each of
// the colour PictureColor(i).
inline std::vector<std::string> WritePictures(const std::string& folder, int count, int width = 40,
                                              int height = 30) {
  std::vector<std::string> files;
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "pic_%03d.png", i);
    files.push_back(folder + "/" + name);
    WritePicture(files.back(), width, height, PictureColor(i));
  }
  return files;
}

// The RGB colours of file at the given points, read by Pillow.
inline std::vector<TRGB> PillowPixels(const std::string& file, const std::vector<TPoint>& at) {
  static const char* const kScript = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert('RGB')
for p in sys.argv[2:]:
    x, y = map(int, p.split(','))
    print('%d %d %d' % im.getpixel((x, y)))
)";
  std::vector<std::string> args{file};
  for (const TPoint& p : at) args.push_back(std::to_string(p.X) + "," + std::to_string(p.Y));
  std::istringstream out(RunPython(kScript, args));
  std::vector<TRGB> colors;
  int r = 0, g = 0, b = 0;
  while (out >> r >> g >> b) {
    colors.push_back(TRGB{static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g),
                          static_cast<std::uint8_t>(r)});
  }
  return colors;
}

inline bool Near(TRGB a, TColor b, int tolerance) {
  const TRGB c = TColor2TRGB(b);
  return std::abs(a.r - c.r) <= tolerance && std::abs(a.g - c.g) <= tolerance &&
         std::abs(a.b - c.b) <= tolerance;
}

// Runs the event loop until condition holds or the time is up; answers the condition.
inline bool WaitUntil(const std::function<bool()>& condition, int milliseconds = 10000) {
  return QTest::qWaitFor(condition, milliseconds);
}

// For a worker-side gate: polls condition (without an event loop) for up to 10 s.
inline bool PollUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace sw::test
