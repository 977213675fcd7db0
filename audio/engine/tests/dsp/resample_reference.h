// The resamplers' formulas written out plainly in double precision, for comparing the engine's
// resamplers and the units that use them: y(k) is the source sample k frames from the position's
// whole part, x its fraction.
#pragma once

#include <cstdint>

template <typename Source>
double ResampleReference(int32_t kind, const Source& y, double x) {
  switch (kind) {
    case 0: return y(0);
    case 2: {
      const double c1 = 0.5 * (y(1) - y(-1));
      const double c2 = y(-1) - 2.5 * y(0) + 2 * y(1) - 0.5 * y(2);
      const double c3 = 0.5 * (y(2) - y(-1)) + 1.5 * (y(0) - y(1));
      return y(0) + x * (c1 + x * (c2 + x * c3));
    }
    case 3: {
      const double c1 = 2 * (y(-2) - y(2)) + 16 * (y(1) - y(-1));
      const double c2 = 16 * (y(-1) + y(1)) - 30 * y(0) - (y(-2) + y(2));
      const double c3 = -9 * y(-2) + 39 * y(-1) - 70 * y(0) + 66 * y(1) - 33 * y(2) + 7 * y(3);
      const double c4 = 13 * y(-2) - 64 * y(-1) + 126 * y(0) - 124 * y(1) + 61 * y(2) - 12 * y(3);
      const double c5 = 25 * (y(-1) - y(2)) + 50 * (y(1) - y(0)) + 5 * (y(3) - y(-2));
      return y(0) + x / 24 * (c1 + x * (c2 + x * (c3 + x * (c4 + x * c5))));
    }
    default: return x * y(1) + (1 - x) * y(0);
  }
}
