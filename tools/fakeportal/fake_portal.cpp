// tolvane-fake-portal: owns org.freedesktop.portal.Desktop on the session bus and answers each
// Screenshot request on the request's own path, for the checks of how a client takes answers.
//   tolvane-fake-portal MODE URI [FROM TO]
//   MODE owner:   the portal's own connection answers "success" naming URI
//   MODE foreign: a second connection answers "success" naming URI; the portal's own one then
//                 answers "ended otherwise" (2) half a second later
// With FROM and TO, FROM is copied to TO when a request comes, before the answer: a file that
// appeared after the request. Prints "ready" once it owns the name; runs until killed.
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

const char* mode = nullptr;
const char* uri = nullptr;
const char* copyFrom = nullptr;
const char* copyTo = nullptr;
sd_bus* foreign = nullptr;

std::string RequestPath(const char* sender, const std::string& token) {
  std::string element = sender[0] == ':' ? sender + 1 : sender;
  for (char& c : element)
    if (c == '.') c = '_';
  return "/org/freedesktop/portal/desktop/request/" + element + "/" + token;
}

int Answer(sd_bus* bus, const std::string& path, unsigned response, const char* named) {
  sd_bus_message* m = nullptr;
  int r = sd_bus_message_new_signal(bus, &m, path.c_str(), "org.freedesktop.portal.Request", "Response");
  if (r >= 0) r = sd_bus_message_append(m, "u", response);
  if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
  if (r >= 0 && named) r = sd_bus_message_append(m, "{sv}", "uri", "s", named);
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_send(bus, m, nullptr);
  sd_bus_message_unref(m);
  sd_bus_flush(bus);
  return r;
}

int OnScreenshot(sd_bus_message* m, void*, sd_bus_error*) {
  const char* parent = nullptr;
  std::string token = "t";
  int r = sd_bus_message_read(m, "s", &parent);
  if (r >= 0) r = sd_bus_message_enter_container(m, 'a', "{sv}");
  while (r > 0 && (r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* key = nullptr;
    sd_bus_message_read(m, "s", &key);
    const char* value = nullptr;
    if (key && std::strcmp(key, "handle_token") == 0 && sd_bus_message_read(m, "v", "s", &value) >= 0 && value)
      token = value;
    else
      sd_bus_message_skip(m, "v");
    sd_bus_message_exit_container(m);
  }
  const std::string path = RequestPath(sd_bus_message_get_sender(m), token);
  std::printf("request %s\n", path.c_str());
  std::fflush(stdout);
  if (copyFrom) std::ofstream(copyTo, std::ios::binary) << std::ifstream(copyFrom, std::ios::binary).rdbuf();
  r = sd_bus_reply_method_return(m, "o", path.c_str());
  sd_bus* bus = sd_bus_message_get_bus(m);
  sd_bus_flush(bus);
  if (std::strcmp(mode, "foreign") == 0) {
    Answer(foreign, path, 0, uri);
    ::usleep(500000);
    Answer(bus, path, 2, nullptr);
  } else {
    Answer(bus, path, 0, uri);
  }
  return r;
}

const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Screenshot", "sa{sv}", "o", OnScreenshot, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace

int main(int argc, char** argv) {
  if ((argc != 3 && argc != 5) || (std::strcmp(argv[1], "owner") != 0 && std::strcmp(argv[1], "foreign") != 0)) {
    std::fprintf(stderr, "usage: tolvane-fake-portal owner|foreign URI [FROM TO]\n");
    return 2;
  }
  mode = argv[1], uri = argv[2];
  if (argc == 5) copyFrom = argv[3], copyTo = argv[4];
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0 || sd_bus_open_user(&foreign) < 0) {
    std::fprintf(stderr, "tolvane-fake-portal: no session bus\n");
    return 1;
  }
  if (sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Screenshot",
                               kVtable, nullptr) < 0 ||
      sd_bus_request_name(bus, "org.freedesktop.portal.Desktop", 0) < 0) {
    std::fprintf(stderr, "tolvane-fake-portal: cannot own org.freedesktop.portal.Desktop\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    const int r = sd_bus_process(bus, nullptr);
    if (r < 0) return 1;
    if (r == 0) sd_bus_wait(bus, UINT64_MAX);
  }
}
