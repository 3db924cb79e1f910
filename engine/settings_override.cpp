#include "engine/settings_override.h"

namespace tolvane {

bool SettingsOverrides::Empty() const {
  if (speed) return false;
  for (const auto& f : frequencies)
    if (f) return false;
  return true;
}

std::string OverriddenSettingsStore::GetSetting(const std::string& app, const std::string& section,
                                                const std::string& key, const std::string& fallback) {
  if (app != SettingsApp || section != SettingsSection) return base_.GetSetting(app, section, key, fallback);
  if (key == SpeedKey && overrides_.speed) return FormatSpeed(*overrides_.speed);
  if (key == FreqsKey) {
    bool any = false;
    for (const auto& f : overrides_.frequencies) any = any || f.has_value();
    if (!any) return base_.GetSetting(app, section, key, fallback);
    // The stored seven, read as a run reads them, with the given ones put in their places.
    FrequencyArray freqs = ReadFrequencies(base_);
    for (std::size_t i = 0; i < freqs.size(); ++i)
      if (overrides_.frequencies[i]) freqs[i] = *overrides_.frequencies[i];
    return FormatFrequencies(freqs);
  }
  return base_.GetSetting(app, section, key, fallback);
}

}  // namespace tolvane
