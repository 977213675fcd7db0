// Test helper: clips with a compiled blob made in place, whose curve data has varyingCount dense
// curves and the given constants, and whose binding list is the given one.
#pragma once

#include <cstdint>
#include <vector>

#include "animation/clips/clip_asset.h"
#include "animation/clips/clip_blob_transfer.h"
#include "animation/clips/fixed_controller_names.h"
#include "objects/core/load_activation_queue.h"

// Makes binding keys and turns an empty clip asset into one that looks compiled, for the binding
// tests. The keys say what the curves drive, while the curve count and the constants say how many
// values the clip has. The two are not checked against each other, which lets a test build damaged
// clips on purpose.
inline AnimationBindingKey TransformKey(uint32_t pathHash, uint32_t channel, uint8_t handler = 0) {
  return AnimationBindingKey{pathHash, channel, 0, kClassIdTransformForBindings, handler, 0};
}
inline AnimationBindingKey FloatKey(uint32_t attributeHash, uint16_t classId = 114, uint32_t pathHash = 0) {
  return AnimationBindingKey{pathHash, attributeHash, 0, classId, 0, 0};
}

// False when the clip's allocator refuses.
inline bool MakeCompiledClip(ClipAsset& clip, const std::vector<AnimationBindingKey>& bindings, uint32_t varyingCount,
                             const std::vector<float>& constants) {
  PageAllocator& allocator = clip.GetBlobAllocator();
  ClipBlob* blob = NewDefaultClipBlob(allocator);
  if (blob == nullptr) return false;
  auto* curves = static_cast<ClipCurveData*>(allocator.Allocate(sizeof(ClipCurveData), 16));
  if (curves == nullptr) return false;
  *curves = ClipCurveData{};
  // Counts single float curves, not bindings: a varying position needs 3 and a quaternion 4.
  curves->sampledCurves.curveCount = varyingCount;
  if (!constants.empty()) {
    auto* values = static_cast<float*>(allocator.Allocate(constants.size() * sizeof(float), 4));
    if (values == nullptr) return false;
    for (size_t i = 0; i < constants.size(); ++i) values[i] = constants[i];
    curves->constantCurves.count = static_cast<uint32_t>(constants.size());
    if (!curves->constantCurves.data.Set(values)) return false;
  }
  if (!blob->curveData.Set(curves)) return false;
  clip.clipBlob = blob;
  // Measured only after the curve data is attached, so that the size can include it.
  clip.clipBlobSize = MeasureClipBlob(blob);
  // Drops bindings the clip already has; the new list replaces them.
  clip.bindings.curveBindings.size = 0;
  if (!clip.bindings.curveBindings.ReserveElements(bindings.size())) return false;
  for (const AnimationBindingKey& key : bindings) clip.bindings.curveBindings.PushBack(key);
  return true;
}
