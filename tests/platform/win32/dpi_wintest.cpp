// Exact cover at the DPI Wine (or Windows) runs at: the screen and every canvas in device
// pixels, the saver's form over the whole virtual screen, the dialog laid out at its monitor's DPI
// (shrunk where the monitor cannot hold it) and its preview the whole screen shrunk. The Wine script runs these at several LogPixels.
#include <gtest/gtest.h>

#include "config/layout.h"
#include "engine/compositing.h"
#include "engine/numbers.h"
#include "engine/run.h"
#include "platform/dialog_view.h"
#include "platform/win32/dpi.h"
#include "platform/win32/win32_api.h"
#include "platform/win32/win32_platform.h"

namespace tolvane::platform::win32 {
namespace {

struct NoEvents : FormEvents {};
struct NoDialogEvents : DialogEvents {};

// The screen's size in the engine's pixels (its twips over the twips per pixel, as the capture
// and the utensils divide them) is the virtual screen's in device pixels, and the saver's form
// at that size covers it exactly: window, image and the canvas size the utensils compute.
TEST(AtThisDpi, ScreenAndFullScreenFormAreInDevicePixels) {
  Win32Platform win;
  std::printf("dpi %d\n", SystemDpi());
  const int w = GetSystemMetrics(SM_CXVIRTUALSCREEN), h = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  EXPECT_EQ(Round(win.Width() / double{win.TwipsPerPixelX()}), w);
  EXPECT_EQ(Round(win.Height() / double{win.TwipsPerPixelY()}), h);
  NoEvents events;
  auto form = win.CreateForm(FormKind::FullScreen, events);
  form->Move(0, 0, win.Width(), win.Height());
  const PixelSize canvas = CanvasPixelSize(win.platform(), *form);
  EXPECT_EQ(canvas.W, w);
  EXPECT_EQ(canvas.H, h);
  EXPECT_EQ(form->hdc().Width(), w);
  EXPECT_EQ(form->hdc().Height(), h);
  RECT r{};
  GetWindowRect(reinterpret_cast<HWND>(static_cast<INT_PTR>(form->hwnd())), &r);
  EXPECT_EQ(r.left, GetSystemMetrics(SM_XVIRTUALSCREEN));
  EXPECT_EQ(r.top, GetSystemMetrics(SM_YVIRTUALSCREEN));
  EXPECT_EQ(r.right - r.left, w);
  EXPECT_EQ(r.bottom - r.top, h);
  // The capture fills all of it: its last row and column are the screen's, not black.
  CaptureDesktop(win.platform(), *form);
  auto desktop = win.GetDesktopDC();
  const Bitmap& shot = *desktop->dc().Selected();
  const Bitmap& image = *form->hdc().Selected();
  int wrong = 0;
  for (int x = 0; x < w; x += 3) wrong += RgbOf(image.At(x, h - 1)) != RgbOf(shot.At(x, h - 1));
  for (int y = 0; y < h; y += 3) wrong += RgbOf(image.At(w - 1, y)) != RgbOf(shot.At(w - 1, y));
  EXPECT_EQ(wrong, 0);
}

TEST(AtThisDpi, DialogIsLaidOutAtItsDpiAndItsPreviewIsTheWholeScreenShrunk) {
  Win32Platform win;
  NoDialogEvents events;
  const DialogLayout layout = config::TolvaneCfgLayout();
  auto view = win.platform().dialogs->CreateDialog(layout, events);
  ASSERT_TRUE(view->Loaded());
  HWND dialog = reinterpret_cast<HWND>(static_cast<INT_PTR>(view->hwnd()));
  const int dpi = DpiOfWindow(dialog);
  Canvas& pic = view->Picture(config::PreviewPic);
  const ControlDesc& design = layout.controls[config::PreviewPic];
  // Twips to pixels at the dialog's DPI, to the nearest with ties to even, exactly.
  auto px = [dpi](int twips) { return Round(twips * dpi / 1440.0); };
  const int pw = px(design.width), ph = px(design.height);
  // All of it on its monitor, clear of the taskbar, placed as the dialog places itself: at its
  // monitor's DPI, or shrunk where that cannot hold it, then no more than it must.
  view->Move(60, 60);
  RECT frame{}, client{};
  GetWindowRect(dialog, &frame);
  GetClientRect(dialog, &client);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  ASSERT_TRUE(GetMonitorInfoA(MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST), &monitor));
  const RECT& work = monitor.rcWork;
  std::printf("dialog %ldx%ld at %ld,%ld in a work area of %ldx%ld\n", frame.right - frame.left,
              frame.bottom - frame.top, frame.left, frame.top, work.right - work.left,
              work.bottom - work.top);
  EXPECT_GE(frame.left, work.left);
  EXPECT_GE(frame.top, work.top);
  EXPECT_LE(frame.right, work.right);
  EXPECT_LE(frame.bottom, work.bottom);
  if (pic.hdc().Width() < pw - 1) {
    EXPECT_TRUE(frame.bottom - frame.top > (work.bottom - work.top) * 96 / 100 ||
                frame.right - frame.left > (work.right - work.left) * 96 / 100);
    EXPECT_EQ(pic.hdc().Height() * design.width / design.height, pic.hdc().Width());
  } else {
    EXPECT_EQ(pic.hdc().Width(), pw);
    EXPECT_EQ(pic.hdc().Height(), ph);
    for (ControlId c = 0; c < static_cast<ControlId>(layout.controls.size()); ++c) {
      const ControlDesc& d = layout.controls[static_cast<std::size_t>(c)];
      if (d.autoSize || d.kind == ControlKind::PictureBox) continue;  // sized to its text; the image above
      HWND control = GetDlgItem(dialog, c + 100);
      ASSERT_NE(control, nullptr) << d.name;
      RECT r{};
      GetWindowRect(control, &r);
      EXPECT_EQ(r.right - r.left, px(d.width)) << d.name << " " << d.index;
      EXPECT_EQ(r.bottom - r.top, px(d.height)) << d.name << " " << d.index;
    }
  }
  // Every control shows whole.
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= client.right && r.bottom <= client.bottom)
        << "control " << GetDlgCtrlID(child) - 100 << " at " << r.left << "," << r.top << "-"
        << r.right << "," << r.bottom << " in " << client.right << "x" << client.bottom;
  }
  // The canvas size the utensils compute is the picture box's image.
  const PixelSize canvas = CanvasPixelSize(win.platform(), pic);
  EXPECT_EQ(canvas.W, pic.hdc().Width());
  EXPECT_EQ(canvas.H, pic.hdc().Height());
  // The controls use the system's message font, not the stock one.
  HWND ok = GetDlgItem(dialog, config::OKBtn + 100);
  ASSERT_NE(ok, nullptr);
  EXPECT_NE(reinterpret_cast<HGDIOBJ>(SendMessageA(ok, WM_GETFONT, 0, 0)),
            GetStockObject(DEFAULT_GUI_FONT));

  CaptureDesktop(win.platform(), pic);
  auto desktop = win.GetDesktopDC();
  const Bitmap& screen = *desktop->dc().Selected();
  Bitmap expected(pic.hdc().Width(), pic.hdc().Height());
  Surface to;
  to.Select(&expected);
  StretchBlt(to, 0, 0, expected.Width(), expected.Height(), desktop->dc(), 0, 0, screen.Width(),
             screen.Height(), SRCCOPY);
  to.Select(nullptr);
  const Bitmap& got = *pic.hdc().Selected();
  int wrong = 0;
  for (int y = 0; y < got.Height(); ++y)
    for (int x = 0; x < got.Width(); ++x) wrong += RgbOf(got.At(x, y)) != RgbOf(expected.At(x, y));
  EXPECT_EQ(wrong, 0);
  view->RequestUnload();
}

// A move to a monitor of another DPI: controls and preview follow it.
TEST(AtThisDpi, DialogFollowsADpiChange) {
  Win32Platform win;
  NoDialogEvents events;
  auto view = win.platform().dialogs->CreateDialog(config::TolvaneCfgLayout(), events);
  ASSERT_TRUE(view->Loaded());
  HWND dialog = reinterpret_cast<HWND>(static_cast<INT_PTR>(view->hwnd()));
  Canvas& pic = view->Picture(config::PreviewPic);
  CaptureDesktop(win.platform(), pic);
  for (const int dpi : {192, 96, 144}) {
    Bitmap before(pic.hdc().Width(), pic.hdc().Height());
    Surface keep;
    keep.Select(&before);
    BitBlt(keep, 0, 0, before.Width(), before.Height(), pic.hdc(), 0, 0, SRCCOPY);
    RECT suggested{10, 10, 10 + 400 * dpi / 96, 10 + 300 * dpi / 96};
    SendMessageA(dialog, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(pic.hdc().Width(), 160 * dpi / 96) << dpi;  // 2400 twips
    EXPECT_EQ(pic.hdc().Height(), 120 * dpi / 96) << dpi;
    // The picture it showed, scaled with it: no black, no cut-off part.
    Bitmap expected(pic.hdc().Width(), pic.hdc().Height());
    Surface to;
    to.Select(&expected);
    StretchBlt(to, 0, 0, expected.Width(), expected.Height(), keep, 0, 0, before.Width(),
               before.Height(), SRCCOPY);
    int wrong = 0;
    for (int y = 0; y < expected.Height(); ++y)
      for (int x = 0; x < expected.Width(); ++x)
        wrong += RgbOf(pic.hdc().Selected()->At(x, y)) != RgbOf(expected.At(x, y));
    EXPECT_EQ(wrong, 0) << dpi;
    to.Select(nullptr);
    keep.Select(nullptr);
    RECT now{};
    GetWindowRect(dialog, &now);
    EXPECT_EQ(now.right - now.left, suggested.right - suggested.left) << dpi;
  }
  view->RequestUnload();
}

}  // namespace
}  // namespace tolvane::platform::win32
