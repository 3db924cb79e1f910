// A form on Wayland: its canvas covers the whole layout, and once shown it is on every output
// through an OutputSurface each (outputs plugged in later are added, removed ones dropped).
// A hidden form never shows. Picture boxes exist only as memory: nothing on Wayland embeds them.
// Linux/Wayland only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/wayland_saver/output_surface.h"

namespace tolvane::platform::wl {

class WaylandPlatform;

class SaverForm final : public Form {
 public:
  SaverForm(WaylandPlatform& p, Hwnd hwnd, FormKind kind, FormEvents& events);
  ~SaverForm() override;

  Surface& hdc() override;
  Hwnd hwnd() const override { return hwnd_; }
  float Width() const override;
  float Height() const override;
  void Refresh() override;
  void SetCaption(const std::string& caption) override { caption_ = caption; }
  void Move(float, float, float, float) override {}  // always the whole layout
  void Show() override;
  void RequestUnload() override;
  bool Loaded() const override { return loaded_; }
  PictureBox& AddPictureBox() override;

  const std::string& Caption() const { return caption_; }
  FormEvents& events() { return events_; }
  Bitmap& canvas() { return memory_->Current(); }
  bool Shown() const { return shown_ && loaded_; }
  // The canvas still hidden, so the desktop may be read into it.
  bool Hidden() const { return !shown_; }
  bool Owns(wl_surface* surface) const;
  // Our surface of that wl_surface; null when it is not ours.
  const OutputSurface* SurfaceOf(wl_surface* surface) const;
  void Cover(Output& output);
  void Drop(const Output& output);
  void DropClosed();
  // Each surface at its output's present scale.
  void FollowScales();
  bool OwesRelease() const;
  // Any surface configured (so shown), any activated (toplevels only).
  bool AnyConfigured() const;
  bool AnyActivated() const;

  bool holdsScreen = false;  // the desktop of every output was read into the canvas

 private:
  void Destroy();
  void DropWhere(const std::function<bool(const OutputSurface&)>& gone);

  WaylandPlatform& p_;
  Hwnd hwnd_;
  FormKind kind_;
  FormEvents& events_;
  std::unique_ptr<CanvasMemory> memory_;
  Surface hdc_;
  std::string caption_;
  std::vector<std::unique_ptr<OutputSurface>> surfaces_;
  std::vector<std::unique_ptr<PictureBox>> pictures_;
  bool shown_ = false;
  bool loaded_ = true;
  bool unloading_ = false;
};

}  // namespace tolvane::platform::wl
