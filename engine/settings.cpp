/*
 * Converts the two settings between stored text and numbers, keeping no state of its own: all that
 * persists lives in the store passed in. Reading fetches a text, checks its length in characters
 * rather than bytes, and parses it through LeadingNumber and NumberToInteger. Unusable text falls
 * back to a default, so callers get numbers in range. Writing clamps first, so a saved text passes
 * the checks made on reading.
 */
#include "engine/settings.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/numbers.h"

namespace tolvane {

namespace {

bool InRange(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }

// Length in bytes of the character that starts at `at`: a well-formed UTF-8 sequence, or 1.
std::size_t CharacterLength(std::string_view text, std::size_t at) {
  // Past the end this gives 0, which is never a trailing byte, so a sequence cut short by the end
  // of the text counts as a single byte.
  auto byte = [&](std::size_t i) -> unsigned char {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
  };
  const unsigned char lead = byte(0);
  auto trailing = [&](std::size_t i) { return InRange(byte(i), 0x80, 0xBF); };
  if (lead < 0x80) return 1;
  if (InRange(lead, 0xC2, 0xDF)) return trailing(1) ? 2 : 1;
  if (lead == 0xE0) return InRange(byte(1), 0xA0, 0xBF) && trailing(2) ? 3 : 1;
  // Has to come before the E1 to EF test, which also covers ED and would accept the surrogates, ED
  // A0 to ED BF, that this one refuses.
  if (lead == 0xED) return InRange(byte(1), 0x80, 0x9F) && trailing(2) ? 3 : 1;
  if (InRange(lead, 0xE1, 0xEF)) return trailing(1) && trailing(2) ? 3 : 1;
  if (lead == 0xF0) return InRange(byte(1), 0x90, 0xBF) && trailing(2) && trailing(3) ? 4 : 1;
  if (lead == 0xF4) return InRange(byte(1), 0x80, 0x8F) && trailing(2) && trailing(3) ? 4 : 1;
  if (InRange(lead, 0xF1, 0xF3)) return trailing(1) && trailing(2) && trailing(3) ? 4 : 1;
  return 1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string ReadText(platform::SettingsStore& store, const char* key, const char* fallback) {
  return store.GetSetting(SettingsApp, SettingsSection, key, fallback);
}

}  // namespace

std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  // Terminates on damaged text too, because CharacterLength is at least 1.
  for (std::size_t at = 0; at < text.size(); at += CharacterLength(text, at)) ++count;
  return count;
}

std::string_view CharacterAt(std::string_view text, std::size_t index) {
  std::size_t at = 0;
  for (; at < text.size() && index > 0; --index) at += CharacterLength(text, at);
  if (at >= text.size()) return {};
  return text.substr(at, CharacterLength(text, at));
}

double LeadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  double sign = 1.0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') sign = -1.0;
    ++i;
  }
  double value = 0.0;
  // Summed as a double, so a very long run of digits grows towards infinity instead of
  // overflowing; NumberToInteger then holds it to the limit.
  for (; i < text.size() && IsDigit(text[i]); ++i) value = value * 10.0 + (text[i] - '0');
  if (i < text.size() && text[i] == '.') {
    double scale = 0.1;
    for (++i; i < text.size() && IsDigit(text[i]); ++i, scale /= 10.0) {
      value += (text[i] - '0') * scale;
    }
  }
  return sign * value;
}

std::int32_t NumberToInteger(double v) {
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  constexpr double kMin = std::numeric_limits<std::int32_t>::min();
  // NaN compares false with both limits, so without this test it would get through to Round.
  if (std::isnan(v)) return 0;
  if (v > kMax) return std::numeric_limits<std::int32_t>::max();
  if (v < kMin) return std::numeric_limits<std::int32_t>::min();
  return Round(v);
}

std::int32_t TextToInteger(std::string_view text) { return NumberToInteger(LeadingNumber(text)); }

namespace {

// The speed a stored text gives, 0 when it gives none.
std::int32_t SpeedOfText(const std::string& text) {
  // Anything but a single character is rejected, by way of "0".
  const std::int32_t speed = TextToInteger(CharacterCount(text) == 1 ? std::string_view(text) : "0");
  // 0 can mean "no speed" because it lies below MinSpeed: "7" gives 7, while "0", "x" and "12" all
  // give 0.
  return speed < MinSpeed || speed > MaxSpeed ? 0 : speed;
}

}  // namespace

int ReadSpeed(platform::SettingsStore& store) {
  const std::int32_t speed = SpeedOfText(ReadText(store, SpeedKey, DefaultSpeedText));
  if (speed != 0) return speed;
  // An absent speed never gets here, since its fallback "5" has already returned above. The
  // predicate repeats the test that rejected the text.
  store.RepairSetting(SettingsApp, SettingsSection, SpeedKey, DefaultSpeedText,
                      [](const std::string& text) { return SpeedOfText(text) == 0; }, DefaultSpeedText);
  return DefaultSpeed;
}

FrequencyArray ReadFrequencies(platform::SettingsStore& store) {
  std::string text = ReadText(store, FreqsKey, DefaultFreqsText);
  // After this, each character is one digit or reads as 0, so no clamping is needed: "12345é7" has
  // eight bytes but seven characters, and its sixth frequency is 0.
  if (CharacterCount(text) != UtensilKindCount) text = DefaultFreqsText;
  FrequencyArray freqs{};
  for (std::size_t i = 0; i < freqs.size(); ++i) freqs[i] = TextToInteger(CharacterAt(text, i));
  return freqs;
}

std::int32_t FrameDelayForSpeed(int speed) {
  return NumberToInteger(3.0 + std::pow(10.0 - speed, 2.0));
}

std::string FormatSpeed(int speed) { return std::to_string(std::clamp(speed, MinSpeed, MaxSpeed)); }

std::string FormatFrequencies(const FrequencyArray& freqs) {
  std::string text;
  // The clamp keeps each value to one digit. An unclamped 12 would add two characters, and
  // ReadFrequencies would then discard the whole text.
  for (std::int32_t f : freqs) text += std::to_string(std::clamp(f, MinFrequency, MaxFrequency));
  return text;
}

bool WriteSettings(platform::SettingsStore& store, int speed, const FrequencyArray& freqs,
                   std::string& error) {
  return store.SaveSettings(SettingsApp, SettingsSection,
                            {{SpeedKey, FormatSpeed(speed)}, {FreqsKey, FormatFrequencies(freqs)}},
                            error);
}

}  // namespace tolvane
