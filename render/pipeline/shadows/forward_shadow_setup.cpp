#include "render/pipeline/shadows/forward_shadow_setup.h"

#include <algorithm>
#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/culling/culling_output.h"
#include "render/lighting/lights/visible_light_list.h"
#include "render/lighting/settings/render_preset_table.h"
#include "render/pipeline/loop/camera_render_loop.h"
#include "render/pipeline/loop/forward_render_list.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/lighting/lights/light_shadow_table.h"
#include "render/pipeline/shadows/shadow_map_data.h"
#include "render/pipeline/shadows/shadow_map_rendering.h"
#include "render/pipeline/shadows/screen_shadow_pass.h"
#include "render/pipeline/shadows/shadow_receiver_values.h"
#include "render/textures/targets/render_target.h"
#include "render/textures/targets/render_target_pool.h"

namespace {

// The camera's light shadow table keeps the maps drawn for its lights during one camera render.
LightShadowTable* CacheOf(const ForwardListData& data) {
  const RenderLoopContext* context = data.context;
  if (context == nullptr) return nullptr;
  if (context->shadowMapCache != nullptr) return static_cast<LightShadowTable*>(context->shadowMapCache);
  return context->camera != nullptr ? context->camera->lightShadowTable : nullptr;
}

void GrowBox(ForwardShadowLight& record, const AABB& bounds) {
  if (record.receiverCount == 0) {
    record.receiverBox = bounds;
  } else {
    MinMaxBox box = EmptyMinMaxBox();
    box.EncapsulateCenterExtents(record.receiverBox);
    box.EncapsulateCenterExtents(bounds);
    record.receiverBox = ToAABB(box);
  }
  ++record.receiverCount;
}

}  // namespace

void SetLightShadowConstants(RenderDevice& device, const Matrix44* worldToShadow, int32_t count, float strength,
                             float bias, float normalBias) {
  for (int32_t k = 0; k < kMaxShadowCascades; ++k) {
    device.builtins.matrices[kBuiltinMatrixWorldToShadow + k] = worldToShadow[std::min(k, std::max(count - 1, 0))];
  }
  const float info[4] = {1.0f - strength, 1.0f, 0.0f, 0.0f};
  std::memcpy(device.builtins.vectors[kBuiltinVectorMainLightShadowInfo], info, sizeof info);
  const float biases[4] = {bias, normalBias, 0.0f, 0.0f};
  std::memcpy(device.builtins.vectors[kBuiltinVectorLightShadowBias], biases, sizeof biases);
}

void SetForwardShadowLight(RenderDevice& device, const ForwardShadowLight& light) {
  device.builtins.matrices[kBuiltinMatrixWorldToShadow] = light.shadowMatrix;
  RenderTarget* texture = light.screenShadowTexture != nullptr ? light.screenShadowTexture : light.shadowMap;
  BuiltinTextureBinding& binding = device.builtins.textures[kBuiltinTextureShadowMap];
  binding = BuiltinTextureBinding{};
  if (texture != nullptr) {
    binding.texture = texture->GetUnscaledTextureId();
    binding.dimension = texture->GetDimension();
  }
}

ForwardShadowLight* AddForwardShadowReceiver(ForwardListData& data, const VisibleLight* light, const AABB& bounds,
                                             bool mainLight) {
  if (light == nullptr) return nullptr;
  if (mainLight) {
    data.mainLight.light = light;
    GrowBox(data.mainLight, bounds);
    return &data.mainLight;
  }
  for (ForwardShadowLight& record : data.additionalShadowLights) {
    if (record.light == light) {
      GrowBox(record, bounds);
      return &record;
    }
  }
  const LightRenderData& lightData = *AsVisibleLightRecord(light)->lightData;
  if (lightData.type != kLightTypeDirectional && data.context != nullptr) {
    const Matrix44& w = data.context->worldToCamera;
    const Float3 p = lightData.lightToWorld.GetTranslation();
    const float depth = -(w.m[2] * p.x + w.m[6] * p.y + w.m[10] * p.z + w.m[14]);
    if (depth - lightData.GetRange() > data.shadowDistance) return nullptr;
  }
  ForwardShadowLight record{};
  record.light = light;
  ForwardShadowLight* stored = data.additionalShadowLights.PushBack(record);
  if (stored == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No frame memory for the shadow record of a light; it casts no shadow");
    return nullptr;
  }
  GrowBox(*stored, bounds);
  return stored;
}

// ---- The hooks ---------------------------------------------------------------------------------------

ForwardShadowHooks::~ForwardShadowHooks() {
  for (PreparedMap& entry : prepared_) entry.map->ReleaseReference();
  prepared_.FreeStorage();
}

void ForwardShadowHooks::WaitForNodeLightLists(ViewRenderData& renderData) { WaitForJob(&renderData.lightListJob); }

NodeLightRange ForwardShadowHooks::GetNodeLightRange(ViewRenderData& renderData, int32_t nodeIndex) {
  return renderData.lightLists.GetRange(nodeIndex);
}

bool ForwardShadowHooks::AreShadowsEnabled() { return ::AreShadowsEnabled(true); }

bool ForwardShadowHooks::LightCastsShadows(const VisibleLight* light) {
  if (light == nullptr) return false;
  const VisibleLightRecord& record = *AsVisibleLightRecord(light);
  return record.lightData != nullptr && record.lightData->shadows.type != 0 && record.shadowCandidate != 0;
}

void ForwardShadowHooks::AddShadowReceiverBounds(ForwardListData& data, const VisibleLight* light, const AABB& bounds) {
  AddForwardShadowReceiver(data, light, bounds, true);
}

void ForwardShadowHooks::AddObjectShadowReceivers(ForwardListData& data, const ObjectLightSet& lights,
                                                  const AABB& bounds) {
  const VisibleLight* const* list = lights.Lights();
  for (int32_t i = 0; i < lights.additionalLightCount; ++i) {
    const VisibleLight* light = list[i];
    if (light == lights.mainLight || !LightCastsShadows(light)) continue;
    AddForwardShadowReceiver(data, light, bounds, false);
  }
}

ShadowMapData* ForwardShadowHooks::FindPreparedMap(const ForwardShadowLight* record) const {
  for (const PreparedMap& entry : prepared_) {
    if (entry.record == record) return entry.map;
  }
  return nullptr;
}

void ForwardShadowHooks::Prepare(ForwardListData& data, ForwardShadowLight& record, CullingOutput& output) {
  const VisibleLightRecord& light = *AsVisibleLightRecord(record.light);
  if (LightShadowTable* cache = CacheOf(data)) {
    if (const LightShadowEntry* cached = LightShadowTable::Find(cache, light.lightData->ownerId)) {
      record.shadowMap = cached->shadowMap;
      record.shadowMatrix = cached->values.worldToShadow[0];
      return;
    }
  }
  const Float3 margin{kShadowReceiverMargin, kShadowReceiverMargin, kShadowReceiverMargin};
  const MinMaxBox box{record.receiverBox.center - record.receiverBox.extent - margin,
                      record.receiverBox.center + record.receiverBox.extent + margin};
  // The map keeps a pointer to the box: the record's copy lives as long as the list.
  MinMaxBox* stored = static_cast<MinMaxBox*>(AllocateTagged(sizeof(MinMaxBox), 16, kMemoryTagFrame, 0, __FILE__, __LINE__));
  if (stored == nullptr) return;
  *stored = box;
  const FloatRect& rect = light.screenRects[0];
  const FloatRect& other = light.screenRects[1];
  const ShadowLightEntry entry{light.lightData, light.shadowRecordIndex,
                              {{rect.width, rect.height}, {other.width, other.height}}};
  ShadowMapData* map = PrepareShadowMap(output, entry, stored);
  if (map == nullptr || prepared_.PushBack({&data, &record, map}) == nullptr) {
    if (map != nullptr) map->ReleaseReference();
    FreeTagged(stored, kMemoryTagFrame);
  }
}

ForwardShadowLight* ForwardShadowHooks::ResolveForwardShadowMaps(ForwardListData& data, const VisibleLight* main,
                                                                 CullingOutput& output) {
  if (prepared_.tag == 0) prepared_.tag = kMemoryTagDefault;
  ForwardShadowLight* result = nullptr;
  if (main != nullptr) {
    data.mainLight.light = main;
    Prepare(data, data.mainLight, output);
    if (data.mainLight.shadowMap != nullptr || FindPreparedMap(&data.mainLight) != nullptr) result = &data.mainLight;
  }
  for (ForwardShadowLight& record : data.additionalShadowLights) Prepare(data, record, output);
  return result;
}

void ForwardShadowHooks::PrepareForwardShadows(ForwardListData& data, ForwardShadowLight* main, bool, uint32_t,
                                               ShaderRenderState* globalState) {
  if (globalState != nullptr) ClearShadowKeywords(globalState->keywords);
  const bool soft = AreSoftShadowsAllowed();
  if (soft) data.drawFlags |= kForwardSoftShadows;
  if (main != nullptr || data.additionalShadowLights.size != 0) data.drawFlags |= kForwardShadowsPrepared;
  LightShadowTable* cache = CacheOf(data);
  auto draw = [&](ForwardShadowLight& record) {
    ShadowMapData* map = FindPreparedMap(&record);
    if (map == nullptr || globalState == nullptr) return;
    const LightRenderData& light = *map->light;
    SetShadowKeywords(globalState->keywords, light.type, light.shadows.type, data.shadowPresetValue, false, soft);
    RenderTarget* target = RenderShadowMap(*map, *globalState);
    if (target == nullptr) return;
    record.shadowMap = target;
    record.shadowMatrix = map->worldToShadow[0];
    record.screenShadowTexture = nullptr;
    record.ownsScreenTexture = 0;
    if (RenderDevice* device = GetCurrentRenderDevice()) {
      SetLightShadowConstants(*device, map->worldToShadow, map->cascadeCount, light.shadows.strength, light.shadows.offsetA,
                              light.shadows.offsetB);
    }
    LightShadowEntry kept{};
    kept.shadowMap = target;
    for (int32_t cascade = 0; cascade < kShadowCascadeCount; ++cascade) {
      kept.values.worldToShadow[cascade] = map->worldToShadow[cascade < map->cascadeCount ? cascade : 0];
    }
    // A map the table takes lives to the end of the camera's render; otherwise the list gives it
    // back when it ends.
    const bool stored = cache != nullptr && LightShadowTable::Find(cache, light.ownerId) == nullptr &&
                        LightShadowTable::Insert(cache, kept, light.ownerId);
    if (!stored) record.ownsScreenTexture = 1;
  };
  if (main != nullptr) draw(*main);
  for (ForwardShadowLight& record : data.additionalShadowLights) draw(record);
  if (globalState != nullptr) ClearShadowKeywords(globalState->keywords);
}

void ForwardShadowHooks::ReleaseForwardShadowMaps(ForwardListData& data) {
  size_t kept = 0;
  for (size_t i = 0; i < prepared_.size; ++i) {
    PreparedMap entry = prepared_[i];
    if (entry.list != &data) {
      prepared_[kept++] = entry;
      continue;
    }
    const MinMaxBox* box = entry.map->receiverBox;
    entry.map->ReleaseReference();
    FreeTagged(const_cast<MinMaxBox*>(box), kMemoryTagFrame);
  }
  prepared_.size = kept;
  auto release = [](ForwardShadowLight& record) {
    if (record.ownsScreenTexture != 0 && record.shadowMap != nullptr) GetRenderTargetPool().Release(record.shadowMap);
    record.ownsScreenTexture = 0;
  };
  release(data.mainLight);
  for (ForwardShadowLight& record : data.additionalShadowLights) release(record);
}

void ForwardShadowHooks::ApplyForwardShadow(const ForwardShadowLight* light, ShaderRenderState& state) {
  if (light == nullptr || light->light == nullptr) {
    ClearShadowKeywords(state.keywords);
    return;
  }
  const LightRenderData& data = *AsVisibleLightRecord(light->light)->lightData;
  SetShadowKeywords(state.keywords, data.type, data.shadows.type, 0, light->screenShadowTexture != nullptr,
                    AreSoftShadowsAllowed());
  if (RenderDevice* device = GetCurrentRenderDevice()) SetForwardShadowLight(*device, *light);
}

void ForwardShadowHooks::ApplyAdditionalLightShadow(const ForwardListData& data, const ForwardShadowLight& light,
                                                    ShaderRenderState& state) {
  if (light.light == nullptr) {
    ClearShadowKeywords(state.keywords);
    return;
  }
  const LightRenderData& lightData = *AsVisibleLightRecord(light.light)->lightData;
  SetShadowKeywords(state.keywords, lightData.type, lightData.shadows.type, data.shadowPresetValue, false,
                    (data.drawFlags & kForwardSoftShadows) != 0);
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return;
  // A local light's map has one matrix: the constants repeat it over the cascade slots.
  SetLightShadowConstants(*device, &light.shadowMatrix, 1, lightData.shadows.strength, lightData.shadows.offsetA,
                          lightData.shadows.offsetB);
  SetForwardShadowLight(*device, light);
}
