/*
 * Turns the seat's raw Wayland events into SeatEvents calls. Bind follows the announced
 * capabilities, taking or dropping the pointer and keyboard; pointer positions gather in one
 * shared Pointer state until the frame ends, while presses, keys and focus changes go out at once.
 * The listeners hold plain addresses of the Seat's state and of the SeatEvents, so both must stay
 * in place while the proxies live.
 */
#include "platform/wayland/seat.h"

#include <unistd.h>

namespace tolvane::platform::wl {

namespace {

// Keyboard listeners carry the SeatEvents itself as data, pointer listeners a Seat::Pointer; the
// casts must match what Bind registers.
SeatEvents& EventsOf(void* data) { return *static_cast<SeatEvents*>(data); }

// --- pointer: only enter, motion and presses matter. One movement of the mouse is one frame,
// whether the compositor tells it as an enter, a motion or both.
Seat::Pointer& PointerOf(void* data) { return *static_cast<Seat::Pointer*>(data); }

// An enter at (10, 10) and a motion to (12, 10) in one frame give a single PointerMoved(12, 10). A
// frame without movement reports nothing.
void EndOfMovement(Seat::Pointer& p) {
  if (!p.moved) return;
  p.moved = false;
  p.events->PointerMoved(p.x, p.y);
}
void Moved(Seat::Pointer& p, wl_pointer* pointer, wl_fixed_t x, wl_fixed_t y) {
  p.moved = true, p.x = wl_fixed_to_double(x), p.y = wl_fixed_to_double(y);
  // Older pointers send no frame event, so there each position is a finished movement.
  if (wl_pointer_get_version(pointer) < WL_POINTER_FRAME_SINCE_VERSION) EndOfMovement(p);
}
void OnEnter(void* data, wl_pointer* pointer, std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
  Seat::Pointer& p = PointerOf(data);
  p.events->PointerEntered(surface, serial, wl_fixed_to_double(x), wl_fixed_to_double(y));
  // PointerEntered goes out either way, as the cursor must be set on each enter; only the movement
  // is swallowed, and only once.
  if (p.arriving) p.arriving = false;
  else Moved(p, pointer, x, y);
}
void OnLeave(void* data, wl_pointer*, std::uint32_t, wl_surface*) { PointerOf(data).events->PointerLeft(); }
void OnMotion(void* data, wl_pointer* pointer, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
  // Real motion ends the wait for a silent enter, so the next enter counts as movement again.
  PointerOf(data).arriving = false;
  Moved(PointerOf(data), pointer, x, y);
}
void OnButton(void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t state) {
  if (state == WL_POINTER_BUTTON_STATE_PRESSED) PointerOf(data).events->ButtonPressed();
}
// The empty handlers must exist: libwayland aborts when an event arrives for a null listener slot.
void OnAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
void OnFrame(void* data, wl_pointer*) { EndOfMovement(PointerOf(data)); }
void OnAxisSource(void*, wl_pointer*, std::uint32_t) {}
void OnAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void OnAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
void OnAxisValue120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}

constexpr wl_pointer_listener kPointerListener = {OnEnter, OnLeave,      OnMotion,   OnButton,      OnAxis,
                                                  OnFrame, OnAxisSource, OnAxisStop, OnAxisDiscrete, OnAxisValue120};

// --- keyboard: the keymap is not needed (keys only count as keys) ---
void OnKeymap(void*, wl_keyboard*, std::uint32_t, std::int32_t fd, std::uint32_t) { ::close(fd); }
// Keys already held down when the focus arrives are listed in the array and not reported as
// presses.
void OnKeyboardEnter(void* data, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) { EventsOf(data).KeyboardEntered(); }
void OnKeyboardLeave(void* data, wl_keyboard*, std::uint32_t, wl_surface*) { EventsOf(data).KeyboardLost(); }
void OnKey(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t state) {
  if (state == WL_KEYBOARD_KEY_STATE_PRESSED) EventsOf(data).KeyPressed(key);
}
void OnModifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void OnRepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

constexpr wl_keyboard_listener kKeyboardListener = {OnKeymap, OnKeyboardEnter, OnKeyboardLeave,
                                                    OnKey,    OnModifiers,     OnRepeatInfo};

}  // namespace

Seat::Seat(wl_seat* seat, SeatEvents& events) : seat_(seat), events_(events) {
  pointerState_.events = &events;
  // Static because libwayland keeps the pointer to the table, not a copy. With a null seat nothing
  // is registered, and no device ever appears.
  static const wl_seat_listener listener = {OnCapabilities, OnName};
  if (seat_) wl_seat_add_listener(seat_, &listener, this);
}

void Seat::OnCapabilities(void* data, wl_seat*, std::uint32_t capabilities) {
  static_cast<Seat*>(data)->Bind(capabilities);
}

void Seat::OnName(void*, wl_seat*, const char*) {}

// Acts only on differences, so a repeated announcement changes nothing. Going from pointer and
// keyboard (3) to keyboard alone (2) drops the pointer and leaves the keyboard bound.
void Seat::Bind(std::uint32_t capabilities) {
  const bool pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
  const bool keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  if (pointer && !pointer_) {
    pointer_.reset(wl_seat_get_pointer(seat_));
    pointerState_.arriving = true;
    wl_pointer_add_listener(pointer_.get(), &kPointerListener, &pointerState_);
  } else if (!pointer && pointer_) {
    pointer_.reset();
    events_.PointerGone();
  }
  if (keyboard && !keyboard_) {
    keyboard_.reset(wl_seat_get_keyboard(seat_));
    wl_keyboard_add_listener(keyboard_.get(), &kKeyboardListener, &events_);
  } else if (!keyboard && keyboard_) {
    // Dropped before the call, so HasKeyboard() is already false inside KeyboardGone.
    keyboard_.reset();
    events_.KeyboardGone();
  }
}

}  // namespace tolvane::platform::wl
