// Drawing a prepared shadow map: a pooled render target of the map's size and format, a few jobs
// that each record their draws through the device's draw-callback operation with a render-state copy
// of their own (point-light faces split among them, other lights' casters dealt out in order), and
// per job the casters sorted by a 64-bit key (material, batch identity, submesh or depth) so that
// consecutive draws batch.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/memory/ref_counted.h"
#include "graphics/device/device_types.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/pipeline/shadows/shadow_map_data.h"

class RenderDevice;
class RenderTarget;

// Key bits: 0-15 the first static-batch submesh or the depth, 16-23 the submesh's low byte (0 for
// static batches), 24-39 the node's batch identity, 40-62 the material's sort identity, 63 two-sided.
struct ShadowCasterSortEntry {
  uint64_t key;
  uint64_t value;  // item index in the high half, caster node index in the low half
};
constexpr uint64_t kShadowKeyTwoSided = uint64_t{1} << 63;
constexpr int32_t kMaxShadowJobsPerPointLight = 6;
constexpr int32_t kCastersPerShadowJob = 128;
constexpr float kShadowClearColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr uint32_t kShadowClearAll = 7;
constexpr uint32_t kShadowTargetBindFlags = 12;
constexpr const char* kShadowMapTargetName = "Shadow map";
// The light's command-buffer events around its shadow map: before the casters (after the clear),
// and after them (in each job, then their global values for the passes that read the map).
constexpr int32_t kLightEventBeforeShadowMap = 0;
constexpr int32_t kLightEventAfterShadowMap = 1;
// Soft shadows sample a wider footprint: the cascades' normal bias grows by this.
constexpr float kSoftShadowNormalBiasFactor = 2.0f;
// Depth bias of point and spot maps: the light's bias times this.
constexpr float kShadowBiasScale = 1.0f;

// Bits 0-15 of a depth in 0..1: the top bits of the float's pattern, which orders like the depth.
uint32_t ShadowDepthKey(float depth);
uint64_t MakeShadowCasterKey(uint32_t low16, uint32_t submeshByte, uint32_t batchIdentity, uint32_t materialIdentity,
                             bool twoSided);

// The job count of a light with casterCount casters and workers job workers.
int32_t ComputeShadowJobCount(int32_t lightType, int32_t casterCount, int32_t workers);
int32_t ComputeShadowJobCount(const ShadowMapData& data);

class ShadowRenderJob final : public RefCounted {
 public:
  // On the frame heap with a copy of state (keyword 27 cleared); null when memory runs out.
  static ShadowRenderJob* Create(const ShaderRenderState& state, RenderTarget* target);
  ~ShadowRenderJob() override;
  void ReleaseReference() { Release(kMemoryTagFrame); }

  RenderDevice* device;
  RenderTarget* target;
  ShaderRenderState state;
  DynamicArray<ShadowCasterNode> nodes;
  uint8_t unused;
  uint8_t threading;
  int32_t firstFace;
  int32_t lastFace;

 private:
  ShadowRenderJob() = default;
};

// Whether the map is sampled with depth comparison: maps of the comparison format are, except that
// a hard-shadow light's map is not unless the device always compares or the tier's shadow quality
// asks for it.
bool UsesShadowComparison(const ShadowMapData& data);

// Fills count records; returns the faces per job for a point light (else 0). False-y records are
// never made: the caller checks that every record was created.
int32_t CreateShadowRenderJobs(ShadowRenderJob** records, int32_t count, const ShadowMapData& data,
                               const ShaderRenderState& state, RenderTarget* target);
// The sort entries of the casters whose cascade mask has bit index, sorted ascending.
int32_t BuildShadowCasterKeys(const CameraViewRecord& viewRecord, int32_t index, const ShadowCasterNode* nodes,
                              int32_t nodeCount, const ShadowCasterItem* items, RenderNodeQueue& queue,
                              DynamicArray<ShadowCasterSortEntry>& out);
void DrawShadowCasters(int32_t index, const CameraViewRecord& viewRecord, ShaderRenderState& state,
                       const ShadowCasterNode* nodes, int32_t nodeCount, const ShadowCasterItem* items,
                       RenderNodeQueue& queue);
// Soft shadows in effect for the map: a soft light, shader level 30, cascades allowed and the soft
// switches of the settings and the preset (the cascades' normal bias grows then).
bool AreShadowMapSoftShadowsOn(const ShadowMapData& data);
// The scissor of a lone cascade: one texel inside its tile.
RectInt ShadowTileScissor(const RectInt& tile);
// The light's position (direction for directional lights) and, for point lights, depth bias.
void SetShadowLightDeviceValues(RenderDevice& device, const ShadowMapData& data);
// The job function handed to the device: item is a ShadowRenderJob, userData the ShadowMapData.
void RenderShadowJob(void* job, void* shadowData);
// Draws the map; the pooled target, or null (nothing to release) when none could be made.
RenderTarget* RenderShadowMap(ShadowMapData& data, ShaderRenderState& state);
