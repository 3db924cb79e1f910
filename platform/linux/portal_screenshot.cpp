/*
 * Gets one picture of the desktop by asking the portal over the session bus, then loads, scales
 * and usually deletes the file it names. PortalScreenshot notes the time first, since FreshFile
 * later judges the file's age against it. AskPortal subscribes to the answer, sends the request
 * and runs the bus until OnResponse has filled the Answer on its stack or time is up. The URI then
 * passes through LocalPathOfUri and InScreenshotPlace before the file is opened. Failures travel
 * as an empty path or a null picture, with the reason in `why`.
 */
#include "platform/linux/portal_screenshot.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef TOLVANE_HAVE_SDBUS
#include <systemd/sd-bus.h>
#endif

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <optional>

#include "platform/media/image_io.h"

namespace tolvane::platform {

namespace {

#ifdef TOLVANE_HAVE_SDBUS

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
// The desktop may ask the user first: time for that, not for ever.
constexpr std::chrono::seconds kAnswerWithin{20};

struct BusUnref {
  void operator()(sd_bus* b) const { sd_bus_flush_close_unref(b); }
};
struct MessageUnref {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
struct SlotUnref {
  void operator()(sd_bus_slot* s) const { sd_bus_slot_unref(s); }
};
using Bus = std::unique_ptr<sd_bus, BusUnref>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

// Frees the strings a failed bus call left in `e`. Pass it by reference only: the implicit copy
// would free the same strings twice.
struct Error {
  sd_bus_error e = SD_BUS_ERROR_NULL;
  ~Error() { sd_bus_error_free(&e); }
};

// The Request object's answer, once it came.
struct Answer {
  std::string portal;  // the unique name that owns the portal's name
  bool came = false;
  // Anything but 0 means no screenshot, so an answer that cannot be parsed counts as a refusal.
  std::uint32_t response = 2;
  std::string uri;
};

// Walks the a{sv} dictionary. Entering a container gives 1 for an entry, 0 at the array's end and
// a negative errno on failure, so the result is 0 after a complete walk and negative after a
// broken one.
int ReadResults(sd_bus_message* m, Answer& a) {
  int r = sd_bus_message_enter_container(m, 'a', "{sv}");
  while (r > 0 && (r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* key = nullptr;
    if ((r = sd_bus_message_read(m, "s", &key)) < 0) break;
    const char* uri = nullptr;
    // Each value must be consumed, by reading or skipping, before its entry can be exited. A "uri"
    // that holds no string is skipped like any other key. The text belongs to the message, hence
    // the copy into `a.uri`.
    if (std::strcmp(key, "uri") == 0 && sd_bus_message_read(m, "v", "s", &uri) >= 0 && uri) a.uri = uri;
    else if ((r = sd_bus_message_skip(m, "v")) < 0) break;
    r = sd_bus_message_exit_container(m);
  }
  return r;
}

// Runs inside sd_bus_process, called from AskPortal's loop, which ends once `came` is set. Only
// the first answer counts.
int OnResponse(sd_bus_message* m, void* data, sd_bus_error*) {
  Answer& a = *static_cast<Answer*>(data);
  // The bus delivers only the portal's own signals here; a sender of any other name is ignored.
  const char* sender = sd_bus_message_get_sender(m);
  if (a.came || !sender || a.portal != sender) return 0;
  a.came = true;
  // The body is read in its order, the code and then the results. Broken results turn even a code
  // of 0 back into 2, so a half-read URI is not used.
  if (sd_bus_message_read(m, "u", &a.response) < 0 || ReadResults(m, a) < 0) a.response = 2;
  return 0;
}

// ":1.42" as a Request path's element: "1_42".
std::string PathElement(std::string name) {
  // An object path's element may hold only letters, digits and underscores, so the colon goes and
  // the dots are replaced.
  if (!name.empty() && name.front() == ':') name.erase(0, 1);
  for (char& c : name)
    if (c == '.') c = '_';
  return name;
}

// `r` is a negative errno as sd-bus returns it; the bus's own message, where there is one, is
// preferred to its text.
std::string Reason(const char* what, int r, const Error& error) {
  return std::string(what) + ": " + (error.e.message ? error.e.message : std::strerror(-r));
}

// A token nobody can guess: with it, nobody else can know the request's path beforehand.
std::string RandomToken() {
  unsigned char bytes[16] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
    else if (errno != EINTR) break;
  }
  std::string token = "tolvane_";
  // Two hex digits a byte, high half first: 0xa7 becomes "a7". With the prefix that makes 8 + 32 =
  // 40 characters, all allowed in an object path.
  for (unsigned char b : bytes) token += "0123456789abcdef"[b >> 4], token += "0123456789abcdef"[b & 15];
  return token;
}

// The unique name that owns the portal's well-known name, started by the bus where it is not
// running yet; empty with `why` when there is none.
std::string PortalOwner(sd_bus* bus, std::string& why) {
  Error error;
  sd_bus_message* raw = nullptr;
  int r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "StartServiceByName", &error.e, &raw, "su", kPortal, 0u);
  sd_bus_message_unref(raw);
  // Cleared because `reply` takes over `raw` below: if the second call is skipped, the released
  // message must not be released again.
  raw = nullptr;
  Error ownerError;
  if (r >= 0)
    r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetNameOwner", &ownerError.e, &raw, "s", kPortal);
  Message reply(raw);
  const char* owner = nullptr;
  if (r >= 0) r = sd_bus_message_read(reply.get(), "s", &owner);
  if (r < 0 || !owner) {
    // A failed start skips the second call, so at most one of the two errors holds a message.
    why = Reason("there is no desktop portal on the session bus", r, error.e.message ? error : ownerError);
    return {};
  }
  // `owner` points into `reply`; the returned string is a copy made before the reply is released.
  return owner;
}

// Asks for a screenshot without a dialog and waits for the answer; the file's path, or empty
// with `why`.
std::string AskPortal(std::string& why) {
  sd_bus* raw = nullptr;
  int r = sd_bus_open_user(&raw);
  Bus bus(raw);
  if (r < 0) {
    why = std::string("there is no session bus for the desktop portal (") + std::strerror(-r) + ")";
    return {};
  }
  const char* unique = nullptr;
  if ((r = sd_bus_get_unique_name(bus.get(), &unique)) < 0) {
    why = std::string("the session bus gives no name (") + std::strerror(-r) + ")";
    return {};
  }
  Answer answer;
  answer.portal = PortalOwner(bus.get(), why);
  if (answer.portal.empty()) return {};
  const std::string token = RandomToken();
  // The portal builds the same path from the caller's unique name and the handle_token, so it is
  // known before the call: ":1.42" gives ".../request/1_42/tolvane_...".
  const std::string request = "/org/freedesktop/portal/desktop/request/" + PathElement(unique) + "/" + token;
  sd_bus_slot* rawSlot = nullptr;
  // Listening before asking, to the portal alone: the answer may come at once.
  r = sd_bus_match_signal(bus.get(), &rawSlot, answer.portal.c_str(), request.c_str(), "org.freedesktop.portal.Request",
                          "Response", OnResponse, &answer);
  // Declared after `bus` and `answer`, so destroyed before them: the handler is gone before the
  // Answer it writes to.
  Slot slot(rawSlot);
  Error error;
  sd_bus_message* rawReply = nullptr;
  if (r >= 0)
    r = sd_bus_call_method(bus.get(), kPortal, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Screenshot",
                           "Screenshot", &error.e, &rawReply, "sa{sv}", "", 2, "handle_token", "s", token.c_str(),
                           "interactive", "b", 0);
  Message reply(rawReply);
  const char* handle = nullptr;
  // The match listens on the predicted path only. An answer on another path would not be seen, so
  // this gives up at once instead of waiting out the deadline.
  if (r >= 0 && sd_bus_message_read(reply.get(), "o", &handle) >= 0 && handle && request != handle) {
    why = std::string("the desktop portal answered on another request path (") + handle + ")";
    return {};
  }
  if (r < 0) {
    why = Reason("the desktop portal takes no screenshot", r, error);
    return {};
  }
  // Counted from the call's return, so the time the call itself took is not included.
  const auto deadline = std::chrono::steady_clock::now() + kAnswerWithin;
  while (!answer.came) {
    // A positive result means a message was handled and more may be queued, so `came` is checked
    // again before any wait. The wait gets only what remains: 15 seconds in, at most 5 more.
    if ((r = sd_bus_process(bus.get(), nullptr)) > 0) continue;
    const auto left = deadline - std::chrono::steady_clock::now();
    if (r < 0 || left <= std::chrono::steady_clock::duration::zero()) break;
    sd_bus_wait(bus.get(), static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(left).count()));
  }
  if (!answer.came) {
    // `r` still holds the last sd_bus_process result: negative for a broken connection, 0 when
    // time ran out.
    why = r < 0 ? std::string("the session bus was lost waiting for the desktop portal")
                : "the desktop portal gave no screenshot within " + std::to_string(kAnswerWithin.count()) + " seconds";
    return {};
  }
  // 1 is "cancelled" and 2 "ended otherwise", but desktops differ: GNOME answers a refusal with
  // 2, KDE a failure with 1. So neither is taken to say which it was.
  if (answer.response != 0) {
    why = "the desktop portal gave no screenshot (it was refused, or the portal could not take one)";
    return {};
  }
  const auto path = LocalPathOfUri(answer.uri);
  if (!path || path->empty()) why = "the desktop portal's screenshot is not a local file (\"" + answer.uri + "\")";
  return path.value_or("");
}

#else

std::string AskPortal(std::string& why) {
  why = "this build has no desktop portal (it was built without libsystemd's sd-bus)";
  return {};
}

#endif

}  // namespace

std::optional<std::string> LocalPathOfUri(const std::string& uri) {
  const std::string scheme = "file://";
  if (uri.rfind(scheme, 0) != 0) return std::nullopt;
  std::string path;
  for (std::size_t i = scheme.size(); i < uri.size(); ++i) {
    // A percent sign without two hex digits after it is kept as it stands.
    if (uri[i] == '%' && i + 2 < uri.size() && std::isxdigit(static_cast<unsigned char>(uri[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(uri[i + 2]))) {
      path += static_cast<char>(std::strtol(uri.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      path += uri[i];
    }
  }
  return path;
}

namespace {

// The first usable XDG_PICTURES_DIR line wins. A missing file, or one without such a line, leaves
// `home`/Pictures.
std::filesystem::path PicturesFolder(const std::filesystem::path& home) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::filesystem::path dirs =
      (config && *config == '/' ? std::filesystem::path(config) : home / ".config") / "user-dirs.dirs";
  std::ifstream in(dirs);
  std::string line;
  const std::string key = "XDG_PICTURES_DIR=\"";
  while (std::getline(in, line)) {
    // The key ends in the opening quote, so a line that is just the key also ends in a quote. The
    // length test drops it, or the length computed below would wrap around.
    if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    // With a home of /home/u, "$HOME/Bilder" becomes "/home/u/Bilder"; 5 is the length of "$HOME".
    if (value.rfind("$HOME", 0) == 0) return home.string() + value.substr(5);
    if (!value.empty() && value.front() == '/') return value;
  }
  return home / "Pictures";
}

// Resolves links in the part of the path that exists, so a folder reached through a link compares
// equal to its target; on an error the path is only tidied as text.
std::filesystem::path Resolved(const std::filesystem::path& p) {
  std::error_code ec;
  const auto resolved = std::filesystem::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : resolved;
}

// Equal times count as not before: the coarse clock moves in ticks, and a file made within the
// tick of the request carries the same stamp.
bool NotBefore(const statx_timestamp& t, const timespec& at) {
  return t.tv_sec > at.tv_sec || (t.tv_sec == at.tv_sec && static_cast<long>(t.tv_nsec) >= at.tv_nsec);
}

}  // namespace

std::vector<std::filesystem::path> ScreenshotPlaces() {
  std::vector<std::filesystem::path> places;
  const char* tmp = std::getenv("TMPDIR");
  // A relative or unset TMPDIR is ignored in favour of /tmp. No folder is checked for existence
  // here.
  places.emplace_back(tmp && *tmp == '/' ? tmp : "/tmp");
  if (tmp && *tmp == '/') places.emplace_back("/tmp");
  if (const char* home = std::getenv("HOME"); home && *home == '/') {
    const std::filesystem::path pictures = PicturesFolder(home);
    places.push_back(pictures);
    places.push_back(pictures / "Screenshots");
  }
  return places;
}

bool InScreenshotPlace(const std::string& path, const std::vector<std::filesystem::path>& places) {
  const std::filesystem::path file(path);
  // A last element of ".." has to go here: the parent of "/tmp/.." is "/tmp", which would match.
  if (!file.is_absolute() || !file.has_filename() || file.filename() == ".." || file.filename() == ".") return false;
  const std::filesystem::path folder = Resolved(file.parent_path());
  // The folder must equal a place, not merely lie below it: with /tmp as a place, /tmp/a.png
  // passes and /tmp/sub/a.png does not.
  for (const auto& place : places)
    if (Resolved(place) == folder) return true;
  return false;
}

std::optional<FileId> FreshFile(const std::string& path, const timespec& askedAt) {
  struct statx st {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) return {};
  if (!S_ISREG(st.stx_mode) || st.stx_uid != ::geteuid() || st.stx_nlink != 1) return {};
  // Made since: its birth where the file system keeps it, else its last change of status.
  const statx_timestamp& born = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_ctime;
  // Both times are needed: an old file written over has an old birth, and one whose status alone
  // changed has a new ctime but an old mtime.
  if (!NotBefore(born, askedAt) || !NotBefore(st.stx_mtime, askedAt)) return {};
  return FileId{static_cast<dev_t>(makedev(st.stx_dev_major, st.stx_dev_minor)), static_cast<ino_t>(st.stx_ino)};
}

bool RemoveFreshFile(const std::string& path, const FileId& id, const timespec& askedAt) {
  // Looks again, as the path may have come to name another file since the first look; a different
  // device or inode leaves it in place.
  const auto now = FreshFile(path, askedAt);
  return now && *now == id && ::unlink(path.c_str()) == 0;
}

std::unique_ptr<Bitmap> PortalScreenshot(int width, int height, std::string& why) {
  // The file system's clock, which is coarser than the ordinary one and may lag it.
  timespec askedAt{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &askedAt);
  const std::string file = AskPortal(why);
  if (file.empty()) return nullptr;
  if (!InScreenshotPlace(file, ScreenshotPlaces())) {
    why = "the desktop portal named a file outside the folders where portals put screenshots (" + file + ")";
    return nullptr;
  }
  // Taken before the image is read, to fix which file may be removed. A file that is not fresh is
  // still read, just not deleted.
  const auto fresh = FreshFile(file, askedAt);
  std::unique_ptr<Bitmap> picture;
  try {
    picture = media::ScaleToCover(*media::LoadImage(file), width, height);
  } catch (const std::exception& e) {
    // Loading and scaling report failure by throwing; it becomes a reason here, and the file stays
    // on disk.
    why = "the desktop portal's screenshot cannot be read: " + std::string(e.what());
    return nullptr;
  }
  // The result is ignored: a file that cannot be removed does not cost the caller the picture.
  if (fresh) RemoveFreshFile(file, *fresh, askedAt);
  return picture;
}

}  // namespace tolvane::platform
