/*
 * Lays SettingsOverrides over an in-memory store and reads the speed and frequencies through the
 * ordinary readers. A given value must win, the others must come out as if read directly, and
 * reading must leave the store beneath untouched. Saves and keys that are not overridden pass
 * straight through.
 */
#include "engine/settings_override.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/shared.h"
#include "platform/common/memory_store.h"

namespace tolvane {
namespace {

using platform::MemorySettingsStore;

struct OverrideCase {
  const char* storedSpeed;  // nullptr: absent
  const char* storedFreqs;
  SettingsOverrides overrides;
  int speed;
  FrequencyArray freqs;
};

SettingsOverrides Speed(int s) {
  SettingsOverrides o;
  o.speed = s;
  return o;
}
// Takes the overrides to extend as its last argument, so calls nest: Freq(Spatula, 0, Speed(2))
// sets both. Zero is a given value here, not a sign for unset.
SettingsOverrides Freq(int kind, int value, SettingsOverrides o = {}) {
  o.frequencies[static_cast<std::size_t>(kind)] = value;
  return o;
}

TEST(OverriddenSettings, GivenValuesStandInForTheStoredOnesAndTheRestReadAsStored) {
  // Corrections to the stored text come before the override: "12" has the wrong length and reads
  // as all 5, then Mixer alone becomes 1.
  const OverrideCase cases[] = {
      {"3", "1234567", {}, 3, {1, 2, 3, 4, 5, 6, 7}},
      {"3", "1234567", Speed(9), 9, {1, 2, 3, 4, 5, 6, 7}},
      {nullptr, nullptr, Speed(1), 1, {5, 5, 5, 5, 5, 5, 5}},
      {"3", "1234567", Freq(Knife, 0), 3, {1, 2, 3, 0, 5, 6, 7}},
      {"3", "1234567", Freq(SpoonStir, 9, Freq(Spatula, 0, Speed(2))), 2, {9, 2, 3, 4, 5, 6, 0}},
      // A damaged stored text reads as a run reads it (all 5, or 0 for a non-digit) beneath.
      {"3", "12", Freq(Mixer, 1), 3, {5, 5, 5, 5, 5, 1, 5}},
      {"3", "1x34567", Freq(Shaker, 8), 3, {1, 0, 8, 4, 5, 6, 7}},
  };
  for (const OverrideCase& c : cases) {
    MemorySettingsStore stored;
    if (c.storedSpeed) stored.SaveSetting(SettingsApp, SettingsSection, SpeedKey, c.storedSpeed);
    if (c.storedFreqs) stored.SaveSetting(SettingsApp, SettingsSection, FreqsKey, c.storedFreqs);
    // Counted after the setup saves, so just the writes made while reading would show.
    const int writesBefore = stored.Writes();
    OverriddenSettingsStore store(stored, c.overrides);
    EXPECT_EQ(ReadSpeed(store), c.speed) << c.storedFreqs;
    EXPECT_EQ(ReadFrequencies(store), c.freqs) << (c.storedFreqs ? c.storedFreqs : "(absent)");
    EXPECT_EQ(stored.Writes(), writesBefore) << "reading writes nothing";
  }
}

// Read directly, a two-character speed would be replaced by 5 in the store. Here the reader sees
// the valid 4 and has no reason to write.
TEST(OverriddenSettings, AGivenSpeedKeepsABadStoredOneFromBeingRepaired) {
  MemorySettingsStore stored;
  stored.SaveSetting(SettingsApp, SettingsSection, SpeedKey, "77");
  OverriddenSettingsStore store(stored, Speed(4));
  EXPECT_EQ(ReadSpeed(store), 4);
  EXPECT_EQ(stored.GetSetting(SettingsApp, SettingsSection, SpeedKey, ""), "77");
}

TEST(OverriddenSettings, OtherKeysAndSavesGoToTheStoreBeneath) {
  MemorySettingsStore stored;
  stored.SaveSetting("Other", "S", "K", "v");
  OverriddenSettingsStore store(stored, Freq(Knife, 1, Speed(9)));
  EXPECT_EQ(store.GetSetting("Other", "S", "K", "-"), "v");
  // Overrides belong to the application name as well: the same section and key under another one
  // gives the fallback.
  EXPECT_EQ(store.GetSetting("Other", SettingsSection, SpeedKey, "-"), "-");
  store.SaveSetting(SettingsApp, SettingsSection, "Extra", "1");
  EXPECT_EQ(stored.GetSetting(SettingsApp, SettingsSection, "Extra", "-"), "1");
  std::string error;
  EXPECT_TRUE(store.SaveSettings(SettingsApp, SettingsSection, {{"More", "2"}}, error));
  EXPECT_EQ(stored.GetSetting(SettingsApp, SettingsSection, "More", "-"), "2");
  EXPECT_TRUE(SettingsOverrides{}.Empty());
  // A frequency of 0 still counts as given.
  EXPECT_FALSE(Freq(Spatula, 0).Empty());
  EXPECT_FALSE(Speed(1).Empty());
}

}  // namespace
}  // namespace tolvane
