// How the hack reads xscreensaver's image settings: both file forms, the order of the layers,
// the choice of picture, and files that must not be read (a FIFO, a device, a huge file).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/hack_request.h"
#include "platform/linux/xscreensaver_prefs.h"

namespace tolvane::platform {
namespace {

namespace xss = platform::xss;

TEST(XscreensaverPrefs, ReadsBothTheUsersFileAndAppDefaultsLines) {
  struct Case {
    const char* text;
    // An empty optional means the text does not set the value, which differs from False and lets a
    // lower layer decide.
    std::optional<bool> desktop, random;
    std::optional<std::string> directory;
  };
  // Names count bare, after "*" and after "XScreenSaver." or "XScreenSaver*"; lines starting with
  // "!" or "#" are skipped. In the "programs" row each backslash at a line's end joins the next
  // line on, so the grabDesktopImages there is part of that value and sets nothing. A word that is
  // not a known yes, such as "maybe", reads as false. "imageDirectory:" with nothing after it is
  // set, but empty.
  for (const Case& c : std::initializer_list<Case>{
           {"grabDesktopImages:\tFalse\n", false, {}, {}},
           {"*grabDesktopImages:\tFalse\n*chooseRandomImages:\tTrue\n*imageDirectory:\t~/Pictures\n", false, true,
            "~/Pictures"},
           {"XScreenSaver.grabDesktopImages: on\r\nXScreenSaver*chooseRandomImages: no\r\n", true, false, {}},
           {"! grabDesktopImages: False\n# chooseRandomImages: True\n", {}, {}, {}},
           {"programs: \\\n  foo -root \\n\\\ngrabDesktopImages: false\\n\\\n\nmode: one\n", {}, {}, {}},
           {"grabDesktopImages: maybe\n", false, {}, {}},
           {"grabDesktopImages: 1\nimageDirectory:\n", true, {}, ""},
           {"timeout: 0:10:00\ngrabDesktopImages: True", true, {}, {}},
           {"grabDesktopImages\nchooseRandomImages True\n:\n\0\n", {}, {}, {}},
           {"", {}, {}, {}}}) {
    const xss::ImagePrefs p = xss::ParseImagePrefs(c.text);
    EXPECT_EQ(p.grabDesktopImages, c.desktop) << c.text;
    EXPECT_EQ(p.chooseRandomImages, c.random) << c.text;
    EXPECT_EQ(p.imageDirectory, c.directory) << c.text;
  }
}

// Each value is resolved by itself, so one file can supply the directory and the other the
// switches.
TEST(XscreensaverPrefs, TheUsersFileOverTheSystemsOverTheBuiltInDefault) {
  struct Case {
    xss::ImagePrefs user, system;
    bool desktop, random;
    std::string directory;
  };
  const xss::ImagePrefs none;
  // In the fourth row the user sets random and "~/Photos" while the system turns the desktop off:
  // the result is false, true and "/home/u/Photos", with "~" replaced by the home passed in. In
  // the last row the user gives no directory, so the system's stays.
  for (const Case& c : std::initializer_list<Case>{
           {none, none, true, false, ""},
           {none, {false, false, ""}, false, false, ""},
           {{true, {}, {}}, {false, false, ""}, true, false, ""},
           {{{}, true, "~/Photos"}, {false, false, "/usr/share/backgrounds"}, false, true, "/home/u/Photos"},
           {{{}, true, {}}, {false, false, "/usr/share/backgrounds"}, false, true, "/usr/share/backgrounds"}}) {
    const xss::ImageSettings s = xss::ResolveImageSettings(c.user, c.system, "/home/u");
    EXPECT_EQ(s.grabDesktopImages, c.desktop);
    EXPECT_EQ(s.chooseRandomImages, c.random);
    EXPECT_EQ(s.imageDirectory, c.directory);
  }
}

TEST(XscreensaverPrefs, ThePictureIsChosenAsXscreensaversImageHacksChooseIt) {
  struct Case {
    xss::ImageSettings s;
    int w, h;
    // The random draw is passed in, which makes the choice repeatable. It matters when both
    // sources are usable: 0.05 gives the desktop and 0.5 a file.
    float r;
    xss::PictureSource source;
  };
  // Random images without a directory fall back to the sample, as does a window 31 wide or 29 high
  // even with the desktop allowed.
  for (const Case& c : std::initializer_list<Case>{
           {{true, false, ""}, 640, 480, 0.5f, xss::PictureSource::Desktop},
           {{false, false, "/p"}, 640, 480, 0.5f, xss::PictureSource::Sample},
           {{false, true, ""}, 640, 480, 0.5f, xss::PictureSource::Sample},
           {{false, true, "/p"}, 640, 480, 0.5f, xss::PictureSource::File},
           {{true, true, "/p"}, 640, 480, 0.05f, xss::PictureSource::Desktop},
           {{true, true, "/p"}, 640, 480, 0.5f, xss::PictureSource::File},
           {{true, false, ""}, 31, 480, 0.5f, xss::PictureSource::Sample},
           {{true, false, ""}, 640, 29, 0.5f, xss::PictureSource::Sample}})
    EXPECT_EQ(xss::ChoosePictureSource(c.s, c.w, c.h, c.r), c.source) << c.w << "x" << c.h << " r " << c.r;
}

class SettingsFiles : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs going on at the same time out of each other's files.
    dir_ = std::filesystem::temp_directory_path() / ("tolvane-xss-files-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(SettingsFiles, OnlyARegularFileOfBoundedSizeIsRead) {
  const auto fifo = dir_ / "fifo", zero = dir_ / "zero", big = dir_ / "big", plain = dir_ / "plain";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A link to a device that never reaches its end: a reader that checks only for a link, or reads
  // until the end, would not do.
  std::filesystem::create_symlink("/dev/zero", zero);
  {
    // The 25 bytes of the setting come on top of kMaxSettingsBytes newlines, so the file is just
    // over the limit. It must be refused whole, though its first line is valid. The inner block
    // closes the stream, so all of it is written before the read.
    std::ofstream out(big);
    out << "grabDesktopImages: False\n" << std::string(xss::kMaxSettingsBytes, '\n');
  }
  std::ofstream(plain) << "grabDesktopImages: False\n";
  for (const auto& refused : {fifo, zero, big, dir_, dir_ / "missing"}) {
    EXPECT_FALSE(xss::ReadSettingsFile(refused)) << refused;
  }
  EXPECT_EQ(xss::ReadSettingsFile(plain), "grabDesktopImages: False\n");
  std::string why;
  EXPECT_FALSE(xss::ReadSettingsFile(fifo, xss::kMaxSettingsBytes, &why));
  EXPECT_EQ(why, "not a regular file");
}

TEST_F(SettingsFiles, TheUsersFileAndTheSystemsAreBothRead) {
  std::filesystem::create_directories(dir_ / "home");
  std::ofstream(dir_ / "system") << "*grabDesktopImages:\tFalse\n*chooseRandomImages:\tTrue\n*imageDirectory:\t/x\n";
  std::ofstream(dir_ / "home" / ".xscreensaver") << "chooseRandomImages: False\n";
  // The user's file is found as .xscreensaver in the home folder; the system's is passed by its
  // full path.
  const xss::ImageSettings s = xss::LoadImageSettings((dir_ / "home").string(), dir_ / "system");
  // The built-in default is true, so false can only come from the system's file.
  EXPECT_FALSE(s.grabDesktopImages);
  // Here the user's False wins over the system's True.
  EXPECT_FALSE(s.chooseRandomImages);
  EXPECT_EQ(s.imageDirectory, "/x");
}

}  // namespace
}  // namespace tolvane::platform
