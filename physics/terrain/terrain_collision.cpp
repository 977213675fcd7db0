/*
 * Turns terrain data into collision: one height-field shape for the ground and, beside it, static
 * actors that carry the trees' colliders. CreateShape clears the old state, asks the terrain
 * module interface for field, scales and size, makes the shape, joins the terrain's list of
 * colliders and then builds the trees. DestroyShape undoes all of that, and a move sets one pose
 * on the ground and tree actors alike. The tree step copies its settings from the finished ground
 * shape, so it has to come last.
 */
#include "physics/terrain/terrain_collision.h"

#include <algorithm>
#include <cmath>

#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/global_slots.h"
#include "objects/queries/entity_queries.h"
#include "objects/transforms/transform.h"
#include "physics/colliders/primitive_colliders.h"
#include "physics/system/physics_constants.h"
#include "physics/system/physics_kit.h"
#include "physics/system/physics_math.h"
#include "physics/system/physics_messages.h"
#include "platform/physics_sdk/px_actor.h"
#include "platform/physics_sdk/px_height_field.h"
#include "platform/physics_sdk/px_physics.h"
#include "platform/physics_sdk/px_scene.h"
#include "serialization/archives/archives.h"
#include "serialization/layouts/named_field_reader.h"

TypeInfo TerrainCollision::typeInfo;

namespace {

constexpr char kTerrainDataField[] = "terrainData";
constexpr char kTreeCollidersField[] = "enableTreeColliders";
// Data stored under this name is read into the current field through the rename set up in
// RegisterClass.
constexpr char kFormerTreeCollidersField[] = "createTreeColliders";
constexpr char kTerrainReferenceTypeName[] = "Ref<TerrainAsset>";
constexpr FieldMetaFlags kTreeCollidersMetaFlags = 1;

Object* ResolveTerrainData(GlobalObjectId reference) {
  return reference != 0 ? ResolveObjectReference(&reference) : nullptr;
}

// A null previous pointer marks a node that is in no list, so unlinking twice is harmless. The
// list is circular, so a linked node has both neighbours: with head, A, B, removing A makes head
// and B point at each other.
void Unlink(TerrainColliderNode& node) {
  if (node.previous == nullptr) return;
  node.previous->next = node.next;
  node.next->previous = node.previous;
  node.previous = node.next = nullptr;
}

// Appends at the tail, which in this circular list is the place just before the head. The node
// leaves its old list first, so it is in one list at most.
void LinkBefore(TerrainColliderNode& head, TerrainColliderNode& node) {
  Unlink(node);
  // A head never linked is an empty list.
  if (head.next == nullptr) head.next = head.previous = &head;
  // The old tail is read through head.previous here and two lines on, so head.previous itself is
  // overwritten last.
  node.previous = head.previous;
  node.next = &head;
  head.previous->next = &node;
  head.previous = &node;
}

Float3 Multiply(const Float3& a, const Float3& b) { return Float3{a.x * b.x, a.y * b.y, a.z * b.z}; }

// A size of 4 gives 0.25; a size of zero gives 0 rather than infinity.
float Reciprocal(float value) { return value != 0.0f ? 1.0f / value : 0.0f; }

// The kit geometry of one tree collider under an instance's scale.
bool TreeGeometry(const TreeColliderRecord& record, const Float3& scale, PxBoxGeometry& box, PxSphereGeometry& sphere,
                  PxCapsuleGeometry& capsule, const PxGeometry*& out) {
  // The class pointer decides which cast is valid. The result points into one of the caller's
  // three geometries, so those must outlive its use.
  if (record.colliderClass == &BoxCollision::typeInfo) {
    box.halfExtents = static_cast<const BoxCollision*>(record.collider)->ComputeHalfExtents(scale);
    out = &box;
  } else if (record.colliderClass == &SphereCollision::typeInfo) {
    sphere.radius = static_cast<const SphereCollision*>(record.collider)->ComputeScaledRadius(scale);
    out = &sphere;
  } else if (record.colliderClass == &CapsuleCollision::typeInfo) {
    static_cast<const CapsuleCollision*>(record.collider)->ComputeScaledSize(scale, capsule.radius, capsule.halfHeight);
    out = &capsule;
  } else {
    return false;
  }
  return true;
}

}  // namespace

// The link starts with null neighbours, the unlinked state Unlink and LinkBefore test for, and
// carries this collider as its owner.
TerrainCollision::TerrainCollision(MemoryTag memoryTag, int32_t creationMode)
    : CollisionComponent(memoryTag, creationMode), terrainLink_{nullptr, nullptr, this} {
  treeCellActors_.tag = memoryTag;
}

TerrainCollision::~TerrainCollision() {
  // The base's destructor reaches only its own DestroyShape: the tree actors go here.
  DestroyShape();
  treeCellActors_.FreeStorage();
}

void TerrainCollision::ResetToDefaults() {
  CollisionComponent::ResetToDefaults();
  createTreeColliders_ = true;
}

// The link goes before the base cleans up, so the terrain's list no longer leads to a collider
// that is being destroyed.
void TerrainCollision::CleanupBeforeDestroy() {
  Unlink(terrainLink_);
  CollisionComponent::CleanupBeforeDestroy();
}

void TerrainCollision::SetTriggerFlag(bool) {
  ReportFormatted(kReportWarning, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                  "The terrain collider of '%s' cannot be a trigger", GetName());
}

// Setting the same reference again costs no rebuild. A reference of 0 still reaches CreateShape,
// which drops the old shape and then stops.
void TerrainCollision::SetTerrainSource(GlobalObjectId terrainData) {
  if (terrainData == terrainData_) return;
  terrainData_ = terrainData;
  CreateShape(nullptr);
}

// Everything old goes first, so each early return leaves the collider without shape, trees or list
// entry.
void TerrainCollision::CreateShape(RigidBodyComponent* excludedBody) {
  DestroyShape();
  Object* terrainData = ResolveTerrainData(terrainData_);
  TerrainModuleInterface* terrain = GetTerrainModuleInterface();
  if (terrainData == nullptr || terrain == nullptr || !IsActiveAndEnabled()) return;
  auto* field = static_cast<PxHeightField*>(terrain->GetHeightField(terrainData));
  TerrainCollisionSource source{};
  if (field == nullptr || !terrain->DescribeTerrain(terrainData, source)) return;
  const Float3 size = terrain->GetTerrainSize(terrainData);
  inverseTerrainSize_ = Float3{Reciprocal(size.x), Reciprocal(size.y), Reciprocal(size.z)};
  // The stored height scale is divided down to the kit's scale per sample: 16383 / 32766 gives 0.5
  // per sample unit.
  CreateShapeFromGeometry(PxHeightFieldGeometry(field, 0, source.heightScale / kTerrainHeightScaleDivisor,
                                                source.rowScale, source.columnScale),
                          excludedBody);
  if (shape_ == nullptr) return;
  // Only a collider whose shape was made joins the list, and DestroyShape takes it out again.
  if (source.colliders != nullptr) LinkBefore(*source.colliders, terrainLink_);
  if (createTreeColliders_ && GetGlobalModeFlag()) BuildTreeColliders(*terrainData);
}

// A null entry is a grid cell that got no actor.
void TerrainCollision::ReleaseTreeActors() {
  for (PxRigidStatic* actor : treeCellActors_) {
    if (actor != nullptr) actor->release();
  }
  treeCellActors_.FreeStorage();
  // With both counts at zero, a repeated call or a pose update loops over nothing.
  treeCellActors_.size = treeCellActors_.capacity = 0;
}

void TerrainCollision::DestroyShape() {
  CollisionComponent::DestroyShape();
  ReleaseTreeActors();
  Unlink(terrainLink_);
}

// Only the position is taken. Rotation and scale of the entity have no effect, so a terrain turned
// by 90 degrees still collides as if unturned.
PxTransform TerrainCollision::GetWorldPoseMatrix(const TransformComponent& transform) const {
  return PxTransform(ToPxVec3(transform.GetWorldPosition()));
}

// Tree actors take the very pose of the ground, because their shapes' local poses are measured
// from the terrain's origin.
void TerrainCollision::UpdateStaticActorPose() {
  const TransformComponent* transform = GetTransform();
  if (transform == nullptr) return;
  const PxTransform pose = GetWorldPoseMatrix(*transform);
  SetStaticActorPose(pose);
  for (PxRigidStatic* actor : treeCellActors_) {
    if (actor != nullptr) actor->setGlobalPose(pose, true);
  }
}

// The shape is tested after the body check, so the pose goes to whatever shape that call leaves.
void TerrainCollision::OnTransformChanged(uint32_t flags) {
  RecreateIfBodyChanged(flags);
  if (shape_ != nullptr) UpdateStaticActorPose();
}

// Row from z, column from x; y plays no part. With side 4, (0.3, y, 0.6) gives 4 * 2 + 1 = 9, (1,
// y, 0) gives 4, and (1, y, 1) gives 20, clamped to 15. The side must be at least 1, or the
// clamp's upper bound would be -1.
uint32_t TerrainCollision::TreeCellIndex(const Float3& position, uint32_t side) {
  const float f = static_cast<float>(side);
  // Each product truncated; only the final index is clamped (a tree on the far edge of a row
  // lands on the first cell of the next).
  const int64_t index = static_cast<int64_t>(side) * static_cast<int64_t>(f * position.z) +
                        static_cast<int64_t>(f * position.x);
  const int64_t last = static_cast<int64_t>(side) * side - 1;
  return static_cast<uint32_t>(std::clamp<int64_t>(index, 0, last));
}

// A reference that is 0, dangling or no entity counts as a prototype without colliders and returns
// true. On a memory failure the records appended so far stay in out, for the caller to discard.
bool TerrainCollision::CollectTreeColliders(GlobalObjectId prototype, DynamicArray<TreeColliderRecord>& out) {
  Object* object = prototype != 0 ? ResolveObjectReference(&prototype) : nullptr;
  if (object == nullptr || !IsA(object, &Entity::typeInfo)) return true;
  auto* root = static_cast<Entity*>(object);
  const TransformComponent* rootTransform = GetTransformOfEntity(root);
  if (rootTransform == nullptr) return true;
  DynamicArray<Component*> colliders;
  colliders.tag = kMemoryTagThreadTemp;
  CollectComponentsOfTypeRecursive(root, true, &CollisionComponent::typeInfo, colliders);
  bool ok = true;
  for (Component* component : colliders) {
    auto* collider = static_cast<CollisionComponent*>(component);
    Entity* owner = collider->GetOwner();
    // Disabled colliders and those on inactive entities are left out without a warning.
    if (!collider->IsEnabled() || owner == nullptr || !owner->IsActiveInHierarchyUncached()) continue;
    const TypeInfo* type = collider->GetTypeInfo();
    // The class must match exactly, so a derived class is refused too; TreeGeometry chooses its
    // cast by the same comparison.
    if (type != &BoxCollision::typeInfo && type != &SphereCollision::typeInfo && type != &CapsuleCollision::typeInfo) {
      ReportFormatted(kReportWarning, __FILE__, __LINE__, static_cast<int32_t>(root->GetObjectId()),
                      "Tree prototype '%s' has a %s: trees take only box, sphere and capsule colliders, so it is left out",
                      root->GetName(), type->className);
      continue;
    }
    TreeColliderRecord record{type, collider, PxTransform(), owner->GetLayer()};
    if (!collider->ComputeRelativePose(*rootTransform, record.pose)) continue;
    if (!out.ReserveElements(out.size + 1)) {
      ReportFormatted(kReportMemoryError, __FILE__, __LINE__, static_cast<int32_t>(root->GetObjectId()),
                      "No memory for the colliders of tree prototype '%s'", root->GetName());
      ok = false;
      // Leaves the loop rather than the function, so the temporary array below is still freed.
      break;
    }
    out.data[out.size++] = record;
  }
  colliders.FreeStorage();
  return ok;
}

// Works in three stages: gather the collider records of each prototype, size the grid, then give
// every instance its shapes on its cell's actor. The result is all or nothing, since a failure on
// the way releases the actors already made. It relies on CreateShape having made shape_ and
// emptied the actor array.
void TerrainCollision::BuildTreeColliders(Object& terrainData) {
  TerrainModuleInterface* terrain = GetTerrainModuleInterface();
  TerrainCollisionSource source{};
  const TransformComponent* transform = GetTransform();
  PxPhysics* physics = GetPhysicsSdk();
  PxScene* scene = GetPhysicsScene();
  if (terrain == nullptr || transform == nullptr || physics == nullptr || scene == nullptr ||
      !terrain->DescribeTerrain(&terrainData, source) || source.treeInstanceCount == 0) {
    return;
  }
  const Float3 size = terrain->GetTerrainSize(&terrainData);
  // The records of prototype p are records[first[p] .. first[p + 1]).
  DynamicArray<TreeColliderRecord> records;
  // One entry more than there are prototypes: with 2, 0 and 3 colliders it holds 0, 2, 2, 5, so
  // the middle prototype has an empty range.
  DynamicArray<size_t> first;
  records.tag = first.tag = kMemoryTagThreadTemp;
  // The whole table is reserved at once, so the writes in the loop and the closing one need no
  // check of their own.
  bool ok = first.ReserveElements(source.treePrototypeCount + 1);
  for (size_t p = 0; ok && p < source.treePrototypeCount; ++p) {
    first.data[first.size++] = records.size;
    ok = CollectTreeColliders(source.treePrototypes[p], records);
  }
  if (ok) first.data[first.size++] = records.size;
  if (!ok || records.size == 0) {
    // Null storage means the table's own reservation failed. A failure while collecting was
    // already reported there, and having no records is no error.
    if (first.data == nullptr) {
      ReportFormatted(kReportMemoryError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                      "No memory to gather the tree prototypes of '%s'", GetName());
    }
    records.FreeStorage();
    first.FreeStorage();
    return;
  }
  const size_t n = source.treeInstanceCount;
  // 1000 trees give sqrt(250) = 15.8, so side 15 and 225 cells. Three trees give 0.87, truncated
  // to 0 and raised to 1.
  const uint32_t side = std::max<uint32_t>(1, static_cast<uint32_t>(std::sqrt(static_cast<float>(n) * kTreeGridDensity)));
  const size_t cells = static_cast<size_t>(side) * side;
  const PxTransform pose(ToPxVec3(transform->GetWorldPosition()));
  PxMaterial* material = ResolveKitMaterial(material_);
  bool built = material != nullptr && ResizeArrayElements(treeCellActors_, cells, treeCellActors_.tag);
  // Null marks a cell without an actor; the creation on first use below and the release both
  // depend on it.
  if (built) std::fill(treeCellActors_.begin(), treeCellActors_.end(), nullptr);
  for (size_t i = 0; built && i < n; ++i) {
    const TerrainTreeInstance& tree = source.treeInstances[i];
    // Keeps both lookups in the table of ranges within bounds: with 3 prototypes, indices 0 to 2
    // read entries 0 to 3.
    if (tree.prototypeIndex < 0 || static_cast<size_t>(tree.prototypeIndex) >= source.treePrototypeCount) continue;
    // A reference into the array, so a new actor is stored at once and a later failure can release
    // it.
    PxRigidStatic*& actor = treeCellActors_[TreeCellIndex(tree.position, side)];
    if (actor == nullptr) {
      actor = physics->createRigidStatic(pose);
      if (actor == nullptr) {
        built = false;
        break;
      }
      scene->addActor(*actor);
    }
    // One width scale serves both horizontal axes.
    const Float3 scale{tree.widthScale, tree.heightScale, tree.widthScale};
    // Instance positions are fractions of the terrain: (0.5, 0.1, 0.25) on a size of (1000, 600,
    // 1000) is (500, 60, 250).
    const Float3 base = Multiply(tree.position, size);
    for (size_t r = first[static_cast<size_t>(tree.prototypeIndex)];
         built && r < first[static_cast<size_t>(tree.prototypeIndex) + 1]; ++r) {
      const TreeColliderRecord& record = records[r];
      PxBoxGeometry box(PxVec3(0, 0, 0));
      PxSphereGeometry sphere(0.0f);
      PxCapsuleGeometry capsule(0.0f, 0.0f);
      const PxGeometry* geometry = nullptr;
      if (!TreeGeometry(record, scale, box, sphere, capsule, geometry)) continue;
      PxShape* shape = actor->createShape(*geometry, *material, kNewShapeFlags);
      if (shape == nullptr) {
        built = false;
        break;
      }
      // The collider's offset from the prototype's root grows with the tree: 2 up at a height
      // scale of 1.5 becomes 3. The rotation is the prototype's alone.
      const Float3 offset = Multiply(ToFloat3(record.pose.p), scale);
      shape->setLocalPose(PxTransform(ToPxVec3(base + offset), record.pose.q));
      // Flags, offsets and user data come from the ground's shape, so a hit on a tree carries the
      // same user data as a hit on the terrain.
      shape->setFlags(shape_->getFlags());
      shape->setContactOffset(shape_->getContactOffset());
      shape->setRestOffset(shape_->getRestOffset());
      shape->userData = shape_->userData;
      PxFilterData simulation = shape_->getSimulationFilterData();
      PxFilterData query = shape_->getQueryFilterData();
      const uint32_t layer = static_cast<uint32_t>(record.layer) & 0xFFu;
      // The low eight bits hold the layer and the rest stays the terrain's: 0x1208 with layer 10
      // becomes 0x120A.
      simulation.word0 = (simulation.word0 & ~0xFFu) | layer;
      query.word0 = (query.word0 & ~0xFFu) | layer;
      shape->setSimulationFilterData(simulation);
      shape->setQueryFilterData(query);
    }
  }
  if (!built) {
    ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "The tree colliders of '%s' could not be made; the terrain has none", GetName());
    ReleaseTreeActors();
  }
  records.FreeStorage();
  first.FreeStorage();
}

// Other payload values are ignored. The shape is not rebuilt here; it stays away until CreateShape
// runs again.
void TerrainCollision::HandleTerrainChanged(Object* receiver, int32_t, const MessagePayload& payload) {
  if (payload.value == kTerrainChangedDropShape) {
    static_cast<TerrainCollision*>(static_cast<Component*>(receiver))->DestroyShape();
  }
}

// One template serves each archive type, so reading and writing go through the fields in the same
// order.
template <class Archive>
void TerrainCollision::Transfer(Archive& archive) {
  CollisionComponent::Transfer(archive);
  archive.Align();
  archive.TransferReference(terrainData_, kTerrainDataField, 0, kTerrainReferenceTypeName);
  archive.Transfer(createTreeColliders_, kTreeCollidersField, kTreeCollidersMetaFlags);
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(TerrainCollision, "TerrainCollision")
ENGINE_INSTANTIATE_TRANSFERS(TerrainCollision);

// Returns early when the class is already known or the registry is finalized, so repeated calls
// are harmless. The base registers first because this registration names it as parent.
void TerrainCollision::RegisterClass() {
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdTerrainCollision) != nullptr) {
    return;
  }
  CollisionComponent::RegisterClass();
  TypeRegistration registration = MakeTypeRegistration<TerrainCollision>(
      kClassIdTerrainCollision, "TerrainCollision", &CollisionComponent::typeInfo, &typeInfo);
  registration.initializeClass = [] {
    RegisterFieldRename("TerrainCollision", kFormerTreeCollidersField, kTreeCollidersField);
    GetMessageRegistry().RegisterHandler(&typeInfo, TerrainChangedMessage, &HandleTerrainChanged, nullptr);
  };
  RegisterType(registration);
}
