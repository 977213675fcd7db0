/*
 * Supplies the default answers behind a camera's render support and the switch that replaces them.
 * Callers go through GetCameraRenderServices, and the virtual methods forward to the pipeline's
 * free functions, the halo and flare registries, the device capabilities or the graphics
 * configuration. Where one of those sources is missing, the method reports false or draws nothing.
 * DrawDepthPass does more than forward: it draws the depth or depth-normals pass and then
 * publishes the target as global shader textures.
 */
#include "render/lighting/cameras/camera_render_services.h"

#include "graphics/device/graphics_capabilities.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/culling/culling_output.h"
#include "render/lighting/cameras/effects/material_blits.h"
#include "render/lighting/flares/flare_component.h"
#include "render/lighting/flares/flare_registry.h"
#include "render/lighting/flares/halo_registry.h"
#include "render/lighting/settings/graphics_config.h"
#include "render/lighting/settings/render_preset_table.h"
#include "render/pipeline/loop/command_buffer_event_table.h"
#include "render/pipeline/loop/depth_replacement_passes.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/pipeline/immediate/screen_element_registry.h"
#include "render/pipeline/shadows/screen_shadow_pass.h"
#include "render/pipeline/sky/sky_drawing.h"
#include "render/textures/targets/render_target.h"
#include "serialization/shader/shader.h"

// The header's extern declaration gives this constant external linkage; a const pointer at
// namespace scope would otherwise be private to this source file.
const char* const kCameraDepthNormalsTag = "RenderKind";

namespace {
CameraRenderServices gAbsentServices;
// Refers to a valid object from the start, so the getter can return a reference. Installed
// services are not owned and must outlive their use here.
CameraRenderServices* gServices = &gAbsentServices;

// The built-in texture shaders read, and a second name that keeps the latest camera's texture for
// effects that run once the next camera has started.
struct DepthTextureIds {
  int32_t depth = ShaderPropertyName::IdFromString("_DepthTexture");
  int32_t latestDepth = ShaderPropertyName::IdFromString("_LatestDepthTexture");
  int32_t depthNormals = ShaderPropertyName::IdFromString("_DepthNormalsTexture");
  int32_t latestDepthNormals = ShaderPropertyName::IdFromString("_LatestDepthNormalsTexture");
};
// The function-local static puts off the name lookups until the first depth pass, instead of
// running them during static initialization, and later passes reuse the ids.
const DepthTextureIds& Ids() {
  static const DepthTextureIds ids;
  return ids;
}

// Null means the depth-normals pass is unavailable: no configuration, no slot, mode 0, no shader
// id, or an id that does not lead to a Shader.
Shader* DepthNormalsShader() {
  GraphicsConfig* config = GetGraphicsConfig();
  BuiltinShaderSlot* slot = config != nullptr ? config->GetBuiltinShaderSetting(kBuiltinShaderDepthNormals) : nullptr;
  if (slot == nullptr || slot->mode == 0) return nullptr;
  // A local copy is passed by address below, so resolving cannot alter the id held in the
  // configuration.
  GlobalObjectId id = slot->shader;
  Object* object = id != 0 ? ResolveObjectReference(&id) : nullptr;
  return object != nullptr && IsA(object, &Shader::typeInfo) ? static_cast<Shader*>(object) : nullptr;
}
}  // namespace

bool CameraRenderServices::HasScriptManager() { return false; }
ManagedMethodRef CameraRenderServices::GetManagedHookMethod(int32_t) { return ManagedMethodRef{}; }
void CameraRenderServices::RefreshTimeValues() {}

bool CameraRenderServices::AreShadowsEnabled() { return ::AreShadowsEnabled(true); }

Material* CameraRenderServices::GetSkyMaterial(Camera& camera) { return FindCameraSkyMaterial(camera); }
// The leading :: is essential. An unqualified DrawSky with these arguments would select this
// method again and recurse without end.
void CameraRenderServices::DrawSky(Material* material, Camera& camera) { ::DrawSky(material, camera); }
void CameraRenderServices::RunCommandBufferEvent(Camera& camera, int32_t event, RenderNodeQueue& queue) {
  FireCameraCommandBufferEvent(camera, event, &queue);
}
// The view data is ignored, and the registry receives null in its place. An override that needs
// the data has to use the parameter itself.
void CameraRenderServices::RenderHalos(ViewRenderData*, ShaderRenderState& state, const Matrix44& view) {
  if (HaloRegistry* registry = GetHaloRegistry()) registry->Render(nullptr, state, view);
}
// A camera without an owner entity, without the component, or with the component disabled gives
// false.
bool CameraRenderServices::HasEnabledFlareSwitch(Camera& camera) {
  const Entity* owner = camera.GetOwner();
  const Component* found = owner != nullptr ? FindComponentOfType(owner, &CameraFlareSwitch::typeInfo) : nullptr;
  return found != nullptr && static_cast<const CameraFlareSwitch*>(found)->GetEnabled();
}
void CameraRenderServices::RenderFlares(ViewRenderData*, ShaderRenderState&, const Matrix44& view, Camera&) {
  if (FlareRegistry* registry = FlareRegistry::Get()) registry->Render(view);
}
bool CameraRenderServices::HasEnabledScreenElementLayer(Camera& camera) { return FindEnabledScreenElementLayer(camera) != nullptr; }
void CameraRenderServices::RenderScreenElements(Camera& camera) {
  // The layer is looked up again instead of relying on an earlier HasEnabledScreenElementLayer
  // answer, so a layer disabled in between is simply not drawn.
  if (ScreenElementLayer* layer = FindEnabledScreenElementLayer(camera)) ::RenderScreenElements(*layer);
}

// Both conditions are needed: the device must name a depth target format, and the depth
// render-texture format must be marked as supported.
bool CameraRenderServices::HasDepthPasses() {
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  return caps != nullptr && caps->renderTargets.depthRenderTargetFormat != 0 &&
         caps->renderTextureFormatSupported[kRenderTargetFormatDepth] != 0;
}

bool CameraRenderServices::DeferredPathSuppliesDepth() {
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  return caps != nullptr && caps->renderTargets.depthTextureOfColorTarget != 0;
}

bool CameraRenderServices::WantsScreenSpaceShadows() {
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  const GraphicsConfig* config = GetGraphicsConfig();
  // The capabilities supply the tier that selects the configuration record, so both objects must
  // exist before the switch can be read.
  return caps != nullptr && config != nullptr && config->GetTierRecord(caps->graphicsTier).screenShadows != 0;
}

bool CameraRenderServices::HasDepthNormalsShader() { return DepthNormalsShader() != nullptr; }

// The target is published but not handed to either pass call. An early return leaves the global
// textures as they were, so shaders keep reading whatever was published before.
void CameraRenderServices::DrawDepthPass(Camera&, CullingOutput& output, ViewRenderData* data, RenderTarget* target,
                                         bool depthNormals) {
  ShaderRenderState* global = GetGlobalShaderRenderState();
  if (global == nullptr || target == nullptr) return;
  const DepthTextureIds& ids = Ids();
  if (depthNormals) {
    Shader* shader = DepthNormalsShader();
    if (shader == nullptr) return;
    // This branch uses the built-in shader and tag, and does not consult the override shader in
    // the culling output.
    RenderReplacementPassForView(data, shader, kCameraDepthNormalsTag, global);
    // Publishing follows the draw, and both names receive the same target. When the next camera
    // publishes its own texture, both names move on to that one.
    global->globalValues.SetTexture(ids.depthNormals, target);
    global->globalValues.SetTexture(ids.latestDepthNormals, target);
    return;
  }
  const ReplacementShader replacement{output.overrideShader, output.overrideTagId};
  // Null selects the pass without replacement. The replacement lives on the stack, so its address
  // is good for the duration of this call.
  RenderDepthPassForView(data, output.overrideShader != nullptr ? &replacement : nullptr, false, global);
  global->globalValues.SetTexture(ids.depth, target);
  global->globalValues.SetTexture(ids.latestDepth, target);
}
bool CameraRenderServices::DeviceAllowsDeferredHdr() {
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  return caps != nullptr && caps->deferredHdrAllowed != 0;
}
void CameraRenderServices::CopyTexture(ShaderRenderState& state, RenderTarget* source, RenderTarget* destination) {
  BlitTexture(state, source, destination);
}

CameraRenderServices& GetCameraRenderServices() { return *gServices; }
void SetCameraRenderServices(CameraRenderServices* services) {
  // Takes effect for the next GetCameraRenderServices call; a reference obtained earlier still
  // refers to the previous object.
  gServices = services != nullptr ? services : &gAbsentServices;
}
