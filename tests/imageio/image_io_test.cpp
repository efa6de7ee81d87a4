/*
 * Exercises TImageIO from end to end: choosing a format, loading and saving files and streams,
 * progress and abort, background threads, printing, and converting a bitmap for its writer. Most
 * tests use fake codecs registered in the process-wide registry, whose conduct and counters live
 * in the fixture's behaviour object, and a temporary directory for the files. Tests set behaviour
 * first, run the operation, then check the returned value together with Aborting, since many
 * failures are reported through that flag instead of an exception. In asynchronous tests
 * WaitThreads or the destructor must come before the results are read.
 */
#include "imageio/image_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "bitmap/sw_exception.h"
#include "tests/imageio/fake_codec.h"
#include "tests/imageio/format_samples.h"
#include "tests/support/temp_dir.h"

namespace sw {
namespace {

using namespace sw::test;

// The members are in blue, green, red order, the same as the bytes of a 24-bit scan line, so the
// 255 of red comes last.
constexpr TRGB kRed{0, 0, 255};
constexpr TRGB kGreen{0, 255, 0};
constexpr TRGB kBlue{255, 0, 0};

// Registers fake codecs for a few formats in the process-wide registry for one test.
class ImageIOTest : public ::testing::Test {
 protected:
  // ioCUR is registered but the tests below expect saving it to fail, which covers a known format
  // without a writer. GIF and PS are not registered here at all.
  static constexpr TIOFileType kTypes[] = {ioTIFF, ioJPEG, ioBMP, ioCUR, ioPNG};

  void SetUp() override {
    // The codecs work on the fixture's own behaviour object: a test can change its fields after
    // this point and the next read or write follows them.
    for (TIOFileType t : kTypes) FileFormats().RegisterCodec(t, FakeCodec(t, behaviour));
  }
  void TearDown() override {
    // The registry outlives the fixture, while the codecs refer to its behaviour object, so they
    // must be removed before that object is destroyed.
    for (TIOFileType t : kTypes) FileFormats().RemoveFileFormat(t);
    // Runs after each test although only one of them adds this type, so removing an unregistered
    // type has to be harmless.
    FileFormats().RemoveFileFormat(kOutside);
  }

  static void Paint(TSWBitmap& bitmap, int w, int h, TRGB color) {
    bitmap.Allocate(w, h, sw24RGB);
    bitmap.Fill(TRGB2TColor(color));
  }
  std::string Write(const std::string& name, const Bytes& bytes) { return dir.Write(name, bytes); }

  static constexpr TIOFileType kOutside = 700;
  FakeBehaviour behaviour;
  TTempDir dir;
};

TEST_F(ImageIOTest, SaveToFileFollowsTheExtension) {
  // A known extension wins, in either letter case, even over a type set in the parameters:
  // "a.JPEG" with ioPNG is written as JPEG. With an unknown or missing extension the parameters
  // decide, and 0 there falls back to JPEG.
  const struct {
    const char* name;
    TIOFileType paramsType;
    TIOFileType written;
  } cases[] = {
      {"a.jpg", 0, ioJPEG},       {"a.JPEG", ioPNG, ioJPEG}, {"a.png", 0, ioPNG},
      {"a.Bmp", 0, ioBMP},        {"a.tif", 0, ioTIFF},      {"a.xyz", 0, ioJPEG},
      {"noextension", 0, ioJPEG}, {"a.xyz", ioPNG, ioPNG},
  };
  for (const auto& c : cases) {
    TImageIO io;
    Paint(*io.SWBitmap(), 3, 2, kRed);
    io.Params().FileType = c.paramsType;
    const std::string path = dir.File(c.name);
    io.SaveToFile(path);
    EXPECT_FALSE(io.Aborting()) << c.name;
    const Bytes written = ReadAll(path);
    const Bytes magic = FakeMagic(c.written);
    // Must stop the test here, because std::equal below reads magic.size() bytes from the written
    // data without checking its end.
    ASSERT_GE(written.size(), magic.size()) << c.name;
    EXPECT_TRUE(std::equal(magic.begin(), magic.end(), written.begin())) << c.name;
    EXPECT_EQ(io.Params().Filename, path);
    EXPECT_EQ(io.Params().FileType, c.written) << c.name;
    // "a.xyz" occurs twice with different results, so a file left from the earlier case must not
    // be mistaken for the later one.
    std::filesystem::remove(path);
  }
}

TEST_F(ImageIOTest, SaveToFileWithoutWriterWritesNothing) {
  for (const char* name : {"arrow.cur", "anim.gif", "page.ps"}) {
    TImageIO io;
    Paint(*io.SWBitmap(), 3, 2, kRed);
    io.SaveToFile(dir.File(name));
    EXPECT_TRUE(io.Aborting()) << name;
  }
  // Also rules out an empty or temporary file left behind, so the missing writer has to be noticed
  // before anything is created.
  EXPECT_TRUE(dir.Entries().empty());
  EXPECT_EQ(behaviour.writes, 0);
}

TEST_F(ImageIOTest, SaveToFileNeedsABitmap) {
  TImageIO io;
  EXPECT_THROW(io.SaveToFile(dir.File("empty.jpg")), ESWException);
  // EXPECT_THROW checks just the type, so the save is repeated to look at the message.
  try {
    io.SaveToFile(dir.File("empty.jpg"));
  } catch (const ESWException& e) {
    EXPECT_STREQ(e.what(), "Bitmap is not valid");
  }
  io.SaveToFile("");  // nothing to do, no exception
  EXPECT_TRUE(dir.Entries().empty());
}

TEST_F(ImageIOTest, FailedSaveKeepsTheExistingFile) {
  const Bytes original = Text("the good file that was here before");
  const std::string path = Write("page.jpg", original);
  // Mode 0 lets the writer fail after 5 bytes, mode 1 makes it throw. Both must end the same way
  // for the caller: no exception, the abort flag set and the old content untouched.
  for (int mode : {0, 1}) {
    behaviour.writeFailAfter = mode == 0 ? 5 : -1;
    behaviour.writerThrows = mode == 1;
    TImageIO io;
    Paint(*io.SWBitmap(), 3, 2, kRed);
    io.SaveToFile(path);
    EXPECT_TRUE(io.Aborting()) << mode;
    EXPECT_EQ(ReadAll(path), original) << mode;
    // A partly written temporary file would show up here as a second entry.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"page.jpg"}) << mode;
    EXPECT_EQ(io.Params().Filename, path);  // recorded after a failed write too
  }
}

TEST_F(ImageIOTest, SuccessfulSaveReplacesTheFileAndKeepsItsPermissions) {
  const std::string path = Write("page.png", Text("old"));
  // 0640 is neither the 0600 that temporary files usually get nor the 0644 of a common umask, so
  // it appears afterwards only if the old mode was carried over.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  TImageIO io;
  Paint(*io.SWBitmap(), 5, 4, kGreen);
  io.SaveToFile(path);
  ASSERT_FALSE(io.Aborting());
  const FakePage page = ReadFakePage(ReadAll(path), ioPNG);
  EXPECT_EQ(page.width, 5);
  EXPECT_EQ(page.height, 4);
  EXPECT_EQ(page.color, kGreen);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that stat returns along with the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"page.png"});
}

// Renaming a finished file over the link would replace the link itself, so the save has to work on
// the file that the link points to.
TEST_F(ImageIOTest, SaveThroughASymbolicLinkKeepsTheLink) {
  const std::string target = Write("real.jpg", Text("old"));
  const std::string link = dir.File("link.jpg");
  std::filesystem::create_symlink(target, link);
  TImageIO io;
  Paint(*io.SWBitmap(), 2, 2, kBlue);
  io.SaveToFile(link);
  ASSERT_FALSE(io.Aborting());
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFakePage(ReadAll(target), ioJPEG).color, kBlue);
}

// Unlike a writer that fails halfway, a destination that cannot be opened reaches the caller as
// EStreamError: a missing folder, a directory of that name, or a read-only file.
TEST_F(ImageIOTest, SaveWhereNoFileCanBeCreatedRaises) {
  TImageIO io;
  Paint(*io.SWBitmap(), 2, 2, kBlue);
  EXPECT_THROW(io.SaveToFile(dir.File("missing/folder.jpg")), EStreamError);
  std::filesystem::create_directory(dir.File("folder.jpg"));
  EXPECT_THROW(io.SaveToFile(dir.File("folder.jpg")), EStreamError);
  if (::geteuid() != 0) {  // root may write read-only files
    const std::string path = Write("readonly.jpg", Text("keep"));
    ::chmod(path.c_str(), 0444);
    // Write permission on the directory would be enough to rename a new file over this one, so the
    // save must respect the file's own mode separately.
    EXPECT_THROW(io.SaveToFile(path), EStreamError);
    EXPECT_EQ(ReadAll(path), Text("keep"));
  }
}

TEST_F(ImageIOTest, LoadSetsBitmapAndParameters) {
  const std::string path = Write("photo.png", FakeFile(ioPNG, {{7, 3, kBlue}}));
  TImageIO io;
  // Set beforehand so that the check below proves that loading clears the flag.
  io.SWBitmap()->SetModified(true);
  ASSERT_TRUE(io.LoadFromFile(path, ioUnknown));
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(io.SWBitmap()->Width(), 7);
  EXPECT_EQ(io.SWBitmap()->Height(), 3);
  // The last pixel of the 7 x 3 image, which shows that the whole area was filled.
  EXPECT_EQ(io.SWBitmap()->Pixels_ie24RGB(6, 2), kBlue);
  EXPECT_FALSE(io.SWBitmap()->Modified());
  EXPECT_EQ(io.Params().Filename, path);
  EXPECT_EQ(io.Params().FileType, ioPNG);
  EXPECT_EQ(io.ProgressTask(), swtUnknown);
}

TEST_F(ImageIOTest, CheckUnknownRetriesByContent) {
  const std::string path = Write("photo.jpg", FakeFile(ioPNG, {{4, 4, kGreen}}));
  {
    TImageIO io;
    // A bool as second argument selects another overload than a file type does. With false the
    // extension alone decides, so PNG data under a .jpg name fails.
    EXPECT_FALSE(io.LoadFromFile(path, false));
    EXPECT_TRUE(io.Aborting());
  }
  TImageIO io;
  ASSERT_TRUE(io.LoadFromFile(path, true));
  // The failed attempt as JPEG sets the abort flag, so it has to be cleared before the second
  // attempt for the load to count as a success.
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(io.Params().FileType, ioPNG);
  EXPECT_EQ(io.SWBitmap()->Pixels_ie24RGB(0, 0), kGreen);
  EXPECT_EQ(behaviour.reads, 3);  // as JPEG (twice, once per component), then as PNG
}

TEST_F(ImageIOTest, FrameSuffixSelectsTheImage) {
  const std::string path =
      Write("scan.tif", FakeFile(ioTIFF, {{2, 2, kRed}, {3, 3, kGreen}, {4, 4, kBlue}}));
  // The number after "::" is a zero-based image index. Text that is not a number gives index 0,
  // and the suffix is not part of the recorded file name.
  const struct {
    const char* suffix;
    int index;
    TRGB color;
  } cases[] = {{"::2", 2, kBlue}, {"::1", 1, kGreen}, {"::x", 0, kRed}, {"", 0, kRed}};
  for (const auto& c : cases) {
    TImageIO io;
    ASSERT_TRUE(io.LoadFromFile(path + c.suffix, true)) << c.suffix;
    EXPECT_EQ(io.Params().ImageIndex(), c.index) << c.suffix;
    EXPECT_EQ(io.SWBitmap()->Pixels_ie24RGB(0, 0), c.color) << c.suffix;
    EXPECT_EQ(io.Params().Filename, path);
  }
  TImageIO io;
  // Three images have the indexes 0 to 2, so 3 is past the end and must fail instead of falling
  // back to another image.
  EXPECT_FALSE(io.LoadFromFile(path + "::3", ioTIFF));
  EXPECT_TRUE(io.Aborting());
}

TEST_F(ImageIOTest, LoadFailuresReportFalseAndAborting) {
  const std::string junk = Write("junk.dat", Text("not an image at all, only words"));
  const std::string wrong = Write("wrong.png", Text("not an image at all, only words"));
  const std::string missing = dir.File("absent.png");
  int finished = 0;
  // Runs one failing load on a new TImageIO and checks what callers may rely on: false, the abort
  // flag, a finish notification and an idle progress task. The load is a generic parameter so that
  // each case can call a different method.
  auto check = [&](const char* what, auto load) {
    TImageIO io;
    io.OnFinishWork = [&](TObject* sender) {
      EXPECT_EQ(sender, &io);
      ++finished;
    };
    finished = 0;
    EXPECT_FALSE(load(io)) << what;
    EXPECT_TRUE(io.Aborting()) << what;
    // At least one, not exactly one, because a single call may go through more than one load
    // attempt.
    EXPECT_GE(finished, 1) << what;
    EXPECT_EQ(io.ProgressTask(), swtUnknown) << what;
  };
  check("unknown content", [&](TImageIO& io) { return io.LoadFromFile(junk, ioUnknown); });
  check("unknown content and name", [&](TImageIO& io) { return io.LoadFromFile(junk, true); });
  // The literal 0 is an integer, so this selects the overload taking a file type, not the one
  // taking a bool.
  check("missing file detected", [&](TImageIO& io) { return io.LoadFromFile(missing, 0); });
  check("empty name", [&](TImageIO& io) { return io.LoadFromFile("", ioPNG); });
  check("web address", [&](TImageIO& io) { return io.LoadFromFile("HTTP://host/a.png", true); });
  check("zero format", [&](TImageIO& io) { return io.LoadFromFileFormat(wrong, 0); });
  check("no reader", [&](TImageIO& io) { return io.LoadFromFile(junk, ioGIF); });
  check("bad content by extension", [&](TImageIO& io) { return io.LoadFromFileAuto(wrong); });
  check("undetectable stream", [&](TImageIO& io) {
    TMemoryStream s(Text("nothing here"));
    return io.LoadFromStream(s);
  });

  // An explicit format opens the file, whose error reaches the caller.
  TImageIO io;
  EXPECT_THROW(io.LoadFromFile(missing, ioPNG), EStreamError);
}

TEST_F(ImageIOTest, NoTargetBitmap) {
  TImageIO io;
  io.SetAttachedSWBitmap(nullptr);
  EXPECT_EQ(io.SWBitmap(), nullptr);
  const std::string path = Write("photo.png", FakeFile(ioPNG, {{2, 2, kRed}}));
  // Without a bitmap the detecting load answers false, while the load of a given type and the save
  // throw.
  EXPECT_FALSE(io.LoadFromFile(path, ioUnknown));
  EXPECT_THROW(io.LoadFromFileOfType(path, ioPNG), ESWException);
  EXPECT_THROW(io.SaveToFile(dir.File("x.png")), ESWException);
}

TEST_F(ImageIOTest, ParamsFromFileReadsNoPixels) {
  const std::string path = Write("photo.png", FakeFile(ioPNG, {{9, 5, kRed}}));
  TImageIO io;
  ASSERT_TRUE(io.ParamsFromFile(path));
  EXPECT_EQ(io.Params().Width(), 9);
  EXPECT_EQ(io.Params().Height(), 5);
  EXPECT_EQ(io.Params().FileType, ioPNG);
  // The size comes from the parameters alone; the bitmap stays unallocated.
  EXPECT_TRUE(io.SWBitmap()->IsEmpty());
}

TEST(ProgressStep, RaisesOnlyOnChangeAndAnswersTheAbortFlag) {
  std::atomic<bool> aborting{false};
  std::vector<int> seen;
  TProgressRec rec;
  rec.OnProgress = [&](TObject*, int per) { seen.push_back(per); };
  rec.Aborting = &aborting;
  // The first 0 must raise an event too, so the record cannot start out with 0 as its previous
  // value. Repeats are dropped, which turns these eight calls into four events.
  for (int per : {0, 0, 10, 10, 10, 55, 100, 100}) EXPECT_TRUE(ProgressStep(rec, per));
  EXPECT_EQ(seen, (std::vector<int>{0, 10, 55, 100}));
  aborting = true;
  // 100 was already reported, so no event is due, yet the call must still look at the flag and
  // answer false.
  EXPECT_FALSE(ProgressStep(rec, 100));

  TProgressRec throwing;
  throwing.OnProgress = [](TObject*, int) { throw std::runtime_error("handler bug"); };
  EXPECT_TRUE(ProgressStep(throwing, 5));  // swallowed; no abort flag means go on
}

TEST_F(ImageIOTest, ProgressReachesOnProgressAndCanAbort) {
  const std::string path = Write("photo.png", FakeFile(ioPNG, {{2, 2, kRed}}));
  // Equal neighbours are dropped on the way, so the seven steps reach the handler as 0, 25, 50 and
  // 75.
  behaviour.readProgress = {0, 0, 25, 25, 50, 50, 75};
  TImageIO io;
  std::vector<int> seen;
  std::vector<TSWTask> tasks;
  io.OnProgress = [&](TObject* sender, int per) {
    EXPECT_EQ(sender, &io);
    seen.push_back(per);
    tasks.push_back(io.ProgressTask());
  };
  ASSERT_TRUE(io.LoadFromFile(path, ioPNG));
  EXPECT_EQ(seen, (std::vector<int>{0, 25, 50, 75, 100}));  // 100 from the finish notification
  EXPECT_EQ(tasks.front(), swtLoading);

  // The handler sets the flag from inside the step for 50, and that same step must already tell
  // the reader to stop, before it gets to 75.
  io.OnProgress = [&](TObject*, int per) {
    if (per == 50) io.SetAborting(true);
  };
  // The first load left this true, so without the reset the final check would say nothing about
  // the second load.
  behaviour.readFinished = false;
  EXPECT_FALSE(io.LoadFromFile(path, ioPNG));
  EXPECT_TRUE(io.Aborting());
  EXPECT_FALSE(behaviour.readFinished);  // the reader stopped at the step that saw the flag
}

TEST_F(ImageIOTest, ShortWriteSetsAborting) {
  std::atomic<bool> aborting{false};
  TProgressRec rec;
  rec.Aborting = &aborting;
  TRefusingStream small(3);
  const char data[8] = "1234567";
  // The array holds seven digits and the terminating zero. The stream accepts 3 of these 8 bytes,
  // and a partial write counts as a failure.
  EXPECT_FALSE(CheckedWrite(small, rec, data, 8));
  EXPECT_TRUE(aborting);
  TSpanStream readOnly(std::span<const std::uint8_t>{});
  // Cleared so that the check after the next write cannot pass on the flag left by the previous
  // one.
  aborting = false;
  EXPECT_FALSE(CheckedWrite(readOnly, rec, data, 1));
  EXPECT_TRUE(aborting);

  TImageIO io;
  Paint(*io.SWBitmap(), 3, 3, kRed);
  TRefusingStream full(4);
  io.SaveToStream(full, ioPNG);
  EXPECT_TRUE(io.Aborting());
  TMemoryStream roomy;
  io.SaveToStream(roomy, ioPNG);
  // The same object failed just before, so a new save has to begin by clearing the abort flag.
  EXPECT_FALSE(io.Aborting());
}

TEST_F(ImageIOTest, SaveToStreamTypeFallsBackToParamsThenJpeg) {
  TImageIO io;
  Paint(*io.SWBitmap(), 2, 2, kRed);
  for (TIOFileType paramsType : {ioUnknown, ioBMP}) {
    io.Params().FileType = paramsType;
    TMemoryStream s;
    io.SaveToStream(s);
    const TIOFileType expected = paramsType == ioUnknown ? ioJPEG : ioBMP;
    const Bytes magic = FakeMagic(expected);
    EXPECT_TRUE(std::equal(magic.begin(), magic.end(), s.Bytes().begin())) << paramsType;
  }
  TMemoryStream s;
  // The parameters still hold ioBMP, which has a writer, but an explicitly given type must not
  // fall back to it.
  io.SaveToStream(s, ioCUR);
  EXPECT_TRUE(io.Aborting());
  EXPECT_EQ(s.Size(), 0);
}

TEST_F(ImageIOTest, StreamHeadersFrameEachImage) {
  TImageIO io;
  io.SetStreamHeaders(true);
  TMemoryStream s;
  Paint(*io.SWBitmap(), 2, 3, kRed);
  io.SaveToStream(s, ioJPEG);
  Paint(*io.SWBitmap(), 6, 7, kBlue);
  io.SaveToStream(s, ioTIFF);
  // PNG gets no header, so this is where its own data begins.
  const std::int64_t pngStart = s.Position();
  Paint(*io.SWBitmap(), 4, 5, kGreen);
  io.SaveToStream(s, ioPNG);  // a format without header

  const Bytes& b = s.Bytes();
  // A fake file of the same size and colour gives the expected length of the data behind the
  // header.
  const auto jpegSize = static_cast<std::int64_t>(FakeFile(ioJPEG, {{2, 3, kRed}}).size());
  const auto tiffSize = static_cast<std::int64_t>(FakeFile(ioTIFF, {{6, 7, kBlue}}).size());
  // Each of the two framed images takes a 12-byte header plus its data. With sizes J and T, the
  // TIFF header starts at 12 + J and the PNG at 24 + J + T.
  ASSERT_EQ(pngStart, 12 + jpegSize + 12 + tiffSize);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 5), std::string("JFIF\0", 5));
  // The last four header bytes hold the length of the data alone, without the header, lowest byte
  // first.
  EXPECT_EQ(b[8] | b[9] << 8 | b[10] << 16 | b[11] << 24, jpegSize);
  const std::size_t tiffHeader = 12 + jpegSize;
  // The explicit length 5 keeps the terminating zero in the comparison; without it the string
  // would end after four characters.
  EXPECT_EQ(std::string(b.begin() + tiffHeader, b.begin() + tiffHeader + 5),
            std::string("TIFF\0", 5));

  s.SetPosition(0);
  // Sniffing must leave the stream at 0, because the loop below goes on reading from there.
  EXPECT_EQ(SniffStreamFormat(s), ioJPEG);
  TImageIO reader;
  reader.SetStreamHeaders(true);
  const struct {
    TIOFileType type;
    int width;
    TRGB color;
    // The header's length lets the reader stop exactly at the next image, which the following turn
    // depends on. For the PNG, -1 skips the check, as no header tells where it ends.
    std::int64_t positionAfter;
  } expected[] = {
      {ioJPEG, 2, kRed, 12 + jpegSize}, {ioTIFF, 6, kBlue, pngStart}, {ioPNG, 4, kGreen, -1}};
  for (const auto& e : expected) {
    ASSERT_TRUE(reader.LoadFromStream(s, e.type)) << e.type;
    EXPECT_EQ(reader.SWBitmap()->Width(), e.width);
    EXPECT_EQ(reader.SWBitmap()->Pixels_ie24RGB(0, 0), e.color);
    EXPECT_EQ(reader.Params().Filename, "");
    if (e.positionAfter >= 0) {
      EXPECT_EQ(s.Position(), e.positionAfter) << e.type;
    }
  }
}

TEST_F(ImageIOTest, LoadFromStreamDetectsAndRestoresThePosition) {
  TMemoryStream s(Concat(Text("prefix"), FakeFile(ioBMP, {{3, 1, kGreen}})));
  // Detection reads ahead from 6, and the reader must then start at 6 again; from a later position
  // it would miss the signature.
  s.SetPosition(6);
  TImageIO io;
  ASSERT_TRUE(io.LoadFromStream(s));
  EXPECT_EQ(io.Params().FileType, ioBMP);
  EXPECT_EQ(io.SWBitmap()->Pixels_ie24RGB(2, 0), kGreen);
}

TEST_F(ImageIOTest, AsyncLoadFinishesThroughOnFinishWork) {
  const std::string path = Write("photo.jpg", FakeFile(ioJPEG, {{5, 5, kBlue}}));
  TSWBitmap target;
  // Passing in a bitmap is what permits a background load; a TImageIO with its own bitmap works on
  // the calling thread, as a later test shows.
  TImageIO io(target);
  io.SetAsyncMode(true);
  std::mutex m;
  std::thread::id finishThread;
  bool finishedOk = false;
  io.OnFinishWork = [&](TObject*) {
    // The handler runs on the worker thread while these variables belong to the test, so both
    // sides take the lock.
    std::lock_guard lock(m);
    finishThread = std::this_thread::get_id();
    finishedOk = !io.Aborting();
  };
  // True means here that the load was started. Its outcome is known only after WaitThreads,
  // through Aborting.
  EXPECT_TRUE(io.LoadFromFile(path, true));
  io.WaitThreads();
  EXPECT_EQ(io.ThreadsCount(), 0);
  std::lock_guard lock(m);
  EXPECT_NE(finishThread, std::this_thread::get_id());
  // A default id would mean that the handler was not called, and it would pass the check before
  // this one.
  EXPECT_NE(finishThread, std::thread::id());
  EXPECT_TRUE(finishedOk);
  EXPECT_EQ(target.Pixels_ie24RGB(4, 4), kBlue);
}

TEST_F(ImageIOTest, AsyncTiffAnswersFalseWhileLoading) {
  const std::string path = Write("scan.tif", FakeFile(ioTIFF, {{2, 2, kRed}}));
  TSWBitmap target;
  TImageIO io(target);
  io.SetAsyncMode(true);
  // False is no failure here: a TIFF load in the background gives this answer even when it
  // succeeds, so callers have to look at Aborting after WaitThreads.
  EXPECT_FALSE(io.LoadFromFile(path, ioTIFF));
  io.WaitThreads();
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(target.Width(), 2);
}

TEST_F(ImageIOTest, AsyncFailureStillRaisesOnFinishWork) {
  TSWBitmap target;
  TImageIO io(target);
  io.SetAsyncMode(true);
  std::atomic<int> finished{0};
  io.OnFinishWork = [&](TObject*) { ++finished; };
  // An exception that left the thread function would end the process, so it has to be caught there
  // and turned into the abort flag and one finish notification.
  EXPECT_TRUE(io.LoadFromFileOfType(dir.File("absent.jpg"), ioJPEG));  // raises on the thread
  io.WaitThreads();
  EXPECT_TRUE(io.Aborting());
  EXPECT_EQ(finished, 1);
}

TEST_F(ImageIOTest, AsyncModeWithOwnBitmapRunsOnTheCaller) {
  const std::string path = Write("photo.jpg", FakeFile(ioJPEG, {{5, 5, kBlue}}));
  TImageIO io;
  io.SetAsyncMode(true);
  // Needs no lock, because the handler is expected on the calling thread, before LoadFromFile
  // returns.
  std::thread::id finishThread;
  io.OnFinishWork = [&](TObject*) { finishThread = std::this_thread::get_id(); };
  ASSERT_TRUE(io.LoadFromFile(path, ioJPEG));
  EXPECT_EQ(finishThread, std::this_thread::get_id());
  EXPECT_EQ(io.ThreadsCount(), 0);
}

TEST_F(ImageIOTest, WaitThreadsCanAbortAndTheDestructorWaits) {
  const std::string path = Write("photo.jpg", FakeFile(ioJPEG, {{5, 5, kBlue}}));
  // The reader now loops until it sees the abort flag, which keeps the load running for as long as
  // the test needs it.
  behaviour.readUntilAborted = true;
  TSWBitmap target;
  {
    TImageIO io(target);
    io.SetAsyncMode(true);
    io.LoadFromFile(path, ioJPEG);
    while (behaviour.reads == 0) std::this_thread::yield();
    // The loop above has seen the reader start, so the worker is certain to exist and, not being
    // aborted yet, cannot have finished.
    EXPECT_EQ(io.ThreadsCount(), 1);
    // The argument true requests the abort before waiting. A plain wait would not return, because
    // this reader stops for nothing else.
    io.WaitThreads(true);
    EXPECT_EQ(io.ThreadsCount(), 0);
    EXPECT_TRUE(io.Aborting());
  }
  behaviour.readUntilAborted = false;
  std::atomic<bool> release{false};
  // Holds the next read until release is set, so the load is still under way when io goes out of
  // scope.
  behaviour.onRead = [&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  behaviour.readFinished = false;
  // Declared outside the block so that it outlives io. Destroying a std::thread that has not been
  // joined ends the process, and it can be joined only after the destructor of io has waited.
  std::thread releaser;
  {
    TImageIO io(target);
    io.SetAsyncMode(true);
    io.LoadFromFile(path, ioJPEG);
    releaser = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      release = true;
    });
  }  // waits for the load, which is not aborted
  releaser.join();
  // Shows that the destructor let the load run to its end instead of cutting it short.
  EXPECT_TRUE(behaviour.readFinished);
  EXPECT_EQ(target.Width(), 5);
}

TEST_F(ImageIOTest, AsyncSave) {
  TSWBitmap source;
  Paint(source, 6, 2, kGreen);
  TImageIO io(source);
  io.SetAsyncMode(true);
  std::atomic<int> finished{0};
  io.OnFinishWork = [&](TObject*) { ++finished; };
  const std::string path = dir.File("page.png");
  io.SaveToFile(path);
  io.WaitThreads();
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(ReadFakePage(ReadAll(path), ioPNG).color, kGreen);
}

// The reader and writer use the caller's behaviour object, so it must stay alive until the format
// is removed from the registry; for kOutside the fixture's TearDown does that.
TSWFileFormatInfo OutsideFormat(TIOFileType type, FakeBehaviour& behaviour) {
  TSWFileFormatInfo info;
  info.FileType = type;
  info.FullName = "Outside";
  info.Extensions = "OUT";
  info.ReadFunction = FakeReader(type, behaviour);
  info.WriteFunction = FakeWriter(type, behaviour);
  return info;
}

TEST_F(ImageIOTest, OutsideFormatsUseTheirOwnFunctions) {
  FileFormats().AddFileFormat(OutsideFormat(kOutside, behaviour));
  TImageIO io;
  Paint(*io.SWBitmap(), 4, 2, kRed);
  const std::string path = dir.File("x.out");
  io.SaveToFile(path);
  ASSERT_FALSE(io.Aborting());
  EXPECT_EQ(ReadFakePage(ReadAll(path), kOutside).color, kRed);

  TImageIO reader;
  // With false there is no retry by content, so the type must come from the OUT extension that the
  // format registered.
  ASSERT_TRUE(reader.LoadFromFile(path, false));
  EXPECT_EQ(reader.Params().FileType, kOutside);
  EXPECT_EQ(reader.Params().Filename, path);
  EXPECT_EQ(reader.SWBitmap()->Width(), 4);

  // An empty result is a failure, and the previous file stays.
  behaviour.writeFailAfter = 0;
  const Bytes before = ReadAll(path);
  io.SaveToFile(path);
  EXPECT_TRUE(io.Aborting());
  EXPECT_EQ(ReadAll(path), before);
  // The failed save must not leave a temporary file next to the old one.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"x.out"});
}

TEST_F(ImageIOTest, PlatformBitmapIsWrappedWithoutCopy) {
  TBitmap page;
  page.SetPixelFormat(pf24bit);
  page.SetSize(8, 6);
  page.Canvas().Brush.Color = RGBColor(0, 0, 255);
  page.Canvas().FillRect(TRect{0, 0, 8, 6});
  // From here on io works on the pixels of page, so page has to outlive it.
  TImageIO io(page);
  ASSERT_NE(io.SWBitmap(), nullptr);
  EXPECT_EQ(io.AttachedBitmap(), &page);
  EXPECT_EQ(io.SWBitmap()->Width(), 8);
  EXPECT_EQ(io.SWBitmap()->Pixels_ie24RGB(0, 0), kBlue);
  page.ScanLine(0)[0] = 0;  // the same pixels, not a copy
  EXPECT_EQ(io.SWBitmap()->Pixels_ie24RGB(0, 0).b, 0);

  const std::string path = dir.File("page.jpg");
  io.SaveToFile(path);
  ASSERT_FALSE(io.Aborting());
  EXPECT_EQ(ReadFakePage(ReadAll(path), ioJPEG).width, 8);

  const std::string other = Write("other.png", FakeFile(ioPNG, {{3, 2, kGreen}}));
  // Loading an image of another size has to resize the platform bitmap as well, from 8 x 6 to 3 x
  // 2, so pointers obtained from ScanLine earlier are not to be used after this.
  ASSERT_TRUE(io.LoadFromFile(other, ioPNG));
  EXPECT_EQ(page.Width(), 3);
  EXPECT_EQ(page.Height(), 2);
  EXPECT_EQ(page.ScanLine(1)[1], 255);  // green of the loaded image, in the platform bitmap
}

// Covers both overloads, one taking another TImageIO and one taking a parameter record on its own.
TEST_F(ImageIOTest, AssignParamsCopiesTheRecord) {
  TImageIO a, b;
  a.Params().JPEG_Quality = 33;
  a.Params().SetDpi(72);
  b.AssignParams(a);
  EXPECT_EQ(b.Params().JPEG_Quality, 33);
  EXPECT_EQ(b.Params().DpiX(), 72);
  TIOParams p;
  p.JPEG_Quality = 44;
  b.AssignParams(p);
  EXPECT_EQ(b.Params().JPEG_Quality, 44);
}

}  // namespace
}  // namespace sw

namespace sw {
namespace {

// Columns alternating black and white: a filtered reduction mixes them into gray, an unfiltered
// stretch keeps only black and white.
void Stripes(TSWBitmap& bitmap, int w, int h) {
  // Even columns are black and odd ones white, so halving the width by averaging gives gray, while
  // picking single columns keeps pure values.
  bitmap.Allocate(w, h, sw24RGB);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      bitmap.SetPixels_ie24RGB(x, y, x % 2 ? TRGB{255, 255, 255} : TRGB{});
  }
}

// Looks at one channel of the pixels from "from" up to, but not including, "to". The margins of 40
// at both ends let nearly black and nearly white pass as unmixed. Widening x before multiplying
// keeps the byte offset out of int arithmetic.
bool HasMixedGray(const TBitmap& canvas, int row, int from, int to) {
  for (int x = from; x < to; ++x) {
    const std::uint8_t v = canvas.ScanLine(row)[std::ptrdiff_t{x} * 3];
    if (v > 40 && v < 215) return true;
  }
  return false;
}

std::unique_ptr<TBitmap> MakeCanvas(int w, int h) {
  auto canvas = std::make_unique<TBitmap>();
  canvas->SetPixelFormat(pf24bit);
  canvas->SetSize(w, h);
  return canvas;
}

TEST(PrintImagePosEx, FiltersOnlyWhenReducing) {
  TSWBitmap image;
  Stripes(image, 1000, 10);
  TImageIO io;
  {
    auto out = MakeCanvas(600, 20);
    // Position and size are in inches: 5.0 at 100 dpi gives 500 pixels for 1000 columns, a
    // reduction by half. The height of 0.1 inch gives 10 rows, and row 5 lies inside them. The
    // tested range stays 10 pixels away from both edges at 50 and 550.
    io.PrintImagePosEx(image, out->Canvas(), 100, 100, 0.5, 0.0, 5.0, 0.1, 1.0, false);
    EXPECT_TRUE(HasMixedGray(*out, 5, 60, 540));  // 500 px wide from x = 50
  }
  {
    auto out = MakeCanvas(2100, 20);
    // 20 inches give 2000 pixels for 1000 columns. This is an enlargement, so the default filter
    // must not be applied and no gray may appear.
    io.PrintImagePosEx(image, out->Canvas(), 100, 100, 0.0, 0.0, 20.0, 0.1, 1.0, false);
    EXPECT_FALSE(HasMixedGray(*out, 5, 0, 2000));
  }
  {
    // The same reduction as in the first block, but with the filter switched off, so the columns
    // have to stay unmixed.
    io.SetPrintingFilterOnSubsampling(rfNone);
    auto out = MakeCanvas(600, 20);
    io.PrintImagePosEx(image, out->Canvas(), 100, 100, 0.0, 0.0, 5.0, 0.1, 1.0, false);
    EXPECT_FALSE(HasMixedGray(*out, 5, 0, 500));
  }
}

TEST(PrintImagePosEx, MaintainsTheAspectRatioCentred) {
  TSWBitmap image;
  image.Allocate(100, 50, sw24RGB);
  image.Fill(RGBColor(0, 0, 0));
  auto out = MakeCanvas(300, 300);
  // The image is black, so a white background makes each pixel outside it recognisable.
  out->Canvas().Brush.Color = clWhite;
  out->Canvas().FillRect(TRect{0, 0, 300, 300});
  TImageIO io;
  // A 2 x 2 inch square at (0.5, 0.5) inch, 100 dpi: pixels 50..249; the image fits 200 x 100,
  // centred vertically at rows 100..199.
  io.PrintImagePosEx(image, out->Canvas(), 100, 100, 0.5, 0.5, 2.0, 2.0, 1.0, true);
  auto black = [&](int x, int y) { return out->ScanLine(y)[std::ptrdiff_t{x} * 3] == 0; };
  // The points are taken just inside and just outside the edges, so a shift by one pixel would be
  // noticed.
  EXPECT_FALSE(black(150, 99));
  EXPECT_TRUE(black(150, 100));
  EXPECT_TRUE(black(50, 150));
  EXPECT_TRUE(black(249, 199));
  EXPECT_FALSE(black(150, 200));
  EXPECT_FALSE(black(49, 150));
  EXPECT_FALSE(black(250, 150));
}

}  // namespace
}  // namespace sw

namespace sw {
namespace {

TEST(ImageIOWritePreparation, BitmapIsBroughtToWhatTheWriterTakes) {
  // An empty format set places no limit on the bitmap. With as24Or1, 1-bit stays as it is and
  // 8-bit gray is widened to 24-bit. With a set, a source format outside it is converted to one
  // inside: 8-bit gray becomes 24-bit, not 1-bit, when both are offered.
  const struct {
    TSWPixelFormatSet formats;
    bool as24Or1;
    TSWPixelFormat source;
    TSWPixelFormat written;
  } cases[] = {
      {0, false, sw8g, sw8g},
      {0, true, sw8g, sw24RGB},
      {0, true, sw1g, sw1g},
      {0, true, sw24RGB, sw24RGB},
      {PixelFormats(sw8g), false, sw24RGB, sw8g},
      {PixelFormats(sw24RGB, sw1g), false, sw8g, sw24RGB},
  };
  for (const auto& c : cases) {
    // Starts as swNull in each turn, so a writer that was not called cannot pass with the format
    // of the previous case.
    TSWPixelFormat seen = swNull;
    TSWCodec codec;
    codec.Write = [&](TStream& s, TSWBitmap& bitmap, TIOParams&, TProgressRec& progress) {
      seen = bitmap.PixelFormat();
      CheckedWrite(s, progress, "x", 1);
    };
    codec.WriteFormats = c.formats;
    codec.WriteAs24Or1 = c.as24Or1;
    ASSERT_TRUE(FileFormats().RegisterCodec(ioTGA, codec));
    TImageIO io;
    // The pixels are left unpainted, as the writer looks at the format alone.
    io.SWBitmap()->Allocate(4, 4, c.source);
    TMemoryStream s;
    io.SaveToStream(s, ioTGA);
    EXPECT_FALSE(io.Aborting());
    EXPECT_EQ(seen, c.written) << c.source << " formats " << c.formats;
    // The registered writer refers to seen, a local of this turn, so it has to leave the
    // process-wide registry before the turn ends.
    FileFormats().RemoveFileFormat(ioTGA);
  }
}

}  // namespace
}  // namespace sw
