// The dialog view: a fixed-size dialog window built from a layout table, its controls, and the
// events it sends to the dialog's handlers. The configuration dialog's logic is written once over
// this view; every backend (sim, qt, win32) implements it with its own controls.
//
// A backend builds one native control per ControlDesc, in table order, and names each control by
// its index in DialogLayout::controls (a ControlId). It needs nothing from config/: the whole
// design arrives in the DialogLayout handed to DialogFactory::CreateDialog.
// windows.h defines MessageBox and CreateDialog as macros: a backend that includes it should
// #undef both after it (FindWindow in platform.h is the same case).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tolvane::platform {

// Index of a control in DialogLayout::controls.
using ControlId = int;
inline constexpr ControlId NoControl = -1;

enum class ControlKind {
  PictureBox,     // a Canvas: persistent image, pixel coordinates
  CommandButton,  // clicked by mouse, Space when focused, or its role's key
  Label,          // never takes the focus; its access key focuses ControlDesc::accessTarget,
                  // a click on it ControlDesc::clickTarget
  VScrollBar,     // vertical scroll bar; see ControlDesc::min and max
};

// The system's colours, looked up by the backend (the sim has fixed values).
enum class SysColor {
  ButtonFace,     // dialog and label background by default
  ButtonText,     // label text by default
  Window,         // window background
  WindowText,     // window text
  Highlight,      // selected-item background
  HighlightText,  // selected-item text
};

enum class ButtonRole {
  None,
  Default,  // Enter clicks it, unless another button has the focus (Enter then clicks that one)
  Cancel,   // Esc clicks it
};

enum class TextAlign { Left, Center };

struct ControlDesc {
  ControlKind kind = ControlKind::Label;
  std::string name;  // the control's name, e.g. "SpeedScrl", "ImplScrl"
  int index = -1;    // place in its control array (ImplScrl(3) has 3); -1 when not an array
  // Position in the dialog's client area and size, in twips.
  int left = 0, top = 0, width = 0, height = 0;
  // Text as designed; '&' marks the access key's letter ("&&" is a plain '&').
  std::string caption;
  // Scroll bars: the value at the top end is `min`, at the bottom end `max`. Min may be greater
  // than Max (9 and 1): the bar then runs upwards, its top end is the largest value and the up
  // arrow raises the value. The value always lies between the two, inclusive.
  int min = 0, max = 0, value = 0;
  int smallChange = 1, largeChange = 1;  // arrow step and page step, in value units
  bool border = false;                   // single border
  bool autoSize = false;                 // label sized to its text; width and height as designed
  TextAlign align = TextAlign::Left;
  SysColor back = SysColor::ButtonFace;
  SysColor fore = SysColor::ButtonText;
  ButtonRole role = ButtonRole::None;
  // Letter of the access key (upper case), '\0' for none. Alt with the letter on a label moves
  // the focus to `accessTarget`; on a button it clicks the button.
  char accessKey = '\0';
  ControlId accessTarget = NoControl;
  // Labels: the control that a mouse click on the label focuses, as a label's buddy takes the
  // focus for it; NoControl where a click does nothing.
  ControlId clickTarget = NoControl;
  // Place in the focus order (Tab moves forward, Shift+Tab back, wrapping); -1 takes no focus.
  int focusOrder = -1;
};

// A fixed-size window with a single border and a title bar whose only button is the close box.
struct DialogLayout {
  std::string caption;
  // Design position and size of the whole window (frame included), in twips.
  int left = 0, top = 0, width = 0, height = 0;
  bool showIcon = true;  // the program's icon in the title bar
  std::vector<ControlDesc> controls;
  // The control that has the focus when the dialog opens.
  ControlId initialFocus = NoControl;
};

// Events of the dialog and its controls, each in its own handler. Handlers run on the one
// user-interface thread, from the backend's message pumping.
class DialogEvents {
 public:
  virtual ~DialogEvents() = default;
  // Once, when the dialog first becomes the program's active window after Show.
  virtual void Activate() {}
  // The title bar's close box or the system menu's Close, and DialogView::RequestUnload.
  virtual void QueryUnload(bool& cancel) { (void)cancel; }
  // Last event before the window (with all its controls) is destroyed.
  virtual void Unload() {}
  // A scroll bar's value changed: by an arrow, a page click or key, SetValue, or once at the end
  // of a thumb drag.
  virtual void Change(ControlId control) { (void)control; }
  // A character key on the focused control, as its character code. Setting it to 0 swallows it.
  virtual void KeyPress(ControlId control, int& keyAscii) { (void)control, (void)keyAscii; }
  virtual void GotFocus(ControlId control) { (void)control; }
  virtual void LostFocus(ControlId control) { (void)control; }
  // A button was clicked (mouse, Space, Enter or Esc by its role, or its access key).
  virtual void Click(ControlId control) { (void)control; }
};

enum class MessageIcon { Critical };

// One dialog window. Created hidden; Show makes it visible (not modal).
// Destroying the view object destroys its window if that still exists. Once the window has been
// destroyed (by RequestUnload or the title bar) the object stays valid: setters do nothing, the
// picture canvas draws nowhere and IsWindow(hwnd()) is false.
class DialogView {
 public:
  virtual ~DialogView() = default;

  // --- the window ---
  virtual Hwnd hwnd() const = 0;     // a top-level window; FindWindow finds it by its caption
  virtual float Width() const = 0;   // twips, frame included
  virtual float Height() const = 0;  // twips, frame included
  virtual void Move(float left, float top) = 0;  // twips, screen coordinates; size stays
  // The window the dialog disables, given by handle: from now on the dialog stays above it, as
  // a modal dialog stays above its owner. Nothing where the system has no owned windows.
  virtual void SetOwner(Hwnd owner) { (void)owner; }
  virtual void Show() = 0;
  // Paints the whole window now, instead of when the message queue gets to it.
  virtual void Refresh() = 0;
  // QueryUnload (which may cancel), then Unload, then the window is destroyed.
  virtual void RequestUnload() = 0;
  virtual bool Loaded() const = 0;
  // Modal: returns when the user has dismissed the box (single OK button). The dialog's own
  // events are not delivered meanwhile.
  virtual void MessageBox(const std::string& text, const std::string& title, MessageIcon icon) = 0;

  // --- controls ---
  virtual int Value(ControlId scrollBar) const = 0;
  // Held to the bar's range; when the value differs from the current one, Change runs before
  // SetValue returns.
  virtual void SetValue(ControlId scrollBar, int value) = 0;
  virtual std::string Caption(ControlId control) const = 0;
  virtual void SetCaption(ControlId control, const std::string& text) = 0;  // "\r\n" breaks lines
  virtual void SetColors(ControlId control, SysColor back, SysColor fore) = 0;
  virtual ControlId Focused() const = 0;  // NoControl when nothing of the dialog has the focus
  // LostFocus of the control that had it, then GotFocus; nothing when it has the focus already.
  virtual void SetFocus(ControlId control) = 0;
  // The picture box as a drawing target. Valid as long as the view object.
  virtual Canvas& Picture(ControlId pictureBox) = 0;
};

// Makes dialog windows; Platform::dialogs.
class DialogFactory {
 public:
  virtual ~DialogFactory() = default;
  // Builds the window and its controls from `layout`, hidden, at the layout's position; its
  // events go to `events` from then on. The layout need not outlive the call.
  virtual std::unique_ptr<DialogView> CreateDialog(const DialogLayout& layout,
                                                   DialogEvents& events) = 0;
};

}  // namespace tolvane::platform
