// RenderDevice: the one interface through which the engine draws, and the base state every device
// shares. Back-ends, the null device and the recording device implement the operations of
// render_device_operations.h, which is expanded here into the virtual interface; operations the
// base has no body for do nothing and answer zero, false or null. The base keeps the transform
// matrices and built-in shader values, the frame statistics, the active-target bookkeeping, the
// back-buffer surfaces, the per-eye stereo matrices and the two buffer lists, and offers the helpers
// the back-ends call on themselves.
#pragma once

#include <cstdint>
#include <type_traits>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/matrix44.h"
#include "graphics/device/device_buffer.h"
#include "graphics/device/device_types.h"
#include "graphics/device/frame_statistics.h"
#include "foundation/jobs/job_scheduling.h"
#include "graphics/device/geometry/geometry_jobs.h"
#include "graphics/device/geometry/immediate_geometry.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device_operations.h"
#include "graphics/device/render_surface.h"
#include "graphics/device/view/frustum_planes.h"

constexpr int kBuiltinVectorCount = 110;
constexpr int kBuiltinMatrixCount = 19;
constexpr int kBuiltinTextureCount = 22;
// The built-in vectors and matrices the device itself writes. Each sits at the index of its name in
// the shaders' built-in name table (the render pipeline's), so that a program asking for the name
// reads what the device wrote. Vectors: _ProjectionInfo 38 (its first component is the projection
// sign), _StereoEyeIndex 109, _LightPosition0 8; matrices: _View 2, _InverseView 3, _Projection 4,
// _ViewProjection 6.
constexpr int kBuiltinVectorProjectionParameters = 38;
constexpr int kBuiltinVectorStereo = 109;
// The first of the eight light positions, which start as (1, 0, 0, 0).
constexpr int kBuiltinVectorLightPosition0 = 8;
constexpr int kBuiltinMatrixDeviceProjection = 4;
constexpr int kBuiltinMatrixView = 2;
constexpr int kBuiltinMatrixInverseView = 3;
constexpr int kBuiltinMatrixViewProjection = 6;

// Transform dirty bits; world and view changes invalidate the world-view cache.
constexpr uint32_t kTransformWorldDirty = 0x1;
constexpr uint32_t kTransformViewDirty = 0x2;
constexpr uint32_t kTransformProjectionDirty = 0x4;

// Stereo matrix kinds; eye 2 counts as eye 0.
constexpr int32_t kStereoProjection = 0;
constexpr int32_t kStereoView = 1;
constexpr int32_t kStereoViewProjection = 3;
constexpr int kStereoMatrixKindCount = 8;
constexpr int kStereoEyeCount = 2;

// The depth-row coefficient of CalculateDeviceProjectionMatrix: 0.5 maps clip depth -w..w onto 0..w,
// -0.5 onto w..0 for devices with reversed depth.
constexpr double kDepthCoefficient = 0.5;
constexpr double kReversedDepthCoefficient = -0.5;

struct BuiltinTextureBinding {
  TextureId texture;  // 0: unset
  int32_t dimension;
  int32_t words[3];
};

// The block of values the render pipeline reads and writes by built-in index; copied as a whole.
struct BuiltinShaderValues {
  float vectors[kBuiltinVectorCount][4];
  Matrix44 matrices[kBuiltinMatrixCount];
  BuiltinTextureBinding textures[kBuiltinTextureCount];

  void SetDefaults();
};

// Each operation's position in the list, and its name.
enum RenderDeviceOperation : int32_t {
#define ENGINE_RENDER_DEVICE_ENUMERATE(kind, result, name, parameters, arguments, base, null, command) \
  kRenderDeviceOperation##name,
  ENGINE_RENDER_DEVICE_OPERATIONS(ENGINE_RENDER_DEVICE_ENUMERATE)
#undef ENGINE_RENDER_DEVICE_ENUMERATE
  kRenderDeviceOperationCount
};
extern const char* const kRenderDeviceOperationNames[kRenderDeviceOperationCount];

// The process-wide counter behind RenderDevice::CreateTextureId; the first id is 1. Safe on any thread.
TextureId NextTextureId();

// Where IssueVrEvent hands a VR render event, on the thread that owns the device: the VR device
// installs it while it runs; without it the event goes nowhere.
using VrRenderEventHook = void (*)(int32_t event, int32_t data);
void SetVrRenderEventHook(VrRenderEventHook hook);

class RenderDevice {
 public:
  RenderDevice();
  virtual ~RenderDevice();
  RenderDevice(const RenderDevice&) = delete;
  RenderDevice& operator=(const RenderDevice&) = delete;

#define ENGINE_RENDER_DEVICE_DECLARE_Default(result, name, parameters, arguments) \
  virtual result name parameters {                                                  \
    IgnoreArguments arguments;                                                      \
    return DefaultAnswer<result>();                                                 \
  }
#define ENGINE_RENDER_DEVICE_DECLARE_Body(result, name, parameters, arguments) virtual result name parameters;
#define ENGINE_RENDER_DEVICE_DECLARE(kind, result, name, parameters, arguments, base, null, command) \
  ENGINE_RENDER_DEVICE_DECLARE_##base(result, name, parameters, arguments)
  ENGINE_RENDER_DEVICE_OPERATIONS(ENGINE_RENDER_DEVICE_DECLARE)
#undef ENGINE_RENDER_DEVICE_DECLARE
#undef ENGINE_RENDER_DEVICE_DECLARE_Body
#undef ENGINE_RENDER_DEVICE_DECLARE_Default

  // Plain helpers of the base.
  // Invert culling off, no forced cull mode (every constructor and the recording device's
  // InvalidateState).
  void InvalidateStateCache();
  // Stores the set-up's cube face, mip level and slice, then applies it.
  void SetRenderTargets(const RenderTargetSetup& setup);
  // A new surface record of the source's kind that aliases the source; null when allocation fails.
  RenderSurface* CloneRenderSurface(const RenderSurface* source);
  // Entry point of the render device interface: a surface clone for a texture; no caller in game.
  RenderSurface* CloneRenderSurfaceForTexture(TextureId texture, const RenderSurface* source);
  void SetStereoValue(int32_t value);
  // Appends the buffer to the end of its kind's list (moving it there when it is linked already).
  void LinkResource(DeviceBuffer* buffer);
  // Takes a linked buffer out of its list; an unlinked one is left alone.
  void UnlinkResource(DeviceBuffer* buffer);
  // Releases the storage of every volatile buffer (before a device reset), or of every buffer; both
  // walk the vertex list and then the index list, first to last, and leave the buffers linked.
  void ReleaseVolatileBuffers();
  void ReleaseAllBuffers();

  const DeviceBufferListNode& GetBufferList(int32_t kind) const { return bufferLists_[kind]; }

  // The device's dynamic vertex buffer, made by CreateDynamicVertexBuffer on first use; null when
  // the device has none.
  DynamicVertexBuffer* GetDynamicVertexBuffer();
  void DestroyDynamicVertexBuffer();
  static int32_t GetMaxDynamicBatchVertices() { return kMaxDynamicBatchVertices; }
  // A constant stream of at least vertexCount 8-byte entries for a channel a mesh lacks: kind 0
  // white colours {0xFFFFFFFF, 0}, kind 1 the normal and tangent stand-ins. {null, 0} for other kinds.
  VertexStream GetDefaultVertexStream(int32_t kind, uint32_t vertexCount);
  // Adds a job to the dispatcher and keeps its handle until WaitForParallelJobs.
  void AddParallelJob(JobFunction function, void* data, JobHandle dependency, JobBatchDispatcher& dispatcher);
  // A handle for a geometry job (ScheduleGeometryJobs, ScheduleDynamicGeometryJob); 0 when none is left.
  uint32_t CreateGeometryJobHandle();
  // The handle the next ScheduleDynamicGeometryJob schedules under in place of its submission's (0:
  // the submission's): a recording device's worker hands the back-end the caller's own submission,
  // whose address its callbacks own, under the handle the back-end gave for the recorded one.
  void ScheduleNextDynamicJobUnder(uint32_t handle) { nextDynamicJobHandle = handle; }
  // What every device's shutdown releases through its own buffer operations: the dynamic vertex
  // buffer, the default streams, an open immediate Begin and an open batch.
  void ReleaseCommonResources();
  int32_t GetRendererKind() const { return rendererKind; }

  // Base state; the render pipeline, cameras and lights read several of these members directly.
  BuiltinShaderValues builtins;
  Matrix44 worldMatrix;
  Matrix44 projectionMatrix;  // as last given to SetProjectionMatrix
  // Maps the GUI's current clip rectangle onto [0, 1] for the GUI shaders' edge cut (SetGuiClipMatrix).
  Matrix44 guiClipMatrix{};
  Matrix44 worldViewMatrix;   // cache of view x world
  uint32_t transformDirty = 0;
  FrameStatistics currentStatistics;
  FrameStatistics savedStatistics;
  bool inFrame = false;
  uint8_t frameBytes[2] = {0, 0};
  int32_t activeCubeFace = -1;
  int32_t activeMipLevel = 0;
  int32_t activeSlice = 0;
  int32_t stereoValue = 0;
  int32_t stereoMode = 0;
  int32_t stencilReferenceBits = 0;
  float depthBias = 0.0f;
  float slopeDepthBias = 0.0f;
  bool invertProjection = false;
  bool invertCulling = false;
  bool userStateFlag = false;  // the one draw-state flag callers save, turn off and restore
  // Per camera: set during one camera's render, false again after it and after each depth pass.
  bool cameraRenderSwitch = false;
  // The last SetDepthPrepassMode: the depth mode and the caster mode.
  float depthPrepassMode = 0.0f;
  int32_t casterDepthMode = 0;
  // Set while a point light's shadow map draws (distance written as depth), clear for other maps.
  uint8_t pointLightShadowMode = 0;
  int32_t forcedCullMode = -1;
  int32_t rendererKind = 0;
  // 1: shader passes resolve program values themselves and hand them over with ApplyGpuPrograms;
  // 0 (the recording device): they pass the variants and sheets with SetShaderVariants.
  uint8_t captureParameters = 1;
  int32_t maxQueuedFrames = 0;
  int32_t backBufferDepthKind = 0;  // 0 none, 1 16-bit depth, 2 depth with stencil
  // Bytes of the render targets created on this device.
  int64_t renderTargetMemory = 0;
  RenderSurface* backBufferColor = nullptr;
  RenderSurface* backBufferDepth = nullptr;
  DynamicVertexBuffer* dynamicVertexBuffer = nullptr;
  ImmediateGeometryBuilder immediate;
  DynamicBatch dynamicBatch;
  DeviceBuffer* defaultStreams[2] = {nullptr, nullptr};
  GeometryJobTable geometryJobs;
  uint32_t nextDynamicJobHandle = 0;
  DynamicArray<JobHandle> parallelJobs;
  Matrix44 stereoMatrices[kStereoMatrixKindCount][kStereoEyeCount];
  // The planes of the current matrices, written by UpdateDeviceFrustumPlanes.
  FrustumPlanes frustumPlanes{};

 protected:
  template <typename... Arguments>
  static void IgnoreArguments(const Arguments&...) {}
  template <typename Result>
  static Result DefaultAnswer() {
    if constexpr (!std::is_void_v<Result>) return Result{};
  }
  // The device whose CalculateDeviceProjectionMatrix adjusts projections: the back-end device, or
  // the main one when none is registered, or this device.
  RenderDevice* GetProjectionDevice();

 private:
  // The two list heads (vertex buffers, indexes buffers), held in the device so that building a
  // device cannot fail.
  DeviceBufferListNode bufferLists_[2];
  int32_t secondaryIdCounter_ = 0;
};
