// The tuning values of clip playback and blending, in one place: fade rates, the weight below
// which a record counts as silent, the markers of endless play and of uncomputed remaining time,
// and the scales of the rotation blend.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

// A fade shorter than this completes at the instant rate.
constexpr float kMinFadeLength = 0.0001f;
constexpr float kInstantFadeRate = 100000.0f;
// A fade that would not move the weight at all gets a tiny speed, so that the update still sees the
// weight pass its target and completes it.
constexpr float kFadeSpeedReference = 0.0f;
constexpr float kFadeSpeedSubstitute = 0.0001f;
// Speeds not below this play forward.
constexpr float kForwardSpeedThreshold = 0.0f;
// The stop time of records that never stop by themselves.
constexpr float kEndlessTime = std::numeric_limits<float>::infinity();
// The weight a record that just stopped is sampled with once.
constexpr float kFinalSampleWeight = 1.0f;
constexpr float kUnitWeight = 1.0f;
constexpr double kUnitWeightDouble = 1.0;
// Weights at or below this do not count.
constexpr float kWeightEpsilon = 0.00001f;
// Cross-fades at or below this length are instant.
constexpr float kMinCrossFadeTime = 0.00001f;
// Any negative value: the queue walk has not computed the remaining play time yet.
constexpr float kRemainingNotComputed = -1.0f;
constexpr float kHemisphereSign = -1.0f;
constexpr float kQuatLengthEpsilon = 0.00001f;
// Euler tracks are stored in degrees.
constexpr float kEulerCurveScale = 0.017453292519943295f;
// Lists on the stack below this many bytes; larger ones come from the thread's temporary heap.
constexpr size_t kClipStackListBytes = 2000;
// The suffix of the name of a queued copy.
inline constexpr char kClipCopySuffix[] = " (queued copy)";

// Wrap modes of a record (loop is the clip asset's kClipWrapModeLoop).
constexpr int32_t kClipWrapDefault = 0;
constexpr int32_t kClipWrapOnce = 1;
constexpr int32_t kClipWrapPingPong = 4;
constexpr int32_t kClipWrapClampForever = 8;
