// The PNG files of a recording's frames, made fast: each frame's rows are cut into tiles of
// columns, and a tile is compressed again only when the frame changed it; an unchanged tile's
// compressed bytes are reused. Every file is a complete 8-bit RGB PNG (one zlib stream whose
// pieces are joined on byte boundaries, rows filtered with Up), so any reader decodes exactly
// the frame's pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/raster/raster.h"

namespace tolvane::media {

class PngFrameEncoder {
 public:
  PngFrameEncoder(int width, int height);

  // The whole file for `frame`, valid until the next call; `changed` covers every pixel that
  // differs from the frame encoded before (the first frame is encoded whole whatever it says).
  const std::vector<std::uint8_t>& Encode(const Bitmap& frame, const Rect& changed);

  static constexpr int TileColumns = 512;

 private:
  struct Tile {
    std::vector<std::uint8_t> packed;  // raw deflate, ending on a byte boundary, not final
    std::uint32_t adler = 1;           // of the tile's filtered bytes
    std::uint32_t rawBytes = 0;
    bool valid = false;
  };
  void Invalidate(const Rect& changed);
  void EncodeStale(const Bitmap& frame);

  int width_, height_, tilesPerRow_;
  std::vector<Tile> tiles_;  // row by row, left to right: the order of the stream
  std::vector<std::uint8_t> file_;  // kept, so that its pages are not fresh for every frame
};

}  // namespace tolvane::media
