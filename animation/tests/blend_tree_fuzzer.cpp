// Random blend trees of every node type from the fuzz bytes: child positions coincident, collinear,
// not numbers or huge, thresholds in any order, parameters of any value, some unbound. Every node
// weight must be finite, every listed weight finite and positive, the blended duration a number that
// is not negative; every block is freed again.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "animation/tests/blend_tree_fixture.h"
#include "animation/values/clip_curve_sampling.h"

namespace {

class FuzzBytes {
 public:
  FuzzBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
  // Mostly small values, with the special ones the weights must survive.
  float Value() {
    const uint8_t kind = Byte();
    switch (kind % 8) {
      case 0: return 0.0f;
      case 1: return std::nanf("");
      case 2: return (kind & 8) ? 3e38f : -3e38f;
      case 3: return (kind & 8) ? 1e-30f : -1e-30f;
      default: {
        uint8_t raw[2] = {Byte(), Byte()};
        return (static_cast<float>(raw[0] | (raw[1] << 8)) - 32768.0f) / 8192.0f;
      }
    }
  }
  bool Empty() const { return position_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

constexpr uint32_t kMaxNodes = 24;
constexpr uint32_t kParameterCount = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzBytes bytes(data, size);
  TestBlobAllocator blobs;
  {
    BlendParameterSet parameters(blobs, kParameterCount);
    for (uint32_t p = 1; p <= kParameterCount; ++p) parameters.Set(p, bytes.Value());
    // Each node's children come after it; nodes no one names are unreachable and keep weight 0.
    const uint32_t nodeCount = 1 + bytes.Byte() % kMaxNodes;
    std::vector<BlendNodeShape> shapes(nodeCount);
    uint32_t nextChild = 1;
    for (uint32_t n = 0; n < nodeCount; ++n) {
      BlendNodeShape& shape = shapes[n];
      const uint8_t kind = bytes.Byte();
      const uint32_t available = nodeCount - nextChild;
      if (kind % 6 == 5 || available == 0) {
        shape.clip = static_cast<int32_t>(bytes.Byte() % 5);  // clip 4 is missing
        shape.speed = bytes.Value();
        continue;
      }
      shape.type = kind % 5;
      // Ids 0 and 5 are not bound.
      shape.parameter = bytes.Byte() % (kParameterCount + 2);
      shape.secondParameter = bytes.Byte() % (kParameterCount + 2);
      const uint32_t children = 1 + bytes.Byte() % (available < 6 ? available : 6);
      for (uint32_t k = 0; k < children; ++k) {
        shape.children.push_back(nextChild++);
        shape.thresholds.push_back(bytes.Value());
        const uint8_t layout = bytes.Byte();
        if (layout % 4 == 0 && k != 0) {
          shape.positions.push_back(shape.positions.back());  // coincident
        } else if (layout % 4 == 1 && k != 0) {
          const BlendVector2 p = shape.positions.back();
          shape.positions.push_back({-2.0f * p.x, -2.0f * p.y});  // collinear through the origin
        } else {
          shape.positions.push_back({bytes.Value(), bytes.Value()});
        }
        shape.directParameters.push_back(bytes.Byte() % (kParameterCount + 2));
      }
      shape.normalize = bytes.Byte() & 1;
    }
    BlendTreeBuilder builder(blobs);
    BlendTreeDefinition* tree = builder.Build(shapes);
    BlendLeafList* list = MakeBlendLeafList(kMaxNodes, blobs);
    BlendTreeWorkspace* workspace = MakeBlendTreeWorkspace(kMaxNodes, blobs);
    alignas(16) static ClipBlob clipRecords[4];
    const ClipRuntimeData* clips[5] = {&clipRecords[0], &clipRecords[1], &clipRecords[2], &clipRecords[3], nullptr};
    for (uint32_t c = 0; c < 4; ++c) {
      clipRecords[c].startTime = 0;
      clipRecords[c].stopTime = static_cast<float>(c);
    }
    EvaluateBlendTree(tree, parameters.Parameters(), list, workspace, {clips, 5});
    for (uint32_t i = 0; i < list->capacity; ++i) {
      const BlendLeafEntry& entry = list->entries[i];
      if (entry.clipIndex == -1) continue;
      if (!std::isfinite(entry.weight) || entry.weight <= 0.0f) std::abort();
    }
    for (uint32_t n = 0; n < nodeCount; ++n) {
      if (!std::isfinite(workspace->nodeWeights[n])) std::abort();
    }
    if (std::isnan(list->blendedDuration) || list->blendedDuration < 0.0f) std::abort();
    FreeCurveValueBuffer(list, blobs);
    FreeBlendTreeWorkspace(workspace, blobs);
    FreeBlendTree(tree, blobs);
  }
  if (blobs.live != 0) std::abort();
  return 0;
}
