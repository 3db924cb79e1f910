// The per-user settings store kept as INI files: the Linux program and the headless recorder.
// Application "A" lives in "A.ini" in one directory, section [S], lines "key=value".
// Sections and keys match without regard to ASCII case, the first occurrence wins.
//
// Reading never changes the file. A file that cannot be read or parsed reads as if it held
// no keys, so the callers' defaults apply.
// Saving replaces the file atomically (temporary file in the same directory, flushed to disk,
// renamed over the old one) and changes only the line of the saved key: every other byte of
// the file stays as it was. A file that cannot be parsed is first copied, byte for byte, to
// "A.ini.broken" (or "A.ini.broken-2", ...) and then replaced by a fresh file; a file that
// exists but cannot be read at all is never replaced: that save fails.
//
// Plain standard C++ with std::filesystem, plus fsync where the system has it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "platform/platform.h"

namespace tolvane::platform {

// The configuration directory for the given environment values (either may be null):
// an absolute XDG_CONFIG_HOME, else HOME/.config for an absolute HOME, else empty.
std::filesystem::path ConfigDirectoryFrom(const char* xdgConfigHome, const char* home);
// The same for this process's environment.
std::filesystem::path UserConfigDirectory();

class IniFileStore final : public SettingsStore {
 public:
  // Called after the temporary file is complete and before it replaces the real one;
  // returning false (or throwing) abandons the save and leaves the old file as it was.
  using BeforeReplaceHook = std::function<bool(const std::filesystem::path& temporary)>;

  // An empty directory gives a store that reads nothing and refuses every save.
  explicit IniFileStore(std::filesystem::path directory = UserConfigDirectory());

  std::string GetSetting(const std::string& app, const std::string& section,
                         const std::string& key, const std::string& fallback) override;
  void SaveSetting(const std::string& app, const std::string& section, const std::string& key,
                   const std::string& value) override;

  // SaveSetting with its outcome: false when nothing was saved; LastError() then says why.
  bool TrySaveSetting(const std::string& app, const std::string& section,
                      const std::string& key, const std::string& value);
  // Why the latest save failed; empty after a save that succeeded.
  const std::string& LastError() const { return lastError_; }

  const std::filesystem::path& Directory() const { return directory_; }
  // The file of an application; empty when the name cannot be a file name.
  std::filesystem::path FileFor(const std::string& app) const;

  void SetBeforeReplaceHook(BeforeReplaceHook hook) { beforeReplace_ = std::move(hook); }

 private:
  bool Fail(std::string message);
  bool ReplaceFile(const std::filesystem::path& file, const std::string& bytes,
                   bool keepPermissions, std::string& error);

  std::filesystem::path directory_;
  std::string lastError_;
  BeforeReplaceHook beforeReplace_;
};

}  // namespace tolvane::platform
