#include "engine/settings_override.h"

namespace tolvane {

bool SettingsOverrides::AnyFrequency() const {
  for (const auto& f : frequencies)
    if (f) return true;
  return false;
}

bool SettingsOverrides::Empty() const { return !speed && !AnyFrequency(); }

std::string OverriddenSettingsStore::GetSetting(const std::string& app, const std::string& section,
                                                const std::string& key, const std::string& fallback) {
  if (app == SettingsApp && section == SettingsSection) {
    if (key == SpeedKey && overrides_.speed) return FormatSpeed(*overrides_.speed);
    if (key == FreqsKey && overrides_.AnyFrequency()) {
      // The stored seven, read as a run reads them, with the given ones put in their places.
      FrequencyArray freqs = ReadFrequencies(base_);
      for (std::size_t i = 0; i < freqs.size(); ++i)
        if (overrides_.frequencies[i]) freqs[i] = *overrides_.frequencies[i];
      return FormatFrequencies(freqs);
    }
  }
  return base_.GetSetting(app, section, key, fallback);
}

}  // namespace tolvane
