// The OpenGL device: creation, initialisation, context switches, shutdown and the operations of the
// one list it overrides.
#include "graphics/gl/gl_render_device.h"

#include <algorithm>
#include <cstring>

#include "app/plugins/native_plugin_loader.h"
#include "app/window/display_manager.h"
#include "app/window/gl_context.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/system/command_line.h"
#include "graphics/device/device_resource_events.h"
#include "graphics/device/device_selection.h"
#include "graphics/device/geometry/dynamic_vertex_buffer.h"
#include "graphics/device/texture_handle_map.h"
#include "graphics/gl/gl_buffer_pool.h"
#include "graphics/gl/gl_capabilities.h"
#include "graphics/gl/glsl_gpu_program.h"
#include "graphics/device/programs/gpu_programs.h"
#include "platform/gl/os_gl.h"

namespace {

// The level asked for in the last Initialize, stored before the context is made; the level
// obtained can differ.
int32_t gRequestedLevel = 0;
// Null selects kWindowLayer. It is read only by the device's constructor, so replacing it does not
// affect a device that already exists.
const GLDeviceContextLayer* gLayer = nullptr;
// Does not own the device. Set by Initialize once the API is ready and cleared by that device's
// destructor.
OpenGLRenderDevice* gDevice = nullptr;

// The option that selects the second table of level names.
constexpr const char* kGLLevelNamesOption = "gl-level-names";

GLContextHandle RecordHandle(const GLContextRecord* record) {
  return record != nullptr ? reinterpret_cast<GLContextHandle>(record->context) : kNoGLContext;
}

void ReleaseCurrentContext() { GetOsGLDriverOps().makeCurrent(nullptr, nullptr); }

// The driver's display is opened with the first device (on the window's X display when there is
// one, else surfaceless) and closed with the device's master context.
int32_t OpenDisplayAndCreateMasterContext(int32_t level) {
  if (!OpenOsGL(OsGLPlatform::kAutomatic)) {
    ENGINE_ERROR("OpenGL: the driver's display could not be opened (driver error 0x%x)", GetOsGLError());
    return 0;
  }
  const int32_t reached = CreateMasterContext(level);
  // Without a context no device will come to close the display later, so it is closed here.
  if (reached == 0) CloseOsGL();
  return reached;
}

// The context goes first, as it has to be destroyed while its display is still open.
void DestroyMasterContextAndCloseDisplay() {
  DestroyMasterContext();
  CloseOsGL();
}

const GLDeviceContextLayer kWindowLayer = {
    &OpenDisplayAndCreateMasterContext, &GetMasterContext, &SetCurrentWindowContext, &MakeContextCurrent,
    &DestroyMasterContextAndCloseDisplay, &RecordHandle, &ReleaseCurrentContext,
};

// The window layer's notices reach the device that draws through its contexts.
void NoticeContext(GLContextRecord* record) {
  // Null when no device is registered; the notice is then dropped.
  if (gDevice != nullptr) gDevice->SetActiveContext(record);
}

void NoticeContextGone(GLContextRecord* record) {
  if (gDevice != nullptr) gDevice->ForgetContext(record);
}

GLFramebufferCache* CurrentCache() { return gDevice != nullptr ? gDevice->GetFramebufferCache() : nullptr; }

// Levels run from 1 to 12: 1 is the legacy kind, 2 to 4 are embedded and 5 to 12 desktop core.
bool IsDesktopLevel(int32_t level) { return level >= 5 && level <= 12; }

}  // namespace

const GLDeviceContextLayer& GetWindowGLContextLayer() { return kWindowLayer; }
OpenGLRenderDevice* GetOpenGLDevice() { return gDevice; }
// Tests replace the context layer here; `game` uses the window layer's.
void SetGLDeviceContextLayer(const GLDeviceContextLayer* layer) { gLayer = layer; }
int32_t GetRequestedGLLevel() { return gRequestedLevel; }

// Gives 0 for a level outside 1 to 12, which Initialize takes as a reason to keep the renderer
// kind it has.
int32_t GetRendererKindForGLLevel(int32_t level) {
  if (level == 1) return kRendererOpenGLLegacy;
  if (level >= 2 && level <= 4) return kRendererOpenGLEmbedded;
  if (IsDesktopLevel(level)) return kRendererOpenGLCore;
  return 0;
}

// The highest level of each kind: 1, 4 and 12. An unknown kind gives 0.
int32_t GetDefaultGLLevelForKind(int32_t kind) {
  switch (kind) {
    case kRendererOpenGLLegacy: return 1;
    case kRendererOpenGLEmbedded: return 4;
    case kRendererOpenGLCore: return 12;
    default: return 0;
  }
}

const char* GetGLLevelDisplayName(int32_t level) {
  static const char* const kNames[12] = {"ES 2.0", "ES 3.0", "ES 3.1", "ES 3.2", "3.2", "3.3",
                                         "4.0",    "4.1",    "4.2",    "4.3",    "4.4", "4.5"};
  static const char* const kLongNames[12] = {
      "OpenGL ES 2.0", "OpenGL ES 3.0", "OpenGL ES 3.1", "OpenGL ES 3.2", "OpenGL 3.2 core", "OpenGL 3.3 core",
      "OpenGL 4.0 core", "OpenGL 4.1 core", "OpenGL 4.2 core", "OpenGL 4.3 core", "OpenGL 4.4 core",
      "OpenGL 4.5 core"};
  if (level < 1 || level > 12) return "no context level";
  // Levels count from 1 and the tables from 0: level 5 reads slot 4, "3.2" or "OpenGL 3.2 core".
  return HasCommandLineOption(kGLLevelNamesOption) ? kLongNames[level - 1] : kNames[level - 1];
}

// The layer is fixed here for the device's lifetime, so the context is made and destroyed through
// the same one.
OpenGLRenderDevice::OpenGLRenderDevice() : layer_(gLayer != nullptr ? gLayer : &kWindowLayer) {}

// Order matters throughout: the context must be current before the API is initialised, and the API
// and context table must be ready before the device registers itself and the window layer's
// notices can reach it. Failures return false at the point reached; CreateOpenGLDevice then
// deletes the device.
bool OpenGLRenderDevice::Initialize(int32_t level) {
  gRequestedLevel = level;
  const int32_t obtained = layer_->createMainContext(level);
  if (obtained == 0) return false;
  GLContextRecord* main = layer_->getMainContext();
  if (main == nullptr) return false;
  // The layer's record and the driver's current context are set separately, and both must name the
  // main context.
  layer_->setCurrentRecord(main);
  layer_->makeCurrent(main, true);
  SetGLDeviceStateCache(&stateCache);
  if (const int32_t kind = GetRendererKindForGLLevel(obtained); kind != 0) rendererKind = kind;
  contextObjects = new (std::nothrow) GLContextObjectTable();
  if (contextObjects == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Out of memory for the OpenGL context table");
    return false;
  }
  int32_t settled = obtained;
  // The level goes in as obtained and may come back changed, so the code below uses settled.
  if (!api.Initialize(&settled)) return false;
  // What the binder needs of the driver, from the settled level.
  GLCapabilities& gl = api.GetGLCapabilitiesRecord();
  // Level 1 is ES 2.0, where a framebuffer attachment has to be mip level 0.
  gl.glRenderToMipLevels = settled != 1;
  gl.glHasInvalidateFramebuffer = api.glInvalidateFramebuffer != nullptr;
  // For mobile GPUs exactly one of the two load flags is set: invalidate where the driver has the
  // call, else clear. For others both stay false.
  gl.glInvalidateOnLoad = gl.isMobileGpuVendor && gl.glHasInvalidateFramebuffer;
  gl.glClearOnLoad = gl.isMobileGpuVendor && !gl.glHasInvalidateFramebuffer;
  api.SetMatrixDirtyBits(&stateCache.dirtyBits);
  stateCache.api = &api;
  // Must precede the notices below, since their handlers find the device through this pointer.
  gDevice = this;
  // All three kinds share one factory, so the program factory does not depend on the kind that was
  // settled.
  for (int32_t kind : {kRendererOpenGLLegacy, kRendererOpenGLEmbedded, kRendererOpenGLCore}) {
    SetGpuProgramFactory(kind, &CreateGLSLProgramForType);
  }
  SetGLContextNotice(&NoticeContext);
  SetGLContextGoneNotice(&NoticeContextGone);
  SetGLBufferSwapNotice(&TickGLBufferPool);
  SetBackendFramebufferCacheSource(&CurrentCache);
  // Needs the context table and the initialised API; it selects the main context's own objects,
  // which GetFramebufferCache returns from then on.
  SetActiveContext(main);
  LogFormatted("OpenGL device: %s %d.%d, context level %s, context %p\n", settled <= 4 ? "OpenGL ES" : "OpenGL",
               gl.glMajorVersion, gl.glMinorVersion, GetGLLevelDisplayName(settled),
               reinterpret_cast<void*>(api.QueryCurrentContext()));
  stateCache.Initialize(&api);
  // Follows the state cache's initialisation and reapplies framebuffer, vertex array and front
  // face, so that cache and driver start out equal.
  InvalidateState();
  ready_ = true;
  depthBias = 0.0f;
  slopeDepthBias = 0.0f;
  counterBuffer = nullptr;
  // Event 0 announces the device; the destructor sends event 1 for the same renderer kind.
  NotifyGraphicsDeviceEvent(nullptr, rendererKind, 0);
  displayOutputs.Resize();
  return true;
}

// Releases GL objects while the main context is current, then the context itself, then the global
// pointers to members of this object. It also runs after a failed Initialize: without a context
// table, live is false and the GL releases are skipped.
OpenGLRenderDevice::~OpenGLRenderDevice() {
  if (layer_->getMainContext() != nullptr && contextObjects != nullptr) {
    GLContextRecord* main = layer_->getMainContext();
    layer_->setCurrentRecord(main);
    layer_->makeCurrent(main, true);
    // Makes the main context's entry the table's current one, so the releases below work on the
    // objects of the context that is current in the driver.
    contextObjects->Select(api, layer_->contextHandle(main));
  }
  displayOutputs.Clear();
  NotifyGraphicsDeviceEvent(nullptr, rendererKind, 1);
  const bool live = contextObjects != nullptr;
  if (live) {
    ReleaseCommonResources();
    ReleaseComputeObjects();
    skinning.ReleaseSkinningPrograms();
    stateCache.uniformStaging.Clear();
    DestroyDynamicVertexBuffer();
    DestroyGLBufferPool();
  }
  sharedMaps.ClearRegisteredObjectMap();
  // The sampler calls exist only where the driver has sampler objects.
  if (live && api.GetGLCapabilitiesRecord().glHasSamplerObjects) {
    for (GLuint& sampler : stateCache.textureStages.samplers) {
      if (sampler != 0) api.DeleteSampler(&sampler);
    }
  }
  if (live) {
    // Each context has its own blit program, released while the table still holds the entries.
    for (auto& entry : contextObjects->GetEntries()) entry.second->framebuffers.GetBlitProgram().Release(&api);
  }
  delete contextObjects;
  // From here on GetFramebufferCache returns null, so a late call finds no cache instead of a
  // deleted one.
  contextObjects = nullptr;
  if (live) {
    // Whatever is still counted here was never released: the master context takes it with it.
    const GLApi::LiveObjectCounts counts = api.GetLiveObjectCounts();
    LogFormatted("OpenGL device: live objects before the context goes: %zu textures, %zu buffers, %zu programs, "
                 "%zu framebuffers\n",
                 counts.textures, counts.buffers, counts.programs, counts.framebuffers);
  }
  // The notices go before the context is destroyed, so its destruction cannot call back into this
  // object. A device that never registered leaves another's registration alone.
  if (gDevice == this) {
    gDevice = nullptr;
    SetGLContextNotice(nullptr);
    SetGLContextGoneNotice(nullptr);
    SetGLBufferSwapNotice(nullptr);
    SetBackendFramebufferCacheSource(nullptr);
  }
  if (live) {
    layer_->destroyMainContext();
    api.ReleaseOwnedObjects();
  }
  displayOutputs.Free();
  // Compared first, because the global pointers may by now belong to another device.
  if (GetGLDeviceStateCache() == &stateCache) SetGLDeviceStateCache(nullptr);
  if (GetActiveGLApi() == &api) SetActiveGLApi(nullptr);
}

// Null without a context table or a current entry, which is why the callers here test the result
// before use.
GLFramebufferCache* OpenGLRenderDevice::GetFramebufferCache() {
  GLContextObjects* current = contextObjects != nullptr ? contextObjects->GetCurrent() : nullptr;
  return current != nullptr ? &current->framebuffers : nullptr;
}

// Switches the device to another context: driver first, then that context's objects, then the
// state cache, and last the work that needs all of these.
void OpenGLRenderDevice::SetActiveContext(GLContextRecord* record) {
  if (contextObjects == nullptr || record == nullptr) return;
  activeRecord_ = record;
  const GLContextHandle handle = layer_->contextHandle(record);
  // Skips the switch when the driver already has this context, as a redundant one can be costly.
  if (handle != api.QueryCurrentContext()) layer_->makeCurrent(record, true);
  GLContextObjects* objects = contextObjects->Select(api, handle);
  if (objects == nullptr) return;
  // Each context's framebuffer cache points at the device's one list of surfaces waiting for mip
  // levels, so the list survives a switch.
  objects->framebuffers.pendingMips = &pendingMipSurfaces;
  // The context's own vertex array stays bound: a core context draws nothing without one. Texture
  // bindings belong to each context, so none the cache remembers is taken as bound in this one.
  const GLObjectPair framebuffer = objects->framebuffers.GetBackBufferFramebuffer();
  const GLObjectPair vertexArray = objects->vertexArray;
  stateCache.ResetDeviceState(false, &framebuffer, &vertexArray);
  // The reset turned sRGB writes off in the driver; a flag left true would make ApplySrgbWrite
  // skip turning them on again.
  srgbWriteApplied_ = false;
  pendingMipSurfaces.Generate(api);
  // Comes after the reset, which would otherwise undo what is activated here.
  objects->framebuffers.ActivateForContext(&backBufferColor, &backBufferDepth);
  if (DisplayManager* display = GetDisplayManager()) {
    objects->framebuffers.RefreshWindowSize(display->GetWidth(), display->GetHeight());
  }
}

// Removes the table entry of a context that is going away, and drops activeRecord_ if it names the
// same record, so that it does not dangle.
void OpenGLRenderDevice::ForgetContext(GLContextRecord* record) {
  if (contextObjects == nullptr || record == nullptr) return;
  contextObjects->Forget(api, layer_->contextHandle(record));
  if (activeRecord_ == record) activeRecord_ = nullptr;
}

// Brings the driver, the state cache and the device's own flags back to one known state. The flags
// must be reset along with the driver, because later setters skip calls when a flag seems right
// already.
void OpenGLRenderDevice::InvalidateState() {
  GLContextObjects* current = contextObjects != nullptr ? contextObjects->GetCurrent() : nullptr;
  if (current != nullptr) {
    const GLObjectPair framebuffer = current->framebuffers.GetBackBufferFramebuffer();
    const GLObjectPair vertexArray = current->vertexArray;
    stateCache.ResetDeviceState(false, &framebuffer, &vertexArray);
    // The reset bound the back buffer's framebuffer, so the cache has to put its own targets back.
    current->framebuffers.ReapplyAfterReset();
  } else {
    stateCache.ResetDeviceState(false, nullptr, nullptr);
  }
  scissorOn_ = false;
  // The reset switched sRGB writes off and made clockwise faces front.
  srgbWriteApplied_ = false;
  InvalidateStateCache();
  stateCache.dirtyBits |= 7;
  // The flip flags survive the reset, so the winding is worked out from them again.
  ApplyFrontFace();
  // Forgets the raster state from before the reset, so SetForcedCullMode does not bring it back.
  requestedRaster_ = nullptr;
}

// Rebuilds the device's GL resources after a context loss: listeners release theirs first, then
// buffers, pool and context objects go, and listeners rebuild only once the state is valid again.
void OpenGLRenderDevice::RecreateResources() {
  GraphicsReleaseList().InvokeAll();
  // The buffers give their pooled buffers back first, so that the pool forgets them all with the
  // lost context.
  ReleaseAllBuffers();
  if (GLBufferPool* pool = GetGLBufferPool()) pool->ReleaseAll(false);
  DestroyDynamicVertexBuffer();
  GetDynamicVertexBuffer();
  if (contextObjects != nullptr) contextObjects->ResetAll(api);
  // Must follow ResetAll, because it reads the framebuffer and vertex array of the current
  // context's entry.
  InvalidateState();
  GraphicsRebuildList().InvokeAll();
}

// Fails only without a main context; a missing framebuffer cache or display just skips the size
// refresh.
bool OpenGLRenderDevice::RestoreMainContextState() {
  if (layer_->getMainContext() == nullptr) return false;
  InvalidateState();
  GLFramebufferCache* cache = GetFramebufferCache();
  DisplayManager* display = GetDisplayManager();
  if (cache != nullptr && display != nullptr) cache->RefreshWindowSize(display->GetWidth(), display->GetHeight());
  return true;
}

void OpenGLRenderDevice::BeginFrame() {
  RenderDevice::BeginFrame();
  // Each frame starts on the back buffer, whatever target the previous one ended with.
  if (GLFramebufferCache* cache = GetFramebufferCache()) cache->SelectTarget(kGLTargetBackBuffer, true);
}

namespace {
// The alpha the window holds when a frame is presented, where the driver asks for it to be set.
constexpr float kGLPresentAlpha = 1.0f;
}  // namespace

void OpenGLRenderDevice::PresentFrame(const int32_t*) {
  if (api.GetGLCapabilitiesRecord().glClearAlphaBeforePresent) {
    // Compositors that read the window's alpha see an opaque frame whatever the frame left there.
    if (GLFramebufferCache* cache = GetFramebufferCache()) cache->SelectTarget(kGLTargetBackBuffer, true);
    const float opaque[4] = {0.0f, 0.0f, 0.0f, kGLPresentAlpha};
    api.Clear(kGLClearColor, opaque, true, 1.0f, 0);
  }
  // Secondary outputs are presented before the current context's own buffers are swapped.
  displayOutputs.Present(*this);
  PresentCurrentContext();
}

// Index order is that of the array: 0 notSupported, 1 built, 2 linked, then 3 geometry, 4 hull and
// 5 domain. No current program or an index outside 0 to 5 gives false.
bool OpenGLRenderDevice::GetProgramFlag(int32_t index) const {
  const GLSLGpuProgram* program = currentProgram_;
  if (program == nullptr) return false;
  const uint8_t flags[] = {program->notSupported,     program->built,         program->linked,
                           program->hasGeometryStage, program->hasHullStage, program->hasDomainStage};
  if (index < 0 || index >= static_cast<int32_t>(sizeof(flags))) return false;
  return flags[index] != 0;
}

DynamicVertexBuffer* OpenGLRenderDevice::CreateDynamicVertexBuffer() {
  // Where ranges map, one ring of 1 MiB serves every chunk; else each chunk gets its own buffer.
  constexpr int32_t kMappedRingBytes = 1 << 20;
  DynamicVertexBuffer* buffer =
      api.GetGLCapabilitiesRecord().glUseMappedDynamicBuffers
          ? NewDeviceDynamicVertexBuffer(this, kDynamicBufferRing, kMappedRingBytes, kMappedRingBytes)
          : NewDeviceDynamicVertexBuffer(this, kDynamicBufferPerChunk, 0, 0);
  if (buffer == nullptr) ENGINE_REPORT(kReportMemoryError, "Out of memory for the OpenGL dynamic vertex buffer");
  return buffer;
}

void OpenGLRenderDevice::EndFrame() {
  // Runs before the base class ends the frame, while the framebuffer cache still describes this
  // frame's targets.
  if (GLFramebufferCache* cache = GetFramebufferCache()) cache->DiscardWindowDepth();
  if (api.GetGLCapabilitiesRecord().glResetFrameFlag) SetGLFrameFlag(false);
  RenderDevice::EndFrame();
  // Layouts made during the frame become lock-free lookups for the next one.
  sharedMaps.PublishPending();
}

void OpenGLRenderDevice::CommitTargets() {
  if (GLFramebufferCache* cache = GetFramebufferCache()) cache->CommitRenderTargets();
}

void OpenGLRenderDevice::Clear(uint32_t flags, const float* color, float depth, int32_t stencil) {
  static const float kBlack[4] = {0, 0, 0, 0};
  GLFramebufferCache* cache = GetFramebufferCache();
  // Without a framebuffer cache there is no target to clear, so the scissor is left untouched as
  // well.
  if (cache == nullptr) return;
  // glClear ignores the viewport but keeps to the scissor: a clear of part of the target (a camera
  // with a viewport rectangle) is cut to the viewport, within the scissor already set.
  RectInt viewport{};
  GetViewport(&viewport);
  const bool partial = viewport.x != 0 || viewport.y != 0 || viewport.width != GetActiveTargetWidth() ||
                       viewport.height != GetActiveTargetHeight();
  const bool scissorWasOn = scissorOn_;
  // A copy, because SetScissorRect below overwrites scissor_.
  const RectInt previousScissor = scissor_;
  if (partial) {
    RectInt area = viewport;
    if (scissorWasOn) {
      // Intersects by far edges. A viewport of 800 x 600 at the origin and a scissor of 200 x 200
      // at (700, 500) give right 800, top 600 and an area of 100 x 100 at (700, 500).
      const int32_t right = std::min(area.x + area.width, previousScissor.x + previousScissor.width);
      const int32_t top = std::min(area.y + area.height, previousScissor.y + previousScissor.height);
      area.x = std::max(area.x, previousScissor.x);
      area.y = std::max(area.y, previousScissor.y);
      // Rectangles that do not meet would give a negative size, which glScissor rejects; zero
      // clears nothing.
      area.width = std::max(right - area.x, 0);
      area.height = std::max(top - area.y, 0);
    }
    SetScissorRect(area);
  }
  cache->RequestClear(flags, color != nullptr ? color : kBlack, depth, stencil);
  // Restores what was there before, so the caller sees no change of scissor after the clear.
  if (partial) {
    if (scissorWasOn) {
      SetScissorRect(previousScissor);
    } else {
      DisableScissor();
    }
  }
}

// State objects: the device layer's record sits at the start of each GL object.
const BlendState* OpenGLRenderDevice::CreateBlendState(const BlendStateDesc* desc) {
  // The state cache looks up or makes the GL state and keeps hold of it. A null description or a
  // failed lookup gives null, which SetBlendState ignores.
  const GLBlendState* state = desc != nullptr ? stateCache.GetBlendState(*desc) : nullptr;
  return state != nullptr ? &state->record : nullptr;
}
const DepthState* OpenGLRenderDevice::CreateDepthState(const DepthStateDesc* desc) {
  const GLDepthState* state = desc != nullptr ? stateCache.GetDepthState(*desc) : nullptr;
  return state != nullptr ? &state->record : nullptr;
}
const StencilState* OpenGLRenderDevice::CreateStencilState(const StencilStateDesc* desc) {
  const GLStencilState* state = desc != nullptr ? stateCache.GetStencilState(*desc) : nullptr;
  return state != nullptr ? &state->record : nullptr;
}
const RasterState* OpenGLRenderDevice::CreateRasterState(const RasterStateDesc* desc) {
  const GLRasterState* state = desc != nullptr ? stateCache.GetRasterState(*desc) : nullptr;
  return state != nullptr ? &state->record : nullptr;
}
void OpenGLRenderDevice::SetBlendState(const BlendState* state) {
  // backendHandle leads from the device layer's record back to the GL state that contains it.
  if (state != nullptr) stateCache.SetBlendState(static_cast<const GLBlendState*>(state->backendHandle));
}
void OpenGLRenderDevice::SetRasterState(const RasterState* state) {
  if (state == nullptr) return;
  // Remembered so that SetForcedCullMode can apply the same state again with another cull mode.
  requestedRaster_ = state;
  // Set before the raster state is applied, so that the current depth biases and forced cull mode
  // take part in this call.
  stateCache.overrides = {depthBias, slopeDepthBias, forcedCullMode};
  stateCache.SetRasterState(static_cast<const GLRasterState*>(state->backendHandle));
}
void OpenGLRenderDevice::SetDepthState(const DepthState* state) {
  if (state != nullptr) stateCache.SetDepthState(static_cast<const GLDepthState*>(state->backendHandle));
}
void OpenGLRenderDevice::SetStencilState(const StencilState* state, int32_t stencilRef) {
  if (state != nullptr) stateCache.SetStencilState(static_cast<const GLStencilState*>(state->backendHandle), stencilRef);
}

// Clockwise faces are front unless exactly one of the two culling flags or the inverted
// projection (drawing into a flipped target mirrors the picture vertically) turns them.
void OpenGLRenderDevice::ApplyFrontFace() {
  // With no flag set, (false == false) != false is true and gives GL_CW. One culling flag makes it
  // false, GL_CCW; both cancel out to GL_CW. The inverted projection reverses each of these
  // results.
  api.glFrontFace((frontFaceFlip_ == invertCulling) != invertProjection ? GL_CW : GL_CCW);
}
void OpenGLRenderDevice::SetInvertCulling(bool invert) {
  if (invert == invertCulling) return;
  RenderDevice::SetInvertCulling(invert);
  // Runs after the base call, because ApplyFrontFace reads the flag from the base class.
  ApplyFrontFace();
}
void OpenGLRenderDevice::SetObjectInvertCulling(bool invert) {
  if (invert == frontFaceFlip_) return;
  // Kept apart from invertCulling, so a flip for one object can be combined with the general one
  // and taken back without losing it.
  frontFaceFlip_ = invert;
  ApplyFrontFace();
}
void OpenGLRenderDevice::SetInvertProjectionMatrix(bool invert) {
  if (invert == invertProjection) return;
  RenderDevice::SetInvertProjectionMatrix(invert);
  ApplyFrontFace();
}
void OpenGLRenderDevice::SetForcedCullMode(int32_t mode) {
  if (mode == forcedCullMode) return;
  RenderDevice::SetForcedCullMode(mode);
  // The cull mode is part of the applied raster state, so a new mode takes effect only when that
  // state is set again; before the first one there is nothing to repeat.
  if (requestedRaster_ != nullptr) SetRasterState(requestedRaster_);
}

int32_t OpenGLRenderDevice::GetDefaultColorFormat() { return api.GetGLCapabilitiesRecord().glBackBufferFormatCode; }
int32_t OpenGLRenderDevice::GetDefaultHDRFormat() {
  // Render-texture format 2 is the half-float colour format.
  return api.GetCapabilities().IsRenderTextureFormatSupported(2) ? 2 : GetDefaultColorFormat();
}

void OpenGLRenderDevice::SetBufferName(DeviceBuffer* buffer, const char* name) {
  const GLuint handle = GetBufferNativeHandle(buffer);
  // Object kind 0 is a buffer; a negative length reads the label up to its end (0 would be empty).
  if (handle != 0 && name != nullptr) api.SetObjectLabel(0, handle, -1, name);
}

void OpenGLRenderDevice::SetViewport(const RectInt& rect) {
  // Kept as the answer of GetViewport for the time when no framebuffer cache exists.
  viewport_ = rect;
  if (GLFramebufferCache* cache = GetFramebufferCache()) cache->SetViewportRect(rect);
}
RectInt* OpenGLRenderDevice::GetViewport(RectInt* out) {
  if (out != nullptr) {
    GLFramebufferCache* cache = GetFramebufferCache();
    *out = cache != nullptr ? cache->GetViewportRect() : viewport_;
  }
  return out;
}
void OpenGLRenderDevice::SetScissorRect(const RectInt& rect) {
  // Stored together with scissorOn_, because Clear reads both to restore the scissor after a
  // partial clear.
  scissor_ = rect;
  scissorOn_ = true;
  api.EnableCapability(kGLScissorTest);
  if (GLFramebufferCache* cache = GetFramebufferCache()) cache->SetScissorRect(rect);
}
void OpenGLRenderDevice::DisableScissor() {
  // Only the switch changes: scissor_ keeps its rectangle, so GetScissorRect still returns the
  // last one set.
  scissorOn_ = false;
  api.DisableCapability(kGLScissorTest);
}
bool OpenGLRenderDevice::IsScissorEnabled() { return scissorOn_; }
RectInt* OpenGLRenderDevice::GetScissorRect(RectInt* out) {
  if (out != nullptr) *out = scissor_;
  return out;
}

void* OpenGLRenderDevice::CreateVertexLayout(const VertexLayoutDesc* desc) {
  // The description is the 32-byte layout of eight channel records.
  return desc != nullptr ? sharedMaps.GetOrCreate(*desc) : nullptr;
}

void OpenGLRenderDevice::ApplyRenderTargets(const RenderTargetSetup* setup) {
  GLFramebufferCache* cache = GetFramebufferCache();
  if (setup == nullptr || cache == nullptr) return;
  // The same framebuffer again is no change, unless the set asks for its read-only depth, which is
  // requested and committed at once.
  const bool commitNow = (setup->flags & kRenderTargetReadOnlyDepth) != 0;
  // Compares framebuffer keys instead of whole setups, so a setup that leads to the same
  // framebuffer costs no change and is not counted in the statistics.
  if (!commitNow && FramebufferKey(*setup).fields == FramebufferKey(cache->GetRequestedSet()).fields) return;
  ++currentStatistics.renderTargetChanges;
  cache->SetRenderTargets(*setup);
  if (commitNow) cache->CommitRenderTargets();
  if (api.GetGLCapabilitiesRecord().glLinearTargetsDisableSrgb) {
    // Linear targets: no colour surface wants sRGB and colour 0 is not the window's.
    const RenderTargetSetup& set = *setup;
    // An empty first colour slot counts as linear. The loop then needs just one sRGB surface in
    // any slot to make the whole set non-linear.
    bool linear = set.color[0] == nullptr || set.color[0]->backBuffer == 0;
    for (int32_t i = 0; i < set.colorCount && i < kMaxColorSurfaces; ++i) {
      if (set.color[i] != nullptr && (set.color[i]->flags & kRenderSurfaceSrgb) != 0) linear = false;
    }
    linearTargets_ = linear;
    // The request has not changed but the targets have, so the wanted state is worked out again.
    ApplySrgbWrite();
  }
}

void OpenGLRenderDevice::ApplySrgbWrite() {
  const GLCapabilities& gl = api.GetGLCapabilitiesRecord();
  if (!gl.hasSrgbTextures) return;
  // The request stays stored while linear targets suppress it, so sRGB writes return with the next
  // suitable target without a new SetSRGBWrite.
  const bool wanted = srgbWriteRequested_ && !(gl.glLinearTargetsDisableSrgb && linearTargets_);
  if (wanted == srgbWriteApplied_) return;
  // Without the framebuffer switch there is nothing to call, but the state is still recorded
  // below, so the early return keeps working.
  if (gl.glHasFramebufferSrgb) {
    if (wanted) {
      api.EnableCapability(kGLFramebufferSrgb);
    } else {
      api.DisableCapability(kGLFramebufferSrgb);
    }
  }
  srgbWriteApplied_ = wanted;
}

void OpenGLRenderDevice::SetSRGBWrite(bool enable) {
  srgbWriteRequested_ = enable;
  ApplySrgbWrite();
}

void OpenGLRenderDevice::SetWireframe(bool enable) {
  wireframe_ = enable;
  api.SetWireframe(enable);
}

bool OpenGLRenderDevice::GetSRGBWrite() {
  const GLCapabilities& gl = api.GetGLCapabilitiesRecord();
  // Answers with what was requested, not what is applied: it stays true while linear targets hold
  // sRGB writes off.
  return gl.hasSrgbTextures && gl.glHasFramebufferSrgb && srgbWriteRequested_;
}

// Reads the requested set, which may not have been committed to the driver yet. An index out of
// range or a missing cache gives a null surface.
RenderSurface** OpenGLRenderDevice::GetActiveColorSurface(RenderSurface** out, int32_t index) {
  if (out == nullptr) return out;
  GLFramebufferCache* cache = GetFramebufferCache();
  *out = cache != nullptr && index >= 0 && index < kMaxColorSurfaces ? cache->GetRequestedSet().color[index] : nullptr;
  return out;
}
RenderSurface** OpenGLRenderDevice::GetActiveDepthSurface(RenderSurface** out) {
  if (out == nullptr) return out;
  GLFramebufferCache* cache = GetFramebufferCache();
  *out = cache != nullptr ? cache->GetRequestedSet().depth : nullptr;
  return out;
}
int32_t OpenGLRenderDevice::GetActiveColorSurfaceCount() {
  GLFramebufferCache* cache = GetFramebufferCache();
  return cache != nullptr ? cache->GetRequestedSet().colorCount : 0;
}
// The GL record is larger than the device layer's part, so whoever allocates surfaces has to ask
// for this size.
int32_t OpenGLRenderDevice::GetRenderSurfaceRecordSize(bool) { return sizeof(GLRenderSurface); }

void OpenGLRenderDevice::DestroyRenderSurface(RenderSurface* surface) {
  if (surface != nullptr) {
    // Must come before the base call: the cache still holds the surface, and framebuffers that use
    // it may exist in several contexts, hence the whole table is passed.
    if (GLFramebufferCache* cache = GetFramebufferCache()) cache->OnSurfaceDestroyed(surface, contextObjects);
  }
  RenderDevice::DestroyRenderSurface(surface);
}

SkinBuffer* OpenGLRenderDevice::CreateSkinBuffer() {
  // SkinBuffer is only an opaque name here; the object is a GLSkinnedMeshPalette, and the other
  // skin methods cast it back to that type.
  return reinterpret_cast<SkinBuffer*>(NewTagged<GLSkinnedMeshPalette>(kMemoryTagDeviceObject));
}

void OpenGLRenderDevice::DeleteSkinBuffer(SkinBuffer* skin) {
  auto* mesh = reinterpret_cast<GLSkinnedMeshPalette*>(skin);
  if (mesh == nullptr) return;
  // The palette's GL side goes first, while the record that names it still exists.
  skinning.DestroyPalette(mesh->palette);
  DeleteTagged(mesh, kMemoryTagDeviceObject);
}

void OpenGLRenderDevice::UpdateSkinBones(SkinBuffer* skin, const Matrix44* matrices, int32_t count) {
  if (skin == nullptr || matrices == nullptr) return;
  // The matrices are passed on as plain floats, 16 for each, which holds only without padding in
  // the type.
  static_assert(sizeof(Matrix44) == 64, "a matrix is sixteen column-major floats");
  skinning.UploadBoneMatrices(*reinterpret_cast<GLSkinnedMeshPalette*>(skin), reinterpret_cast<const float*>(matrices),
                              count);
}

void OpenGLRenderDevice::SkinMesh(DeviceBuffer* source, DeviceBuffer* destination, SkinBuffer* skin,
                                  DeviceBuffer* weights, int32_t vertexCount, int32_t boneCount, int32_t stride,
                                  bool flag) {
  uint32_t flags = kSkinPosition;
  // The stride tells which attributes exist: 12 bytes of position, 12 of normal, then 16 of
  // tangent. A stride of 24 includes normals, 40 tangents as well; 32 still means position and
  // normals only.
  if (stride >= 24) flags |= kSkinNormals;
  if (stride >= 40) flags |= kSkinTangents;
  skinning.SkinOnGPU(source, stride, destination, reinterpret_cast<GLSkinnedMeshPalette*>(skin), weights, vertexCount,
                     boneCount, flags, flag);
}

void OpenGLRenderDevice::DestroyGpuProgram(GpuProgramBindings* program) {
  // Every program this device makes is a GLSL program.
  if (program != nullptr && program == currentProgram_) {
    // Cleared before the delete, so GetProgramFlag does not read a freed program.
    currentProgram_ = nullptr;
    currentParameters_ = nullptr;
  }
  DeleteTagged(static_cast<GLSLGpuProgram*>(program), kMemoryTagDeviceObject);
}

// Returns a ready device or null. A level forced in the graphics options replaces the default for
// the kind, so the device may end up with another renderer kind than the one asked for.
OpenGLRenderDevice* CreateOpenGLDevice(int32_t kind) {
  int32_t level = GetDefaultGLLevelForKind(kind);
  if (const int32_t forced = GetGraphicsOptions().openGLLevel; forced != 0) level = forced;
  OpenGLRenderDevice* device = NewTagged<OpenGLRenderDevice>(kMemoryTagDeviceObject);
  if (device == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Out of memory for the OpenGL device");
    return nullptr;
  }
  if (device->Initialize(level)) return device;
  // The destructor copes with a half-initialised device, so any failure inside Initialize can be
  // cleaned up here.
  DeleteTagged(device, kMemoryTagDeviceObject);
  return nullptr;
}
