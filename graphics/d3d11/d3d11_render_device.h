// D3D11RenderDevice: the RenderDevice that draws through Direct3D 11, as the main device or behind
// the recording device. CreateD3D11Device loads the libraries, creates the device, fills the format
// tables and the capabilities, and constructs it; the plug-in table of the back-end is registered
// once at start-up whichever device is chosen later.
#pragma once

#include <cstdint>

#include "graphics/d3d11/d3d11_buffers.h"
#include "graphics/d3d11/d3d11_camera_images.h"
#include "graphics/d3d11/d3d11_constant_buffers.h"
#include "graphics/d3d11/d3d11_display_outputs.h"
#include "graphics/d3d11/d3d11_input_layouts.h"
#include "graphics/d3d11/d3d11_readback.h"
#include "graphics/d3d11/d3d11_render_state.h"
#include "graphics/d3d11/d3d11_render_surfaces.h"
#include "graphics/d3d11/d3d11_skinning.h"
#include "graphics/d3d11/d3d11_textures.h"
#include "graphics/d3d11/d3d11_tiled_textures.h"
#include "graphics/device/render_device.h"
#include "platform/d3d11/d3d11_layer_control.h"

// The plug-in interface id of the back-end's entry table, four words in memory order.
constexpr uint32_t kD3D11PluginInterfaceId[4] = {0x7A87D748, 0xAAB37EF8, 0x07EFB177, 0xBF76967F};

struct D3D11PluginInterface {
  void* (*getDevice)();
  void* (*getRenderSurfaceResource)(RenderSurface* surface);
};

// Publishes the table (RegisterPluginInterface); runs once at start-up.
void RegisterD3D11PluginInterface();

class D3D11RenderDevice final : public RenderDevice {
 public:
  D3D11RenderDevice();
  ~D3D11RenderDevice() override;
  // False when the back-buffer records could not be made; the device is then destroyed unused.
  bool IsConstructed() const { return constructed_; }

  // Direct3D 11 devices are not lost the way older ones are: a made device can always render.
  bool IsDeviceReady() override { return constructed_; }
  int32_t GetFrameRingSize() override { return frameRingSize; }
  int32_t GetFrameRingIndex() override { return frameIndex; }
  void* GetNativeDevice() override;
  void* GetNativeTexture(TextureId texture) override;
  void* GetNativeSurfaceResource(RenderSurface* surface) override;
  void* GetNativeSurfaceView(RenderSurface* surface) override;

  void SetSRGBWrite(bool enable) override { srgbWrite_ = enable; }
  bool GetSRGBWrite() override { return srgbWrite_; }

  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_BUFFER_OPERATIONS)
  // Immediate geometry and dynamic batches draw from rings of mapped buffers.
  DynamicVertexBuffer* CreateDynamicVertexBuffer() override;
  // A draw's layout is the layout cache's entry; the declaration of the layout it describes, from
  // the shared maps, is what the input layouts are built from.
  D3D11VertexDeclaration* DeclarationOf(VertexLayoutEntry* entry);
  // The declaration of the layout (a D3D11VertexDeclaration), shared through the shared maps.
  void* CreateVertexLayout(const VertexLayoutDesc* desc) override;

  int32_t GetRenderSurfaceRecordSize(bool color) override;
  bool CreateColorSurfaceResource(RenderSurface* surface, int32_t createArgument) override;
  bool CreateDepthSurfaceResource(RenderSurface* surface, int32_t createArgument) override;
  void ReleaseRenderSurfaceResource(RenderSurface* surface) override;
  void ApplyRenderTargets(const RenderTargetSetup* setup) override;
  RenderSurface** GetActiveColorSurface(RenderSurface** out, int32_t index) override;
  RenderSurface** GetActiveDepthSurface(RenderSurface** out) override;
  int32_t GetActiveColorSurfaceCount() override;
  void SetBackBufferSurfaces(RenderSurface* color, RenderSurface* depth) override;

  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_TEXTURE_UPLOAD_OPERATIONS)
  void SetTextures(int32_t stage, int32_t count, const TextureBinding* entries) override;
  void SetTextureParameters(TextureId texture, int32_t dimension, int32_t filter, int32_t wrapU, int32_t wrapV,
                            int32_t wrapW, int32_t anisotropy, float mipBias, int32_t comparison) override;
  void DestroyGpuProgram(GpuProgramBindings* program) override;

  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_STATE_OBJECT_OPERATIONS)
  void SetInvertCulling(bool invert) override;
  void SetObjectInvertCulling(bool invert) override;
  void SetForcedCullMode(int32_t mode) override;
  void SetWireframe(bool enable) override;
  bool GetWireframe() override { return states.wireframe; }
  void SetGlobalDepthBias(float bias, float slopeBias) override;
  void SetInvertProjectionMatrix(bool invert) override;
  // Resolves and binds the depth-stencil and rasterizer objects for the state now in effect, sets
  // the stages' shaders, writes the built-in matrices the programs ask for and commits their
  // constant buffers.
  void ApplyPendingState() override;
  void InvalidateState() override;
  bool HasProgramForStage(int32_t stage) override;
  void DrawBuffers(DeviceBuffer* indexBuffer, const VertexStream* streams, int32_t streamCount, const DrawRange* ranges,
                   int32_t rangeCount, VertexLayoutEntry* layout, uint32_t channelMask) override;
  // The indirect ones from level 11_0: the arguments come from a compute buffer's bytes at the offset.
  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_PROCEDURAL_DRAW_OPERATIONS)
  void Clear(uint32_t flags, const float* color, float depth, int32_t stencil) override;
  void SetStereoEyeMask(int32_t mask) override { stereoEyeMask = mask; }
  // Binds a compute buffer's view to a graphics stage (1 to 5) at a slot (0 to 31).
  void SetStageBuffer(int32_t stage, int32_t slot, int32_t bufferId);
  // Makes eye (0 or 1) current: the eye index and the buffers whose eye variants differ are
  // committed again.
  void SwitchStereoEye(int32_t eye);

  // Copies, resolves and reads. Read rectangles have a bottom-left origin and are checked against
  // the target; multisampled targets are resolved into the resolve cache first.
  void ResolveRenderSurface(RenderSurface* source, RenderSurface* destination) override;
  void ResolveDepthToTexture(RenderSurface* source, RenderSurface* destination) override;
  void GenerateSurfaceMips(RenderSurface** surface) override;
  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_TEXTURE_COPY_OPERATIONS)
  bool ReadPixelsRGBA32(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out) override;
  bool ReadPixels(ImageView* destination, int32_t x, int32_t y, int32_t width, int32_t height, int32_t destinationX,
                  int32_t destinationY) override;
  // Copies a rectangle (bottom-left origin) of the bound colour target into the destination's
  // texture: a region copy when the pixel sizes match, else a shader blit into the destination.
  void CopyTargetToTexture(RenderSurface* destination, RenderSurface* depth, int32_t x, int32_t y, int32_t width,
                           int32_t height) override;
  // A quad over the bound target sampling view in rect {left, top, right, bottom} (texture
  // coordinates); the blit programs are made on first use.
  void DrawBlitQuad(const float rect[4], ID3D11ShaderResourceView* view);
  bool CreateBlitPrograms();
  void ReleaseBlitPrograms();
  ID3D11VertexShader* blitVertexShader = nullptr;
  ID3D11PixelShader* blitPixelShader = nullptr;
  const InternedSignature* blitSignature = nullptr;
  VertexLayoutEntry* blitLayout = nullptr;  // position and texture set 0
  D3D11ResolveCache resolveCache;
  // Applies a changed sRGB-write flag to the bound targets.
  void ApplySrgbWriteStep();

  // Sparse textures need the tiled-resources interfaces (Device2 and Context2).
  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_SPARSE_TEXTURE_OPERATIONS)
  D3D11TiledTextures tiledTextures;

  // Compute from level 11_0 (compute buffers from 10_0). A dispatch needs a shader and accepted
  // resources, and leaves the compute stage's views unbound.
  DeviceHandleCell* CreateComputeProgram(DeviceHandleCell* cell, const void* data, int32_t size) override;
  // Releases the cell's compute shader and clears the cell.
  void DestroyComputeProgram(DeviceHandleCell* cell) override;
  // A compute buffer's width is count x stride in 64 bits; widths past 32 bits are refused.
  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_COMPUTE_RESOURCE_OPERATIONS)
  // Writes the dirty buffers from data (ranges past dataSize are refused) and binds each to its slot.
  void SetComputeConstantBuffers(int32_t count, DeviceHandleCell* const* cells, uint32_t dirtyMask, int32_t dataSize,
                                 const void* data, const int32_t* sizes, const int32_t* offsets,
                                 const int32_t* bindPoints) override;
  void SetComputeResources(const ComputeResourceTables* tables) override;
  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_COMPUTE_DISPATCH_OPERATIONS)
  // Writes and reads of a compute buffer's data refuse sizes past its width (reported).
  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_COMPUTE_BUFFER_OPERATIONS)
  bool computeReady = true;
  bool uavLimitReported = false;
  bool countCopyReported = false;

  // Rectangles arrive with a bottom-left origin; on back-buffer targets (and display outputs)
  // Direct3D gets them flipped to its top-left origin. In stereo mode 1 the eye viewports stay
  // bound.
  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_VIEWPORT_OPERATIONS)
  void SetStereoEnabled(bool enable) override;
  void SetStereoEyeViewport(int32_t eye, const RectInt& rect) override;
  RectInt* GetStereoEyeViewport(RectInt* out, int32_t eye) override;
  void SetStereoEyeScissorRects(const RectInt* rects) override;
  // With a mask: each view's render surface (resolved when multisampled) drawn into its swap-chain
  // buffer when they differ, within the display manager's picture rectangle; then the default.
  void PresentFrame(const int32_t* mask) override;
  // Presents the display outputs and the swap chain, steps the frame ring and applies the latency
  // limit.
  void PresentFrameDefault() override;
  void Flush() override;
  // Flushes, then waits for an event query (at most 2,000 polls with a short sleep between).
  void FinishGpuWork() override;
  void ApplyStereoMode(int32_t mode);
  // RSSetViewports with depth 0 to kFarDepth; RSSetScissorRects of {x, y, x + width, y + height}.
  static void BindViewport(const RectInt& rect);
  static void BindScissor(const RectInt& rect);
  // At most maxQueuedFrames presented frames may be unfinished: the oldest queries are waited for
  // (at most kLatencyPolls polls each) and dropped.
  void LimitFrameLatency();
  void ClearPendingFrameQueries();
  static constexpr int32_t kLatencyPolls = 1000;
  // The upper end of the depth range the projection produces.
  static constexpr float kFarDepth = 1.0f;
  RectInt viewport = {0, 0, 0, 0};
  RectInt deviceViewport = {0, 0, 0, 0};
  RectInt scissorRect = {0, 0, 0, 0};
  bool scissorEnabled = false;
  RectInt eyeViewports[2] = {};
  RectInt eyeScissorRects[2] = {};
  DynamicArray<ID3D11Query*> pendingFrameQueries;
  // The layer's counts of the frame logged last.
  D3D11LayerDrawCounters lastLayerCounts{};
  bool layerCountsLogged = false;

  // The draw state: what was last given to Direct3D; -1 in a cache entry: nothing remembered.
  static constexpr int32_t kTextureCacheSlots = 32;
  ID3D11InputLayout* currentInputLayout = nullptr;
  uint32_t currentTopology = 0;
  ID3D11DeviceChild* boundShaders[kD3D11ConstantBufferStages] = {};
  int32_t textureCache[kD3D11ConstantBufferStages][kTextureCacheSlots];
  int32_t samplerCache[kD3D11ConstantBufferStages][kTextureCacheSlots];
  bool appliedSrgbWrite = false;
  int32_t currentEye = 0;
  int32_t stereoEyeMask = 3;

  D3D11RenderStateCache states;

  void* GetConstantBuffer(int32_t id, int32_t size, const void* data) override;
  void LinkConstantBufferVariants(int32_t first, int32_t second, int32_t third, int32_t size) override;
  ConstantBufferManager constantBuffers;

  void SetViewMatrix(const Matrix44& matrix) override;
  void SetProjectionMatrix(const Matrix44& matrix) override;
  void UpdateViewProjectionMatrix() override;
  void SetStereoMatrix(int32_t eye, int32_t kind, const Matrix44& matrix) override;
  void SaveStereoCameraValues() override;
  void RestoreStereoCameraValues() override;
  D3D11CameraImages cameraImages;

  // Stores each stage's program and parameters (1 to 5) and writes their value streams into their
  // constant buffers, which become the buffers of the draws.
  void ApplyGpuPrograms(GpuProgramBindings* const* programs, GpuProgramParameters* const* parameters,
                        const uint8_t* const* valueBlocks) override;
  // Writes each programmed stage's value stream from the sheet into its constant buffers; nothing
  // for an empty sheet.
  void SetShaderValues(const ShaderValueSheet* values) override;
  DynamicArray<uint8_t> valueStream;
  bool stageMismatchReported = false;
  GpuProgramBindings* stagePrograms[kD3D11ConstantBufferStages] = {};
  const GpuProgramParameters* stageParameters[kD3D11ConstantBufferStages] = {};
  DynamicArray<ConstantBufferRecord*> programBuffers;
  // The input signature of the vertex program applied last (picks the draws' input layout).
  const InternedSignature* currentInputSignature = nullptr;

  // Bone matrices and skinning passes through stream output (below level 10_0 there are none).
  // SkinMesh: the source's stride names its channel set: 12 position, 24 with the normal, 28 with
  // the tangent, 40 with both. flag: bind what the passes replaced again afterwards.
  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_SKINNING_OPERATIONS)
  D3D11SkinningState* skinning = nullptr;

  // Vertex declarations by layout and the interned input signatures.
  D3D11SharedMaps sharedMaps;

  D3D11ResourceTable resources;
  int32_t frameRingSize = 1;  // 1 to 4
  int32_t frameIndex = 0;
  int32_t activeDisplay = 0;
  // One record per monitor; the open ones are presented with every frame.
  D3D11DisplayOutputTable displayOutputs;
  void OpenDisplayOutput(int32_t display) override;
  // Display 0 is the back buffer of view 0; another display's output becomes the target.
  void SetActiveDisplay(int32_t display) override;

 private:
  void WriteBuiltinMatrices();
  // False when the device cannot draw the topology (the draw is skipped).
  bool SelectTopology(int32_t topology);
  void SetInputLayout(ID3D11InputLayout* layout);
  void WritePerDrawConstants(uint32_t firstInstance, uint32_t instanceCount);
  void DrawRanges(const DrawRange* ranges, int32_t count, bool indexed, bool doubleInstances);
  void UnbindTextureEverywhere(int32_t textureId);
  // Stream 0 unbound, the pending state applied, no layout and the topology chosen; false when the
  // topology cannot be drawn.
  bool PrepareProceduralDraw(int32_t topology);
  bool srgbWrite_ = false;
  bool constructed_ = false;
};

// Null when the libraries or the device cannot be had, or the device object cannot be allocated.
RenderDevice* CreateD3D11Device();
// The Direct3D 11 device alive now (there is one at most), or null.
D3D11RenderDevice* GetLiveD3D11Device();
