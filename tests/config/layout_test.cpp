/*
 * Checks the static description of the configure dialog: the geometry of its rows, the ranges of
 * its bars, its focus order, and how an access key is found in a caption. The layout tests read
 * TolvaneCfgLayout() through At, which uses a ControlId as an index, so the order of the controls
 * table has to match the ids. No dialog is opened and no test depends on another.
 */
#include "config/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

namespace tolvane::config {
namespace {

using platform::ControlKind;
using platform::SysColor;

// at() throws for an id beyond the table, so a table that is too short fails the test instead of
// being read past its end.
const platform::ControlDesc& At(ControlId id) {
  return TolvaneCfgLayout().controls.at(static_cast<std::size_t>(id));
}

TEST(Layout, TheSevenRowsFollowTheRowFormula) {
  struct Row {
    const char* name;
    const char* caption;
    int width;
    int top;
    char key;
  };
  // The tops advance by 360 twips from row to row: 2340 + 6 * 360 = 4500 for the last one.
  const Row rows[RowCount]{
      {"Label3", "Spoon &Stir", 735, 2340, 'S'},  {"label2", "Spoon Sm&ear", 960, 2700, 'E'},
      {"Label4", "S&haker", 510, 3060, 'H'},      {"Label11", "&Knife", 360, 3420, 'K'},
      {"Label9", "&Rolling Pin", 750, 3780, 'R'}, {"Label7", "&Mixer", 375, 4140, 'M'},
      {"Label5", "Sp&atula", 540, 4500, 'A'}};
  for (int i = 0; i < RowCount; ++i) {
    const Row& r = rows[i];
    const auto& name = At(NameLbl(i));
    EXPECT_EQ(name.kind, ControlKind::Label);
    EXPECT_EQ(name.name, r.name);
    EXPECT_EQ(name.caption, r.caption);
    EXPECT_EQ((std::array{name.left, name.top, name.width, name.height}),
              (std::array{120, r.top + 60, r.width, 195}));
    EXPECT_TRUE(name.autoSize);
    EXPECT_EQ(name.accessKey, r.key);
    EXPECT_EQ(name.accessTarget, ImplScrl(i));

    const auto& value = At(ImplLbl(i));
    EXPECT_EQ(value.name, "ImplLbl");
    EXPECT_EQ(value.index, i);
    EXPECT_EQ((std::array{value.left, value.top, value.width, value.height}),
              (std::array{1230, r.top, 255, 300}));
    EXPECT_EQ(value.caption, "5");
    EXPECT_TRUE(value.border);
    EXPECT_EQ(value.align, platform::TextAlign::Center);
    EXPECT_EQ(value.back, SysColor::Window);
    EXPECT_EQ(value.fore, SysColor::WindowText);

    const auto& bar = At(ImplScrl(i));
    EXPECT_EQ(bar.kind, ControlKind::VScrollBar);
    EXPECT_EQ(bar.name, "ImplScrl");
    EXPECT_EQ(bar.index, i);
    // The bar starts 15 twips before the value label ends (1230 + 255 = 1485), so the two overlap
    // slightly.
    EXPECT_EQ((std::array{bar.left, bar.top, bar.width, bar.height}),
              (std::array{1470, r.top, 255, 305}));
    // With min above max the top of the vertical bar stands for 9 and its bottom for 0, so moving
    // up raises the value.
    EXPECT_EQ((std::array{bar.min, bar.max, bar.value}), (std::array{9, 0, 5}));
  }
}

TEST(Layout, SpeedBarRunsUpFrom1AndItsLabelFocusesIt) {
  EXPECT_EQ((std::array{At(SpeedScrl).min, At(SpeedScrl).max, At(SpeedScrl).value}),
            (std::array{9, 1, 5}));
  EXPECT_EQ(At(Label1).caption, "&Draw Speed:");
  EXPECT_EQ(At(Label1).accessTarget, SpeedScrl);
  EXPECT_EQ(At(OKBtn).role, platform::ButtonRole::Default);
  EXPECT_EQ(At(CancelBtn).role, platform::ButtonRole::Cancel);
  const auto& d = TolvaneCfgLayout();
  EXPECT_EQ(d.caption, "Tolvane Configure");
  EXPECT_EQ((std::array{d.left, d.top, d.width, d.height}), (std::array{1935, 1545, 3675, 4875}));
  EXPECT_EQ(d.initialFocus, SpeedScrl);
}

TEST(Layout, FocusOrderIsTheBarsThenOKThenCancelAndAccessKeysAreDistinct) {
  const auto& controls = TolvaneCfgLayout().controls;
  ASSERT_EQ(controls.size(), static_cast<std::size_t>(ControlCount));
  std::vector<std::pair<int, ControlId>> order;
  std::set<char> keys;
  for (ControlId c = 0; c < ControlCount; ++c) {
    // The focus order comes first in the pair, so the sort below ranks by it; a negative order
    // keeps a control out of the Tab sequence.
    if (At(c).focusOrder >= 0) order.push_back({At(c).focusOrder, c});
    if (At(c).accessKey != '\0') {
      // insert reports false for a letter that is already taken, and the caption then names the
      // second control that claims it.
      EXPECT_TRUE(keys.insert(At(c).accessKey).second) << At(c).caption;
    }
    if (At(c).kind == ControlKind::Label) {
      EXPECT_EQ(At(c).focusOrder, -1) << At(c).name;
    }
  }
  std::sort(order.begin(), order.end());
  std::vector<ControlId> focus;
  for (const auto& o : order) focus.push_back(o.second);
  EXPECT_EQ(focus,
            (std::vector<ControlId>{SpeedScrl, ImplScrl(0), ImplScrl(1), ImplScrl(2), ImplScrl(3),
                                    ImplScrl(4), ImplScrl(5), ImplScrl(6), OKBtn, CancelBtn}));
  // Seven row labels and the D of the speed label.
  EXPECT_EQ(keys.size(), 8u);
}

// A doubled ampersand stands for a literal one and marks nothing: in "A && &B" the pair is passed
// over and the single one marks B. The key comes back in upper case, whatever the caption has.
TEST(Layout, AccessKeyOfACaption) {
  EXPECT_EQ(AccessKeyOf("Spoon Sm&ear"), 'E');
  EXPECT_EQ(AccessKeyOf("&Draw Speed:"), 'D');
  EXPECT_EQ(AccessKeyOf("Salt && Pepper"), '\0');
  EXPECT_EQ(AccessKeyOf("A && &B"), 'B');
  EXPECT_EQ(AccessKeyOf("Trailing&"), '\0');
  EXPECT_EQ(AccessKeyOf("OK"), '\0');
}

}  // namespace
}  // namespace tolvane::config
