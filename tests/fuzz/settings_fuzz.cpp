// The settings file (Quindle.ini) on any bytes: the readers give values in range; a repair and
// a save change nothing but their own values, by a new file put in place, never in the old one;
// what was saved reads back, and saving it again changes nothing at all.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "engine/settings.h"
#include "platform/linux/ini_store.h"
#include "tests/fuzz/fuzz_support.h"

namespace fs = std::filesystem;

namespace {

void ClearDirectory(const fs::path& dir) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) fs::remove_all(entry.path(), ec);
}

// Only the files a save may leave: the settings, its lock and copies of unreadable files.
bool OnlyOurFiles(const fs::path& dir) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name != "Quindle.ini" && name != "Quindle.ini.lock" && name.rfind("Quindle.ini.broken", 0) != 0)
      return false;
  }
  return true;
}

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file as it stands: its bytes and which file it is.
struct Snapshot {
  std::string bytes;
  ino_t inode = 0;
  bool exists = false;
};

Snapshot Take(const fs::path& file) {
  Snapshot s;
  struct stat st {};
  s.exists = stat(file.c_str(), &st) == 0;
  if (s.exists) s.inode = st.st_ino;
  s.bytes = ReadAll(file);
  return s;
}

// Lines without their endings (LF, CR LF or a lone CR), as the store reads them.
std::vector<std::string_view> Lines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t stop = bytes.find_first_of("\r\n", at);
    if (stop == std::string_view::npos) {
      lines.push_back(bytes.substr(at));
      break;
    }
    lines.push_back(bytes.substr(at, stop - at));
    at = stop + (bytes.compare(stop, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

// A line that may hold one of the values saved here: "Speed" or "Freqs" before an '='.
bool MayHoldASavedKey(std::string_view line) {
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  std::string key;
  for (char c : line.substr(0, eq))
    if (c != ' ' && c != '\t') key += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return key == "speed" || key == "freqs";
}

// Every line of `before` that holds no saved key is in `after`, in order and unchanged, and
// at most `added` lines are new: the section header and keys a save may add.
// A byte order mark stays where it is and belongs to no line.
bool KeepsEveryOtherLine(std::string_view before, std::string_view after, std::size_t added) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  const bool marked = before.substr(0, 3) == kMark;
  if (marked != (after.substr(0, 3) == kMark)) return false;
  if (marked) before.remove_prefix(3), after.remove_prefix(3);
  const auto old = Lines(before), now = Lines(after);
  std::size_t at = 0;
  for (std::string_view line : old) {
    if (MayHoldASavedKey(line)) continue;
    while (at < now.size() && now[at] != line) ++at;
    if (at == now.size()) return false;
    ++at;
  }
  return now.size() <= old.size() + added;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvane;
  const fs::path& dir = fuzz::ScratchDirectory();
  const fs::path file = dir / "Quindle.ini";
  ClearDirectory(dir);
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  fuzz::WriteFile(file, input);

  platform::IniFileStore store(dir);
  const int speed = ReadSpeed(store);  // may repair the file
  fuzz::Require(speed >= MinSpeed && speed <= MaxSpeed, "a speed out of range");
  for (const std::int32_t f : ReadFrequencies(store))
    fuzz::Require(f >= MinFrequency && f <= MaxFrequency, "a frequency out of range");
  const Snapshot repaired = Take(file);
  fuzz::Require(KeepsEveryOtherLine(input, repaired.bytes, 0), "a repair that changed another line");

  std::string error;
  if (!WriteSettings(store, 7, {1, 2, 3, 4, 5, 6, 7}, error)) {
    fuzz::Require(!error.empty(), "a failed save without a reason");
    fuzz::Require(Take(file).bytes == repaired.bytes, "a failed save that changed the file");
    fuzz::Require(OnlyOurFiles(dir), "a failed save that left a stray file");
    return 0;
  }
  const Snapshot saved = Take(file);
  fuzz::Require(store.GetSetting(SettingsApp, SettingsSection, SpeedKey, "") == "7",
                "a saved speed that does not read back");
  fuzz::Require(store.GetSetting(SettingsApp, SettingsSection, FreqsKey, "") == "1234567",
                "saved frequencies that do not read back");
  if (fs::exists(dir / "Quindle.ini.broken")) {
    // A file with nothing of an INI file in it is kept aside, byte for byte, for a fresh one.
    fuzz::Require(ReadAll(dir / "Quindle.ini.broken") == repaired.bytes, "a copy of a broken file that differs");
    fuzz::Require(saved.bytes == "[Tolvane]\nSpeed=7\nFreqs=1234567\n", "a fresh file with more in it");
  } else {
    fuzz::Require(KeepsEveryOtherLine(repaired.bytes, saved.bytes, 4), "a save that changed another line");
  }
  fuzz::Require(saved.bytes == repaired.bytes || saved.inode != repaired.inode || !repaired.exists,
                "a save written into the old file in place");
  fuzz::Require(OnlyOurFiles(dir), "a save that left a stray file");

  fuzz::Require(WriteSettings(store, 7, {1, 2, 3, 4, 5, 6, 7}, error), "a second save that failed");
  const Snapshot again = Take(file);
  fuzz::Require(again.bytes == saved.bytes && again.inode == saved.inode, "a second save that changed the file");
  return 0;
}
