// The keyboard and pointer grabs of the full-screen saver: while they are held, no key or
// click reaches another window and the window manager's shortcuts do nothing; every event
// comes to the saver's window, which counts moves and clicks as before.
// Linux/X11 only, on any xcb connection.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace tolvane::platform::x11 {

class InputGrab {
 public:
  InputGrab(xcb_connection_t* connection, xcb_window_t window) : c_(connection), window_(window) {}
  ~InputGrab();
  InputGrab(const InputGrab&) = delete;
  InputGrab& operator=(const InputGrab&) = delete;

  // Grabs both, trying again while another client holds one, until `patience` runs out.
  // Empty when both are held; else what could not be had, as a phrase for a person.
  std::optional<std::string> Acquire(std::chrono::milliseconds patience);

 private:
  bool GrabKeyboard();
  bool GrabPointer();

  xcb_connection_t* c_;
  xcb_window_t window_;
  bool keyboard_ = false, pointer_ = false;
  std::uint8_t lastStatus_ = XCB_GRAB_STATUS_SUCCESS;
};

// The full-screen saver holds the keyboard and the pointer, or it does not run: keys that do
// not end it must not reach a window hidden under it. Both held within a second, or null with
// `failure` the line that says why the saver ends.
std::unique_ptr<InputGrab> HoldSaverInput(xcb_connection_t* connection, xcb_window_t window, std::string& failure);

}  // namespace tolvane::platform::x11
