/*
 * Draws the lights of one camera into the light target, one after another. RenderLightPasses saves
 * the device state, runs RenderDeferredLight for the listed lights and then for the main light,
 * and puts the state back. One light goes through a fixed order: plan, shader values, shadows,
 * target binding, an optional stencil mark of its volume, then the shading passes over that volume
 * or a full-screen quad. Shadows come before the drawing because they may render a map and so
 * disturb target and matrices. Values reach the shaders through the state's global values, the
 * material and the device's built-in slots.
 */
#include "render/pipeline/deferred/deferred_light_pass.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/modules/builtin_asset_table.h"
#include "foundation/reporting/report.h"
#include "graphics/device/device_selection.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/view/device_view.h"
#include "render/geometry/meshes/drawing/immediate_mesh_drawing.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/lights/light_parameters.h"
#include "render/lighting/lights/light_shadow_table.h"
#include "render/lighting/lights/visible_light_list.h"
#include "render/lighting/scene/scene_render_settings.h"
#include "render/pipeline/deferred/layer_stencil_table.h"
#include "render/pipeline/loop/camera_render_loop.h"
#include "render/pipeline/loop/full_screen_rays.h"
#include "render/pipeline/loop/render_loop_hooks.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/pipeline/shadows/forward_shadow_setup.h"
#include "render/pipeline/shadows/shadow_map_data.h"
#include "render/pipeline/shadows/shadow_map_rendering.h"
#include "render/pipeline/shadows/shadow_receiver_values.h"
#include "render/textures/builtin_textures.h"
#include "render/textures/materials/builtin_materials.h"
#include "render/textures/materials/material.h"
#include "render/textures/texture.h"
#include "render/textures/texture2d.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "render/lighting/cameras/camera_render_services.h"
#include "render/textures/targets/render_target.h"
#include "render/textures/targets/render_target_pool.h"

namespace {
// Full-screen quads lie just beyond the near plane.
constexpr float kFullScreenDepthFactor = 1.001f;
// A point light whose screen rectangle is taller than this (in viewport units) takes the detailed
// sphere.
constexpr float kDetailedSphereHeight = 0.25f;
// Built-in slots of the light values the passes read.
constexpr int32_t kBuiltinMatrixLightTexture = 18;
constexpr int32_t kBuiltinVectorShadowOffsets = 4;  // four
constexpr float kOrthoFarMinimum = 1.0f;

// Ids() fills these fields by position, so a field added or moved here needs the same change in
// the list of names there, or values go out under the wrong names.
struct LightValueIds {
  int32_t position, color, direction, fullScreen, sourceBlend, destinationBlend, falloff, lightTexture, kind,
      screenToWorld, spotTexture;
};
const LightValueIds& Ids() {
  // Looked up again when the name registry starts anew: ids asked for before it runs are -1, and a
  // registry started again numbers its names again.
  static thread_local RegistryKeptValue<LightValueIds> kept;
  // The set is kept per thread, so threads neither share nor overwrite one another's ids.
  return kept.Get([] {
    return LightValueIds{ShaderPropertyName::IdFromString("_DeferredLightPos"),
                         ShaderPropertyName::IdFromString("_DeferredLightColor"),
                         ShaderPropertyName::IdFromString("_DeferredLightDir"),
                         ShaderPropertyName::IdFromString("_DeferredFullScreen"),
                         ShaderPropertyName::IdFromString("_DeferredSrcBlend"),
                         ShaderPropertyName::IdFromString("_DeferredDstBlend"),
                         ShaderPropertyName::IdFromString("_DeferredFalloff"),
                         ShaderPropertyName::IdFromString("_DeferredLightTexture"),
                         ShaderPropertyName::IdFromString("_DeferredLightKind"),
                         ShaderPropertyName::IdFromString("_DeferredScreenToWorld"),
                         ShaderPropertyName::IdFromString("_DeferredSpotTexture")};
  });
}

// How the light shaders tell the kinds apart (the keywords pick no program variant of ours).
float LightKindValue(int32_t type) {
  // Every type but point and spot gives 0, so an area light reads as a directional one does.
  switch (type) {
    case kLightTypePoint: return 1.0f;
    case kLightTypeSpot: return 2.0f;
    default: return 0.0f;
  }
}

// From (pixel x, pixel y, depth-buffer value, 1) to the world point there, for the camera's matrices
// as the device holds them: the light passes rebuild each pixel's position from the depth texture.
Matrix44 ComputeScreenToWorld(RenderDevice& device) {
  RectInt viewport{0, 0, 1, 1};
  device.GetViewport(&viewport);
  // An empty viewport counts as one pixel, which keeps the divisions below finite.
  const float w = static_cast<float>(std::max(viewport.width, 1));
  const float h = static_cast<float>(std::max(viewport.height, 1));
  // OpenGL keeps its window depth as (z + 1) / 2 of the clip depth whatever range the device's
  // projection gives z; the other back-ends keep z itself.
  const bool symmetricDepth = IsOpenGLRendererKind(device.GetRendererKind());
  // Pixels to the clip range -1 to 1, with the viewport's origin taken off. With x 100 and width
  // 800, pixel 100 gives 0.25 - 1.25 = -1 and pixel 900 gives 2.25 - 1.25 = 1.
  Matrix44 toClip;
  toClip.SetIdentity();
  toClip.Get(0, 0) = 2.0f / w;
  toClip.Get(0, 3) = -1.0f - 2.0f * static_cast<float>(viewport.x) / w;
  toClip.Get(1, 1) = 2.0f / h;
  toClip.Get(1, 3) = -1.0f - 2.0f * static_cast<float>(viewport.y) / h;
  // Undoes the window depth mapping: a stored 0 becomes -1 and a stored 1 becomes 1.
  if (symmetricDepth) {
    toClip.Get(2, 2) = 2.0f;
    toClip.Get(2, 3) = -1.0f;
  }
  // The product taken here: the device updates its own only with the view.
  Matrix44 viewProjection;
  MultiplyMatrices44(*device.GetDeviceProjectionMatrix(), *device.GetViewMatrix(), viewProjection);
  Matrix44 inverse;
  // A view-projection that has no inverse leaves the identity, and the result is then the clip
  // position instead of a world point.
  if (!InvertMatrixFull(viewProjection, inverse)) inverse.SetIdentity();
  Matrix44 out;
  // The right-hand matrix acts first: pixel to clip, then clip to world. With a perspective
  // projection the transformed point must still be divided by its w.
  MultiplyMatrices44(inverse, toClip, out);
  return out;
}

void WriteBuiltinVector(RenderDevice& device, int32_t index, const Float4& value) {
  std::memcpy(device.builtins.vectors[index], &value, sizeof value);
}

const Texture* ResolveTexture(GlobalObjectId id) {
  // Id 0, an id that no longer resolves and an object that is not a texture all end as null, so
  // callers need just one check before they take their fallback.
  Object* object = id != 0 ? ResolveObjectReference(&id) : nullptr;
  return object != nullptr ? dynamic_cast<const Texture*>(object) : nullptr;
}

// The scene's light texture (its scene texture, else its default one), else white, cached once.
const Texture* GetDefaultLightTexture() {
  static const Texture* texture = nullptr;
  if (texture != nullptr) return texture;
  if (const SceneRenderSettings* settings = GetGlobalSlot25()) {
    texture = ResolveTexture(settings->sceneTexture);
    if (texture == nullptr) texture = ResolveTexture(settings->defaultTexture);
  }
  // White is not kept in the static: as long as the settings yield no texture, the next call asks
  // them again.
  return texture != nullptr ? texture : GetWhiteTexture();
}

// The built-in material the volume marks are drawn with, kept by id.
GlobalObjectId gStencilMaterial = 0;
// Holding the id instead of a pointer means that a material destroyed elsewhere resolves to null
// and is made again here. When making it fails, the id goes back to 0 and the next call tries once
// more.
Material* GetStencilMaterial() {
  Object* object = gStencilMaterial != 0 ? ResolveObjectReference(&gStencilMaterial) : nullptr;
  Material* material = object != nullptr ? dynamic_cast<Material*>(object) : nullptr;
  if (material == nullptr) {
    material = MakeBuiltinMaterial(kStencilMarkShaderName);
    gStencilMaterial = material != nullptr ? material->GetObjectId() : 0;
  }
  return material;
}

const StencilState* CreateStencil(RenderDevice& device, const StencilStateDesc& desc) {
  return device.CreateStencilState(&desc);
}


// Binds the light target's colour with the camera target's depth unless they already are bound.
void BindLightTarget(RenderDevice& device, RenderTarget* lightTarget, RenderTarget* cameraTarget) {
  // Without a light target nothing is bound, and the lights go to whatever target is current.
  if (lightTarget == nullptr) return;
  RenderSurface* color = nullptr;
  RenderSurface* depth = nullptr;
  device.GetActiveColorSurface(&color, 0);
  device.GetActiveDepthSurface(&depth);
  RenderSurface* wantedDepth = cameraTarget != nullptr ? cameraTarget->depthSurface : nullptr;
  // Colour and depth must both match. Comparing first makes repeated calls cheap, which
  // RenderDeferredLight relies on when it binds again after the shadow setup.
  if (color == lightTarget->colorSurface && depth == wantedDepth) return;
  RenderSurface* colors[1] = {lightTarget->colorSurface};
  RenderTarget* owners[1] = {lightTarget};
  SetRenderTargetSurfaces(1, colors, wantedDepth, owners, 0, -1, 0, 0);
}

// Shadows of one light; returns the map to give back to the pool at the end of the light (null: none
// or the camera's table keeps it).
RenderTarget* SetUpLightShadows(LightPassSetup& setup, ActiveLight& entry, RenderDevice& device) {
  ShaderRenderState& state = *setup.state;
  LightRenderData& light = *entry.light->lightData;
  // The keywords belong to the shared state, so a light without shadows has to clear those that
  // the light before it set.
  if ((entry.casterData == nullptr && entry.cached == nullptr) || setup.presetShadowMode == 0) {
    ClearShadowKeywords(state.keywords);
    return nullptr;
  }
  Camera* camera = setup.context->camera;
  // Preset mode 1 puts shadow type 1 in place of the light's own, so a light of type 2 is drawn as
  // type 1. The other nonzero modes keep the light's type.
  const int32_t shadowType = setup.presetShadowMode == 1 ? 1 : light.shadows.type;
  SetShadowKeywords(state.keywords, light.type, shadowType, setup.presetShadowProjection, false,
                    AreSoftShadowsAllowed());
  device.SetViewMatrix(setup.context->worldToCamera);
  // The light before this one left its stencil test set, and it must not carry over into the
  // shadow drawing.
  if (setup.stencilOff != nullptr) device.SetStencilState(setup.stencilOff, 0);
  RenderTarget* map = nullptr;
  LightShadowEntry kept{};
  int32_t cascadeCount = 1;
  if (entry.cached != nullptr) {
    kept = *entry.cached;
    map = kept.shadowMap;
    cascadeCount = CountStoredCascades(kept.values);
    // No map is rendered on this path, so a point light's position and inverse range are written
    // here. A range of 5 gives 0.2 in w.
    if (light.type == kLightTypePoint) {
      const Float3 p = light.lightToWorld.GetTranslation();
      WriteBuiltinVector(device, kBuiltinVectorMainLightPosition, {p.x, p.y, p.z, 1.0f / light.range});
    }
  } else {
    ContinueWithoutClear(device);
    map = RenderShadowMap(*entry.casterData, state);
    const ShadowMapData& data = *entry.casterData;
    cascadeCount = std::max(data.cascadeCount, 1);
    // Every cascade slot is filled, the unused ones from cascade 0: with two cascades, slot 2 and
    // those after it repeat the matrix and sphere of slot 0, so none is left at zero.
    for (int32_t cascade = 0; cascade < kShadowCascadeCount; ++cascade) {
      const int32_t from = cascade < data.cascadeCount ? cascade : 0;
      kept.values.worldToShadow[cascade] = data.worldToShadow[from];
      kept.values.cascadeSpheres[cascade] = data.splitSpheres[from];
    }
    // Five distances bound four cascades, and cascade i runs from d[i] to d[i + 1]. Distances 0,
    // 10, 30, 60, 100 give near values 0, 10, 30, 60 and far values 10, 30, 60, 100.
    const float* d = data.splitDistances;
    kept.values.splitNear = {d[0], d[1], d[2], d[3]};
    kept.values.splitFar = {d[1], d[2], d[3], d[4]};
  }
  // The shadow keywords were set above in the expectation of a map. Without one they are cleared
  // again, and the light is drawn unshadowed.
  if (map == nullptr) {
    ClearShadowKeywords(state.keywords);
    return nullptr;
  }
  const bool rendered = entry.cached == nullptr;
  const bool stereo = camera != nullptr && camera->RendersToStereoDisplay();
  SetLightShadowConstants(device, kept.values.worldToShadow, cascadeCount, light.shadows.strength,
                          light.shadows.offsetA, light.shadows.offsetB);
  // The collected screen texture takes the map's place for all that follows: the texel size, the
  // binding, the table entry and the return value. When null comes back, the shadow map itself
  // stays in use.
  if (light.type == kLightTypeDirectional && camera != nullptr && (stereo || rendered)) {
    RenderTarget* screen = CollectScreenSpaceShadows(*camera, map, light, kept.values, cascadeCount,
                                                     setup.presetShadowProjection, state, &entry.light->cookie);
    if (screen != nullptr) map = screen;
  }
  float texelX = 0.0f, texelY = 0.0f;
  map->GetTexelSize(&texelX, &texelY);
  // Four sample offsets at the corners of one texel: a texel size of 0.001 gives -0.0005 and
  // 0.0005 on each axis. They are taken after the collection step, as they must fit the map that
  // is really bound.
  const float hx = texelX * 0.5f, hy = texelY * 0.5f;
  const Float4 offsets[4] = {{-hx, -hy, 0, 0}, {hx, -hy, 0, 0}, {-hx, hy, 0, 0}, {hx, hy, 0, 0}};
  for (int32_t i = 0; i < 4; ++i) WriteBuiltinVector(device, kBuiltinVectorShadowOffsets + i, offsets[i]);
  ForwardShadowLight binding{};
  binding.shadowMap = map;
  binding.shadowMatrix = kept.values.worldToShadow[0];
  SetForwardShadowLight(device, binding);
  // Rendering or collecting shadows may leave other matrices and another target on the device, so
  // the camera's matrices and the light target are set again before the light is drawn.
  if (camera != nullptr) camera->ApplyMatricesForViewport(state, 0);
  BindLightTarget(device, setup.lightTarget, setup.cameraTarget);
  device.ResetCameraRenderSwitch(false);
  // A cached map stays with the table, so the caller has nothing to give back.
  if (!rendered) return nullptr;
  // A map the later forward passes of this camera may read goes into its table.
  const bool release =
      !stereo && (!setup.forwardReceivers ||
                  (light.type == kLightTypeDirectional && !GetCameraRenderServices().WantsScreenSpaceShadows()));
  // In stereo a freshly rendered map is offered to the table whenever there is one. Otherwise it
  // is offered only when forward receivers follow, and for a directional light only if
  // screen-space shadows are wanted as well. Without a table, or when Insert refuses, the map goes
  // back to the caller, which returns it to the pool after the light's last pass.
  LightShadowTable* cache = static_cast<LightShadowTable*>(setup.context->shadowMapCache);
  if (!release && cache != nullptr) {
    kept.shadowMap = map;
    if (LightShadowTable::Insert(cache, kept, light.ownerId)) return nullptr;
  }
  return map;
}
}  // namespace

void DestroyLightVolumeStencilMaterial() {
  Object* object = gStencilMaterial != 0 ? ResolveObjectReference(&gStencilMaterial) : nullptr;
  if (object != nullptr) DestroyObjectNow(object);
  // With the id at 0 a second call does nothing, and the next volume mark makes a new material.
  gStencilMaterial = 0;
}

Mesh* FindBuiltinMesh(const char* name) {
  const BuiltinAssetTable* table = GetBuiltinAssetTable();
  // Find is called only for a name whose id the table knows; an unknown name gives null, which the
  // callers treat as a missing mesh.
  if (table == nullptr || table->FindId(&Mesh::typeInfo, name) == 0) return nullptr;
  return dynamic_cast<Mesh*>(table->Find(&Mesh::typeInfo, name));
}

namespace {
// Borrowed, not copied: the structure must outlive its use here. Null goes back to the built-in
// meshes.
const LightVolumeMeshes* gMeshOverride = nullptr;

// A point light needs both spheres, because DrawLightVolume picks between them only later, by
// screen height. Types other than point and spot have no volume mesh to miss and return true.
bool HasVolumeMesh(const LightRenderData& light, const LightVolumeMeshes& meshes) {
  if (light.type == kLightTypePoint) return meshes.lowSphere != nullptr && meshes.highSphere != nullptr;
  if (light.type == kLightTypeSpot) return meshes.cone != nullptr;
  return true;
}
}  // namespace

// Tests replace the meshes here; `game` uses the built-in ones.
void SetLightVolumeMeshes(const LightVolumeMeshes* meshes) { gMeshOverride = meshes; }

const LightVolumeMeshes& LoadLightVolumeMeshes() {
  // The replacement is taken whole: a null mesh in it is not filled from the built-in ones.
  if (gMeshOverride != nullptr) return *gMeshOverride;
  static LightVolumeMeshes meshes{};
  // A mesh is looked up until it is found, so one that the asset table does not have yet is tried
  // again at the next call.
  if (meshes.lowSphere == nullptr) meshes.lowSphere = FindBuiltinMesh(kLightVolumeLowSphereName);
  if (meshes.highSphere == nullptr) meshes.highSphere = FindBuiltinMesh(kLightVolumeHighSphereName);
  if (meshes.cone == nullptr) meshes.cone = FindBuiltinMesh(kLightVolumeConeName);
  if (meshes.box == nullptr) meshes.box = FindBuiltinMesh(kProbeVolumeBoxName);
  return meshes;
}

const uint32_t* BeginLightVolumeStencil(ShaderRenderState* state, uint32_t layerBits, uint8_t referenceBits) {
  RenderDevice* device = GetCurrentRenderDevice();
  Material* material = GetStencilMaterial();
  if (device == nullptr) return nullptr;
  // The pass is applied first so that the states set below are the last word. Null means that no
  // pass is in effect; DrawLightVolume then draws nothing, but EndLightVolumeStencil is still
  // needed, as colour writes are turned off either way.
  const uint32_t* applied = material != nullptr && state != nullptr ? material->ApplyPass(0, state) : nullptr;
  BlendStateDesc blend = DefaultBlendStateDesc();
  // Marking must leave no colour behind, so writes are masked on all targets and the volume shows
  // only in the stencil.
  for (TargetBlendDesc& target : blend.targets) target.writeMask = 0;
  device->SetBlendState(device->CreateBlendState(&blend));
  const RasterStateDesc raster{kCullNone, 0, 0.0f};
  device->SetRasterState(device->CreateRasterState(&raster));
  const DepthStateDesc depth{0, kCompareLessEqual};
  device->SetDepthState(device->CreateDepthState(&depth));
  device->SetStencilState(CreateStencil(*device, MakeVolumeMarkStencil(layerBits)),
                          static_cast<int32_t>(layerBits | referenceBits));
  return applied;
}

// Brings back colour writes only. The raster, depth and stencil states of the mark remain, so the
// next draw must set its own, as the shading passes in RenderDeferredLight do.
void EndLightVolumeStencil() {
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return;
  const BlendStateDesc blend = DefaultBlendStateDesc();
  device->SetBlendState(device->CreateBlendState(&blend));
}

void DrawLightVolume(RenderDevice& device, Camera& camera, const VisibleLightRecord& light, const uint32_t* appliedPass,
                     bool fullScreen) {
  if (appliedPass == nullptr || light.lightData == nullptr) return;
  const LightRenderData& data = *light.lightData;
  const float size = data.GetRange();
  const LightVolumeMeshes& meshes = LoadLightVolumeMeshes();
  if (!fullScreen && data.type == kLightTypePoint) {
    // The first rectangle decides, in stereo too: a height of 0.3 takes the detailed sphere,
    // exactly 0.25 the low one.
    Mesh* mesh = light.screenRects[0].height > kDetailedSphereHeight ? meshes.highSphere : meshes.lowSphere;
    if (mesh != nullptr) {
      Matrix44 matrix;
      matrix.SetIdentity();
      const Float3 p = data.lightToWorld.GetTranslation();
      // Scale by the range and move to the light's position; its rotation is left out, since it
      // makes no difference to a sphere.
      matrix.Get(0, 0) = matrix.Get(1, 1) = matrix.Get(2, 2) = size;
      matrix.Get(0, 3) = p.x;
      matrix.Get(1, 3) = p.y;
      matrix.Get(2, 3) = p.z;
      DrawMeshWithMatrix(*appliedPass, *mesh, matrix, -1, 0);
      return;
    }
  } else if (!fullScreen && data.type == kLightTypeSpot) {
    if (meshes.cone != nullptr) {
      // The cone is widened by range / cotangent and lengthened by the range: range 10 with
      // cotangent 2 scales by 5, 5 and 10. A cotangent of 0 counts as 1, which avoids the division
      // by zero.
      const float cotangent = data.spotCotangent != 0.0f ? data.spotCotangent : 1.0f;
      Matrix44 scale;
      scale.SetIdentity();
      scale.Get(0, 0) = size / cotangent;
      scale.Get(1, 1) = size / cotangent;
      scale.Get(2, 2) = size;
      Matrix44 matrix;
      MultiplyMatrices44(data.lightToWorld, scale, matrix);
      DrawMeshWithMatrix(*appliedPass, *meshes.cone, matrix, -1, 0);
      return;
    }
  }
  // Without its mesh a volume light covers its screen rectangle instead, which lights the same
  // pixels through the stencil and the shader's range test.
  DeviceMatrixScope matrices;
  // For a full-screen light the caller has already set the ortho matrices and restores them
  // itself. Only the fallback of a volume light saves, sets and restores them here.
  if (!fullScreen) {
    matrices.Save(device);
    SetUnitOrthoMatrices(kOrthoNear, std::max(camera.GetFarClip(), kOrthoFarMinimum), device);
  }
  const float depth = camera.GetNearClip() * kFullScreenDepthFactor;
  if (camera.RendersToStereoDisplay()) {
    // The two eyes have their own screen rectangles, so each gets a separate quad.
    for (int32_t eye = 0; eye < 2; ++eye) DrawFullScreenRays(device, camera, appliedPass, light.screenRects[eye], depth, eye);
  } else {
    DrawFullScreenRays(device, camera, appliedPass, light.screenRects[0], depth, kMonoEye);
  }
  if (!fullScreen) matrices.Restore();
}

void SetLightTexture(const VisibleLightRecord& light, Material& material) {
  const Texture* cookie = light.lightData != nullptr ? ResolveTexture(light.lightData->cookie) : nullptr;
  // A texture is set for every light, with or without a cookie: the material is shared by all of
  // them and would otherwise keep the cookie of the light before.
  material.SetTexture(Ids().lightTexture, cookie != nullptr ? cookie : GetDefaultLightTexture());
}

void RenderDeferredLight(LightPassSetup& setup, ActiveLight& entry) {
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr || entry.light == nullptr || entry.light->lightData == nullptr || setup.material == nullptr ||
      setup.context == nullptr || setup.context->camera == nullptr || setup.state == nullptr) {
    return;
  }
  const VisibleLightRecord& light = *entry.light;
  LightRenderData& data = *light.lightData;
  Camera& camera = *setup.context->camera;
  ShaderRenderState& state = *setup.state;
  const LightValueIds& ids = Ids();
  // Runs only as long as there is no light target. A hook that sets one is thus called for the
  // first light drawn, and not at all when the camera has no lights.
  if (setup.prepareTarget != nullptr && setup.lightTarget == nullptr) setup.prepareTarget(setup);
  LightPassPlan plan = PlanLightPasses(light, *setup.table);
  if (!plan.fullScreen && !HasVolumeMesh(data, LoadLightVolumeMeshes())) {
    // A quad cannot mark a volume by its depth: the light covers its rectangle like a full-screen
    // one, and the shader's range test keeps it to its volume.
    plan.fullScreen = true;
    plan.volumeMark = false;
    plan.cullMode = kCullBack;
    plan.depthFunction = kCompareLessEqual;
  }

  SetLightKindKeywords(data, state);
  if (data.type != kLightTypeArea) {
    Matrix44 lightMatrix = device->builtins.matrices[kBuiltinMatrixLightTexture];
    ComputeLightTextureMatrix(data, lightMatrix);
    device->builtins.matrices[kBuiltinMatrixLightTexture] = lightMatrix;
  }
  SetLightTexture(light, *setup.material);
  state.globalValues.SetFloat(ids.fullScreen, plan.fullScreen ? 1.0f : 0.0f);
  const Float3 p = data.lightToWorld.GetTranslation();
  const float size = data.GetRange();
  // A range of 4 gives 0.0625; a range of 0 gives 0 instead of an infinity.
  const float inverseSquare = size > 0.0f ? 1.0f / (size * size) : 0.0f;
  state.globalValues.SetVector(ids.position, ShaderVector{p.x, p.y, p.z, inverseSquare});
  // The colour as the light's parameter block holds it for forward passes; the direction the light
  // shines in (its forward axis), which a directional light's shading needs and that block does not
  // keep in its second vector for one.
  const Float4& color = data.parameters.color;
  state.globalValues.SetVector(ids.color, ShaderVector{color.x, color.y, color.z, 0.0f});
  const Float3 shining = data.lightToWorld.GetColumn3(2);
  state.globalValues.SetVector(ids.direction, ShaderVector{shining.x, shining.y, shining.z, 0.0f});
  setup.material->SetTexture(ids.falloff, GetAttenuationLookupTexture());
  state.globalValues.SetFloat(ids.kind, LightKindValue(data.type));
  // A spot's cone as the forward passes take it: its cookie, else the radial falloff to its edge.
  if (data.type == kLightTypeSpot) {
    const Texture* cookie = ResolveTexture(data.cookie);
    const Texture* cone = cookie != nullptr ? cookie : GetRadialFalloffTexture();
    if (cone != nullptr) setup.material->SetTexture(ids.spotTexture, cone);
  }

  // Must come before ComputeScreenToWorld, which reads viewport, view and projection from the
  // device, and before the matrices are saved, as shadow rendering may change them.
  RenderTarget* release = SetUpLightShadows(setup, entry, *device);
  // Needed although the shadow setup binds too: it returns early for a light without shadows or
  // without a map. If the target is already bound, this does nothing.
  BindLightTarget(*device, setup.lightTarget, setup.cameraTarget);
  // With the camera's matrices and the light target's viewport, as the G-buffer pass drew.
  const Matrix44 screenToWorld = ComputeScreenToWorld(*device);
  state.globalValues.SetMatrix(ids.screenToWorld, screenToWorld.m);

  DeviceMatrixScope matrices;
  matrices.Save(*device);
  Matrix44 identity;
  identity.SetIdentity();
  device->SetWorldMatrix(identity);
  // Only now, after the screen-to-world matrix was taken from the camera's projection; with the
  // ortho matrices in place it would give wrong positions.
  if (plan.fullScreen) SetUnitOrthoMatrices(kOrthoNear, std::max(camera.GetFarClip(), kOrthoFarMinimum), *device);
  // The mark limits the shading passes to pixels inside the volume, so it has to be drawn before
  // them, with the same mesh and matrices.
  if (plan.volumeMark) {
    const uint32_t* applied = BeginLightVolumeStencil(&state, plan.layerBits, kStencilDrawn | kStencilRealtimeLit);
    DrawLightVolume(*device, camera, light, applied, false);
    EndLightVolumeStencil();
  }
  const bool hdr = camera.IsHdrInEffect();
  // The blend factors depend on whether the camera renders in HDR. They are stored in the material
  // and so have to be set before ApplyPass in the loop.
  setup.material->SetFloat(ids.sourceBlend, hdr ? 1.0f : 2.0f);
  setup.material->SetFloat(ids.destinationBlend, hdr ? 1.0f : 0.0f);
  // A shadow strength of 0.75 gives 0.25 here, and a strength of 1 gives 0.
  const float k = 1.0f - data.shadows.strength;
  const Float4& f = setup.fade;
  for (int32_t pass = 0; pass < plan.passCount; ++pass) {
    // The last two fade values reach just one of the two slots in a pass. With a fade of (1, 2, 3,
    // 4), pass 0 writes (1, 2, 0, 0) and (k, 2, 3, 4), a later pass (1, 2, 3, 4) and (k, 2, 0, 0).
    if (pass == 0) {
      WriteBuiltinVector(*device, kBuiltinVectorShadowFade, {f.x, f.y, 0.0f, 0.0f});
      WriteBuiltinVector(*device, kBuiltinVectorMainLightShadowInfo, {k, f.y, f.z, f.w});
    } else {
      WriteBuiltinVector(*device, kBuiltinVectorShadowFade, f);
      WriteBuiltinVector(*device, kBuiltinVectorMainLightShadowInfo, {k, f.y, 0.0f, 0.0f});
    }
    // After the slots it reads are written, and before the stencil, raster and depth states, so
    // that those of the plan are the ones in force for the draw.
    const uint32_t* applied = setup.material->ApplyPass(setup.shadePass, &state);
    int32_t reference = 0;
    const StencilStateDesc stencil = MakeLightPassStencil(plan, pass, &reference);
    device->SetStencilState(CreateStencil(*device, stencil), reference);
    const RasterStateDesc raster{plan.cullMode, 0, 0.0f};
    device->SetRasterState(device->CreateRasterState(&raster));
    const DepthStateDesc depth{0, plan.depthFunction};
    device->SetDepthState(device->CreateDepthState(&depth));
    DrawLightVolume(*device, camera, light, applied, plan.fullScreen);
  }
  matrices.Restore();
  // Only after the last pass, as the passes read the map; once released, the pool may hand it to
  // another user.
  if (release != nullptr) GetRenderTargetPool().Release(release);
}

void RenderLightPasses(LightPassSetup& setup, ActiveLightList& lights) {
  RenderDevice* device = GetCurrentRenderDevice();
  // This return comes before the first event, so without a device or camera neither lighting event
  // fires and finishLights is not called.
  if (device == nullptr || setup.context == nullptr || setup.context->camera == nullptr) return;
  Camera& camera = *setup.context->camera;
  const bool savedFlag = device->GetUserStateFlag();
  device->SetUserStateFlag(false);
  device->ResetCameraRenderSwitch(false);
  // Must be set before the first light: SetUpLightShadows uses it to turn the stencil test off for
  // its shadow drawing.
  setup.stencilOff = CreateStencil(*device, MakeStencilOff());
  DeviceMatrixScope matrices;
  matrices.Save(*device);
  Matrix44 identity;
  identity.SetIdentity();
  device->SetWorldMatrix(identity);
  GetRenderLoopHooks().FireCameraEvent(camera, kEventBeforeLighting, nullptr);
  for (ActiveLight& entry : lights.entries) RenderDeferredLight(setup, entry);
  if (lights.hasMainLight) RenderDeferredLight(setup, lights.mainLight);
  // The last light may have left its shadow keywords and stencil test set; both are cleared so
  // that later drawing of this camera does not inherit them.
  if (setup.state != nullptr) ClearShadowKeywords(setup.state->keywords);
  device->SetStencilState(setup.stencilOff, 0);
  // Before the event, so that what is hooked to the end of lighting runs on the finished result.
  if (setup.finishLights != nullptr) setup.finishLights(setup);
  GetRenderLoopHooks().FireCameraEvent(camera, kEventAfterLighting, nullptr);
  matrices.Restore();
  device->SetUserStateFlag(savedFlag);
}
