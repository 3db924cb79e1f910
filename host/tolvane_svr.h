// The full-screen saver window.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/driver.h"
#include "platform/platform.h"

namespace tolvane::host {

class TolvaneSvr final : public platform::FormEvents {
 public:
  TolvaneSvr(platform::Platform& p, const UtensilTable& utensils);
  ~TolvaneSvr() override;

  // Creates the window and runs its load handler, which shows it.
  void Load();
  platform::Form& form() { return *form_; }

  void Activate() override;
  void MouseMove(int button, int shift, float x, float y) override;
  void MouseDown(int button, int shift, float x, float y) override;
  void KeyDown(int keyCode, int shift) override;
  void QueryUnload(bool& cancel) override;
  void Unload() override;

  // An error stopped the animation (it was said on the error channel).
  bool Faulted() const { return faulted_; }

  std::int16_t MoveCount = 0;
  bool UsePassword = false;
  std::int32_t PlatformId = 0;

 private:
  void HideCursor();
  void ShowCursorPumping();

  platform::Platform& p_;
  const UtensilTable& utensils_;
  std::unique_ptr<platform::Form> form_;
  bool animating_ = false;
  bool faulted_ = false;
};

}  // namespace tolvane::host
