// The turbulence: the split into jobs and the nested wait, the stored form and its limits, the
// properties, the drift, and the field itself (free of divergence, reproducible, octave weights,
// the guarded frequency, one-dimensional potentials), with the noise derivatives checked against
// finite differences of a plain gradient-noise evaluation and the eight-lane form against the four.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/jobs/job_scheduler.h"
#include "foundation/jobs/job_scheduling.h"
#include "foundation/system/cpu_features.h"
#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_update.h"
#include "particles/modules/core_settings_module.h"
#include "particles/modules/gradient_noise.h"
#include "particles/modules/turbulence_module.h"
#include "particles/particle_constants.h"
#include "particles/tests/core/particle_test_fixture.h"
#include "particles/tests/rendering/particle_test_particles.h"
#include "serialization/tests/stored_bytes.h"

namespace {

using Point = TestParticlePoint;

// Each point is worked out from its index rather than from the point before, so rounding does not
// build up along the line.
std::vector<Point> Line(int32_t n, Point start, Point step) {
  std::vector<Point> points;
  for (int32_t i = 0; i < n; ++i) {
    const float t = static_cast<float>(i);
    points.push_back({start.x + step.x * t, start.y + step.y * t, start.z + step.z * t});
  }
  return points;
}

// The field at the points: the module velocity one step adds.
std::vector<Point> FieldAt(const TurbulenceModule& module, const CoreSettingsModule& main,
                           const std::vector<Point>& points) {
  // A new buffer for each call keeps results from adding up, so two calls with the same input can
  // be compared directly.
  ParticleBuffer buffer;
  PlaceTestParticles(buffer, points);
  module.RunNoiseJobs(module.ChooseJobBody(), main, buffer, 0, buffer.Count());
  std::vector<Point> out;
  for (int32_t i = 0; i < static_cast<int32_t>(points.size()); ++i) {
    out.push_back({buffer.moduleVelocityX[i], buffer.moduleVelocityY[i], buffer.moduleVelocityZ[i]});
  }
  return out;
}

// ---- Plain reference noise: the value at a point, one corner at a time ------------------------------

double FadeOf(double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }
// The floor comes before the conversion because a plain cast rounds toward zero: -3.6 has to land
// in cell -4, not -3. The mask then wraps negative cells into the table's range as well.
int Cell(float x) { return static_cast<int>(std::floor(x)) & kNoiseLatticeMask; }

// Works in double because the tests take differences over 1e-4. Near 250.5 a float moves in steps
// of about 1.5e-5, which is too coarse for that.
double Noise3(double x, double y, double z) {
  const double fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
  const int i = Cell(static_cast<float>(fx)), j = Cell(static_cast<float>(fy)), k = Cell(static_cast<float>(fz));
  const double u = x - fx, v = y - fy, w = z - fz;
  double corner[2][2][2];
  for (int di = 0; di < 2; ++di) {
    for (int dj = 0; dj < 2; ++dj) {
      for (int dk = 0; dk < 2; ++dk) {
        // The corner's hash goes through the permutation table once per axis, and its low four
        // bits pick one of 16 gradients. The sums are not masked again, so the table has to
        // continue past one period.
        const int h = kNoisePermutation[kNoisePermutation[kNoisePermutation[i + di] + j + dj] + k + dk] & 15;
        const float* g = kNoiseGradients3D[h];
        // The gradient is multiplied with the offset from this corner: u on the near side, u - 1
        // on the far side. At a lattice point the near corner's offset is zero and the others get
        // no weight, so the noise there is 0.
        corner[di][dj][dk] = g[0] * (u - di) + g[1] * (v - dj) + g[2] * (w - dk);
      }
    }
  }
  auto lerp = [](double a, double b, double s) { return a + (b - a) * s; };
  const double su = FadeOf(u), sv = FadeOf(v), sw = FadeOf(w);
  // a blends the four corners of the near z face, along x and then y, and b does the same for the
  // far face. The last blend joins the two along z.
  const double a = lerp(lerp(corner[0][0][0], corner[1][0][0], su), lerp(corner[0][1][0], corner[1][1][0], su), sv);
  const double b = lerp(lerp(corner[0][0][1], corner[1][0][1], su), lerp(corner[0][1][1], corner[1][1][1], su), sv);
  return lerp(a, b, sw);
}

double Noise1(double x) {
  const double fx = std::floor(x);
  const int i = Cell(static_cast<float>(fx));
  const double t = x - fx;
  const double g0 = kNoiseGradients1D[kNoisePermutation[i] & 1];
  const double g1 = kNoiseGradients1D[kNoisePermutation[i + 1] & 1];
  // This is the blend of g0 * t and g1 * (t - 1) written out. Halfway, at t = 0.5, the fade is 0.5
  // as well and the value is 0.25 * (g0 - g1).
  return g0 * t + FadeOf(t) * (g1 * (t - 1.0) - g0 * t);
}

float LaneOf(__m128 v, int lane) {
  alignas(16) float f[4];
  // _mm_store_ps needs a 16-byte aligned target, hence the alignas on the array.
  _mm_store_ps(f, v);
  return f[lane];
}

TEST(GradientNoiseTest, DerivativesMatchFiniteDifferencesOfThePlainNoise) {
  const double h = 1e-4;
  // Negative coordinates are included because floor and truncation differ there, and a large one
  // so that the wrapping of cells takes part.
  const float points[4][3] = {{0.3f, 1.7f, 2.2f}, {-3.6f, 0.45f, 9.9f}, {12.25f, -7.1f, 0.05f}, {250.5f, 3.3f, -1.9f}};
  for (float f : {1.0f, 0.5f, 2.0f}) {
    SCOPED_TRACE(f);
    // _mm_setr_ps puts its first argument in lane 0, so lane k holds point k in all three
    // registers.
    const __m128 x = _mm_setr_ps(points[0][0], points[1][0], points[2][0], points[3][0]);
    const __m128 y = _mm_setr_ps(points[0][1], points[1][1], points[2][1], points[3][1]);
    const __m128 z = _mm_setr_ps(points[0][2], points[1][2], points[2][2], points[3][2]);
    const NoiseDerivatives d3 = GradientNoiseDerivatives3D(x, y, z, _mm_set1_ps(f));
    const NoiseDerivatives d1 = GradientNoiseDerivative1D(x, _mm_set1_ps(f));
    for (int k = 0; k < 4; ++k) {
      const double px = points[k][0] * f, py = points[k][1] * f, pz = points[k][2] * f;
      // The noise is sampled at the scaled point, so by the chain rule the slope along the
      // unscaled axis is the slope there times f. Stepping both ways cancels the first-order error
      // of a one-sided difference.
      const double dx = (Noise3(px + h, py, pz) - Noise3(px - h, py, pz)) / (2 * h) * f;
      const double dy = (Noise3(px, py + h, pz) - Noise3(px, py - h, pz)) / (2 * h) * f;
      EXPECT_NEAR(LaneOf(d3.first, k), dx, 2e-3);
      EXPECT_NEAR(LaneOf(d3.second, k), dy, 2e-3);
      // The one-dimensional form returns twice the slope of the plain noise, so the reference is
      // doubled to match.
      const double d1x = (Noise1(px + h) - Noise1(px - h)) / (2 * h) * f * 2.0;
      EXPECT_NEAR(LaneOf(d1.first, k), d1x, 2e-3);
      // One dimension has a single derivative, and the unused second result has to be exactly 0.
      EXPECT_EQ(LaneOf(d1.second, k), 0.0f);
    }
  }
}

// Eight lanes at once give the four-lane bits: the octave sums directly, and the three-dimensional
// job over a range (eight-particle steps and a four-particle tail) against jobs of four particles.
TEST(GradientNoiseTest, EightLanesGiveTheFourLaneBits) {
  if (GetCpuFeatureFlags().avx2 == 0) GTEST_SKIP() << "no AVX2";
  std::vector<Point> points;
  uint32_t state = 777u;
  auto next = [&] {
    // Unsigned arithmetic wraps by definition, so the sequence is the same on each run. The top 24
    // bits divided by 2^24 fit a float exactly and stay below 1.
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f;
  };
  // Braces evaluate from left to right, so the three calls to next fill x, y and z in that order
  // with any compiler.
  for (int i = 0; i < 500; ++i) points.push_back({(next() - 0.5f) * 600.0f, (next() - 0.5f) * 60.0f, next() * 3.0f});
  // Lattice points, cell edges, negative zero and values past the table's period.
  for (float v : {0.0f, -0.0f, 1.0f, -1.0f, 255.0f, 256.0f, -256.5f, 1.0e6f, -3.0e5f, 0.99999994f}) {
    points.push_back({v, -v, v * 0.5f});
  }
  while (points.size() % 8 != 4) points.push_back({0.25f, 0.5f, 0.75f});
  for (const int32_t octaves : {1, 4}) {
    SCOPED_TRACE(octaves);
    // 510 points are filled up to 516, which is 64 groups of eight and four left over. This loop
    // leaves out the last four; the job further down has to take them as its tail.
    for (size_t g = 0; g + 8 <= points.size(); g += 8) {
      // An alignment of 32 bytes also leaves the second half of each array on a 16-byte boundary,
      // as _mm_load_ps requires.
      alignas(32) float x[8], y[8], z[8], first[8], second[8];
      for (int k = 0; k < 8; ++k) {
        x[k] = points[g + k].x;
        y[k] = points[g + k].y;
        z[k] = points[g + k].z;
      }
      FractalNoise3DEight(0.7f, octaves, x, y, z, 2.1f, 0.45f, first, second);
      for (int half = 0; half < 2; ++half) {
        const NoiseDerivatives d = FractalNoise3D(0.7f, octaves, _mm_load_ps(x + 4 * half), _mm_load_ps(y + 4 * half),
                                                  _mm_load_ps(z + 4 * half), 2.1f, 0.45f);
        for (int k = 0; k < 4; ++k) {
          // Comparing bits is stricter than comparing values: it tells 0 from -0 and lets equal
          // NaNs match.
          ASSERT_EQ(std::bit_cast<uint32_t>(LaneOf(d.first, k)), std::bit_cast<uint32_t>(first[4 * half + k])) << g;
          ASSERT_EQ(std::bit_cast<uint32_t>(LaneOf(d.second, k)), std::bit_cast<uint32_t>(second[4 * half + k])) << g;
        }
      }
    }
    TurbulenceModule module;
    // Dimensions count from 0, so 2 is the three-dimensional noise that TurbulenceJob3D computes.
    module.noiseDimension = 2;
    module.octaveCount = octaves;
    module.frequency = 0.3f;
    CoreSettingsModule main;
    ParticleBuffer whole, groups;
    PlaceTestParticles(whole, points);
    PlaceTestParticles(groups, points);
    float offsets[3];
    // Both sides get the same offsets, so a difference can come only from how the particles are
    // grouped.
    TurbulenceModule::ComputeNoiseOffsets(main.randomSeed, offsets);
    const int32_t n = static_cast<int32_t>(points.size());
    TurbulenceJobData all{&module, &whole, 0, n, {offsets[0], offsets[1], offsets[2]}};
    TurbulenceJob3D(&all);
    for (int32_t i = 0; i < n; i += 4) {
      // The particle count is a multiple of four, so i + 4 does not pass the end.
      TurbulenceJobData four{&module, &groups, i, i + 4, {offsets[0], offsets[1], offsets[2]}};
      TurbulenceJob3D(&four);
    }
    for (int32_t i = 0; i < n; ++i) {
      ASSERT_EQ(std::bit_cast<uint32_t>(whole.moduleVelocityX[i]), std::bit_cast<uint32_t>(groups.moduleVelocityX[i])) << i;
      ASSERT_EQ(std::bit_cast<uint32_t>(whole.moduleVelocityY[i]), std::bit_cast<uint32_t>(groups.moduleVelocityY[i])) << i;
      ASSERT_EQ(std::bit_cast<uint32_t>(whole.moduleVelocityZ[i]), std::bit_cast<uint32_t>(groups.moduleVelocityZ[i])) << i;
    }
    // Two buffers of zeros would match as well, so one value has to show that the job wrote
    // something.
    EXPECT_NE(whole.moduleVelocityX[0], 0.0f);
  }
}

// ---- Job split ---------------------------------------------------------------------------------------

std::mutex gRecordedMutex;
// A job body receives nothing but its TurbulenceJobData, so the ranges are collected in a global
// that each case clears first.
std::vector<std::pair<int32_t, int32_t>> gRecorded;
// Takes the place of the noise body and touches no particles, so the ranges may lie outside the
// empty buffer. The lock is there because job bodies may run on several threads.
void RecordRange(void* data) {
  const auto& job = *static_cast<const TurbulenceJobData*>(data);
  std::lock_guard<std::mutex> lock(gRecordedMutex);
  gRecorded.emplace_back(job.begin, job.end);
}

TEST(TurbulenceJobsTest, ParticlesAreSplitIntoEvenJobsOfGroups) {
  struct Case {
    int32_t n, jobs, chunk, last;
  };
  // Chunks are rounded up to whole groups of four and the last job takes the rest. For 1001 in
  // three jobs, 334 becomes 336 and the last gets 1001 - 672 = 329. 500 still fits one job; 501
  // takes two, with 251 rounded up to 252 and 249 left.
  for (const Case c : {Case{1200, 3, 400, 400}, Case{1001, 3, 336, 329}, Case{501, 2, 252, 249}, Case{4, 1, 4, 4},
                       Case{500, 1, 500, 500}, Case{0, 0, 0, 0}}) {
    SCOPED_TRACE(c.n);
    const TurbulenceJobPlan plan = PlanTurbulenceJobs(c.n);
    EXPECT_EQ(plan.jobCount, c.jobs);
    EXPECT_EQ(plan.chunk, c.chunk);
    TurbulenceModule module;
    CoreSettingsModule main;
    ParticleBuffer buffer;
    gRecorded.clear();
    // Starting at 8 instead of 0 would show up bounds that leave out the start of the range.
    const int32_t first = 8;
    module.RunNoiseJobs(&RecordRange, main, buffer, first, first + c.n);
    ASSERT_EQ(static_cast<int32_t>(gRecorded.size()), c.jobs);
    for (int32_t i = 0; i < c.jobs; ++i) {
      // The order of the records is compared too, which relies on the jobs running one after
      // another here.
      EXPECT_EQ(gRecorded[i].first, first + i * c.chunk);
      EXPECT_EQ(gRecorded[i].second, i + 1 < c.jobs ? first + (i + 1) * c.chunk : first + c.n);
    }
    if (c.jobs > 0) {
      EXPECT_EQ(gRecorded.back().second - gRecorded.back().first, c.last);
    }
  }
}

// A job takes a single pointer, so the step's arguments travel in this struct. It points at locals
// of the test, which have to outlive the job.
struct NestedRun {
  TurbulenceModule* module;
  CoreSettingsModule* main;
  ParticleBuffer* buffer;
};
void RunStepInsideAJob(void* data) {
  auto& run = *static_cast<NestedRun*>(data);
  run.module->UpdateStep(*run.main, *run.buffer, 0, run.buffer->Count(), 0.0f, 0.02f);
}

TEST(TurbulenceJobsTest, AWorkerWaitingOnItsOwnJobsFinishesWithOneWorker) {
  TurbulenceModule module;
  CoreSettingsModule main;
  // 1200 particles make three jobs by the split tested above, so the step has real jobs to wait
  // for.
  const std::vector<Point> points = Line(1200, {0.1f, 0.2f, 0.3f}, {0.05f, 0.02f, -0.03f});
  // Taken before the scheduler is created, as the reference the worker's result has to equal.
  const std::vector<Point> inline_ = FieldAt(module, main, points);
  ASSERT_TRUE(CreateGlobalJobScheduler("particles", "turbulence", 1));
  ParticleBuffer buffer;
  PlaceTestParticles(buffer, points);
  NestedRun run{&module, &main, &buffer};
  JobHandle handle{};
  ScheduleJob(&handle, &RunStepInsideAJob, &run, JobHandle{}, 0);
  // The main thread does not help: the one worker runs the step and must run its own noise jobs
  // while it waits for them.
  const auto start = std::chrono::steady_clock::now();
  // The time limit turns a worker stuck on its own jobs into a failed expectation after the loop
  // instead of an endless poll.
  while (!IsJobComplete(&handle) && std::chrono::steady_clock::now() - start < std::chrono::seconds(120)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(IsJobComplete(&handle));
  WaitForJob(&handle);
  DestroyGlobalJobScheduler();
  // A stride of 97 visits 13 particles spread over all three jobs and, being odd, different lanes.
  // Exact equality is fair because the default drift speed of 0 leaves the field where it was.
  for (int32_t i = 0; i < 1200; i += 97) {
    EXPECT_EQ(buffer.moduleVelocityX[i], inline_[i].x);
    EXPECT_EQ(buffer.moduleVelocityZ[i], inline_[i].z);
  }
}

// ---- Stored form, properties, drift -------------------------------------------------------------------

TEST(TurbulenceModuleTest, StoredValuesOutOfRangeLoadTheLimits) {
  struct Case {
    int32_t octaves, dimension;
    float frequency, amplitudeFactor, frequencyFactor;
    int32_t loadedOctaves, loadedDimension;
    float loadedFrequency, loadedAmplitudeFactor, loadedFrequencyFactor;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The first case lies below the limits and the second above them. The third has a frequency of
  // NaN, which fails each ordered comparison and still has to end up as the replacement, while its
  // other values pass unchanged.
  for (const Case c : {Case{0, 3, 0.0f, -1.0f, 0.5f, 1, 2, kMinNoiseFrequencyReplacement, 0.0f, kUnitFloat},
                       Case{9, -1, 1e9f, 2.0f, 9.0f, 4, 0, kMaxCurveScalar, kUnitFloat, kMaxOctaveFrequencyFactor},
                       Case{2, 1, nan, 0.25f, 3.0f, 2, 1, kMinNoiseFrequencyReplacement, 0.25f, 3.0f}}) {
    SCOPED_TRACE(c.octaves);
    TurbulenceModule stored;
    stored.octaveCount = c.octaves;
    stored.noiseDimension = c.dimension;
    stored.frequency = c.frequency;
    stored.octaveAmplitudeFactor = c.amplitudeFactor;
    stored.octaveFrequencyFactor = c.frequencyFactor;
    // The same in each case: the curves' scalars are bounded along with the plain numbers.
    stored.amplitudeY.scalar = -1e9f;
    stored.useRemapCurves = true;
    TurbulenceModule read;
    ASSERT_TRUE(ReadStoredBytes<BinaryReader>(read, WriteStoredBytes(stored)));
    read.ValidateAfterLoad();
    EXPECT_EQ(read.octaveCount, c.loadedOctaves);
    EXPECT_EQ(read.noiseDimension, c.loadedDimension);
    EXPECT_EQ(read.frequency, c.loadedFrequency);
    EXPECT_EQ(read.octaveAmplitudeFactor, c.loadedAmplitudeFactor);
    EXPECT_EQ(read.octaveFrequencyFactor, c.loadedFrequencyFactor);
    EXPECT_EQ(read.amplitudeY.scalar, kMinCurveScalar);
    EXPECT_TRUE(read.useRemapCurves);
  }
}

TEST(TurbulenceModuleTest, TruncatedDataLoadsAModuleThatRuns) {
  TurbulenceModule stored;
  stored.enabled = true;
  stored.perAxisCurves = true;
  stored.useRemapCurves = true;
  stored.octaveCount = 3;
  const std::vector<uint8_t> bytes = WriteStoredBytes(stored);
  CoreSettingsModule main;
  // From no data at all to a cut close to the end, so the read breaks off at different fields.
  for (double fraction : {0.0, 0.1, 0.5, 0.9, 0.99}) {
    SCOPED_TRACE(fraction);
    TurbulenceModule read;
    read.octaveCount = 77;  // whatever a damaged read leaves, the post-load step bounds it
    read.noiseDimension = 9;
    // The read has to report the failure, yet the module it leaves part filled must be fit to run
    // after ValidateAfterLoad.
    EXPECT_FALSE(ReadStoredBytes<BinaryReader>(
        read, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * fraction))));
    read.ValidateAfterLoad();
    EXPECT_GE(read.octaveCount, 1);
    EXPECT_LE(read.octaveCount, 4);
    const std::vector<Point> field = FieldAt(read, main, Line(8, {1, 2, 3}, {0.3f, 0.1f, 0.2f}));
    // A NaN in one component makes the sum NaN, so a single test covers all three.
    for (const Point& v : field) EXPECT_FALSE(std::isnan(v.x + v.y + v.z));
  }
}

TEST(TurbulenceModuleTest, ResetDefaultsAndTheRemapRamp) {
  TurbulenceModule module;
  EXPECT_FALSE(module.enabled);
  EXPECT_EQ(module.noiseDimension, 2);
  EXPECT_EQ(module.octaveCount, 1);
  EXPECT_TRUE(module.divideByFrequency);
  EXPECT_EQ(module.driftSpeed.scalar, 0.0f);
  EXPECT_EQ(module.remapCurveX.mode, kRangeCurveCurve);
  // The ramp maps t to 2t - 1: 0.25 gives -0.5 and 0.5 gives 0.
  const __m128 r = module.remapCurveY.Sample4(_mm_setr_ps(0.0f, 0.25f, 0.5f, 1.0f), _mm_set1_ps(1.0f));
  EXPECT_NEAR(LaneOf(r, 0), -1.0f, 1e-6f);
  EXPECT_NEAR(LaneOf(r, 1), -0.5f, 1e-6f);
  EXPECT_NEAR(LaneOf(r, 2), 0.0f, 1e-6f);
  EXPECT_NEAR(LaneOf(r, 3), 1.0f, 1e-6f);
}

// Adds nothing to the base fixture; it gives the tests that need live systems a suite name of
// their own.
class TurbulenceSystemTest : public ParticleTest {};

TEST_F(TurbulenceSystemTest, PropertiesAreStoredAsGiven) {
  ParticleEffectComponent* system = NewSystem();
  auto& module = *static_cast<TurbulenceModule*>(system->ModuleAt(kParticleSlotTurbulence));
  EXPECT_FALSE(module.enabled);
  TurbulenceModule::SetProperty(*system, 4, 0.0f);
  EXPECT_FALSE(module.divideByFrequency);
  // Property 4 is a bool carried as a float: 0.5 switches it on and reads back as 1, not 0.5.
  TurbulenceModule::SetProperty(*system, 4, 0.5f);
  EXPECT_TRUE(module.divideByFrequency);
  EXPECT_EQ(TurbulenceModule::GetProperty(*system, 4), 1.0f);
  TurbulenceModule::SetProperty(*system, 3, -2.0f);
  // Setting a property does not apply the load limits, so the noise code has to cope with such
  // values itself. The guarded frequency test below covers 0.
  EXPECT_EQ(module.frequency, -2.0f);
  TurbulenceModule::SetProperty(*system, 6, 99.0f);
  EXPECT_EQ(TurbulenceModule::GetProperty(*system, 6), 99.0f);
  TurbulenceModule::SetProperty(*system, 9, 3.0f);
  EXPECT_EQ(module.remapCurveY.scalar, 3.0f);
  // The properties run from 0 to 10, so 11 is one past the end: reading it gives 0 whatever was
  // set.
  TurbulenceModule::SetProperty(*system, 11, 5.0f);
  EXPECT_EQ(TurbulenceModule::GetProperty(*system, 11), 0.0f);
  const std::vector<int32_t> types = RegisteredPropertyTypes(&TurbulenceModule::RegisterProperties, &module);
  ASSERT_EQ(types.size(), 11u);
  EXPECT_EQ(types[4], kAnimatedPropertyBool);
  EXPECT_EQ(types[10], kAnimatedPropertyFloat);
}

TEST_F(TurbulenceSystemTest, TheDriftGrowsBySpeedTimesStepAndResetsWithTheSystem) {
  ParticleEffectComponent* system = NewSystem();
  auto& module = *static_cast<TurbulenceModule*>(system->ModuleAt(kParticleSlotTurbulence));
  module.driftSpeed.SetScalar(2.0f);
  ParticleBuffer buffer;
  for (int step = 1; step <= 3; ++step) {
    // Each step adds 2.0 * 0.5 = 1, so the offset equals the step number. The particle range is
    // empty, which means the drift has to advance even with nothing to move.
    module.UpdateStep(*system->GetCoreSettings(), buffer, 0, 0, 0.1f * step, 0.5f);
    EXPECT_FLOAT_EQ(module.driftOffset, static_cast<float>(step));
  }
  // Restarting with a step of 0 adds no new drift, so the offset can be compared with 0 exactly.
  system->Simulate(0.0f, kParticleSimulateRestart);
  EXPECT_EQ(module.driftOffset, 0.0f);
}

TEST_F(TurbulenceSystemTest, AnEnabledModuleMovesTheParticlesOfARunningSystem) {
  ParticleEffectComponent* system = NewSystem();
  auto& module = *static_cast<TurbulenceModule*>(system->ModuleAt(kParticleSlotTurbulence));
  module.enabled = true;
  module.amplitudeX.SetScalar(5.0f);
  system->Simulate(1.0f, 0);
  const ParticleBuffer& buffer = *system->GetBuffer();
  // With no particles the sum below would be 0 whatever the module did.
  ASSERT_GT(buffer.Count(), 0);
  float sum = 0.0f;
  // Absolute values, because velocities in opposite directions could cancel in a plain sum.
  for (int32_t i = 0; i < buffer.Count(); ++i) sum += std::fabs(buffer.moduleVelocityX[i]) + std::fabs(buffer.moduleVelocityY[i]);
  EXPECT_GT(sum, 0.0f);
}

// ---- The field -----------------------------------------------------------------------------------------

TEST(TurbulenceFieldTest, TheThreeDimensionalFieldIsFreeOfDivergence) {
  TurbulenceModule module;
  module.frequency = 0.7f;
  CoreSettingsModule main;
  main.randomSeed = 1234u;
  // Much wider than the 1e-4 used for the reference noise: the field comes back in floats, and
  // their rounding error is divided by 2h = 0.04.
  const float h = 0.02f;
  std::vector<Point> points;
  const int n = 16;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      for (int k = 0; k < n; ++k) {
        // The spacing differs per axis and is no whole fraction of a cell, so the samples fall at
        // many different places within the noise cells.
        const Point p{-4.0f + 0.53f * i, -3.0f + 0.47f * j, -5.0f + 0.61f * k};
        for (int axis = 0; axis < 3; ++axis) {
          // The order matters: each grid point adds six samples, plus then minus for each axis,
          // which the loop below reads back at g + 2a and g + 2a + 1.
          for (float s : {h, -h}) {
            Point q = p;
            (axis == 0 ? q.x : axis == 1 ? q.y : q.z) += s;
            points.push_back(q);
          }
        }
      }
    }
  }
  const std::vector<Point> v = FieldAt(module, main, points);
  double divergence = 0.0, curl = 0.0;
  for (size_t g = 0; g < points.size(); g += 6) {
    // dv[a][b]: derivative of component b along axis a.
    double dv[3][3];
    for (int a = 0; a < 3; ++a) {
      const Point& plus = v[g + 2 * a];
      const Point& minus = v[g + 2 * a + 1];
      dv[a][0] = (plus.x - minus.x) / (2.0 * h);
      dv[a][1] = (plus.y - minus.y) / (2.0 * h);
      dv[a][2] = (plus.z - minus.z) / (2.0 * h);
    }
    // Summed as absolute values per grid point, so that outflow in one place cannot cancel inflow
    // in another.
    divergence += std::fabs(dv[0][0] + dv[1][1] + dv[2][2]);
    const double cx = dv[1][2] - dv[2][1], cy = dv[2][0] - dv[0][2], cz = dv[0][1] - dv[1][0];
    curl += std::sqrt(cx * cx + cy * cy + cz * cz);
  }
  ASSERT_GT(curl, 0.0);
  // The divergence is judged against the curl because its plain size changes with amplitude and
  // frequency. One percent leaves room for difference and rounding errors, and the check above
  // rules out a field of zeros.
  EXPECT_LT(divergence, 0.01 * curl);
}

TEST(TurbulenceFieldTest, OctaveWeightsSeedsAmplitudeAndTheGuardedFrequency) {
  CoreSettingsModule main;
  main.randomSeed = 42u;
  const std::vector<Point> points = Line(40, {-2.0f, 1.0f, 0.5f}, {0.21f, 0.13f, -0.07f});
  for (int dimension = 0; dimension < 3; ++dimension) {
    SCOPED_TRACE(dimension);
    TurbulenceModule one;
    one.noiseDimension = dimension;
    one.perAxisCurves = true;
    // Copied after the dimension and the per-axis flag are set, so the two modules differ only in
    // their octaves.
    TurbulenceModule four = one;
    four.octaveCount = 4;
    // With a factor of 0 the octaves after the first weigh nothing and the total weight stays 1 +
    // 0 + 0 + 0 = 1, so the results have to match exactly.
    four.octaveAmplitudeFactor = 0.0f;
    const std::vector<Point> a = FieldAt(one, main, points);
    const std::vector<Point> b = FieldAt(four, main, points);
    const std::vector<Point> again = FieldAt(one, main, points);
    CoreSettingsModule other = main;
    other.randomSeed = 43u;
    const std::vector<Point> otherSeed = FieldAt(one, other, points);
    bool differs = false;
    for (size_t i = 0; i < points.size(); ++i) {
      EXPECT_EQ(a[i].x, b[i].x);
      EXPECT_EQ(a[i].y, b[i].y);
      EXPECT_EQ(a[i].z, b[i].z);
      EXPECT_EQ(a[i].x, again[i].x);
      EXPECT_EQ(a[i].z, again[i].z);
      // One differing point is enough, as two seeds may agree at single points.
      differs = differs || a[i].x != otherSeed[i].x;
    }
    EXPECT_TRUE(differs);
  }
  TurbulenceModule guarded;
  guarded.frequency = 0.0f;  // as a property sets it, unclamped
  TurbulenceModule least;
  // A frequency of 0 has to act exactly like this least one. Left at 0 it would also be a divisor,
  // since dividing by the frequency is on by default.
  least.frequency = kMinSampleFrequency;
  const std::vector<Point> g = FieldAt(guarded, main, points);
  const std::vector<Point> l = FieldAt(least, main, points);
  for (size_t i = 0; i < points.size(); ++i) {
    EXPECT_FALSE(std::isnan(g[i].x + g[i].y + g[i].z));
    EXPECT_EQ(g[i].x, l[i].x);
    EXPECT_EQ(g[i].y, l[i].y);
  }
  TurbulenceModule silent;
  silent.amplitudeX.SetScalar(0.0f);
  // Remapping is on as well, so a curve applied to the noise must not bring back any movement once
  // the amplitude is 0.
  silent.useRemapCurves = true;
  for (const Point& v : FieldAt(silent, main, points)) {
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
  }
}

TEST(TurbulenceFieldTest, OneDimensionalPotentialsLetZDependOnXAlone) {
  CoreSettingsModule main;
  TurbulenceModule module;
  module.noiseDimension = 0;
  module.frequency = 1.3f;
  // Here x alone moves. The x and y velocities must keep the very same value, so they cannot
  // depend on x, while z has to change.
  const std::vector<Point> alongX = FieldAt(module, main, Line(24, {0.0f, 1.5f, -2.5f}, {0.37f, 0.0f, 0.0f}));
  bool zVaries = false;
  for (const Point& v : alongX) {
    EXPECT_EQ(v.x, alongX[0].x);
    EXPECT_EQ(v.y, alongX[0].y);
    zVaries = zVaries || v.z != alongX[0].z;
  }
  EXPECT_TRUE(zVaries);
  // The other way round: x stays at 0.8 while y and z move, and the z velocity may not change.
  const std::vector<Point> acrossX = FieldAt(module, main, Line(24, {0.8f, 0.0f, 0.0f}, {0.0f, 0.41f, 0.29f}));
  for (const Point& v : acrossX) EXPECT_EQ(v.z, acrossX[0].z);
}

TEST(TurbulenceFieldTest, DividingByFrequencyKeepsTheMagnitudeComparable) {
  CoreSettingsModule main;
  const std::vector<Point> points = Line(64, {0.3f, -1.0f, 2.0f}, {0.17f, 0.23f, 0.11f});
  // Both settings are measured at the same points, so the ratios below compare the frequencies and
  // not the places.
  auto meanMagnitude = [&](float frequency, bool divide) {
    TurbulenceModule module;
    module.frequency = frequency;
    module.divideByFrequency = divide;
    double sum = 0.0;
    for (const Point& v : FieldAt(module, main, points)) sum += std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return sum / static_cast<double>(points.size());
  };
  const double plain = meanMagnitude(0.5f, false);
  const double doubled = meanMagnitude(1.0f, false);
  // The velocities are derivatives of the noise, so doubling the frequency should about double
  // them. The bounds 1.4 and 2.8 are 2 divided and multiplied by roughly the square root of 2,
  // since 64 points sample different parts of the noise.
  EXPECT_GT(doubled / plain, 1.4);
  EXPECT_LT(doubled / plain, 2.8);
  // With the division the two means should be about equal, so the ratio is held around 1, within a
  // factor of 2 either way.
  const double divided = meanMagnitude(0.5f, true) / meanMagnitude(1.0f, true);
  EXPECT_GT(divided, 0.5);
  EXPECT_LT(divided, 2.0);
}

}  // namespace
