#include "render/pipeline/shadows/screen_shadow_pass.h"

#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/view/device_view.h"
#include "objects/core/object_table.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/settings/graphics_config.h"
#include "render/lighting/settings/render_preset_table.h"
#include "render/pipeline/loop/command_buffer_event_table.h"
#include "render/pipeline/loop/full_screen_rays.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "render/pipeline/shaders/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/pipeline/shaders/tag_name_map.h"
#include "render/pipeline/shadows/light_render_data.h"
#include "render/pipeline/shadows/shadow_receiver_values.h"
#include "render/textures/materials/material.h"
#include "render/textures/targets/render_target.h"
#include "render/textures/targets/render_target_pool.h"
#include "serialization/shader/shader.h"

namespace {
constexpr MemoryTag kMemoryTagScreenShadowQueue = 1;
// Screen-sized: the pool sizes -1 to the current screen.
constexpr int32_t kScreenSized = -1;
constexpr int32_t kNoDepth = 0;
constexpr int32_t kScreenShadowFormat = 0;

ShadowSwitchHooks gDefaultSwitches;
ShadowSwitchHooks* gSwitches = &gDefaultSwitches;
GlobalObjectId gScreenShadowMaterial = 0;
bool gMissingMaterialReported = false;

const RenderPreset* CurrentPreset() {
  const RenderPresetTable* table = GetRenderPresetTable();
  return table != nullptr ? table->GetCurrent() : nullptr;
}

void ReleaseShadowMap(Camera& camera, RenderTarget* shadowMap) {
  // A stereo display draws the second eye's pass from the same map.
  if (!camera.RendersToStereoDisplay()) GetRenderTargetPool().Release(shadowMap);
}

bool IsPerspective(Camera& camera) {
  // An implicit projection is built from the camera's own orthographic switch.
  if (camera.settings.implicitProjection != 0) return !camera.settings.orthographic;
  const Matrix44& projection = camera.GetProjectionMatrix();
  return projection.Get(3, 0) != 0.0f || projection.Get(3, 1) != 0.0f || projection.Get(3, 2) != 0.0f ||
         projection.Get(3, 3) != 1.0f;
}

void RunLightEvent(LightRenderData& light, int32_t event, ShaderRenderState& renderState, RenderNodeQueue& queue) {
  const uint8_t passStencil = renderState.passStencil;
  renderState.passStencil = 1;
  FireCommandBufferEvent(light.commandBuffers, event, &renderState, &queue);
  renderState.passStencil = passStencil;
}
}  // namespace

bool ShadowSwitchHooks::DeviceSupportsShadows() { return true; }
bool ShadowSwitchHooks::SettingsShadowsOn() { return true; }
// The project's two soft-shadow switches are not built: both count as on.
bool ShadowSwitchHooks::SoftShadowOption1() { return true; }
bool ShadowSwitchHooks::SoftShadowOption2() { return true; }
bool ShadowSwitchHooks::DeviceRestrictsSoftShadows() { return false; }

ShadowSwitchHooks& GetShadowSwitchHooks() { return *gSwitches; }
void SetShadowSwitchHooks(ShadowSwitchHooks* hooks) { gSwitches = hooks != nullptr ? hooks : &gDefaultSwitches; }

bool AreShadowsSupported() { return GetShadowSwitchHooks().DeviceSupportsShadows(); }

bool AreShadowsEnabled(bool distanceCheck) {
  ShadowSwitchHooks& hooks = GetShadowSwitchHooks();
  if (!hooks.SettingsShadowsOn() || !AreShadowsSupported()) return false;
  const RenderPreset* preset = CurrentPreset();
  if (preset == nullptr || preset->shadowMode == 0) return false;
  return !distanceCheck || preset->shadowDistance > 0.0f;
}

Material* GetScreenShadowMaterial() {
  GraphicsConfig* config = GetGraphicsConfig();
  if (config == nullptr) return nullptr;
  Object* existing = gScreenShadowMaterial != 0 ? ResolveObjectReference(&gScreenShadowMaterial) : nullptr;
  auto* material = existing != nullptr && IsA(existing, &Material::typeInfo) ? static_cast<Material*>(existing) : nullptr;
  config->EnsureBuiltinMaterial(config->GetBuiltinShaderSetting(kBuiltinShaderScreenShadows), &material, 1);
  gScreenShadowMaterial = material != nullptr ? material->GetObjectId() : 0;
  return material;
}

int32_t FindScreenShadowPass(const SubShader& subShader, bool soft, bool perspective) {
  const int32_t tag = NameToIdMap::Lookup(kShadowProjectionTag);
  auto find = [&](const char* valueName) {
    const int32_t value = NameToIdMap::Lookup(valueName);
    for (size_t p = 0; p < subShader.passes.size; ++p) {
      const ShaderPass* pass = subShader.passes[p];
      if (pass == nullptr) continue;
      const auto it = pass->tags.find(tag);
      if (it != pass->tags.end() && it->second == value) return static_cast<int32_t>(p);
    }
    return -1;
  };
  int32_t pass = -1;
  if (soft) {
    if (perspective) pass = find(kShadowProjectionSoftPerspective);
    if (pass < 0) pass = find(kShadowProjectionSoft);
  } else if (perspective) {
    pass = find(kShadowProjectionHardPerspective);
  }
  return pass < 0 ? 0 : pass;
}

RenderTarget* RenderScreenShadowPass(Camera& camera, LightRenderData& light, RenderTarget* shadowMap,
                                     int32_t shadowType, int32_t modeArgument, ShaderRenderState& renderState) {
  if (shadowMap == nullptr) return nullptr;
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) {
    ENGINE_ERROR("RenderScreenShadowPass: no current render device");
    ReleaseShadowMap(camera, shadowMap);
    return nullptr;
  }
  Material* material = GetScreenShadowMaterial();
  if (material == nullptr) {
    if (!gMissingMaterialReported) {
      gMissingMaterialReported = true;
      ENGINE_WARNING("No screen-shadow shader in the graphics configuration; directional shadows are not drawn");
    }
    ReleaseShadowMap(camera, shadowMap);
    return nullptr;
  }

  // The collecting draw samples the map itself.
  SetShadowKeywords(renderState.keywords, kLightTypeDirectional, shadowType, modeArgument, false, false);

  RenderTarget* target =
      GetRenderTargetPool().Acquire(kScreenSized, kScreenSized, kNoDepth, kScreenShadowFormat, 0, 0, nullptr, 1);
  if (target == nullptr || !target->Create()) {
    ENGINE_ERROR("RenderScreenShadowPass: no screen shadow target");
    if (target != nullptr) GetRenderTargetPool().Release(target);
    ReleaseShadowMap(camera, shadowMap);
    return nullptr;
  }
  target->SetName(kScreenShadowTargetName);
  RenderTarget::SetActive(target, 0, -1, 0, 0);
  device->Clear(kClearColorOnly, kScreenShadowClearColor, 1.0f, 0);

  DeviceMatrixScope matrices;
  matrices.Save(*device);
  SetUnitOrthoMatrices(kOrthoNear, kOrthoFar, *device);
  static const int32_t shadowMapProperty = ShaderPropertyName::IdFromString(kShadowMapTextureProperty);
  material->SetTexture(shadowMapProperty, shadowMap);

  RenderNodeQueue queue;
  queue.Construct(kMemoryTagScreenShadowQueue);
  RunLightEvent(light, kLightEventBeforeScreenShadow, renderState, queue);

  const bool soft = shadowType == 2 && AreSoftShadowsAllowed() &&
                    GetGraphicsCapabilities()->shaderLevel >= kSoftScreenShadowShaderLevel;
  Shader* shader = material->GetShaderOrDefault();
  const ShaderData* data = shader != nullptr ? GetShaderDataOf(shader) : nullptr;
  const SubShader* subShader = data != nullptr ? data->GetActiveSubShader() : nullptr;
  const int32_t pass = subShader != nullptr ? FindScreenShadowPass(*subShader, soft, IsPerspective(camera)) : 0;
  if (const uint32_t* applied = material->ApplyPass(pass, &renderState)) {
    DrawFullScreenRaysAllEyes(*device, camera, applied, FloatRect{0.0f, 0.0f, 1.0f, 1.0f}, camera.GetFarClip());
  }
  matrices.Restore();
  ReleaseShadowMap(camera, shadowMap);

  // The receivers read the screen texture; a soft map stays soft there.
  SetShadowKeywords(renderState.keywords, kLightTypeDirectional, shadowType, modeArgument, true, true);

  RunLightEvent(light, kLightEventAfterScreenShadow, renderState, queue);
  queue.Destroy();
  return target;
}

void ForgetScreenShadowMaterial() {
  gScreenShadowMaterial = 0;
  // A configuration that still lacks the shader after a clean-up is worth a new warning.
  gMissingMaterialReported = false;
}
