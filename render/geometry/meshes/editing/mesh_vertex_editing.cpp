// Setting a mesh's positions and its per-vertex channels. Positions may change the vertex count
// (never past what 16-bit indices address, never below a stored index); the other channels take
// exactly one value per vertex, and a null array or a count of 0 removes the channel.
#include <cstring>

#include "foundation/reporting/report.h"
#include "render/geometry/meshes/mesh/mesh.h"

namespace {

// The stored indices' largest, or -1 without indices.
int64_t LargestIndex(const MeshSharedData& data) {
  int64_t largest = -1;
  const uint16_t* indices = data.GetIndices();
  for (uint32_t i = 0; i < data.GetIndexCount(); ++i) largest = indices[i] > largest ? indices[i] : largest;
  return largest;
}

}  // namespace

bool Mesh::SetVertices(const Float3* positions, uint32_t count) {
  if (count > kMaxMeshVertexCount) {
    ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(),
                    "mesh: %u vertices are more than the 65535 a mesh can index", count);
    return false;
  }
  if (sharedData == nullptr) return false;
  const uint32_t before = GetVertexCount();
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
    if (before != 0 && count > before && others != 0) ClearChannels(before, count - before, others);
  }
  StrideIterator<Float3> position = GetPositionsBegin();
  if (positions != nullptr && position.pointer != nullptr) {
    for (uint32_t i = 0; i < count; ++i, ++position) *position = positions[i];
  }
  SetDirty(1u << kChannelPosition, false);
  if (count != before) RecalculateBoundsAndNotify();
  return true;
}

bool Mesh::SetChannelValues(uint32_t channel, const void* values, uint32_t count, uint32_t valueSize,
                            const char* channelName) {
  if (!UnshareData()) return false;
  const uint32_t bit = 1u << channel;
  if (values == nullptr || count == 0) {
    if ((sharedData->vertexData.channelMask & bit) != 0) RemoveChannel(channel);
    if (channel == kChannelColor) meshFlags &= ~kMeshFlagColorsInDeviceOrder;
    SetDirty(bit, false);
    return true;
  }
  if (count != GetVertexCount()) {
    ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(),
                    "mesh: %u %s for %u vertices; the array must hold one per vertex", count, channelName,
                    GetVertexCount());
    return false;
  }
  if ((sharedData->vertexData.channelMask & bit) == 0 &&
      !ResizeVertices(count, sharedData->vertexData.channelMask | bit)) {
    return false;
  }
  const VertexData& vertexData = sharedData->vertexData;
  const uint32_t stride = vertexData.GetChannelStride(channel);
  uint8_t* target = vertexData.GetChannelData(channel);
  if (target == nullptr) return false;
  const auto* source = static_cast<const uint8_t*>(values);
  for (uint32_t i = 0; i < count; ++i) std::memcpy(target + i * stride, source + i * valueSize, valueSize);
  SetDirty(bit, false);
  return true;
}

bool Mesh::SetNormals(const Float3* normals, uint32_t count) {
  return SetChannelValues(kChannelNormal, normals, count, sizeof(Float3), "normals");
}
bool Mesh::SetTangents(const Float4* tangents, uint32_t count) {
  return SetChannelValues(kChannelTangent, tangents, count, sizeof(Float4), "tangents");
}
