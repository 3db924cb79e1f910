/*
 * Builds the configuration dialog's layout once and hands out a reference to it. Control fills the
 * common fields and derives the access key from the caption; the label, bar and button builders
 * call it and add what their kind needs. BuildLayout sizes the table, then stores each control at
 * its ControlId, the fixed ones directly and the rows in a loop that combines kRowNames with
 * positions computed from the row number.
 */
#include "config/layout.h"

#include <array>
#include <cctype>

namespace tolvane::config {

namespace {

using platform::ButtonRole;
using platform::ControlKind;
using platform::ControlDesc;
using platform::SysColor;
using platform::TextAlign;

struct RowName {
  const char* name;
  const char* caption;
  int width;
};

// Name labels of the rows, by UtensilKind.
constexpr std::array<RowName, RowCount> kRowNames{{
    {"Label3", "Spoon &Stir", 735},
    {"label2", "Spoon Sm&ear", 960},
    {"Label4", "S&haker", 510},
    {"Label11", "&Knife", 360},
    {"Label9", "&Rolling Pin", 750},
    {"Label7", "&Mixer", 375},
    {"Label5", "Sp&atula", 540},
}};

// Focus order: the speed bar, the seven frequency bars, OK, Cancel.
constexpr int SpeedFocus = 0;
constexpr int RowFocus(int i) { return 1 + i; }
// With seven rows the bars take 1 to 7, OK gets 8 and Cancel 9.
constexpr int OKFocus = 1 + RowCount;
constexpr int CancelFocus = OKFocus + 1;

ControlDesc Control(ControlKind kind, const char* name, int left, int top, int width, int height,
                    const char* caption) {
  ControlDesc c;
  c.kind = kind;
  c.name = name;
  c.left = left, c.top = top, c.width = width, c.height = height;
  c.caption = caption;
  c.accessKey = AccessKeyOf(c.caption);
  return c;
}

ControlDesc FittedLabel(const char* name, int left, int top, int width, const char* caption,
                        ControlId target) {
  ControlDesc c = Control(ControlKind::Label, name, left, top, width, 195, caption);
  c.autoSize = true;
  // A caption without a marked letter, such as "Frequencies:", leaves accessTarget at its default.
  if (c.accessKey != '\0') c.accessTarget = target;
  c.clickTarget = target;
  return c;
}

// A value label beside its scroll bar: framed, centred, in the window colours. A click on the
// number is taken as meant for its bar, which gets the focus.
ControlDesc ValueLabel(const char* name, int index, int left, int top, ControlId bar) {
  ControlDesc c = Control(ControlKind::Label, name, left, top, 255, 300, "5");
  c.index = index;
  c.clickTarget = bar;
  c.border = true;
  c.align = TextAlign::Center;
  c.back = SysColor::Window;
  c.fore = SysColor::WindowText;
  return c;
}

// A vertical bar running upwards from `bottom` to 9.
ControlDesc UpwardBar(const char* name, int index, int left, int top, int bottom, int focus) {
  ControlDesc c = Control(ControlKind::VScrollBar, name, left, top, 255, 305, "");
  c.index = index;
  // The range is reversed: min holds the larger number and max the smaller, 1 for the speed and 0
  // for a row.
  c.min = 9;
  c.max = bottom;
  // Matches the "5" caption of ValueLabel. Only the change handlers rewrite that caption, so the
  // two starting values must agree.
  c.value = 5;
  c.focusOrder = focus;
  return c;
}

ControlDesc Button(const char* name, int top, const char* caption, ButtonRole role, int focus) {
  ControlDesc c = Control(ControlKind::CommandButton, name, 2640, top, 975, 375, caption);
  c.role = role;
  c.focusOrder = focus;
  return c;
}

platform::DialogLayout BuildLayout() {
  platform::DialogLayout d;
  d.caption = CfgCaption;
  d.left = 1935, d.top = 1545, d.width = 3675, d.height = 4875;
  d.showIcon = true;
  d.controls.resize(ControlCount);

  ControlDesc pic = Control(ControlKind::PictureBox, "PreviewPic", 120, 120, 2400, 1800, "");
  pic.fore = SysColor::WindowText;
  d.controls[PreviewPic] = pic;
  d.controls[OKBtn] = Button("OKBtn", 120, "OK", ButtonRole::Default, OKFocus);
  d.controls[CancelBtn] = Button("CancelBtn", 600, "Cancel", ButtonRole::Cancel, CancelFocus);
  d.controls[Label12] = FittedLabel("Label12", 120, 2040, 915, "Frequencies:", platform::NoControl);
  d.controls[Label1] = FittedLabel("Label1", 1980, 2400, 930, "&Draw Speed:", SpeedScrl);
  d.controls[SpeedLbl] = ValueLabel("SpeedLbl", -1, 3000, 2340, SpeedScrl);
  d.controls[SpeedScrl] = UpwardBar("SpeedScrl", -1, 3240, 2340, 1, SpeedFocus);
  ControlDesc credits = Control(ControlKind::Label, "Credits", 1860, 2760, 1755, 2055, "");
  credits.border = true;
  d.controls[Credits] = credits;

  for (int i = 0; i < RowCount; ++i) {
    // Row 2, for example, has t = 2340 + 720 = 3060 and the ids 14, 15 and 16.
    const int t = RowTop(i);
    const RowName& row = kRowNames[static_cast<std::size_t>(i)];
    d.controls[NameLbl(i)] =
        FittedLabel(row.name, 120, t + 60, row.width, row.caption, ImplScrl(i));
    d.controls[ImplLbl(i)] = ValueLabel("ImplLbl", i, 1230, t, ImplScrl(i));
    // A frequency may go down to 0, which keeps its utensil from being chosen while another is
    // above 0.
    d.controls[ImplScrl(i)] = UpwardBar("ImplScrl", i, 1470, t, 0, RowFocus(i));
  }
  d.initialFocus = SpeedScrl;
  return d;
}

}  // namespace

char AccessKeyOf(const std::string& caption) {
  // Written as i + 1 < size() because size() - 1 would wrap on an empty caption. A trailing '&'
  // marks nothing.
  for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    // The first single '&' decides. The cast keeps toupper defined for characters with negative
    // char values.
    if (caption[i + 1] != '&')
      return static_cast<char>(std::toupper(static_cast<unsigned char>(caption[i + 1])));
    ++i;  // "&&" is a plain ampersand
  }
  return '\0';
}

const platform::DialogLayout& TolvaneCfgLayout() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const platform::DialogLayout layout = BuildLayout();
  return layout;
}

}  // namespace tolvane::config
