// The file work under the INI store: reading a settings file whole, writing a new one durably
// in the likeness of the file it replaces, the save lock and the temporaries.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tolvane::platform::settings_file {

std::string Show(const std::filesystem::path& p);

struct RawFile {
  enum class State { Absent, Loaded, Unreadable } state = State::Absent;
  std::string bytes;
  std::string problem;  // why it is unreadable
};

RawFile ReadWholeFile(const std::filesystem::path& path);

// What a file that replaces or copies another takes over from it: its mode and, where the
// system has them, its owner and group.
struct Likeness {
  std::optional<std::filesystem::perms> mode;
  std::optional<unsigned> uid, gid;
};
Likeness LikenessOf(const std::filesystem::path& file);

// A file its user made read-only, which a save must leave as it is.
bool IsReadOnly(const std::filesystem::path& file);

// Empty when this process can make a file of the same owner as `like`; else why it cannot.
std::string WhyOwnerCannotBeKept(const std::filesystem::path& file, const Likeness& like);

// Writes the whole new file durably, never over an existing one, in the likeness given; on
// failure removes what it wrote and says so in `error`.
bool WriteFileDurably(const std::filesystem::path& path, std::string_view bytes,
                      const Likeness& like, std::string& error);

// Makes a rename inside `dir` survive a power cut.
void SyncDirectory(const std::filesystem::path& dir);

std::filesystem::path TemporaryNameFor(const std::filesystem::path& file);

// Temporaries of ours that a save killed half-way left behind. Called with the lock held, so
// none of them belongs to a save still running.
void RemoveStaleTemporaries(const std::filesystem::path& file);

// Removes the temporary file unless it has been renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();
  const std::filesystem::path& path() const { return path_; }
  void Release() { path_.clear(); }

 private:
  std::filesystem::path path_;
};

// Saves of one file take turns on an exclusive advisory lock of the file itself, or of its
// directory while there is no file yet; nothing is created for it. Whoever gets the lock checks
// that the name still leads to what was locked (a save renames a new file over the old one) and
// otherwise locks again. Without `wait` it is one try, for a reader that tidies up only when no
// save is running.
class SaveLock {
 public:
  explicit SaveLock(const std::filesystem::path& file, bool wait = true);
  SaveLock(const SaveLock&) = delete;
  SaveLock& operator=(const SaveLock&) = delete;
  ~SaveLock();
  bool Locked() const { return locked_; }
  const std::string& Error() const { return error_; }

 private:
  enum class Try { Locked, Again, Busy, Failed };
  Try LockOnce(const std::filesystem::path& file, bool wait);

  int fd_ = -1;
  bool locked_ = false;
  std::string error_;
};

// Removes what killed saves left beside `file`, when no save of it is running; for readers.
// False when a save was running, so that nothing could be looked at yet.
bool TidyAfterDeadSaves(const std::filesystem::path& file);

// The file a save of `file` writes and a read reads: `file` itself, or where its symbolic link
// leads when the target belongs to the owner of the link's directory. Otherwise nothing, and
// `error` says why: root following a user's link to another owner's file would give the user
// that file.
std::optional<std::filesystem::path> FileToUse(const std::filesystem::path& file, std::string& error);

// The file a read reads: as root what FileToUse allows (root could read anything through a
// user's link); anyone else reads what the system lets them, through links too.
std::optional<std::filesystem::path> FileToRead(const std::filesystem::path& file);

// What a new file in `dir` takes: as root, the owner and group of the directory, so that what
// root saves in a user's folder stays the user's; else nothing beyond the usual.
Likeness NewFileLikeness(const std::filesystem::path& dir);

// Creates `dir` and the directories above it that are missing; as root each one gets the owner
// and group of the directory it is made in. Empty on success, else why not.
std::string CreateDirectories(const std::filesystem::path& dir);

// Copies a file that holds no settings to the first free name of <file>.broken,
// <file>.broken-2, ..., in its likeness.
bool SaveBrokenCopy(const std::filesystem::path& file, std::string_view bytes,
                    const Likeness& like, std::string& error);

}  // namespace tolvane::platform::settings_file
