// The settings file (Quindle.ini) on any bytes: the readers give values in range, and a save
// either fails with a reason or reads back, leaving no temporary behind.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/settings.h"
#include "platform/common/ini_store.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvane;
  const fs::path& dir = fuzz::ScratchDirectory();
  ClearDirectory(dir);
  fuzz::WriteFile(dir / "Quindle.ini", std::string_view(reinterpret_cast<const char*>(data), size));

  platform::IniFileStore store(dir);
  const int speed = ReadSpeed(store);  // may repair the file
  fuzz::Require(speed >= MinSpeed && speed <= MaxSpeed, "a speed out of range");
  for (const std::int32_t f : ReadFrequencies(store))
    fuzz::Require(f >= MinFrequency && f <= MaxFrequency, "a frequency out of range");

  std::string error;
  if (WriteSettings(store, 7, {1, 2, 3, 4, 5, 6, 7}, error)) {
    fuzz::Require(store.GetSetting(SettingsApp, SettingsSection, SpeedKey, "") == "7",
                  "a saved speed that does not read back");
    fuzz::Require(store.GetSetting(SettingsApp, SettingsSection, FreqsKey, "") == "1234567",
                  "saved frequencies that do not read back");
  } else {
    fuzz::Require(!error.empty(), "a failed save without a reason");
  }
  fuzz::Require(OnlyOurFiles(dir), "a save that left a stray file");
  return 0;
}
