// Scene queries: rays, swept shapes and placed shapes against the scene's query shapes. Each
// candidate shape goes through the caller's pre-filter (which answers none, touch or block and may
// change the hit flags), is tested, and the hit through the post-filter. Blocking hits keep the
// closest and cut the query's length there; touching hits go into the caller's touch buffer, handed
// over by processTouches whenever it is full and once at the end with the rest; processTouches
// answers whether to go on. Hit flags: position 1, normal 2, distance 4, barycentric 8, both sides
// of meshes 128, depth of initial overlaps 0x200. Main thread only, outside a step.
#pragma once

#include <cfloat>
#include <cstdint>

#include "platform/physics_sdk/px_filtering.h"
#include "platform/physics_sdk/px_math.h"
#include "platform/physics_sdk/px_shape.h"

class PxRigidActor;
class PxRigidDynamic;
class PxScene;

namespace PxHitFlag {
constexpr uint32_t ePOSITION = 1;
constexpr uint32_t eNORMAL = 2;
constexpr uint32_t eDISTANCE = 4;
constexpr uint32_t eUV = 8;
constexpr uint32_t eMESH_BOTH_SIDES = 128;
constexpr uint32_t eMTD = 0x200;
}  // namespace PxHitFlag

namespace PxQueryFlag {
constexpr uint32_t eSTATIC = 1;
constexpr uint32_t eDYNAMIC = 2;
constexpr uint32_t ePREFILTER = 4;
constexpr uint32_t ePOSTFILTER = 8;
constexpr uint32_t eANY_HIT = 16;
constexpr uint32_t eNO_BLOCK = 32;
}  // namespace PxQueryFlag

namespace PxQueryHitType {
constexpr uint32_t eNONE = 0;
constexpr uint32_t eTOUCH = 1;
constexpr uint32_t eBLOCK = 2;
}  // namespace PxQueryHitType

struct PxQueryHit {
  PxRigidActor* actor = nullptr;
  PxShape* shape = nullptr;
  uint32_t faceIndex = 0xFFFFFFFFu;
};
struct PxLocationHit : PxQueryHit {
  uint32_t flags = 0;
  PxVec3 position;
  PxVec3 normal;
  float distance = FLT_MAX;
};
struct PxRaycastHit : PxLocationHit {
  float u = 0.0f;
  float v = 0.0f;
};
struct PxSweepHit : PxLocationHit {};
struct PxOverlapHit : PxQueryHit {};

struct PxQueryFilterData {
  PxQueryFilterData() = default;
  PxQueryFilterData(const PxFilterData& filterData, uint32_t queryFlags) : data(filterData), flags(queryFlags) {}
  PxFilterData data;
  uint32_t flags = PxQueryFlag::eSTATIC | PxQueryFlag::eDYNAMIC;
};

class PxQueryFilterCallback {
 public:
  virtual uint32_t preFilter(const PxFilterData& filterData, const PxShape* shape, const PxRigidActor* actor,
                             uint32_t& hitFlags) = 0;
  virtual uint32_t postFilter(const PxFilterData& filterData, const PxQueryHit& hit) = 0;
  virtual ~PxQueryFilterCallback() = default;
};

template <class Hit>
struct PxHitCallback {
  PxHitCallback(Hit* touchBuffer, uint32_t touchCapacity) : touches(touchBuffer), maxNbTouches(touchCapacity) {}
  virtual ~PxHitCallback() = default;
  // True: go on with the query.
  virtual bool processTouches(const Hit* buffer, uint32_t count) = 0;
  virtual void finalizeQuery() {}
  bool hasAnyHits() const { return hasBlock || nbTouches > 0; }

  Hit block;
  bool hasBlock = false;
  Hit* touches;
  uint32_t maxNbTouches;
  uint32_t nbTouches = 0;
};

// A plain result: the block and the touches of the buffer (those past it are dropped).
template <class Hit>
struct PxHitBuffer : PxHitCallback<Hit> {
  explicit PxHitBuffer(Hit* touchBuffer = nullptr, uint32_t touchCapacity = 0)
      : PxHitCallback<Hit>(touchBuffer, touchCapacity) {}
  bool processTouches(const Hit*, uint32_t) override { return false; }
};

using PxRaycastCallback = PxHitCallback<PxRaycastHit>;
using PxSweepCallback = PxHitCallback<PxSweepHit>;
using PxOverlapCallback = PxHitCallback<PxOverlapHit>;
using PxRaycastBuffer = PxHitBuffer<PxRaycastHit>;
using PxSweepBuffer = PxHitBuffer<PxSweepHit>;
using PxOverlapBuffer = PxHitBuffer<PxOverlapHit>;

// Queries of single geometries, outside any scene.
namespace PxGeometryQuery {
// The world box of a geometry (box, sphere or capsule) at pose, grown by inflation.
void getWorldBounds(const PxGeometry& geometry, const PxTransform& pose, PxVec3& minimum, PxVec3& maximum,
                    float inflation = 1.0f);
// A geometry swept from pose along unitDir over distance against one shape at shapePose. A sweep
// that starts inside reports distance 0 (with eMTD, minus the depth) and the normal out of it.
bool sweep(const PxVec3& unitDir, float distance, const PxGeometry& geometry, const PxTransform& pose,
           const PxShape& shape, const PxTransform& shapePose, PxSweepHit& hit, uint32_t hitFlags,
           float inflation = 0.0f);
// A ray against one shape; distance 0 when the origin is inside.
bool raycast(const PxVec3& origin, const PxVec3& unitDir, const PxShape& shape, const PxTransform& shapePose,
             float maxDistance, uint32_t hitFlags, PxRaycastHit& hit);
bool overlap(const PxGeometry& geometry, const PxTransform& pose, const PxShape& shape, const PxTransform& shapePose);
}  // namespace PxGeometryQuery

// The world pose of a shape on its actor.
PxTransform PxShapeGlobalPose(const PxShape& shape);

namespace PxRigidBodyExt {
// The body's query shapes swept together along unitDir: the closest hit, or each touch.
bool linearSweepSingle(PxRigidDynamic& body, PxScene& scene, const PxVec3& unitDir, float distance,
                       uint32_t hitFlags, PxSweepHit& closestHit, uint32_t& shapeIndex,
                       const PxQueryFilterData& filterData, PxQueryFilterCallback* filterCall);
// Returns the number of touches written (at most capacity); blockingHit is set when one blocks.
int32_t linearSweepMultiple(PxRigidDynamic& body, PxScene& scene, const PxVec3& unitDir, float distance,
                            uint32_t hitFlags, PxSweepHit* touchHits, uint32_t* touchHitShapeIndices,
                            uint32_t touchHitsSize, PxSweepHit& block, int32_t& blockingHitShapeIndex,
                            bool& overflow, const PxQueryFilterData& filterData, PxQueryFilterCallback* filterCall);
}  // namespace PxRigidBodyExt
