// The deferred shading path (rendering path 3) of a camera's opaque list: objects whose shader has
// a deferred sub-shader write their surface data into four colour targets (the G-buffer) in chunks
// drawn through the device's draw callbacks, while the stencil classifies each pixel for the light
// passes; then reflections and lights are added per pixel into target 3, which the final pass
// copies into the camera's target (an HDR camera's target already is target 3). Objects that cannot
// be drawn deferred go back to the caller in a forward list. The path's pooled targets are recorded
// in the loop's built-in slots, whose targets EndFrame gives back.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/jobs/job_scheduling.h"
#include "foundation/math/min_max_box.h"
#include "foundation/memory/ref_counted.h"
#include "render/pipeline/deferred/layer_stencil_table.h"
#include "render/pipeline/loop/environment_record.h"
#include "render/pipeline/loop/render_list_entry.h"
#include "render/pipeline/nodes/render_node_batcher.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/pipeline/shaders/shader_render_state.h"

class Material;
class RenderDevice;
class RenderTarget;
class RenderSurface;
struct CullingOutput;
struct RenderLoopContext;
struct CameraRenderLoop;
struct StencilState;

constexpr int32_t kLightModeDeferred = 10;
// The capability sub-shader of light mode 10.
constexpr int32_t kDeferredSubShader = 1;
constexpr int32_t kEventBeforeGBuffer = 4;
constexpr int32_t kEventAfterGBuffer = 5;
constexpr int32_t kEventBeforeFinalPass = 8;
constexpr int32_t kEventAfterFinalPass = 9;
// Built-in shader settings of the paths.
constexpr int32_t kBuiltinShaderDeferredShading = 0;
constexpr int32_t kBuiltinShaderDeferredReflections = 1;
constexpr int32_t kBuiltinShaderPrePassLighting = 2;
// Built-in target slots.
constexpr int32_t kBuiltinTargetDepthNormals = 4;
constexpr int32_t kBuiltinTargetDepthTexture = 5;
constexpr int32_t kBuiltinTargetPrePassDepth = 6;
constexpr int32_t kBuiltinTargetNormals = 7;
constexpr int32_t kBuiltinTargetLightBuffer = 8;
constexpr int32_t kBuiltinTargetGBuffer = 10;  // four
constexpr int32_t kBuiltinTargetReflections = 14;
constexpr int32_t kGBufferTargetCount = 4;

// Class bytes of the entries.
constexpr uint8_t kEntryWithinShadowDistance = 1;
constexpr uint8_t kEntryDrawnForward = 2;
// Flags of the path context.
constexpr uint8_t kDeferredReflectionsOn = 1;
constexpr uint8_t kDeferredDynamicBatching = 2;
constexpr uint8_t kDeferredProbeMode = 4;
constexpr uint8_t kDeferredProbeProxy = 8;

struct DeferredPathContext final : public RefCounted {
  DeferredPathContext();
  ~DeferredPathContext() override;

  RenderLoopContext* context = nullptr;  // one reference
  DynamicArray<RenderListEntry> entries;
  DynamicArray<uint8_t> classes;
  std::atomic<uint8_t> forwardReceivers{0};
  MinMaxBox receiverBounds;
  DynamicArray<RenderListEntry>* forwardList = nullptr;
  RenderNodeQueue eventQueue;
  DynamicArray<int32_t> order;
  LayerStencilTable layerTable;
  EnvironmentRecord environment{};
  // The lighting data's two lightmap decode values, written into every G-buffer chunk.
  ShaderVector lightmapDecode[2]{};
  uint8_t flags = 0;
};

struct GBufferJobRecord final : public RefCounted {
  GBufferJobRecord();
  ~GBufferJobRecord() override;

  ShaderRenderState state;
  RenderLoopContext* context = nullptr;  // one reference
  const StencilState* stencil = nullptr;
  uint32_t first = 0;
  uint32_t end = 0;
  bool forwardLightmapped = false;
};

struct ClassifyArguments {
  GBufferJobRecord* sharedRecord;
  DeferredPathContext* context;
};

// The three outputs are cleared first. outTexture: G-buffer target 0, or the separate depth target
// when one was made (then *outFlag is set).
void RenderPathThree(RenderLoopContext* context, DynamicArray<RenderListEntry>* opaqueList,
                     DynamicArray<RenderListEntry>* forwardList, CullingOutput* culling, RenderTarget** outTexture,
                     RenderTarget** outDepthNormals, bool* outFlag);

// Acquires, clears and binds the G-buffer and draws the deferred entries into it; targetsOut[0..3].
void RenderGBufferPass(DeferredPathContext* context, RenderTarget* cameraTarget, RenderTarget** targetsOut, bool hdr,
                       JobHandle* classifyJob, GBufferJobRecord* sharedRecord, int32_t* countOut);
void RenderGBufferChunkJob(void* record, void* context);
void ClassifyDeferredNodesJob(void* arguments);

// Separate depth target for renderer kinds 2, 11, 14, 17 and 18 (and 1 with the depth-texture
// capabilities), recorded in slot 5, into which the device resolves sceneDepth; other kinds leave
// the outputs as they are.
void AcquireDepthTextureTarget(RenderDevice& device, CameraRenderLoop& loop, int32_t depthMode, RenderSurface* sceneDepth,
                               RenderTarget** outTexture, uint32_t* outTextureId, bool* outFlag);
// The forward list's objects (all, or the shadow receivers with a caster pass) into the given
// surfaces' depth.
void RenderForwardObjectsDepth(RenderLoopContext& context, RenderTarget* cameraTarget,
                               const DynamicArray<RenderListEntry>& forwardList, RenderSurface* colour,
                               RenderSurface* depth, bool allObjects);
// The camera's depth-normals texture from the G-buffer (slot 4), or null without its material.
RenderTarget* RenderDepthNormalsFromGBuffer(RenderLoopContext& context);
void RenderDeferredFinalPass(RenderLoopContext& context, Material* material, RenderTarget* cameraTarget,
                             RenderTarget* lightTarget);
void CompositeDeferredReflections(RenderLoopContext& context, Material* reflections, RenderTarget* reflectionsTarget,
                                  RenderTarget* lightTarget);

// The pass the open batch of a stencilled opaque pass (the G-buffer's, the pre-pass base) was applied
// for: the next node joins it while its draw key, pass and stencil reference are the same and the
// batcher takes it.
struct StencilledBatch {
  DrawKey key;
  const ShaderPass* pass;
  int32_t reference;
  bool valid;

  bool Continues(const DrawKey& nextKey, const ShaderPass* nextPass, int32_t nextReference) const {
    return valid && key == nextKey && pass == nextPass && reference == nextReference;
  }
};
// Sends the pending batch out and opens one for the node: its fade keywords and draw sign, the pass
// applied with drawData, the stencil with referenceBits | reference; batch records what it was for.
void OpenStencilledBatch(RenderNodeBatcher& batcher, StencilledBatch& batch, ShaderRenderState& state,
                         RenderDevice& device, const RenderNode& node, const DrawKey& key, MaterialValueBlock* drawData,
                         Shader* shader, ShaderPass* pass, int32_t passIndex, const StencilState* stencil,
                         int32_t referenceBits, int32_t reference);

// A width or height of the paths' pooled targets that takes the camera's.
constexpr int32_t kDeferredTargetCameraSized = -1;
// A pooled target of the paths, named and point-filtered; null (reported) when it cannot be made.
RenderTarget* AcquireDeferredPathTarget(int32_t width, int32_t height, int32_t depthMode, int32_t format,
                                        uint32_t flags, int32_t colorSpace, int32_t antiAliasing, const char* name);

// The material of built-in shader setting kind (0 deferred shading, 1 reflections, 2 pre-pass
// lighting), made once its shader has two passes; null without one.
Material* EnsureBuiltinPathMaterial(int32_t kind);
// Destroys the materials the paths made (they are made again when needed).
// Tests replace the object system here and destroy the materials; `game` keeps them for the run.
void DestroyDeferredPathMaterials();

// The global sheet's G-buffer texture names, in order.
extern const char* const kGBufferTextureNames[kGBufferTargetCount];
