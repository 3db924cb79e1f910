#include "platform/media/png_frames.h"

#include <zlib.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace tolvane::media {

namespace {

void PutBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void PutType(std::vector<std::uint8_t>& out, const char (&type)[5]) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(type[i]));
}

// The CRC of a chunk whose type starts at `typeAt` and whose data runs to the end.
void PutCrc(std::vector<std::uint8_t>& out, std::size_t typeAt) {
  PutBe32(out, static_cast<std::uint32_t>(crc32(0, out.data() + typeAt, static_cast<uInt>(out.size() - typeAt))));
}

void PutChunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::vector<std::uint8_t>& data) {
  PutBe32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t typeAt = out.size();
  PutType(out, type);
  out.insert(out.end(), data.begin(), data.end());
  PutCrc(out, typeAt);
}

// One compressor per thread, reset for every tile: a small hash table makes the reset cheap.
class Packer {
 public:
  Packer() {
    if (deflateInit2(&z_, 1, Z_DEFLATED, -15, 1, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::runtime_error("cannot start the PNG compressor");
  }
  ~Packer() { deflateEnd(&z_); }
  Packer(const Packer&) = delete;
  Packer& operator=(const Packer&) = delete;

  // Raw deflate of `raw` on its own, ended by a full flush so that pieces join into one stream.
  void Pack(const std::vector<std::uint8_t>& raw, std::vector<std::uint8_t>& out) {
    deflateReset(&z_);
    out.resize(deflateBound(&z_, static_cast<uLong>(raw.size())) + 16);
    z_.next_in = const_cast<Bytef*>(raw.data());
    z_.avail_in = static_cast<uInt>(raw.size());
    z_.next_out = out.data();
    z_.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z_, Z_FULL_FLUSH) != Z_OK || z_.avail_in != 0) throw std::runtime_error("PNG compression failed");
    out.resize(out.size() - z_.avail_out);
  }

 private:
  z_stream z_{};
};

}  // namespace

PngFrameEncoder::PngFrameEncoder(int width, int height)
    : width_(width), height_(height), tilesPerRow_((width + TileColumns - 1) / TileColumns),
      tiles_(static_cast<std::size_t>(tilesPerRow_) * static_cast<std::size_t>(std::max(0, height))) {}

void PngFrameEncoder::Invalidate(const Rect& changed) {
  const Rect r = changed.Intersected({0, 0, width_, height_});
  if (r.Empty()) return;
  // Up filters each pixel against the one above it: the row below the change changes too.
  const int first = r.left / TileColumns, last = (r.right - 1) / TileColumns;
  for (int y = r.top; y < std::min(r.bottom + 1, height_); ++y)
    for (int t = first; t <= last; ++t) tiles_[static_cast<std::size_t>(y) * tilesPerRow_ + t].valid = false;
}

void PngFrameEncoder::EncodeStale(const Bitmap& frame) {
  std::vector<std::size_t> stale;
  for (std::size_t i = 0; i < tiles_.size(); ++i)
    if (!tiles_[i].valid) stale.push_back(i);
  auto encode = [&](std::size_t from, std::size_t step) {
    Packer packer;
    std::vector<std::uint8_t> raw;
    for (std::size_t k = from; k < stale.size(); k += step) {
      const std::size_t i = stale[k];
      const int y = static_cast<int>(i / static_cast<std::size_t>(tilesPerRow_));
      const int t = static_cast<int>(i % static_cast<std::size_t>(tilesPerRow_));
      const int x0 = t * TileColumns, x1 = std::min(width_, x0 + TileColumns);
      // A row's bytes: its filter type (2, Up) first, then R, G, B less the pixel above.
      raw.clear();
      if (t == 0) raw.push_back(2);
      const Pixel* row = frame.Row(y);
      const Pixel* above = y > 0 ? frame.Row(y - 1) : nullptr;
      for (int x = x0; x < x1; ++x) {
        const Pixel p = row[x], up = above ? above[x] : 0;
        raw.push_back(static_cast<std::uint8_t>(RedOf(p) - RedOf(up)));
        raw.push_back(static_cast<std::uint8_t>(GreenOf(p) - GreenOf(up)));
        raw.push_back(static_cast<std::uint8_t>(BlueOf(p) - BlueOf(up)));
      }
      Tile& tile = tiles_[i];
      tile.adler = static_cast<std::uint32_t>(adler32(1, raw.data(), static_cast<uInt>(raw.size())));
      tile.rawBytes = static_cast<std::uint32_t>(raw.size());
      packer.Pack(raw, tile.packed);
      tile.valid = true;
    }
  };
  // Many tiles (the first frame, a change across the screen) are compressed in parallel.
  const int threads = static_cast<int>(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 16));
  const int workers = std::clamp(static_cast<int>(stale.size() / 256), 1, threads);
  if (workers == 1) return encode(0, 1);
  std::vector<std::thread> pool;
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(workers));
  for (int k = 0; k < workers; ++k)
    pool.emplace_back([&, k] {
      try {
        encode(static_cast<std::size_t>(k), static_cast<std::size_t>(workers));
      } catch (...) {
        failures[static_cast<std::size_t>(k)] = std::current_exception();
      }
    });
  for (std::thread& t : pool) t.join();
  for (auto& f : failures)
    if (f) std::rethrow_exception(f);
}

const std::vector<std::uint8_t>& PngFrameEncoder::Encode(const Bitmap& frame, const Rect& changed) {
  if (frame.Width() != width_ || frame.Height() != height_) throw std::runtime_error("a frame of another size");
  Invalidate(changed);
  EncodeStale(frame);

  std::size_t data = 2 + 2 + 4;
  for (const Tile& t : tiles_) data += t.packed.size();
  if (data > 0x7FFFFFFFu) throw std::runtime_error("the frame is too large for one PNG chunk");
  std::vector<std::uint8_t>& out = file_;
  out.clear();
  out.reserve(8 + 25 + 12 + data + 12);
  static const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out.insert(out.end(), std::begin(signature), std::end(signature));
  std::vector<std::uint8_t> header;
  PutBe32(header, static_cast<std::uint32_t>(width_));
  PutBe32(header, static_cast<std::uint32_t>(height_));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, filtered by row, not interlaced
  PutChunk(out, "IHDR", header);
  // One IDAT: the zlib header, every tile's deflate pieces, an empty final block, the Adler-32.
  PutBe32(out, static_cast<std::uint32_t>(data));
  const std::size_t typeAt = out.size();
  PutType(out, "IDAT");
  out.insert(out.end(), {0x78, 0x01});
  std::uint32_t adler = 1;
  for (const Tile& t : tiles_) {
    out.insert(out.end(), t.packed.begin(), t.packed.end());
    adler = static_cast<std::uint32_t>(adler32_combine(adler, t.adler, static_cast<z_off_t>(t.rawBytes)));
  }
  out.insert(out.end(), {0x03, 0x00});  // a final fixed-Huffman block holding nothing
  PutBe32(out, adler);
  PutCrc(out, typeAt);
  PutChunk(out, "IEND", {});
  return file_;
}

}  // namespace tolvane::media
