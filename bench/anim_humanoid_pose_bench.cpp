// The weighted mix of four humanoid poses (four AccumulateWeightedPose and a CompleteWeightedPose
// into a cleared accumulator) against the same arithmetic as a plain scalar loop over the pose
// fields: channels summed in double precision, positions and offsets in x, y, z, rotations aligned
// and summed, the shortfall added to w and the rotations normalised. The engine's heap allocations
// during the runs and the largest difference between the two results are printed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "animation/rig/humanoid_pose_blending.h"
#include "bench/bench_support.h"
#include "foundation/tests/memory/allocation_counter.h"

namespace {

constexpr int kPoses = 4;
// The weights add up to 1 apart from float rounding, so the shortfall handed to the completion
// step is about 0, though that step still runs in full.
constexpr float kWeights[kPoses] = {0.4f, 0.3f, 0.2f, 0.1f};
constexpr int kRuns = 200;

HumanoidPose sources[kPoses];
HumanoidPose engineResult;
// Written by both loop variants, so it holds the result of whichever ran last.
HumanoidPose loopResult;
// Running total over every EngineMix call, including the one main makes after the benchmarks.
size_t engineAllocations = 0;

void FillPoses() {
  // The fixed seed gives the same source poses on every run, which keeps timings and the printed
  // difference comparable.
  std::mt19937 random(3);
  std::uniform_real_distribution<float> spread(-1, 1);
  for (HumanoidPose& pose : sources) {
    // Sets the fields that the random fill below does not touch, such as the goal weights.
    HumanoidPose::InitIdentity(&pose);
    auto transform = [&](PoseTransform& t) {
      t.position = Vector4f{spread(random), spread(random), spread(random), 0};
      // Four random components scaled to unit length. Their signs vary, so two sources can lie in
      // opposite quaternion hemispheres and the sign alignment has work to do.
      float q[4] = {spread(random), spread(random), spread(random), spread(random)};
      const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
      t.rotation = Vector4f{q[0] / n, q[1] / n, q[2] / n, q[3] / n};
    };
    transform(pose.root);
    for (HumanoidGoal& goal : pose.goals) transform(goal.transform);
    for (float& c : pose.bodyChannels) c = spread(random);
    for (HandPose& hand : pose.hands) {
      for (float& c : hand.channels) c = spread(random);
    }
    for (Vector4f& o : pose.translationOffsets) o = Vector4f{spread(random), spread(random), spread(random), 0};
  }
}

void EngineMix() {
  const size_t before = GetEngineAllocationCount();
  HumanoidPose::ClearForAccumulation(&engineResult);
  float sum = 0;
  for (int p = 0; p < kPoses; ++p) {
    AccumulateWeightedPose(&engineResult, &sources[p], kWeights[p]);
    sum += kWeights[p];
  }
  CompleteWeightedPose(&engineResult, sum);
  engineAllocations += GetEngineAllocationCount() - before;
}

// The peer: one float at a time. The compiler would turn the channel loops into packed double
// arithmetic much like the engine's; the peer stays the plain scalar loop, and the same loop left
// to the compiler's vectoriser is measured as a second peer.
#if defined(__clang__)
#define SCALAR_LOOP _Pragma("clang loop vectorize(disable) interleave(disable)")
#define SCALAR_FUNCTION
#else
#define SCALAR_LOOP
#define SCALAR_FUNCTION __attribute__((optimize("no-tree-vectorize", "no-tree-slp-vectorize")))
#endif

// Adds one weighted transform. q and -q are the same rotation, so a source whose dot product with
// the running sum is negative is added negated; otherwise the two would partly cancel. With w =
// 0.3 and a dot of -0.5, the rotation gains -0.3 times the source. A dot of 0, as a zeroed sum
// gives, counts as positive.
void AccumulateTransform(PoseTransform& acc, const PoseTransform& src, float w) {
  float* ap = &acc.position.x;
  const float* sp = &src.position.x;
  for (int i = 0; i < 3; ++i) ap[i] = w * sp[i] + ap[i];
  float* aq = &acc.rotation.x;
  const float* sq = &src.rotation.x;
  const float dot = aq[0] * sq[0] + aq[1] * sq[1] + aq[2] * sq[2] + aq[3] * sq[3];
  const float sign = dot < 0 ? -1.0f : 1.0f;
  for (int i = 0; i < 4; ++i) aq[i] = aq[i] + w * sign * sq[i];
}

// Adding rest to w mixes in the identity rotation for the missing weight. A sum of (0.75, 0, 0, 0)
// with rest 0.25 becomes (0.75, 0, 0, 0.25), and then about (0.949, 0, 0, 0.316) once normalised.
// A zero-length sum stays zero instead of being divided by zero. The position needs no such step,
// since the identity's position is zero.
void CompleteTransform(PoseTransform& t, float rest) {
  float* q = &t.rotation.x;
  q[3] += rest;
  const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  const float inverse = length > 0 ? 1.0f / length : 0.0f;
  for (int i = 0; i < 4; ++i) q[i] *= inverse;
}

// The channels of one source: the same loop, once kept scalar and once left to the vectoriser.
SCALAR_FUNCTION void AccumulateChannelsScalar(HumanoidPose& acc, const HumanoidPose& src, float w) {
  SCALAR_LOOP
  for (int c = 0; c < kHumanoidBodyChannelCount; ++c) {
    // Product and sum are formed in double, but the result is rounded back to float after each
    // source, so the double precision does not carry over from pose to pose.
    acc.bodyChannels[c] = static_cast<float>(static_cast<double>(w) * src.bodyChannels[c] + acc.bodyChannels[c]);
  }
  for (int h = 0; h < 2; ++h) {
    SCALAR_LOOP
    for (int c = 0; c < kHandChannelCount; ++c) {
      acc.hands[h].channels[c] =
          static_cast<float>(static_cast<double>(w) * src.hands[h].channels[c] + acc.hands[h].channels[c]);
    }
  }
}
// Keep this arithmetic identical to the scalar version, so that the two peers differ only in how
// the compiler may vectorise the channel loops.
void AccumulateChannelsVectorised(HumanoidPose& acc, const HumanoidPose& src, float w) {
  for (int c = 0; c < kHumanoidBodyChannelCount; ++c) {
    acc.bodyChannels[c] = static_cast<float>(static_cast<double>(w) * src.bodyChannels[c] + acc.bodyChannels[c]);
  }
  for (int h = 0; h < 2; ++h) {
    for (int c = 0; c < kHandChannelCount; ++c) {
      acc.hands[h].channels[c] =
          static_cast<float>(static_cast<double>(w) * src.hands[h].channels[c] + acc.hands[h].channels[c]);
    }
  }
}

// Taking the channel function as a template argument fixes the call at compile time, so neither
// variant pays for an indirect call. Everything except the channels is shared by both peers.
template <void (*AccumulateChannels)(HumanoidPose&, const HumanoidPose&, float)>
void LoopMixBody(HumanoidPose& acc) {
  HumanoidPose::ClearForAccumulation(&acc);
  float sum = 0;
  for (int p = 0; p < kPoses; ++p) {
    const HumanoidPose& src = sources[p];
    const float w = kWeights[p];
    AccumulateChannels(acc, src, w);
    AccumulateTransform(acc.root, src.root, w);
    for (int g = 0; g < kHumanoidGoalCount; ++g) AccumulateTransform(acc.goals[g].transform, src.goals[g].transform, w);
    for (int o = 0; o < kHumanoidTranslationOffsetCount; ++o) {
      float* a = &acc.translationOffsets[o].x;
      const float* s = &src.translationOffsets[o].x;
      for (int i = 0; i < 3; ++i) a[i] = w * s[i] + a[i];
    }
    sum += w;
  }
  // The weight missing from 1, clamped to the range 0 to 1: a sum of 0.75 gives 0.25, while a sum
  // of 1.2 gives -0.2 and so 0. The clamp also absorbs a sum that rounding has pushed just above
  // 1.
  float rest = static_cast<float>(1.0 - sum);
  rest = rest < 0 ? 0 : (rest > 1 ? 1 : rest);
  // Only rotations need completing; channels and offsets stay plain weighted sums.
  CompleteTransform(acc.root, rest);
  for (HumanoidGoal& goal : acc.goals) CompleteTransform(goal.transform, rest);
}

void LoopMix() { LoopMixBody<AccumulateChannelsScalar>(loopResult); }
void VectorisedLoopMix() { LoopMixBody<AccumulateChannelsVectorised>(loopResult); }

void BM_FourPoseMixAgainstScalarLoop(benchmark::State& state) {
  RunPaired(state, "loop", 1.0, EngineMix, LoopMix, kRuns);
  benchmark::DoNotOptimize(engineResult.bodyChannels[7]);
  benchmark::DoNotOptimize(loopResult.bodyChannels[7]);
}
BENCHMARK(BM_FourPoseMixAgainstScalarLoop)->Unit(benchmark::kNanosecond);

void BM_FourPoseMixAgainstVectorisedLoop(benchmark::State& state) {
  RunPaired(state, "vectorised_loop", 1.0, EngineMix, VectorisedLoopMix, kRuns);
  benchmark::DoNotOptimize(engineResult.bodyChannels[7]);
  benchmark::DoNotOptimize(loopResult.bodyChannels[7]);
}
BENCHMARK(BM_FourPoseMixAgainstVectorisedLoop)->Unit(benchmark::kNanosecond);

// Compares just the fields the loop mixes. Goal weights, hints and the look-at are left out
// because the loop never accumulates them.
float LargestDifference() {
  float largest = 0;
  auto compare = [&](const float* a, const float* b, int n) {
    for (int i = 0; i < n; ++i) largest = std::fmax(largest, std::fabs(a[i] - b[i]));
  };
  compare(engineResult.bodyChannels, loopResult.bodyChannels, kHumanoidBodyChannelCount);
  for (int h = 0; h < 2; ++h) compare(engineResult.hands[h].channels, loopResult.hands[h].channels, kHandChannelCount);
  // Eight floats run through the position's x to w and on into the rotation, so this relies on
  // PoseTransform storing the rotation directly after the position.
  compare(&engineResult.root.position.x, &loopResult.root.position.x, 8);
  for (int g = 0; g < kHumanoidGoalCount; ++g) {
    compare(&engineResult.goals[g].transform.position.x, &loopResult.goals[g].transform.position.x, 8);
  }
  for (int o = 0; o < kHumanoidTranslationOffsetCount; ++o) {
    // The fourth float is one the loop never adds to, so on its side it still holds what
    // ClearForAccumulation left there.
    compare(&engineResult.translationOffsets[o].x, &loopResult.translationOffsets[o].x, 4);
  }
  return largest;
}

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  FillPoses();
  const int result = RunWithRatios(argc, argv);
  // Both mixes run once more so that the comparison has fresh results even if a filter skipped a
  // benchmark, and so that loopResult comes from the scalar loop and not the vectorised one.
  EngineMix();
  LoopMix();
  std::printf("Largest difference from the loop: %g\n", LargestDifference());
  std::printf("Engine heap allocations during the mixes: %zu\n", engineAllocations);
  return result;
}
