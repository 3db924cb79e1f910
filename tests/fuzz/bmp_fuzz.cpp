// The BMP reader, on any bytes: a bitmap of the size the header gives, or BmpError.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/bmp.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const auto bitmap = tolvane::DecodeBmp(std::span<const std::uint8_t>(data, size));
    tolvane::fuzz::Require(bitmap && bitmap->Width() > 0 && bitmap->Height() > 0,
                           "a decoded bitmap without pixels");
    // Touch every pixel, so a short buffer shows under the address sanitizer.
    std::uint32_t sum = 0;
    for (int y = 0; y < bitmap->Height(); ++y)
      for (int x = 0; x < bitmap->Width(); ++x) sum += bitmap->At(x, y);
    (void)sum;
  } catch (const tolvane::BmpError&) {
  }
  return 0;
}
