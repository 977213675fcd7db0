// The hand bodies of drawing right away from scripts: meshes on the current device with a material's
// first pass or with the state as it is, the lights such drawing is lit by, and the camera whose
// view it takes. Arrays are read in place within the call.
#include <cstring>
#include <vector>

#include "foundation/math/matrix44.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/core/object_table.h"
#include "objects/transforms/transform.h"
#include "render/geometry/meshes/drawing/immediate_mesh_drawing.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_registry.h"
#include "render/lighting/lights/light.h"
#include "render/lighting/lights/light_parameters.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/textures/materials/material.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/bindings/shader_bindings.h"
#include "scripting/managed_strings.h"
#include "scripting_bindings.gen.h"

namespace {

// A managed draw record: the transform placing the draw and the submesh.
struct MeshDrawInstance {
  GlobalObjectId transformId;
  int32_t submesh;
};
static_assert(sizeof(MeshDrawInstance) == 8, "the managed draw record is two words");

// The channels the mesh is drawn with: those of the material's pass 0, which is applied first, or of
// the pass a script applied last, or (no pass ever applied) every channel the mesh has. False (after
// the pass application's report) for a material without passes: nothing is drawn then. A pass that
// applies no programs still draws, as after a script's own pass activation.
bool ChannelsForDraw(Material* material, const Mesh& mesh, uint32_t* channels) {
  if (material != nullptr) {
    if (material->GetPassCount() <= 0) return ApplyMaterialPassForScript(*material, 0);
    ApplyMaterialPassForScript(*material, 0);
    *channels = GetLastImmediatePassChannels();
    return true;
  }
  *channels = GetLastImmediatePassShader() != nullptr ? GetLastImmediatePassChannels() : GetMeshDrawLayout(mesh).channelMask;
  return true;
}

Matrix44 WorldMatrixOf(const TransformComponent* owner) {
  if (owner != nullptr) return owner->GetLocalToWorldMatrix();
  Matrix44 identity;
  identity.SetIdentity();
  return identity;
}

TransformComponent* ResolveTransform(GlobalObjectId id) {
  Object* object = id != 0 ? ResolveObjectReference(&id) : nullptr;
  return object != nullptr && IsA(object, &TransformComponent::typeInfo) ? static_cast<TransformComponent*>(object)
                                                                        : nullptr;
}

}  // namespace

void Body_RenderDevice_DrawMeshNowWithMaterial(Material* material, Mesh* mesh) {
  uint32_t channels = 0;
  if (!ChannelsForDraw(material, *mesh, &channels)) return;
  DrawMeshNow(channels, *mesh, GetMeshDrawLayout(*mesh));
}

void Body_RenderDevice_DrawMeshNow(Material* material, TransformComponent* owner, Mesh* mesh, int32_t submesh,
                                   bool flag) {
  if (mesh == nullptr) {
    SetPendingBindingException(kBindingRaiseArgument, "%s", "The mesh to draw is null or gone");
    return;
  }
  uint32_t channels = 0;
  if (!ChannelsForDraw(material, *mesh, &channels)) return;
  DrawMeshWithMatrix(channels, *mesh, WorldMatrixOf(owner), submesh, flag ? 1 : 0);
}

void Body_RenderDevice_DrawMeshInstancedNow(Material* material, TransformComponent* owner, Mesh* mesh,
                                            ManagedObject* instances) {
  if (mesh == nullptr || instances == nullptr) {
    SetPendingBindingException(kBindingRaiseArgument, "%s",
                               mesh == nullptr ? "The mesh to draw is null or gone" : "The draw records are null");
    return;
  }
  uint32_t channels = 0;
  if (!ChannelsForDraw(material, *mesh, &channels)) return;
  const Matrix44 ownerMatrix = WorldMatrixOf(owner);
  const uintptr_t count = GetManagedArrayLength(instances);
  for (uintptr_t i = 0; i < count; ++i) {
    MeshDrawInstance record;
    std::memcpy(&record, ManagedArrayElementAddress(instances, i, sizeof record), sizeof record);
    const TransformComponent* transform = ResolveTransform(record.transformId);
    DrawMeshWithMatrix(channels, *mesh, transform != nullptr ? WorldMatrixOf(transform) : ownerMatrix, record.submesh,
                       0);
  }
}

void Body_RenderCommands_SetImmediateLights(ManagedObject* lights) {
  ShaderRenderState* state = GetGlobalShaderRenderState();
  if (state == nullptr) return;
  // The lights past the eighth live one light nothing; they are not even read.
  const uintptr_t length = GetManagedArrayLength(lights);
  std::vector<const Light*> natives;
  for (uintptr_t i = 0; i < length && natives.size() < static_cast<size_t>(kMaxViewSpaceLights); ++i) {
    ManagedObject* wrapper = nullptr;
    std::memcpy(&wrapper, ManagedArrayElementAddress(lights, i, sizeof wrapper), sizeof wrapper);
    if (const Light* light = ReadBindingNative<Light>(wrapper)) natives.push_back(light);
  }
  SetupViewSpaceLightsFromLights(natives.data(), static_cast<int32_t>(natives.size()), *state);
}

void Body_Camera_SetupAllCameras(bool flag, Camera* camera) {
  CameraRegistry* cameras = GetCameraRegistry();
  if (cameras == nullptr) return;
  cameras->ProcessPendingChanges();
  ShaderRenderState* state = GetGlobalShaderRenderState();
  if (flag && camera != nullptr && state != nullptr) {
    camera->SetupAsCurrent(*state);
    return;
  }
  cameras->SetCurrentCamera(nullptr);
}
