// The animation's size divisor as an exact fraction: 1 on the full screen, 3 in a preview, and
// 1/k or 3/k where a HiDPI screen asks for a whole-number magnification k.
#pragma once

#include <cstdint>
#include <numeric>

namespace tolvane {

struct ScaleRatio {
  std::int32_t num = 1, den = 1;  // in lowest terms, both positive

  // A whole divisor: 1 or 3.
  constexpr ScaleRatio(std::int32_t whole = 1) : num(whole) {}  // NOLINT: whole divisors read as ints
  // num / den in lowest terms.
  static constexpr ScaleRatio Of(std::int32_t num, std::int32_t den) {
    const std::int32_t g = std::gcd(num, den);
    ScaleRatio s(num / g);
    s.den = den / g;
    return s;
  }
  // The same divisor magnified k times: S / k (k below 1 counts as 1).
  constexpr ScaleRatio Magnified(std::int32_t k) const { return k > 1 ? Of(num, den * k) : *this; }

  // Below one: drawn larger than full size.
  constexpr bool Enlarges() const { return num < den; }

  constexpr bool operator==(const ScaleRatio&) const = default;
};

// v / S, formed as v * den / num. With den 1 the product is v itself, so a whole divisor divides
// to exactly the same double as before: Scale 1 and 3 keep their pixels to the last bit.
constexpr double operator/(double v, ScaleRatio S) {
  return v * static_cast<double>(S.den) / static_cast<double>(S.num);
}

}  // namespace tolvane
