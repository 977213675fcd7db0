/*
 * Holds the settings, meshes and bounds of one particle system's renderer and fills the render
 * node that the draw callbacks later read. Loading or a setter changes the stored settings and
 * mesh references; RefreshMeshes resolves those references into usable meshes, triangle lists and
 * links in the meshes' user lists. The system beside it on the same entity decides whether the
 * renderer is active. World bounds are handed in from outside and local bounds are derived from
 * them. FillRenderNode copies the geometry cache into the node, so it yields a node only once that
 * cache names a chunk.
 */
#include "particles/rendering/particle_effect_renderer.h"

#include <cmath>
#include <cstring>
#include <new>

#include "foundation/math/matrix44.h"
#include "objects/core/object_table.h"
#include "objects/core/type_registry.h"
#include "objects/creation/primitive_entities.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "particles/core/particle_effect_component.h"
#include "particles/particle_constants.h"
#include "particles/rendering/particle_draws.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "render/geometry/meshes/strips/triangle_strips.h"
#include "render/lighting/cameras/camera.h"
#include "render/pipeline/nodes/render_node_fill.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/pipeline/nodes/render_node_services.h"
#include "serialization/archives/archives.h"
#include "serialization/layouts/common_names.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo ParticleEffectRenderer::typeInfo;

namespace {

// Renderer flags the particle renderer starts without.
constexpr uint32_t kParticleRendererClearedFlags = 0x40u | 0x80u | 0x100u | 0x4000u | 0x8000u;
constexpr const char* const kMeshSlotNames[kParticleMeshSlots] = {"mesh0", "mesh1", "mesh2", "mesh3"};

// The pivot as three named floats.
struct StoredPivot {
  static const char* const kTransferTypeName;
  // Points at the settings' own pivot, so reading an archive writes straight into it.
  Float3* value;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(value->x, "x");
    archive.Transfer(value->y, "y");
    archive.Transfer(value->z, "z");
  }
};

const char* const StoredPivot::kTransferTypeName = kTypeNameFloat3;

// A mode outside the range is not moved to the nearest valid one but becomes the mode without
// geometry, so both -1 and a too large number draw nothing.
uint16_t ClampRenderMode(int32_t mode) {
  return static_cast<uint16_t>(mode >= kParticleFacingQuad && mode <= kParticleMeshParticles ? mode : kParticleNoGeometry);
}
uint16_t ClampSortMode(int32_t mode) {
  return static_cast<uint16_t>(mode >= kParticleSortNone && mode <= kParticleSortOldestFirst ? mode : kParticleSortNone);
}

// The payload carries the mesh pointer as an integer, as DeliverToRenderer packs it. The cast of
// the receiver relies on the handler being registered for this class alone.
void HandleMeshUnloading(Object* receiver, int32_t, const MessagePayload& payload) {
  static_cast<ParticleEffectRenderer*>(receiver)->OnMeshUnloading(reinterpret_cast<const Mesh*>(payload.value));
}

// Called through the user node linked into a mesh. Only the release message is passed on, as an
// object message that ends in OnMeshUnloading.
void DeliverToRenderer(Object* object, MeshMessage message, Mesh* mesh) {
  if (object == nullptr || message != kMeshMessageReleased) return;
  SendMessageToObject(object, MeshUnloadingMessage, MessagePayload{nullptr, reinterpret_cast<intptr_t>(mesh), 0});
}

// Null when the component has no owner or the owner has no particle system, so callers test the
// result.
ParticleEffectComponent* ParticleSystemBeside(const Component& component) {
  Entity* owner = component.GetOwner();
  return owner != nullptr ? static_cast<ParticleEffectComponent*>(
                                FindComponentOfType(owner, &ParticleEffectComponent::typeInfo))
                          : nullptr;
}

}  // namespace

ParticleEffectRenderer::ParticleEffectRenderer(MemoryTag memoryTag, int32_t creationMode)
    : Renderer(kParticleRendererKind, memoryTag, creationMode) {
  for (int32_t slot = 0; slot < kParticleMeshSlots; ++slot) {
    // The node starts unlinked and carries this renderer as its receiver; RefreshMeshes links it
    // to a mesh later.
    meshUserNodes_[slot] = MeshListNode{nullptr, nullptr, this, &DeliverToRenderer};
    meshTriangleLists_[slot].tag = kMemoryTagParticleStream;
  }
  Reset();
  block.flags &= ~kParticleRendererClearedFlags;
  // Stays inactive until CompleteSetup finds a particle system on the same entity.
  SetActiveState(false);
}

// The user nodes are members of this object, so they must leave the meshes' lists before its
// memory goes; otherwise a mesh would walk into freed nodes.
ParticleEffectRenderer::~ParticleEffectRenderer() {
  for (int32_t slot = kParticleMeshSlots - 1; slot >= 0; --slot) {
    Mesh::Unlink(meshUserNodes_[slot]);
    meshTriangleLists_[slot].FreeStorage();
  }
}

Object* ParticleEffectRenderer::Create(MemoryTag memoryTag, int32_t creationMode) {
  return CreateObjectInstance<ParticleEffectRenderer>(memoryTag, creationMode);
}

void ParticleEffectRenderer::RegisterClassCallbacks() {
  GetMessageRegistry().RegisterHandler(&typeInfo, MeshUnloadingMessage, &HandleMeshUnloading, nullptr);
}

// Clears the stored references only. The resolved meshes, triangle lists and user links keep their
// state until RefreshMeshes runs.
void ParticleEffectRenderer::Reset() {
  settings.renderMode = kParticleFacingQuad;
  settings.sortMode = kParticleSortNone;
  settings.minScreenSize = 0.0f;
  settings.maxScreenSize = kDefaultMaxScreenSize;
  settings.cameraMotionStretch = 0.0f;
  settings.speedStretch = 0.0f;
  settings.baseStretch = kDefaultBaseStretch;
  settings.renderNodeParameter = 0.0f;
  settings.normalCurvature = kUnitFloat;
  settings.alignment = 0;
  settings.pivot = Float3{0.0f, 0.0f, 0.0f};
  settings.explicitChannels = false;
  settings.vertexChannels = kDefaultVertexChannels;
  for (GlobalObjectId& reference : meshReferences) reference = 0;
  worldBounds_ = AABB{Float3{kZeroVector[0], kZeroVector[1], kZeroVector[2]},
                      Float3{kZeroVector[0], kZeroVector[1], kZeroVector[2]}};
}

void ParticleEffectRenderer::ResetToDefaults() {
  Renderer::ResetToDefaults();
  Reset();
}

template <class Archive>
void ParticleEffectRenderer::Transfer(Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  Renderer::Transfer(archive);
  archive.Transfer(settings.renderMode, "renderMode");
  archive.Transfer(settings.sortMode, "sortMode");
  archive.Transfer(settings.minScreenSize, "minScreenSize");
  archive.Transfer(settings.maxScreenSize, "maxScreenSize");
  archive.Transfer(settings.cameraMotionStretch, "cameraMotionStretch");
  archive.Transfer(settings.speedStretch, "speedStretch");
  archive.Transfer(settings.baseStretch, "baseStretch");
  archive.Transfer(settings.renderNodeParameter, "renderNodeParameter");
  archive.Transfer(settings.normalCurvature, "normalCurvature");
  archive.Transfer(settings.alignment, "alignment");
  StoredPivot pivot{&settings.pivot};
  archive.Transfer(pivot, "pivot");
  archive.Transfer(settings.explicitChannels, "explicitChannels");
  // The switch before this is a single bool; aligning here puts the 32-bit mask after it back on
  // an aligned position.
  archive.Align();
  // Must stay the last transfer before the version test below, because WasLastFieldFound answers
  // for the field just transferred.
  archive.Transfer(settings.vertexChannels, "vertexChannels");
  if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
    // Version 1 had no switch: a mask other than the default meant explicit channels.
    if (archive.IsStoredVersionAtMost(1) && archive.WasLastFieldFound() &&
        settings.vertexChannels != kDefaultVertexChannels) {
      settings.explicitChannels = true;
    }
  }
  for (int32_t slot = 0; slot < kParticleMeshSlots; ++slot) archive.TransferReference(meshReferences[slot], kMeshSlotNames[slot]);
  if constexpr (IsReadingArchiveKind(kKind)) {
    // Modes outside their ranges draw nothing and sort nothing, never uninitialised data.
    settings.renderMode = ClampRenderMode(settings.renderMode);
    settings.sortMode = ClampSortMode(settings.sortMode);
  }
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(ParticleEffectRenderer)
ENGINE_INSTANTIATE_TRANSFERS(ParticleEffectRenderer);

// The tests are written as negations so that a NaN, which fails every comparison, is replaced too.
// The minimum is repaired first because the maximum is measured against it: a minimum of 0.3 with
// a maximum of 0.1 ends as 0.3 for both.
void ParticleEffectRenderer::CheckConsistency() {
  Renderer::CheckConsistency();
  if (!(static_cast<double>(settings.minScreenSize) > kNonNegativeFloor)) settings.minScreenSize = 0.0f;
  if (!(settings.maxScreenSize >= settings.minScreenSize)) settings.maxScreenSize = settings.minScreenSize;
  if (!(settings.normalCurvature >= 0.0f)) settings.normalCurvature = 0.0f;
  if (settings.normalCurvature > kUnitFloat) settings.normalCurvature = kUnitFloat;
  settings.renderMode = ClampRenderMode(settings.renderMode);
  settings.sortMode = ClampSortMode(settings.sortMode);
}

void ParticleEffectRenderer::CompleteSetup(int32_t mode) {
  Renderer::CompleteSetup(mode);
  // Slot 0 is for the particles and slot 1 for the trails, so both exist from here on.
  SetMaterialCount(2);
  RefreshMeshes();
  if (ParticleSystemBeside(*this) != nullptr) {
    SetActiveState(true);
    MarkBoundsDirty();
  } else {
    // Without a particle system there is nothing to show, so the renderer leaves the scene list;
    // SetWorldBounds puts it back.
    SetInSceneList(false);
  }
  // Comes last, after the active state has been settled above.
  ApplyEnabledState();
}

void ParticleEffectRenderer::CleanupBeforeDestroy() {
  for (int32_t slot = 0; slot < kParticleMeshSlots; ++slot) Mesh::Unlink(meshUserNodes_[slot]);
  Renderer::CleanupBeforeDestroy();
}

// The usual direction is reversed: the world box is the source and the local one is the box around
// its transformed corners.
void ParticleEffectRenderer::UpdateLocalBounds() {
  block.localBounds = TransformAABBByCorners(worldBounds_, GetWorldToLocalMatrix());
}

void ParticleEffectRenderer::UpdateTransformAndBounds() {
  // Without a transform the matrix and transform type keep their last values; the bounds are still
  // updated.
  if (TransformComponent* transform = GetTransform()) {
    block.worldMatrix = GetLocalToWorldMatrix();
    block.transformType = transform->GetWorldTransformType();
  }
  UpdateLocalBounds();
  // Taken directly from the stored box. Carrying the local box back to world space could enlarge
  // it, since each box around rotated corners can be bigger than the last.
  block.worldBounds = worldBounds_;
}

void ParticleEffectRenderer::NotifyBecameVisible() {
  Renderer::NotifyBecameVisible();
  if (ParticleEffectComponent* system = ParticleSystemBeside(*this)) system->OnBecameVisible();
}

void ParticleEffectRenderer::NotifyBecameInvisible() {
  Renderer::NotifyBecameInvisible();
  if (ParticleEffectComponent* system = ParticleSystemBeside(*this)) system->CullIfInvisible();
}

// Also enters the renderer in the scene list, and marks the bounds dirty after storing the box so
// that the next update picks up the new one.
void ParticleEffectRenderer::SetWorldBounds(const AABB& box) {
  worldBounds_ = box;
  SetInSceneList(true);
  MarkBoundsDirty();
}

// Leaves meshes_ alone; RefreshMeshes has already set that entry to null when it calls this.
void ParticleEffectRenderer::UnlinkMeshSlot(int32_t slot) {
  Mesh::Unlink(meshUserNodes_[slot]);
  meshTriangleLists_[slot].Clear();
}

// Rebuilds everything derived from meshReferences, slot by slot. It can run any number of times
// and has to follow a change of the references, as nothing else fills meshes_.
void ParticleEffectRenderer::RefreshMeshes() {
  settings.largestMeshExtent = 0.0f;
  for (int32_t slot = 0; slot < kParticleMeshSlots; ++slot) {
    meshes_[slot] = nullptr;
    Object* object = meshReferences[slot] != 0 ? ResolveReferenceFastThunk(meshReferences[slot]) : nullptr;
    Mesh* mesh = object != nullptr && IsA(object, &Mesh::typeInfo) ? static_cast<Mesh*>(object) : nullptr;
    // Only a mesh with exactly one sub-mesh and shared data is accepted; any other reference
    // leaves its slot empty but stays stored.
    if (mesh == nullptr || mesh->GetSubMeshCount() != 1 || mesh->sharedData == nullptr) {
      UnlinkMeshSlot(slot);
      continue;
    }
    meshes_[slot] = mesh;
    DynamicArray<uint16_t>& triangles = meshTriangleLists_[slot];
    triangles.Clear();
    const SubMeshRecord& submesh = mesh->GetSubMesh(0);
    const MeshSharedData& data = *mesh->sharedData;
    // Computed in 64 bits so that large values cannot wrap past the size test. With firstByte 600
    // and 300 indices the end is byte 1200.
    const uint64_t end = static_cast<uint64_t>(submesh.firstByte) + 2ull * submesh.indexCount;
    // Only strips are converted. For another topology, or a range beyond the index data, the list
    // stays empty.
    if (submesh.topology == kTopologyTriangleStrip && end <= data.indexData.size) {
      const uint16_t* strip = data.GetIndices() + submesh.firstByte / 2;
      // Room for three indices per triangle is reserved before appending; a plain strip of 4
      // indices holds 2 triangles and needs 6. If either step fails, the list is emptied so that
      // no partial set of triangles remains.
      if (!triangles.ReserveElements(3 * CountStripTriangles(strip, submesh.indexCount)) ||
          !AppendStripAsTriangles16(strip, submesh.indexCount, triangles)) {
        ENGINE_REPORT(kReportMemoryError, "Out of memory for the triangles of a particle mesh");
        triangles.Clear();
      }
    }
    bool linked = false;
    // A repeated refresh can find the node already in this mesh's list. It must not be added
    // twice, because a node has just one pair of links.
    for (const MeshListNode* node = mesh->users.next; node != nullptr && node != &mesh->users; node = node->next) {
      if (node == &meshUserNodes_[slot]) linked = true;
    }
    if (!linked) mesh->AddUser(meshUserNodes_[slot]);
    const Float3& e = mesh->GetLocalBounds().extent;
    // The length of the extent vector, which no rotation about the box centre can exceed: an
    // extent of (1, 2, 2) gives 3. The largest over the slots is kept.
    const double length = std::sqrt(static_cast<double>(e.x) * e.x + static_cast<double>(e.y) * e.y +
                                    static_cast<double>(e.z) * e.z);
    if (length > settings.largestMeshExtent) settings.largestMeshExtent = static_cast<float>(length);
  }
}

// Counts references that resolve to an object, without the type and sub-mesh tests of
// RefreshMeshes, so the result can be higher than the number of meshes in use. A mesh set in two
// slots counts twice.
int32_t ParticleEffectRenderer::CountLiveMeshes() const {
  int32_t count = 0;
  for (GlobalObjectId reference : meshReferences) {
    if (reference != 0 && ResolveObjectReference(&reference) != nullptr) ++count;
  }
  return count;
}

// Goes through all slots because one mesh can fill several. A null mesh is skipped, as it would
// otherwise match the empty slots. The reference itself stays, so a later RefreshMeshes can
// resolve it again.
void ParticleEffectRenderer::OnMeshUnloading(const Mesh* mesh) {
  for (int32_t slot = 0; slot < kParticleMeshSlots; ++slot) {
    if (mesh == nullptr || meshes_[slot] != mesh) continue;
    meshes_[slot] = nullptr;
    Mesh::Unlink(meshUserNodes_[slot]);
  }
}

void ParticleEffectRenderer::SetRenderMode(int32_t mode) { settings.renderMode = ClampRenderMode(mode); }
void ParticleEffectRenderer::SetSortMode(int32_t mode) { settings.sortMode = ClampSortMode(mode); }

// Position is taken out of the request, so this call can neither add nor remove it. Any call
// switches to explicit channels, even one that leaves the mask as it was.
void ParticleEffectRenderer::SetChannels(uint32_t channels, bool on) {
  channels &= ~kParticleChannelPosition;
  settings.explicitChannels = true;
  settings.vertexChannels = on ? (settings.vertexChannels | channels) : (settings.vertexChannels & ~channels);
}

// Replaces slot 0 only and refreshes at once; the other slots keep their references.
void ParticleEffectRenderer::SetMesh(GlobalObjectId mesh) {
  meshReferences[0] = mesh;
  RefreshMeshes();
}

// The smallest of length, count and the slot count wins, and the remaining slots are zeroed:
// length 3 with count 6 sets three slots and clears the fourth. A null array or a negative count
// clears them all. Only references change here; the resolved meshes follow at the next
// RefreshMeshes.
void ParticleEffectRenderer::SetMeshes(const GlobalObjectId* meshes, int32_t length, int32_t count) {
  int32_t n = length < count ? length : count;
  if (n > kParticleMeshSlots) n = kParticleMeshSlots;
  if (meshes == nullptr || n < 0) n = 0;
  for (int32_t slot = 0; slot < kParticleMeshSlots; ++slot) meshReferences[slot] = slot < n ? meshes[slot] : 0;
}

void ParticleEffectRenderer::SetTrailMaterial(GlobalObjectId material) {
  if (GetMaterialCount() < 2) SetMaterialCount(2);
  SetMaterialAt(material, 1);
}

int32_t ParticleEffectRenderer::FillRenderNode(RenderNode* nodes, const RenderNodeFillArguments& arguments) {
  // No node until the geometry scheduler has placed this system's vertices in a chunk: there is
  // nothing to draw.
  const bool trails = geometryCache_.trailVertexCount != 0 && geometryCache_.trailChunk.id != kNoChunk.id;
  if (geometryCache_.chunk.id == kNoChunk.id && !trails) return -1;
  // Taken before the base class fills a node, so that running out of room leaves no node without
  // its custom block.
  void* room = TakeScratchRoom(*arguments.writer, kParticleNodeBlockSize);
  if (room == nullptr) return -1;
  const int32_t index = Renderer::FillRenderNode(nodes, arguments);
  if (index < 0) return index;
  RenderNode& node = nodes[index];
  // The node draws the particles with the first material and, when the system has trails, the trail
  // strips with the second (its records name material 1). Further materials draw nothing.
  const int32_t kept = trails && node.materialCount > kParticleTrailMaterialSlot ? kParticleTrailMaterialSlot + 1 : 1;
  // With four materials and no trails one is kept and three are released; with trails two are
  // kept. The surplus entries are released before the count drops, while the count still tells how
  // many there are.
  if (node.materialCount > kept) {
    ReleaseMaterialEntries(node.materials + kept, node.materialCount - kept);
    node.materialCount = kept;
  }
  node.customData = room;
  node.sortDistanceBias = settings.renderNodeParameter;
  auto* bytes = static_cast<uint8_t*>(room);
  std::memset(bytes, 0, kParticleNodeBlockSize);
  // Identity stands in when there is no current camera or the current object is not one.
  Matrix44 cameraToWorld;
  cameraToWorld.SetIdentity();
  Object* current = GetRenderNodeServices().GetCurrentCamera();
  if (current != nullptr && IsA(current, &Camera::typeInfo)) {
    cameraToWorld = static_cast<Camera*>(current)->GetCameraToWorldMatrix();
  }
  // The block layout is a contract with ParticleNodeCache and ParticleNodeMode: camera matrix at
  // the start, then cache and mode at their fixed offsets. The cache is copied by value, so later
  // changes to the renderer's own cache do not reach this node.
  std::memcpy(bytes, cameraToWorld.m, sizeof(cameraToWorld.m));
  std::memcpy(bytes + kParticleNodeCacheOffset, &geometryCache_, sizeof(geometryCache_));
  // Widened from the settings' type to 32 bits because ParticleNodeMode reads back four bytes.
  const uint32_t mode = settings.renderMode;
  std::memcpy(bytes + kParticleNodeModeOffset, &mode, sizeof(mode));
  // Billboard nodes batch by the mask their layout was built from: equal stored masks with a
  // different custom switch give different layouts.
  const bool mesh = settings.renderMode == kParticleMeshParticles;
  // The mask moves to the upper half and the low half is 1, so a mask of 0x1B gives 0x1B0001. Mesh
  // nodes all share one key, since each is drawn separately anyway.
  node.batchKey = mesh ? kParticleMeshBatchKey : static_cast<int32_t>((settings.layoutChannels << 16) + 1u);
  node.draw = mesh ? &DrawMeshParticleNode : &DrawBillboardParticleNode;
  node.batchDraw = mesh ? &DrawMeshParticleNodes : &DrawBillboardParticleNodes;
  return index;
}

// Null for a null entity as well as for one without this renderer.
ParticleEffectRenderer* FindParticleRenderer(const Entity* entity) {
  return entity != nullptr ? static_cast<ParticleEffectRenderer*>(
                                 FindComponentOfType(entity, &ParticleEffectRenderer::typeInfo))
                           : nullptr;
}

// Can be called repeatedly: once the class id is known it returns true and registers nothing.
// False means that the base renderer class has to be defined first.
bool DefineParticleEffectRendererClass() {
  if (FindTypeById(kClassIdParticleEffectRenderer) != nullptr) return true;
  // Without the renderer class defined the registry holds a stand-in for it; this class would then
  // hang from a type record the registry does not hold, and from whatever an earlier run of the
  // object system left in it (a component base, so that it could be added though nothing draws it).
  if (FindTypeById(kClassIdRenderer) != &Renderer::typeInfo) return false;
  TypeRegistration registration = MakeTypeRegistration<ParticleEffectRenderer>(
      kClassIdParticleEffectRenderer, "ParticleEffectRenderer", &Renderer::typeInfo, &ParticleEffectRenderer::typeInfo);
  // Set before RegisterType receives the record, so that the mesh unloading handler is part of the
  // class's registration.
  registration.initializeClass = &ParticleEffectRenderer::RegisterClassCallbacks;
  RegisterType(registration);
  return true;
}
