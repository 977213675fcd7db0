/*
 * Spreads the table directions evenly over the sphere, stores each with its L1 and L2 terms, and
 * finds the nearest one by comparing dot products. The search fetches the table through the
 * accessor, so whichever function runs first builds it.
 */
#include "gi/data/probes/gi_probe_directions.h"

#include <cmath>

namespace {

GiProbeDirectionTable BuildTable() {
  GiProbeDirectionTable table{};
  for (int32_t i = 0; i < kGiProbeDirectionCount; ++i) {
    // Heights are the middles of 256 equal slices: i = 0 gives 0.99609375 and i = 255 gives
    // -0.99609375, so the square root below never sees a negative argument.
    const double z = 1.0 - (2.0 * i + 1.0) / kGiProbeDirectionCount;
    const double radius = std::sqrt(1.0 - z * z);
    const double angle = kGiProbeGoldenAngle * i;
    const float x = static_cast<float>(radius * std::cos(angle));
    const float y = static_cast<float>(radius * std::sin(angle));
    const float zf = static_cast<float>(z);
    const float d[4] = {x, y, zf, 0.0f};
    const float l1[4] = {kGiProbeL1ConstantFactor, kGiProbeL1LinearFactor * x, kGiProbeL1LinearFactor * y,
                         kGiProbeL1LinearFactor * zf};
    const float l2[8] = {x, y, zf, x * y, y * zf, 3.0f * zf * zf - 1.0f, x * zf, x * x - y * y};
    for (int k = 0; k < 4; ++k) table.direction[i][k] = d[k];
    for (int k = 0; k < 4; ++k) table.l1[i][k] = l1[k];
    for (int k = 0; k < 8; ++k) table.l2[i][k] = l2[k];
  }
  return table;
}

}  // namespace

const GiProbeDirectionTable& GiProbeDirections() {
  static const GiProbeDirectionTable table = BuildTable();
  return table;
}

uint8_t GiNearestProbeDirection(float x, float y, float z) {
  const GiProbeDirectionTable& table = GiProbeDirections();
  int32_t best = 0;
  float bestDot = -INFINITY;
  for (int32_t i = 0; i < kGiProbeDirectionCount; ++i) {
    const float dot = table.direction[i][0] * x + table.direction[i][1] * y + table.direction[i][2] * z;
    // The strict comparison keeps the lowest index on a tie; with a NaN input no comparison
    // succeeds and 0 is returned.
    if (dot > bestDot) {
      bestDot = dot;
      best = i;
    }
  }
  return static_cast<uint8_t>(best);
}
