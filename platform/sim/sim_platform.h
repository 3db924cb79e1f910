// The simulated platform: an in-memory window table, a virtual millisecond clock, scripted input
// and a desktop picture given as a bitmap. Serves the tests and the headless recorder.
// Time passes only when the program waits, so a thousand frames take milliseconds and are exact.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/memory_store.h"
#include "platform/platform.h"

namespace tolvane::platform::sim {

class SimDialogFactory;

enum class WindowKind { Foreign, Form, Picture, Dialog, Control };

struct SimWindow {
  Hwnd hwnd = 0;
  WindowKind kind = WindowKind::Foreign;
  FormKind formKind = FormKind::Hidden;
  std::string title;
  Hwnd parent = 0;
  bool visible = false;
  bool everShown = false;
  bool enabled = true;
  bool unloading = false;  // a close under way ignores further close requests
  float left = 0, top = 0, width = 0, height = 0;  // twips, relative to the parent
  int clientWidth = 0, clientHeight = 0;            // pixels, for foreign windows
  std::optional<ClientRect> placement;              // normal rectangle, for foreign windows
  std::unique_ptr<Bitmap> image;                    // persistent image of a canvas window
  Surface dc;                                       // draws on `image`
  FormEvents* events = nullptr;
  int refreshes = 0;
};

class SimPlatform final : public Windows,
                          public EventLoop,
                          public Screen,
                          public Input,
                          public System,
                          public SettingsStore {
 public:
  SimPlatform(int screenWidthPx = 800, int screenHeightPx = 600, float twipsPerPixel = 15.0f);
  ~SimPlatform() override;

  Platform& platform() { return platform_; }
  // The dialogs the program made, to drive them as a user would.
  SimDialogFactory& Dialogs() { return *dialogs_; }
  MemorySettingsStore& memorySettings() { return memoryStore_; }
  void UseSettingsStore(SettingsStore& store) { store_ = &store; }

  // --- clock and scripted events ---
  std::uint32_t Now() const { return now_; }
  void SetNow(std::uint32_t tick) { now_ = tick; }
  void Advance(std::uint32_t ms) { now_ += ms; }
  // Runs `action` inside the message pump once the tick count has reached `tick`.
  void At(std::uint32_t tick, std::function<void()> action);
  void After(std::uint32_t ms, std::function<void()> action) { At(now_ + ms, std::move(action)); }
  // Queues a message for the next pump.
  void Post(std::function<void()> action);
  // Virtual time that each canvas refresh costs, to model slow drawing.
  void SetRefreshCost(std::uint32_t ms) { refreshCost_ = ms; }
  // Ends the program by destroying every window once this much virtual time has passed.
  void SetTimeLimit(std::uint32_t tick) { timeLimit_ = tick; }
  int Waits() const { return waits_; }
  int Pumps() const { return pumps_; }

  // --- input, delivered as messages ---
  void PostMouseMove(Hwnd hwnd, float x = 0, float y = 0);
  void PostMouseDown(Hwnd hwnd, int button = 1);
  void PostKeyDown(Hwnd hwnd, int keyCode);
  void PostClose(Hwnd hwnd);  // the title bar's close box or the system's close request
  void SetCursorPos(Point p) { cursor_ = p; }
  int CursorCount() const { return cursorCount_; }
  void SetCursorCount(int n) { cursorCount_ = n; }

  // --- windows ---
  Hwnd CreateForeignWindow(const std::string& title, int clientWidth = 0, int clientHeight = 0);
  void SetPlacement(Hwnd hwnd, std::optional<ClientRect> normal);
  // Destroys a window and its children without asking (the system or the owner destroying it).
  void DestroyWindow(Hwnd hwnd);
  SimWindow* Find(Hwnd hwnd);
  std::vector<Hwnd> ChildrenOf(Hwnd hwnd);
  Hwnd Foreground() const { return foreground_; }
  Hwnd TopWindow() const { return top_; }
  int LoadedForms() const;
  // Windows of the program's own ever shown, by handle.
  bool EverShown(Hwnd hwnd);
  // Makes a window in the table; used by the simulated dialog too.
  SimWindow& NewWindow(WindowKind kind, Hwnd parent);
  void UnloadForm(Hwnd hwnd);
  void ShowWindow(Hwnd hwnd);
  void ResizeImage(SimWindow& w);
  void RefreshWindow(Hwnd hwnd);
  // Called on every canvas refresh, after the dirty rectangle was taken.
  std::function<void(Hwnd, const Bitmap&, const Rect&)> onRefresh;

  // --- screen ---
  Bitmap& Desktop() { return *desktop_; }
  void SetDesktop(std::unique_ptr<Bitmap> desktop) { desktop_ = std::move(desktop); }
  void SetTwipsPerPixel(float x, float y) { tppX_ = x, tppY_ = y; }
  // The magnification the screen asks for, as a HiDPI monitor's scale factor would.
  void SetMagnification(int k) { magnification_ = k; }
  int ScreenWidthPx() const { return screenW_; }
  int ScreenHeightPx() const { return screenH_; }
  int Captures() const { return captures_; }
  // What the screen shows now: the desktop with the program's visible windows over it.
  std::unique_ptr<Bitmap> ComposeScreen();

  // --- system ---
  void SetCommandLine(std::string text) { commandLine_ = std::move(text); }
  void SetPlatformId(std::int32_t id) { platformId_ = id; }
  void SetUserDword(const std::string& key, const std::string& value, std::optional<std::uint32_t> v);
  void ScriptPasswordAnswers(std::vector<bool> answers) { passwordAnswers_.assign(answers.begin(), answers.end()); }
  int PasswordChecks() const { return passwordChecks_; }
  bool ScreenSaveActive() const { return screenSaveActive_; }
  void SetScreenSaveActiveState(bool on) { screenSaveActive_ = on; }
  const std::vector<std::string>& Errors() const { return errors_; }
  void SetRandomSeed(std::uint32_t seed) { seed_ = seed; }
  void ScriptRandom(std::vector<float> draws) { scriptedDraws_ = std::move(draws); }
  void SetCaptionHeight(int px) { captionHeight_ = px; }
  // Calls the program made of the system, in order: "ShowCursor(0) -> -1", "Capture", "Show 4102", ...
  const std::vector<std::string>& Log() const { return log_; }
  void ClearLog() { log_.clear(); }
  void LogCall(std::string entry) {
    log_.push_back(std::move(entry));
    if (onCall) onCall(log_.back());
  }
  // Called as each logged call begins, before it takes effect: lets a test change the world
  // at exactly that moment.
  std::function<void(const std::string&)> onCall;
  std::vector<std::string> passwordChanges;  // "SCRSAVE 42"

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
  int CaptionHeight() override { return captionHeight_; }
  // --- EventLoop ---
  void DoEvents() override;
  void WaitForEvent(std::int32_t deadline) override;
  void RunUntilNoForms() override;
  // --- Screen ---
  float Width() override { return static_cast<float>(screenW_) * tppX_; }
  float Height() override { return static_cast<float>(screenH_) * tppY_; }
  float TwipsPerPixelX() override { return tppX_; }
  float TwipsPerPixelY() override { return tppY_; }
  int Magnification() override { return magnification_; }
  std::unique_ptr<DesktopContext> GetDesktopDC() override;
  // --- Input ---
  Point GetCursorPos() override { return cursor_; }
  int ShowCursor(bool show) override;
  // --- System ---
  // Virtual time moves only in waits: a loop that reads the clock a million times while it stands
  // still would never end, so the read throws instead (a wait that spins fails in milliseconds).
  std::int32_t GetTickCount() override;
  static constexpr int kMaxReadsWithoutTime = 1000000;
  std::string CommandLine() override { return commandLine_; }
  void SetScreenSaveActive(bool active) override;
  std::int32_t PlatformId() override { return platformId_; }
  std::optional<std::uint32_t> ReadUserDword(const std::string& key, const std::string& value) override;
  bool VerifyScreenSavePwd(Hwnd owner) override;
  void PwdChangePassword(const std::string& provider, Hwnd parent) override;
  void ReportError(const std::string& line) override;
  std::unique_ptr<RandomSource> NewRandomSource() override;
  bool echoErrors = false;  // also write reported lines to standard error
  // --- SettingsStore, forwarded to the store in use ---
  std::string GetSetting(const std::string& app, const std::string& section, const std::string& key,
                         const std::string& fallback) override {
    return store_->GetSetting(app, section, key, fallback);
  }
  void SaveSetting(const std::string& app, const std::string& section, const std::string& key,
                   const std::string& value) override {
    store_->SaveSetting(app, section, key, value);
  }
  bool SaveSettings(const std::string& app, const std::string& section,
                    const SettingEntries& entries, std::string& error) override {
    return store_->SaveSettings(app, section, entries, error);
  }
  void RepairSetting(const std::string& app, const std::string& section, const std::string& key,
                     const std::string& fallback, const SettingCheck& isBad,
                     const std::string& value) override {
    store_->RepairSetting(app, section, key, fallback, isBad, value);
  }

 private:
  struct Timed {
    std::uint32_t tick;
    std::uint64_t seq;
    std::function<void()> action;
  };
  bool TakeDue(std::function<void()>& action);
  bool AnythingDue() const;
  std::optional<std::uint32_t> NextTimed() const;
  void CheckTimeLimit();

  MemorySettingsStore memoryStore_;
  SettingsStore* store_ = &memoryStore_;
  Platform platform_;
  std::unique_ptr<SimDialogFactory> dialogs_;
  int screenW_, screenH_;
  float tppX_, tppY_;
  int magnification_ = 1;
  std::unique_ptr<Bitmap> desktop_;
  std::map<Hwnd, std::unique_ptr<SimWindow>> windows_;
  Hwnd nextHwnd_ = 0x1000;
  Hwnd foreground_ = 0, top_ = 0;
  std::uint32_t now_ = 1000;
  std::deque<std::function<void()>> queue_;
  std::vector<Timed> timed_;
  std::uint64_t seq_ = 0;
  std::uint32_t refreshCost_ = 0;
  std::optional<std::uint32_t> timeLimit_;
  int waits_ = 0, pumps_ = 0, captures_ = 0;
  Point cursor_{};
  int cursorCount_ = 0;
  std::string commandLine_;
  std::int32_t platformId_ = VER_PLATFORM_WIN32_NT;
  std::map<std::string, std::uint32_t> dwords_;
  std::deque<bool> passwordAnswers_;
  int passwordChecks_ = 0;
  bool screenSaveActive_ = true;
  std::vector<std::string> errors_;
  std::uint32_t lastRead_ = 0;
  int readsWithoutTime_ = 0;
  std::uint32_t seed_ = 12345;
  std::optional<std::vector<float>> scriptedDraws_;
  int captionHeight_ = 18;
  std::vector<std::string> log_;
};

}  // namespace tolvane::platform::sim
