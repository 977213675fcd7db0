// Setting a mesh's positions and its per-vertex channels. Positions may change the vertex count
// (never past what 16-bit indices address, never below a stored index); the other channels take
// exactly one value per vertex, and a null array or a count of 0 removes the channel.
#include <cstdio>
#include <cstring>

#include "foundation/math/matrix33.h"
#include "foundation/math/matrix44.h"
#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "render/geometry/meshes/editing/mesh_normals.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/meshes/mesh/strided_copies.h"
#include "graphics/vertex_channels/vertex_transforms.h"
#include "serialization/transfers/array_transfers.h"

namespace {

// The stored indices' largest, or -1 without indices.
int64_t LargestIndex(const MeshSharedData& data) {
  // Signed 64 bits hold both -1 and 65535. Without indices the -1 is below any vertex count, so
  // SetVertices may then shrink the mesh even to 0 vertices.
  int64_t largest = -1;
  const uint16_t* indices = data.GetIndices();
  for (uint32_t i = 0; i < data.GetIndexCount(); ++i) largest = indices[i] > largest ? indices[i] : largest;
  return largest;
}

void ReportChannelCount(const Mesh& mesh, uint32_t count, const char* what) {
  ReportFormatted(kReportError, __FILE__, __LINE__, mesh.GetObjectId(),
                  "mesh: %u %s for %u vertices; the array must hold one per vertex", count, what,
                  mesh.GetVertexCount());
}

}  // namespace

// Works out which channels come and go, makes the block private, reserves room for the bone
// weights, then lets ChangeLayout rebuild the storage. It raises the dirty bit but sends no
// message and drops no caches, so a caller has to follow with SetDirty.
bool Mesh::ResizeVertices(uint32_t vertexCount, uint32_t channelMask, uint32_t forcedChannels,
                          const VertexChannelFormat formats[kVertexChannelCount],
                          const uint32_t streamLayout[kVertexStreamCount]) {
  if (vertexCount > kMaxMeshVertexCount) {
    ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(),
                    "mesh '%s': %u vertices are more than the 65535 a mesh can index", GetName(), vertexCount);
    return false;
  }
  const uint32_t current = sharedData != nullptr ? sharedData->vertexData.channelMask : 0;
  // With positions and normals present (binary 011) and positions and colours wanted (101), added
  // is 100 and removed is 010. A forced channel counts as added even when present, which is how a
  // channel changes its format at an unchanged vertex count.
  const uint32_t added = (channelMask & ~current) | forcedChannels;
  const uint32_t removed = current & ~channelMask;
  if (sharedData != nullptr && vertexCount == sharedData->vertexData.vertexCount && added == 0 && removed == 0) {
    return true;
  }
  // This has to come before the references below are taken, because unsharing may put another
  // block in sharedData.
  if (!UnshareData()) return false;
  // A colour channel re-created in another format than bytes leaves the device byte order behind.
  if ((current & added & (1u << kChannelColor)) != 0 && formats[kChannelColor].format != kVertexFormatUNorm8) {
    ResetColorByteOrder(true);
  }
  VertexData& vertexData = sharedData->vertexData;
  DynamicArray<BoneWeights4>& weights = sharedData->boneWeights;
  // The weights get their room before the layout changes, so once ChangeLayout has succeeded
  // nothing is left that can fail, and weights and vertices cannot end with different counts. A
  // size of 0 means an unskinned mesh, which gains no weights here.
  if (weights.size != 0 && weights.size != vertexCount && !weights.ReserveElements(vertexCount)) {
    ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(), "mesh: no room for %u bone weights", vertexCount);
    return false;
  }
  if (!vertexData.ChangeLayout(vertexCount, added, removed, streamLayout, formats)) {
    ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(), "mesh: no room for %u vertices", vertexCount);
    return false;
  }
  if (weights.size != 0) ResizeZeroed(weights, vertexCount);  // room was made above
  meshFlags |= kMeshFlagVerticesDirty;
  return true;
}

bool Mesh::ResizeVerticesWithFormats(uint32_t vertexCount, uint32_t channelMask, uint32_t forcedChannels,
                                     const VertexChannelFormat formats[kVertexChannelCount]) {
  // Only a missing block is made here. A shared one is left to ResizeVertices, which returns
  // before copying it when nothing changes.
  if (sharedData == nullptr && !UnshareData()) return false;
  uint32_t streamMasks[kVertexStreamCount];
  GetStreamLayout(streamMasks);
  return ResizeVertices(vertexCount, channelMask, forcedChannels, formats, streamMasks);
}

void Mesh::Clear(bool keepVertexLayout) {
  if (!UnshareData()) return;
  MeshSharedData& data = *sharedData;
  const uint32_t maskBefore = data.vertexData.channelMask;
  data.subMeshes.Clear();
  data.subMeshes.PushBack(SubMeshRecord{});  // the capacity of at least one record is there
  DestroyArrayElements(blendShapes.vertices);
  DestroyArrayElements(blendShapes.shapes);
  DestroyArrayElements(blendShapes.channels);
  DestroyArrayElements(blendShapes.fullWeights);
  EmptyDynamicArray(data.indexData);
  if (data.vertexData.vertexCount != 0) {
    if (keepVertexLayout) {
      // The mask equals the present channels, so nothing is added or removed and only the count
      // drops to 0; the default formats are passed but no channel takes them.
      ResizeVerticesWithFormats(0, maskBefore, 0, kDefaultChannelFormats);
    } else {
      VertexData empty;
      data.vertexData.Swap(empty);
      meshFlags |= kMeshFlagVerticesDirty;
    }
  }
  EmptyDynamicArray(data.boneWeights);
  meshFlags &= ~kMeshFlagColorsInDeviceOrder;
  InvalidateSkinData();
  SetDirty(maskBefore, true);
}

bool Mesh::SetVertices(const Float3* positions, uint32_t count) {
  if (count > kMaxMeshVertexCount) {
    ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(),
                    "mesh '%s': %u vertices are more than the 65535 a mesh can index", GetName(), count);
    return false;
  }
  if (sharedData == nullptr) return false;
  const uint32_t before = GetVertexCount();
  // The indices are scanned only when the count falls. With a largest index of 99, a count of 99
  // is refused and 100 passes, so each stored index stays below the vertex count.
  if (count < before && LargestIndex(*sharedData) >= static_cast<int64_t>(count)) {
    ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(),
                    "mesh: %u vertices are too few for the stored indices; shrink the indices first", count);
    return false;
  }
  if (!UnshareData()) return false;
  const uint32_t mask = sharedData->vertexData.channelMask | (1u << kChannelPosition);
  if (count != before || (sharedData->vertexData.channelMask & 1u) == 0) {
    if (!ResizeVertices(count, mask)) return false;
    const uint32_t others = mask & ~(1u << kChannelPosition);
    // Growing from 100 to 120 vertices clears the other channels from vertex 100 on for 20
    // vertices. Positions are left to the copy below.
    if (before != 0 && count > before && others != 0) ClearChannels(before, count - before, others);
  }
  // Fetched after the resize, which may have moved the storage. A null positions array is allowed
  // and changes only the count.
  StrideIterator<Float3> position = GetPositionsBegin();
  if (positions != nullptr && position.pointer != nullptr) {
    CopyFloat3ToStrided(&positions[0].x, reinterpret_cast<uint8_t*>(position.pointer), position.stride, count);
  }
  SetDirty(1u << kChannelPosition, false);
  // The bounds follow only a changed count; a caller that moves the same number of vertices has to
  // recalculate them itself.
  if (count != before) RecalculateBoundsAndNotify();
  return true;
}

// Does the work of the normal, tangent, texture and colour setters: null or 0 removes the channel;
// otherwise the count is checked, the channel laid out if needed, and the values copied in with
// its stride.
bool Mesh::SetChannelValues(uint32_t channel, const void* values, uint32_t count, VertexChannelFormat format,
                            const char* channelName) {
  if (!UnshareData()) return false;
  const uint32_t bit = 1u << channel;
  if (values == nullptr || count == 0) {
    if ((sharedData->vertexData.channelMask & bit) != 0) RemoveChannel(channel);
    if (channel == kChannelColor) meshFlags &= ~kMeshFlagColorsInDeviceOrder;
    meshFlags |= kMeshFlagVerticesDirty;
    SetDirty(bit, false);
    return true;
  }
  if (count != GetVertexCount()) {
    ReportChannelCount(*this, count, channelName);
    return false;
  }
  VertexChannelFormat formats[kVertexChannelCount];
  std::memcpy(formats, kDefaultChannelFormats, sizeof formats);
  // The defaults only fill the table: the forced channel alone takes its format from here, and the
  // others keep the one they have.
  formats[channel] = format;
  const VertexChannelInfo& info = sharedData->vertexData.channels[channel];
  // Texture coordinates stored with 2 floats and now given 3 count as not laid out; forcing the
  // channel's bit then makes ResizeVertices rebuild it although its bit was already in the mask.
  const bool laidOut = (sharedData->vertexData.channelMask & bit) != 0 && info.format == format.format &&
                       info.dimension == format.dimension;
  if (!laidOut && !ResizeVerticesWithFormats(count, sharedData->vertexData.channelMask | bit, bit, formats)) {
    return false;
  }
  const VertexData& vertexData = sharedData->vertexData;
  const uint32_t stride = vertexData.GetChannelStride(channel);
  uint8_t* target = vertexData.GetChannelData(channel);
  if (target == nullptr) return false;
  const uint32_t valueSize = GetVertexFormatSize(format.format) * format.dimension;
  if (!CopyValuesToStrided(values, valueSize, target, stride, count)) return false;
  SetDirty(bit, false);
  return true;
}

bool Mesh::SetNormals(const Float3* normals, uint32_t count) {
  return SetChannelValues(kChannelNormal, normals, count, {kVertexFormatFloat32, 3}, "normals");
}
bool Mesh::SetTangents(const Float4* tangents, uint32_t count) {
  return SetChannelValues(kChannelTangent, tangents, count, {kVertexFormatFloat32, 4}, "tangents");
}

bool Mesh::SetUV(uint32_t set, const float* values, uint32_t dimension, uint32_t count) {
  if (set > 3 || dimension < 1 || dimension > 4) return false;
  char name[32];
  std::snprintf(name, sizeof name, "texture coordinates %u", set);
  return SetChannelValues(kChannelTexCoord0 + set, values, count,
                          {kVertexFormatFloat32, static_cast<uint8_t>(dimension)}, name);
}

bool Mesh::SetColors32(const Rgba8Color* colors, uint32_t count) {
  if (!SetChannelValues(kChannelColor, colors, count, {kVertexFormatUNorm8, 4}, "colours")) return false;
  if (colors == nullptr || count == 0) return true;
  // The bytes just stored are in the stored order; the device may want red and blue exchanged.
  meshFlags &= ~kMeshFlagColorsInDeviceOrder;
  SyncColorByteOrder(true);
  return true;
}

bool Mesh::SetColors(const FloatColor* colors, uint32_t count) {
  // Float colours have no byte order. The count is tested here as well because a refused call
  // leaves the old colours stored, and their flag has to stay with them.
  if (colors != nullptr && count != 0 && count == GetVertexCount()) meshFlags &= ~kMeshFlagColorsInDeviceOrder;
  return SetChannelValues(kChannelColor, colors, count, {kVertexFormatFloat32, 4}, "colours");
}

bool Mesh::CopyTransformedFrom(const Mesh& source, const Matrix44& matrix) {
  const MeshSharedData* from = source.GetSharedData();
  if (from == nullptr || !UnshareData()) return false;
  // Everything new is made aside, so a failed allocation leaves this mesh as it was.
  VertexData vertices;
  DynamicArray<uint8_t, 16> indices;
  DynamicArray<SubMeshRecord> records;
  DynamicArray<BoneWeights4> weights;
  // from equals sharedData when a mesh with a private block transforms itself; its weights then
  // stay where they are and need no copy.
  const bool copied = vertices.CopyConstruct(from->vertexData, from->vertexData.channelMask) &&
                      CopyDynamicArray(from->indexData, indices) && CopyDynamicArray(from->subMeshes, records) &&
                      (from == sharedData || CopyDynamicArray(from->boneWeights, weights));
  if (!copied) {
    // These arrays are freed by hand on failure; on success their storage passes to the mesh at
    // the end of the method.
    indices.FreeStorage();
    records.FreeStorage();
    weights.FreeStorage();
    ReportFormatted(kReportMemoryError, __FILE__, __LINE__, GetObjectId(), "mesh: no room to copy '%s'",
                    source.GetName());
    return false;
  }
  const uint32_t n = vertices.vertexCount;
  const VertexChannelInfo* channels = vertices.channels;
  // A channel in another format or with too few components is left out of the transform and
  // carried over as stored.
  auto isFloat = [&](uint32_t channel, uint8_t dimension) {
    return vertices.HasChannel(channel) && channels[channel].format == kVertexFormatFloat32 &&
           channels[channel].dimension >= dimension && vertices.data != nullptr;
  };
  if (isFloat(kChannelPosition, 3)) {
    uint8_t* positions = vertices.GetChannelData(kChannelPosition);
    const uint32_t stride = vertices.GetChannelStride(kChannelPosition);
    TransformPointsStrided(matrix, positions, stride, positions, stride, n);
  }
  Matrix33 normalMatrix;
  normalMatrix.FromMatrix4x4(matrix);
  // Under an uneven scale the plain matrix would tilt normals off their surface. With x doubled,
  // the direction (1, -1, 0) becomes (2, -1, 0) and its normal (1, 1, 0) becomes (0.5, 1, 0)
  // before it is made unit length; their dot product is still 1 - 1 = 0.
  normalMatrix.InvertTranspose();
  Matrix44 normalMatrix4;
  normalMatrix4.FromMatrix3x3(normalMatrix);
  if (isFloat(kChannelNormal, 3)) {
    uint8_t* normals = vertices.GetChannelData(kChannelNormal);
    const uint32_t stride = vertices.GetChannelStride(kChannelNormal);
    TransformNormals(normalMatrix4, normals, stride, normals + static_cast<size_t>(stride) * n, normals, stride);
  }
  if (isFloat(kChannelTangent, 4)) {
    uint8_t* tangents = vertices.GetChannelData(kChannelTangent);
    const uint32_t stride = vertices.GetChannelStride(kChannelTangent);
    TransformTangents(matrix, tangents, stride, tangents + static_cast<size_t>(stride) * n, tangents, stride);
  }
  MeshSharedData& data = *sharedData;
  data.vertexData.Swap(vertices);
  // No allocation is left to fail from here on. Each old array is freed first, since the
  // assignment after it takes over the local array's storage.
  data.indexData.FreeStorage();
  data.indexData = indices;
  data.subMeshes.FreeStorage();
  data.subMeshes = records;
  if (from != &data) {
    data.boneWeights.FreeStorage();
    data.boneWeights = weights;
  }
  // The colour bytes came over as stored, so the flag telling their order has to come from the
  // source too.
  meshFlags = (meshFlags & ~kMeshFlagColorsInDeviceOrder) | (source.meshFlags & kMeshFlagColorsInDeviceOrder);
  localBounds = source.localBounds;
  EmptyDynamicArray(uploadRanges);
  SetDirty(data.vertexData.channelMask | 1u, true);
  InvalidateSkinData();
  return true;
}

void Mesh::RecalculateNormals() {
  if (!UnshareData()) return;
  const uint32_t n = GetVertexCount();
  if (n != 0) {
    const uint32_t mask = sharedData->vertexData.channelMask;
    // 3 stands for the position and normal bits. The iterators are tested too, as they are null
    // for a channel in another format.
    const bool ready = (mask & 3u) == 3u && GetPositionsBegin().pointer != nullptr && GetNormalsBegin().pointer != nullptr;
    // Missing, or in a format other than three floats: both are (re)made as three floats.
    if (!ready && !ResizeVerticesWithFormats(n, mask | 3u, 3u, kDefaultChannelFormats)) return;
    TemporaryArray<uint32_t> triangles;
    GetTriangles(triangles.array);
    const StrideIterator<Float3> positions = GetPositionsBegin();
    const StrideIterator<Float3> normals = GetNormalsBegin();
    if (positions.pointer != nullptr && normals.pointer != nullptr) {
      CalculateNormals(reinterpret_cast<const uint8_t*>(positions.pointer), positions.stride, triangles.array.data, n,
                       static_cast<uint32_t>(triangles.array.size / 3), reinterpret_cast<uint8_t*>(normals.pointer),
                       normals.stride);
    }
  }
  meshFlags |= kMeshFlagVerticesDirty;
  // Naming only the normal channel keeps the collision shapes and bone boxes, which depend on
  // positions and indices.
  SetDirty(1u << kChannelNormal, false);
}
