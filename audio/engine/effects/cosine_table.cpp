/*
 * Tabulates the first quarter of a cosine on first use and answers every phase from it by
 * mirroring and sign changes.
 */
#include "audio/engine/effects/cosine_table.h"

#include <cmath>

namespace {

struct QuarterCosine {
  // One entry past the quarter so the fold's end point, cos(pi / 2) = 0, is a read too.
  float values[kCosineTableSteps + 1];
  QuarterCosine() {
    for (int32_t i = 0; i <= kCosineTableSteps; ++i) {
      values[i] = static_cast<float>(std::cos(1.5707963267948966 * i / kCosineTableSteps));
    }
    // The rounded pi / 2 leaves the computed cosine a hair off 0 here, so an exact zero is stored.
    values[kCosineTableSteps] = 0.0f;
  }
};

const QuarterCosine& Table() {
  static const QuarterCosine table;
  return table;
}

}  // namespace

float TableCosine(int64_t phase) {
  // The added period lifts the negative remainder C++ gives a negative phase: -1 becomes 32767,
  // which is quarter 3, step 8191, and reads entry 1.
  const int32_t p = static_cast<int32_t>(((phase % kCosinePeriodSteps) + kCosinePeriodSteps) % kCosinePeriodSteps);
  const float* t = Table().values;
  const int32_t quarter = p / kCosineTableSteps;
  const int32_t within = p % kCosineTableSteps;
  switch (quarter) {
    case 0: return t[within];
    case 1: return -t[kCosineTableSteps - within];
    case 2: return -t[within];
    default: return t[kCosineTableSteps - within];
  }
}

float TableSine(int64_t phase) { return TableCosine(phase - kCosineTableSteps); }
