// The configuration dialog's design as data: every control with its place, size, caption,
// range, border, colours, access key and focus order. Backends build their controls from it.
#pragma once

#include "platform/dialog_view.h"

namespace tolvane::config {

using platform::ControlId;

// Controls by their index in the layout. The seven rows follow the fixed controls, three
// controls each: name label, value label ImplLbl(i), scroll bar ImplScrl(i), i = UtensilKind.
inline constexpr ControlId PreviewPic = 0;
inline constexpr ControlId OKBtn = 1;
inline constexpr ControlId CancelBtn = 2;
inline constexpr ControlId Label12 = 3;
inline constexpr ControlId Label1 = 4;
inline constexpr ControlId SpeedLbl = 5;
inline constexpr ControlId SpeedScrl = 6;
inline constexpr ControlId Credits = 7;
inline constexpr ControlId FirstRowControl = 8;
inline constexpr int RowCount = 7;
inline constexpr int ControlCount = FirstRowControl + 3 * RowCount;

constexpr ControlId NameLbl(int i) { return FirstRowControl + 3 * i; }
constexpr ControlId ImplLbl(int i) { return FirstRowControl + 3 * i + 1; }
constexpr ControlId ImplScrl(int i) { return FirstRowControl + 3 * i + 2; }
// The row of a value label or scroll bar; -1 for the other controls.
constexpr int RowOf(ControlId id) {
  return id < FirstRowControl || id >= ControlCount ? -1 : (id - FirstRowControl) / 3;
}

// Top edge of row i, in twips.
constexpr int RowTop(int i) { return 2340 + 360 * i; }

inline constexpr const char* CfgCaption = "Tolvane Configure";

// The access key's letter of a caption ("Spoon Sm&ear" gives 'E'), '\0' when it has none.
char AccessKeyOf(const std::string& caption);

const platform::DialogLayout& TolvaneCfgLayout();

}  // namespace tolvane::config
