/*
 * Keeps the emission shape's settings, finds the mesh behind the mesh shapes and computes the
 * space the particles can reach. After loading, BindAfterLoad resolves the mesh, enters the module
 * in that mesh's user list and builds a triangle table sorted by area. Around an emission pass,
 * AcquireMeshForEmission takes a reference to the mesh data and, for a skinned source, prepares a
 * pose; ReleaseMeshAfterEmission gives both back. The resolved mesh pointer, its bounds and the
 * triangle table describe the same source and have to change together, which is why most paths go
 * through ResolveMesh.
 */
#include "particles/modules/spawn_shape_module.h"

#include <algorithm>
#include <cmath>

#include "objects/core/object_table.h"
#include "objects/entities/component_messages.h"
#include "objects/rendering/renderable.h"
#include "objects/transforms/transform.h"
#include "particles/core/particle_effect_component.h"
#include "particles/modules/core_settings_module.h"
#include "particles/modules/mesh_emission_sampling.h"
#include "particles/particle_constants.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "render/geometry/meshes/strips/triangle_strips.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "render/geometry/renderers/skin_job.h"
#include "render/geometry/renderers/skinned_renderer.h"
#include "serialization/archives/archives.h"

const char* const SpawnShapeModule::kTransferTypeName = "SpawnShapeModule";

namespace {

constexpr float kDegreesToRadians = 0.017453292519943295f;

Float3 FromArray(const float (&v)[3]) { return Float3{v[0], v[1], v[2]}; }

// Kept when greater than 0, else 0 (NaN included).
float PositiveOrZero(float value) { return value > 0.0f ? value : 0.0f; }

float ClampFloat(float value, float lo, float hi) {
  if (!(value >= lo)) return lo;  // NaN too
  return value > hi ? hi : value;
}

// Gives null for an empty id, an id that resolves to nothing and an object of another type, so
// callers need a single null check. The cast is valid only because IsA has confirmed the type
// first.
template <class T>
T* ResolveAs(const GlobalObjectId& reference, const TypeInfo* type) {
  if (reference == 0) return nullptr;
  Object* object = ResolveObjectReference(&reference);
  return object != nullptr && IsA(object, type) ? static_cast<T*>(object) : nullptr;
}

}  // namespace

SpawnShapeModule::SpawnShapeModule() : PendingParticleModule(kParticleSlotSpawnShape) {
  // Set before anything is pushed, so the table's memory is counted under the particle tag from
  // its first allocation.
  triangles.tag = kMemoryTagParticles;
  Reset();
}

// The link node is a member of this object, so it has to leave the mesh's user list before the
// memory goes; otherwise the list would keep a dangling node. The data reference is returned here
// too, in case the module dies between acquire and release.
SpawnShapeModule::~SpawnShapeModule() {
  ReleaseMeshAfterEmission();
  UnlinkFromMesh();
  triangles.FreeStorage();
}

void SpawnShapeModule::SetDefaultMeshBounds() {
  meshBounds = AABB{FromArray(kDefaultMeshBoundsCenter), FromArray(kDefaultMeshBoundsExtent)};
}

// Restores the settings but leaves the three object references, the owner and the user link alone.
// The constructor calls it as well, when the held pointers are still null from their member
// initialisers.
void SpawnShapeModule::Reset() {
  enabled = true;
  shapeType = kShapeCone;
  radius = kUnitFloat;
  angle = kDefaultConeAngle;
  length = kDefaultConeLength;
  boxSizeX = boxSizeY = boxSizeZ = kUnitFloat;
  arc = kFullArc;
  meshPlacement = kMeshPlacementVertex;
  materialIndex = 0;
  surfaceOffset = 0.0f;
  meshSizeFactor = kUnitFloat;
  singleMaterial = false;
  tintFromMeshColors = true;
  orientAlongDirection = false;
  randomDirectionBlend = 0.0f;
  sphericalDirectionBlend = 0.0f;
  resolvedMesh = nullptr;
  // A held mesh block is handed back, not dropped.
  ReleaseMeshAfterEmission();
  totalArea = 0.0f;
  SetDefaultMeshBounds();
}

template <class Archive>
void SpawnShapeModule::Transfer(Archive& archive) {
  TransferHeader(archive);
  archive.Transfer(shapeType, "shapeType");
  archive.Transfer(radius, "radius");
  archive.Transfer(angle, "angle");
  archive.Transfer(length, "length");
  archive.Transfer(boxSizeX, "boxSizeX");
  archive.Transfer(boxSizeY, "boxSizeY");
  archive.Transfer(boxSizeZ, "boxSizeZ");
  archive.Transfer(arc, "arc");
  archive.Transfer(meshPlacement, "meshPlacement");
  archive.TransferReference(mesh, "mesh");
  archive.TransferReference(meshComponent, "meshComponent");
  archive.TransferReference(skinnedComponent, "skinnedComponent");
  archive.Transfer(materialIndex, "materialIndex");
  archive.Transfer(surfaceOffset, "surfaceOffset");
  archive.Transfer(meshSizeFactor, "meshSizeFactor");
  archive.Transfer(singleMaterial, "singleMaterial");
  archive.Transfer(tintFromMeshColors, "tintFromMeshColors");
  archive.Transfer(orientAlongDirection, "orientAlongDirection");
  // The flags before this point are narrower than the floats after it, so the stream is brought
  // back to alignment first.
  archive.Align();
  archive.Transfer(randomDirectionBlend, "randomDirectionBlend");
  archive.Transfer(sphericalDirectionBlend, "sphericalDirectionBlend");
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    // Up to version 2 the random direction was a switch.
    if (archive.IsStoredVersionAtMost(2)) {
      bool legacy = false;
      archive.Transfer(legacy, "legacyRandomDirection");
      // Only a switch that was really stored replaces the blend; without one, the value
      // transferred above stays.
      if (archive.WasLastFieldFound()) randomDirectionBlend = legacy ? kUnitFloat : 0.0f;
    }
  }
}
ENGINE_INSTANTIATE_TRANSFERS(SpawnShapeModule);

ENGINE_DEFINE_PARTICLE_MODULE_TRANSFERS(SpawnShapeModule)

void SpawnShapeModule::RemapReferences(ReferenceRemapper& remapper) {
  // Only the stored ids are remapped. The resolved pointer and the triangle table still describe
  // the old target until ResolveMesh runs again.
  remapper.RemapReference(mesh);
  remapper.RemapReference(meshComponent);
  remapper.RemapReference(skinnedComponent);
}

// Without a resolved mesh the index is left as stored, because its upper limit is unknown;
// ResolveMesh calls this again once there is a mesh.
void SpawnShapeModule::ClampMaterialIndex() {
  if (resolvedMesh == nullptr) return;
  const int32_t count = static_cast<int32_t>(resolvedMesh->GetSubMeshCount());
  if (materialIndex < 0) materialIndex = 0;
  // With 3 submeshes an index of 7 becomes 2; with none the result is 0, not -1.
  if (materialIndex > count - 1) materialIndex = std::max(count - 1, 0);
}

void SpawnShapeModule::ValidateAfterLoad() {
  // The later switches and enum comparisons rely on a known shape: a stored 40 becomes 16, the
  // last one.
  shapeType = std::clamp(shapeType, 0, kLastSpawnShapeType);
  meshPlacement = std::clamp(meshPlacement, static_cast<int32_t>(kMeshPlacementVertex),
                             static_cast<int32_t>(kMeshPlacementTriangle));
  angle = ClampFloat(angle, 0.0f, kMaxConeAngle);
  // Written as a negated test so that NaN is replaced as well. Too small a radius takes the
  // replacement value, not the limit it was compared with.
  if (!(static_cast<double>(radius) > kMinRadius)) radius = kMinRadiusReplacement;
  length = PositiveOrZero(length);
  boxSizeX = PositiveOrZero(boxSizeX);
  boxSizeY = PositiveOrZero(boxSizeY);
  boxSizeZ = PositiveOrZero(boxSizeZ);
  arc = ClampFloat(arc, 0.0f, kFullArc);
  randomDirectionBlend = ClampFloat(randomDirectionBlend, 0.0f, kUnitFloat);
  sphericalDirectionBlend = ClampFloat(sphericalDirectionBlend, 0.0f, kUnitFloat);
  // Takes effect here only if a mesh is already resolved from an earlier bind.
  ClampMaterialIndex();
}

// The order matters: the old link is removed first, and owner is set before ResolveMesh, which
// copies it into the new link as the receiver of mesh messages.
void SpawnShapeModule::BindAfterLoad(ParticleEffectComponent* component, const CoreSettingsModule& settings) {
  UnlinkFromMesh();
  owner = component;
  ResolveMesh();
  SeedRandom(settings);
}

// Restarts the module's own generator from the component's seed, so equal seeds begin the same
// sequence again.
void SpawnShapeModule::SeedRandom(const CoreSettingsModule& settings) { random.Seed(settings.randomSeed); }

// Drops only the pointer; the link and the triangle table stay. The next AcquireMeshForEmission
// for a mesh shape sees the null and resolves again.
void SpawnShapeModule::ForgetMesh() { resolvedMesh = nullptr; }

void SpawnShapeModule::UnlinkFromMesh() {
  Mesh::Unlink(meshUserLink);
  // Clears the receiver and the callback along with the list pointers, leaving a node that belongs
  // to no list.
  meshUserLink = MeshListNode{};
}

void SendMeshMessageToParticleUser(Object* object, MeshMessage message, Mesh* mesh) {
  if (object == nullptr) return;
  // The mesh pointer travels as an integer, which lets a receiver using several meshes tell which
  // one is meant. A message other than the two below is not passed on.
  const MessagePayload payload{nullptr, reinterpret_cast<intptr_t>(mesh), 0};
  if (message == kMeshMessageReleased) SendMessageToObject(object, MeshUnloadingMessage, payload);
  if (message == kMeshMessageChanged) SendMessageToObject(object, MeshDataChangedMessage, payload);
}

void SpawnShapeModule::ResolveMesh() {
  AABB local{};
  if (shapeType == kShapeSkinnedComponent) {
    auto* renderer = ResolveAs<SkinnedRenderer>(skinnedComponent, &SkinnedRenderer::typeInfo);
    // The skinned renderer hands over its mesh directly, whereas the mesh component below gives an
    // id that still has to be resolved.
    resolvedMesh = renderer != nullptr ? renderer->GetMesh() : nullptr;
    if (renderer != nullptr) {
      meshBounds = GetCachedLocalBounds(*renderer, local);
    } else {
      SetDefaultMeshBounds();
    }
  } else if (shapeType == kShapeMeshComponent) {
    auto* renderer = ResolveAs<MeshRenderComponent>(meshComponent, &MeshRenderComponent::typeInfo);
    if (renderer != nullptr) {
      const GlobalObjectId meshId = renderer->GetMeshReference();
      resolvedMesh = ResolveAs<Mesh>(meshId, &Mesh::typeInfo);
      // The bounds come from the renderer even when its mesh id resolves to nothing, so here a
      // null mesh does not imply the default box.
      meshBounds = GetCachedLocalBounds(*renderer, local);
    } else {
      resolvedMesh = nullptr;
      SetDefaultMeshBounds();
    }
  } else {
    // Every other shape ends here, not only the mesh shape: a stored mesh reference is resolved
    // and linked whatever shape is selected.
    resolvedMesh = ResolveAs<Mesh>(mesh, &Mesh::typeInfo);
    if (resolvedMesh != nullptr && resolvedMesh->GetSubMeshCount() > 0) {
      // Only the first submesh's box is used, even if the mesh has more.
      meshBounds = resolvedMesh->GetSubMesh(0).bounds;
    } else {
      SetDefaultMeshBounds();
    }
  }
  if (resolvedMesh != nullptr) {
    // When this node is already the first in the mesh's list there is nothing to do. Otherwise it
    // is taken out of whatever list it is in before being added, because a node can be in one list
    // at a time.
    if (resolvedMesh->users.next != &meshUserLink) {
      Mesh::Unlink(meshUserLink);
      meshUserLink.object = owner;
      meshUserLink.deliver = &SendMeshMessageToParticleUser;
      resolvedMesh->AddUser(meshUserLink);
    }
    // Done before the table is built, since with singleMaterial the index selects the submesh that
    // goes into it.
    ClampMaterialIndex();
  }
  // Runs for a null mesh too, which empties the table left by the previous one.
  BuildTriangleTable();
}

TransformComponent* SpawnShapeModule::ResolveRendererTransform() const {
  if (shapeType == kShapeMeshComponent) {
    // The reference is resolved on each call, so a component destroyed in the meantime gives null
    // instead of a stale pointer.
    auto* renderer = ResolveAs<MeshRenderComponent>(meshComponent, &MeshRenderComponent::typeInfo);
    return renderer != nullptr ? renderer->GetTransform() : nullptr;
  }
  if (shapeType == kShapeSkinnedComponent) {
    auto* renderer = ResolveAs<SkinnedRenderer>(skinnedComponent, &SkinnedRenderer::typeInfo);
    return renderer != nullptr ? renderer->GetRootTransform() : nullptr;
  }
  return nullptr;
}

namespace {
// The corners of the triangles of submesh l as a flat list: a list's indices as they are, a strip
// expanded; false for another topology or indices outside the index data.
bool SubMeshTriangleCorners(const MeshSharedData& data, const SubMeshRecord& subMesh, TempHalfVector& corners) {
  // The caller reuses one list for all submeshes, so the previous one's corners must go first.
  corners.Clear();
  const size_t indexCount = data.GetIndexCount();
  const size_t first = subMesh.firstByte / 2;
  // An odd byte offset can't address 16-bit indices. The start is checked before the subtraction,
  // which would otherwise wrap around: with 100 indices and a start of 90, a count of 12 exceeds
  // the 10 left and is refused.
  if ((subMesh.firstByte & 1u) != 0 || first > indexCount || subMesh.indexCount > indexCount - first) return false;
  const uint16_t* indices = data.GetIndices() + first;
  if (subMesh.topology == kTopologyTriangles) {
    // Rounds down to whole triangles: 8 indices give 6 corners. An empty submesh counts as
    // success, so it does not disqualify the mesh.
    const size_t count = subMesh.indexCount / 3 * 3;
    if (count == 0) return true;
    if (!corners.ReserveElements(count)) return false;
    for (size_t i = 0; i < count; ++i) corners.PushBack(indices[i]);
    return true;
  }
  if (subMesh.topology == kTopologyTriangleStrip) {
    // Fewer than three indices form no triangle, which is again an empty success, not a failure.
    return subMesh.indexCount < 3 || AppendStripAsTriangles16(indices, subMesh.indexCount, corners);
  }
  return false;
}
}  // namespace

void SpawnShapeModule::BuildTriangleTable() {
  // Emptied before any check, so every early return leaves an empty table with a total of 0.
  triangles.Clear();
  totalArea = 0.0f;
  if (resolvedMesh == nullptr || resolvedMesh->sharedData == nullptr) return;
  const MeshSharedData& data = *resolvedMesh->sharedData;
  const StrideIterator<Float3> positions = resolvedMesh->GetPositionsBegin();
  // Without float positions there is nothing to measure or place particles on.
  if (positions.pointer == nullptr) return;
  const uint32_t vertexCount = resolvedMesh->GetVertexCount();
  const uint8_t* positionBytes = reinterpret_cast<const uint8_t*>(positions.pointer);
  auto position = [&](uint16_t v) {
    // The stride is in bytes because positions may be interleaved with other vertex data: with a
    // stride of 32, vertex 3 starts at byte 96.
    return *reinterpret_cast<const Float3*>(positionBytes + size_t{positions.stride} * v);
  };
  TempHalfVector corners;
  corners.tag = kMemoryTagThreadTemp;
  float sum = 0.0f;
  // The renderer shapes tint by their materials where the mesh has no vertex colours.
  Renderer* materials = nullptr;
  if (tintFromMeshColors && shapeType == kShapeMeshComponent) {
    materials = ResolveAs<MeshRenderComponent>(meshComponent, &MeshRenderComponent::typeInfo);
  } else if (tintFromMeshColors && shapeType == kShapeSkinnedComponent) {
    materials = ResolveAs<SkinnedRenderer>(skinnedComponent, &SkinnedRenderer::typeInfo);
  }
  const uint32_t subMeshCount = resolvedMesh->GetSubMeshCount();
  for (uint32_t l = 0; l < subMeshCount; ++l) {
    // materialIndex is compared with the submesh number. A skipped submesh is not examined either,
    // so its topology can't disqualify the mesh.
    if (singleMaterial && static_cast<int32_t>(l) != materialIndex) continue;
    if (!SubMeshTriangleCorners(data, resolvedMesh->GetSubMesh(l), corners)) {
      // A line, point or quad submesh (or a broken one) makes the whole mesh unusable for emission:
      // the shape then holds no mesh, so neither emission nor the bounds read this one.
      triangles.Clear();
      // This return bypasses the release at the end of the function, so the temporary list is
      // freed here as well.
      corners.FreeStorage();
      resolvedMesh = nullptr;
      SetDefaultMeshBounds();
      return;
    }
    // Starts white for each submesh, so a material colour found for one does not carry over to the
    // next. All triangles of a submesh share the result.
    EmissionTriangle triangle{{255, 255, 255, 255}, 0.0f, 0, 0, 0};
    SubMeshMaterialColor(materials, static_cast<int32_t>(l), triangle.color);
    for (size_t t = 0; t + 3 <= corners.size; t += 3) {
      const uint16_t a = corners.data[t], b = corners.data[t + 1], c = corners.data[t + 2];
      // Guards the position reads below, which have no bounds check of their own.
      if (a >= vertexCount || b >= vertexCount || c >= vertexCount) continue;
      const float area = TriangleArea(position(a), position(b), position(c));
      // A single NaN or infinite area would spoil the sum and, for NaN, break the ordering that
      // std::sort requires.
      if (!std::isfinite(area)) continue;
      triangle.area = area;
      triangle.index0 = a;
      triangle.index1 = b;
      triangle.index2 = c;
      // Ends this submesh only. Since the area is added after a successful push, the total matches
      // the triangles actually stored.
      if (triangles.PushBack(triangle) == nullptr) break;  // reported; the table keeps what it holds
      sum += area;
    }
  }
  corners.FreeStorage();
  totalArea = sum;
  // Triangles of zero area are kept and end up at the back.
  std::sort(triangles.data, triangles.data + triangles.size,
            [](const EmissionTriangle& x, const EmissionTriangle& y) { return x.area > y.area; });
}

void SpawnShapeModule::AcquireMeshForEmission(const Matrix44&) {
  // The remaining shapes read no mesh data, so nothing is held for them. The matrix parameter is
  // not used.
  if (shapeType != kShapeMesh && shapeType != kShapeMeshComponent && shapeType != kShapeSkinnedComponent) return;
  // Repeated calls before a release keep the first reference, matching the single one that
  // ReleaseMeshAfterEmission returns.
  if (heldMeshData != nullptr) return;
  // The component may have gone since the mesh was resolved. Clearing the pointer makes the call
  // below run, which then empties the triangle table too.
  if ((shapeType == kShapeMeshComponent &&
       ResolveAs<MeshRenderComponent>(meshComponent, &MeshRenderComponent::typeInfo) == nullptr) ||
      (shapeType == kShapeSkinnedComponent &&
       ResolveAs<SkinnedRenderer>(skinnedComponent, &SkinnedRenderer::typeInfo) == nullptr)) {
    resolvedMesh = nullptr;
    SetDefaultMeshBounds();
  }
  if (resolvedMesh == nullptr) ResolveMesh();
  // The counted reference keeps the vertex and index data alive while particles are placed from
  // it.
  if (resolvedMesh != nullptr && resolvedMesh->sharedData != nullptr) heldMeshData = resolvedMesh->AcquireSharedData();
  // The skinned renderer's pose for this update, relative to its root transform (the space the
  // shape emits in); without one the shape emits from the bind pose.
  if (shapeType == kShapeSkinnedComponent && heldMeshData != nullptr && skinData == nullptr) {
    auto* renderer = ResolveAs<SkinnedRenderer>(skinnedComponent, &SkinnedRenderer::typeInfo);
    const TransformComponent* root = renderer != nullptr ? renderer->GetRootTransform() : nullptr;
    // A renderer that has switched meshes would supply a pose whose vertices don't match the
    // table's indices, so no pose is prepared then.
    if (renderer != nullptr && renderer->GetMesh() == resolvedMesh) {
      Matrix44 rootWorldToLocal;
      // Stays the identity when the renderer has no root transform.
      rootWorldToLocal.SetIdentity();
      if (root != nullptr) rootWorldToLocal = root->GetWorldToLocalMatrix();
      skinData = renderer->PrepareSamplingJob(rootWorldToLocal);
    }
  }
}

// Nulling both pointers makes a repeated call harmless for the reference count and lets the next
// acquire start afresh. Reset and the destructor rely on it as well as the end of emission.
void SpawnShapeModule::ReleaseMeshAfterEmission() {
  if (heldMeshData != nullptr) {
    heldMeshData->ReleaseReference();
    heldMeshData = nullptr;
  }
  FreeSkinJob(static_cast<SkinJob*>(skinData));
  skinData = nullptr;
}

// Works in two steps: a box around all start points, scaled, and then a box of possible directions
// by which the first is moved. The two speeds are signed distances, the limits of speed times
// time.
void SpawnShapeModule::AddBounds(MinMaxBox& box, const Float3& scale, float speedA, float speedB) const {
  const float r = radius;
  const float a = angle * kDegreesToRadians;
  const float sa = std::sin(a);
  Float3 lo{}, hi{};
  switch (shapeType) {
    case kShapeSphere:
    case kShapeSphereSurface:
      lo = {-r, -r, -r};
      hi = {r, r, r};
      break;
    case kShapeHemisphere:
    case kShapeHemisphereSurface:
      lo = {-r, -r, 0.0f};
      hi = {r, r, r};
      break;
    case kShapeCone:
    case kShapeConeRim:
      // Particles of these two shapes start on the flat base, so the box has no height; the cone's
      // opening enters only through the directions below.
      lo = {-r, -r, 0.0f};
      hi = {r, r, 0.0f};
      break;
    case kShapeBox:
    case kShapeBoxSurface:
    case kShapeBoxEdges:
      hi = {boxSizeX * 0.5f, boxSizeY * 0.5f, boxSizeZ * 0.5f};
      lo = {-hi.x, -hi.y, -hi.z};
      break;
    case kShapeMesh:
    case kShapeMeshComponent:
    case kShapeSkinnedComponent:
      lo = {meshBounds.center.x - meshBounds.extent.x, meshBounds.center.y - meshBounds.extent.y,
            meshBounds.center.z - meshBounds.extent.z};
      hi = {meshBounds.center.x + meshBounds.extent.x, meshBounds.center.y + meshBounds.extent.y,
            meshBounds.center.z + meshBounds.extent.z};
      break;
    case kShapeConeVolume:
    case kShapeConeSurface: {
      // The cone's radius at its far end: radius 1, angle 30 degrees and length 5 give 1 + 0.5 * 5
      // = 3.5.
      const float t = r + sa * length;
      lo = {-t, -t, kConeBaseBoundZ};
      // Inside the base the normalised direction leans less than the wall: up to length straight up.
      hi = {t, t, shapeType == kShapeConeVolume ? length : std::cos(a) * length};
      break;
    }
    case kShapeDisc:
    case kShapeDiscRim:
      lo = {-r, -r, -kFlatBoundThickness};
      hi = {r, r, kFlatBoundThickness};
      break;
    case kShapeLine:
      lo = {-r, -kFlatBoundThickness, -kFlatBoundThickness};
      hi = {r, kFlatBoundThickness, kFlatBoundThickness};
      break;
    default:
      // An unlisted shape keeps the zero box, a single point at the origin.
      break;
  }
  // The scale applies to the start box only; the direction box is multiplied by the speeds alone.
  lo = {lo.x * scale.x, lo.y * scale.y, lo.z * scale.z};
  hi = {hi.x * scale.x, hi.y * scale.y, hi.z * scale.z};

  const Float3 reach = FromArray(kRandomDirectionReach);
  const Float3 minusReach{-reach.x, -reach.y, -reach.z};
  Float3 dmin = minusReach, dmax = reach;
  // The blend towards the outward direction reaches any direction too (a blend of two unit vectors
  // stays inside the unit box), whatever the shape.
  const bool randomBlend = randomDirectionBlend > 0.0f && shapeType != kShapeCone && shapeType != kShapeConeRim;
  if (randomBlend || sphericalDirectionBlend > 0.0f) {
    // The direction box is symmetric here, so a negative speed covers the same space as its
    // magnitude.
    speedA = std::fabs(speedA);
    speedB = std::fabs(speedB);
  } else {
    switch (shapeType) {
      case kShapeSphere:
      case kShapeSphereSurface:
      case kShapeMesh:
      case kShapeDisc:
      case kShapeDiscRim:
      case kShapeMeshComponent:
      case kShapeSkinnedComponent:
        // These shapes can emit towards any side and keep the full direction box set above.
        break;
      case kShapeHemisphere:
      case kShapeHemisphereSurface:
        // Directions stay in the upper half, so z starts at 0; a negative speed can still carry
        // particles below the base.
        dmin = {kLowerUnitBound, kLowerUnitBound, 0.0f};
        break;
      case kShapeCone:
      case kShapeConeRim:
      case kShapeConeVolume:
      case kShapeConeSurface:
        // No direction leans sideways by more than the sine of the cone's angle, and none points
        // backwards.
        dmin = {-sa, -sa, 0.0f};
        dmax = {sa, sa, kUnitFloat};
        break;
      case kShapeBox:
      case kShapeBoxSurface:
      case kShapeBoxEdges:
        dmin = FromArray(kZeroVector);
        dmax = FromArray(kBoxDirectionReach);
        break;
      case kShapeLine:
        dmin = FromArray(kZeroVector);
        dmax = FromArray(kLineDirectionReach);
        break;
      default:
        dmax = FromArray(kDefaultDirectionReach);
        dmin = {-dmax.x, -dmax.y, -dmax.z};
        break;
    }
  }
  // The start point moves along its direction by speed x time, which lies between 0 and each reach
  // (a negative speed runs backwards): the shape box, moved by the direction box at both reaches.
  box.Encapsulate(lo);
  box.Encapsulate(hi);
  // Example for a cone of radius 1 with a sine of 0.5 at scale 1: a reach of 5 moves x by up to
  // 2.5 either way, giving -3.5 to 3.5. A reach of -2 turns the direction box round (a.x = 1, b.x
  // = -1), and the min and max put the corners back in order.
  for (const float reach : {speedA, speedB}) {
    const Float3 a{dmin.x * reach, dmin.y * reach, dmin.z * reach};
    const Float3 b{dmax.x * reach, dmax.y * reach, dmax.z * reach};
    box.Encapsulate(Float3{lo.x + std::min(a.x, b.x), lo.y + std::min(a.y, b.y), lo.z + std::min(a.z, b.z)});
    box.Encapsulate(Float3{hi.x + std::max(a.x, b.x), hi.y + std::max(a.y, b.y), hi.z + std::max(a.z, b.z)});
  }
}
