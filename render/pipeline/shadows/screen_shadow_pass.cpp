/*
 * Turns a directional light's shadow map into a screen-sized texture by drawing a quad per eye
 * with the screen-shadow material, and answers whether shadows are on at all.
 * RenderScreenShadowPass drives the path: it finds the material, clears a pooled target, picks a
 * shader pass and draws with view rays at the quad's corners, firing one of the light's command
 * buffer events before the draw and one after it. It takes over the shadow map it is given. The
 * installed switch hooks, the remembered material id and the warn-once flag are globals that
 * outlast a call.
 */
#include "render/pipeline/shadows/screen_shadow_pass.h"

#include <cmath>

#include "foundation/math/matrix44.h"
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
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "graphics/device/programs/shader_property_name.h"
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

// Called on every way out of RenderScreenShadowPass that has a map, so a new early return there
// needs it too, or the map stays taken from the pool.
void ReleaseShadowMap(Camera& camera, RenderTarget* shadowMap) {
  // A stereo display draws the second eye's pass from the same map.
  if (!camera.RendersToStereoDisplay()) GetRenderTargetPool().Release(shadowMap);
}

bool IsPerspective(Camera& camera) {
  // An implicit projection is built from the camera's own orthographic switch.
  if (camera.settings.implicitProjection != 0) return !camera.settings.orthographic;
  // An orthographic matrix has the bottom row 0, 0, 0, 1. A perspective one typically has 0, 0,
  // -1, 0 and already differs in its third element.
  const Matrix44& projection = camera.GetProjectionMatrix();
  return projection.Get(3, 0) != 0.0f || projection.Get(3, 1) != 0.0f || projection.Get(3, 2) != 0.0f ||
         projection.Get(3, 3) != 1.0f;
}

// Immediate-mode quads, and the depth the quad is drawn at inside the unit-square projection.
constexpr int32_t kImmediateQuads = 2;
constexpr float kScreenQuadDepth = 0.1f;
constexpr int32_t kBothEyesMask = 3;
constexpr int32_t kStereoSideBySide = 1;
constexpr float kUnprojectEpsilon = 1e-6f;
constexpr float kDegreesToRadians = 3.14159265358979323846f / 180.0f;
// The corners of the quad in the order drawn.
constexpr float kQuadCorners[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};

// The view-space rays through the four screen corners at the far distance, for the mono view (eye
// -1) or one stereo eye.
void ComputeScreenCornerRays(Camera& camera, int32_t eye, float farDistance, Float3 rays[4]) {
  // The mono rays go through world space: each viewport corner is unprojected at the far distance
  // and brought back by the view matrix. The flip negates z, so that depth is counted along
  // positive z as in the implicit stereo case below.
  if (eye < 0) {
    Matrix44 flip;
    flip.SetScale({1.0f, 1.0f, -1.0f});
    Matrix44 view;
    MultiplyMatrices44(flip, camera.GetWorldToCameraMatrix(), view);
    for (int32_t i = 0; i < 4; ++i) {
      Float3 world{};
      camera.ViewportToWorldPoint({kQuadCorners[i][0], kQuadCorners[i][1], farDistance}, world);
      rays[i] = view.MultiplyPoint3(world);
    }
    return;
  }
  // Without an explicit projection the corners follow from the field of view: 60 degrees and a far
  // distance of 100 give h of about 57.7, and an aspect of 2 gives w of about 115.5.
  if (camera.settings.implicitProjection != 0) {
    const float h = std::tan(camera.GetFieldOfView() * 0.5f * kDegreesToRadians) * farDistance;
    const float w = h * camera.GetAspect();
    for (int32_t i = 0; i < 4; ++i) {
      rays[i] = {kQuadCorners[i][0] != 0.0f ? w : -w, kQuadCorners[i][1] != 0.0f ? h : -h, farDistance};
    }
    return;
  }
  Matrix44 inverse;
  // A projection that cannot be inverted is replaced by the identity, so the loop below still
  // works on defined values.
  if (!InvertMatrixFull(camera.GetStereoProjectionMatrix(eye), inverse)) inverse.SetIdentity();
  for (int32_t i = 0; i < 4; ++i) {
    const float x = kQuadCorners[i][0] * 2.0f - 1.0f;
    const float y = kQuadCorners[i][1] * 2.0f - 1.0f;
    const float* m = inverse.m;
    // Multiplies the inverse, stored by columns, with the clip point (x, y, 1, 1); the last two
    // columns are simply added because z and w are both 1.
    const float px = m[0] * x + m[4] * y + m[8] + m[12];
    const float py = m[1] * x + m[5] * y + m[9] + m[13];
    const float pz = m[2] * x + m[6] * y + m[10] + m[14];
    const float pw = m[3] * x + m[7] * y + m[11] + m[15];
    // A w this close to 0 has no usable perspective divide, so the corner gets a zero ray rather
    // than huge or infinite values.
    if (std::fabs(pw) < kUnprojectEpsilon) {
      rays[i] = {0.0f, 0.0f, 0.0f};
      continue;
    }
    const Float3 p{px / pw, py / pw, pz / pw};
    const float scale = p.z != 0.0f ? farDistance / p.z : 0.0f;
    rays[i] = {p.x * scale, p.y * scale, p.z * scale};
  }
}

// The pass stencil is set to 1 only while the event's command buffers run and is put back
// afterwards, so the surrounding pass sees its own value again.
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
// The hooks are not owned and must stay alive while installed; null puts the defaults back.
void SetShadowSwitchHooks(ShadowSwitchHooks* hooks) { gSwitches = hooks != nullptr ? hooks : &gDefaultSwitches; }

bool AreShadowsSupported() { return GetShadowSwitchHooks().DeviceSupportsShadows(); }

// The settings, the device and the preset must all agree, and a missing preset counts as shadows
// off. With distanceCheck false, a shadow distance of 0 still counts as enabled.
bool AreShadowsEnabled(bool distanceCheck) {
  ShadowSwitchHooks& hooks = GetShadowSwitchHooks();
  if (!hooks.SettingsShadowsOn() || !AreShadowsSupported()) return false;
  const RenderPreset* preset = CurrentPreset();
  if (preset == nullptr || preset->shadowMode == 0) return false;
  return !distanceCheck || preset->shadowDistance > 0.0f;
}

// The material is remembered by id and resolved anew at each call, so no pointer is kept across
// calls. When the id no longer leads to a Material, EnsureBuiltinMaterial is given a null pointer
// to fill, and the result, null included, replaces the remembered id.
Material* GetScreenShadowMaterial() {
  GraphicsConfig* config = GetGraphicsConfig();
  if (config == nullptr) return nullptr;
  Object* existing = gScreenShadowMaterial != 0 ? ResolveObjectReference(&gScreenShadowMaterial) : nullptr;
  auto* material = existing != nullptr && IsA(existing, &Material::typeInfo) ? static_cast<Material*>(existing) : nullptr;
  config->EnsureBuiltinMaterial(config->GetBuiltinShaderSetting(kBuiltinShaderScreenShadows), &material, 1);
  gScreenShadowMaterial = material != nullptr ? material->GetObjectId() : 0;
  return material;
}

// Falls back from the special pass to the general one: soft perspective, then soft, then pass 0;
// hard perspective, then pass 0. A hard orthographic request takes pass 0 without a search. Null
// passes are skipped but still count, so the result is a true index into the sub-shader's passes.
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

// Expects the material pass to be applied already, since appliedPass supplies the vertex channels
// of the quad; null means no channels. It replaces the stereo projection and view matrices without
// restoring them, so that is left to the caller's matrix scope.
void DrawScreenQuadWithFrustumRays(RenderDevice& device, Camera& camera, const uint32_t* appliedPass) {
  const int32_t stereoMode = device.stereoMode;
  const int32_t eyes = stereoMode != 0 ? 2 : 1;
  const int32_t channels = appliedPass != nullptr ? static_cast<int32_t>(*appliedPass) : 0;
  const float farDistance = camera.GetFarClip();
  for (int32_t e = 0; e < eyes; ++e) {
    const int32_t eye = stereoMode != 0 ? e : -1;
    ScreenQuadTextureRange range{0.0f, 1.0f};
    if (eye >= 0) {
      // Each eye draws the unit square of its own; side by side it reads its half of the target.
      Matrix44 ortho;
      ortho.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, kOrthoNear, kOrthoFar);
      Matrix44 identity;
      identity.SetIdentity();
      // Eye 0 gives mask 1 and eye 1 mask 2, so a quad reaches only its own eye.
      device.SetStereoEyeMask(1 << eye);
      device.SetStereoMatrix(eye, kStereoProjection, ortho);
      device.SetStereoMatrix(eye, kStereoView, identity);
      range = GetScreenQuadTextureRange(stereoMode, eye);
    }
    Float3 rays[4];
    ComputeScreenCornerRays(camera, eye, farDistance, rays);
    device.ImmediateBegin(kImmediateQuads, &channels);
    for (int32_t i = 0; i < 4; ++i) {
      // Side by side, the right eye has start 0.5 and width 0.5, so its corners at x 0 and 1 read
      // u 0.5 and 1.
      device.ImmediateTexCoordUnit(0, range.start + kQuadCorners[i][0] * range.width, kQuadCorners[i][1], 0.0f);
      // The ray travels in the normal's slot and is interpolated over the quad. Like the texture
      // coordinate it has to be set before the vertex call, which takes the current attributes.
      device.ImmediateNormal(rays[i].x, rays[i].y, rays[i].z);
      device.ImmediateVertex(kQuadCorners[i][0], kQuadCorners[i][1], kScreenQuadDepth);
    }
    device.ImmediateEnd();
  }
  // The loop ends with only the second eye selected; without this, later draws would miss the
  // first eye.
  if (stereoMode != 0) device.SetStereoEyeMask(kBothEyesMask);
}

// An eye outside 0 and 1, or another stereo mode, reads the whole width.
ScreenQuadTextureRange GetScreenQuadTextureRange(int32_t stereoMode, int32_t eye) {
  if (stereoMode == kStereoSideBySide && (eye == 0 || eye == 1)) return {0.5f * static_cast<float>(eye), 0.5f};
  return {0.0f, 1.0f};
}

// A null result means no screen texture was made. A returned target is not released here, so it is
// the caller's to give back to the pool.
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
    // The pass may run every frame, so the warning is given once and stays silent until
    // ForgetScreenShadowMaterial clears the flag.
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
  // A target can be acquired and still fail to create, so it goes back to the pool along with the
  // map.
  if (target == nullptr || !target->Create()) {
    ENGINE_ERROR("RenderScreenShadowPass: no screen shadow target");
    if (target != nullptr) GetRenderTargetPool().Release(target);
    ReleaseShadowMap(camera, shadowMap);
    return nullptr;
  }
  target->SetName(kScreenShadowTargetName);
  RenderTarget::SetActive(target, 0, -1, 0, 0);
  device->Clear(kClearColorOnly, kScreenShadowClearColor, 1.0f, 0);

  // The saved matrices cover the first light event as well as the draw, so command buffers run
  // there see the unit-square projection.
  DeviceMatrixScope matrices;
  matrices.Save(*device);
  SetUnitOrthoMatrices(kOrthoNear, kOrthoFar, *device);
  // Looked up again when the name registry starts anew: ids asked for before it runs are -1.
  static thread_local RegistryKeptValue<int32_t> shadowMapPropertyKept;
  const int32_t shadowMapProperty =
      shadowMapPropertyKept.Get([] { return ShaderPropertyName::IdFromString(kShadowMapTextureProperty); });
  // Has to precede ApplyPass, which sets up the draw from the material's values.
  material->SetTexture(shadowMapProperty, shadowMap);

  // One queue serves both light events, so it is destroyed only after the second.
  RenderNodeQueue queue;
  queue.Construct(kMemoryTagScreenShadowQueue);
  RunLightEvent(light, kLightEventBeforeScreenShadow, renderState, queue);

  // Type 2 asks for soft shadows, but a device below the required shader level, or switches that
  // forbid them, turn the request into the hard pass.
  const bool soft = shadowType == 2 && AreSoftShadowsAllowed() &&
                    GetGraphicsCapabilities()->shaderLevel >= kSoftScreenShadowShaderLevel;
  Shader* shader = material->GetShaderOrDefault();
  const ShaderData* data = shader != nullptr ? GetShaderDataOf(shader) : nullptr;
  const SubShader* subShader = data != nullptr ? data->GetActiveSubShader() : nullptr;
  const int32_t pass = subShader != nullptr ? FindScreenShadowPass(*subShader, soft, IsPerspective(camera)) : 0;
  // When the pass cannot be applied nothing is drawn, and the returned target holds just the clear
  // colour.
  if (const uint32_t* applied = material->ApplyPass(pass, &renderState)) {
    DrawScreenQuadWithFrustumRays(*device, camera, applied);
  }
  matrices.Restore();
  // Comes after the draw because the quad samples this map; given back earlier, the pool could
  // hand it out for other use.
  ReleaseShadowMap(camera, shadowMap);

  // The receivers read the screen texture; a soft map stays soft there.
  SetShadowKeywords(renderState.keywords, kLightTypeDirectional, shadowType, modeArgument, true, true);

  // Fired after the receivers' keywords are set and the matrices restored, so command buffers
  // attached here run with the state that follows the pass.
  RunLightEvent(light, kLightEventAfterScreenShadow, renderState, queue);
  queue.Destroy();
  return target;
}

// Only the remembered id is dropped; the material itself is not destroyed here. The next
// GetScreenShadowMaterial starts from a null pointer.
void ForgetScreenShadowMaterial() {
  gScreenShadowMaterial = 0;
  // A configuration that still lacks the shader after a clean-up is worth a new warning.
  gMissingMaterialReported = false;
}
