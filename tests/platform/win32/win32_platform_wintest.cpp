// The Windows backend on its own, run under Wine (or Windows): command line, registry store and
// DWORD reads, windows with persistent images, capture of what they show, the resources of the
// built Tolvane.scr.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/layout.h"
#include "platform/dialog_view.h"
#include "platform/win32/command_line.h"
#include "platform/win32/registry_store.h"
#include "platform/win32/win32_api.h"
#include "platform/win32/win32_platform.h"
#include "tests/platform/win32/other_window.h"
#include "tests/platform/win32/scratch_registry.h"

namespace tolvane::platform::win32 {
namespace {

// Checks the backend against live Win32 state: the window, dialog and registry tests act through
// Win32Platform or the registry store and compare the outcome with raw Win32 calls, raw registry
// writes or a desktop capture. The platform and the event recorder are declared before the form or
// dialog that reports to them, so both outlive it. Queued work such as activation runs only while
// a test pumps messages, hence PumpFor between an action and a capture. The resource tests need
// Tolvane.scr in the directory of the test program.
TEST(ArgumentsOf, DropsTheProgramNameQuotedOrNot) {
  struct Case {
    const char* line;
    const char* args;
  } cases[] = {
      {"Tolvane.scr /s", "/s"},
      {"C:\\WINDOWS\\TOLVANE.SCR /p 1234", "/p 1234"},
      {"\"C:\\Program Files\\Tolvane.scr\" /c:42", "/c:42"},
      {"\"C:\\a b\\Tolvane.scr\"   /S", "/S"},
      {"Tolvane.scr", ""},
      {"\"Tolvane.scr\"", ""},
      {"Tolvane.scr\t/a 7 ", "/a 7 "},
  };
  // Blanks and tabs between the name and the arguments are dropped, but the rest is kept as it
  // stands: the tab case gives "/a 7 " with its last blank.
  for (const Case& c : cases) EXPECT_EQ(ArgumentsOf(c.line), c.args) << c.line;
}

// Launchers that pass the program's path unquoted, blanks and all: the arguments start after the
// part that names the program's own file.
TEST(ArgumentsOf, FindsTheArgumentsAfterAnUnquotedPathWithBlanks) {
  // The cases match this path without regard to case, and a copy in another folder is found by its
  // file name alone. The folder "Tolvane Test" shows that the match has to reach the whole file
  // name: ending at the first "Tolvane" would leave "Test\Tolvane.scr /s" as the arguments.
  const std::string self = "C:\\Program Files\\X\\Tolvane.scr";
  struct Case {
    const char* line;
    const char* args;
  } cases[] = {
      {"C:\\Program Files\\X\\Tolvane.scr /s", "/s"},
      {"c:\\program files\\x\\TOLVANE.SCR  /p 42", "/p 42"},
      {"C:\\Program Files\\X\\Tolvane.scr", ""},
      {"C:\\Program Files\\Tolvane Test\\Tolvane.scr /s", "/s"},  // a folder named like it
      {"C:\\Other Place\\Tolvane.scr /s", "/s"},        // a copy of it elsewhere
      {"\"C:\\Program Files\\X\\Tolvane.scr\" /s", "/s"},
      {"Tolvane.scr /s", "/s"},
      {"other.exe /s", "/s"},  // not ours: the first blank ends the name
  };
  for (const Case& c : cases) EXPECT_EQ(ArgumentsOf(c.line, self), c.args) << c.line;
}

class Registry : public ScratchRegistry {};

TEST_F(Registry, StoreGivesTheFallbackUntilWrittenThenTheString) {
  // With kRoot as its root the store works under the scratch key, in the same Quindle\Tolvane key
  // that PutRaw writes to.
  RegistrySettingsStore store(kRoot);
  EXPECT_EQ(store.GetSetting("Quindle", "Tolvane", "Speed", "5"), "5");
  store.SaveSetting("Quindle", "Tolvane", "Speed", "7");
  store.SaveSetting("Quindle", "Tolvane", "Freqs", "1234567");
  EXPECT_EQ(store.GetSetting("Quindle", "Tolvane", "Speed", "5"), "7");
  EXPECT_EQ(store.GetSetting("Quindle", "Tolvane", "Freqs", "5555555"), "1234567");
  // A saved empty string counts as present, so the read gives "" and not the fallback "5".
  store.SaveSetting("Quindle", "Tolvane", "Speed", "");
  EXPECT_EQ(store.GetSetting("Quindle", "Tolvane", "Speed", "5"), "");
}

TEST_F(Registry, StoreTreatsNonStringsAndUnterminatedStringsSafely) {
  RegistrySettingsStore store(kRoot);
  const DWORD number = 9;
  PutRaw("Speed", REG_DWORD, &number, sizeof number);
  EXPECT_EQ(store.GetSetting("Quindle", "Tolvane", "Speed", "5"), "");  // bad, not absent
  // The registry stores a REG_SZ without checking for a closing zero, so the reader has to go by
  // the size: these two bytes must give "42" and nothing after it.
  const char unterminated[] = {'4', '2'};
  PutRaw("Freqs", REG_SZ, unterminated, sizeof unterminated);
  EXPECT_EQ(store.GetSetting("Quindle", "Tolvane", "Freqs", "5555555"), "42");
}

TEST_F(Registry, DwordReadsTheValueOrNothing) {
  Win32Platform win;
  const std::string key = TolvaneKey();
  // SetUp has removed the whole tree, so here the key itself is absent, not just the value.
  EXPECT_FALSE(win.ReadUserDword(key, "UsePw").has_value());
  const DWORD one = 1;
  PutRaw("UsePw", REG_DWORD, &one, sizeof one);
  EXPECT_EQ(win.ReadUserDword(key, "UsePw"), 1u);
  // The bytes are 0x31 and a zero, which cannot make the number 1. An empty result would pass as
  // well, since only 1 is ruled out.
  const char text[] = "1";
  PutRaw("UsePw", REG_SZ, text, sizeof text);  // read as it stands: not the integer 1
  EXPECT_NE(win.ReadUserDword(key, "UsePw"), 1u);
}

// Counts activations rather than setting a flag, so that a test can tell one from several.
struct QuietEvents : FormEvents {
  int activations = 0;
  void Activate() override { ++activations; }
};

TEST(Win32Forms, FormImageFollowsItsSizeAndTheWindowGoesOnUnload) {
  Win32Platform win;
  QuietEvents events;
  auto form = win.CreateForm(FormKind::Hidden, events);
  form->SetCaption("Tolvane Test Form");
  form->Move(0, 0, 200 * win.TwipsPerPixelX(), 100 * win.TwipsPerPixelY());
  EXPECT_EQ(form->hdc().Width(), 200);
  EXPECT_EQ(form->hdc().Height(), 100);
  EXPECT_FLOAT_EQ(form->Width(), 200 * win.TwipsPerPixelX());
  EXPECT_EQ(win.FindWindow("Tolvane Test Form"), form->hwnd());
  EXPECT_EQ(win.LoadedForms(), 1);
  PictureBox& pic = form->AddPictureBox();
  // The box is taller than its form, 112 pixels against 100, and must keep its full client size
  // instead of being cut to the parent.
  pic.Move(0, 0, 152 * win.TwipsPerPixelX(), 112 * win.TwipsPerPixelY());
  ClientRect rect;
  ASSERT_TRUE(win.GetClientRect(pic.hwnd(), rect));
  EXPECT_EQ(rect.right, 152);
  EXPECT_EQ(rect.bottom, 112);
  // Read before the unload, so that the later check asks about the handle the box had while its
  // window existed.
  const Hwnd picture = pic.hwnd();
  form->RequestUnload();
  EXPECT_FALSE(form->Loaded());
  EXPECT_FALSE(win.IsWindow(form->hwnd()));
  EXPECT_FALSE(win.IsWindow(picture));  // a child goes with its window
  EXPECT_EQ(win.LoadedForms(), 0);
  EXPECT_EQ(win.FindWindow("Tolvane Test Form"), 0);
}

// Runs the platform's message loop for `ms`. A wait can end early when an event arrives, so the
// loop handles it and waits again for the same deadline.
void PumpFor(Win32Platform& win, std::int32_t ms) {
  const std::int32_t until = win.GetTickCount() + ms;
  while (win.GetTickCount() - until < 0) {
    win.WaitForEvent(until);
    win.DoEvents();
  }
}

TEST(Win32Forms, AShownFullScreenFormIsActivatedOnceFromTheQueueAndIsCaptured) {
  Win32Platform win;
  QuietEvents events;
  auto form = win.CreateForm(FormKind::FullScreen, events);
  form->Move(0, 0, win.Width(), win.Height());
  Surface& dc = form->hdc();
  Bitmap& image = *dc.Selected();
  // Each colour follows from the position, cut to eight bits, so a capture that is shifted a
  // little or mirrored does not match. At (40, 10) the parts are 280 - 256 = 24, 50 and 40 ^ 10 =
  // 34.
  for (int y = 0; y < image.Height(); ++y)
    for (int x = 0; x < image.Width(); ++x)
      image.Put(x, y,
                MakePixel(static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 5),
                          static_cast<std::uint8_t>(x ^ y)));
  form->Show();
  EXPECT_EQ(events.activations, 0);  // not inside Show
  PumpFor(win, 300);
  EXPECT_EQ(events.activations, 1);
  auto desktop = win.GetDesktopDC();
  const Bitmap& shot = *desktop->dc().Selected();
  ASSERT_EQ(shot.Width(), image.Width());
  ASSERT_EQ(shot.Height(), image.Height());
  // Mismatches are counted, so a bad capture fails once with a number instead of once for each
  // sampled pixel.
  int wrong = 0;
  for (int y = 0; y < shot.Height(); y += 7)
    for (int x = 0; x < shot.Width(); x += 5)
      if (RgbOf(shot.At(x, y)) != RgbOf(image.At(x, y))) ++wrong;
  EXPECT_EQ(wrong, 0);

  // Drawing then Refresh presents just the changed rectangle.
  Bitmap& img = *form->hdc().Selected();
  // Takes the changes recorded so far, which leaves the block drawn next, x 30 to 49 and y 10 to
  // 19, as what Refresh has to present.
  img.TakeDirty();
  for (int y = 10; y < 20; ++y)
    for (int x = 30; x < 50; ++x) img.Put(x, y, MakePixel(255, 0, 0));
  form->Refresh();
  PumpFor(win, 100);  // Wine flushes a window's drawing to the display from the message loop
  auto again = win.GetDesktopDC();
  EXPECT_EQ(RgbOf(again->dc().Selected()->At(35, 15)), MakePixel(255, 0, 0));
  EXPECT_EQ(RgbOf(again->dc().Selected()->At(29, 15)), RgbOf(image.At(29, 15)));
}

// The preview's road inside one process, where Wine shows a child's drawing: a picture box moved
// into another top-level window shows there what is drawn on it.
TEST(Win32Forms, APictureBoxReparentedIntoAnotherWindowShowsItsDrawingThere) {
  Win32Platform win;
  // The edges 100, 80, 252 and 192 make the host 152 by 112 pixels, the size of the picture box. A
  // plain popup has no frame, so the box's corner lies at (100, 80) on the screen.
  OtherWindow hostWindow("", WS_EX_TOOLWINDOW, WS_POPUP | WS_VISIBLE, {100, 80, 252, 192});
  HWND host = hostWindow.hwnd();
  ASSERT_NE(host, nullptr);
  QuietEvents events;
  auto hidden = win.CreateForm(FormKind::Hidden, events);
  PictureBox& pic = hidden->AddPictureBox();
  pic.Move(0, 0, 152 * win.TwipsPerPixelX(), 112 * win.TwipsPerPixelY());
  const auto hostHandle = static_cast<Hwnd>(reinterpret_cast<INT_PTR>(host));
  win.SetParent(pic.hwnd(), hostHandle);
  Bitmap& image = *pic.hdc().Selected();
  image.Fill(MakePixel(0, 0, 255));
  for (int y = 20; y < 40; ++y)
    for (int x = 10; x < 30; ++x) image.Put(x, y, MakePixel(255, 255, 0));
  pic.Refresh();
  PumpFor(win, 150);
  auto shot = win.GetDesktopDC();
  // The capture begins at the corner of the virtual desktop, which is negative when a monitor lies
  // left of or above the primary one. With an origin of (0, 0) the first sample is (115, 105), or
  // (15, 25) in the box and inside the block; with an origin of x = -1920 it is read at x = 2035.
  const Point origin = win.VirtualOrigin();
  const Bitmap& screen = *shot->dc().Selected();
  EXPECT_EQ(RgbOf(screen.At(100 - origin.x + 15, 80 - origin.y + 25)), MakePixel(255, 255, 0));
  EXPECT_EQ(RgbOf(screen.At(100 - origin.x + 100, 80 - origin.y + 90)), MakePixel(0, 0, 255));
  // The host's end takes the picture box with it: the alive test fails.
  DestroyWindow(host);
  EXPECT_FALSE(win.IsWindow(pic.hwnd()));
}

struct DialogRecorder : DialogEvents {
  std::vector<ControlId> changes;
  void Change(ControlId c) override { changes.push_back(c); }
};

// The frequency bars run upwards from 0 to 9: the up arrow raises the value, the top end is 9.
TEST(Win32Dialog, UpwardScrollBarsMapTheirEndsAndArrows) {
  Win32Platform win;
  DialogRecorder events;
  auto view = win.platform().dialogs->CreateDialog(config::TolvaneCfgLayout(), events);
  ASSERT_TRUE(view->Loaded());
  EXPECT_EQ(win.FindWindow("Tolvane Configure"), view->hwnd());
  const ControlId bar = config::ImplScrl(2);
  HWND dialog = reinterpret_cast<HWND>(static_cast<INT_PTR>(view->hwnd()));
  // The child windows carry the layout's control id plus 100, while the view's own methods take
  // the id without it.
  HWND barWindow = GetDlgItem(dialog, bar + 100);
  ASSERT_NE(barWindow, nullptr);
  EXPECT_EQ(view->Value(bar), 5);
  EXPECT_EQ(GetScrollPos(barWindow, SB_CTL), 4);  // 9 at the top, 0 at the bottom
  struct Step {
    int request;
    int value;
  } steps[] = {{SB_LINEUP, 6}, {SB_LINEUP, 7}, {SB_LINEDOWN, 6}, {SB_TOP, 9},
               {SB_LINEUP, 9}, {SB_BOTTOM, 0}, {SB_LINEDOWN, 0}, {SB_PAGEUP, 1}};
  // Each step starts from the value the one before it left. The line up at 9 and the line down at
  // 0 stay at the ends, so eight requests make six changes.
  for (const Step& step : steps) {
    // A scroll bar control notifies its parent in this form, with its own handle in the last
    // argument. The message is sent, not posted, so it has been handled before the checks run.
    SendMessageA(dialog, WM_VSCROLL, static_cast<WPARAM>(step.request),
                 reinterpret_cast<LPARAM>(barWindow));
    EXPECT_EQ(view->Value(bar), step.value) << step.request;
    // Win32 positions grow downwards, so the position is 9 less the value: the first line up gives
    // value 6 and position 3.
    EXPECT_EQ(GetScrollPos(barWindow, SB_CTL), 9 - step.value);
  }
  // A change only when the value changed: 6, 7, 6, 9, 0, 1.
  EXPECT_EQ(events.changes.size(), 6u);
  view->SetValue(bar, 12);  // held to the range
  EXPECT_EQ(view->Value(bar), 9);
  view->SetCaption(config::ImplLbl(2), "9");
  EXPECT_EQ(view->Caption(config::ImplLbl(2)), "9");
  view->RequestUnload();
  EXPECT_FALSE(view->Loaded());
  EXPECT_FALSE(win.IsWindow(view->hwnd()));
  EXPECT_EQ(win.LoadedForms(), 0);
}

// A click on a row's number is meant for its bar, which takes the focus.
TEST(Win32Dialog, AClickOnARowsNumberFocusesItsBar) {
  Win32Platform win;
  DialogRecorder events;
  auto view = win.platform().dialogs->CreateDialog(config::TolvaneCfgLayout(), events);
  ASSERT_TRUE(view->Loaded());
  HWND dialog = reinterpret_cast<HWND>(static_cast<INT_PTR>(view->hwnd()));
  // Puts the focus on a control that is neither of the bars tested, so a click without effect
  // cannot pass.
  view->SetFocus(config::SpeedScrl);
  for (int row : {3, 5}) {
    HWND number = GetDlgItem(dialog, config::ImplLbl(row) + 100);
    ASSERT_NE(number, nullptr);
    SendMessageA(number, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageA(number, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(view->Focused(), config::ImplScrl(row)) << "row " << row;
  }
  view->RequestUnload();
}

TEST(Win32Forms, WaitSleepsUntilTheDeadlineWhenNothingArrives) {
  Win32Platform win;
  // Empties the queue first, since a message left over from starting up could end the wait early.
  win.DoEvents();
  const std::int32_t start = win.GetTickCount();
  win.WaitForEvent(start + 50);
  // The tick count advances in coarse steps, so the check leaves 10 ms of slack below the 50 asked
  // for.
  EXPECT_GE(win.GetTickCount() - start, 40);
}

// The resources of the built saver: bitmaps 2 to 23 as the BMP files hold them, the name.
TEST(ScreenSaverResources, HoldsTheBitmapsTheNameAndTheTitle) {
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string path(self);
  // The +1 keeps the separator, so "C:\t\test.exe" gives "C:\t\Tolvane.scr". Without a separator
  // npos + 1 wraps to 0 and the bare file name is left.
  path = path.substr(0, path.find_last_of("\\/") + 1) + "Tolvane.scr";
  HMODULE scr = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(scr, nullptr) << path;
  for (int id = 2; id <= 23; ++id) {
    HRSRC r = FindResourceA(scr, MAKEINTRESOURCEA(id), reinterpret_cast<LPCSTR>(RT_BITMAP));
    ASSERT_NE(r, nullptr) << "bitmap " << id;
    // A bitmap resource has no BMP file header and starts with the info header. The pointer leads
    // into the mapped module, so it must not be used after FreeLibrary.
    const auto* info = static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(scr, r)));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->biBitCount, id % 2 == 0 ? 1 : 8) << "bitmap " << id;
  }
  EXPECT_EQ(FindResourceA(scr, MAKEINTRESOURCEA(24), reinterpret_cast<LPCSTR>(RT_BITMAP)), nullptr);
  char name[64] = {};
  EXPECT_GT(LoadStringA(scr, 1, name, sizeof name), 0);
  EXPECT_STREQ(name, "Tolvane New");
  FreeLibrary(scr);

  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::string block(size, '\0');
  ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));
  // Will point into `block`, which has to stay alive and unchanged while the text is read.
  char* text = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904b0\\FileDescription",
                             reinterpret_cast<void**>(&text), &length));
  EXPECT_STREQ(text, "SCRNSAVE:Tolvane New");
}

// Builds the path without checking that the file exists; a caller learns that when loading fails.
std::string SaverPath() {
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string path(self);
  return path.substr(0, path.find_last_of("\\/") + 1) + "Tolvane.scr";
}

#pragma pack(push, 2)
// One entry of an icon group as the resource stores it, 14 bytes long. Under the default alignment
// the struct would take 16, and each entry after the first would be read from the wrong place.
struct IconGroupEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bits;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

// The icon at every size Explorer asks for, the manifest's common controls and DPI awareness, and
// the PE flag that marks it terminal-services aware.
TEST(ScreenSaverResources, HoldsTheIconSizesTheManifestAndTheTerminalServerFlag) {
  const std::string path = SaverPath();
  HMODULE scr = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(scr, nullptr) << path;
  HRSRC group = FindResourceA(scr, MAKEINTRESOURCEA(100), reinterpret_cast<LPCSTR>(RT_GROUP_ICON));
  ASSERT_NE(group, nullptr);
  const auto* dir = static_cast<const WORD*>(LockResource(LoadResource(scr, group)));
  ASSERT_NE(dir, nullptr);
  // Three words come first: reserved, type and count. The entries therefore start 6 bytes in, and
  // dir[2] is their number.
  const auto* entries = reinterpret_cast<const IconGroupEntry*>(dir + 3);
  std::vector<int> sizes;
  for (WORD i = 0; i < dir[2]; ++i) {
    // The width is a single byte, so 256 is stored as 0.
    sizes.push_back(entries[i].width == 0 ? 256 : entries[i].width);
    HRSRC image = FindResourceA(scr, MAKEINTRESOURCEA(entries[i].id), reinterpret_cast<LPCSTR>(RT_ICON));
    ASSERT_NE(image, nullptr);
    const auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(scr, image)));
    const bool png = std::string(reinterpret_cast<const char*>(bytes), 4) == "\x89PNG";
    EXPECT_EQ(png, sizes.back() == 256) << sizes.back();
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 256}));
  HRSRC manifest = FindResourceA(scr, MAKEINTRESOURCEA(1), reinterpret_cast<LPCSTR>(RT_MANIFEST));
  ASSERT_NE(manifest, nullptr);
  // The manifest is not zero-terminated, so its length has to come from the resource's size.
  const std::string text(static_cast<const char*>(LockResource(LoadResource(scr, manifest))),
                         SizeofResource(scr, manifest));
  EXPECT_NE(text.find("Microsoft.Windows.Common-Controls"), std::string::npos);
  EXPECT_NE(text.find("PerMonitorV2"), std::string::npos);
  FreeLibrary(scr);

  // A module loaded as a data file has a tagged handle and the file's layout, so its headers
  // cannot be read straight from the handle. This load maps it as an image, without running its
  // entry point or loading its imports.
  HMODULE image = LoadLibraryExA(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  ASSERT_NE(image, nullptr);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(reinterpret_cast<const BYTE*>(image) +
                                                            dos->e_lfanew);
  EXPECT_TRUE(nt->OptionalHeader.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE);
  FreeLibrary(image);
}

}  // namespace
}  // namespace tolvane::platform::win32
