// The seat's pointer and keyboard, as events for the saver: where the pointer is (surface and
// logical position), its motion and buttons, keys, and the keyboard taken away (by a locker
// that took all input, or because the seat's last keyboard went).
// Linux/Wayland only; needs libwayland-client.
#pragma once

#include <wayland-client.h>

#include <cstdint>

#include "platform/wayland/wl_object.h"

namespace tolvane::platform::wl {

class SeatEvents {
 public:
  virtual ~SeatEvents() = default;
  // The pointer came onto one of our surfaces; `serial` sets its cursor.
  virtual void PointerEntered(wl_surface* surface, std::uint32_t serial, double x, double y) = 0;
  // The pointer moved (or came onto a surface by moving) to (x, y) of the surface it is on.
  virtual void PointerMoved(double x, double y) = 0;
  // The pointer left one of our surfaces (for another of ours, or for someone else's).
  virtual void PointerLeft() = 0;
  virtual void ButtonPressed() = 0;
  virtual void KeyPressed(std::uint32_t key) = 0;
  // Our surface had the keyboard and lost it; got it (back).
  virtual void KeyboardLost() = 0;
  virtual void KeyboardEntered() = 0;
  // The seat has no keyboard (pointer) any more, its last one unplugged: nobody took it.
  virtual void KeyboardGone() = 0;
  virtual void PointerGone() = 0;
};

class Seat {
 public:
  Seat(wl_seat* seat, SeatEvents& events);
  Seat(const Seat&) = delete;
  Seat& operator=(const Seat&) = delete;

  wl_pointer* pointer() const { return pointer_.get(); }
  bool HasKeyboard() const { return keyboard_ != nullptr; }
  // The next enter is no movement again: the surface the pointer was on went, and the next one
  // appears under it.
  void ExpectEnter() { pointerState_.arriving = true; }

  // What one movement has said so far.
  struct Pointer {
    SeatEvents* events = nullptr;
    bool moved = false;
    double x = 0, y = 0;
    // The first enter of a pointer is no movement: the saver's surface appeared under a cursor
    // that was already there, or a pointer came during the run (a mouse plugged in) and enters
    // where the cursor already is. Motion in the same frame still is one.
    bool arriving = true;
  };

 private:
  static void OnCapabilities(void* data, wl_seat* seat, std::uint32_t capabilities);
  static void OnName(void* data, wl_seat* seat, const char* name);
  void Bind(std::uint32_t capabilities);

  wl_seat* seat_;
  SeatEvents& events_;
  Owned<wl_pointer> pointer_;
  Pointer pointerState_;
  Owned<wl_keyboard> keyboard_;

};

}  // namespace tolvane::platform::wl
