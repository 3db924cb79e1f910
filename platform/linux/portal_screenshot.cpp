#include "platform/linux/portal_screenshot.h"

#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "platform/media/image_io.h"

namespace tolvane::platform {

namespace {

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

struct Error {
  sd_bus_error e = SD_BUS_ERROR_NULL;
  ~Error() { sd_bus_error_free(&e); }
};

// The Request object's answer, once it came.
struct Answer {
  bool came = false;
  std::uint32_t response = 2;
  std::string uri;
};

int ReadResults(sd_bus_message* m, Answer& a) {
  int r = sd_bus_message_enter_container(m, 'a', "{sv}");
  while (r > 0 && (r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* key = nullptr;
    if ((r = sd_bus_message_read(m, "s", &key)) < 0) break;
    const char* uri = nullptr;
    if (std::strcmp(key, "uri") == 0 && sd_bus_message_read(m, "v", "s", &uri) >= 0 && uri) a.uri = uri;
    else if ((r = sd_bus_message_skip(m, "v")) < 0) break;
    r = sd_bus_message_exit_container(m);
  }
  return r;
}

int OnResponse(sd_bus_message* m, void* data, sd_bus_error*) {
  Answer& a = *static_cast<Answer*>(data);
  a.came = true;
  if (sd_bus_message_read(m, "u", &a.response) < 0 || ReadResults(m, a) < 0) a.response = 2;
  return 0;
}

// ":1.42" as a Request path's element: "1_42".
std::string PathElement(std::string name) {
  if (!name.empty() && name.front() == ':') name.erase(0, 1);
  for (char& c : name)
    if (c == '.') c = '_';
  return name;
}

std::string Reason(const char* what, int r, const Error& error) {
  return std::string(what) + ": " + (error.e.message ? error.e.message : std::strerror(-r));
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
  const std::string token = "tolvane" + std::to_string(::getpid());
  const std::string request = "/org/freedesktop/portal/desktop/request/" + PathElement(unique) + "/" + token;
  Answer answer;
  sd_bus_slot* rawSlot = nullptr;
  // Listening before asking: the answer may come at once.
  r = sd_bus_match_signal(bus.get(), &rawSlot, nullptr, request.c_str(), "org.freedesktop.portal.Request", "Response",
                          OnResponse, &answer);
  Slot slot(rawSlot);
  Error error;
  sd_bus_message* rawReply = nullptr;
  if (r >= 0)
    r = sd_bus_call_method(bus.get(), kPortal, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Screenshot",
                           "Screenshot", &error.e, &rawReply, "sa{sv}", "", 2, "handle_token", "s", token.c_str(),
                           "interactive", "b", 0);
  Message reply(rawReply);
  if (r < 0) {
    why = Reason("the desktop portal takes no screenshot", r, error);
    return {};
  }
  const auto deadline = std::chrono::steady_clock::now() + kAnswerWithin;
  while (!answer.came) {
    if ((r = sd_bus_process(bus.get(), nullptr)) > 0) continue;
    const auto left = deadline - std::chrono::steady_clock::now();
    if (r < 0 || left <= std::chrono::steady_clock::duration::zero()) break;
    sd_bus_wait(bus.get(), static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(left).count()));
  }
  if (!answer.came) {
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

}  // namespace

std::optional<std::string> LocalPathOfUri(const std::string& uri) {
  const std::string scheme = "file://";
  if (uri.rfind(scheme, 0) != 0) return std::nullopt;
  std::string path;
  for (std::size_t i = scheme.size(); i < uri.size(); ++i) {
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

bool RemoveFreshScreenshot(const std::string& path, std::time_t askedAt) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1 ||
      st.st_mtime < askedAt)
    return false;
  return ::unlink(path.c_str()) == 0;
}

std::unique_ptr<Bitmap> PortalScreenshot(int width, int height, std::string& why) {
  // Whole seconds, and one before: a file system's times may be coarser than the clock's.
  const std::time_t askedAt = std::time(nullptr) - 1;
  const std::string file = AskPortal(why);
  if (file.empty()) return nullptr;
  std::unique_ptr<Bitmap> picture;
  try {
    picture = media::ScaleToCover(*media::LoadImage(file), width, height);
  } catch (const std::exception& e) {
    why = "the desktop portal's screenshot cannot be read: " + std::string(e.what());
  }
  RemoveFreshScreenshot(file, askedAt);
  return picture;
}

}  // namespace tolvane::platform
