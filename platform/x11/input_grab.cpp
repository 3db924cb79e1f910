/*
 * Takes the keyboard and then the pointer for one window and keeps them until the object dies.
 * Acquire loops over the two single-shot grabs, which leave the server's last answer in
 * lastStatus_; Why turns that answer into words. HoldSaverInput wraps this with a one-second limit
 * and hands back either an object holding both grabs or a failure line.
 */
#include "platform/x11/input_grab.h"

#include <cstdlib>
#include <thread>

namespace tolvane::platform::x11 {

namespace {

std::string Why(std::uint8_t status) {
  switch (status) {
    case XCB_GRAB_STATUS_ALREADY_GRABBED: return "another program holds it";
    case XCB_GRAB_STATUS_FROZEN: return "another program has frozen it";
    case XCB_GRAB_STATUS_NOT_VIEWABLE: return "the saver's window is not on the screen";
    default: return "the X server refused";
  }
}

}  // namespace

InputGrab::~InputGrab() {
  if (keyboard_) xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
  if (pointer_) xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
  // The ungrabs are only queued, so without the flush the input could stay held after the object
  // is gone.
  if (keyboard_ || pointer_) xcb_flush(c_);
}

bool InputGrab::GrabKeyboard() {
  xcb_grab_keyboard_reply_t* r = xcb_grab_keyboard_reply(
      c_, xcb_grab_keyboard(c_, 0, window_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
  // No reply at all counts as a failed grab, and Why then gives its default phrase.
  lastStatus_ = r ? r->status : static_cast<std::uint8_t>(XCB_GRAB_STATUS_INVALID_TIME);
  std::free(r);
  return lastStatus_ == XCB_GRAB_STATUS_SUCCESS;
}

bool InputGrab::GrabPointer() {
  // Not owner_events: every pointer event goes to the saver's window, wherever the pointer is.
  const std::uint16_t events = XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_PRESS |
                               XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_ENTER_WINDOW |
                               XCB_EVENT_MASK_LEAVE_WINDOW;
  xcb_grab_pointer_reply_t* r = xcb_grab_pointer_reply(
      c_, xcb_grab_pointer(c_, 0, window_, events, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                           XCB_CURRENT_TIME),
      nullptr);
  lastStatus_ = r ? r->status : static_cast<std::uint8_t>(XCB_GRAB_STATUS_INVALID_TIME);
  std::free(r);
  return lastStatus_ == XCB_GRAB_STATUS_SUCCESS;
}

std::optional<std::string> InputGrab::Acquire(std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (!keyboard_) keyboard_ = GrabKeyboard();
    // The pointer is tried only once the keyboard is held, so lastStatus_ belongs to the grab the
    // failure phrase names.
    if (keyboard_ && !pointer_) pointer_ = GrabPointer();
    if (keyboard_ && pointer_) return std::nullopt;
    // Tested after the attempts, so even a patience of 0 tries once.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::string(keyboard_ ? "cannot hold the pointer: " : "cannot hold the keyboard: ") + Why(lastStatus_);
}

std::unique_ptr<InputGrab> HoldSaverInput(xcb_connection_t* connection, xcb_window_t window, std::string& failure) {
  auto grab = std::make_unique<InputGrab>(connection, window);
  const auto why = grab->Acquire(std::chrono::seconds(1));
  // On failure the destructor releases a keyboard grab that was already won.
  if (!why) return grab;
  failure = "tolvane: " + *why + ", so the saver ends";
  return nullptr;
}

}  // namespace tolvane::platform::x11
