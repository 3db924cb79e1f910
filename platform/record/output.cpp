/*
 * Resolves the output path, picks the kind of output from it, and writes frames under a temporary
 * name that a rename turns into the real one. OpenOutput first clears what dead processes left for
 * the same target, then builds a WebPFile or a PngDirectory, whose constructor claims its
 * temporary. Add must come before Commit, since both kinds refuse to commit without frames. A
 * failed Add is remembered in FirstFailure and makes later Add and Commit calls throw. Until the
 * rename succeeds, the destructors treat the temporary as theirs to remove.
 */
#include "platform/record/output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "platform/media/png_frames.h"
#include "platform/media/webp_anim.h"

namespace tolvane::record {

namespace fs = std::filesystem;

namespace {

std::runtime_error WriteError(const std::string& out, const std::string& why) {
  return std::runtime_error("cannot write " + out + ": " + why);
}

// Ignores case, so "Clip.WEBP" counts; names shorter than the five characters of the suffix are
// turned away first because substr would get a wrapped-around start.
bool EndsWithWebP(const std::string& name) {
  if (name.size() < 5) return false;
  std::string tail = name.substr(name.size() - 5);
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".webp";
}

// The output without trailing slashes, and the directory it goes into, which must exist.
fs::path Target(const std::string& out) {
  // A path ending in a slash has an empty filename, which would leave the temporary's name without
  // the output's; "clips/run/" becomes "clips/run", while a lone "/" is kept.
  std::string trimmed = out;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  fs::path target = fs::absolute(fs::path(trimmed));
  const fs::path parent = target.parent_path();
  std::error_code ec;
  // The error_code overload makes a missing parent read as false instead of throwing, so the user
  // gets this message.
  if (!fs::is_directory(parent, ec))
    throw WriteError(out, "the directory " + parent.string() + " does not exist");
  return target;
}

// Writes all of the bytes, retrying short writes; 0, or the errno of the failure.
int WriteAll(int fd, const std::uint8_t* p, std::size_t left) {
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    // A signal that arrives before any byte is written is no failure; the same bytes are tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing sets no errno, so it is reported as a full disk rather than
    // looping forever.
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

void WriteWhole(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(errno));
  if (const int error = WriteAll(fd, bytes.data(), bytes.size())) {
    ::close(fd);
    throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(error));
  }
  // Some file systems report a write failure only at close, so its result counts as much as that
  // of the writes.
  if (::close(fd) != 0) throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(errno));
}

// Remembers the first failure of a frame: the run that called Add may swallow the exception and
// end quietly, and what was written after it cannot be trusted.
class FirstFailure {
 public:
  // Rethrows after noting the message, so the caller still sees the failure at once; later
  // failures do not replace the first.
  template <class Write>
  void Try(Write write) {
    try {
      write();
    } catch (const std::exception& e) {
      if (what_.empty()) what_ = e.what();
      throw;
    }
  }
  void Check() const {
    if (!what_.empty()) throw std::runtime_error(what_);
  }

 private:
  std::string what_;
};

// For "clip.webp" this gives ".clip.webp.part-", and process 4321 on its first attempt makes
// ".clip.webp.part-4321-0". OwnerOfTemporary parses this same form, so the two must change
// together.
std::string TemporaryPrefix(const fs::path& target) { return "." + target.filename().string() + ".part-"; }

fs::path TemporaryName(const fs::path& target, int attempt) {
  return target.parent_path() /
         (TemporaryPrefix(target) + std::to_string(::getpid()) + "-" + std::to_string(attempt));
}

// The process whose temporary this is, from its name: ".NAME.part-PID-N"; 0 when it is none.
pid_t OwnerOfTemporary(const std::string& name, const std::string& prefix) {
  if (name.rfind(prefix, 0) != 0) return 0;
  const std::string rest = name.substr(prefix.size());
  const std::size_t dash = rest.find('-');
  const auto digits = [](const std::string& s) {
    // Nine digits at most keep the number within a 32-bit pid_t and stop stol from throwing on a
    // long one.
    return !s.empty() && s.size() <= 9 && s.find_first_not_of("0123456789") == std::string::npos;
  };
  // Both parts must be plain numbers: "4321-0" belongs to 4321, while "4321-0-1" or "4321-"
  // belongs to nobody and is left alone.
  if (dash == std::string::npos || !digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1))) return 0;
  return static_cast<pid_t>(std::stol(rest.substr(0, dash)));
}

// Signal 0 delivers nothing and only tests whether the process exists; EPERM means it does, but
// belongs to someone else. The pid must be positive, as kill gives zero and negative numbers a
// meaning for groups.
bool Runs(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// What recordings to the same name left when they were killed: their process is gone, so
// nobody will finish or remove them. A live one's (even under a reused number) stays.
void RemoveLeftovers(const fs::path& target) {
  const std::string prefix = TemporaryPrefix(target);
  std::error_code ec;
  // Paths are gathered first and removed afterwards, so the directory does not change under the
  // iterator.
  std::vector<fs::path> dead;
  for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const pid_t owner = OwnerOfTemporary(it->path().filename().string(), prefix);
    // Our own number is skipped because this process may have another recording to the same name
    // open.
    if (owner > 0 && owner != ::getpid() && !Runs(owner)) dead.push_back(it->path());
  }
  for (const fs::path& p : dead) {
    // The status is that of the entry itself, not of what a link points to, so symbolic links are
    // neither followed nor removed. Errors are ignored: a leftover that stays does not stop the
    // new recording.
    const fs::file_type type = fs::symlink_status(p, ec).type();
    if (type == fs::file_type::regular) fs::remove(p, ec);
    else if (type == fs::file_type::directory) fs::remove_all(p, ec);
  }
}

// The frames go to the temporary file as they are encoded; only the header's length is
// written again at the end.
class WebPFile final : public Output, private media::ByteSink {
 public:
  WebPFile(std::string out, fs::path target) : out_(std::move(out)), target_(std::move(target)) {
    std::error_code ec;
    if (fs::is_directory(target_, ec)) throw WriteError(out_, "it is a directory, not a .webp file");
    for (int attempt = 0; fd_ < 0; ++attempt) {
      temp_ = TemporaryName(target_, attempt);
      // O_EXCL makes creation fail if the name is taken, so an existing file is never overwritten;
      // EEXIST moves on to the next attempt number, and other errors end the loop at once.
      fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ < 0 && (errno != EEXIST || attempt > 100)) throw WriteError(out_, std::strerror(errno));
    }
  }
  ~WebPFile() override {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(temp_.c_str());
  }

  void Add(const Bitmap& frame, const Rect& changed, int startMs) override {
    failure_.Check();
    failure_.Try([&] {
      // The encoder waits for the first frame because only that gives the canvas size. The cast is
      // made here since ByteSink is a private base, which make_unique could not convert to by
      // itself.
      if (!anim_) anim_ = std::make_unique<media::WebPAnimation>(frame.Width(), frame.Height(), static_cast<media::ByteSink&>(*this));
      anim_->Add(frame, changed, startMs);
    });
  }

  void Commit(int endMs) override {
    failure_.Check();
    if (!anim_) throw WriteError(out_, "no frames were recorded");
    // Finish may still write through Append and WriteAt, so it has to run while the descriptor is
    // open.
    const std::uint64_t bytes = anim_->Finish(endMs);
    // The data is forced to disk before the rename, so that the final name does not come to stand
    // for bytes that were never stored.
    if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
      fd_ = -1;
      throw WriteError(out_, std::strerror(errno));
    }
    fd_ = -1;
    // The temporary lies in the target's own directory, so this stays within one file system and
    // replaces an older file of that name in one step.
    if (::rename(temp_.c_str(), target_.c_str()) != 0) throw WriteError(out_, std::strerror(errno));
    committed_ = true;
    bytes_ = bytes;
  }

  std::uintmax_t Bytes() const override { return bytes_; }

 private:
  void Append(const std::uint8_t* data, std::size_t size) override {
    if (const int error = WriteAll(fd_, data, size)) throw WriteError(out_, std::strerror(error));
  }
  // pwrite leaves the file position alone, so a later Append still goes to the end.
  void WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size) override {
    const ssize_t n = ::pwrite(fd_, data, size, static_cast<off_t>(offset));
    if (n != static_cast<ssize_t>(size)) throw WriteError(out_, n < 0 ? std::strerror(errno) : "short write");
  }

  std::string out_;
  fs::path target_, temp_;
  // -1 while no file is open; Commit resets it so that the destructor does not close the number a
  // second time.
  int fd_ = -1;
  bool committed_ = false;
  // Null until the first Add, which is how Commit knows that nothing was recorded.
  std::unique_ptr<media::WebPAnimation> anim_;
  FirstFailure failure_;
  std::uintmax_t bytes_ = 0;
};

// Keeps one PNG per frame plus frames.txt, which holds the timing that the images cannot carry.
class PngDirectory final : public Output {
 public:
  PngDirectory(std::string out, fs::path target) : out_(std::move(out)), target_(std::move(target)) {
    std::error_code ec;
    if (fs::exists(target_, ec)) {
      if (!fs::is_directory(target_, ec)) throw WriteError(out_, "it exists and is not a directory");
      // Only an empty directory is accepted, because the final rename cannot replace one that has
      // entries.
      if (!fs::is_empty(target_, ec)) throw WriteError(out_, "the directory is not empty");
    }
    for (int attempt = 0; temp_.empty(); ++attempt) {
      fs::path candidate = TemporaryName(target_, attempt);
      if (::mkdir(candidate.c_str(), 0777) == 0) {
        temp_ = candidate;
      } else if (errno != EEXIST || attempt > 100) {
        throw WriteError(out_, std::strerror(errno));
      }
    }
  }
  ~PngDirectory() override {
    if (!committed_) {
      std::error_code ec;
      fs::remove_all(temp_, ec);
    }
  }

  void Add(const Bitmap& frame, const Rect& changed, int startMs) override {
    char name[32];
    // The number of frames stored so far is the next index, so the eighth file is
    // "frame-000007.png".
    std::snprintf(name, sizeof name, "frame-%06zu.png", starts_.size());
    if (!encoder_) encoder_ = std::make_unique<media::PngFrameEncoder>(frame.Width(), frame.Height());
    failure_.Check();
    failure_.Try([&] {
      try {
        WriteWhole(temp_ / name, encoder_->Encode(frame, changed));
      } catch (const std::exception& e) {
        // Wrapped inside Try, so the message that is remembered also starts with the name the user
        // gave, not the temporary one.
        throw WriteError(out_, e.what());
      }
    });
    // Reached only when the file was written, which keeps indexes and files in step.
    starts_.push_back(startMs);
  }

  void Commit(int endMs) override {
    failure_.Check();
    if (starts_.empty()) throw WriteError(out_, "no frames were recorded");
    {
      std::ofstream times(temp_ / "frames.txt", std::ios::binary);
      times << "# file start_ms duration_ms\n";
      for (std::size_t i = 0; i < starts_.size(); ++i) {
        // A frame lasts until the next one starts, the last until endMs: starts 0, 40 and 100 with
        // an end of 150 give 40, 60 and 50.
        const int end = i + 1 < starts_.size() ? starts_[i + 1] : endMs;
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06zu.png", i);
        times << name << ' ' << starts_[i] << ' ' << (end - starts_[i]) << '\n';
      }
      // Closed before the test so that a failure to flush the last buffered lines shows up too.
      times.close();
      if (!times) throw WriteError(out_, "cannot write frames.txt");
    }
    std::error_code ec;
    if (fs::exists(target_, ec)) {
      // It was empty when we started; replacing an empty directory is one rename.
      if (!fs::is_directory(target_, ec) || !fs::is_empty(target_, ec))
        throw WriteError(out_, "it was changed while recording");
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) throw WriteError(out_, std::strerror(errno));
    committed_ = true;
    // The total includes frames.txt as well as the images.
    for (const auto& entry : fs::directory_iterator(target_, ec))
      if (entry.is_regular_file(ec)) bytes_ += entry.file_size(ec);
  }

  std::uintmax_t Bytes() const override { return bytes_; }

 private:
  std::string out_;
  fs::path target_, temp_;
  std::vector<int> starts_;
  std::unique_ptr<media::PngFrameEncoder> encoder_;
  FirstFailure failure_;
  bool committed_ = false;
  std::uintmax_t bytes_ = 0;
};

}  // namespace

std::unique_ptr<Output> OpenOutput(const std::string& out) {
  const bool slash = !out.empty() && out.back() == '/';
  const fs::path target = Target(out);
  RemoveLeftovers(target);
  std::error_code ec;
  if (!slash && EndsWithWebP(out)) return std::make_unique<WebPFile>(out, target);
  // A trailing slash asks for a directory even in "clip.webp/". Without one, "shots.v2" is
  // accepted only if that directory already exists, since a new name with an extension looks like
  // an unsupported file type.
  if (slash || fs::is_directory(target, ec) || !target.has_extension())
    return std::make_unique<PngDirectory>(out, target);
  throw WriteError(out, "give a file ending in .webp, or a directory for PNG frames");
}

}  // namespace tolvane::record
