// The bridge to the page's script (page.js): every call the backend makes of JavaScript.
// Wait is the one that suspends: Asyncify unwinds the program's stack, the browser runs its event
// loop (input, painting, timers), and the stack is rewound when the wait is over.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/raster/raster.h"

namespace tolvane::page {

enum EventType : std::int32_t {
  NoEvent = 0,
  MouseMove = 1,
  MouseDown = 2,  // a: button
  KeyDown = 3,    // a: key code
  Restart = 4,    // a new run is wanted: another size, picture or mode
  Speed = 5,      // a: the speed control's value
  Frequency = 6,  // a: UtensilKind, b: the control's value
  Close = 7,      // the page closed the saver's window (full screen left by the browser)
};

struct Event {
  std::int32_t type = NoEvent, a = 0, b = 0;
};

// What the page wants of the next run. -1 marks a value it leaves open.
struct RunRequest {
  std::int32_t width = 0, height = 0, magnification = 1, fullScreen = 0;
  std::int32_t hasSeed = 0;
  std::uint32_t seed = 0;
  std::int32_t frames = -1;
  std::int32_t cursorX = -1, cursorY = -1;
  std::int32_t speed = -1;
  std::array<std::int32_t, 7> freqs{-1, -1, -1, -1, -1, -1, -1};
};

bool NextEvent(Event& e);
bool EventWaiting();
// Returns after `ms` milliseconds or as soon as an event waits, whichever is first; a negative
// `ms` waits for an event alone.
void Wait(double ms);
double Now();  // milliseconds, the page's monotonic clock

RunRequest NextRun();
// The user's picture scaled to cover the bitmap; false where the page has none (the sample).
bool FillPicture(Bitmap& desktop);
// Draws that rectangle of `rgba` (width x height pixels) onto the page's canvas.
void Present(const std::uint8_t* rgba, int width, int height, const Rect& r);
void FrameShown(int frames);
void CursorHidden(bool hidden);
// The run is over: 0 for a new one at once, 1 stopped at its frame count, 2 the saver closed.
void RunEnded(int how);
void ShowSettings(int speed, const std::array<std::int32_t, 7>& freqs);
void ShowLine(const std::string& line);

std::optional<std::string> StorageGet(const std::string& key);
bool StorageSet(const std::string& key, const std::string& value);

}  // namespace tolvane::page
