/*
 * Drives the INI settings store through its public calls and compares the bytes it leaves on disk
 * with literal text. The typical test writes a file into a fresh directory, opens a store on it,
 * reads or saves a value, and then checks both the content and the names in the directory, so
 * stray temporaries and lock files show up. A hook that runs after the new content is written to a
 * temporary and before the rename lets tests inspect that content, stop the save there or start a
 * rival one. Later tests go through the speed and frequency readers, and the last ones check how
 * the settings directory is chosen.
 */
#include "platform/linux/ini_store.h"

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
#include <thread>
#include <atomic>
#include <chrono>
#include <vector>

#include "engine/settings.h"

namespace tolvane::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncating an existing file keeps its mode, so a test that writes the same path again inherits
// the permissions set before.
void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The files in a directory: saves leave nothing beside the settings, not even a lock file.
std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// The callers are compiled out on Windows, where the function would otherwise raise an unused
// warning.
[[maybe_unused]] fs::perms ModeOf(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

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
    // A test may have taken write permission from the directory, and entries cannot be removed
    // without it. The owner's bits are added back first, and errors go to ec instead of being
    // thrown.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

  fs::path File() const { return dir_ / "Quindle.ini"; }
  // The fallback is a text that no test file holds, so a missing key gives "<absent>" while a key
  // with an empty value gives "".
  std::string Speed(IniFileStore& store) {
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
  store.SaveSetting("Quindle", "Tolvane", "Speed", "3");

  EXPECT_EQ(ReadBytes(File()), "[Tolvane]\nSpeed=3\nFreqs=1234567\n");
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"Quindle.ini"}));

  // A second store knows nothing of the first one's calls, so its answers come from the file.
  IniFileStore fresh(dir_);
  EXPECT_EQ(Speed(fresh), "3");
  EXPECT_EQ(fresh.GetSetting("Quindle", "Tolvane", "Freqs", ""), "1234567");
  EXPECT_EQ(fresh.GetSetting("Quindle", "Tolvane", "Other", "dflt"), "dflt");
  EXPECT_EQ(fresh.GetSetting("Quindle", "Elsewhere", "Speed", "dflt"), "dflt");
  // The application name picks the file. "Other" means Other.ini, which does not exist here, so
  // the fallback comes back although the section and key match.
  EXPECT_EQ(fresh.GetSetting("Other", "Tolvane", "Speed", "dflt"), "dflt");
}

// The table fixes the reading rules. Names match in any case, the first of several equal keys
// wins, and LF, CRLF and a lone CR all end a line. A ; or # starts a comment only after white
// space: 7;8 is kept whole, while "a#b ;c" gives "a#b". A key that stands before any section
// belongs to none.
TEST_F(IniStoreTest, ReadingFindsValuesAsWritten) {
  struct Case {
    std::string file;
    std::string speed;
  };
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
      {"[Tolvane]\nSpeed=7 ; mine\n", "7"},
      {"[Tolvane]\nSpeed=7\t# mine\n", "7"},
      {"[Tolvane]\nSpeed= ; nothing\n", ""},
      {"[Tolvane]\nSpeed=7;8\n", "7;8"},
      {"[Tolvane]\nSpeed=a#b ;c\n", "a#b"},
      {"[Tolvane]\rSpeed=4\rFreqs=1\r", "4"},
      {"[Tolvane]\r\nSpeed=4\r", "4"},
      {"[Tolvane] junk\nSpeed=4\n", "4"},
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

// Every case saves 7 and compares the whole file, so a changed blank or comment anywhere fails it.
// An existing value is swapped within its line: "Speed = 3   " becomes "Speed = 7   " with its
// three trailing spaces.
TEST_F(IniStoreTest, SaveChangesOnlyTheSavedKeyAndKeepsEveryOtherByte) {
  struct Case {
    const char* what;
    std::string before;
    std::string key;
    std::string after;
  };
  // A new key goes after the section's last key, and a new section gets one blank line before it
  // unless there already is one. A new line copies the end of the line before it. In the last case
  // that is CRLF; a lone CR would join with the LF that follows and swallow the blank line.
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
      {"inline comment kept", "[Tolvane]\nSpeed = 3 ; mine\n", "Speed",
       "[Tolvane]\nSpeed = 7 ; mine\n"},
      {"empty value before an inline comment", "[Tolvane]\nSpeed= ; mine\nFreqs=\t# x\n", "Speed",
       "[Tolvane]\nSpeed=7 ; mine\nFreqs=\t# x\n"},
      {"lines that are not settings kept byte for byte",
       "[Tolvane]\nno equals sign\n\x1b[1m\n[unclosed\na\0b=c\n=3\nSpeed=3\n"s,
       "Speed",
       "[Tolvane]\nno equals sign\n\x1b[1m\n[unclosed\na\0b=c\n=3\nSpeed=7\n"s},
      {"lone CR line ends kept", "[Tolvane]\rFreqs=1\r", "Speed", "[Tolvane]\rFreqs=1\rSpeed=7\r"},
      {"a new line ends as the line before it, so no blank line after it merges into it",
       "[Tolvane]\rFreqs=1\r\n\n[Next]\n", "Speed", "[Tolvane]\rFreqs=1\r\nSpeed=7\r\n\n[Next]\n"},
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
  // Mode 0600 is narrower than what a common umask such as 022 gives a new file, namely 0644. A
  // save that forgot to carry the mode over would therefore be noticed.
  fs::permissions(File(), fs::perms::owner_read | fs::perms::owner_write);
  IniFileStore store(dir_);
  ASSERT_TRUE(store.TrySaveSetting("Quindle", "Tolvane", "Speed", "7"));
  EXPECT_EQ(fs::status(File()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// The link sits in one folder and the file in another. The new content has to replace the file at
// the far end, with no leftovers beside it.
TEST_F(IniStoreTest, SaveThroughASymbolicLinkUpdatesItsTarget) {
  fs::create_directories(dir_ / "dotfiles");
  const fs::path target = dir_ / "dotfiles" / "Quindle.ini";
  WriteBytes(target, "; mine\n[Tolvane]\nSpeed=3\n");
  std::error_code ec;
  fs::create_symlink(target, File(), ec);
  // Some systems or users cannot create links, and the test has nothing to check there.
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();

  IniFileStore store(dir_);
  ASSERT_TRUE(store.TrySaveSetting("Quindle", "Tolvane", "Speed", "7")) << store.LastError();
  // A rename onto the link's own path would replace the link with a plain file and leave the
  // target old. This check and the next one catch both halves of that.
  EXPECT_TRUE(fs::is_symlink(File()));
  EXPECT_EQ(ReadBytes(target), "; mine\n[Tolvane]\nSpeed=7\n");
  EXPECT_EQ(Names(dir_ / "dotfiles"), (std::set<std::string>{"Quindle.ini"}));
}

// ---- Files that cannot be read or parsed ----

// Files with nothing of an INI file in them: not one section, key or comment line.
const std::string kNoSettings[] = {
    "Speed",                                  // truncated before '='
    "[Tolv",                                  // truncated inside a header
    "garbage line\n",                         // a line that is nothing
    "\x7F" "ELF\x02\x01\x01\0\0\0"s,          // binary file
    "\x1b[2J\r\x01\x02\n\n"s,                 // control bytes only
};

// Reading must not create the .broken copy or rewrite anything; setting a file aside belongs to
// saving. The samples include NUL bytes, so they are compared as whole strings with their length.
TEST_F(IniStoreTest, FilesWithoutSettingsReadAsAbsentAndAreLeftAlone) {
  for (const std::string& bytes : kNoSettings) {
    SCOPED_TRACE(bytes);
    WriteBytes(File(), bytes);
    IniFileStore store(dir_);
    EXPECT_EQ(Speed(store), "<absent>");
    EXPECT_EQ(store.GetSetting("Quindle", "Tolvane", "Freqs", "5555555"), "5555555");
    EXPECT_EQ(ReadBytes(File()), bytes);
    EXPECT_EQ(Names(dir_), (std::set<std::string>{"Quindle.ini"}));
  }
}

// The unusable file is set aside as Quindle.ini.broken, and the new file starts from nothing: no
// old byte is carried into it. Mode 0600 has to appear on both, so that the copy is no easier to
// read than the original was.
TEST_F(IniStoreTest, SavingIntoAFileWithoutSettingsKeepsACopyOfItWithItsModeFirst) {
  for (const std::string& bytes : kNoSettings) {
    SCOPED_TRACE(bytes);
    // A .broken copy from the round before would push this round's copy to another name, so the
    // directory is emptied first.
    for (const auto& name : Names(dir_)) fs::remove(dir_ / name);
    WriteBytes(File(), bytes);
    fs::permissions(File(), fs::perms::owner_read | fs::perms::owner_write);
    IniFileStore store(dir_);

    ASSERT_TRUE(store.TrySaveSetting("Quindle", "Tolvane", "Speed", "7")) << store.LastError();

    EXPECT_EQ(ReadBytes(dir_ / "Quindle.ini.broken"), bytes);
    EXPECT_EQ(ReadBytes(File()), "[Tolvane]\nSpeed=7\n");
#ifndef _WIN32
    EXPECT_EQ(ModeOf(dir_ / "Quindle.ini.broken"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ModeOf(File()), fs::perms::owner_read | fs::perms::owner_write);
#endif
    EXPECT_EQ(Speed(store), "7");
    ASSERT_TRUE(store.TrySaveSetting("Quindle", "Tolvane", "Freqs", "1234567"));
    // By the second save the file holds settings, so it is edited in place and no further copy
    // appears.
    EXPECT_EQ(Names(dir_), (std::set<std::string>{"Quindle.ini", "Quindle.ini.broken"}));
  }
}

// One line that is not a setting, of every kind seen in the wild, among the user's settings.
TEST_F(IniStoreTest, OneOddLineIsSkippedAndKeptAndTheRestIsRead) {
  const std::string oddLines[] = {
      "a\0b=c"s,          // NUL byte
      "\x1b[1mSpeed=1",   // ESC byte
      "x=1\ry",           // lone CR inside a line
      "no equals sign",   // no '='
      "[unclosed",        // unclosed '['
      "=3",               // no key
      "Spe",              // truncated key
  };
  for (const std::string& odd : oddLines) {
    SCOPED_TRACE(odd);
    for (const auto& name : Names(dir_)) fs::remove(dir_ / name);
    // Only the two values may differ afterwards: 9 becomes 8 and 1234567 becomes 7654321, while
    // the odd line between them returns unchanged.
    const std::string before = "; mine\n[Tolvane]\nSpeed=9\n" + odd + "\nFreqs=1234567\n";
    WriteBytes(File(), before);
    IniFileStore store(dir_);
    EXPECT_EQ(Speed(store), "9");
    EXPECT_EQ(store.GetSetting("Quindle", "Tolvane", "Freqs", ""), "1234567");

    // Both keys go into one call, so the edit has to reach across the odd line within a single
    // save.
    ASSERT_TRUE(store.TrySaveSettings("Quindle", "Tolvane", {{"Speed", "8"}, {"Freqs", "7654321"}}))
        << store.LastError();
    EXPECT_EQ(ReadBytes(File()), "; mine\n[Tolvane]\nSpeed=8\n" + odd + "\nFreqs=7654321\n");
    EXPECT_EQ(Names(dir_), (std::set<std::string>{"Quindle.ini"}));
  }
}

// The name .broken is taken at the start, so "second" goes to .broken-2. Overwriting the good file
// with "third" makes it unusable again, and the next save finds .broken-2 taken too and uses
// .broken-3.
TEST_F(IniStoreTest, EarlierCopiesOfBrokenFilesAreNeverOverwritten) {
  WriteBytes(dir_ / "Quindle.ini.broken", "first");
  WriteBytes(File(), "second");
  IniFileStore store(dir_);
  ASSERT_TRUE(store.TrySaveSetting("Quindle", "Tolvane", "Speed", "7"));
  WriteBytes(File(), "third");
  ASSERT_TRUE(store.TrySaveSetting("Quindle", "Tolvane", "Speed", "8"));

  EXPECT_EQ(ReadBytes(dir_ / "Quindle.ini.broken"), "first");
  EXPECT_EQ(ReadBytes(dir_ / "Quindle.ini.broken-2"), "second");
  EXPECT_EQ(ReadBytes(dir_ / "Quindle.ini.broken-3"), "third");
  EXPECT_EQ(ReadBytes(File()), "[Tolvane]\nSpeed=8\n");
}

// Being unable to read is treated differently from finding no settings. Nothing is known about the
// content, so the save has to fail without moving the thing aside as .broken.
TEST_F(IniStoreTest, AFileThatCannotBeReadIsNeverReplaced) {
  // A directory under the file's name cannot be read, by anyone.
  fs::create_directories(File() / "inside");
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
  // Root can open a file whatever its mode, so the test tries it out instead of asking who runs
  // it, and skips if the file opens.
  if (std::ifstream(File()).is_open()) {
    fs::permissions(File(), fs::perms::owner_all);
    GTEST_SKIP() << "permissions do not stop this user from reading (ctest runs it as an unprivileged user)";
  }
  IniFileStore store(dir_);
  EXPECT_EQ(Speed(store), "<absent>");
  EXPECT_FALSE(store.TrySaveSetting("Quindle", "Tolvane", "Speed", "7"));
  EXPECT_NE(store.LastError(), "");
  // The mode has to be restored before the comparison. With no permissions ReadBytes could not
  // open the file and would return an empty string.
  fs::permissions(File(), fs::perms::owner_all);
  EXPECT_EQ(ReadBytes(File()), bytes);
}

TEST_F(IniStoreTest, AnOversizedFileIsNeitherReadNorReplaced) {
  // The valid settings take the first 18 bytes and 2,097,152 newlines follow, 2,097,170 bytes in
  // all. The content could be parsed, so size alone is the reason for the refusal.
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
  // Stays unset if the hook does not run, which the comparison below tells apart from a temporary
  // that was empty.
  std::optional<std::string> pending;
  store.SetBeforeReplaceHook([&](const fs::path& temporary) {
    // The temporary has to share the settings file's directory, because a rename replaces a file
    // in one step only within one file system.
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

// The exception must pass through to the caller, not be swallowed or become a LastError text, and
// the temporary must be removed on the way out.
TEST_F(IniStoreTest, AnExceptionBeforeTheRenameLeavesTheOldFile) {
  const std::string old = "[Tolvane]\nSpeed=3\n";
  WriteBytes(File(), old);
  IniFileStore store(dir_);
  // A lambda that only throws would be taken to return void, which does not fit a hook that
  // answers with a bool, so the return type is written out.
  store.SetBeforeReplaceHook([](const fs::path&) -> bool { throw std::runtime_error("crash"); });

  EXPECT_THROW(store.SaveSetting("Quindle", "Tolvane", "Speed", "7"), std::runtime_error);

  EXPECT_EQ(ReadBytes(File()), old);
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"Quindle.ini"}));
}

// With no earlier file to fall back on, a stopped save has to leave the directory as empty as it
// was.
TEST_F(IniStoreTest, AnInterruptedFirstSaveCreatesNoFile) {
  IniFileStore store(dir_);
  store.SetBeforeReplaceHook([](const fs::path&) { return false; });
  EXPECT_FALSE(store.TrySaveSetting("Quindle", "Tolvane", "Speed", "7"));
  EXPECT_TRUE(Names(dir_).empty());
}

TEST_F(IniStoreTest, AMissingDirectoryIsCreated) {
  // Three levels are missing, so creating just the last one would not be enough.
  const fs::path nested = dir_ / "a" / "b" / "config";
  IniFileStore store(nested);
  ASSERT_TRUE(store.TrySaveSetting("Quindle", "Tolvane", "Speed", "7")) << store.LastError();
  EXPECT_EQ(ReadBytes(nested / "Quindle.ini"), "[Tolvane]\nSpeed=7\n");
}

TEST_F(IniStoreTest, ASaveThatCannotWriteSaysWhyAndLeavesNothing) {
  WriteBytes(dir_ / "plain-file", "x");
  IniFileStore store(dir_ / "plain-file" / "config");  // a directory that cannot exist
  // SaveSetting returns nothing, so LastError is the one place to learn that it failed. The path
  // runs through a regular file, where no directory can be made.
  store.SaveSetting("Quindle", "Tolvane", "Speed", "7");
  EXPECT_NE(store.LastError().find("directory"), std::string::npos) << store.LastError();
  EXPECT_EQ(Speed(store), "<absent>");
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"plain-file"}));

  // The next save that works clears the error.
  IniFileStore good(dir_);
  // The line break in the value gets it refused, which sets an error without any trouble on the
  // disk. The save after it must not leave that old text standing.
  good.SaveSetting("Quindle", "Tolvane", "Speed", "x\n");
  EXPECT_NE(good.LastError(), "");
  good.SaveSetting("Quindle", "Tolvane", "Speed", "7");
  EXPECT_EQ(good.LastError(), "");
}

TEST_F(IniStoreTest, ASaveIntoAReadOnlyDirectoryFailsCleanly) {
  const std::string old = "[Tolvane]\nSpeed=3\n";
  WriteBytes(File(), old);
  // Read and execute let the owner list the directory and open files in it, but not create or
  // rename any. The settings file itself stays writable, so a store that wrote it in place would
  // succeed and fail this test.
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  // Creating a file shows whether the mode really stops this user, which it does not for root. The
  // probe exists at that point and is removed again.
  if (std::ofstream(dir_ / "probe").is_open()) {
    fs::remove(dir_ / "probe");
    GTEST_SKIP() << "permissions do not stop this user from writing (ctest runs it as an unprivileged user)";
  }
  IniFileStore store(dir_);
  EXPECT_FALSE(store.TrySaveSetting("Quindle", "Tolvane", "Speed", "7"));
  EXPECT_NE(store.LastError(), "");
  EXPECT_EQ(ReadBytes(File()), old);
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"Quindle.ini"}));
}

// The application name becomes a file name, so it may not be empty or lead to another folder.
// Characters that would end a header, split a key or start a comment are refused in names. In
// values, a line break could add lines of its own, as "7\n[Evil]" would add a section, and a
// leading space would be trimmed away when read back.
TEST_F(IniStoreTest, NamesAndValuesThatCannotBeStoredAreRefused) {
  struct Case {
    std::string app, section, key, value;
  };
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
    // The cases that fail because of their value have valid names, so reading with them finds the
    // old 3. Every other case has a name that cannot match, and reading with it gives the fallback
    // instead of an error.
    EXPECT_EQ(store.GetSetting(c.app, c.section, c.key, "dflt"),
              c.app == "Quindle" && c.section == "Tolvane" && c.key == "Speed" ? "3" : "dflt");
  }
  EXPECT_EQ(ReadBytes(File()), old);
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"Quindle.ini"}));
}

TEST_F(IniStoreTest, AStoreWithoutADirectoryReadsNothingAndRefusesSaves) {
  // Braces are needed: with round brackets the line would declare a function named store. An
  // explicit empty path means no directory at all, whereas the default constructor looks one up.
  IniFileStore store{fs::path()};
  EXPECT_EQ(Speed(store), "<absent>");
  EXPECT_FALSE(store.TrySaveSetting("Quindle", "Tolvane", "Speed", "7"));
  EXPECT_NE(store.LastError().find("HOME"), std::string::npos) << store.LastError();
}

// ---- One save, one writer, no litter ----

TEST_F(IniStoreTest, BothSettingsOfTheDialogAreOneReplacementOfTheFile) {
  WriteBytes(File(), "[Tolvane]\nSpeed=3\nFreqs=5555555\n");
  IniFileStore store(dir_);
  std::vector<std::string> replacements;
  store.SetBeforeReplaceHook([&](const fs::path& temporary) {
    replacements.push_back(ReadBytes(temporary));
    return true;
  });
  std::string error;
  ASSERT_TRUE(WriteSettings(store, 9, {0, 0, 0, 0, 0, 0, 1}, error)) << error;
  // The vector has one entry per replacement, so this checks the number of renames and the content
  // of the one that took place.
  EXPECT_EQ(replacements, (std::vector<std::string>{"[Tolvane]\nSpeed=9\nFreqs=0000001\n"}));

  // Interrupted before its rename, the save leaves both keys old.
  store.SetBeforeReplaceHook([](const fs::path&) { return false; });
  EXPECT_FALSE(WriteSettings(store, 2, {1, 1, 1, 1, 1, 1, 1}, error));
  EXPECT_NE(error, "");
  EXPECT_EQ(ReadBytes(File()), "[Tolvane]\nSpeed=9\nFreqs=0000001\n");
}

// A leftover is recognised by its name: the settings file's name, then .tmp- and sixteen lowercase
// hexadecimal digits. "mine" is not such a number and Other.ini is another application's file, so
// both must survive the save.
TEST_F(IniStoreTest, ASaveRemovesTemporariesThatAnInterruptedSaveLeft) {
  WriteBytes(File(), "[Tolvane]\nSpeed=3\n");
  const std::string stale = "Quindle.ini.tmp-00c0ffee12345678";
  std::set<std::string> notOurs = {"Quindle.ini.tmp-mine", "Other.ini.tmp-00c0ffee12345678"};
#ifndef _WIN32
  // Names that differ only in case are one file where the file system ignores case.
  notOurs.insert("Quindle.ini.tmp-00C0FFEE12345678");
#endif
  WriteBytes(dir_ / stale, "[Tolvane]\nSpeed=4\n");
  for (const std::string& name : notOurs) WriteBytes(dir_ / name, "x");
  IniFileStore store(dir_);
  ASSERT_TRUE(store.TrySaveSetting("Quindle", "Tolvane", "Speed", "7")) << store.LastError();
  std::set<std::string> expected = notOurs;
  expected.insert("Quindle.ini");
  EXPECT_EQ(Names(dir_), expected);
}

// Locks and file modes as POSIX systems have them.
#ifndef _WIN32
TEST_F(IniStoreTest, TwoSaversOfDifferentKeysKeepEachOthersChange) {
  WriteBytes(File(), "[Tolvane]\n");
  IniFileStore first(dir_), second(dir_);
  std::thread other;
  first.SetBeforeReplaceHook([&](const fs::path&) {
    // The other save starts while this one is between its read and its rename; give it the
    // chance to finish first, which it may only do after this one.
    std::atomic<bool> done = false;
    other = std::thread([&second, &done] {
      EXPECT_TRUE(second.TrySaveSetting("Quindle", "Tolvane", "Freqs", "1234567"))
          << second.LastError();
      done = true;
    });
    for (int i = 0; i < 50 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(4));
    return true;
  });
  ASSERT_TRUE(first.TrySaveSetting("Quindle", "Tolvane", "Speed", "7")) << first.LastError();
  // Joined here and not in the hook, because the second save can finish only after the first has
  // returned. Waiting for it inside the hook would block both.
  other.join();
  EXPECT_EQ(ReadBytes(File()), "[Tolvane]\nSpeed=7\nFreqs=1234567\n");
  EXPECT_EQ(Names(dir_), std::set<std::string>{"Quindle.ini"});
}

// The mode is taken inside the hook, before the rename. A temporary with a wider mode would let
// others read a private file's content in the meantime, even if the finished file were correct.
TEST_F(IniStoreTest, TemporaryFilesHaveTheFilesModeFromTheStart) {
  struct Case {
    fs::perms mode;
  };
  const fs::perms rw = fs::perms::owner_read | fs::perms::owner_write;
  // In octal these are 0600, 0640 and 0620. A umask of 022 strips the group write bit from the
  // last when a file is created, so passing the mode at creation is not enough and it has to be
  // set explicitly.
  const Case cases[] = {{rw}, {rw | fs::perms::group_read}, {rw | fs::perms::group_write}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    WriteBytes(File(), "[Tolvane]\nSpeed=3\n");
    fs::permissions(File(), c.mode);
    IniFileStore store(dir_);
    // Unset until the hook runs, so a save that skipped the hook fails the comparison instead of
    // matching some default mode.
    std::optional<fs::perms> temporaryMode;
    store.SetBeforeReplaceHook([&](const fs::path& temporary) {
      temporaryMode = ModeOf(temporary);
      return true;
    });
    ASSERT_TRUE(store.TrySaveSetting("Quindle", "Tolvane", "Speed", "7")) << store.LastError();
    EXPECT_EQ(temporaryMode, c.mode);
    EXPECT_EQ(ModeOf(File()), c.mode);
  }
}

// On POSIX systems a rename needs write permission on the directory and not on the file, so the
// system would let a read-only file be replaced. The store has to look at the mode itself and
// refuse.
TEST_F(IniStoreTest, AFileMadeReadOnlyIsNeverReplacedAndTheRepairSaysSoInOneLine) {
  const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  struct Case {
    std::string bytes;
    std::size_t repairLines;  // an absent speed needs no repair
  };
  // Speed=0 is a bad value, so reading it attempts a repair and reports one line. The garbage file
  // has no speed, so the fallback is used and nothing is reported until the save that follows.
  const Case cases[] = {{"[Tolvane]\nSpeed=0\n", 1}, {"garbage line\n", 0}};
  for (const auto& [bytes, repairLines] : cases) {
    SCOPED_TRACE(bytes);
    WriteBytes(File(), bytes);
    fs::permissions(File(), readOnly);
    std::vector<std::string> lines;
    IniFileStore store(dir_, [&](const std::string& line) { lines.push_back(line); });

    EXPECT_EQ(ReadSpeed(store), 5);  // the fallback still applies
    ASSERT_EQ(lines.size(), repairLines);
    store.SaveSetting("Quindle", "Tolvane", "Freqs", "1234567");

    // This has to be an ASSERT, because the next line takes the last element and must not do so on
    // an empty vector.
    ASSERT_EQ(lines.size(), repairLines + 1);
    EXPECT_NE(lines.back().find("read-only"), std::string::npos) << lines.back();
    EXPECT_EQ(ReadBytes(File()), bytes);
    EXPECT_EQ(ModeOf(File()), readOnly);
    EXPECT_EQ(Names(dir_), (std::set<std::string>{"Quindle.ini"}));
    // Write permission is given back so that the next round can write the same path again.
    fs::permissions(File(), fs::perms::owner_all);
  }
}
#endif

// ---- With the settings readers ----

TEST_F(IniStoreTest, TheReadersReadTheFileAndTheSpeedRepairRewritesOnlyItsLine) {
  struct Case {
    const char* what;
    std::string bytes;
    int speed;
    std::optional<FrequencyArray> freqs;  // unset: not looked at
    std::optional<std::string> after;     // unset: not looked at
  };
  const Case cases[] = {
      {"the speed repaired, the rest untouched", "; mine\n[Tolvane]\nSpeed=0\nFreqs=12a4567\n[Else]\nk=v\n", 5,
       FrequencyArray{1, 2, 0, 4, 5, 6, 7}, "; mine\n[Tolvane]\nSpeed=5\nFreqs=12a4567\n[Else]\nk=v\n"},
      {"line ends of CR alone, as old Mac editors write them", "[Tolvane]\rSpeed=9\rFreqs=1234567\r", 9,
       FrequencyArray{1, 2, 3, 4, 5, 6, 7}, "[Tolvane]\rSpeed=9\rFreqs=1234567\r"},
      {"inline comments", "[Tolvane]\nSpeed=7 ; mine\nFreqs=1234567  # also mine\n", 7,
       FrequencyArray{1, 2, 3, 4, 5, 6, 7}, std::nullopt},
      {"an inline comment survives the repair", "[Tolvane]\nSpeed=0 ; mine\n", 5, std::nullopt,
       "[Tolvane]\nSpeed=5 ; mine\n"},
  };
  // One store throughout: it reads the file afresh every time.
  IniFileStore store(dir_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(File(), c.bytes);
    EXPECT_EQ(ReadSpeed(store), c.speed);
    // An unset optional skips its check, so a case names only what it is about.
    if (c.freqs) {
      EXPECT_EQ(ReadFrequencies(store), *c.freqs);
    }
    if (c.after) {
      EXPECT_EQ(ReadBytes(File()), *c.after);
    }
  }
}

// The seven frequencies are stored as digits side by side, so {0,0,0,0,0,0,1} becomes 0000001. The
// leading zeros must survive, which they would not if the text were treated as a number.
TEST_F(IniStoreTest, SettingsWrittenThroughTheStoreReadBack) {
  IniFileStore store(dir_);
  std::string error;
  ASSERT_TRUE(WriteSettings(store, 9, {0, 0, 0, 0, 0, 0, 1}, error)) << error;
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
    // Building a string from a null pointer is undefined behaviour, so unset variables are shown
    // as text.
    SCOPED_TRACE(std::string(c.xdg ? c.xdg : "<unset>") + " " + (c.home ? c.home : "<unset>"));
    EXPECT_EQ(ConfigDirectoryFrom(c.xdg, c.home), c.expected);
  }
}

#ifndef _WIN32
// Sets an environment variable for one scope, then puts the old value back.
class ScopedEnv {
 public:
  // A null value unsets the variable for the scope. The name is kept as a pointer and used again
  // in the destructor, so it must live that long, as the string literals passed here do.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied into a string because setenv may change or free the memory that getenv points to.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // A variable that was unset before is unset again, not set to an empty text, since the two are
  // different states for later code.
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

// Each block ends before the next begins, so every combination starts from the real environment.
// The tests run in one process, and a HOME left changed would reach the others.
TEST(IniStoreDirectoryTest, UserConfigDirectoryReadsTheEnvironment) {
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "/x/conf");
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(UserConfigDirectory(), fs::path("/x/conf"));
    // A store built without arguments takes its directory from the environment, and the file is
    // the application's name with .ini added.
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
