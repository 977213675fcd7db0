// The camera render loop: every camera owns one. Before a camera's scene is drawn the camera code
// attaches a fresh RenderLoopContext (BeginFrame); Run turns the culled view into the opaque and the
// transparent render list, draws the first along the camera's rendering path, then the sky, the
// motion vectors, the opaque image effects and the second list, and fills the depth textures; EndFrame
// returns the built-in targets to the pool and lets the context go. Draw chunks and jobs that still
// read the context hold references of their own, so the context can outlive Run.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/matrix44.h"
#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"
#include "foundation/memory/ref_counted.h"
#include "render/pipeline/culling/camera_view_record.h"
#include "render/pipeline/culling/culling_records.h"
#include "render/pipeline/loop/render_list_entry.h"
#include "render/pipeline/nodes/pass_selection.h"

class Camera;
class RenderDevice;
class RenderTarget;
class RenderNodeQueue;
class Shader;
struct CullingOutput;
struct ShaderRenderState;
struct ViewRenderData;
struct CameraRenderLoop;

constexpr int32_t kBuiltinTargetCount = 16;
constexpr int32_t kBuiltinTargetActive = 1;
// Render queues up to this one are opaque (the first list).
constexpr int32_t kLastOpaqueQueue = 2500;
constexpr int32_t kRenderQueueEnd = 5000;

// Camera command-buffer events the loop and the forward path fire.
constexpr int32_t kEventBeforeForwardOpaque = 10;
constexpr int32_t kEventAfterForwardOpaque = 11;
constexpr int32_t kEventBeforeImageEffectsOpaque = 12;
constexpr int32_t kEventAfterImageEffectsOpaque = 13;
constexpr int32_t kEventBeforeSky = 14;
constexpr int32_t kEventAfterSky = 15;
constexpr int32_t kEventBeforeForwardAlpha = 16;
constexpr int32_t kEventAfterForwardAlpha = 17;
constexpr int32_t kEventBeforeImageEffects = 18;
constexpr int32_t kEventAfterImageEffects = 19;

// Camera clear mode that draws the sky.
constexpr int32_t kClearModeSky = 1;

// The per-render record of a camera, from BeginFrame to EndFrame (and as long as work holds it).
// Made on the frame heap; the last release frees it with the frame tag.
struct RenderLoopContext final : public RefCounted {
  RenderLoopContext();
  ~RenderLoopContext() override;

  Camera* camera = nullptr;
  CameraViewBlock view{};
  CullingParameters cullingParameters{};
  void* shadowMapCache = nullptr;
  Matrix44 worldToCamera;
  FloatRect pixelRect{};
  Float3 cameraPosition{};
  bool orthographicSort = false;
  bool suppressNodeCallbacks = false;
  bool hasReplacementShader = false;
  int32_t renderingPath = 1;  // the culling output's: 0 vertex-lit forward, 1 forward
  ViewRenderData* renderData = nullptr;  // one reference
  RenderNodeQueue* nodes = nullptr;
  DynamicArray<RenderListEntry> opaqueList;
  DynamicArray<RenderListEntry> transparentList;
  ShaderReplacement noReplacement{nullptr, -1};
  CameraRenderLoop* loop = nullptr;
};

struct CameraRenderLoop {
  RenderLoopContext* context;
  RenderTarget* builtinTargets[kBuiltinTargetCount];

  static CameraRenderLoop* Create();
  // Null is ignored.
  static void Destroy(CameraRenderLoop* loop);

  // Attaches a new context for camera and takes one reference on data. A context that a skipped
  // EndFrame left behind is released first. False (reported, nothing attached) when the frame heap
  // has no room.
  static bool BeginFrame(Camera* camera, ViewRenderData* data, CameraRenderLoop* loop);
  static void Run(CameraRenderLoop* loop, int32_t renderingPath, CullingOutput* output, void* shadowMapCache,
                  bool suppressNodeCallbacks);
  static void EndFrame(CameraRenderLoop* loop);
  // One stage's image effects between its two events (12, 13 opaque; 18, 19 final), with the
  // render-target pool's stereo setting following a stereo device meanwhile.
  static void RenderImageEffects(CameraRenderLoop* loop, RenderTarget* cameraTarget, bool opaqueStage);
  // When the stage has effects that may run and the camera code names its source target: the
  // camera's pixel rectangle (within the source's size) copied from the current colour target into
  // it, which is then read bottom-up. The source, or null.
  static RenderTarget* PrepareImageEffectSource(CameraRenderLoop* loop, bool opaqueStage);

  // Slot 1 is always the device's active colour target.
  // Entry point for callers outside the engine: nothing in game calls it.
  RenderTarget* GetBuiltinTarget(int32_t slot) const;
  void SetBuiltinTarget(int32_t slot, RenderTarget* target);
};

// Drawing goes on into the active colour target without a clear: its content is kept on purpose.
void ContinueWithoutClear(RenderDevice& device);

// The first node of the view's queue that is a callback node: they follow the ordinary nodes.
int32_t GetFirstCallbackNode(const RenderNodeQueue& queue);

// Every (node, material) pair of the context's ordinary nodes into the opaque (queue <= 2500) or the
// transparent list; nodes that only cast shadows and pairs the replacement shader rejects are left
// out. False (reported) when a list cannot grow.
bool BuildRenderLists(DynamicArray<RenderListEntry>* opaqueList, DynamicArray<RenderListEntry>* transparentList,
                      RenderLoopContext* context, const ShaderReplacement* replacement);

// The shadow casting mode that keeps a node out of both lists.
constexpr uint32_t kShadowsOnlyCastingMode = 3;
