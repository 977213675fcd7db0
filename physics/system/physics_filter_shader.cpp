/*
 * Decides for the kit whether two shapes interact and what the pair reports. The input is packed
 * in their filter data: word 0 holds the layer in its low 8 bits and extra pair flags above, word
 * 1 the collider handle, word 2 the detection bits. The exclusion test goes through one installed
 * function pointer, shared with callers outside the simulation.
 */
#include "physics/system/physics_filter_shader.h"

#include "physics/system/physics3d_system.h"

namespace {

ColliderPairExcludedQuery gPairExcluded = nullptr;

constexpr uint32_t kLayerBits = 0xFF;
constexpr uint32_t kContinuousBits = 0x0C;

}  // namespace

void SetColliderPairExcludedQuery(ColliderPairExcludedQuery query) { gPairExcluded = query; }

bool IsColliderPairExcluded(uint32_t colliderA, uint32_t colliderB) {
  // Handle 0 is no collider.
  if (colliderA == 0 || colliderB == 0 || gPairExcluded == nullptr) return false;
  return gPairExcluded(colliderA, colliderB);
}

bool IsShapePairCollisionIgnored(const PxShape* shapeA, const PxShape* shapeB) {
  if (shapeA == nullptr || shapeB == nullptr) return false;
  return IsColliderPairExcluded(shapeA->getSimulationFilterData().word1, shapeB->getSimulationFilterData().word1);
}

PxFilterFlags PhysicsFilterShader(PxFilterObjectAttributes attributes0, PxFilterData filterData0,
                                  PxFilterObjectAttributes attributes1, PxFilterData filterData1,
                                  PxPairFlags& pairFlags, const void*, uint32_t) {
  const Physics3DSystem* system = GetPhysics3DSystem();
  const bool ignore = system != nullptr && system->IsLayerCollisionIgnored(static_cast<int32_t>(filterData0.word0 & kLayerBits),
                                                                             static_cast<int32_t>(filterData1.word0 & kLayerBits));
  const bool ignoredPair = IsColliderPairExcluded(filterData0.word1, filterData1.word1);
  // A suppressed pair leaves pairFlags unwritten. With no system in its slot no layer pair is
  // ignored, but exclusions and the off bit still count.
  if (ignore || ignoredPair || (filterData0.word2 & kCollisionsOffBit) != 0 ||
      (filterData1.word2 & kCollisionsOffBit) != 0) {
    return PxFilterFlag::eSUPPRESS;
  }
  PxPairFlags flags = static_cast<PxPairFlags>((filterData0.word0 >> 8) | (filterData1.word0 >> 8));
  const bool trigger = ((attributes0 | attributes1) & PxFilterObjectFlag::eTRIGGER) != 0;
  flags |= trigger ? PxPairFlag::eTRIGGER_DEFAULT : PxPairFlag::eCONTACT_DEFAULT;
  // Each side's continuous bits, moved down two places, must meet the other's kind bits. 4|2 = 6
  // against a static 1 gives 1 & 1, so detection is continuous; against a dynamic 2 it gives 1 & 2
  // = 0, while 12|2 = 14 gives 3 & 2 = 2.
  const uint32_t continuous = ((filterData0.word2 >> 2) & filterData1.word2) | ((filterData1.word2 >> 2) & filterData0.word2);
  if ((continuous & ~kContinuousBits) != 0) flags |= PxPairFlag::eSOLVE_CONTACT | PxPairFlag::eDETECT_CCD_CONTACT;
  pairFlags = flags;
  return PxFilterFlag::eDEFAULT;
}
