/*
 * Collects the objects that receive each light's shadow, draws the shadow maps for one forward
 * list and sets the shader state that samples them. Receivers are added first, growing one box per
 * light; ResolveForwardShadowMaps then takes cached maps or prepares new ones,
 * PrepareForwardShadows draws them, the two Apply methods select a light's map before its draws,
 * and ReleaseForwardShadowMaps ends the list. Prepared maps are tied to their list and record by
 * address, so records must stay in place from resolving to release. The camera's light shadow
 * table lets later lists reuse a map.
 */
#include "render/pipeline/shadows/forward_shadow_setup.h"

#include <algorithm>
#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_render_services.h"
#include "render/lighting/cameras/culling/camera_view_adapter.h"
#include "render/lighting/cameras/culling/culling_output.h"
#include "render/lighting/lights/light_parameters.h"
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
  // The context's own table wins over the camera's. The cast is unchecked, so the pointer stored
  // there must really be a LightShadowTable. A null result means that maps are not shared between
  // lists.
  if (context->shadowMapCache != nullptr) return static_cast<LightShadowTable*>(context->shadowMapCache);
  return context->camera != nullptr ? context->camera->lightShadowTable : nullptr;
}

// Receiver boxes store centre and extent, so they are joined as min and max corners. On one axis,
// centre 0 extent 1 and centre 4 extent 1 span -1 to 5, which gives centre 2 extent 3.
void GrowBox(ForwardShadowLight& record, const AABB& bounds) {
  // The first box replaces the stored one; joining it with the record's zeroed box would stretch
  // the result to the world origin.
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
    // Slots past the last cascade repeat its matrix: with a count of 2, slot 0 gets matrix 0 and
    // all later slots get matrix 1. A count of 0 still reads matrix 0, so the pointer must lead to
    // at least one matrix.
    device.builtins.matrices[kBuiltinMatrixWorldToShadow + k] = worldToShadow[std::min(k, std::max(count - 1, 0))];
  }
  // The shader gets the light that remains in full shadow: a strength of 0.8 puts 0.2 in the first
  // component.
  const float info[4] = {1.0f - strength, 1.0f, 0.0f, 0.0f};
  std::memcpy(device.builtins.vectors[kBuiltinVectorMainLightShadowInfo], info, sizeof info);
  const float biases[4] = {bias, normalBias, 0.0f, 0.0f};
  std::memcpy(device.builtins.vectors[kBuiltinVectorLightShadowBias], biases, sizeof biases);
}

// Sets only the first matrix and the texture; strength and biases come from
// SetLightShadowConstants. A screen-space texture takes precedence over the map it was made from.
void SetForwardShadowLight(RenderDevice& device, const ForwardShadowLight& light) {
  device.builtins.matrices[kBuiltinMatrixWorldToShadow] = light.shadowMatrix;
  RenderTarget* texture = light.screenShadowTexture != nullptr ? light.screenShadowTexture : light.shadowMap;
  BuiltinTextureBinding& binding = device.builtins.textures[kBuiltinTextureShadowMap];
  // The binding is reset first, so that a light without a texture does not keep the map of the
  // light applied before it.
  binding = BuiltinTextureBinding{};
  if (texture != nullptr) {
    binding.texture = texture->GetUnscaledTextureId();
    binding.dimension = texture->GetDimension();
  }
}

// Returns the light's record, or null when the light gets no shadow in this list. For an
// additional light the pointer leads into an array that a later new light can move, so it should
// not be kept while receivers are still being added.
ForwardShadowLight* AddForwardShadowReceiver(ForwardListData& data, const VisibleLight* light, const AABB& bounds,
                                             bool mainLight) {
  if (light == nullptr) return nullptr;
  if (mainLight) {
    data.mainLight.light = light;
    GrowBox(data.mainLight, bounds);
    return &data.mainLight;
  }
  for (ForwardShadowLight& record : data.additionalShadowLights) {
    // One record per light: further receivers only widen its box, and the distance test below runs
    // only while the light has no record.
    if (record.light == light) {
      GrowBox(record, bounds);
      return &record;
    }
  }
  const LightRenderData& lightData = *AsVisibleLightRecord(light)->lightData;
  if (lightData.type != kLightTypeDirectional && data.context != nullptr) {
    const Matrix44& w = data.context->worldToCamera;
    const Float3 p = lightData.lightToWorld.GetTranslation();
    // Depth along the view direction, from the third row of the view matrix; it is negated because
    // the camera looks down negative z. With a shadow distance of 40, a light at depth 60 with
    // range 10 is dropped (50 > 40), while one with range 25 is kept (35). Directional lights have
    // no position to test.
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
  // The stored copy is grown, not the local record, which was copied into the array with no
  // receivers.
  GrowBox(*stored, bounds);
  return stored;
}

// ---- The hooks ---------------------------------------------------------------------------------------

ForwardShadowHooks::~ForwardShadowHooks() {
  // Maps still listed here belong to lists that were not passed to ReleaseForwardShadowMaps; each
  // entry holds one reference.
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
  // The light data is checked before its shadow type is read; AddForwardShadowReceiver reads that
  // data unchecked and relies on this test for additional lights.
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
    // The object's main light is skipped because its receivers arrive through
    // AddShadowReceiverBounds; adding it here would give it a second record in the additional
    // list.
    if (light == lights.mainLight || !LightCastsShadows(light)) continue;
    AddForwardShadowReceiver(data, light, bounds, false);
  }
}

// Matches by the record's address, not by light. Null tells PrepareForwardShadows that the record
// has either a cached map or none at all.
ShadowMapData* ForwardShadowHooks::FindPreparedMap(const ForwardShadowLight* record) const {
  for (const PreparedMap& entry : prepared_) {
    if (entry.record == record) return entry.map;
  }
  return nullptr;
}

void ForwardShadowHooks::Prepare(ForwardListData& data, ForwardShadowLight& record, CullingOutput& output) {
  const VisibleLightRecord& light = *AsVisibleLightRecord(record.light);
  if (LightShadowTable* cache = CacheOf(data)) {
    // A cached light gets its map and first matrix here and no prepared entry, which later sends
    // PrepareForwardShadows down its cached branch.
    if (const LightShadowEntry* cached = LightShadowTable::Find(cache, light.lightData->ownerId)) {
      record.shadowMap = cached->shadowMap;
      record.shadowMatrix = cached->values.worldToShadow[0];
      return;
    }
  }
  const Float3 margin{kShadowReceiverMargin, kShadowReceiverMargin, kShadowReceiverMargin};
  // The box is widened by the margin on every side: centre 5 and extent 2 become 3 minus the
  // margin to 7 plus the margin.
  const MinMaxBox box{record.receiverBox.center - record.receiverBox.extent - margin,
                      record.receiverBox.center + record.receiverBox.extent + margin};
  // The map keeps a pointer to the box: the record's copy lives as long as the list.
  MinMaxBox* stored = static_cast<MinMaxBox*>(AllocateTagged(sizeof(MinMaxBox), 16, kMemoryTagFrame, 0, __FILE__, __LINE__));
  // Without memory for the box the light simply gets no map, and the list is drawn without its
  // shadow.
  if (stored == nullptr) return;
  *stored = box;
  const FloatRect& rect = light.screenRects[0];
  const FloatRect& other = light.screenRects[1];
  const ShadowLightEntry entry{light.lightData, light.shadowRecordIndex,
                              {{rect.width, rect.height}, {other.width, other.height}}};
  ShadowMapData* map = PrepareShadowMap(output, entry, stored);
  // On success the prepared entry owns the map reference and the box until the list is released.
  // If either step fails, both are given back here.
  if (map == nullptr || prepared_.PushBack({&data, &record, map}) == nullptr) {
    if (map != nullptr) map->ReleaseReference();
    FreeTagged(stored, kMemoryTagFrame);
  }
}

// Call this once all receivers are known, since the boxes are copied now. The result is null when
// the main light has neither a cached nor a prepared map; additional lights are handled either
// way.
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

// Draws the maps prepared by ResolveForwardShadowMaps. Each one changes the render target,
// matrices and keywords, so this must finish before the list's own draws begin.
void ForwardShadowHooks::PrepareForwardShadows(ForwardListData& data, ForwardShadowLight* main, bool, uint32_t,
                                               ShaderRenderState* globalState) {
  if (globalState != nullptr) ClearShadowKeywords(globalState->keywords);
  const bool soft = AreSoftShadowsAllowed();
  if (soft) data.drawFlags |= kForwardSoftShadows;
  // Set as soon as there is a shadow light, even if no map gets drawn in the end; the restoring
  // step at the bottom depends on it.
  if (main != nullptr || data.additionalShadowLights.size != 0) data.drawFlags |= kForwardShadowsPrepared;
  LightShadowTable* cache = CacheOf(data);
  Camera* camera = data.context != nullptr ? data.context->camera : nullptr;
  if (camera != nullptr) {
    // The receivers' reach: the camera's shadow sphere, and the fade towards its edge.
    CameraViewAdapter view(*camera);
    float sphere[4];
    GetShadowSphere(view, sphere, &data.shadowDistance, &data.shadowSphereRadius);
    if (globalState != nullptr) {
      SetShadowSphereValues(sphere, view.GetFar(), data.shadowDistance, data.shadowSphereRadius,
                            GetCurrentRenderDevice(), *globalState);
    }
  }
  const bool screenShadows = camera != nullptr && GetCameraRenderServices().WantsScreenSpaceShadows();
  const bool stereo = camera != nullptr && camera->RendersToStereoDisplay();
  auto draw = [&](ForwardShadowLight& record) {
    if (globalState == nullptr || record.light == nullptr) return;
    LightRenderData& light = *AsVisibleLightRecord(record.light)->lightData;
    ShadowMapData* map = FindPreparedMap(&record);
    LightShadowEntry kept{};
    int32_t cascadeCount = 1;
    // A prepared map is drawn now and its values are gathered for the table; otherwise the values
    // come from the table entry.
    if (map != nullptr) {
      SetShadowKeywords(globalState->keywords, light.type, light.shadows.type, data.shadowPresetValue, false, soft);
      RenderTarget* target = RenderShadowMap(*map, *globalState);
      if (target == nullptr) return;
      record.shadowMap = target;
      record.shadowMatrix = map->worldToShadow[0];
      record.screenShadowTexture = nullptr;
      record.ownsScreenTexture = 0;
      record.ownsShadowMap = 0;
      if (RenderDevice* device = GetCurrentRenderDevice()) {
        SetLightShadowConstants(*device, map->worldToShadow, map->cascadeCount, light.shadows.strength,
                                light.shadows.offsetA, light.shadows.offsetB);
      }
      cascadeCount = std::max(map->cascadeCount, 1);
      for (int32_t cascade = 0; cascade < kShadowCascadeCount; ++cascade) {
        // Unused slots copy cascade 0, which CountStoredCascades relies on to recover the count.
        // With two cascades, every slot from 2 on equals slot 0.
        const int32_t from = cascade < map->cascadeCount ? cascade : 0;
        kept.values.worldToShadow[cascade] = map->worldToShadow[from];
        kept.values.cascadeSpheres[cascade] = map->splitSpheres[from];
      }
      const float* d = map->splitDistances;
      // Five split distances become four near and far pairs: 0, 10, 20, 40, 80 give near 0, 10,
      // 20, 40 and far 10, 20, 40, 80.
      kept.values.splitNear = {d[0], d[1], d[2], d[3]};
      kept.values.splitFar = {d[1], d[2], d[3], d[4]};
    } else {
      const LightShadowEntry* cached = cache != nullptr ? LightShadowTable::Find(cache, light.ownerId) : nullptr;
      // A light with neither a prepared map nor a complete cached one is left as it is.
      if (cached == nullptr || record.shadowMap == nullptr) return;
      kept = *cached;
      cascadeCount = CountStoredCascades(kept.values);
    }
    const bool fromCache = map == nullptr;
    if (screenShadows && light.type == kLightTypeDirectional) {
      if (fromCache && !stereo) {
        // Outside stereo the table keeps the screen texture itself.
        record.screenShadowTexture = record.shadowMap;
      } else {
        // Reached with a newly drawn map, or in stereo with a cached one: there the table keeps
        // the map itself, so each list makes its own screen texture from it.
        SetShadowKeywords(globalState->keywords, kLightTypeDirectional, light.shadows.type, data.shadowPresetValue,
                          false, soft);
        const VisibleLightRecord* visible = record.light != nullptr ? AsVisibleLightRecord(record.light) : nullptr;
        RenderTarget* screen =
            CollectScreenSpaceShadows(*camera, record.shadowMap, light, kept.values, cascadeCount,
                                      data.shadowPresetValue, *globalState, visible != nullptr ? &visible->cookie : nullptr);
        record.screenShadowTexture = screen;
        if (stereo) {
          // In stereo the map and the screen texture exist side by side, so the list has to
          // release the screen texture separately.
          record.ownsScreenTexture = screen != nullptr ? 1 : 0;
        } else {
          // The pass gave the map back to the pool: the screen texture takes its place.
          record.shadowMap = screen;
        }
      }
    }
    // A cached map already belongs to the table, and a null one means the screen pass returned no
    // texture; neither is stored or owned by the list.
    if (fromCache || record.shadowMap == nullptr) return;
    kept.shadowMap = record.shadowMap;
    // A map the table takes lives to the end of the camera's render; otherwise the list gives it
    // back when it ends.
    const bool stored = cache != nullptr && LightShadowTable::Find(cache, light.ownerId) == nullptr &&
                        LightShadowTable::Insert(cache, kept, light.ownerId);
    // Exactly one side releases the map: the table if it took it, otherwise this list, for example
    // when there is no table or the light already has an entry.
    if (!stored) record.ownsShadowMap = 1;
  };
  if (main != nullptr) draw(*main);
  for (ForwardShadowLight& record : data.additionalShadowLights) draw(record);
  if (globalState != nullptr && (data.drawFlags & kForwardShadowsPrepared) != 0) {
    // The maps and screen textures were drawn into their own targets: the camera's target, viewport
    // and matrices come back for the list.
    if (camera != nullptr) camera->ApplyMatricesForViewport(*globalState, kRenderFlagApplyTarget);
    // The keywords last set for drawing maps must not leak into the list; ApplyForwardShadow and
    // ApplyAdditionalLightShadow set them again for each light.
    ClearShadowKeywords(globalState->keywords);
  } else if (globalState != nullptr) {
    ClearShadowKeywords(globalState->keywords);
  }
}

// Ends one list: drops its prepared maps and boxes, then returns the textures it owns to the pool.
// Maps held by the table are left alone, as their ownership flags are 0.
void ForwardShadowHooks::ReleaseForwardShadowMaps(ForwardListData& data) {
  size_t kept = 0;
  for (size_t i = 0; i < prepared_.size; ++i) {
    PreparedMap entry = prepared_[i];
    if (entry.list != &data) {
      // Entries of other lists move to the front in their order: from A, B, A, releasing A leaves
      // B at index 0 and a size of 1.
      prepared_[kept++] = entry;
      continue;
    }
    // The box pointer is read before the reference goes, since the map may not outlive it, and the
    // box is freed last because the map points to it.
    const MinMaxBox* box = entry.map->receiverBox;
    entry.map->ReleaseReference();
    FreeTagged(const_cast<MinMaxBox*>(box), kMemoryTagFrame);
  }
  prepared_.size = kept;
  auto release = [](ForwardShadowLight& record) {
    if (record.ownsShadowMap != 0 && record.shadowMap != nullptr) GetRenderTargetPool().Release(record.shadowMap);
    // Outside stereo the screen texture has replaced the map and both pointers are equal; the
    // comparison prevents a second release of the same texture.
    if (record.ownsScreenTexture != 0 && record.screenShadowTexture != nullptr &&
        record.screenShadowTexture != record.shadowMap) {
      GetRenderTargetPool().Release(record.screenShadowTexture);
    }
    // With the flags cleared, releasing the same list again returns nothing twice, although the
    // texture pointers stay in the record.
    record.ownsShadowMap = 0;
    record.ownsScreenTexture = 0;
  };
  release(data.mainLight);
  for (ForwardShadowLight& record : data.additionalShadowLights) release(record);
}

// Finds the last slot whose matrix differs from slot 0. With three cascades, slots 1 and 2 differ
// and later ones are copies, so the result is 3; a single cascade gives 1. The tolerance is zero
// because unused slots are exact copies.
int32_t CountStoredCascades(const LightShadowValues& values) {
  int32_t count = 1;
  for (int32_t k = 1; k < kShadowCascadeCount; ++k) {
    if (!Matrix44::EqualsWithin(values.worldToShadow[k], values.worldToShadow[0], 0.0f)) count = k + 1;
  }
  return count;
}

RenderTarget* CollectScreenSpaceShadows(Camera& camera, RenderTarget* shadowMap, LightRenderData& light,
                                        const LightShadowValues& values, int32_t cascadeCount, int32_t presetValue,
                                        ShaderRenderState& globalState, const LightCookieBinding* cookie) {
  // Returns before any device state changes, so there is nothing to restore.
  if (shadowMap == nullptr) return nullptr;
  camera.ApplyMatricesForViewport(globalState, 0);
  RenderDevice* device = GetCurrentRenderDevice();
  // The pass draws the whole screen once: a stereo device leaves its stereo mode meanwhile.
  const int32_t stereoMode = device != nullptr ? device->stereoMode : 0;
  const int32_t stereoKeyword =
      stereoMode == 1 ? kStereoPackedKeyword : (stereoMode == 2 ? kStereoInstancedKeyword : -1);
  // Remembers whether the keyword was on, so that the end of the function does not switch on one
  // that was off before.
  const bool keywordWasSet = stereoKeyword >= 0 && globalState.keywords.Has(stereoKeyword);
  if (stereoMode != 0) {
    // The device cannot be null here: without one, stereoMode is 0.
    device->stereoMode = 0;
    if (stereoKeyword >= 0) globalState.keywords.Clear(stereoKeyword);
  }
  if (device != nullptr) {
    BuiltinTextureBinding& binding = device->builtins.textures[kBuiltinTextureShadowMap];
    binding = BuiltinTextureBinding{};
    binding.texture = shadowMap->GetUnscaledTextureId();
    binding.dimension = shadowMap->GetDimension();
    SetLightShadowConstants(*device, values.worldToShadow, cascadeCount, light.shadows.strength, light.shadows.offsetA,
                            light.shadows.offsetB);
  }
  // Rebuilds the five split distances from the stored pairs: the four near values, then the last
  // far value.
  const float splits[kMaxShadowCascades + 1] = {values.splitNear.x, values.splitNear.y, values.splitNear.z,
                                                values.splitNear.w, values.splitFar.w};
  SetCascadeShaderValues(values.worldToShadow, cascadeCount, splits, values.cascadeSpheres, device, globalState);
  // The pass shades with the light itself: its values and cookie, beside the scene's light texture
  // and falloff ramp that the scene settings publish.
  VisibleLightRecord passLight{};
  // The record lives on the stack and only borrows the light, just long enough to set up the pass.
  passLight.lightData = &light;
  const LightCookieBinding spot = GetDefaultSpotLightTexture();
  const LightCookieBinding point = GetDefaultPointLightTexture();
  SetupPixelLight(passLight, 1.0f, globalState, cookie, &spot, &point);
  RenderTarget* screen =
      RenderScreenShadowPass(camera, light, shadowMap, light.shadows.type, presetValue, globalState);
  if (stereoMode != 0) {
    // Mode and keyword are restored only after the pass has drawn, so that later draws of the
    // camera are stereo again.
    device->stereoMode = stereoMode;
    if (keywordWasSet) globalState.keywords.Set(stereoKeyword);
  }
  return screen;
}

void ForwardShadowHooks::ApplyForwardShadow(const ForwardShadowLight* light, ShaderRenderState& state) {
  if (light == nullptr || light->light == nullptr) {
    // Without a shadow light the keywords are cleared, otherwise the draw would keep the shadow
    // variant of the previous light.
    ClearShadowKeywords(state.keywords);
    return;
  }
  const LightRenderData& data = *AsVisibleLightRecord(light->light)->lightData;
  // The screen-space variant is chosen exactly when the record has a screen texture, matching the
  // texture that SetForwardShadowLight binds.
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
  // Softness comes from the flag PrepareForwardShadows stored in the list, so that method has to
  // run first.
  SetShadowKeywords(state.keywords, lightData.type, lightData.shadows.type, data.shadowPresetValue, false,
                    (data.drawFlags & kForwardSoftShadows) != 0);
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return;
  // A local light's map has one matrix: the constants repeat it over the cascade slots.
  SetLightShadowConstants(*device, &light.shadowMatrix, 1, lightData.shadows.strength, lightData.shadows.offsetA,
                          lightData.shadows.offsetB);
  // Binds the light's texture and writes the first matrix again with the same value; the constants
  // set just before do not touch the texture binding.
  SetForwardShadowLight(*device, light);
}
