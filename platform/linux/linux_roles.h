// The roles every Linux backend shares, whatever its window system: the system's clock, command
// line and error channel, and the settings in INI files. A backend derives from both and adds
// the screen-saver switch of its own display server.
//
// There are no screen-saver passwords on Linux (locking belongs to the system's locker): the
// platform reports the NT family, VerifyScreenSavePwd allows every close, and the password
// change only says that it is not available. There is no registry: every DWORD reads as absent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/settings_override.h"
#include "platform/linux/ini_store.h"
#include "platform/platform.h"

namespace tolvane::platform {

// Milliseconds of the monotonic clock, wrapping as a 32-bit tick count does.
std::int32_t MonotonicTickCount();
// Nanoseconds of the same clock.
std::int64_t MonotonicNs();

// System without SetScreenSaveActive, which belongs to the display server.
class LinuxSystem : public System {
 public:
  // `commandLine`: everything after the executable's name.
  explicit LinuxSystem(std::string commandLine) : commandLine_(std::move(commandLine)) {}

  std::int32_t GetTickCount() override { return MonotonicTickCount(); }
  std::string CommandLine() override { return commandLine_; }
  std::int32_t PlatformId() override { return VER_PLATFORM_WIN32_NT; }
  std::optional<std::uint32_t> ReadUserDword(const std::string&, const std::string&) override {
    return std::nullopt;
  }
  bool VerifyScreenSavePwd(Hwnd) override { return true; }
  void PwdChangePassword(const std::string& provider, Hwnd parent) override;
  // Standard error, one line, flushed.
  void ReportError(const std::string& line) override;
  std::unique_ptr<RandomSource> NewRandomSource() override;

 private:
  std::string commandLine_;
};

// The settings in INI files under `directory`; failed saves of a repair are reported to `onError`.
class LinuxSettingsStore : public SettingsStore {
 public:
  LinuxSettingsStore(std::filesystem::path directory, IniFileStore::ErrorSink onError)
      : store_(std::move(directory), std::move(onError)) {}

  // Speed and frequencies read in place of the stored ones from now on; never saved.
  void OverrideSettings(const SettingsOverrides& overrides);

  std::string GetSetting(const std::string& app, const std::string& section, const std::string& key,
                         const std::string& fallback) override;
  void SaveSetting(const std::string& app, const std::string& section, const std::string& key,
                   const std::string& value) override;
  bool SaveSettings(const std::string& app, const std::string& section, const SettingEntries& entries,
                    std::string& error) override;
  void RepairSetting(const std::string& app, const std::string& section, const std::string& key,
                     const std::string& fallback, const SettingCheck& isBad, const std::string& value) override;

 private:
  IniFileStore store_;
  std::unique_ptr<OverriddenSettingsStore> overridden_;
};

}  // namespace tolvane::platform
