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

class MemoryDC {
 public:
  explicit MemoryDC(HDC like) : dc_(CreateCompatibleDC(like)) {}
  ~MemoryDC() {
    if (dc_) DeleteDC(dc_);
  }
  MemoryDC(const MemoryDC&) = delete;
  MemoryDC& operator=(const MemoryDC&) = delete;
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

// A bitmap, font, brush or pen of our own.
class GdiObject {
 public:
  explicit GdiObject(HGDIOBJ object = nullptr) : object_(object) {}
  ~GdiObject() {
    if (object_) DeleteObject(object_);
  }
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
  HGDIOBJ get() const { return object_; }

 private:
  HGDIOBJ object_;
};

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
