// D3D9RenderDevice: the RenderDevice that draws through Direct3D 9 (renderer kind 1), as the main
// device or behind the recording device. CreateD3D9Device loads the layer, fills the format table
// and the capabilities, constructs the device and creates the one IDirect3DDevice9 of the process;
// CreateOrResetD3D9Device creates it or resets it for a new size, full-screen state, vertical sync
// or antialiasing. The render-state cache sends a render state only when its value changes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "graphics/d3d9/d3d9_constant_shadows.h"
#include "graphics/d3d9/d3d9_display_outputs.h"
#include "graphics/d3d9/d3d9_loading.h"
#include "graphics/d3d9/d3d9_textures.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_shared_maps.h"
#include "platform/d3d9/d3d9_layer_control.h"
#include "graphics/device/programs/builtin_matrix_bindings.h"

// The plug-in interface id of the back-end's entry table, four words in memory order.
constexpr uint32_t kD3D9PluginInterfaceId[4] = {0x23D53C4C, 0xE90746A5, 0xB6F82AC3, 0xAC825B19};

struct D3D9PluginInterface {
  IDirect3D9* (*getDirect3D)();
  IDirect3DDevice9* (*getDevice)();
};

// Publishes the table (RegisterPluginInterface); runs once at start-up.
void RegisterD3D9PluginInterface();

// A colour or depth surface of the back-end: the base record, the texture it belongs to (null for a
// plain surface), the Direct3D surface bound as target (level 0 of the texture, or a plain surface;
// a cube texture's face is taken when binding) and the format: colour surfaces the engine's
// render-texture format, depth surfaces the depth kind (0 none, 1 16-bit, 2 with stencil).
struct D3D9RenderSurface : RenderSurface {
  IDirect3DBaseTexture9* texture;
  IDirect3DSurface9* surface;
  int32_t format;
};
// Flags of the base flags word this back-end reads.
constexpr uint32_t kD3D9SurfaceWantsMipmaps = 0x02;
constexpr uint32_t kD3D9SurfaceSrgb = 0x04;
constexpr uint32_t kD3D9SurfaceShadowMap = 0x08;
constexpr uint32_t kD3D9SurfaceNoColor = 0x40;
constexpr uint32_t kD3D9SurfaceAutoMipmaps = 0x80;
// The render-state value of D3DRS_POINTSIZE that resolves the bound multisampled depth buffer into
// the INTZ texture of sampler 0.
constexpr uint32_t kD3D9ResolveDepthCode = 0x7FA05000;

// Releases the texture and surface references of the record and clears them.
void ReleaseSurfaceObjects(D3D9RenderSurface& surface);

// The vertex layouts' declarations of the device: D3D9VertexLayout records (d3d9_draws.cpp).
class D3D9SharedMaps final : public RenderDeviceSharedMaps {
 protected:
  void* CreateDeclaration(const VertexLayoutKey& layout) override;
  void ReleaseDeclaration(void* declaration) override;
};

// The render states last sent to Direct3D; -1 (or the noted marker) means unset.
struct D3D9StateCache {
  RectInt viewport;
  RectInt scissor;
  int32_t depthFunction;
  int32_t depthWrite;
  int32_t spare;
  int32_t alphaToCoverage;
  int32_t alphaBlend;
  int32_t sourceBlend, destinationBlend, sourceBlendAlpha, destinationBlendAlpha;
  int32_t blendOperation, blendOperationAlpha;
  int32_t cullIndex;
  uint32_t cull;  // kUnsetCull when unset
  uint8_t objectInvertCulling;
  uint8_t wireframe;
  int32_t scissorEnabled;
  int32_t srgbRequested, srgbSent, srgbBlocked;
  // Comparison front, back; fail front, back; depth-fail front, back; pass front, back.
  uint32_t stencil[8];
  float slopeBias;
  float depthBias;
  int32_t colorWriteMask;
  int32_t stencilReference;
  TextureId pixelTextures[32];
  TextureId vertexTextures[4];
};
constexpr uint32_t kUnsetCull = 0x7FFFFFFF;

struct D3D9DepthRecord {
  DepthStateDesc desc;
  D3DCMPFUNC function;
};
struct D3D9StencilRecord {
  StencilStateDesc desc;
  D3DCMPFUNC frontFunction;
  D3DSTENCILOP frontFail, frontDepthFail, frontPass;
  D3DCMPFUNC backFunction;
  D3DSTENCILOP backFail, backDepthFail, backPass;
};

// Descriptions compare byte by byte in order.
template <typename Desc>
struct DescriptionBytesLess {
  bool operator()(const Desc& a, const Desc& b) const { return memcmp(&a, &b, sizeof(Desc)) < 0; }
};

class D3D9RenderDevice final : public RenderDevice {
 public:
  D3D9RenderDevice();
  ~D3D9RenderDevice() override;

  void* GetNativeDevice() override { return GetD3D9Device(); }
  void* GetNativeTexture(TextureId texture) override;
  int32_t GetRenderSurfaceRecordSize(bool color) override;
  void SetBackBufferSurfaces(RenderSurface* color, RenderSurface* depth) override;
  // Render surfaces and targets (d3d9_render_surfaces.cpp).
  RenderSurface** GetActiveColorSurface(RenderSurface** out, int32_t index) override;
  RenderSurface** GetActiveDepthSurface(RenderSurface** out) override;
  int32_t GetActiveColorSurfaceCount() override { return boundColorCount; }
  bool CreateColorSurfaceResource(RenderSurface* surface, int32_t format) override;
  bool CreateDepthSurfaceResource(RenderSurface* surface, int32_t kind) override;
  void ReleaseRenderSurfaceResource(RenderSurface* surface) override;
  void SetRenderSurfaceTextureId(RenderSurface* surface, TextureId previous) override;
  void CopyRenderSurface(RenderSurface* destination, const RenderSurface* source) override;
  void ApplyRenderTargets(const RenderTargetSetup* setup) override;
  void ResolveRenderSurface(RenderSurface* source, RenderSurface* destination) override;
  void ResolveDepthToTexture(RenderSurface* source, RenderSurface* destination) override;
  void CopyTargetToTexture(RenderSurface* destination, RenderSurface* depth, int32_t x, int32_t y, int32_t width,
                           int32_t height) override;
  void OpenDisplayOutput(int32_t display) override { CreateDisplayOutput(this, display); }
  void SetActiveDisplay(int32_t display) override;

  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_STATE_OBJECT_OPERATIONS)
  void SetSRGBWrite(bool enable) override;
  bool GetSRGBWrite() override { return states.srgbRequested == 1; }
  void SetInvertCulling(bool invert) override;
  void SetForcedCullMode(int32_t mode) override;
  void SetObjectInvertCulling(bool invert) override;
  void SetInvertProjectionMatrix(bool invert) override;
  void SetWireframe(bool enable) override;
  bool GetWireframe() override { return states.wireframe != 0; }
  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_VIEWPORT_OPERATIONS)
  void Clear(uint32_t flags, const float* color, float depth, int32_t stencil) override;
  void InvalidateState() override;

  void UploadTexture2D(TextureId texture, int32_t dimension, const void* data, int32_t dataSize, int32_t width,
                       int32_t height, int32_t format, int32_t mipCount, uint32_t uploadFlags, int32_t usageMode,
                       int32_t colorSpace) override;
  void UpdateTextureRegion(TextureId texture, int32_t mip, int32_t x, int32_t y, int32_t width, int32_t height,
                           int32_t format, const void* data, int32_t dataSize, int32_t colorSpace) override;
  void UploadTextureCube(TextureId texture, const void* data, int32_t faceDataSize, int32_t dataSize, int32_t size,
                         int32_t format, int32_t mipCount, uint32_t uploadFlags, int32_t colorSpace) override;
  void UploadTexture3D(TextureId texture, const void* data, int32_t dataSize, int32_t width, int32_t height,
                       int32_t depth, int32_t format, int32_t mipCount, uint32_t uploadFlags) override;
  void DeleteTexture(TextureId texture) override;
  void SetTextures(int32_t stage, int32_t count, const TextureBinding* entries) override;
  void SetTextureParameters(TextureId texture, int32_t dimension, int32_t filter, int32_t wrapU, int32_t wrapV,
                            int32_t wrapW, int32_t anisotropy, float mipBias, int32_t comparison) override;
  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_TEXTURE_COPY_OPERATIONS)
  // Whether the two textures of the last CopyTextureRect were compatible.
  bool lastCopyCompatible = false;
  // Programs and their values: the programs of the six stages with their parameters, the shaders
  // bound, the float register shadows of the two shader stages and where the bound programs read
  // the built-in matrices.
  void ApplyGpuPrograms(GpuProgramBindings* const* programs, GpuProgramParameters* const* parameters,
                        const uint8_t* const* valueBlocks) override;
  void SetShaderValues(const ShaderValueSheet* values) override;
  bool HasProgramForStage(int32_t stage) override;
  void DestroyGpuProgram(GpuProgramBindings* program) override;
  // Before every draw: the built-in matrices the bound programs read, then the queued registers.
  void ApplyPendingState() override;
  static constexpr int32_t kProgramStages = 6;
  GpuProgramBindings* stagePrograms[kProgramStages] = {};
  const GpuProgramParameters* stageParameters[kProgramStages] = {};
  IUnknown* boundVertexShader = nullptr;
  IUnknown* boundPixelShader = nullptr;
  ConstantShadow vertexShadow;
  ConstantShadow pixelShadow;
  BuiltinMatrixBindings noBuiltinMatrices{};
  const BuiltinMatrixBindings* vertexBuiltinMatrices = &noBuiltinMatrices;
  const BuiltinMatrixBindings* fragmentBuiltinMatrices = &noBuiltinMatrices;
  DynamicArray<uint8_t> valueStream;

  // Vertex and index buffers (d3d9_buffers.cpp).
  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_BUFFER_OPERATIONS)
  DynamicVertexBuffer* CreateDynamicVertexBuffer() override;

  // Vertex layouts and draws (d3d9_draws.cpp): draws are made only when every buffer they read has
  // native storage.
  void* CreateVertexLayout(const VertexLayoutDesc* desc) override;
  void DrawBuffers(DeviceBuffer* indexBuffer, const VertexStream* streams, int32_t streamCount, const DrawRange* ranges,
                   int32_t rangeCount, VertexLayoutEntry* layout, uint32_t channelMask) override;

  // The bound colour target read back (d3d9_readback.cpp).
  bool ReadPixelsRGBA32(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out) override;
  bool ReadPixels(ImageView* destination, int32_t x, int32_t y, int32_t width, int32_t height, int32_t destinationX,
                  int32_t destinationY) override;

  // Frames (d3d9_frames.cpp): the scene around the frame, the present of the main back buffer and
  // the outputs, the frame-latency wait on event queries, and the layer's counts in the log.
  void BeginFrame() override;
  void EndFrame() override;
  // Begins the scene for a draw made outside one (EndFrame or the present ends it).
  void OpenSceneForDraw();
  void PresentFrameDefault() override;
  // Waits until at most maxQueuedFrames presented frames are unfinished (negative: no waiting).
  void PaceFrames();
  void ReleaseFrameQueries();
  // Logs the frame's counts of the in-memory layer when they differ from the last logged ones.
  void LogLayerFrameCounts();
  DynamicArray<IDirect3DQuery9*> frameQueries;  // oldest first
  D3D9LayerControl* layerControl = nullptr;     // null on a library that is not the layer
  D3D9LayerFrameCounts loggedLayerCounts{};

  // Device loss (d3d9_device_loss.cpp). The flag is read by the recording device's thread while the
  // device's own thread sets it.
  bool IsDeviceReady() override { return !IsDeviceLost(); }
  bool ResetDeviceIfNeeded() override;
  void ReleaseVolatileResources() override;
  void SetDeviceLost(bool lost) { deviceLost.store(lost); }
  bool IsDeviceLost() const { return deviceLost.load(); }
  std::atomic<bool> deviceLost{false};

  // Before a texture becomes a render or depth target: no sampler keeps it.
  void UnbindTextureEverywhere(TextureId texture);

  // Binds count colour surfaces (nulls allowed), the depth surface (may be null), the mip level and
  // the cube face; nothing happens when they are bound already unless forced. The default records
  // stand for the remembered real back-buffer surfaces. True when something was bound.
  bool BindRenderTargets(int32_t count, D3D9RenderSurface* const* colors, D3D9RenderSurface* depth, int32_t mip,
                         int32_t face, bool force);
  // Binds one colour surface and a depth surface, always (after a reset, for the outputs).
  void BindRenderSurfaces(D3D9RenderSurface* color, D3D9RenderSurface* depth);
  // The binding is unknown (its surfaces are gone): the next binding sends everything.
  void ForgetRenderTargetBinding();
  // Whether the record stands for the back buffer: a default record or a remembered real one.
  bool IsBackBufferRecord(const D3D9RenderSurface* surface) const;
  // Whether sRGB writes are blocked by the bound colour surfaces; and the blocking recomputed, with
  // D3DRS_SRGBWRITEENABLE sent when its value changes.
  bool SrgbWritesBlocked() const;
  void ApplySrgbBlocking();
  // D3DRS_SRGBWRITEENABLE = requested and not blocked, when that differs from the value sent.
  void SendSrgbWrite();
  // False when the colour surface cannot be written (a colourless target).
  bool ColorWritesPossible() const;

  D3D9StateCache states{};
  const BlendState* currentBlend = nullptr;
  const DepthState* currentDepth = nullptr;
  const StencilState* currentStencil = nullptr;
  const RasterState* currentRaster = nullptr;
  D3D9SharedMaps sharedMaps;
  std::map<BlendStateDesc, BlendState, DescriptionBytesLess<BlendStateDesc>> blendStates;
  std::map<DepthStateDesc, std::pair<DepthState, D3D9DepthRecord>, DescriptionBytesLess<DepthStateDesc>> depthStates;
  std::map<StencilStateDesc, std::pair<StencilState, D3D9StencilRecord>, DescriptionBytesLess<StencilStateDesc>>
      stencilStates;
  std::map<RasterStateDesc, RasterState, DescriptionBytesLess<RasterStateDesc>> rasterStates;
  DynamicArray<D3D9DisplayOutputRecord> displayOutputs;
  int32_t activeDisplay = 0;
  // The flip-height of viewports when an extra display is active (0: the bound surface's height).
  int32_t activeDisplayHeight = 0;
  bool inScene = false;

  // The process's surfaces (D3D9Globals keeps their roles): the window's back buffer when the frame
  // renders off screen, the colour surface the engine renders into, its single-sample copy, and the
  // depth surface; defaultColor and defaultDepth are handed to the engine as the back buffer.
  D3D9RenderSurface windowColor{};
  D3D9RenderSurface mainColor{};
  D3D9RenderSurface resolveColor{};
  D3D9RenderSurface mainDepth{};
  D3D9RenderSurface defaultColor{};
  D3D9RenderSurface defaultDepth{};
  // The binding as the engine sees it (default records in place of the real back buffer).
  D3D9RenderSurface* boundColors[kMaxColorSurfaces] = {};
  int32_t boundColorCount = 0;
  D3D9RenderSurface* boundDepth = nullptr;
  int32_t boundMip = 0;
  int32_t boundFace = 0;
  // The real back-buffer surfaces the default records stand for (SetBackBufferSurfaces changes them).
  D3D9RenderSurface* realBackColor = &mainColor;
  D3D9RenderSurface* realBackDepth = &mainDepth;

 private:
  bool FlipCulling() const;
  // Engine rectangles count rows from the bottom on back buffers and extra displays.
  RectInt FlipForTarget(const RectInt& rect) const;
  void ApplyCulling();
  void ApplyStencilFaces();
  void SendRenderState(D3DRENDERSTATETYPE state, uint32_t value);
  bool BindTexture(int32_t stage, int32_t unit, TextureId texture);
  void ForgetTexture(TextureId texture);
};

// Null when the layer or the device cannot be had.
RenderDevice* CreateD3D9Device(bool useReferenceRasterizer);
// Creates the device on first use, else resets it. False on failure (a lost device is no failure).
bool CreateOrResetD3D9Device(D3D9RenderDevice* device, HWND window, int32_t backBufferWidth, int32_t backBufferHeight,
                             int32_t renderWidth, int32_t renderHeight, int32_t refreshRate, bool fullScreen,
                             int32_t vsyncCount, int32_t antialiasing, int32_t* colorBytes, int32_t* displayBytes,
                             int32_t* depthBytes, int32_t* multisample);
void SetupBackBufferSurfaces(D3D9RenderDevice* device);
// Releases the texture and surface references of resolveColor, mainColor, windowColor and
// mainDepth, in this order (before a reset and at release).
void ReleaseBackBufferObjects(D3D9RenderDevice* device);
// What a reset undid on the device: the bound shaders and the registers the shadows sent.
void ForgetDeviceStateAfterReset(D3D9RenderDevice* device);
void ReleaseD3D9Device(D3D9RenderDevice* device);
// The two steps of ResetDeviceIfNeeded: the cooperative-level test and what its answer calls for;
// the release of the back-buffer surfaces, the reset with the saved parameters and the set-up after
// it. Each is true when the device is usable afterwards.
bool HandleD3D9DeviceLoss(D3D9RenderDevice* device);
bool ResetD3D9Device(D3D9RenderDevice* device);
// "Direct3D 9 layer: frame N: D draws (R rejected), C clears, K copies" (no line end).
void FormatD3D9LayerFrameLine(const D3D9LayerFrameCounts& counts, char* line, size_t size);
// The rendered picture stretched into the window's back buffer at the rectangle (only when the
// frame renders off screen).
void BlitToWindowBackBuffer(D3D9RenderDevice* device, int32_t x, int32_t y, int32_t width, int32_t height);
// The window and size the device is made for when no desktop display manager runs (tests, tools);
// 0 restores the display manager's.
void SetD3D9CreationWindow(HWND window, int32_t width, int32_t height);
