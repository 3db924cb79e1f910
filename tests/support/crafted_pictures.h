// Small picture files made for the loaders' tests and the fuzzers' seeds: ordinary ones, and
// ones shaped the way hostile or unlucky files are.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tolvane::testing {

// Sets up the encoder beyond its defaults (colour space, scan script, ...).
struct JpegSetup {
  int components = 3;  // 3: RGB samples, 4: CMYK samples
  bool ycck = false;   // with 4 components: stored as YCCK rather than CMYK
  bool progressive = false;
  int scans = 0;  // with more than 0: a progressive script of that many scans (at most 190)
  bool fullChroma = false;  // colour at full resolution (4:4:4), not halved both ways (4:2:0)
};

// A w x h JPEG of one colour; `sample` gives its samples (3 or 4 bytes, as `setup` says).
std::string JpegBytes(int w, int h, const std::uint8_t* sample, const JpegSetup& setup = {});

// A w x h RGB JPEG in four quadrants of the colours given: top left, top right, bottom left,
// bottom right.
std::string JpegQuadrants(int w, int h, const std::uint8_t (&rgb)[4][3]);

// The JPEG with an APP1 marker holding `data` right after its start.
std::string WithApp1(const std::string& jpeg, const std::string& data);

// APP1 data as cameras write it: Exif, a TIFF header in either byte order and a first
// directory of three tags, the orientation (tag 274) in the middle.
std::string ExifWithOrientation(int orientation, bool bigEndian = false);

// The same file with the size in its frame header replaced, the data left as it is.
std::string WithJpegSize(std::string jpeg, int w, int h);

// A progressive JPEG whose scans (everything from the first scan header to the end marker)
// are written `times` times over, as a hostile file repeats its scan script.
std::string WithRepeatedScans(const std::string& jpeg, int times);

// A PNG of w x h RGBA pixels, all `rgba`.
std::string PngBytes(int w, int h, const std::uint8_t rgba[4]);

// A PNG that is all header: its IHDR declares w x h, then one tiny damaged IDAT and IEND.
std::string PngHeaderOnly(std::uint32_t w, std::uint32_t h);

// The kinds of PNG files there are: every colour type and depth, interlaced or not, with the
// chunks that change how pixels decode.
struct PngSetup {
  int colorType = 6;  // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
  int bitDepth = 8;
  bool interlaced = false;
  std::optional<double> gamma;  // a gAMA chunk
  bool srgb = false;            // an sRGB chunk
  bool transparentColour = false;  // a tRNS chunk (palette: some entries see-through)
};

// A w x h PNG of that kind whose pixels run through many values (a pattern, not one colour).
std::string PngPattern(int w, int h, const PngSetup& setup);

// The PNG with `copies` chunks of `type` and `data` right after its header.
std::string WithChunksAfterHeader(const std::string& png, const std::string& type,
                                  const std::string& data, int copies);

// The data of a zTXt chunk whose text inflates to `inflated` bytes from a few kilobytes.
std::string ZtxtOfZeros(std::size_t inflated);

}  // namespace tolvane::testing
