// The floor of a recording's memory at one screen size: the screen's pixels, held once, and the
// lossless encoding of the first frame, which is the whole screen. Any recorder of this format
// needs both; measure it from outside (/usr/bin/time -f %M) beside the recorder at the same size.
//
//   tolvane_recordfloor WIDTHxHEIGHT
#include <cstdio>
#include <cstdint>

#include "platform/media/sample_desktop.h"
#include "platform/media/webp_anim.h"

namespace {

// Counts the bytes and keeps none of them.
class CountingSink final : public tolvane::media::ByteSink {
 public:
  void Append(const std::uint8_t*, std::size_t size) override { bytes += size; }
  void WriteAt(std::uint64_t, const std::uint8_t*, std::size_t) override {}
  std::uint64_t bytes = 0;
};

}  // namespace

int main(int argc, char** argv) {
  int w = 0, h = 0;
  if (argc != 2 || std::sscanf(argv[1], "%dx%d", &w, &h) != 2 || w < 1 || h < 1) {
    std::fprintf(stderr, "usage: tolvane_recordfloor WIDTHxHEIGHT\n");
    return 2;
  }
  const auto screen = tolvane::media::DrawSampleDesktop(w, h);
  CountingSink sink;
  tolvane::media::WebPAnimation animation(w, h, sink);
  animation.Add(*screen, {0, 0, w, h}, 0);
  animation.Finish(28);
  std::printf("%dx%d: one frame, %llu bytes\n", w, h, static_cast<unsigned long long>(sink.bytes));
  return 0;
}
