// The compiled runtime data of a clip, as the clip asset stores it and the evaluation reads it in
// place: ClipBlob (the reference pose, the reference transforms, the curve data, the clip's times,
// the index table, the start/stop pairs and reference values of the curves, the settings flags) and
// ClipCurveData (the curves in three storage forms: a stream of cubic segments, dense equally spaced
// samples, constants). Both are relocatable records; every offset below is fixed by the stored form.
#pragma once

#include <cstddef>
#include <cstdint>

#include "animation/rig/humanoid_pose.h"
#include "animation/rig/pose_transform.h"
#include "animation/rig/rig_description.h"
#include "animation/values/value_bindings.h"
#include "serialization/archives/relative_offset.h"

// The dense curves: frameCount frames of curveCount floats each, frame after frame.
struct SampledCurves {
  int32_t frameCount;
  uint32_t curveCount;
  float sampleRate;  // frames per second
  float beginTime;   // seconds
  BlobArray<float> samples;
};
static_assert(sizeof(SampledCurves) == 24);

// The stream holds blocks of {f32 time, u32 key count n, n keys of 20 bytes {u32 curve, c0..c3}}
// ordered by time; a well-formed stream ends with a block later than any sampled time.
struct ClipCurveData {
  BlobArray<uint32_t> wordStream;  // count in 4-byte words
  uint32_t wordStreamCurveCount;   // streamed curves
  SampledCurves sampledCurves;
  BlobArray<float> constantCurves;
  RelativeOffset valueBindings;  // a ValueBindingSet

  const ValueBindingSet* Bindings() const { return valueBindings.Get<ValueBindingSet>(); }
};
static_assert(sizeof(ClipCurveData) == 48);
static_assert(offsetof(ClipCurveData, wordStream) + offsetof(BlobArray<uint32_t>, data) == 4);
static_assert(offsetof(ClipCurveData, wordStreamCurveCount) == 8);
static_assert(offsetof(ClipCurveData, sampledCurves) == 12);
static_assert(offsetof(ClipCurveData, sampledCurves) + offsetof(SampledCurves, curveCount) == 16);
static_assert(offsetof(ClipCurveData, sampledCurves) + offsetof(SampledCurves, sampleRate) == 20);
static_assert(offsetof(ClipCurveData, sampledCurves) + offsetof(SampledCurves, beginTime) == 24);
static_assert(offsetof(ClipCurveData, sampledCurves) + offsetof(SampledCurves, samples) +
                  offsetof(BlobArray<float>, data) == 32);
static_assert(offsetof(ClipCurveData, constantCurves) == 36);
static_assert(offsetof(ClipCurveData, constantCurves) + offsetof(BlobArray<float>, data) == 40);
static_assert(offsetof(ClipCurveData, valueBindings) == 44);

// A curve's value at the clip's start and at its stop.
struct FloatPair {
  float start;
  float stop;
};
static_assert(sizeof(FloatPair) == 8);

constexpr uint32_t kClipIndexTableSize = 155;
constexpr uint32_t kClipFlagCount = 11;

struct alignas(16) ClipBlob {
  HumanoidPose pose;
  PoseTransform referenceTransforms[4];
  float referenceVector[4];  // x, y, z; the fourth float pads the curve data to its offset
  RelativeOffset curveData;  // ClipCurveData
  float startTime;
  float stopTime;
  float parameters[4];
  int32_t indexTable[kClipIndexTableSize];
  BlobArray<FloatPair> floatPairs;  // one pair per curve, in sample order
  BlobArray<float> floatValues;     // one reference value per curve, or none
  uint8_t flags[kClipFlagCount];

  const ClipCurveData* Curves() const { return curveData.Get<ClipCurveData>(); }
  // Streamed, dense and constant curves together: the length of the clip's sample array.
  static uint32_t GetCurveCount(const ClipBlob* clip);
};
static_assert(offsetof(ClipBlob, referenceTransforms) == 1072);
static_assert(offsetof(ClipBlob, curveData) == 1280);
static_assert(offsetof(ClipBlob, startTime) == 1284 && offsetof(ClipBlob, stopTime) == 1288);
static_assert(offsetof(ClipBlob, indexTable) == 1308);
static_assert(offsetof(ClipBlob, floatPairs) == 1928 && offsetof(ClipBlob, floatValues) == 1936);
static_assert(offsetof(ClipBlob, floatPairs) + offsetof(BlobArray<FloatPair>, data) == 1932);
static_assert(offsetof(ClipBlob, floatValues) + offsetof(BlobArray<float>, data) == 1940);
static_assert(offsetof(ClipBlob, flags) == 1944);

inline uint32_t CurveDataCurveCount(const ClipCurveData* curves) {
  return curves->wordStreamCurveCount + curves->sampledCurves.curveCount + curves->constantCurves.count;
}
inline uint32_t ClipBlob::GetCurveCount(const ClipBlob* clip) {
  const ClipCurveData* curves = clip->Curves();
  return curves == nullptr ? 0 : CurveDataCurveCount(curves);
}
