// The two user settings, speed and utensil frequencies: their stored form in the per-user
// settings store, the corrections made when reading them, and the form the dialog writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/shared.h"
#include "platform/platform.h"

namespace tolvane {

inline constexpr const char* SettingsApp = "Quindle";
inline constexpr const char* SettingsSection = "Tolvane";
inline constexpr const char* SpeedKey = "Speed";
inline constexpr const char* FreqsKey = "Freqs";

inline constexpr const char* DefaultSpeedText = "5";
inline constexpr const char* DefaultFreqsText = "5555555";
inline constexpr int DefaultSpeed = 5;
inline constexpr int MinSpeed = 1;
inline constexpr int MaxSpeed = 9;
inline constexpr std::int32_t MinFrequency = 0;
inline constexpr std::int32_t MaxFrequency = 9;

using FrequencyArray = std::array<std::int32_t, UtensilKindCount>;

// Stored texts are UTF-8. A character is one well-formed UTF-8 sequence; any other byte
// counts as a character on its own, so a damaged text still has a definite length.
std::size_t CharacterCount(std::string_view text);
// The index-th character (from 0) as its bytes; empty when the text is shorter.
std::string_view CharacterAt(std::string_view text, std::size_t index);

// The number the text starts with, 0 when it starts with none: leading blanks are skipped,
// then an optional sign, digits and an optional fraction; whatever follows is ignored.
double LeadingNumber(std::string_view text);
// [v] of a number, held to the 32-bit range so that no text can overflow it.
std::int32_t NumberToInteger(double v);
// LeadingNumber then NumberToInteger: "7" gives 7, "x" and "" give 0, "12a" gives 12.
std::int32_t TextToInteger(std::string_view text);

// The speed, 1 to 9. A stored speed that is not a single digit 1 to 9 reads as 5 and is
// repaired at once by writing "5" to "Speed"; an absent one reads as 5 and writes nothing.
int ReadSpeed(platform::SettingsStore& store);

// The seven frequencies, 0 to 9, indexed by UtensilKind. A stored text that is not seven
// characters reads as all 5; a character that is not a digit reads as 0. Never writes.
FrequencyArray ReadFrequencies(platform::SettingsStore& store);

// Milliseconds per frame for a speed: [3 + (10 - speed)^2] (84 at speed 1, 4 at speed 9).
std::int32_t FrameDelayForSpeed(int speed);

// The stored forms: the speed as a plain whole number, the frequencies as seven digits.
// Values outside 1..9 and 0..9 are held to the range so the text always reads back.
std::string FormatSpeed(int speed);
std::string FormatFrequencies(const FrequencyArray& freqs);

// Writes "Speed" and then "Freqs", in one save where the store can do that. False when the
// store knows the save failed; `error` then says why, for the person who asked for it.
bool WriteSettings(platform::SettingsStore& store, int speed, const FrequencyArray& freqs,
                   std::string& error);

}  // namespace tolvane
