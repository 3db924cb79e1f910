#include "host/tolvane_svr.h"

#include "engine/compositing.h"

namespace tolvane::host {

TolvaneSvr::TolvaneSvr(platform::Platform& p, const UtensilTable& utensils)
    : p_(p), utensils_(utensils) {}

TolvaneSvr::~TolvaneSvr() = default;

void TolvaneSvr::Load() {
  form_ = p_.windows.CreateForm(platform::FormKind::FullScreen, *this);
  form_->SetCaption("Tolvane Screen Saver");
  p_.system.SetScreenSaveActive(false);
  PlatformId = p_.system.PlatformId();
  UsePassword = false;
  if (auto value = p_.system.ReadUserDword("Control Panel\\Desktop", "ScreenSaveUsePassword"))
    UsePassword = (*value == 1);
  MoveCount = 0;
  form_->Move(0, 0, p_.screen.Width(), p_.screen.Height());
  HideCursor();
  p_.events.DoEvents();
  // The window is still hidden, so this is the desktop itself.
  CaptureDesktop(p_, *form_);
  form_->Show();
}

void TolvaneSvr::Activate() {
  // A second activation while the animation runs would start a nested run on the same canvas.
  if (animating_) return;
  animating_ = true;
  if (!RunAnimation(p_, *form_, FullScreenScale(p_), utensils_)) faulted_ = true;
  animating_ = false;
}

void TolvaneSvr::MouseMove(int, int, float, float) {
  ++MoveCount;
  // Three moves are tolerated; the fourth since Load or since the last refused password asks for
  // the close.
  if (MoveCount > 3) form_->RequestUnload();
}

void TolvaneSvr::MouseDown(int, int, float, float) { form_->RequestUnload(); }

void TolvaneSvr::KeyDown(int, int) {}  // keys never close the saver

void TolvaneSvr::QueryUnload(bool& cancel) {
  if (PlatformId == platform::VER_PLATFORM_WIN32_NT || !UsePassword) return;
  while (p_.input.ShowCursor(true) <= 0) {
  }
  if (p_.system.VerifyScreenSavePwd(form_->hwnd())) {
    p_.events.DoEvents();
    return;
  }
  HideCursor();
  // Starts the count afresh, or the very next move would ask for the password again.
  MoveCount = 0;
  cancel = true;
}

void TolvaneSvr::Unload() {
  p_.system.SetScreenSaveActive(true);
  ShowCursorPumping();
}

void TolvaneSvr::HideCursor() {
  // ShowCursor changes a counter and the cursor disappears only below zero, so one call may not be
  // enough: from 1 it takes two.
  int count;
  do {
    p_.events.DoEvents();
    count = p_.input.ShowCursor(false);
  } while (count >= 0);
}

void TolvaneSvr::ShowCursorPumping() {
  int count;
  do {
    p_.events.DoEvents();
    count = p_.input.ShowCursor(true);
  } while (count <= 0);
}

}  // namespace tolvane::host
