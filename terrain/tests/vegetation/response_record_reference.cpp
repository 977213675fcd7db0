/*
 * Steps a wind-like blend of direction and strength using only the raw words of the stored
 * settings. Target notes where a change starts, when it ends and the midpoint it passes through;
 * Step then evaluates that change at a given time, moves the ten phases and writes the lanes. Sums
 * are formed in double and narrowed to float at fixed places, so the grouping of an expression
 * decides its last bit. The settings bytes must be filled before either call, as the struct gives
 * them no default.
 */
#include "terrain/tests/vegetation/response_record_reference.h"

#include <cmath>
#include <cstring>

#include "terrain/vegetation/vegetation_constants.h"

namespace {

float R(double v) { return static_cast<float>(v); }

// Reads word index of the settings, so index 304 is the float at byte 1216. The memcpy is needed
// because a byte array may not be read through a float pointer.
float Word(const uint8_t* settings, int index) {
  float value;
  std::memcpy(&value, settings + 4 * index, 4);
  return value;
}

// Word indices of the stored form.
enum : int {
  // A curve takes ten words: the ten rate curves fill 4 to 103, which puts the divisor at 104. A
  // triple is three curves and three values, 33 words; a quint is five curves and six values, 56
  // words.
  kStrengthTime = 0, kDirectionTime = 1, kBias = 2, kTiltScale = 3, kRates = 4, kDivisor = 104, kLane7 = 105,
  kLane5 = 106, kLane24 = 116, kTripleA = 126, kTripleB = 159, kQuintA = 192, kQuintB = 248, kLane57 = 304,
  kLane58 = 314, kLane59 = 315, kOffset = 333, kScale = 336
};

// Scales v to length one in place and reports the length it had before. A zero vector stays zero
// instead of becoming NaN.
void Unit(float* v, float* lengthOut = nullptr) {
  const float sq = R(static_cast<double>(v[0]) * v[0] + static_cast<double>(v[1]) * v[1] +
                     static_cast<double>(v[2]) * v[2]);
  const float length = R(std::sqrt(static_cast<double>(sq)));
  if (lengthOut != nullptr) *lengthOut = length;
  for (int i = 0; i < 3; ++i) v[i] = length == 0.0f ? 0.0f : R(v[i] / static_cast<double>(length));
}

}  // namespace

void ReferenceResponse::Target(float x, float y, float z, float s) {
  const double from = updated ? last : kResponseNeverUpdated;
  if (x != targetDirection[0] || y != targetDirection[1] || z != targetDirection[2]) {
    for (int i = 0; i < 3; ++i) directionFrom[i] = direction[i];
    targetDirection[0] = x;
    targetDirection[1] = y;
    targetDirection[2] = z;
    const float dot = R(static_cast<double>(direction[0]) * x + static_cast<double>(direction[1]) * y +
                        static_cast<double>(direction[2]) * z);
    // The share a runs from 0 for no turn to 1 for a reversal. With a time of 3 and a quarter
    // turn, a is 0.5 and the change lasts 0.75 + 1.5 = 2.25.
    const float a = R(1.0 - (dot + 1.0) * 0.5);
    const double t = Word(settings, kDirectionTime);
    directionStart = from;
    directionEnd = from + R(t * 0.5 * (1.0 - a) + t * a);
    for (int i = 0; i < 3; ++i) middle[i] = R((static_cast<double>(targetDirection[i]) + direction[i]) * 0.5);
    Unit(middle);
  }
  if (s != targetStrength) {
    strengthStart = from;
    strengthFrom = strength;
    // The difference is not clamped, so going from 0.4 to 1.5 gives 1.1 and takes 1.05 times the
    // strength time.
    const float d = R(std::fabs(static_cast<double>(s) - strength));
    const double t = Word(settings, kStrengthTime);
    strengthEnd = from + R(t * 0.5 * (1.0 - d) + t * d);
    targetStrength = s;
  }
}

void ReferenceResponse::Step(double time) {
  const double dt = updated ? time - last : 0.0;
  last = time;
  updated = true;
  const uint8_t* w = settings;

  double q = 1.0;
  if (directionEnd != directionStart) q = std::fmin(1.0, std::fmax(0.0, (time - directionStart) / (directionEnd - directionStart)));
  const float c = R((3.0 - 2.0 * q) * q * q);
  // Averages the smooth and the linear progress: q = 0.25 gives c = 0.15625 and e = 0.203125. The
  // first half of e leads to the midpoint, the second half from there to the target.
  const float e = R(0.5 * c + 0.5 * q);
  float mixed[3];
  if (e < 0.5f) {
    const float g = R(e * 2.0);
    for (int i = 0; i < 3; ++i) mixed[i] = R(static_cast<double>(middle[i]) * g + directionFrom[i] * (1.0 - g));
  } else {
    const float g = R((e - 0.5) * 2.0);
    for (int i = 0; i < 3; ++i) mixed[i] = R(static_cast<double>(targetDirection[i]) * g + middle[i] * (1.0 - g));
  }
  Unit(mixed);
  std::memcpy(direction, mixed, sizeof mixed);

  if (strengthEnd == strengthStart) {
    strength = targetStrength;
  } else {
    const double p = std::fmin(1.0, std::fmax(0.0, (time - strengthStart) / (strengthEnd - strengthStart)));
    const float h = R((3.0 - 2.0 * p) * p * p);
    strength = R(static_cast<double>(strengthFrom) * (1.0 - h) + static_cast<double>(targetStrength) * h);
  }
  float s = strength;
  if (s > 1.0f) s = 1.0f;
  // Written as a negated comparison so that NaN also becomes 0. Only the local s is clamped;
  // strength keeps its unclamped value for later blends.
  if (!(s > 0.0f)) s = 0.0f;

  const float position = R(s * 9.0);
  int lo = static_cast<int>(position);
  int hi = lo + 1;
  float f = R(position - static_cast<double>(lo));
  // Ten points span nine intervals, so s = 0.5 gives position 4.5, halfway between points 4 and 5.
  // At s = 1 the upper index would be 10, one past the curve.
  if (hi >= 10) {
    lo = hi = 9;
    f = 0.0f;
  } else if (lo < 0) {
    lo = hi = 0;
    f = 0.0f;
  }
  auto sample = [&](int curve) {
    return R(static_cast<double>(Word(w, curve + hi)) * f + static_cast<double>(Word(w, curve + lo)) * (1.0 - f));
  };
  for (int k = 0; k < 10; ++k) {
    increments[k] = R(sample(kRates + 10 * k) * dt);
    phases[k] = R(static_cast<double>(phases[k]) + increments[k]);
  }
  auto wave = [&](int rateCurve, int value) {
    const float r = sample(rateCurve);
    return r < kResponseCurveFloor ? 0.0f : R(1.0 / r * Word(w, value) * kResponseLaneScale);
  };
  const float scale = Word(w, kScale);
  float* L = lanes;
  // Lanes that are not assigned below, such as 18, 19 and 27, keep the value they had.
  L[0] = direction[0], L[1] = direction[1], L[2] = direction[2], L[3] = s;
  L[4] = phases[0], L[5] = sample(kLane5);
  L[6] = Word(w, kDivisor) == 0.0f ? 1.0f : R(1.0 / Word(w, kDivisor));
  L[7] = Word(w, kLane7);
  L[8] = phases[1], L[9] = sample(kTripleA), L[10] = phases[2], L[11] = sample(kTripleB);
  L[12] = Word(w, kTripleA + 31), L[13] = Word(w, kTripleA + 32), L[14] = Word(w, kTripleB + 31), L[15] = Word(w, kTripleB + 32);
  L[16] = sample(kTripleA + 20), L[17] = sample(kTripleB + 20);
  L[24] = sample(kLane24);
  L[25] = w[1348 + 3] != 0 ? R(static_cast<double>(sample(kTripleA + 10)) * scale) : sample(kTripleA + 10);
  L[26] = w[1348 + 9] != 0 ? R(static_cast<double>(sample(kTripleB + 10)) * scale) : sample(kTripleB + 10);
  L[28] = Word(w, kTripleA + 30), L[29] = Word(w, kTripleB + 30);
  L[32] = phases[3], L[33] = sample(kQuintA), L[34] = Word(w, kQuintA + 55);
  L[36] = phases[4], L[37] = sample(kQuintA + 10), L[38] = sample(kQuintA + 20), L[39] = sample(kQuintA + 30);
  L[40] = sample(kQuintA + 40), L[41] = wave(kRates + 50, kQuintA + 50), L[42] = phases[5];
  L[44] = phases[6], L[45] = sample(kQuintB), L[46] = Word(w, kQuintB + 55);
  L[48] = phases[7], L[49] = sample(kQuintB + 10), L[50] = sample(kQuintB + 20), L[51] = sample(kQuintB + 30);
  L[52] = sample(kQuintB + 40), L[53] = wave(kRates + 80, kQuintB + 50), L[54] = phases[8];
  L[56] = phases[9], L[57] = sample(kLane57), L[58] = Word(w, kLane58), L[59] = Word(w, kLane59);

  // The bias goes onto y before the scaling and the offset after it; the result is then split into
  // a unit vector in lanes 20 to 22 and its length in lane 23.
  float tilt[3] = {direction[0], R(static_cast<double>(direction[1]) + Word(w, kBias)), direction[2]};
  Unit(tilt);
  for (int i = 0; i < 3; ++i) {
    tilt[i] = R(static_cast<double>(tilt[i]) * scale * Word(w, kTiltScale) + Word(w, kOffset + i));
  }
  float length;
  Unit(tilt, &length);
  L[20] = tilt[0], L[21] = tilt[1], L[22] = tilt[2], L[23] = length;
}
