/*
 * Keeps the project-wide 3D physics settings as plain fields and pushes them to the kit's scene
 * and default material when those exist. Loading only fills the fields, and ApplySceneSettings,
 * run by CompleteSetup afterwards, hands gravity, bounce threshold and default material to the
 * kit. The setters clamp, refuse or ignore bad values, and some also forward the new value at
 * once. The 32-row layer matrix is shared by the query, the change method and the transfer, and a
 * change also refilters the shapes already in the scene. Class registration ties starting and
 * stopping the kit to this class's initialization and clean-up.
 */
#include "physics/system/physics3d_system.h"

#include <cstring>
#include <new>

#include "foundation/reporting/report.h"
#include "objects/interfaces/cloth_module_interface.h"
#include "objects/core/object_table.h"
#include "objects/core/type_registry.h"
#include "objects/entities/component_messages.h"
#include "objects/interfaces/global_slots.h"
#include "physics/bodies/rigid_body_component.h"
#include "physics/materials/surface_material.h"
#include "physics/system/physics_kit.h"
#include "platform/physics_sdk/px_physics.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo Physics3DSystem::typeInfo;
const char* const kPhysics3DSystemTypeName = "Physics3DSystem";

namespace {

// Every bit set: a row with this value collides with all 32 layers.
constexpr uint32_t kAllLayers = 0xFFFFFFFFu;

// These strings are keys of the stored data. Changing one makes older data unreadable under that
// key unless the old name is added to RegisterPhysics3DSystemFieldRenames.
constexpr char kGravityField[] = "gravity";
constexpr char kDefaultMaterialField[] = "defaultMaterial";
constexpr char kBounceThresholdField[] = "bounceThreshold";
constexpr char kSleepThresholdField[] = "sleepThreshold";
constexpr char kContactOffsetField[] = "defaultContactOffset";
constexpr char kSolverIterationsField[] = "solverIterations";
constexpr char kSolverVelocityIterationsField[] = "solverVelocityIterations";
constexpr char kBackFacesField[] = "queriesHitBackfaces";
constexpr char kHitTriggersField[] = "queriesHitTriggers";
constexpr char kHitTriggersFieldVersion1[] = "raycastsHitTriggers";
constexpr char kAdaptiveForceField[] = "enableAdaptiveForce";
constexpr char kPersistentManifoldField[] = "enablePersistentManifold";
constexpr char kLayerMasksField[] = "layerCollisionMatrix";
constexpr char kSurfaceMaterialReferenceType[] = "Ref<SurfaceMaterial>";

// Shared by the setters and the loading path, so an out-of-range count is pulled to the nearest
// limit whichever way it arrives.
int32_t ClampIterations(int32_t count) {
  if (count < kMinimumSolverIterations) return kMinimumSolverIterations;
  if (count > kMaximumSolverIterations) return kMaximumSolverIterations;
  return count;
}

// Guards the shifts by a layer number further down: shifting a 32-bit value by a negative count or
// by 32 or more is undefined.
bool IsValidLayer(int32_t layer) { return layer >= 0 && layer <= kHighestPhysicsLayer; }

// The stored values, read into a copy so that a damaged record changes nothing.
struct StoredPhysicsSettings {
  // Transfer fills this struct by position, so the field order must match its initializer list.
  // Swapping two neighbouring floats here would still compile and silently exchange their values.
  Float3 gravity;
  GlobalObjectId defaultSurfaceMaterial;
  float bounceThreshold;
  float sleepThreshold;
  float defaultContactOffset;
  int32_t solverIterationCount;
  int32_t solverVelocityIterationCount;
  bool raycastsHitBackFaces;
  bool queriesHitTriggers;
  bool adaptiveForce;
  bool persistentContactManifold;
};

// The one field list for reading and writing, so both directions keep the same order, names and
// types. A new setting has to be added here, in StoredPhysicsSettings and in both branches of
// Transfer.
template <class Archive>
void TransferStoredFields(Archive& archive, Float3& gravity, GlobalObjectId& material, float& bounce, float& sleep,
                          float& contactOffset, int32_t& iterations, int32_t& velocityIterations, bool& backFaces,
                          bool& hitTriggers, bool& adaptiveForce, bool& persistentManifold,
                          DynamicArray<uint32_t>& masks) {
  // Passes the vector as three consecutive floats starting at x, which relies on x, y and z lying
  // next to each other.
  TransferFloatWords(&gravity.x, 3, kGravityField, kTypeNameFloat3, archive);
  archive.TransferReference(material, kDefaultMaterialField, 0, kSurfaceMaterialReferenceType);
  archive.Transfer(bounce, kBounceThresholdField);
  archive.Transfer(sleep, kSleepThresholdField);
  archive.Transfer(contactOffset, kContactOffsetField);
  archive.Transfer(iterations, kSolverIterationsField);
  archive.Transfer(velocityIterations, kSolverVelocityIterationsField);
  archive.Transfer(backFaces, kBackFacesField, kFieldBool);
  // Only the named-field reader asks for the stored version: version 1 data keeps this flag under
  // raycastsHitTriggers, later data under queriesHitTriggers. Writers use the new name.
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    archive.Transfer(hitTriggers, archive.IsStoredVersion(1) ? kHitTriggersFieldVersion1 : kHitTriggersField, kFieldBool);
  } else {
    archive.Transfer(hitTriggers, kHitTriggersField, kFieldBool);
  }
  archive.Transfer(adaptiveForce, kAdaptiveForceField, kFieldBool);
  archive.Transfer(persistentManifold, kPersistentManifoldField, kFieldBool);
  // The single-byte flags end here, so the position is aligned again before the array that
  // follows. Readers and writers must both do this at the same place.
  archive.Align();
  TransferArrayField(masks, kLayerMasksField, archive);
}

}  // namespace

// Maps old stored names to the current keys. The velocity count has had two older names, so both
// lead to the same key.
void RegisterPhysics3DSystemFieldRenames() {
  RegisterFieldRename(kPhysics3DSystemTypeName, "bounceVelocityThreshold", kBounceThresholdField);
  RegisterFieldRename(kPhysics3DSystemTypeName, "solverIterationCount", kSolverIterationsField);
  RegisterFieldRename(kPhysics3DSystemTypeName, "solverVelocityIterationCount", kSolverVelocityIterationsField);
  RegisterFieldRename(kPhysics3DSystemTypeName, "velocityIterations", kSolverVelocityIterationsField);
}

// The defaults come first because ApplyDefaultMaterial reads the material id they set. Without the
// kit the object still holds valid settings, but has no event callback, no collider class list and
// no active interpolation.
Physics3DSystem::Physics3DSystem(MemoryTag memoryTag, int32_t creationMode) : GlobalManager(memoryTag, creationMode) {
  // The memory tags are set before anything below can reserve storage in these arrays.
  colliderClassIndices.tag = memoryTag;
  layerCollisionMasks.tag = kMemoryTagPhysics;
  SetDefaults();
  MakeDefaultLayerMasks();
  interpolationActive = false;
  if (GetPhysicsSdk() != nullptr) {
    ApplyDefaultMaterial();
    AttachSimulationEventCallback();
    CollectColliderClassIndices();
    interpolationActive = true;
  }
}

Physics3DSystem::~Physics3DSystem() {
  layerCollisionMasks.FreeStorage();
  colliderClassIndices.FreeStorage();
}

// Sets fields only and calls nothing in the kit, so it also works while the kit is not running.
void Physics3DSystem::SetDefaults() {
  gravity = Float3{0.0f, kDefaultGravityY, 0.0f};
  sleepThreshold = kDefaultSleepThreshold;
  defaultContactOffset = kDefaultContactOffset;
  bounceThreshold = kDefaultBounceThreshold;
  queriesHitTriggers = true;
  adaptiveForce = false;
  transformMessagesEnabled = true;
  defaultSurfaceMaterial = 0;
  resolvedDefaultSurfaceMaterial = nullptr;
  solverIterationCount = kDefaultPositionIterations;
  solverVelocityIterationCount = kDefaultVelocityIterations;
  persistentContactManifold = true;
  raycastsHitBackFaces = false;
}

// Brings the matrix to exactly 32 rows without touching rows already there. With 8 stored rows,
// rows 8 to 31 are set to all layers; with 40, the size is cut to 32. If memory runs out it
// returns false and the size stays as it was.
bool Physics3DSystem::MakeDefaultLayerMasks() {
  const size_t old = layerCollisionMasks.size;
  if (old >= static_cast<size_t>(kPhysicsLayerCount)) {
    layerCollisionMasks.size = kPhysicsLayerCount;
    return true;
  }
  if (!layerCollisionMasks.ReserveElements(kPhysicsLayerCount)) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the physics layer collision matrix");
    return false;
  }
  for (size_t i = old; i < static_cast<size_t>(kPhysicsLayerCount); ++i) layerCollisionMasks.data[i] = kAllLayers;
  layerCollisionMasks.size = kPhysicsLayerCount;
  return true;
}

// Lists the type-tree indices of the collider base class and all classes derived from it, which
// form one contiguous range. With a first index of 40 and a count of 5 the list is 40 to 44. On a
// missing registry, an empty range or failed memory the list stays empty, and
// SetTransformMessagesEnabled then switches no class.
void Physics3DSystem::CollectColliderClassIndices() {
  colliderClassIndices.size = 0;
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr) return;
  const ClassRange range = registry->GetClassRange(kClassIdCollisionComponent);
  if (range.subtreeCount <= 0) return;
  if (!colliderClassIndices.ReserveElements(static_cast<size_t>(range.subtreeCount))) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the collider class list");
    return;
  }
  for (int32_t i = 0; i < range.subtreeCount; ++i) {
    colliderClassIndices.data[i] = static_cast<int32_t>(range.firstTreeIndex) + i;
  }
  colliderClassIndices.size = static_cast<size_t>(range.subtreeCount);
}

// Replaces whatever callback the scene had with this object. CleanupBeforeDestroy must take it off
// again, or the scene would call into a destroyed system.
void Physics3DSystem::AttachSimulationEventCallback() {
  PxScene* scene = GetPhysicsScene();
  if (scene == nullptr) return;
  scene->setSimulationEventCallback(nullptr);
  scene->setSimulationEventCallback(this, 0);
}

void Physics3DSystem::ApplySceneSettings() {
  PxScene* scene = GetPhysicsScene();
  if (GetPhysicsSdk() == nullptr || scene == nullptr) return;
  scene->setGravity(PxVec3(gravity.x, gravity.y, gravity.z));
  scene->setBounceThresholdVelocity(bounceThreshold);
  // The kit's default material is shared, so at this point only the system registered in the
  // global slot may write it; another instance leaves it alone.
  if (GetGlobalSlot(kSlotPhysics3DSystem) == this) ApplyDefaultMaterial();
}

void Physics3DSystem::ApplyDefaultMaterial() {
  // The named surface material drives the kit's default material; without one it takes the
  // default friction.
  SurfaceMaterial* surface = FindSurfaceMaterial(defaultSurfaceMaterial);
  // Remembered even when the kit's material is missing, and reset to null when the id finds no
  // surface material.
  resolvedDefaultSurfaceMaterial = surface;
  PxMaterial* material = GetPhysicsDefaultMaterial();
  if (material == nullptr) return;
  if (surface != nullptr) {
    surface->ApplyToKitDefault();
    return;
  }
  material->setDynamicFriction(kDefaultSurfaceFriction);
  material->setStaticFriction(kDefaultSurfaceFriction);
  material->setRestitution(0.0f);
}

// Changes the fields but not the scene: the kit sees the restored gravity and bounce threshold
// only after ApplySceneSettings. Recorded collision pairs are dropped too. Without the kit only
// the base class part runs.
void Physics3DSystem::ResetToDefaults() {
  GlobalManager::ResetToDefaults();
  if (GetPhysicsSdk() == nullptr) return;
  gravity = Float3{0.0f, kDefaultGravityY, 0.0f};
  bounceThreshold = kDefaultBounceThreshold;
  MakeDefaultLayerMasks();
  solverIterationCount = kDefaultPositionIterations;
  solverVelocityIterationCount = kDefaultVelocityIterations;
  events.persistPairs.Clear();
  events.plainPairs.Clear();
}

// The list nodes sit inside the bodies and warnings, which can outlive this object, so they are
// unlinked before the list heads go away. The base class clean-up comes last.
void Physics3DSystem::CleanupBeforeDestroy() {
  interpolatedBodies.UnlinkAll();
  for (PhysicsList& bucket : depthBuckets) bucket.UnlinkAll();
  pendingWarnings.UnlinkAll();
  // The callback is removed only if it is still this object; one installed since by another system
  // stays in place.
  if (PxScene* scene = GetPhysicsScene(); scene != nullptr && scene->getSimulationEventCallback() == this) {
    scene->setSimulationEventCallback(nullptr);
  }
  // After this GetPhysics3DSystem returns null instead of a pointer to a dying object.
  ClearGlobalSlotsHolding(this);
  GlobalManager::CleanupBeforeDestroy();
}

void Physics3DSystem::SetGravity(const Float3& value) {
  // An exact comparison: setting the same gravity again returns here and does not wake every body.
  if (value.x == gravity.x && value.y == gravity.y && value.z == gravity.z) return;
  gravity = value;
  // Cloth is told before the scene check, so it follows the change even when no scene exists.
  if (ClothModuleInterface* cloth = GetClothModuleInterface()) cloth->SetGravity(value);
  PxScene* scene = GetPhysicsScene();
  if (scene == nullptr) return;
  scene->setGravity(PxVec3(value.x, value.y, value.z));
  // A sleeping body is not simulated and would ignore the new gravity until something touched it.
  // The depth buckets are used as the list of bodies; those without an actor and kinematic ones,
  // which gravity does not move, are skipped.
  for (PhysicsList& bucket : depthBuckets) {
    bucket.ForEach([](PhysicsListNode& node) {
      RigidBodyComponent* body = node.Owner<RigidBodyComponent>();
      if (body->GetActor() != nullptr && !body->IsKinematic()) body->GetActor()->wakeUp();
    });
  }
}

void Physics3DSystem::SetBounceVelocityThreshold(float value) {
  if (GetPhysicsSdk() == nullptr || value == bounceThreshold) return;
  bounceThreshold = value;
  if (PxScene* scene = GetPhysicsScene()) scene->setBounceThresholdVelocity(value);
}

// Only stores the value; no existing body is changed here.
void Physics3DSystem::SetSleepThreshold(float value) {
  if (GetPhysicsSdk() != nullptr) sleepThreshold = value;
}

void Physics3DSystem::SetNewColliderContactOffset(float value) {
  if (GetPhysicsSdk() == nullptr) return;
  // Written as a negated comparison so that NaN is refused along with 0 and negative values.
  if (!(value > 0.0f)) {
    ENGINE_REPORT(kReportError, "The default contact offset must be greater than 0 (was %g); it stays %g",
                  static_cast<double>(value), static_cast<double>(defaultContactOffset));
    return;
  }
  defaultContactOffset = value;
}

void Physics3DSystem::SetDefaultPositionIterations(int32_t count) {
  if (GetPhysicsSdk() != nullptr) solverIterationCount = ClampIterations(count);
}

void Physics3DSystem::SetDefaultVelocityIterations(int32_t count) {
  if (GetPhysicsSdk() != nullptr) solverVelocityIterationCount = ClampIterations(count);
}

// Reads only row a, which is enough because SetLayerCollisionIgnored always writes both rows. A
// set bit means the layers collide: if row 3 is 0xFFFFFFDF, bit 5 is clear and layers 3 and 5
// ignore each other.
bool Physics3DSystem::IsLayerCollisionIgnored(int32_t a, int32_t b) const {
  if (!IsValidLayer(a) || !IsValidLayer(b)) {
    ENGINE_REPORT(kReportError, "Physics layers run from 0 to %d (asked for %d and %d)", kHighestPhysicsLayer,
                  static_cast<int>(a), static_cast<int>(b));
    return false;
  }
  // A stored matrix may be shorter than 32 entries: missing layers collide with all.
  if (static_cast<size_t>(a) >= layerCollisionMasks.size) return false;
  return (layerCollisionMasks.data[a] & (1u << b)) == 0;
}

// A return of 0 can mean a refused layer, no change, no scene, failed memory or simply no matching
// shape, so it is not an error code. The matrix may already have changed when 0 comes back.
uint32_t Physics3DSystem::SetLayerCollisionIgnored(int32_t a, int32_t b, bool ignore) {
  if (!IsValidLayer(a) || !IsValidLayer(b)) {
    ENGINE_REPORT(kReportError, "Physics layers run from 0 to %d (asked for %d and %d)", kHighestPhysicsLayer,
                  static_cast<int>(a), static_cast<int>(b));
    return 0;
  }
  if (IsLayerCollisionIgnored(a, b) == ignore) return 0;
  // A loaded matrix can have fewer rows than a or b needs, so it is extended to 32 before either
  // row is written.
  if (!MakeDefaultLayerMasks()) return 0;
  if (ignore) {
    // Both rows change together to keep the matrix symmetric. For layers 3 and 5, row 3 loses bit
    // 5 and row 5 loses bit 3; for a equal to b the same bit is cleared twice.
    layerCollisionMasks.data[a] &= ~(1u << b);
    layerCollisionMasks.data[b] &= ~(1u << a);
  } else {
    layerCollisionMasks.data[a] |= 1u << b;
    layerCollisionMasks.data[b] |= 1u << a;
  }
  PxScene* scene = GetPhysicsScene();
  if (scene == nullptr) return 0;
  // Only dynamic actors are visited: pairs of two statics are never made.
  const uint32_t actorCount = scene->getNbActors(PxActorTypeFlag::eRIGID_DYNAMIC);
  if (actorCount == 0) return 0;
  const size_t actorBytes = actorCount * sizeof(PxRigidActor*);
  PxRigidActor* stackActors[kStackListBytes / sizeof(PxRigidActor*)];
  PxRigidActor** actors = stackActors;
  // Small scenes use the stack array and larger ones a temporary allocation. A list of exactly
  // kStackListBytes already goes to the heap.
  if (actorBytes >= kStackListBytes) {
    actors = static_cast<PxRigidActor**>(AllocateTagged(actorBytes, 16, kMemoryTagThreadTemp, 1, __FILE__, __LINE__));
    if (actors == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "No memory to refilter the shapes of layers %d and %d", static_cast<int>(a),
                    static_cast<int>(b));
      return 0;
    }
  }
  const uint32_t written = scene->getActors(PxActorTypeFlag::eRIGID_DYNAMIC, actors, actorCount);
  uint32_t refiltered = 0;
  // Shapes are fetched in groups of 8, so any number fits the small array: 19 shapes arrive as 8,
  // 8 and 3.
  constexpr uint32_t kShapeBatch = 8;
  PxShape* shapes[kShapeBatch];
  for (uint32_t i = 0; i < written; ++i) {
    const uint32_t shapeCount = actors[i]->getNbShapes();
    for (uint32_t start = 0; start < shapeCount; start += kShapeBatch) {
      const uint32_t got = actors[i]->getShapes(shapes, kShapeBatch, start);
      for (uint32_t s = 0; s < got; ++s) {
        const PxFilterData data = shapes[s]->getSimulationFilterData();
        // The low byte of word0 holds the shape's layer; the other bits are not compared.
        const int32_t layer = static_cast<int32_t>(data.word0 & 0xFF);
        if (layer != a && layer != b) continue;
        // The data goes back unchanged. The call itself matters, because it makes the kit filter
        // the shape's pairs again under the new matrix.
        shapes[s]->setSimulationFilterData(data);
        ++refiltered;
      }
    }
  }
  if (actors != stackActors) FreeTagged(actors, kMemoryTagThreadTemp);
  return refiltered;
}

// The switch works per class, so it affects all colliders at once. Code that turns messages off
// has to turn them on again, or colliders stop handling transform changes.
void Physics3DSystem::SetTransformMessagesEnabled(bool enabled) {
  MessageRegistry& registry = GetMessageRegistry();
  for (int32_t classIndex : colliderClassIndices) {
    registry.SetHandled(TransformChangedMessage.messageId, static_cast<uint32_t>(classIndex), enabled);
  }
  transformMessagesEnabled = enabled;
}

// Negative depths go to bucket 0. With 64 buckets, depth 62 gets its own bucket, while 63 and
// anything deeper are reported and share bucket 63, where parents and children are no longer
// separated.
void Physics3DSystem::PlaceBodyInDepthBucket(int32_t depth, RigidBodyComponent& body) {
  int32_t bucket = depth < 0 ? 0 : depth;
  if (bucket >= kDepthBucketCount - 1) {
    ENGINE_REPORT(kReportError, "A rigid body %d levels deep shares the last depth bucket; its pose may be written "
                  "before its ancestors'", static_cast<int>(depth));
    bucket = kDepthBucketCount - 1;
  }
  depthBuckets[bucket].Append(body.bucketNode);
}


// Writing passes the live fields straight to the archive. Reading works on a copy and assigns it
// only once the whole record has been read without failure.
template <class Archive>
void Physics3DSystem::Transfer(Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  if constexpr (!IsReadingArchiveKind(kKind)) {
    TransferStoredFields(archive, gravity, defaultSurfaceMaterial, bounceThreshold, sleepThreshold,
                         defaultContactOffset, solverIterationCount, solverVelocityIterationCount,
                         raycastsHitBackFaces, queriesHitTriggers, adaptiveForce, persistentContactManifold,
                         layerCollisionMasks);
  } else {
    // The copy starts from the current values, so a field the archive leaves untouched keeps its
    // present setting.
    StoredPhysicsSettings s{gravity,
                            defaultSurfaceMaterial,
                            bounceThreshold,
                            sleepThreshold,
                            defaultContactOffset,
                            solverIterationCount,
                            solverVelocityIterationCount,
                            raycastsHitBackFaces,
                            queriesHitTriggers,
                            adaptiveForce,
                            persistentContactManifold};
    DynamicArray<uint32_t> masks;
    masks.tag = kMemoryTagPhysics;
    if (!masks.ReserveElements(layerCollisionMasks.size > 0 ? layerCollisionMasks.size : 1)) {
      ENGINE_REPORT(kReportMemoryError, "No memory to read the physics settings");
      return;
    }
    // An empty matrix may have no storage, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (layerCollisionMasks.size > 0) {
      std::memcpy(masks.data, layerCollisionMasks.data, layerCollisionMasks.size * sizeof(uint32_t));
    }
    masks.size = layerCollisionMasks.size;
    TransferStoredFields(archive, s.gravity, s.defaultSurfaceMaterial, s.bounceThreshold, s.sleepThreshold,
                         s.defaultContactOffset, s.solverIterationCount, s.solverVelocityIterationCount,
                         s.raycastsHitBackFaces, s.queriesHitTriggers, s.adaptiveForce, s.persistentContactManifold,
                         masks);
    // Tested once after the last field, before any member is assigned. The temporary row array is
    // freed by hand on this path.
    if (archive.reader.HasFailed()) {
      ENGINE_REPORT(kReportError, "The stored physics settings are cut short or damaged; the settings stay as they were");
      masks.FreeStorage();
      return;
    }
    gravity = s.gravity;
    defaultSurfaceMaterial = s.defaultSurfaceMaterial;
    bounceThreshold = s.bounceThreshold;
    // These four follow their setters: they are taken only while the kit runs, with the same
    // clamping and the same refusal of offsets that are not above 0. A bad offset is reported but
    // does not reject the rest of the record.
    if (GetPhysicsSdk() != nullptr) {
      sleepThreshold = s.sleepThreshold;
      if (s.defaultContactOffset > 0.0f) {
        defaultContactOffset = s.defaultContactOffset;
      } else {
        ENGINE_REPORT(kReportError, "A stored default contact offset of %g is refused; it stays %g",
                      static_cast<double>(s.defaultContactOffset), static_cast<double>(defaultContactOffset));
      }
      solverIterationCount = ClampIterations(s.solverIterationCount);
      solverVelocityIterationCount = ClampIterations(s.solverVelocityIterationCount);
    }
    raycastsHitBackFaces = s.raycastsHitBackFaces;
    queriesHitTriggers = s.queriesHitTriggers;
    adaptiveForce = s.adaptiveForce;
    persistentContactManifold = s.persistentContactManifold;
    // The old rows are released before the field takes over the new array. The stored row count is
    // kept as it is, so the matrix can be shorter than 32 rows until SetLayerCollisionIgnored
    // extends it.
    layerCollisionMasks.FreeStorage();
    layerCollisionMasks = masks;
  }
}

// Transfer is a template defined in this source file, so its versions for the archive types have
// to be instantiated here, below the definition.
ENGINE_DEFINE_TRANSFER_OPERATIONS(Physics3DSystem, kPhysics3DSystemTypeName)
ENGINE_INSTANTIATE_TRANSFERS(Physics3DSystem);

// The slot stores a plain Object, so the type is checked before the cast. Callers must handle
// null, which also covers a slot holding some other class.
Physics3DSystem* GetPhysics3DSystem() {
  Object* object = GetGlobalSlot(kSlotPhysics3DSystem);
  return object != nullptr && IsA(object, &Physics3DSystem::typeInfo) ? static_cast<Physics3DSystem*>(object) : nullptr;
}

// Calling it again does nothing, since an id that is already known is skipped. It must run before
// the registry is finalized, or the class is silently not registered.
void RegisterPhysics3DSystemClass() {
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdPhysics3DSystem) != nullptr) {
    return;
  }
  TypeRegistration registration = MakeTypeRegistration<Physics3DSystem>(kClassIdPhysics3DSystem, kPhysics3DSystemTypeName,
                                                                        &GlobalManager::typeInfo, &Physics3DSystem::typeInfo);
  // Ties the kit's lifetime to the class and not to an instance, which is why the constructor has
  // to check whether the kit is there.
  registration.initializeClass = &StartPhysics;
  registration.cleanupClass = &StopPhysics;
  RegisterType(registration);
}
