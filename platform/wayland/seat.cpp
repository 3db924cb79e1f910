#include "platform/wayland/seat.h"

#include <unistd.h>

namespace tolvane::platform::wl {

namespace {

SeatEvents& EventsOf(void* data) { return *static_cast<SeatEvents*>(data); }

// --- pointer: only enter, motion and presses matter ---
void OnEnter(void* data, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
  EventsOf(data).PointerEntered(surface, serial, wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void OnLeave(void*, wl_pointer*, std::uint32_t, wl_surface*) {}
void OnMotion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
  EventsOf(data).PointerMoved(wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void OnButton(void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t state) {
  if (state == WL_POINTER_BUTTON_STATE_PRESSED) EventsOf(data).ButtonPressed();
}
void OnAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
void OnFrame(void*, wl_pointer*) {}
void OnAxisSource(void*, wl_pointer*, std::uint32_t) {}
void OnAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void OnAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
void OnAxisValue120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}

constexpr wl_pointer_listener kPointerListener = {OnEnter, OnLeave,      OnMotion,   OnButton,      OnAxis,
                                                  OnFrame, OnAxisSource, OnAxisStop, OnAxisDiscrete, OnAxisValue120};

// --- keyboard: the keymap is not needed (keys only count as keys) ---
void OnKeymap(void*, wl_keyboard*, std::uint32_t, std::int32_t fd, std::uint32_t) { ::close(fd); }
void OnKeyboardEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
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
  static const wl_seat_listener listener = {OnCapabilities, OnName};
  if (seat_) wl_seat_add_listener(seat_, &listener, this);
}

void Seat::OnCapabilities(void* data, wl_seat*, std::uint32_t capabilities) {
  static_cast<Seat*>(data)->Bind(capabilities);
}

void Seat::OnName(void*, wl_seat*, const char*) {}

void Seat::Bind(std::uint32_t capabilities) {
  const bool pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
  const bool keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  if (pointer && !pointer_) {
    pointer_.reset(wl_seat_get_pointer(seat_));
    wl_pointer_add_listener(pointer_.get(), &kPointerListener, &events_);
  } else if (!pointer) {
    pointer_.reset();
  }
  if (keyboard && !keyboard_) {
    keyboard_.reset(wl_seat_get_keyboard(seat_));
    wl_keyboard_add_listener(keyboard_.get(), &kKeyboardListener, &events_);
  } else if (!keyboard) {
    keyboard_.reset();
  }
}

}  // namespace tolvane::platform::wl
