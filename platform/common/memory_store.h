// A settings store held in memory: for the simulated platform and for tests.
#pragma once

#include <map>
#include <string>

#include "platform/platform.h"

namespace tolvane::platform {

// Keeps settings in one map for the life of the object; nothing reaches disk. Reading, saving,
// erasing and testing meet on the same entry because they all build its name through one helper.
class MemorySettingsStore final : public SettingsStore {
 public:
  std::string GetSetting(const std::string& app, const std::string& section,
                         const std::string& key, const std::string& fallback) override {
    auto it = values_.find(Key(app, section, key));
    return it == values_.end() ? fallback : it->second;
  }
  void SaveSetting(const std::string& app, const std::string& section, const std::string& key,
                   const std::string& value) override {
    values_[Key(app, section, key)] = value;
    // Counts calls, not changes: saving the same value twice adds two, and Erase leaves the count
    // alone.
    ++writes_;
  }
  void Erase(const std::string& app, const std::string& section, const std::string& key) {
    values_.erase(Key(app, section, key));
  }
  bool Has(const std::string& app, const std::string& section, const std::string& key) const {
    return values_.count(Key(app, section, key)) != 0;
  }
  int Writes() const { return writes_; }

 private:
  static std::string Key(const std::string& a, const std::string& s, const std::string& k) {
    // The line break keeps "ab", "c" apart from "a", "bc"; it relies on the parts holding none
    // themselves.
    return a + '\n' + s + '\n' + k;
  }
  std::map<std::string, std::string> values_;
  int writes_ = 0;
};

}  // namespace tolvane::platform
