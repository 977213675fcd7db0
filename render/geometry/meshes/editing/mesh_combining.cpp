#include "render/geometry/meshes/editing/mesh_combining.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/reporting/report.h"
#include "graphics/device/device_types.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"

namespace {

constexpr float kUnit = 1.0f;
// A normal or tangent that vanishes under the transform points along this axis.
constexpr Float3 kFallbackDirection{0.0f, kUnit, 0.0f};
// The fixed scale vector of the uniform-scale normal matrix.
constexpr Float3 kUniformNormalScale{kUnit, kUnit, kUnit};

const VertexData* DataOf(const Mesh* mesh) {
  return mesh != nullptr && mesh->GetSharedData() != nullptr ? &mesh->GetSharedData()->vertexData : nullptr;
}

uint8_t DimensionIn(const Mesh* mesh, uint32_t channel) {
  const VertexData* data = DataOf(mesh);
  return data != nullptr && data->HasChannel(channel) ? data->channels[channel].dimension : 0;
}

bool IsIdentityScaleOffset(const float value[4]) {
  return value[0] == kUnit && value[1] == kUnit && value[2] == 0.0f && value[3] == 0.0f;
}

Float3 Normalized(const Float3& v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (!(length > kCombineScaleTolerance)) return kFallbackDirection;
  return {v.x / length, v.y / length, v.z / length};
}

// The 3x3 part of a piece's transform for its normals or tangents, and its scale class (none when
// the transform is not applied): a uniform scale is divided out, a non-uniform one leaves the
// results to be normalised; normals of a non-uniform scale take the inverse transpose.
Matrix33 DirectionMatrix(const Matrix44& transform, bool useMatrices, bool normals, int* scale) {
  Matrix33 matrix;
  matrix.FromMatrix4x4(transform);
  *scale = useMatrices ? ClassifyMatrixScale(transform, kCombineScaleTolerance) : kMatrixScaleNone;
  if (*scale == kMatrixScaleNonUniform && normals) {
    matrix.InvertTranspose();
  } else if (*scale == kMatrixScaleUniform) {
    const Float3 column = transform.GetColumn3(0);
    const float k = kUnit / std::sqrt(column.x * column.x + column.y * column.y + column.z * column.z);
    const Float3 factors = normals ? kUniformNormalScale : Float3{kUnit, kUnit, kUnit};
    matrix.ScaleColumns({k * factors.x, k * factors.y, k * factors.z});
  }
  return matrix;
}

float Determinant3(const Matrix44& m) {
  const float a = m.Get(0, 0), b = m.Get(0, 1), c = m.Get(0, 2);
  const float d = m.Get(1, 0), e = m.Get(1, 1), f = m.Get(1, 2);
  const float g = m.Get(2, 0), h = m.Get(2, 1), i = m.Get(2, 2);
  return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

template <class T>
T Load(const uint8_t* base, uint32_t stride, uint32_t index) {
  T value;
  std::memcpy(&value, base + static_cast<size_t>(stride) * index, sizeof value);
  return value;
}
template <class T>
void Store(uint8_t* base, uint32_t stride, uint32_t index, const T& value) {
  std::memcpy(base + static_cast<size_t>(stride) * index, &value, sizeof value);
}

bool IsFloatChannel(const VertexData& data, uint32_t channel, uint8_t minimumDimension) {
  return data.HasChannel(channel) && data.channels[channel].format == kVertexFormatFloat32 &&
         data.channels[channel].dimension >= minimumDimension && data.data != nullptr;
}

// The entries that take part, in list order.
std::vector<const MeshCombineEntry*> ValidEntries(const MeshCombineEntry* entries, size_t count) {
  std::vector<const MeshCombineEntry*> valid;
  for (size_t i = 0; i < count; ++i) {
    if (IsValidMeshCombineEntry(entries[i])) valid.push_back(&entries[i]);
  }
  return valid;
}

}  // namespace

bool IsValidMeshCombineEntry(const MeshCombineEntry& entry) {
  if (entry.mesh == nullptr || entry.mesh->GetSharedData() == nullptr) return false;
  if (entry.subMeshIndex < 0 || static_cast<uint32_t>(entry.subMeshIndex) >= entry.mesh->GetSubMeshCount()) return false;
  return entry.overrideMesh == nullptr || entry.overrideMesh->GetVertexCount() == entry.mesh->GetVertexCount();
}

const Mesh* SelectChannelSource(const MeshCombineEntry& entry, uint32_t channel) {
  return entry.overrideMesh != nullptr && DimensionIn(entry.overrideMesh, channel) != 0 ? entry.overrideMesh : entry.mesh;
}

bool CombineMeshes(const MeshCombineEntry* entries, size_t count, Mesh& destination, bool mergeSubMeshes,
                   bool useMatrices) {
  // 1
  if (destination.isReadable == 0) {
    ReportFormatted(kReportError, __FILE__, __LINE__, destination.GetObjectId(),
                    "Cannot combine into mesh '%s': it is not readable", destination.GetName());
    return false;
  }
  // 2
  std::vector<MeshCombineEntry> accepted;
  for (size_t i = 0; i < count; ++i) {
    const MeshCombineEntry& entry = entries[i];
    Mesh* mesh = entry.mesh;
    if (mesh == nullptr) {
      ENGINE_WARNING("Combining meshes: entry %zu has no mesh and is left out", i);
      continue;
    }
    if (mesh == &destination) {
      ReportFormatted(kReportError, __FILE__, __LINE__, destination.GetObjectId(),
                      "Cannot combine mesh '%s' into itself", mesh->GetName());
      return false;
    }
    if (entry.subMeshIndex < 0 || static_cast<uint32_t>(entry.subMeshIndex) >= mesh->GetSubMeshCount()) {
      ENGINE_WARNING("Combining meshes: submesh %d of mesh '%s' does not exist; entry %zu is left out",
                     entry.subMeshIndex, mesh->GetName(), i);
      continue;
    }
    if (mesh->isReadable == 0) {
      ENGINE_WARNING("Combining meshes: mesh '%s' is not readable and is left out", mesh->GetName());
      continue;
    }
    if (mesh->GetVertexCount() == 0) continue;
    if (!IsValidMeshCombineEntry(entry)) {
      ENGINE_WARNING("Combining meshes: mesh '%s' has no vertex data or an override mesh of another size",
                     mesh->GetName());
      continue;
    }
    accepted.push_back(entry);
  }
  // 3 and 4
  const CoreString name(destination.GetName());
  if (!CombineMeshVertices(accepted.data(), accepted.size(), name.CStr(), destination, useMatrices)) return false;
  if (!CombineMeshIndices(accepted.data(), accepted.size(), destination, mergeSubMeshes, false)) return false;
  // 5
  destination.RecalculateBoundsAndNotify();
  destination.ConvertFormatsForDevice();
  return true;
}

bool CombineMeshVertices(const MeshCombineEntry* entries, size_t count, const char* name, Mesh& destination,
                         bool useMatrices) {
  const std::vector<const MeshCombineEntry*> valid = ValidEntries(entries, count);
  // 1: 16-bit indices address at most this many vertices; nothing is changed past it.
  uint64_t total = 0;
  for (const MeshCombineEntry* entry : valid) total += entry->mesh->GetVertexCount();
  if (total > kMaxCombinedVertices) {
    ReportFormatted(kReportError, __FILE__, __LINE__, destination.GetObjectId(),
                    "Combining meshes into '%s' would give %llu vertices; 16-bit indices address at most %u",
                    destination.GetName(), static_cast<unsigned long long>(total), kMaxCombinedVertices);
    return false;
  }
  // 2 and 3
  VertexChannelFormat formats[kVertexChannelCount];
  std::copy(std::begin(kDefaultChannelFormats), std::end(kDefaultChannelFormats), formats);
  for (int32_t t = 0; t < 4; ++t) formats[kChannelTexCoord0 + t].dimension = 0;
  uint32_t unionMask = 1u << kChannelPosition;
  bool skinned = false;
  size_t bindPoseTotal = 0;
  for (const MeshCombineEntry* entry : valid) {
    uint32_t mask = DataOf(entry->mesh)->channelMask | (entry->overrideMesh != nullptr ? DataOf(entry->overrideMesh)->channelMask : 0u);
    uint8_t dimensions[4];
    for (int32_t t = 0; t < 4; ++t) {
      const uint32_t channel = static_cast<uint32_t>(kChannelTexCoord0 + t);
      dimensions[t] = DimensionIn(SelectChannelSource(*entry, channel), channel);
    }
    const uint32_t set0 = 1u << kChannelTexCoord0, set1 = 1u << kChannelTexCoord1, set2 = 1u << kChannelTexCoord2;
    if ((mask & set0) != 0 && (mask & set1) == 0 && !IsIdentityScaleOffset(entry->texCoord1ScaleOffset)) {
      mask |= set1;
      dimensions[1] = dimensions[0];
    }
    if ((mask & set0) != 0 && (mask & set2) == 0 && !IsIdentityScaleOffset(entry->texCoord2ScaleOffset)) {
      mask |= set2;
      dimensions[2] = dimensions[0];
    }
    for (int32_t t = 0; t < 4; ++t) {
      uint8_t& dimension = formats[kChannelTexCoord0 + t].dimension;
      dimension = std::max(dimension, dimensions[t]);
    }
    unionMask |= mask;
    const MeshSharedData& shared = *entry->mesh->GetSharedData();
    if (shared.boneWeights.size != 0 && shared.bindPoses.size != 0) skinned = true;
    bindPoseTotal += shared.bindPoses.size;
  }
  for (int32_t t = 1; t < 4; ++t) {
    uint8_t& dimension = formats[kChannelTexCoord0 + t].dimension;
    dimension = std::max(dimension, formats[kChannelTexCoord0 + t - 1].dimension);
  }
  for (int32_t t = 0; t < 4; ++t) {
    const uint32_t bit = 1u << (kChannelTexCoord0 + t);
    if ((unionMask & bit) != 0 && formats[kChannelTexCoord0 + t].dimension == 0) formats[kChannelTexCoord0 + t].dimension = 2;
  }
  // 4
  if (!destination.UnshareData()) return false;
  destination.Clear(true);
  if (!destination.ResizeVertices(static_cast<uint32_t>(total), unionMask, unionMask, formats, kDefaultStreamChannelMasks)) {
    return false;
  }
  destination.SetName(name);
  destination.meshFlags &= ~kMeshFlagColorsInDeviceOrder;
  VertexData& out = destination.GetWritableVertexData();
  if (out.data == nullptr && total != 0) return false;
  const uint32_t n = static_cast<uint32_t>(total);
  // 6: positions.
  uint8_t* positions = out.GetChannelData(kChannelPosition);
  const uint32_t positionStride = out.GetChannelStride(kChannelPosition);
  uint32_t base = 0;
  for (const MeshCombineEntry* entry : valid) {
    const VertexData& source = *DataOf(SelectChannelSource(*entry, kChannelPosition));
    const uint32_t count = entry->mesh->GetVertexCount();
    if (positions != nullptr && IsFloatChannel(source, kChannelPosition, 3)) {
      const uint8_t* in = source.GetChannelData(kChannelPosition);
      const uint32_t inStride = source.GetChannelStride(kChannelPosition);
      for (uint32_t i = 0; i < count; ++i) {
        const Float3 p = Load<Float3>(in, inStride, i);
        Store(positions, positionStride, base + i, useMatrices ? entry->transform.MultiplyPoint3(p) : p);
      }
    }
    base += count;
  }
  // 7: normals.
  if ((unionMask & (1u << kChannelNormal)) != 0) {
    uint8_t* normals = out.GetChannelData(kChannelNormal);
    const uint32_t stride = out.GetChannelStride(kChannelNormal);
    base = 0;
    for (const MeshCombineEntry* entry : valid) {
      const VertexData& source = *DataOf(SelectChannelSource(*entry, kChannelNormal));
      const uint32_t count = entry->mesh->GetVertexCount();
      if (!IsFloatChannel(source, kChannelNormal, 3)) {
        for (uint32_t i = 0; i < count; ++i) Store(normals, stride, base + i, Float3{0.0f, kUnit, 0.0f});
      } else {
        const uint8_t* in = source.GetChannelData(kChannelNormal);
        const uint32_t inStride = source.GetChannelStride(kChannelNormal);
        int scale = kMatrixScaleNone;
        const Matrix33 normal = DirectionMatrix(entry->transform, useMatrices, true, &scale);
        for (uint32_t i = 0; i < count; ++i) {
          Float3 v = Load<Float3>(in, inStride, i);
          if (useMatrices) {
            v = normal.MultiplyVector3(v);
            if (scale == kMatrixScaleNonUniform) v = Normalized(v);
          }
          Store(normals, stride, base + i, v);
        }
      }
      base += count;
    }
  }
  // 8: tangents.
  if ((unionMask & (1u << kChannelTangent)) != 0) {
    uint8_t* tangents = out.GetChannelData(kChannelTangent);
    const uint32_t stride = out.GetChannelStride(kChannelTangent);
    base = 0;
    for (const MeshCombineEntry* entry : valid) {
      const VertexData& source = *DataOf(SelectChannelSource(*entry, kChannelTangent));
      const uint32_t count = entry->mesh->GetVertexCount();
      if (!IsFloatChannel(source, kChannelTangent, 4)) {
        for (uint32_t i = 0; i < count; ++i) Store(tangents, stride, base + i, Float4{kUnit, 0.0f, 0.0f, kUnit});
      } else {
        const uint8_t* in = source.GetChannelData(kChannelTangent);
        const uint32_t inStride = source.GetChannelStride(kChannelTangent);
        int scale = kMatrixScaleNone;
        const Matrix33 tangent = DirectionMatrix(entry->transform, useMatrices, false, &scale);
        for (uint32_t i = 0; i < count; ++i) {
          Float4 t = Load<Float4>(in, inStride, i);
          if (useMatrices) {
            Float3 v = tangent.MultiplyVector3(Float3{t.x, t.y, t.z});
            if (scale == kMatrixScaleNonUniform) v = Normalized(v);
            t = {v.x, v.y, v.z, t.w};
          }
          Store(tangents, stride, base + i, t);
        }
      }
      base += count;
    }
  }
  // 9: texture coordinates, from the highest set at or below each one that the piece has.
  for (int32_t t = 0; t < 4; ++t) {
    const uint32_t channel = static_cast<uint32_t>(kChannelTexCoord0 + t);
    if ((unionMask & (1u << channel)) == 0) continue;
    uint8_t* uvs = out.GetChannelData(channel);
    const uint32_t stride = out.GetChannelStride(channel);
    const uint32_t dimension = out.channels[channel].dimension;
    base = 0;
    for (const MeshCombineEntry* entry : valid) {
      const Mesh* sourceMesh = SelectChannelSource(*entry, channel);
      const VertexData& source = *DataOf(sourceMesh);
      const uint32_t count = entry->mesh->GetVertexCount();
      int32_t found = -1;
      for (int32_t s = t; s >= 0; --s) {
        if (source.HasChannel(static_cast<uint32_t>(kChannelTexCoord0 + s))) {
          found = s;
          break;
        }
      }
      const uint32_t from = found >= 0 ? static_cast<uint32_t>(kChannelTexCoord0 + found) : 0;
      const bool usable = found >= 0 && source.channels[from].format == kVertexFormatFloat32 && source.data != nullptr;
      const uint32_t copy = usable ? std::min<uint32_t>(source.channels[from].dimension, dimension) : 0;
      const uint8_t* in = usable ? source.GetChannelData(from) : nullptr;
      const uint32_t inStride = usable ? source.GetChannelStride(from) : 0;
      const float* scaleOffset = t == 1 ? entry->texCoord1ScaleOffset : (t == 2 ? entry->texCoord2ScaleOffset : nullptr);
      const bool apply = scaleOffset != nullptr && dimension >= 2 && !IsIdentityScaleOffset(scaleOffset);
      for (uint32_t i = 0; i < count; ++i) {
        float values[4] = {0, 0, 0, 0};
        if (copy != 0) std::memcpy(values, in + static_cast<size_t>(inStride) * i, copy * sizeof(float));
        if (apply) {
          values[0] = values[0] * scaleOffset[0] + scaleOffset[2];
          values[1] = values[1] * scaleOffset[1] + scaleOffset[3];
        }
        std::memcpy(uvs + static_cast<size_t>(stride) * (base + i), values, dimension * sizeof(float));
      }
      base += count;
    }
  }
  // 10: colours.
  if ((unionMask & (1u << kChannelColor)) != 0) {
    uint8_t* colors = out.GetChannelData(kChannelColor);
    const uint32_t stride = out.GetChannelStride(kChannelColor);
    base = 0;
    std::vector<Rgba8Color> scratch;
    for (const MeshCombineEntry* entry : valid) {
      const Mesh* sourceMesh = SelectChannelSource(*entry, kChannelColor);
      const uint32_t count = entry->mesh->GetVertexCount();
      if (DimensionIn(sourceMesh, kChannelColor) == 0) {
        for (uint32_t i = 0; i < count; ++i) Store(colors, stride, base + i, Rgba8Color{255, 255, 255, 255});
      } else {
        scratch.assign(count, Rgba8Color{});
        sourceMesh->GetColors32(scratch.data());
        for (uint32_t i = 0; i < count; ++i) Store(colors, stride, base + i, scratch[i]);
      }
      base += count;
    }
    destination.SyncColorByteOrder(true);
  }
  destination.SetDirty(unionMask, false);
  // 5 and 11: skin data.
  if (skinned) {
    MeshSharedData* shared = destination.AcquireSharedData();
    if (shared == nullptr) return false;
    shared->boneWeights.Clear();
    if (!shared->boneWeights.ReserveElements(n) || !shared->bindPoses.ReserveElements(bindPoseTotal) ||
        !destination.boneNameHashes.ReserveElements(bindPoseTotal)) {
      ReportFormatted(kReportMemoryError, __FILE__, __LINE__, destination.GetObjectId(),
                      "No room for the skin data of combined mesh '%s'", destination.GetName());
      return false;
    }
    shared->boneWeights.size = n;
    std::memset(shared->boneWeights.data, 0, sizeof(BoneWeights4) * n);
    shared->bindPoses.size = bindPoseTotal;
    destination.boneNameHashes.size = bindPoseTotal;
    CombineSkinData(entries, count, destination);
  }
  return true;
}

void CombineSkinData(const MeshCombineEntry* entries, size_t count, Mesh& destination) {
  MeshSharedData* shared = destination.AcquireSharedData();
  if (shared == nullptr) return;
  uint32_t b = 0;
  size_t p = 0;
  for (const MeshCombineEntry* entry : ValidEntries(entries, count)) {
    const Mesh& mesh = *entry->mesh;
    const MeshSharedData& source = *mesh.GetSharedData();
    const uint32_t vertices = mesh.GetVertexCount();
    const size_t poses = source.bindPoses.size;
    for (uint32_t i = 0; i < vertices && b + i < shared->boneWeights.size; ++i) {
      BoneWeights4 record{};
      if (i < source.boneWeights.size) {
        record = source.boneWeights[i];
        for (int32_t& index : record.boneIndices) index += static_cast<int32_t>(p);
      }
      shared->boneWeights[b + i] = record;
    }
    for (size_t k = 0; k < poses && p + k < shared->bindPoses.size; ++k) {
      shared->bindPoses[p + k] = source.bindPoses[k];
      destination.boneNameHashes[p + k] = mesh.boneNameHashes.size == poses ? mesh.boneNameHashes[k] : 0u;
    }
    b += vertices;
    p += poses;
  }
  if (count > 0 && entries[0].mesh != nullptr) destination.rootBoneNameHash = entries[0].mesh->rootBoneNameHash;
  destination.InvalidateSkinData();
}

uint32_t AppendInstanceIndices(const MeshCombineEntry& entry, bool useBaseVertexField, uint32_t* runningBase,
                               DynamicArray<uint32_t>& scratch, DynamicArray<uint16_t>& output) {
  const Mesh& mesh = *entry.mesh;
  if (entry.subMeshIndex < 0 || static_cast<uint32_t>(entry.subMeshIndex) >= mesh.GetSubMeshCount()) return 0;
  const uint32_t base = useBaseVertexField ? static_cast<uint32_t>(entry.baseVertex) : *runningBase;
  *runningBase += mesh.GetVertexCount();
  scratch.Clear();
  mesh.GetSubMeshTriangles(scratch, static_cast<uint32_t>(entry.subMeshIndex));
  const size_t n = scratch.size;
  if (!output.ReserveElements(output.size + n)) return 0;
  // A mirrored piece reverses its order so that it keeps its facing, transformed or not.
  const bool mirrored = Determinant3(entry.transform) < kCombineWindingThreshold;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t index = mirrored ? scratch[n - 1 - i] : scratch[i];
    output.PushBack(static_cast<uint16_t>(base + index));
  }
  return static_cast<uint32_t>(n);
}

bool CombineMeshIndices(const MeshCombineEntry* entries, size_t count, Mesh& destination, bool mergeSubMeshes,
                        bool useBaseVertexField) {
  DynamicArray<uint16_t> indices;
  DynamicArray<uint32_t> scratch;
  uint32_t runningBase = 0;
  bool ok = true;
  if (mergeSubMeshes) {
    ok = destination.SetSubMeshCount(1, false);
    for (size_t i = 0; ok && i < count; ++i) {
      if (entries[i].mesh != nullptr) AppendInstanceIndices(entries[i], useBaseVertexField, &runningBase, scratch, indices);
    }
    ok = ok && destination.SetIndices16(indices.data, static_cast<uint32_t>(indices.size), 0, kTopologyTriangles, false);
  } else {
    ok = destination.SetSubMeshCount(static_cast<uint32_t>(count), false);
    for (size_t i = 0; ok && i < count; ++i) {
      if (entries[i].mesh == nullptr) continue;
      indices.Clear();
      AppendInstanceIndices(entries[i], useBaseVertexField, &runningBase, scratch, indices);
      ok = destination.SetIndices16(indices.data, static_cast<uint32_t>(indices.size), static_cast<uint32_t>(i),
                                    kTopologyTriangles, false);
    }
  }
  indices.FreeStorage();
  scratch.FreeStorage();
  return ok;
}
