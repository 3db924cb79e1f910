/*
 * Makes JPEG and PNG files in memory as byte strings and rewrites such strings into unusual ones.
 * JPEGs of one colour or of quadrants go through a shared libjpeg encoder that asks a callback for
 * row after row; PNGs come from libpng's simplified interface, from its full writer, or from
 * chunks assembled by hand. The rewriting functions take a finished file, find a marker or a fixed
 * offset, and cut and splice there without decoding, so their results can be fed into one another.
 * Requests that cannot be met, such as data too long for one marker, throw.
 */
#include "tests/support/crafted_pictures.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

namespace tolvane::testing {

namespace {

// libjpeg's memory destination, freed when it goes.
struct JpegOut {
  // Null at first, so jpeg_mem_dest allocates the buffer itself and may swap it for a larger one.
  // It keeps the addresses of both fields, so the object has to stay in place until compression
  // finishes.
  unsigned char* data = nullptr;
  unsigned long size = 0;
  ~JpegOut() { std::free(data); }
};

// A progressive script of `count` scans: DC of all components, then one scan per component and
// AC coefficient, as many as asked for.
std::vector<jpeg_scan_info> ManyScans(int components, int count) {
  // With count 5 and three components the script is the DC scan, then coefficients 1 to 4 of
  // component 0. Coefficients that the script does not reach are missing from the file, which a
  // progressive JPEG allows.
  std::vector<jpeg_scan_info> scans;
  // Ss and Se stay zero, which limits this scan to the DC coefficient.
  jpeg_scan_info dc{};
  dc.comps_in_scan = components;
  for (int c = 0; c < components; ++c) dc.component_index[c] = c;
  scans.push_back(dc);
  for (int c = 0; c < components && static_cast<int>(scans.size()) < count; ++c) {
    for (int k = 1; k < DCTSIZE2 && static_cast<int>(scans.size()) < count; ++k) {
      jpeg_scan_info ac{};
      // A progressive AC scan may hold one component only; DC scans may interleave several.
      ac.comps_in_scan = 1;
      ac.component_index[0] = c;
      ac.Ss = ac.Se = k;
      scans.push_back(ac);
    }
  }
  // Three components give at most 1 + 3 * 63 = 190 scans. A count below 1 ends here too, as the DC
  // scan is already in the list.
  if (static_cast<int>(scans.size()) != count) throw std::invalid_argument("too many scans");
  return scans;
}

// PNG stores its integers most significant byte first: 13 becomes 00 00 00 0D.
void PutBigEndian(std::string& s, std::uint32_t v) {
  for (int shift : {24, 16, 8, 0}) s += static_cast<char>((v >> shift) & 0xFF);
}

// The length field counts the data alone, while the checksum covers type and data, so an empty
// chunk still takes 12 bytes.
std::string Chunk(const std::string& type, const std::string& data) {
  std::string out;
  PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
  const std::string body = type + data;
  out += body;
  PutBigEndian(out, static_cast<std::uint32_t>(
                        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  return out;
}

}  // namespace

namespace {

// A w x h JPEG encoded as `setup` says, row y of its samples given by fill(y, row).
std::string EncodeJpeg(int w, int h, const JpegSetup& setup,
                       const std::function<void(int y, JSAMPLE* row)>& fill) {
  // libjpeg fixes the order here: error manager before creation, image fields before the defaults
  // derived from them, and changes to the defaults before compression starts.
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  JpegOut out;
  jpeg_mem_dest(&cinfo, &out.data, &out.size);
  cinfo.image_width = static_cast<JDIMENSION>(w);
  cinfo.image_height = static_cast<JDIMENSION>(h);
  cinfo.input_components = setup.components;
  cinfo.in_color_space = setup.components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // The defaults store CMYK samples as CMYK, so YCCK has to be asked for. The call rewrites the
  // component table, so it must precede the sampling factors and the scan script.
  if (setup.components == 4 && setup.ycck) jpeg_set_colorspace(&cinfo, JCS_YCCK);
  jpeg_set_quality(&cinfo, 95, TRUE);
  // By default YCbCr stores brightness at 2x2 against 1x1 for the two colour components; lowering
  // the first to 1x1 makes all three equal, so nothing is halved.
  if (setup.fullChroma) cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
  // Declared outside the branch because cinfo keeps a pointer into it until compression ends.
  std::vector<jpeg_scan_info> scans;
  if (setup.scans > 0) {
    scans = ManyScans(cinfo.num_components, setup.scans);
    cinfo.scan_info = scans.data();
    cinfo.num_scans = static_cast<int>(scans.size());
  } else if (setup.progressive) {
    jpeg_simple_progression(&cinfo);
  }
  jpeg_start_compress(&cinfo, TRUE);
  // One buffer serves all rows, so `fill` must write every sample or the previous row's values
  // remain.
  std::vector<JSAMPLE> row(static_cast<std::size_t>(w) * setup.components);
  for (int y = 0; y < h; ++y) {
    fill(y, row.data());
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  // Finishing flushes the last bytes and stores the final pointer and size in `out`, so the copy
  // below has to come after it.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::string(reinterpret_cast<const char*>(out.data), out.size);
}

}  // namespace

std::string JpegBytes(int w, int h, const std::uint8_t* sample, const JpegSetup& setup) {
  return EncodeJpeg(w, h, setup, [&](int, JSAMPLE* row) {
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < setup.components; ++c) row[x * setup.components + c] = sample[c];
  });
}

std::string JpegQuadrants(int w, int h, const std::uint8_t (&rgb)[4][3]) {
  return EncodeJpeg(w, h, {}, [&](int y, JSAMPLE* row) {
    // The index is 2 for the lower half plus 1 for the right half: in a 16 x 16 picture, pixel
    // (10, 3) takes rgb[1]. With an odd size the right and lower parts get the extra pixel.
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) row[x * 3 + c] = rgb[(y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)][c];
  });
}

std::string WithApp1(const std::string& jpeg, const std::string& data) {
  // The length field counts its own two bytes, so the data may be at most 65533 bytes. 300 bytes
  // give 302, written 01 2E.
  const std::size_t length = data.size() + 2;
  if (length > 0xFFFF) throw std::invalid_argument("too long for one marker");
  std::string marker = "\xFF\xE1";
  marker += static_cast<char>(length >> 8);
  marker += static_cast<char>(length & 0xFF);
  // The first two bytes are the start marker, which must stay in front.
  return jpeg.substr(0, 2) + marker + data + jpeg.substr(2);
}

std::string ExifWithOrientation(int orientation, bool bigEndian) {
  auto u16 = [&](std::string& out, unsigned v) {
    const char a = static_cast<char>(v & 0xFF), b = static_cast<char>(v >> 8);
    out += bigEndian ? b : a;
    out += bigEndian ? a : b;
  };
  // The halves swap along with the bytes inside them: 8 is written 08 00 00 00 or, big-endian, 00
  // 00 00 08.
  auto u32 = [&](std::string& out, std::uint32_t v) {
    u16(out, bigEndian ? v >> 16 : v & 0xFFFF);
    u16(out, bigEndian ? v & 0xFFFF : v >> 16);
  };
  // The explicit lengths keep the zero byte, at which a plain literal would stop or be cut.
  std::string tiff = bigEndian ? std::string("MM\0*", 4) : std::string("II*\0", 4);
  u32(tiff, 8);  // the first directory follows the header
  u16(tiff, 3);
  // TIFF wants the entries of a directory in ascending order of tag.
  const unsigned tags[3][2] = {{0x010F, 0}, {0x0112, static_cast<unsigned>(orientation)}, {0x011A, 72}};
  for (const auto& [tag, value] : tags) {
    u16(tiff, tag);
    u16(tiff, 3);  // SHORT
    u32(tiff, 1);
    // An entry has four bytes for its value. A SHORT fills the first two in either byte order, so
    // the padding follows it.
    u16(tiff, value);
    u16(tiff, 0);
  }
  u32(tiff, 0);  // no next directory
  return std::string("Exif\0\0", 6) + tiff;
}

std::string WithJpegSize(std::string jpeg, int w, int h) {
  // Markers from the start: FF C0 to C2 are the frame headers that carry the size.
  for (std::size_t at = 2; at + 9 < jpeg.size();) {
    // `at` stands on the FF of a marker, with the two length bytes behind its code. The loop
    // starts at 2 to skip the start marker, which has no length.
    const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
    const std::size_t length = (static_cast<unsigned char>(jpeg[at + 2]) << 8) |
                               static_cast<unsigned char>(jpeg[at + 3]);
    if (marker >= 0xC0 && marker <= 0xC2) {
      // After the length comes one byte of precision, then height before width, both high byte
      // first: a height of 300 becomes 01 2C.
      jpeg[at + 5] = static_cast<char>(h >> 8), jpeg[at + 6] = static_cast<char>(h);
      jpeg[at + 7] = static_cast<char>(w >> 8), jpeg[at + 8] = static_cast<char>(w);
      return jpeg;
    }
    // The length leaves out the two marker bytes: a segment of length 16 at offset 2 leads to
    // offset 20.
    at += 2 + length;
  }
  throw std::invalid_argument("no frame header");
}

std::string WithRepeatedScans(const std::string& jpeg, int times) {
  const std::size_t firstScan = jpeg.find("\xFF\xDA");
  // Inside coded data an FF byte is followed by 00, so no scan's data can pass for the end marker.
  const std::size_t end = jpeg.rfind("\xFF\xD9");
  if (firstScan == std::string::npos || end == std::string::npos || end < firstScan)
    throw std::invalid_argument("no scans");
  std::string out = jpeg.substr(0, firstScan);
  // Tables standing between the scans are repeated with them. With `times` at 0 or less, the
  // header and end marker remain without any scan.
  for (int i = 0; i < times; ++i) out += jpeg.substr(firstScan, end - firstScan);
  return out + jpeg.substr(end);
}

std::string PngBytes(int w, int h, const std::uint8_t rgba[4]) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = rgba[i % 4];
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // Without a buffer the call just reports the size needed; the second call writes. A row stride
  // of 0 means tightly packed rows.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr))
    throw std::runtime_error(image.message);
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr))
    throw std::runtime_error(image.message);
  bytes.resize(size);
  return bytes;
}

std::string PngHeaderOnly(std::uint32_t w, std::uint32_t h) {
  std::string ihdr;
  PutBigEndian(ihdr, w);
  PutBigEndian(ihdr, h);
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace
  // The checksums are right, so the damage shows when the IDAT is inflated: it holds a two-byte
  // zlib header and nothing more. The file is 59 bytes whatever size it declares.
  return "\x89PNG\r\n\x1a\n" + Chunk("IHDR", ihdr) + Chunk("IDAT", std::string("\x78\x9c", 2)) +
         Chunk("IEND", "");
}

namespace {

// libpng's writer into memory; errors end in an exception after the jump back.
struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::string bytes;
  std::string error;
  PngWriter() {
    // libpng keeps `this` for both callbacks, so the object must not move. The error handler may
    // not return: it saves the message, then jumps to the setjmp in PngPattern.
    png = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, [](png_structp p, png_const_charp m) {
      static_cast<PngWriter*>(png_get_error_ptr(p))->error = m;
      png_longjmp(p, 1);
    }, nullptr);
    info = png_create_info_struct(png);
    png_set_write_fn(png, this, [](png_structp p, png_bytep data, png_size_t n) {
      static_cast<PngWriter*>(png_get_io_ptr(p))->bytes.append(reinterpret_cast<const char*>(data), n);
    }, nullptr);
  }
  ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

int Channels(int colorType) {
  switch (colorType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    // Grey has one sample per pixel, and so has a palette picture, whose sample is an index.
    default: return 1;
  }
}

// Row `y` of the pattern as packed samples of the given depth.
std::vector<png_byte> PatternRow(int w, int y, const PngSetup& s) {
  const int channels = Channels(s.colorType);
  // Palette indices stop at 15 even at depth 8, because PngPattern writes no more than 16 entries.
  const int maxValue = s.colorType == 3 ? std::min(15, (1 << s.bitDepth) - 1) : (1 << s.bitDepth) - 1;
  // Rounded up to whole bytes: 9 one-bit samples take 2.
  std::vector<png_byte> row((static_cast<std::size_t>(w) * channels * s.bitDepth + 7) / 8);
  for (int x = 0; x < w; ++x) {
    for (int c = 0; c < channels; ++c) {
      // The unsigned product wraps, mixing the coordinates; the remainder keeps the value within 0
      // to maxValue.
      const unsigned v = static_cast<unsigned>((x * 37 + y * 91 + c * 53) * 2654435761u >> 8) % (maxValue + 1u);
      const std::size_t bit = (static_cast<std::size_t>(x) * channels + c) * s.bitDepth;
      if (s.bitDepth == 16) {
        row[bit / 8] = static_cast<png_byte>(v >> 8);
        row[bit / 8 + 1] = static_cast<png_byte>(v);
      } else {
        // Samples fill a byte from its high end: at depth 2 the second one starts at bit 2 and
        // shifts left by 8 - 2 - 2 = 4. The OR keeps the samples already in that byte.
        row[bit / 8] |= static_cast<png_byte>(v << (8 - s.bitDepth - bit % 8));
      }
    }
  }
  return row;
}

}  // namespace

std::string PngPattern(int w, int h, const PngSetup& s) {
  PngWriter writer;
  // Has to come before the libpng calls that follow, since their errors land here with
  // writer.error filled in.
  if (setjmp(png_jmpbuf(writer.png))) throw std::runtime_error("cannot write the PNG: " + writer.error);
  png_set_IHDR(writer.png, writer.info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h),
               s.bitDepth, s.colorType, s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (s.colorType == 3) {
    const int entries = std::min(16, 1 << s.bitDepth);
    png_color palette[16];
    png_byte alpha[16];
    // With 16 entries alpha runs from 0 to 15 * 17 = 255, so the first is fully transparent and
    // the last opaque.
    for (int i = 0; i < entries; ++i) {
      palette[i] = {static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i * 13), static_cast<png_byte>(i * 7)};
      alpha[i] = static_cast<png_byte>(i * 17);
    }
    png_set_PLTE(writer.png, writer.info, palette, entries);
    if (s.transparentColour) png_set_tRNS(writer.png, writer.info, alpha, entries, nullptr);
  } else if (s.transparentColour) {
    png_color_16 see{};
    // Without a palette, tRNS names one exact colour. The value 1 fits every depth, and setting
    // all fields serves grey and RGB alike.
    see.gray = see.red = see.green = see.blue = 1;
    png_set_tRNS(writer.png, writer.info, nullptr, 0, &see);
  }
  if (s.gamma) png_set_gAMA(writer.png, writer.info, *s.gamma);
  if (s.srgb) png_set_sRGB(writer.png, writer.info, PNG_sRGB_INTENT_PERCEPTUAL);
  std::vector<std::vector<png_byte>> rows;
  std::vector<png_bytep> pointers;
  for (int y = 0; y < h; ++y) rows.push_back(PatternRow(w, y, s));
  // Pointers are collected once all rows exist; `rows` must then live until the write is done.
  for (auto& row : rows) pointers.push_back(row.data());
  png_set_rows(writer.png, writer.info, pointers.data());
  png_write_png(writer.png, writer.info, PNG_TRANSFORM_IDENTITY, nullptr);
  return writer.bytes;
}

std::string WithChunksAfterHeader(const std::string& png, const std::string& type,
                                  const std::string& data, int copies) {
  // 33 bytes. IHDR must stay the first chunk, so this is the earliest place for another.
  constexpr std::size_t kAfterHeader = 8 + 4 + 4 + 13 + 4;  // signature and IHDR
  std::string chunks;
  const std::string one = Chunk(type, data);
  for (int i = 0; i < copies; ++i) chunks += one;
  return png.substr(0, kAfterHeader) + chunks + png.substr(kAfterHeader);
}

std::string ZtxtOfZeros(std::size_t inflated) {
  const std::string text(inflated, '0');
  // compressBound gives the worst case, so the buffer cannot be too small; compress2 then replaces
  // `size` with the length used.
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string packed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                static_cast<uLong>(text.size()), Z_BEST_COMPRESSION) != Z_OK)
    throw std::runtime_error("cannot compress");
  packed.resize(size);
  // Nine bytes: the keyword, its terminating zero, and a zero for the deflate method.
  return std::string("Comment\0\0", 9) + packed;
}

}  // namespace tolvane::testing
