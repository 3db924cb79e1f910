#include "platform/linux/preview_rule.h"

#include <algorithm>

namespace tolvane::platform::xss {

namespace {

ScreenArea Overlap(const ScreenArea& a, const ScreenArea& b) {
  const int left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  const int right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
  if (right <= left || bottom <= top) return {};
  return {left, top, right - left, bottom - top};
}

long long Area(const ScreenArea& a) { return static_cast<long long>(a.width) * a.height; }

// Covered when at least 9/10 of the monitor's width and of its height: a saver's window minus
// a panel still is one, and the largest preview measured is 2/3 of its monitor.
bool Covers(const ScreenArea& part, const ScreenArea& monitor) {
  return 10LL * part.width >= 9LL * monitor.width && 10LL * part.height >= 9LL * monitor.height;
}

}  // namespace

bool IsPreviewWindow(const ScreenArea& window, const std::vector<ScreenArea>& monitors) {
  if (monitors.empty()) return false;
  const ScreenArea* home = nullptr;
  ScreenArea shown;
  for (const ScreenArea& m : monitors) {
    const ScreenArea o = Overlap(window, m);
    if (Area(o) > Area(shown)) home = &m, shown = o;
  }
  if (home) return !Covers(shown, *home);
  return std::none_of(monitors.begin(), monitors.end(), [&](const ScreenArea& m) { return Covers(window, m); });
}

}  // namespace tolvane::platform::xss
