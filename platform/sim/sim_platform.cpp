/*
 * Simulates a desktop with windows, messages and a clock that moves only when the code moves it.
 * Windows sit in a table under their handles, and the form and picture objects keep just the
 * handle, looking the window up on each use because any handler may destroy it. Work arrives
 * through Post or At, and DoEvents takes it out with TakeDue and runs it; WaitForEvent and
 * RunUntilNoForms jump the clock to the next thing that can happen instead of sleeping. Many calls
 * also leave a line through LogCall.
 */
#include "platform/sim/sim_platform.h"

#include <stdexcept>

#include <algorithm>
#include <iostream>

#include "engine/numbers.h"
#include "platform/sim/sim_dialog.h"

namespace tolvane::platform::sim {

namespace {

bool Reached(std::uint32_t now, std::uint32_t tick) {
  // The signed difference keeps the order right when the 32-bit clock wraps: at now = 5, a tick of
  // 0xFFFFFFFB lies 10 ms back and counts as reached. It holds for ticks less than 2^31 apart.
  return static_cast<std::int32_t>(now - tick) >= 0;
}

// Shared by forms and picture boxes: turns the stored handle into a window, or into nothing once
// that window is destroyed.
class SimCanvasBase {
 public:
  SimCanvasBase(SimPlatform& sim, Hwnd hwnd) : sim_(sim), hwnd_(hwnd) {}

 protected:
  SimWindow* Window() const { return sim_.Find(hwnd_); }
  Surface& Dc() {
    if (SimWindow* w = Window()) return w->dc;
    return gone_;  // a destroyed window draws nowhere
  }
  SimPlatform& sim_;
  Hwnd hwnd_;
  Surface gone_;
};

class SimPictureBox final : public PictureBox, SimCanvasBase {
 public:
  using SimCanvasBase::SimCanvasBase;
  Surface& hdc() override { return Dc(); }
  Hwnd hwnd() const override { return hwnd_; }
  float Width() const override { return Window() ? Window()->width : 0; }
  float Height() const override { return Window() ? Window()->height : 0; }
  void Refresh() override { sim_.RefreshWindow(hwnd_); }
  void Move(float left, float top, float width, float height) override {
    if (SimWindow* w = Window()) {
      w->left = left, w->top = top, w->width = width, w->height = height;
      // The bitmap has to follow the new size; ResizeImage also points the window's dc at it.
      sim_.ResizeImage(*w);
    }
  }
};

class SimForm final : public Form, SimCanvasBase {
 public:
  SimForm(SimPlatform& sim, Hwnd hwnd) : SimCanvasBase(sim, hwnd) {}
  ~SimForm() override {
    // Already false if the form was unloaded before. Destroying it here sends no QueryUnload or
    // Unload.
    if (Window()) sim_.DestroyWindow(hwnd_);
  }
  Surface& hdc() override { return Dc(); }
  Hwnd hwnd() const override { return hwnd_; }
  float Width() const override { return Window() ? Window()->width : 0; }
  float Height() const override { return Window() ? Window()->height : 0; }
  void Refresh() override { sim_.RefreshWindow(hwnd_); }
  void SetCaption(const std::string& caption) override {
    if (SimWindow* w = Window()) w->title = caption;
  }
  void Move(float left, float top, float width, float height) override {
    if (SimWindow* w = Window()) {
      w->left = left, w->top = top, w->width = width, w->height = height;
      sim_.ResizeImage(*w);
    }
  }
  void Show() override { sim_.ShowWindow(hwnd_); }
  void RequestUnload() override { sim_.UnloadForm(hwnd_); }
  bool Loaded() const override { return Window() != nullptr; }
  PictureBox& AddPictureBox() override {
    SimWindow& w = sim_.NewWindow(WindowKind::Picture, hwnd_);
    // An empty bitmap gives the dc something to draw on until Move sets the real size.
    w.image = std::make_unique<Bitmap>(0, 0);
    w.dc.Select(w.image.get());
    pictures_.push_back(std::make_unique<SimPictureBox>(sim_, w.hwnd));
    // Each box is held by its own pointer, so this reference stays good when more are added, for
    // as long as the form object lives.
    return *pictures_.back();
  }

 private:
  std::vector<std::unique_ptr<SimPictureBox>> pictures_;
};

// Owns the picture it shows, so later drawing on the windows does not change a capture.
class SimDesktopContext final : public DesktopContext {
 public:
  explicit SimDesktopContext(std::unique_ptr<Bitmap> picture) : picture_(std::move(picture)) {
    dc_.Select(picture_.get());
  }
  // Lets go of the bitmap while it still exists, before the members are destroyed.
  ~SimDesktopContext() override { dc_.Select(nullptr); }
  const Surface& dc() override { return dc_; }

 private:
  std::unique_ptr<Bitmap> picture_;
  Surface dc_;
};

}  // namespace

SimPlatform::SimPlatform(int screenWidthPx, int screenHeightPx, float twipsPerPixel)
    : platform_{*this, *this, *this, *this, *this, *this},
      screenW_(screenWidthPx),
      screenH_(screenHeightPx),
      tppX_(twipsPerPixel),
      tppY_(twipsPerPixel),
      desktop_(std::make_unique<Bitmap>(screenWidthPx, screenHeightPx)) {
  dialogs_ = std::make_unique<SimDialogFactory>(*this);
  // The dialog factory is a separate object built on this one, so it is filled in after the other
  // interfaces, which the platform implements itself.
  platform_.dialogs = dialogs_.get();
}

SimPlatform::~SimPlatform() = default;

void SimPlatform::At(std::uint32_t tick, std::function<void()> action) {
  // `seq_` keeps actions with the same tick in the order they were added.
  timed_.push_back({tick, seq_++, std::move(action)});
}

// Runs in the order posted. An action posted from within a running action is still taken by the
// same DoEvents.
void SimPlatform::Post(std::function<void()> action) { queue_.push_back(std::move(action)); }

void SimPlatform::PostMouseMove(Hwnd hwnd, float x, float y) {
  Post([this, hwnd, x, y] {
    // Looked up when the message runs, not when it is posted; if the window is gone or has no
    // events, the message is dropped.
    if (SimWindow* w = Find(hwnd); w && w->events) w->events->MouseMove(0, 0, x, y);
  });
}

void SimPlatform::PostMouseDown(Hwnd hwnd, int button) {
  Post([this, hwnd, button] {
    if (SimWindow* w = Find(hwnd); w && w->events) w->events->MouseDown(button, 0, 0, 0);
  });
}

void SimPlatform::PostKeyDown(Hwnd hwnd, int keyCode) {
  Post([this, hwnd, keyCode] {
    if (SimWindow* w = Find(hwnd); w && w->events) w->events->KeyDown(keyCode, 0);
  });
}

void SimPlatform::PostClose(Hwnd hwnd) {
  Post([this, hwnd] { UnloadForm(hwnd); });
}

Hwnd SimPlatform::CreateForeignWindow(const std::string& title, int clientWidth, int clientHeight) {
  SimWindow& w = NewWindow(WindowKind::Foreign, 0);
  w.title = title;
  // Set directly, so a foreign window appears without becoming the top or foreground one.
  w.visible = w.everShown = true;
  w.clientWidth = clientWidth;
  w.clientHeight = clientHeight;
  w.placement = ClientRect{0, 0, clientWidth, clientHeight};
  return w.hwnd;
}

void SimPlatform::SetPlacement(Hwnd hwnd, std::optional<ClientRect> normal) {
  if (SimWindow* w = Find(hwnd)) w->placement = normal;
}

SimWindow& SimPlatform::NewWindow(WindowKind kind, Hwnd parent) {
  auto w = std::make_unique<SimWindow>();
  w->hwnd = nextHwnd_;
  // Handles only go up, so a stale one does not find a newer window.
  nextHwnd_ += 2;
  w->kind = kind;
  w->parent = parent;
  // Taken before the pointer moves into the table. The window itself stays on the heap, so the
  // reference holds until DestroyWindow.
  SimWindow& ref = *w;
  windows_[ref.hwnd] = std::move(w);
  return ref;
}

SimWindow* SimPlatform::Find(Hwnd hwnd) {
  auto it = windows_.find(hwnd);
  return it == windows_.end() ? nullptr : it->second.get();
}

// Returns a copy of the handles, so the caller can destroy windows while walking the list.
std::vector<Hwnd> SimPlatform::ChildrenOf(Hwnd hwnd) {
  std::vector<Hwnd> out;
  for (auto& [h, w] : windows_)
    if (w->parent == hwnd) out.push_back(h);
  return out;
}

void SimPlatform::DestroyWindow(Hwnd hwnd) {
  if (!Find(hwnd)) return;
  // Children go first, so their Destroy lines come before the parent's in the log.
  for (Hwnd child : ChildrenOf(hwnd)) DestroyWindow(child);
  LogCall("Destroy " + std::to_string(hwnd));
  // No other window moves up; the place stays empty until one is shown or set.
  if (foreground_ == hwnd) foreground_ = 0;
  if (top_ == hwnd) top_ = 0;
  windows_.erase(hwnd);
}

int SimPlatform::LoadedForms() const {
  int n = 0;
  for (auto& [h, w] : windows_)
    if (w->kind == WindowKind::Form || w->kind == WindowKind::Dialog) ++n;
  return n;
}

bool SimPlatform::EverShown(Hwnd hwnd) {
  SimWindow* w = Find(hwnd);
  return w && w->everShown;
}

void SimPlatform::UnloadForm(Hwnd hwnd) {
  SimWindow* w = Find(hwnd);
  // The flag stops a handler that asks for an unload during QueryUnload or Unload from starting a
  // second one.
  if (!w || w->unloading) return;
  w->unloading = true;
  if (FormEvents* events = w->events) {
    bool cancel = false;
    events->QueryUnload(cancel);
    // The handler may have destroyed the window, which leaves `w` dangling.
    if (!Find(hwnd)) return;
    if (cancel) {
      // Cleared so that a later attempt asks QueryUnload again.
      Find(hwnd)->unloading = false;
      return;
    }
    events->Unload();
  }
  // Does nothing if the Unload handler has already destroyed the form.
  DestroyWindow(hwnd);
}

void SimPlatform::ShowWindow(Hwnd hwnd) {
  SimWindow* w = Find(hwnd);
  if (!w || w->visible) return;
  w->visible = true;
  LogCall("Show " + std::to_string(hwnd));
  top_ = foreground_ = hwnd;
  // Activate is sent for the first showing only.
  if (!w->everShown && w->events) {
    // A form becomes active after it is shown, from the message queue.
    Post([this, hwnd] {
      if (SimWindow* s = Find(hwnd); s && s->events) s->events->Activate();
    });
  }
  w->everShown = true;
}

void SimPlatform::ResizeImage(SimWindow& w) {
  // Window sizes are in twips and bitmaps in pixels: 4500 twips at 15 per pixel make 300.
  const int px = Round(w.width / tppX_), py = Round(w.height / tppY_);
  if (w.image && w.image->Width() == px && w.image->Height() == py) return;
  auto image = std::make_unique<Bitmap>(px, py);
  if (w.image) {  // the persistent image keeps what it showed
    Surface from, to;
    from.Select(w.image.get());
    to.Select(image.get());
    BitBlt(to, 0, 0, px, py, from, 0, 0, SRCCOPY);
  }
  // The dc moves to the new bitmap before the next line frees the old one.
  w.dc.Select(image.get());
  w.image = std::move(image);
  w.image->TakeDirty();
}

void SimPlatform::RefreshWindow(Hwnd hwnd) {
  SimWindow* w = Find(hwnd);
  if (!w || !w->image) return;
  ++w->refreshes;
  // Covers what was drawn since the last refresh, and starts the next one afresh.
  const Rect dirty = w->image->TakeDirty();
  if (onRefresh) onRefresh(hwnd, *w->image, dirty);
  // Drawing takes virtual time, so a loop that only refreshes still moves the clock when the cost
  // is not 0.
  now_ += refreshCost_;
}

std::unique_ptr<Form> SimPlatform::CreateForm(FormKind kind, FormEvents& events) {
  SimWindow& w = NewWindow(WindowKind::Form, 0);
  w.formKind = kind;
  // Kept as a pointer: `events` has to outlive the window.
  w.events = &events;
  w.image = std::make_unique<Bitmap>(0, 0);
  w.dc.Select(w.image.get());
  LogCall("CreateForm " + std::to_string(w.hwnd));
  return std::make_unique<SimForm>(*this, w.hwnd);
}

bool SimPlatform::IsWindow(Hwnd hwnd) { return Find(hwnd) != nullptr; }

Hwnd SimPlatform::FindWindow(const std::string& title) {
  for (auto& [h, w] : windows_)
    if (w->parent == 0 && w->kind != WindowKind::Picture && w->title == title) return h;
  return 0;
}

void SimPlatform::BringWindowToTop(Hwnd hwnd) {
  // Logged even when the handle is unknown; the next call does the same.
  LogCall("BringWindowToTop " + std::to_string(hwnd));
  if (Find(hwnd)) top_ = hwnd;
}

void SimPlatform::SetForegroundWindow(Hwnd hwnd) {
  LogCall("SetForegroundWindow " + std::to_string(hwnd));
  if (Find(hwnd)) foreground_ = hwnd;
}

bool SimPlatform::GetClientRect(Hwnd hwnd, ClientRect& rect) {
  SimWindow* w = Find(hwnd);
  if (!w) return false;
  if (w->kind == WindowKind::Foreign) {
    // A foreign window's size is already in pixels; the others are converted just as ResizeImage
    // does it.
    rect = {0, 0, w->clientWidth, w->clientHeight};
  } else {
    rect = {0, 0, Round(w->width / tppX_), Round(w->height / tppY_)};
  }
  return true;
}

void SimPlatform::SetParent(Hwnd child, Hwnd parent) {
  LogCall("SetParent " + std::to_string(child) + " " + std::to_string(parent));
  SimWindow* c = Find(child);
  // An unknown parent changes nothing. A window that gets a parent is left out of ComposeScreen
  // and is destroyed along with that parent.
  if (c && Find(parent)) c->parent = parent;
}

bool SimPlatform::GetWindowPlacement(Hwnd hwnd, ClientRect& normal) {
  SimWindow* w = Find(hwnd);
  // Also fails for a window without a placement, and leaves `normal` untouched.
  if (!w || !w->placement) return false;
  normal = *w->placement;
  return true;
}

void SimPlatform::EnableWindow(Hwnd hwnd, bool enable) {
  LogCall(std::string("EnableWindow ") + std::to_string(hwnd) + (enable ? " 1" : " 0"));
  if (SimWindow* w = Find(hwnd)) w->enabled = enable;
}

bool SimPlatform::TakeDue(std::function<void()>& action) {
  if (!queue_.empty()) {
    // Taken out of the queue before it runs, so the action may post more or pump again itself.
    // Posted actions go ahead of all timed ones.
    action = std::move(queue_.front());
    queue_.pop_front();
    return true;
  }
  auto best = timed_.end();
  for (auto it = timed_.begin(); it != timed_.end(); ++it) {
    if (!Reached(now_, it->tick)) continue;
    // Earliest tick first, then the order of adding. At now = 100, entries (tick 90, seq 5), (90,
    // 3) and (80, 9) come out as 80, then 90 with seq 3, then 90 with seq 5.
    if (best == timed_.end() || static_cast<std::int32_t>(it->tick - best->tick) < 0 ||
        (it->tick == best->tick && it->seq < best->seq))
      best = it;
  }
  if (best == timed_.end()) return false;
  action = std::move(best->action);
  timed_.erase(best);
  return true;
}

bool SimPlatform::AnythingDue() const {
  if (!queue_.empty()) return true;
  return std::any_of(timed_.begin(), timed_.end(),
                     [this](const Timed& t) { return Reached(now_, t.tick); });
}

// The earliest tick of all, whether or not it has been reached.
std::optional<std::uint32_t> SimPlatform::NextTimed() const {
  std::optional<std::uint32_t> next;
  for (const Timed& t : timed_) {
    if (!next || static_cast<std::int32_t>(t.tick - *next) < 0) next = t.tick;
  }
  return next;
}

void SimPlatform::CheckTimeLimit() {
  if (!timeLimit_ || !Reached(now_, *timeLimit_)) return;
  // Cleared first, so the limit strikes once. It destroys windows without asking QueryUnload, so
  // no handler can hold the program open.
  timeLimit_.reset();
  std::vector<Hwnd> all;
  for (auto& [h, w] : windows_)
    if (w->parent == 0) all.push_back(h);
  for (Hwnd h : all) DestroyWindow(h);
}

std::int32_t SimPlatform::GetTickCount() {
  // A moved clock starts the count again, so only reads at one and the same tick add up.
  if (now_ != lastRead_) lastRead_ = now_, readsWithoutTime_ = 0;
  if (++readsWithoutTime_ > kMaxReadsWithoutTime)
    throw std::logic_error("the simulated clock was read a million times while no time passed: a wait that never sleeps");
  return static_cast<std::int32_t>(now_);
}

void SimPlatform::DoEvents() {
  ++pumps_;
  // Checked before the queue runs, so messages left over for the closed windows find nothing.
  CheckTimeLimit();
  std::function<void()> action;
  while (TakeDue(action)) action();
}

void SimPlatform::WaitForEvent(std::int32_t deadline) {
  ++waits_;
  // With work waiting the clock stands still; the caller's next DoEvents runs it.
  if (AnythingDue()) return;
  std::uint32_t target = static_cast<std::uint32_t>(deadline);
  // The wait ends at whichever comes first. At 1000 with deadline 1100, a timed action at 1040 and
  // the limit at 5000, the clock stops at 1040.
  if (auto next = NextTimed(); next && static_cast<std::int32_t>(*next - target) < 0) target = *next;
  if (timeLimit_ && static_cast<std::int32_t>(*timeLimit_ - target) < 0) target = *timeLimit_;
  // A deadline already past does not turn the clock back.
  if (!Reached(now_, target)) now_ = target;
  CheckTimeLimit();
}

void SimPlatform::RunUntilNoForms() {
  while (LoadedForms() > 0) {
    DoEvents();
    // The pump may have closed the last form, and the clock should not move after that.
    if (LoadedForms() == 0) break;
    if (!AnythingDue()) {
      auto next = NextTimed();
      if (!next && !timeLimit_) break;  // nothing will ever happen: the program would idle forever
      // Nothing is due, so each timed action still lies ahead, and going to the earliest skips
      // none.
      now_ = next ? *next : *timeLimit_;
      CheckTimeLimit();
    }
  }
}

std::unique_ptr<Bitmap> SimPlatform::ComposeScreen() {
  auto screen = std::make_unique<Bitmap>(desktop_->Width(), desktop_->Height());
  Surface out, in;
  out.Select(screen.get());
  in.Select(desktop_.get());
  BitBlt(out, 0, 0, screen->Width(), screen->Height(), in, 0, 0, SRCCOPY);
  for (auto& [h, w] : windows_) {
    // Picture boxes are children and are not drawn; windows without a bitmap and foreign ones are
    // left out too.
    if (w->parent != 0 || !w->visible || !w->image || w->kind == WindowKind::Foreign) continue;
    in.Select(w->image.get());
    BitBlt(out, Round(w->left / tppX_), Round(w->top / tppY_), w->image->Width(), w->image->Height(),
           in, 0, 0, SRCCOPY);
  }
  return screen;
}

std::unique_ptr<DesktopContext> SimPlatform::GetDesktopDC() {
  ++captures_;
  LogCall("Capture");
  return std::make_unique<SimDesktopContext>(ComposeScreen());
}

int SimPlatform::ShowCursor(bool show) {
  // A count rather than a flag: after two hides, two shows are needed to get back to the same
  // number.
  cursorCount_ += show ? 1 : -1;
  LogCall(std::string("ShowCursor(") + (show ? "1" : "0") + ") -> " + std::to_string(cursorCount_));
  return cursorCount_;
}

void SimPlatform::SetScreenSaveActive(bool active) {
  screenSaveActive_ = active;
  LogCall(std::string("ScreenSaveActive ") + (active ? "1" : "0"));
}

void SimPlatform::SetUserDword(const std::string& key, const std::string& value,
                               std::optional<std::uint32_t> v) {
  // Key and value name are joined by a backslash, and ReadUserDword has to join them the same way.
  // Without a number the entry is removed, so it reads as absent and not as 0.
  if (v) dwords_[key + '\\' + value] = *v;
  else dwords_.erase(key + '\\' + value);
}

std::optional<std::uint32_t> SimPlatform::ReadUserDword(const std::string& key,
                                                        const std::string& value) {
  auto it = dwords_.find(key + '\\' + value);
  if (it == dwords_.end()) return std::nullopt;
  return it->second;
}

bool SimPlatform::VerifyScreenSavePwd(Hwnd owner) {
  ++passwordChecks_;
  LogCall("VerifyScreenSavePwd " + std::to_string(owner));
  // Scripted answers are used up in order, then every check passes: with false and true queued,
  // the results are false, true, true and so on.
  if (passwordAnswers_.empty()) return true;
  bool ok = passwordAnswers_.front();
  passwordAnswers_.pop_front();
  return ok;
}

void SimPlatform::PwdChangePassword(const std::string& provider, Hwnd parent) {
  passwordChanges.push_back(provider + " " + std::to_string(parent));
  LogCall("PwdChangePassword " + provider + " " + std::to_string(parent));
}

void SimPlatform::ReportError(const std::string& line) {
  errors_.push_back(line);
  if (echoErrors) std::cerr << line << '\n';
}

std::unique_ptr<RandomSource> SimPlatform::NewRandomSource() {
  // A script, when set, comes before the plain seeded source. `seed_` does not advance, so each
  // new source starts from the same seed.
  if (scriptedDraws_) return std::make_unique<ScriptedRandom>(*scriptedDraws_, seed_);
  return std::make_unique<SeededRandom>(seed_);
}

}  // namespace tolvane::platform::sim
