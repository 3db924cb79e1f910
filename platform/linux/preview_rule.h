// Whether a window handed to the hack is a preview, drawn with the utensils at one third as /p
// draws them, or a saver's window, drawn full size. Hosts' saver windows each cover a monitor
// (xscreensaver's, one per monitor; MATE's; a locker's); previews lie inside a settings window
// (xscreensaver-settings' box: 725x407 at its smallest on 1280x800 and on 1920x1080, up to
// 784x440 and 1282x720 with the dialog filling the screen). So the rule is coverage: full size
// when the window covers (nearly) the whole of the monitor it lies on, else a preview.
// Pure: places in device pixels on the root, no toolkit and no X calls.
#pragma once

#include <vector>

namespace tolvane::platform::xss {

struct ScreenArea {
  int x = 0, y = 0, width = 0, height = 0;
};

// `window` and `monitors` on the root. The monitor is the one the window overlaps most; a
// window on none (its place unknown) is compared by size with each monitor. No monitor known:
// full size.
bool IsPreviewWindow(const ScreenArea& window, const std::vector<ScreenArea>& monitors);

}  // namespace tolvane::platform::xss
