// Character controllers: capsules that move by sweeps instead of by simulation. Each controller owns
// a kinematic actor with one capsule shape (standing along world y) in its manager's scene, and
// moves by collide-and-slide: an up pass (the displacement's upward part plus the step offset when
// it moves sideways), a side pass of slide iterations, and a down pass that takes the lift back
// (and the downward part). Surfaces steeper than the slope limit, and contacts higher above the feet
// than the step offset, block like walls. The character keeps the contact offset from what it
// touches; overlaps at the start of a move are pushed out first while overlap recovery is on. Hits
// reach the report callback synchronously inside move, once per touched shape and move, in hit
// order. Positions are doubles. Main thread only, outside a step.
#pragma once

#include <cstdint>

#include "platform/physics_sdk/px_filtering.h"
#include "platform/physics_sdk/px_math.h"
#include "platform/physics_sdk/px_query.h"

class PxController;
class PxControllerManager;
class PxMaterial;
class PxRigidActor;
class PxRigidDynamic;
class PxScene;
class PxShape;

struct PxExtendedVec3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

namespace PxControllerCollisionFlag {
constexpr uint32_t eCOLLISION_SIDES = 1;
constexpr uint32_t eCOLLISION_UP = 2;
constexpr uint32_t eCOLLISION_DOWN = 4;
}  // namespace PxControllerCollisionFlag

namespace PxCapsuleClimbingMode {
constexpr int32_t eEASY = 0;
constexpr int32_t eCONSTRAINED = 1;
}  // namespace PxCapsuleClimbingMode

namespace PxControllerNonWalkableMode {
constexpr int32_t ePREVENT_CLIMBING = 0;
constexpr int32_t ePREVENT_CLIMBING_AND_FORCE_SLIDING = 1;
}  // namespace PxControllerNonWalkableMode

struct PxControllerHit {
  PxController* controller = nullptr;
  PxExtendedVec3 position;
  PxVec3 normal;
  PxVec3 direction;
  float length = 0.0f;
};
struct PxControllerShapeHit : PxControllerHit {
  PxShape* shape = nullptr;
  PxRigidActor* actor = nullptr;
  uint32_t triangleIndex = 0xFFFFFFFFu;
};
struct PxControllersHit : PxControllerHit {
  PxController* other = nullptr;
};

class PxUserControllerHitReport {
 public:
  virtual void onShapeHit(const PxControllerShapeHit& hit) = 0;
  virtual void onControllerHit(const PxControllersHit& hit) = 0;
  virtual ~PxUserControllerHitReport() = default;
};

// Whether two controllers collide.
class PxControllerFilterCallback {
 public:
  virtual bool filter(const PxController& a, const PxController& b) = 0;
  virtual ~PxControllerFilterCallback() = default;
};

struct PxControllerFilters {
  explicit PxControllerFilters(const PxFilterData* data = nullptr, PxQueryFilterCallback* callback = nullptr,
                               PxControllerFilterCallback* pairFilter = nullptr)
      : filterData(data), filterCallback(callback), controllerFilter(pairFilter) {}
  const PxFilterData* filterData;
  PxQueryFilterCallback* filterCallback;
  uint32_t filterFlags = PxQueryFlag::eSTATIC | PxQueryFlag::eDYNAMIC | PxQueryFlag::ePREFILTER;
  PxControllerFilterCallback* controllerFilter;
};

// height is the cylinder part; slopeLimit the cosine of the steepest walkable slope (0: any).
struct PxCapsuleControllerDesc {
  PxCapsuleControllerDesc() { setToDefault(); }
  void setToDefault();
  bool isValid() const;

  PxExtendedVec3 position;
  PxVec3 upDirection;
  float slopeLimit;
  float invisibleWallHeight;
  float maxJumpHeight;
  float contactOffset;
  float stepOffset;
  float density;
  float scaleCoefficient;
  float volumeGrowth;
  PxUserControllerHitReport* reportCallback;
  void* userData;
  int32_t nonWalkableMode;
  // Set: a character on a surface it cannot walk is not lifted by the step offset onto it.
  bool keepOffSteepSurfaces;
  PxMaterial* material;
  float radius;
  float height;
  int32_t climbingMode;
};

class PxController {
 public:
  PxController(const PxController&) = delete;
  PxController& operator=(const PxController&) = delete;

  // The collision flags of the move.
  uint32_t move(const PxVec3& displacement, float minDistance, float elapsedTime, const PxControllerFilters& filters,
                const void* obstacles = nullptr);
  const PxExtendedVec3& getPosition() const { return position_; }
  bool setPosition(const PxExtendedVec3& position);
  // Cached contacts are not kept between moves; the call is accepted for the callers that make it.
  void invalidateCache() {}
  PxRigidDynamic* getActor() const { return actor_; }
  void setStepOffset(float offset) { stepOffset_ = offset > 0.0f ? offset : 0.0f; }
  float getStepOffset() const { return stepOffset_; }
  void setContactOffset(float offset) {
    if (offset > 0.0f) contactOffset_ = offset;
  }
  float getContactOffset() const { return contactOffset_; }
  float getSlopeLimit() const { return slopeLimit_; }
  void* getUserData() const { return userData_; }
  PxControllerManager* getManager() const { return manager_; }
  void release();

 protected:
  PxController(PxControllerManager& manager, const PxCapsuleControllerDesc& description, PxRigidDynamic& actor);
  ~PxController();
  // The swept capsule (radius, half height of the cylinder part).
  float radius_;
  float halfHeight_;
  void applyShapeGeometry();

 private:
  friend class PxControllerManager;
  struct Sweeper;
  struct MoveHits;
  PxTransform poseAt(const PxExtendedVec3& position) const;
  // One attempt of the three passes from the present position; true when the down pass landed on a
  // surface the character cannot walk.
  bool movePasses(Sweeper& sweeper, const PxVec3& displacement, float lift, float minDistance, uint32_t& flags,
                  MoveHits& hits);
  void recoverFromOverlaps(Sweeper& sweeper);
  void syncActor();

  PxControllerManager* manager_;
  PxRigidDynamic* actor_;
  PxExtendedVec3 position_;
  float slopeLimit_;
  float contactOffset_;
  float stepOffset_;
  PxUserControllerHitReport* report_;
  void* userData_;
  bool preventClimbingOntoSteep_;
};

class PxCapsuleController : public PxController {
 public:
  float getRadius() const { return radius_; }
  bool setRadius(float radius);
  float getHeight() const { return halfHeight_ * 2.0f; }
  bool setHeight(float height);

 private:
  friend class PxControllerManager;
  PxCapsuleController(PxControllerManager& manager, const PxCapsuleControllerDesc& description, PxRigidDynamic& actor)
      : PxController(manager, description, actor) {}
};

class PxControllerManager {
 public:
  // Made by PxCreateControllerManager, freed by release.
  explicit PxControllerManager(PxScene& scene) : scene_(&scene) {}
  ~PxControllerManager();
  PxControllerManager(const PxControllerManager&) = delete;
  PxControllerManager& operator=(const PxControllerManager&) = delete;

  // Null for an invalid description or when the actor cannot be made.
  PxCapsuleController* createController(const PxCapsuleControllerDesc& description);
  uint32_t getNbControllers() const { return count_; }
  PxController* getController(uint32_t index) const { return index < count_ ? controllers_[index] : nullptr; }
  // The controller whose actor is this one, or null.
  PxController* findControllerOfActor(const PxRigidActor* actor) const;
  void setOverlapRecoveryModule(bool on) { overlapRecovery_ = on; }
  bool getOverlapRecoveryModule() const { return overlapRecovery_; }
  PxScene& getScene() const { return *scene_; }
  // Releases every controller and the manager.
  void release();

 private:
  friend class PxController;
  void forget(PxController& controller);

  PxScene* scene_;
  PxController** controllers_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
  bool overlapRecovery_ = true;
};

// Null without a foundation's allocator.
PxControllerManager* PxCreateControllerManager(PxScene& scene);
