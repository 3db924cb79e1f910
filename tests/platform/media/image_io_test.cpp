#include "platform/media/image_io.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>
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
#include "tests/support/sim_env.h"

namespace tolvane::media {
namespace {

namespace fs = std::filesystem;
using testing::JpegBytes;
using testing::JpegSetup;

class Pictures : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tolvane-pictures-" + std::to_string(std::random_device()()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }
  // What LoadImage says when it refuses the file; nothing when it reads it.
  static std::optional<std::string> Refusal(const fs::path& file, const SizeCheck& check = {}) {
    try {
      LoadImage(file, check);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return std::nullopt;
  }
  // The recorder's exit code and its error output for one picture.
  int Record(const fs::path& picture, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--record", (dir_ / "out.webp").string(), "--desktop",
                                     picture.string(), "--frames", "1"};
    args.insert(args.end(), more.begin(), more.end());
    std::ostringstream out;
    err_.str("");
    record::CommandContext context{store_, out, err_, false, nullptr, nullptr, {}};
    return record::RecordCommand(args, context);
  }

  fs::path dir_;
  platform::MemorySettingsStore store_;
  std::ostringstream err_;
};

const std::uint8_t kOrange[3] = {200, 120, 40};

// Sizes are read from the header and refused before a pixel is decoded, and before the memory
// for one is taken.
TEST_F(Pictures, SizesAreRefusedByTheHeaderBeforeAnyPixelIsDecoded) {
  const std::string smallJpeg = JpegBytes(16, 16, kOrange, {.progressive = true});
  struct Case {
    const char* file;
    std::string bytes;
    const char* refusal;  // part of the message
  };
  const Case cases[] = {
      {"huge.png", testing::PngHeaderOnly(8192, 8193), "more pixels than 8192x8192"},
      {"huge.jpg", testing::WithJpegSize(smallJpeg, 8193, 8192), "more pixels than 8192x8192"},
      {"wide.png", testing::PngHeaderOnly(65500, 1024), "refused 65500x1024"},
      {"wide.jpg", testing::WithJpegSize(smallJpeg, 65500, 1024), "refused 65500x1024"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path file = Write(c.file, c.bytes);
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
  const Case cases[] = {{10, 1, true},  {MaxJpegScans, 1, true}, {MaxJpegScans + 1, 1, false},
                        {190, 1, false}, {10, 10, true},          {10, 11, false}, {10, 100, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.scans) + " scans, " + std::to_string(c.repeats) + " times");
    const fs::path file = Write(
        "scans.jpg", testing::WithRepeatedScans(JpegBytes(24, 24, kOrange, {.scans = c.scans}), c.repeats));
    const auto refusal = Refusal(file);
    EXPECT_EQ(!refusal, c.read) << refusal.value_or("");
    if (c.read) continue;
    EXPECT_NE(refusal->find("more than 100 scans"), std::string::npos) << *refusal;
    EXPECT_EQ(Record(file, {"--size", "64x64"}), 2);
    const std::string err = err_.str();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

// A picture larger than it is wanted comes no smaller than wanted, and no larger than it must.
TEST_F(Pictures, LargePicturesAreDecodedAtTheSizeTheyAreWantedAt) {
  const std::uint8_t opaque[4] = {200, 120, 40, 255};
  testing::PngSetup interlaced;
  interlaced.interlaced = true;
  interlaced.colorType = 2;
  struct Case {
    const char* what;
    std::string bytes;
    MinimumSize atLeast;
    int width, height;
  };
  const Case cases[] = {
      {"JPEG at a quarter", JpegBytes(64, 48, kOrange), {16, 12}, 16, 12},
      {"JPEG at 3/8, the next step up", JpegBytes(64, 48, kOrange), {17, 12}, 24, 18},
      {"JPEG wanted larger than it is", JpegBytes(64, 48, kOrange), {100, 100}, 64, 48},
      {"JPEG on its side: the sides swap", testing::WithApp1(JpegBytes(64, 48, kOrange), testing::ExifWithOrientation(6)),
       {12, 16}, 12, 16},
      {"progressive JPEG", JpegBytes(64, 48, kOrange, {.progressive = true}), {8, 6}, 8, 6},
      {"PNG by a whole factor", testing::PngBytes(64, 48, opaque), {20, 12}, 21, 16},
      {"PNG wanted at its size", testing::PngBytes(64, 48, opaque), {64, 48}, 64, 48},
      {"interlaced PNG at its own size", testing::PngPattern(64, 48, interlaced), {16, 12}, 64, 48},
      {"no size wanted", JpegBytes(64, 48, kOrange), {}, 64, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto picture = LoadImage(Write("picture", c.bytes), {}, c.atLeast);
    EXPECT_EQ(picture->Width(), c.width);
    EXPECT_EQ(picture->Height(), c.height);
    if (c.bytes.find("IHDR") != std::string::npos && c.width < 64) {
      EXPECT_EQ(picture->At(3, 3), MakePixel(200, 120, 40));  // a box of one colour stays that colour
    }
  }
}

// Holes of a sparse file are no data; JPEGs whose coefficients cost more than allowed are
// declined before they are decoded; a raised stop flag ends any decode.
TEST_F(Pictures, SparseFilesCostlyScansAndStopsAreRefusedInOneLine) {
  const fs::path sparse = dir_ / "sparse.jpg";
  {
    std::ofstream out(sparse, std::ios::binary);
    out << "\xFF\xD8\xFF";
    out.seekp(64 << 20, std::ios::cur);  // a hole: the file system keeps no bytes for it
    out << JpegBytes(16, 16, kOrange);
  }
  struct stat st {};
  ASSERT_EQ(stat(sparse.c_str(), &st), 0);
  if (st.st_blocks * 512 >= st.st_size) GTEST_SKIP() << "this file system keeps no holes";
  const fs::path stopped = Write("stopped.jpg", JpegBytes(64, 64, kOrange, {.progressive = true}));
  volatile std::sig_atomic_t stop = 0;
  struct Case {
    const char* what;
    fs::path file;
    const char* says;
  };
  const Case cases[] = {
      {"sparse", sparse, "sparse file"},
      {"stopped", stopped, "cut short by a signal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stop = c.file == stopped;
    StopDecodingWhen(&stop);
    const auto refusal = Refusal(c.file);
    StopDecodingWhen(nullptr);
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find(c.says), std::string::npos) << *refusal;
    EXPECT_EQ(refusal->find('\n'), std::string::npos) << *refusal;
  }
  const std::string full = JpegBytes(16, 16, kOrange, {.progressive = true, .fullChroma = true});
  const auto costly = Refusal(Write("costly.jpg", testing::WithJpegSize(full, 8192, 8192)));
  ASSERT_TRUE(costly);
  EXPECT_NE(costly->find("384 MB, more than the 256 MB allowed"), std::string::npos) << *costly;
}

TEST_F(Pictures, FourChannelJpegsAreReadAsTheirColours) {
  // Inverted CMYK, as Adobe's software writes it: these are 255 - C, M, Y, K of the orange.
  const std::uint8_t inverted[4] = {200, 120, 40, 255};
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
    EXPECT_NEAR(RedOf(p), c.r, 3);
    EXPECT_NEAR(GreenOf(p), c.g, 3);
    EXPECT_NEAR(BlueOf(p), c.b, 3);
  }
}

// Whether `work`, run in a child process, ends within `limit`; a child still at work then is
// killed. A load that waits in open() fails the test in seconds, not at the suite's time-out.
bool EndsWithin(const std::function<void()>& work, std::chrono::milliseconds limit) {
  const pid_t pid = fork();
  if (pid == 0) {
    work();
    _exit(0);
  }
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A FIFO under a picture's name once held the recorder in open() until SIGKILL.
TEST_F(Pictures, WhatIsNoRegularFileIsRefusedAtOnceInOneLine) {
  ASSERT_EQ(::mkfifo((dir_ / "pipe.png").c_str(), 0600), 0);
  fs::create_directories(dir_ / "folder.png");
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
    const bool ended = EndsWithin([&] {
      (void)Refusal(dir_ / c.file);
      (void)Record(dir_ / c.file, {"--size", "64x64"});
    }, std::chrono::seconds(3));
    ASSERT_TRUE(ended) << "still waiting after 3 s";
    err_.str("");
    const auto refusal = Refusal(dir_ / c.file);
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find(c.says), std::string::npos) << *refusal;
    EXPECT_EQ(Record(dir_ / c.file, {"--size", "64x64"}), 2);
    const std::string err = err_.str();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

// What libpng's simplified reader makes of a PNG, composed over black: the pixels the loader
// has always given, and must go on giving.
std::unique_ptr<Bitmap> AsLibpngReadsIt(const std::string& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) throw std::runtime_error(image.message);
  image.format = PNG_FORMAT_BGRA;
  std::vector<std::uint8_t> bgra(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bgra.data(), 0, nullptr)) throw std::runtime_error(image.message);
  auto bitmap = std::make_unique<Bitmap>(static_cast<int>(image.width), static_cast<int>(image.height));
  const std::uint8_t* p = bgra.data();
  auto over = [](int c, int a) { return static_cast<std::uint8_t>((c * a + 127) / 255); };
  for (int y = 0; y < bitmap->Height(); ++y)
    for (int x = 0; x < bitmap->Width(); ++x, p += 4) bitmap->Row(y)[x] = MakePixel(over(p[2], p[3]), over(p[1], p[3]), over(p[0], p[3]));
  return bitmap;
}

TEST_F(Pictures, EveryKindOfPngGivesThePixelsLibpngsOwnReaderGives) {
  using testing::PngSetup;
  struct Case {
    const char* what;
    PngSetup setup;
  };
  const Case cases[] = {
      {"RGBA", {6, 8, false, std::nullopt, false, false}},
      {"RGB", {2, 8, false, std::nullopt, false, false}},
      {"RGB with a transparent colour", {2, 8, false, std::nullopt, false, true}},
      {"grey of 1 bit", {0, 1, false, std::nullopt, false, false}},
      {"grey of 2 bits with a transparent grey", {0, 2, false, std::nullopt, false, true}},
      {"grey of 4 bits", {0, 4, false, std::nullopt, false, false}},
      {"grey", {0, 8, false, std::nullopt, false, false}},
      {"grey and alpha", {4, 8, false, std::nullopt, false, false}},
      {"palette of 4 bits", {3, 4, false, std::nullopt, false, false}},
      {"palette with alpha", {3, 8, false, std::nullopt, false, true}},
      {"RGB of 16 bits", {2, 16, false, std::nullopt, false, false}},
      {"RGBA of 16 bits", {6, 16, false, std::nullopt, false, false}},
      {"grey and alpha of 16 bits", {4, 16, false, std::nullopt, false, false}},
      {"interlaced RGBA", {6, 8, true, std::nullopt, false, false}},
      {"interlaced palette", {3, 2, true, std::nullopt, false, false}},
      {"gamma 1/1.8", {2, 8, false, 1 / 1.8, false, false}},
      {"gamma 1/1.8 with alpha", {6, 8, false, 1 / 1.8, false, false}},
      {"gamma 1.0 of 16 bits", {6, 16, false, 1.0, false, false}},
      {"sRGB", {2, 8, false, std::nullopt, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = testing::PngPattern(37, 23, c.setup);
    const auto picture = LoadImage(Write("kind.png", bytes));
    EXPECT_TRUE(testing::SamePixels(*picture, *AsLibpngReadsIt(bytes)));
  }
}

// The most memory a child process took to load the file, in KiB.
long PeakKibLoading(const fs::path& file) {
  const pid_t pid = fork();
  if (pid == 0) {
    try {
      LoadImage(file);
    } catch (...) {
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

// 100 zTXt chunks, each within libpng's own limit for one chunk, once took 800 MB to load a
// 64 x 64 picture. Text is skipped unread, also where each chunk would fit under our cap on
// one chunk; a chunk that changes the pixels (iCCP) is read, within that cap.
TEST_F(Pictures, TextChunksCostNothingWhateverTheyHoldAndAKeptChunkNoMoreThanItsCap) {
  struct Case {
    const char* what;
    const char* type;
    std::size_t inflated;
    int count;
  };
  const std::string plain = testing::PngPattern(64, 64, {});
  const fs::path plainFile = Write("plain.png", plain);
  for (const Case& c : {Case{"text over the cap", "zTXt", 7'900'000, 100},
                        Case{"text under the cap", "zTXt", 1'000'000, 100},
                        Case{"a kept chunk far over the cap", "iCCP", 20'000'000, 1},
                        Case{"a kept chunk just under the cap", "iCCP", 1'000'000, 1}}) {
    const fs::path file = Write("chunks.png", testing::WithChunksAfterHeader(plain, c.type, testing::ZtxtOfZeros(c.inflated), c.count));
    EXPECT_TRUE(testing::SamePixels(*LoadImage(file), *LoadImage(plainFile))) << c.what;
    // The plain picture measured from the same state of this process, whose pages a child shares.
    const long plainKib = PeakKibLoading(plainFile), kib = PeakKibLoading(file);
    ASSERT_GT(plainKib, 0);
    ASSERT_GT(kib, 0) << c.what;
    // One chunk under the cap may be held while it is read; a hundred of them may not.
    EXPECT_LT(kib - plainKib, 8 * 1024) << c.what << ": " << plainKib << " KiB without the chunks, " << kib << " with";
  }
}

// Phones store a photo as the sensor saw it and say in its Exif data which way is up.
TEST_F(Pictures, JpegPhotosAreShownUprightInAllEightOrientations) {
  const std::uint8_t colours[4][3] = {{230, 20, 20}, {20, 230, 20}, {20, 20, 230}, {240, 240, 240}};
  enum Corner { R, G, B, W };  // the stored picture: red top left, green, blue, white bottom right
  struct Case {
    int orientation;
    bool bigEndian;
    bool upright;  // width and height as stored
    Corner topLeft, topRight, bottomLeft, bottomRight;
  };
  const Case cases[] = {
      {1, false, true, R, G, B, W}, {2, false, true, G, R, W, B}, {3, true, true, W, B, G, R},
      {4, false, true, B, W, R, G}, {5, true, false, R, B, G, W}, {6, false, false, B, R, W, G},
      {6, true, false, B, R, W, G}, {7, false, false, W, G, B, R}, {8, true, false, G, W, R, B},
  };
  const std::string stored = testing::JpegQuadrants(64, 32, colours);
  for (const Case& c : cases) {
    SCOPED_TRACE("orientation " + std::to_string(c.orientation) + (c.bigEndian ? ", big-endian" : ""));
    const auto picture = LoadImage(Write("photo.jpg", testing::WithApp1(stored, testing::ExifWithOrientation(c.orientation, c.bigEndian))));
    ASSERT_EQ(picture->Width(), c.upright ? 64 : 32);
    ASSERT_EQ(picture->Height(), c.upright ? 32 : 64);
    const int right = picture->Width() - 4, bottom = picture->Height() - 4;
    const std::pair<Pixel, Corner> corners[] = {{picture->At(3, 3), c.topLeft}, {picture->At(right, 3), c.topRight},
                                                {picture->At(3, bottom), c.bottomLeft}, {picture->At(right, bottom), c.bottomRight}};
    for (const auto& [p, corner] : corners) {
      EXPECT_NEAR(RedOf(p), colours[corner][0], 8);
      EXPECT_NEAR(GreenOf(p), colours[corner][1], 8);
      EXPECT_NEAR(BlueOf(p), colours[corner][2], 8);
    }
  }
}

// What is not a valid orientation leaves the photo as stored, and costs nothing.
TEST_F(Pictures, JpegsWithoutAUsableOrientationAreShownAsStored) {
  const std::uint8_t colours[4][3] = {{230, 20, 20}, {20, 230, 20}, {20, 20, 230}, {240, 240, 240}};
  const std::string stored = testing::JpegQuadrants(64, 32, colours);
  std::string firstDirectoryFar = testing::ExifWithOrientation(6);
  firstDirectoryFar[6 + 4] = '\xF0';  // the directory's offset beyond the data
  std::string endless = testing::ExifWithOrientation(6);
  endless[6 + 8] = '\xFF', endless[6 + 9] = '\xFF';  // 65535 entries in a few bytes,
  endless[6 + 10 + 12] = '\x13';                      // the orientation not among them
  std::string manyMarkers = stored;
  for (int i = 0; i < 20000; ++i) manyMarkers = testing::WithApp1(manyMarkers, i == 0 ? "" : "x");
  struct Case {
    const char* what;
    std::string file;
  };
  const Case cases[] = {
      {"no Exif", stored},
      {"orientation 0", testing::WithApp1(stored, testing::ExifWithOrientation(0))},
      {"orientation 9", testing::WithApp1(stored, testing::ExifWithOrientation(9))},
      {"cut short", testing::WithApp1(stored, testing::ExifWithOrientation(6).substr(0, 20))},
      {"the directory beyond the data", testing::WithApp1(stored, firstDirectoryFar)},
      {"more entries than bytes", testing::WithApp1(stored, endless)},
      {"XMP, not Exif", testing::WithApp1(stored, "http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>")},
      {"twenty thousand APP1 markers", manyMarkers},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto picture = LoadImage(Write("photo.jpg", c.file));
    EXPECT_EQ(picture->Width(), 64);
    EXPECT_EQ(picture->Height(), 32);
    EXPECT_NEAR(RedOf(picture->At(3, 3)), colours[0][0], 8);
  }
}

TEST_F(Pictures, PngAlphaIsComposedOverBlack) {
  struct Case {
    std::uint8_t rgba[4];
    std::uint8_t r, g, b;
  };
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
}  // namespace tolvane::media
