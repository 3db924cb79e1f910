// The page's side of platform/web for native tests: a page clock that moves only when the program
// waits (or, by `drawMs`, as each frame is put on the canvas), scripted events, and the canvas.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/web/web_page.h"

namespace tolvane::page::fake {

struct TimedEvent {
  double at;  // page milliseconds
  Event event;
};

struct Page {
  double now = 1000;
  double drawMs = 0;                // page time each frame's drawing takes
  double timerLateMs = 1.5;         // how late a timed wait ends, as browsers' timers are
  std::deque<TimedEvent> scripted;  // in order of time
  std::deque<Event> queue;
  std::vector<std::uint8_t> canvas;
  int width = 0, height = 0;
  std::vector<double> presentedAt;  // page time of each frame's end
  int frames = 0;
  std::vector<std::string> lines;
  std::map<std::string, std::string> storage;
  bool storageWorks = true;
};

// The page the functions of web_page.h use; fresh for every test.
Page& Current();
void Reset();

}  // namespace tolvane::page::fake
