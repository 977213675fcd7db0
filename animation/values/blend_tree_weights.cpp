/*
 * Spreads a weight of 1 from the root of a blend tree down to its clip leaves, and builds and
 * frees such trees. EvaluateBlendTree walks the nodes in index order: for an inner node it looks
 * up the parameters, has the function for the node's blend type fill the shared childWeights
 * array, and stores those shares times the node's own weight in the children's nodeWeights slots.
 * A parent must therefore have a lower index than its children, or its share arrives after they
 * were visited. Leaves that end up with a positive weight go into the leaf list and add to the
 * blended duration. The two gradient blends also share the workspace's vectorScratch, so one
 * workspace serves one evaluation at a time.
 */
#include "animation/values/blend_tree_weights.h"

#include <cmath>
#include <limits>

#include "animation/clips/motion_asset_base.h"
#include "foundation/reporting/report.h"

namespace {

// Polar gradient: the weight a child loses per radian between it and the input (0 at a half turn).
constexpr float kPolarAngleFactor = 1.0f / 3.14159265358979f;
// Two sector children count as collinear through the origin when |det| is below this share of the
// product of their lengths.
constexpr float kSectorCollinearShare = 1e-6f;

// NaN and both infinities become 0, so one bad value cannot spread through later sums and
// products.
float Finite(float weight) { return std::isfinite(weight) ? weight : 0.0f; }

void ZeroNonFinite(float* weights, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) weights[i] = Finite(weights[i]);
}

// weights / their sum, or 1 / count each when the sum is not above 0.
void NormaliseOrSpread(float* weights, uint32_t count) {
  float sum = 0.0f;
  for (uint32_t i = 0; i < count; ++i) sum += weights[i];
  // An infinite sum would turn the finite weights into 0, so it takes the even split too. Weights
  // 0.2 and 0.6 sum to 0.8 and become 0.25 and 0.75.
  if (sum > 0.0f && std::isfinite(sum)) {
    for (uint32_t i = 0; i < count; ++i) weights[i] /= sum;
  } else {
    for (uint32_t i = 0; i < count; ++i) weights[i] = 1.0f / static_cast<float>(count);
  }
}

// Resolves in two steps: the id finds a binding, and the binding's index field is the slot in the
// float array. On failure *value keeps what the caller put there, which is why callers start it at
// 0.
bool FindParameter(const BlendTreeParameters& parameters, uint32_t id, float* value) {
  const int32_t index = BlobRecordArray::IndexOfId(parameters.bindings, id);
  if (index < 0 || parameters.values == nullptr) return false;
  const uint32_t slot = parameters.bindings->Bindings()[index].index;
  if (slot >= parameters.values->floats.count) return false;
  *value = parameters.values->Floats()[slot];
  return true;
}

// The motions array wins over the clips array when both are set. A missing clip has length 0, so
// its leaf is still listed but adds no time to the blended duration.
float ClipLength(const BlendTreeClips& clips, int32_t clipIndex) {
  if (clipIndex < 0 || static_cast<uint32_t>(clipIndex) >= clips.count) return 0.0f;
  if (clips.motions != nullptr) {
    MotionAssetBase* motion = clips.motions[clipIndex];
    return motion != nullptr ? motion->GetLength() : 0.0f;
  }
  if (clips.clips == nullptr) return 0.0f;
  const ClipRuntimeData* clip = clips.clips[clipIndex];
  return clip != nullptr ? clip->stopTime - clip->startTime : 0.0f;
}

// Gives child k the value of parameter k, with negative values raised to 0. Children beyond the
// parameter count are not written and keep the 0 that EvaluateBlendTree put there. A NaN parameter
// passes through here and becomes 0 when the caller multiplies by the node's weight.
void DirectWeights(const BlendNodeDefinition* node, const BlendTreeParameters& parameters, float* childWeights) {
  const auto* data = node->directData.Get<BlendNodeDirectData>();
  if (data == nullptr) return;
  const uint32_t count = node->childCount < data->parameterCount ? node->childCount : data->parameterCount;
  const uint32_t* ids = data->parameterIds.Get<uint32_t>();
  float total = 0.0f;
  for (uint32_t k = 0; k < count; ++k) {
    float value = 0.0f;
    if (ids[k] == kNoParameterId || !FindParameter(parameters, ids[k], &value)) value = 0.0f;
    childWeights[k] = value < 0.0f ? 0.0f : value;
    total += value;
  }
  // Only totals above 1 are scaled down: 1.5 and 0.5 become 0.75 and 0.25, while 0.3 and 0.2 stay
  // as they are and leave the node's children with half its weight.
  if (data->normalize != 0 && total > 1.0f) {
    for (uint32_t k = 0; k < count; ++k) childWeights[k] /= total;
  }
}

// The inner index arrays are reached through the list records, so they have to go before the block
// that holds those records.
void FreeIndexListArray(const BlendNode2dData* data, BlobAllocator& allocator) {
  auto* lists = data->neighbourLists.Get<IndexList>();
  if (lists == nullptr) return;
  for (uint32_t i = 0; i < data->neighbourListCount; ++i) BlobAllocator::FreeIfPresent(lists[i].indices.Get<void>(), allocator);
  allocator.Free(lists);
}

}  // namespace

// Shares the weight between the two thresholds around x by linear interpolation; thresholds must
// be in ascending order. With thresholds 0, 1, 3 and x = 2, child 0 gets 0 because x is past its
// neighbour 1, child 1 gets (2 - 3) / (1 - 3) = 0.5 and child 2 gets (2 - 1) / (3 - 1) = 0.5.
void Blend1DWeights(const BlendNode1dData* data, float* weights, float x) {
  const uint32_t n = data->thresholdCount;
  if (n == 0 || weights == nullptr) return;
  const float* t = data->thresholds.Get<float>();
  // The negated comparisons also catch a NaN x, which becomes the first threshold. After the clamp
  // an input beyond either end gives the end child full weight.
  if (!(x >= t[0])) x = t[0];
  if (!(x <= t[n - 1])) x = t[n - 1];
  for (uint32_t i = 0; i < n; ++i) {
    float neighbour;
    if (x >= t[i]) {
      if (i + 1 == n) {
        weights[i] = 1.0f;
        continue;
      }
      neighbour = t[i + 1];
      if (x > neighbour) {
        weights[i] = 0.0f;
        continue;
      }
    } else {
      if (i == 0) {
        weights[i] = 1.0f;
        continue;
      }
      neighbour = t[i - 1];
      if (x < neighbour) {
        weights[i] = 0.0f;
        continue;
      }
    }
    // Equal neighbouring thresholds would divide by zero, so that case gets 1 directly.
    weights[i] = t[i] == neighbour ? 1.0f : (x - neighbour) / (t[i] - neighbour);
  }
  ZeroNonFinite(weights, n);
}

// Picks the child closest in angle on each side of the input's direction and writes the input as a
// mix of those two and the origin. The origin's part goes to the child placed there, or is split
// evenly over all children when there is none.
void Blend2DSectorWeights(const BlendNode2dData* data, float* weights, float x, float y) {
  const auto* positions = data->childPositions.Get<BlendVector2>();
  if (weights == nullptr || positions == nullptr) return;
  const uint32_t count = data->childPositionCount;
  for (uint32_t i = 0; i < count; ++i) weights[i] = 0.0f;
  if (count == 1) weights[0] = 1.0f;
  if (count <= 1) return;
  // The origin has no direction to search by, so it is settled first: the first child placed there
  // takes everything, otherwise the children share evenly.
  if (x == 0.0f && y == 0.0f) {
    for (uint32_t i = 0; i < count; ++i) {
      if (positions[i].x == 0.0f && positions[i].y == 0.0f) {
        weights[i] = 1.0f;
        return;
      }
    }
    for (uint32_t i = 0; i < count; ++i) weights[i] = 1.0f / static_cast<float>(count);
    return;
  }
  int32_t centre = -1;
  int32_t positive = -1;
  int32_t negative = -1;
  float bestPositive = std::numeric_limits<float>::lowest();
  float bestNegative = std::numeric_limits<float>::lowest();
  for (uint32_t i = 0; i < count; ++i) {
    const BlendVector2 p = positions[i];
    if (p.x == 0.0f && p.y == 0.0f) {
      // A second child at the origin leaves the remainder without a single owner; every weight is
      // set to 0 and the node passes nothing on.
      if (centre != -1) {
        for (uint32_t k = 0; k < count; ++k) weights[k] = 0.0f;
        return;
      }
      centre = static_cast<int32_t>(i);
      continue;
    }
    // Only the child's direction is normalised. The input's length scales all the dot products
    // alike, so the largest one still marks the smallest angle.
    const float length = std::sqrt(p.x * p.x + p.y * p.y);
    const float dx = p.x / length;
    const float dy = p.y / length;
    const float dot = dx * x + dy * y;
    // The sign of the cross product tells the side: positive means the input lies counterclockwise
    // of the child. A child exactly on the input's line counts as the other side.
    if (dx * y - dy * x > 0.0f) {
      if (dot > bestPositive) {
        bestPositive = dot;
        positive = static_cast<int32_t>(i);
      }
    } else if (dot > bestNegative) {
      bestNegative = dot;
      negative = static_cast<int32_t>(i);
    }
  }
  // Stays 1 when one side has no child, so the whole weight then goes to the centre child or the
  // even split.
  float remainder = 1.0f;
  if (positive != -1 && negative != -1) {
    const BlendVector2 a = positions[positive];
    const BlendVector2 b = positions[negative];
    const float det = a.x * b.y - a.y * b.x;
    const float lengths = std::sqrt(a.x * a.x + a.y * a.y) * std::sqrt(b.x * b.x + b.y * b.y);
    float wA;
    float wB;
    // Negated so that a NaN determinant also comes here and not to the divisions by det.
    if (!(std::fabs(det) >= kSectorCollinearShare * lengths)) {
      // A and B lie on one line through the origin: the input is projected on it and shared between
      // the child on its side and the remainder.
      const bool towardA = bestPositive >= bestNegative;
      const BlendVector2 p = towardA ? a : b;
      float share = (p.x * x + p.y * y) / (p.x * p.x + p.y * p.y);
      share = share < 0.0f ? 0.0f : (share > 1.0f ? 1.0f : share);
      if (!std::isfinite(share)) share = 0.0f;
      wA = towardA ? share : 0.0f;
      wB = towardA ? 0.0f : share;
    } else {
      // Solves input = wA * A + wB * B. With A = (1, 0), B = (0, 1) and input (0.25, 0.5), det is
      // 1, wA is 0.25, wB is 0.5 and the origin keeps 0.25.
      wA = (b.y * x - b.x * y) / det;
      wB = (a.x * y - a.y * x) / det;
    }
    const float c = 1.0f - wA - wB;
    // The input lies beyond the line from A to B, so the pair is scaled back to a sum of 1: input
    // (1, 1) in the example above gives 1 and 1, then 0.5 each.
    if (c < 0.0f) {
      const float sum = wA + wB;
      wA /= sum;
      wB /= sum;
      remainder = 0.0f;
    } else if (c > 1.0f) {
      wA = 0.0f;
      wB = 0.0f;
      remainder = 1.0f;
    } else {
      remainder = Finite(c);
    }
    weights[positive] = Finite(wA);
    weights[negative] = Finite(wB);
  }
  if (centre != -1) {
    weights[centre] = remainder;
  } else {
    const float share = remainder / static_cast<float>(count);
    for (uint32_t i = 0; i < count; ++i) weights[i] += share;
  }
  ZeroNonFinite(weights, count);
}

// Tells how much of child i is left on the way to child j: 1 minus the projection of the input's
// offset from i onto the vector stored for the pair, in angle and magnitude. With pair (0, 1),
// scale 1 and a magnitude offset of 0.25 the answer is 1 - 0.25 / 1 = 0.75. It reads polar for
// both children, so the caller must have filled that array completely.
float PolarBandInfluence(const BlendNode2dData* data, const BlendVector2* polar, uint32_t i, uint32_t j, float x,
                         float y) {
  const uint32_t count = data->childPositionCount;
  const auto* positions = data->childPositions.Get<BlendVector2>();
  // Pair data is a square table with i as the column and j as the row; the scale below uses the
  // same index.
  const BlendVector2 pair = data->pairVectors.Get<BlendVector2>()[i + j * count];
  float g = pair.x;
  const float f = pair.y;
  const float s = data->pairScales.Get<float>()[i + j * count];
  float a = polar[i].x;
  const float h = polar[i].y;
  // A child at the origin has no angle of its own, so the angle part of the pair vector is taken
  // from the input's angle to the other child.
  const bool iAtOrigin = positions[i].x == 0.0f && positions[i].y == 0.0f;
  const bool jAtOrigin = positions[j].x == 0.0f && positions[j].y == 0.0f;
  if (iAtOrigin) {
    g = polar[j].x;
  } else if (jAtOrigin) {
    g = a;
  } else if (g == 0.0f || (x == 0.0f && y == 0.0f)) {
    a = g;
  }
  const float denominator = g * g + f * f;
  // Two children at one place bound nothing.
  if (!(denominator > 0.0f)) return 1.0f;
  return 1.0f - (f * s * h + g * a) / denominator;
}

// A child's weight is the smallest of its angular falloff and its influences against its listed
// neighbours, normalised at the end. The polar array is scratch and needs room for one entry per
// child.
void Blend2DPolarGradientWeights(const BlendNode2dData* data, float* weights, BlendVector2* polar, float x, float y) {
  const uint32_t count = data->childPositionCount;
  const auto* positions = data->childPositions.Get<BlendVector2>();
  const float* magnitudes = data->childMagnitudes.Get<float>();
  const auto* lists = data->neighbourLists.Get<IndexList>();
  if (count == 0 || weights == nullptr || positions == nullptr) return;
  const float m = std::sqrt(x * x + y * y);
  for (uint32_t i = 0; i < count; ++i) {
    const BlendVector2 p = positions[i];
    float angle = 0.0f;
    if (!(m == 0.0f || (p.x == 0.0f && p.y == 0.0f))) {
      float cosine = (p.x * x + p.y * y) / (std::sqrt(p.x * p.x + p.y * p.y) * m);
      // Rounding can push the cosine just past 1 or -1, where acos answers NaN.
      cosine = cosine < -1.0f ? -1.0f : (cosine > 1.0f ? 1.0f : cosine);
      angle = std::acos(cosine);
      // acos gives no side; the cross product makes the angle negative when the input lies
      // clockwise of the child.
      if (p.x * y - p.y * x < 0.0f) angle = -angle;
    }
    polar[i] = BlendVector2{angle, m - magnitudes[i]};
  }
  for (uint32_t i = 0; i < count; ++i) {
    // An input a quarter turn away from the child starts at 1 - 0.5 = 0.5, before any neighbour
    // lowers it.
    float w = 1.0f - std::fabs(polar[i].x) * kPolarAngleFactor;
    if (lists != nullptr && i < data->neighbourListCount) {
      const uint32_t* neighbours = lists[i].indices.Get<uint32_t>();
      for (uint32_t k = 0; k < lists[i].count; ++k) {
        const float h = PolarBandInfluence(data, polar, i, neighbours[k], x, y);
        // One neighbour with no influence left, or a NaN, settles the child at 0, so the rest need
        // not be tried.
        if (!(h > 0.0f)) {
          w = 0.0f;
          break;
        }
        w = w < h ? w : h;
      }
    }
    weights[i] = Finite(w);
  }
  NormaliseOrSpread(weights, count);
}

void Blend2DCartesianGradientWeights(const BlendNode2dData* data, float* weights, BlendVector2* offsets, float x,
                                     float y) {
  const uint32_t count = data->childPositionCount;
  const auto* positions = data->childPositions.Get<BlendVector2>();
  const auto* pairs = data->pairVectors.Get<BlendVector2>();
  const float* scales = data->pairScales.Get<float>();
  const auto* lists = data->neighbourLists.Get<IndexList>();
  if (count == 0 || weights == nullptr || positions == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) offsets[i] = BlendVector2{x - positions[i].x, y - positions[i].y};
  for (uint32_t i = 0; i < count; ++i) {
    float w = 1.0f;
    if (lists != nullptr && i < data->neighbourListCount) {
      const uint32_t* neighbours = lists[i].indices.Get<uint32_t>();
      for (uint32_t k = 0; k < lists[i].count; ++k) {
        const uint32_t j = neighbours[k];
        if (j == i) continue;
        const BlendVector2 pair = pairs[i + j * count];
        const float h = 1.0f - (pair.x * offsets[i].x + pair.y * offsets[i].y) * scales[i + j * count];
        if (!(h >= 0.0f)) {
          w = 0.0f;
          break;
        }
        // Starting from 1 and keeping the minimum caps the weight at 1 when the input lies on the
        // side away from a neighbour and h exceeds 1.
        w = w < h ? w : h;
      }
    }
    weights[i] = Finite(w);
  }
  NormaliseOrSpread(weights, count);
}

// Selects the blend function by type. When the node lacks the data record for its type the weights
// are left alone, so the caller has to clear them beforehand.
void ComputeBlendNodeWeights(const BlendNodeDefinition* node, BlendTreeWorkspace* workspace, float* childWeights,
                             float x, float y) {
  switch (node->blendType) {
    case 0:
      if (const auto* data = node->data1d.Get<BlendNode1dData>()) Blend1DWeights(data, childWeights, x);
      break;
    case 1:
      if (const auto* data = node->data2d.Get<BlendNode2dData>()) Blend2DSectorWeights(data, childWeights, x, y);
      break;
    case 2:
      if (const auto* data = node->data2d.Get<BlendNode2dData>()) {
        Blend2DPolarGradientWeights(data, childWeights, workspace->vectorScratch, x, y);
      }
      break;
    case 3:
      if (const auto* data = node->data2d.Get<BlendNode2dData>()) {
        Blend2DCartesianGradientWeights(data, childWeights, workspace->vectorScratch, x, y);
      }
      break;
    default:
      break;
  }
}

void EvaluateBlendTree(const BlendTreeDefinition* tree, const BlendTreeParameters& parameters, BlendLeafList* leafList,
                       BlendTreeWorkspace* workspace, const BlendTreeClips& clips) {
  // Unused entries are recognised by clip index -1; only that field is reset, so the other fields
  // of such an entry may be stale.
  for (uint32_t i = 0; i < leafList->capacity; ++i) leafList->entries[i].clipIndex = -1;
  leafList->blendedDuration = 0.0f;
  const uint32_t nodeCount = tree->nodeCount;
  float* nodeWeights = workspace->nodeWeights;
  for (uint32_t i = 0; i < nodeCount; ++i) nodeWeights[i] = 0.0f;
  if (nodeCount != 0) nodeWeights[0] = 1.0f;
  uint32_t leafCounter = 0;
  uint32_t listed = 0;
  float weightSum = 0.0f;
  for (uint32_t i = 0; i < nodeCount; ++i) {
    const BlendNodeDefinition* node = RecordArrayElement<BlendNodeDefinition>(tree->nodes, i);
    if (node == nullptr) continue;
    const float weight = nodeWeights[i];
    // A clip index other than -1 makes the node a leaf; its children, if it has some, are not
    // looked at.
    if (node->clipIndex != -1) {
      if (weight > 0.0f && listed < leafList->capacity) {
        const float speed = node->durationFactor;
        // The duration factor is stored as a playback rate, its reciprocal: a factor of 2 gives
        // 0.5. A factor of 0 would divide by zero and gives rate 1.
        leafList->entries[listed++] = BlendLeafEntry{weight, node->clipIndex, speed == 0.0f ? 1.0f : 1.0f / speed,
                                                     node->mirror, node->phaseOffset, leafCounter};
        // A leaf whose length or speed is not a number adds nothing.
        leafList->blendedDuration += Finite(std::fabs(ClipLength(clips, node->clipIndex) * speed) * weight);
        weightSum += weight;
      }
      // Counts leaves that were not listed as well, so a leaf's number in its entry does not
      // depend on the current weights.
      ++leafCounter;
      continue;
    }
    const uint32_t children = node->childCount;
    if (children == 0) continue;
    float* childWeights = workspace->childWeights;
    // A node whose parameters are not bound gives its children nothing, whatever an earlier node
    // left in the shared array.
    for (uint32_t k = 0; k < children; ++k) childWeights[k] = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    if (node->blendType == 0) {
      if (FindParameter(parameters, node->parameterId, &x)) ComputeBlendNodeWeights(node, workspace, childWeights, x, 0.0f);
    } else if (node->blendType >= 1 && node->blendType <= 3) {
      if (FindParameter(parameters, node->parameterId, &x) && FindParameter(parameters, node->secondParameterId, &y)) {
        ComputeBlendNodeWeights(node, workspace, childWeights, x, y);
      }
    } else if (node->blendType == 4) {
      DirectWeights(node, parameters, childWeights);
    }
    const uint32_t* indices = node->childIndices.Get<uint32_t>();
    for (uint32_t k = 0; k < children; ++k) {
      // The share is assigned, not added, so a node named by two parents keeps the weight from the
      // later one. A node of weight 0.5 whose child got 0.4 stores 0.2.
      if (indices[k] < nodeCount) nodeWeights[indices[k]] = Finite(childWeights[k] * weight);
    }
  }
  // With no weighted leaf the duration is 1 instead of 0. A sum below 1 is divided out: a single 2
  // second clip at weight 0.5 adds 1, and 1 / 0.5 gives 2 again. Sums above 1 are left as added
  // up.
  if (weightSum == 0.0f) {
    leafList->blendedDuration = 1.0f;
  } else if (weightSum > 0.0f && weightSum < 1.0f) {
    leafList->blendedDuration /= weightSum;
  }
}

// Tries all three allocations before checking, so a single failure path can free whichever of them
// succeeded.
BlendTreeDefinition* MakeSingleClipBlendTree(int32_t clipIndex, BlobAllocator& allocator) {
  auto* tree = static_cast<BlendTreeDefinition*>(allocator.Allocate(sizeof(BlendTreeDefinition), 4));
  auto* slots = static_cast<RelativeOffset*>(allocator.Allocate(sizeof(RelativeOffset), 4));
  auto* node = static_cast<BlendNodeDefinition*>(allocator.Allocate(sizeof(BlendNodeDefinition), 4));
  if (tree != nullptr && slots != nullptr && node != nullptr) {
    *node = BlendNodeDefinition{};
    node->clipIndex = clipIndex;
    node->durationFactor = 1.0f;
    tree->nodeCount = 1;
    slots->Clear();
    // Linking can fail as well as allocating, and then takes the same cleanup path.
    if (slots->Set(node) && tree->nodes.Set(slots)) return tree;
  }
  BlobAllocator::FreeIfPresent(node, allocator);
  BlobAllocator::FreeIfPresent(slots, allocator);
  BlobAllocator::FreeIfPresent(tree, allocator);
  ENGINE_REPORT(kReportMemoryError, "Could not create the blend tree of clip %d", clipIndex);
  return nullptr;
}

// Frees only what the node itself owns. Its child indices are numbers into the tree's node array,
// so the child nodes are left for FreeBlendTree.
void FreeBlendNode(BlendNodeDefinition* node, BlobAllocator& allocator) {
  if (node == nullptr) return;
  BlobAllocator::FreeIfPresent(node->childIndices.Get<void>(), allocator);
  BlobAllocator::FreeWithChild(node->data1d.Get<BlendNode1dData>(), allocator);
  BlobAllocator::FreeWithChild(node->directData.Get<BlendNodeDirectData>(), allocator);
  if (auto* data = node->data2d.Get<BlendNode2dData>()) {
    BlobAllocator::FreeIfPresent(data->childPositions.Get<void>(), allocator);
    BlobAllocator::FreeIfPresent(data->childMagnitudes.Get<void>(), allocator);
    BlobAllocator::FreeIfPresent(data->pairVectors.Get<void>(), allocator);
    BlobAllocator::FreeIfPresent(data->pairScales.Get<void>(), allocator);
    FreeIndexListArray(data, allocator);
    allocator.Free(data);
  }
  allocator.Free(node);
}

// The slots are needed to reach the nodes and the tree to reach the slots, so freeing runs from
// the inside out.
void FreeBlendTree(BlendTreeDefinition* tree, BlobAllocator& allocator) {
  if (tree == nullptr) return;
  if (auto* slots = tree->nodes.Get<RelativeOffset>()) {
    for (uint32_t i = 0; i < tree->nodeCount; ++i) FreeBlendNode(slots[i].Get<BlendNodeDefinition>(), allocator);
    allocator.Free(slots);
  }
  allocator.Free(tree);
}
