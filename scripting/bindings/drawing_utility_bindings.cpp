// The hand bodies of the renderer block's drawing-utility stretch: colour surfaces and global
// texture slots on the current device, frustum planes and box tests over managed arrays, the
// compute buffer's random-write slot and the skinned renderer's bone list. Arrays are read in place
// within the call; every check that raises comes before anything is held.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/math/matrix44.h"
#include "foundation/math/min_max_box.h"
#include "foundation/math/plane.h"
#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/programs/gpu_program_bindings.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/render_surface.h"
#include "graphics/device/view/device_view.h"
#include "graphics/device/view/frustum_planes.h"
#include "objects/rendering/renderable.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/skinned_renderer.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/renderables/one_frame_renderables.h"
#include "render/pipeline/immediate/immediate_texture_drawing.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/textures/materials/material.h"
#include "render/pipeline/compute/compute_data_buffer.h"
#include "render/textures/targets/render_target.h"
#include "render/textures/texture.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/bindings/immediate_graphics_bindings.h"
#include "scripting/bindings/script_surface_record.h"
#include "scripting/components/component_type_queries.h"
#include "scripting/managed_strings.h"
#include "scripting_bindings.gen.h"

namespace {

// The colour surfaces of the records (at most 8) with the render targets that own them, and the
// depth surface, bound as the active surfaces. Per-target load and store values, when given,
// become each surface's pending pair first. False (the pending argument exception) for no colour
// surface.
bool ActivateScriptSurfaces(ManagedObject* colors, const ScriptSurfaceRecord& depth, int32_t mip, int32_t face,
                            int32_t slice, ManagedObject* loads, ManagedObject* stores, const int32_t* depthPending) {
  const uintptr_t length = GetManagedArrayLength(colors);
  // An empty array is refused before any surface is looked up or any pending value is written, so
  // a refused call leaves the earlier targets bound.
  if (length == 0) {
    SetPendingBindingException(kBindingRaiseArgument, "%s", "At least one colour surface is needed");
    return false;
  }
  // Clamping comes before the loop because the two local arrays hold kMaxColorSurfaces entries;
  // records past that are ignored without a report.
  const int32_t count = static_cast<int32_t>(std::min<uintptr_t>(length, kMaxColorSurfaces));
  RenderSurface* surfaces[kMaxColorSurfaces] = {};
  RenderTarget* targets[kMaxColorSurfaces] = {};
  for (int32_t i = 0; i < count; ++i) {
    ScriptSurfaceRecord record;
    std::memcpy(&record, ManagedArrayElementAddress(colors, static_cast<uintptr_t>(i), sizeof record), sizeof record);
    targets[i] = TargetOfSurfaceRecord(record);
    surfaces[i] = SurfaceOfSurfaceRecord(record, targets[i], true);
    // A record without a surface keeps its index as a null entry and still counts, so later
    // surfaces stay at the position the script gave them. Only its load and store values are
    // skipped.
    if (surfaces[i] == nullptr) continue;
    // Each index is tested against the array's own length, so a short array is allowed: with three
    // colours and one load value, only surface 0 gets a new pending[0] and the others keep theirs.
    // SetRenderTargets passes null for both arrays and relies on null counting as length 0.
    if (static_cast<uintptr_t>(i) < GetManagedArrayLength(loads)) {
      surfaces[i]->pending[0] = static_cast<uint8_t>(*reinterpret_cast<const int32_t*>(ManagedArrayElementAddress(loads, i, 4)));
    }
    if (static_cast<uintptr_t>(i) < GetManagedArrayLength(stores)) {
      surfaces[i]->pending[1] = static_cast<uint8_t>(*reinterpret_cast<const int32_t*>(ManagedArrayElementAddress(stores, i, 4)));
    }
  }
  // The depth surface is optional: a record that yields none is passed on as null, and its pending
  // pair is then left out.
  RenderSurface* depthSurface = SurfaceOfSurfaceRecord(depth, TargetOfSurfaceRecord(depth), false);
  if (depthPending != nullptr && depthSurface != nullptr) {
    depthSurface->pending[0] = static_cast<uint8_t>(depthPending[0]);
    depthSurface->pending[1] = static_cast<uint8_t>(depthPending[1]);
  }
  SetRenderTargetSurfaces(count, surfaces, depthSurface, targets, mip, face, slice, 0);
  return true;
}

}  // namespace

void Body_RenderDevice_SetRenderTargets(ManagedObject* colors, const ScriptSurfaceRecord& depth, int32_t mip,
                                        int32_t face, int32_t slice) {
  // The result can be dropped because a refusal has already left its exception pending. The three
  // nulls leave the surfaces' pending load and store values as they are.
  ActivateScriptSurfaces(colors, depth, mip, face, slice, nullptr, nullptr, nullptr);
}

void Body_RenderDevice_SetRenderTargetsFull(ManagedObject* colors, const ScriptSurfaceRecord& depth, int32_t mip,
                                            int32_t face, int32_t slice, ManagedObject* loads, ManagedObject* stores,
                                            int32_t depthLoad, int32_t depthStore) {
  // The order matters: entry 0 becomes the depth surface's pending load value and entry 1 its
  // store value.
  const int32_t depthPending[2] = {depthLoad, depthStore};
  ActivateScriptSurfaces(colors, depth, mip, face, slice, loads, stores, depthPending);
}

void Body_Geometry_CalculateFrustumPlanes(ManagedObject* planes, const Matrix44& matrix) {
  // The copy at the end writes the whole plane set in one go, so a shorter array would be overrun.
  // A longer one is accepted, and its elements past the set stay unchanged.
  if (GetManagedArrayLength(planes) < kFrustumPlaneCount) {
    SetPendingBindingException(kBindingRaiseArgument, "The plane array must hold %d planes", kFrustumPlaneCount);
    return;
  }
  FrustumPlanes frustum;
  ExtractFrustumPlanes(matrix, frustum);
  std::memcpy(ManagedArrayElementAddress(planes, 0, sizeof(Plane)), frustum.planes, sizeof frustum.planes);
}

bool Body_Geometry_TestPlanesAABB(ManagedObject* planes, const AABB& bounds) {
  const uintptr_t count = GetManagedArrayLength(planes);
  for (uintptr_t i = 0; i < count; ++i) {
    Plane plane;
    std::memcpy(&plane, ManagedArrayElementAddress(planes, i, sizeof plane), sizeof plane);
    // The box's projected radius on the normal: behind the plane only when its nearest point is.
    const float radius = std::fabs(plane.normal.x) * bounds.extent.x + std::fabs(plane.normal.y) * bounds.extent.y +
                         std::fabs(plane.normal.z) * bounds.extent.z;
    // One plane with the whole box behind it settles the answer. For the normal (1, 0, 0) and an x
    // extent of 2, a centre 3 behind the plane gives -3 + 2 = -1 and is rejected, while a centre 2
    // behind gives 0 and still counts as touching.
    if (plane.DistanceTo(bounds.center) + radius < 0.0f) return false;
  }
  // True means only that no single plane excluded the box. A box near a corner of the frustum can
  // pass while lying outside it, and an empty plane array passes every box.
  return true;
}

void Body_Geometry_BoundsFromPoints(ManagedObject* points, const Matrix44& matrix, AABB* bounds) {
  if (points == nullptr) {
    SetPendingBindingException(kBindingRaiseNullObject, "%s", "The point array is null");
    return;
  }
  const uintptr_t count = GetManagedArrayLength(points);
  if (count == 0) {
    SetPendingBindingException(kBindingRaiseArgument, "%s", "The point array is empty");
    return;
  }
  MinMaxBox box;
  for (uintptr_t i = 0; i < count; ++i) {
    Float3 point;
    std::memcpy(&point, ManagedArrayElementAddress(points, i, sizeof point), sizeof point);
    const Float3 moved = matrix.MultiplyPoint3(point);
    // The first moved point seeds both corners, so the box never takes in the origin or any
    // starting value of MinMaxBox. A single point therefore gives a box of zero extent.
    if (i == 0) {
      box.minimum = box.maximum = moved;
    } else {
      box.Encapsulate(moved);
    }
  }
  // Points are moved before they are gathered, so the box fits the transformed points themselves.
  // Moved x values from 2 to 6 give a centre of 4 and an extent of 2.
  const AABB result{{(box.minimum.x + box.maximum.x) * 0.5f, (box.minimum.y + box.maximum.y) * 0.5f,
                     (box.minimum.z + box.maximum.z) * 0.5f},
                    {(box.maximum.x - box.minimum.x) * 0.5f, (box.maximum.y - box.minimum.y) * 0.5f,
                     (box.maximum.z - box.minimum.z) * 0.5f}};
  // The caller's bounds are written only here, so both refusals above leave them untouched.
  std::memcpy(static_cast<void*>(bounds), &result, sizeof result);
}

void Body_RenderDevice_SetUnorderedWriteTarget(int32_t index, ManagedObject* buffer, bool flag) {
  (void)flag;
  const ComputeDataBuffer* record = ReadHandleRecord<ComputeDataBuffer>(buffer);
  // A missing record is reported rather than raised, and the device is not called, so whatever the
  // slot held before stays bound.
  if (record == nullptr) {
    ENGINE_ERROR("Random-write target %d: the compute buffer is null or released", index);
    return;
  }
  if (RenderDevice* device = GetCurrentRenderDevice()) device->SetRandomWriteBuffer(index, static_cast<int32_t>(record->handle));
}

void Body_RenderDevice_SetGlobalTexture(int32_t slot, Texture* texture) {
  const GraphicsCapabilities* capabilities = GetGraphicsCapabilities();
  const int32_t limit = capabilities != nullptr ? capabilities->textureUnits : 0;
  // The unsigned comparison catches negative slots as well: -1 becomes 4294967295 and fails the
  // same test. Without capabilities the limit is 0, so every slot raises.
  if (static_cast<uint32_t>(slot) >= static_cast<uint32_t>(limit)) {
    SetPendingBindingException(kBindingRaiseIndexRange, "Texture slot %d is out of range: the device has %d slots",
                               slot, limit);
    return;
  }
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return;
  // A null texture is a valid request: it binds texture id 0 to the slot.
  const TextureBinding binding{slot, slot, texture != nullptr ? texture->textureId : 0};
  device->SetTextures(kProgramStageFragment, 1, &binding);
}

void Body_SkinnedRenderer_SetBones(SkinnedRenderer& native, ManagedObject* bones) {
  const uintptr_t count = GetManagedArrayLength(bones);
  std::vector<GlobalObjectId> ids(count);
  for (uintptr_t i = 0; i < count; ++i) {
    ManagedObject* bone = nullptr;
    std::memcpy(&bone, ManagedArrayElementAddress(bones, i, sizeof bone), sizeof bone);
    // Each bone's id goes to the index the script gave it, with no entry skipped, since dropping
    // one would shift all the bones after it.
    ids[i] = GetGlobalObjectIdOfManagedObject(bone);
  }
  native.SetBones(ids.data(), ids.size());
}

void Body_ImmediateGraphics_LoadOrtho(float left, float right, float bottom, float top) {
  // Edges become an origin and a size: left 10, right 110, bottom 20, top 220 give {10, 20, 100,
  // 200}. Swapped edges pass through as a negative size.
  LoadScriptPixelRect(FloatRect{left, bottom, right - left, top - bottom});
}

void Body_RenderDevice_DrawMesh(const Matrix44& matrix, Mesh* mesh, Material* material, int32_t layer, Camera* camera,
                                int32_t submesh, ManagedObject* values, int32_t castShadows, bool receiveShadows,
                                int32_t probeAnchor, bool motionFlag) {
  MeshRenderable* drawable =
      MeshRenderable::CreateWithMeshBounds(matrix, mesh, material != nullptr ? material->GetObjectId() : 0, layer,
                                           castShadows, receiveShadows ? 1 : 0, submesh, camera);
  // Creation can yield nothing, and every later step writes through the pointer.
  if (drawable == nullptr) return;
  // An anchor of 0 means none, so the flag and the hint are set together or not at all.
  if (probeAnchor != 0) {
    drawable->block.flags |= kRenderableProbesByHint;
    drawable->block.probeHint = probeAnchor;
  }
  if (motionFlag) drawable->block.flags |= kRenderableMotionFlag;
  if (ShaderValueSheet* sheet = ReadHandleRecord<ShaderValueSheet>(values)) {
    // The value sheet is optional. Its hash is recomputed before the hand-over, so the drawable is
    // given a sheet whose hash matches its present values.
    sheet->ComputeHash();
    drawable->SetPropertyOverride(*sheet);
  }
}

void Body_RenderDevice_DrawTextureQuad(const FloatRect& screen, Texture* texture, const FloatRect& source, int32_t left,
                                       int32_t right, int32_t top, int32_t bottom, const uint32_t& color,
                                       Material* material, int32_t pass) {
  uint8_t bytes[4];
  // The packed colour is split in memory order: on a little-endian machine 0x80402010 becomes the
  // bytes 0x10, 0x20, 0x40, 0x80.
  std::memcpy(bytes, &color, sizeof bytes);
  DrawTextureNow(screen, texture, source, TextureBorders{left, right, top, bottom}, 1.0f, bytes, material, pass);
}
