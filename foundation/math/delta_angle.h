// The signed difference of two angles in radians, wrapped into one half-turn either way.
#pragma once

#include <cmath>

inline float DeltaAngle(float from, float to) {
  constexpr float kTurn = 6.28318530717958647692f;
  constexpr float kHalfTurn = 3.14159265358979323846f;
  float delta = std::fmod(to - from, kTurn);
  if (delta > kHalfTurn) delta -= kTurn;
  if (delta < -kHalfTurn) delta += kTurn;
  return delta;
}
