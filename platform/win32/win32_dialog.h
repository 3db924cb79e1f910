// The configuration dialog's view on Windows: a window with native controls (STATIC labels,
// BUTTONs, SCROLLBARs, and one of our picture boxes) built from the layout table. The dialog
// manager (IsDialogMessage) gives Tab and Shift+Tab, Enter and Esc; access keys and the
// characters typed on a control are taken before it, so they reach the dialog's handlers.
#pragma once

#include <memory>

#include "platform/dialog_view.h"

namespace tolvane::platform::win32 {

class Win32Platform;

std::unique_ptr<DialogFactory> NewDialogFactory(Win32Platform& p);

}  // namespace tolvane::platform::win32
