// Simulated dialogs: the dialog view on the sim platform's window table, driven by tests as a
// user would drive it (scroll, digit keys, Tab, access keys, Enter, Esc, the close box).
// Every user action is posted as a message and takes effect at the next pump, as real input
// does. A modal message box is recorded and dismissed after a scripted time, without pumping.
// On the simulated screen a dialog is a plain box in the button-face colour; its controls and
// its picture box are not drawn there.
// Views must not outlive the SimPlatform that made them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialog_view.h"

namespace tolvane::platform::sim {

class SimPlatform;
class SimDialogFactory;

struct ShownMessageBox {
  std::string text;
  std::string title;
  MessageIcon icon;
  std::uint32_t tick;  // when it opened
};

// Keys a focused scroll bar understands, besides character keys.
enum class ScrollKey { Up, Down, PageUp, PageDown, Home, End };

class SimDialog final : public DialogView {
 public:
  SimDialog(SimPlatform& sim, SimDialogFactory& factory, const DialogLayout& layout,
            DialogEvents& events);
  ~SimDialog() override;

  // --- DialogView ---
  Hwnd hwnd() const override { return hwnd_; }
  float Width() const override;
  float Height() const override;
  void Move(float left, float top) override;
  void Show() override;
  void Refresh() override;
  void RequestUnload() override;
  bool Loaded() const override;
  void MessageBox(const std::string& text, const std::string& title, MessageIcon icon) override;
  int Value(ControlId scrollBar) const override;
  void SetValue(ControlId scrollBar, int value) override;
  std::string Caption(ControlId control) const override;
  void SetCaption(ControlId control, const std::string& text) override;
  void SetColors(ControlId control, SysColor back, SysColor fore) override;
  ControlId Focused() const override { return focus_; }
  void SetFocus(ControlId control) override;
  Canvas& Picture(ControlId pictureBox) override;

  // --- user input, posted ---
  void PressTab(bool shift = false);
  void TypeChar(char c);         // a character key on the focused control
  void PressKey(ScrollKey key);  // on the focused scroll bar
  void PressEnter();
  void PressEscape();
  void PressSpace();
  void PressAlt(char letter);                      // an access key
  void ClickArrow(ControlId scrollBar, bool up);   // the mouse on an arrow: one line
  void ClickTrack(ControlId scrollBar, bool up);   // the mouse on the track: one page
  void DragThumb(ControlId scrollBar, int value);  // Change once, when the drag ends
  void ClickButton(ControlId button);              // the mouse: focus, then Click
  void ClickLabel(ControlId label);                // the mouse: focuses its click target
  void ClickCloseBox();

  // --- what the user sees ---
  SysColor Back(ControlId control) const;
  SysColor Fore(ControlId control) const;
  int Refreshes() const { return refreshes_; }
  const std::vector<ShownMessageBox>& MessageBoxes() const { return boxes_; }
  // Virtual time the user takes to dismiss each message box.
  void SetMessageBoxTime(std::uint32_t ms) { boxTime_ = ms; }
  const DialogLayout& Layout() const { return layout_; }

 private:
  struct ControlState {
    int value = 0;
    std::string caption;
    SysColor back = SysColor::ButtonFace, fore = SysColor::ButtonText;
  };
  class PictureCanvas;
  class Forwarder;

  bool Valid(ControlId c) const { return c >= 0 && c < static_cast<int>(layout_.controls.size()); }
  const ControlDesc& Desc(ControlId c) const {
    return layout_.controls[static_cast<std::size_t>(c)];
  }
  // Runs `action` at the next pump, if the dialog is still there then.
  void PostInput(std::function<void(SimDialog&)> action);
  void Scroll(ControlId bar, int stepsTowardTop);
  void ScrollKeyOn(ControlId bar, ScrollKey key);
  void Tab(bool back);
  void Enter();
  void ClickRole(ButtonRole role);
  void AccessKey(char letter);
  void Click(ControlId button);
  ControlId FirstFocus() const;

  SimPlatform& sim_;
  SimDialogFactory& factory_;
  DialogLayout layout_;
  DialogEvents& events_;
  std::unique_ptr<Forwarder> forwarder_;
  Hwnd hwnd_ = 0;
  std::vector<ControlState> state_;
  std::map<ControlId, std::unique_ptr<PictureCanvas>> pictures_;
  ControlId focus_ = NoControl;
  bool shownOnce_ = false;
  int refreshes_ = 0;
  std::vector<ShownMessageBox> boxes_;
  std::uint32_t boxTime_ = 0;
};

class SimDialogFactory final : public DialogFactory {
 public:
  explicit SimDialogFactory(SimPlatform& sim) : sim_(sim) {}
  std::unique_ptr<DialogView> CreateDialog(const DialogLayout& layout,
                                           DialogEvents& events) override;

  // The view whose window has this handle, while the view object exists.
  SimDialog* ByHwnd(Hwnd hwnd) const;
  // The most recently made view that still exists.
  SimDialog* Current() const;
  int Made() const { return made_; }

 private:
  friend class SimDialog;
  SimPlatform& sim_;
  std::map<Hwnd, SimDialog*> live_;
  Hwnd last_ = 0;
  int made_ = 0;
};

}  // namespace tolvane::platform::sim
