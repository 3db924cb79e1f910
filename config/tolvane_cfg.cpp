#include "config/tolvane_cfg.h"

#include "engine/compositing.h"
#include "engine/numbers.h"
#include "engine/settings.h"
#include "engine/shared.h"

namespace tolvane::config {

namespace {

using platform::SysColor;

constexpr float DesignLeft = 60, DesignTop = 60;  // twips, where the dialog opens without an owner
constexpr int OwnerCaptionGap = 35;               // pixels below the owner's caption

// The value label of a scroll bar's row.
ControlId ValueLabelOf(ControlId bar) {
  if (bar == SpeedScrl) return SpeedLbl;
  const int row = RowOf(bar);
  return row >= 0 && bar == ImplScrl(row) ? ImplLbl(row) : platform::NoControl;
}

// The digit of a character code within [low, high], or -1.
int DigitOf(int keyAscii, char low, char high) {
  return keyAscii >= low && keyAscii <= high ? keyAscii - '0' : -1;
}

}  // namespace

std::string CreditsText() {
  return "Tolvane Screensaver\r\n"
         " version 2\r\n"
         "\r\n"
         "By the Tolvane makers.\r\n"
         "Free to use and share.\r\n"
         "Comes with no warranty.";
}

TolvaneCfg::TolvaneCfg(platform::Platform& p, const UtensilTable& utensils)
    : p_(p), utensils_(utensils) {}

TolvaneCfg::~TolvaneCfg() = default;

bool TolvaneCfg::Load() {
  if (!p_.dialogs) {
    p_.system.ReportError("tolvane: this build has no configuration dialog");
    return false;
  }
  view_ = p_.dialogs->CreateDialog(TolvaneCfgLayout(), *this);
  view_->SetCaption(Credits, CreditsText());
  view_->SetValue(SpeedScrl, ReadSpeed(p_.settings));
  const FrequencyArray freqs = ReadFrequencies(p_.settings);
  for (int i = 0; i < RowCount; ++i)
    view_->SetValue(ImplScrl(i), freqs[static_cast<std::size_t>(i)]);
  PlaceOverOwner();
  view_->Show();
  return true;
}

// Centres the dialog over the display settings window, kept on the screen, and disables that
// window while the dialog is open. The window given by handle also owns the dialog, which could
// otherwise be covered by it, leaving the user before a window that takes no input.
void TolvaneCfg::PlaceOverOwner() {
  view_->Move(DesignLeft, DesignTop);
  ownerHwnd_ = FindOwner();
  if (ownerHwnd_ == 0) return;
  if (ownerHwnd_ == ownerArgument_) view_->SetOwner(ownerHwnd_);
  platform::ClientRect normal;
  if (p_.windows.GetWindowPlacement(ownerHwnd_, normal)) {
    const double c = p_.windows.CaptionHeight();
    const double w = view_->Width(), h = view_->Height();
    const double screenW = p_.screen.Width(), screenH = p_.screen.Height();
    std::int32_t left = Round(
        ((static_cast<double>(normal.left) + normal.right) * p_.screen.TwipsPerPixelX() - w) / 2);
    std::int32_t top = Round((normal.top + c + OwnerCaptionGap) * p_.screen.TwipsPerPixelY());
    if (left < 0) left = 0;
    if (left + w > screenW) left = Round(screenW - w);
    if (top < 0) top = 0;
    if (top + h > screenH) top = Round(screenH - h);
    view_->Move(static_cast<float>(left), static_cast<float>(top));
  }
  p_.windows.EnableWindow(ownerHwnd_, false);
  ownerDisabled_ = true;
}

platform::Hwnd TolvaneCfg::FindOwner() {
  if (ownerArgument_ != 0 && p_.windows.IsWindow(ownerArgument_)) return ownerArgument_;
  for (const char* title : {OwnerTitle, CurrentOwnerTitle})
    if (const platform::Hwnd found = p_.windows.FindWindow(title)) return found;
  return 0;
}

void TolvaneCfg::Activate() {
  // The preview runs for the dialog's whole life; a later activation must not start another.
  if (animating_) return;
  animating_ = true;
  view_->Refresh();
  // A fault stops only the preview, and says so; the dialog stays usable.
  RunAnimation(p_, view_->Picture(PreviewPic), PreviewScale(p_), utensils_);
  animating_ = false;
}

void TolvaneCfg::Unload() {
  if (ownerDisabled_) p_.windows.EnableWindow(ownerHwnd_, true);
  ownerDisabled_ = false;
}

void TolvaneCfg::Change(ControlId control) {
  if (control == SpeedScrl) return SpeedScrl_Change();
  const int row = RowOf(control);
  if (row >= 0 && control == ImplScrl(row)) ImplScrl_Change(row);
}

void TolvaneCfg::SpeedScrl_Change() {
  const int speed = view_->Value(SpeedScrl);
  view_->SetCaption(SpeedLbl, std::to_string(speed));
  FrameDelay = FrameDelayForSpeed(speed);
  CaptureDesktop(p_, view_->Picture(PreviewPic));
}

void TolvaneCfg::ImplScrl_Change(int i) {
  const int value = view_->Value(ImplScrl(i));
  view_->SetCaption(ImplLbl(i), std::to_string(value));
  Frequencies[static_cast<std::size_t>(i)] = value;
}

void TolvaneCfg::KeyPress(ControlId control, int& keyAscii) {
  if (control == SpeedScrl) return SpeedScrl_KeyPress(keyAscii);
  const int row = RowOf(control);
  if (row >= 0 && control == ImplScrl(row)) ImplScrl_KeyPress(row, keyAscii);
}

void TolvaneCfg::SpeedScrl_KeyPress(int keyAscii) {
  if (const int digit = DigitOf(keyAscii, '1', '9'); digit >= 0) view_->SetValue(SpeedScrl, digit);
}

void TolvaneCfg::ImplScrl_KeyPress(int i, int keyAscii) {
  if (const int digit = DigitOf(keyAscii, '0', '9'); digit >= 0)
    view_->SetValue(ImplScrl(i), digit);
}

void TolvaneCfg::GotFocus(ControlId control) { ShowValueLabelFocused(control, true); }
void TolvaneCfg::LostFocus(ControlId control) { ShowValueLabelFocused(control, false); }

void TolvaneCfg::ShowValueLabelFocused(ControlId bar, bool focused) {
  const ControlId label = ValueLabelOf(bar);
  if (label == platform::NoControl) return;
  if (focused)
    view_->SetColors(label, SysColor::Highlight, SysColor::HighlightText);
  else
    view_->SetColors(label, SysColor::Window, SysColor::WindowText);
}

void TolvaneCfg::Click(ControlId control) {
  if (control == OKBtn)
    OKBtn_Click();
  else if (control == CancelBtn)
    CancelBtn_Click();
}

void TolvaneCfg::OKBtn_Click() {
  FrequencyArray freqs{};
  std::int32_t sum = 0;
  for (int i = 0; i < RowCount; ++i) {
    freqs[static_cast<std::size_t>(i)] = TextToInteger(view_->Caption(ImplLbl(i)));
    sum += freqs[static_cast<std::size_t>(i)];
  }
  if (sum == 0) {
    view_->MessageBox(NothingChosenText, NothingChosenTitle, platform::MessageIcon::Critical);
    return;
  }
  std::string error;
  if (!WriteSettings(p_.settings, TextToInteger(view_->Caption(SpeedLbl)), freqs, error)) {
    // The dialog stays open with the values, so the person can fix the cause and try again.
    view_->MessageBox(error, NotSavedTitle, platform::MessageIcon::Critical);
    return;
  }
  view_->RequestUnload();
}

void TolvaneCfg::CancelBtn_Click() { view_->RequestUnload(); }

}  // namespace tolvane::config
