/*
 * Supplies the clock, error channel and random source shared by the Linux backends, and routes
 * settings between the INI store and one run's overrides. Reads pass through the overrides once
 * they are installed, while saves and repairs go straight to the INI store, so a temporary value
 * does not reach the file by this route.
 */
#include "platform/linux/linux_roles.h"

#include <chrono>
#include <iostream>
#include <random>

#include "platform/common/shown_text.h"

namespace tolvane::platform {

// The steady clock's epoch is arbitrary, so only differences between two readings mean anything;
// setting the wall clock does not disturb them.
std::int64_t MonotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::int32_t MonotonicTickCount() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  // Going through unsigned keeps the low 32 bits: a count of 2147483648 ms, about 24.9 days, comes
  // out as -2147483648.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(ms));
}

void LinuxSystem::PwdChangePassword(const std::string&, Hwnd) {
  ReportError(
      "tolvane: there is no screen-saver password on Linux; locking the screen belongs to the "
      "system's screen locker");
}

// Lines carry names and values the user gave (a file, a window id): never a raw control byte.
void LinuxSystem::ReportError(const std::string& line) { std::cerr << ShownText(line) << std::endl; }

std::unique_ptr<RandomSource> LinuxSystem::NewRandomSource() {
  std::random_device device;
  const auto clock = static_cast<std::uint32_t>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count());
  // Mixing in the clock's low 32 bits still varies the seed where random_device repeats its
  // sequence.
  return std::make_unique<SeededRandom>(device() ^ clock);
}

void LinuxSettingsStore::OverrideSettings(const SettingsOverrides& overrides) {
  // Built on store_ itself, so a second call replaces the earlier overrides instead of adding to
  // them.
  overridden_ = std::make_unique<OverriddenSettingsStore>(store_, overrides);
}

std::string LinuxSettingsStore::GetSetting(const std::string& app, const std::string& section,
                                           const std::string& key, const std::string& fallback) {
  return overridden_ ? overridden_->GetSetting(app, section, key, fallback)
                     : store_.GetSetting(app, section, key, fallback);
}

void LinuxSettingsStore::SaveSetting(const std::string& app, const std::string& section,
                                     const std::string& key, const std::string& value) {
  store_.SaveSetting(app, section, key, value);
}

bool LinuxSettingsStore::SaveSettings(const std::string& app, const std::string& section,
                                      const SettingEntries& entries, std::string& error) {
  // Failure comes back through the result and `error`; unlike SaveSetting, this path does not call
  // the error sink.
  return store_.SaveSettings(app, section, entries, error);
}

void LinuxSettingsStore::RepairSetting(const std::string& app, const std::string& section,
                                       const std::string& key, const std::string& fallback,
                                       const SettingCheck& isBad, const std::string& value) {
  // The overrides hold only what this run was given; a repair is of the stored text.
  store_.RepairSetting(app, section, key, fallback, isBad, value);
}

}  // namespace tolvane::platform
