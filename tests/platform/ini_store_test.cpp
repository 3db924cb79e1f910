/*
 * Checks the INI file store through real files in a scratch directory: a test typically writes
 * exact bytes, makes a store on that directory, reads or saves a setting, then compares the whole
 * file and often the list of names beside it. That list shows whether a save left a temporary or a
 * copy behind. A save builds the new text in a temporary file and renames it into place, and a
 * hook called just before the rename lets tests stop it there. The last tests put the settings
 * readers on top of the store and check how the configuration directory is chosen.
 */
#include "platform/common/ini_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

#include "engine/settings.h"

namespace tolvane::platform {
namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

class IniStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device device;
    dir_ = fs::temp_directory_path() /
           ("tolvane-ini-" + std::to_string(device()) + "-" + std::to_string(device()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // One test takes the write permission from the directory; without it back, the files inside
    // could not be removed.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

  fs::path File() const { return dir_ / "Quindle.ini"; }
  std::string Speed(IniFileStore& store) {
    // The fallback is a text no test stores, which keeps a missing key apart from one with an
    // empty value.
    return store.GetSetting("Quindle", "Tolvane", "Speed", "<absent>");
  }

  fs::path dir_;
};

// ---- Round trip and the file's form ----

TEST_F(IniStoreTest, SavedValuesReadBackAndFormAPlainIniFile) {
  IniFileStore store(dir_);
  EXPECT_EQ(Speed(store), "<absent>");

  ASSERT_TRUE(store.TrySaveSetting("Quindle", "Tolvane", "Speed", "7")) << store.LastError();
  EXPECT_EQ(store.LastError(), "");
  ASSERT_TRUE(store.TrySaveSetting("Quindle", "Tolvane", "Freqs", "1234567"));
  // Speed is saved a second time after Freqs, yet stays the first line below: a key already there
  // is changed where it stands, not moved or added again.
  store.SaveSetting("Quindle", "Tolvane", "Speed", "3");

  EXPECT_EQ(ReadBytes(File()), "[Tolvane]\nSpeed=3\nFreqs=1234567\n");
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"Quindle.ini"}));

  IniFileStore fresh(dir_);
  EXPECT_EQ(Speed(fresh), "3");
  EXPECT_EQ(fresh.GetSetting("Quindle", "Tolvane", "Freqs", ""), "1234567");
  EXPECT_EQ(fresh.GetSetting("Quindle", "Tolvane", "Other", "dflt"), "dflt");
  EXPECT_EQ(fresh.GetSetting("Quindle", "Elsewhere", "Speed", "dflt"), "dflt");
  EXPECT_EQ(fresh.GetSetting("Other", "Tolvane", "Speed", "dflt"), "dflt");
}

TEST_F(IniStoreTest, ReadingFindsValuesAsWritten) {
  struct Case {
    std::string file;
    std::string speed;
  };
  // Section and key match in any case of letters, and blanks around names and values are dropped.
  // The first match wins, so Speed=4 then Speed=2 reads 4; only the first = splits a line, so "a
  // b=c" is a whole value. An empty value is returned as empty and does not give way to the
  // fallback.
  const Case cases[] = {
      {"[Tolvane]\nSpeed=4\n", "4"},
      {"[Tolvane]\r\nSpeed=4\r\n", "4"},
      {"[Tolvane]\nSpeed=4", "4"},
      {"  [ Tolvane ]  \n  Speed  =  4  \n", "4"},
      {"[tolvane]\nSPEED=4\n", "4"},
      {"[Tolvane] ; ours\nSpeed=4\n", "4"},
      {"\xEF\xBB\xBF[Tolvane]\nSpeed=4\n", "4"},
      {"[Other]\nSpeed=1\n[Tolvane]\nSpeed=4\n", "4"},
      {"[Tolvane]\nSpeed=4\n[Tolvane]\nSpeed=2\n", "4"},
      {"[Tolvane]\nSpeed=4\nSpeed=2\n", "4"},
      {"[Tolvane]\nSpeed=a b=c\n", "a b=c"},
      {"[Tolvane]\nSpeed=\n", ""},
      {"Speed=1\n[Tolvane]\n", "<absent>"},
      {"[Other]\nSpeed=1\n", "<absent>"},
      {"", "<absent>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    WriteBytes(File(), c.file);
    IniFileStore store(dir_);
    EXPECT_EQ(Speed(store), c.speed);
  }
}

TEST_F(IniStoreTest, SaveChangesOnlyTheSavedKeyAndKeepsEveryOtherByte) {
  struct Case {
    const char* what;
    std::string before;
    std::string key;
    std::string after;
  };
  // A save changes the first of duplicate keys, the same one a read finds. A new key goes straight
  // after the section's last key, or after its header. A new section is set off by one blank line:
  // after x=1 with no newline, one line feed ends that line and a second makes the blank; where a
  // blank line is already there, none is added. Added lines take the file's CRLF if it has it.
  const Case cases[] = {
      {"value replaced in place, spacing and neighbours kept",
       "; Quindle settings\n[Other]\nSpeed=1\n\n[Tolvane]\nSpeed = 3   \nFreqs=5555555\n# end\n",
       "Speed",
       "; Quindle settings\n[Other]\nSpeed=1\n\n[Tolvane]\nSpeed = 7   \nFreqs=5555555\n# end\n"},
      {"new key after the section's last key, before its trailing comment",
       "[Tolvane]\nFreqs=5555555\n; note\n\n[Next]\na=b\n", "Speed",
       "[Tolvane]\nFreqs=5555555\nSpeed=7\n; note\n\n[Next]\na=b\n"},
      {"new key in an empty section", "[Tolvane]\n[Next]\na=b\n", "Speed",
       "[Tolvane]\nSpeed=7\n[Next]\na=b\n"},
      {"new section after a file without a final newline", "[Other]\nx=1", "Speed",
       "[Other]\nx=1\n\n[Tolvane]\nSpeed=7\n"},
      {"new section after a blank line", "[Other]\nx=1\n\n", "Speed",
       "[Other]\nx=1\n\n[Tolvane]\nSpeed=7\n"},
      {"header alone at the end", "[Tolvane]", "Speed", "[Tolvane]\nSpeed=7\n"},
      {"CRLF file keeps CRLF", "[Tolvane]\r\nFreqs=5555555\r\n", "Speed",
       "[Tolvane]\r\nFreqs=5555555\r\nSpeed=7\r\n"},
      {"CRLF value replaced", "[Tolvane]\r\nSpeed=3\r\n", "Speed", "[Tolvane]\r\nSpeed=7\r\n"},
      {"other case kept", "[tolvane]\nspeed=3\n", "Speed", "[tolvane]\nspeed=7\n"},
      {"first of duplicates", "[Tolvane]\nSpeed=1\n[Tolvane]\nSpeed=2\n", "Speed",
       "[Tolvane]\nSpeed=7\n[Tolvane]\nSpeed=2\n"},
      {"byte order mark kept", "\xEF\xBB\xBF[Tolvane]\nSpeed=3\n", "Speed",
       "\xEF\xBB\xBF[Tolvane]\nSpeed=7\n"},
      {"empty value filled", "[Tolvane]\nSpeed=\n", "Speed", "[Tolvane]\nSpeed=7\n"},
      {"keys before any section and header comment kept", "top=1\n[Tolvane] ; ours\nSpeed=2\n",
       "Speed", "top=1\n[Tolvane] ; ours\nSpeed=7\n"},
      {"bytes outside ASCII elsewhere kept", "[Caf\xC3\xA9]\nname=\xFF\xFE\n[Tolvane]\nSpeed=1\n",
       "Speed", "[Caf\xC3\xA9]\nname=\xFF\xFE\n[Tolvane]\nSpeed=7\n"},
      {"text after the value belongs to it", "[Tolvane]\nSpeed = 7 ; x\n", "Speed", "[Tolvane]\nSpeed = 7\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(File(), c.before);
    IniFileStore store(dir_);
    ASSERT_TRUE(store.TrySaveSetting("Quindle", "Tolvane", c.key, "7")) << store.LastError();
    EXPECT_EQ(ReadBytes(File()), c.after);
    EXPECT_EQ(Names(dir_), (std::set<std::string>{"Quindle.ini"}));
  }
}

TEST_F(IniStoreTest, SaveKeepsTheFilesPermissions) {
  WriteBytes(File(), "[Tolvane]\nSpeed=3\n");
  // The save puts a new file in the old one's place, so the mode does not carry over by itself.
  // Owner-only read and write differs from what a new file usually gets, which makes a lost mode
  // show.
  fs::permissions(File(), fs::perms::owner_read | fs::perms::owner_write);
  IniFileStore store(dir_);
  ASSERT_TRUE(store.TrySaveSetting("Quindle", "Tolvane", "Speed", "7"));
  EXPECT_EQ(fs::status(File()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(IniStoreTest, SaveThroughASymbolicLinkUpdatesItsTarget) {
  fs::create_directories(dir_ / "dotfiles");
  const fs::path target = dir_ / "dotfiles" / "Quindle.ini";
  WriteBytes(target, "; mine\n[Tolvane]\nSpeed=3\n");
  std::error_code ec;
  fs::create_symlink(target, File(), ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();

  IniFileStore store(dir_);
  ASSERT_TRUE(store.TrySaveSetting("Quindle", "Tolvane", "Speed", "7")) << store.LastError();
  // Renaming over the link would turn it into a plain file and leave the target with the old
  // value, so the save has to replace the target itself.
  EXPECT_TRUE(fs::is_symlink(File()));
  EXPECT_EQ(ReadBytes(target), "; mine\n[Tolvane]\nSpeed=7\n");
  EXPECT_EQ(Names(dir_ / "dotfiles"), (std::set<std::string>{"Quindle.ini"}));
}

// ---- Files that cannot be read or parsed ----

const std::string kUnparseable[] = {
    "Speed",                                        // truncated before '='
    "[Tolvane]\nSpe",                               // truncated inside a key
    "[Tolv",                                        // truncated inside a header
    "[Tolvane]\nSpeed=3\r",                         // truncated inside a CRLF
    "[Tolvane]\nSpeed=3\ngarbage line\n",           // a line that is nothing
    "[Tolvane] junk\nSpeed=3\n",                    // text after a header
    "[Tolvane]\n=3\n",                              // no key
    std::string("[Tolvane]\nSpeed=3\n\0\x01\x02\xFF", 22),  // binary tail
    std::string("\x7F" "ELF\x02\x01\x01\0\0\0", 10),        // binary file
};

TEST_F(IniStoreTest, UnparseableFilesReadAsAbsentAndAreLeftAlone) {
  for (const std::string& bytes : kUnparseable) {
    SCOPED_TRACE(bytes);
    WriteBytes(File(), bytes);
    IniFileStore store(dir_);
    EXPECT_EQ(Speed(store), "<absent>");
    EXPECT_EQ(store.GetSetting("Quindle", "Tolvane", "Freqs", "5555555"), "5555555");
    EXPECT_EQ(ReadBytes(File()), bytes);
    EXPECT_EQ(Names(dir_), (std::set<std::string>{"Quindle.ini"}));
  }
}

TEST_F(IniStoreTest, SavingIntoAnUnparseableFileKeepsACopyOfItFirst) {
  for (const std::string& bytes : kUnparseable) {
    SCOPED_TRACE(bytes);
    // Clears the copy kept in the last round: with it still there the next one would get another
    // name, and Quindle.ini.broken would hold the earlier bytes. Names returns a finished set, so
    // removing files does not disturb the loop.
    for (const auto& name : Names(dir_)) fs::remove(dir_ / name);
    WriteBytes(File(), bytes);
    IniFileStore store(dir_);

    ASSERT_TRUE(store.TrySaveSetting("Quindle", "Tolvane", "Speed", "7")) << store.LastError();

    EXPECT_EQ(ReadBytes(dir_ / "Quindle.ini.broken"), bytes);
    EXPECT_EQ(ReadBytes(File()), "[Tolvane]\nSpeed=7\n");
    EXPECT_EQ(Speed(store), "7");
    ASSERT_TRUE(store.TrySaveSetting("Quindle", "Tolvane", "Freqs", "1234567"));
    EXPECT_EQ(Names(dir_), (std::set<std::string>{"Quindle.ini", "Quindle.ini.broken"}));
  }
}

TEST_F(IniStoreTest, EarlierCopiesOfBrokenFilesAreNeverOverwritten) {
  WriteBytes(dir_ / "Quindle.ini.broken", "first");
  WriteBytes(File(), "second");
  IniFileStore store(dir_);
  ASSERT_TRUE(store.TrySaveSetting("Quindle", "Tolvane", "Speed", "7"));
  // Written behind the back of the same store, which has to look at the file afresh on the next
  // save. The copies are numbered from -2, the plain name being the first.
  WriteBytes(File(), "third");
  ASSERT_TRUE(store.TrySaveSetting("Quindle", "Tolvane", "Speed", "8"));

  EXPECT_EQ(ReadBytes(dir_ / "Quindle.ini.broken"), "first");
  EXPECT_EQ(ReadBytes(dir_ / "Quindle.ini.broken-2"), "second");
  EXPECT_EQ(ReadBytes(dir_ / "Quindle.ini.broken-3"), "third");
  EXPECT_EQ(ReadBytes(File()), "[Tolvane]\nSpeed=8\n");
}

TEST_F(IniStoreTest, AFileThatCannotBeReadIsNeverReplaced) {
  // A directory under the file's name cannot be read, by anyone.
  fs::create_directories(File() / "inside");
  // This is not the unparseable case: no copy can be made of what cannot be read, so the save has
  // to give up instead of starting a fresh file.
  IniFileStore store(dir_);
  EXPECT_EQ(Speed(store), "<absent>");
  EXPECT_FALSE(store.TrySaveSetting("Quindle", "Tolvane", "Speed", "7"));
  EXPECT_NE(store.LastError(), "");
  EXPECT_TRUE(fs::is_directory(File() / "inside"));
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"Quindle.ini"}));
}

TEST_F(IniStoreTest, AFileWithoutReadPermissionReadsAsAbsentAndIsKept) {
  const std::string bytes = "[Tolvane]\nSpeed=3\n";
  WriteBytes(File(), bytes);
  fs::permissions(File(), fs::perms::none);
  // root may open the file whatever its mode, so the test finds out by trying. The permissions are
  // put back before the skip and before the last comparison, as ReadBytes would otherwise get
  // nothing.
  if (std::ifstream(File()).is_open()) {
    fs::permissions(File(), fs::perms::owner_all);
    GTEST_SKIP() << "permissions do not stop this user from reading";
  }
  IniFileStore store(dir_);
  EXPECT_EQ(Speed(store), "<absent>");
  EXPECT_FALSE(store.TrySaveSetting("Quindle", "Tolvane", "Speed", "7"));
  EXPECT_NE(store.LastError(), "");
  fs::permissions(File(), fs::perms::owner_all);
  EXPECT_EQ(ReadBytes(File()), bytes);
}

TEST_F(IniStoreTest, AnOversizedFileIsNeitherReadNorReplaced) {
  // 2u << 20 is 2,097,152 line feeds, each a valid empty line, so with the 18 bytes before them
  // the file would parse; its size alone has to stop both the read and the save.
  const std::string bytes = "[Tolvane]\nSpeed=3\n" + std::string(2u << 20, '\n');
  WriteBytes(File(), bytes);
  IniFileStore store(dir_);
  EXPECT_EQ(Speed(store), "<absent>");
  EXPECT_FALSE(store.TrySaveSetting("Quindle", "Tolvane", "Speed", "7"));
  EXPECT_EQ(ReadBytes(File()), bytes);
}

// ---- Failed and interrupted saves ----

TEST_F(IniStoreTest, ASaveInterruptedBeforeTheRenameLeavesTheOldFile) {
  const std::string old = "; keep\n[Tolvane]\nSpeed=3\n";
  WriteBytes(File(), old);
  IniFileStore store(dir_);
  // Stays empty if the hook is not called, and then the comparison below fails. The temporary is
  // read inside the hook because it is gone once the save returns.
  std::optional<std::string> pending;
  store.SetBeforeReplaceHook([&](const fs::path& temporary) {
    // A rename is one step only within a file system, so the temporary has to sit next to the file
    // it replaces.
    EXPECT_EQ(temporary.parent_path(), dir_);
    pending = ReadBytes(temporary);
    return false;
  });

  EXPECT_FALSE(store.TrySaveSetting("Quindle", "Tolvane", "Speed", "7"));

  EXPECT_EQ(pending, "; keep\n[Tolvane]\nSpeed=7\n");  // complete before the rename
  EXPECT_NE(store.LastError(), "");
  EXPECT_EQ(ReadBytes(File()), old);
  EXPECT_EQ(Speed(store), "3");
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"Quindle.ini"}));
}

TEST_F(IniStoreTest, AnExceptionBeforeTheRenameLeavesTheOldFile) {
  const std::string old = "[Tolvane]\nSpeed=3\n";
  WriteBytes(File(), old);
  IniFileStore store(dir_);
  store.SetBeforeReplaceHook([](const fs::path&) -> bool { throw std::runtime_error("crash"); });

  // The exception passes through SaveSetting to the caller; the temporary has to be cleaned up on
  // that way out too, or Names would list it.
  EXPECT_THROW(store.SaveSetting("Quindle", "Tolvane", "Speed", "7"), std::runtime_error);

  EXPECT_EQ(ReadBytes(File()), old);
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"Quindle.ini"}));
}

TEST_F(IniStoreTest, AnInterruptedFirstSaveCreatesNoFile) {
  IniFileStore store(dir_);
  store.SetBeforeReplaceHook([](const fs::path&) { return false; });
  EXPECT_FALSE(store.TrySaveSetting("Quindle", "Tolvane", "Speed", "7"));
  EXPECT_TRUE(Names(dir_).empty());
}

TEST_F(IniStoreTest, AMissingDirectoryIsCreated) {
  const fs::path nested = dir_ / "a" / "b" / "config";
  IniFileStore store(nested);
  ASSERT_TRUE(store.TrySaveSetting("Quindle", "Tolvane", "Speed", "7")) << store.LastError();
  EXPECT_EQ(ReadBytes(nested / "Quindle.ini"), "[Tolvane]\nSpeed=7\n");
}

TEST_F(IniStoreTest, ASaveThatCannotWriteSaysWhyAndLeavesNothing) {
  WriteBytes(dir_ / "plain-file", "x");
  IniFileStore store(dir_ / "plain-file" / "config");  // a directory that cannot exist
  store.SaveSetting("Quindle", "Tolvane", "Speed", "7");
  EXPECT_NE(store.LastError().find("directory"), std::string::npos) << store.LastError();
  EXPECT_EQ(Speed(store), "<absent>");
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"plain-file"}));

  // The next save that works clears the error.
  IniFileStore good(dir_);
  // The line feed makes this value unfit to store, which sets an error for the good save after it
  // to clear.
  good.SaveSetting("Quindle", "Tolvane", "Speed", "x\n");
  EXPECT_NE(good.LastError(), "");
  good.SaveSetting("Quindle", "Tolvane", "Speed", "7");
  EXPECT_EQ(good.LastError(), "");
}

TEST_F(IniStoreTest, ASaveIntoAReadOnlyDirectoryFailsCleanly) {
  const std::string old = "[Tolvane]\nSpeed=3\n";
  WriteBytes(File(), old);
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  if (std::ofstream(dir_ / "probe").is_open()) {
    fs::remove(dir_ / "probe");
    GTEST_SKIP() << "permissions do not stop this user from writing";
  }
  IniFileStore store(dir_);
  EXPECT_FALSE(store.TrySaveSetting("Quindle", "Tolvane", "Speed", "7"));
  EXPECT_NE(store.LastError(), "");
  EXPECT_EQ(ReadBytes(File()), old);
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"Quindle.ini"}));
}

TEST_F(IniStoreTest, NamesAndValuesThatCannotBeStoredAreRefused) {
  struct Case {
    std::string app, section, key, value;
  };
  // A ] would end the header early, an = in a key would move the split, a leading ; or [ would
  // make the line a comment or a header, outer blanks are trimmed on reading, and a line feed
  // would start a line of its own, such as a new section. Slashes and .. would lead the app name
  // to another path. The explicit length keeps the NUL in its string.
  const Case cases[] = {
      {"", "Tolvane", "Speed", "7"},          {"../Quindle", "Tolvane", "Speed", "7"},
      {"a/b", "Tolvane", "Speed", "7"},       {"..", "Tolvane", "Speed", "7"},
      {"Quindle", "", "Speed", "7"},          {"Quindle", "Tol]vane", "Speed", "7"},
      {"Quindle", "Tol\nvane", "Speed", "7"}, {"Quindle", "Tolvane", "", "7"},
      {"Quindle", "Tolvane", "Sp=eed", "7"},  {"Quindle", "Tolvane", ";Speed", "7"},
      {"Quindle", "Tolvane", "[Speed", "7"},  {"Quindle", "Tolvane", " Speed", "7"},
      {"Quindle", "Tolvane", "Speed", "7\n[Evil]"},
      {"Quindle", "Tolvane", "Speed", "7\r"},
      {"Quindle", "Tolvane", "Speed", std::string("7\0", 2)},
      {"Quindle", "Tolvane", "Speed", " 7"},
  };
  const std::string old = "[Tolvane]\nSpeed=3\n";
  WriteBytes(File(), old);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.app + "|" + c.section + "|" + c.key + "|" + c.value);
    IniFileStore store(dir_);
    EXPECT_FALSE(store.TrySaveSetting(c.app, c.section, c.key, c.value));
    EXPECT_NE(store.LastError(), "");
    // With valid names the read still finds the old 3, as only the value was refused; with an
    // unfit name it gives the fallback.
    EXPECT_EQ(store.GetSetting(c.app, c.section, c.key, "dflt"),
              c.app == "Quindle" && c.section == "Tolvane" && c.key == "Speed" ? "3" : "dflt");
  }
  EXPECT_EQ(ReadBytes(File()), old);
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"Quindle.ini"}));
}

TEST_F(IniStoreTest, AStoreWithoutADirectoryReadsNothingAndRefusesSaves) {
  // Braces are needed: in round brackets this would declare a function.
  IniFileStore store{fs::path()};
  EXPECT_EQ(Speed(store), "<absent>");
  EXPECT_FALSE(store.TrySaveSetting("Quindle", "Tolvane", "Speed", "7"));
  EXPECT_NE(store.LastError().find("HOME"), std::string::npos) << store.LastError();
}

// ---- With the settings readers ----

TEST_F(IniStoreTest, SpeedRepairRewritesOnlyTheSpeedLine) {
  WriteBytes(File(), "; mine\n[Tolvane]\nSpeed=0\nFreqs=12a4567\n[Else]\nk=v\n");
  IniFileStore store(dir_);
  // 0 is out of range and is replaced by 5 in the file. In 12a4567 the third character is no digit
  // and reads as 0, but reading the frequencies does not repair them, so that line stays.
  EXPECT_EQ(ReadSpeed(store), 5);
  EXPECT_EQ(ReadFrequencies(store), (FrequencyArray{1, 2, 0, 4, 5, 6, 7}));
  EXPECT_EQ(ReadBytes(File()), "; mine\n[Tolvane]\nSpeed=5\nFreqs=12a4567\n[Else]\nk=v\n");
}

TEST_F(IniStoreTest, SettingsWrittenThroughTheStoreReadBack) {
  IniFileStore store(dir_);
  WriteSettings(store, 9, {0, 0, 0, 0, 0, 0, 1});
  EXPECT_EQ(ReadBytes(File()), "[Tolvane]\nSpeed=9\nFreqs=0000001\n");
  EXPECT_EQ(ReadSpeed(store), 9);
  EXPECT_EQ(ReadFrequencies(store), (FrequencyArray{0, 0, 0, 0, 0, 0, 1}));
}

// ---- Where the file lives ----

TEST(IniStoreDirectoryTest, ConfigDirectoryFollowsXdgThenHome) {
  struct Case {
    const char* xdg;
    const char* home;
    fs::path expected;
  };
  // An XDG value counts only as an absolute path; unset, empty or relative, it gives way to HOME
  // with .config. HOME is held to the same rule, and with neither usable the result is the empty
  // path, with which a store refuses saves.
  const Case cases[] = {
      {"/x/conf", "/home/u", "/x/conf"},
      {nullptr, "/home/u", "/home/u/.config"},
      {"", "/home/u", "/home/u/.config"},
      {"relative/conf", "/home/u", "/home/u/.config"},
      {"/x/conf", nullptr, "/x/conf"},
      {nullptr, nullptr, ""},
      {"", "", ""},
      {nullptr, "relative-home", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.xdg ? c.xdg : "<unset>") + " " + (c.home ? c.home : "<unset>"));
    EXPECT_EQ(ConfigDirectoryFrom(c.xdg, c.home), c.expected);
  }
}

#ifndef _WIN32
// Sets an environment variable for one scope, then puts the old value back.
class ScopedEnv {
 public:
  // The old value is copied before setenv, which may invalidate the pointer getenv gave. A null
  // value unsets the variable.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // An empty old_ means the variable was unset, and unsetting it again is not the same as setting
  // it to an empty text.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(IniStoreDirectoryTest, UserConfigDirectoryReadsTheEnvironment) {
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "/x/conf");
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(UserConfigDirectory(), fs::path("/x/conf"));
    // A store made without a directory takes the user's configuration directory; FileFor adds the
    // app name and .ini.
    EXPECT_EQ(IniFileStore().FileFor("Quindle"), fs::path("/x/conf/Quindle.ini"));
  }
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(UserConfigDirectory(), fs::path("/home/u/.config"));
  }
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    EXPECT_EQ(UserConfigDirectory(), fs::path());
  }
}
#endif

}  // namespace
}  // namespace tolvane::platform
