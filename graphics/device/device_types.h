// The plain records that cross the RenderDevice interface: rectangles, texture ids, render-state
// descriptions and the records the state create operations hand out, texture bindings, the
// render-target set-up, draw ranges and vertex streams. Types owned by other subsystems (shader value
// sheets, command lists, dynamic vertex buffers, vertex layouts, images, job handles) are only named.
#pragma once

#include <cstdint>

#include "foundation/memory/memory_manager.h"

class RenderDevice;
class RenderSurface;
class DeviceBuffer;
class RefCounted;
class ShaderValueSheet;
class DeviceCommandList;
class DynamicVertexBuffer;
class GpuProgramBindings;
class GpuProgramParameters;
class ShaderVariant;
class VertexLayoutEntry;
struct ImageView;
class VertexData;
// A layout description is the eight channel records of a layout (graphics/vertex_channels/).
struct VertexLayoutKey;
using VertexLayoutDesc = VertexLayoutKey;
struct GeometryJobDesc;
struct GeometrySubmission;
struct ChunkHandle;
struct JobHandle;
struct SkinBuffer;
struct GLContextRecord;
// A compute kernel's description and the records a device fills when it resolves one (render
// pipeline); the interface spells out their lists' alignment (8 and 4) as it cannot see them.
struct ComputeKernel;
struct ComputeConstantBuffer;
struct ComputeUniformEntry;
struct ComputeResourceTables;

// Device objects (devices, surfaces, buffers, program objects, records) live under this tag; the
// device's own dynamic arrays under the second.
constexpr MemoryTag kMemoryTagDeviceObject = 23;
constexpr MemoryTag kMemoryTagDeviceArray = 68;

// Engine compute-buffer flags the back-ends act on: a counter (either bit), use as indirect arguments.
constexpr uint32_t kComputeBufferCounterFlags = 6;
constexpr uint32_t kComputeBufferIndirectArguments = 0x100;

// Texture ids are 32-bit numbers handed out by RenderDevice::CreateTextureId; 0 means none.
using TextureId = int32_t;

struct RectInt {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  bool operator==(const RectInt&) const = default;
};

// Converts a rectangle given with the origin at the bottom-left of a target targetHeight pixels high
// into top-left origin, clipped to the top edge; x and width are kept.
void FlipRectVertically(RectInt& rect, int32_t targetHeight);

// One render target's blending: write mask (bit 3 red, 2 green, 1 blue, 0 alpha), source and
// destination colour factors, source and destination alpha factors, colour and alpha operations.
struct TargetBlendDesc {
  uint8_t writeMask;
  uint8_t sourceColor;
  uint8_t destinationColor;
  uint8_t sourceAlpha;
  uint8_t destinationAlpha;
  uint8_t colorOperation;
  uint8_t alphaOperation;
  uint8_t reserved;
};

// The descriptions' bytes are the keys of the state caches, so every byte (reserved ones too) is set.
struct BlendStateDesc {
  TargetBlendDesc targets[8];
  uint32_t flags;  // bit 0 separate blending per target, bit 1 alpha to coverage
};
struct DepthStateDesc {
  uint8_t write;
  uint8_t function;
};
struct StencilStateDesc {
  uint8_t enable;
  uint8_t readMask;
  uint8_t writeMask;
  uint8_t reserved;
  uint8_t frontFunction;
  uint8_t frontPass;
  uint8_t frontFail;
  uint8_t frontDepthFail;
  uint8_t backFunction;
  uint8_t backPass;
  uint8_t backFail;
  uint8_t backDepthFail;
};
struct RasterStateDesc {
  int32_t cullMode;  // 0 none, 1 front faces, 2 back faces
  int32_t depthBias;
  float slopeScaledDepthBias;
};
static_assert(sizeof(BlendStateDesc) == 68 && sizeof(DepthStateDesc) == 2 && sizeof(StencilStateDesc) == 12 &&
              sizeof(RasterStateDesc) == 12);

// The records the state create operations return: the description followed by the back-end's
// handle. The record's address is the handle the caller keeps.
struct BlendState {
  BlendStateDesc desc;
  void* backendHandle;
};
struct DepthState {
  DepthStateDesc desc;
  void* backendHandle;
};
struct StencilState {
  StencilStateDesc desc;
  void* backendHandle;
};
struct RasterState {
  RasterStateDesc desc;
  void* backendHandle;
};

// One entry of RenderDevice::SetTextures: a negative sampler slot binds no sampler.
struct TextureBinding {
  int32_t textureSlot;
  int32_t samplerSlot;
  TextureId texture;
};
static_assert(sizeof(TextureBinding) == 12);

constexpr int kMaxColorSurfaces = 8;
constexpr uint32_t kRenderTargetReadOnlyDepth = 0x10;

// What RenderDevice::ApplyRenderTargets binds. The pending bytes are those of the bound surfaces,
// moved here (and cleared on the surfaces) when the set-up is filled.
struct RenderTargetSetup {
  RenderSurface* color[kMaxColorSurfaces];
  RenderSurface* depth;
  int32_t colorCount;
  int32_t mipLevel;
  int32_t cubeFace;
  int32_t depthSlice;
  uint32_t flags;  // kRenderTargetReadOnlyDepth
  uint8_t colorPendingFirst[kMaxColorSurfaces];
  uint8_t colorPendingSecond[kMaxColorSurfaces];
  uint8_t depthPending[2];
  uint8_t padding[2];
};

// MeshTopology values.
enum MeshTopology : int32_t {
  kTopologyTriangles = 0,
  kTopologyTriangleStrip = 1,
  kTopologyQuads = 2,
  kTopologyLines = 3,
  kTopologyLineStrip = 4,
  kTopologyPoints = 5,
};

// One submesh range of RenderDevice::DrawBuffers.
struct DrawRange {
  int32_t topology;
  int32_t firstIndexByte;
  int32_t indexCount;
  int32_t baseVertex;
  int32_t firstVertex;
  int32_t vertexCount;
  int32_t instanceCount;
  int32_t firstInstance;
};

struct VertexStream {
  DeviceBuffer* buffer;
  int32_t stride;
};

// The size of one tile of a sparse texture, in texels.
struct TileSize {
  int32_t width;
  int32_t height;
  bool operator==(const TileSize&) const = default;
};

// A cell the device stores a back-end handle into (compute programs and constant buffers).
struct DeviceHandleCell {
  void* handle;
};

using DirectAccessFunction = void (*)(void* data);
using GeometryJobCallback = void (*)(void* jobData);
using ParallelCallback = void (*)(void* item, void* userData);
