/*
 * Sweeps particles as spheres along their moves for two queries, and answers ray casts for callers
 * outside the physics module. CollideParticles gathers candidate shapes with one overlap of the
 * box around the whole block, then narrows by lane boxes and an exact sweep;
 * FindParticlesTouchingColliders starts from a given list instead. Both hold KitQueryMutex from
 * before their first kit query until they return. The ray calls forward to Physics3DSystem.
 * Publishing fills the interface slot before it sets the two raycast hooks, and withdrawing clears
 * the hooks before it deletes the object.
 */
#include "physics/queries/particle_collision.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "foundation/reporting/report.h"
#include "foundation/threads/mutex.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/module_interfaces.h"
#include "physics/bodies/rigid_body_component.h"
#include "physics/colliders/collision_component.h"
#include "physics/queries/scene_query_filter.h"
#include "physics/system/physics3d_system.h"
#include "physics/system/physics_constants.h"
#include "physics/system/physics_kit.h"
#include "physics/system/physics_math.h"
#include "platform/physics_sdk/px_actor.h"
#include "platform/physics_sdk/px_scene.h"

namespace {

// The kit's scene queries share traversal state and are not safe to run at the same time, while
// several particle systems' jobs collide their particles at once: one query at a time.
Mutex& KitQueryMutex() {
  // Built once, on the first call, even when several jobs arrive together. Both particle queries
  // have to lock this same mutex to take turns.
  static Mutex mutex;
  return mutex;
}

// Temporary arrays of one call.
constexpr MemoryTag kMemoryTagTemporary = 1;

struct Box {
  Float3 centre;
  Float3 half;
};

// Boxes meet when on each axis the centres are no farther apart than the half sizes added up.
// Centres 0 and 3 with halves 1 and 2 give 3 <= 3, so boxes that just touch count.
bool Overlaps(const Box& a, const Box& b) {
  return std::fabs(a.centre.x - b.centre.x) <= a.half.x + b.half.x &&
         std::fabs(a.centre.y - b.centre.y) <= a.half.y + b.half.y &&
         std::fabs(a.centre.z - b.centre.z) <= a.half.z + b.half.z;
}

// The pointers are borrowed from the scene; nothing here releases them.
struct Candidate {
  PxRigidActor* actor;
  PxShape* shape;
  int32_t faceIndex;
};

// The box of every particle's current and next position, grown by the largest radius and the margin.
template <class Group>
Box ParticleBounds(const ParticleBlock<Group>& particles) {
  // The limits start inverted so that the first lane replaces them. With no groups they would stay
  // inverted, which is why both callers return on a groupCount of 0 before coming here.
  Float3 low{FLT_MAX, FLT_MAX, FLT_MAX};
  Float3 high{-FLT_MAX, -FLT_MAX, -FLT_MAX};
  float radius = 0.0f;
  for (uint32_t g = 0; g < particles.groupCount; ++g) {
    const ParticleGroup& group = particles.groups[g];
    for (int lane = 0; lane < 4; ++lane) {
      low.x = std::min({low.x, group.x[lane], group.nextX[lane]});
      low.y = std::min({low.y, group.y[lane], group.nextY[lane]});
      low.z = std::min({low.z, group.z[lane], group.nextZ[lane]});
      high.x = std::max({high.x, group.x[lane], group.nextX[lane]});
      high.y = std::max({high.y, group.y[lane], group.nextY[lane]});
      high.z = std::max({high.z, group.z[lane], group.nextZ[lane]});
      radius = std::max(radius, group.radius[lane]);
    }
  }
  // One particle going from x 0 to 4 with radius 0.5 gives centre 2 and half size 2.5 plus the
  // margin.
  const float grow = radius + kParticleCollisionMargin;
  return Box{(low + high) * 0.5f, (high - low) * 0.5f + Float3{grow, grow, grow}};
}

// Per lane: the motion, its length and unit direction, and the lane's box.
struct LaneMotion {
  // Lane numbers match those of the group ComputeLanes was last given, so radius, index and result
  // are read from that group with the same number.
  Float3 position[4];
  Float3 unit[4];
  float length[4];
  Box box[4];
};

void ComputeLanes(const ParticleGroup& group, LaneMotion& lanes) {
  for (int lane = 0; lane < 4; ++lane) {
    const Float3 from{group.x[lane], group.y[lane], group.z[lane]};
    const Float3 to{group.nextX[lane], group.nextY[lane], group.nextZ[lane]};
    const Float3 motion = to - from;
    const float length = std::sqrt(motion.x * motion.x + motion.y * motion.y + motion.z * motion.z);
    lanes.position[lane] = from;
    lanes.length[lane] = length;
    // At or below the minimum move the direction is zero, which avoids dividing by a length near
    // 0; the measured length is kept as it is.
    lanes.unit[lane] = length > kMinParticleMove ? motion * (1.0f / length) : Float3{0.0f, 0.0f, 0.0f};
    // The box holds the sphere at both ends: a move from x 1 to 5 with radius 0.5 has half 2, so
    // centre 3 and half size 2.5. No margin is added, since ShapeBox adds it on the shape's side.
    const Float3 half = motion * 0.5f;
    const float r = group.radius[lane];
    lanes.box[lane] = Box{from + half, Float3{std::fabs(half.x) + r, std::fabs(half.y) + r, std::fabs(half.z) + r}};
  }
}

Box ShapeBox(const PxShape& shape) {
  PxVec3 low;
  PxVec3 high;
  // Taken at the shape's pose at the time of the call. Corners 2 and 6 on an axis become centre 4
  // and half size 2 plus the margin.
  shape.getWorldBounds(PxShapeGlobalPose(shape), low, high);
  const Float3 margin{kParticleCollisionMargin, kParticleCollisionMargin, kParticleCollisionMargin};
  return Box{ToFloat3((low + high) * 0.5f), ToFloat3((high - low) * 0.5f) + margin};
}

// Collects candidates from the pre-filter (height fields to their own list) and rejects every shape.
class CandidateFilter : public SceneQueryFilter {
 public:
  CandidateFilter(uint32_t mask, bool triggers, Candidate* others, Candidate* terrain, uint32_t capacity)
      : SceneQueryFilter(PxQueryHitType::eTOUCH, nullptr, mask, triggers),
        others_(others),
        terrain_(terrain),
        capacity_(capacity) {}
  // Answering eNONE after noting a shape leaves the overlap no hit to store, so the number of
  // shapes found depends on capacity and not on the kit's hit buffer. Shapes beyond capacity in
  // their own list are dropped without a report.
  uint32_t preFilter(const PxFilterData& data, const PxShape* shape, const PxRigidActor* actor, uint32_t&) override {
    if (Decide(data, shape, actor) == PxQueryHitType::eNONE) return PxQueryHitType::eNONE;
    const Candidate candidate{const_cast<PxRigidActor*>(actor), const_cast<PxShape*>(shape), -1};
    if (shape->getGeometryType() == PxGeometryType::eHEIGHTFIELD) {
      if (terrainCount < capacity_) terrain_[terrainCount++] = candidate;
    } else if (otherCount < capacity_) {
      others_[otherCount++] = candidate;
    }
    return PxQueryHitType::eNONE;
  }
  uint32_t otherCount = 0;
  uint32_t terrainCount = 0;

 private:
  Candidate* others_;
  Candidate* terrain_;
  uint32_t capacity_;
};

bool IsTriggerCollider(const CollisionComponent* collider) {
  return collider->SupportsTrigger() && collider->GetTriggerFlag();
}

// Without an owning body the collider's own id is used, so a record's bodyId then equals its
// colliderId.
GlobalObjectId BodyIdOf(const CollisionComponent* collider) {
  const RigidBodyComponent* body = collider->GetOwningBody();
  return body != nullptr ? body->GetObjectId() : collider->GetObjectId();
}

// A temporary array of count elements (freed by its owner on every path).
template <class T>
struct TemporaryArray {
  // The memory is raw and no element constructor runs, so T has to be a plain type. data is null
  // for a count of 0 as well as after a failed allocation; the caller tests it and reports.
  explicit TemporaryArray(size_t count) {
    if (count > 0) data = static_cast<T*>(AllocateAligned(sizeof(T) * count, kMemoryTagTemporary, 16, __FILE__, __LINE__));
  }
  ~TemporaryArray() {
    if (data != nullptr) FreeTagged(data, kMemoryTagTemporary);
  }
  TemporaryArray(const TemporaryArray&) = delete;
  TemporaryArray& operator=(const TemporaryArray&) = delete;
  T* data = nullptr;
};

// A mode other than ignore or include takes the system's default, or false when there is no
// system.
bool IncludesTriggers(int32_t triggerMode) {
  if (triggerMode == kQueryTriggersIgnore) return false;
  if (triggerMode == kQueryTriggersInclude) return true;
  const Physics3DSystem* system = GetPhysics3DSystem();
  return system != nullptr && system->GetTriggerHitDefault();
}

}  // namespace

void Physics3DAuxiliaryInterface::CollideParticles(const ParticleBlock<ParticleGroup>& particles,
                                                   uint32_t particleCount, DynamicArray<ParticleCollisionRecord>& out,
                                                   uint32_t layerMask, bool includeDynamic, uint32_t maxCandidates,
                                                   int32_t triggerMode, bool modeFlag) {
  PxScene* scene = GetPhysicsScene();
  if (scene == nullptr || maxCandidates == 0 || particles.groupCount == 0 || particles.groups == nullptr) return;
  // Held to the end of the function, because the sweeps below use the kit as much as the overlap
  // does.
  MutexLock lock(KitQueryMutex());
  TemporaryArray<Candidate> candidates(maxCandidates);
  TemporaryArray<Candidate> terrain(maxCandidates);
  TemporaryArray<Box> boxes(maxCandidates);
  if (candidates.data == nullptr || terrain.data == nullptr || boxes.data == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the collision candidates of particles");
    return;
  }
  const Box bounds = ParticleBounds(particles);
  CandidateFilter filter(layerMask, IncludesTriggers(triggerMode), candidates.data, terrain.data, maxCandidates);
  // ePREFILTER makes the kit call the filter; without it no candidate would be collected.
  uint32_t flags = PxQueryFlag::eSTATIC | PxQueryFlag::ePREFILTER;
  if (includeDynamic) flags |= PxQueryFlag::eDYNAMIC;
  PxOverlapBuffer none;
  scene->overlap(PxBoxGeometry(ToPxVec3(bounds.half)), PxTransform(ToPxVec3(bounds.centre)), none,
                 PxQueryFilterData(PxFilterData(), flags), &filter);
  // With 4 slots, others A B C D and one terrain T, the sum 5 is cut to 4 and T overwrites slot 3,
  // leaving A B C T. With two others and one terrain the count is 3 and T lands in the unused slot
  // 2.
  const uint32_t count = std::min(filter.otherCount + filter.terrainCount, maxCandidates);
  // Terrain is always kept: written backwards from the last slot over the latest others.
  for (uint32_t i = 0; i < filter.terrainCount && i < count; ++i) candidates.data[count - 1 - i] = terrain.data[i];
  for (uint32_t i = 0; i < count; ++i) boxes.data[i] = ShapeBox(*candidates.data[i].shape);
  if (count == 0) return;

  const uint32_t hitFlags = modeFlag ? 0x203u : 0x207u;
  // Without the mode flag the bound is 0, so a hit at distance 0 or less is dropped, and the block
  // for such hits further down can run only with the flag set.
  const float bound = modeFlag ? kInitialOverlapBound : 0.0f;
  LaneMotion lanes;
  for (uint32_t g = 0; g < particles.groupCount; ++g) {
    const ParticleGroup& group = particles.groups[g];
    ComputeLanes(group, lanes);
    bool near = false;
    for (uint32_t c = 0; c < count && !near; ++c) {
      for (int lane = 0; lane < 4 && !near; ++lane) near = Overlaps(lanes.box[lane], boxes.data[c]);
    }
    if (!near) continue;
    for (int lane = 0; lane < 4; ++lane) {
      // The sign is tested before the cast, since -1 as an unsigned number would be 4294967295.
      if (group.index[lane] < 0 || static_cast<uint32_t>(group.index[lane]) >= particleCount) continue;
      const float radius = group.radius[lane];
      const Float3& position = lanes.position[lane];
      // Smallest squared distance so far from the particle's start to a contact point, not the
      // sweep distance. Points 2 and 3 units away give 4 and 9, so the first wins; on a tie the
      // earlier candidate stays.
      float best = kInfiniteDistance;
      bool found = false;
      ParticleCollisionRecord record{};
      for (uint32_t c = 0; c < count; ++c) {
        if (!Overlaps(lanes.box[lane], boxes.data[c]) || candidates.data[c].shape == nullptr) continue;
        const PxShape& shape = *candidates.data[c].shape;
        PxSweepHit hit;
        if (!PxGeometryQuery::sweep(ToPxVec3(lanes.unit[lane]), lanes.length[lane], PxSphereGeometry(radius),
                                    PxTransform(ToPxVec3(position)), shape, PxShapeGlobalPose(shape), hit, hitFlags,
                                    0.0f) ||
            !(hit.distance > bound)) {
          continue;
        }
        const Float3 point = ToFloat3(hit.position);
        const Float3 offset = point - position;
        const float squared = offset.x * offset.x + offset.y * offset.y + offset.z * offset.z;
        if (!(squared < best)) continue;
        // Tested before best is lowered, so a trigger or a shape without a collider can't hide a
        // solid one farther away.
        const auto* collider = static_cast<const CollisionComponent*>(shape.userData);
        if (collider == nullptr || IsTriggerCollider(collider)) continue;
        best = squared;
        found = true;
        Float3 normal = ToFloat3(hit.normal);
        Float3 contact = point;
        // The sphere touches the shape from the start, so the normal is rebuilt from the contact
        // point toward the particle's centre, or straight up when the two nearly coincide. With
        // contact set one radius behind the centre, resolvedPosition below comes out as position
        // plus the skin along the normal.
        if (hit.distance <= 0.0f) {
          const Float3 out = position - point;
          const float length = std::sqrt(out.x * out.x + out.y * out.y + out.z * out.z);
          normal = length > kSmallLength ? out * (1.0f / length) : Float3{0.0f, 1.0f, 0.0f};
          contact = position - normal * radius;
        }
        record.particleIndex = group.index[lane];
        record.position = position;
        record.direction = lanes.unit[lane];
        record.normal = normal;
        // Puts the centre one radius and the skin off the surface: a contact at x 5 with normal -1
        // on x and radius 0.5 gives 4.5 minus the skin.
        record.resolvedPosition = contact + normal * (radius + kParticleSkin);
        record.colliderId = collider->GetObjectId();
        record.bodyId = BodyIdOf(collider);
      }
      if (found && out.PushBack(record) == nullptr) {
        ENGINE_REPORT(kReportMemoryError, "No memory for a particle collision; it is dropped");
      }
    }
  }
}

void Physics3DAuxiliaryInterface::FindParticlesTouchingColliders(
    const ParticleBlock<ParticleGroupWithResults>& particles, CollisionComponent* const* colliders,
    uint32_t colliderCount) {
  if (particles.groupCount == 0 || particles.groups == nullptr) return;
  // Cleared ahead of the later early returns, so an empty list or a failed allocation leaves 0 in
  // the lanes and not old values.
  for (uint32_t g = 0; g < particles.groupCount; ++g) {
    for (int32_t& result : particles.groups[g].result) result = 0;
  }
  if (colliders == nullptr || colliderCount == 0) return;
  MutexLock lock(KitQueryMutex());
  const Box bounds = ParticleBounds(particles);
  TemporaryArray<const PxShape*> shapes(colliderCount);
  TemporaryArray<Box> boxes(colliderCount);
  if (shapes.data == nullptr || boxes.data == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the colliders particles are tested against");
    return;
  }
  uint32_t count = 0;
  // Kept colliders are packed to the front, so count may be lower than colliderCount, and shapes
  // and boxes share one index. No layer or trigger test is made: the caller's list decides.
  for (uint32_t i = 0; i < colliderCount; ++i) {
    const CollisionComponent* collider = colliders[i];
    Entity* entity = collider != nullptr ? collider->GetOwner() : nullptr;
    if (entity == nullptr || !entity->IsEffectivelyActive() || collider->GetShape() == nullptr) continue;
    const Box box = ShapeBox(*collider->GetShape());
    if (!Overlaps(box, bounds)) continue;
    shapes.data[count] = collider->GetShape();
    boxes.data[count] = box;
    ++count;
  }
  LaneMotion lanes;
  for (uint32_t g = 0; g < particles.groupCount; ++g) {
    ParticleGroupWithResults& group = particles.groups[g];
    ComputeLanes(group, lanes);
    for (int lane = 0; lane < 4; ++lane) {
      for (uint32_t c = 0; c < count; ++c) {
        if (!Overlaps(lanes.box[lane], boxes.data[c])) continue;
        PxSweepHit hit;
        // One contact is enough, so the loop stops there and the order of the list doesn't change
        // the result.
        if (PxGeometryQuery::sweep(ToPxVec3(lanes.unit[lane]), lanes.length[lane], PxSphereGeometry(group.radius[lane]),
                                   PxTransform(ToPxVec3(lanes.position[lane])), *shapes.data[c],
                                   PxShapeGlobalPose(*shapes.data[c]), hit, 0, 0.0f)) {
          group.result[lane] = 1;
          break;
        }
      }
    }
  }
}

bool Physics3DAuxiliaryInterface::CastRay(const Float3& origin, const Float3& direction, float distance,
                                          uint32_t layerMask, int32_t triggerMode, SceneQueryHit& hit) {
  Physics3DSystem* system = GetPhysics3DSystem();
  return system != nullptr && system->CastRay(origin, direction, distance, hit, layerMask, triggerMode);
}

void Physics3DAuxiliaryInterface::CastRayAll(const Float3& origin, const Float3& direction, float distance,
                                             uint32_t layerMask, int32_t triggerMode, DynamicArray<SceneQueryHit>& out) {
  Physics3DSystem* system = GetPhysics3DSystem();
  if (system == nullptr) return;
  const DynamicArray<SceneQueryHit>& hits = system->CastRayAll(origin, direction, distance, layerMask, triggerMode);
  // Room for the whole batch is reserved first, so a failure appends nothing instead of some of
  // the hits.
  if (!out.ReserveElements(out.size + hits.size)) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the hits of a ray");
    return;
  }
  for (const SceneQueryHit& hit : hits) out.PushBack(hit);
}

Entity* Physics3DAuxiliaryInterface::GetHitEntity(const SceneQueryHit& hit) {
  if (hit.collider == nullptr) return nullptr;
  RigidBodyComponent* body = hit.collider->GetOwningBody();
  return body != nullptr ? body->GetOwner() : hit.collider->GetOwner();
}

namespace {
// The raycast lower layers reach through the module slots (flare occlusion): any hit, triggers
// left out.
bool CastRayThroughAuxiliary(const Float3& origin, const Float3& direction, float distance, uint32_t layerMask) {
  // Looked up on each call and not kept, so the answer is false when no interface is published.
  Physics3DAuxiliaryInterface* auxiliary = GetPhysics3DAuxiliaryInterface();
  SceneQueryHit hit{};
  return auxiliary != nullptr &&
         auxiliary->CastRay(origin, direction, distance, layerMask, kQueryTriggersIgnore, hit);
}

// The nearest hit's entity for callers that need what was hit.
Entity* CastRayForEntityThroughAuxiliary(const Float3& origin, const Float3& direction, float distance,
                                         uint32_t layerMask, int32_t queryMode) {
  Physics3DAuxiliaryInterface* auxiliary = GetPhysics3DAuxiliaryInterface();
  SceneQueryHit hit{};
  if (auxiliary == nullptr || !auxiliary->CastRay(origin, direction, distance, layerMask, queryMode, hit)) return nullptr;
  return auxiliary->GetHitEntity(hit);
}
}  // namespace

void PublishPhysics3DAuxiliaryInterface() {
  if (GetPhysics3DAuxiliaryInterface() != nullptr) return;
  auto* object = new (std::nothrow) Physics3DAuxiliaryInterface();
  if (object == nullptr) ENGINE_REPORT(kReportMemoryError, "No memory for the auxiliary physics interface");
  // After a failed allocation the slot and both hooks hold null, and a later call can try again.
  SetPhysics3DAuxiliaryInterface(object);
  SetPhysicsRaycastHook(object != nullptr ? &CastRayThroughAuxiliary : nullptr);
  SetPhysicsRaycastEntityHook(object != nullptr ? &CastRayForEntityThroughAuxiliary : nullptr);
}

void WithdrawPhysics3DAuxiliaryInterface() {
  // The hooks go first, so lower layers stop calling in through them before the object is deleted.
  // Clearing the slot at the end lets a later publish make a new object.
  SetPhysicsRaycastHook(nullptr);
  SetPhysicsRaycastEntityHook(nullptr);
  delete GetPhysics3DAuxiliaryInterface();
  SetPhysics3DAuxiliaryInterface(nullptr);
}
