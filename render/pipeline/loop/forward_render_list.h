// Forward rendering of one render list: for every entry the sub-shader is chosen, the object's lights
// selected and one record emitted per qualifying pass; a job sorts the records while the main thread
// prepares shadows and environment values; the sorted records are drawn in chunks through the
// device's draw-callback operation, each chunk with its own copy of the global shader render state.
// The list's job data and chunks are reference counted: the device gets the last reference of the
// data, and drops it once the recorded draws no longer read it.
#pragma once

#include <cstdint>

#include "render/pipeline/shaders/screen_copies.h"
#include "foundation/containers/dynamic_array.h"
#include "foundation/jobs/job_scheduling.h"
#include "foundation/memory/ref_counted.h"
#include "render/pipeline/loop/camera_render_loop.h"
#include "render/pipeline/loop/environment_record.h"
#include "render/pipeline/loop/forward_pass_sort.h"
#include "render/pipeline/loop/render_loop_hooks.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/pipeline/shaders/shader_render_state.h"

struct CullingOutput;

// Pass light modes.
constexpr int32_t kLightModeAlways = 0;
constexpr int32_t kLightModeVertex = 1;
constexpr int32_t kLightModeVertexLightmapFallback = 2;
constexpr int32_t kLightModeVertexLightmap = 3;
constexpr int32_t kLightModeForwardBase = 4;
constexpr int32_t kLightModeForwardAdd = 5;

// Capability sub-shaders of a ShaderData: vertex-lit without and with lightmap, pixel-lit.
constexpr int32_t kVertexLitSubShader = 0;
constexpr int32_t kVertexLitLightmappedSubShader = 1;
constexpr int32_t kPixelLitSubShader = 2;

// drawFlags of the list data.
constexpr uint32_t kForwardShadowsPrepared = 1u << 0;
constexpr uint32_t kForwardDynamicBatching = 1u << 1;
constexpr uint32_t kForwardStaticBatching = 1u << 2;
constexpr uint32_t kForwardSoftShadows = 1u << 3;
// RenderListForward flags: bit 7 keeps the VR hook from running.
constexpr uint32_t kForwardNoVrHook = 0x80;

// Room reserved per entry for its light set.
constexpr int32_t kLightSetBytesPerEntry = 144;
constexpr uint32_t kMinForwardChunkSize = 128;
constexpr int32_t kOpaqueQueueEnd = kLastOpaqueQueue + 1;

struct ForwardListData final : public RefCounted {
  ForwardListData();
  ~ForwardListData() override;

  RenderLoopContext* context = nullptr;  // one reference
  ForwardShadowLight* mainShadowLight = nullptr;
  RenderNodeQueue commandNodes;
  DynamicArray<RenderListEntry> entries;
  DynamicArray<int32_t> lightSetOffsets;
  DynamicArray<uint8_t> lightSets;
  DynamicArray<ForwardPassRecord> passRecords;
  ForwardShadowLight mainLight{};
  DynamicArray<ForwardShadowLight> additionalShadowLights;
  float shadowDistance = 0.0f;
  float shadowSphereRadius = 0.0f;
  int32_t shadowPresetValue = 0;
  // The list's prepared screen copies (screenCopies points at the store).
  ScreenCopyMap screenCopyStore{};
  ScreenCopyMap* screenCopies = nullptr;
  EnvironmentRecord environmentRecord{};
  uint32_t drawFlags = 0;
  bool coarseSort = false;

  // The shadow record of light with a shadow texture: the main record when it is that light's, else
  // its record among the additional shadow lights; null when the light has none drawn.
  const ForwardShadowLight* FindShadowLight(const VisibleLight* light) const;
  const ObjectLightSet& LightSetOf(int32_t entry) const {
    return *reinterpret_cast<const ObjectLightSet*>(lightSets.data + lightSetOffsets[entry]);
  }
};

// One range of a list's sorted records, drawn by DrawForwardChunk.
struct ForwardDrawChunk final : public RefCounted {
  ForwardDrawChunk();
  ~ForwardDrawChunk() override;

  ShaderRenderState state;
  RenderLoopContext* context = nullptr;  // one reference
  uint32_t first = 0;
  uint32_t end = 0;
  uint32_t callbackCursor = 0;
  int32_t queueCursor = 0;
  int32_t queueLow = 0;
  int32_t queueHigh = 0;
  bool isLast = false;
};

// max(n / workers + 1, 128).
uint32_t ComputeForwardChunkSize(uint32_t recordCount, int32_t workers);

// Draws list with forward lighting (see the file comment); the caller's list keeps the sub-shader
// each entry was drawn with.
void RenderListForward(RenderLoopContext* context, DynamicArray<RenderListEntry>* list, CullingOutput* output,
                       bool opaque, bool leftoverPass, bool clearsCamera, uint32_t flags);

// The steps of RenderListForward after the records are built, exposed for the draw loop's tests.
void ScheduleForwardDrawChunks(ForwardListData* data, JobHandle sortHandle, bool opaque, ShaderRenderState* globalState);
