/*
 * Checks how pictures are read and refused, both by LoadImage itself and through the recorder's
 * command line. The tests write crafted PNG and JPEG bytes into a temporary directory owned by the
 * fixture, then pass the path to Refusal, which turns an exception into its text, to Record, which
 * runs the whole command, or straight to LoadImage when pixels are compared. Record empties the
 * shared error stream before it starts, so a test has to read err_ before its next run. A picture
 * the recorder refuses has to give exit code 2 and a single line of error output.
 */
#include "platform/record/image_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/common/memory_store.h"
#include "platform/record/record_command.h"
#include "tests/support/crafted_pictures.h"

namespace tolvane::record {
namespace {

namespace fs = std::filesystem;
using testing::JpegBytes;
using testing::JpegSetup;

class Pictures : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random number keeps test processes that run at the same time out of one another's
    // directories.
    dir_ = fs::temp_directory_path() / ("tolvane-pictures-" + std::to_string(std::random_device()()));
    fs::create_directories(dir_);
  }
  // Removes the FIFO and the symbolic link that a test may have made too; remove_all deletes a
  // link itself and leaves its target alone.
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }
  // What LoadImage says when it refuses the file; nothing when it reads it.
  static std::optional<std::string> Refusal(const fs::path& file, const SizeCheck& check = {}) {
    // An exception that is not a runtime_error passes through and fails the test. Errors from
    // std::filesystem do derive from it, so they come back as text.
    try {
      LoadImage(file, check);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return std::nullopt;
  }
  // The recorder's exit code and its error output for one picture.
  int Record(const fs::path& picture, std::vector<std::string> more = {}) {
    // One frame keeps a successful run short. The extra options go last, after the fixed ones.
    std::vector<std::string> args = {"--record", (dir_ / "out.webp").string(), "--desktop",
                                     picture.string(), "--frames", "1"};
    args.insert(args.end(), more.begin(), more.end());
    std::ostringstream out;
    err_.str("");
    CommandContext context{store_, out, err_, false, nullptr, nullptr};
    return RecordCommand(args, context);
  }

  fs::path dir_;
  platform::MemorySettingsStore store_;
  std::ostringstream err_;
};

const std::uint8_t kOrange[3] = {200, 120, 40};

// Sizes are read from the header and refused before a pixel is decoded, and before the memory
// for one is taken.
TEST_F(Pictures, SizesAreRefusedByTheHeaderBeforeAnyPixelIsDecoded) {
  // Decoding a progressive JPEG means holding coefficients for the whole picture, so a size check
  // made late would cost the most memory here.
  const std::string smallJpeg = JpegBytes(16, 16, kOrange, {.progressive = true});
  struct Case {
    const char* file;
    std::string bytes;
    const char* refusal;  // part of the message
  };
  // The limit is 8192 * 8192 = 67108864 pixels. 8192x8193 is one row over it and gets LoadImage's
  // own message; 65500x1024 = 67072000 is under it, so it reaches the callback, whose text shows
  // that both sides were passed in the right order.
  const Case cases[] = {
      {"huge.png", testing::PngHeaderOnly(8192, 8193), "more pixels than 8192x8192"},
      {"huge.jpg", testing::WithJpegSize(smallJpeg, 8193, 8192), "more pixels than 8192x8192"},
      {"wide.png", testing::PngHeaderOnly(65500, 1024), "refused 65500x1024"},
      {"wide.jpg", testing::WithJpegSize(smallJpeg, 65500, 1024), "refused 65500x1024"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path file = Write(c.file, c.bytes);
    // Counted before the call, so bitmaps that live elsewhere in the process don't matter; the
    // same number afterwards shows that the refusal left none behind.
    const int bitmaps = Bitmap::LiveCount();
    const auto refusal = Refusal(file, [&](int w, int h) {
      EXPECT_EQ(Bitmap::LiveCount(), bitmaps) << "no bitmap yet";
      throw std::runtime_error("refused " + std::to_string(w) + "x" + std::to_string(h));
    });
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find(c.refusal), std::string::npos) << *refusal;
    EXPECT_EQ(Bitmap::LiveCount(), bitmaps);
  }
}

// The recorder refuses them in one line with its usual exit code for bad input; under the
// sanitizers nothing of the decoder is left to leak at exit.
TEST_F(Pictures, TheRecorderRefusesOversizedPicturesInOneLine) {
  const std::string smallJpeg = JpegBytes(16, 16, kOrange);
  struct Case {
    const char* file;
    std::string bytes;
    std::vector<std::string> options;
    const char* says;
  };
  // The huge pictures come with a valid --size, so it is the picture's own pixel count that gets
  // refused. The wide ones come without, so their size would become the screen's, and that is what
  // the message is about.
  const Case cases[] = {
      {"huge.png", testing::PngHeaderOnly(8192, 8193), {"--size", "64x64"}, "more pixels than"},
      {"huge.jpg", testing::WithJpegSize(smallJpeg, 9000, 9000), {"--size", "64x64"}, "more pixels than"},
      {"wide.png", testing::PngHeaderOnly(65500, 1024), {}, "is 65500x1024; screens are"},
      {"wide.jpg", testing::WithJpegSize(smallJpeg, 65500, 1024), {}, "is 65500x1024; screens are"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(Record(Write(c.file, c.bytes), c.options), 2);
    const std::string err = err_.str();
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

TEST_F(Pictures, AProgressiveJpegOfEndlessScansIsRefusedInOneLine) {
  struct Case {
    int scans;
    int repeats;  // of the whole scan script
    bool read;
  };
  // The limit counts scans in the file, however they come about: 10 scans repeated 10 times make
  // 100 and are read, 10 repeated 11 times make 110 and are refused.
  const Case cases[] = {{10, 1, true},  {MaxJpegScans, 1, true}, {MaxJpegScans + 1, 1, false},
                        {190, 1, false}, {10, 10, true},          {10, 11, false}, {10, 100, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.scans) + " scans, " + std::to_string(c.repeats) + " times");
    const fs::path file = Write(
        "scans.jpg", testing::WithRepeatedScans(JpegBytes(24, 24, kOrange, {.scans = c.scans}), c.repeats));
    const auto refusal = Refusal(file);
    EXPECT_EQ(!refusal, c.read) << refusal.value_or("");
    // For a readable picture the test ends here; the rest looks at the refusal's text, which does
    // not exist then.
    if (c.read) continue;
    EXPECT_NE(refusal->find("more than 100 scans"), std::string::npos) << *refusal;
    EXPECT_EQ(Record(file, {"--size", "64x64"}), 2);
    const std::string err = err_.str();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

TEST_F(Pictures, FourChannelJpegsAreReadAsTheirColours) {
  // Inverted CMYK, as Adobe's software writes it: these are 255 - C, M, Y, K of the orange.
  const std::uint8_t inverted[4] = {200, 120, 40, 255};
  // With inverted samples a channel is colour * K / 255, so 255 * 128 / 255 = 128 in all three.
  // The orange has K = 255 and keeps its values.
  const std::uint8_t darker[4] = {255, 255, 255, 128};  // no colour, half black
  struct Case {
    const char* what;
    const std::uint8_t* samples;
    bool ycck;
    std::uint8_t r, g, b;
  };
  const Case cases[] = {
      {"CMYK", inverted, false, 200, 120, 40},
      {"YCCK", inverted, true, 200, 120, 40},
      {"CMYK grey", darker, false, 128, 128, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file =
        Write("cmyk.jpg", JpegBytes(20, 12, c.samples, {.components = 4, .ycck = c.ycck}));
    const auto picture = LoadImage(file);
    ASSERT_EQ(picture->Width(), 20);
    ASSERT_EQ(picture->Height(), 12);
    const Pixel p = picture->At(9, 5);
    // JPEG is lossy, and YCCK adds a colour conversion, so a few steps of difference are allowed.
    EXPECT_NEAR(RedOf(p), c.r, 3);
    EXPECT_NEAR(GreenOf(p), c.g, 3);
    EXPECT_NEAR(BlueOf(p), c.b, 3);
  }
}

// A FIFO under a picture's name once held the recorder in open() until SIGKILL.
TEST_F(Pictures, WhatIsNoRegularFileIsRefusedAtOnceInOneLine) {
  ASSERT_EQ(::mkfifo((dir_ / "pipe.png").c_str(), 0600), 0);
  fs::create_directories(dir_ / "folder.png");
  // The link is followed to a device that has no end: reading until end of file would not return.
  fs::create_symlink("/dev/zero", dir_ / "zeros.jpg");
  struct Case {
    const char* file;
    const char* says;
  };
  const Case cases[] = {
      {"pipe.png", "it is not a regular file"},
      {"folder.png", "it is a directory"},
      {"zeros.jpg", "it is not a regular file"},
      {"missing.png", "No such file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto refusal = Refusal(dir_ / c.file);
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find(c.says), std::string::npos) << *refusal;
    EXPECT_EQ(Record(dir_ / c.file, {"--size", "64x64"}), 2);
    const std::string err = err_.str();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

TEST_F(Pictures, PngAlphaIsComposedOverBlack) {
  struct Case {
    std::uint8_t rgba[4];
    std::uint8_t r, g, b;
  };
  // Over black a channel becomes value * alpha / 255, rounded: at alpha 128, 200 gives 100.4, so
  // 100, 100 gives 50.2, so 50, and 255 gives 128. The result is compared exactly, since PNG loses
  // nothing.
  const Case cases[] = {
      {{200, 120, 40, 255}, 200, 120, 40},
      {{200, 120, 40, 0}, 0, 0, 0},
      {{200, 100, 255, 128}, 100, 50, 128},
  };
  for (const Case& c : cases) {
    const auto picture = LoadImage(Write("a.png", testing::PngBytes(5, 3, c.rgba)));
    ASSERT_EQ(picture->Width(), 5);
    EXPECT_EQ(picture->At(4, 2), MakePixel(c.r, c.g, c.b));
  }
}

}  // namespace
}  // namespace tolvane::record
