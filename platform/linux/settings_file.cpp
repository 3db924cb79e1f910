#include "platform/linux/settings_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/common/shown_text.h"

namespace fs = std::filesystem;

namespace tolvane::platform::settings_file {

namespace {

// A settings file is small; anything larger is not one of ours and is left alone.
constexpr std::uintmax_t kMaxFileBytes = 1u << 20;
constexpr int kMaxBackupNames = 100;

}  // namespace

std::string Show(const fs::path& p) {
  const std::u8string text = p.u8string();
  return ShownText(std::string(text.begin(), text.end()));
}

namespace {

RawFile Unreadable(std::string problem) {
  return {RawFile::State::Unreadable, {}, std::move(problem)};
}

}  // namespace

RawFile ReadWholeFile(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) {
    // A link that leads nowhere is a file we cannot read, not a missing one.
    return fs::is_symlink(fs::symlink_status(path, ec)) ? Unreadable("a dangling symbolic link")
                                                        : RawFile{};
  }
  if (ec) return Unreadable(ec.message());
  if (status.type() != fs::file_type::regular) return Unreadable("not a regular file");
  std::ifstream in(path, std::ios::binary);
  if (!in) return Unreadable("cannot be opened for reading");
  RawFile raw{RawFile::State::Loaded, {}, {}};
  char buffer[4096];
  while (in) {
    in.read(buffer, sizeof buffer);
    raw.bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (raw.bytes.size() > kMaxFileBytes) return Unreadable("too large for a settings file");
  }
  if (in.bad()) return Unreadable("read error");
  return raw;
}

Likeness LikenessOf(const fs::path& file) {
  Likeness like;
  std::error_code ec;
  const fs::perms perms = fs::status(file, ec).permissions();
  if (!ec && perms != fs::perms::unknown) like.mode = perms & fs::perms::mask;
  struct stat st {};
  if (stat(file.c_str(), &st) == 0) {
    like.uid = st.st_uid;
    like.gid = st.st_gid;
  }
  return like;
}

bool IsReadOnly(const fs::path& file) {
  const std::optional<fs::perms> mode = LikenessOf(file).mode;
  constexpr fs::perms kAnyWrite =
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  if (mode && (*mode & kAnyWrite) == fs::perms::none) return true;  // even for root
  return access(file.c_str(), W_OK) != 0 && errno == EACCES;
}

std::string WhyOwnerCannotBeKept(const fs::path& file, const Likeness& like) {
  // Only root may give a file away; a replacement made by anyone else would be theirs.
  if (like.uid && *like.uid != geteuid() && geteuid() != 0)
    return Show(file) + " belongs to user " + std::to_string(*like.uid) +
           ", and a replacement made by this user could not keep that; it is left as it is";
  return {};
}

namespace {

// Gives the new file the owner and group of the file it stands for, where they differ from
// what it got: root's repair of a user's file stays the user's.
bool TakeOwner(int fd, const Likeness& like) {
  if (!like.uid || !like.gid) return true;
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  if (st.st_uid == *like.uid && st.st_gid == *like.gid) return true;
  return fchown(fd, *like.uid, *like.gid) == 0;
}

// Creates the file, never over an existing one, and flushes it to disk; why it failed, or
// nullptr. The file has the owner, group and mode of `like` before its first byte is written,
// so it is never more open than the file it stands for; without a mode it gets the usual one.
const char* WriteNewFile(const fs::path& path, std::string_view bytes, const Likeness& like) {
  const auto bits = static_cast<mode_t>(like.mode ? *like.mode : fs::perms(0666));
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, bits);
  if (fd < 0) return "cannot create ";
  if (!TakeOwner(fd, like)) {
    close(fd);
    return "cannot give the owner and group of the file it replaces to ";
  }
  // The umask may have taken bits away that the old file had; a change of owner may too.
  bool ok = !like.mode || fchmod(fd, bits) == 0;
  for (std::size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // EINVAL: a file system that cannot sync; the rename still keeps the old file safe.
  ok = ok && (fsync(fd) == 0 || errno == EINVAL);
  return close(fd) == 0 && ok ? nullptr : "cannot write ";
}

}  // namespace

void SyncDirectory(const fs::path& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    (void)fsync(fd);
    close(fd);
  }
}

bool WriteFileDurably(const fs::path& path, std::string_view bytes, const Likeness& like,
                      std::string& error) {
  std::error_code ec;
  const char* problem = fs::exists(fs::symlink_status(path, ec)) ? "cannot create "
                                                                  : WriteNewFile(path, bytes, like);
  if (problem == nullptr) return true;
  error = problem + Show(path);
  const bool created = fs::exists(fs::symlink_status(path, ec));
  if (created && !fs::is_symlink(fs::symlink_status(path, ec))) fs::remove(path, ec);
  return false;
}

namespace {

constexpr std::string_view kTemporaryTag = ".tmp-";
constexpr std::size_t kTemporaryHexDigits = 16;

bool IsTemporaryOf(const std::string& name, const std::string& fileName) {
  const std::string prefix = fileName + std::string(kTemporaryTag);
  if (name.size() != prefix.size() + kTemporaryHexDigits || name.rfind(prefix, 0) != 0)
    return false;
  return name.find_first_not_of("0123456789abcdef", prefix.size()) == std::string::npos;
}

}  // namespace

fs::path TemporaryNameFor(const fs::path& file) {
  std::random_device device;
  const std::uint64_t tag = (std::uint64_t{device()} << 32) ^ device();
  char hex[kTemporaryHexDigits + 1];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(tag));
  fs::path temp = file;
  temp += std::string(kTemporaryTag);
  temp += hex;
  return temp;
}

void RemoveStaleTemporaries(const fs::path& file) {
  const std::string fileName = Show(file.filename());
  std::error_code ec;
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (IsTemporaryOf(Show(it->path().filename()), fileName) &&
        it->symlink_status(ec).type() == fs::file_type::regular)
      stale.push_back(it->path());
  }
  for (const fs::path& p : stale) fs::remove(p, ec);
}

TemporaryFile::~TemporaryFile() {
  if (!path_.empty()) {
    std::error_code ec;
    fs::remove(path_, ec);
  }
}

namespace {

// Another save holds the lock for milliseconds; one that holds it far longer is stuck.
constexpr int kLockTries = 500;
constexpr unsigned kLockPauseMicroseconds = 10000;
// A name that keeps leading elsewhere after each lock is being replaced over and over.
constexpr int kRelocks = 100;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Waits for the lock on fd; false when another save keeps it (or, without `wait`, has it).
bool Flock(int fd, bool wait, int& error) {
  for (int tries = 0; flock(fd, LOCK_EX | LOCK_NB) != 0; ++tries) {
    error = errno;
    if ((error != EWOULDBLOCK && error != EINTR) || !wait || tries >= kLockTries) return false;
    usleep(kLockPauseMicroseconds);
  }
  return true;
}

// File systems without locks (some network mounts refuse them on directories) still save.
bool LocksUnsupported(int error) { return error == ENOLCK || error == EBADF || error == EINVAL || error == ENOTSUP; }

}  // namespace

SaveLock::Try SaveLock::LockOnce(const fs::path& file, bool wait) {
  struct stat before {};
  const bool exists = lstat(file.c_str(), &before) == 0;
  if (!exists && errno != ENOENT) {
    error_ = Show(file) + " cannot be looked at: " + std::strerror(errno);
    return Try::Failed;
  }
  // No file yet: its directory stands for it. Anything but a plain file is left to the save's
  // own refusal, unopened (a FIFO or a device may do things when opened).
  if (exists && !S_ISREG(before.st_mode)) return Try::Locked;
  const fs::path target = exists ? file : file.parent_path();
  // A save opens the file for writing, as network file systems want for an exclusive lock; a
  // reader only for reading, so that nothing watching the file sees it written.
  const int mode = wait ? O_RDWR : O_RDONLY;
  int fd = exists ? open(file.c_str(), mode | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                  : open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && exists && mode == O_RDWR && (errno == EACCES || errno == EROFS))
    fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ELOOP) return Try::Again;  // replaced meanwhile
    if (!exists) return Try::Locked;  // a directory it cannot open: the save says what it cannot do
    error_ = Show(file) + " cannot be opened: " + std::strerror(errno);
    return Try::Failed;
  }
  int error = 0;
  if (!Flock(fd, wait, error)) {
    close(fd);
    if (LocksUnsupported(error)) return Try::Locked;
    if (!wait && error == EWOULDBLOCK) return Try::Busy;
    error_ = Show(file) + " is being saved by another program";
    return Try::Failed;
  }
  struct stat locked {}, now {};
  const bool same = fstat(fd, &locked) == 0 &&
                    (exists ? lstat(file.c_str(), &now) == 0 && SameFile(now, locked)
                            : lstat(file.c_str(), &now) != 0 && errno == ENOENT);
  if (!same) {
    close(fd);
    return Try::Again;
  }
  fd_ = fd;
  return Try::Locked;
}

SaveLock::SaveLock(const fs::path& file, bool wait) {
  for (int n = 0; n < kRelocks; ++n) {
    switch (LockOnce(file, wait)) {
      case Try::Locked:
        locked_ = true;
        return;
      case Try::Again:
        continue;
      case Try::Busy:
      case Try::Failed:
        return;
    }
  }
  error_ = Show(file) + " is being saved by another program";
}

SaveLock::~SaveLock() {
  if (fd_ >= 0) close(fd_);  // closing releases the lock
}

bool TidyAfterDeadSaves(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_directory(file.parent_path(), ec)) return true;
  // Only beside a plain file or none: anything else takes no lock that would keep a save out.
  const fs::file_status status = fs::symlink_status(file, ec);
  if (fs::exists(status) && !fs::is_regular_file(status)) return true;
  const SaveLock lock(file, false);
  if (!lock.Locked()) return false;
  RemoveStaleTemporaries(file);
  return true;
}

namespace {

// Where the symbolic link `link` leads, when that belongs to the owner of the folder holding
// the link; else nothing, and why.
std::optional<fs::path> FollowedLink(const fs::path& link, std::string& error) {
  std::error_code ec;
  const fs::path target = fs::canonical(link, ec);
  if (ec) {
    error = Show(link) + " is a symbolic link that leads nowhere";
    return std::nullopt;
  }
  const fs::path holder = link.parent_path();
  struct stat folder {}, st {};
  if (stat(holder.c_str(), &folder) != 0 || stat(target.c_str(), &st) != 0) {
    error = Show(link) + " is a symbolic link to " + Show(target) + ", which cannot be looked at";
    return std::nullopt;
  }
  if (st.st_uid != folder.st_uid) {
    error = Show(link) + " is a symbolic link to " + Show(target) + ", which belongs to user " +
            std::to_string(st.st_uid) + ", not to the owner of " + Show(holder) + " (user " +
            std::to_string(folder.st_uid) + "); it is not followed";
    return std::nullopt;
  }
  return target;
}

bool IsLink(const fs::path& p) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(p, ec));
}

}  // namespace

std::optional<fs::path> FileToUse(const fs::path& file, std::string& error) {
  // The settings' folder (~/.config, say) may be a link too, under the same rule.
  const fs::path dir = file.parent_path();
  if (IsLink(dir) && !FollowedLink(dir, error)) return std::nullopt;
  if (!IsLink(file)) return file;
  return FollowedLink(file, error);
}

std::optional<fs::path> FileToRead(const fs::path& file) {
  std::string error;
  if (geteuid() == 0) return FileToUse(file, error);
  if (!IsLink(file)) return file;
  std::error_code ec;
  const fs::path target = fs::canonical(file, ec);
  return ec ? file : target;  // a link that leads nowhere reads as unreadable
}

Likeness NewFileLikeness(const fs::path& dir) {
  Likeness like;
  struct stat st {};
  if (geteuid() == 0 && stat(dir.c_str(), &st) == 0) {
    like.uid = st.st_uid;
    like.gid = st.st_gid;
  }
  return like;
}

std::string CreateDirectories(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  const fs::path parent = dir.parent_path();
  if (parent != dir && !parent.empty()) {
    if (std::string why = CreateDirectories(parent); !why.empty()) return why;
  }
  if (mkdir(dir.c_str(), 0777) != 0) return errno == EEXIST ? std::string() : std::strerror(errno);
  // Only a directory made here changes hands: one that appeared meanwhile is left as it is.
  const Likeness like = NewFileLikeness(parent);
  if (!like.uid) return {};
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  const bool given = fchown(fd, *like.uid, *like.gid) == 0;
  close(fd);
  return given ? std::string() : "cannot give it the owner of " + Show(parent);
}

// Copies a file that holds no settings to the first free name of <file>.broken,
// <file>.broken-2, ..., in its likeness.
bool SaveBrokenCopy(const fs::path& file, std::string_view bytes, const Likeness& like,
                    std::string& error) {
  for (int n = 1; n <= kMaxBackupNames; ++n) {
    fs::path copy = file;
    copy += n == 1 ? std::string(".broken") : ".broken-" + std::to_string(n);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(copy, ec))) continue;
    if (WriteFileDurably(copy, bytes, like, error)) {
      SyncDirectory(file.parent_path());
      return true;
    }
    if (!fs::exists(fs::symlink_status(copy, ec))) {
      error = Show(file) + " holds no settings and no copy of it could be kept (" + error + ")";
      return false;
    }
  }
  error = Show(file) + " holds no settings and every name for a copy of it is taken";
  return false;
}

}  // namespace tolvane::platform::settings_file
