#include "platform/web/web_platform.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/compositing.h"
#include "engine/numbers.h"
#include "engine/shared.h"

namespace tolvane::platform::web {

namespace {

// The saver never makes one on this page; a window's child that shows nothing.
class WebPictureBox final : public PictureBox {
 public:
  WebPictureBox(WebPlatform& web, Hwnd hwnd) : web_(web), hwnd_(hwnd) { dc_.Select(&image_); }
  ~WebPictureBox() override { dc_.Select(nullptr); }
  Surface& hdc() override { return dc_; }
  Hwnd hwnd() const override { return hwnd_; }
  float Width() const override { return width_; }
  float Height() const override { return height_; }
  void Refresh() override { image_.TakeDirty(); }
  void Move(float, float, float width, float height) override {
    width_ = web_.IsWindow(hwnd_) ? width : 0;
    height_ = web_.IsWindow(hwnd_) ? height : 0;
  }

 private:
  WebPlatform& web_;
  Hwnd hwnd_;
  Bitmap image_{0, 0};
  Surface dc_;
  float width_ = 0, height_ = 0;
};

// The rectangle of the bitmap into `rgba`, the canvas's pixels as the page takes them (red,
// green, blue, opaque alpha), `width` pixels a row.
void ToRgba(const Bitmap& image, const Rect& r, std::uint8_t* rgba, int width) {
  for (int y = r.top; y < r.bottom; ++y) {
    const Pixel* row = image.Row(y);
    std::uint8_t* out = rgba + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                static_cast<std::size_t>(r.left)) * 4;
    for (int x = r.left; x < r.right; ++x, out += 4) {
      const Pixel p = row[x];
      out[0] = RedOf(p), out[1] = GreenOf(p), out[2] = BlueOf(p), out[3] = 0xFF;
    }
  }
}

class WebDesktop final : public DesktopContext {
 public:
  explicit WebDesktop(Bitmap* picture) { dc_.Select(picture); }
  ~WebDesktop() override { dc_.Select(nullptr); }
  const Surface& dc() override { return dc_; }

 private:
  Surface dc_;
};

}  // namespace

// The page's canvas as the saver's window. Its persistent image is drawn on by the engine; what
// a Refresh takes of it is kept, as the page's pixels, until the frame ends.
class WebForm final : public Form {
 public:
  WebForm(WebPlatform& web, Hwnd hwnd, FormEvents& events) : web_(web), hwnd_(hwnd), events_(events) {
    dc_.Select(image_.get());
  }
  ~WebForm() override {
    dc_.Select(nullptr);
    if (alive_) web_.FormGone(hwnd_);
  }

  Surface& hdc() override { return alive_ ? dc_ : gone_; }
  Hwnd hwnd() const override { return hwnd_; }
  float Width() const override { return alive_ ? width_ : 0; }
  float Height() const override { return alive_ ? height_ : 0; }
  void Refresh() override {
    if (!alive_) return;
    // A refresh that changed nothing (a sprite wholly off the canvas) still shows a frame.
    web_.Refreshed();
    const Rect r = image_->TakeDirty().Intersected({0, 0, image_->Width(), image_->Height()});
    if (r.Empty()) return;
    ToRgba(*image_, r, rgba_.data(), image_->Width());
    pending_ = pending_.Empty() ? r : pending_.United(r);
  }
  void SetCaption(const std::string& caption) override { caption_ = caption; }
  void Move(float, float, float width, float height) override {
    if (!alive_) return;
    width_ = width, height_ = height;
    const int px = Round(width / WebPlatform::TwipsPerPixel), py = Round(height / WebPlatform::TwipsPerPixel);
    if (image_->Width() == px && image_->Height() == py) return;
    auto image = std::make_unique<Bitmap>(px, py);
    Surface to;
    to.Select(image.get());
    BitBlt(to, 0, 0, px, py, dc_, 0, 0, SRCCOPY);  // the persistent image keeps what it showed
    to.Select(nullptr);
    dc_.Select(image.get());
    image_ = std::move(image);
    image_->TakeDirty();
    rgba_.assign(static_cast<std::size_t>(px) * static_cast<std::size_t>(py) * 4, 0);
    pending_ = {};
  }
  void Show() override {
    if (!alive_ || shown_) return;
    shown_ = true;
    web_.Shown(hwnd_);
  }
  void RequestUnload() override {
    if (!alive_ || unloading_) return;
    unloading_ = true;
    bool cancel = false;
    events_.QueryUnload(cancel);
    if (!alive_) return;
    if (cancel) {
      unloading_ = false;
      return;
    }
    events_.Unload();
    Destroy();
  }
  bool Loaded() const override { return alive_; }
  PictureBox& AddPictureBox() override {
    pictures_.push_back(std::make_unique<WebPictureBox>(web_, hwnd_));
    return *pictures_.back();
  }

  FormEvents& events() { return events_; }
  const std::string& caption() const { return caption_; }
  bool alive() const { return alive_; }
  // Puts on the page what the frame's refreshes took.
  void Present() {
    page::Present(rgba_.data(), image_->Width(), image_->Height(), pending_);
    pending_ = {};
  }
  // The window goes without asking, as when the system destroys it.
  void Destroy() {
    if (!alive_) return;
    alive_ = false;
    web_.FormGone(hwnd_);
  }

 private:
  WebPlatform& web_;
  Hwnd hwnd_;
  FormEvents& events_;
  std::unique_ptr<Bitmap> image_ = std::make_unique<Bitmap>(0, 0);
  std::vector<std::uint8_t> rgba_;
  Rect pending_;
  Surface dc_, gone_;
  std::string caption_;
  float width_ = 0, height_ = 0;
  bool alive_ = true, shown_ = false, unloading_ = false;
  std::vector<std::unique_ptr<WebPictureBox>> pictures_;
};

// --- the settings store ---

std::string BrowserStore::GetSetting(const std::string&, const std::string&, const std::string& key,
                                     const std::string& fallback) {
  return page::StorageGet(key).value_or(fallback);
}

void BrowserStore::SaveSetting(const std::string&, const std::string&, const std::string& key,
                               const std::string& value) {
  page::StorageSet(key, value);
}

bool BrowserStore::SaveSettings(const std::string&, const std::string&, const SettingEntries& entries,
                                std::string& error) {
  for (const auto& [key, value] : entries) {
    if (!page::StorageSet(key, value)) {
      error = "The browser keeps no settings for this page (its storage is off or full); they last until the page closes.";
      return false;
    }
  }
  return true;
}

// --- the platform ---

WebPlatform::WebPlatform() : virt_(std::floor(page::Now())) { tick_ = static_cast<std::uint32_t>(static_cast<std::int64_t>(virt_)); }

WebPlatform::~WebPlatform() = default;

void WebPlatform::BeginRun(RunSetup setup, Platform* platform) {
  setup_ = std::move(setup);
  run_ = platform;
  frames_ = 0;
  end_.reset();
  drawnSinceWait_ = false;
  cursorCount_ = 0;
  activations_.clear();
}

RunEnd WebPlatform::EndRun() {
  const RunEnd how = end_.value_or(RunEnd::SaverClosed);
  run_ = nullptr;
  page::CursorHidden(false);
  page::RunEnded(static_cast<int>(how));
  return how;
}

void WebPlatform::WaitForRestart() {
  for (;;) {
    page::Event e;
    while (page::NextEvent(e)) {
      if (e.type == page::Restart) return;
      Dispatch(e);
    }
    page::Wait(-1);
  }
}

void WebPlatform::LoadShownSettings(SettingsStore& settings) {
  shown_.speed = ReadSpeed(settings);
  shown_.freqs = ReadFrequencies(settings);
  page::ShowSettings(shown_.speed, shown_.freqs);
}

std::unique_ptr<Form> WebPlatform::CreateForm(FormKind, FormEvents& events) {
  auto form = std::make_unique<WebForm>(*this, nextHwnd_, events);
  nextHwnd_ += 2;
  form_ = form.get();
  formHwnd_ = form->hwnd();
  return form;
}

bool WebPlatform::IsWindow(Hwnd hwnd) { return hwnd != 0 && form_ && formHwnd_ == hwnd; }

Hwnd WebPlatform::FindWindow(const std::string& title) {
  return form_ && form_->caption() == title ? formHwnd_ : 0;
}

bool WebPlatform::GetClientRect(Hwnd hwnd, ClientRect& rect) {
  if (!IsWindow(hwnd)) return false;
  rect = {0, 0, Round(form_->Width() / TwipsPerPixel), Round(form_->Height() / TwipsPerPixel)};
  return true;
}

void WebPlatform::FormGone(Hwnd hwnd) {
  if (hwnd != formHwnd_) return;
  form_ = nullptr;
  formHwnd_ = 0;
  std::erase(activations_, hwnd);
}

void WebPlatform::Shown(Hwnd hwnd) { activations_.push_back(hwnd); }

void WebPlatform::Refreshed() { drawnSinceWait_ = true; }

void WebPlatform::Dispatch(const page::Event& e) {
  switch (e.type) {
    case page::MouseMove:
      if (form_ && setup_.fullScreen) form_->events().MouseMove(0, 0, 0, 0);
      break;
    case page::MouseDown:
      if (form_ && setup_.fullScreen) form_->events().MouseDown(e.a, 0, 0, 0);
      break;
    case page::KeyDown:
      if (form_ && setup_.fullScreen) form_->events().KeyDown(e.a, 0);
      break;
    case page::Restart:
      Stop(RunEnd::Restart);
      break;
    case page::Speed:
      ApplySpeed(e.a);
      break;
    case page::Frequency:
      ApplyFrequency(e.a, e.b);
      break;
    default:
      break;
  }
}

// As the dialog's speed bar: the frame delay from the next wait on, and a fresh picture of the
// desktop, which the next frame shows.
void WebPlatform::ApplySpeed(int speed) {
  if (speed < MinSpeed || speed > MaxSpeed) return;
  shown_.speed = speed;
  FrameDelay = FrameDelayForSpeed(speed);
  if (form_ && run_) CaptureDesktop(*run_, *form_);
  SaveShown();
}

// As a frequency bar: the driver's next choice uses it.
void WebPlatform::ApplyFrequency(int kind, int value) {
  if (kind < 0 || kind >= UtensilKindCount || value < MinFrequency || value > MaxFrequency) return;
  shown_.freqs[static_cast<std::size_t>(kind)] = value;
  Frequencies[static_cast<std::size_t>(kind)] = value;
  SaveShown();
}

// The dialog's OK at every change: seven zeros are refused with the dialog's own line.
void WebPlatform::SaveShown() {
  int sum = 0;
  for (std::int32_t f : shown_.freqs) sum += f;
  if (sum == 0) {
    page::ShowLine("At least one Frequency must be greater than 0.");
    return;
  }
  std::string error;
  if (!WriteSettings(store_, shown_.speed, shown_.freqs, error)) page::ShowLine(error);
}

void WebPlatform::DoEvents() {
  while (!activations_.empty()) {
    const Hwnd hwnd = activations_.front();
    activations_.erase(activations_.begin());
    if (IsWindow(hwnd)) form_->events().Activate();
  }
  page::Event e;
  while (page::NextEvent(e)) Dispatch(e);
}

void WebPlatform::Stop(RunEnd why) {
  if (!end_) end_ = why;
  if (!form_) return;
  if (why == RunEnd::FrameLimit) form_->Destroy();  // the recorder's end: the window just goes
  else form_->RequestUnload();
}

// A frame is what the refreshes between two waits drew: it goes on the page as the program
// starts to wait, and counts.
void WebPlatform::EndFrame() {
  if (!drawnSinceWait_) return;
  drawnSinceWait_ = false;
  if (form_) form_->Present();
  page::FrameShown(++frames_);
  if (setup_.frames && frames_ >= *setup_.frames) Stop(RunEnd::FrameLimit);
}

void WebPlatform::WaitForEvent(std::int32_t deadline) {
  // Something already waiting is handled first, and no time passes, so no frame ends.
  if (!activations_.empty() || page::EventWaiting()) return;
  EndFrame();
  if (!form_) return;
  SleepUntil(deadline, false);
}

void WebPlatform::SleepUntil(std::int32_t deadline, bool endless) {
  if (endless) {
    page::Wait(-1);
    virt_ = std::max(virt_, std::floor(page::Now() - lag_));
  } else {
    const double target = virt_ + static_cast<std::int32_t>(static_cast<std::uint32_t>(deadline) - tick_);
    double pageTarget = target + lag_;
    const double now = page::Now();
    // Drawing slower than the frame delay: the next frame follows at once, with no catching up.
    if (now > pageTarget) {
      lag_ = now - target;
      pageTarget = now;
    }
    page::Wait(pageTarget - now);
    const double woke = page::Now();
    virt_ = woke < pageTarget ? std::max(virt_, std::min(target - 1, std::floor(woke - lag_))) : target;
  }
  tick_ = static_cast<std::uint32_t>(static_cast<std::int64_t>(virt_));
}

void WebPlatform::RunUntilNoForms() {
  while (form_) {
    DoEvents();
    if (!form_) break;
    if (activations_.empty() && !page::EventWaiting()) {
      EndFrame();
      if (form_) SleepUntil(0, true);
    }
  }
}

std::unique_ptr<DesktopContext> WebPlatform::GetDesktopDC() {
  return std::make_unique<WebDesktop>(setup_.desktop.get());
}

int WebPlatform::ShowCursor(bool show) {
  cursorCount_ += show ? 1 : -1;
  page::CursorHidden(setup_.fullScreen && cursorCount_ < 0);
  return cursorCount_;
}

std::unique_ptr<RandomSource> WebPlatform::NewRandomSource() {
  return std::make_unique<SeededRandom>(setup_.seed.value_or(static_cast<std::uint32_t>(page::Now() * 1000)));
}

}  // namespace tolvane::platform::web
