// The Linux program's command line on the X server: switches with "-", hex window ids, the
// "=" form of the hack's options, run options that are never saved, bad window ids.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/x11/x_session.h"

namespace tolvane::x_testing {
namespace {

using namespace std::chrono_literals;

// Runs the built Linux program as a child process on a live X server and judges it from outside,
// by its windows, exit status, stderr and settings file. Start points the child at the private
// home that SetUp makes, so a run does not touch the user's own settings. Where a window is
// expected, a test waits for it, then ends the program with a click or by destroying the host, and
// wants status 0. Bad input must give a failing status and exactly one line on stderr, counted by
// its newline.
int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// An X id has 32 bits, so the prefix, up to eight digits and the closing zero need at most 11
// bytes.
std::string Hex(xcb_window_t w) {
  char id[32];
  std::snprintf(id, sizeof id, "0x%x", w);
  return id;
}

class CommandLineTest : public testing::Test {
 protected:
  void SetUp() override {
    home_ = MakePrivateHome("tolvane-qt-cli");
    x_.SetRootPicture(*TestPicture(x_.Width(), x_.Height(), 5));
    x_.MovePointer(x_.Width() / 2, x_.Height() / 2);
  }
  void TearDown() override { std::filesystem::remove_all(home_); }

  // Puts the program's path in front of `args`. XSCREENSAVER_WINDOW is given no value because the
  // program reads it, and one inherited from the session would change the run.
  std::unique_ptr<Child> Start(std::vector<std::string> args) {
    args.insert(args.begin(), LinuxProgramPath());
    return std::make_unique<Child>(args, std::map<std::string, std::optional<std::string>>{
                                             {"HOME", home_.string()},
                                             {"XDG_CONFIG_HOME", (home_ / "config").string()},
                                             {"XDG_RUNTIME_DIR", (home_ / "run").string()},
                                             {"XSCREENSAVER_WINDOW", std::nullopt}});
  }

  // Takes a viewable child of the host as the sign of drawing; no pixels are compared. A window is
  // viewable only when its ancestors are mapped too, so the host must be mapped first.
  bool DrawsInto(xcb_window_t host, Child& program) {
    const bool drawn = WaitFor([&] {
      for (xcb_window_t child : x_.Children(host))
        if (x_.Viewable(child)) return true;
      return false;
    });
    EXPECT_TRUE(drawn) << program.Stderr();
    return drawn;
  }

  // Returns the outcome as well as reporting it, so that a caller can stop before it clicks on a
  // saver that never came up.
  bool SaverShows(Child& program) {
    const bool up = WaitForSaverWindow(x_) != 0;
    EXPECT_TRUE(up) << program.Stderr();
    return up;
  }

  std::string Ini() { return FileText((home_ / "config" / "Quindle.ini").string()); }

  XSession x_;
  std::filesystem::path home_;
};

TEST_F(CommandLineTest, SwitchesWithADashWorkLikeThoseWithASlash) {
  auto saver = Start({"-s"});
  ASSERT_TRUE(SaverShows(*saver));
  // A mapped window does not prove that the saver takes input yet, so the click waits a little.
  std::this_thread::sleep_for(300ms);
  x_.Click(1);
  EXPECT_EQ(saver->Wait(5s), 0) << saver->Stderr();

  const xcb_window_t host = x_.CreateWindow(10, 10, 150, 100);
  x_.Map(host);
  auto preview = Start({"-P", Hex(host)});
  EXPECT_TRUE(DrawsInto(host, *preview));
  x_.Destroy(host);
  EXPECT_EQ(preview->Wait(5s), 0) << preview->Stderr();
}

TEST_F(CommandLineTest, TheHackTakesItsWindowIdInTheEqualsForm) {
  const xcb_window_t host = x_.CreateWindow(0, 0, 200, 120);
  x_.Map(host);
  auto hack = Start({"--window-id=" + Hex(host), "--speed=9", "--knife=0"});
  EXPECT_TRUE(DrawsInto(host, *hack));
  x_.Destroy(host);
  EXPECT_EQ(hack->Wait(5s), 0) << hack->Stderr();
}

TEST_F(CommandLineTest, RunOptionsAreNeverSaved) {
  const std::string stored = "[Tolvane]\nSpeed=77\nFreqs=1234567\n";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the program starts.
  std::ofstream(home_ / "config" / "Quindle.ini") << stored;
  auto saver = Start({"/s", "--speed", "9", "--spatula=0"});
  ASSERT_TRUE(SaverShows(*saver));
  std::this_thread::sleep_for(500ms);
  x_.Click(1);
  EXPECT_EQ(saver->Wait(5s), 0) << saver->Stderr();
  EXPECT_EQ(Ini(), stored) << "the given speed stands in for the bad one, which stays unrepaired";
}

TEST_F(CommandLineTest, BadWindowIdsAndRunOptionsGetOneLineAndStatusTwo) {
  // The id is reserved for this client, but nothing is created under it, so the server knows no
  // window by that number.
  const xcb_window_t unused = xcb_generate_id(x_.c());
  const std::string pixmap = Hex(x_.MakePixmap(*TestPicture(64, 48, 1)));
  // Unlike the pixmap, this is a real window, but nothing can be drawn in it, so it needs a
  // message of its own.
  const std::string inputOnly = Hex(x_.CreateInputOnlyWindow(10, 10, 150, 100));
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  for (const Case& c : {Case{{"/p", "0xZZ"}, "window handle"}, Case{{"-p"}, "window handle"},
                        Case{{"/p", Hex(unused)}, "names no window"},
                        Case{{"/p", "0xdeadbeef"}, "/p 0xdeadbeef names no window"},
                        Case{{"/p", pixmap}, "/p " + pixmap + " names no window"},
                        Case{{"/p", inputOnly}, inputOnly + ": it is an InputOnly window"},
                        Case{{"--window-id", inputOnly}, inputOnly + " for the hack is an InputOnly window"},
                        Case{{"--window-id", pixmap}, "does not exist"}, Case{{"--window-id=junk"}, "window id"},
                        Case{{"--window-id"}, "window id"}, Case{{"/s", "--speed", "0"}, "--speed 0"},
                        Case{{"/s", "--mixer=x"}, "--mixer x"}}) {
    auto program = Start(c.args);
    EXPECT_EQ(program->Wait(10s), 2) << c.args[0] << " " << program->Stderr();
    EXPECT_EQ(Lines(program->Stderr()), 1) << program->Stderr();
    EXPECT_NE(program->Stderr().find(c.says), std::string::npos) << program->Stderr();
  }
}

// What the user typed, anywhere, comes back on one line with its control characters shown as '?'.
TEST_F(CommandLineTest, ControlCharactersInAnyArgumentComeBackEscapedOnOneLine) {
  // Holds a newline, an escape, a DEL and U+009B, which terminals may take as the start of a
  // control sequence. The last is two bytes in UTF-8 but one character, so it becomes a single '?'
  // and `shown` ends in two, one for the DEL and one for it.
  const std::string typed = "1\n2\x1b[31mRED\x7f\xc2\x9b";
  const std::string shown = "1?2?[31mRED??";
  const std::string out = (home_ / "x.webp").string();
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
  };
  const Case cases[] = {
      {{"--speed", typed}, {}},
      {{"/s", "--mixer=" + typed}, {}},
      {{"--backend", typed}, {}},
      {{"--record", out, "--size", typed}, {}},
      {{"--record", out, "--seconds", typed}, {}},
      {{"--record", out, "--frames", typed}, {}},
      {{"--record", out, "--seed", typed}, {}},
      {{"--record", out, "--cursor", typed}, {}},
      {{"--record", out, "--magnify", typed}, {}},
      {{"--record", out, "--" + typed}, {}},
      {{"--record", out, typed}, {}},
      {{"--record", out, "--desktop", (home_ / typed).string()}, {}},
      {{"--record", (home_ / typed / "x.webp").string(), "--frames", "1"}, {}},
      {{"--record", (home_ / (typed + ".txt")).string(), "--frames", "1"}, {}},
      {{"/p", typed}, {}},
      {{"/a", typed}, {}},
      {{"/p", "0x7ffffff0"}, {}},
      {{"--window-id", typed}, {}},
      {{}, {{"XSCREENSAVER_WINDOW", typed}}},
      {{"/s"}, {{"DISPLAY", typed}}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), LinuxProgramPath());
    std::map<std::string, std::optional<std::string>> env{{"HOME", home_.string()},
                                                          {"XDG_CONFIG_HOME", (home_ / "config").string()},
                                                          {"XDG_RUNTIME_DIR", (home_ / "run").string()},
                                                          {"XSCREENSAVER_WINDOW", std::nullopt}};
    // The case's variables go over the common ones: DISPLAY is added, while XSCREENSAVER_WINDOW
    // replaces the entry without a value.
    for (const auto& [name, value] : c.env) env[name] = value;
    Child program(args, env);
    const auto status = program.Wait(10s);
    const std::string err = program.Stderr();
    const std::string what = (c.args.empty() ? c.env.begin()->first : c.args.front()) + ": " + err;
    // An empty status means that the program had not ended within the wait, which fails as well.
    EXPECT_TRUE(status && *status != 0) << what;
    EXPECT_EQ(Lines(err), 1) << what;
    // Leaves out the last byte, the newline that ends the message. The cast matters where char is
    // signed: 0xc2 would be negative and count as below 0x20.
    const bool raw = std::any_of(err.begin(), err.end() - (err.empty() ? 0 : 1), [](char ch) {
      const auto b = static_cast<unsigned char>(ch);
      return b < 0x20 || b == 0x7f;
    });
    EXPECT_FALSE(raw) << what;
    // The byte check passes everything from 0x80 up, as ordinary UTF-8 text needs, so this
    // two-byte control character is looked for by itself.
    EXPECT_EQ(err.find("\xc2\x9b"), std::string::npos) << what;
    // This argument has no control characters, so there is no escaped text to find in its message.
    if (c.args != std::vector<std::string>{"/p", "0x7ffffff0"}) {
      EXPECT_NE(err.find(shown), std::string::npos) << what;
    }
  }
}

TEST_F(CommandLineTest, HelpAndVersionNeedNoDisplay) {
  for (const char* option : {"--help", "--version"}) {
    auto program = Start({option});
    EXPECT_EQ(program->Wait(10s), 0) << option;
    // Text the user asked for is not an error, so nothing may appear on stderr.
    EXPECT_EQ(program->Stderr(), "");
  }
}

}  // namespace
}  // namespace tolvane::x_testing
