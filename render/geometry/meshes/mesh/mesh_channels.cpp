// Mesh channel access: typed stride views on the channels, copies of a channel in a fixed format,
// channel removal, and the byte order of 8-bit colours, which is swapped in place when the device
// wants red and blue exchanged and swapped back on the fly for every caller.
#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/meshes/mesh/strided_copies.h"

namespace {
// Gives a direct view only when the stored format matches exactly and has enough components, since
// the bytes are reinterpreted and not converted. Half-float normals, for example, give a null
// GetNormalsBegin, and the caller must use a converting copy such as GetChannelAsFloats.
template <typename T>
StrideIterator<T> ChannelBegin(const MeshSharedData* data, uint32_t channel, uint8_t format, uint8_t minimumDimension) {
  if (data == nullptr) return {nullptr, 0};
  const VertexData& vertexData = data->vertexData;
  const VertexChannelInfo& info = vertexData.channels[channel];
  if (!vertexData.HasChannel(channel) || info.format != format || info.dimension < minimumDimension) {
    return {nullptr, 0};
  }
  // Stride 1 with a null pointer tells a channel that is declared but has no bytes behind it from
  // one that is absent or of another format, which has stride 0.
  if (vertexData.data == nullptr) return {nullptr, 1};
  const VertexStreamInfo& stream = vertexData.streams[info.stream];
  return {reinterpret_cast<T*>(vertexData.data + stream.offset + info.offset), stream.stride};
}
// The end lies vertexCount strides past the start: 100 vertices of stride 32 end 3200 bytes on. A
// null begin is returned unchanged, so begin and end agree and there is nothing to walk.
template <typename T>
StrideIterator<T> ChannelEnd(const MeshSharedData* data, StrideIterator<T> begin) {
  if (begin.pointer == nullptr) return begin;
  return {reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(begin.pointer) +
                               size_t{data->vertexData.vertexCount} * begin.stride),
          begin.stride};
}

// Converts one channel of the mesh into a dense array of the format and dimension.
void ConvertChannelInto(const VertexData& source, uint32_t channel, VertexChannelFormat format, void* out) {
  // The destination describes the caller's array as vertex data with one channel, so out must have
  // room for vertexCount elements of the requested format.
  VertexData destination;
  destination.WrapChannelArray(out, source.vertexCount, channel, format);
  VertexData::ConvertChannels(destination.channels, source.vertexCount, 1u << channel, source.streams, source.channels,
                              source.data, destination.streams, destination.data);
  destination.Release();
}

// In place, every colour of the channel.
void SwapColorsInPlace(StrideIterator<Rgba8Color> color, uint32_t count) {
  auto* value = reinterpret_cast<uint8_t*>(color.pointer);
  // Stepping by the stride leaves the other channels interleaved in the same stream untouched.
  for (uint32_t v = 0; v < count; ++v, value += color.stride) SwapRedBlue(value, value);
}
}  // namespace

StrideIterator<Float3> Mesh::GetPositionsBegin() const {
  return ChannelBegin<Float3>(sharedData, kChannelPosition, kVertexFormatFloat32, 3);
}
// Entry point for callers outside the engine: nothing in game calls it.
StrideIterator<Float3> Mesh::GetPositionsEnd() const { return ChannelEnd(sharedData, GetPositionsBegin()); }
StrideIterator<Float3> Mesh::GetNormalsBegin() const {
  return ChannelBegin<Float3>(sharedData, kChannelNormal, kVertexFormatFloat32, 3);
}
// Entry point for callers outside the engine: nothing in game calls it.
StrideIterator<Float3> Mesh::GetNormalsEnd() const { return ChannelEnd(sharedData, GetNormalsBegin()); }
StrideIterator<Float4> Mesh::GetTangentsBegin() const {
  return ChannelBegin<Float4>(sharedData, kChannelTangent, kVertexFormatFloat32, 4);
}
StrideIterator<Float4> Mesh::GetTangentsEnd() const { return ChannelEnd(sharedData, GetTangentsBegin()); }
StrideIterator<Rgba8Color> Mesh::GetColorsBegin() const {
  // ChannelBegin accepts four components or more; colours must have exactly four. The view shows
  // the bytes as stored, so while kMeshFlagColorsInDeviceOrder is set, red and blue are exchanged
  // in it.
  if (sharedData == nullptr || sharedData->vertexData.channels[kChannelColor].dimension != 4) return {nullptr, 0};
  return ChannelBegin<Rgba8Color>(sharedData, kChannelColor, kVertexFormatUNorm8, 4);
}
StrideIterator<Rgba8Color> Mesh::GetColorsEnd() const { return ChannelEnd(sharedData, GetColorsBegin()); }
StrideIterator<Float2> Mesh::GetUVBegin(int32_t set) const {
  if (set < 0 || set > 3) return {nullptr, 0};
  return ChannelBegin<Float2>(sharedData, static_cast<uint32_t>(kChannelTexCoord0 + set),
                              kVertexFormatFloat32, 2);
}

void Mesh::GetPositionsAsFloat3(Float3* out) const {
  ConvertChannelInto(sharedData->vertexData, kChannelPosition, {kVertexFormatFloat32, 3}, out);
}

void Mesh::GetUVsAsFloats(int32_t set, float* out, uint32_t dimension) const {
  if (set < 0 || set > 3) return;
  GetChannelAsFloats(static_cast<uint32_t>(kChannelTexCoord0 + set), out, dimension);
}

// The array must hold vertexCount times dimension floats: 100 vertices at dimension 2 need 200. A
// bad channel or dimension returns without writing to it.
void Mesh::GetChannelAsFloats(uint32_t channel, float* out, uint32_t dimension) const {
  if (channel >= kVertexChannelCount || dimension == 0 || dimension > 4) return;
  ConvertChannelInto(sharedData->vertexData, channel, {kVertexFormatFloat32, static_cast<uint8_t>(dimension)}, out);
}

void Mesh::GetColors32(Rgba8Color* out) const {
  const VertexData& vertexData = sharedData->vertexData;
  StrideIterator<Rgba8Color> color = GetColorsBegin();
  // No direct view means the colours are in another format or absent, and the conversion handles
  // them. No swap is needed on this path, as the device order applies to 8-bit colours only.
  if (color.pointer == nullptr) {
    ConvertChannelInto(vertexData, kChannelColor, {kVertexFormatUNorm8, 4}, out);
    return;
  }
  const auto* channel = reinterpret_cast<const uint8_t*>(color.pointer);
  if ((meshFlags & kMeshFlagColorsInDeviceOrder) != 0) {
    CopyConvertedFromStrided(channel, color.stride, out, 4, vertexData.vertexCount, SwapRedBlue);
  } else {
    CopyBytes4FromStrided(channel, color.stride, reinterpret_cast<uint8_t*>(out), vertexData.vertexCount);
  }
}

void Mesh::GetColorsAsFloat4(FloatColor* out) const {
  const VertexData& vertexData = sharedData->vertexData;
  if (GetColorsBegin().pointer == nullptr) {
    ConvertChannelInto(vertexData, kChannelColor, {kVertexFormatFloat32, 4}, out);
    return;
  }
  StrideIterator<Rgba8Color> color = GetColorsBegin();
  const bool swapped = (meshFlags & kMeshFlagColorsInDeviceOrder) != 0;
  for (uint32_t v = 0; v < vertexData.vertexCount; ++v, ++color) {
    Rgba8Color value = *color;
    // Only the local copy is put back in red-first order; the channel keeps the device's order.
    if (swapped) value = {value.b, value.g, value.r, value.a};
    out[v] = {value.r / 255.0f, value.g / 255.0f, value.b / 255.0f, value.a / 255.0f};
  }
}

// Widens half-float and signed-byte channels the device cannot read to 32-bit floats, then brings
// the colour bytes into its order. False means that the block could not be unshared or the new
// layout found no room.
bool Mesh::ConvertFormatsForDevice() {
  const GraphicsCapabilities& caps = *GetGraphicsCapabilities();
  const VertexData& current = sharedData->vertexData;
  VertexChannelFormat formats[kVertexChannelCount];
  current.GetChannelFormats(formats);
  uint32_t marked = 0;
  for (uint32_t c = 0; c < kVertexChannelCount; ++c) {
    if (!current.HasChannel(c)) continue;
    if ((formats[c].format == kVertexFormatFloat16 && caps.supportsHalfFloatVertices == 0) ||
        (formats[c].format == kVertexFormatSNorm8 && caps.supportsSignedByteVertices == 0)) {
      formats[c].format = kVertexFormatFloat32;
      marked |= 1u << c;
    }
  }
  // A widened normal is stored as three floats, even if it had a fourth component before. Other
  // widened channels keep their component count.
  if ((marked & (1u << kChannelNormal)) != 0) formats[kChannelNormal].dimension = 3;
  if (marked != 0) {
    if (!UnshareData()) return false;
    uint32_t masks[kVertexStreamCount];
    GetStreamLayout(masks);
    // Fetched again because UnshareData may have replaced the block that current refers to.
    VertexData& vertexData = sharedData->vertexData;
    if (!vertexData.ChangeLayout(vertexData.vertexCount, marked, 0, masks, formats)) {
      ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(),
                      "mesh '%s': no room to convert its vertices for the device", GetName());
      return false;
    }
    SetDirty(marked, false);
  }
  SyncColorByteOrder(true);
  return true;
}

// Brings the flag, and with swapNow the bytes too, to the order the device wants. With swapNow
// false only the flag changes, so the caller answers for the bytes already being in that order.
void Mesh::SyncColorByteOrder(bool swapNow) {
  const VertexChannelInfo& info = sharedData->vertexData.channels[kChannelColor];
  if (!sharedData->vertexData.HasChannel(kChannelColor) || info.format != kVertexFormatUNorm8) {
    meshFlags &= ~kMeshFlagColorsInDeviceOrder;
    return;
  }
  const bool wanted = GetGraphicsCapabilities()->swapsColorBytes != 0;
  const bool current = (meshFlags & kMeshFlagColorsInDeviceOrder) != 0;
  if (wanted != current && swapNow) {
    // The swap writes the block: other holders keep the bytes they read.
    if (!UnshareData()) return;
    // The flag changes only after this swap; when unsharing fails, the early return leaves flag
    // and bytes in agreement.
    SwapColorsInPlace(GetColorsBegin(), GetVertexCount());
    SetDirty(1u << kChannelColor, false);
  }
  meshFlags = wanted ? meshFlags | kMeshFlagColorsInDeviceOrder : meshFlags & ~kMeshFlagColorsInDeviceOrder;
}

// Exchanging red and blue twice restores the original, so the same swap also undoes the device
// order. With swapNow false the bytes stay as they are and only the flag is dropped.
void Mesh::ResetColorByteOrder(bool swapNow) {
  if ((meshFlags & kMeshFlagColorsInDeviceOrder) == 0) return;
  if (swapNow) {
    if (!UnshareData()) return;
    SwapColorsInPlace(GetColorsBegin(), GetVertexCount());
    SetDirty(1u << kChannelColor, false);
  }
  meshFlags &= ~kMeshFlagColorsInDeviceOrder;
}

// Skinned and blend-shaped meshes get the default split of channels over streams. Others keep
// streams 1 to 3, and stream 0 takes every remaining channel, including those the mesh lacks: if
// only channel 2 sits in stream 1, stream 0 gets all the rest.
void Mesh::GetStreamLayout(uint32_t masks[kVertexStreamCount]) const {
  if (sharedData->boneWeights.size > 0 || !blendShapes.IsEmpty()) {
    for (int32_t s = 0; s < kVertexStreamCount; ++s) masks[s] = kDefaultStreamChannelMasks[s];
    return;
  }
  uint32_t current[kVertexStreamCount];
  sharedData->vertexData.GetStreamChannelMasks(current);
  masks[1] = current[1];
  masks[2] = current[2];
  masks[3] = current[3];
  masks[0] = ~(masks[1] | masks[2] | masks[3]) & kAllVertexChannels;
}

void Mesh::RemoveChannel(uint32_t channel) {
  // UnshareData comes last, so a request for a bad or absent channel does not cost a copy of the
  // block.
  if (channel >= kVertexChannelCount || !sharedData->vertexData.HasChannel(channel) || !UnshareData()) return;
  uint32_t masks[kVertexStreamCount];
  GetStreamLayout(masks);
  VertexData& vertexData = sharedData->vertexData;
  if (vertexData.ChangeLayout(vertexData.vertexCount, 0, 1u << channel, masks, kDefaultChannelFormats)) {
    // A flag left set would make colours added later read with red and blue exchanged.
    if (channel == kChannelColor) meshFlags &= ~kMeshFlagColorsInDeviceOrder;
    // Taking out one channel can move the offsets and strides of the others, so all are marked
    // dirty.
    SetDirty(kAllVertexChannels, false);
  }
}

void Mesh::ClearChannels(uint32_t firstVertex, uint32_t count, uint32_t channelMask) {
  // The subtraction cannot wrap, as firstVertex is checked first. With 100 vertices, first 90 and
  // count 4294967280, a 32-bit sum would wrap to 74 and pass, whereas the count is compared with
  // 10 here and refused.
  if (firstVertex > GetVertexCount() || count > GetVertexCount() - firstVertex || !UnshareData()) return;
  VertexData::ClearChannels(firstVertex, count, channelMask, sharedData->vertexData);
  SetDirty(channelMask, false);
}
