// Owners of the GDI handles a routine makes for a moment: a window's device context, a memory
// one, a bitmap or font, and an object selected into a context. Each gives its handle back in
// its destructor, after what was selected has been put back (destroyed in reverse order).
#pragma once

#include "platform/win32/win32_api.h"

namespace tolvane::platform::win32 {

class WindowDC {
 public:
  explicit WindowDC(HWND hwnd) : hwnd_(hwnd), dc_(GetDC(hwnd)) {}
  ~WindowDC() {
    if (dc_) ReleaseDC(hwnd_, dc_);
  }
  WindowDC(const WindowDC&) = delete;
  WindowDC& operator=(const WindowDC&) = delete;
  HDC get() const { return dc_; }

 private:
  HWND hwnd_;
  HDC dc_;
};

// A handle of our own, given back by `Free`.
template <typename Handle, BOOL(WINAPI* Free)(Handle)>
class Owned {
 public:
  explicit Owned(Handle handle = nullptr) : handle_(handle) {}
  ~Owned() {
    if (handle_) Free(handle_);
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Handle get() const { return handle_; }

 private:
  Handle handle_;
};

// A memory device context like `like`'s.
class MemoryDC : public Owned<HDC, DeleteDC> {
 public:
  explicit MemoryDC(HDC like) : Owned(CreateCompatibleDC(like)) {}
};

// A bitmap, font, brush or pen of our own.
using GdiObject = Owned<HGDIOBJ, DeleteObject>;

class Selection {
 public:
  Selection(HDC dc, HGDIOBJ object) : dc_(dc), held_(SelectObject(dc, object)) {}
  ~Selection() {
    if (held_ && held_ != HGDI_ERROR) SelectObject(dc_, held_);
  }
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;

 private:
  HDC dc_;
  HGDIOBJ held_;
};

}  // namespace tolvane::platform::win32
