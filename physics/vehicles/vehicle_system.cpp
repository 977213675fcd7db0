/*
 * Keeps the registered vehicles in arrays that are handed to the kit as they are, and moves them
 * all once per Update. A vehicle comes in through AddVehicle and leaves through RemoveVehicle,
 * which fills the gap with the last one; both mark the index whose filter tags no longer fit.
 * Update first rewrites those tags, then makes room for the wheel rays, casts them and steps the
 * vehicles. The ray filter compares the tags, so a ray ignores the shapes of its own vehicle. All
 * functions share gState, and the raycast batch needs a physics scene.
 */
#include "physics/vehicles/vehicle_system.h"

#include <cmath>
#include <new>

#include "foundation/containers/dynamic_array.h"
#include "foundation/reporting/report.h"
#include "objects/core/bit_array.h"
#include "physics/bodies/rigid_body_component.h"
#include "physics/colliders/collision_component.h"
#include "physics/system/physics3d_system.h"
#include "physics/system/physics_constants.h"
#include "physics/system/physics_filter_shader.h"
#include "physics/system/physics_kit.h"
#include "physics/vehicles/grip_curve_tire_model.h"
#include "physics/vehicles/wheel_component.h"
#include "platform/physics_sdk/px_actor.h"
#include "platform/physics_sdk/px_query.h"
#include "platform/physics_sdk/px_scene.h"
#include "platform/physics_sdk/px_vehicle.h"

namespace {

constexpr uint32_t kLayerByte = 0xFF;
constexpr uint32_t kShapeBatch = 8;
constexpr uint32_t kMaxWheelsForMasses = 64;

// The arrays vehicles and results run in parallel: entry i of both belongs to the same vehicle,
// and the kit gets both with a single count. Whatever adds, moves or removes an entry has to do so
// in both.
struct VehicleState {
  DynamicArray<PxVehicleNoDrive*> vehicles;
  DynamicArray<PxVehicleWheelQueryResult> results;
  DynamicArray<int32_t> dirty;
  BitArray dirtyBits{kMemoryTagPhysics};
  // Sum of the wheel counts, each rounded up to a multiple of 4, so it is itself a multiple of 4;
  // Update compares it with the ray capacity.
  uint32_t totalWheels = 0;
  PxRaycastQueryResult* raycasts = nullptr;
  uint32_t capacity = 0;
  PxBatchQuery* batch = nullptr;
  PxVehicleDrivableSurfaceToTireFrictionPairs* friction = nullptr;
  VehicleState() {
    vehicles.tag = kMemoryTagPhysics;
    results.tag = kMemoryTagPhysics;
    dirty.tag = kMemoryTagPhysics;
  }
};

VehicleState gState;

// Rounds down to a multiple of 4. To round up, the caller adds 3 first: 6 gives 4, but 6 + 3 = 9
// gives 8.
uint32_t RoundedToBlock(uint32_t count) { return count & ~3u; }

// The batch query writes into the raycast buffer, so it is released before the buffer is freed.
// Capacity 0 makes the next Update with registered wheels build a new pair.
void FreeRaycastBuffer() {
  if (gState.batch != nullptr) gState.batch->release();
  gState.batch = nullptr;
  FreeTagged(gState.raycasts, kMemoryTagPhysics);
  gState.raycasts = nullptr;
  gState.capacity = 0;
}

// Overwrites the pointers in gState, so FreeRaycastBuffer has to run first. The state is written
// only once both the buffer and the batch exist; after a failure it stays empty and a later Update
// tries again.
bool MakeRaycastBuffer(uint32_t capacity) {
  PxScene* scene = GetPhysicsScene();
  if (scene == nullptr) return false;
  auto* raycasts = static_cast<PxRaycastQueryResult*>(
      AllocateTagged(sizeof(PxRaycastQueryResult) * capacity, 16, kMemoryTagPhysics, 0, __FILE__, __LINE__));
  if (raycasts == nullptr) {
    ENGINE_ERROR("Out of memory: no room for %u wheel rays", static_cast<unsigned>(capacity));
    return false;
  }
  // The memory comes raw from the allocator, so every result is constructed in place before the
  // kit gets it.
  for (uint32_t i = 0; i < capacity; ++i) new (&raycasts[i]) PxRaycastQueryResult();
  PxBatchQueryDesc description(capacity);
  description.raycastResults = raycasts;
  description.preFilterShader = &SuspensionRaycastFilter;
  PxBatchQuery* batch = PxBatchQuery::Create(*scene, description);
  if (batch == nullptr) {
    FreeTagged(raycasts, kMemoryTagPhysics);
    return false;
  }
  gState.raycasts = raycasts;
  gState.batch = batch;
  gState.capacity = capacity;
  return true;
}

// Writes the tag for this index into all shapes of the actor and into the rays of all wheels. Both
// sides must carry the same tag, or the rays would hit their own vehicle.
void Retag(int32_t index) {
  PxVehicleNoDrive* vehicle = gState.vehicles[static_cast<size_t>(index)];
  PxRigidDynamic* actor = vehicle->getRigidDynamicActor();
  if (actor != nullptr) {
    PxShape* shapes[kShapeBatch];
    const uint32_t count = actor->getNbShapes();
    // Shapes are read in batches of 8 to keep the array on the stack: with 10 shapes the second
    // round starts at 8 and gets 2.
    for (uint32_t start = 0; start < count; start += kShapeBatch) {
      const uint32_t got = actor->getShapes(shapes, kShapeBatch, start);
      for (uint32_t i = 0; i < got; ++i) {
        PxFilterData data = shapes[i]->getQueryFilterData();
        // Only the tag bits are replaced; the lower bits of word 2 are kept, because other
        // settings live there.
        data.word2 = WithVehicleTag(data.word2, index);
        shapes[i]->setQueryFilterData(data);
      }
    }
  }
  PxVehicleWheelsSimData& sim = vehicle->wheelsSimData;
  for (uint32_t w = 0; w < sim.getNbWheels(); ++w) {
    PxFilterData data = sim.getSceneQueryFilterData(w);
    data.word2 = WithVehicleTag(data.word2, index);
    sim.setSceneQueryFilterData(w, data);
  }
}

}  // namespace

// Here q is the data of the wheel's ray and o that of the shape it meets. Each test can reject the
// shape; one that passes them all blocks the ray.
uint32_t SuspensionRaycastFilter(PxFilterData q, PxFilterData o, const void*, uint32_t, uint32_t&) {
  // Tag 0 means no vehicle. That is why tags are index + 1: the vehicle at index 0 carries tag 1
  // and is still told apart from untagged shapes.
  const uint32_t ownTag = q.word2 >> kVehicleTagShift;
  if (ownTag != 0 && ownTag == (o.word2 >> kVehicleTagShift)) return PxQueryHitType::eNONE;
  // A wheel that gives up its slot resets the ray's filter data to zeros, while an attached wheel
  // puts its handle in word 1. An all-zero ray therefore hits nothing.
  if (q.word1 == 0 && q.word3 == 0) return PxQueryHitType::eNONE;
  // A shape whose handle finds no collider skips just the trigger test and still goes through the
  // ones below.
  if (const CollisionComponent* other = FindColliderByHandle(o.word1)) {
    if (other->SupportsTrigger() && other->GetTriggerFlag()) return PxQueryHitType::eNONE;
  }
  const Physics3DSystem* system = GetPhysics3DSystem();
  if (system != nullptr &&
      system->IsLayerCollisionIgnored(static_cast<int32_t>(q.word0 & kLayerByte), static_cast<int32_t>(o.word0 & kLayerByte))) {
    return PxQueryHitType::eNONE;
  }
  if (IsColliderPairExcluded(q.word1, o.word1)) return PxQueryHitType::eNONE;
  // The OR makes the bit count when either side has it set.
  if (((q.word2 | o.word2) & kCollisionsOffBit) != 0) return PxQueryHitType::eNONE;
  return PxQueryHitType::eBLOCK;
}

void VehicleSystem::InitSdk() {
  if (PxPhysics* physics = GetPhysicsSdk()) PxInitVehicleSDK(*physics);
}

// Drops the vehicle pointers without freeing the vehicles, so DestroyResources has to come first
// while any are registered.
void VehicleSystem::Shutdown() {
  gState.vehicles.FreeStorage();
  gState.results.FreeStorage();
  gState.dirty.FreeStorage();
  gState.vehicles.size = gState.vehicles.capacity = 0;
  gState.results.size = gState.results.capacity = 0;
  gState.dirty.size = gState.dirty.capacity = 0;
  gState.dirtyBits.Resize(0, false);
  PxCloseVehicleSDK();
}

// May run again without a DestroyResources in between: the old ray buffer is released before a new
// one is made, and an existing friction table is kept and set up anew.
void VehicleSystem::CreateResources() {
  gState.vehicles.ReserveElements(kVehicleReservedCount);
  gState.results.ReserveElements(kVehicleReservedCount);
  gState.dirty.ReserveElements(kVehicleReservedCount);
  gState.dirtyBits.Resize(kVehicleReservedCount, false);
  gState.totalWheels = 0;
  FreeRaycastBuffer();
  MakeRaycastBuffer(kVehicleRaycastInitialCapacity);
  if (gState.friction == nullptr) gState.friction = PxVehicleDrivableSurfaceToTireFrictionPairs::allocate(1, 1);
  if (gState.friction != nullptr) {
    // One tire type on one surface is enough: the kit's update takes a friction table, but
    // GripCurveTireModel ignores the friction passed to it and works from the curves alone.
    const PxMaterial* materials[1] = {nullptr};
    const uint32_t types[1] = {0};
    gState.friction->setup(1, 1, materials, types);
  }
}

// Frees the registered vehicles but keeps the storage of the arrays for a later CreateResources;
// Shutdown gives that back.
void VehicleSystem::DestroyResources() {
  FreeRaycastBuffer();
  if (gState.friction != nullptr) gState.friction->release();
  gState.friction = nullptr;
  for (PxVehicleNoDrive* vehicle : gState.vehicles) vehicle->free();
  gState.vehicles.size = 0;
  gState.results.size = 0;
  gState.dirty.size = 0;
  gState.dirtyBits.Resize(0, false);
  gState.totalWheels = 0;
}

// On -1 neither array has changed and the caller still owns the vehicle and its results. The
// results are referred to, not copied, so they must live until RemoveVehicle.
int32_t VehicleSystem::AddVehicle(PxVehicleNoDrive* vehicle, uint32_t wheelCount, PxWheelQueryResult* results) {
  if (gState.vehicles.PushBack(vehicle) == nullptr) {
    ENGINE_ERROR("Out of memory: the vehicle is not added");
    return -1;
  }
  if (gState.results.PushBack(PxVehicleWheelQueryResult{results, wheelCount}) == nullptr) {
    // Takes the vehicle out again so that both arrays keep the same length.
    --gState.vehicles.size;
    ENGINE_ERROR("Out of memory: the vehicle is not added");
    return -1;
  }
  // Adding 3 before rounding gives the vehicle whole blocks: a total of 4 and 5 new wheels make
  // 12, and 12 stays 12.
  gState.totalWheels = RoundedToBlock(gState.totalWheels + wheelCount + 3);
  const int32_t index = static_cast<int32_t>(gState.vehicles.size - 1);
  MarkVehicleDirty(index);
  return index;
}

// Takes the vehicle out of the arrays but does not free it or its results; the caller does that
// afterwards.
void VehicleSystem::RemoveVehicle(PxVehicleNoDrive* vehicle, int32_t index) {
  // An index that does not belong to this vehicle, such as an outdated one, changes nothing.
  if (index < 0 || static_cast<size_t>(index) >= gState.vehicles.size || gState.vehicles[static_cast<size_t>(index)] != vehicle) {
    return;
  }
  const uint32_t wheels = gState.results[static_cast<size_t>(index)].nbWheelQueryResults;
  // The total is a multiple of 4, so rounding down after the subtraction removes whole blocks and
  // mirrors AddVehicle: 12 - 5 = 7 becomes 4.
  gState.totalWheels = RoundedToBlock(gState.totalWheels > wheels ? gState.totalWheels - wheels : 0);
  const size_t last = gState.vehicles.size - 1;
  if (static_cast<size_t>(index) != last) {
    PxVehicleNoDrive* moved = gState.vehicles[last];
    gState.vehicles[static_cast<size_t>(index)] = moved;
    gState.results[static_cast<size_t>(index)] = gState.results[last];
    // The last vehicle now has a new index. Its tags still carry the old one until the next
    // Update, and its rigid body has to learn the index at once, since later calls look it up
    // there.
    MarkVehicleDirty(index);
    PxRigidDynamic* actor = moved->getRigidDynamicActor();
    if (actor != nullptr && actor->userData != nullptr) {
      static_cast<RigidBodyComponent*>(actor->userData)->SetVehicleIndex(index);
    }
  }
  // The removed place may still stand in the dirty list. With its bit cleared Update skips that
  // entry, and a new vehicle at the same index can be marked again.
  if (last < gState.dirtyBits.bitCount) BitArray::AssignBit(gState.dirtyBits[static_cast<uint32_t>(last)], false);
  gState.vehicles.size = last;
  gState.results.size = last;
}

void VehicleSystem::MarkVehicleDirty(int32_t index) {
  if (index < 0) return;
  const uint32_t bit = static_cast<uint32_t>(index);
  // Grows to twice what is needed so that adding vehicles one by one seldom resizes: index 256
  // asks for 257 * 2 = 514 bits.
  if (bit >= gState.dirtyBits.bitCount && !gState.dirtyBits.Resize((bit + 1) * 2, false)) {
    ENGINE_ERROR("Out of memory: vehicle %d keeps its old tags", static_cast<int>(index));
    return;
  }
  if (gState.dirtyBits.Test(bit)) return;
  // The index is listed before its bit is set. If the list cannot grow, the bit stays clear and a
  // later call can try again.
  if (gState.dirty.PushBack(index) == nullptr) return;
  BitArray::AssignBit(gState.dirtyBits[bit], true);
}

bool VehicleSystem::HasWork() { return gState.vehicles.size > 0 || gState.dirty.size > 0; }

// The results of the last step stay readable between updates, so a shape about to go must be taken
// out of them. A wheel that stood on it counts as in the air until the next step.
void VehicleSystem::ForgetShape(const CollisionComponent& collider) {
  const PxShape* shape = collider.GetShape();
  if (shape == nullptr) return;
  for (PxVehicleWheelQueryResult& entry : gState.results) {
    for (uint32_t i = 0; i < entry.nbWheelQueryResults; ++i) {
      PxWheelQueryResult& result = entry.wheelQueryResults[i];
      if (result.tireContactShape != shape) continue;
      result.tireContactShape = nullptr;
      result.tireContactActor = nullptr;
      result.isInAir = true;
    }
  }
}

void VehicleSystem::Update(float dt) {
  // The bit decides, not the list: an index listed twice is handled at its first entry, and one
  // whose vehicle was removed is skipped.
  for (int32_t index : gState.dirty) {
    const uint32_t bit = static_cast<uint32_t>(index);
    if (bit >= gState.dirtyBits.bitCount || !gState.dirtyBits.Test(bit)) continue;
    BitArray::AssignBit(gState.dirtyBits[bit], false);
    // The array may have shrunk since the index was marked.
    if (static_cast<size_t>(index) < gState.vehicles.size) Retag(index);
  }
  gState.dirty.size = 0;
  for (uint32_t bit = 0; bit < gState.dirtyBits.bitCount; ++bit) BitArray::AssignBit(gState.dirtyBits[bit], false);

  // Runs before the rays are cast, since each wheel needs a place in the buffer. A total of 132
  // over a capacity of 128 gives a new buffer of 132 + 32 = 164.
  if (gState.capacity < gState.totalWheels) {
    FreeRaycastBuffer();
    MakeRaycastBuffer(gState.totalWheels + kVehicleRaycastHeadroom);
  }
  if (gState.vehicles.size == 0 || gState.batch == nullptr || gState.friction == nullptr) return;
  PxScene* scene = GetPhysicsScene();
  if (scene == nullptr) return;
  const uint32_t count = static_cast<uint32_t>(gState.vehicles.size);
  // The rays come first because the update works out the suspension from what they hit.
  PxVehicleSuspensionRaycasts(gState.batch, count, gState.vehicles.data, gState.capacity, gState.raycasts);
  PxVehicleUpdates(dt, scene->getGravity(), *gState.friction, count, gState.vehicles.data, gState.results.data);
}

// Spreads the mass over the enabled wheels. The kit wants them without gaps, so wheels[i]
// remembers which slot entry i came from: with slot 1 disabled, slots 0, 2 and 3 become entries 0,
// 1 and 2.
void VehicleSystem::RecomputeSprungMasses(PxVehicleNoDrive& vehicle, float totalMass) {
  PxVehicleWheelsSimData& sim = vehicle.wheelsSimData;
  uint32_t wheels[kMaxWheelsForMasses];
  PxVec3 offsets[kMaxWheelsForMasses];
  float masses[kMaxWheelsForMasses];
  uint32_t count = 0;
  for (uint32_t w = 0; w < sim.getNbWheels() && count < kMaxWheelsForMasses; ++w) {
    if (sim.getIsWheelDisabled(w)) continue;
    // The shares depend on where the wheels sit, so each wheel refreshes its offsets before they
    // are read. The user data holds a CollisionComponent pointer, hence the cast in two steps.
    if (auto* collider = static_cast<CollisionComponent*>(vehicle.wheelsDynData.getUserData(w))) {
      static_cast<WheelComponent*>(collider)->UpdateWheelOffsets();
    }
    wheels[count] = w;
    offsets[count] = sim.getWheelCentreOffset(w);
    ++count;
  }
  if (count == 0) return;
  // The offsets are measured from the centre of mass, so the centre passed in is the origin; the 1
  // selects the y axis as the direction of gravity.
  PxVehicleComputeSprungMasses(count, offsets, PxVec3(), totalMass, 1, masses);
  bool negative = false;
  // A mass centre outside the wheels can give a negative share. One bad share discards them all,
  // and the mass is split evenly: 1200 over 4 wheels is 300 each.
  for (uint32_t i = 0; i < count; ++i) negative = negative || masses[i] < 0.0f || !std::isfinite(masses[i]);
  for (uint32_t i = 0; i < count; ++i) {
    float mass = negative ? totalMass / static_cast<float>(count) : masses[i];
    // Written as a negated comparison so that a NaN takes the fallback too.
    if (!(mass >= kMinSprungMass)) mass = kFallbackSprungMass;
    PxVehicleSuspensionData data = sim.getSuspensionData(wheels[i]);
    data.sprungMass = mass;
    sim.setSuspensionData(wheels[i], data);
  }
}

uint32_t VehicleSystem::GetVehicleCount() { return static_cast<uint32_t>(gState.vehicles.size); }
PxVehicleNoDrive* VehicleSystem::GetVehicle(int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < gState.vehicles.size ? gState.vehicles[static_cast<size_t>(index)]
                                                                        : nullptr;
}
uint32_t VehicleSystem::GetTotalWheelCount() { return gState.totalWheels; }
uint32_t VehicleSystem::GetRaycastCapacity() { return gState.capacity; }
uint32_t VehicleSystem::GetDirtyCount() { return static_cast<uint32_t>(gState.dirty.size); }
