// What the frame loop alone costs on this platform: the saver's full-screen form, one
// sprite-sized rectangle copied and presented each frame, and the animation's wait for the
// frame's end (sleeping on the message queue, pumping it after the sleep and once more after the
// deadline), at the default FrameDelay, with none of the utensils' drawing. Under Wine this is
// the part of the saver's CPU that the system's own message and window machinery takes.
// Usage: tolvane_win32_floor [seconds] [frame ms]
#include <cstdio>
#include <cstdlib>

#include "engine/raster/raster.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_api.h"
#include "platform/win32/bench/process_cpu.h"

namespace {

using namespace tolvane;
using platform::win32::ProcessCpuSeconds;

struct NoEvents : platform::FormEvents {};

// As the animation waits: sleep until an event or the deadline, pump, and pump once more.
void WaitUntil(platform::win32::Win32Platform& win, std::int32_t deadline) {
  while (static_cast<std::int32_t>(static_cast<std::uint32_t>(deadline) -
                                   static_cast<std::uint32_t>(win.GetTickCount())) > 0) {
    win.WaitForEvent(deadline);
    win.DoEvents();
  }
  win.DoEvents();
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  const int frameMs = argc > 2 ? std::atoi(argv[2]) : 28;
  platform::win32::Win32Platform win;
  const auto pacing = win.FinePacing();
  NoEvents events;
  auto form = win.CreateForm(platform::FormKind::FullScreen, events);
  form->Move(0, 0, win.Width(), win.Height());
  form->Show();
  win.DoEvents();
  Bitmap sprite(68, 100);  // the Spoon Stir's box at full size, as it moves by 3 pixels
  sprite.Fill(MakePixel(200, 120, 40));
  Surface from;
  from.Select(&sprite);
  const int w = form->hdc().Width() - sprite.Width(), h = form->hdc().Height() - sprite.Height();
  const std::int32_t start = win.GetTickCount();
  const double cpu0 = ProcessCpuSeconds();
  int frames = 0;
  while (form->Loaded() && win.GetTickCount() - start < seconds * 1000) {
    const std::int32_t t0 = win.GetTickCount();
    BitBlt(form->hdc(), (3 * frames) % w, (frames / 100 * 37) % h, sprite.Width(), sprite.Height(),
           from, 0, 0, SRCCOPY);
    form->Refresh();
    WaitUntil(win, t0 + frameMs);
    ++frames;
  }
  const double wall = (win.GetTickCount() - start) / 1000.0;
  std::printf("frames %d in %.1f s of %d ms: CPU %.2f %% of one core\n", frames, wall, frameMs,
              100.0 * (ProcessCpuSeconds() - cpu0) / wall);
  from.Select(nullptr);
  form->RequestUnload();
  return 0;
}
