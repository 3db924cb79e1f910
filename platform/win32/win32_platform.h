// The Windows platform: forms and picture boxes as real windows, each with a persistent image
// that is ours (a Bitmap) and presented by its dirty rectangle; the desktop captured into a DIB
// section; the message queue pumped with PeekMessage and slept on with
// MsgWaitForMultipleObjectsEx; the password services loaded from the system folder only when
// called, so the program starts where they are missing.
// The screen is the virtual screen (all monitors), its origin at the virtual screen's top-left
// corner, measured in device pixels at every DPI (15 twips to the pixel); only the dialog's
// layout follows the DPI of its monitor. Dependencies: user32, gdi32, advapi32, kernel32, winmm,
// comctl32; no toolkit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/fine_clock.h"
#include "platform/win32/registry_store.h"

struct tagMSG;

namespace tolvane::platform::win32 {

// Sees every message before it is dispatched: the dialogs' keyboard handling.
class MessageFilter {
 public:
  virtual ~MessageFilter() = default;
  // True when the message was handled and must not be dispatched.
  virtual bool PreTranslate(tagMSG& msg) = 0;
  // After each message: the place to notice what the message changed (the focus).
  virtual void AfterMessage() = 0;
};

// Canvases and the screen are in device pixels, as on the other platforms.
inline constexpr float kTwipsPerPixel = 15.0f;

class Win32Platform final : public Windows,
                            public EventLoop,
                            public Screen,
                            public Input,
                            public System {
 public:
  explicit Win32Platform(FineClockApi clock = SystemFineClock());
  ~Win32Platform() override;
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;

  Platform& platform() { return platform_; }

  // --- Windows ---
  std::unique_ptr<Form> CreateForm(FormKind kind, FormEvents& events) override;
  bool IsWindow(Hwnd hwnd) override;
  Hwnd FindWindow(const std::string& title) override;
  void BringWindowToTop(Hwnd hwnd) override;
  void SetForegroundWindow(Hwnd hwnd) override;
  bool GetClientRect(Hwnd hwnd, ClientRect& rect) override;
  void SetParent(Hwnd child, Hwnd parent) override;
  bool GetWindowPlacement(Hwnd hwnd, ClientRect& normal) override;
  void EnableWindow(Hwnd hwnd, bool enable) override;
  int CaptionHeight() override;
  // --- EventLoop ---
  void DoEvents() override;
  void WaitForEvent(std::int32_t deadline) override;
  void RunUntilNoForms() override;
  std::unique_ptr<PacingScope> FinePacing() override;
  // --- Screen ---
  float Width() override;
  float Height() override;
  float TwipsPerPixelX() override { return kTwipsPerPixel; }
  float TwipsPerPixelY() override { return kTwipsPerPixel; }
  int Magnification() override { return magnification_; }
  std::unique_ptr<DesktopContext> GetDesktopDC() override;
  // --- Input ---
  Point GetCursorPos() override;
  int ShowCursor(bool show) override;
  // --- System ---
  std::int32_t GetTickCount() override;
  std::string CommandLine() override;
  void SetScreenSaveActive(bool active) override;
  bool ClaimSaverInstance() override;
  std::int32_t PlatformId() override;
  std::optional<std::uint32_t> ReadUserDword(const std::string& key,
                                             const std::string& value) override;
  bool VerifyScreenSavePwd(Hwnd owner) override;
  void PwdChangePassword(const std::string& provider, Hwnd parent) override;
  void ReportError(const std::string& line) override;
  void ReportQuietly(const std::string& line) override;
  std::unique_ptr<RandomSource> NewRandomSource() override;

  // The virtual screen's origin in system screen coordinates.
  Point VirtualOrigin();
  // Forms of the program's own whose window exists.
  int LoadedForms() const { return loadedForms_; }
  void AddFilter(MessageFilter* filter);
  void RemoveFilter(MessageFilter* filter);
  bool Filtering(MessageFilter* filter) const;
  void FormWindowGone() { --loadedForms_; }
  void FormWindowMade() { ++loadedForms_; }

 private:
  RegistrySettingsStore store_;
  Platform platform_;
  std::unique_ptr<DialogFactory> dialogs_;
  std::vector<MessageFilter*> filters_;
  FineClockApi clock_;
  std::unique_ptr<void, void (*)(void*)> saverMutex_{nullptr, nullptr};
  int magnification_ = 1;  // the system DPI over 96, rounded
  int loadedForms_ = 0;
};

}  // namespace tolvane::platform::win32
