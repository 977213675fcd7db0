// Test helper: a registered clip asset written from dense sampled curves bound by the given keys.
#pragma once

#include <cstdint>
#include <vector>

#include "animation/clips/fixed_controller_names.h"
#include "animation/clips/sampled_clip_writer.h"
#include "objects/core/object_table.h"

inline AnimationBindingKey PositionKey(uint32_t pathHash) {
  return TransformCurveKey(pathHash, kTransformChannelPosition);
}

inline ClipAsset* NewSampledClip(const std::vector<AnimationBindingKey>& keys, uint32_t curveCount,
                                 const std::vector<float>& frames, float sampleRate) {
  auto* clip = static_cast<ClipAsset*>(CreateObjectOfType(&ClipAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  if (clip != nullptr) WriteSampledClip(*clip, keys, curveCount, frames, sampleRate);
  return clip;
}
