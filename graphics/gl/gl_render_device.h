// OpenGLRenderDevice: the RenderDevice that draws through OpenGL, as the main device or behind the
// recording device (then every operation runs on the render worker). It owns the GLApi, the state
// cache, the shared vertex-declaration maps and the per-context objects; contexts come from the
// window layer's context code, reached through GLDeviceContextLayer so that creation can be checked
// against a scripted layer.
#pragma once

#include <cstdint>
#include <map>

#include "graphics/device/render_device.h"
#include "graphics/gl/gl_api.h"
#include "graphics/gl/gl_compute_buffers.h"
#include "graphics/gl/gl_context_objects.h"
#include "graphics/gl/gl_device_state_cache.h"
#include "graphics/gl/gl_monitor_outputs.h"
#include "graphics/gl/gl_program_uniform_adapters.h"
#include "graphics/gl/gl_skinning.h"
#include "graphics/gl/gl_texture_records.h"
#include "graphics/gl/gl_vertex_declarations.h"

struct GLContextRecord;
class GLSLGpuProgram;

// What the device needs of the window layer's contexts (the window layer's own functions by default).
struct GLDeviceContextLayer {
  int32_t (*createMainContext)(int32_t level);  // the level obtained, or 0
  GLContextRecord* (*getMainContext)();
  void (*setCurrentRecord)(GLContextRecord* record);
  bool (*makeCurrent)(GLContextRecord* record, bool skipDeviceNotice);
  void (*destroyMainContext)();
  // The context handle of a record.
  GLContextHandle (*contextHandle)(const GLContextRecord* record);
  // Leaves no context current on the calling thread (null: the layer cannot).
  void (*releaseCurrent)();
};
const GLDeviceContextLayer& GetWindowGLContextLayer();
// The layer devices made from now on use (null: the window layer's).
void SetGLDeviceContextLayer(const GLDeviceContextLayer* layer);

// The process-wide per-frame flag that the end of a frame clears where the context asks for it.
bool GetGLFrameFlag();
void SetGLFrameFlag(bool on);

// The renderer kind of an obtained context level (0 outside 1 to 12).
int32_t GetRendererKindForGLLevel(int32_t level);
// The level a kind asks for before the command line's forced level.
int32_t GetDefaultGLLevelForKind(int32_t kind);
const char* GetGLLevelDisplayName(int32_t level);

class OpenGLRenderDevice : public RenderDevice {
 public:
  OpenGLRenderDevice();
  ~OpenGLRenderDevice() override;

  // Creates the main context for the level and everything that needs it; false leaves nothing
  // current and sends no device-created event.
  virtual bool Initialize(int32_t level);
  // Drops and rebuilds every GPU object after a lost context.
  virtual void RecreateResources();
  // After the main context was made current again.
  virtual bool RestoreMainContextState();

  // Operations of the one list.
  void InvalidateState() override;
  bool IsDeviceReady() override { return ready_; }
  // A frame begins on the back buffer without its previous contents, and is presented by the
  // monitor outputs and the swap of the current context's buffers.
  void BeginFrame() override;
  void EndFrame() override;
  void PresentFrame(const int32_t* argument) override;
  // The dynamic vertex buffer of batches and immediate geometry: one buffer per chunk.
  DynamicVertexBuffer* CreateDynamicVertexBuffer() override;
  void SetActiveContext(GLContextRecord* contextRecord) override;
  // A window context is about to be deleted: what the device kept for it goes.
  void ForgetContext(GLContextRecord* contextRecord);
  void Clear(uint32_t flags, const float* color, float depth, int32_t stencil) override;
  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_STATE_OBJECT_OPERATIONS)
  // The winding that faces front follows two switches: the device's inverted culling and the
  // object's own flip (counter-clockwise when exactly one is on).
  void SetInvertCulling(bool invert) override;
  void SetObjectInvertCulling(bool invert) override;
  void SetInvertProjectionMatrix(bool invert) override;
  // Re-applies the last raster state with the forced cull mode (-1: none).
  void SetForcedCullMode(int32_t mode) override;
  void Flush() override { api.Flush(0); }
  void FinishGpuWork() override { Finish(); }
  int32_t GetDefaultColorFormat() override;
  int32_t GetDefaultHDRFormat() override;
  void SetBufferName(DeviceBuffer* buffer, const char* name) override;
  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_VIEWPORT_OPERATIONS)
  void* CreateVertexLayout(const VertexLayoutDesc* desc) override;
  // Setting the framebuffer already requested again changes nothing (see the read-only depth flag).
  void ApplyRenderTargets(const RenderTargetSetup* setup) override;
  // sRGB writes follow the request, except on linear targets where the context says so.
  void SetSRGBWrite(bool enable) override;
  void ApplySrgbWrite();
  bool GetSRGBWrite() override;
  // Polygons as their outlines (desktop GL's polygon mode; a no-op where the context lacks it).
  void SetWireframe(bool enable) override;
  bool GetWireframe() override { return wireframe_; }
  RenderSurface** GetActiveColorSurface(RenderSurface** out, int32_t index) override;
  RenderSurface** GetActiveDepthSurface(RenderSurface** out) override;
  int32_t GetActiveColorSurfaceCount() override;
  int32_t GetRenderSurfaceRecordSize(bool color) override;
  bool ReadPixelsRGBA32(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out) override;
  bool ReadDepthPixels(int32_t x, int32_t y, int32_t width, int32_t height, float* out) override;
  // Textures.
  void SetTextures(int32_t stage, int32_t count, const TextureBinding* entries) override;
  void* GetNativeTexture(TextureId texture) override;
  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_TEXTURE_COPY_OPERATIONS)
  void SetTextureName(TextureId texture, const char* name) override;
  void SetSurfaceName(RenderSurface* surface, const char* name) override;
  void DestroyRenderSurface(RenderSurface* surface) override;

  // The copies with their answers (false when nothing was copied).
  bool CopyWholeTexture(TextureId source, TextureId destination);
  bool CopyTextureElement(TextureId source, int32_t sourceElement, int32_t sourceMip, TextureId destination,
                          int32_t destinationElement, int32_t destinationMip);
  bool CopyTextureArea(TextureId source, int32_t sourceElement, int32_t sourceMip, int32_t sourceX, int32_t sourceY,
                       int32_t width, int32_t height, TextureId destination, int32_t destinationElement,
                       int32_t destinationMip, int32_t destinationX, int32_t destinationY);
  void GenerateMipmaps(TextureId texture);
  void BindImageForWrite(TextureId texture, int32_t unit);
  void ForgetTexture(TextureId texture);

  // The OpenGL objects the device made and has not deleted (for tests and the shutdown check).
  GLApi::LiveObjectCounts GetLiveObjectCounts() const { return api.GetLiveObjectCounts(); }
  GLApi& GetApi() { return api; }
  GLDeviceStateCache& GetStateCache() { return stateCache; }
  GLContextObjectTable* GetContextObjects() { return contextObjects; }
  GLFramebufferCache* GetFramebufferCache();
  RenderDeviceSharedMaps& GetSharedMaps() { return sharedMaps; }
  GLPendingMips& GetPendingMips() { return pendingMipSurfaces; }
  MonitorOutputs& GetDisplayOutputs() { return displayOutputs; }
  GLBarrierTracker& GetBarriers() { return stateCache.barriers; }

  void DestroyGpuProgram(GpuProgramBindings* program) override;

  // Context calls: the active record made current again without the device notice, or with it;
  // released (after a flush) from the calling thread.
  void ReacquireContext();
  bool MakeCurrentContextActive();
  void ReleaseContext();
  // The calling thread takes the device's contexts (true: the active one is made current on it) or
  // gives them up (false), so that the render worker and the recording thread hand them over.
  void OnRenderThreadChanged(bool taken) override;
  bool HasMainContext() const;
  void Finish();
  // Orders advanced blending between draws where the driver does not.
  void BlendBarrier();
  bool EnableMonitorOutput(int32_t index);
  bool SelectMonitorOutput(int32_t index);
  // The size of the device record the device layer keeps per device.
  static constexpr int32_t GetDeviceObjectSize() { return 48; }
  // The back-buffer surfaces become the window set's surfaces (with their framebuffer).
  void SetBackBufferSurfaces(RenderSurface* color, RenderSurface* depth) override;
  // Neither the next pass nor the end of the current one keeps the surface's contents.
  void DiscardRenderSurface(RenderSurface* surface) override;
  // The targets' one draw buffer: the first colour (the back buffer on the window) or none.
  void SetDrawBuffersForTargets(bool color);
  void SetDesktopCapability(bool on);
  // The parameters' values (with the current value sheet) applied to the current program.
  void ApplyProgramParameters(const GpuProgramParameters* parameters);
  // One value of a compute program, sent with glProgramUniform; false when nothing was sent (too
  // few values or a shape no call takes, reported); surplus values are reported and ignored.
  bool SetComputeProgramValue(const DeviceHandleCell* program, const GLComputeValueParameter& parameter,
                              int32_t byteSize, const void* values);
  void SetGpuProgramName(GpuProgramBindings* program, const char* name) override;

  // Programs and draws. A GLSL program serves every stage: the vertex stage's entry (index 0) is the
  // program; other kinds, or none, leave no program current.
  // Applies the sheet's values to the bound program at once: a per-draw sheet set after the pass
  // (its textures among them) reaches the next draw.
  void SetShaderValues(const ShaderValueSheet* values) override {
    currentValues_ = values;
    if (values != nullptr) ApplyProgramParameters(currentParameters_);
  }
  void SetGpuPrograms(GpuProgramBindings* const* programs, GpuProgramParameters* const* parameters,
                      uint32_t flags) override;
  bool HasProgramForStage(int32_t stage) override;
  // The render worker's form: the value streams come written already.
  void ApplyGpuPrograms(GpuProgramBindings* const* programs, GpuProgramParameters* const* parameters,
                        const uint8_t* const* valueBlocks) override;
  void SetWorldMatrix(const Matrix44& matrix) override;
  void SetViewMatrix(const Matrix44& matrix) override;
  void SetProjectionMatrix(const Matrix44& matrix) override;
  void DrawBuffers(DeviceBuffer* indexBuffer, const VertexStream* streams, int32_t streamCount,
                   const DrawRange* ranges, int32_t rangeCount, VertexLayoutEntry* layout,
                   uint32_t channelMask) override;
  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_PROCEDURAL_DRAW_OPERATIONS)
  // Binds the program (or none) and applies a value stream of streamSize bytes to it.
  void BindGpuProgram(GpuProgramBindings* program, GpuProgramParameters* parameters, const uint8_t* stream,
                      size_t streamSize);
  // The work before every draw: targets committed, built-in matrices and changed uniform blocks
  // uploaded, random-write targets bound and barriers flushed.
  void BeforeDraw();
  GLSLGpuProgram* GetCurrentProgram() const { return currentProgram_; }
  // A byte of the current program's record, false without a program: 0 not supported, 1 built,
  // 2 linked, 3-5 the geometry, hull and domain stages.
  // Entry point of the OpenGL device's operations: a byte of the current program's record; no caller in game.
  bool GetProgramFlag(int32_t index) const;

  // GPU skinning: a skin buffer is the mesh's bone palette. The skinned channels follow from the
  // source stride: 12 bytes position only, 24 with normals, 40 with normals and tangents.
  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_SKINNING_OPERATIONS)
  GLSkinning& GetSkinning() { return skinning; }

  // Render-texture storage, shared between aliases, and read-back.
  bool CreateColorSurfaceResource(RenderSurface* surface, int32_t createArgument) override;
  bool CreateDepthSurfaceResource(RenderSurface* surface, int32_t createArgument) override;
  void ReleaseRenderSurfaceResource(RenderSurface* surface) override;
  void CopyRenderSurface(RenderSurface* destination, const RenderSurface* source) override;
  void SetRenderSurfaceTextureId(RenderSurface* surface, TextureId previous) override;
  bool ReadPixels(ImageView* destination, int32_t x, int32_t y, int32_t width, int32_t height, int32_t destinationX,
                  int32_t destinationY) override;
  // Multisample resolves (only where the context cannot render to multisampled textures) and copies
  // of the active colour target into a surface's texture (the source argument is not read: the copy
  // reads the active target).
  void ResolveRenderSurface(RenderSurface* source, RenderSurface* destination) override;
  void CopyTargetToTexture(RenderSurface* destination, RenderSurface* depth, int32_t x, int32_t y, int32_t width,
                           int32_t height) override;
  // The grab an image effect's source takes: the region of the active colour target into color's
  // texture and, for a grab from the origin, the active depth into depth (either may be null).
  void GrabIntoRenderSurface(RenderSurface* color, RenderSurface* depth, int32_t x, int32_t y, int32_t width,
                             int32_t height) override;
  bool NeedsResolve(const RenderSurface* surface, const RenderSurface* other);
  void ResolveInto(RenderSurface* destination, RenderSurface* source);
  // A single-sampled copy of a surface that needs a resolve, bound for reading (null when none is
  // needed or it could not be made); the caller gives it back with DestroyResolvedSurface.
  RenderSurface* GetResolvedSurface(RenderSurface* source, const RenderSurface* other);
  void DestroyResolvedSurface(RenderSurface* copy);
  // The active target's depth blitted into the surface (false without framebuffer blits).
  bool CopyDepthWithBlit(RenderSurface* destination);
  void ResolveDepthToTexture(RenderSurface* source, RenderSurface* destination) override;
  // False when nothing was copied (reported for a destination format no path can take).
  bool CopyFramebufferToTexture(RenderSurface* destination, int32_t x, int32_t y, int32_t width, int32_t height);

  // Texture uploads.
  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_TEXTURE_UPLOAD_OPERATIONS)
  void SetTextureParameters(TextureId texture, int32_t dimension, int32_t filter, int32_t wrapU, int32_t wrapV,
                            int32_t wrapW, int32_t anisotropy, float mipBias, int32_t comparison) override;
  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_SPARSE_TEXTURE_OPERATIONS)
  // Only for dimensions 2 to 6; trilinear filtering without mips is set as bilinear.
  void SetTextureSamplingState(TextureId texture, int32_t dimension, int32_t filter, int32_t wrap, int32_t anisotropy,
                               float mipBias, bool hasMips, int32_t comparison);
  // Makes the id refer to an existing OpenGL texture.
  void AdoptTextureName(TextureId texture, GLuint name, int32_t dimension);
  // The record of the id with an OpenGL texture (made for kind when it has none).
  GLTextureRecord* PrepareTextureUpload(TextureId texture, int32_t kind);
  // The same at the start of an upload: the once-per-process wait where the context needs it, and
  // the texture-update barrier after shader writes.
  GLTextureRecord* BeginTextureUpload(TextureId texture, int32_t kind);
  // Uploads every face or layer and level (converted or decompressed where the context needs it);
  // the bytes uploaded in the upload format.
  int64_t UploadTextureImages(GLTextureRecord& record, int32_t format, const uint8_t* data, uint64_t bytesPerFace,
                              int32_t width, int32_t height, int32_t depth, int32_t mipCount, int32_t colorSpace);

  // Vertex and index buffers.
  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_BUFFER_OPERATIONS)
  // The OpenGL buffer name; 0 for null or a buffer without storage.
  uint32_t GetBufferNativeHandle(const DeviceBuffer* buffer) const;

  // Compute buffers, counters, random-write targets and GPU-driven work; the constant buffers of
  // compute programs live by the ids of the constant buffers below in their cells.
  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_COMPUTE_RESOURCE_OPERATIONS)
  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_COMPUTE_BUFFER_OPERATIONS)
  void* GetNativeBuffer(int32_t computeBufferId) override;
  ENGINE_RENDER_DEVICE_OVERRIDES(ENGINE_RENDER_DEVICE_COMPUTE_DISPATCH_OPERATIONS)
  // A compute program linked from size bytes of source, its name in the cell; null without
  // compute shaders or when it does not build (a failed link is reported).
  DeviceHandleCell* CreateComputeProgram(DeviceHandleCell* cell, const void* data, int32_t size) override;
  // Reflects the kernel's program into its description; a non-zero device flag only updates the
  // units and bindings of the lists the kernel already has.
  void ResolveComputeKernel(DeviceHandleCell* program, ComputeKernel* kernel,
                            DynamicArray<ComputeConstantBuffer, 8>* constantBuffers,
                            DynamicArray<ComputeUniformEntry, 4>* uniformEntries, uint8_t deviceFlag) override;
  void DestroyComputeProgram(DeviceHandleCell* cell) override;
  // The kernel's program for the next dispatch (dispatches name their program as well).
  void SetComputeProgram(DeviceHandleCell* program) override;
  // A uniform entry of the program's reflection: words 1 to 5 are the value's type, location, count,
  // rows and columns.
  void SetComputeUniform(DeviceHandleCell* program, const ComputeUniformEntry* entry, int32_t size,
                         const void* data) override;
  // The constant buffers of compute programs, by the ids of the constant buffers below in their cells.
  void SetComputeConstantBuffers(int32_t count, DeviceHandleCell* const* cells, uint32_t dirtyMask, int32_t dataSize,
                                 const void* data, const int32_t* sizes, const int32_t* offsets,
                                 const int32_t* bindPoints) override;
  // Binds the kernel's tables: read buffers as storage buffers at their binding, textures at their
  // unit, outputs as images (bit 31) or storage buffers.
  void SetComputeResources(const ComputeResourceTables* tables) override;
  ComputeBufferRecord* FindComputeBuffer(int32_t id);
  // Binds the buffer as storage buffer binding (none for kNoComputeBinding) and, with a counter
  // binding and offset, its counter in the shared store.
  void BindComputeBuffer(int32_t id, int32_t binding, int32_t counterBinding, int32_t counterOffset, bool markUsed,
                         bool writes);
  void BindComputeResources(const GLComputeResources& resources);
  void DispatchComputeProgram(GLuint program, uint32_t x, uint32_t y, uint32_t z);
  void DispatchComputeProgramIndirect(GLuint program, int32_t argumentsId, int32_t offset);
  // Before a draw: binds the random-write targets (buffers only below the program's write count,
  // with its counter pairs) and flushes the barriers.
  void BindRandomWriteTargets(int32_t programWriteCount, const int32_t* counterPairs);
  // Constant buffers of compute work: ids 0 without compute shaders.
  void CreateConstantBuffers(int32_t count, const int32_t* sizes, int32_t* idsOut);
  void DestroyConstantBuffers(int32_t count, int32_t* ids);
  void SetConstantBuffers(int32_t count, const int32_t* ids, uint32_t dirtyMask, int32_t dataOffset,
                          const int32_t* sizes, const uint8_t* const* datas, const int32_t* bindings);
  GLPooledBuffer* GetCounterStore() const { return counterBuffer; }

 private:
  void ApplyFrontFace();
  bool CanCopyTextures(const GLTextureRecord* source, const GLTextureRecord* destination);
  // The read-back from the framebuffer bound for reading into the target rectangle of the image.
  bool ReadBoundPixels(ImageView* destination, ImageView& target, int32_t x, int32_t y, int32_t width, int32_t height);
  // Commits and binds the drawn target for reading; the resolved copy it read through, to destroy
  // after the read, or null.
  RenderSurface* BindActiveTargetForReading();
  bool CopyIntoTexture(GLTextureRecord& record, RenderSurface* destination, GLObjectPair source, int32_t sourceSamples,
                       int32_t sourceRow, int32_t destinationRow, int32_t x, int32_t y, int32_t width, int32_t height);
  // The check, then the copy record's names and kinds.
  bool PrepareCopy(TextureId sourceId, TextureId destinationId, GLTextureCopy& copy, const GLTextureRecord** source,
                   const GLTextureRecord** destination);
  void CommitTargets();
  bool HasComputeShaders() const;
  bool InitSurfaceSharing(RenderSurface* surface, int32_t row);
  void AllocateSurfaceStorage(RenderSurface* surface);
  bool CheckUploadSize(int32_t dataSize, uint64_t needed, int32_t texture);
  void SetRandomWriteSlot(int32_t slot, int32_t texture, int32_t buffer);
  void ReleaseComputeObjects();

  GLContextObjectTable* contextObjects = nullptr;
  GLApi api;
  bool wireframe_ = false;
  GLDeviceStateCache stateCache;
  GLSharedMaps sharedMaps;
  GLPooledBuffer* counterBuffer = nullptr;
  GLPendingMips pendingMipSurfaces;
  MonitorOutputs displayOutputs;
  const GLDeviceContextLayer* layer_;
  bool ready_ = false;
  bool scissorOn_ = false;
  RectInt viewport_ = {0, 0, 0, 0};
  RectInt scissor_ = {0, 0, 0, 0};
  GLSkinning skinning{*this};
  std::map<int32_t, ComputeBufferRecord*> computeBuffers;
  ComputeBufferRecord* counterSlotOwners[kGLCounterSlotCount] = {};
  std::map<int32_t, GLPooledBuffer*> constantBuffers;
  GLSLGpuProgram* currentProgram_ = nullptr;
  GpuProgramParameters* currentParameters_ = nullptr;
  const ShaderValueSheet* currentValues_ = nullptr;
  DynamicArray<uint8_t> valueStream_;
  bool reportedTopologyMismatch_ = false;
  bool srgbWriteRequested_ = false;
  bool frontFaceFlip_ = false;
  const RasterState* requestedRaster_ = nullptr;
  bool srgbWriteApplied_ = false;
  bool linearTargets_ = false;
  GLContextRecord* activeRecord_ = nullptr;
};

// Surface flag bit 6: the surface gets no storage of its own.
bool SurfaceHasNoStorage(const RenderSurface* surface);
// Whether glCopyTexSubImage2D can copy between the two format rows on this context.
bool IsCopyTexImageCompatible(const GLApi& api, int32_t sourceRow, int32_t destinationRow);
// The device that last initialised (null when none lives).
OpenGLRenderDevice* GetOpenGLDevice();
// The device for a renderer kind (8, 11 or 17), or null so that the device layer falls back.
OpenGLRenderDevice* CreateOpenGLDevice(int32_t kind);
// The process-wide requested level of the last Initialize.
int32_t GetRequestedGLLevel();
