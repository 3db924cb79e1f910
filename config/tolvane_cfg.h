// The configuration dialog.
#pragma once

#include "engine/driver.h"
#include "platform/platform.h"

namespace tolvane::config {

class TolvaneCfg {
 public:
  TolvaneCfg(platform::Platform& p, const UtensilTable& utensils) : p_(p), utensils_(utensils) {}
  // Loads the dialog; until it exists the configure mode opens nothing.
  void Load();

 private:
  [[maybe_unused]] platform::Platform& p_;
  [[maybe_unused]] const UtensilTable& utensils_;
};

}  // namespace tolvane::config
