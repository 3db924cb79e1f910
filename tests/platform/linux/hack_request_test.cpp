// How the hack reads its target from its command line and xscreensaver's variable, and
// xscreensaver's desktop setting from the user's file.
#include "platform/linux/hack_request.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>

#include "platform/linux/xscreensaver_prefs.h"

namespace tolvane::platform::hack {
namespace {

// An id must fill the whole text, apart from blanks around it, so "12ab" is refused and not read
// as 12. Zero is refused as well, since X uses it for no window. The upper bound is 32 bits:
// 0x100000000 is one past the largest id.
TEST(HackCommandLine, WindowIdsAreHexOrDecimal) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> id;
  };
  // The first three rows are one id: 0x1a00007 is 27262976 + 7 = 27262983.
  for (const Case& c : std::initializer_list<Case>{{"0x1a00007", 0x1a00007u},
                                                   {"0X1A00007", 0x1a00007u},
                                                   {"27262983", 27262983u},
                                                   {" 42 ", 42u},
                                                   {"0", std::nullopt},
                                                   {"0x", std::nullopt},
                                                   {"12ab", std::nullopt},
                                                   {"-5", std::nullopt},
                                                   {"0x100000000", std::nullopt},
                                                   {"", std::nullopt}})
    EXPECT_EQ(ParseWindowId(c.text), c.id) << c.text;
}

// The result has three outcomes: empty when this is no start as a hack, a request with a target,
// or a request whose error is set because the target could not be read. The second argument is the
// variable's value, null when it is unset.
TEST(HackCommandLine, WhatStartsTheHackAndWhere) {
  auto r = HackRequestFrom({"--window-id", "0x400002"}, nullptr);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->window, 0x400002u);
  r = HackRequestFrom({"-window-id", "77"}, "0x999");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->window, 77u) << "the command line names the window before the variable";
  r = HackRequestFrom({"--root"}, "0x999");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->window, 0x999u) << "xscreensaver's window is the virtual root";
  r = HackRequestFrom({"-root"}, nullptr);
  ASSERT_TRUE(r);
  // The real root is marked by the flag and not by an id, so window stays 0.
  EXPECT_TRUE(r->root);
  EXPECT_EQ(r->window, 0u);
  r = HackRequestFrom({}, "0x999");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->window, 0x999u);
  EXPECT_FALSE(HackRequestFrom({"/s"}, "0x999")) << "the saver's own switches win";
  EXPECT_FALSE(HackRequestFrom({"/p", "42"}, nullptr));
  EXPECT_FALSE(HackRequestFrom({}, nullptr));
  // An empty variable counts as unset and starts no hack.
  EXPECT_FALSE(HackRequestFrom({}, ""));
  // An option without its id is still a request, so the mistake is reported and does not pass for
  // an ordinary start.
  r = HackRequestFrom({"--window-id"}, nullptr);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->error.empty());
  r = HackRequestFrom({"--root"}, "junk");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->error.empty());
}

TEST(HackCommandLine, GrabDesktopImagesIsReadFromTheUsersSettings) {
  struct Case {
    const char* text;
    std::optional<bool> grab;
  };
  // The key matches in any case, and blanks or a tab may precede the value. A text without the key
  // gives nullopt, which keeps "not set" apart from a written False.
  for (const Case& c : std::initializer_list<Case>{{"grabDesktopImages:\tFalse\n", false},
                                                   {"timeout: 0:10:00\ngrabDesktopImages:  True\n", true},
                                                   {"GRABDESKTOPIMAGES: false\n", false},
                                                   {"mode: random\n", std::nullopt}}) {
    EXPECT_EQ(xss::ParseImagePrefs(c.text).grabDesktopImages, c.grab) << c.text;
  }
}

}  // namespace
}  // namespace tolvane::platform::hack
