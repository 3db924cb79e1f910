// The dialog view on Qt Widgets: a fixed-size QDialog with one native control per entry of the
// layout table, laid out in logical pixels at 15 twips each. Its preview picture is a canvas in
// device pixels.
//
// Scroll bars whose top end holds the larger value (Min 9, Max 1) run upwards: QScrollBar cannot
// do that by itself, so the view keeps the bar's own value as the distance from the top end and
// maps it. A thumb drag reports its change once, at the release.
// On X11 the window manager draws the frame, so the layout's size is the client area.
#pragma once

#include "platform/dialog_view.h"

namespace tolvane::platform::qt {

class QtPlatform;

class QtDialogFactory final : public DialogFactory {
 public:
  explicit QtDialogFactory(QtPlatform& p) : p_(p) {}
  std::unique_ptr<DialogView> CreateDialog(const DialogLayout& layout, DialogEvents& events) override;

 private:
  QtPlatform& p_;
};

}  // namespace tolvane::platform::qt
