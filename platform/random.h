// The clock-seeded random source: uniform single-precision values in [0, 1).
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace tolvane::platform {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual float Next() = 0;
};

// The same generator on every platform, so a seed gives the same run everywhere.
class SeededRandom final : public RandomSource {
 public:
  explicit SeededRandom(std::uint32_t seed) : engine_(seed) {}
  // 24 random bits, so every value is exact in single precision and below 1.
  float Next() override { return static_cast<float>(engine_() >> 8) * 0x1p-24f; }

 private:
  std::mt19937 engine_;
};

// Hands out the given values in turn, then continues from a seeded stream.
class ScriptedRandom final : public RandomSource {
 public:
  explicit ScriptedRandom(std::vector<float> values, std::uint32_t seed = 1)
      : values_(std::move(values)), rest_(seed) {}
  float Next() override { return next_ < values_.size() ? values_[next_++] : rest_.Next(); }
  std::size_t Used() const { return next_; }

 private:
  std::vector<float> values_;
  std::size_t next_ = 0;
  SeededRandom rest_;
};

}  // namespace tolvane::platform
