/*
 * Draws one light's shadow map on the current device and hands back the render target.
 * RenderShadowMap acquires and clears the target, waits for the set-up job that fills the light's
 * matrices, then splits the casters, or for a point light the cube faces, over job records that
 * run in parallel. Each RenderShadowJob binds the target, sets the matrices and bias of a face,
 * cascade tile or spot view, and calls DrawShadowCasters for it. That step sorts the casters by a
 * 64-bit key so that neighbours share state, and feeds them to the batcher. The ShadowMapData is
 * shared by the jobs, while each job has its own copy of the caster nodes and of the shader state.
 */
#include "render/pipeline/shadows/shadow_map_rendering.h"

#include <algorithm>
#include <bit>
#include <new>

#include "foundation/jobs/job_scheduler.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/view/device_view.h"
#include "graphics/device/view/frustum_planes.h"
#include "render/geometry/bounds/bounds_math.h"
#include "objects/rendering/renderable.h"
#include "render/lighting/settings/graphics_config.h"
#include "render/pipeline/impostors/impostor_camera_values.h"
#include "render/pipeline/loop/command_buffer_event_table.h"
#include "render/pipeline/loop/forward_draw_loop.h"
#include "render/pipeline/nodes/render_node_batcher.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shadows/forward_shadow_setup.h"
#include "render/pipeline/shadows/light_render_data.h"
#include "render/pipeline/shadows/shadow_map_capture.h"
#include "render/pipeline/shadows/shadow_receiver_values.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/textures/materials/material.h"
#include "render/textures/materials/material_value_block.h"
#include "render/textures/targets/render_target.h"
#include "render/textures/targets/render_target_pool.h"

namespace {

constexpr int32_t kKeywordStateCopyCleared = 27;
// Set while a stereo device draws both eyes side by side; a shadow map is one view.
constexpr int32_t kKeywordStereoPacked = 25;
// The cull override: 0 draws both faces, -1 gives the passes their own culling back.
constexpr int32_t kCullOverrideNone = 0;
constexpr int32_t kCullOverrideDefault = -1;
// Renderer kinds 4 to 7 (the particle-like kinds) have no normals to push along.
constexpr uint32_t kFirstKindWithoutNormalBias = 4;
constexpr uint32_t kLastKindWithoutNormalBias = 7;
constexpr int32_t kSoftShadowShaderLevel = 30;
// Left set by a caster pass chain; no later draw may inherit it.
constexpr int32_t kKeywordCasterChain = 24;

// Runs prepare or execute of one of the light's events with the pass-stencil byte set for the call.
template <typename Step>
void WithPassStencil(ShaderRenderState& state, Step step) {
  // The byte is saved and put back rather than set to 0, so a caller that already had it set keeps
  // its value.
  const uint8_t passStencil = state.passStencil;
  state.passStencil = 1;
  step();
  state.passStencil = passStencil;
}

// Gives null both for a record without a light and for a light without an event table, so callers
// need one test.
CommandBufferEventTable* EventsOf(const ShadowMapData& data) {
  return data.light != nullptr ? data.light->commandBuffers : nullptr;
}

// The shadow casting mode is a two-bit field of the node's flags, and the value 2 means both faces
// are drawn.
bool IsTwoSided(const RenderNode& node) { return ((node.block.flags >> kRenderableShadowCastingShift) & 3u) == 2; }

// Multiplies only the z and w rows of a column-major matrix with the point, divides, and clamps to
// [0, 1], the range ShadowDepthKey needs. For example z = 3 and w = 4 give 0.75, while z = 5 and w
// = 4 give 1. A w of 0 gives 0 instead of a division by zero.
float CentreDepth(const Matrix44& m, const Float3& p) {
  const float z = m.m[2] * p.x + m.m[6] * p.y + m.m[10] * p.z + m.m[14];
  const float w = m.m[3] * p.x + m.m[7] * p.y + m.m[11] * p.z + m.m[15];
  const float depth = w != 0.0f ? z / w : 0.0f;
  return depth > 0.0f ? (depth < 1.0f ? depth : 1.0f) : 0.0f;  // NaN gives 0
}

void ClearShadowTarget(RenderDevice& device) { device.Clear(kShadowClearAll, kShadowClearColor, 1.0f, 0); }

void SetVector(RenderDevice& device, int32_t index, float x, float y, float z, float w) {
  float* v = device.builtins.vectors[index];
  v[0] = x;
  v[1] = y;
  v[2] = z;
  v[3] = w;
}

// The depth-bias values of point and spot maps.
void SetLocalDepthBias(RenderDevice& device, const ShadowMapData& data, float sign) {
  // Only x carries a bias here. The z component, the normal bias, stays 0, so for point and spot
  // maps both bias sets of DrawShadowCasters are the same.
  SetVector(device, kBuiltinVectorLightShadowBias, sign * data.lightValues[1] * kShadowBiasScale, 0.0f, 0.0f, 0.0f);
}

}  // namespace

// Turns a depth into a 16-bit integer that sorts like the float. For example 0.5 is 0x3F000000 and
// gives 0xFC00, and 1.0 is 0x3F800000 and gives 0xFE00. Nine mantissa bits survive, so depths from
// 0.5 to 1 fall into 512 steps. A negative depth would have its sign bit cut into the result and
// sort wrongly, hence the clamp in CentreDepth.
uint32_t ShadowDepthKey(float depth) {
  // Patterns of floats in [0, 1] rise with their value and stay below 0x3F800001: their top bits
  // above bit 14 fit 16 bits.
  return (std::bit_cast<uint32_t>(depth) >> 14) & 0xFFFFu;
}

uint64_t MakeShadowCasterKey(uint32_t low16, uint32_t submeshByte, uint32_t batchIdentity, uint32_t materialIdentity,
                             bool twoSided) {
  // From the low end: 16 bits of depth or first submesh, 8 bits of submesh, 16 bits of batch
  // identity, then 23 bits of material identity from bit 40. Higher fields win the sort, so
  // casters group by material first, then by batch identity, and depth only orders within such a
  // group. Each value is masked to its width so that it can't spill into the next field.
  return uint64_t{low16 & 0xFFFFu} | uint64_t{submeshByte & 0xFFu} << 16 | uint64_t{batchIdentity & 0xFFFFu} << 24 |
         uint64_t{materialIdentity & 0x7FFFFFu} << 40 | (twoSided ? kShadowKeyTwoSided : 0);
}

// Chooses the number of jobs from n casters and w workers. Point lights get 1, 2, 3 or 6, which
// all divide the six faces evenly; 500 casters with 4 workers give 3 jobs of two faces each. Other
// lights get one job per kCastersPerShadowJob casters, rounded down plus one, at most w and at
// least 1 even with no casters.
int32_t ComputeShadowJobCount(int32_t lightType, int32_t n, int32_t w) {
  if (lightType == kLightTypePoint) {
    if (n > 768 && w > 5) return 6;
    if (n > 384 && w > 2) return 3;
    if (n <= 256 || w < 2) return 1;
    return 2;
  }
  return std::max(1, std::min(w, n / kCastersPerShadowJob + 1));
}

int32_t ComputeShadowJobCount(const ShadowMapData& data) {
  const ShaderRenderState* global = GetGlobalShaderRenderState();
  // With graphics jobs off, or no global state, the worker count is 1, which makes the function
  // above return one job for every light type.
  const int32_t workers = global != nullptr && global->graphicsJobs != 0 ? std::max(GetJobWorkerCount(), 1) : 1;
  return ComputeShadowJobCount(data.lightType, static_cast<int32_t>(data.casterNodes.size), workers);
}

// Returns null when frame memory runs out, without a report from the allocator; RenderShadowMap
// reports it instead. The record comes from placement new, so its state is constructed here and
// torn down by hand in the destructor.
ShadowRenderJob* ShadowRenderJob::Create(const ShaderRenderState& state, RenderTarget* target) {
  void* memory = AllocateTagged(sizeof(ShadowRenderJob), 16, kMemoryTagFrame, kAllocateNoFailureReport, __FILE__, __LINE__);
  if (memory == nullptr) return nullptr;
  auto* job = new (memory) ShadowRenderJob();
  job->device = nullptr;
  job->target = target;
  job->state.Construct();
  job->state.passStencil = 1;
  job->state.graphicsJobs = 0;
  job->state.CopyFrom(state);
  // Must follow CopyFrom, which brings in the source's keywords.
  job->state.keywords.Clear(kKeywordStateCopyCleared);
  job->nodes = DynamicArray<ShadowCasterNode>{};
  // The tag has to be set before the first reservation, so that the node storage comes from frame
  // memory like the record itself.
  job->nodes.tag = kMemoryTagFrame;
  job->unused = 0;
  job->threading = 0;
  job->firstFace = job->lastFace = 0;
  return job;
}

ShadowRenderJob::~ShadowRenderJob() {
  nodes.FreeStorage();
  state.DestroyStorage();
}

// Fills records[0..count-1], leaving null where a record could not be allocated, and returns the
// faces per job (0 for lights other than point lights). The count must be at least 1, as it is
// used as a divisor.
int32_t CreateShadowRenderJobs(ShadowRenderJob** records, int32_t count, const ShadowMapData& data,
                               const ShaderRenderState& state, RenderTarget* target) {
  const int32_t n = static_cast<int32_t>(data.casterNodes.size);
  const bool point = data.lightType == kLightTypePoint;
  const int32_t faces = point ? kCubeFaceCount / count : 0;
  const int32_t share = n / count;
  for (int32_t j = 0; j < count; ++j) {
    ShadowRenderJob* job = ShadowRenderJob::Create(state, target);
    records[j] = job;
    if (job == nullptr) continue;
    // Point-light jobs each take every caster, because any caster may fall in any face and the job
    // culls per face. Otherwise the casters are cut into equal runs and the last job takes the
    // remainder: 10 casters over 3 jobs give 3, 3 and 4.
    const int32_t first = point ? 0 : share * j;
    const int32_t taken = point ? n : (j + 1 == count ? n - share * (count - 1) : share);
    if (taken > 0 && job->nodes.ReserveElements(static_cast<size_t>(taken))) {
      // Nodes are copied by value because point-light jobs rewrite cascadeMask for each face;
      // shared nodes would let jobs overwrite each other's culling results. The item ranges in the
      // copies still index the light's whole item array.
      for (int32_t i = 0; i < taken; ++i) job->nodes.PushBack(data.casterNodes[static_cast<size_t>(first + i)]);
    }
    // The range is inclusive: with 2 faces per job, job 1 draws faces 2 to 3. For other lights
    // faces is 0, which gives the empty range 0 to -1.
    job->firstFace = faces * j;
    job->lastFace = faces * (j + 1) - 1;
  }
  return faces;
}

// Collects one sort entry per item of the nodes whose mask has the bit for index, which is the
// cascade number for directional lights and 0 for point and spot lights. Any earlier content of
// out is dropped, and the number of entries is returned.
int32_t BuildShadowCasterKeys(const CameraViewRecord& viewRecord, int32_t index, const ShadowCasterNode* nodes,
                              int32_t nodeCount, const ShadowCasterItem* items, RenderNodeQueue& queue,
                              DynamicArray<ShadowCasterSortEntry>& out) {
  out.size = 0;
  const uint32_t bit = 1u << index;
  for (int32_t c = 0; c < nodeCount; ++c) {
    const ShadowCasterNode& caster = nodes[c];
    if ((caster.cascadeMask & bit) == 0) continue;
    const RenderNode& node = queue[static_cast<size_t>(caster.nodeIndex)];
    // Static batch nodes put their first submesh in the low bits instead of a depth, so that parts
    // of a batch come out in submesh order. Other nodes use the depth of their bounds' centre in
    // the view record's shadow projection, which doesn't change with index.
    const bool staticBatch = node.block.staticBatch.submeshCount != 0;
    const uint32_t depth = staticBatch ? node.block.staticBatch.firstSubmesh
                                       : ShadowDepthKey(CentreDepth(viewRecord.view.shadowViewProjection,
                                                                    node.block.worldBounds.center));
    for (int32_t i = caster.firstItem; i < caster.endItem; ++i) {
      const ShadowCasterItem& item = items[i];
      const auto* material = static_cast<const MaterialValueBlock*>(item.material);
      const uint32_t materialIdentity = material != nullptr ? static_cast<uint32_t>(material->builderId) : 0u;
      const uint64_t key = MakeShadowCasterKey(depth, staticBatch ? 0u : static_cast<uint32_t>(item.submesh),
                                               static_cast<uint32_t>(node.batchKey), materialIdentity, IsTwoSided(node));
      // The sort value packs the item index in the upper half and the caster index in the lower
      // half: item 5 of caster 2 is 0x0000000500000002. When memory runs out, only this caster's
      // remaining items are skipped here; entries already gathered are still sorted and drawn.
      if (out.PushBack({key, uint64_t{static_cast<uint32_t>(i)} << 32 | static_cast<uint32_t>(c)}) == nullptr) {
        ENGINE_REPORT(kReportMemoryError, "No memory to sort the shadow casters; some are not drawn");
        break;
      }
    }
  }
  std::sort(out.begin(), out.end(),
            [](const ShadowCasterSortEntry& a, const ShadowCasterSortEntry& b) { return a.key < b.key; });
  return static_cast<int32_t>(out.size);
}

namespace {
// Reduces a fade to its direction, since fading in and fading out may not share a batch. Zero and
// NaN both give 0.
int32_t FadeSign(float fade) { return fade < 0.0f ? -1 : (fade > 0.0f ? 1 : 0); }
}  // namespace

// Draws the casters of one view into the target, viewport and matrices the caller has already set.
// The bias vector must be written before the call, because it is read at the start. View, world,
// bias, cull override and depth-only mode are put back at the end, so the caller can go straight
// on to the next view.
void DrawShadowCasters(int32_t index, const CameraViewRecord& viewRecord, ShaderRenderState& state,
                       const ShadowCasterNode* nodes, int32_t nodeCount, const ShadowCasterItem* items,
                       RenderNodeQueue& queue) {
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return;
  DynamicArray<ShadowCasterSortEntry> keys{};
  keys.tag = kMemoryTagFrame;
  const int32_t keyCount = BuildShadowCasterKeys(viewRecord, index, nodes, nodeCount, items, queue, keys);
  // Each job draws through its own device (or one after the other on a direct one): no race.
  device->currentStatistics.shadowCasters += static_cast<uint32_t>(keyCount);
  // Apart from the statistics, nothing on the device has changed yet, so this exit has nothing to
  // restore.
  if (keyCount == 0) {
    keys.FreeStorage();
    return;
  }
  // Copied by value, because drawing may change the device's matrices behind these pointers.
  const Matrix44 world = *device->GetWorldMatrix();
  const Matrix44 view = *device->GetViewMatrix();
  // Two bias sets: the map's, and the same without the normal bias for kinds that have no normals.
  float* bias = device->builtins.vectors[kBuiltinVectorLightShadowBias];
  const Float4 withNormal{bias[0], bias[1], bias[2], bias[3]};
  const Float4 withoutNormal{bias[0], bias[1], 0.0f, bias[3]};
  auto writeBias = [bias](const Float4& set) {
    bias[0] = set.x;
    bias[1] = set.y;
    bias[2] = set.z;
    bias[3] = set.w;
  };
  // Casters write depth only: the device takes its depth-only set-up for them.
  device->SetDepthPrepassMode(1.0f, 1);
  SetLodFadeKeywords(state, 0.0f);
  {
    // The enclosing braces end the batcher and the fade state before the device values are put
    // back below.
    RenderNodeBatcher batcher(nullptr, &queue, true, false);
    LodFadeState lodFade;
    uint64_t previous = 0;
    const Shader* lastShader = nullptr;
    int32_t lastSubShader = -1;
    int32_t lastSign = 0;
    int32_t cullOverride = kCullOverrideDefault;
    // Matches neither set, so the first node always writes its bias.
    int32_t biasSet = -1;
    for (size_t k = 0; k < keys.size; ++k) {
      const ShadowCasterSortEntry& entry = keys[k];
      // Undoes the packing of the sort value: upper half for the item, lower half for the caster.
      const ShadowCasterItem& item = items[entry.value >> 32];
      const ShadowCasterNode& caster = nodes[entry.value & 0xFFFFFFFFu];
      const RenderNode& node = queue[static_cast<size_t>(caster.nodeIndex)];
      const uint32_t kind = node.block.flags & kRenderableKindMask;
      const int32_t set = kind >= kFirstKindWithoutNormalBias && kind <= kLastKindWithoutNormalBias ? 1 : 0;
      if (set != biasSet) {
        // Nodes already collected must be drawn with the bias they were collected under, so the
        // flush comes before the write.
        batcher.Flush();
        writeBias(set == 1 ? withoutNormal : withNormal);
        biasSet = set;
      }
      lodFade.Apply(node.detailFade, *device, batcher);
      const int32_t sign = FadeSign(node.detailFade);
      // The shift drops depth, submesh and batch identity, so casters that differ only in those
      // can stay in one batch. Shader and sub-shader are compared as well, and the batcher has the
      // last word on whether the node fits. The test for k = 0 is needed because the initial
      // previous key of 0 could equal a real one.
      const bool newBatch = k == 0 || (entry.key >> 40) != (previous >> 40) || sign != lastSign ||
                            item.shader != lastShader || item.subShaderIndex != lastSubShader ||
                            !batcher.CanBatchNode(node);
      previous = entry.key;
      lastSign = sign;
      if (newBatch) {
        batcher.Flush();
        SetLodFadeKeywords(state, node.detailFade);
        const int32_t wanted = IsTwoSided(node) ? kCullOverrideNone : kCullOverrideDefault;
        // The device is called only when the mode differs from the last one set here.
        if (wanted != cullOverride) {
          device->SetForcedCullMode(wanted);
          cullOverride = wanted;
        }
        lastShader = item.shader;
        lastSubShader = item.subShaderIndex;
        const ShaderData* shaderData = GetShaderDataOf(item.shader);
        // The cast turns a negative sub-shader index into a huge number, so one comparison catches
        // both ends of the range.
        if (shaderData == nullptr || static_cast<size_t>(item.subShaderIndex) >= shaderData->subShaders.size()) continue;
        const SubShader& subShader = *shaderData->subShaders[static_cast<size_t>(item.subShaderIndex)];
        // The sub-shader's shadow-caster pass, found once when the shader was loaded.
        const int32_t passIndex = subShader.lightMode8Pass;
        // A negative index means the sub-shader has no shadow-caster pass, and the item is passed
        // over.
        if (passIndex < 0 || passIndex >= subShader.passCount) continue;
        batcher.ApplyPass(&state, const_cast<MaterialValueBlock*>(static_cast<const MaterialValueBlock*>(item.material)),
                          item.shader, subShader.passes[static_cast<size_t>(passIndex)], passIndex, 0,
                          node.block.staticBatch.submeshCount != 0);
      }
      if (batcher.AppliedPass() != nullptr) batcher.AddNode(caster.nodeIndex, item.submesh);
    }
    batcher.Flush();
  }
  // Point-light faces are drawn one after another without the bias being written in between, so
  // the next face relies on the full set being back.
  writeBias(withNormal);
  device->SetViewMatrix(view);
  device->SetWorldMatrix(world);
  device->SetDepthPrepassMode(0.0f, 0);
  device->SetForcedCullMode(kCullOverrideDefault);
  state.keywords.Clear(kKeywordCasterChain);
  keys.FreeStorage();
}

// True only when the light asks for soft shadows, the device reaches the shader level, the record
// allows cascades and the settings permit it. For directional maps this widens the normal bias.
bool AreShadowMapSoftShadowsOn(const ShadowMapData& data) {
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  return data.light != nullptr && data.light->shadows.type == 2 && caps != nullptr &&
         caps->shaderLevel >= kSoftShadowShaderLevel && data.cascadesAllowed != 0 && AreSoftShadowsAllowed();
}

// The fourth component tells the two meanings apart: 0 marks a direction, 1 a position. The
// point-light bias is set here as it holds for all faces. A spot light's bias needs the depth flip
// and a directional light's changes with the cascade, so RenderShadowJob writes those.
void SetShadowLightDeviceValues(RenderDevice& device, const ShadowMapData& data) {
  const Float3& p = data.lightPosition;
  if (data.lightType == kLightTypeDirectional) {
    const Float3& d = data.lightDirection;
    SetVector(device, kBuiltinVectorMainLightPosition, d.x, d.y, d.z, 0.0f);
    return;
  }
  SetVector(device, kBuiltinVectorMainLightPosition, p.x, p.y, p.z, 1.0f);
  if (data.lightType == kLightTypePoint) SetLocalDepthBias(device, data, 1.0f);
}

// The body of one parallel job; raw is its ShadowRenderJob and shadowData the shared
// ShadowMapData. The set-up job must have finished, as the face, cascade and spot matrices are
// read without waiting.
void RenderShadowJob(void* raw, void* shadowData) {
  ShadowRenderJob& job = *static_cast<ShadowRenderJob*>(raw);
  ShadowMapData& data = *static_cast<ShadowMapData*>(shadowData);
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return;
  job.device = device;
  const uint32_t savedFlags = job.state.stateFlags;
  // A shadow map is one view: a stereo device draws it mono and goes back to stereo afterwards.
  const int32_t stereoMode = device->stereoMode;
  // Read before the keyword is cleared, so that it is set again afterwards only if it was set
  // before.
  const bool stereoKeyword = job.state.keywords.Has(kKeywordStereoPacked);
  if (stereoMode != 0) {
    device->stereoMode = 0;
    job.state.keywords.Clear(kKeywordStereoPacked);
  }
  // Written for every light type, so that a map drawn after a point light's doesn't inherit the
  // point mode.
  device->pointLightShadowMode = data.lightType == kLightTypePoint ? 1 : 0;
  const int32_t nodeCount = static_cast<int32_t>(job.nodes.size);
  // Impostor cards cast their shadows facing the light; the camera's values come back at the end.
  ImpostorCameraValuesScope impostors(job.state.keywords, device->builtins);
  const int32_t impostorKeyword = GetImpostorKeyword();
  const bool impostorsOn = impostorKeyword >= 0 && job.state.keywords.Has(impostorKeyword);
  if (data.lightType == kLightTypePoint) {
    for (int32_t face = job.firstFace; face <= job.lastFace; ++face) {
      // Each face is a separate surface that belongs to exactly one job, so the job can bind and
      // clear it itself. The other light types share one surface between jobs and are cleared once
      // in RenderShadowMap; clearing here would wipe casters another job has drawn.
      RenderTarget::SetActive(job.target, 0, face, 0, kShadowTargetBindFlags);
      ClearShadowTarget(*device);
      device->SetProjectionMatrix(data.faceProjections[face]);
      device->SetViewMatrix(data.faceViews[face]);
      impostors.Set(impostorsOn, data.faceViews[face], data.lightPosition);
      UpdateDeviceFrustumPlanes(*device);
      // Only the casters inside the face's four side planes.
      Matrix44 viewProjection;
      MultiplyMatrices44(data.faceProjections[face], data.faceViews[face], viewProjection);
      FrustumPlanes planes;
      ExtractFrustumPlanes(viewProjection, planes);
      for (ShadowCasterNode& node : job.nodes) {
        // Reuses the cascade mask as a visible flag: bit 0 matches the index 0 passed to
        // DrawShadowCasters. It is rewritten for each face, so nothing carries over from the last
        // one.
        node.cascadeMask = IntersectAABBPlanesMasked(*node.box, planes.planes, 15u) ? 1u : 0u;
      }
      DrawShadowCasters(0, data.viewRecord, job.state, job.nodes.data, nodeCount, data.casterItems.data, data.casterQueue);
    }
  } else if (data.lightType == kLightTypeDirectional) {
    RenderTarget::SetActive(job.target, 0, -1, 0, kShadowTargetBindFlags);
    const float normalBias =
        data.lightValues[2] * (AreShadowMapSoftShadowsOn(data) ? kSoftShadowNormalBiasFactor : 1.0f);
    int32_t k = 0;
    for (int32_t row = 0; row < data.gridRows; ++row) {
      // Tiles are numbered row by row: with two columns, cascade 2 lies in column 0 of row 1. The
      // count check leaves surplus tiles alone, such as the fourth of a 2 by 2 grid with three
      // cascades.
      for (int32_t column = 0; column < data.gridColumns && k < data.cascadeCount; ++column, ++k) {
        const ShadowCascadeRecord& cascade = data.cascades[k];
        // The loop still advances k and the column, so a disabled cascade leaves its tile empty
        // and the others keep their places.
        if (cascade.enabled == 0) continue;
        device->SetProjectionMatrix(cascade.projection);
        device->SetViewMatrix(cascade.view);
        impostors.Set(impostorsOn, cascade.view, data.lightPosition);
        UpdateDeviceFrustumPlanes(*device);
        // The depth bias is scaled by the z scale of the cascade's projection, so it follows the
        // cascade's depth range: a bias of 0.05 with m[10] = -0.02 gives 0.001. The normal bias is
        // scaled by the larger texel side, so coarser cascades push casters further: texels of
        // 0.02 by 0.03 and a bias of 0.4 give 0.012.
        SetVector(*device, kBuiltinVectorLightShadowBias, -data.lightValues[1] * cascade.projection.m[10], 1.0f,
                  std::max(cascade.texelSizeX, cascade.texelSizeY) * normalBias, 0.0f);
        const RectInt tile{column * data.tileWidth, row * data.tileHeight, data.tileWidth, data.tileHeight};
        device->SetViewport(tile);
        // A lone cascade fills the map: its border texels stay cleared, so that lookups clamped to
        // the edge read "no shadow".
        const bool single = data.cascadeCount == 1;
        if (single) device->SetScissorRect(ShadowTileScissor(tile));
        DrawShadowCasters(k, data.viewRecord, job.state, job.nodes.data, nodeCount, data.casterItems.data, data.casterQueue);
        if (single) device->DisableScissor();
      }
    }
  } else {
    RenderTarget::SetActive(job.target, 0, -1, 0, kShadowTargetBindFlags);
    device->SetProjectionMatrix(data.spotProjection);
    device->SetViewMatrix(data.spotView);
    impostors.Set(impostorsOn, data.spotView, data.lightPosition);
    UpdateDeviceFrustumPlanes(*device);
    // The sign follows the depth direction of the spot projection, so that the bias pushes the
    // same way when depth is flipped.
    SetLocalDepthBias(*device, data, data.depthFlip != 0 ? -1.0f : 1.0f);
    DrawShadowCasters(0, data.viewRecord, job.state, job.nodes.data, nodeCount, data.casterItems.data, data.casterQueue);
  }
  if (stereoMode != 0) {
    device->stereoMode = stereoMode;
    if (stereoKeyword) job.state.keywords.Set(kKeywordStereoPacked);
  }
  if (CommandBufferEventTable* events = EventsOf(data)) {
    WithPassStencil(job.state, [&] { events->ExecuteEvent(kLightEventAfterShadowMap, &job.state, &data.casterQueue); });
  }
  job.state.stateFlags = savedFlags;
}

// Shrinks a tile by one texel on each side: 1024 by 1024 at (0, 0) becomes 1022 by 1022 at (1, 1).
// Tiles narrower than two texels give a size of 0, never a negative one.
RectInt ShadowTileScissor(const RectInt& tile) {
  return RectInt{tile.x + 1, tile.y + 1, std::max(tile.width - 2, 0), std::max(tile.height - 2, 0)};
}

// Only the shadow-map format can compare at all. Soft shadows then always do, while hard ones, and
// records without a light, do so only if the device insists or the tier's shadow quality is not 0.
bool UsesShadowComparison(const ShadowMapData& data) {
  if (data.format != kShadowFormatShadowMap) return false;
  const bool hard = data.light == nullptr || data.light->shadows.type < 2;
  if (!hard) return true;
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  return (caps != nullptr && caps->alwaysCompareShadows != 0) || GetCurrentTierRecord().shadowQuality != 0;
}

// On success the caller holds the pooled target and has to release it. Null means there was no
// device or no target, and nothing is left acquired.
RenderTarget* RenderShadowMap(ShadowMapData& data, ShaderRenderState& state) {
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return nullptr;
  RenderTargetPool& pool = GetRenderTargetPool();
  RenderTarget* target = pool.Acquire(data.width, data.height, kDepthBuffer16, data.format,
                                      data.cube != 0 ? kPoolCube : 0u, 0, nullptr, 1);
  if (target == nullptr) return nullptr;
  target->SetName(kShadowMapTargetName);
  target->SetFilterMode(UsesShadowComparison(data) ? 1 : 0);
  target->ApplySettings();
  if (!target->IsCreated() && !target->Create()) {
    // An acquired target that can't be created goes back to the pool before the early return.
    pool.Release(target);
    return nullptr;
  }
  CommandBufferEventTable* events = EventsOf(data);
  if (events != nullptr) {
    // Both events are prepared up front, before any drawing and before the wait for the set-up
    // job.
    WithPassStencil(state, [&] {
      events->PrepareEvent(kLightEventBeforeShadowMap, &state, &data.casterQueue);
      events->PrepareEvent(kLightEventAfterShadowMap, &state, &data.casterQueue);
    });
  }
  // The handle is waited on here because the jobs read the matrices it produces; it is also passed
  // to RunParallelCallbacks below.
  WaitForJob(&data.setupJob);
  SetShadowLightDeviceValues(*device, data);
  if (data.lightType != kLightTypePoint) {
    RenderTarget::SetActive(target, 0, -1, 0, kShadowTargetBindFlags);
    ClearShadowTarget(*device);
  }
  if (events != nullptr) events->ExecuteEvent(kLightEventBeforeShadowMap, &state, &data.casterQueue);
  const int32_t count = ComputeShadowJobCount(data);
  ShadowRenderJob* records[kMaxShadowJobsPerPointLight > kMaxJobRanges ? kMaxShadowJobsPerPointLight : kMaxJobRanges];
  // Keeps the job count within the record array, whose size is the larger of the two job limits.
  const int32_t jobs = std::min<int32_t>(count, static_cast<int32_t>(sizeof records / sizeof records[0]));
  CreateShadowRenderJobs(records, jobs, data, state, target);
  bool complete = true;
  // One missing record cancels the whole run, since its share of faces or casters would be absent
  // from the map. Records that were made are still released at the end.
  for (int32_t j = 0; j < jobs; ++j) complete = complete && records[j] != nullptr;
  if (complete) {
    device->RunParallelCallbacks(jobs, &RenderShadowJob, reinterpret_cast<void* const*>(records), &data, &data.setupJob);
    // The capture, the global values and the release of the records below all need the jobs to
    // have finished.
    device->WaitForParallelJobs();
  } else {
    ENGINE_REPORT(kReportMemoryError, "No frame memory for the jobs of a shadow map; it is drawn empty");
  }
  // A debugging capture reads the casters' depth before anything else uses the map.
  if (complete) CaptureShadowMapIfArmed(data, target);
  // What event 1's buffers publish is there for the passes that read the map.
  if (events != nullptr) events->ApplyGlobalValues(kLightEventAfterShadowMap, &state);
  for (int32_t j = 0; j < jobs; ++j) {
    if (records[j] != nullptr) device->ReleaseWhenDone(records[j], kMemoryTagFrame);
  }
  return target;
}
