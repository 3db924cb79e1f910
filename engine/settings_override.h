// Speed and frequencies given for one run (on the command line): read in place of the stored
// ones, and never saved. Every other setting, and every save, goes to the store beneath.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "engine/settings.h"

namespace tolvane {

struct SettingsOverrides {
  std::optional<int> speed;                                           // 1 to 9
  std::array<std::optional<std::int32_t>, UtensilKindCount> frequencies;  // each 0 to 9
  bool AnyFrequency() const;
  bool Empty() const;
};

class OverriddenSettingsStore final : public platform::SettingsStore {
 public:
  OverriddenSettingsStore(platform::SettingsStore& base, SettingsOverrides overrides)
      : base_(base), overrides_(overrides) {}

  std::string GetSetting(const std::string& app, const std::string& section, const std::string& key,
                         const std::string& fallback) override;
  void SaveSetting(const std::string& app, const std::string& section, const std::string& key,
                   const std::string& value) override {
    base_.SaveSetting(app, section, key, value);
  }
  bool SaveSettings(const std::string& app, const std::string& section,
                    const platform::SettingEntries& entries, std::string& error) override {
    return base_.SaveSettings(app, section, entries, error);
  }
  void RepairSetting(const std::string& app, const std::string& section, const std::string& key,
                     const std::string& fallback, const platform::SettingCheck& isBad,
                     const std::string& value) override {
    base_.RepairSetting(app, section, key, fallback, isBad, value);
  }

 private:
  platform::SettingsStore& base_;
  SettingsOverrides overrides_;
};

}  // namespace tolvane
