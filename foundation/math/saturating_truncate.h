// Whole numbers from doubles that may come from outside (JSON texts, settings): a value past the
// 64-bit range gives that end of the range and NaN gives 0, where a plain conversion is undefined.
#pragma once

#include <cmath>
#include <cstdint>

inline int64_t SaturatingTruncate(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775808.0) return INT64_MAX;
  if (value < -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(value);
}
