// Mesh bounds and skin data: the mesh and submesh boxes, the per-bone boxes in bind-pose space, the
// bone-index check and the reduced influence forms the skinning paths use.
#include <cfloat>
#include <cstring>

#include "foundation/math/matrix44.h"
#include "foundation/reporting/report.h"
#include "render/geometry/meshes/mesh/mesh.h"

namespace {
// The box starts inverted, low at the largest float and high at the most negative, so the first
// point always replaces both corners and no flag for "empty" is needed. Until Extend has run, Box
// has no meaningful result, which is why the callers handle empty input themselves.
struct BoxBuilder {
  Float3 low{FLT_MAX, FLT_MAX, FLT_MAX};
  Float3 high{-FLT_MAX, -FLT_MAX, -FLT_MAX};
  void Extend(const Float3& p) {
    low = {p.x < low.x ? p.x : low.x, p.y < low.y ? p.y : low.y, p.z < low.z ? p.z : low.z};
    high = {p.x > high.x ? p.x : high.x, p.y > high.y ? p.y : high.y, p.z > high.z ? p.z : high.z};
  }
  // An AABB holds a centre and half extents, not two corners: low x -1 and high x 5 give centre 2
  // and extent 3.
  AABB Box() const { return {(high + low) * 0.5f, (high - low) * 0.5f}; }
};

// Takes the point as having w = 1: the fourth column is added as translation, and the bottom row
// is neither read nor divided by, so this holds for affine matrices only.
Float3 TransformAffine(const Matrix44& m, const Float3& p) {
  return {m.Get(0, 0) * p.x + m.Get(0, 1) * p.y + m.Get(0, 2) * p.z + m.Get(0, 3),
          m.Get(1, 0) * p.x + m.Get(1, 1) * p.y + m.Get(1, 2) * p.z + m.Get(1, 3),
          m.Get(2, 0) * p.x + m.Get(2, 1) * p.y + m.Get(2, 2) * p.z + m.Get(2, 3)};
}

}  // namespace

// Covers every base vertex and, in addition, each blend-shape delta applied alone at full strength
// to its base vertex. It sends no notification; RecalculateBoundsAndNotify is the form that does.
void Mesh::RecalculateBounds() {
  // The submesh boxes live in the shared block, so it must be this mesh's own before they are
  // written. If that fails, all the bounds keep their old values.
  if (!UnshareData()) return;
  BoxBuilder box;
  const uint32_t vertexCount = GetVertexCount();
  StrideIterator<Float3> position = GetPositionsBegin();
  if (position.pointer != nullptr) {
    for (uint32_t v = 0; v < vertexCount; ++v, ++position) box.Extend(*position);
    // The loop above has advanced its iterator past the last vertex, so indexed access needs a
    // fresh start pointer.
    StrideIterator<Float3> base = GetPositionsBegin();
    for (const BlendShapeVertex& moved : blendShapes.vertices) {
      if (moved.index >= vertexCount) continue;  // a stored index past the vertices moves nothing
      const Float3& p = *reinterpret_cast<const Float3*>(reinterpret_cast<const uint8_t*>(base.pointer) +
                                                         size_t{moved.index} * base.stride);
      box.Extend(p + moved.position);
    }
  }
  // With no vertices or no float positions the builder is still inverted, so a default box is
  // stored in place of its result.
  localBounds = vertexCount > 0 && position.pointer != nullptr ? box.Box() : AABB{};
  for (uint32_t i = 0; i < GetSubMeshCount(); ++i) RecalculateSubMeshBounds(i);
}

void Mesh::RecalculateBoundsAndNotify() {
  RecalculateBounds();
  NotifyBoundsChanged();
}

// Walks the index list, so only vertices the submesh uses count; one used by several triangles is
// visited again without effect. Blend-shape deltas are not included here, unlike in the box of the
// whole mesh.
void Mesh::RecalculateSubMeshBounds(uint32_t index) {
  if (!UnshareData() || index >= GetSubMeshCount()) return;
  SubMeshRecord& record = sharedData->subMeshes[index];
  const uint16_t* indices = GetSubMeshIndexPointer(index);
  const StrideIterator<Float3> positions = GetPositionsBegin();
  if (record.indexCount == 0 || indices == nullptr || positions.pointer == nullptr) {
    record.bounds = AABB{};
    return;
  }
  BoxBuilder box;
  const uint32_t vertexCount = GetVertexCount();
  for (uint32_t i = 0; i < record.indexCount; ++i) {
    // An index past the vertices would read outside the position channel, so it is left out of the
    // box.
    if (indices[i] >= vertexCount) continue;
    box.Extend(*reinterpret_cast<const Float3*>(reinterpret_cast<const uint8_t*>(positions.pointer) +
                                                size_t{indices[i]} * positions.stride));
  }
  record.bounds = box.Box();
}

void Mesh::UpdateSubMeshBounds(uint32_t index) {
  RecalculateSubMeshBounds(index);
  NotifyBoundsChanged();
}

// Sends no change notification, in contrast to SetLocalBounds and UpdateSubMeshBounds.
void Mesh::SetSubMeshBounds(uint32_t index, const AABB& box) {
  if (!UnshareData() || index >= GetSubMeshCount()) return;
  sharedData->subMeshes[index].bounds = box;
}

AABB Mesh::BoundsOfPoints(const Float3* points, size_t count) {
  if (points == nullptr || count == 0) return AABB{};
  BoxBuilder box;
  for (size_t i = 0; i < count; ++i) box.Extend(points[i]);
  return box.Box();
}

void Mesh::SetLocalBounds(const AABB& box) {
  localBounds = box;
  NotifyBoundsChanged();
}

// The cached value has three states: zero or more is the largest bone index found, -2 means a
// negative index was found, and other negative values mean not computed yet. With a largest index
// of 11, a count of 12 passes and 11 fails. All four slots are checked, even those of zero weight.
bool Mesh::CheckBoneIndices(int32_t boneCount) {
  if (maxBoneIndexCache == -2) return false;
  if (maxBoneIndexCache >= 0) return maxBoneIndexCache < boneCount;
  // The failure mark is set before the walk, so the early return on a negative bone leaves it
  // recorded and later calls fail at once.
  maxBoneIndexCache = -2;
  int32_t maximum = 0;
  for (const BoneWeights4& weights : sharedData->boneWeights) {
    for (int32_t bone : weights.boneIndices) {
      if (bone < 0) return false;
      maximum = bone > maximum ? bone : maximum;
    }
  }
  maxBoneIndexCache = maximum;
  return maximum < boneCount;
}

const DynamicArray<MinMaxBox>& Mesh::GetBoneBounds() {
  const size_t boneCount = sharedData->bindPoses.size;
  // Only the size tells whether the cache is valid. After a change of positions, weights or poses
  // that keeps the bone count, it must be emptied, or the old boxes are returned.
  if (perBoneBoundsCache.size == boneCount) return perBoneBoundsCache;
  if (!CheckBoneIndices(static_cast<int32_t>(boneCount))) {
    ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(),
                    "mesh '%s': its bone weights name bones beyond its %zu bind poses", GetName(), boneCount);
    EmptyDynamicArray(perBoneBoundsCache);
    return perBoneBoundsCache;
  }
  if (!perBoneBoundsCache.ReserveElements(boneCount)) return perBoneBoundsCache;
  perBoneBoundsCache.size = boneCount;
  // Bones that no vertex weights keep this inverted box, with minimum above maximum, and readers
  // have to allow for it.
  for (MinMaxBox& box : perBoneBoundsCache) box = {{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}};
  const StrideIterator<Float3> positions = GetPositionsBegin();
  const DynamicArray<BoneWeights4>& weights = sharedData->boneWeights;
  const uint32_t vertexCount = GetVertexCount();
  if (positions.pointer == nullptr || weights.size != vertexCount) return perBoneBoundsCache;
  auto positionOf = [&](uint32_t v) {
    return *reinterpret_cast<const Float3*>(reinterpret_cast<const uint8_t*>(positions.pointer) +
                                            size_t{v} * positions.stride);
  };
  // With blend shapes each vertex spans a low and a high point over all its deltas.
  DynamicArray<Float3> lows, highs;
  lows.tag = highs.tag = kMemoryTagThreadTemp;
  // If either array cannot be reserved, the boxes are built from the base positions alone.
  const bool shaped = blendShapes.vertices.size > 0 && lows.ReserveElements(vertexCount) &&
                      highs.ReserveElements(vertexCount);
  if (shaped) {
    for (uint32_t v = 0; v < vertexCount; ++v) lows.data[v] = highs.data[v] = positionOf(v);
    for (const BlendShapeVertex& moved : blendShapes.vertices) {
      if (moved.index >= vertexCount) continue;
      MinMaxBox span{lows.data[moved.index], highs.data[moved.index]};
      span.Encapsulate(positionOf(moved.index) + moved.position);
      lows.data[moved.index] = span.minimum;
      highs.data[moved.index] = span.maximum;
    }
  }
  for (uint32_t v = 0; v < vertexCount; ++v) {
    for (int k = 0; k < 4; ++k) {
      // Unused slots still carry a bone index, and counting them would grow the box of a bone that
      // does not move the vertex.
      if (weights[v].weights[k] <= 0.0f) continue;
      const int32_t bone = weights[v].boneIndices[k];
      // CheckBoneIndices has passed by now, so the index lies within both the bind poses and the
      // box array.
      const Matrix44& pose = sharedData->bindPoses[static_cast<size_t>(bone)];
      if (shaped) {
        perBoneBoundsCache[bone].Encapsulate(TransformAffine(pose, lows.data[v]));
        perBoneBoundsCache[bone].Encapsulate(TransformAffine(pose, highs.data[v]));
      } else {
        perBoneBoundsCache[bone].Encapsulate(TransformAffine(pose, positionOf(v)));
      }
    }
  }
  lows.FreeStorage();
  highs.FreeStorage();
  return perBoneBoundsCache;
}

// Four influences return the stored weights directly; two and one return a reduced array, built on
// first request. The element layout differs by count, so the caller must read the result as the
// form it asked for. Null means no weights, another count, or no memory.
const void* Mesh::GetBoneInfluences(int32_t influences) {
  DynamicArray<BoneWeights4>& weights = sharedData->boneWeights;
  if (weights.size == 0) return nullptr;
  if (influences == 4) return weights.data;
  if (influences != 2 && influences != 1) return nullptr;
  // The caches are part of the block: filling them is a write.
  if (!UnshareData()) return nullptr;
  // Taken after UnshareData, which may have moved the mesh to another block; the weights reference
  // above could still name the old one.
  MeshSharedData& data = *sharedData;
  if (influences == 2) {
    if (data.boneWeights2Cache.size != data.boneWeights.size) {
      if (!data.boneWeights2Cache.ReserveElements(data.boneWeights.size)) return nullptr;
      for (size_t v = 0; v < data.boneWeights.size; ++v) {
        const BoneWeights4& w = data.boneWeights[v];
        const float sum = w.weights[0] + w.weights[1];
        // The two kept weights are scaled to sum to one again: 0.5 and 0.3 become 0.625 and 0.375.
        // A zero sum gives zero weights and avoids the division.
        const float scale = sum > 0.0f ? 1.0f / sum : 0.0f;
        data.boneWeights2Cache.data[v] = {{w.weights[0] * scale, w.weights[1] * scale},
                                          {w.boneIndices[0], w.boneIndices[1]}};
      }
      // The size is set last because it marks the cache as filled; a failed reserve returns before
      // this, so the next request tries again.
      data.boneWeights2Cache.size = data.boneWeights.size;
    }
    return data.boneWeights2Cache.data;
  }
  if (data.boneIndex1Cache.size != data.boneWeights.size) {
    if (!data.boneIndex1Cache.ReserveElements(data.boneWeights.size)) return nullptr;
    for (size_t v = 0; v < data.boneWeights.size; ++v) {
      // Slot 0 is taken as it stands, without a search for the heaviest weight.
      data.boneIndex1Cache.data[v] = static_cast<uint32_t>(data.boneWeights[v].boneIndices[0]);
    }
    data.boneIndex1Cache.size = data.boneWeights.size;
  }
  return data.boneIndex1Cache.data;
}
