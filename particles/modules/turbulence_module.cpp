/*
 * Adds a swirling velocity to the particles, taken from the curl of three noise potentials sampled
 * at their positions. UpdateStep advances the drift of the noise field, picks the job body for the
 * dimension and axis mode, and has RunNoiseJobs split the range into chunks, schedule them and
 * wait. The jobs share the module and the buffer: they read settings, positions, ages and seeds,
 * and write only the module velocities of their own range. The drift therefore has to be advanced
 * before the jobs start, and the settings must not change while they run.
 */
#include "particles/modules/turbulence_module.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "foundation/jobs/job_scheduling.h"
#include "foundation/reporting/report.h"
#include "foundation/system/cpu_features.h"
#include "particles/core/particle_allocation.h"
#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_effect_manager.h"
#include "particles/core/particle_effect_state.h"
#include "particles/modules/core_settings_module.h"
#include "particles/modules/gradient_noise.h"
#include "particles/particle_constants.h"
#include "particles/values/particle_lanes.h"
#include "particles/values/range_curve.h"
#include "particles/values/simd_random.h"
#include "serialization/archives/archives.h"

const char* const TurbulenceModule::kTransferTypeName = "TurbulenceModule";

namespace {

constexpr int32_t kPropertyCount = 11;
constexpr int32_t kDivideProperty = 4;
// The position in this table is the property index. kDivideProperty, CurveOfProperty and the
// switches in GetProperty and SetProperty rely on the same numbering.
constexpr const char* kPropertyNames[kPropertyCount] = {
    "amplitudeX",  "amplitudeY",         "amplitudeZ",  "frequency",   "divideByFrequency", "octaveAmplitudeFactor",
    "octaveFrequencyFactor", "driftSpeed", "remapCurveX", "remapCurveY", "remapCurveZ"};
// Arrays of this many bytes or more (plus 3) come from the temporary heap, not the stack.
constexpr size_t kStackArrayLimit = 2000;

TurbulenceModule* TurbulenceOf(ParticleEffectComponent& component) {
  return static_cast<TurbulenceModule*>(component.ModuleAt(kParticleSlotTurbulence));
}

// The scalar is written directly here, so the segments have to be refreshed afterwards.
void ClampScalar(RangeCurve& curve) {
  curve.scalar = std::min(std::max(curve.scalar, kMinCurveScalar), kMaxCurveScalar);
  curve.RefreshSegments();
}

// The remapping default: the linear ramp from kLowerUnitBound at 0 to kUnitFloat at kUnitFloat.
void MakeRemapCurve(RangeCurve& curve) {
  curve.Construct();
  curve.mode = kRangeCurveCurve;
  SetLinearCurve(curve.maxCurve, curve.maxSegments, kLowerUnitBound, kUnitFloat);
  curve.RefreshSegments();
}


template <int kDimension>
inline NoiseDerivatives Potential(const TurbulenceModule& m, float f, __m128 a, __m128 b, __m128 c) {
  // kDimension is one less than the number of noise coordinates: 0 uses a, 1 uses a and b, 2 uses
  // all three. The callers fill the unused places with a value that is ignored.
  if constexpr (kDimension == 0) {
    (void)b;
    (void)c;
    return FractalNoise1D(f, m.octaveCount, a, m.octaveFrequencyFactor, m.octaveAmplitudeFactor);
  } else if constexpr (kDimension == 1) {
    (void)c;
    return FractalNoise2D(f, m.octaveCount, a, b, m.octaveFrequencyFactor, m.octaveAmplitudeFactor);
  } else {
    return FractalNoise3D(f, m.octaveCount, a, b, c, m.octaveFrequencyFactor, m.octaveAmplitudeFactor);
  }
}

// Maps a curl component into the curve's 0 to 1 range, samples the curve there and scales the
// result back by the frequency. With 0.5 for half and a ramp from -1 to 1, a component equal to f
// gives 0.25 + 0.5 = 0.75, the ramp turns that into 0.5, and times 2f it is f again. Values beyond
// the range take the curve's end values.
inline __m128 Remap(const RangeCurve& curve, __m128 c, __m128 q, __m128 twiceF) {
  const __m128 half = _mm_set1_ps(kRemapHalf);
  __m128 r = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(c, q), _mm_mul_ps(half, half)), half);
  r = _mm_min_ps(_mm_max_ps(r, _mm_setzero_ps()), _mm_set1_ps(1.0f));
  return _mm_mul_ps(curve.Sample4(r, _mm_set1_ps(1.0f)), twiceF);
}

template <int kDimension, bool kSeparate>
void RunNoiseJob(void* userData) {
  const auto& job = *static_cast<const TurbulenceJobData*>(userData);
  const TurbulenceModule& m = *job.module;
  ParticleBuffer& buffer = *job.buffer;
  // SetProperty stores a frequency without the limits of ValidateAfterLoad, so the floor here
  // keeps 0 or a negative value away from the reciprocal.
  const float f = std::max(m.frequency, kMinSampleFrequency);
  const float q = _mm_cvtss_f32(particle_lanes::RefinedReciprocal(_mm_set1_ps(f)));
  // With divideByFrequency set, the strengths are multiplied by 1/f: at a frequency of 4 an
  // amplitude of 2 acts as 0.5.
  const __m128 d = _mm_set1_ps(m.divideByFrequency ? q : 1.0f);
  const __m128 q4 = _mm_set1_ps(q);
  const __m128 twiceF = _mm_set1_ps(2.0f * f);
  // The offsets move the whole sampling area. They are the same for each job of a step, so the
  // noise field continues without a seam where one chunk ends and the next begins.
  const __m128 ox = _mm_set1_ps(job.offsets[0] * kOffsetRange);
  const __m128 oy = _mm_set1_ps(job.offsets[1] * kOffsetRange);
  const __m128 oz = _mm_set1_ps(job.offsets[2] * kOffsetRange);
  const __m128 sigma = _mm_set1_ps(m.driftOffset);
  const __m128 potentialOffset = _mm_set1_ps(kPotentialOffset);
  const __m128i seedOffset = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kNoiseSeedOffset));
  // Without separate axes the X curve serves all three components, and the Y and Z curves are not
  // read.
  const RangeCurve* remaps[3] = {&m.remapCurveX, kSeparate ? &m.remapCurveY : &m.remapCurveX,
                                 kSeparate ? &m.remapCurveZ : &m.remapCurveX};
  const RangeCurveLanes amplitudeX(m.amplitudeX), amplitudeY(m.amplitudeY), amplitudeZ(m.amplitudeZ);
  // The strengths and the shifted position of the four particles at i.
  struct Inputs {
    __m128 strength[3];
    __m128 X, Y, Z, Xp;
  };
  auto prepare = [&](int32_t i) {
    Inputs in;
    // The aligned loads need i to fall on a group of four in the buffer's arrays. Four lanes are
    // read even when fewer particles remain before the job's end, so the arrays need room up to
    // the next multiple of four.
    const __m128 tau = _mm_mul_ps(_mm_load_ps(buffer.normalizedAge.data + i), _mm_set1_ps(kAgeToCurveTime));
    SimdRandom random;
    // The generator is seeded afresh from the particle's own seed, so a particle draws the same
    // random values in every step and its strength does not flicker.
    random.Seed(_mm_add_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(buffer.randomSeed.data + i)), seedOffset));
    if constexpr (kSeparate) {
      // The draws are made in the order z, y, x. Reordering them would hand each axis another
      // random value and change how existing effects look.
      const __m128 rz = random.NextFloats();
      const __m128 ry = random.NextFloats();
      const __m128 rx = random.NextFloats();
      in.strength[0] = _mm_mul_ps(amplitudeX.Sample4(tau, rx), d);
      in.strength[1] = _mm_mul_ps(amplitudeY.Sample4(tau, ry), d);
      in.strength[2] = _mm_mul_ps(amplitudeZ.Sample4(tau, rz), d);
    } else {
      in.strength[0] = in.strength[1] = in.strength[2] = _mm_mul_ps(amplitudeX.Sample4(tau, random.NextFloats()), d);
    }
    in.X = _mm_add_ps(_mm_load_ps(buffer.positionX.data + i), ox);
    in.Y = _mm_add_ps(_mm_load_ps(buffer.positionY.data + i), oy);
    in.Z = _mm_add_ps(_mm_load_ps(buffer.positionZ.data + i), oz);
    // The second and third potentials use this shifted X. Without the shift a particle with X = Y
    // = Z would sample all three potentials at the same point and get three equal results.
    in.Xp = _mm_add_ps(in.X, potentialOffset);
    return in;
  };
  // The curl of the three potentials' derivatives, remapped, added to the particles at i.
  auto finish = [&](int32_t i, const Inputs& in, const NoiseDerivatives& a, const NoiseDerivatives& b,
                    const NoiseDerivatives& c) {
    // Each potential is called with its coordinates ordered so that first and second are the two
    // derivatives the curl needs. For the x component that is the third potential along Y minus
    // the second along Z.
    __m128 curl[3] = {_mm_sub_ps(c.first, b.second), _mm_sub_ps(a.first, c.second), _mm_sub_ps(b.first, a.second)};
    if (m.useRemapCurves) {
      for (int k = 0; k < 3; ++k) curl[k] = Remap(*remaps[k], curl[k], q4, twiceF);
    }
    float* const out[3] = {buffer.moduleVelocityX.data, buffer.moduleVelocityY.data, buffer.moduleVelocityZ.data};
    for (int k = 0; k < 3; ++k) {
      // The noise is added to what the module velocity already holds, so contributions made
      // earlier in the step survive.
      _mm_store_ps(out[k] + i, _mm_add_ps(_mm_load_ps(out[k] + i), _mm_mul_ps(in.strength[k], curl[k])));
    }
  };
  int32_t i = job.begin;
  if constexpr (kDimension == 2) {
    // Eight particles a step where the processor has AVX2: the three potentials' noise eight lanes
    // wide, with the bits of the four-lane calls.
    if (GetCpuFeatureFlags().avx2 != 0) {
      // This loop takes full groups of eight and leaves the rest to the four-lane loop, which goes
      // on from the same i. For a range from 0 to 20 it handles 0 to 15, and the last four
      // particles go below.
      for (; i + 8 <= job.end; i += 8) {
        const Inputs low = prepare(i), high = prepare(i + 4);
        // Per potential its three coordinates, eight lanes each (the low particles first).
        alignas(32) float points[3][3][8];
        auto put = [&](int potential, __m128 first, __m128 second, __m128 third, int half) {
          _mm_store_ps(points[potential][0] + 4 * half, first);
          _mm_store_ps(points[potential][1] + 4 * half, second);
          _mm_store_ps(points[potential][2] + 4 * half, third);
        };
        for (int half = 0; half < 2; ++half) {
          const Inputs& in = half == 0 ? low : high;
          // The coordinate order must match the three Potential<2> calls in the four-lane loop, or
          // particles would move differently depending on the processor and on their place in the
          // chunk.
          put(0, in.Z, in.Y, _mm_add_ps(in.X, sigma), half);
          put(1, in.Xp, in.Z, _mm_add_ps(in.Y, sigma), half);
          put(2, in.Y, in.Xp, _mm_add_ps(in.Z, sigma), half);
        }
        alignas(32) float derivatives[3][2][8];
        for (int potential = 0; potential < 3; ++potential) {
          FractalNoise3DEight(f, m.octaveCount, points[potential][0], points[potential][1], points[potential][2],
                              m.octaveFrequencyFactor, m.octaveAmplitudeFactor, derivatives[potential][0],
                              derivatives[potential][1]);
        }
        for (int half = 0; half < 2; ++half) {
          NoiseDerivatives n[3];
          for (int potential = 0; potential < 3; ++potential) {
            // Index 0 holds the first derivative and index 1 the second. The low four lanes belong
            // to particles i to i + 3, the high four to i + 4 to i + 7.
            n[potential] = {_mm_load_ps(derivatives[potential][0] + 4 * half),
                            _mm_load_ps(derivatives[potential][1] + 4 * half)};
          }
          finish(i + 4 * half, half == 0 ? low : high, n[0], n[1], n[2]);
        }
      }
    }
  }
  for (; i < job.end; i += 4) {
    const Inputs in = prepare(i);
    const __m128 X = in.X, Y = in.Y, Z = in.Z, Xp = in.Xp;
    NoiseDerivatives a, b, c;
    if constexpr (kDimension == 0) {
      a = Potential<0>(m, f, _mm_add_ps(Z, sigma), Z, Z);
      b = Potential<0>(m, f, _mm_add_ps(Xp, sigma), Xp, Xp);
      c = Potential<0>(m, f, _mm_add_ps(Y, sigma), Y, Y);
    } else if constexpr (kDimension == 1) {
      // The drift is added to the last coordinate in use, here the second. In three dimensions
      // that is the third, along which no derivative is taken, so there the drift changes the
      // pattern over time instead of sliding it along an axis of the curl.
      a = Potential<1>(m, f, Z, _mm_add_ps(Y, sigma), Y);
      b = Potential<1>(m, f, Xp, _mm_add_ps(Z, sigma), Z);
      c = Potential<1>(m, f, Y, _mm_add_ps(Xp, sigma), Xp);
    } else {
      a = Potential<2>(m, f, Z, Y, _mm_add_ps(X, sigma));
      b = Potential<2>(m, f, Xp, Z, _mm_add_ps(Y, sigma));
      c = Potential<2>(m, f, Y, Xp, _mm_add_ps(Z, sigma));
    }
    finish(i, in, a, b, c);
  }
}

// An array of count records on the stack when small enough, else from the temporary heap.
template <class T, size_t kStackCount>
class JobArray {
 public:
  explicit JobArray(int32_t count) {
    const size_t bytes = sizeof(T) * static_cast<size_t>(count);
    // Both limits must hold: the bytes stay under the stack limit and the count fits stack_. For
    // records of 16 bytes the users' formula gives 1996 / 16 = 124 places, and 124 x 16 + 3 = 1987
    // is still under 2000.
    if (bytes + 3 < kStackArrayLimit && static_cast<size_t>(count) <= kStackCount) {
      data_ = stack_;
    } else {
      data_ = static_cast<T*>(AllocateParticleMemory(bytes, kMemoryTagParticleTemporary, alignof(T), __FILE__, __LINE__));
      // After a failed allocation data_ is null and heap_ stays false, so the destructor frees
      // nothing. Users must test data() before writing.
      heap_ = data_ != nullptr;
    }
  }
  ~JobArray() {
    if (heap_) FreeParticleMemory(data_, kMemoryTagParticleTemporary);
  }
  JobArray(const JobArray&) = delete;
  JobArray& operator=(const JobArray&) = delete;
  T* data() { return data_; }

 private:
  T stack_[kStackCount];
  T* data_ = nullptr;
  bool heap_ = false;
};

}  // namespace

// These plain functions give each template instance the void* signature a job item takes, so that
// ChooseJobBody can return them as one pointer type.
void TurbulenceJob1DSeparate(void* data) { RunNoiseJob<0, true>(data); }
void TurbulenceJob1D(void* data) { RunNoiseJob<0, false>(data); }
void TurbulenceJob2DSeparate(void* data) { RunNoiseJob<1, true>(data); }
void TurbulenceJob2D(void* data) { RunNoiseJob<1, false>(data); }
void TurbulenceJob3DSeparate(void* data) { RunNoiseJob<2, true>(data); }
void TurbulenceJob3D(void* data) { RunNoiseJob<2, false>(data); }

TurbulenceJobPlan PlanTurbulenceJobs(int32_t n) {
  if (n <= 0) return {0, 0};
  // Rounds up, so no more jobs are made than the particle limit per job calls for, and a small
  // range stays a single job.
  const int32_t jobs = (n + kTurbulenceMaxJobParticles - 1) / kTurbulenceMaxJobParticles;
  // The even share is rounded up to a multiple of four so that no two jobs write to the same group
  // of lanes. If the limit were 100, then 150 particles would make 2 jobs, a share of 75 and a
  // chunk of 76, giving the ranges 0 to 76 and 76 to 150.
  const int32_t chunk = ((n + jobs - 1) / jobs + 3) & ~3;
  return {jobs, chunk};
}

TurbulenceModule::TurbulenceModule() : PendingParticleModule(kParticleSlotTurbulence) { Reset(); }

void TurbulenceModule::Reset() {
  enabled = false;
  for (RangeCurve* curve : {&amplitudeX, &amplitudeY, &amplitudeZ}) curve->Construct();
  perAxisCurves = false;
  frequency = kDefaultNoiseFrequency;
  divideByFrequency = true;
  octaveCount = 1;
  octaveAmplitudeFactor = kDefaultNoiseFrequency;
  octaveFrequencyFactor = kDefaultOctaveFrequencyFactor;
  // The value 2 selects three-dimensional noise; ChooseJobBody counts from 0.
  noiseDimension = 2;
  driftSpeed.Construct();
  // A drift speed of 0 leaves the noise field standing still until a speed is set.
  driftSpeed.SetScalar(0.0f);
  for (RangeCurve* curve : {&remapCurveX, &remapCurveY, &remapCurveZ}) MakeRemapCurve(*curve);
  useRemapCurves = false;
  driftOffset = 0.0f;
}

template <class Archive>
void TurbulenceModule::Transfer(Archive& archive) {
  TransferHeader(archive);
  archive.Transfer(amplitudeX, "amplitudeX");
  archive.Transfer(amplitudeY, "amplitudeY");
  archive.Transfer(amplitudeZ, "amplitudeZ");
  archive.Transfer(perAxisCurves, "perAxisCurves");
  archive.Align();
  archive.Transfer(frequency, "frequency");
  archive.Transfer(divideByFrequency, "divideByFrequency");
  archive.Align();
  archive.Transfer(octaveCount, "octaveCount");
  archive.Transfer(octaveAmplitudeFactor, "octaveAmplitudeFactor");
  archive.Transfer(octaveFrequencyFactor, "octaveFrequencyFactor");
  archive.Transfer(noiseDimension, "noiseDimension");
  archive.Transfer(driftSpeed, "driftSpeed");
  archive.Transfer(remapCurveX, "remapCurveX");
  archive.Transfer(remapCurveY, "remapCurveY");
  archive.Transfer(remapCurveZ, "remapCurveZ");
  archive.Transfer(useRemapCurves, "useRemapCurves");
}
ENGINE_INSTANTIATE_TRANSFERS(TurbulenceModule);

ENGINE_DEFINE_PARTICLE_MODULE_TRANSFERS(TurbulenceModule)
void TurbulenceModule::RemapReferences(ReferenceRemapper&) {}

void TurbulenceModule::ValidateAfterLoad() {
  for (RangeCurve* curve : {&amplitudeX, &amplitudeY, &amplitudeZ}) ClampScalar(*curve);
  // A NaN frequency counts as too small.
  if (!(static_cast<double>(frequency) >= kMinNoiseFrequency)) frequency = kMinNoiseFrequencyReplacement;
  if (frequency > kMaxCurveScalar) frequency = kMaxCurveScalar;
  octaveCount = std::min(std::max(octaveCount, 1), 4);
  // NaN is tested separately because std::max and std::min, called in this order, would pass it
  // through.
  octaveAmplitudeFactor = std::isnan(octaveAmplitudeFactor) ? 0.0f : std::min(std::max(octaveAmplitudeFactor, 0.0f), kUnitFloat);
  octaveFrequencyFactor = std::isnan(octaveFrequencyFactor)
                              ? kUnitFloat
                              : std::min(std::max(octaveFrequencyFactor, kUnitFloat), kMaxOctaveFrequencyFactor);
  // Keeps a loaded value within the cases ChooseJobBody knows.
  noiseDimension = std::min(std::max(noiseDimension, 0), 2);
  ClampScalar(driftSpeed);
  for (RangeCurve* curve : {&remapCurveX, &remapCurveY, &remapCurveZ}) ClampScalar(*curve);
}

// The generator state is local and seeded on every call, so the same system seed gives the same
// three offsets in each step, and the field does not jump between steps.
void TurbulenceModule::ComputeNoiseOffsets(uint32_t seed, float offsets[3]) {
  uint32_t state[4];
  SeedParticleRandom(state, seed);
  for (int k = 0; k < 3; ++k) offsets[k] = static_cast<float>(NextParticleRandom(state) & kRandomMask) * kOffsetScale;
}

TurbulenceModule::JobBody TurbulenceModule::ChooseJobBody() const {
  switch (noiseDimension) {
    case 0:
      return perAxisCurves ? &TurbulenceJob1DSeparate : &TurbulenceJob1D;
    case 1:
      return perAxisCurves ? &TurbulenceJob2DSeparate : &TurbulenceJob2D;
    case 2:
      return perAxisCurves ? &TurbulenceJob3DSeparate : &TurbulenceJob3D;
    default:
      return nullptr;
  }
}

void TurbulenceModule::UpdateStep(const CoreSettingsModule& main, ParticleBuffer& buffer, int32_t first, int32_t end,
                                  float systemTime, float dt) {
  const float t = systemTime / main.duration;
  // The random fraction is a constant, so a drift speed with a random range follows one fixed
  // course for the whole system instead of a new one per step.
  const float s = _mm_cvtss_f32(driftSpeed.Sample4(_mm_set1_ps(t), _mm_set1_ps(kDriftRandomFraction)));
  // Summing the speed over the steps lets it change without a jump in the field: a speed of 0.5
  // and a step of 0.02 seconds move it by 0.01.
  driftOffset += s * dt;
  const JobBody body = ChooseJobBody();
  if (body == nullptr) {
    ENGINE_ERROR("particles: turbulence noise dimension %d is not 0, 1 or 2", noiseDimension);
    return;
  }
  RunNoiseJobs(body, main, buffer, first, end);
}

// Blocks until the whole range is done. The value first must lie on a group of four, since the
// jobs load and store whole aligned groups from there.
void TurbulenceModule::RunNoiseJobs(JobBody body, const CoreSettingsModule& main, ParticleBuffer& buffer,
                                    int32_t first, int32_t end) const {
  const TurbulenceJobPlan plan = PlanTurbulenceJobs(end - first);
  if (plan.jobCount == 0) return;
  constexpr size_t kStackItems = (kStackArrayLimit - 4) / sizeof(JobBatchItem);
  constexpr size_t kStackRecords = (kStackArrayLimit - 4) / sizeof(TurbulenceJobData);
  JobArray<JobBatchItem, kStackItems> items(plan.jobCount);
  JobArray<TurbulenceJobData, kStackRecords> records(plan.jobCount);
  // The allocator has reported the failure; the step goes without noise.
  if (items.data() == nullptr || records.data() == nullptr) return;
  float offsets[3];
  ComputeNoiseOffsets(main.randomSeed, offsets);
  for (int32_t i = 0; i < plan.jobCount; ++i) {
    TurbulenceJobData& record = records.data()[i];
    record.module = this;
    record.buffer = &buffer;
    // With first = 8, end = 158 and a chunk of 76 the records cover 8 to 84 and 84 to 158; the
    // minimum cuts the last one off at end.
    record.begin = first + i * plan.chunk;
    record.end = std::min(first + (i + 1) * plan.chunk, end);
    for (int k = 0; k < 3; ++k) record.offsets[k] = offsets[k];
    // The item keeps a pointer to its record, so the records must stay in place until the jobs
    // have finished.
    items.data()[i] = JobBatchItem{body, &record};
  }
  JobHandle handle{};
  ScheduleJobBatchNoDependency(&handle, items.data(), plan.jobCount, 0);
  // The wait cannot be left out: items and records are locals of this function, and the jobs read
  // them until they end.
  WaitForJob(&handle);
}

void TurbulenceModule::RegisterProperties(const void* owner, ParticlePropertyList& list) {
  for (int32_t i = 0; i < kPropertyCount; ++i) {
    const int32_t type = i == kDivideProperty ? kAnimatedPropertyBool : kAnimatedPropertyFloat;
    list.PushBack(ParticleAnimatedProperty{owner, i, type, kPropertyNames[i]});
  }
}

namespace {
// Returns null for the indices that name plain fields or nothing, which sends the callers on to
// their own switch.
RangeCurve* CurveOfProperty(TurbulenceModule& m, int32_t index) {
  switch (index) {
    case 0: return &m.amplitudeX;
    case 1: return &m.amplitudeY;
    case 2: return &m.amplitudeZ;
    case 7: return &m.driftSpeed;
    case 8: return &m.remapCurveX;
    case 9: return &m.remapCurveY;
    case 10: return &m.remapCurveZ;
    default: return nullptr;
  }
}
}  // namespace

float TurbulenceModule::GetProperty(ParticleEffectComponent& component, int32_t index) {
  TurbulenceModule* m = TurbulenceOf(component);
  if (m == nullptr) return 0.0f;
  // Of a curve property only the scalar is exposed. An index known to neither this lookup nor the
  // switch reads as 0.
  if (RangeCurve* curve = CurveOfProperty(*m, index)) return curve->scalar;
  switch (index) {
    case 3: return m->frequency;
    case kDivideProperty: return m->divideByFrequency ? 1.0f : 0.0f;
    case 5: return m->octaveAmplitudeFactor;
    case 6: return m->octaveFrequencyFactor;
    default: return 0.0f;
  }
}

void TurbulenceModule::SetProperty(ParticleEffectComponent& component, int32_t index, float value) {
  TurbulenceModule* m = TurbulenceOf(component);
  if (m == nullptr || index < 0 || index >= kPropertyCount) return;
  // The noise jobs read these fields, so a running update must end before one is written. Null
  // modules and bad indices have already returned without waiting.
  WaitForParticleUpdate(true);
  if (RangeCurve* curve = CurveOfProperty(*m, index)) {
    curve->SetScalar(value);
    return;
  }
  switch (index) {
    case 3: m->frequency = value; break;
    // The property system passes floats, so each value other than 0 switches the flag on, and
    // GetProperty reports it as 1.
    case kDivideProperty: m->divideByFrequency = value != 0.0f; break;
    case 5: m->octaveAmplitudeFactor = value; break;
    case 6: m->octaveFrequencyFactor = value; break;
    default: break;
  }
}
