/*
 * Fills an off-screen colour target with reflections: the default cubemap goes over the whole view
 * first, then the sorted scene probes are blended over it one by one. The camera target's depth
 * and stencil are borrowed, so the probe boxes can be tested against the opaque scene already
 * drawn there. One material serves all the draws, so a probe's box, cubemap, decode and blend
 * values have to be set before the pass is applied for it. The finished target is registered with
 * the render loop and handed back to the caller.
 */
#include "render/pipeline/deferred/deferred_reflections.h"

#include <algorithm>
#include <cmath>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/view/device_view.h"
#include "objects/core/object_table.h"
#include "render/geometry/meshes/drawing/immediate_mesh_drawing.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/scene/scene_render_settings.h"
#include "render/pipeline/deferred/deferred_light_pass.h"
#include "render/pipeline/deferred/deferred_shading_path.h"
#include "render/pipeline/deferred/layer_stencil_table.h"
#include "render/pipeline/deferred/light_pass_states.h"
#include "render/pipeline/deferred/reflection_probe_order.h"
#include "render/pipeline/loop/camera_render_loop.h"
#include "render/pipeline/loop/full_screen_rays.h"
#include "render/pipeline/loop/render_loop_hooks.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/textures/materials/material.h"
#include "render/textures/targets/render_target.h"
#include "render/textures/targets/render_target_pool.h"
#include "render/textures/texture.h"

namespace {
constexpr int32_t kHdrReflectionFormat = 2;
constexpr int32_t kReflectionFormat8 = 8;
// Pulls the limit slightly inside the clip range, so a box that just touches the near plane
// already counts as crossing it: a near clip of 0.3 gives 0.3003. The far factor does the same at
// the other end, 1000 giving 999.
constexpr float kNearLimitFactor = 1.001f;
constexpr float kFarLimitFactor = 0.999f;
constexpr float kAxisEpsilon = 1e-6f;
// The unit box mesh spans -0.5 to 0.5.
constexpr float kUnitBoxScale = 2.0f;
constexpr float kBlendDistanceThreshold = 1e-4f;
constexpr float kDefaultBlendDistance = 1.0f;
// Probes blend over what is already there by their alpha.
constexpr float kProbeSourceBlend = 5.0f;       // source alpha
constexpr float kProbeDestinationBlend = 10.0f;  // one minus source alpha
constexpr int32_t kMaxProbes = 256;
// The default reflection's box: the whole world.
constexpr float kDefaultReflectionExtent = 1.0e9f;

// The field order must match the order of the lookups in Ids(), which fills the struct by
// position.
struct ProbeIds {
  int32_t cube, decode, boxMin, boxMax, position, parameters, fullScreen, sourceBlend, destinationBlend;
};
const ProbeIds& Ids() {
  // Looked up again when the name registry starts anew: ids asked for before it runs are -1, and a
  // registry started again numbers its names again.
  static thread_local RegistryKeptValue<ProbeIds> kept;
  return kept.Get([] {
    return ProbeIds{ShaderPropertyName::IdFromString("_ProbeCube"),
                    ShaderPropertyName::IdFromString("_ProbeDecode"),
                    ShaderPropertyName::IdFromString("_ProbeBoxMin"),
                    ShaderPropertyName::IdFromString("_ProbeBoxMax"),
                    ShaderPropertyName::IdFromString("_ProbePosition"),
                    ShaderPropertyName::IdFromString("_ProbeParams"),
                    ShaderPropertyName::IdFromString("_DeferredFullScreen"),
                    ShaderPropertyName::IdFromString("_ReflectionsSrcBlend"),
                    ShaderPropertyName::IdFromString("_ReflectionsDstBlend")};
  });
}

// Loads one probe into the shared material. The corners are centre minus and plus extent, so a
// centre x of 5 with an extent of 2 gives 3 and 7. The blend distance is not part of this box; the
// drawn volume is widened by it separately.
void SetProbeValues(Material& material, const DeferredReflectionProbe& probe, bool defaultProbe) {
  const ProbeIds& ids = Ids();
  const Float3& c = probe.centre;
  const Float3& e = probe.extent;
  material.SetVector(ids.boxMin, ShaderVector{c.x - e.x, c.y - e.y, c.z - e.z, 1.0f});
  material.SetVector(ids.boxMax, ShaderVector{c.x + e.x, c.y + e.y, c.z + e.z, 1.0f});
  // The default reflection has no box to project on and no edge to fade at, so its projection flag
  // (w of the position) is 0 and its blend distance a plain 1.
  if (defaultProbe) {
    material.SetVector(ids.position, ShaderVector{0, 0, 0, 0});
    material.SetVector(ids.parameters, ShaderVector{0, 0, 0, 1});
  } else {
    material.SetVector(ids.position, ShaderVector{c.x, c.y, c.z, probe.boxProjection != 0 ? 1.0f : 0.0f});
    // A blend distance at or below 0.0001 is replaced by 1, so the shader does not receive a zero
    // or tiny distance.
    material.SetVector(
        ids.parameters,
        ShaderVector{0, 0, 0,
                     probe.blendDistance > kBlendDistanceThreshold ? probe.blendDistance : kDefaultBlendDistance});
  }
  material.SetVector(ids.decode, ShaderVector{probe.decode[0], probe.decode[1], probe.decode[2], probe.decode[3]});
  // The cubemap is kept as an object id. An id of 0, one that no longer resolves, or an object
  // that is not a texture all end as null here.
  GlobalObjectId id = static_cast<GlobalObjectId>(probe.cubeTexture);
  Object* object = id != 0 ? ResolveObjectReference(&id) : nullptr;
  material.SetTexture(ids.cube, object != nullptr ? dynamic_cast<const Texture*>(object) : nullptr);
}
}  // namespace

void RenderDeferredReflections(RenderLoopContext& context, Material* material, RenderTarget* cameraTarget,
                               RenderTarget** outTarget) {
  *outTarget = nullptr;
  RenderDevice* device = GetCurrentRenderDevice();
  ShaderRenderState* state = GetGlobalShaderRenderState();
  if (device == nullptr || state == nullptr || material == nullptr || context.camera == nullptr) return;
  Camera& camera = *context.camera;
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  const auto supported = [&](int32_t f) { return caps != nullptr && caps->IsRenderTextureFormatSupported(f); };
  // An HDR camera gets format 2 where the device supports it. Otherwise format 8 is tried and 0 is
  // the last resort, so an HDR camera on a device with 8 but not 2 gets 8.
  const int32_t format = camera.IsHdrInEffect() && supported(kHdrReflectionFormat) ? kHdrReflectionFormat
                         : supported(kReflectionFormat8)                            ? kReflectionFormat8
                                                                                    : 0;
  RenderTarget* target = GetRenderTargetPool().Acquire(-1, -1, 0, format, 0, 0, nullptr, 1);
  if (target == nullptr) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, 0,
                    "No reflections target of render-texture format %d; the deferred reflections are not drawn", format);
    return;
  }
  target->SetName("DeferredReflections");
  target->SetFilterMode(0);
  if (!target->Create()) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, 0,
                    "No reflections target of render-texture format %d; the deferred reflections are not drawn", format);
    // Goes back to the pool before the out parameter is assigned, so the caller sees null and not
    // a target that was already released.
    GetRenderTargetPool().Release(target);
    return;
  }
  *outTarget = target;
  context.loop->SetBuiltinTarget(kBuiltinTargetReflections, target);
  RenderSurface* colors[1] = {target->colorSurface};
  RenderTarget* owners[1] = {target};
  // Binds the camera's own depth surface beside the new colour target. The clear below covers
  // colour alone, because the depth and stencil written by the opaque pass are still needed by the
  // probe draws.
  SetRenderTargetSurfaces(1, colors, cameraTarget != nullptr ? cameraTarget->depthSurface : nullptr, owners, 0, -1, 0, 0);
  const float clear[4] = {0, 0, 0, 0};
  device->Clear(1, clear, 1.0f, 0);
  device->ResetCameraRenderSwitch(false);
  GetRenderLoopHooks().FireCameraEvent(camera, kEventBeforeReflections, nullptr);

  const float nearLimit = camera.GetNearClip() * kNearLimitFactor;
  const float farLimit = camera.GetFarClip() * kFarLimitFactor;
  const Matrix44 cameraToWorld = camera.GetCameraToWorldMatrix();
  // The camera looks down its negative Z axis, so the negated third column of camera-to-world is
  // the view direction. It is normalised below so that distances along it are in world units.
  Float3 d{-cameraToWorld.Get(0, 2), -cameraToWorld.Get(1, 2), -cameraToWorld.Get(2, 2)};
  const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  d = length < kAxisEpsilon ? Float3{0, 0, 1} : Float3{d.x / length, d.y / length, d.z / length};
  const Float3 p = context.cameraPosition;
  // With this offset, dot(point, d) + planeOffset is the distance in front of the camera. A camera
  // at z 10 looking along +z gives -10, so a centre at z 25 lies at 15.
  const float planeOffset = -(p.x * d.x + p.y * d.y + p.z * d.z);

  // These two states go together for boxes that reach the near plane: back faces are drawn, and
  // pass where the scene lies in front of them. Neither depth state writes depth.
  const RasterStateDesc frontCull{kCullFront, 0, 0.0f};
  const RasterState* frontRaster = device->CreateRasterState(&frontCull);
  const DepthStateDesc greaterDesc{0, kCompareGreater};
  const DepthState* depthGreater = device->CreateDepthState(&greaterDesc);
  const DepthStateDesc alwaysDesc{0, kCompareAlways};
  const DepthState* depthAlways = device->CreateDepthState(&alwaysDesc);
  const StencilStateDesc offDesc = MakeStencilOff();
  const StencilState* stencilOff = device->CreateStencilState(&offDesc);
  device->SetStencilState(stencilOff, 0);
  const ProbeIds& ids = Ids();
  const float farValue = std::max(camera.GetFarClip(), 1.0f);

  // The default reflection over the whole view.
  DeferredReflectionProbe sky{};
  sky.centre = {0, 0, 0};
  sky.extent = {kDefaultReflectionExtent, kDefaultReflectionExtent, kDefaultReflectionExtent};
  sky.decode[0] = sky.decode[1] = sky.decode[2] = sky.decode[3] = 1.0f;
  // Without scene settings the texture id stays 0, and the default reflection is drawn with a null
  // cubemap.
  if (const SceneRenderSettings* settings = GetGlobalSlot25()) {
    sky.cubeTexture = static_cast<uint32_t>(settings->GetDefaultReflection());
  }
  SetProbeValues(*material, sky, true);
  state->globalValues.SetFloat(ids.fullScreen, 1.0f);
  material->SetFloat(ids.sourceBlend, 1.0f);
  material->SetFloat(ids.destinationBlend, 0.0f);
  DeviceMatrixScope matrices;
  matrices.Save(*device);
  Matrix44 identity;
  identity.SetIdentity();
  device->SetWorldMatrix(identity);
  SetUnitOrthoMatrices(kOrthoNear, farValue, *device);
  if (const uint32_t* applied = material->ApplyPass(0, state)) {
    // Set after ApplyPass, so that it replaces whatever depth state the pass brought with it.
    device->SetDepthState(depthAlways);
    DrawFullScreenRaysAllEyes(*device, camera, applied, FloatRect{0, 0, 1, 1}, nearLimit);
  }
  // The boxes below are drawn with the camera's matrices, so the full-screen projection must be
  // gone by then.
  matrices.Restore();

  DeferredReflectionProbe probes[kMaxProbes];
  // The outer clamp keeps the loops inside the fixed arrays whatever count is returned.
  const int32_t count = std::min(GetSceneReflectionProbes(probes, kMaxProbes), kMaxProbes);
  const DeferredReflectionProbe* order[kMaxProbes];
  for (int32_t i = 0; i < count; ++i) order[i] = &probes[i];
  // Sorts pointers and leaves the records in place. The order shows in the picture, since a later
  // probe blends over the earlier ones.
  SortReflectionProbes(order, count);
  material->SetFloat(ids.sourceBlend, kProbeSourceBlend);
  material->SetFloat(ids.destinationBlend, kProbeDestinationBlend);
  Mesh* box = LoadLightVolumeMeshes().box;
  for (int32_t i = 0; i < count; ++i) {
    const DeferredReflectionProbe& probe = *order[i];
    // The drawn box is widened by the blend distance to cover the fade zone. With extent 4 and
    // blend 1, e is 5 and the scale 10, which stretches the unit box to -5 to 5 around the centre.
    const Float3 e{probe.extent.x + probe.blendDistance, probe.extent.y + probe.blendDistance,
                   probe.extent.z + probe.blendDistance};
    Matrix44 volume;
    volume.SetIdentity();
    volume.Get(0, 0) = e.x * kUnitBoxScale;
    volume.Get(1, 1) = e.y * kUnitBoxScale;
    volume.Get(2, 2) = e.z * kUnitBoxScale;
    volume.Get(0, 3) = probe.centre.x;
    volume.Get(1, 3) = probe.centre.y;
    volume.Get(2, 3) = probe.centre.z;
    SetProbeValues(*material, probe, false);
    const float c = probe.centre.x * d.x + probe.centre.y * d.y + probe.centre.z * d.z + planeOffset;
    // The radius of the sphere around the widened box, which overestimates its depth but never
    // misses a crossing. For e = (2, 3, 6) r is 7, so a centre at distance 10 covers 3 to 17.
    const float r = std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z);
    const bool crossesNear = c - r <= nearLimit;
    const bool crossesFar = farLimit <= c + r;
    // A box reaching past both limits has no face that can be relied on to cover its pixels, so
    // the whole view is drawn. A missing box mesh takes the same route, which keeps the
    // dereferences of box below valid.
    const bool fullScreen = (crossesNear && crossesFar) || box == nullptr;
    matrices.Save(*device);
    state->globalValues.SetFloat(ids.fullScreen, fullScreen ? 1.0f : 0.0f);
    if (fullScreen) SetUnitOrthoMatrices(kOrthoNear, farValue, *device);
    // Marking the volume in the stencil first is kept for boxes wholly between the two limits,
    // where no face is clipped away.
    const bool marked = !crossesNear && !crossesFar && !fullScreen;
    if (marked) {
      const uint32_t* applied = BeginLightVolumeStencil(state, 0, kStencilDrawn);
      if (applied != nullptr) DrawMeshWithMatrix(*applied, *box, volume, -1, 0);
      // Runs even when no pass was applied, since the begin call has already turned colour writes
      // off.
      EndLightVolumeStencil();
    }
    // Applied after the marking step, which put another material's pass on the device, and after
    // the full-screen value, which the pass reads from state.
    const uint32_t* applied = material->ApplyPass(0, state);
    if (applied != nullptr) {
      if (fullScreen) {
        DrawFullScreenRaysAllEyes(*device, camera, applied, FloatRect{0, 0, 1, 1}, nearLimit);
      } else {
        // The near plane may cut the box's front faces open or the camera may stand inside, so the
        // back faces are used.
        if (crossesNear) {
          device->SetRasterState(frontRaster);
          device->SetDepthState(depthGreater);
        }
        int32_t reference = 0;
        // The stencil test depends on whether the volume was marked, and the matching reference
        // value comes back through the last argument.
        const StencilStateDesc stencil = MakeShadeStencil(kStencilDrawn, 0, 0, marked, &reference);
        device->SetStencilState(device->CreateStencilState(&stencil), reference);
        DrawMeshWithMatrix(*applied, *box, volume, -1, 0);
      }
    }
    matrices.Restore();
  }
  device->SetStencilState(stencilOff, 0);
  GetRenderLoopHooks().FireCameraEvent(camera, kEventAfterReflections, nullptr);
}
