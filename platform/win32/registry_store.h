// The per-user settings store on Windows: HKEY_CURRENT_USER\Software\<app>\<section>, one string
// value per key.
#pragma once

#include <functional>
#include <string>

#include "platform/platform.h"

namespace tolvane::platform::win32 {

class RegistrySettingsStore final : public SettingsStore {
 public:
  // `root` is the key under HKEY_CURRENT_USER that holds the applications; tests use their own.
  explicit RegistrySettingsStore(std::string root = "Software",
                                 std::function<void(const std::string&)> onError = {});
  // An absent key gives the fallback; one that is there but not a string, over 64 KiB or
  // unreadable gives the empty text, a bad value to its reader.
  std::string GetSetting(const std::string& app, const std::string& section, const std::string& key,
                         const std::string& fallback) override;
  // A failed write is reported through onError; the value stays as it was.
  void SaveSetting(const std::string& app, const std::string& section, const std::string& key,
                   const std::string& value) override;

 private:
  std::string KeyPath(const std::string& app, const std::string& section) const;
  std::string root_;
  std::function<void(const std::string&)> onError_;
};

}  // namespace tolvane::platform::win32
