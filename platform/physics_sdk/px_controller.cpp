/*
 * Moves capsule characters through a scene by sweep queries and keeps a kinematic actor at the
 * place each one reaches. A move first pushes the capsule out of overlaps if the manager asks for
 * it, then runs an up, a side and a down pass, and may run the passes again without the step lift.
 * The passes change position_ directly through a Sweeper that lives for one move. The actor is
 * placed and the recorded hits are reported only after the last pass. The manager allocates
 * controllers, keeps them in a growing list and uses that list to tell controller actors from
 * other actors.
 */
#include "platform/physics_sdk/px_controller.h"

#include <cmath>
#include <new>

#include "platform/physics_sdk/px_actor.h"
#include "platform/physics_sdk/px_foundation.h"
#include "platform/physics_sdk/px_material.h"
#include "platform/physics_sdk/px_physics.h"
#include "platform/physics_sdk/px_scene.h"
#include "platform/physics_sdk/px_shape.h"

namespace {

// The kit's capsule lies along x: a quarter turn about z stands it along y.
const PxQuat kUpright(0.0f, 0.0f, 0.70710678f, 0.70710678f);
const PxVec3 kUp(0.0f, 1.0f, 0.0f);
constexpr int kSlideIterations = 8;
constexpr int kRecoveryIterations = 4;
// Also the threshold for sideways motion: a move whose horizontal part is no longer than this gets
// no step lift.
constexpr float kSmallestMove = 1e-6f;
// Below this cosine between the move and a surface's normal a hit is a graze: the character slides
// without first backing off the contact offset along the move.
constexpr float kGrazingCosine = 1e-3f;
// How far above and beside a landing contact the surface below it is probed.
constexpr float kProbeLift = 0.05f;
// Shifts the probe off the exact contact point toward the capsule's axis, so the ray does not run
// along the edge that was touched.
constexpr float kProbeInset = 1e-3f;
constexpr float kHeightTolerance = 1e-4f;

// Queries and actor poses take floats, but position_ stays in doubles so that small moves add up
// far from the origin. Near 100000 neighbouring floats are about 0.008 apart, so a float position
// would lose a move of 0.001.
PxVec3 ToFloat(const PxExtendedVec3& p) {
  return PxVec3(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
}
void AddTo(PxExtendedVec3& p, const PxVec3& d) {
  p.x += d.x;
  p.y += d.y;
  p.z += d.z;
}
// A zero vector gives a zero vector instead of a division by zero. Callers test for a magnitude
// above 0.5 to tell a real direction from none.
PxVec3 Normalized(const PxVec3& v) {
  const float length = v.magnitude();
  return length > 0.0f ? v * (1.0f / length) : PxVec3();
}

// Collects every touch: the controller picks among them itself.
struct TouchCollector : PxSweepCallback {
  static constexpr uint32_t kCapacity = 32;
  TouchCollector() : PxSweepCallback(buffer, kCapacity) {}
  bool processTouches(const PxSweepHit* hits, uint32_t count) override {
    // Each batch is copied because the query reuses buffer for the next one. At most 128 hits are
    // kept this way; returning true lets the query go on.
    for (uint32_t i = 0; i < count && kept < kCapacity * 4; ++i) all[kept++] = hits[i];
    return true;
  }
  PxSweepHit buffer[kCapacity];
  PxSweepHit all[kCapacity * 4];
  uint32_t kept = 0;
};

struct OverlapCollector : PxOverlapCallback {
  static constexpr uint32_t kCapacity = 16;
  OverlapCollector() : PxOverlapCallback(buffer, kCapacity) {}
  // Returning false ends the query when the buffer fills, so one recovery round handles at most 16
  // overlaps. The next round queries again from the corrected position.
  bool processTouches(const PxOverlapHit*, uint32_t) override { return false; }
  PxOverlapHit buffer[kCapacity];
};

}  // namespace

// ---- Description ------------------------------------------------------------------------------------

void PxCapsuleControllerDesc::setToDefault() {
  position = PxExtendedVec3{};
  upDirection = kUp;
  // About the cosine of 45 degrees.
  slopeLimit = 0.707f;
  invisibleWallHeight = 0.0f;
  maxJumpHeight = 0.0f;
  contactOffset = 0.1f;
  stepOffset = 0.5f;
  density = 10.0f;
  scaleCoefficient = 0.8f;
  volumeGrowth = 1.5f;
  reportCallback = nullptr;
  userData = nullptr;
  nonWalkableMode = PxControllerNonWalkableMode::ePREVENT_CLIMBING;
  keepOffSteepSurfaces = true;
  material = nullptr;
  radius = 0.0f;
  height = 0.0f;
  climbingMode = PxCapsuleClimbingMode::eEASY;
}

// The comparisons are written so that a NaN fails them. createController relies on this check
// before it dereferences material.
bool PxCapsuleControllerDesc::isValid() const {
  const bool finite = std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(position.z);
  return finite && radius > 0.0f && height > 0.0f && std::isfinite(radius) && std::isfinite(height) &&
         contactOffset > 0.0f && stepOffset >= 0.0f && slopeLimit >= 0.0f && density > 0.0f &&
         scaleCoefficient >= 0.0f && volumeGrowth >= 1.0f && invisibleWallHeight >= 0.0f && maxJumpHeight >= 0.0f &&
         material != nullptr && std::fabs(upDirection.magnitude() - 1.0f) < 1e-3f;
}

// ---- One move ---------------------------------------------------------------------------------------

// The hits of one move, reported in order once the move is done, each shape once.
struct PxController::MoveHits {
  static constexpr int kCapacity = 16;
  struct Entry {
    PxShape* shape;
    PxController* other;
    PxVec3 position;
    PxVec3 normal;
    PxVec3 direction;
    float length;
  };
  Entry entries[kCapacity];
  int count = 0;
  // The first hit on a shape wins: a floor met in the side pass is not entered again when the down
  // pass lands on it. Once 16 shapes are held, further ones are dropped.
  void Add(const Entry& entry) {
    for (int i = 0; i < count; ++i) {
      if (entries[i].shape == entry.shape) return;
    }
    if (count < kCapacity) entries[count++] = entry;
  }
};

// The controller's filtered sweeps: its own shape never; another controller's only when the pair
// filter lets the two collide; everything else as the caller's filter says.
struct PxController::Sweeper : PxQueryFilterCallback {
  Sweeper(PxController& self, const PxControllerFilters& filters) : self(self), filters(filters) {}

  // Everything accepted is a touch, never a block, so the query returns all candidates and Sweep
  // can pass over those the move is leaving. A block would let the query settle on one hit by
  // itself.
  uint32_t preFilter(const PxFilterData& data, const PxShape* shape, const PxRigidActor* actor,
                     uint32_t& hitFlags) override {
    // The actor's shape sits where the sweep starts, so without this test the character would be
    // stopped by its own capsule.
    if (actor == self.actor_) return PxQueryHitType::eNONE;
    // Controllers are decided by the pair filter alone; the caller's general callback is not asked
    // about them. Without a pair filter they collide.
    if (PxController* other = self.manager_->findControllerOfActor(actor)) {
      if (filters.controllerFilter != nullptr && !filters.controllerFilter->filter(self, *other)) {
        return PxQueryHitType::eNONE;
      }
      return PxQueryHitType::eTOUCH;
    }
    // The caller's callback can only exclude a shape: whether it answers touch or block, the
    // result below is a touch.
    if ((filters.filterFlags & PxQueryFlag::ePREFILTER) != 0 && filters.filterCallback != nullptr &&
        filters.filterCallback->preFilter(data, shape, actor, hitFlags) == PxQueryHitType::eNONE) {
      return PxQueryHitType::eNONE;
    }
    return PxQueryHitType::eTOUCH;
  }
  uint32_t postFilter(const PxFilterData&, const PxQueryHit&) override { return PxQueryHitType::eTOUCH; }

  // The prefilter flag is forced on because the exclusion of the own actor depends on it. Whether
  // the caller's callback runs is still decided by the caller's own flags, which preFilter tests.
  PxQueryFilterData QueryData() const {
    return PxQueryFilterData(filters.filterData != nullptr ? *filters.filterData : PxFilterData(),
                             (filters.filterFlags & (PxQueryFlag::eSTATIC | PxQueryFlag::eDYNAMIC)) |
                                 PxQueryFlag::ePREFILTER);
  }

  // The nearest hit along the unit direction within distance. A hit at the start counts only when
  // the move goes into the surface.
  bool Sweep(const PxVec3& direction, float distance, PxSweepHit& nearest) {
    TouchCollector collector;
    const PxCapsuleGeometry capsule(self.radius_, self.halfHeight_);
    self.manager_->getScene().sweep(capsule, self.poseAt(self.position_), direction, distance, collector,
                                    PxHitFlag::ePOSITION | PxHitFlag::eNORMAL | PxHitFlag::eDISTANCE, QueryData(),
                                    this);
    bool found = false;
    auto consider = [&](const PxSweepHit& hit) {
      // Lets a character that already touches a wall walk away from it. With direction (1, 0, 0)
      // and normal (1, 0, 0) the dot product is 1 and the hit is ignored; with direction (-1, 0,
      // 0) it is -1 and the hit counts.
      if (hit.distance <= 0.0f && direction.dot(hit.normal) >= 0.0f) return;
      if (!found || hit.distance < nearest.distance) {
        nearest = hit;
        found = true;
      }
    };
    for (uint32_t i = 0; i < collector.kept; ++i) consider(collector.all[i]);
    // The last batch can still be in the callback's own buffer. A hit seen in both places does no
    // harm, since only a strictly nearer one replaces the current choice.
    for (uint32_t i = 0; i < collector.nbTouches; ++i) consider(collector.touches[i]);
    return found;
  }

  // Moves along the unit direction up to distance, keeping the contact offset from what blocks;
  // returns the distance moved and fills hit when something blocked.
  float Advance(const PxVec3& direction, float distance, PxSweepHit& hit, bool& blocked) {
    blocked = Sweep(direction, distance, hit);
    float moved = distance;
    if (blocked) {
      const float cosine = -direction.dot(hit.normal);
      // Dividing by the cosine turns the offset, measured along the normal, into a distance along
      // the move. With a hit at 1.0 and an offset of 0.1, a head-on move goes 0.9. At a cosine of
      // 0.5 it goes 0.8, and the 0.2 left over is 0.1 measured from the surface.
      moved = cosine > kGrazingCosine ? hit.distance - self.contactOffset_ / cosine : 0.0f;
      if (moved < 0.0f) moved = 0.0f;
      if (moved > hit.distance) moved = hit.distance;
    }
    // Only position_ changes here, so the next sweep starts where this one ended. The actor stays
    // behind until syncActor.
    AddTo(self.position_, direction * moved);
    return moved;
  }

  // length is the distance the pass asked for, not the distance covered. other is null for
  // ordinary shapes, which later selects the report callback.
  void Record(MoveHits& hits, const PxSweepHit& hit, const PxVec3& direction, float length) {
    PxController* other = self.manager_->findControllerOfActor(hit.actor);
    hits.Add({hit.shape, other, hit.position, hit.normal, direction, length});
  }

  PxController& self;
  const PxControllerFilters& filters;
};

PxTransform PxController::poseAt(const PxExtendedVec3& position) const { return PxTransform(ToFloat(position), kUpright); }

// Pushing out of one shape can push into another, so the query is repeated for a few rounds and
// stops early once a round moves nothing. Shapes are tested one after another against the position
// already corrected by the earlier pushes.
void PxController::recoverFromOverlaps(Sweeper& sweeper) {
  const PxCapsuleGeometry capsule(radius_, halfHeight_);
  for (int iteration = 0; iteration < kRecoveryIterations; ++iteration) {
    OverlapCollector overlaps;
    PxScene& scene = manager_->getScene();
    // The overlap goes through a filter of its own that turns the sweeper's touches into touches.
    struct OverlapFilter : PxQueryFilterCallback {
      explicit OverlapFilter(Sweeper& s) : sweeper(s) {}
      uint32_t preFilter(const PxFilterData& data, const PxShape* shape, const PxRigidActor* actor,
                         uint32_t& flags) override {
        return sweeper.preFilter(data, shape, actor, flags);
      }
      uint32_t postFilter(const PxFilterData&, const PxQueryHit&) override { return PxQueryHitType::eTOUCH; }
      Sweeper& sweeper;
    } filter(sweeper);
    scene.overlap(capsule, poseAt(position_), overlaps, sweeper.QueryData(), &filter);
    bool pushed = false;
    for (uint32_t i = 0; i < overlaps.nbTouches; ++i) {
      const PxShape* shape = overlaps.touches[i].shape;
      PxSweepHit depth;
      // A sweep of zero length with the eMTD flag measures penetration: the distance comes back
      // negative and the normal points the way out.
      if (shape == nullptr || !PxGeometryQuery::sweep(kUp, 0.0f, capsule, poseAt(position_), *shape,
                                                      PxShapeGlobalPose(*shape), depth, PxHitFlag::eMTD)) {
        continue;
      }
      // Written as negations so that NaN values are skipped along with shapes that merely touch
      // and normals of zero length.
      if (!(depth.distance < 0.0f) || !(depth.normal.magnitude() > 0.5f)) continue;
      // Subtracting the negative depth adds it to the offset: at a depth of -0.03 and an offset of
      // 0.1 the capsule moves 0.13 and ends 0.1 clear of the surface.
      AddTo(position_, Normalized(depth.normal) * (contactOffset_ - depth.distance));
      pushed = true;
    }
    if (!pushed) return;
  }
}

bool PxController::movePasses(Sweeper& sweeper, const PxVec3& displacement, float lift, float minDistance,
                              uint32_t& flags, MoveHits& hits) {
  const float upward = displacement.dot(kUp);
  const PxVec3 side = displacement - kUp * upward;
  // position_ is the capsule's centre, so the lowest point lies half the cylinder and one radius
  // below it. It is taken before the lift, so step heights are measured from where the character
  // stood and not from the raised position.
  const double feet = position_.y - halfHeight_ - radius_;
  PxSweepHit hit;
  bool blocked = false;

  // Up: the upward part and the lift.
  float lifted = 0.0f;
  const float rise = (upward > 0.0f ? upward : 0.0f) + lift;
  if (rise > 0.0f) {
    const float moved = sweeper.Advance(kUp, rise, hit, blocked);
    // A ceiling that only shortens the step lift is neither flagged nor recorded; it counts when
    // the displacement itself goes up.
    if (blocked && upward > 0.0f) {
      flags |= PxControllerCollisionFlag::eCOLLISION_UP;
      sweeper.Record(hits, hit, kUp, rise);
    }
    // Remembers how much the down pass must take back. With an upward part of 0.2 and a lift of
    // 0.5, a free rise of 0.7 gives 0.5 back and leaves 0.2 gained. If a ceiling stops the rise at
    // 0.3, all 0.3 is given back.
    lifted = moved < lift ? moved : lift;
  }

  // Sides: slide along what blocks; what the character cannot walk up acts as a vertical wall.
  PxVec3 remaining = side;
  const float sideLength = side.magnitude();
  const PxVec3 sideDirection = Normalized(side);
  // A caller's minDistance can raise this bound but not lower it, which keeps the division by
  // length away from zero.
  const float stop = minDistance > kSmallestMove ? minDistance : kSmallestMove;
  for (int iteration = 0; iteration < kSlideIterations; ++iteration) {
    const float length = remaining.magnitude();
    if (!(length > stop)) break;
    const PxVec3 direction = remaining * (1.0f / length);
    const float moved = sweeper.Advance(direction, length, hit, blocked);
    if (!blocked) break;
    flags |= PxControllerCollisionFlag::eCOLLISION_SIDES;
    // Hits carry the direction and length of the whole sideways move, even after the path has been
    // bent by an earlier hit.
    sweeper.Record(hits, hit, sideDirection, sideLength);
    PxVec3 normal = hit.normal;
    // With a limit of 0.707, a 30 degree slope (normal.y 0.866) can be climbed and a 60 degree
    // slope (0.5) cannot.
    const bool walkable =
        normal.y >= slopeLimit_ && static_cast<double>(hit.position.y) - feet <= stepOffset_ + kHeightTolerance;
    // Dropping the vertical part makes a steep slope act as an upright wall, so sliding along it
    // gains no height.
    if (!walkable) normal = Normalized(PxVec3(normal.x, 0.0f, normal.z));
    // A normal that was purely vertical has nothing left after flattening and gives no direction
    // to slide in, so the side pass ends.
    if (!(normal.magnitude() > 0.5f)) break;
    remaining = direction * (length - moved);
    const float into = remaining.dot(normal);
    // Removes just the part of the move that goes into the surface. A remaining (1, 0, 0) against
    // the normal (-0.707, 0, 0.707) has an into of -0.707 and becomes about (0.5, 0, 0.5).
    if (into < 0.0f) remaining = remaining - normal * into;
    // An earlier walkable slope may have tilted the move upward; a wall must not let that climb go
    // on.
    if (!walkable) remaining.y = 0.0f;
  }

  // Down: the lift back and the downward part.
  const float fall = lifted + (upward < 0.0f ? -upward : 0.0f);
  if (!(fall > 0.0f)) return false;
  sweeper.Advance(PxVec3(0.0f, -1.0f, 0.0f), fall, hit, blocked);
  if (!blocked) return false;
  flags |= PxControllerCollisionFlag::eCOLLISION_DOWN;
  sweeper.Record(hits, hit, PxVec3(0.0f, -1.0f, 0.0f), fall);
  // The surface right under the contact decides whether it can be walked (an edge's rounded normal
  // does not: past an edge nothing is under the probe and only the height counts). A contact above
  // the feet by more than the step offset cannot be stood on either.
  if (static_cast<double>(hit.position.y) - feet > stepOffset_ + kHeightTolerance) return true;
  // With no shape to probe, the contact's own normal has to decide.
  if (hit.shape == nullptr) return hit.normal.y < slopeLimit_;
  const PxVec3 centre = ToFloat(position_);
  // Horizontal direction from the contact to the capsule's axis; zero when the contact lies
  // straight below the centre, and the probe then goes down through the contact itself.
  const PxVec3 inward = Normalized(PxVec3(centre.x - hit.position.x, 0.0f, centre.z - hit.position.z));
  PxRaycastHit probe;
  // The ray covers 0.05 above to 0.05 below the contact: for a contact at height 1.0 it runs from
  // 1.05 to 0.95. A hit at distance zero is not used to judge the slope.
  if (PxGeometryQuery::raycast(hit.position + inward * kProbeInset + kUp * kProbeLift, PxVec3(0.0f, -1.0f, 0.0f),
                               *hit.shape, PxShapeGlobalPose(*hit.shape), kProbeLift * 2.0f, PxHitFlag::eNORMAL,
                               probe) &&
      probe.distance > 0.0f) {
    return probe.normal.y < slopeLimit_;
  }
  return false;
}

uint32_t PxController::move(const PxVec3& displacement, float minDistance, float, const PxControllerFilters& filters,
                            const void*) {
  uint32_t flags = 0;
  // A displacement that is not finite leaves position, actor and reports untouched, so a NaN
  // cannot get into position_.
  if (!std::isfinite(displacement.x) || !std::isfinite(displacement.y) || !std::isfinite(displacement.z)) return 0;
  Sweeper sweeper(*this, filters);
  if (manager_->getOverlapRecoveryModule()) recoverFromOverlaps(sweeper);
  // Taken after the recovery, so a second attempt starts from the corrected position and not
  // inside an overlap.
  const PxExtendedVec3 start = position_;
  const PxVec3 side(displacement.x, 0.0f, displacement.z);
  const float lift = side.magnitude() > kSmallestMove ? stepOffset_ : 0.0f;
  MoveHits hits;
  const bool steep = movePasses(sweeper, displacement, lift, minDistance, flags, hits);
  const float upward = displacement.y > 0.0f ? displacement.y : 0.0f;
  // The height test separates being lifted onto a steep surface from already standing on one. With
  // no upward displacement, ending 0.3 higher triggers the second attempt, while landing at the
  // old height does not.
  if (steep && lift > 0.0f && preventClimbingOntoSteep_ && position_.y - start.y > upward + kHeightTolerance) {
    // The lift put the character onto a surface it cannot walk: the move goes again without it.
    position_ = start;
    // The first attempt's flags and hits are discarded, so the caller learns only of the attempt
    // that counts. Its successor stands wherever it lands, as the result is not tested again.
    flags = 0;
    hits.count = 0;
    movePasses(sweeper, displacement, 0.0f, minDistance, flags, hits);
  }
  // Must come before the reports, so that a callback finds the actor at the final position. A
  // callback must not release this controller, because the loop reads report_ again after each
  // call.
  syncActor();
  for (int i = 0; i < hits.count; ++i) {
    const MoveHits::Entry& entry = hits.entries[i];
    if (report_ == nullptr) break;
    if (entry.other != nullptr) {
      PxControllersHit hit;
      hit.controller = this;
      hit.other = entry.other;
      hit.position = PxExtendedVec3{entry.position.x, entry.position.y, entry.position.z};
      hit.normal = entry.normal;
      hit.direction = entry.direction;
      hit.length = entry.length;
      report_->onControllerHit(hit);
    } else {
      PxControllerShapeHit hit;
      hit.controller = this;
      hit.shape = entry.shape;
      hit.actor = entry.shape != nullptr ? entry.shape->getActor() : nullptr;
      hit.position = PxExtendedVec3{entry.position.x, entry.position.y, entry.position.z};
      hit.normal = entry.normal;
      hit.direction = entry.direction;
      hit.length = entry.length;
      report_->onShapeHit(hit);
    }
  }
  return flags;
}

// ---- Controller ---------------------------------------------------------------------------------

PxController::PxController(PxControllerManager& manager, const PxCapsuleControllerDesc& description,
                           PxRigidDynamic& actor)
    : radius_(description.radius),
      halfHeight_(description.height * 0.5f),
      manager_(&manager),
      actor_(&actor),
      position_(description.position),
      slopeLimit_(description.slopeLimit),
      contactOffset_(description.contactOffset),
      stepOffset_(description.stepOffset),
      report_(description.reportCallback),
      userData_(description.userData),
      preventClimbingOntoSteep_(description.keepOffSteepSurfaces) {}

PxController::~PxController() {
  if (actor_ != nullptr) actor_->release();
}

// Places the character without a sweep, so it may end up inside something; the next move pushes it
// out if overlap recovery is on.
bool PxController::setPosition(const PxExtendedVec3& position) {
  if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z)) return false;
  position_ = position;
  syncActor();
  return true;
}

void PxController::syncActor() { actor_->setGlobalPose(poseAt(position_)); }

// Moves sweep with radius_ and halfHeight_ directly. The shape is updated so that other queries
// and the simulation meet the same capsule.
void PxController::applyShapeGeometry() {
  if (actor_->getNbShapes() == 0) return;
  actor_->getShape(0)->setGeometry(PxCapsuleGeometry(radius_, halfHeight_));
}

// The order matters: the controller leaves the list while it is still alive, then its destructor
// releases the actor, then the memory goes back to the allocator it came from. The destructor
// called is the base class's and is not virtual, so PxCapsuleController must not gain members that
// need destruction.
void PxController::release() {
  PxControllerManager* manager = manager_;
  manager->forget(*this);
  this->~PxController();
  PxDeallocate(this);
}

bool PxCapsuleController::setRadius(float radius) {
  if (!(radius > 0.0f) || !std::isfinite(radius)) return false;
  radius_ = radius;
  applyShapeGeometry();
  return true;
}

// The centre stays in place, so a new height moves the feet: going from 1.0 to 2.0 lowers them by
// 0.5. Callers who want the feet to stay must move the position too.
bool PxCapsuleController::setHeight(float height) {
  if (!(height > 0.0f) || !std::isfinite(height)) return false;
  halfHeight_ = height * 0.5f;
  applyShapeGeometry();
  return true;
}

// ---- Manager ------------------------------------------------------------------------------------

PxControllerManager* PxCreateControllerManager(PxScene& scene) { return PxNewObject<PxControllerManager>(scene); }

// Each release calls forget, which lowers count_ and so ends the loop. The list is freed last
// because forget still writes to it.
PxControllerManager::~PxControllerManager() {
  while (count_ > 0) controllers_[count_ - 1]->release();
  PxDeallocate(controllers_);
}

void PxControllerManager::release() { PxDeleteObject(this); }

// Everything that can fail comes before the controller is constructed, and each failure frees what
// was made so far. The list therefore never holds a half-built controller.
PxCapsuleController* PxControllerManager::createController(const PxCapsuleControllerDesc& description) {
  if (!description.isValid()) return nullptr;
  if (count_ == capacity_) {
    // Capacity goes 0, 8, 16, 32. The old list is replaced only after the allocation succeeds, so
    // a failure leaves the existing controllers intact.
    const uint32_t capacity = capacity_ == 0 ? 8 : capacity_ * 2;
    auto** grown = static_cast<PxController**>(PxAllocate(sizeof(PxController*) * capacity, "controller list"));
    if (grown == nullptr) return nullptr;
    for (uint32_t i = 0; i < count_; ++i) grown[i] = controllers_[i];
    PxDeallocate(controllers_);
    controllers_ = grown;
    capacity_ = capacity;
  }
  void* block = PxAllocate(sizeof(PxCapsuleController), "capsule controller");
  if (block == nullptr) return nullptr;
  const PxVec3 at = ToFloat(description.position);
  PxRigidDynamic* actor = PxRigidDynamic::Create(PxTransform(at, kUpright));
  if (actor == nullptr) {
    PxDeallocate(block);
    return nullptr;
  }
  // Kinematic, so gravity and contacts do not move the actor; its pose comes from syncActor.
  actor->setRigidBodyFlag(PxRigidBodyFlag::eKINEMATIC, true);
  // The scene query flag is what lets other controllers' sweeps find this capsule.
  PxShape* shape = actor->createShape(PxCapsuleGeometry(description.radius, description.height * 0.5f),
                                      *description.material,
                                      PxShapeFlag::eSIMULATION_SHAPE | PxShapeFlag::eSCENE_QUERY_SHAPE);
  if (shape == nullptr) {
    actor->release();
    PxDeallocate(block);
    return nullptr;
  }
  shape->setContactOffset(description.contactOffset);
  scene_->addActor(*actor);
  // From here the controller owns the actor and releases it in its destructor.
  auto* controller = new (block) PxCapsuleController(*this, description, *actor);
  controllers_[count_++] = controller;
  return controller;
}

// A linear search that runs for the candidate shapes of each query, so its cost grows with the
// number of controllers.
PxController* PxControllerManager::findControllerOfActor(const PxRigidActor* actor) const {
  if (actor == nullptr) return nullptr;
  for (uint32_t i = 0; i < count_; ++i) {
    if (controllers_[i]->getActor() == actor) return controllers_[i];
  }
  return nullptr;
}

void PxControllerManager::forget(PxController& controller) {
  for (uint32_t i = 0; i < count_; ++i) {
    if (controllers_[i] == &controller) {
      // The last entry fills the gap, so indices are not stable: removing A from A, B, C leaves C,
      // B. Code that releases controllers while walking by index should go from the end.
      controllers_[i] = controllers_[--count_];
      return;
    }
  }
}
