/*
 * Turns engine vertex layouts and draw ranges into Direct3D 9 declarations and draw calls.
 * DrawBuffers binds the streams, gets the declaration for the layout, applies the pending state,
 * opens the scene and then issues one call for each range that holds a whole primitive.
 * Declarations come through CreateVertexLayout from the shared maps, whose CreateDeclaration and
 * ReleaseDeclaration make and free the records, so layouts are looked up by their key.
 */
#include "graphics/d3d9/d3d9_draws.h"

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/d3d9/d3d9_buffers.h"
#include "graphics/d3d9/d3d9_loading.h"
#include "graphics/d3d9/d3d9_render_device.h"
#include "graphics/device/device_types.h"
#include "graphics/vertex_channels/vertex_format.h"
#include "graphics/device/geometry/immediate_geometry.h"
#include "graphics/vertex_channels/vertex_layout_entry.h"

namespace {

// An upper bound, with one more element for the end marker. A channel names a single stream, so a
// layout fills at most one element per channel.
constexpr int32_t kDeclarationRoom = kVertexStreamCount * kVertexChannelCount + 1;

// Each engine channel's meaning.
constexpr struct {
  // Indexed by engine channel, in the order of the layout's channels: entries 3 to 6 are texture
  // coordinate sets 0 to 3 and entry 7 is the tangent. A change to the channel order has to be
  // matched here.
  D3DDECLUSAGE usage;
  uint8_t index;
} kChannelUsages[kVertexChannelCount] = {
    {D3DDECLUSAGE_POSITION, 0}, {D3DDECLUSAGE_NORMAL, 0},   {D3DDECLUSAGE_COLOR, 0},    {D3DDECLUSAGE_TEXCOORD, 0},
    {D3DDECLUSAGE_TEXCOORD, 1}, {D3DDECLUSAGE_TEXCOORD, 2}, {D3DDECLUSAGE_TEXCOORD, 3}, {D3DDECLUSAGE_TANGENT, 0},
};

// The float types follow one another, so a Float32 channel of dimension 3 gives FLOAT1 + 2 =
// FLOAT3. Float16 is taken with 2 or 4 components only, and UNorm8 becomes the four-byte D3DCOLOR
// whatever its dimension. Everything else yields UNUSED.
uint8_t DeclarationType(const VertexChannelInfo& channel) {
  if (channel.format == kVertexFormatFloat32 && channel.dimension >= 1 && channel.dimension <= 4) {
    return static_cast<uint8_t>(D3DDECLTYPE_FLOAT1 + channel.dimension - 1);
  }
  if (channel.format == kVertexFormatFloat16 && channel.dimension == 2) return D3DDECLTYPE_FLOAT16_2;
  if (channel.format == kVertexFormatFloat16 && channel.dimension == 4) return D3DDECLTYPE_FLOAT16_4;
  if (channel.format == kVertexFormatUNorm8) return D3DDECLTYPE_D3DCOLOR;
  return D3DDECLTYPE_UNUSED;
}

D3D9VertexLayout* LayoutOf(VertexLayoutEntry* entry, D3D9RenderDevice& device) {
  // The entry's own device object may belong to the recording device in front of this one; the
  // layout it describes is what counts. No entry: the fixed layout of immediate vertices, which the
  // dynamic vertex buffer's chunks are drawn with.
  return static_cast<D3D9VertexLayout*>(
      device.CreateVertexLayout(entry != nullptr ? &entry->layout : &ImmediateVertexLayoutKey()));
}

}  // namespace

// The outer loop groups the elements by stream. With position and colour in stream 0 and normal in
// stream 1, the order is position, colour, normal, end marker, and the result is 4. The caller
// provides the room, as nothing is checked here.
int32_t BuildD3D9DeclarationElements(const VertexLayoutKey& layout, D3DVERTEXELEMENT9* elements) {
  int32_t count = 0;
  for (uint32_t stream = 0; stream < kVertexStreamCount; ++stream) {
    for (int32_t c = 0; c < kVertexChannelCount; ++c) {
      const VertexChannelInfo& channel = layout.channels[c];
      if (channel.stream != stream || channel.dimension == 0) continue;
      elements[count++] = D3DVERTEXELEMENT9{static_cast<uint16_t>(stream), channel.offset, DeclarationType(channel),
                                            D3DDECLMETHOD_DEFAULT, kChannelUsages[c].usage, kChannelUsages[c].index};
    }
  }
  // CreateVertexDeclaration is given no element count and reads up to this marker, so it is
  // written even for a layout without channels.
  elements[count++] = D3DVERTEXELEMENT9{kD3DDeclarationEndStream, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};
  return count;
}

// Incomplete primitives are dropped by the integer division: 7 vertices make 2 triangles in a
// list, but 5 in a strip. A negative count is treated as 0, and an unknown topology gives 0
// primitives, which DrawBuffers skips.
D3D9Primitives GetD3D9Primitives(int32_t topology, int32_t count) {
  const int32_t n = count > 0 ? count : 0;
  switch (topology) {
    case kTopologyTriangles: return {D3DPT_TRIANGLELIST, static_cast<uint32_t>(n / 3)};
    case kTopologyTriangleStrip: return {D3DPT_TRIANGLESTRIP, static_cast<uint32_t>(n > 2 ? n - 2 : 0)};
    // Two triangles per quad. Dividing first drops a partial quad: 10 gives 10 / 4 * 2 = 4, where
    // 10 * 2 / 4 would give 5.
    case kTopologyQuads: return {D3DPT_TRIANGLELIST, static_cast<uint32_t>(n / 4 * 2)};
    case kTopologyLines: return {D3DPT_LINELIST, static_cast<uint32_t>(n / 2)};
    case kTopologyLineStrip: return {D3DPT_LINESTRIP, static_cast<uint32_t>(n > 1 ? n - 1 : 0)};
    case kTopologyPoints: return {D3DPT_POINTLIST, static_cast<uint32_t>(n)};
    default: return {D3DPT_POINTLIST, 0};
  }
}

// Returns null only when memory runs out. Without a device, or when Direct3D refuses the elements,
// the record is still returned with a null declaration, so its users have to test that field.
void* D3D9SharedMaps::CreateDeclaration(const VertexLayoutKey& layout) {
  auto* record = NewTagged<D3D9VertexLayout>(kMemoryTagDeviceObject);
  if (record == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Direct3D 9: out of memory for a vertex layout");
    return nullptr;
  }
  D3DVERTEXELEMENT9 elements[kDeclarationRoom];
  BuildD3D9DeclarationElements(layout, elements);
  IDirect3DDevice9* device = GetD3D9Device();
  if (device != nullptr) {
    const HRESULT result = device->CreateVertexDeclaration(elements, &record->declaration);
    if (result < 0) {
      LogFormatted("Direct3D 9: vertex declaration refused: %s\n", D3D9ResultText(result));
      record->declaration = nullptr;
    }
  }
  return record;
}

// The declaration is released before the record that holds its only pointer here, and the record
// is freed under the tag it was allocated with.
void D3D9SharedMaps::ReleaseDeclaration(void* declaration) {
  auto* record = static_cast<D3D9VertexLayout*>(declaration);
  if (record == nullptr) return;
  if (record->declaration != nullptr) record->declaration->Release();
  DeleteTagged(record, kMemoryTagDeviceObject);
}

void* D3D9RenderDevice::CreateVertexLayout(const VertexLayoutDesc* desc) {
  return desc != nullptr ? sharedMaps.GetOrCreate(*desc) : nullptr;
}

void D3D9RenderDevice::DrawBuffers(DeviceBuffer* indexBuffer, const VertexStream* streams, int32_t streamCount,
                                   const DrawRange* ranges, int32_t rangeCount, VertexLayoutEntry* layout, uint32_t) {
  IDirect3DDevice9* device = GetD3D9Device();
  if (device == nullptr || ranges == nullptr || rangeCount <= 0 || (streams == nullptr && streamCount > 0)) return;
  // A lost device draws nothing: a frame recorded before the loss was seen may still be replayed.
  if (IsDeviceLost()) return;
  for (int32_t i = 0; i < streamCount; ++i) {
    auto* native = static_cast<IDirect3DVertexBuffer9*>(GetNativeD3D9Buffer(streams[i].buffer));
    if (native == nullptr) return;
    device->SetStreamSource(static_cast<uint32_t>(i), native, 0, static_cast<uint32_t>(streams[i].stride));
  }
  auto* indices = static_cast<IDirect3DIndexBuffer9*>(GetNativeD3D9Buffer(indexBuffer));
  // Stops here because a null indices pointer selects the non-indexed path below, which would draw
  // an indexed mesh as plain vertices.
  if (indexBuffer != nullptr && indices == nullptr) return;
  const D3D9VertexLayout* record = LayoutOf(layout, *this);
  device->SetVertexDeclaration(record != nullptr ? record->declaration : nullptr);
  ApplyPendingState();
  // Draws made before the frame begins (the off-screen passes, such as a reflection probe's cube-map
  // filtering) need the scene Direct3D 9 draws in.
  OpenSceneForDraw();
  for (int32_t r = 0; r < rangeCount; ++r) {
    const DrawRange& range = ranges[r];
    // Primitives are counted from the indices when there are any: 36 indices over 24 vertices make
    // 12 triangles, not 8.
    const D3D9Primitives primitives =
        GetD3D9Primitives(range.topology, indices != nullptr ? range.indexCount : range.vertexCount);
    if (primitives.count == 0) continue;
    if (indices != nullptr) {
      device->SetIndices(indices);
      // Indices are 16 bits wide, so the byte offset is halved into a start index: byte 12 is
      // index 6. Direct3D adds baseVertex to each index, and firstVertex with vertexCount gives
      // the span of vertices used, counted before that addition.
      device->DrawIndexedPrimitive(primitives.type, range.baseVertex, static_cast<uint32_t>(range.firstVertex),
                                   static_cast<uint32_t>(range.vertexCount),
                                   static_cast<uint32_t>(range.firstIndexByte / 2), primitives.count);
    } else {
      device->DrawPrimitive(primitives.type, static_cast<uint32_t>(range.firstVertex), primitives.count);
    }
    // Counted only while the statistics timer runs. Draw calls are counted per range drawn and the
    // batch with the first range, so three non-empty ranges add 3 draw calls and 1 batch.
    if (!currentStatistics.timerRunning) continue;
    currentStatistics.primitives += primitives.count;
    currentStatistics.vertices += static_cast<uint32_t>(range.vertexCount > 0 ? range.vertexCount : 0);
    ++currentStatistics.drawCalls;
    if (r == 0) ++currentStatistics.batches;
  }
}
