/*
 * Turns a light's culled casters into a shadow map record: its size and format, its caster list,
 * and the matrices that draw the map and look it up. PrepareShadowMap does the part that needs the
 * culling result and the device's capabilities, then schedules RunShadowSetupJob, which gathers
 * the casters and computes cube faces, cascades or the spot view from what was stored in the
 * record. The record holds a reference on the light and its destructor waits for the job, so both
 * outlive the job's work. Until setupJob is done, the fields the job writes, lightType among them,
 * must not be relied on.
 */
#include "render/pipeline/shadows/shadow_map_data.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "objects/rendering/renderable.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/geometry/bounds/frustum_clipping.h"
#include "render/lighting/cameras/camera_services.h"
#include "render/lighting/cameras/culling/camera_culling_hooks.h"
#include "render/lighting/cameras/culling/culling_output.h"
#include "render/lighting/settings/graphics_config.h"
#include "render/lighting/settings/render_preset_table.h"
#include "render/pipeline/culling/shadow_caster_culling.h"
#include "render/pipeline/nodes/pass_selection.h"
#include "render/pipeline/nodes/render_node_extraction.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shadows/light_render_data.h"
#include "render/textures/materials/material.h"
#include "render/textures/materials/material_value_block.h"
#include "graphics/device/texture_size_rules.h"

namespace {

constexpr int32_t kShadowCasterLightMode = 8;
constexpr uint32_t kExtractionFlagsShadow = 4;

// A product truncated to an integer, kept inside the int range.
int32_t TruncateToInt(double value) {
  // The negated test sends NaN to 0 along with zero and negative values; converting NaN to an
  // integer would be undefined.
  if (!(value > 0.0)) return 0;
  if (value >= 2147483647.0) return 2147483647;
  return static_cast<int32_t>(value);
}

// Looks at x alone, which is enough for a box that starts inverted and grows on all axes together.
// The negation makes a NaN bound count as empty.
bool IsEmptyBox(const MinMaxBox& box) { return !(box.minimum.x <= box.maximum.x); }

Matrix44 Identity() {
  Matrix44 m;
  m.SetIdentity();
  return m;
}

Matrix44 Multiply(const Matrix44& a, const Matrix44& b) {
  Matrix44 out;
  MultiplyMatrices44(a, b, out);
  return out;
}

Matrix44 ScaleBiasMatrix() {
  Matrix44 m;
  m.SetIdentity();
  // One constant is both scale and offset: with c for its value, a coordinate v becomes v * c + c,
  // so -1 lands on 0 and 1 on 2c.
  m.m[0] = m.m[5] = m.m[10] = kShadowScaleBias;
  m.m[12] = m.m[13] = m.m[14] = kShadowScaleBias;
  return m;
}

// Negates the row that produces clip z, for devices with reversed depth. The matrix is taken by
// value, so the caller's projection keeps its unflipped form.
Matrix44 FlipDepthRow(Matrix44 projection, bool flip) {
  if (flip) {
    for (int32_t column = 0; column < 4; ++column) projection.m[column * 4 + 2] = -projection.m[column * 4 + 2];
  }
  return projection;
}

// The device's cube-face order: +x, -x, +y, -y, +z, -z; rows right, up, back of each face.
const Float3 kCubeFaceRows[kCubeFaceCount][3] = {
    {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}}, {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}},
    {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},   {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
    {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}},  {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
};

// Gives a cascade that cannot be fitted harmless matrices and marks it disabled; the tile pass of
// RunShadowSetupJob skips it by that mark.
void FallbackCascade(ShadowCascadeRecord& record) {
  record.lightBasis = Identity();
  record.projection.SetOrtho(-1.0f, 1.0f, -1.0f, 1.0f, kCascadeFallbackNear, kCascadeFallbackFar);
  record.enabled = 0;
}

// A zero texel size gives a zero remainder here, where std::fmod would return NaN and spoil the
// cascade's eye position.
float Fmod(float value, float divisor) { return divisor != 0.0f ? std::fmod(value, divisor) : 0.0f; }

}  // namespace

ShadowDeviceLimits GetShadowDeviceLimits() {
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  // With no capabilities to ask, the limits are those of a small device.
  if (caps == nullptr) return ShadowDeviceLimits{0, 1024, 512};
  return ShadowDeviceLimits{static_cast<uint8_t>(caps->videoMemoryMegabytes >= kLargeShadowDeviceMegabytes ? 1 : 0),
                            caps->maxRenderTextureSize, caps->maxCubeMapSize};
}

ShadowPresetValues GetShadowPresetValues() {
  ShadowPresetValues values{0, 1, 0, 0.0f, 0.0f, 0.33f, {0.067f, 0.2f, 0.467f}};
  const RenderPresetTable* table = GetRenderPresetTable();
  const RenderPreset* preset = table != nullptr ? table->GetCurrent() : nullptr;
  // Without a current preset the values keep shadow mode 0 and distance 0, which AreShadowsEnabled
  // is documented to treat as off.
  if (preset == nullptr) return values;
  values.projectionMode = preset->shadowProjection;
  values.cascadeCount = preset->shadowCascadeCount;
  values.shadowMode = preset->shadowMode;
  values.shadowDistance = preset->shadowDistance;
  values.twoCascadeSplit = preset->twoCascadeSplit;
  values.fourCascadeSplits = preset->fourCascadeSplits;
  return values;
}

// Sizes the map from the light's share of the screen, or from the custom size when one is set.
// Example for a spot light on a 1920 x 1080 view with fractions 0.5 and 0.5: max(960, 540) * 2 is
// 1920, rounded up to 2048; a shift of 1 halves it to 1024, which is then held between 16 and the
// device limit. A custom size ignores the shift. The minimum is applied first, so it wins over a
// smaller device limit.
int32_t ComputeShadowMapResolution(const CameraViewRecord& viewRecord, int32_t lightType, const Float2& fraction,
                                   int32_t shift, int32_t customResolution, const ShadowDeviceLimits& limits) {
  const double w = viewRecord.view.pixelWidth;
  const double h = viewRecord.view.pixelHeight;
  int32_t limit;
  int32_t minimum;
  int32_t screenSize;
  switch (lightType) {
    case kLightTypeSpot:
      limit = std::min(limits.largeDevice != 0 ? 2048 : 1024, limits.maxRenderTargetSize);
      minimum = 16;
      screenSize = TruncateToInt(std::max(fraction.x * w, fraction.y * h) * 2.0);
      break;
    case kLightTypeDirectional:
      limit = std::min(limits.largeDevice != 0 ? 4096 : 2048, limits.maxRenderTargetSize);
      minimum = 32;
      screenSize = TruncateToInt(static_cast<double>(TruncateToInt(std::max(w, h))) * kDirectionalShadowSizeFactor);
      break;
    case kLightTypePoint:
      limit = std::min(limits.largeDevice != 0 ? 1024 : 512, limits.maxCubeMapSize);
      minimum = 16;
      screenSize = TruncateToInt(std::max(fraction.x * w, fraction.y * h));
      break;
    default:
      return 128;
  }
  int32_t result;
  if (customResolution > 0) {
    // Clamped first: rounding a size near the int limit up to a power of two would overflow.
    result = NextPowerOfTwo(std::min(customResolution, std::max(limit, 1)));
  } else {
    const int32_t clampedShift = std::clamp(shift, 0, 30);
    // 1 << 30 is the largest power of two an int32_t holds, so the rounding cannot overflow.
    result = NextPowerOfTwo(std::min(screenSize, 1 << 30)) >> clampedShift;
  }
  if (result < minimum) return minimum;
  return std::min(result, limit);
}

// Fills n + 1 boundaries, as fractions in f and as distances in d. The inner fractions come from
// the preset for n of 2 or 4, and n of 1 has none; Init passes no other count. Example: n = 2,
// split 0.33, near 1 and far 101 give d = 1, 34, 101.
void ComputeCascadeSplits(float* f, int32_t n, float nearDistance, float farDistance, float* d,
                          const ShadowPresetValues& preset) {
  f[0] = 0.0f;
  f[n] = 1.0f;
  d[0] = nearDistance;
  d[n] = farDistance;
  if (n == 2) f[1] = preset.twoCascadeSplit;
  if (n == 4) {
    f[1] = preset.fourCascadeSplits.x;
    f[2] = preset.fourCascadeSplits.y;
    f[3] = preset.fourCascadeSplits.z;
  }
  for (int32_t i = 1; i < n; ++i) d[i] = nearDistance + f[i] * (farDistance - nearDistance);
}

// ---- The record --------------------------------------------------------------------------------------

ShadowMapData::ShadowMapData(const CameraViewRecord& view, LightRenderData* lightData, const MinMaxBox* receivers)
    : light(lightData), receiverBox(receivers), projectionMode(0), width(0), height(0), cube(0), resolutionShift(0),
      customResolution(0), nearOffset(0.0f), format(kShadowFormatShadowMap), casterBounds(EmptyMinMaxBox()),
      lightType(0), lightRange(0.0f), lightValues{},
      lightPosition{}, lightDirection{}, casterNodeCount(0), setupJob{}, splitSpheres{}, splitDistances{},
      splitFractions{}, gridColumns(1), gridRows(1), tileWidth(0), tileHeight(0), cascadesDone(0), cascadeCount(1),
      faceDirections{}, cascadesAllowed(1), depthFlip(0), shadowMode(0), shadowDistance(0.0f) {
  viewRecord.CopyFrom(view);
  casterNodes.tag = casterItems.tag = kMemoryTagFrame;
  // Paired with the release in the destructor; the set-up job reads the light through this
  // pointer. The receiver box is kept as a bare pointer without such a hold, so its owner must
  // keep it alive until the job has finished.
  light->AddReference();
  storedProjection = storedCameraToWorld = spotView = spotProjection = Identity();
  for (Matrix44& m : worldToShadow) m = Identity();
  for (Matrix44& m : faceViews) m = Identity();
  for (Matrix44& m : faceProjections) m = Identity();
  for (ShadowCascadeRecord& record : cascades) {
    record = ShadowCascadeRecord{};
    record.lightBasis = record.view = record.projection = record.viewProjection = record.worldToTexture = Identity();
  }
  casterQueue.Construct(kMemoryTagFrame);
}

// The job writes into this record and its arrays, so the wait has to come before anything is
// freed.
ShadowMapData::~ShadowMapData() {
  WaitForJob(&setupJob);
  casterQueue.Destroy();
  casterNodes.FreeStorage();
  casterItems.FreeStorage();
  light->ReleaseReference();
}

// Places the record in frame memory, aligned to 16 bytes. A null result means the light goes
// without a shadow map; otherwise the callers here give the record up through ReleaseReference.
ShadowMapData* ShadowMapData::Create(const CameraViewRecord& view, LightRenderData* light, const MinMaxBox* receivers) {
  void* memory = AllocateTagged(sizeof(ShadowMapData), 16, kMemoryTagFrame, kAllocateNoFailureReport, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No frame memory for the shadow map of a light; it casts no shadow this frame");
    return nullptr;
  }
  return new (memory) ShadowMapData(view, light, receivers);
}

// Must run before ChooseShadowMapTarget, which reads the shift, custom size and cascade count set
// here.
void ShadowMapData::Init(const ShadowPresetValues& preset, bool allowed) {
  // An orthographic camera gets a single cascade, as do spot and point lights.
  const bool useCascades = light->type == kLightTypeDirectional && viewRecord.view.orthographic == 0;
  customResolution = light->shadows.customSize;
  // Resolution level 3 means no reduction, and each level below it halves the computed size once:
  // level 1 gives a shift of 2, a quarter of the size.
  resolutionShift = 3 - light->GetShadowResolution();
  if (useCascades) {
    cascadeCount = allowed && (preset.cascadeCount == 2 || preset.cascadeCount == 4) ? preset.cascadeCount : 1;
    ComputeCascadeSplits(splitFractions, cascadeCount, viewRecord.view.cameraNear, viewRecord.view.shadowDistance,
                         splitDistances, preset);
  } else {
    cascadeCount = 1;
    splitDistances[0] = viewRecord.view.cameraNear;
    splitDistances[1] = viewRecord.view.shadowDistance;
    splitFractions[0] = 0.0f;
    splitFractions[1] = 1.0f;
  }
  projectionMode = preset.projectionMode;
  // Mode 1 fits cascades to spheres. It needs the projection and the camera's placement
  // separately, because the slice corners are found in camera space and moved to the world
  // afterwards.
  if (projectionMode == 1) {
    storedProjection = viewRecord.view.projection;
    storedCameraToWorld = viewRecord.view.cameraToWorld;
  }
  // Entries past the last cascade continue from the one before, so all the boundaries hold defined
  // values whatever the cascade count.
  for (int32_t i = cascadeCount + 1; i <= kMaxShadowCascades; ++i) {
    splitDistances[i] = splitDistances[i - 1] * kShadowSplitExtension;
    splitFractions[i] = splitFractions[i - 1] * kShadowSplitExtension;
  }
  // No squared distance is below minus infinity, so a slot the job does not fill contains no
  // point.
  for (Float4& sphere : splitSpheres) sphere = {0.0f, 0.0f, 0.0f, -kFloatInfinity};
  for (int32_t k = cascadeCount; k < kMaxShadowCascades; ++k) worldToShadow[k] = Matrix44{};
  cascadesAllowed = allowed ? 1 : 0;
  shadowMode = preset.shadowMode;
  shadowDistance = viewRecord.view.shadowDistance;
  nearOffset = preset.nearOffset;
}

// Gives the kinds that registered callbacks their visible casters, merged from all renderer lists
// into one array per kind. The light's lists hold indices into the renderer lists, so both must
// come from the same culling pass. Without a current camera nothing is called.
void InvokeCasterKindCallbacks(const VisibleIndexList* lightLists, const RendererList* rendererLists,
                               const LightRenderData& light) {
  CameraCullingHooks& hooks = GetCameraCullingHooks();
  Camera* camera = GetCameraServices().GetCurrentCamera();
  if (camera == nullptr) return;
  DynamicArray<Renderable*> renderers{};
  renderers.tag = kMemoryTagFrame;
  for (int32_t kind = 0; kind < static_cast<int32_t>(kKindCallbackListCount); ++kind) {
    if (!hooks.KindHasCallbacks(kind)) continue;
    // Only the count is reset, so one allocation can serve several kinds.
    renderers.size = 0;
    for (int32_t list = 0; list < kRendererListCount; ++list) {
      const RendererListEntry* entries = rendererLists[list].entries;
      for (uint32_t i = 0; i < lightLists[list].count; ++i) {
        Renderable* drawable = entries[lightLists[list].indices[i]].drawable;
        if (drawable != nullptr && static_cast<int32_t>(drawable->GetKind()) == kind) renderers.PushBack(drawable);
      }
    }
    if (renderers.size != 0) hooks.RunKindCallbacks(kind, renderers.data, renderers.size, *camera, light.worldToLight);
  }
  renderers.FreeStorage();
}

// ---- Preparation -------------------------------------------------------------------------------------

bool ChooseShadowMapTarget(ShadowMapData& data, const Float2& fraction, const GraphicsCapabilities* caps,
                           const ShadowDeviceLimits& limits) {
  // Goes by the light's own type, because data.lightType is not set until the set-up job runs.
  const LightRenderData& light = *data.light;
  const int32_t size = ComputeShadowMapResolution(data.viewRecord, light.type, fraction, data.resolutionShift,
                                                  data.customResolution, limits);
  data.width = data.height = size;
  if (light.type != kLightTypePoint) {
    // Two cascades lie side by side, so half the height keeps their tiles square: size 2048
    // becomes 2048 x 1024 with two 1024 x 1024 tiles. Four cascades use the full square as a 2 x 2
    // grid.
    if (data.cascadeCount == 2) data.height /= 2;
    data.format = caps != nullptr && caps->renderTargets.shadowMapFormat != 0 ? kShadowFormatShadowMap
                                                                            : kShadowFormatDepthTexture;
    data.cube = 0;
    return true;
  }
  data.format = kShadowFormatNone;
  data.cube = 1;
  if (caps == nullptr || caps->renderTargets.cubeRenderTargets == 0) return false;
  if (caps->renderTargets.depthRenderTargetFormat == 0) {
    // The 8-bit path: depth packed into colour.
    if (caps->IsRenderTextureFormatSupported(kShadowFormatColor8)) data.format = kShadowFormatColor8;
  } else {
    // The order of kPointShadowFormats is the order of preference; the first supported format
    // wins. With none supported, the format stays kShadowFormatNone and the light gets no map.
    for (int32_t format : kPointShadowFormats) {
      if (caps->IsRenderTextureFormatSupported(format)) {
        data.format = format;
        break;
      }
    }
  }
  return data.format != kShadowFormatNone;
}

// Returns null whenever there is nothing to draw or nothing to draw into: no receivers, no
// casters, no usable target. Each exit after Create releases the record, which also drops its
// reference on the light.
ShadowMapData* PrepareShadowMap(CullingOutput& output, const ShadowLightEntry& entry, const MinMaxBox* receiverBox) {
  if (receiverBox == nullptr || IsEmptyBox(*receiverBox) || entry.light == nullptr) return nullptr;
  LightCullingRecord* record = FindLightCullingRecord(output, entry.cullingRecordIndex);
  if (record == nullptr) return nullptr;
  // The culling job fills the lists that the callbacks and the extraction read, so it has to
  // finish first.
  WaitForJob(&record->handle);
  InvokeCasterKindCallbacks(record->lists, output.parameters.lists, *entry.light);
  ShadowMapData* data = ShadowMapData::Create(output.viewRecord, entry.light, receiverBox);
  if (data == nullptr) return nullptr;
  data->Init(GetShadowPresetValues(), GetCurrentTierRecord().cascadedShadows != 0);

  bool anyCaster = false;
  for (const VisibleIndexList& list : record->lists) anyCaster = anyCaster || list.count != 0;
  if (!anyCaster) {
    data->ReleaseReference();
    return nullptr;
  }
  // In stereo both eyes share one map, so each axis takes the larger eye's share: (0.2, 0.5) and
  // (0.3, 0.4) give (0.3, 0.5).
  Float2 fraction = entry.screenFractions[0];
  if (data->viewRecord.view.stereo != 0) {
    fraction.x = std::max(fraction.x, entry.screenFractions[1].x);
    fraction.y = std::max(fraction.y, entry.screenFractions[1].y);
  }
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  if (!ChooseShadowMapTarget(*data, fraction, caps, GetShadowDeviceLimits())) {
    data->ReleaseReference();
    return nullptr;
  }
  RenderNodeSource sources[kRendererListCount];
  for (int32_t list = 0; list < kRendererListCount; ++list) sources[list] = {output.parameters.lists[list].entries};
  RenderNodeExtraction* extraction =
      BeginRenderNodeExtraction(&data->casterQueue, sources, record->lists, nullptr, kExtractionFlagsShadow);
  const bool added = extraction != nullptr && FinishRenderNodeExtraction(extraction);
  if (!added || data->casterQueue.Count() == 0) {
    data->ReleaseReference();
    return nullptr;
  }
  data->casterNodeCount = static_cast<int32_t>(data->casterQueue.Count());
  // Set before scheduling, since the job reads it for its matrices. From the schedule call on, the
  // record belongs to the job until setupJob is waited for.
  data->depthFlip = caps != nullptr ? caps->reversedDepth : 0;
  ScheduleJobDefaultDependency(&data->setupJob, &RunShadowSetupJob, data, 0);
  return data;
}

// ---- The set-up job ----------------------------------------------------------------------------------

void GatherShadowCasters(ShadowMapData& data) {
  MinMaxBox outside = EmptyMinMaxBox();
  Shader* replacement = data.viewRecord.view.replacementShader;
  const ShaderReplacement pair{replacement, data.viewRecord.view.replacementTagId};
  RenderNodeQueue& queue = data.casterQueue;
  for (size_t n = 0; n < queue.Count(); ++n) {
    RenderNode& node = queue[n];
    const int32_t firstItem = static_cast<int32_t>(data.casterItems.size);
    for (int32_t slot = 0; slot < node.materialCount; ++slot) {
      const MaterialValueBlock* material = node.materials[slot].renderData;
      if (material == nullptr) continue;
      Shader* shader = replacement != nullptr ? replacement : material->shaderObject;
      // The sub-shader is matched against the material's own shader even when a replacement shader
      // does the drawing, and the index is then used in the replacement, hence the range check
      // below.
      const int32_t subShader = FindReplacementSubshader(material->shaderObject, pair, material);
      const ShaderData* shaderData = GetShaderDataOf(shader);
      if (subShader < 0 || shaderData == nullptr || static_cast<size_t>(subShader) >= shaderData->subShaders.size()) continue;
      if (shaderData->subShaders[static_cast<size_t>(subShader)]->FindPassByLightMode(kShadowCasterLightMode) < 0) continue;
      const int32_t submeshCount = std::max<int32_t>(node.block.staticBatch.submeshCount, 1);
      // Slots beyond the last submesh draw that submesh again: three materials over two submeshes
      // starting at 5 give 5, 6, 6.
      const int32_t submesh = std::min(slot, submeshCount - 1) + node.block.staticBatch.firstSubmesh;
      if (!data.casterItems.PushBack(ShadowCasterItem{submesh, subShader, shader, material})) return;
    }
    const int32_t endItem = static_cast<int32_t>(data.casterItems.size);
    if (endItem == firstItem) continue;
    const AABB& box = node.block.worldBounds;
    // The node points at the box inside the queue and refers to its queue entry by index, so
    // casterQueue must not grow or be reordered while casterNodes is in use.
    if (!data.casterNodes.PushBack(ShadowCasterNode{0, &box, static_cast<int32_t>(n), 1u, firstItem, endItem})) return;
    MinMaxBox nodeBox = EmptyMinMaxBox();
    nodeBox.EncapsulateCenterExtents(box);
    // For a directional light, casters outside the camera's frustum are kept but tracked apart;
    // their bounds count only when no caster lies inside.
    if (data.lightType != kLightTypeDirectional || IntersectAABBFrustum(box, data.viewRecord.view.frustumPlanes)) {
      MinMaxBox::Merge(data.casterBounds, nodeBox);
    } else {
      MinMaxBox::Merge(outside, nodeBox);
    }
  }
  if (IsEmptyBox(data.casterBounds)) data.casterBounds = outside;
}

// Fits one cascade's orthographic view around a slice of the camera's frustum. Mode 1 bounds the
// slice with a sphere, which keeps the size steady while the camera turns; otherwise the box fits
// the points left of the slice after clipping to the receivers. On failure the record is a
// disabled fallback and the result is false.
bool ComputeCascade(ShadowMapData& data, int32_t k, int32_t tileWidth, int32_t tileHeight, const MinMaxBox& casterBounds,
                    ShadowCascadeRecord& record) {
  if (IsEmptyBox(casterBounds)) {
    FallbackCascade(record);
    return false;
  }
  const CameraViewBlock& view = data.viewRecord.view;
  const float effectiveNear = view.effectiveNear;
  const float effectiveFar = view.effectiveFar;
  const bool stable = data.projectionMode == 1;
  float g = 1.0f;
  if (stable) {
    Matrix44 inverse;
    InvertMatrixFull(data.storedProjection, inverse);
    // The sums are the inverse projection applied to (1, 1, 1, 1), which gives one corner of the
    // camera's far plane after the divide by w.
    const float x = inverse.m[0] + inverse.m[4] + inverse.m[8] + inverse.m[12];
    const float y = inverse.m[1] + inverse.m[5] + inverse.m[9] + inverse.m[13];
    const float z = inverse.m[2] + inverse.m[6] + inverse.m[10] + inverse.m[14];
    const float w = inverse.m[3] + inverse.m[7] + inverse.m[11] + inverse.m[15];
    if (w > kCascadeEpsilon) {
      const Float3 corner{x / w, y / w, z / w};
      const float r = corner.Magnitude() / effectiveFar;
      const float s = ComputeShadowSphereOffset(view.orthographic != 0, view.fieldOfView);
      // Finds how far along the corner ray the shadow sphere reaches. In units of the shadow
      // distance, the sphere is centred s along the view axis with radius 1 - s, and g is the
      // larger root of g * g * r * r - 2 * g * s + s * s = (1 - s) * (1 - s). With s = 0 this is 1
      // / r: for r = 1.25, g is 0.8, and a shadow distance of 100 is cut to a depth of 80.
      g = (std::sqrt((1 - s) * (1 - s) * r * r - s * s * r * r + s * s) + s) / (r * r);
    }
  }
  // The share of the camera's depth range that receives shadows: near 1, far 101, distance 51 and
  // g = 1 give 0.5. The split fractions are scaled by it, so a cascade from 0 to 0.33 covers
  // depths 1 to 17.5.
  const float t = (g * data.shadowDistance - effectiveNear) / (effectiveFar - effectiveNear);
  // Written as a negation so that NaN, as from equal near and far distances, also ends in the
  // fallback.
  if (!(t > kCascadeEpsilon)) {
    FallbackCascade(record);
    return false;
  }
  Float3 corners[8];
  // This branch uses the projection alone and yields camera-space corners; the other one yields
  // them in world space.
  if (stable) {
    Matrix44 inverse;
    InvertMatrixFull(data.storedProjection, inverse);
    CalculateFrustumCorners(inverse, corners);
  } else {
    CalculateFrustumCorners(view.inverseShadowViewProjection, corners);
  }
  const float a = data.splitFractions[k] * t;
  const float b = data.splitFractions[k + 1] * t;
  record.nearDistance = effectiveNear + a * (effectiveFar - effectiveNear);
  record.farDistance = effectiveNear + b * (effectiveFar - effectiveNear);
  Float3 slice[8];
  InterpolateFrustumCorners(corners, a, b, slice);

  const Matrix44& lightToWorld = data.light->lightToWorld;
  const Float3 right = Normalize(lightToWorld.GetColumn3(0));
  const Float3 up = Normalize(lightToWorld.GetColumn3(1));
  const Float3 forward = Normalize(lightToWorld.GetColumn3(2));
  DynamicArray<Float3> points;
  points.tag = kMemoryTagFrame;
  if (!stable) {
    // No points means that no receiver lies in this slice, so the cascade is disabled.
    if (!ClipAndExtrudeFrustumSlice(slice, data.lightDirection, *data.receiverBox, points) || points.size == 0) {
      points.FreeStorage();
      FallbackCascade(record);
      return false;
    }
  }
  const Float3 centre = (casterBounds.minimum + casterBounds.maximum) * 0.5f;
  const float halfDiagonal = ((casterBounds.maximum - casterBounds.minimum) * 0.5f).Magnitude();
  // Only a local origin for the box below. It is subtracted from the points and added back in
  // worldCentre, so with perpendicular light axes its position cancels out.
  Float3 eye = centre - forward * (halfDiagonal * kCascadeEyeBack);
  Float3 boxMin{kFloatInfinity, kFloatInfinity, kFloatInfinity};
  Float3 boxMax{-kFloatInfinity, -kFloatInfinity, -kFloatInfinity};
  if (!stable) {
    for (size_t i = 0; i < points.size; ++i) {
      const Float3 p = points[i] - eye;
      const Float3 q{Dot(p, right), Dot(p, up), Dot(p, forward)};
      boxMin = {std::min(boxMin.x, q.x), std::min(boxMin.y, q.y), std::min(boxMin.z, q.z)};
      boxMax = {std::max(boxMax.x, q.x), std::max(boxMax.y, q.y), std::max(boxMax.z, q.z)};
    }
  } else {
    // The slice corners are in camera space here: the sphere stays the same however the camera
    // turns, so the cascade keeps its size.
    Float3 sphereCentre;
    float radius;
    CalculateSliceBoundingSphere(slice, &sphereCentre, &radius);
    // Replaces the slice's far depth by the sphere's, since the sphere bulges past the slice; fabs
    // is there because the camera looks along negative z.
    record.farDistance = std::min(std::fabs(sphereCentre.z) + radius, data.shadowDistance);
    const Float3 worldCentre = data.storedCameraToWorld.MultiplyPoint3(sphereCentre);
    record.sphereCentre = worldCentre;
    record.sphereRadius = radius;
    const Float3 p = worldCentre - eye;
    const Float3 q{Dot(p, right), Dot(p, up), Dot(p, forward)};
    boxMin = q - Float3{radius, radius, radius};
    boxMax = q + Float3{radius, radius, radius};
  }
  points.FreeStorage();
  Float3 size = boxMax - boxMin;
  // Cascades share one map, so each is widened by kCascadeGuard texels' worth per axis to leave a
  // margin at its tile's border. This comes before the texel size, which must describe the final
  // extent for the snapping to work.
  if (data.cascadeCount > 1) {
    size.x += size.x / static_cast<float>(tileWidth) * kCascadeGuard;
    size.y += size.y / static_cast<float>(tileHeight) * kCascadeGuard;
    size.z += kCascadeDepthGuard;
  }
  record.texelSizeX = size.x / static_cast<float>(tileWidth);
  record.texelSizeY = size.y / static_cast<float>(tileHeight);
  const Float3 local = (boxMin + boxMax) * 0.5f;
  const Float3 worldCentre = eye + right * local.x + up * local.y + forward * local.z;
  // Snapped to whole texels along the light's axes, so that a small camera move keeps the texels.
  const float ox = Fmod(Dot(worldCentre, right), record.texelSizeX);
  const float oy = Fmod(Dot(worldCentre, up), record.texelSizeY);
  const float h = size.z * 0.5f;
  // A near offset above the threshold moves the near plane back towards the light, which lets
  // casters standing further behind the slice into the map.
  const float nearPlane = h * kCascadeNearFactor - (data.nearOffset > kCascadeDepthGuard ? data.nearOffset : 0.0f) * kCascadeGuard;
  const float farPlane = h * kCascadeFarFactor;
  // Removing the remainders puts the centre on a texel boundary: at 7.3 along an axis with texels
  // of 0.5, the remainder is 0.3 and the centre moves to 7.0.
  eye = worldCentre - right * ox - up * oy - forward * (h * kCascadeEyeBack);
  record.lightBasis.SetColumnsAndTranslation(eye, right, up, forward);
  record.projectionNear = nearPlane;
  record.projectionFar = farPlane;
  record.projection.SetOrtho(-size.x * 0.5f, size.x * 0.5f, -size.y * 0.5f, size.y * 0.5f, nearPlane, farPlane);
  Matrix44 inverseBasis;
  InvertAffineMatrix(record.lightBasis, inverseBasis);
  // The light's basis looks along positive z while the projection expects negative z ahead, so the
  // z row changes sign.
  for (int32_t column = 0; column < 4; ++column) inverseBasis.m[column * 4 + 2] = -inverseBasis.m[column * 4 + 2];
  record.view = inverseBasis;
  // Only the combined matrix carries the depth flip; record.projection stays unflipped.
  record.viewProjection = Multiply(FlipDepthRow(record.projection, data.depthFlip != 0), record.view);
  record.worldToTexture = Multiply(ScaleBiasMatrix(), record.viewProjection);
  record.enabled = 1;
  return true;
}

// The job's entry point; it touches the record and its light, not the culling output. lightType
// has to be set before GatherShadowCasters, which tests it.
void RunShadowSetupJob(void* shadowData) {
  ShadowMapData& data = *static_cast<ShadowMapData*>(shadowData);
  const LightRenderData& light = *data.light;
  data.lightPosition = light.lightToWorld.GetColumn3(3);
  data.lightDirection = light.lightToWorld.GetColumn3(2);
  data.lightType = light.type;
  data.lightRange = light.GetRange();
  data.lightValues[0] = light.shadows.strength;
  data.lightValues[1] = light.shadows.offsetA;
  data.lightValues[2] = light.shadows.offsetB;
  GatherShadowCasters(data);
  // A cascade that ends up disabled keeps this matrix. It sends any point to depth 0, or to 1 when
  // depth is flipped, the near end of the range in either case.
  for (Matrix44& m : data.worldToShadow) {
    m = Matrix44{};
    if (data.depthFlip != 0) m.m[14] = 1.0f;
  }
  if (data.casterNodes.size == 0) return;

  if (data.lightType == kLightTypePoint) {
    // The light's own near plane can push the computed one further out, never closer in.
    const float nearPlane = std::max(ComputeShadowNearPlane(light), light.shadows.nearPlane);
    for (int32_t face = 0; face < kCubeFaceCount; ++face) {
      Matrix44 basis;
      basis.SetRows(kCubeFaceRows[face][0], kCubeFaceRows[face][1], kCubeFaceRows[face][2]);
      Matrix44 translate;
      translate.SetTranslate(-data.lightPosition);
      data.faceViews[face] = Multiply(basis, translate);
      // A face's view looks along its negative z, so the world direction is the third row negated:
      // face 0 has (-1, 0, 0) there and looks along +x.
      data.faceDirections[face] = -kCubeFaceRows[face][2];
      data.faceProjections[face].SetPerspective(kCubeFaceFieldOfView, 1.0f, nearPlane, data.lightRange * kCubeFaceFarFactor);
    }
  } else if (data.lightType == kLightTypeDirectional) {
    const int32_t count = data.cascadeCount;
    // Must agree with the size set in ChooseShadowMapTarget. Cascades fill the grid row by row,
    // the order CollectViews also follows when it works out their viewports.
    data.gridColumns = count == 2 || count == 4 ? 2 : 1;
    data.gridRows = count == 4 ? 2 : 1;
    data.tileWidth = data.width / data.gridColumns;
    data.tileHeight = data.height / data.gridRows;
    int32_t k = 0;
    for (int32_t row = 0; row < data.gridRows; ++row) {
      for (int32_t column = 0; column < data.gridColumns && k < count; ++column, ++k) {
        ShadowCascadeRecord& record = data.cascades[k];
        record.lightBasis = Identity();
        record.sphereCentre = {0.0f, 0.0f, 0.0f};
        record.sphereRadius = -kFloatInfinity;
        // The result can be ignored because a failed cascade is marked in its record; the loop
        // goes on so that index k keeps matching its split and its tile.
        ComputeCascade(data, k, data.tileWidth, data.tileHeight, data.casterBounds, record);
        data.splitSpheres[k] = {record.sphereCentre.x, record.sphereCentre.y, record.sphereCentre.z,
                                record.sphereRadius * record.sphereRadius};
      }
    }
    data.cascadesDone = k;
    // Takes the whole cascade array, so it has to wait until the loop above has computed all of
    // them.
    AssignCastersToCascades(data.casterNodes.data, static_cast<int32_t>(data.casterNodes.size), data.cascades, count,
                            data.light->lightToWorld, data.lightDirection, data.viewRecord, data.projectionMode);
    k = 0;
    for (int32_t row = 0; row < data.gridRows; ++row) {
      for (int32_t column = 0; column < data.gridColumns && k < count; ++column, ++k) {
        if (data.cascades[k].enabled == 0) continue;
        // Shrinks the cascade's 0..1 texture range into its tile, and as the left factor it is
        // applied last. For k = 3 of 4, row 1 and column 1 give scale 0.5 and offset 0.5, so u =
        // 0.4 becomes 0.7.
        Matrix44 tile;
        tile.SetIdentity();
        tile.m[0] = 1.0f / static_cast<float>(data.gridColumns);
        tile.m[5] = 1.0f / static_cast<float>(data.gridRows);
        tile.m[12] = static_cast<float>(column) / static_cast<float>(data.gridColumns);
        tile.m[13] = static_cast<float>(row) / static_cast<float>(data.gridRows);
        data.worldToShadow[k] = Multiply(tile, data.cascades[k].worldToTexture);
      }
    }
  } else if (data.lightType == kLightTypeSpot) {
    // A light looks along its positive z and a view along negative z, hence the mirrored z axis.
    Matrix44 flip;
    flip.SetScale({1.0f, 1.0f, -1.0f});
    data.spotView = Multiply(flip, light.worldToLight);
    const float nearPlane = std::max(ComputeShadowNearPlane(light), light.shadows.nearPlane);
    data.spotProjection.SetPerspectiveFromCotangent(light.spotCotangent, nearPlane, data.lightRange);
    // The same chain as for a cascade, without a tile because a spot light fills the whole map;
    // spotProjection itself stays unflipped.
    data.worldToShadow[0] =
        Multiply(ScaleBiasMatrix(), Multiply(FlipDepthRow(data.spotProjection, data.depthFlip != 0), data.spotView));
  }
}
