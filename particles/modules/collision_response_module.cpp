/*
 * Keeps the settings of particle collision, moves them through archives, clamps them after a read,
 * and turns the referenced transforms into the frame's list of collision planes. That list lives
 * in the effect state, not in the module: BuildPlaneList allocates it in world space,
 * ConvertPlanesToSimulationSpace rewrites it in place when the system does not simulate in world
 * space, and ReleasePlaneList frees it, in that order. Some settings are also reachable by a
 * property index, and a write through the component waits for the particle update first.
 */
#include "particles/modules/collision_response_module.h"

#include <algorithm>
#include <cmath>

#include "foundation/math/matrix44.h"
#include "foundation/math/quaternion.h"
#include "foundation/math/vector_operations.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/transforms/transform.h"
#include "particles/core/particle_allocation.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_effect_manager.h"
#include "particles/core/particle_effect_state.h"
#include "particles/modules/core_settings_module.h"
#include "particles/particle_constants.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/value_transfers.h"

const char* const CollisionResponseModule::kTransferTypeName = "CollisionResponseModule";

namespace {

// These are the stored field names of the plane slots, so a changed name would no longer match
// data that is read by name.
constexpr const char* kPlaneNames[kCollisionPlaneSlots] = {"plane0", "plane1", "plane2",
                                                          "plane3", "plane4", "plane5"};
// Indices 0 to 2 are the three curve scalars, written as plain numbers in the switches below. Each
// index is also a position in kPropertyNames, so the two have to change together.
constexpr int32_t kMinSurvivalSpeedProperty = 3;
constexpr int32_t kIncludeMovingProperty = 4;
constexpr int32_t kSweepOptionProperty = 5;
constexpr int32_t kRadiusFactorProperty = 6;
constexpr int32_t kPropertyCount = 7;
constexpr const char* kPropertyNames[kPropertyCount] = {
    "collisionSpeedDamping",     "collisionNormalRestitution", "collisionAgeLossPerHit", "collisionMinSurvivalSpeed",
    "collisionIncludeMoving",    "collisionSweepOption",       "collisionRadiusFactor"};

void ClampScalar(RangeCurve& curve, float low, float high) {
  // Written so that a NaN scalar becomes the low bound.
  float s = curve.scalar;
  if (!(s >= low)) s = low;
  // Infinity ends here as the high bound. With bounds 0 and 1, a scalar of 1.5 becomes 1 and one
  // of -2 becomes 0.
  if (s > high) s = high;
  curve.SetScalar(s);
}

// The cast is unchecked and relies on this slot holding no other module type. An empty slot gives
// null, which both callers test.
CollisionResponseModule* CollisionOf(ParticleEffectComponent& component) {
  return static_cast<CollisionResponseModule*>(component.ModuleAt(kParticleSlotCollision));
}

// The plane transform of a reference: a live one, else one loaded from its file.
TransformComponent* PlaneTransformOf(GlobalObjectId id) {
  // Id 0 marks an unused slot, so it costs neither a lookup nor a file load.
  if (id == 0) return nullptr;
  Object* object = FindRegisteredObjectById(id);
  if (object == nullptr) object = LoadObjectFromFile(id);
  // The id may name an object of another type, so the type is tested before the unchecked cast
  // below.
  if (object == nullptr || !IsA(object, &TransformComponent::typeInfo)) return nullptr;
  return static_cast<TransformComponent*>(object);
}

// n and offset scaled together so that n is unit length (a zero normal stays zero).
void NormalizePlane(Float3& normal, float& offset) {
  float inverseLength = 0.0f;
  normal = NormalizeVectorSafe(normal, inverseLength);
  // Scaling both parts by one factor keeps the plane where it is and makes dot + offset a true
  // distance: normal (0, 0, 2) with offset -6 becomes (0, 0, 1) with -3, still the plane z = 3.
  offset *= inverseLength;
}

}  // namespace

CollisionResponseModule::CollisionResponseModule() : PendingParticleModule(kParticleSlotCollision) {
  // ResetDefaults leaves the random lanes alone, so they get a defined state here until SeedRandom
  // supplies the system's seed.
  random.SeedFromSystemSeed(0);
  ResetDefaults();
}

void CollisionResponseModule::ResetDefaults() {
  enabled = false;
  collisionTarget = kCollideWithPlanes;
  worldKind = kCollisionWorld3D;
  speedDamping.SetScalar(0.0f);
  normalRestitution.SetScalar(kUnitFloat);
  ageLossPerHit.SetScalar(0.0f);
  minSurvivalSpeed = 0.0f;
  maxSurvivalSpeed = kDefaultMaxSurvivalSpeed;
  sizeToRadiusFactor = kUnitFloat;
  includeMovingColliders = true;
  worldSweepOption = true;
  maxGatheredColliders = 256;
  // All 32 bits are set, so no layer is masked out.
  layerMask.bits = 0xFFFFFFFFu;
  cacheQuality = 0;
  cacheCellSize = kDefaultCacheCellSize;
  recordCollisionEvents = false;
}

void CollisionResponseModule::SeedRandom(uint32_t systemSeed) { random.SeedFromSystemSeed(systemSeed); }

// One template serves reading, writing, layout building and remapping. The order of the calls is
// the order of the fields in unnamed binary data, so moving or inserting one changes the format.
template <class Archive>
void CollisionResponseModule::Transfer(Archive& archive) {
  constexpr bool kNamed = Archive::kKind == ArchiveKind::kNamedFieldReader;
  constexpr bool kRemapper = Archive::kKind == ArchiveKind::kReferenceRemapper;
  TransferHeader(archive);
  // The remapper is only concerned with references, so the value fields are compiled out for it,
  // here and again after the planes.
  if constexpr (!kRemapper) {
    archive.Transfer(collisionTarget, "collisionTarget");
    archive.Transfer(worldKind, "worldKind");
  }
  for (int32_t i = 0; i < kCollisionPlaneSlots; ++i) archive.TransferReference(planes[i], kPlaneNames[i]);
  if constexpr (!kRemapper) {
    RangeCurve* curves[3] = {&speedDamping, &normalRestitution, &ageLossPerHit};
    const char* curveNames[3] = {"speedDamping", "normalRestitution", "ageLossPerHit"};
    // Stays false for every archive but an old named one, so all others transfer the full curves.
    bool curvesDone = false;
    if constexpr (kNamed) {
      // Version 1 stored the three as plain scalars.
      if (archive.IsStoredVersionAtMost(1)) {
        for (int32_t c = 0; c < 3; ++c) {
          float value = 0.0f;
          archive.Transfer(value, curveNames[c]);
          // A missing field keeps the curve's current scalar instead of taking the 0 that value
          // started with.
          if (archive.WasLastFieldFound()) {
            // A plain number carries no keys, so the curve has to be constant whatever mode it had
            // before.
            curves[c]->mode = kRangeCurveConstant;
            curves[c]->SetScalar(value);
          }
        }
        // Set even when none of the three fields was found, so that old data is not read a second
        // time as curves.
        curvesDone = true;
      }
    }
    if (!curvesDone) {
      for (int32_t c = 0; c < 3; ++c) archive.Transfer(*curves[c], curveNames[c]);
    }
    archive.Transfer(minSurvivalSpeed, "minSurvivalSpeed");
    archive.Transfer(maxSurvivalSpeed, "maxSurvivalSpeed");
    archive.Transfer(sizeToRadiusFactor, "sizeToRadiusFactor");
    // Has to follow the transfers of collisionTarget and worldKind, which it tests, and that of
    // sizeToRadiusFactor, which would otherwise overwrite the value set here.
    if constexpr (kNamed) {
      // Older data colliding with the 3D world had no radius factor: the particles were points.
      if (archive.IsStoredVersionAtMost(2) && collisionTarget == kCollideWithWorld && worldKind == kCollisionWorld3D) {
        sizeToRadiusFactor = kMinSizeToRadiusFactor;
      }
    }
    TransferValueField(layerMask, "layerMask", archive, kFieldCarried | kFieldBitMaskValue);
    archive.Transfer(maxGatheredColliders, "maxGatheredColliders");
    archive.Transfer(cacheQuality, "cacheQuality");
    archive.Transfer(cacheCellSize, "cacheCellSize");
    archive.Transfer(recordCollisionEvents, "recordCollisionEvents");
    archive.Transfer(includeMovingColliders, "includeMovingColliders");
    archive.Transfer(worldSweepOption, "worldSweepOption");
    // The fields just before this are bools of one byte each; the padding brings the stream back
    // to an aligned position.
    archive.Align();
  }
}
// The template body is visible only in this source file, so its versions for the archive types
// have to be instantiated here.
ENGINE_INSTANTIATE_TRANSFERS(CollisionResponseModule);

ENGINE_DEFINE_PARTICLE_MODULE_TRANSFERS(CollisionResponseModule)

void CollisionResponseModule::RemapReferences(ReferenceRemapper& remapper) {
  for (GlobalObjectId& plane : planes) remapper.RemapReference(plane);
}

void CollisionResponseModule::ValidateAfterLoad() {
  // Only the scalars are clamped; modes and keys stay as they were read.
  ClampScalar(speedDamping, 0.0f, kUnitFloat);
  ClampScalar(ageLossPerHit, 0.0f, kUnitFloat);
  ClampScalar(normalRestitution, 0.0f, kMaxRestitutionScalar);
  // The negated comparison also catches NaN, for which every ordered comparison is false.
  if (!(maxSurvivalSpeed >= 0.0f)) maxSurvivalSpeed = 0.0f;
  // Needs the maximum already corrected by the line above: a stored minimum of 5 with a maximum of
  // -1 ends as 0 and 0. A NaN minimum takes the maximum too.
  if (!(minSurvivalSpeed <= maxSurvivalSpeed)) minSurvivalSpeed = maxSurvivalSpeed;
  if (!(sizeToRadiusFactor >= kMinSizeToRadiusFactor)) sizeToRadiusFactor = kMinSizeToRadiusFactor;
  maxGatheredColliders = std::max(maxGatheredColliders, 0);
  // A cell size that is not positive would put every particle into one cell or none.
  if (!(cacheCellSize > 0.0f)) cacheCellSize = kDefaultCacheCellSize;
}

// ---- Planes --------------------------------------------------------------------------------------------

void CollisionResponseModule::BuildPlaneList(ParticleEffectState& state) const {
  // Frees a list left by an earlier build, and makes every early return below leave a null list
  // with a count of 0.
  ReleasePlaneList(state);
  if (collisionTarget != kCollideWithPlanes) return;
  // The transforms are resolved before anything is allocated, so the block is sized for the planes
  // that really exist.
  TransformComponent* transforms[kCollisionPlaneSlots];
  int32_t count = 0;
  for (GlobalObjectId id : planes) {
    // Empty and unresolved slots are skipped and the rest close up: with only slots 0 and 3 set,
    // they become entries 0 and 1. An entry's position is therefore not its slot number.
    if (TransformComponent* transform = PlaneTransformOf(id)) transforms[count++] = transform;
  }
  if (count == 0) return;
  // The memory tag has to match the one ReleasePlaneList frees with.
  void* memory = AllocateParticleMemory(sizeof(CollisionPlane) * static_cast<size_t>(count),
                                        kMemoryTagParticleTemporary, 16, __FILE__, __LINE__);
  // The state was already cleared by the release above, so after a failure the frame simply runs
  // with no planes.
  if (memory == nullptr) {
    ENGINE_ERROR("particles: no memory for %d collision planes", count);
    return;
  }
  auto* list = static_cast<CollisionPlane*>(memory);
  // The plane's normal in the transform's own space; each transform's rotation turns it into the
  // world.
  const Float3 axis{kPlaneAxis[0], kPlaneAxis[1], kPlaneAxis[2]};
  for (int32_t i = 0; i < count; ++i) {
    Float3 position;
    Quat rotation;
    transforms[i]->GetWorldPositionAndRotation(&position, &rotation);
    CollisionPlane& plane = list[i];
    plane.normal = QuaternionRotateVector(rotation, axis);
    // Chosen so that the transform's position has distance 0. With normal (0, 1, 0) and position
    // (3, 2, 5) the offset is -2, and a particle at height 5 gets a signed distance of 3.
    plane.offset = -(plane.normal.x * position.x + plane.normal.y * position.y + plane.normal.z * position.z);
    NormalizePlane(plane.normal, plane.offset);
    plane.sourceId = transforms[i]->GetObjectId();
  }
  // The state receives the list only once all entries are filled.
  state.moduleWork.collisionPlanes = list;
  state.moduleWork.collisionPlaneCount = count;
}

void CollisionResponseModule::ConvertPlanesToSimulationSpace(const CoreSettingsModule& main,
                                                             ParticleEffectState& state) const {
  // World-space systems use the planes as built. For the others this must run once per build,
  // because a second run would apply worldToLocal to planes that are already converted.
  if (collisionTarget != kCollideWithPlanes || main.particleSpace == kWorldSpace) return;
  auto* list = static_cast<CollisionPlane*>(state.moduleWork.collisionPlanes);
  for (int32_t i = 0; i < state.moduleWork.collisionPlaneCount; ++i) {
    CollisionPlane& plane = list[i];
    // The point of the plane closest to the origin, which holds only because the normal has unit
    // length: normal (0, 1, 0) with offset -2 gives (0, 2, 0).
    const Float3 onPlane{-plane.offset * plane.normal.x, -plane.offset * plane.normal.y,
                         -plane.offset * plane.normal.z};
    // The point takes the matrix's translation along while the normal below is only a direction,
    // so the two need different multiplies.
    const Float3 point = state.worldToLocal.MultiplyPoint3(onPlane);
    Float3 normal = state.worldToLocal.MultiplyVector3(plane.normal);
    const float length = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
    // A scaling matrix changes the normal's length, hence the division. If the scale squeezes it
    // to almost nothing, the z axis stands in and a division by about zero is avoided.
    normal = length > kCollisionNormalEpsilon ? Float3{normal.x / length, normal.y / length, normal.z / length}
                                     : Float3{0.0f, 0.0f, kUnitFloat};
    plane.normal = normal;
    // The old offset is a world distance, so it is derived again from the converted point. For a
    // system moved to (0, 1, 0) without rotation or scale, the point (0, 2, 0) becomes (0, 1, 0)
    // and the offset goes from -2 to -1.
    plane.offset = -(normal.x * point.x + normal.y * point.y + normal.z * point.z);
    NormalizePlane(plane.normal, plane.offset);
  }
}

void CollisionResponseModule::ReleasePlaneList(ParticleEffectState& state) {
  if (state.moduleWork.collisionPlanes != nullptr) {
    FreeParticleMemory(state.moduleWork.collisionPlanes, kMemoryTagParticleTemporary);
  }
  // Clearing the pointer lets a repeated release, or the one at the start of the next build, find
  // nothing to free.
  state.moduleWork.collisionPlanes = nullptr;
  state.moduleWork.collisionPlaneCount = 0;
}

// ---- Parameters ----------------------------------------------------------------------------------------

float CollisionResponseModule::GetParameter(int32_t index) const {
  // Curves are reached through their scalar only, switches read as 0 or 1, and an unknown index
  // reads as 0.
  switch (index) {
    case 0:
      return speedDamping.scalar;
    case 1:
      return normalRestitution.scalar;
    case 2:
      return ageLossPerHit.scalar;
    case kMinSurvivalSpeedProperty:
      return minSurvivalSpeed;
    case kIncludeMovingProperty:
      return includeMovingColliders ? kUnitFloat : 0.0f;
    case kSweepOptionProperty:
      return worldSweepOption ? kUnitFloat : 0.0f;
    case kRadiusFactorProperty:
      return sizeToRadiusFactor;
    default:
      return 0.0f;
  }
}

void CollisionResponseModule::SetParameter(int32_t index, float value) {
  switch (index) {
    case 0:
      speedDamping.SetScalar(value);
      break;
    case 1:
      normalRestitution.SetScalar(value);
      break;
    case 2:
      ageLossPerHit.SetScalar(value);
      break;
    case kMinSurvivalSpeedProperty:
      minSurvivalSpeed = value;
      break;
    case kIncludeMovingProperty:
      // Any value other than 0 switches it on, including fractions and negative numbers.
      includeMovingColliders = value != 0.0f;
      break;
    case kSweepOptionProperty:
      worldSweepOption = value != 0.0f;
      break;
    case kRadiusFactorProperty:
      sizeToRadiusFactor = value;
      break;
    default:
      break;
  }
}

void CollisionResponseModule::RegisterProperties(const void* owner, ParticlePropertyList& list) {
  for (int32_t i = 0; i < kPropertyCount; ++i) {
    const int32_t type = i == kSweepOptionProperty ? kAnimatedPropertyBool : kAnimatedPropertyFloat;
    // The loop index stored here is the one GetProperty and SetProperty take.
    list.PushBack(ParticleAnimatedProperty{owner, i, type, kPropertyNames[i]});
  }
}

float CollisionResponseModule::GetProperty(ParticleEffectComponent& component, int32_t index) {
  const CollisionResponseModule* module = CollisionOf(component);
  // A component without this module reads as 0, just like an unknown index.
  return module != nullptr ? module->GetParameter(index) : 0.0f;
}

void CollisionResponseModule::SetProperty(ParticleEffectComponent& component, int32_t index, float value) {
  CollisionResponseModule* module = CollisionOf(component);
  // Tested before the wait, so a call that cannot change anything does not stall on the update.
  if (module == nullptr || index < 0 || index >= kPropertyCount) return;
  // The write has to come after the wait, or the setting could change while an update is still
  // using it.
  WaitForParticleUpdate(true);
  module->SetParameter(index, value);
}
