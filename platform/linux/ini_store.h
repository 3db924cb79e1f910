// The per-user settings store kept as INI files: the Linux program and the headless recorder.
// Application "A" lives in "A.ini" in one directory, section [S], lines "key=value".
// Sections and keys match without regard to ASCII case, the first occurrence wins.
//
// Reading is lenient as INI readers are: a line that is neither a section header, a key line nor
// a comment is skipped and the rest is read; a value ends before a ';' or '#' that follows a
// blank (an inline comment). Lines end in LF, CR LF or a lone CR. Reading never changes the file;
// a file that cannot be read reads as if it held no keys, so the callers' defaults apply.
//
// Saving replaces the file atomically (temporary file in the same directory, created with the
// file's mode, owner and group, flushed to disk, renamed over the old one; a file whose owner
// or group this user cannot give a new file is left as it is) and changes only the values saved:
// every other byte, skipped lines and inline comments included, stays as it was. One save may
// set several keys of a section at once. Saves of one file are serialised by an advisory lock on
// the file itself (on its directory while there is none), held from the read to the rename, so
// nothing is made beside it for the lock; saves and reads remove temporaries that a killed save
// left, but never while a save runs. A link is followed only to a file of the owner of the
// link's directory; what root makes in a user's directory is the user's. A file with nothing
// of an INI file in it (no section, key or comment
// line) is first copied, byte for byte and with its mode, to "A.ini.broken" (or
// "A.ini.broken-2", ...) and then replaced by a fresh file. A file that exists but cannot be
// read, or that its user made read-only, is never replaced: that save fails and says why.
//
// Plain standard C++ with std::filesystem, plus POSIX files and locks where the system has them.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/settings_file.h"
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

  using ErrorSink = std::function<void(const std::string& line)>;

  // An empty directory gives a store that reads nothing and refuses every save. `onError`, when
  // given, hears one line for every SaveSetting that fails (the readers' repairs use it).
  explicit IniFileStore(std::filesystem::path directory = UserConfigDirectory(),
                        ErrorSink onError = {});

  std::string GetSetting(const std::string& app, const std::string& section,
                         const std::string& key, const std::string& fallback) override;
  void SaveSetting(const std::string& app, const std::string& section, const std::string& key,
                   const std::string& value) override;

  // All entries in one replacement of the file: every one saved, or none.
  bool SaveSettings(const std::string& app, const std::string& section,
                    const SettingEntries& entries, std::string& error) override;

  // Decided under the save lock, from the file as it is then; only the value's bytes change.
  void RepairSetting(const std::string& app, const std::string& section, const std::string& key,
                     const std::string& fallback, const SettingCheck& isBad,
                     const std::string& value) override;

  // SaveSetting with its outcome: false when nothing was saved; LastError() then says why.
  bool TrySaveSetting(const std::string& app, const std::string& section,
                      const std::string& key, const std::string& value);
  bool TrySaveSettings(const std::string& app, const std::string& section,
                       const SettingEntries& entries);
  // Why the latest save failed; empty after a save that succeeded.
  const std::string& LastError() const { return lastError_; }

  const std::filesystem::path& Directory() const { return directory_; }
  // The file of an application; empty when the name cannot be a file name.
  std::filesystem::path FileFor(const std::string& app) const;

  void SetBeforeReplaceHook(BeforeReplaceHook hook) { beforeReplace_ = std::move(hook); }

 private:
  // A save that happens only while the stored value of `key` is still bad.
  struct StillBad {
    const std::string& key;
    const std::string& fallback;
    const SettingCheck& isBad;
  };
  bool Fail(std::string message);
  bool TrySave(const std::string& app, const std::string& section, const SettingEntries& entries,
               const StillBad* onlyIf);
  bool SaveLocked(const std::filesystem::path& file, const std::string& section,
                  const SettingEntries& entries, const StillBad* onlyIf);
  bool ReplaceFile(const std::filesystem::path& file, const std::string& bytes,
                   const settings_file::Likeness& like, std::string& error);

  std::filesystem::path directory_;
  ErrorSink onError_;
  std::string lastError_;
  BeforeReplaceHook beforeReplace_;
  // Files whose dead saves' temporaries this store has cleaned up: once is enough, not a scan
  // of the folder at every read.
  std::set<std::filesystem::path> tidied_;
};

}  // namespace tolvane::platform
