/*
 * Follows the speed and frequencies from stored text to numbers and back. The first tests cover
 * the text helpers, the next ones the readers with their corrections, and the last ones the
 * writer. The two readers differ on bad input: ReadSpeed writes the default back to the store,
 * while ReadFrequencies corrects what it returns and leaves the store alone. For that reason many
 * tests compare the store's write count before and after a read.
 */
#include "engine/settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/shared.h"
#include "platform/common/memory_store.h"

namespace tolvane {
namespace {

using platform::MemorySettingsStore;

// The marker tells a missing key from one that holds an empty text.
std::string Stored(MemorySettingsStore& store, const char* key) {
  return store.GetSetting(SettingsApp, SettingsSection, key, "<absent>");
}

void Store(MemorySettingsStore& store, const char* key, const std::string& value) {
  store.SaveSetting(SettingsApp, SettingsSection, key, value);
}

// Records every write in order, for checking what is written and when.
class RecordingStore final : public platform::SettingsStore {
 public:
  std::string GetSetting(const std::string&, const std::string&, const std::string&,
                         const std::string& fallback) override {
    // Behaves like an empty store, so nothing recorded earlier can influence a later read.
    return fallback;
  }
  void SaveSetting(const std::string& app, const std::string& section, const std::string& key,
                   const std::string& value) override {
    // Place and value are joined into one text, so comparing the vector checks the names, the
    // values and the order together.
    writes.push_back(app + "/" + section + "/" + key + "=" + value);
  }
  std::vector<std::string> writes;
};

// ---- Text to number ----

TEST(SettingsTextTest, CharacterCountTreatsEachUtf8SequenceOrStrayByteAsOneCharacter) {
  struct Case {
    std::string text;
    std::size_t count;
  };
  // A malformed sequence falls apart into single bytes, so the surrogate counts as 3. A lone lead
  // byte does not swallow the ASCII byte after it. The last text is built with a length because a
  // plain literal would end at its NUL.
  const Case cases[] = {
      {"", 0},
      {"5", 1},
      {"5555555", 7},
      {"\xC3\xA9", 1},                // é
      {"\xEF\xBC\x95", 1},            // fullwidth 5
      {"\xF0\x9F\x98\x80", 1},        // emoji
      {"\xC3", 1},                    // lead byte alone
      {"\xC3\x28", 2},                // lead byte before an ASCII byte
      {"\xC0\xAF", 2},                // overlong form
      {"\xED\xA0\x80", 3},            // surrogate
      {"\xFF\xFE", 2},
      {std::string("7\0", 2), 2},
  };
  for (const Case& c : cases) EXPECT_EQ(CharacterCount(c.text), c.count) << c.text;
}

TEST(SettingsTextTest, CharacterAtGivesTheBytesOfOneCharacter) {
  // The literal is split because a hex escape takes as many hex digits as follow, so the 3 would
  // otherwise become part of the escape.
  const std::string text = "1\xC3\xA9" "3\xFF";
  EXPECT_EQ(CharacterAt(text, 0), "1");
  EXPECT_EQ(CharacterAt(text, 1), "\xC3\xA9");
  EXPECT_EQ(CharacterAt(text, 2), "3");
  EXPECT_EQ(CharacterAt(text, 3), "\xFF");
  // An index past the last character gives an empty text.
  EXPECT_EQ(CharacterAt(text, 4), "");
}

TEST(SettingsTextTest, TextToIntegerTakesTheLeadingDecimalNumber) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  struct Case {
    std::string text;
    std::int32_t value;
  };
  // A fraction is rounded, with halves going to the even neighbour: 2.5 gives 2 but 3.5 gives 4.
  // Leading blanks and a sign are accepted, an exponent is not read, and numbers beyond 32 bits
  // stop at the nearest limit.
  const Case cases[] = {
      {"", 0},       {"x", 0},      {"7", 7},       {"0", 0},     {"12a", 12},
      {"a12", 0},    {" 42", 42},   {"\t9", 9},     {"-3", -3},   {"+8", 8},
      {"-", 0},      {".", 0},      {"2.5", 2},     {"3.5", 4},   {".5", 0},
      {"1e3", 1},    {"\xC3\xA9", 0},               {"\xEF\xBC\x95", 0},
      {"\xFF", 0},   {std::string("\0" "5", 2), 0},
      {std::string(400, '9'), kMax},                {"-99999999999", kMin},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToInteger(c.text), c.value) << c.text;
}

// ---- Speed ----

TEST(SettingsSpeedTest, ReadingCorrectsBadSpeedsAndRepairsTheStore) {
  struct Case {
    std::optional<std::string> stored;  // nothing: the key is absent
    int speed;
    bool repaired;  // "5" written back
  };
  // Just a single character from 1 to 9 is accepted. " 7" fails on its length, although
  // TextToInteger skips leading blanks. A missing key also reads as 5, but nothing is written for
  // it.
  const Case cases[] = {
      {std::nullopt, 5, false},
      {"1", 1, false},
      {"5", 5, false},
      {"9", 9, false},
      {"0", 5, true},
      {"a", 5, true},
      {"12", 5, true},
      {"", 5, true},
      {" ", 5, true},
      {"-", 5, true},
      {" 7", 5, true},
      {"7 ", 5, true},
      {"\xC3\xA9", 5, true},
      {"\xEF\xBC\x95", 5, true},
      {"\xFF", 5, true},
      {std::string("\0", 1), 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or("<absent>"));
    MemorySettingsStore store;
    if (c.stored) Store(store, SpeedKey, *c.stored);
    const int writesBefore = store.Writes();

    EXPECT_EQ(ReadSpeed(store), c.speed);

    EXPECT_EQ(store.Writes() - writesBefore, c.repaired ? 1 : 0);
    const std::string expected = c.repaired ? "5" : c.stored.value_or("<absent>");
    EXPECT_EQ(Stored(store, SpeedKey), expected);
    // Reading the speed must not create the frequencies key.
    EXPECT_FALSE(store.Has(SettingsApp, SettingsSection, FreqsKey));
  }
}

TEST(SettingsSpeedTest, RepairedSpeedReadsCleanlyNextTime) {
  MemorySettingsStore store;
  Store(store, SpeedKey, "x");
  ReadSpeed(store);
  // Taken after the first read, which has already written its repair; the second read must add
  // nothing.
  const int writes = store.Writes();
  EXPECT_EQ(ReadSpeed(store), 5);
  EXPECT_EQ(store.Writes(), writes);
}

TEST(SettingsSpeedTest, FrameDelayForEverySpeed) {
  // The values follow (10 - speed) squared plus 3: speed 1 gives 81 + 3 = 84, speed 5 gives 25 + 3
  // = 28 and speed 9 gives 1 + 3 = 4.
  const std::int32_t expected[] = {84, 67, 52, 39, 28, 19, 12, 7, 4};
  for (int speed = 1; speed <= 9; ++speed) {
    EXPECT_EQ(FrameDelayForSpeed(speed), expected[speed - 1]) << "speed " << speed;
  }
}

TEST(SettingsSpeedTest, ARunReadsItsDelayAndFrequenciesFromTheStore) {
  struct Case {
    std::optional<std::string> speed;
    std::optional<std::string> freqs;
    std::int32_t frameDelay;
    FrequencyArray frequencies;
  };
  // In the last case both texts are bad: speed "0" becomes 5, which means a delay of 28, and three
  // digits instead of seven give all fives.
  const Case cases[] = {
      {std::nullopt, std::nullopt, 28, {5, 5, 5, 5, 5, 5, 5}},
      {"9", "0123456", 4, {0, 1, 2, 3, 4, 5, 6}},
      {"1", "9000000", 84, {9, 0, 0, 0, 0, 0, 0}},
      {"0", "555", 28, {5, 5, 5, 5, 5, 5, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed.value_or("<absent>") + " " + c.freqs.value_or("<absent>"));
    MemorySettingsStore store;
    if (c.speed) Store(store, SpeedKey, *c.speed);
    if (c.freqs) Store(store, FreqsKey, *c.freqs);
    // What a run reads as it starts: the speed first, then the frequencies.
    EXPECT_EQ(FrameDelayForSpeed(ReadSpeed(store)), c.frameDelay);
    EXPECT_EQ(ReadFrequencies(store), c.frequencies);
  }
}

// ---- Frequencies ----

TEST(SettingsFrequenciesTest, ReadingCorrectsWithoutEverWriting) {
  struct Case {
    std::optional<std::string> stored;
    FrequencyArray freqs;
  };
  const FrequencyArray fives{5, 5, 5, 5, 5, 5, 5};
  // Two kinds of damage are treated differently. A wrong number of characters makes the whole text
  // worthless and gives all fives, while a non-digit among seven characters turns just its own
  // place into 0. Length is counted in characters, so a two-byte character fills one place. Unlike
  // for the speed, 0 is a valid value.
  const Case cases[] = {
      {std::nullopt, fives},
      {"5555555", fives},
      {"555555", fives},
      {"55555555", fives},
      {"", fives},
      {"1234567", {1, 2, 3, 4, 5, 6, 7}},
      {"12a4567", {1, 2, 0, 4, 5, 6, 7}},
      {"0000000", {0, 0, 0, 0, 0, 0, 0}},
      {"9999999", {9, 9, 9, 9, 9, 9, 9}},
      {" 234567", {0, 2, 3, 4, 5, 6, 7}},
      {"-23456.", {0, 2, 3, 4, 5, 6, 0}},
      {"12\xC3\xA9" "4567", {1, 2, 0, 4, 5, 6, 7}},  // seven characters, eight bytes
      {"123456\xFF", {1, 2, 3, 4, 5, 6, 0}},
      {"1234567\xC3\xA9", fives},  // eight characters
      {std::string("12\0" "4567", 7), {1, 2, 0, 4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or("<absent>"));
    MemorySettingsStore store;
    if (c.stored) Store(store, FreqsKey, *c.stored);
    const int writesBefore = store.Writes();

    EXPECT_EQ(ReadFrequencies(store), c.freqs);

    EXPECT_EQ(store.Writes(), writesBefore);
    // The damaged text has to stay in the store exactly as it was.
    EXPECT_EQ(Stored(store, FreqsKey), c.stored.value_or("<absent>"));
    EXPECT_FALSE(store.Has(SettingsApp, SettingsSection, SpeedKey));
  }
}

// ---- Writing ----

TEST(SettingsWriteTest, WritesSpeedThenFreqsInTheirStoredForms) {
  RecordingStore store;
  std::string error;
  EXPECT_TRUE(WriteSettings(store, 7, {0, 1, 2, 3, 4, 5, 9}, error));
  // The speed comes first, and the seven frequencies are written as one digit each without
  // separators.
  const std::vector<std::string> expected = {"Quindle/Tolvane/Speed=7",
                                             "Quindle/Tolvane/Freqs=0123459"};
  EXPECT_EQ(store.writes, expected);
}

TEST(SettingsWriteTest, StoredFormsStayReadableForValuesOutOfRange) {
  struct Case {
    int speed;
    FrequencyArray freqs;
    std::string speedText;
    std::string freqsText;
  };
  // Values are clamped, the speed to 1 to 9 and each frequency to 0 to 9, so each takes exactly
  // one character. Written as it stands, a 10 would make the text eight characters long, and it
  // would read back as all fives.
  const Case cases[] = {
      {1, {0, 0, 0, 0, 0, 0, 1}, "1", "0000001"},
      {9, {9, 9, 9, 9, 9, 9, 9}, "9", "9999999"},
      {0, {-1, 10, 5, 5, 5, 5, 5}, "1", "0955555"},
      {12, {5, 5, 5, 5, 5, 5, 100}, "9", "5555559"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatSpeed(c.speed), c.speedText);
    EXPECT_EQ(FormatFrequencies(c.freqs), c.freqsText);
  }
}

TEST(SettingsWriteTest, WrittenSettingsReadBackUnchanged) {
  MemorySettingsStore store;
  const FrequencyArray freqs{3, 0, 9, 1, 0, 7, 2};
  std::string error;
  EXPECT_TRUE(WriteSettings(store, 3, freqs, error));
  EXPECT_EQ(Stored(store, SpeedKey), "3");
  EXPECT_EQ(Stored(store, FreqsKey), "3091072");
  // Text produced by the writer needs no correction, so reading it back must not add a write.
  const int writes = store.Writes();
  EXPECT_EQ(ReadSpeed(store), 3);
  EXPECT_EQ(ReadFrequencies(store), freqs);
  EXPECT_EQ(store.Writes(), writes);
}

}  // namespace
}  // namespace tolvane
