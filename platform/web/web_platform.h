// The browser backend: the platform interface on Emscripten, for the page in platform/web/page.
// One canvas element is the saver's window; the page's script (page.js) hands over its input, the
// picture to work on and the settings controls as events, and shows what the canvas presents.
// The frame wait yields to the browser's event loop through Asyncify (see web_page.h).
// Limits: one window at a time, no previews, no dialog of its own (the page's controls stand in
// for it), no passwords; the settings live in the browser's localStorage.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/settings.h"
#include "platform/platform.h"
#include "platform/web/web_page.h"

namespace tolvane::platform::web {

class WebForm;

// What one run of the saver is given: its screen, its picture and how it may end.
struct RunSetup {
  int width = 0, height = 0;  // device pixels of the canvas, which is the whole screen
  int magnification = 1;
  bool fullScreen = false;    // the mouse ends the saver only in full screen
  std::optional<std::uint32_t> seed;
  std::optional<int> frames;  // stop after this many frames
  std::unique_ptr<Bitmap> desktop;
  Point cursor{};
};

// How a run ended.
enum class RunEnd { Restart, FrameLimit, SaverClosed };

// The page's copy of the dialog's values: what its controls show, saved on every change.
struct ShownSettings {
  int speed = DefaultSpeed;
  FrequencyArray freqs{5, 5, 5, 5, 5, 5, 5};
};

// localStorage under the store's own key names; application and section are one per page.
class BrowserStore final : public SettingsStore {
 public:
  std::string GetSetting(const std::string& app, const std::string& section, const std::string& key,
                         const std::string& fallback) override;
  void SaveSetting(const std::string& app, const std::string& section, const std::string& key,
                   const std::string& value) override;
  bool SaveSettings(const std::string& app, const std::string& section, const SettingEntries& entries,
                    std::string& error) override;
};

class WebPlatform final : public Windows,
                          public EventLoop,
                          public Screen,
                          public Input,
                          public System {
 public:
  WebPlatform();
  ~WebPlatform() override;

  // The platform of one run, with the settings it reads (the page's overrides over the store).
  Platform MakePlatform(SettingsStore& settings) {
    return Platform{*this, *this, *this, *this, *this, settings};
  }
  // `platform` is the run's: the page's controls capture the desktop through it.
  void BeginRun(RunSetup setup, Platform* platform);
  RunEnd EndRun();
  // Between runs: handles the controls' events until the page asks for a new run.
  void WaitForRestart();
  // The settings as the saver reads them (repairing a bad speed in the store).
  void LoadShownSettings(SettingsStore& settings);
  BrowserStore& store() { return store_; }

  // --- Windows ---
  std::unique_ptr<Form> CreateForm(FormKind kind, FormEvents& events) override;
  bool IsWindow(Hwnd hwnd) override;
  Hwnd FindWindow(const std::string& title) override;
  void BringWindowToTop(Hwnd) override {}
  void SetForegroundWindow(Hwnd) override {}
  bool GetClientRect(Hwnd hwnd, ClientRect& rect) override;
  void SetParent(Hwnd, Hwnd) override {}
  bool GetWindowPlacement(Hwnd, ClientRect&) override { return false; }
  void EnableWindow(Hwnd, bool) override {}
  int CaptionHeight() override { return 0; }
  // --- EventLoop ---
  void DoEvents() override;
  void WaitForEvent(std::int32_t deadline) override;
  void RunUntilNoForms() override;
  // --- Screen ---
  float Width() override { return static_cast<float>(setup_.width) * TwipsPerPixel; }
  float Height() override { return static_cast<float>(setup_.height) * TwipsPerPixel; }
  float TwipsPerPixelX() override { return TwipsPerPixel; }
  float TwipsPerPixelY() override { return TwipsPerPixel; }
  int Magnification() override { return setup_.magnification; }
  std::unique_ptr<DesktopContext> GetDesktopDC() override;
  // --- Input ---
  Point GetCursorPos() override { return setup_.cursor; }
  int ShowCursor(bool show) override;
  // --- System ---
  std::int32_t GetTickCount() override { return static_cast<std::int32_t>(tick_); }
  std::string CommandLine() override { return "/s"; }
  void SetScreenSaveActive(bool) override {}
  std::int32_t PlatformId() override { return VER_PLATFORM_WIN32_NT; }
  std::optional<std::uint32_t> ReadUserDword(const std::string&, const std::string&) override {
    return std::nullopt;
  }
  bool VerifyScreenSavePwd(Hwnd) override { return true; }
  void PwdChangePassword(const std::string&, Hwnd) override {}
  void ReportError(const std::string& line) override { page::ShowLine(line); }
  std::unique_ptr<RandomSource> NewRandomSource() override;

  // Called by the form.
  void FormGone(Hwnd hwnd);
  void Shown(Hwnd hwnd);
  void Refreshed();

  static constexpr float TwipsPerPixel = 15.0f;

 private:
  void Dispatch(const page::Event& e);
  void ApplySpeed(int speed);
  void ApplyFrequency(int kind, int value);
  void SaveShown();
  void EndFrame();
  void Stop(RunEnd why);
  void SleepUntil(std::int32_t deadline, bool endless);

  BrowserStore store_;
  RunSetup setup_;
  Platform* run_ = nullptr;
  ShownSettings shown_;
  WebForm* form_ = nullptr;
  Hwnd formHwnd_ = 0;
  Hwnd nextHwnd_ = 0x10;
  std::vector<Hwnd> activations_;  // forms shown and not yet activated
  int cursorCount_ = 0;
  // The tick count moves only while the program waits, to the deadline it waits for, as on the
  // simulated platform: so a seed draws the same frames here as in the recorder. Real time
  // keeps the pace: `lag_` is how far the page's clock runs ahead of the tick count.
  double virt_;  // the tick count, unwrapped
  std::uint32_t tick_ = 0;
  double lag_ = 0;
  bool drawnSinceWait_ = false;
  int frames_ = 0;
  std::optional<RunEnd> end_;
};

}  // namespace tolvane::platform::web
