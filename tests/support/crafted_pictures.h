// Small picture files made for the loaders' tests and the fuzzers' seeds: ordinary ones, and
// ones shaped the way hostile or unlucky files are.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tolvane::testing {

// Sets up the encoder beyond its defaults (colour space, scan script, ...).
struct JpegSetup {
  int components = 3;  // 3: RGB samples, 4: CMYK samples
  bool ycck = false;   // with 4 components: stored as YCCK rather than CMYK
  bool progressive = false;
  int scans = 0;  // with more than 0: a progressive script of that many scans (at most 190)
};

// A w x h JPEG of one colour; `sample` gives its samples (3 or 4 bytes, as `setup` says).
std::string JpegBytes(int w, int h, const std::uint8_t* sample, const JpegSetup& setup = {});

// The same file with the size in its frame header replaced, the data left as it is.
std::string WithJpegSize(std::string jpeg, int w, int h);

// A progressive JPEG whose scans (everything from the first scan header to the end marker)
// are written `times` times over, as a hostile file repeats its scan script.
std::string WithRepeatedScans(const std::string& jpeg, int times);

// A PNG of w x h RGBA pixels, all `rgba`.
std::string PngBytes(int w, int h, const std::uint8_t rgba[4]);

// A PNG that is all header: its IHDR declares w x h, then one tiny damaged IDAT and IEND.
std::string PngHeaderOnly(std::uint32_t w, std::uint32_t h);

}  // namespace tolvane::testing
