#include "render/geometry/meshes/editing/mesh_script_channels.h"

#include "render/geometry/meshes/mesh/mesh.h"

namespace {

bool IsUVChannel(int32_t channel) { return channel >= kScriptChannelFirstUV && channel < kScriptChannelTangents; }
bool IsFloatDimension(int32_t dimension) { return dimension >= 2 && dimension <= 4; }

}  // namespace

size_t GetScriptChannelElementSize(int32_t channel, bool colors32, int32_t dimension) {
  switch (channel) {
    case kScriptChannelPositions:
    case kScriptChannelNormals:
      return dimension == 3 ? 3 * sizeof(float) : 0;
    case kScriptChannelColors:
      return colors32 ? sizeof(Rgba8Color) : sizeof(FloatColor);
    case kScriptChannelTangents:
      return dimension == 4 ? 4 * sizeof(float) : 0;
    default:
      return IsUVChannel(channel) && IsFloatDimension(dimension) ? static_cast<size_t>(dimension) * sizeof(float) : 0;
  }
}

bool SetMeshChannelFromScript(Mesh& mesh, int32_t channel, bool colors32, int32_t dimension, const void* values,
                              uint32_t count) {
  switch (channel) {
    case kScriptChannelPositions:
      return mesh.SetVertices(static_cast<const Float3*>(values), count);
    case kScriptChannelNormals:
      return mesh.SetNormals(static_cast<const Float3*>(values), count);
    case kScriptChannelColors:
      return colors32 ? mesh.SetColors32(static_cast<const Rgba8Color*>(values), count)
                      : mesh.SetColors(static_cast<const FloatColor*>(values), count);
    case kScriptChannelTangents:
      return mesh.SetTangents(static_cast<const Float4*>(values), count);
    default:
      if (!IsUVChannel(channel) || !IsFloatDimension(dimension)) return false;
      return mesh.SetUV(static_cast<uint32_t>(channel - kScriptChannelFirstUV), static_cast<const float*>(values),
                        static_cast<uint32_t>(dimension), count);
  }
}

bool GetMeshChannelValues(const Mesh& mesh, int32_t channel, bool colors32, int32_t dimension, void* out) {
  if (GetScriptChannelElementSize(channel, colors32, dimension) == 0) return false;
  if (channel == kScriptChannelColors) {
    if (colors32) {
      mesh.GetColors32(static_cast<Rgba8Color*>(out));
    } else {
      mesh.GetColorsAsFloat4(static_cast<FloatColor*>(out));
    }
    return true;
  }
  const int32_t width = channel == kScriptChannelPositions || channel == kScriptChannelNormals ? 3
                        : channel == kScriptChannelTangents                                    ? 4
                                                                                               : dimension;
  mesh.GetChannelAsFloats(static_cast<uint32_t>(channel), static_cast<float*>(out), static_cast<uint32_t>(width));
  return true;
}

bool SetMeshIndicesFromScript(Mesh& mesh, int32_t submesh, int32_t topology, const int32_t* indices, uint32_t count,
                              bool recalculateBounds) {
  if (submesh == -1) {
    if (!mesh.SetSubMeshCount(1, false)) return false;
    submesh = 0;
  }
  if (submesh < 0) return false;
  // 32-bit values (the 16-bit bit stays clear), the bounds recalculated or left as they are.
  const uint32_t flags = recalculateBounds ? kSetIndicesPlain : kSetIndicesPlain | kSetIndicesKeepBounds;
  return mesh.SetIndices(indices, count, static_cast<uint32_t>(submesh), topology, flags);
}
