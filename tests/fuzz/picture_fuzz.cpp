// The desktop-picture loader (PNG and JPEG) on any bytes: a picture of the size its header gave
// (turned as its Exif orientation says) and within the loader's limit, or one refusal. Built once per format; each build
// keeps to inputs of its own format so its corpus stays on topic.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/media/image_io.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

#if defined(TOLVANE_FUZZ_PNG)
constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
#else
constexpr std::string_view kSignature("\xFF\xD8\xFF", 3);
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.substr(0, kSignature.size()) != kSignature) return 0;
  const auto file = tolvane::fuzz::ScratchDirectory() / "picture";
  tolvane::fuzz::WriteFile(file, bytes);
  int headerW = 0, headerH = 0;
  try {
    // Every size the loader accepts is decoded, up to its own limit: scripts/fuzz.sh gives these
    // targets a memory cap of their own, so a cost beyond what that size may take is a finding.
    const auto picture = tolvane::media::LoadImage(file, [&](int w, int h) { headerW = w, headerH = h; });
    tolvane::fuzz::Require(picture->Width() == headerW && picture->Height() == headerH,
                           "a picture of another size than its header");
    tolvane::fuzz::Require(static_cast<long long>(headerW) * headerH <= tolvane::media::MaxImagePixels,
                           "a picture larger than the loader's limit");
    // Wanted smaller (by a factor the input picks), it comes between that size and its own.
    const int k = 1 + data[size - 1] % 8;
    const tolvane::media::MinimumSize atLeast{std::max(1, headerW / k), std::max(1, headerH / k)};
    const auto shrunk = tolvane::media::LoadImage(file, {}, atLeast);
    tolvane::fuzz::Require(shrunk->Width() >= atLeast.width && shrunk->Height() >= atLeast.height &&
                               shrunk->Width() <= headerW && shrunk->Height() <= headerH,
                           "a picture decoded smaller than wanted, or larger than it is");
  } catch (const std::runtime_error& e) {
    tolvane::fuzz::Require(std::strchr(e.what(), '\n') == nullptr, "a refusal of more than one line");
  }
  return 0;
}
