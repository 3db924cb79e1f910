// What the Qt backend's tests do on the X server beside the program: a connection of their own,
// test windows, the root picture, screenshots, the cursor's image, synthetic input, and the real
// program started as a child process.
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/raster/raster.h"

namespace tolvane::x_testing {

// A fresh home for a child program, named after the test and this process: config/ for its
// settings and run/ (0700, as a runtime directory must be) beside it.
std::filesystem::path MakePrivateHome(const std::string& name);

class XSession {
 public:
  XSession();
  ~XSession();
  xcb_connection_t* c() const { return c_; }
  xcb_window_t Root() const { return root_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

  // Makes `picture` the root's background and clears the root to it.
  void SetRootPicture(const Bitmap& picture);
  // The screen as it shows now (the root with every window over it).
  std::unique_ptr<Bitmap> Screenshot();
  std::unique_ptr<Bitmap> ReadWindow(xcb_window_t window);

  xcb_window_t CreateWindow(int x, int y, int width, int height, std::uint32_t background = 0);
  // A window that takes input and shows nothing, mapped.
  xcb_window_t CreateInputOnlyWindow(int x, int y, int width, int height);
  // A pixmap of the server's depth holding `picture`; freed with the session.
  xcb_pixmap_t MakePixmap(const Bitmap& picture);
  void SetPixmapProperty(xcb_window_t window, const std::string& property, xcb_pixmap_t pixmap);
  void SetTitle(xcb_window_t window, const std::string& wmName, const std::string& netWmName = "");
  void Destroy(xcb_window_t window);
  void Map(xcb_window_t window);
  void Unmap(xcb_window_t window);
  std::optional<std::pair<int, int>> Size(xcb_window_t window);
  void Resize(xcb_window_t window, int width, int height);
  bool OverrideRedirect(xcb_window_t window);
  xcb_window_t InputFocus();
  // True while the input focus is on `window` or on a window inside it.
  bool HasFocus(xcb_window_t window);
  std::optional<std::pair<int, int>> RootPosition(xcb_window_t window);
  bool Viewable(xcb_window_t window);
  std::vector<xcb_window_t> Children(xcb_window_t window);
  xcb_window_t FindByTitle(const std::string& title);

  // Splits the screen into monitors side by side (RandR 1.5, through the xrandr tool), as a
  // multi-head desktop has them; false when that fails. The monitors go with the session.
  bool SplitIntoMonitors(int count);

  void MovePointer(int x, int y);
  void Click(int button = 1);
  // Presses and releases a key, with a modifier key held when `modifier` is not 0.
  void Key(std::uint8_t keycode, std::uint8_t modifier = 0);
  // The same by keysyms (XK values: 0xff0d Return, 0xff1b Escape, 0xff09 Tab, 0xffe9 Alt_L).
  void Type(std::uint32_t keysym, std::uint32_t modifierKeysym = 0);
  std::uint8_t KeycodeFor(std::uint32_t keysym);
  // True while the cursor's image has no visible pixel.
  bool CursorBlank();
  void Sync();

 private:
  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
  int width_ = 0, height_ = 0;
  xcb_pixmap_t rootPixmap_ = 0;
  std::vector<xcb_pixmap_t> pixmaps_;
  std::vector<std::string> monitors_;
};

// Polls `ready` every 10 ms until it holds or `limit` passes.
bool WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds limit = std::chrono::seconds(10));

// The smaller side of what changed in `area` of the window (all of it where empty) between
// two looks a moment apart, for each of `count` looks that saw a change lying wholly inside the
// area (fewer where 30 s pass first): about the size of the utensil drawn there, plus how far it
// went meanwhile.
std::vector<int> StepsOfChange(XSession& x, xcb_window_t window, Rect area = {}, std::size_t count = 12);

// The largest of those.
int LargestStepOfChange(XSession& x, xcb_window_t window, Rect area = {});

// The size of the utensil at work in `area`: the median of many of those steps, so that neither
// a look late under load (a longer move) nor a change of sprite in between counts.
int TypicalStepOfChange(XSession& x, xcb_window_t window, Rect area = {});

// Pixels whose colour differs between two pictures, over the part both cover.
int CountDiffering(const Bitmap& a, const Bitmap& b);

// Waits for the full-screen saver's window to show; 0 when it does not.
xcb_window_t WaitForSaverWindow(XSession& x);
// A whole file as text; empty when it cannot be read.
std::string FileText(const std::string& path);

// The real program, started with its output collected.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::map<std::string, std::optional<std::string>>& env = {});
  ~Child();
  // The exit status once it has ended within `limit`; empty while it still runs.
  std::optional<int> Wait(std::chrono::milliseconds limit);
  bool Running();
  void Signal(int signal);
  std::string Stderr() const;
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string errPath_;
};

// The program under test.
std::string ProgramPath();
// The installed Linux program, with its whole command line (run options, recorder, help).
std::string LinuxProgramPath();
// A picture whose every pixel differs from its neighbours, so any offset or stretch shows.
std::unique_ptr<Bitmap> TestPicture(int width, int height, unsigned seed);

}  // namespace tolvane::x_testing
