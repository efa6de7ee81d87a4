#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/cli/cli_test_support.h"

namespace sw::cli::test {
namespace {

// Every valid file of the conformance manifest converted by the CLI, the result compared with
// the source as Pillow decodes both: RGBA of every pixel, colour not compared where the source
// is fully transparent, 16-bit samples scaled to 8 bits with the manifest's tolerance; BMP as
// 24-bit when the source is opaque (a 40-byte header's alpha is invisible to Pillow). Prints
// one line per file that differs, then the count of files compared.
constexpr const char* kRoundTrips = R"(
import os, subprocess, sys
from PIL import Image
cli, data, out = sys.argv[1], sys.argv[2], sys.argv[3]

def rgba(path):
    im = Image.open(path)
    im.load()
    if im.mode.startswith('I'):  # 16-bit gray, with its tRNS level
        t = im.info.get('transparency')
        return im.size, [((v * 255 + 32767) // 65535,) * 3 + (0 if v == t else 255,)
                         for v in im.getdata()]
    return im.size, list(im.convert('RGBA').getdata())

def pam(path):  # the manifest's reference: RGBA after a text header
    raw = open(path, 'rb').read()
    end = raw.index(b'ENDHDR\n') + 7
    words = dict(l.split(' ', 1) for l in raw[:end].decode().splitlines()[1:-1])
    w, h = int(words['WIDTH']), int(words['HEIGHT'])
    px = raw[end:]
    return (w, h), [tuple(px[i:i + 4]) for i in range(0, 4 * w * h, 4)]

def source(path, reference):
    try:
        return rgba(path)
    except OSError:  # layouts Pillow does not read: the independent decoder's pixels
        return pam(reference)

def opaque(path):
    im = Image.open(path)
    return 'transparency' not in im.info and im.mode not in ('RGBA', 'LA', 'PA')

def differs(src, ref, dst, tolerance):
    why = compare(source(src, ref), rgba(dst), tolerance)
    # Where Pillow misreads the source (tRNS of 2- and 4-bit gray, some RLE4 deltas), the
    # manifest's independent reference decides.
    if why and compare(source(src, ref), pam(ref), tolerance):
        why = compare(pam(ref), rgba(dst), tolerance)
    return why

def compare(expected, actual, tolerance):
    (size, a), (size2, b) = expected, actual
    if size != size2:
        return 'size %s, not %s' % (size2, size)
    for i, (p, q) in enumerate(zip(a, b)):
        channels = range(4) if p[3] else [3]
        if any(abs(p[c] - q[c]) > tolerance for c in channels):
            return 'pixel %d: %s, not %s' % (i, q, p)
    return None

cases = []
for line in open(os.path.join(data, 'manifest.tsv')).read().splitlines()[1:]:
    f = line.split('\t')
    if f[2] != 'valid':
        continue
    src, ref, tolerance = os.path.join(data, f[0]), os.path.join(data, f[6]), int(f[5])
    name = f[0].replace('/', '_')
    if f[1] == 'png':
        cases.append((src, ref, name + '.png', tolerance))
        if opaque(src):  # a 40-byte BMP header keeps alpha where Pillow does not read it
            cases.append((src, ref, name + '.bmp', tolerance))
    elif f[1] == 'bmp':
        cases.append((src, ref, name + '.png', tolerance))

bad = 0
for src, ref, name, tolerance in cases:
    dst = os.path.join(out, name)
    run = subprocess.run([cli, 'convert', src, dst], capture_output=True, text=True)
    why = run.stderr.strip() if run.returncode else differs(src, ref, dst, tolerance)
    if why:
        bad += 1
        print('%s -> %s: %s' % (src, name, why))
print('compared %d, differing %d' % (len(cases), bad))
)";

TEST(CliFaithful, ConvertKeepsEveryConformancePictureAsPillowReadsIt) {
  TTempDir dir;
  std::ofstream(dir / "roundtrips.py") << kRoundTrips;
  const TRun run = RunShell("/usr/bin/python3 " + ShellQuote(dir / "roundtrips.py") + " " +
                                ShellQuote(SW_CLI_BINARY) + " " + ShellQuote(SW_TESTDATA_DIR) +
                                " " + ShellQuote(dir.Path().string()),
                            dir);
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_NE(run.Out.find(", differing 0\n"), std::string::npos) << run.Out;
}

// A 16-bit PPM whose samples are not multiples of 257, so that an 8-bit detour changes them,
// converted with --native; netpbm's pngtopnm reads the PNG back to the same file.
constexpr const char* kMakeRGB48 = R"(
import struct, sys
w, h = 7, 3
samples = [(x * 9001 + y * 333 + c * 4099) % 65536
           for y in range(h) for x in range(w) for c in range(3)]
header = b'P6\n%d %d\n65535\n' % (w, h)
open(sys.argv[1], 'wb').write(header + struct.pack('>%dH' % len(samples), *samples))
)";

TEST(CliFaithful, NativeWritesSixteenBitColourWithBothBytes) {
  TTempDir dir;
  std::ofstream(dir / "make.py") << kMakeRGB48;
  const TRun made = RunShell(
      "/usr/bin/python3 " + ShellQuote(dir / "make.py") + " " + ShellQuote(dir / "rgb48.ppm"), dir);
  ASSERT_EQ(made.Status, 0) << made.Err;
  const TRun run = RunCli({"convert", dir / "rgb48.ppm", dir / "rgb48.png", "--native"}, dir);
  ASSERT_EQ(run.Status, 0) << run.Err;
  const TRun back = RunShell("pngtopnm " + ShellQuote(dir / "rgb48.png"), dir);
  ASSERT_EQ(back.Status, 0) << back.Err;
  EXPECT_EQ(back.Out, ReadFile(dir / "rgb48.ppm"));
}

}  // namespace
}  // namespace sw::cli::test
