/*
 * Answers the render device's operations with fixed or placeholder results and passes the frame's
 * calls on to the text record if there is one. CreateNullDevice fills the shared capabilities
 * first and then builds the device, whose constructor fetches the record once and points the back
 * buffers at process-wide surfaces. Render-target calls only note which surfaces are bound, and
 * the getters fall back to the back buffers where nothing is. State objects are shared statics,
 * while buffers and programs are real allocations that have to be given back through the matching
 * delete call.
 */
#include "graphics/device/null_render_device.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/device/cpu_device_buffer.h"
#include "graphics/device/geometry/dynamic_vertex_buffer.h"
#include "graphics/device/null_device_record.h"
#include "graphics/device/programs/gpu_program_bindings.h"

namespace {
constexpr float kNullDeviceVideoMemoryMegabytes = 64.0f;

// The program the null device hands out: no fields of its own, always valid.
class NullGpuProgram final : public GpuProgramBindings {};

// Process-wide placeholder back-buffer surfaces, reinitialised by every null device.
RenderSurface gNullBackBufferColor;
RenderSurface gNullBackBufferDepth;

// Wipes whatever the surface held, then describes it as a single-sampled 2D back buffer, with the
// color flag telling the colour surface from the depth one.
void ResetPlaceholderSurface(RenderSurface& surface, bool color) {
  std::memset(static_cast<void*>(&surface), 0, sizeof surface);
  surface.samples = 1;
  surface.dimension = 2;
  surface.color = color ? 1 : 0;
  surface.backBuffer = 1;
}

// What the state create operations answer: one placeholder record per kind, so equal descriptions
// (and any others) give the same handle.
BlendState gPlaceholderBlend;
DepthState gPlaceholderDepth;
StencilState gPlaceholderStencil;
RasterState gPlaceholderRaster;

// Overwrites the values in place, so a caller holding the shared capabilities sees the null
// device's from here on.
void FillNullCapabilities(GraphicsCapabilities& caps) {
  caps.rendererName = "Null Device";
  caps.vendorName = "Engine null vendor";
  caps.driverVersion = "1.0";
  caps.apiVersion = "NullDevice 1.0";
  caps.extraInformation = "(none)";
  caps.videoMemoryMegabytes = kNullDeviceVideoMemoryMegabytes;
  caps.vendorId = 0;
  caps.deviceId = 0;
  caps.vertexInputs = 16;
  caps.maxTextureSize = 4096;
  caps.maxRenderTextureSize = 4096;
  caps.maxCubeMapSize = 512;
  caps.shaderLevel = 30;
  caps.maxAnisotropy = 0;
  caps.textureUnits = 8;
  caps.featureFlags[kFeatureAnisotropicFiltering] = 0;
  caps.featureFlags[kFeatureMipLodBias] = 0;
  caps.featureFlags[kFeatureMultisampledRenderTargets] = 0;
  caps.featureFlags[kFeatureSeparateAlphaBlend] = 1;
  caps.featureFlags[kFeatureIndependentBlend] = 1;
  caps.featureFlags[kFeatureAutomaticMipmaps] = 0;
  // Fills by bytes: each texture format reads as supported, while render-texture formats are all
  // cleared before entry 0 alone is switched on below.
  std::memset(caps.textureFormatSupported, 1, sizeof caps.textureFormatSupported);
  std::memset(caps.renderTextureFormatSupported, 0, sizeof caps.renderTextureFormatSupported);
  caps.renderTextureFormatSupported[0] = 1;
  caps.counts[0] = 1;
  caps.counts[1] = 1;
  caps.supports3DTextures = 0;
  for (int i = 1; i <= 4; ++i) caps.furtherFlags[i] = 0;
  caps.swapsColorBytes = 0;
  caps.nonPowerOfTwoSupport = 2;
  caps.halfFloatTexturesFilterable = 1;
  caps.floatTexturesFilterable = 1;
  caps.depthFormatFilterable = 1;
}
}  // namespace

NullRenderDevice::NullRenderDevice() {
  InvalidateStateCache();
  currentStatistics.Reset();
  for (Matrix44& identity : identities_) identity.SetIdentity();
  depthBias = 0.0f;
  slopeDepthBias = 0.0f;
  rendererKind = kRendererNull;
  maxQueuedFrames = -1;
  // Both surfaces are shared by the process, so making a second null device also resets what the
  // first one's back-buffer pointers refer to.
  ResetPlaceholderSurface(gNullBackBufferColor, true);
  ResetPlaceholderSurface(gNullBackBufferDepth, false);
  backBufferColor = &gNullBackBufferColor;
  backBufferDepth = &gNullBackBufferDepth;
  record = GetNullDeviceRecord();
}

// Runs while the object is still a NullRenderDevice, so a virtual call made during the release
// reaches the overrides here; in the base destructor it would no longer do so.
NullRenderDevice::~NullRenderDevice() { ReleaseCommonResources(); }

// World-view and world share one matrix, since the product of two identities is the identity. The
// pointers lead into the device and are valid only as long as it lives.
const Matrix44* NullRenderDevice::GetWorldViewMatrix() { return &identities_[kIdentityWorld]; }
const Matrix44* NullRenderDevice::GetWorldMatrix() { return &identities_[kIdentityWorld]; }
const Matrix44* NullRenderDevice::GetViewMatrix() { return &identities_[kIdentityView]; }
const Matrix44* NullRenderDevice::GetProjectionMatrix() { return &identities_[kIdentityProjection]; }
const Matrix44* NullRenderDevice::GetDeviceProjectionMatrix() { return &identities_[kIdentityDeviceProjection]; }

// What is asked of the frame goes to the record as well.
void NullRenderDevice::Clear(uint32_t flags, const float* color, float, int32_t) {
  // Only the mask and colour are recorded; the depth and stencil clear values are dropped.
  if (record != nullptr) record->Clear(flags, color);
}
void NullRenderDevice::SetViewMatrix(const Matrix44& matrix) {
  // The base class still gets the matrix, but GetViewMatrix goes on answering the identity
  // whatever is set here.
  RenderDevice::SetViewMatrix(matrix);
  if (record != nullptr) record->ViewMatrix(matrix);
}
void NullRenderDevice::SetProjectionMatrix(const Matrix44& matrix) {
  RenderDevice::SetProjectionMatrix(matrix);
  if (record != nullptr) record->ProjectionMatrix(matrix);
}
void NullRenderDevice::SetViewport(const RectInt& rect) {
  if (record != nullptr) record->Viewport(rect);
}
void NullRenderDevice::BeginFrame() {
  RenderDevice::BeginFrame();
  if (record != nullptr) record->BeginFrame();
}
void NullRenderDevice::EndFrame() {
  RenderDevice::EndFrame();
  if (record != nullptr) record->EndFrame();
}
void NullRenderDevice::DrawBuffers(DeviceBuffer*, const VertexStream*, int32_t, const DrawRange*, int32_t rangeCount,
                                   VertexLayoutEntry*, uint32_t) {
  // The count is the number of ranges, not of vertices: a call with three ranges writes "draw
  // buffers 3". The two procedural draws record their vertex or index count instead.
  if (record != nullptr) record->Draw("buffers", rangeCount);
}
void NullRenderDevice::DrawProcedural(int32_t, int32_t vertexCount, int32_t) {
  if (record != nullptr) record->Draw("procedural", vertexCount);
}
void NullRenderDevice::DrawIndexedProcedural(int32_t, DeviceBuffer*, int32_t indexCount, int32_t, int32_t) {
  if (record != nullptr) record->Draw("indexed", indexCount);
}

RectInt* NullRenderDevice::GetViewport(RectInt* out) {
  // The rectangle is one pixel wide and high, so code that divides by the viewport's size does not
  // divide by zero. SetViewport does not change it.
  if (out != nullptr) *out = {0, 0, 1, 1};
  return out;
}

void NullRenderDevice::ApplyRenderTargets(const RenderTargetSetup* setup) {
  // A null setup leaves the current bindings as they are; it does not unbind them.
  if (setup == nullptr) return;
  int32_t count = setup->colorCount;
  if (count < 0 || count > kMaxColorSurfaces) {
    ENGINE_ERROR("ApplyRenderTargets: %d colour surfaces (at most %d)", count, kMaxColorSurfaces);
    // Clamps after reporting, so a bad count still gives a usable binding: -1 becomes 0, and
    // anything too large becomes kMaxColorSurfaces. GetActiveColorSurfaceCount later returns the
    // clamped number.
    count = count < 0 ? 0 : kMaxColorSurfaces;
  }
  activeColorCount_ = count;
  // Walks all the slots, not just the first count, so that surfaces of an earlier setup do not
  // linger. Going from three colour surfaces to one clears slots 1 and 2.
  for (int32_t i = 0; i < kMaxColorSurfaces; ++i) activeColor_[i] = i < count ? setup->color[i] : nullptr;
  activeDepth_ = setup->depth;
}

RenderSurface** NullRenderDevice::GetActiveColorSurface(RenderSurface** out, int32_t index) {
  if (out == nullptr) return out;
  // An index out of range is treated like an empty slot, and both give the back buffer's colour
  // surface, so the caller does not get null from a device that has its back buffer set.
  RenderSurface* surface = index >= 0 && index < kMaxColorSurfaces ? activeColor_[index] : nullptr;
  *out = surface != nullptr ? surface : backBufferColor;
  return out;
}

RenderSurface** NullRenderDevice::GetActiveDepthSurface(RenderSurface** out) {
  // With no depth surface bound, the answer is the back buffer's depth, as for colour.
  if (out != nullptr) *out = activeDepth_ != nullptr ? activeDepth_ : backBufferDepth;
  return out;
}

int32_t NullRenderDevice::GetActiveColorSurfaceCount() { return activeColorCount_; }
// There is no larger back-end record behind a surface here, so the plain RenderSurface size serves
// for colour and depth alike.
int32_t NullRenderDevice::GetRenderSurfaceRecordSize(bool) { return static_cast<int32_t>(sizeof(RenderSurface)); }
bool NullRenderDevice::CreateColorSurfaceResource(RenderSurface*, int32_t) { return true; }
bool NullRenderDevice::CreateDepthSurfaceResource(RenderSurface*, int32_t) { return true; }
// Reports success without touching the destination, so the caller's pixels keep whatever they held
// before the call. ReadPixels does the same with its image.
bool NullRenderDevice::ReadPixelsRGBA32(int32_t, int32_t, int32_t, int32_t, uint32_t*) { return true; }
bool NullRenderDevice::ReadPixels(ImageView*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return true; }
bool NullRenderDevice::IsDeviceReady() { return true; }

// The description is never read, so null is accepted. The result is the address of a static object
// and must not be freed; comparing handles cannot tell two descriptions apart on this device.
const BlendState* NullRenderDevice::CreateBlendState(const BlendStateDesc*) { return &gPlaceholderBlend; }
const DepthState* NullRenderDevice::CreateDepthState(const DepthStateDesc*) { return &gPlaceholderDepth; }
const StencilState* NullRenderDevice::CreateStencilState(const StencilStateDesc*) { return &gPlaceholderStencil; }
const RasterState* NullRenderDevice::CreateRasterState(const RasterStateDesc*) { return &gPlaceholderRaster; }

// Buffers outside the device's lists (there is nothing a reset could lose), with ordinary memory
// behind them so that geometry written through mapped buffers, the dynamic chunks among it, is
// written as on any device.
DeviceBuffer* NullRenderDevice::CreateIndexBuffer() { return NewCpuDeviceBuffer(kDeviceBufferIndex); }
DeviceBuffer* NullRenderDevice::CreateVertexBuffer() { return NewCpuDeviceBuffer(kDeviceBufferVertex); }
void NullRenderDevice::DeleteBuffer(DeviceBuffer* buffer) { DeleteTagged(buffer, kMemoryTagDeviceObject); }
void NullRenderDevice::UpdateBuffer(DeviceBuffer* buffer, int32_t usage, int32_t hint, int32_t size, const void* data,
                                    int32_t) {
  UpdateCpuDeviceBuffer(buffer, usage, hint, size, data);
}
void* NullRenderDevice::MapBuffer(DeviceBuffer* buffer, int32_t offset, int32_t size) {
  return MapCpuDeviceBuffer(buffer, offset, size);
}
DynamicVertexBuffer* NullRenderDevice::CreateDynamicVertexBuffer() {
  // The kind and minimum sizes are read at the time of the call, so a change to those fields
  // affects only buffers made later.
  return NewDeviceDynamicVertexBuffer(this, dynamicBufferKind, minimumVertexBytes, minimumIndexBytes);
}

GpuProgramBindings* NullRenderDevice::CreateGpuProgram(int32_t, const DynamicArray<uint8_t, 4>&, int32_t) {
  // The program's code is ignored, but each call makes a separate object, which DestroyGpuProgram
  // must free under the same tag.
  return NewTagged<NullGpuProgram>(kMemoryTagDeviceObject);
}
void NullRenderDevice::DestroyGpuProgram(GpuProgramBindings* program) { DeleteTagged(program, kMemoryTagDeviceObject); }

RenderDevice* CreateNullDevice() {
  GraphicsCapabilities& caps = *GetGraphicsCapabilities();
  FillNullCapabilities(caps);
  LogFormatted("Null graphics device:\n");
  LogFormatted("    Version:  %s\n", caps.apiVersion.CStr());
  LogFormatted("    Renderer: %s\n", caps.rendererName.CStr());
  LogFormatted("    Vendor:   %s\n", caps.vendorName.CStr());
  void* memory = ENGINE_ALLOCATE_ALIGNED(sizeof(NullRenderDevice), 32, kMemoryTagDeviceObject);
  // By this point the shared capabilities have already been overwritten and logged, even though no
  // device results. The check also keeps the placement new below from constructing at a null
  // address.
  if (memory == nullptr) return nullptr;
  return new (memory) NullRenderDevice();
}

// Takes the base pointer; the virtual destructor makes sure the null device's own teardown runs
// before the memory goes back.
void DestroyNullDevice(RenderDevice* device) { DeleteTagged(device, kMemoryTagDeviceObject); }
