// Test helper: a registered clip asset whose compiled blob holds dense sampled curves (frames of
// curveCount floats at sampleRate, from time 0 to the last frame) bound by the given keys.
#pragma once

#include <cstdint>
#include <vector>

#include "animation/clips/clip_asset.h"
#include "animation/clips/clip_blob_transfer.h"
#include "animation/clips/fixed_controller_names.h"
#include "objects/core/object_table.h"

inline AnimationBindingKey PositionKey(uint32_t pathHash) {
  return AnimationBindingKey{pathHash, kTransformChannelPosition, 0, kClassIdTransformForBindings, 0, 0};
}

// Null when an allocation is refused (reported).
inline ClipAsset* NewSampledClip(const std::vector<AnimationBindingKey>& keys, uint32_t curveCount,
                                 const std::vector<float>& frames, float sampleRate) {
  auto* clip = static_cast<ClipAsset*>(CreateObjectOfType(&ClipAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  if (clip == nullptr) return nullptr;
  PageAllocator& allocator = clip->GetBlobAllocator();
  const uint32_t frameCount = static_cast<uint32_t>(frames.size() / curveCount);
  ClipBlob* blob = NewDefaultClipBlob(allocator);
  auto* curves = static_cast<ClipCurveData*>(allocator.Allocate(sizeof(ClipCurveData), 16));
  auto* samples = static_cast<float*>(allocator.Allocate(frames.size() * sizeof(float), 4));
  auto* pairs = static_cast<FloatPair*>(allocator.Allocate(curveCount * sizeof(FloatPair), 4));
  if (blob == nullptr || curves == nullptr || samples == nullptr || pairs == nullptr) return clip;
  *curves = ClipCurveData{};
  for (size_t i = 0; i < frames.size(); ++i) samples[i] = frames[i];
  curves->sampledCurves.frameCount = static_cast<int32_t>(frameCount);
  curves->sampledCurves.curveCount = curveCount;
  curves->sampledCurves.sampleRate = sampleRate;
  curves->sampledCurves.samples.count = static_cast<uint32_t>(frames.size());
  curves->sampledCurves.samples.data.Set(samples);
  for (uint32_t c = 0; c < curveCount; ++c) pairs[c] = FloatPair{frames[c], frames[(frameCount - 1) * curveCount + c]};
  blob->floatPairs.count = curveCount;
  blob->floatPairs.data.Set(pairs);
  blob->curveData.Set(curves);
  blob->startTime = 0;
  blob->stopTime = static_cast<float>(frameCount - 1) / sampleRate;
  clip->clipBlob = blob;
  clip->clipBlobSize = MeasureClipBlob(blob);
  clip->bindings.curveBindings.ReserveElements(keys.size());
  for (const AnimationBindingKey& key : keys) clip->bindings.curveBindings.PushBack(key);
  return clip;
}
