// The sheet job with its temporary folder on a small file system: the pictures' store must go on
// in memory when its files cannot grow, and every page must still come out as it would with room.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/cli_test_support.h"

namespace sw::cli::test {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kSmallTemp = std::int64_t{16} << 20;

// A 16 MiB tmpfs where one can be mounted; elsewhere a file-size limit with SIGXFSZ ignored,
// which makes the temporary files fail to grow with EFBIG instead of ENOSPC. The limit holds
// per file and the store stripes its buffer over sixteen, hence a quarter of the size.
class TSmallTempFolder {
 public:
  explicit TSmallTempFolder(const std::string& path) : fPath(path) {
    fs::create_directories(path);
    const std::string options = "size=" + std::to_string(kSmallTemp);
    fMounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~TSmallTempFolder() {
    if (fMounted) ::umount(fPath.c_str());
  }
  TSmallTempFolder(const TSmallTempFolder&) = delete;
  TSmallTempFolder& operator=(const TSmallTempFolder&) = delete;

  // The command line prefix that runs a program with this folder as its $TMPDIR.
  std::string Prefix() const {
    std::string prefix = "TMPDIR=" + ShellQuote(fPath) + " ";
    if (!fMounted)
      prefix =
          "trap '' XFSZ; " + prefix + "prlimit --fsize=" + std::to_string(kSmallTemp / 4) + " ";
    return prefix;
  }

 private:
  std::string fPath;
  bool fMounted = false;
};

TEST(CliTmpfsTest, SheetWritesEveryPageWhenTheTemporaryFolderIsFull) {
  TTempDir dir;
  const std::string pictures = dir / "pictures";
  fs::create_directories(pictures);
  // 40 photographs of 1600 x 1200: over 200 MiB of pixels, far more than the folder holds.
  TRun made = RunPython("from PIL import Image\nfolder = '" + pictures + R"('
for i in range(40):
    im = Image.effect_noise((1600, 1200), 40 + i).convert('RGB')
    im.save('%s/photo_%02d.jpg' % (folder, i), quality=85)
)",
                        dir);
  ASSERT_EQ(made.Status, 0) << made.Err;

  const std::string roomy = dir / "roomy";
  fs::create_directories(roomy);
  TSmallTempFolder small(dir / "small");
  for (const std::string jobs : {"1", "4"}) {
    SCOPED_TRACE("--jobs " + jobs);
    const std::string ref = dir / ("ref" + jobs + ".jpg"), out = dir / ("out" + jobs + ".jpg");
    TRun reference = RunShell("TMPDIR=" + ShellQuote(roomy) + " " +
                                  CliCommandLine({"sheet", pictures, "-o", ref, "--jobs", jobs}),
                              dir);
    ASSERT_EQ(reference.Status, 0) << reference.Err;
    ASSERT_EQ(Lines(reference.Out).size(), 2u);

    TRun run = RunShell(
        small.Prefix() + CliCommandLine({"sheet", pictures, "-o", out, "--jobs", jobs}), dir);
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    ASSERT_EQ(Lines(run.Out).size(), 2u);
    for (const std::string& page : {std::string(), std::string("_2")}) {
      const std::string a = dir / ("ref" + jobs + page + ".jpg");
      const std::string b = dir / ("out" + jobs + page + ".jpg");
      ASSERT_TRUE(fs::exists(b)) << b;
      EXPECT_TRUE(ReadFile(a) == ReadFile(b)) << page << " differs from the page made with room";
    }
  }
}

}  // namespace
}  // namespace sw::cli::test
