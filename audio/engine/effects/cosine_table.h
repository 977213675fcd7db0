// A quarter period of cosine in 8192 steps: lookups fold a full period of 32768 phase steps onto
// it by quadrant, so inner loops read a table in place of calling the trigonometric functions.
#pragma once

#include <cstdint>

constexpr int32_t kCosineTableSteps = 8192;
constexpr int32_t kCosinePeriodSteps = 4 * kCosineTableSteps;

// cos(2 pi phase / 32768) for any phase (taken modulo the period).
float TableCosine(int64_t phase);
// sin(2 pi phase / 32768), a quarter period behind the cosine.
float TableSine(int64_t phase);
