// The direction tables of probe-set payloads: a sample of a probe stores one byte, the index of the
// direction it sees its texel from. The set is fixed: 256 points of a spherical Fibonacci spiral,
// direction i at height z = 1 - (2 i + 1) / 256 and azimuth i x the golden angle. The data writer
// quantises directions with the same table and the probe solve projects with it, so both always
// agree.
//
// Per direction the table holds the L1 projection in the form the point lighting evaluates
// (lighting = c0 + c1 nx + c2 ny + c3 nz): the irradiance of a cosine lobe, normalised so that
// light from one direction gives c0 = 1 and the linear terms 2 x the direction; and the eight L2
// terms before their band factors: x, y, z, xy, yz, 3z^2 - 1, xz, x^2 - y^2.
#pragma once
#include <cstdint>

constexpr int32_t kGiProbeDirectionCount = 256;
constexpr float kGiProbeL1ConstantFactor = 1.0f;
constexpr float kGiProbeL1LinearFactor = 2.0f;
// The golden angle pi (3 - sqrt 5).
constexpr double kGiProbeGoldenAngle = 2.399963229728653;

struct GiProbeDirectionTable {
  alignas(16) float direction[kGiProbeDirectionCount][4];  // x, y, z, 0
  alignas(16) float l1[kGiProbeDirectionCount][4];
  alignas(16) float l2[kGiProbeDirectionCount][8];
};

// Built once, on first use (thread-safe), then only read.
const GiProbeDirectionTable& GiProbeDirections();
// The index of the table direction nearest to a direction (of any length but not zero; zero gives 0).
uint8_t GiNearestProbeDirection(float x, float y, float z);
