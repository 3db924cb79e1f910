/*
 * Implements the page functions over one global Page, so a test scripts events and settings there,
 * runs the program, then reads back the canvas, times and lines. Events move from the script to
 * the queue once the clock reaches them, and NextEvent takes them from there. Only Wait and
 * Present advance the clock, so runs don't depend on real time.
 */
#include "tests/platform/web/fake_page.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tolvane::page {

namespace fake {
namespace {
Page page;
}
Page& Current() { return page; }
// Assigns in place, so references from Current() stay valid.
void Reset() { page = Page{}; }
}  // namespace fake

using fake::Current;

namespace {
// Only the front is checked, so an event scripted out of time order is held up by a later one
// before it.
void DeliverDue() {
  auto& p = Current();
  while (!p.scripted.empty() && p.scripted.front().at <= p.now) {
    p.queue.push_back(p.scripted.front().event);
    p.scripted.pop_front();
  }
}
}  // namespace

bool NextEvent(Event& e) {
  auto& p = Current();
  DeliverDue();
  if (p.queue.empty()) return false;
  e = p.queue.front();
  p.queue.pop_front();
  return true;
}

bool EventWaiting() {
  DeliverDue();
  return !Current().queue.empty();
}

void Wait(double ms) {
  auto& p = Current();
  if (EventWaiting()) return;
  const double next = p.scripted.empty() ? 1e300 : p.scripted.front().at;
  if (ms < 0 && p.scripted.empty()) throw std::logic_error("the program waits for an event that never comes");
  // From 1000, a 10 ms wait with 1.5 ms lateness ends at 1011.5, or at 1007 if an event is due
  // then.
  p.now = ms < 0 ? next : std::min(p.now + ms + p.timerLateMs, std::max(p.now, next));
  DeliverDue();
}

double Now() { return Current().now; }

RunRequest NextRun() { return {}; }
bool FillPicture(Bitmap&) { return false; }

void Present(const std::uint8_t* rgba, int width, int height, const Rect& r) {
  auto& p = Current();
  p.now += p.drawMs;
  if (p.width != width || p.height != height) {
    p.width = width, p.height = height;
    p.canvas.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
  }
  // Copies only the rows of r, leaving earlier pixels elsewhere; r must lie within the frame.
  for (int y = r.top; y < r.bottom; ++y) {
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(r.left)) * 4;
    std::memcpy(p.canvas.data() + at, rgba + at, static_cast<std::size_t>(r.Width()) * 4);
  }
}

void FrameShown(int frames) {
  auto& p = Current();
  p.frames = frames;
  p.presentedAt.push_back(p.now);
}

void CursorHidden(bool) {}
void RunEnded(int) {}
void ShowSettings(int, const std::array<std::int32_t, 7>&) {}
void ShowLine(const std::string& line) { Current().lines.push_back(line); }

std::optional<std::string> StorageGet(const std::string& key) {
  auto& s = Current().storage;
  auto it = s.find(key);
  if (it == s.end()) return std::nullopt;
  return it->second;
}

bool StorageSet(const std::string& key, const std::string& value) {
  // A refused write leaves any earlier value readable.
  if (!Current().storageWorks) return false;
  Current().storage[key] = value;
  return true;
}

}  // namespace tolvane::page
