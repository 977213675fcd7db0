/*
 * Chooses a camera's sky material and draws it with the current device. DrawSky runs the steps in
 * a fixed order: save the matrices, set the sky's own matrices and light values, apply and draw
 * the material's passes, then restore the matrices. The light values travel through the global
 * shader render state, which is also handed to each ApplyPass, so they must be written before any
 * pass is applied. Faces and sphere share one helper that issues a non-indexed triangle draw.
 */
#include "render/pipeline/sky/sky_drawing.h"

#include <cmath>
#include <cstring>

#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/view/device_view.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/lights/builtin_light_values.h"
#include "render/lighting/lights/light.h"
#include "render/lighting/scene/scene_render_settings.h"
#include "graphics/vertex_channels/vertex_layout_entry.h"
#include "render/pipeline/loop/forward_draw_loop.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/per_draw_value_sheet.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/pipeline/sky/camera_sky_component.h"
#include "render/pipeline/sky/sky_geometry.h"
#include "render/textures/materials/material.h"
#include "objects/core/object_table.h"

namespace {

bool gSunColorDisabled = false;
// The sun's light travels along its local -z.
const Float3 kSunLocalAxis{0.0f, 0.0f, -1.0f};
constexpr MemoryTag kSkySheetTag = 1;

SubShader* ActiveSubShader(const Material& material) {
  const ShaderData* data = GetShaderDataOf(material.GetShader());
  return data != nullptr ? data->GetActiveSubShader() : nullptr;
}

// Draws vertexCount vertices from firstVertex, or nothing when the device, buffer or layout is
// missing or the count is not positive. The vertex declaration is made for the channels the
// applied pass reports; a null passChannels falls back to all the channels of the layout.
void DrawSkyRange(DeviceBuffer* buffer, int32_t stride, VertexLayoutEntry* layout, uint32_t layoutChannels,
                  const uint32_t* passChannels, int32_t firstVertex, int32_t vertexCount) {
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (device == nullptr || buffer == nullptr || layout == nullptr || vertexCount <= 0) return;
  const uint32_t channels = passChannels != nullptr ? *passChannels : layoutChannels;
  VertexLayoutEntry* declaration = layout->GetDeclaration(channels, nullptr);
  const VertexStream stream{buffer, stride};
  const DrawRange range{kTopologyTriangles, 0, 0, 0, firstVertex, vertexCount, 1, 0};
  device->DrawBuffers(nullptr, &stream, 1, &range, 1, declaration, layoutChannels);
}

Material* SettingsSkyMaterial() {
  SceneRenderSettings* settings = GetGlobalSlot25();
  if (settings == nullptr || settings->skyMaterial == 0) return nullptr;
  GlobalObjectId id = settings->skyMaterial;
  Object* object = ResolveObjectReference(&id);
  return object != nullptr && IsA(object, &Material::typeInfo) ? static_cast<Material*>(object) : nullptr;
}

}  // namespace

void SetSkySunColorDisabled(bool disabled) { gSunColorDisabled = disabled; }

// An enabled component settles the choice: if its material is unset or does not resolve, the
// result is null and the scene's sky is not used instead. A disabled or absent component falls
// through to the settings.
Material* FindCameraSkyMaterial(Camera& camera) {
  if (const Entity* entity = camera.GetOwner()) {
    auto* sky = static_cast<CameraSkyComponent*>(FindComponentOfType(entity, &CameraSkyComponent::typeInfo));
    if (sky != nullptr && sky->GetEnabled()) return sky->GetMaterial();
  }
  return SettingsSkyMaterial();
}

// Replaces only the depth terms, so the field of view of the base is kept. With a perspective
// base, a point at distance d gets depth of about 0.99999 - 2 * near / d: -1 at the near plane,
// and never above 0.99999 however far it lies, so the far plane cannot clip the sky.
Matrix44 MakeSkyProjection(const Matrix44& base, float nearPlane) {
  Matrix44 projection = base;
  projection.m[10] = kSkyDepthScale;
  projection.m[14] = nearPlane * kSkyDepthOffset;
  projection.m[11] = -1.0f;
  return projection;
}

void SetSkyMatrices(Camera& camera, RenderDevice& device) {
  const TransformComponent* transform = camera.GetOwner() != nullptr ? GetTransformOfEntity(camera.GetOwner()) : nullptr;
  const Float3 position = transform != nullptr ? transform->GetWorldPosition() : Float3{0, 0, 0};
  // A far plane of 1000 gives a scale of 10000, well past the camera's own far plane; this works
  // only because the sky projection has no far limit.
  const float scale = camera.GetFarClip() * kSkyFarScale;
  const float nearPlane = camera.GetNearClip() * kSkyNearScale;
  // Translation times scale: the geometry is scaled about its own origin and then moved, which
  // keeps the camera at its centre.
  Matrix44 world;
  world.SetTranslate(position);
  Matrix44 scaling;
  scaling.SetScale({scale, scale, scale});
  world.MultiplyAssign(scaling);
  // In stereo each eye gets its own projection and view, while the world matrix set at the end is
  // shared by both.
  if (device.stereoMode != 0) {
    for (int32_t eye = 0; eye < 2; ++eye) {
      device.SetStereoMatrix(eye, kStereoProjection,
                             MakeSkyProjection(camera.GetStereoProjectionForNear(eye, nearPlane), nearPlane));
      device.SetStereoMatrix(eye, kStereoView, camera.GetStereoViewMatrix(eye));
    }
  } else {
    Matrix44 base;
    if (camera.IsOrthographic()) {
      // Identity has x and y scales of 1, so an orthographic camera sees the sky through a
      // perspective of about 90 degrees, whatever its orthographic size.
      base.SetIdentity();
    } else {
      // MakeSkyProjection leaves elements 2 and 6 alone, so an oblique base would carry its tilted
      // clip plane into the sky's depth.
      base = camera.GetNonObliqueProjectionForNear(nearPlane);
    }
    device.SetProjectionMatrix(MakeSkyProjection(base, nearPlane));
    device.SetViewMatrix(camera.GetWorldToCameraMatrix());
  }
  device.SetWorldMatrix(world);
}

// Sets the world matrix only; view and projection stay as the device has them. A far plane of 1000
// gives a scale of about 577, which puts the corner (577, 577, 577) about 1000 from the camera.
void SetSkyMatricesForStereo(RenderDevice& device, Camera& camera) {
  const TransformComponent* transform = camera.GetOwner() != nullptr ? GetTransformOfEntity(camera.GetOwner()) : nullptr;
  const Float3 position = transform != nullptr ? transform->GetWorldPosition() : Float3{0, 0, 0};
  const float scale = camera.GetFarClip() * kSkyStereoScale / std::sqrt(kSkyStereoDivisor);
  Matrix44 world;
  world.SetTranslate(position);
  Matrix44 scaling;
  scaling.SetScale({scale, scale, scale});
  world.MultiplyAssign(scaling);
  device.SetWorldMatrix(world);
}

void SetSkyShaderValues(Camera& camera, RenderDevice& device) {
  (void)camera;
  // These defaults stand when there is no sun: black light, direction -z. A sun without a
  // transform keeps the default direction but still supplies its colour.
  Float4 color{0, 0, 0, 0};
  Float3 direction{0, 0, -1};
  SceneRenderSettings* settings = GetGlobalSlot25();
  if (const Light* sun = settings != nullptr ? settings->GetSunLight() : nullptr) {
    if (!gSunColorDisabled && sun->GetRenderData() != nullptr) color = sun->GetRenderData()->parameters.color;
    if (const TransformComponent* transform =
            sun->GetOwner() != nullptr ? GetTransformOfEntity(sun->GetOwner()) : nullptr) {
      direction = transform->RotateDirectionToWorld(kSunLocalAxis);
    }
  }
  ShaderRenderState* state = GetGlobalShaderRenderState();
  if (state == nullptr) return;
  const BuiltinLightValueIds ids = ResolveBuiltinLightValueIds();
  WriteLightVector(device, *state, ids.lightColor0, color);
  // The w of 0 marks the vector as a direction rather than a position.
  WriteLightVector(device, *state, ids.lightPosition0, {direction.x, direction.y, direction.z, 0.0f});
  // The sky is lit by nothing but itself: zero ambient probe values for the draw.
  PerDrawValueSheet sheet;
  sheet.Construct(kSkySheetTag);
  for (int32_t i = 0; i < kProbeShVectorCount; ++i) {
    // The flag marks the id as a built-in slot. Each probe vector is zeroed both in the sheet and
    // in the device's built-in table, so neither source brings in ambient light.
    const int32_t id = static_cast<int32_t>(kBuiltinVectorFlag | static_cast<uint32_t>(kBuiltinProbeSh + i));
    SetSheetVector(sheet, id, ShaderVector{0, 0, 0, 0}, 0);
    std::memset(device.builtins.vectors[kBuiltinProbeSh + i], 0, sizeof device.builtins.vectors[0]);
  }
  // Pending entries have to be committed before the sheet is handed to the device, and its storage
  // is released only after that.
  if (sheet.HasValues() && sheet.CommitPendingEntries()) device.SetShaderValues(&sheet);
  sheet.DestroyStorage();
}

// The face number serves as both pass index and quad index: face 2 applies pass 2 and draws
// vertices 12 to 17. A missing or unusable pass skips just that face.
void DrawSkyFace(Material& material, int32_t face) {
  SubShader* subShader = ActiveSubShader(material);
  if (subShader == nullptr || face < 0 || face >= subShader->passCount) return;
  ShaderPass* pass = subShader->passes[static_cast<size_t>(face)];
  if (pass == nullptr || pass->unusable != 0) return;
  const uint32_t* channels = material.ApplyPass(face, GetGlobalShaderRenderState());
  DrawSkyRange(GetSkyFaceBuffer(), sizeof(SkyFaceVertex), GetSkyFaceLayout(), kSkyFaceChannels, channels, 6 * face, 6);
}

// Each accepted pass draws the whole sphere again, in pass order, so later passes layer over
// earlier ones as their render states allow.
void DrawSkySphere(Material& material) {
  SubShader* subShader = ActiveSubShader(material);
  if (subShader == nullptr) return;
  for (int32_t i = 0; i < subShader->passCount; ++i) {
    ShaderPass* pass = subShader->passes[static_cast<size_t>(i)];
    if (pass == nullptr || pass->unusable != 0) continue;
    if (pass->kind != 0 && pass->kind != 1 && pass->kind != 4) continue;
    const uint32_t* channels = material.ApplyPass(i, GetGlobalShaderRenderState());
    // Fetched in its own statement, the buffer is sure to be requested before the vertex count; as
    // arguments of one call their order would be unspecified.
    DeviceBuffer* buffer = GetSkySphereBuffer();
    DrawSkyRange(buffer, sizeof(SkySphereVertex), GetSkySphereLayout(), kSkySphereChannels, channels, 0,
                 GetSkySphereVertexCount());
  }
}

void DrawSky(Material* material, Camera& camera) {
  if (material == nullptr) return;
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (device == nullptr) return;
  // Both early returns come before the save, and from here on every path reaches the restore.
  DeviceMatrixScope matrices;
  matrices.Save(*device);
  // No VR runtime draws the sky per eye here, so the stereo world-only form is never taken.
  SetSkyMatrices(camera, *device);
  SetSkyShaderValues(camera, *device);
  // Six passes are six faces, one pass each, unless the shader's six-sided flag is set: such a
  // shader is drawn on the sphere like any other.
  const ShaderData* data = GetShaderDataOf(material->GetShader());
  if (material->GetPassCount() == kSkyFaceCount && (data == nullptr || data->sixSided == 0)) {
    for (int32_t face = 0; face < kSkyFaceCount; ++face) DrawSkyFace(*material, face);
  } else {
    DrawSkySphere(*material);
  }
  // Only the matrices are put back; the light and probe values written for the sky stay in place.
  matrices.Restore();
}
