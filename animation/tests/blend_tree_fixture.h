// Test helper: blend trees built by hand in region memory (nodes parents first, each with its own
// child index, threshold, position, pair and neighbour arrays), and a parameter set of float values.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "animation/tests/blob_test_allocator.h"
#include "animation/values/animated_value_array.h"
#include "animation/values/blend_tree_weights.h"

// Describes a blend node in ordinary vectors, which the builder below copies into linked
// definition records in the order given. Children are indices into the same list of shapes. Value
// lists may be shorter than the child list: missing thresholds become the child's number, missing
// positions the origin and missing direct parameters the unbound id. The tree and the parameter
// set take their memory from the caller's allocator; the parameter set frees its own blocks, while
// the caller frees the tree.
struct BlendNodeShape {
  uint32_t type = 0;
  uint32_t parameter = kNoParameterId;
  uint32_t secondParameter = kNoParameterId;
  std::vector<uint32_t> children;
  std::vector<float> thresholds;           // one-dimensional
  std::vector<BlendVector2> positions;     // two-dimensional
  std::vector<uint32_t> directParameters;  // direct
  uint8_t normalize = 0;
  int32_t clip = -1;
  float speed = 1.0f;
  float phase = 0.0f;
  uint8_t mirror = 0;
};

class BlendTreeBuilder {
 public:
  explicit BlendTreeBuilder(BlobAllocator& blobs) : allocator(blobs) {}

  // Allocates and clears the elements, then points the field at them. A count of zero returns null
  // and leaves the field as it was, which happens for the neighbour list of an only child.
  template <class T>
  T* Array(size_t count, RelativeOffset& field) {
    if (count == 0) return nullptr;
    auto* data = static_cast<T*>(allocator.Allocate(count * sizeof(T), 4));
    for (size_t i = 0; i < count; ++i) data[i] = T{};
    field.Set(data);
    return data;
  }
  template <class T>
  T* Record() {
    auto* record = static_cast<T*>(allocator.Allocate(sizeof(T), 4));
    *record = T{};
    return record;
  }

  // Pair vectors and scales of cartesian bands (position j − position i, scale its reciprocal squared
  // length) or of polar bands (angle and magnitude change, scale 1); every other child a neighbour.
  BlendTreeDefinition* Build(const std::vector<BlendNodeShape>& shapes) {
    auto* tree = Record<BlendTreeDefinition>();
    tree->nodeCount = static_cast<uint32_t>(shapes.size());
    RelativeOffset* slots = Array<RelativeOffset>(shapes.size(), tree->nodes);
    for (size_t n = 0; n < shapes.size(); ++n) {
      const BlendNodeShape& shape = shapes[n];
      auto* node = Record<BlendNodeDefinition>();
      slots[n].Set(node);
      node->blendType = shape.type;
      node->parameterId = shape.parameter;
      node->secondParameterId = shape.secondParameter;
      node->clipIndex = shape.clip;
      node->durationFactor = shape.speed;
      node->phaseOffset = shape.phase;
      node->mirror = shape.mirror;
      const uint32_t count = static_cast<uint32_t>(shape.children.size());
      node->childCount = count;
      uint32_t* children = Array<uint32_t>(count, node->childIndices);
      for (uint32_t k = 0; k < count; ++k) children[k] = shape.children[k];
      // A leaf ends here and gets no data record, whatever its type says.
      if (count == 0) continue;
      if (shape.type == 0) {
        auto* data = Record<BlendNode1dData>();
        node->data1d.Set(data);
        data->thresholdCount = count;
        float* t = Array<float>(count, data->thresholds);
        // Without thresholds, three children stand at 0, 1 and 2.
        for (uint32_t k = 0; k < count; ++k) t[k] = k < shape.thresholds.size() ? shape.thresholds[k] : float(k);
      } else if (shape.type <= 3) {
        auto* data = Record<BlendNode2dData>();
        node->data2d.Set(data);
        data->childPositionCount = data->childMagnitudeCount = data->neighbourListCount = count;
        // A full square table, with the pair from i to j at i + j * count. With three children, 0
        // to 2 is entry 6 and 2 to 0 is entry 2; the two directions are stored apart because their
        // vectors have opposite signs.
        data->pairVectorCount = data->pairScaleCount = count * count;
        auto* positions = Array<BlendVector2>(count, data->childPositions);
        auto* magnitudes = Array<float>(count, data->childMagnitudes);
        auto* pairs = Array<BlendVector2>(count * count, data->pairVectors);
        auto* scales = Array<float>(count * count, data->pairScales);
        auto* lists = Array<IndexList>(count, data->neighbourLists);
        for (uint32_t k = 0; k < count; ++k) {
          positions[k] = k < shape.positions.size() ? shape.positions[k] : BlendVector2{0, 0};
          magnitudes[k] = std::sqrt(positions[k].x * positions[k].x + positions[k].y * positions[k].y);
        }
        for (uint32_t i = 0; i < count; ++i) {
          for (uint32_t j = 0; j < count; ++j) {
            BlendVector2 d{positions[j].x - positions[i].x, positions[j].y - positions[i].y};
            float squared = d.x * d.x + d.y * d.y;
            // Only type 2 uses polar pairs; types 1 and 3 keep the cartesian difference.
            if (shape.type == 2) {
              // Polar bands: the signed angle from child i to child j and the change of magnitude.
              const BlendVector2 a = positions[i];
              const BlendVector2 b = positions[j];
              const float la = std::sqrt(a.x * a.x + a.y * a.y);
              const float lb = std::sqrt(b.x * b.x + b.y * b.y);
              float angle = 0.0f;
              // A child at the origin has no direction, so its angle stays 0 and the division by
              // zero is avoided.
              if (la > 0 && lb > 0) {
                float cosine = (a.x * b.x + a.y * b.y) / (la * lb);
                // Rounding can push the quotient slightly past 1 or -1, where acos gives no
                // number.
                cosine = cosine < -1 ? -1 : (cosine > 1 ? 1 : cosine);
                angle = std::acos(cosine);
                // The cosine loses the direction of the turn, so the cross product supplies the
                // sign. From (1, 0) to (0, 2) it is 2 and the pair is (pi/2, 1); the other way it
                // is -2 and the pair is (-pi/2, -1).
                if (a.x * b.y - a.y * b.x < 0) angle = -angle;
              }
              d = BlendVector2{angle, lb - la};
              squared = 1.0f;
            }
            pairs[i + j * count] = d;
            // From (0, 0) to (0, 2) the scale is 1/4. Coincident children, and a child paired with
            // itself, get 0 instead of a division by zero.
            scales[i + j * count] = squared > 0 ? 1.0f / squared : 0.0f;
          }
          lists[i].count = count - 1;
          uint32_t* neighbours = Array<uint32_t>(count - 1, lists[i].indices);
          for (uint32_t j = 0, k = 0; j < count; ++j) {
            // The second index advances only when a neighbour is stored, so the list has no gap:
            // child 1 of three gets 0 and 2.
            if (j != i) neighbours[k++] = j;
          }
        }
      } else {
        // Reached by types above 3, which have one parameter per child.
        auto* data = Record<BlendNodeDirectData>();
        node->directData.Set(data);
        data->parameterCount = count;
        data->normalize = shape.normalize;
        uint32_t* ids = Array<uint32_t>(count, data->parameterIds);
        for (uint32_t k = 0; k < count; ++k) {
          ids[k] = k < shape.directParameters.size() ? shape.directParameters[k] : kNoParameterId;
        }
      }
    }
    return tree;
  }

  BlobAllocator& allocator;
};

// Float parameters with ids 1 .. count, all 0.
struct BlendParameterSet {
  BlendParameterSet(BlobAllocator& blobs, uint32_t count) : allocator(blobs) {
    bindings = MakeValueBindingSet(kValueKindFloat, count, blobs);
    for (uint32_t i = 0; i < count; ++i) bindings->Bindings()[i].id = i + 1;
    values = BuildValueArray(bindings, blobs);
  }
  ~BlendParameterSet() {
    // The values were built from the bindings, so they are freed first.
    FreeValueArray(values, allocator);
    FreeValueBindingSet(bindings, allocator);
  }
  // The id must lie in 1 .. count, since id 1 is element 0.
  void Set(uint32_t id, float value) { values->Floats()[id - 1] = value; }
  // Hands out the set's own pointers, so the result is valid only while this object lives, and
  // later calls of Set show through it.
  BlendTreeParameters Parameters() const { return {bindings, values}; }

  BlobAllocator& allocator;
  ValueBindingSet* bindings;
  AnimatedValueArray* values;
};
