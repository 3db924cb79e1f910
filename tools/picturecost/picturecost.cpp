// What reading hostile and ordinary pictures costs: peak memory and CPU time of LoadImage, each
// picture in a child process of its own so that one's peak does not hide another's.
//
//   tolvane_picturecost [DIR]    (the crafted pictures are written to DIR, default a temporary one)
//   tolvane_picturecost --write DIR   writes the hostile pictures at full size (sparse files
//                                     among them) for a measurement from outside, and ends
//   tolvane_picturecost --seeds DIR   writes the same shapes small, as fuzzing seeds
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/media/image_io.h"
#include "tests/support/crafted_pictures.h"

namespace {

namespace fs = std::filesystem;
using namespace tolvane;

// The name also becomes the file name, and its prefix selects the extension in main.
struct Picture {
  std::string name;
  std::string bytes;
};

// The header entries declare large sizes over little data: the JPEG ones are 16 x 16 pictures with
// the size rewritten. The others really hold their pixels, and some add many scans to raise the
// decoding work. 8192x8193 lies one row past the limit that Measure applies.
std::vector<Picture> CraftedPictures() {
  const std::uint8_t orange[3] = {200, 120, 40};
  const std::uint8_t opaque[4] = {200, 120, 40, 255};
  const std::string progressive = testing::JpegBytes(16, 16, orange, {.progressive = true});
  const std::string baseline = testing::JpegBytes(16, 16, orange);
  return {
      {"jpeg-progressive-header-8192x8192", testing::WithJpegSize(progressive, 8192, 8192)},
      {"jpeg-baseline-header-8192x8192", testing::WithJpegSize(baseline, 8192, 8192)},
      {"jpeg-header-65500x1024", testing::WithJpegSize(baseline, 65500, 1024)},
      {"png-header-8192x8192", testing::PngHeaderOnly(8192, 8192)},
      {"png-header-8192x8193", testing::PngHeaderOnly(8192, 8193)},
      {"png-4096x4096", testing::PngBytes(4096, 4096, opaque)},
      {"jpeg-4096x4096", testing::JpegBytes(4096, 4096, orange)},
      {"jpeg-1024x1024-190-scans", testing::JpegBytes(1024, 1024, orange, {.scans = 190})},
      {"jpeg-4096x4096-190-scans", testing::JpegBytes(4096, 4096, orange, {.scans = 190})},
      {"jpeg-1024x1024-10-scans", testing::JpegBytes(1024, 1024, orange, {.progressive = true})},
      {"jpeg-1024x1024-10-scans-x100", testing::WithRepeatedScans(testing::JpegBytes(1024, 1024, orange, {.progressive = true}), 100)},
  };
}

// Loads the picture in a child; the child's peak memory and CPU time, and what it said.
void Measure(const fs::path& file, std::size_t bytes) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("pipe");
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    std::string said;
    // Without --size the recorder refuses pictures that are not a screen's size.
    const bool screenSized = true;
    try {
      const auto picture = media::LoadImage(file, [&](int w, int h) {
        if (screenSized && (w > 8192 || h > 8192))
          throw std::runtime_error("refused by the header as " + std::to_string(w) + "x" +
                                   std::to_string(h));
      });
      said = "read " + std::to_string(picture->Width()) + "x" + std::to_string(picture->Height());
    } catch (const std::exception& e) {
      said = e.what();
    }
    (void)!write(pipeFds[1], said.data(), said.size());
    _exit(0);
  }
  close(pipeFds[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
  close(pipeFds[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  const double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                     (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  const std::size_t cut = said.find(": ", said.find("picture ") + 8);
  std::printf("%-36s %8zu bytes  peak %7.1f MiB  cpu %6.2f s  %s\n",
              file.filename().c_str(), bytes, usage.ru_maxrss / 1024.0, cpu,
              cut == std::string::npos ? said.c_str() : said.c_str() + cut + 2);
}

// A file of data and holes: each piece's bytes, then a hole of that many bytes.
struct Piece {
  std::string bytes;
  long long holeAfter = 0;
};

void WriteSparse(const fs::path& file, const std::vector<Piece>& pieces) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  for (const Piece& p : pieces) {
    out << p.bytes;
    if (p.holeAfter > 0) out.seekp(p.holeAfter, std::ios::cur);
  }
  out.flush();
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string BigEndian32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// The shapes of hostile pictures at a side of `side` pixels; the sparse ones claim `hole` bytes
// that are not there.
std::vector<std::pair<std::string, std::vector<Piece>>> HostileShapes(int side, long long hole) {
  const std::uint8_t orange[3] = {200, 120, 40};
  const std::uint8_t cmyk[4] = {20, 120, 200, 10};
  const std::string small = testing::JpegBytes(64, 64, orange);
  testing::PngSetup rgb, oneBit;
  rgb.colorType = 2;
  oneBit.colorType = 0;
  oneBit.bitDepth = 1;
  const std::string png = testing::PngPattern(64, 64, rgb);
  // SOI, one byte of a marker, a hole, then a whole JPEG: the decoder looks for a marker across it.
  std::vector<Piece> sparseJpeg{{"\xFF\xD8\xFF", hole}, {small}};
  // Four ancillary chunks of 2 GiB each whose data is a hole, then the picture's own chunks;
  // the CRCs after the holes do not matter, the reader never gets that far.
  const auto chunkBytes = static_cast<std::uint32_t>(std::min<long long>(hole, 0x7FFFFFF0LL));
  std::vector<Piece> sparsePng{{png.substr(0, 33)}};
  for (int i = 0; i < 4; ++i)
    sparsePng.push_back({(i > 0 ? std::string(4, '\0') : "") + BigEndian32(chunkBytes) + "zzZz", chunkBytes});
  sparsePng.push_back({std::string(4, '\0') + png.substr(33)});
  const std::string exif = testing::ExifWithOrientation(6);
  return {
      {"sparse.jpg", sparseJpeg},
      {"sparse.png", sparsePng},
      {"progressive-rgb.jpg", {{testing::JpegBytes(side, side, orange, {.progressive = true, .fullChroma = true})}}},
      {"progressive-cmyk.jpg", {{testing::JpegBytes(side, side, cmyk, {.components = 4, .progressive = true})}}},
      {"progressive-420-exif.jpg", {{testing::WithApp1(testing::JpegBytes(side, side, orange, {.progressive = true}), exif)}}},
      {"scans-100.jpg", {{testing::JpegBytes(side, side, orange, {.scans = 100})}}},
      {"scans-110.jpg", {{testing::JpegBytes(side, side, orange, {.scans = 110})}}},
      {"1bit.png", {{testing::PngPattern(side, side, oneBit)}}},
  };
}

int WriteShapes(const fs::path& dir, int side, long long hole, bool sparse) {
  fs::create_directories(dir);
  for (auto& [name, pieces] : HostileShapes(side, hole)) {
    if (!sparse) {
      // A seed holds its holes as zeros, a few kilobytes of them.
      for (Piece& p : pieces) p.bytes += std::string(static_cast<std::size_t>(p.holeAfter), '\0'), p.holeAfter = 0;
    }
    WriteSparse(dir / name, pieces);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--write") return WriteShapes(argv[2], 8192, 8LL << 30, true);
  if (argc == 3 && std::string(argv[1]) == "--seeds") return WriteShapes(argv[2], 24, 2048, false);
  const fs::path dir = argc > 1 ? fs::path(argv[1])
                                : fs::temp_directory_path() /
                                      ("tolvane-picturecost-" + std::to_string(std::random_device()()));
  fs::create_directories(dir);
  for (const Picture& p : CraftedPictures()) {
    const fs::path file = dir / (p.name + (p.name.rfind("png", 0) == 0 ? ".png" : ".jpg"));
    std::ofstream(file, std::ios::binary) << p.bytes;
    Measure(file, p.bytes.size());
  }
  if (argc <= 1) fs::remove_all(dir);
  return 0;
}
