// The vehicle system: every vehicle in one array (a vehicle's index lives in its rigid body), the
// tags that keep a vehicle's wheel rays off its own shapes, the suspension raycasts and the update
// once per physics step, and the tire model. A vehicle's tag (index + 1) sits in the high 16 bits
// of word 2 of the query filter data of its shapes and of its wheels' rays. Indices whose tags
// must be rewritten wait in a dirty list (with a bit each so that none is listed twice); the
// rewrite happens at the next update. Wheel counts are kept in blocks of 4; the raycast results
// start with room for 128 and grow to the total plus 32. Main thread only.
#pragma once

#include <cstdint>

#include "platform/physics_sdk/px_filtering.h"

class CollisionComponent;
class PxVehicleNoDrive;
struct PxWheelQueryResult;

constexpr uint32_t kVehicleRaycastInitialCapacity = 128;
constexpr uint32_t kVehicleRaycastHeadroom = 32;
constexpr uint32_t kVehicleReservedCount = 256;
constexpr float kMinSprungMass = 1e-3f;
constexpr float kFallbackSprungMass = 1.0f;

class VehicleSystem {
 public:
  static void InitSdk();
  static void Shutdown();
  static void CreateResources();
  static void DestroyResources();

  // The new vehicle's index; -1 (reported) when the arrays cannot grow.
  static int32_t AddVehicle(PxVehicleNoDrive* vehicle, uint32_t wheelCount, PxWheelQueryResult* results);
  static void RemoveVehicle(PxVehicleNoDrive* vehicle, int32_t index);
  static void MarkVehicleDirty(int32_t index);
  static bool HasWork();
  static void ForgetShape(const CollisionComponent& collider);
  static void Update(float dt);
  static void RecomputeSprungMasses(PxVehicleNoDrive& vehicle, float totalMass);

  // entry point for tests' checks: how many vehicles are registered; game has no reader.
  static uint32_t GetVehicleCount();
  static PxVehicleNoDrive* GetVehicle(int32_t index);
  // entry point for tests' checks: the wheels of every vehicle; game has no reader.
  static uint32_t GetTotalWheelCount();
  // entry point for tests' checks: the wheel raycast buffer's capacity; game has no reader.
  static uint32_t GetRaycastCapacity();
  static uint32_t GetDirtyCount();
};

// The tag of a vehicle index in word 2.
inline uint32_t VehicleTagOf(int32_t index) { return static_cast<uint32_t>(index + 1) << kVehicleTagShift; }
inline uint32_t WithVehicleTag(uint32_t word2, int32_t index) {
  return (word2 & ((1u << kVehicleTagShift) - 1u)) | VehicleTagOf(index);
}

// The wheel rays' pre-filter: not the own vehicle, not from a disabled wheel, not a trigger, not
// across layers that do not collide, excluded pairs or a side with collisions off.
uint32_t SuspensionRaycastFilter(PxFilterData queryFilterData, PxFilterData objectFilterData, const void* constantBlock,
                                 uint32_t constantBlockSize, uint32_t& hitFlags);
