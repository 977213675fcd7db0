/*
 * Keeps the state a graphics device needs whatever its back-end, and gives plain default answers
 * for operations that need one. Matrices arrive through the transform setters and are converted to
 * the device's clip space; the view-projection product is stored among the built-in shader values,
 * while the world-view product is rebuilt on demand from dirty bits. Surface calls allocate and
 * describe a record first, then hand it to the back-end to make or release the resource behind it.
 * Vertex and index buffers sit in two intrusive rings, so their storage can be released in one
 * pass. Setting the view resets the world matrix, so the view goes first and the world matrix
 * after it.
 */
#include "graphics/device/render_device.h"

#include <atomic>
#include <cstring>

#include "app/plugins/native_plugin_loader.h"
#include "foundation/memory/ref_counted.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/texture_handle_map.h"

namespace {
constexpr MemoryTag kMemoryTagSharedMeshData = 14;
constexpr MemoryTag kMemoryTagSharedTextureData = 19;
constexpr MemoryTag kMemoryTagSharedFrameData = 2;

// The counter is shared by all devices, so a texture id is unique across them and not just within
// one.
std::atomic<TextureId> gTextureIdCounter{0};

Matrix44 Identity() {
  Matrix44 m;
  m.SetIdentity();
  return m;
}

void FlipSign(float& value) { value = -value; }

// The slot of a stereo matrix kind, or -1 for a kind that is not stored.
int StereoSlot(int32_t kind, bool forReading) {
  // The result is the first index into stereoMatrices. View-projection has slot 2 for reading but
  // is refused for writing, because SetStereoMatrix computes it from the slots of projection and
  // view. Kinds need not equal their slots: kind 16, for example, is stored in slot 5.
  switch (kind) {
    case kStereoProjection: return 0;
    case kStereoView: return 1;
    case kStereoViewProjection: return forReading ? 2 : -1;
    case 4: return 3;
    case 5: return 4;
    case 16: return 5;
    case 17: return 6;
    default: return -1;
  }
}

// Eye 2 shares the matrices of eye 0. Other values pass through unchanged, so IsStereoEye has to
// accept the eye before the result is used as an index.
int StereoEye(int32_t eye) { return eye == 2 ? 0 : eye; }
bool IsStereoEye(int32_t eye) { return eye >= 0 && eye <= 2; }
}  // namespace

// Built from the same operation list as the rest of the interface, so a name's position is its
// operation's position in that list.
const char* const kRenderDeviceOperationNames[kRenderDeviceOperationCount] = {
#define ENGINE_RENDER_DEVICE_NAME(kind, result, name, parameters, arguments, base, null, command) #name,
    ENGINE_RENDER_DEVICE_OPERATIONS(ENGINE_RENDER_DEVICE_NAME)
#undef ENGINE_RENDER_DEVICE_NAME
};

// Moves a rectangle between top-left and bottom-left origin, in place. With a target height of
// 100, y 10 and height 30 give a = 90 and b = 60, so the result is y 60, height 30.
void FlipRectVertically(RectInt& rect, int32_t targetHeight) {
  // Wide arithmetic: rectangles come from scripts and may hold any values.
  const int64_t a = int64_t{targetHeight} - rect.y;
  const int64_t b = a - rect.height;
  // A negative height makes b the larger edge, so the two are sorted: y 10 and height -30 in a
  // target of 100 give the edges 90 and 120, hence y 90 and height 30.
  const int64_t lo = a < b ? a : b;
  const int64_t hi = a < b ? b : a;
  // The part below zero is cut off and the height shrinks with it. In a target of 100, y 90 and
  // height 30 give the edges -20 and 10, which become y 0, height 10. The upper edge is not cut to
  // the target height.
  const int64_t y = lo > 0 ? lo : 0;
  const int64_t height = hi - y > 0 ? hi - y : 0;
  // The differences can exceed 32 bits, for instance when y is INT32_MIN, so both results are
  // capped before they are narrowed.
  rect.y = static_cast<int32_t>(y > INT32_MAX ? INT32_MAX : y);
  rect.height = static_cast<int32_t>(height > INT32_MAX ? INT32_MAX : height);
}

void BuiltinShaderValues::SetDefaults() {
  // Clearing comes first because it wipes the whole block; the non-zero defaults below are written
  // over it.
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  for (int i = 0; i < 8; ++i) vectors[kBuiltinVectorLightPosition0 + i][0] = 1.0f;
  for (BuiltinTextureBinding& binding : textures) binding = {0, 0, {1, 0, -1}};
}

// fetch_add returns the value before the addition, so the first id is 1 and 0 stays free to mean
// no texture. Relaxed order is enough: callers need distinct numbers, and no other data is
// published through the counter.
TextureId NextTextureId() { return gTextureIdCounter.fetch_add(1, std::memory_order_relaxed) + 1; }

RenderDevice::RenderDevice() {
  builtins.SetDefaults();
  worldMatrix = Identity();
  projectionMatrix = Identity();
  worldViewMatrix = Identity();
  guiClipMatrix = Identity();
  std::memset(static_cast<void*>(stereoMatrices), 0, sizeof stereoMatrices);
  currentStatistics.Reset();
  savedStatistics.Reset();
  // An empty ring is a head that points to itself. Linking and unlinking can then join neighbours
  // without testing for null at either end.
  for (DeviceBufferListNode& head : bufferLists_) head.previous = head.next = &head;
}

RenderDevice::~RenderDevice() = default;

// Picks the device whose clip-space conversion applies: the back-end device if there is one, then
// the main device, then this one. The result is never null, so the projection setters call through
// it directly.
RenderDevice* RenderDevice::GetProjectionDevice() {
  if (RenderDevice* backend = GetBackendRenderDevice()) return backend;
  if (RenderDevice* main = GetMainRenderDevice()) return main;
  return this;
}

// ---- State cache and copies ---------------------------------------------------------------------

void RenderDevice::InvalidateStateCache() {
  invertCulling = false;
  forcedCullMode = -1;
}

void RenderDevice::RefreshState() { InvalidateState(); }

// Copies the state that drawing depends on. Stereo matrices, the GUI clip matrix, stencil
// reference bits, statistics, back-buffer surfaces and buffer lists are not touched. A null source
// or the device itself changes nothing.
void RenderDevice::CopyStateFrom(const RenderDevice* source) {
  if (source == nullptr || source == this) return;
  builtins = source->builtins;
  worldMatrix = source->worldMatrix;
  projectionMatrix = source->projectionMatrix;
  worldViewMatrix = source->worldViewMatrix;
  // The dirty bits travel with the matrices: they tell whether the copied worldViewMatrix still
  // matches the copied view and world. Without them the destination could return an outdated
  // product.
  transformDirty = source->transformDirty;
  inFrame = source->inFrame;
  activeCubeFace = source->activeCubeFace;
  activeSlice = source->activeSlice;  // the mip level stays the destination's own
  stereoValue = source->stereoValue;
  stereoMode = source->stereoMode;
  invertProjection = source->invertProjection;
  invertCulling = source->invertCulling;
  forcedCullMode = source->forcedCullMode;
  cameraRenderSwitch = source->cameraRenderSwitch;
  depthPrepassMode = source->depthPrepassMode;
  casterDepthMode = source->casterDepthMode;
  pointLightShadowMode = source->pointLightShadowMode;
  depthBias = source->depthBias;
  slopeDepthBias = source->slopeDepthBias;
}

// A null function returns before BeginDirectAccess, so the begin and end calls stay paired.
void RenderDevice::InvokeWithDirectAccess(DirectAccessFunction function, void* data) {
  if (function == nullptr) return;
  BeginDirectAccess();
  function(data);
  EndDirectAccess();
}

void RenderDevice::SetMaxQueuedFrames(int32_t frames) { maxQueuedFrames = frames; }

// Every registered plug-in with a render-event export gets the id, bracketed on the back-end device.
void RenderDevice::IssuePluginEvent(int32_t eventId) { RunPluginRenderEvent(eventId); }

// A command buffer's plug-in event: the first word is the render event's id; the second has no reader
// among the plug-in exports.
void RenderDevice::RunRecordedEvent(int32_t first, int32_t /*second*/) { IssuePluginEvent(first); }

namespace {
// Atomic, so the hook can be installed or removed on one thread while another issues events.
std::atomic<VrRenderEventHook> gVrRenderEventHook{nullptr};
}  // namespace

void SetVrRenderEventHook(VrRenderEventHook hook) { gVrRenderEventHook.store(hook); }

// The hook is loaded once into a local, so the pointer that was tested is the one called even if
// it is replaced meanwhile. The result is 0 with or without a hook.
int32_t RenderDevice::IssueVrEvent(int32_t event, int32_t data) {
  if (VrRenderEventHook hook = gVrRenderEventHook.load()) hook(event, data);
  return 0;
}
void RenderDevice::SetStencilReferenceBits(int32_t bits) { stencilReferenceBits = bits; }
void RenderDevice::SetInvertCulling(bool invert) { invertCulling = invert; }
void RenderDevice::SetForcedCullMode(int32_t mode) { forcedCullMode = mode; }
void RenderDevice::ResetCameraRenderSwitch(bool value) { cameraRenderSwitch = value; }
void RenderDevice::SetDepthPrepassMode(float depthMode, int32_t casterMode) {
  depthPrepassMode = depthMode;
  casterDepthMode = casterMode;
}
void RenderDevice::SetGuiClipMatrix(const Matrix44& matrix) { guiClipMatrix = matrix; }
// Entry point of the render device interface: the GUI clip matrix's reader; no caller in game.
const Matrix44* RenderDevice::GetGuiClipMatrix() { return &guiClipMatrix; }
void RenderDevice::SetGlobalDepthBias(float bias, float slopeBias) {
  depthBias = bias;
  slopeDepthBias = slopeBias;
}
void RenderDevice::SetStereoEnabled(bool enable) { stereoMode = enable ? 1 : 0; }
// Entry point of the render device interface: the graphics tier's setter; no caller in game.
void RenderDevice::SetGraphicsTier(int32_t tier) { GetGraphicsCapabilities()->graphicsTier = tier; }
void RenderDevice::SetSharedShaderValues(ShaderValueSheet* values) { SetShaderValues(values); }

void RenderDevice::SetStereoValue(int32_t value) {
  // Shaders see just zero or non-zero, while stereoValue keeps the number itself: a value of 2
  // gives 1.0 here and 2 there.
  builtins.vectors[kBuiltinVectorStereo][0] = value != 0 ? 1.0f : 0.0f;
  stereoValue = value;
}

// The eye being drawn is what shaders read as the stereo eye index.
void RenderDevice::SetStereoEye(int32_t eye) { SetStereoValue(eye); }

// ---- Transforms ---------------------------------------------------------------------------------

void RenderDevice::SetWorldMatrix(const Matrix44& matrix) {
  worldMatrix = matrix;
  // The world-view product is not computed here. The bit makes GetWorldViewMatrix rebuild it at
  // the next request, so a run of world matrices nobody asks about costs no multiplication.
  transformDirty |= kTransformWorldDirty;
}

void RenderDevice::SetWorldMatrixAndType(const Matrix44& matrix, int32_t transformType) {
  SetWorldMatrix(matrix);
  // Bit value 4 of the transform type asks for inverted culling: type 5 (4 + 1) turns it on, type
  // 3 turns it off. It is set on each call, so nothing carries over from the previous object.
  SetObjectInvertCulling((transformType & 4) != 0);
}

void RenderDevice::SetViewMatrix(const Matrix44& matrix) {
  // Both bits are raised because the world matrix is replaced below as well as the view.
  transformDirty |= kTransformWorldDirty | kTransformViewDirty;
  Matrix44* m = builtins.matrices;
  m[kBuiltinMatrixView] = matrix;
  InvertAffineMatrix(m[kBuiltinMatrixView], m[kBuiltinMatrixInverseView]);
  // A world matrix set earlier is dropped here, so callers set the view first and the object's
  // matrix afterwards.
  worldMatrix = Identity();
  MultiplyMatrices44(m[kBuiltinMatrixDeviceProjection], m[kBuiltinMatrixView], m[kBuiltinMatrixViewProjection]);
}

// Keeps two forms: projectionMatrix as the caller gave it, and the device form converted in place
// among the built-in values. The view-projection product is left as it was, so call
// UpdateViewProjectionMatrix or SetViewMatrix before relying on it.
void RenderDevice::SetProjectionMatrix(const Matrix44& matrix) {
  Matrix44& device = builtins.matrices[kBuiltinMatrixDeviceProjection];
  device = matrix;
  projectionMatrix = matrix;
  GetProjectionDevice()->CalculateDeviceProjectionMatrix(device, GetGraphicsCapabilities()->glClipDepth != 0,
                                                         invertProjection);
  // GetWorldViewMatrix leaves this bit alone, since the projection has no part in its product.
  transformDirty |= kTransformProjectionDirty;
}

void RenderDevice::UpdateViewProjectionMatrix() {
  Matrix44* m = builtins.matrices;
  MultiplyMatrices44(m[kBuiltinMatrixDeviceProjection], m[kBuiltinMatrixView], m[kBuiltinMatrixViewProjection]);
}

void RenderDevice::SetInvertProjectionMatrix(bool invert) {
  // The signs below are toggled, not set, so a second call with the same value would undo the
  // first.
  if (invert == invertProjection) return;
  invertProjection = invert;
  builtins.vectors[kBuiltinVectorProjectionParameters][0] = invert ? -1.0f : 1.0f;
  Matrix44& device = builtins.matrices[kBuiltinMatrixDeviceProjection];
  FlipSign(device.m[5]);
  FlipSign(device.m[13]);
  // The product was made from the projection before the sign change, so it has to be rebuilt last.
  UpdateViewProjectionMatrix();
}

// Multiplies only when the world or view has changed since the last request. The pointer is to the
// device's own matrix, whose contents change when a later call rebuilds it; copy it to keep a
// value.
const Matrix44* RenderDevice::GetWorldViewMatrix() {
  if ((transformDirty & (kTransformWorldDirty | kTransformViewDirty)) != 0) {
    MultiplyMatrices44(builtins.matrices[kBuiltinMatrixView], worldMatrix, worldViewMatrix);
    transformDirty &= ~(kTransformWorldDirty | kTransformViewDirty);
  }
  return &worldViewMatrix;
}

const Matrix44* RenderDevice::GetWorldMatrix() { return &worldMatrix; }
const Matrix44* RenderDevice::GetViewMatrix() { return &builtins.matrices[kBuiltinMatrixView]; }
const Matrix44* RenderDevice::GetProjectionMatrix() { return &projectionMatrix; }
const Matrix44* RenderDevice::GetDeviceProjectionMatrix() {
  return &builtins.matrices[kBuiltinMatrixDeviceProjection];
}

// Converts a projection whose clip depth runs from -w to w, in place. With glClipDepth the matrix
// is returned untouched, before both the flip and the depth step.
void RenderDevice::CalculateDeviceProjectionMatrix(Matrix44& matrix, bool glClipDepth, bool invert) {
  if (glClipDepth) return;
  float* m = matrix.m;
  if (invert) {
    // Elements are stored column by column, so 1, 5, 9 and 13 are the y row; negating it turns the
    // picture upside down.
    for (int i : {1, 5, 9, 13}) FlipSign(m[i]);
  }
  // The sign and size of k decide the depth direction. If k is 0.5, the new depth is 0.5z + 0.5w,
  // so z = -w becomes 0 and z = w becomes w; if k is -0.5 the two ends swap.
  const double k = GetGraphicsCapabilities()->reversedDepth != 0 ? kReversedDepthCoefficient : kDepthCoefficient;
  for (int column = 0; column < 4; ++column) {
    const int depth = column * 4 + 2;
    // Row 2 of each column is mixed with row 3, the w row, which is read but not changed. For
    // column 1 that is m[6] from m[6] and m[7]. The sum is formed in double and rounded to float
    // once.
    m[depth] = static_cast<float>(k * double{m[depth]} + 0.5 * double{m[depth + 1]});
  }
}

// Stores one matrix for one eye. The view-projection kind is refused and reported because it is
// derived, and eye 2 writes to the place of eye 0.
void RenderDevice::SetStereoMatrix(int32_t eye, int32_t kind, const Matrix44& matrix) {
  const int slot = StereoSlot(kind, false);
  if (slot < 0 || !IsStereoEye(eye)) {
    ENGINE_ERROR("SetStereoMatrix: eye %d, kind %d is not a stereo matrix", eye, kind);
    return;
  }
  Matrix44* eyeMatrices[kStereoMatrixKindCount];
  // Gathers this eye's matrix of each kind, so the steps below can address them by slot: 0
  // projection, 1 view, 2 their product.
  for (int i = 0; i < kStereoMatrixKindCount; ++i) eyeMatrices[i] = &stereoMatrices[i][StereoEye(eye)];
  *eyeMatrices[slot] = matrix;
  // The projection is converted where it is stored, so GetStereoMatrix returns the device form and
  // not the matrix passed in. The product is rebuilt when a view is set, so set an eye's
  // projection before its view.
  if (kind == kStereoProjection) {
    GetProjectionDevice()->CalculateDeviceProjectionMatrix(
        *eyeMatrices[slot], GetGraphicsCapabilities()->glClipDepth != 0, invertProjection);
  } else if (kind == kStereoView) {
    MultiplyMatrices44(*eyeMatrices[0], *eyeMatrices[1], *eyeMatrices[StereoSlot(kStereoViewProjection, true)]);
  }
}

void RenderDevice::GetStereoMatrix(int32_t eye, int32_t kind, Matrix44* out) {
  // Reading accepts the view-projection kind, which the setter refuses. On a bad eye or kind the
  // output is left unwritten.
  const int slot = StereoSlot(kind, true);
  if (slot < 0 || !IsStereoEye(eye) || out == nullptr) {
    ENGINE_ERROR("GetStereoMatrix: eye %d, kind %d is not a stereo matrix", eye, kind);
    return;
  }
  *out = stereoMatrices[slot][StereoEye(eye)];
}

// ---- Viewport and getters that fill an output -----------------------------------------------------

RectInt* RenderDevice::GetViewport(RectInt* out) {
  // The default answer is an empty rectangle. A null output is accepted and returned as it came.
  if (out != nullptr) *out = {0, 0, 0, 0};
  return out;
}

RectInt* RenderDevice::GetScissorRect(RectInt* out) { return GetViewport(out); }

bool RenderDevice::GetUserStateFlag() { return userStateFlag; }
void RenderDevice::SetUserStateFlag(bool enabled) { userStateFlag = enabled; }

RectInt* RenderDevice::GetStereoEyeViewport(RectInt* out, int32_t) {
  if (out != nullptr) *out = {0, 0, 0, 0};
  return out;
}

// ---- Render targets and surfaces ----------------------------------------------------------------

void RenderDevice::SetRenderTargets(const RenderTargetSetup& setup) {
  // The active face, mip level and slice are stored before ApplyRenderTargets, so they already
  // describe the new targets while it runs.
  activeCubeFace = setup.cubeFace;
  activeMipLevel = setup.mipLevel;
  activeSlice = setup.depthSlice;
  ApplyRenderTargets(&setup);
}

bool RenderDevice::CanCreateRenderTarget(int32_t width, int32_t height, int32_t, int32_t) {
  const int32_t limit = GetGraphicsCapabilities()->maxRenderTextureSize;
  // Both sides must lie between 1 and the limit, inclusive; the two unnamed arguments play no part
  // in the answer.
  return width > 0 && height > 0 && width <= limit && height <= limit;
}

RenderSurface** RenderDevice::GetActiveColorSurface(RenderSurface** out, int32_t) {
  // With no back-end surface to name, the answer is null, which the width and height getters below
  // turn into 0.
  if (out != nullptr) *out = nullptr;
  return out;
}

RenderSurface** RenderDevice::GetActiveDepthSurface(RenderSurface** out) {
  if (out != nullptr) *out = nullptr;
  return out;
}

int32_t RenderDevice::GetActiveTargetWidth() {
  // Starts as null so that a device without an active colour surface reports 0. The size comes
  // from colour target 0; the depth surface is not consulted.
  RenderSurface* surface = nullptr;
  GetActiveColorSurface(&surface, 0);
  return surface != nullptr ? surface->width : 0;
}

int32_t RenderDevice::GetActiveTargetHeight() {
  RenderSurface* surface = nullptr;
  GetActiveColorSurface(&surface, 0);
  return surface != nullptr ? surface->height : 0;
}

RenderSurface** RenderDevice::GetBackBufferColorSurface(RenderSurface** out) {
  if (out != nullptr) *out = backBufferColor;
  return out;
}

RenderSurface** RenderDevice::GetBackBufferDepthSurface(RenderSurface** out) {
  if (out != nullptr) *out = backBufferDepth;
  return out;
}

// Overwrites the contents of the existing back-buffer records and keeps the records themselves, so
// pointers to them held elsewhere stay valid. A null argument, or a device without that record,
// leaves that half as it was.
void RenderDevice::SetBackBufferSurfaces(RenderSurface* color, RenderSurface* depth) {
  if (color != nullptr && backBufferColor != nullptr) {
    CopyRenderSurface(backBufferColor, color);
    // The copy brought over the source's own mark, so it is set again; ReleaseRenderSurface relies
    // on it to leave back-buffer records alone.
    backBufferColor->backBuffer = 1;
  }
  if (depth != nullptr && backBufferDepth != nullptr) {
    CopyRenderSurface(backBufferDepth, depth);
    backBufferDepth->backBuffer = 1;
  }
}

// The number of bytes that CreateRenderSurface allocates and CopyRenderSurface copies. A record
// that extends RenderSurface needs its full size reported here, or its extra fields are neither
// allocated nor copied.
int32_t RenderDevice::GetRenderSurfaceRecordSize(bool) { return static_cast<int32_t>(sizeof(RenderSurface)); }

RenderSurface* RenderDevice::CreateRenderSurface(bool color) {
  const int32_t size = GetRenderSurfaceRecordSize(color);
  // The fields of RenderSurface are written below, so a smaller record would be written past its
  // end.
  if (size < static_cast<int32_t>(sizeof(RenderSurface))) {
    ENGINE_ERROR("CreateRenderSurface: the device's surface record of %d bytes is too small", size);
    return nullptr;
  }
  void* memory = ENGINE_ALLOCATE_ALIGNED(static_cast<size_t>(size), 16, kMemoryTagDeviceObject);
  if (memory == nullptr) return nullptr;
  // Clears the full reported size, so fields a back-end adds after RenderSurface start at zero
  // too.
  std::memset(memory, 0, static_cast<size_t>(size));
  RenderSurface* surface = static_cast<RenderSurface*>(memory);
  surface->color = color ? 1 : 0;
  surface->samples = 1;
  return surface;
}

// Frees the record alone, under the tag it was allocated with. The back-end's resource has to be
// released before this.
void RenderDevice::DestroyRenderSurface(RenderSurface* surface) { ENGINE_FREE(surface, kMemoryTagDeviceObject); }

void RenderDevice::CopyRenderSurface(RenderSurface* destination, const RenderSurface* source) {
  if (destination == nullptr || source == nullptr || destination == source) return;
  // A plain byte copy sized by the source's kind: the destination must be a record of at least
  // that size. Handles inside are duplicated as numbers, so both records then refer to the same
  // resource.
  std::memcpy(static_cast<void*>(destination), source,
              static_cast<size_t>(GetRenderSurfaceRecordSize(source->color != 0)));
}

namespace {

// What a new colour or depth surface record says of itself before the back-end makes its resource.
void DescribeNewSurface(RenderSurface& surface, TextureId texture, int32_t width, int32_t height, int32_t samples,
                        int32_t depth, int32_t dimension, uint32_t flags) {
  surface.textureId = texture;
  surface.width = width;
  surface.height = height;
  surface.samples = samples;
  surface.depth = depth;
  surface.dimension = dimension;
  surface.flags = flags;
  // Marks the record as an ordinary surface, one that ReleaseRenderSurface will free.
  surface.backBuffer = 0;
}

}  // namespace

bool RenderDevice::CreateColorSurface(RenderSurface** out, TextureId texture, int32_t width, int32_t height,
                                      int32_t samples, int32_t depth, int32_t dimension, int32_t createArgument,
                                      uint32_t flags) {
  RenderSurface* surface = CreateRenderSurface(true);
  // The output is written before the test, so after a failed allocation the caller holds null and
  // not an old pointer.
  if (out != nullptr) *out = surface;
  if (surface == nullptr) return false;
  // The description goes in before the resource is made, because the back-end is handed just the
  // record and one argument. It also assigns the flags, so the failure bit must be added
  // afterwards.
  DescribeNewSurface(*surface, texture, width, height, samples, depth, dimension, flags);
  // A failed resource does not make the call fail: the record exists, the result is true and the
  // flag carries the news. False means that no record could be allocated.
  if (!CreateColorSurfaceResource(surface, createArgument)) surface->flags |= kRenderSurfaceCreationFailed;
  return true;
}

bool RenderDevice::CreateDepthSurface(RenderSurface** out, TextureId texture, int32_t width, int32_t height,
                                      int32_t samples, int32_t dimension, int32_t createArgument, uint32_t flags) {
  RenderSurface* surface = CreateRenderSurface(false);
  if (out != nullptr) *out = surface;
  if (surface == nullptr) return false;
  // Depth surfaces take no depth argument: a cube array is recorded with depth 2, other dimensions
  // with 1.
  DescribeNewSurface(*surface, texture, width, height, samples, dimension == kSurfaceDimensionCubeArray ? 2 : 1,
                     dimension, flags);
  if (!CreateDepthSurfaceResource(surface, createArgument)) surface->flags |= kRenderSurfaceCreationFailed;
  return true;
}

void RenderDevice::ReleaseRenderSurface(RenderSurface** surface) {
  // A back-buffer surface is left alone and the caller's pointer keeps its value; in the normal
  // case the pointer is set to null at the end.
  if (surface == nullptr || *surface == nullptr || (*surface)->backBuffer != 0) return;
  // Work already recorded may still draw into the surface.
  if (RenderDevice* current = GetCurrentRenderDevice()) current->Flush();
  // The resource goes first, because the record that describes it is freed on the next line.
  ReleaseRenderSurfaceResource(*surface);
  DestroyRenderSurface(*surface);
  *surface = nullptr;
}

RenderSurface* RenderDevice::CloneRenderSurface(const RenderSurface* source) {
  if (source == nullptr) return nullptr;
  RenderSurface* clone = CreateRenderSurface(source->color != 0);
  // The clone refers to the same back-end resource as its source, since just the record is copied.
  if (clone != nullptr) CopyRenderSurface(clone, source);
  return clone;
}

RenderSurface* RenderDevice::CloneRenderSurfaceForTexture(TextureId texture, const RenderSurface* source) {
  RenderSurface* clone = CloneRenderSurface(source);
  if (clone == nullptr) return nullptr;
  // The old id is saved before it is overwritten, so SetRenderSurfaceTextureId gets the previous
  // id as an argument while the record already holds the new one.
  const TextureId previous = clone->textureId;
  clone->textureId = texture;
  SetRenderSurfaceTextureId(clone, previous);
  return clone;
}

// Entry point of the render device interface: the texture size check; no caller in game.
bool RenderDevice::IsTextureSizeSupported(int32_t width, int32_t height, int32_t, int32_t) {
  const int32_t limit = GetGraphicsCapabilities()->maxRenderTextureSize;
  return width <= limit && height <= limit;
}

// A device takes its frame work unless a back-end says otherwise (a lost device, say).
bool RenderDevice::QueryFramePass() { return true; }

// ---- Buffers ------------------------------------------------------------------------------------

void RenderDevice::LinkResource(DeviceBuffer* buffer) {
  if (buffer == nullptr) return;
  // The kind is used as the index into bufferLists_, so anything but these two has to be turned
  // away first.
  if (buffer->kind != kDeviceBufferVertex && buffer->kind != kDeviceBufferIndex) {
    ENGINE_ERROR("LinkResource: buffer kind %d is neither vertex nor index", buffer->kind);
    return;
  }
  // Taking the buffer out first makes a repeated link harmless to the ring: the buffer just moves
  // to the end.
  UnlinkResource(buffer);
  DeviceBufferListNode& head = bufferLists_[buffer->kind];
  // Inserting before the head means appending at the tail. With A in the ring, linking B gives
  // head, A, B and back to head, so the release passes visit buffers in the order they were
  // linked.
  buffer->previous = head.previous;
  buffer->next = &head;
  head.previous->next = buffer;
  head.previous = buffer;
}

void RenderDevice::UnlinkResource(DeviceBuffer* buffer) {
  if (buffer == nullptr || !buffer->IsLinked()) return;
  // The neighbours are joined before the buffer's own pointers are cleared, because those pointers
  // are how they are found.
  buffer->previous->next = buffer->next;
  buffer->next->previous = buffer->previous;
  buffer->previous = nullptr;
  buffer->next = nullptr;
}

void RenderDevice::ReleaseVolatileBuffers() {
  for (DeviceBufferListNode& head : bufferLists_) {
    // The step to node->next happens after the body, so ReleaseStorage has to leave the buffer
    // linked. Buffers stay in the ring after losing their storage and are visited again by the
    // next pass.
    for (DeviceBufferListNode* node = head.next; node != &head; node = node->next) {
      DeviceBuffer* buffer = static_cast<DeviceBuffer*>(node);
      if (buffer->IsVolatile()) buffer->ReleaseStorage();
    }
  }
}

void RenderDevice::ReleaseAllBuffers() {
  for (DeviceBufferListNode& head : bufferLists_) {
    for (DeviceBufferListNode* node = head.next; node != &head; node = node->next) {
      // The same rule holds as for the volatile pass: the buffer must still be linked when this
      // call returns.
      static_cast<DeviceBuffer*>(node)->ReleaseStorage();
    }
  }
}

void RenderDevice::ReleaseSharedMeshData(RefCounted* meshBuffers) {
  if (meshBuffers != nullptr) meshBuffers->Release(kMemoryTagSharedMeshData);
}
void RenderDevice::ReleaseSharedTextureData(RefCounted* textureData) {
  if (textureData != nullptr) textureData->Release(kMemoryTagSharedTextureData);
}
// Entry point of the render device interface: the shared frame data's release; no caller in game.
void RenderDevice::ReleaseSharedFrameData(RefCounted* frameData) {
  if (frameData != nullptr) frameData->Release(kMemoryTagSharedFrameData);
}

// ---- Textures -----------------------------------------------------------------------------------

TextureId* RenderDevice::CreateTextureId(TextureId* out) {
  // With a null output no id is drawn from the counter.
  if (out != nullptr) *out = NextTextureId();
  return out;
}

int32_t* RenderDevice::CreateSecondaryId(int32_t* out) {
  // Counted apart from texture ids, so the same number can occur as both; an id has meaning only
  // together with its kind.
  if (out != nullptr) *out = ++secondaryIdCounter_;
  return out;
}

// Compute-buffer ids share the secondary-id counter; ids are never handed out twice, so a returned
// id needs no bookkeeping.
int32_t* RenderDevice::CreateComputeBufferId(int32_t* out) { return CreateSecondaryId(out); }
void RenderDevice::FreeComputeBufferId(int32_t) {}

// Drops the texture's entry in the handle map and does nothing else to the texture.
void RenderDevice::DeleteTexture(TextureId texture) { TextureHandleMap::Remove(texture); }

// Entry point of the render device interface: its reserved fourth texture operation; no caller in game.
void RenderDevice::ReservedOperation4(TextureId, int32_t, int32_t) {
  ENGINE_ERROR("This graphics device does not support the operation");
}

// Makes no texture and answers with a tile of one by one.
TileSize RenderDevice::CreateSparseTexture(TextureId, int32_t, int32_t, int32_t, int32_t, int32_t) { return {1, 1}; }

// ---- Frames, command lists, statistics, parallel work -------------------------------------------

void RenderDevice::BeginFrame() { inFrame = true; }
void RenderDevice::EndFrame() { inFrame = false; }
void RenderDevice::PresentFrame(const int32_t*) { PresentFrameDefault(); }

bool RenderDevice::EndCommandListRecording(DeviceCommandList** out, const ShaderValueSheet*) {
  // No command list is recorded here, so the output is cleared and false tells the caller there is
  // nothing to run.
  if (out != nullptr) *out = nullptr;
  return false;
}

// Clears the running numbers; the copy made by SaveFrameStatistics is kept.
void RenderDevice::ResetFrameStatistics() { currentStatistics.Reset(); }
void RenderDevice::BeginFrameStatistics() { currentStatistics.StartTimer(); }
void RenderDevice::EndFrameStatistics() { currentStatistics.StopTimer(); }
// Entry point of the render device interface: saves the frame statistics; no caller in game.
void RenderDevice::SaveFrameStatistics() { savedStatistics = currentStatistics; }
// Entry point of the render device interface: restores the saved frame statistics; no caller in game.
void RenderDevice::RestoreFrameStatistics() { currentStatistics = savedStatistics; }

// Work recorded on this device has run by the time it returns, so the record can go now.
void RenderDevice::ReleaseWhenDone(RefCounted* record, MemoryTag tag) {
  if (record != nullptr) record->Release(tag);
}

// Runs the items one after another on the calling thread, in list order, so all of them have
// finished when it returns.
void RenderDevice::RunParallelCallbacks(int32_t count, ParallelCallback callback, void* const* items, void* userData,
                                        const JobHandle* dependency) {
  // The wait comes before the count test, so the dependency has finished on return even when there
  // are no items.
  if (dependency != nullptr && dependency->group != nullptr) WaitForJobKeepHandle(dependency);
  if (count <= 0) return;
  // Reached only with a positive count, so an empty call may pass null for both without a report.
  if (callback == nullptr || items == nullptr) {
    ENGINE_ERROR("RunParallelCallbacks: %d items without a callback or item list", count);
    return;
  }
  for (int32_t i = 0; i < count; ++i) callback(items[i], userData);
}
