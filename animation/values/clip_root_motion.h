// The root motion a clip contains between two evaluation times: the clip's time mapping (phase,
// loop cycles, reverse playback), the motion transform from explicit motion curves or from the body
// root reduced to its heading and shaped by the clip's root-motion options, whole loop cycles added
// for every cycle crossed, the body root relative to the motion and, for humanoid clips, the motion
// of the two feet goals. Straight four-lane arithmetic; nothing allocates or fails.
#pragma once

#include <cstddef>
#include <cstdint>

#include "animation/clips/clip_blob.h"
#include "animation/values/root_motion_output.h"

// The clip's runtime data is the clip blob, read in place.
using ClipRuntimeData = ClipBlob;

// Option bytes of the clip's flags (stored from byte 1944 on).
enum ClipOptionFlag : uint32_t {
  kClipOptionMirror = 0,
  kClipOptionLoopTime = 1,
  kClipOptionLoopPose = 2,
  kClipOptionBakeRotation = 3,
  kClipOptionBakeVertical = 4,
  kClipOptionBakeHorizontal = 5,
  kClipOptionOrientationRelativeToStart = 7,
  kClipOptionVerticalRelativeToStart = 8,
  kClipOptionHorizontalRelativeToStart = 9,
  kClipOptionHeightFromFeet = 10,
};
// The reference transforms and parameters by role.
enum ClipReferenceTransform : uint32_t {
  kClipBodyRootAtStart = 0,
  kClipBodyRootAtStop = 1,
  kClipGoal0AtStart = 2,
  kClipGoal1AtStart = 3,
};
enum ClipParameter : uint32_t {
  kClipOrientationOffset = 0,  // degrees about the vertical axis
  kClipVerticalOffset = 1,
  kClipPhaseOffset = 2,
};
// First entries of the transform groups of the curve index table (7 entries each: position x, y, z,
// rotation x, y, z, w).
constexpr int32_t kClipChannelExplicitMotion = 0;
constexpr int32_t kClipChannelBodyRoot = 7;
constexpr int32_t kClipChannelGoal0 = 14;
constexpr int32_t kClipChannelGoal1 = 21;
// The first of the humanoid body channels' entries (one each).
constexpr int32_t kClipChannelFirstBody = 42;

static_assert(offsetof(ClipRuntimeData, pose) == 0);
static_assert(offsetof(ClipRuntimeData, referenceTransforms) + kClipBodyRootAtStart * sizeof(PoseTransform) == 1072 &&
              offsetof(ClipRuntimeData, referenceTransforms) + kClipBodyRootAtStop * sizeof(PoseTransform) == 1120 &&
              offsetof(ClipRuntimeData, referenceTransforms) + kClipGoal0AtStart * sizeof(PoseTransform) == 1168 &&
              offsetof(ClipRuntimeData, referenceTransforms) + kClipGoal1AtStart * sizeof(PoseTransform) == 1216);
static_assert(offsetof(ClipRuntimeData, startTime) == 1284 && offsetof(ClipRuntimeData, stopTime) == 1288 &&
              offsetof(ClipRuntimeData, parameters) + kClipOrientationOffset * 4 == 1292 &&
              offsetof(ClipRuntimeData, parameters) + kClipVerticalOffset * 4 == 1296 &&
              offsetof(ClipRuntimeData, parameters) + kClipPhaseOffset * 4 == 1300);
// 156 words from 1308: the last one (the pair count) is never read as a channel.
static_assert(offsetof(ClipRuntimeData, indexTable) == 1308 &&
              offsetof(ClipRuntimeData, indexTable) + 156 * sizeof(int32_t) == 1932 &&
              offsetof(ClipRuntimeData, floatPairs) + offsetof(BlobArray<FloatPair>, data) == 1932);
static_assert(offsetof(ClipRuntimeData, flags) + kClipOptionMirror == 1944 &&
              offsetof(ClipRuntimeData, flags) + kClipOptionLoopTime == 1945 &&
              offsetof(ClipRuntimeData, flags) + kClipOptionLoopPose == 1946 &&
              offsetof(ClipRuntimeData, flags) + kClipOptionBakeRotation == 1947 &&
              offsetof(ClipRuntimeData, flags) + kClipOptionBakeVertical == 1948 &&
              offsetof(ClipRuntimeData, flags) + kClipOptionBakeHorizontal == 1949 &&
              offsetof(ClipRuntimeData, flags) + kClipOptionOrientationRelativeToStart == 1951 &&
              offsetof(ClipRuntimeData, flags) + kClipOptionVerticalRelativeToStart == 1952 &&
              offsetof(ClipRuntimeData, flags) + kClipOptionHorizontalRelativeToStart == 1953 &&
              offsetof(ClipRuntimeData, flags) + kClipOptionHeightFromFeet == 1954);

// The playback of one evaluation.
struct ClipMotionParams {
  float currentTime;   // normalised (1 = one cycle)
  float previousTime;  // normalised
  float speed;         // its sign gives the direction
  uint8_t mirror;
  float phaseOffset;  // added to the clip's own
  uint8_t absoluteCycles;
  uint8_t relativeToStart;
};

namespace ClipRuntime {
// Any explicit motion curve.
bool HasExplicitMotion(const ClipRuntimeData* clip);
}  // namespace ClipRuntime

// The clip time in seconds of a normalised time; the in-cycle time and whole cycles come out. The
// sum with the phase offset splits into a fraction and a whole part that both carry its sign.
float ComputeClipTime(float normalisedTime, float startTime, float stopTime, float phaseOffset, bool loop, float speed,
                      float* inCycleTime, float* cycleCount, bool currentIsNegative);

// A transform group read from the curves' start values, stop values or a sample array: missing
// channels give 0 (rotation w 1), the rotation normalised, unit scale.
PoseTransform ReadStartTransform(const ClipRuntimeData* clip, int32_t firstEntry);
PoseTransform ReadStopTransform(const ClipRuntimeData* clip, int32_t firstEntry);
PoseTransform ReadSampledTransform(const ClipRuntimeData* clip, const float* values, int32_t firstEntry);

// The motion of count whole cycles (start to stop, or back when the cycles and the speed disagree in
// sign) in front of transform.
PoseTransform ApplyClipCycles(const PoseTransform& transform, const PoseTransform& start, const PoseTransform& stop,
                              float cycles, float speed);
// delta applied count times from the identity (positions and rotations only, unit scale).
PoseTransform RepeatPoseTransform(const PoseTransform& delta, int32_t count);
PoseTransform SelectPoseTransform(bool condition, const PoseTransform& a, const PoseTransform& b);
// tan(angle / 2) after wrapping the angle to one turn, finite near the poles.
float TangentOfHalfAngle(float angle);
// Angles from per-axis half-angle tangents: 2 (atan x, atan y, atan z), w 0.
SimdFloat4 PerAxisRotationAngles(SimdFloat4 tangents);

// previousValues and currentValues hold one float per curve, sampled at the clip times of the
// parameters' previous and current normalised times.
void ComputeClipRootMotion(const ClipRuntimeData* clip, const ClipMotionParams* params, const float* previousValues,
                           const float* currentValues, RootMotionOutput* output, bool humanoid);
