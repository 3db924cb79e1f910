/*
 * Runs a dialog as a window on the simulated platform, with its controls held as plain records
 * rather than windows, apart from picture boxes. User actions are queued as closures; when the
 * pump runs one, it works on the focus and values of that moment and goes through SetFocus,
 * SetValue or Click, which report to the DialogEvents. A ControlId is an index into both
 * `layout_.controls` and `state_`. A handler may unload the window in the middle of an action, so
 * code that goes on after an event asks Loaded() again. The view object can outlast its window.
 */
#include "platform/sim/sim_dialog.h"

#include <algorithm>
#include <cctype>

#include "platform/sim/sim_platform.h"

namespace tolvane::platform::sim {

namespace {

// Fixed stand-ins for the system's colours.
Pixel SysColorPixel(SysColor c) {
  switch (c) {
    case SysColor::ButtonFace:
      return MakePixel(0xC0, 0xC0, 0xC0);
    case SysColor::ButtonText:
      return MakePixel(0, 0, 0);
    case SysColor::Window:
      return MakePixel(0xFF, 0xFF, 0xFF);
    case SysColor::WindowText:
      return MakePixel(0, 0, 0);
    case SysColor::Highlight:
      return MakePixel(0, 0, 0x80);
    case SysColor::HighlightText:
      return MakePixel(0xFF, 0xFF, 0xFF);
  }
  // Reached only by a value that has no case above.
  return 0;
}

}  // namespace

// The window table sends form events; the dialog's handlers take them.
class SimDialog::Forwarder final : public FormEvents {
 public:
  explicit Forwarder(DialogEvents& events) : events_(events) {}
  // Only these three events are passed on: mouse and key messages posted to a dialog's window do
  // not reach its DialogEvents.
  void Activate() override { events_.Activate(); }
  void QueryUnload(bool& cancel) override { events_.QueryUnload(cancel); }
  void Unload() override { events_.Unload(); }

 private:
  DialogEvents& events_;
};

// A picture box of the dialog; draws nowhere once its window is gone.
class SimDialog::PictureCanvas final : public Canvas {
 public:
  PictureCanvas(SimPlatform& sim, Hwnd hwnd) : sim_(sim), hwnd_(hwnd) {}
  // The window is looked up on each call, because the table may have dropped it since the last
  // one.
  Surface& hdc() override {
    if (SimWindow* w = sim_.Find(hwnd_)) return w->dc;
    return gone_;
  }
  Hwnd hwnd() const override { return hwnd_; }
  float Width() const override { return Window() ? Window()->width : 0; }
  float Height() const override { return Window() ? Window()->height : 0; }
  void Refresh() override { sim_.RefreshWindow(hwnd_); }

 private:
  SimWindow* Window() const { return sim_.Find(hwnd_); }
  SimPlatform& sim_;
  Hwnd hwnd_;
  Surface gone_;
};

SimDialog::SimDialog(SimPlatform& sim, SimDialogFactory& factory, const DialogLayout& layout,
                     DialogEvents& events)
    : sim_(sim),
      factory_(factory),
      layout_(layout),
      events_(events),
      forwarder_(std::make_unique<Forwarder>(events)) {
  // Parent 0 makes it a top-level window, which ComposeScreen draws and LoadedForms counts.
  SimWindow& w = sim_.NewWindow(WindowKind::Dialog, 0);
  hwnd_ = w.hwnd;
  w.title = layout_.caption;
  // The window keeps a bare pointer; the destructor removes the window before `forwarder_` goes.
  w.events = forwarder_.get();
  w.left = static_cast<float>(layout_.left), w.top = static_cast<float>(layout_.top);
  w.width = static_cast<float>(layout_.width), w.height = static_cast<float>(layout_.height);
  // Needs the width and height set above, from which it works out the bitmap's size in pixels.
  sim_.ResizeImage(w);
  w.image->Fill(SysColorPixel(SysColor::ButtonFace));
  w.image->TakeDirty();
  sim_.LogCall("CreateDialog " + std::to_string(hwnd_));

  state_.resize(layout_.controls.size());
  for (std::size_t i = 0; i < layout_.controls.size(); ++i) {
    const ControlDesc& desc = layout_.controls[i];
    state_[i] = {desc.value, desc.caption, desc.back, desc.fore};
    // Other kinds have no window of their own and exist only in `state_`.
    if (desc.kind != ControlKind::PictureBox) continue;
    // As a child it is destroyed along with the dialog's window.
    SimWindow& pic = sim_.NewWindow(WindowKind::Picture, hwnd_);
    pic.left = static_cast<float>(desc.left), pic.top = static_cast<float>(desc.top);
    pic.width = static_cast<float>(desc.width), pic.height = static_cast<float>(desc.height);
    // Set directly, since ShowWindow would also make the picture the top and foreground window.
    pic.visible = true;
    sim_.ResizeImage(pic);
    pictures_[static_cast<ControlId>(i)] = std::make_unique<PictureCanvas>(sim_, pic.hwnd);
  }
  // From here on PostInput can find the view by its handle.
  factory_.live_[hwnd_] = this;
  factory_.last_ = hwnd_;
}

// Leaves `live_` first, so input still queued finds no view. The window goes without QueryUnload
// or Unload being sent.
SimDialog::~SimDialog() {
  factory_.live_.erase(hwnd_);
  if (Loaded()) sim_.DestroyWindow(hwnd_);
}

// Taken from the layout, so the size can still be read after the window is gone.
float SimDialog::Width() const { return static_cast<float>(layout_.width); }
float SimDialog::Height() const { return static_cast<float>(layout_.height); }

void SimDialog::Move(float left, float top) {
  if (SimWindow* w = sim_.Find(hwnd_)) {
    w->left = left, w->top = top;
    sim_.LogCall("MoveDialog " + std::to_string(left) + " " + std::to_string(top));
  }
}

void SimDialog::Show() {
  if (!Loaded()) return;
  sim_.ShowWindow(hwnd_);
  // The opening focus is set once; a later Show leaves the focus where it is.
  if (shownOnce_) return;
  shownOnce_ = true;
  // The opening focus arrives after the activation, like the rest of the queue.
  PostInput([](SimDialog& d) {
    d.SetFocus(d.layout_.initialFocus != NoControl ? d.layout_.initialFocus : d.FirstFocus());
  });
}

void SimDialog::Refresh() {
  if (!Loaded()) return;
  ++refreshes_;
  sim_.RefreshWindow(hwnd_);
}

// Runs at once, unlike the close box, which goes through the queue. QueryUnload may still cancel
// it.
void SimDialog::RequestUnload() { sim_.UnloadForm(hwnd_); }

bool SimDialog::Loaded() const { return sim_.Find(hwnd_) != nullptr; }

void SimDialog::MessageBox(const std::string& text, const std::string& title, MessageIcon icon) {
  boxes_.push_back({text, title, icon, sim_.Now()});
  sim_.LogCall("MessageBox " + title);
  sim_.Advance(boxTime_);  // modal: time passes, nothing of the program runs
}

int SimDialog::Value(ControlId bar) const {
  return Valid(bar) ? state_[static_cast<std::size_t>(bar)].value : 0;
}

void SimDialog::SetValue(ControlId bar, int value) {
  if (!Loaded() || !Valid(bar) || Desc(bar).kind != ControlKind::VScrollBar) return;
  const ControlDesc& desc = Desc(bar);
  // The bounds are put in order first because a bar may have min above max, and std::clamp needs
  // low before high. With min 60 and max 1, a value of 75 becomes 60.
  value = std::clamp(value, std::min(desc.min, desc.max), std::max(desc.min, desc.max));
  int& current = state_[static_cast<std::size_t>(bar)].value;
  if (value == current) return;
  // Stored before the event, so a handler that asks Value() gets the new number.
  current = value;
  events_.Change(bar);
}

std::string SimDialog::Caption(ControlId control) const {
  return Valid(control) ? state_[static_cast<std::size_t>(control)].caption : std::string();
}

void SimDialog::SetCaption(ControlId control, const std::string& text) {
  if (Loaded() && Valid(control)) state_[static_cast<std::size_t>(control)].caption = text;
}

void SimDialog::SetColors(ControlId control, SysColor back, SysColor fore) {
  if (!Loaded() || !Valid(control)) return;
  state_[static_cast<std::size_t>(control)].back = back;
  state_[static_cast<std::size_t>(control)].fore = fore;
}

// An id outside the layout throws std::out_of_range here, whereas Caption returns an empty string.
SysColor SimDialog::Back(ControlId control) const {
  return state_.at(static_cast<std::size_t>(control)).back;
}
SysColor SimDialog::Fore(ControlId control) const {
  return state_.at(static_cast<std::size_t>(control)).fore;
}

void SimDialog::SetFocus(ControlId control) {
  // Controls with a negative focusOrder cannot take the focus, and focusing the same control again
  // sends no events.
  if (!Loaded() || !Valid(control) || Desc(control).focusOrder < 0 || control == focus_) return;
  const ControlId old = focus_;
  focus_ = control;
  if (old != NoControl) events_.LostFocus(old);
  // The LostFocus handler may unload the dialog or move the focus itself. If focus goes from 1 to
  // 2 and the handler sets it back to 1, that inner call has already sent GotFocus(1), and
  // GotFocus(2) must not follow.
  if (Loaded() && focus_ == control) events_.GotFocus(control);
}

// Throws std::out_of_range for a control that is not a picture box.
Canvas& SimDialog::Picture(ControlId pictureBox) { return *pictures_.at(pictureBox); }

ControlId SimDialog::FirstFocus() const {
  ControlId best = NoControl;
  for (ControlId c = 0; Valid(c); ++c) {
    const int order = Desc(c).focusOrder;
    // The strict comparison lets the lower id win when two controls share a focusOrder.
    if (order >= 0 && (best == NoControl || order < Desc(best).focusOrder)) best = c;
  }
  return best;
}

void SimDialog::PostInput(std::function<void(SimDialog&)> action) {
  SimDialogFactory& factory = factory_;
  const Hwnd hwnd = hwnd_;
  // Captures the handle instead of `this`, since the view may be destroyed before the pump gets
  // here. Handles are not handed out again, so a late action cannot hit a newer dialog.
  sim_.Post([&factory, hwnd, action = std::move(action)] {
    if (SimDialog* d = factory.ByHwnd(hwnd); d && d->Loaded()) action(*d);
  });
}

// --- user input ---

void SimDialog::PressTab(bool shift) {
  PostInput([shift](SimDialog& d) { d.Tab(shift); });
}

void SimDialog::TypeChar(char c) {
  PostInput([c](SimDialog& d) {
    if (d.focus_ == NoControl) return;
    // Through unsigned char, a byte such as 0xE9 arrives as 233 and not as a negative number.
    int keyAscii = static_cast<unsigned char>(c);
    d.events_.KeyPress(d.focus_, keyAscii);
  });
}

void SimDialog::PressKey(ScrollKey key) {
  PostInput([key](SimDialog& d) {
    if (d.focus_ != NoControl && d.Desc(d.focus_).kind == ControlKind::VScrollBar)
      d.ScrollKeyOn(d.focus_, key);
  });
}

void SimDialog::PressEnter() {
  PostInput([](SimDialog& d) { d.Enter(); });
}

void SimDialog::PressEscape() {
  PostInput([](SimDialog& d) { d.ClickRole(ButtonRole::Cancel); });
}

void SimDialog::PressSpace() {
  PostInput([](SimDialog& d) {
    if (d.focus_ != NoControl && d.Desc(d.focus_).kind == ControlKind::CommandButton)
      d.Click(d.focus_);
  });
}

void SimDialog::PressAlt(char letter) {
  PostInput([letter](SimDialog& d) { d.AccessKey(letter); });
}

void SimDialog::ClickArrow(ControlId bar, bool up) {
  PostInput([bar, up](SimDialog& d) {
    // Focus events come before Change. If one of them unloads the dialog, SetValue ignores the
    // scroll.
    d.SetFocus(bar);
    d.Scroll(bar, up ? d.Desc(bar).smallChange : -d.Desc(bar).smallChange);
  });
}

void SimDialog::ClickTrack(ControlId bar, bool up) {
  PostInput([bar, up](SimDialog& d) {
    d.SetFocus(bar);
    d.Scroll(bar, up ? d.Desc(bar).largeChange : -d.Desc(bar).largeChange);
  });
}

void SimDialog::DragThumb(ControlId bar, int value) {
  PostInput([bar, value](SimDialog& d) {
    d.SetFocus(bar);
    // Dropping the thumb at its old value sends no Change.
    d.SetValue(bar, value);
  });
}

void SimDialog::ClickButton(ControlId button) {
  PostInput([button](SimDialog& d) {
    d.SetFocus(button);
    if (d.Loaded()) d.Click(button);
  });
}

void SimDialog::ClickLabel(ControlId label) {
  PostInput([label](SimDialog& d) {
    if (d.Valid(label) && d.Desc(label).kind == ControlKind::Label && d.Desc(label).clickTarget != NoControl)
      d.SetFocus(d.Desc(label).clickTarget);
  });
}

// Needs no PostInput, because UnloadForm checks the handle itself.
void SimDialog::ClickCloseBox() { sim_.PostClose(hwnd_); }

// --- what the input does ---

void SimDialog::Scroll(ControlId bar, int stepsTowardTop) {
  if (!Valid(bar) || Desc(bar).kind != ControlKind::VScrollBar) return;
  const ControlDesc& desc = Desc(bar);
  // The top end holds `min`; a bar whose min is the larger value counts up towards its top.
  const int direction = desc.min > desc.max ? 1 : -1;
  // With min 60, max 1 and value 10, one step up gives 11; with min 0, max 100 and value 10, it
  // gives 9.
  SetValue(bar, Value(bar) + direction * stepsTowardTop);
}

void SimDialog::ScrollKeyOn(ControlId bar, ScrollKey key) {
  const ControlDesc& desc = Desc(bar);
  switch (key) {
    case ScrollKey::Up:
      return Scroll(bar, desc.smallChange);
    case ScrollKey::Down:
      return Scroll(bar, -desc.smallChange);
    case ScrollKey::PageUp:
      return Scroll(bar, desc.largeChange);
    case ScrollKey::PageDown:
      return Scroll(bar, -desc.largeChange);
    case ScrollKey::Home:
      return SetValue(bar, desc.min);
    case ScrollKey::End:
      return SetValue(bar, desc.max);
  }
}

void SimDialog::Tab(bool back) {
  std::vector<ControlId> order;
  for (ControlId c = 0; Valid(c); ++c)
    if (Desc(c).focusOrder >= 0) order.push_back(c);
  if (order.empty()) return;
  std::sort(order.begin(), order.end(),
            [this](ControlId a, ControlId b) { return Desc(a).focusOrder < Desc(b).focusOrder; });
  const auto at = std::find(order.begin(), order.end(), focus_);
  const int n = static_cast<int>(order.size());
  // Without a focused control, forward starts at -1 and lands on 0; back starts at 0 and, with
  // three controls, lands on (0 + 2) % 3 = 2, the last.
  int i = at == order.end() ? (back ? 0 : -1) : static_cast<int>(at - order.begin());
  // Stepping back adds n - 1 because % on a negative number would give a negative index.
  i = (i + (back ? n - 1 : 1)) % n;
  SetFocus(order[static_cast<std::size_t>(i)]);
}

void SimDialog::Enter() {
  // A focused button takes Enter ahead of the default one. Otherwise the default button is clicked
  // without moving the focus, so the focused control gets no LostFocus first.
  if (focus_ != NoControl && Desc(focus_).kind == ControlKind::CommandButton) return Click(focus_);
  ClickRole(ButtonRole::Default);
}

void SimDialog::ClickRole(ButtonRole role) {
  for (ControlId c = 0; Valid(c); ++c)
    if (Desc(c).kind == ControlKind::CommandButton && Desc(c).role == role) return Click(c);
}

void SimDialog::AccessKey(char letter) {
  const char key = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  for (ControlId c = 0; Valid(c); ++c) {
    const ControlDesc& desc = Desc(c);
    // The typed letter was raised to upper case and the layout's key is compared as it stands, so
    // a lower-case `accessKey` matches nothing.
    if (desc.accessKey != key) continue;
    if (desc.kind == ControlKind::CommandButton) {
      SetFocus(c);
      if (Loaded()) Click(c);
    } else if (desc.accessTarget != NoControl) {
      SetFocus(desc.accessTarget);
    }
    // The first control with the key ends the search, even if it had nothing to do.
    return;
  }
}

void SimDialog::Click(ControlId button) { events_.Click(button); }

// --- factory ---

std::unique_ptr<DialogView> SimDialogFactory::CreateDialog(const DialogLayout& layout,
                                                           DialogEvents& events) {
  ++made_;
  return std::make_unique<SimDialog>(sim_, *this, layout, events);
}

SimDialog* SimDialogFactory::ByHwnd(Hwnd hwnd) const {
  auto it = live_.find(hwnd);
  return it == live_.end() ? nullptr : it->second;
}

// Null once the last dialog made is destroyed, even while an older one lives.
SimDialog* SimDialogFactory::Current() const { return ByHwnd(last_); }

}  // namespace tolvane::platform::sim
