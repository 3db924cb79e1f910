// The settings file against other programs: a repair racing a newer save.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <utility>

#include "engine/settings.h"
#include "platform/common/ini_store.h"

namespace tolvane::platform {
namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class ScratchDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device device;
    // Random numbers in the name keep runs at the same time apart.
    dir_ = fs::temp_directory_path() /
           ("tolvane-replace-" + std::to_string(device()) + "-" + std::to_string(device()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path File() const { return dir_ / "Quindle.ini"; }

  fs::path dir_;
};

// The file store, with another program's change slipped in once, right after a read: the
// moment between a reader's look at a value and its repair.
class ChangeAfterFirstRead final : public SettingsStore {
 public:
  // Keeps only a reference to the store, which has to outlive this object.
  ChangeAfterFirstRead(IniFileStore& file, std::function<void()> change)
      : file_(file), change_(std::move(change)) {}

  std::string GetSetting(const std::string& app, const std::string& section, const std::string& key,
                         const std::string& fallback) override {
    // The value is taken before the change runs and returned after it, so the caller decides on
    // text that the file may no longer hold.
    std::string value = file_.GetSetting(app, section, key, fallback);
    // exchange empties the member before the call, so the change runs on the first read only and a
    // later read finds nothing to run.
    if (change_) std::exchange(change_, {})();
    return value;
  }
  void SaveSetting(const std::string& app, const std::string& section, const std::string& key,
                   const std::string& value) override {
    file_.SaveSetting(app, section, key, value);
  }
  void RepairSetting(const std::string& app, const std::string& section, const std::string& key,
                     const std::string& fallback, const SettingCheck& isBad,
                     const std::string& value) override {
    // isBad goes along so that the file store can judge the value it finds at the time of the
    // repair; the caller's own verdict may be out of date by then.
    file_.RepairSetting(app, section, key, fallback, isBad, value);
  }

 private:
  IniFileStore& file_;
  std::function<void()> change_;
};

using RepairRace = ScratchDirectory;

// Each case starts from Speed=x, which the reader takes for bad, and changes the file between that
// read and the repair. `after` is the whole file, so a repair that wrote back the text it first
// read would fail, as would one that mended a speed already good.
TEST_F(RepairRace, ASpeedRepairLeavesEverythingSavedSinceItsReadAndMendsOnlyAValueStillBad) {
  struct Case {
    const char* what;
    std::function<void(IniFileStore& other, const fs::path& file)> meanwhile;
    std::string after;
  };
  const Case cases[] = {
      {"a good speed saved meanwhile is kept",
       [](IniFileStore& other, const fs::path&) { other.SaveSetting("Quindle", "Tolvane", "Speed", "7"); },
       "; mine\n[Tolvane]\nSpeed=7\n[Else]\nk=v\n"},
      {"the frequencies saved meanwhile are kept, the speed still mended",
       [](IniFileStore& other, const fs::path&) { other.SaveSetting("Quindle", "Tolvane", "Freqs", "1234567"); },
       "; mine\n[Tolvane]\nSpeed=5\nFreqs=1234567\n[Else]\nk=v\n"},
      {"a file rewritten without the speed needs no repair",
       [](IniFileStore&, const fs::path& file) { WriteBytes(file, "[Else]\nk=w\n"); }, "[Else]\nk=w\n"},
      {"a file caught empty in the middle of another program's save is left to it",
       [](IniFileStore&, const fs::path& file) { WriteBytes(file, ""); }, ""},
      {"another bad speed is mended in its own bytes",
       [](IniFileStore&, const fs::path& file) { WriteBytes(file, "[Tolvane]\nSpeed = 12 ; mine\n"); },
       "[Tolvane]\nSpeed = 5 ; mine\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(File(), "; mine\n[Tolvane]\nSpeed=x\n[Else]\nk=v\n");
    // Two stores on one directory play two programs: the change goes through the other, or
    // straight into the file, while ReadSpeed is still running on the first.
    IniFileStore reader(dir_), other(dir_);
    ChangeAfterFirstRead racing(reader, [&] { c.meanwhile(other, File()); });
    // The result is 5 even where 7 was saved meanwhile: the repair spares the file, while the
    // value returned comes from the first read.
    EXPECT_EQ(ReadSpeed(racing), 5);  // the value it read was bad
    EXPECT_EQ(ReadBytes(File()), c.after);
  }
}

}  // namespace
}  // namespace tolvane::platform
