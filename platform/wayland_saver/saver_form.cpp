/*
 * Gives the saver's form a canvas to draw on and spreads it over the outputs, one OutputSurface
 * each. Drawing goes through hdc(), which may move to another canvas copy; Refresh then takes the
 * dirty rectangle and presents it on the surfaces. Show creates those surfaces, the Drop methods
 * remove them as outputs go, and Destroy ends them all. The surfaces refer to the canvas memory,
 * so it must outlast them.
 */
#include "platform/wayland_saver/saver_form.h"

#include <algorithm>

#include "platform/common/close_request.h"
#include "platform/wayland_saver/wayland_platform.h"

namespace tolvane::platform::wl {

namespace {

constexpr float kTwips = WaylandPlatform::kTwipsPerPixel;

// A picture box nobody sees: there is no window to embed it in.
class MemoryPictureBox final : public PictureBox {
 public:
  Surface& hdc() override { return hdc_; }
  Hwnd hwnd() const override { return 0; }
  float Width() const override { return static_cast<float>(bitmap_ ? bitmap_->Width() : 0) * kTwips; }
  float Height() const override { return static_cast<float>(bitmap_ ? bitmap_->Height() : 0) * kTwips; }
  void Refresh() override {}
  void Move(float, float, float width, float height) override {
    // Deselected first, or hdc_ would point at the bitmap freed on the next line. The position is
    // ignored, the old picture is not carried over, and each side is at least one pixel.
    hdc_.Select(nullptr);
    bitmap_ = std::make_unique<Bitmap>(std::max(1, static_cast<int>(width / kTwips)),
                                       std::max(1, static_cast<int>(height / kTwips)));
    hdc_.Select(bitmap_.get());
  }
  ~MemoryPictureBox() override { hdc_.Select(nullptr); }

 private:
  std::unique_ptr<Bitmap> bitmap_;
  Surface hdc_;
};

}  // namespace

SaverForm::SaverForm(WaylandPlatform& p, Hwnd hwnd, FormKind kind, FormEvents& events)
    : p_(p), hwnd_(hwnd), kind_(kind), events_(events) {
  const Rect c = p.layout().canvas;
  const bool full = kind == FormKind::FullScreen;
  // Forms of other kinds are never shown on an output, so a private bitmap of one pixel is enough.
  memory_ = std::make_unique<CanvasMemory>(full ? p.display().shm() : nullptr, full ? c.Width() : 1,
                                           full ? c.Height() : 1);
  hdc_.Select(&memory_->Current());
}

// Every drawing starts here: on a canvas copy the compositor does not hold.
Surface& SaverForm::hdc() {
  // The surface is selected again only when the copy changed. Pixel pointers taken from an earlier
  // call may then belong to a copy that is no longer drawn on.
  if (memory_->CurrentHeld() && memory_->MakeWritable([this] { return p_.AwaitCompositor(); }))
    hdc_.Select(&memory_->Current());
  return hdc_;
}

SaverForm::~SaverForm() {
  Destroy();
  pictures_.clear();
  hdc_.Select(nullptr);
}

float SaverForm::Width() const { return static_cast<float>(memory_->Current().Width()) * kTwips; }
float SaverForm::Height() const { return static_cast<float>(memory_->Current().Height()) * kTwips; }

void SaverForm::Refresh() {
  const Rect changed = memory_->Current().TakeDirty();
  // Recorded before the early return: with no surfaces there is nothing to present, but the other
  // copies still fall behind.
  memory_->Changed(changed);
  if (changed.Empty() || surfaces_.empty()) return;
  for (auto& s : surfaces_) s->Present(changed);
  // Commits wait in the client's buffer until flushed; one flush serves all outputs.
  p_.Flush();
}

void SaverForm::Show() {
  if (!loaded_ || shown_ || kind_ != FormKind::FullScreen) return;
  shown_ = true;
  // Takes what was drawn before showing, since the first configure paints everything and the next
  // Refresh need not present it again.
  memory_->Changed(memory_->Current().TakeDirty());
  for (auto& o : p_.display().outputs()) Cover(*o);
  // Each surface's first configure paints it whole.
  if (!p_.display().Roundtrip()) return;
  WaylandPlatform& p = p_;
  const Hwnd hwnd = hwnd_;
  FormEvents* events = &events_;
  // Activate runs later from the posted queue, when the form may be gone. Hence the lambda
  // captures no `this` and asks for the window by handle first.
  p_.Post([&p, hwnd, events] {
    if (p.IsWindow(hwnd)) events->Activate();
  });
}

void SaverForm::RequestUnload() {
  RunCloseRequest(unloading_, events_, [this] { return loaded_; }, [this] { Destroy(); });
}

PictureBox& SaverForm::AddPictureBox() {
  pictures_.push_back(std::make_unique<MemoryPictureBox>());
  return *pictures_.back();
}

bool SaverForm::Owns(wl_surface* surface) const { return SurfaceOf(surface) != nullptr; }

const OutputSurface* SaverForm::SurfaceOf(wl_surface* surface) const {
  for (auto& s : surfaces_)
    if (s->surface() == surface) return s.get();
  return nullptr;
}

void SaverForm::Cover(Output& output) {
  surfaces_.push_back(std::make_unique<OutputSurface>(p_.display(), output, *memory_, p_.InCanvas(output)));
  // Only the first surface takes the keyboard; DropWhere relies on the front one having it.
  if (surfaces_.size() == 1) surfaces_.front()->TakeKeyboard();
}

void SaverForm::Drop(const Output& output) {
  DropWhere([&](const OutputSurface& s) { return &s.output() == &output; });
}

void SaverForm::DropClosed() {
  DropWhere([](const OutputSurface& s) { return s.Closed(); });
}

void SaverForm::FollowScales() {
  for (auto& s : surfaces_) s->FollowScale();
}

// False without surfaces, so there is nothing to wait for.
bool SaverForm::OwesRelease() const {
  return std::any_of(surfaces_.begin(), surfaces_.end(), [](const auto& s) { return s->OwesRelease(); });
}

bool SaverForm::AnyConfigured() const {
  return std::any_of(surfaces_.begin(), surfaces_.end(), [](auto& s) { return s->Configured(); });
}

bool SaverForm::AnyActivated() const {
  return std::any_of(surfaces_.begin(), surfaces_.end(), [](auto& s) { return s->Activated(); });
}

void SaverForm::DropWhere(const std::function<bool(const OutputSurface&)>& gone) {
  // Tested before the erase, which changes who is in front. With surfaces A, B and C, dropping A
  // passes the keyboard to B; dropping B leaves it with A.
  const bool keyboard = !surfaces_.empty() && gone(*surfaces_.front());
  std::erase_if(surfaces_, [&](auto& s) { return gone(*s); });
  // The keyboard passes to another output's surface, or keys would reach the windows below.
  if (keyboard && !surfaces_.empty()) surfaces_.front()->TakeKeyboard();
}

// Clearing loaded_ first makes a second call do nothing, such as the destructor's after an unload.
// The flush sends the surfaces' destruction at once, and Forget comes last so that nothing here
// touches the form after it.
void SaverForm::Destroy() {
  if (!loaded_) return;
  loaded_ = false;
  surfaces_.clear();
  p_.Flush();
  p_.Forget(this);
}

}  // namespace tolvane::platform::wl
