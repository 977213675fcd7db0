// Shape filter data and the pair-filter contract: every shape carries a simulation and a query
// record of four words; the scene calls the program's filter shader once for each new pair of
// shapes (and again when one of them gets new simulation data) and keeps the pair flags it returns.
#pragma once

#include <cstdint>

struct PxFilterData {
  uint32_t word0 = 0;
  uint32_t word1 = 0;
  uint32_t word2 = 0;
  uint32_t word3 = 0;
  PxFilterData() = default;
  constexpr PxFilterData(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) : word0(w0), word1(w1), word2(w2), word3(w3) {}
  bool operator==(const PxFilterData& o) const {
    return word0 == o.word0 && word1 == o.word1 && word2 == o.word2 && word3 == o.word3;
  }
};

// Word 2 of the filter data: the collisions-off value (the value 0x10, not bit index 16) and the
// shift of the vehicle tag that the query copy carries in its high half.
constexpr uint32_t kCollisionsOffBit = 0x10;
constexpr uint32_t kVehicleTagShift = 16;

// Filter-object attributes handed to the shader: the actor kind and the trigger mark.
using PxFilterObjectAttributes = uint32_t;
namespace PxFilterObjectType {
constexpr uint32_t eRIGID_STATIC = 0x0;
constexpr uint32_t eRIGID_DYNAMIC = 0x1;
}  // namespace PxFilterObjectType
namespace PxFilterObjectFlag {
constexpr uint32_t eKINEMATIC = 0x10;
constexpr uint32_t eTRIGGER = 0x20;
}  // namespace PxFilterObjectFlag

// Pair flags kept per shape pair.
using PxPairFlags = uint16_t;
namespace PxPairFlag {
constexpr uint16_t eSOLVE_CONTACT = 1;
constexpr uint16_t eNOTIFY_TOUCH_FOUND = 4;
constexpr uint16_t eNOTIFY_TOUCH_PERSISTS = 8;
constexpr uint16_t eNOTIFY_TOUCH_LOST = 16;
constexpr uint16_t eNOTIFY_CONTACT_POINTS = 512;
constexpr uint16_t eDETECT_DISCRETE_CONTACT = 0x400;
constexpr uint16_t eDETECT_CCD_CONTACT = 0x800;
constexpr uint16_t eCONTACT_DEFAULT = eSOLVE_CONTACT | eDETECT_DISCRETE_CONTACT;
constexpr uint16_t eTRIGGER_DEFAULT = eNOTIFY_TOUCH_FOUND | eNOTIFY_TOUCH_LOST | eDETECT_DISCRETE_CONTACT;
}  // namespace PxPairFlag

// Shader results.
using PxFilterFlags = uint16_t;
namespace PxFilterFlag {
constexpr uint16_t eDEFAULT = 0;
constexpr uint16_t eKILL = 1;
constexpr uint16_t eSUPPRESS = 2;
}  // namespace PxFilterFlag

using PxSimulationFilterShader = PxFilterFlags (*)(PxFilterObjectAttributes attributes0, PxFilterData filterData0,
                                                   PxFilterObjectAttributes attributes1, PxFilterData filterData1,
                                                   PxPairFlags& pairFlags, const void* constantBlock,
                                                   uint32_t constantBlockSize);
