// Draws the sprite bitmaps and the icon into a folder (res/ of the source tree by default),
// plus a contact sheet PNG to look at the art without a viewer for BMPs. With --icons it draws
// only the icon, as one PNG per size of the desktop's icon theme (the Linux install).
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "files.h"
#include "icon.h"
#include "utensils.h"

namespace spritegen {
namespace {

std::string Numbered(int id, const std::string& name) {
  char prefix[8];
  std::snprintf(prefix, sizeof prefix, "%02d-", id);
  return prefix + name + ".bmp";
}

// All sprites side by side on a checkered ground, at four times their size.
RgbaImage ContactSheet(const std::vector<SpriteArt>& sprites) {
  constexpr int zoom = 4, gap = 8;
  int width = gap, height = 0;
  for (const auto& s : sprites) {
    width += s.art.Width() * zoom + gap;
    if (s.art.Height() > height) height = s.art.Height();
  }
  RgbaImage sheet{width, height * zoom + 2 * gap, {}};
  sheet.pixels.resize(static_cast<std::size_t>(sheet.width) * sheet.height);
  for (int y = 0; y < sheet.height; ++y)
    for (int x = 0; x < sheet.width; ++x) {
      const std::uint8_t v = ((x / 16 + y / 16) % 2) ? 200 : 230;
      sheet.At(x, y) = {v, v, v, 255};
    }
  int left = gap;
  for (const auto& s : sprites) {
    for (int y = 0; y < s.art.Height() * zoom; ++y)
      for (int x = 0; x < s.art.Width() * zoom; ++x) {
        const Cell& c = s.art.At(x / zoom, y / zoom);
        if (c.piece != kEmpty) sheet.At(left + x, gap + y) = {c.colour.r, c.colour.g, c.colour.b, 255};
      }
    left += s.art.Width() * zoom + gap;
  }
  return sheet;
}

int Generate(const std::string& dir, const std::string& sheet) {
  const auto sprites = DrawUtensils();
  for (std::size_t i = 0; i < sprites.size(); ++i) {
    const int maskId = 2 + 2 * static_cast<int>(i);
    WriteFile(dir + "/" + Numbered(maskId, sprites[i].name + "-mask"), MaskBmp(sprites[i].art));
    WriteFile(dir + "/" + Numbered(maskId + 1, sprites[i].name), ImageBmp(sprites[i].art));
  }
  WriteFile(dir + "/tolvane.ico", IconFile(DrawIcons({16, 24, 32, 48, 256})));
  if (!sheet.empty()) WriteFile(sheet, PngFile(ContactSheet(sprites)));
  return 0;
}

// tolvane-16.png to tolvane-256.png, with transparency.
int GenerateThemeIcons(const std::string& dir) {
  const std::vector<int> sizes{16, 22, 24, 32, 48, 64, 128, 256};
  const auto icons = DrawIcons(sizes);
  for (std::size_t i = 0; i < sizes.size(); ++i)
    WriteFile(dir + "/tolvane-" + std::to_string(sizes[i]) + ".png", RgbaPngFile(icons[i]));
  return 0;
}

}  // namespace
}  // namespace spritegen

int main(int argc, char** argv) {
  const bool icons = argc == 3 && std::string(argv[1]) == "--icons";
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: spritegen OUTPUT-FOLDER [CONTACT-SHEET.png]\n"
                         "       spritegen --icons OUTPUT-FOLDER\n");
    return 2;
  }
  try {
    if (icons) return spritegen::GenerateThemeIcons(argv[2]);
    return spritegen::Generate(argv[1], argc == 3 ? argv[2] : "");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "spritegen: %s\n", e.what());
    return 1;
  }
}
