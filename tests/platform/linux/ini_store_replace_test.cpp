// The settings file against other programs and other users: a repair racing a newer save, saves
// by root in a user's directory, and saves cut short by a full disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include "engine/settings.h"
#include "platform/linux/ini_store.h"

namespace tolvane::platform {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR and LF bytes as they are. A path that cannot be opened gives an empty
// string, so a comparison with "" alone does not prove that the file exists.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The unnamed stream is destroyed at the end of the statement, which flushes and closes it, so the
// bytes are in the file before the next step reads them. Truncating an existing file keeps its
// owner and mode.
void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Gives each test its own directory under the system's temporary one. Two random numbers in the
// name keep test processes that run side by side out of each other's files. The aliases further
// down reuse this fixture under other suite names.
class ScratchDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device device;
    dir_ = fs::temp_directory_path() /
           ("tolvane-replace-" + std::to_string(device()) + "-" + std::to_string(device()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // With an error code, remove_all reports a failure there instead of throwing, so a cleanup
    // that fails does not turn a passed test into a failed one.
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
  // Keeps a reference to the store, so the store must outlive this wrapper. The change is moved in
  // and may hold references to the test's locals.
  ChangeAfterFirstRead(IniFileStore& file, std::function<void()> change)
      : file_(file), change_(std::move(change)) {}

  std::string GetSetting(const std::string& app, const std::string& section, const std::string& key,
                         const std::string& fallback) override {
    std::string value = file_.GetSetting(app, section, key, fallback);
    // The exchange empties change_ before the change runs, so a second read runs nothing. The
    // value was fetched one line earlier, so the caller gets the old value while the file already
    // holds the new bytes.
    if (change_) std::exchange(change_, {})();
    return value;
  }
  void SaveSetting(const std::string& app, const std::string& section, const std::string& key,
                   const std::string& value) override {
    file_.SaveSetting(app, section, key, value);
  }
  // Forwarded unchanged, so the real store has to judge the file as it is now. The value the
  // reader found bad may be gone by then, and isBad lets the store test the current one.
  void RepairSetting(const std::string& app, const std::string& section, const std::string& key,
                     const std::string& fallback, const SettingCheck& isBad,
                     const std::string& value) override {
    file_.RepairSetting(app, section, key, fallback, isBad, value);
  }

 private:
  IniFileStore& file_;
  std::function<void()> change_;
};

using RepairRace = ScratchDirectory;

// Each round starts with Speed=x. ReadSpeed gets x, the change runs, and then the repair meets the
// changed file. With Speed=7 saved in between, the repair must leave 7 alone, although ReadSpeed
// still returns 5 for the x it saw.
TEST_F(RepairRace, ASpeedRepairLeavesEverythingSavedSinceItsReadAndMendsOnlyAValueStillBad) {
  struct Case {
    const char* what;
    // Gets a second store for changes made by a proper save, and the bare path for changes made by
    // a program that writes the file its own way.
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
    // Two separate stores on one directory, so neither can learn of the other's save except
    // through the file.
    IniFileStore reader(dir_), other(dir_);
    ChangeAfterFirstRead racing(reader, [&] { c.meanwhile(other, File()); });
    EXPECT_EQ(ReadSpeed(racing), 5);  // the value it read was bad
    EXPECT_EQ(ReadBytes(File()), c.after);
  }
}

#ifndef _WIN32
// ---- Owners and limits, in child processes ----

// Users that exist on no system we run on as real people: nobody and its neighbours.
constexpr uid_t kUser = 65534, kOtherUser = 65533;
constexpr gid_t kGroup = 65534, kOtherGroup = 65533;

// Runs `job` in a child process after `prepare` and hands back the text it returned, or what
// went wrong with the child.
std::string InChild(const std::function<bool()>& prepare, const std::function<std::string()>& job) {
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    const std::string text = prepare() ? job() : "the child could not be prepared";
    [[maybe_unused]] const auto written = write(out[1], text.data(), text.size());
    // Ends the child at once. Returning would run the rest of the test a second time, and a normal
    // exit would flush output buffers copied from the parent and print their text twice.
    _exit(0);
  }
  // The parent's copy of the write end has to go first. While it is open the pipe never reports
  // its end, and the read loop below would wait forever.
  close(out[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // The prefix keeps a half-finished answer from passing: a child that wrote "saved" and then
  // crashed yields "the child died: saved", which no longer equals "saved".
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child died: " + text;
  return text;
}

// The order matters. Dropping the extra groups and changing the group both need root, and setuid
// gives root up for good, so it comes last. Without setgroups the child would keep root's extra
// groups and could pass group checks it should fail.
bool BecomeUser(uid_t uid, gid_t gid) {
  return setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0;
}

// Owner, group and mode are compared as one value, so a single EXPECT_EQ catches a save that keeps
// two of them and loses the third.
struct Owner {
  uid_t uid;
  gid_t gid;
  fs::perms mode;
  bool operator==(const Owner&) const = default;
};
// GoogleTest finds this by name when a comparison fails. The mode is printed in octal, as in
// 65534:65534 mode 600, and the stream is set back to decimal for whatever is printed next.
void PrintTo(const Owner& o, std::ostream* out) {
  *out << o.uid << ":" << o.gid << " mode " << std::oct << static_cast<unsigned>(o.mode) << std::dec;
}

// Both calls follow symbolic links, so for a link the answer describes its target. The mask keeps
// the permission bits and drops everything else.
Owner OwnerOf(const fs::path& file) {
  struct stat st {};
  stat(file.c_str(), &st);
  return {st.st_uid, st.st_gid, fs::status(file).permissions() & fs::perms::mask};
}

// Needs root for the chown. A failed ASSERT leaves this helper alone, not the test that called it:
// the failure is recorded and the test goes on.
void GiveTo(const fs::path& file, const Owner& owner) {
  ASSERT_EQ(chown(file.c_str(), owner.uid, owner.gid), 0) << file;
  fs::permissions(file, owner.mode);
}

// In octal, kRw is 0600, kRwR adds group read for 0640, and kAllRw adds the remaining read and
// write bits for 0666.
constexpr fs::perms kRw = fs::perms::owner_read | fs::perms::owner_write;
constexpr fs::perms kRwR = kRw | fs::perms::group_read;
constexpr fs::perms kAllRw = kRwR | fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;

// The files in a directory, lock files included: there should be none.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

using OtherUsers = ScratchDirectory;

// Root (the CI's user) makes files of other users; as anyone else these cases cannot be set up.
#define REQUIRE_ROOT()                                                                     \
  if (geteuid() != 0) FAIL() << "run as root: only root can make the files of other users " \
                                "these cases need (CI runs the suite as root)"

// A save puts a new file in the old one's place, and a file made by root belongs to root unless it
// is handed over. Each case therefore checks the owner after root's save, then saves again as that
// owner. The first three cases also go through a repair, since x is a bad speed; the last has no
// speed to repair.
TEST_F(OtherUsers, RootsSavesKeepTheOwnerGroupAndModeOfTheFileAndItsOwnerCanSaveAfterwards) {
  REQUIRE_ROOT();
  struct Case {
    const char* what;
    Owner owner;
    std::string bytes;
  };
  const Case cases[] = {
      {"another user's file", {kUser, kGroup, kRw}, "[Tolvane]\nSpeed=x\n"},
      {"another user's file shared with a group", {kUser, kOtherGroup, kRwR}, "[Tolvane]\nSpeed=x\n"},
      {"root's own file shared with a group", {0, kGroup, kRwR}, "[Tolvane]\nSpeed=x\n"},
      {"another user's file that holds no settings", {kUser, kGroup, kRw}, "garbage line\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Also removes a .broken copy from the round before, so the exists check below speaks of this
    // case alone.
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove(entry.path());
    // The folder goes to the case's owner too, because the owner's later save has to create and
    // rename files in it.
    ASSERT_EQ(chown(dir_.c_str(), c.owner.uid, c.owner.gid), 0);
    WriteBytes(File(), c.bytes);
    GiveTo(File(), c.owner);

    std::vector<std::string> lines;
    IniFileStore store(dir_, [&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(ReadSpeed(store), 5);  // repairs a bad speed
    ASSERT_TRUE(store.TrySaveSetting("Quindle", "Tolvane", "Freqs", "1234567")) << store.LastError();
    // The message is built only when the check fails, that is when there is a line, so front() is
    // not called on an empty vector.
    EXPECT_TRUE(lines.empty()) << lines.front();

    EXPECT_EQ(OwnerOf(File()), c.owner);
    // Expected for the file that holds no settings: its old bytes are set aside before the save,
    // and that copy has to belong to the same owner as the file.
    if (fs::exists(dir_ / "Quindle.ini.broken")) {
      EXPECT_EQ(OwnerOf(dir_ / "Quindle.ini.broken"), c.owner);
      EXPECT_EQ(ReadBytes(dir_ / "Quindle.ini.broken"), c.bytes);
    }
    // Root's own file has no other owner to save as, so the second half is skipped.
    if (c.owner.uid == 0) continue;
    const std::string saved = InChild([&] { return BecomeUser(c.owner.uid, c.owner.gid); }, [&] {
      IniFileStore own(dir_);
      return own.TrySaveSetting("Quindle", "Tolvane", "Speed", "7") ? "saved" : own.LastError();
    });
    EXPECT_EQ(saved, "saved");
    EXPECT_EQ(IniFileStore(dir_).GetSetting("Quindle", "Tolvane", "Speed", ""), "7");
  }
}

// The saver is user 65534 in group 65534 with no extra groups. In the first case the file is
// another user's; in the second it is the saver's own, but in group 65533, which an ordinary user
// outside that group cannot give to a new file. Either way the save must be refused, not change
// the ownership.
TEST_F(OtherUsers, AFileWhoseOwnerOrGroupASaveCannotKeepIsLeftAloneWithOneLine) {
  REQUIRE_ROOT();
  struct Case {
    const char* what;
    Owner owner;  // writable by everyone, so only the owner stands in the way
    const char* says;
  };
  const Case cases[] = {
      {"another user's file", {kOtherUser, kOtherGroup, kAllRw}, "belongs to user 65533"},
      {"the user's own file in a group the user is not in", {kUser, kOtherGroup, kAllRw},
       "owner and group"},
  };
  const std::string bytes = "; mine\n[Tolvane]\nSpeed=x\n";
  // The saver owns the folder and could create files there, so a refusal can come only from the
  // file's own owner or group.
  ASSERT_EQ(chown(dir_.c_str(), kUser, kGroup), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(File(), bytes);
    GiveTo(File(), c.owner);
    const std::string said = InChild([] { return BecomeUser(kUser, kGroup); }, [&] {
      std::vector<std::string> lines;
      IniFileStore store(dir_, [&](const std::string& line) { lines.push_back(line); });
      // The bad speed x makes this read attempt a repair, and the refusal of that repair is what
      // the callback receives. The returned number does not matter here.
      ReadSpeed(store);
      return lines.size() == 1 ? lines.front() : std::to_string(lines.size()) + " lines";
    });
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    // One callback call could still carry two lines of text, so the line itself is checked for a
    // newline.
    EXPECT_EQ(said.find('\n'), std::string::npos) << said;
    EXPECT_EQ(ReadBytes(File()), bytes);
    EXPECT_EQ(OwnerOf(File()), c.owner);
    EXPECT_EQ(Names(dir_), std::vector<std::string>{"Quindle.ini"});
  }
}

// ---- Root in a user's folder ----

mode_t Umask() {
  // The mask can be read only by setting it, so it is set to 0 and put straight back. Files
  // created by another thread between the two calls would get no mask at all.
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// What a user's own save of a new file gives it.
fs::perms UsersNewFileMode() { return static_cast<fs::perms>(0666 & ~Umask()); }

// One line that names why, and no raw control byte.
std::string OneLine(const std::vector<std::string>& lines) {
  return lines.size() == 1 ? lines.front() : std::to_string(lines.size()) + " lines";
}

// Root saves in a folder tree that a user owns. Each case arranges one thing at the settings path,
// reads and saves as root, and then checks whether the save was refused for the stated reason or
// left files that the user owns and can save again. Whatever lies in elsewhere must stay free of
// new files.
TEST_F(OtherUsers, RootInAUsersFolderFollowsOnlyTheUsersLinksAndWhatItMakesThereIsTheUsers) {
  REQUIRE_ROOT();
  const fs::path home = dir_ / "home", elsewhere = dir_ / "elsewhere";
  const std::string secret = "[Tolvane]\nSpeed=9\n", mine = "; mine\n[Tolvane]\nSpeed=3\n";
  const Owner user{kUser, kGroup, kRw};
  struct Case {
    const char* what;
    fs::path config;                           // the store's directory, under home
    std::function<void(const fs::path&)> arrange;  // given the settings file
    const char* says;                          // nullptr: the save goes through
    std::vector<std::string> left;             // what the config directory holds afterwards
  };
  const Case cases[] = {
      {"a link to another owner's file is not followed", home / ".config",
       [&](const fs::path& file) {
         WriteBytes(elsewhere / "secret", secret);
         GiveTo(elsewhere / "secret", {0, 0, kRw});
         // The link takes the settings file's own name. Listing the folder does not follow it, so
         // it counts as the "Quindle.ini" expected there afterwards.
         fs::create_symlink(elsewhere / "secret", file);
       },
       "which belongs to user 0", {"Quindle.ini"}},
      {"a link to the user's own file elsewhere is followed", home / ".config",
       [&](const fs::path& file) {
         WriteBytes(elsewhere / "mine.ini", mine);
         GiveTo(elsewhere / "mine.ini", user);
         fs::create_symlink(elsewhere / "mine.ini", file);
       },
       nullptr, {"Quindle.ini"}},
      {"a new file", home / ".config", [](const fs::path&) {}, nullptr, {"Quindle.ini"}},
      {"a settings folder that links to another owner's folder is not followed", home / "linked",
       [&](const fs::path& file) {
         fs::create_directory(elsewhere / "roots");
         GiveTo(elsewhere / "roots", {0, 0, fs::perms(0755)});
         // The parent path is home/linked, which the setup leaves absent so that the link can take
         // the name. Listing that path later lists roots itself, which must still be empty.
         fs::create_directory_symlink(elsewhere / "roots", file.parent_path());
       },
       "which belongs to user 0", {}},
      {"a new folder", home / "xdg" / "config", [](const fs::path&) {}, nullptr, {"Quindle.ini"}},
      {"a FIFO is refused", home / ".config",
       [](const fs::path& file) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }, "not a regular file",
       {"Quindle.ini"}},
      {"a directory is refused", home / ".config", [](const fs::path& file) { fs::create_directory(file); },
       "not a regular file", {"Quindle.ini"}},
      {"a file too large for settings is refused", home / ".config",
       [](const fs::path& file) { WriteBytes(file, std::string(2 << 20, 'x')); }, "too large",
       {"Quindle.ini"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing a tree removes a link in it, not what the link points to, so elsewhere is cleared
    // separately.
    fs::remove_all(home);
    fs::remove_all(elsewhere);
    fs::create_directories(home / ".config");
    fs::create_directories(elsewhere);
    // Root has just created these folders, so they are handed to the user, who could not save in
    // them otherwise.
    for (const fs::path& d : {home, home / ".config", elsewhere}) GiveTo(d, {kUser, kGroup, fs::perms(0755)});
    const fs::path file = c.config / "Quindle.ini";
    c.arrange(file);

    std::vector<std::string> lines;
    IniFileStore store(c.config, [&](const std::string& line) { lines.push_back(line); });
    const std::string read = store.GetSetting("Quindle", "Tolvane", "Speed", "");
    // Picks the two cases with a link to root's things. In the first, following the link would
    // read 9 from the secret file.
    if (c.says && std::string(c.says).find("belongs") != std::string::npos) {
      EXPECT_EQ(read, "") << "root read through a link it must not follow";
    }
    const bool saved = store.TrySaveSettings("Quindle", "Tolvane", {{"Speed", "7"}, {"Freqs", "1234567"}});
    // The reason for a failed save is added to what the callback got. Exactly one line in total
    // then means that neither the read nor the save reported anything else.
    if (!saved) lines.push_back(store.LastError());
    EXPECT_EQ(saved, c.says == nullptr) << OneLine(lines);
    EXPECT_EQ(Names(c.config), c.left);
    if (c.says) {
      EXPECT_NE(OneLine(lines).find(c.says), std::string::npos) << OneLine(lines);
    } else {
      EXPECT_TRUE(lines.empty()) << OneLine(lines);
      const fs::path saved_to = fs::canonical(file);
      // The linked file existed with mode 0600 and must keep it. A file made by root's save gets
      // the mode that the user's own save would give it.
      EXPECT_EQ(OwnerOf(saved_to), (Owner{kUser, kGroup, fs::is_symlink(file) ? kRw : UsersNewFileMode()}));
      // Walks up from the settings folder and stops before home. For home/xdg/config it checks
      // config and then xdg, both made by the save. The folder must lie below home, since the
      // parent of the root is the root again and the loop would not end.
      for (fs::path d = c.config; d != home; d = d.parent_path())
        EXPECT_EQ(OwnerOf(d), (Owner{kUser, kGroup, static_cast<fs::perms>(0777 & ~Umask())})) << d;
      // The user's own saves go on where root's left off.
      const std::string own = InChild([] { return BecomeUser(kUser, kGroup); }, [&] {
        IniFileStore theirs(c.config);
        return theirs.TrySaveSetting("Quindle", "Tolvane", "Speed", "2") ? "saved" : theirs.LastError();
      });
      EXPECT_EQ(own, "saved");
    }
    // Beside a link's target nothing was made either.
    EXPECT_EQ(ReadBytes(elsewhere / "secret"), fs::exists(elsewhere / "secret") ? secret : "");
    // A case puts at most one entry here, so a second would be a temporary or lock file left
    // beside a link's target.
    const std::vector<std::string> beside = Names(elsewhere);
    EXPECT_LE(beside.size(), 1u) << beside.back();
    if (fs::exists(elsewhere / "roots")) {
      EXPECT_EQ(Names(elsewhere / "roots"), std::vector<std::string>{});
    }
  }
}

// Here the saver could create files in the folder, which has mode 0777, so only the file's owner
// stands against the save. The refusal has to leave no temporary behind, and its reason comes from
// LastError, as no callback is given.
TEST_F(OtherUsers, ARefusedSaveOfAnotherUsersFileLeavesNothingBesideIt) {
  REQUIRE_ROOT();
  ASSERT_EQ(chown(dir_.c_str(), kOtherUser, kOtherGroup), 0);
  fs::permissions(dir_, fs::perms::all);  // anyone may make files here
  WriteBytes(File(), "[Tolvane]\nSpeed=x\n");
  GiveTo(File(), {kOtherUser, kOtherGroup, kAllRw});
  const std::string said = InChild([] { return BecomeUser(kUser, kGroup); }, [&] {
    IniFileStore store(dir_);
    return store.TrySaveSetting("Quindle", "Tolvane", "Speed", "7") ? "saved" : store.LastError();
  });
  EXPECT_NE(said.find("belongs to user 65533"), std::string::npos) << said;
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"Quindle.ini"});
}

// A reader tidies what a killed save left, and never touches the temporary of a save that runs.
TEST_F(OtherUsers, ReadersRemoveADeadSavesTemporaryAndKeepALiveOnes) {
  REQUIRE_ROOT();
  ASSERT_EQ(chown(dir_.c_str(), kUser, kGroup), 0);
  WriteBytes(File(), "[Tolvane]\nSpeed=3\n");
  GiveTo(File(), {kUser, kGroup, kRw});
  const fs::path stale = dir_ / "Quindle.ini.tmp-00c0ffee12345678";
  WriteBytes(stale, "[Tolvane]\nSpeed=4\n");
  EXPECT_EQ(IniFileStore(dir_).GetSetting("Quindle", "Tolvane", "Speed", ""), "3");
  EXPECT_FALSE(fs::exists(stale)) << "a killed save's temporary outlived a reader";

  // The user's save stops between its temporary and its rename until told to go on.
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  // InChild would wait for the child to finish, but this test has to act while the save is half
  // done.
  const pid_t saver = fork();
  if (saver == 0) {
    if (!BecomeUser(kUser, kGroup)) _exit(3);
    IniFileStore store(dir_);
    // Runs when the temporary is written and the rename is still to come. A pipe call that does
    // not move its one byte makes the hook return false, which stops the save.
    store.SetBeforeReplaceHook([&](const fs::path&) {
      char byte = 0;
      return write(ready[1], "r", 1) == 1 && read(go[0], &byte, 1) == 1;
    });
    _exit(store.TrySaveSetting("Quindle", "Tolvane", "Speed", "7") ? 0 : 1);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  // Listed before the read, so the list afterwards shows whether the reader removed anything. It
  // should hold two names, the settings file and the temporary.
  std::vector<std::string> during = Names(dir_);
  EXPECT_EQ(IniFileStore(dir_).GetSetting("Quindle", "Tolvane", "Speed", ""), "3");
  EXPECT_EQ(Names(dir_), during) << "a reader removed the temporary of a save still running";
  EXPECT_EQ(during.size(), 2u);
  ASSERT_EQ(write(go[1], "g", 1), 1);
  int status = 0;
  waitpid(saver, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The rename turned the temporary into the settings file, so one name is left.
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"Quindle.ini"});
  EXPECT_EQ(IniFileStore(dir_).GetSetting("Quindle", "Tolvane", "Speed", ""), "7");
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
}

using InterruptedSave = ScratchDirectory;

// A disk that fills up, cut at every interesting place of the new file: no hook, the save as the
// program makes it, so a save that writes the real file in place cannot pass.
TEST_F(InterruptedSave, ASaveCutShortByTheFileSizeLimitLeavesTheOldFileByteForByteAndNoTemporary) {
  const std::string old = "; mine\n[Tolvane]\nSpeed=3\n[Else]\nk=v\n";
  const std::string saved = "; mine\n[Tolvane]\nSpeed=3\nFreqs=1234567\n[Else]\nk=v\n";
  // The new file has 50 bytes: 7 for the comment, 10 for the header, 8 for Speed, 14 for Freqs and
  // 11 for the Else section. The limits are therefore 0, 25, 49 and 50, and 25 falls exactly
  // before the Freqs line.
  const rlim_t full = saved.size();
  struct Case {
    const char* what;
    rlim_t limit;
    bool saves;
  };
  const Case cases[] = {
      {"no byte may be written", 0, false},
      {"half the new file", full / 2, false},
      {"one byte short", full - 1, false},
      {"room for all of it", full, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove(entry.path());
    WriteBytes(File(), old);
    const std::string said = InChild(
        [&] {
          const rlimit limit{c.limit, c.limit};
          // A write past the limit sends SIGXFSZ, which kills the process by default. Ignored, it
          // lets the write fail with an error that the store can report. The limit applies to
          // files and not to pipes, so the child can answer even with a limit of 0.
          return std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR && setrlimit(RLIMIT_FSIZE, &limit) == 0;
        },
        [&] {
          IniFileStore store(dir_);
          return store.TrySaveSetting("Quindle", "Tolvane", "Freqs", "1234567") ? "saved" : store.LastError();
        });
    EXPECT_EQ(said == "saved", c.saves) << said;
    // The old file has 36 bytes, so a store that wrote in place would have cut it or mixed it with
    // new text under the three smaller limits.
    EXPECT_EQ(ReadBytes(File()), c.saves ? saved : old);
    EXPECT_EQ(Names(dir_), std::vector<std::string>{"Quindle.ini"});
  }
}

#endif

}  // namespace
}  // namespace tolvane::platform
