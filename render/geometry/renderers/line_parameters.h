// LineParameters: the settings that shape a camera-facing line strip (a width multiplier and a width
// curve over the strip, a colour gradient, the vertices spent on each corner and each end cap, and
// whether the strip faces the viewer or the owner's local z axis), in a counted block that strip
// renderers share and copy before they change it.
#pragma once

#include <atomic>
#include <cstdint>

#include "curves/keyframe_curve.h"
#include "foundation/math/gradient.h"
#include "objects/core/object_ids.h"

// Corner and end-cap vertex counts are kept within this range.
constexpr int32_t kMaxLineExtraVertices = 90;
inline int32_t ClampLineExtraVertices(int32_t count) {
  return count < 0 ? 0 : (count > kMaxLineExtraVertices ? kMaxLineExtraVertices : count);
}
constexpr float kMinLineWidthMultiplier = 0.0f;
// Alignment: the strip faces the viewer, or the local z axis of the owner's transform.
constexpr int32_t kLineAlignView = 0;
constexpr int32_t kLineAlignLocal = 1;
class LineParameters {
 public:
  // A block with one count and the defaults (Reset); null (reported) without memory.
  static LineParameters* Create(MemoryTag tag);
  void AddReference() { references_.fetch_add(1, std::memory_order_relaxed); }
  void Release();
  int32_t GetReferenceCount() const { return references_.load(std::memory_order_acquire); }
  // The block itself when the caller holds its only count, else a copy with one count, the caller's
  // count on the shared block given up. Without memory for the copy: the block, still shared
  // (reported).
  static LineParameters* Unshare(LineParameters* block);

  // Multiplier 1, a flat width curve of 1, a white gradient, no corner or cap vertices, facing the
  // viewer.
  void Reset();
  // The multiplier not below its minimum, the vertex counts within 0..90.
  void Validate();

  static const char* const kTransferTypeName;
  // Version 1 stored a start and end width and a start and end colour; reading it upgrades them to
  // the multiplier, the width curve and the gradient.
  static constexpr int16_t kTransferVersion = 2;
  template <class Archive>
  void Transfer(Archive& archive);

  float widthMultiplier = 1.0f;
  AnimationCurve widthCurve;
  Gradient colorGradient;
  int32_t cornerVertices = 0;
  int32_t endCapVertices = 0;
  int32_t alignment = kLineAlignView;
  int32_t textureMode = 0;
  MemoryTag memoryTag = kMemoryTagDefault;

 private:
  LineParameters() = default;
  ~LineParameters() = default;
  std::atomic<int32_t> references_{1};
};
