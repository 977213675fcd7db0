// Flush-to-zero and denormals-are-zero for the span of a solve: the kernels' sums of tiny lighting
// values would otherwise run on the slow denormal path. The previous control word comes back on
// every way out of the scope.
#pragma once
#include <xmmintrin.h>

#include <cstdint>

constexpr uint32_t kGiMxcsrFlushToZero = 0x8000;
constexpr uint32_t kGiMxcsrDenormalsAreZero = 0x0040;

class GiFloatControlScope {
 public:
  GiFloatControlScope() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kGiMxcsrFlushToZero | kGiMxcsrDenormalsAreZero); }
  ~GiFloatControlScope() { _mm_setcsr(saved_); }
  GiFloatControlScope(const GiFloatControlScope&) = delete;
  GiFloatControlScope& operator=(const GiFloatControlScope&) = delete;

 private:
  uint32_t saved_;
};
