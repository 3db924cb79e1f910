/*
 * Picks one picture file from a directory. PickImageFile asks xscreensaver's helper program first,
 * run as a child process with its output read through a pipe, and falls back to a directory walk
 * when the helper is absent or gives no usable line. Both ways are bounded, the helper by time and
 * output size and the walk by the number of entries, so a huge picture tree cannot hold up the
 * start for long.
 */
#include "platform/linux/image_file_pick.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <vector>

// POSIX leaves this declaration to the program; the helper is started with our own environment
// through it.
extern char** environ;

namespace tolvane::platform::xss {

namespace {

// For the helper's whole output, not for each read.
constexpr int kHelperSeconds = 10;
constexpr std::size_t kMaxHelperOutput = 4096;
// Counts every entry visited, directories and other files included, not just pictures.
constexpr std::size_t kMaxWalkEntries = 20000;

// xscreensaver puts its libexec directory on the hacks' PATH; outside it, look there too.
std::optional<std::filesystem::path> FindHelper() {
  std::vector<std::filesystem::path> dirs;
  if (const char* path = std::getenv("PATH")) {
    std::string p(path);
    std::size_t start = 0;
    while (start <= p.size()) {
      const auto colon = p.find(':', start);
      const std::string dir = p.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
      if (!dir.empty()) dirs.emplace_back(dir);
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  dirs.emplace_back("/usr/libexec/xscreensaver");
  for (const auto& dir : dirs) {
    const auto candidate = dir / "xscreensaver-getimage-file";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// Runs the helper and returns the first line it prints, within a time limit.
std::optional<std::string> AskHelper(const std::filesystem::path& helper, const std::filesystem::path& directory) {
  int out[2];
  // Close-on-exec keeps both pipe ends out of the helper; the copy that adddup2 makes as its
  // standard output does not carry the flag.
  if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string h = helper.string(), d = directory.string();
  char* argv[] = {h.data(), d.data(), nullptr};
  pid_t pid = -1;
  const bool spawned = posix_spawn(&pid, h.c_str(), &actions, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  // Our copy of the write end has to go, or the read below would never see end of file after the
  // helper exits.
  close(out[1]);
  std::string text;
  bool eof = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHelperSeconds);
  while (spawned && text.size() < kMaxHelperOutput) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{out[0], POLLIN, 0};
    // A timeout or an interrupted wait returns to the top, where the remaining time is worked out
    // again and ends the loop once it is used up.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[512];
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) {
      eof = true;
      break;
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  close(out[0]);
  if (!spawned) return std::nullopt;
  int status = 0;
  if (!eof) kill(pid, SIGTERM);  // out of time, or talking too much
  // Collects the child on every path once it was started, so that no zombie is left behind.
  waitpid(pid, &status, 0);
  const auto newline = text.find('\n');
  // Output without a newline may be a path cut short, so it is not used.
  if (newline == std::string::npos) return std::nullopt;
  text.resize(newline);
  if (text.empty()) return std::nullopt;
  return text;
}

// Case does not matter: "Photo.JPG" counts. A file named just ".png" does not, since
// std::filesystem sees no extension in it.
bool IsPictureName(const std::filesystem::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}

}  // namespace

std::optional<std::filesystem::path> PickImageFileOurselves(const std::filesystem::path& directory, float r) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(directory, std::filesystem::directory_options::skip_permission_denied, ec);
  std::size_t seen = 0;
  for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (++seen > kMaxWalkEntries) break;
    if (it->is_regular_file(ec) && IsPictureName(it->path())) found.push_back(it->path());
  }
  if (found.empty()) return std::nullopt;
  // Directory order is unspecified; sorting makes the same draw pick the same file from an
  // unchanged tree.
  std::sort(found.begin(), found.end());
  // A draw of 0.5 over 4 files gives index 2. The min keeps the index valid should the float
  // product round up to the size.
  const auto i = std::min(found.size() - 1, static_cast<std::size_t>(r * static_cast<float>(found.size())));
  return found[i];
}

std::optional<std::filesystem::path> PickImageFile(const std::filesystem::path& directory, float r) {
  if (const auto helper = FindHelper()) {
    if (const auto name = AskHelper(*helper, directory)) {
      const std::filesystem::path file(*name);
      // A relative name from the helper is taken as relative to the directory searched.
      return file.is_absolute() ? file : directory / file;
    }
  }
  return PickImageFileOurselves(directory, r);
}

}  // namespace tolvane::platform::xss
