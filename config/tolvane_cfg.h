// The configuration dialog: edits the speed and the seven frequencies, shows the animation live
// at one third of the size, and saves both settings on OK. Written once over the dialog view.
#pragma once

#include <memory>
#include <string>

#include "config/layout.h"
#include "engine/driver.h"
#include "platform/dialog_view.h"
#include "platform/platform.h"

namespace tolvane::config {

// What the Credits label shows.
std::string CreditsText();

inline constexpr const char* OwnerTitle = "Display Properties";
inline constexpr const char* CurrentOwnerTitle = "Screen Saver Settings";  // later systems
inline constexpr const char* NothingChosenText = "At least one Frequency must be greater than 0.";
inline constexpr const char* NothingChosenTitle = "Nothing chosen";
inline constexpr const char* NotSavedTitle = "Settings not saved";

class TolvaneCfg final : public platform::DialogEvents {
 public:
  TolvaneCfg(platform::Platform& p, const UtensilTable& utensils);
  ~TolvaneCfg() override;

  // Creates the dialog and runs its load handler, which shows it. False, after a message, when
  // this platform has no dialogs to offer.
  bool Load();
  // The settings window that started the dialog (/c:HWND); without one, the dialog looks for it
  // by its title.
  void SetOwner(platform::Hwnd owner) { ownerArgument_ = owner; }
  bool Loaded() const { return view_ && view_->Loaded(); }

  void Activate() override;
  void Unload() override;
  void Change(ControlId control) override;
  void KeyPress(ControlId control, int& keyAscii) override;
  void GotFocus(ControlId control) override;
  void LostFocus(ControlId control) override;
  void Click(ControlId control) override;

 private:
  void PlaceOverOwner();
  platform::Hwnd FindOwner();
  void SpeedScrl_Change();
  void ImplScrl_Change(int i);
  void SpeedScrl_KeyPress(int keyAscii);
  void ImplScrl_KeyPress(int i, int keyAscii);
  void ShowValueLabelFocused(ControlId bar, bool focused);
  void OKBtn_Click();
  void CancelBtn_Click();

  platform::Platform& p_;
  const UtensilTable& utensils_;
  std::unique_ptr<platform::DialogView> view_;
  platform::Hwnd ownerArgument_ = 0;
  platform::Hwnd ownerHwnd_ = 0;
  bool ownerDisabled_ = false;
  bool animating_ = false;
};

}  // namespace tolvane::config
