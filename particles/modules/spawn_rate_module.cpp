/*
 * Turns emission rates and bursts into whole particle counts for a stretch of the system's cycle.
 * Settings arrive through Transfer, which also converts older stored layouts, and
 * ValidateAfterLoad then brings them into the ranges the counting code expects. The time and
 * distance counts both sample a rate curve, form a fractional amount and end in
 * AccumulateEmission, which keeps the remainder in the caller's accumulator for the next call.
 * That accumulator also holds the random generator, so the number and order of draws in each path
 * decide later results.
 */
#include "particles/modules/spawn_rate_module.h"

#include <cmath>

#include "serialization/archives/archives.h"

const char* const SpawnRateModule::kTransferTypeName = "SpawnRateModule";

namespace {

const char* const kBurstMinNames[kMaxBursts] = {"burstMinCount0", "burstMinCount1", "burstMinCount2",
                                                "burstMinCount3"};
const char* const kBurstMaxNames[kMaxBursts] = {"burstMaxCount0", "burstMaxCount1", "burstMaxCount2",
                                                "burstMaxCount3"};
const char* const kBurstTimeNames[kMaxBursts] = {"burstTime0", "burstTime1", "burstTime2", "burstTime3"};

// Lane 0 of the curve at time with fraction u.
float SampleAt(const RangeCurve& curve, float time, float u) {
  return _mm_cvtss_f32(curve.Sample4(_mm_set1_ps(time), _mm_set1_ps(u)));
}

// Advances the accumulator's generator by one draw; the masked bits are scaled to a float that
// picks the point between a curve's two limits.
float NextFraction(SpawnRateAccumulator& accumulator) {
  return static_cast<float>(NextParticleRandom(accumulator.random) & kRandomMask) * kRandomScale;
}

void ZeroRate(RangeCurve& curve) { curve.SetScalar(0.0f); }

}  // namespace

SpawnRateModule::SpawnRateModule() : PendingParticleModule(kParticleSlotSpawnRate) { Reset(); }

void SpawnRateModule::Reset() {
  enabled = true;
  ratePerSecond.Construct();
  ratePerSecond.SetScalar(kDefaultEmissionRate);
  ratePerDistance.Construct();
  ratePerDistance.SetScalar(0.0f);
  for (int32_t i = 0; i < kMaxBursts; ++i) {
    burstTimes[i] = 0.0f;
    burstMinCounts[i] = kDefaultBurstCount;
    burstMaxCounts[i] = kDefaultBurstCount;
  }
  burstsInUse = 0;
}

void SpawnRateModule::SetBurstsInUse(int32_t count) {
  // With four burst slots, -1 becomes 0 and 9 becomes 4, so loops bounded by burstsInUse stay
  // inside the arrays.
  burstsInUse = count < 0 ? 0 : (count > kMaxBursts ? kMaxBursts : count);
}

template <class Archive>
void SpawnRateModule::Transfer(Archive& archive) {
  // A compile-time test, so the conversions of old versions exist only in the reader that looks
  // fields up by name.
  constexpr bool kNamed = Archive::kKind == ArchiveKind::kNamedFieldReader;
  TransferHeader(archive);
  bool ratesDone = false;
  bool dropBursts = false;
  if constexpr (kNamed) {
    // Up to version 2 one rate and a type: 0 by time, any other by distance (without bursts).
    if (archive.IsStoredVersionAtMost(2)) {
      int32_t type = 0;
      archive.Transfer(type, "rateType");
      // Data without the type field counts as emission by time.
      if (!archive.WasLastFieldFound()) type = 0;
      if (type == 0) {
        archive.Transfer(ratePerSecond, "rate");
        ZeroRate(ratePerDistance);
      } else {
        archive.Transfer(ratePerDistance, "rate");
        ZeroRate(ratePerSecond);
      }
      // Old data has no separate rate fields, so the reads under the current names are skipped and
      // the converted pair stands.
      ratesDone = true;
      dropBursts = type != 0;
    }
  }
  if (!ratesDone) {
    archive.Transfer(ratePerSecond, "ratePerSecond");
    archive.Transfer(ratePerDistance, "ratePerDistance");
  }
  for (int32_t i = 0; i < kMaxBursts; ++i) archive.Transfer(burstMinCounts[i], kBurstMinNames[i]);
  for (int32_t i = 0; i < kMaxBursts; ++i) archive.Transfer(burstMaxCounts[i], kBurstMaxNames[i]);
  for (int32_t i = 0; i < kMaxBursts; ++i) archive.Transfer(burstTimes[i], kBurstTimeNames[i]);
  archive.Transfer(burstsInUse, "burstsInUse");
  // Has to follow the transfer of burstsInUse, which would otherwise overwrite the 0.
  if (dropBursts) burstsInUse = 0;
  if constexpr (kNamed) {
    // Version 1 bursts had a single count.
    if (archive.IsStoredVersionAtMost(1)) {
      // Equal minimum and maximum make a fixed burst, for which CountBursts makes no random draw.
      for (int32_t i = 0; i < kMaxBursts; ++i) burstMaxCounts[i] = burstMinCounts[i];
    }
  }
  archive.Align();
}
ENGINE_INSTANTIATE_TRANSFERS(SpawnRateModule);

ENGINE_DEFINE_PARTICLE_MODULE_TRANSFERS(SpawnRateModule)
void SpawnRateModule::RemapReferences(ReferenceRemapper& remapper) { Transfer(remapper); }

void SpawnRateModule::ValidateAfterLoad() {
  for (RangeCurve* curve : {&ratePerSecond, &ratePerDistance}) {
    // The negated comparison also catches NaN, which fails every ordered test. The segments are
    // refreshed afterwards because the scalar may just have changed.
    if (!(static_cast<double>(curve->scalar) > kNonNegativeFloor)) curve->scalar = 0.0f;
    curve->RefreshSegments();
  }
  // Comes before the loop, which uses the count as its array bound.
  SetBurstsInUse(burstsInUse);
  for (int32_t i = 0; i < burstsInUse; ++i) {
    if (!(burstTimes[i] > 0.0f)) burstTimes[i] = 0.0f;
    if (burstMinCounts[i] < 0) burstMinCounts[i] = 0;
    // Relies on the minimum already being raised to 0: a stored pair of -3 and -5 ends as 0 and 0.
    if (burstMaxCounts[i] < burstMinCounts[i]) burstMaxCounts[i] = burstMinCounts[i];
  }
}

// Example: a carry of 0.4 and an amount of 2.3 give 2.7, so count is 2 and 0.7 stays for the next
// call; with extra 5 the result is 7. Extra never touches the carry or count.
int32_t AccumulateEmission(SpawnRateAccumulator& accumulator, int32_t& count, double amount, int32_t extra) {
  accumulator.carry = static_cast<float>(static_cast<double>(accumulator.carry) + amount);
  // Truncation toward zero; a carry beyond the int range (a corrupt rate) takes the largest count.
  const float carry = accumulator.carry;
  // 2147483520 is the largest float below 2^31; converting anything larger to int32_t would be
  // undefined. NaN fails both comparisons and yields 0.
  const int32_t n = carry >= 2147483520.0f ? 2147483520 : (carry > -2147483520.0f ? static_cast<int32_t>(carry) : 0);
  count = n;
  accumulator.carry = static_cast<float>(static_cast<double>(accumulator.carry) -
                                         static_cast<double>(static_cast<uint32_t>(n)));
  // A tiny or zero amount takes the fixed interval instead of a huge or infinite quotient.
  accumulator.interval =
      amount >= kEmissionEpsilon ? static_cast<float>(kUnitDouble / amount) : kUnitFloat;
  return n + extra;
}

int32_t SpawnRateModule::CountBursts(SpawnRateAccumulator& accumulator, float from, float to) const {
  int32_t total = 0;
  const int32_t inUse = burstsInUse < 0 ? 0 : (burstsInUse > kMaxBursts ? kMaxBursts : burstsInUse);
  for (int32_t i = 0; i < inUse; ++i) {
    // The half-open span lets adjoining spans share a boundary: a burst at 0.5 is skipped by 0 to
    // 0.5 and counted by 0.5 to 1. A NaN time never matches.
    if (!(from <= burstTimes[i] && burstTimes[i] < to)) continue;
    const int64_t lo = burstMinCounts[i];
    // The added 1 makes the maximum inclusive: 3 to 5 gives hi = 6 and a draw mod 3, hence 3, 4 or
    // 5. In 64 bits the addition can't overflow.
    const int64_t hi = static_cast<int64_t>(burstMaxCounts[i]) + 1;
    int64_t count = lo;
    // A burst of one fixed count draws nothing (max + 1 would otherwise ask for a draw mod 1).
    if (burstMaxCounts[i] == burstMinCounts[i]) {
      count = lo;
    } else if (hi > lo) {
      count = lo + NextParticleRandom(accumulator.random) % static_cast<uint64_t>(hi - lo);
    } else if (hi < lo) {
      count = lo - NextParticleRandom(accumulator.random) % static_cast<uint64_t>(lo - hi);
    }
    total += static_cast<int32_t>(count);
  }
  return total;
}

int32_t SpawnRateModule::CountOverTime(SpawnRateAccumulator& accumulator, int32_t& continuousCount, float t0,
                                       float t1, float duration) const {
  // Drawn even when the rate is 0, so switching the continuous rate off does not shift the draws
  // the bursts see.
  const float u = NextFraction(accumulator);
  double amount = 0.0;
  double wrapped = 0.0;
  float a0 = t0 > 0.0f ? t0 : 0.0f;
  float a1 = t1 > 0.0f ? t1 : 0.0f;
  // The burst test needs the span as given, while a1 is moved to the cycle's end below when the
  // span wraps.
  const float b0 = a0;
  const float b1 = a1;
  if (ratePerSecond.scalar > 0.0f) {
    if (a0 > a1) {
      const float rate = std::fmax(SampleAt(ratePerSecond, a1 / duration, u), 0.0f);
      // The part after the wrap. With duration 5, a span from 4.8 to 0.3 and a constant rate of
      // 10, this is 3 (plus kNonNegativeFloor), and the part up to the cycle's end adds 2.
      wrapped = static_cast<double>(rate) * a1 + kNonNegativeFloor;
      a1 = duration;
    }
    // The rate is read once, at the end of the span, and applied to the whole of it.
    const float rate = std::fmax(SampleAt(ratePerSecond, a1 / duration, u), 0.0f);
    amount = (static_cast<double>(a1) - a0) * rate + wrapped;
  }
  int32_t bursts = 0;
  if (b0 > b1) {
    // CountBursts excludes its upper bound, so the end is pushed out by kEmissionEpsilon to
    // include a burst set exactly at duration, as long as the sum still rounds above it.
    bursts = CountBursts(accumulator, 0.0f, b1) +
             CountBursts(accumulator, b0, static_cast<float>(static_cast<double>(duration) + kEmissionEpsilon));
  } else {
    bursts = CountBursts(accumulator, b0, b1);
  }
  return AccumulateEmission(accumulator, continuousCount, amount, bursts);
}

int32_t SpawnRateModule::CountOverDistance(SpawnRateAccumulator& accumulator, const Float3& movement, float t,
                                           float factor, float duration) const {
  // Leaves before the draw, so the generator, the carry and the interval all stay as they were.
  if (ratePerDistance.scalar == kBaselineFloat) return 0;
  const float u = NextFraction(accumulator);
  const float rate = std::fmax(SampleAt(ratePerDistance, t / duration, u), 0.0f);
  // The squares are formed in double, where large float components can't overflow. A movement of
  // (3, 4, 0) has length 5; at rate 2 and factor 1 it adds 10 particles.
  const double length = std::sqrt(static_cast<double>(movement.x) * movement.x +
                                  static_cast<double>(movement.y) * movement.y +
                                  static_cast<double>(movement.z) * movement.z);
  // The continuous part is not reported separately here; only the returned total matters.
  int32_t scratch = 0;
  return AccumulateEmission(accumulator, scratch, static_cast<double>(rate) * factor * length, 0);
}
