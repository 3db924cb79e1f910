/*
 * Checks the configuration dialog's layout as plain data, without opening a window: positions,
 * captions, starting values and keyboard order. TolvaneCfgLayout supplies a list of controls in
 * which a ControlId is also the index, and At and BoxOf read it that way. NameLbl, ImplLbl and
 * ImplScrl turn a row number into the ids of that row's name, number and bar. Positions are
 * compared as whole twips.
 */
#include "config/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <utility>
#include <vector>

namespace tolvane::config {
namespace {

using platform::ControlKind;
using platform::SysColor;

// An id outside the list makes at() throw, which fails the test instead of reading past the end.
const platform::ControlDesc& At(ControlId id) {
  return TolvaneCfgLayout().controls.at(static_cast<std::size_t>(id));
}

struct Box {
  int left, top, right, bottom;
};

// Right and bottom are the first positions past the control, so neighbours that touch share a
// coordinate.
Box BoxOf(ControlId id) {
  const auto& c = At(id);
  return {c.left, c.top, c.left + c.width, c.top + c.height};
}

// The comparison is strict, so touching is no overlap: for spans 0 to 100 and 100 to 200, 100 >
// 100 is false.
bool Overlap(const Box& a, const Box& b) {
  return std::min(a.right, b.right) > std::max(a.left, b.left) && std::min(a.bottom, b.bottom) > std::max(a.top, b.top);
}

// The bar beside a value label: the speed's, or its row's.
bool IsBarBeside(ControlId label, ControlId bar) {
  if (label == SpeedLbl) return bar == SpeedScrl;
  const int row = RowOf(label);
  // The label is compared as well as the bar, so a row's name or bar passed as the label does not
  // count.
  return row >= 0 && label == ImplLbl(row) && bar == ImplScrl(row);
}

// A value label and the bar beside it share one border, a pixel (15 twips) wide at most.
bool SharesABorder(ControlId a, ControlId b) {
  // Tried both ways round, since the caller orders a pair by id and not by kind.
  if (!IsBarBeside(a, b) && !IsBarBeside(b, a)) return false;
  const Box x = BoxOf(a), y = BoxOf(b);
  // Only the horizontal overlap is measured. A label ending at 1315 beside a bar starting at 1300
  // shares 15 and passes; one ending at 1330 shares 30 and fails.
  return std::min(x.right, y.right) - std::max(x.left, y.left) <= 15;
}

TEST(Layout, EveryControlLiesInsideTheDialogAndNoneCoversAnother) {
  const auto& d = TolvaneCfgLayout();
  for (ControlId a = 0; a < ControlCount; ++a) {
    const Box box = BoxOf(a);
    EXPECT_GE(box.left, 0) << At(a).name;
    EXPECT_GE(box.top, 0) << At(a).name;
    EXPECT_LE(box.right, d.width) << At(a).name;
    EXPECT_LE(box.bottom, d.height) << At(a).name;
    // The size needs its own check: a control of zero width or height has no area, so Overlap
    // would not report it.
    EXPECT_GT(At(a).width, 0) << At(a).name;
    EXPECT_GT(At(a).height, 0) << At(a).name;
    // Starts after a, so each pair is compared once; Overlap gives the same answer either way
    // round.
    for (ControlId b = a + 1; b < ControlCount; ++b) {
      if (Overlap(box, BoxOf(b))) {
        EXPECT_TRUE(SharesABorder(a, b)) << At(a).name << " " << At(a).index << " covers " << At(b).name << " "
                                         << At(b).index;
      }
    }
  }
}

TEST(Layout, TheSevenRowsAreEvenlySpacedAndEachRowsControlsLineUp) {
  // The first two rows set the step and the others are held to it: with a step of 300, row 3 must
  // start 900 below row 0.
  const int step = At(ImplScrl(1)).top - At(ImplScrl(0)).top;
  EXPECT_GE(step, At(ImplScrl(0)).height) << "rows do not overlap";
  for (int i = 0; i < RowCount; ++i) {
    const Box name = BoxOf(NameLbl(i)), value = BoxOf(ImplLbl(i)), bar = BoxOf(ImplScrl(i));
    EXPECT_EQ(bar.top, At(ImplScrl(0)).top + i * step) << "row " << i;
    EXPECT_EQ(bar.top, RowTop(i)) << "row " << i;
    EXPECT_EQ(value.top, bar.top) << "row " << i;
    // The name sits inside its row's band, left of its number, and the number left of its bar.
    EXPECT_GE(name.top, bar.top) << "row " << i;
    EXPECT_LE(name.bottom, bar.bottom) << "row " << i;
    EXPECT_LE(name.right, value.left) << "row " << i;
    // Only the left edges are compared, because the number may run up to 15 twips into its bar, as
    // SharesABorder allows.
    EXPECT_LT(value.left, bar.left) << "row " << i;
    // Columns: every row's number and bar where the first row's are.
    EXPECT_EQ(value.left, BoxOf(ImplLbl(0)).left) << "row " << i;
    EXPECT_EQ(bar.left, BoxOf(ImplScrl(0)).left) << "row " << i;
    EXPECT_EQ(name.left, BoxOf(NameLbl(0)).left) << "row " << i;
  }
  // Below the preview and the "Frequencies:" heading.
  EXPECT_GE(At(ImplScrl(0)).top, BoxOf(Label12).bottom);
  EXPECT_GE(BoxOf(Label12).top, BoxOf(PreviewPic).bottom);
}

TEST(Layout, TheRowsHaveTheirNamesCaptionsAndAccessKeys) {
  struct Row {
    const char* name;
    const char* caption;
    char key;
  };
  // Listed in row order, which the numbers in the control names do not follow. Each key is the
  // letter after the caption's ampersand, in upper case.
  const Row rows[RowCount]{{"Label3", "Spoon &Stir", 'S'},  {"label2", "Spoon Sm&ear", 'E'}, {"Label4", "S&haker", 'H'},
                           {"Label11", "&Knife", 'K'},      {"Label9", "&Rolling Pin", 'R'}, {"Label7", "&Mixer", 'M'},
                           {"Label5", "Sp&atula", 'A'}};
  for (int i = 0; i < RowCount; ++i) {
    const Row& r = rows[i];
    const auto& name = At(NameLbl(i));
    EXPECT_EQ(name.kind, ControlKind::Label);
    EXPECT_EQ(name.name, r.name);
    EXPECT_EQ(name.caption, r.caption);
    EXPECT_TRUE(name.autoSize);
    EXPECT_EQ(name.accessKey, r.key);
    // Labels take no focus themselves, so the key has to lead to the row's bar.
    EXPECT_EQ(name.accessTarget, ImplScrl(i));

    const auto& value = At(ImplLbl(i));
    EXPECT_EQ(value.name, "ImplLbl");
    EXPECT_EQ(value.index, i);
    // The text has to agree with the bar's starting value, checked below as 5.
    EXPECT_EQ(value.caption, "5");
    EXPECT_TRUE(value.border);
    EXPECT_EQ(value.align, platform::TextAlign::Center);
    EXPECT_EQ(value.back, SysColor::Window);
    EXPECT_EQ(value.fore, SysColor::WindowText);

    const auto& bar = At(ImplScrl(i));
    EXPECT_EQ(bar.kind, ControlKind::VScrollBar);
    EXPECT_EQ(bar.name, "ImplScrl");
    EXPECT_EQ(bar.index, i);
    // Min is the larger number: a vertical bar has its min at the top, so moving up raises the
    // value, from 0 to 9.
    EXPECT_EQ((std::array{bar.min, bar.max, bar.value}), (std::array{9, 0, 5}));
  }
}

// Runs upward as the row bars do, but stops at 1, where a row can go down to 0.
TEST(Layout, SpeedBarRunsUpFrom1AndItsLabelFocusesIt) {
  EXPECT_EQ((std::array{At(SpeedScrl).min, At(SpeedScrl).max, At(SpeedScrl).value}),
            (std::array{9, 1, 5}));
  EXPECT_EQ(At(Label1).caption, "&Draw Speed:");
  EXPECT_EQ(At(Label1).accessTarget, SpeedScrl);
  EXPECT_EQ(At(OKBtn).role, platform::ButtonRole::Default);
  EXPECT_EQ(At(CancelBtn).role, platform::ButtonRole::Cancel);
  EXPECT_EQ(TolvaneCfgLayout().caption, "Tolvane Configure");
  EXPECT_EQ(TolvaneCfgLayout().initialFocus, SpeedScrl);
}

TEST(Layout, FocusOrderIsTheBarsThenOKThenCancelAndAccessKeysAreDistinct) {
  const auto& controls = TolvaneCfgLayout().controls;
  // Stops the test on a wrong count, since the loop below looks up every id.
  ASSERT_EQ(controls.size(), static_cast<std::size_t>(ControlCount));
  std::vector<std::pair<int, ControlId>> order;
  std::set<char> keys;
  for (ControlId c = 0; c < ControlCount; ++c) {
    // A negative focus order keeps a control out of the sequence.
    if (At(c).focusOrder >= 0) order.push_back({At(c).focusOrder, c});
    if (At(c).accessKey != '\0') {
      EXPECT_TRUE(keys.insert(At(c).accessKey).second) << At(c).caption;
    }
    if (At(c).kind == ControlKind::Label) {
      EXPECT_EQ(At(c).focusOrder, -1) << At(c).name;
    }
  }
  // Pairs sort by focus number first, so only the sequence matters: 0, 2, 5 would pass as well as
  // 0, 1, 2.
  std::sort(order.begin(), order.end());
  std::vector<ControlId> focus;
  for (const auto& o : order) focus.push_back(o.second);
  EXPECT_EQ(focus,
            (std::vector<ControlId>{SpeedScrl, ImplScrl(0), ImplScrl(1), ImplScrl(2), ImplScrl(3),
                                    ImplScrl(4), ImplScrl(5), ImplScrl(6), OKBtn, CancelBtn}));
  // The seven rows' keys and the D of the speed label; OK and Cancel add none.
  EXPECT_EQ(keys.size(), 8u);
}

TEST(Layout, AccessKeyOfACaption) {
  EXPECT_EQ(AccessKeyOf("Spoon Sm&ear"), 'E');
  EXPECT_EQ(AccessKeyOf("&Draw Speed:"), 'D');
  // A doubled ampersand is a literal one and is passed over as a pair. Taken singly, the second
  // would make the space after it the key.
  EXPECT_EQ(AccessKeyOf("Salt && Pepper"), '\0');
  // The search goes on after the pair and finds the real mark before B.
  EXPECT_EQ(AccessKeyOf("A && &B"), 'B');
  // An ampersand with nothing after it gives no key, the same result as a caption without one.
  EXPECT_EQ(AccessKeyOf("Trailing&"), '\0');
  EXPECT_EQ(AccessKeyOf("OK"), '\0');
}

}  // namespace
}  // namespace tolvane::config
