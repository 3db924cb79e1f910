/*
 * Finds out which picture xscreensaver's settings allow. LoadImageSettings passes the user's file
 * and the system's each through ReadSettingsFile and ParseImagePrefs, which leaves a field empty
 * where the file does not set it; ResolveImageSettings then lays the two over the defaults.
 * ChoosePictureSource is a separate step that turns the result, the window's size and a random
 * draw into a source. Nothing is kept between calls.
 */
#include "platform/linux/xscreensaver_prefs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace tolvane::platform::xss {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values, which a plain char can hold for bytes above 127;
  // hence the cast.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  // Without this, an all-blank text would go on to do arithmetic with npos.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

bool Boolean(std::string_view raw) {
  const std::string v = Lower(Trim(raw));
  return v == "on" || v == "true" || v == "yes" || v == "1";
}

// The resource's own name: what follows the last '.' or '*' of its binding.
std::string NameOf(std::string_view key) {
  // "*grabDesktopImages" and "XScreenSaver.grabDesktopImages" both give "grabdesktopimages"; a key
  // without a separator is used whole.
  key = Trim(key);
  const auto sep = key.find_last_of(".*");
  return Lower(sep == std::string_view::npos ? key : key.substr(sep + 1));
}

// Unknown names are passed over, and a later line for the same name replaces an earlier one. An
// empty value still sets the field, so a user's bare "imageDirectory:" overrides the system's
// directory.
void Take(ImagePrefs& prefs, std::string_view key, std::string_view value) {
  const std::string name = NameOf(key);
  if (name == "grabdesktopimages") prefs.grabDesktopImages = Boolean(value);
  else if (name == "chooserandomimages") prefs.chooseRandomImages = Boolean(value);
  else if (name == "imagedirectory") prefs.imageDirectory = std::string(Trim(value));
}

}  // namespace

ImagePrefs ParseImagePrefs(std::string_view text) {
  ImagePrefs prefs;
  std::string logical;  // one line with its continuations joined
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // The '\r' goes before the backslash test, so continuations work in files with CRLF line ends
    // too.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const bool continues = !line.empty() && line.back() == '\\';
    if (continues) line.remove_suffix(1);
    logical.append(line);
    // A backslash on the last line has nothing to join, so what was gathered is still used rather
    // than dropped.
    if (continues && pos < text.size()) continue;
    const std::string_view whole = Trim(logical);
    // The first colon splits the line, so a value may hold colons itself. Comments are recognised
    // only after joining: one that ends in a backslash takes the next line with it.
    const auto colon = whole.find(':');
    if (!whole.empty() && whole[0] != '#' && whole[0] != '!' && colon != std::string_view::npos)
      Take(prefs, whole.substr(0, colon), whole.substr(colon + 1));
    logical.clear();
  }
  return prefs;
}

std::optional<std::string> ReadSettingsFile(const std::filesystem::path& file, std::size_t limit, std::string* why) {
  auto fail = [why](std::string reason) -> std::optional<std::string> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  // Non-blocking, so that a FIFO in the file's place opens at once and is then refused.
  const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // A missing file gives an empty reason, which LoadImageSettings takes as nothing to report.
  if (fd < 0) return fail(errno == ENOENT ? "" : std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat st{};
  // Asks about the open descriptor, not the path, so the file checked is the one that is read.
  if (fstat(fd, &st) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  if (static_cast<unsigned long long>(st.st_size) > limit)
    return fail("larger than " + std::to_string(limit) + " bytes");
  std::string content;
  content.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  // read may return fewer bytes than asked for, so it is repeated until the size seen by fstat is
  // reached. Bytes added to the file since then are left out.
  while (got < content.size()) {
    const ssize_t n = read(fd, content.data() + got, content.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::strerror(errno));
    if (n == 0) break;  // shrank while we read: keep what was there
    got += static_cast<std::size_t>(n);
  }
  content.resize(got);
  return content;
}

ImageSettings ResolveImageSettings(const ImagePrefs& user, const ImagePrefs& system, const std::string& home) {
  ImageSettings s;  // xscreensaver's compiled-in defaults
  // The system's values go in first so that the user's, written after them, win field by field.
  if (system.grabDesktopImages) s.grabDesktopImages = *system.grabDesktopImages;
  if (system.chooseRandomImages) s.chooseRandomImages = *system.chooseRandomImages;
  if (system.imageDirectory) s.imageDirectory = *system.imageDirectory;
  if (user.grabDesktopImages) s.grabDesktopImages = *user.grabDesktopImages;
  if (user.chooseRandomImages) s.chooseRandomImages = *user.chooseRandomImages;
  if (user.imageDirectory) s.imageDirectory = *user.imageDirectory;
  // substr(1) drops only the '~': "~/Pictures" with home "/home/u" becomes "/home/u/Pictures". A
  // lone "~" or "~name/" is left as it is, as is everything when `home` is empty.
  if (s.imageDirectory.rfind("~/", 0) == 0 && !home.empty()) s.imageDirectory = home + s.imageDirectory.substr(1);
  return s;
}

ImageSettings LoadImageSettings(const std::string& home, const std::filesystem::path& systemFile,
                                void (*report)(const std::string&)) {
  auto layer = [report](const std::filesystem::path& file) {
    std::string why;
    const auto text = ReadSettingsFile(file, kMaxSettingsBytes, &why);
    if (!text && !why.empty() && report) report("tolvane: ignoring " + file.string() + ": " + why);
    return text ? ParseImagePrefs(*text) : ImagePrefs{};
  };
  // With an empty `home` the path would be a relative ".xscreensaver", looked up in the current
  // directory, so that layer is left empty.
  const ImagePrefs user = home.empty() ? ImagePrefs{} : layer(std::filesystem::path(home) / ".xscreensaver");
  return ResolveImageSettings(user, layer(systemFile), home);
}

PictureSource ChoosePictureSource(const ImageSettings& settings, int windowWidth, int windowHeight, float r) {
  // The same size limit below which xscreensaver-getimage draws its colour bars.
  if (windowWidth < 32 || windowHeight < 30) return PictureSource::Sample;
  const bool desktop = settings.grabDesktopImages;
  // Random images without a directory count as not allowed, which leaves the desktop or the
  // sample.
  const bool files = settings.chooseRandomImages && !settings.imageDirectory.empty();
  // A draw of 0.05 gives the desktop and 0.5 a file. With only one source allowed, `r` plays no
  // part.
  if (desktop && files) return r < 0.1f ? PictureSource::Desktop : PictureSource::File;
  if (desktop) return PictureSource::Desktop;
  if (files) return PictureSource::File;
  return PictureSource::Sample;
}

}  // namespace tolvane::platform::xss
