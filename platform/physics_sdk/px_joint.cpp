#include "platform/physics_sdk/px_joint.h"

#include <BulletDynamics/ConstraintSolver/btFixedConstraint.h>
#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>
#include <BulletDynamics/ConstraintSolver/btHingeConstraint.h>
#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "platform/physics_sdk/bullet_conversions.h"
#include "platform/physics_sdk/px_actor.h"
#include "platform/physics_sdk/px_foundation.h"
#include "platform/physics_sdk/px_scene.h"
#include "platform/physics_sdk/px_scene_world.h"

namespace {

PxJoint* gFirstJoint = nullptr;

// Forces and limits beyond this reach Bullet as this (its solver sums them).
constexpr float kBulletLargest = 1e20f;
// Bullet's Y angle of the XYZ order stays inside a quarter turn.
constexpr float kBulletSwingYCeiling = 1.5607963f;
constexpr float kPi = 3.14159265f;
// Bullet's hinge turns about its frames' Z axis; the kit's about X: frames are turned by this
// quarter turn about Y, which takes Z onto X.
const btQuaternion kHingeTurn(btVector3(0, 1, 0), btScalar(1.5707963267948966));

bool IsDynamic(const PxRigidActor* actor) {
  return actor != nullptr && actor->getConcreteType() == PxConcreteType::eRIGID_DYNAMIC;
}

float Component(const PxVec3& v, uint32_t axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

// Bullet objects of the joints live in the layer's memory, so that a failed allocation is seen.
template <class T, class... Args>
T* NewBullet(Args&&... args) {
  void* block = PxAllocate(sizeof(T), "joint constraint");
  return block != nullptr ? new (block) T(std::forward<Args>(args)...) : nullptr;
}

template <class T>
void DeleteBullet(T*& object) {
  if (object == nullptr) return;
  object->~T();
  PxDeallocate(object);
  object = nullptr;
}

template <class T>
T* CreateJoint(PxRigidActor* actor0, const PxTransform& pose0, PxRigidActor* actor1, const PxTransform& pose1) {
  if (actor0 == nullptr && actor1 == nullptr) {
    PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "a joint needs at least one actor");
    return nullptr;
  }
  T* joint = PxNewObject<T>();
  if (joint == nullptr) {
    PX_REPORT(PxErrorCode::eOUT_OF_MEMORY, "no memory for a joint");
    return nullptr;
  }
  if (!joint->init(actor0, pose0, actor1, pose1)) {
    joint->release();
    return nullptr;
  }
  return joint;
}

// The distance band as a Bullet constraint of one row along the line between the two joint points.
class DistanceBandConstraint : public btTypedConstraint {
 public:
  BT_DECLARE_ALIGNED_ALLOCATOR();
  DistanceBandConstraint(btRigidBody& body0, btRigidBody& body1, const btVector3& point0, const btVector3& point1)
      : btTypedConstraint(POINT2POINT_CONSTRAINT_TYPE, body0, body1), point0_(point0), point1_(point1) {}

  void setBand(float minDistance, float maxDistance, float tolerance, uint32_t flags, float stiffness, float damping) {
    min_ = minDistance;
    max_ = maxDistance;
    tolerance_ = tolerance;
    flags_ = flags;
    stiffness_ = stiffness;
    damping_ = damping;
  }
  btScalar distance() const { return (world1() - world0()).length(); }

  void getInfo1(btConstraintInfo1* info) override {
    info->nub = 0;
    info->m_numConstraintRows = 0;
    row_ = 0;
    const btScalar d = distance();
    const bool useMax = (flags_ & PxDistanceJointFlag::eMAX_DISTANCE_ENABLED) != 0 && d > max_ - tolerance_;
    const bool useMin = (flags_ & PxDistanceJointFlag::eMIN_DISTANCE_ENABLED) != 0 && d < min_ + tolerance_;
    const bool soft = (flags_ & PxDistanceJointFlag::eSPRING_ENABLED) != 0;
    if (soft && !(stiffness_ > 0.0f || damping_ > 0.0f)) return;
    if (d < 1e-6f || (!useMax && !useMin)) return;
    // Both ends near (a band narrower than twice the tolerance): the nearer end.
    row_ = useMax && (!useMin || d > 0.5f * (min_ + max_)) ? 1 : -1;
    info->m_numConstraintRows = 1;
  }

  void getInfo2(btConstraintInfo2* info) override {
    if (row_ == 0) return;
    const btVector3 p0 = world0();
    const btVector3 p1 = world1();
    const btVector3 delta = p1 - p0;
    const btScalar d = delta.length();
    const btVector3 n = delta / d;
    const btVector3 r0 = p0 - m_rbA.getCenterOfMassPosition();
    const btVector3 r1 = p1 - m_rbB.getCenterOfMassPosition();
    const btVector3 a0 = r0.cross(n);
    const btVector3 a1 = r1.cross(n);
    for (int i = 0; i < 3; ++i) {
      info->m_J1linearAxis[i] = n[i];
      info->m_J1angularAxis[i] = a0[i];
      if (info->m_J2linearAxis != nullptr) info->m_J2linearAxis[i] = -n[i];
      info->m_J2angularAxis[i] = -a1[i];
    }
    // The row's velocity is minus the rate of the distance; a positive impulse pulls together.
    const btScalar error = d - (row_ > 0 ? max_ : min_);
    const btScalar h = btScalar(1) / info->fps;
    btScalar erp = info->erp;
    if ((flags_ & PxDistanceJointFlag::eSPRING_ENABLED) != 0) {
      // The implicit spring and damper: erp = hk / (hk + c) and a mixing that gives the solver
      // the compliance 1 / (h (hk + c)) against this row's effective mass.
      const btScalar hk = h * stiffness_;
      erp = hk / (hk + damping_);
      const btScalar compliance = btScalar(1) / (h * (hk + damping_));
      const btScalar inverseMass = m_rbA.getInvMass() + m_rbB.getInvMass() +
                                   a0.dot(m_rbA.getInvInertiaTensorWorld() * a0) +
                                   a1.dot(m_rbB.getInvInertiaTensorWorld() * a1);
      info->cfm[0] = inverseMass > btScalar(0) ? compliance / inverseMass : btScalar(0);
    }
    info->m_constraintError[0] = info->fps * erp * error;
    info->m_lowerLimit[0] = row_ > 0 ? btScalar(0) : -SIMD_INFINITY;
    info->m_upperLimit[0] = row_ > 0 ? SIMD_INFINITY : btScalar(0);
  }

  void setParam(int, btScalar, int) override {}
  btScalar getParam(int, int) const override { return 0; }

 private:
  btVector3 world0() const { return m_rbA.getCenterOfMassTransform() * point0_; }
  btVector3 world1() const { return m_rbB.getCenterOfMassTransform() * point1_; }

  btVector3 point0_;
  btVector3 point1_;
  float min_ = 0.0f;
  float max_ = 0.0f;
  float tolerance_ = 0.0f;
  uint32_t flags_ = 0;
  float stiffness_ = 0.0f;
  float damping_ = 0.0f;
  int row_ = 0;
};

// The six-axis joint: Bullet's constraint keeps the motions and limits; the kit's drives are rows of
// this layer's own, each an implicit spring and damper along one axis of actor 0's joint frame. A
// drive pushes actor 1's frame with F = stiffness (target - position) + damping (target velocity -
// velocity), at most the force limit either way: Bullet's springs sample the spring explicitly,
// damp towards rest only and know no force limit, so they cannot follow that formula.
class DrivenSixAxisConstraint : public btGeneric6DofSpring2Constraint {
 public:
  BT_DECLARE_ALIGNED_ALLOCATOR();
  DrivenSixAxisConstraint(btRigidBody& body0, btRigidBody& body1, const btTransform& frame0, const btTransform& frame1)
      : btGeneric6DofSpring2Constraint(body0, body1, frame0, frame1, RO_XYZ) {}

  struct AxisDrive {
    float stiffness = 0.0f;
    float damping = 0.0f;
    float forceLimit = 0.0f;
    float target = 0.0f;
    float velocity = 0.0f;
  };
  // axis 0..2 linear X, Y, Z; 3..5 turns about X, Y, Z. A drive without stiffness and damping is off.
  void setAxisDrive(int axis, const AxisDrive& drive) { drives_[axis] = drive; }
  void setTargetRotation(const btQuaternion& rotation) { targetRotation_ = rotation; }
  // Both swing axes limited: the cone of the two angles (radians) as one row of the layer's own, in
  // place of Bullet's two separate angle limits, which bound a box whose corners pass the cone.
  void setSwingCone(bool on, float yAngle, float zAngle) {
    cone_ = on;
    coneY_ = yAngle;
    coneZ_ = zAngle;
  }

  static btScalar RowVelocity(const btRigidBody& body, const btVector3& linear, const btVector3& angular, btScalar h) {
    return linear.dot(body.getLinearVelocity() + body.getTotalForce() * (body.getInvMass() * h)) +
           angular.dot(body.getAngularVelocity() + body.getInvInertiaTensorWorld() * body.getTotalTorque() * h);
  }

  void getInfo1(btConstraintInfo1* info) override {
    btGeneric6DofSpring2Constraint::getInfo1(info);
    baseRows_ = info->m_numConstraintRows;
    for (const AxisDrive& drive : drives_) {
      if (drive.stiffness > 0.0f || drive.damping > 0.0f) ++info->m_numConstraintRows;
    }
    // The base has just brought the frames' world transforms up to date.
    coneRow_ = cone_ && ConeViolation(coneAxis_, coneError_);
    if (coneRow_) ++info->m_numConstraintRows;
  }

  void getInfo2(btConstraintInfo2* info) override {
    // The base brings the frames' world transforms up to date and writes its own rows first.
    btGeneric6DofSpring2Constraint::getInfo2(info);
    const btTransform& frameA = getCalculatedTransformA();
    const btTransform& frameB = getCalculatedTransformB();
    const btMatrix3x3& basis = frameA.getBasis();
    const btVector3 rA = frameB.getOrigin() - m_rbA.getCenterOfMassPosition();
    const btVector3 rB = frameB.getOrigin() - m_rbB.getCenterOfMassPosition();
    const btVector3 offset = frameB.getOrigin() - frameA.getOrigin();
    // The turn still to go, in actor 0's frame: target against the present relative rotation.
    const btQuaternion relative = frameA.getRotation().inverse() * frameB.getRotation();
    btQuaternion error = targetRotation_ * relative.inverse();
    if (error.getW() < 0) error = -error;
    const btVector3 errorAxis(error.getX(), error.getY(), error.getZ());
    const btScalar sine = errorAxis.length();
    const btVector3 turn = sine > btScalar(1e-7) ? errorAxis * (btScalar(2) * btAtan2(sine, error.getW()) / sine)
                                                 : errorAxis * btScalar(2);
    const btScalar h = btScalar(1) / info->fps;
    int row = baseRows_;
    for (int axis = 0; axis < 6; ++axis) {
      const AxisDrive& drive = drives_[axis];
      if (!(drive.stiffness > 0.0f || drive.damping > 0.0f)) continue;
      const btVector3 a = basis.getColumn(axis % 3);
      const int at = row * info->rowskip;
      const bool linear = axis < 3;
      const btVector3 zero(0, 0, 0);
      const btVector3 linearA = linear ? -a : zero;
      const btVector3 linearB = linear ? a : zero;
      const btVector3 angularA = linear ? -rA.cross(a) : -a;
      const btVector3 angularB = linear ? rB.cross(a) : a;
      const btScalar positionError = linear ? drive.target - offset.dot(a) : turn[axis - 3];
      for (int i = 0; i < 3; ++i) {
        info->m_J1linearAxis[at + i] = linearA[i];
        info->m_J1angularAxis[at + i] = angularA[i];
        if (info->m_J2linearAxis != nullptr) info->m_J2linearAxis[at + i] = linearB[i];
        info->m_J2angularAxis[at + i] = angularB[i];
      }
      // The drive's impulse is solved implicitly over the step against the row's own effective
      // mass and given to Bullet's solver as a fixed impulse (both bounds equal): Bullet's solver
      // does not converge on a soft row whose mixing reaches its effective mass, as stiff drives'
      // do. v0 is the row's velocity after this step's applied forces, as the solver sees it.
      const btScalar k = std::min(drive.stiffness, kBulletLargest);
      const btScalar c = std::min(drive.damping, kBulletLargest);
      const btScalar inverseMass = linearA.dot(linearA) * m_rbA.getInvMass() + linearB.dot(linearB) * m_rbB.getInvMass() +
                                   angularA.dot(m_rbA.getInvInertiaTensorWorld() * angularA) +
                                   angularB.dot(m_rbB.getInvInertiaTensorWorld() * angularB);
      const btScalar v0 = RowVelocity(m_rbA, linearA, angularA, h) + RowVelocity(m_rbB, linearB, angularB, h);
      const btScalar sum = h * k + c;
      // F = k (e - h v1) + c (v* - v1) with v1 = v0 + inverseMass F h.
      btScalar force = (k * positionError + c * drive.velocity - sum * v0) / (btScalar(1) + sum * inverseMass * h);
      const btScalar limit = std::min(drive.forceLimit, kBulletLargest);
      force = std::max(-limit, std::min(limit, force));
      info->m_constraintError[at] = 0;
      info->cfm[at] = 0;
      info->m_lowerLimit[at] = force * h;
      info->m_upperLimit[at] = force * h;
      ++row;
    }
    if (coneRow_) {
      // Turning about the swing axis the other way only, as a limit does.
      const int at = row * info->rowskip;
      const btVector3 a = basis * coneAxis_;
      for (int i = 0; i < 3; ++i) {
        info->m_J1linearAxis[at + i] = 0;
        info->m_J1angularAxis[at + i] = -a[i];
        if (info->m_J2linearAxis != nullptr) info->m_J2linearAxis[at + i] = 0;
        info->m_J2angularAxis[at + i] = a[i];
      }
      info->m_constraintError[at] = -info->fps * info->erp * coneError_;
      info->cfm[at] = 0;
      info->m_lowerLimit[at] = -SIMD_INFINITY;
      info->m_upperLimit[at] = 0;
    }
  }

 private:
  // Whether actor 1's frame swung out of the cone: the swing's axis (in actor 0's frame) and the
  // angle past the cone along it. The swing is the rotation without its twist about X; the cone is
  // the ellipse of the tangents of the quarter angles, as the kit's cone is.
  bool ConeViolation(btVector3& axis, btScalar& error) const {
    const btQuaternion q = getCalculatedTransformA().getRotation().inverse() * getCalculatedTransformB().getRotation();
    const btScalar twistLength = btSqrt(q.getX() * q.getX() + q.getW() * q.getW());
    if (twistLength < btScalar(1e-6)) return false;
    const btQuaternion twist(q.getX() / twistLength, 0, 0, q.getW() / twistLength);
    btQuaternion swing = q * twist.inverse();
    if (swing.getW() < 0) swing = -swing;
    const btScalar ty = swing.getY() / (btScalar(1) + swing.getW());
    const btScalar tz = swing.getZ() / (btScalar(1) + swing.getW());
    const btScalar a = btTan(btScalar(0.25) * coneY_);
    const btScalar b = btTan(btScalar(0.25) * coneZ_);
    if (!(a > 0) || !(b > 0)) return false;
    const btScalar f = (ty / a) * (ty / a) + (tz / b) * (tz / b);
    const btScalar t = btSqrt(ty * ty + tz * tz);
    if (f <= btScalar(1) || t < btScalar(1e-9)) return false;
    axis = btVector3(0, ty / t, tz / t);
    error = btScalar(4) * (btAtan(t) - btAtan(t / btSqrt(f)));
    return true;
  }

  AxisDrive drives_[6];
  btQuaternion targetRotation_ = btQuaternion::getIdentity();
  int baseRows_ = 0;
  bool cone_ = false;
  bool coneRow_ = false;
  float coneY_ = 0.0f;
  float coneZ_ = 0.0f;
  btVector3 coneAxis_{0, 0, 0};
  btScalar coneError_ = 0;
};

}  // namespace

uint32_t PxConstraint::getFlags() const { return joint_ != nullptr ? joint_->getConstraintFlags() : 0; }

PxJoint::PxJoint(uint16_t concreteType) : concreteType_(concreteType), constraint_(this) {}

PxJoint::~PxJoint() {
  removeFromWorld();
  DeleteBullet(bullet_);
  DeleteBullet(anchor_);
  if (feedback_ != nullptr) {
    feedback_->~btJointFeedback();
    PxDeallocate(feedback_);
  }
  if (previous_ != nullptr) previous_->next_ = next_;
  if (next_ != nullptr) next_->previous_ = previous_;
  if (gFirstJoint == this) gFirstJoint = next_;
}

bool PxJoint::initialize(PxRigidActor* actor0, const PxTransform& pose0, PxRigidActor* actor1,
                         const PxTransform& pose1) {
  next_ = gFirstJoint;
  if (next_ != nullptr) next_->previous_ = this;
  gFirstJoint = this;
  actors_[0] = actor0;
  actors_[1] = actor1;
  poses_[0] = pose0;
  poses_[1] = pose1;
  void* block = PxAllocate(sizeof(btJointFeedback), "joint feedback");
  if (block == nullptr) {
    PX_REPORT(PxErrorCode::eOUT_OF_MEMORY, "no memory for a joint's feedback");
    return false;
  }
  feedback_ = new (block) btJointFeedback();
  return true;
}

void PxJoint::release() { PxDeleteObject(this); }

void PxJoint::setActors(PxRigidActor* actor0, PxRigidActor* actor1) {
  if (actor0 == nullptr && actor1 == nullptr) {
    PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "a joint needs at least one actor");
    return;
  }
  actors_[0] = actor0;
  actors_[1] = actor1;
  // The old constraint names the old bodies, which may go before the next step.
  removeFromWorld();
  DeleteBullet(bullet_);
  structureChanged();
}

void PxJoint::setLocalPose(uint32_t actor, const PxTransform& pose) {
  poses_[actor & 1u] = pose;
  structureChanged();
}

void PxJoint::setConstraintFlag(uint32_t flag, bool value) {
  const uint32_t before = flags_;
  flags_ = value ? (flags_ | flag) : (flags_ & ~flag);
  // Bullet takes the collision switch when the constraint enters the world.
  if (((before ^ flags_) & PxConstraintFlag::eCOLLISION_ENABLED) != 0) removeFromWorld();
  if ((flags_ & PxConstraintFlag::eBROKEN) != 0) removeFromWorld();
}

PxScene* PxJoint::getScene() const {
  PxScene* scene = nullptr;
  for (PxRigidActor* actor : actors_) {
    if (actor == nullptr) continue;
    if (actor->getScene() == nullptr || (scene != nullptr && scene != actor->getScene())) return nullptr;
    scene = actor->getScene();
  }
  return scene;
}

btRigidBody* PxJoint::bodyOf(uint32_t slot) {
  if (IsDynamic(actors_[slot])) return static_cast<PxRigidDynamic*>(actors_[slot])->getBulletBody();
  // The joint's own fixed body (Bullet's shared one would keep arrays past the allocator's life).
  if (anchor_ == nullptr) {
    anchor_ = NewBullet<btRigidBody>(btScalar(0), nullptr, nullptr);
    if (anchor_ != nullptr) anchor_->setWorldTransform(btTransform::getIdentity());
  }
  return anchor_;
}

void PxJoint::removeFromWorld() {
  if (world_ == nullptr || bullet_ == nullptr) {
    world_ = nullptr;
    return;
  }
  world_->getWorldInternal()->world->removeConstraint(bullet_);
  world_ = nullptr;
}

void PxJoint::prepareStep(PxScene& scene, float dt) {
  if ((flags_ & PxConstraintFlag::eBROKEN) != 0 || getScene() != &scene) {
    if (world_ == &scene) removeFromWorld();
    return;
  }
  // The Bullet body sits at the centre of mass: frames follow a moved mass pose.
  for (uint32_t slot = 0; slot < 2; ++slot) {
    const PxTransform mass = IsDynamic(actors_[slot]) ? actors_[slot]->getMassFramePose() : PxTransform();
    if (!(mass.p == massPoses_[slot].p) || mass.q.x != massPoses_[slot].q.x || mass.q.y != massPoses_[slot].q.y ||
        mass.q.z != massPoses_[slot].q.z || mass.q.w != massPoses_[slot].q.w) {
      massPoses_[slot] = mass;
      structureDirty_ = true;
    }
  }
  if (structureDirty_ || bullet_ == nullptr) {
    removeFromWorld();
    DeleteBullet(bullet_);
    btTransform frames[2];
    for (uint32_t slot = 0; slot < 2; ++slot) {
      if (IsDynamic(actors_[slot])) {
        frames[slot] = ToBullet(massPoses_[slot].getInverse() * poses_[slot]);
      } else {
        // A static actor or the world: the frame in the world, on Bullet's fixed body.
        frames[slot] = ToBullet(actors_[slot] != nullptr ? actors_[slot]->getGlobalPose() * poses_[slot] : poses_[slot]);
      }
    }
    btRigidBody* body0 = bodyOf(0);
    btRigidBody* body1 = bodyOf(1);
    bullet_ = body0 != nullptr && body1 != nullptr ? createBullet(*body0, *body1, frames[0], frames[1]) : nullptr;
    if (bullet_ == nullptr) {
      // Tried again at the next step; the joint holds nothing until then.
      PX_REPORT(PxErrorCode::eOUT_OF_MEMORY, "no memory for a joint's constraint");
      return;
    }
    bullet_->setJointFeedback(feedback_);
    bullet_->enableFeedback(true);
    structureDirty_ = false;
    settingsDirty_ = true;
  }
  if (world_ == nullptr) {
    scene.getWorldInternal()->world->addConstraint(bullet_, (flags_ & PxConstraintFlag::eCOLLISION_ENABLED) == 0);
    world_ = &scene;
  }
  if (settingsDirty_) {
    applySettings(dt);
    settingsDirty_ = false;
  }
  beforeStep(dt);
}

bool PxJoint::finishStep(PxScene& scene, float) {
  if (world_ != &scene || bullet_ == nullptr) return false;
  // Bullet's feedback holds forces already (its impulses over the step).
  btVector3 force;
  btVector3 torque;
  btVector3 point;
  if (IsDynamic(actors_[0]) || !IsDynamic(actors_[1])) {
    const btRigidBody& body = bullet_->getRigidBodyA();
    point = body.getCenterOfMassTransform() * ToBullet(massPoses_[0].getInverse() * poses_[0]).getOrigin();
    force = feedback_->m_appliedForceBodyA;
    torque = feedback_->m_appliedTorqueBodyA - (point - body.getCenterOfMassPosition()).cross(force);
  } else {
    // Actor 0 is the world: the opposite of what actor 1 takes.
    const btRigidBody& body = bullet_->getRigidBodyB();
    point = body.getCenterOfMassTransform() * ToBullet(massPoses_[1].getInverse() * poses_[1]).getOrigin();
    force = -feedback_->m_appliedForceBodyB;
    torque = -(feedback_->m_appliedTorqueBodyB - (point - body.getCenterOfMassPosition()).cross(-force));
  }
  constraint_.setForceInternal(FromBullet(force), FromBullet(torque));
  if (!(force.length() > breakForce_) && !(torque.length() > breakTorque_)) {
    afterStep();
    return false;
  }
  flags_ |= PxConstraintFlag::eBROKEN;
  removeFromWorld();
  return true;
}

void PxJoint::onActorLeaving(PxRigidActor& actor, bool released) {
  if (actors_[0] != &actor && actors_[1] != &actor) return;
  removeFromWorld();
  DeleteBullet(bullet_);
  structureDirty_ = true;
  if (!released) return;
  if (actors_[0] == &actor) actors_[0] = nullptr;
  if (actors_[1] == &actor) actors_[1] = nullptr;
}

PxJoint* PxGetFirstJointInternal() { return gFirstJoint; }

void PxReleaseAllJoints() {
  while (gFirstJoint != nullptr) gFirstJoint->release();
}

void PxJointsOnActorLeaving(PxRigidActor& actor, bool released) {
  for (PxJoint* joint = gFirstJoint; joint != nullptr; joint = joint->nextInternal()) {
    joint->onActorLeaving(actor, released);
  }
}

// Six-axis joint.

void PxD6Joint::setMotion(uint32_t axis, uint32_t motion) {
  if (axis >= 6 || motion > PxD6Motion::eFREE) return;
  motions_[axis] = motion;
  settingsChanged();
}

void PxD6Joint::setLinearLimit(const PxJointLinearLimit& limit) {
  linearLimit_ = limit;
  settingsChanged();
}

void PxD6Joint::setTwistLimit(const PxJointAngularLimitPair& limit) {
  twistLimit_ = limit;
  settingsChanged();
}

void PxD6Joint::setSwingLimit(const PxJointLimitCone& limit) {
  swingLimit_ = limit;
  settingsChanged();
}

void PxD6Joint::setDrive(uint32_t index, const PxD6JointDrive& drive) {
  if (index >= 6) return;
  drives_[index] = drive;
  settingsChanged();
}

void PxD6Joint::setDrivePosition(const PxTransform& pose) {
  drivePose_ = pose;
  settingsChanged();
}

void PxD6Joint::setDriveVelocity(const PxVec3& linear, const PxVec3& angular) {
  driveLinear_ = linear;
  driveAngular_ = angular;
  settingsChanged();
}

btTypedConstraint* PxD6Joint::createBullet(btRigidBody& body0, btRigidBody& body1, const btTransform& frame0,
                                           const btTransform& frame1) {
  return NewBullet<DrivenSixAxisConstraint>(body0, body1, frame0, frame1);
}

void PxD6Joint::applySettings(float dt) {
  auto* six = static_cast<btGeneric6DofSpring2Constraint*>(bullet_);
  auto limitAxis = [&](int axis, uint32_t motion, float low, float high, const PxJointLimitParameters& limit) {
    if (motion == PxD6Motion::eLOCKED) {
      six->setLimit(axis, 0, 0);
    } else if (motion == PxD6Motion::eFREE) {
      six->setLimit(axis, 1, -1);
    } else {
      six->setLimit(axis, low, high);
    }
    six->setBounce(axis, limit.restitution);
    // A soft limit corrects only the part of its error the spring would in a step.
    const float hk = dt * limit.stiffness;
    const float erp = limit.stiffness > 0.0f ? hk / (hk + limit.damping) : 0.2f;
    six->setParam(BT_CONSTRAINT_STOP_ERP, erp, axis);
  };
  const float linear = std::min(linearLimit_.value, kBulletLargest);
  for (int axis = 0; axis < 3; ++axis) limitAxis(axis, motions_[axis], -linear, linear, linearLimit_);
  limitAxis(3, motions_[3], std::max(twistLimit_.lower, -kPi), std::min(twistLimit_.upper, kPi), twistLimit_);
  auto* driven = static_cast<DrivenSixAxisConstraint*>(six);
  const bool cone = motions_[4] == PxD6Motion::eLIMITED && motions_[5] == PxD6Motion::eLIMITED;
  const float swingY = std::min(swingLimit_.yAngle, cone ? kPi : kBulletSwingYCeiling);
  const float swingZ = std::min(swingLimit_.zAngle, kPi);
  limitAxis(4, cone ? PxD6Motion::eFREE : motions_[4], -swingY, swingY, swingLimit_);
  limitAxis(5, cone ? PxD6Motion::eFREE : motions_[5], -swingZ, swingZ, swingLimit_);
  driven->setSwingCone(cone, swingY, swingZ);

  // The drives are the constraint's own rows; Bullet's springs and motors stay off.
  const PxD6JointDrive& slerp = drives_[PxD6Drive::eSLERP];
  const bool useSlerp = slerp.stiffness > 0.0f || slerp.damping > 0.0f;
  for (int axis = 0; axis < 6; ++axis) {
    const PxD6JointDrive& drive =
        axis < 3 ? drives_[axis]
                 : (useSlerp ? slerp : drives_[axis == 3 ? PxD6Drive::eTWIST : PxD6Drive::eSWING]);
    const uint32_t index = static_cast<uint32_t>(axis % 3);
    DrivenSixAxisConstraint::AxisDrive row;
    // A locked axis is held by the limit: its drive has nothing to move.
    if (motions_[axis] != PxD6Motion::eLOCKED) {
      row.stiffness = drive.stiffness;
      row.damping = drive.damping;
      row.forceLimit = drive.forceLimit;
      row.target = axis < 3 ? Component(drivePose_.p, index) : 0.0f;
      row.velocity = axis < 3 ? Component(driveLinear_, index) : Component(driveAngular_, index);
    }
    six->enableSpring(axis, false);
    six->enableMotor(axis, false);
    driven->setAxisDrive(axis, row);
  }
  driven->setTargetRotation(ToBullet(drivePose_.q));
}

void PxD6Joint::afterStep() {
  const uint32_t flags = getConstraintFlags();
  auto* six = static_cast<DrivenSixAxisConstraint*>(bullet_);
  if ((flags & PxConstraintFlag::ePROJECTION) == 0 || six == nullptr) return;
  btRigidBody& body0 = six->getRigidBodyA();
  btRigidBody& body1 = six->getRigidBodyB();
  // Actor 1 goes to actor 0 where it can move, else actor 0 to actor 1; fixed bodies stay.
  const bool moveOne = (flags & PxConstraintFlag::ePROJECT_TO_ACTOR0) != 0 && body1.getInvMass() > 0;
  const bool moveZero = !moveOne && (flags & PxConstraintFlag::ePROJECT_TO_ACTOR1) != 0 && body0.getInvMass() > 0;
  if (!moveOne && !moveZero) return;
  six->calculateTransforms();
  const btTransform frame0 = six->getCalculatedTransformA();
  const btTransform frame1 = six->getCalculatedTransformB();
  // The locked translations' error, in actor 0's joint axes.
  const btVector3 local = frame0.getBasis().transpose() * (frame1.getOrigin() - frame0.getOrigin());
  btVector3 lockedError(0, 0, 0);
  for (int axis = 0; axis < 3; ++axis) {
    if (motions_[axis] == PxD6Motion::eLOCKED) lockedError[axis] = local[axis];
  }
  const bool allTurnsLocked = motions_[3] == PxD6Motion::eLOCKED && motions_[4] == PxD6Motion::eLOCKED &&
                              motions_[5] == PxD6Motion::eLOCKED;
  const btQuaternion relative = frame0.getRotation().inverse() * frame1.getRotation();
  const bool linear = lockedError.length() > projectionLinear_;
  const bool angular = allTurnsLocked && relative.getAngleShortestPath() > projectionAngular_;
  if (!linear && !angular) return;
  const btVector3 shift = frame0.getBasis() * (linear ? lockedError : btVector3(0, 0, 0));
  btTransform target;
  btRigidBody* moved = nullptr;
  if (moveOne) {
    // Actor 1's frame onto actor 0's locked axes (and rotation).
    const btTransform frame(angular ? frame0.getRotation() : frame1.getRotation(), frame1.getOrigin() - shift);
    target = frame * six->getFrameOffsetB().inverse();
    moved = &body1;
  } else {
    const btTransform frame(angular ? frame1.getRotation() : frame0.getRotation(), frame0.getOrigin() + shift);
    target = frame * six->getFrameOffsetA().inverse();
    moved = &body0;
  }
  moved->setWorldTransform(target);
  moved->setInterpolationWorldTransform(target);
}

// Revolute joint.

void PxRevoluteJoint::setRevoluteJointFlag(uint32_t flag, bool value) {
  revoluteFlags_ = value ? (revoluteFlags_ | flag) : (revoluteFlags_ & ~flag);
  settingsChanged();
}

btTypedConstraint* PxRevoluteJoint::createBullet(btRigidBody& body0, btRigidBody& body1, const btTransform& frame0,
                                                 const btTransform& frame1) {
  btTransform turn(kHingeTurn);
  return NewBullet<btHingeConstraint>(body0, body1, frame0 * turn, frame1 * turn, false);
}

void PxRevoluteJoint::applySettings(float dt) {
  auto* hinge = static_cast<btHingeConstraint*>(bullet_);
  // Bullet's hinge angle is actor 0's frame against actor 1's: the kit's negated.
  if ((revoluteFlags_ & PxRevoluteJointFlag::eLIMIT_ENABLED) != 0) {
    hinge->setLimit(-std::min(limit_.upper, kPi), -std::max(limit_.lower, -kPi), 0.9f, 0.3f, 1.0f);
  } else {
    hinge->setLimit(1, -1);
  }
  const bool drive = (revoluteFlags_ & PxRevoluteJointFlag::eDRIVE_ENABLED) != 0;
  hinge->enableAngularMotor(drive, -driveVelocity_, std::min(driveForceLimit_, kBulletLargest) * dt);
}

void PxRevoluteJoint::beforeStep(float dt) {
  auto* hinge = static_cast<btHingeConstraint*>(bullet_);
  const bool drive = (revoluteFlags_ & PxRevoluteJointFlag::eDRIVE_ENABLED) != 0;
  hinge->setMaxMotorImpulse(std::min(driveForceLimit_, kBulletLargest) * dt);
  if (!drive || (revoluteFlags_ & PxRevoluteJointFlag::eDRIVE_FREESPIN) == 0) return;
  // Free spin: the motor only speeds up; it lets go while the joint turns faster than the drive.
  const btVector3 axis = hinge->getRigidBodyA().getCenterOfMassTransform().getBasis() *
                         hinge->getAFrame().getBasis().getColumn(2);
  const float speed = static_cast<float>(
      (hinge->getRigidBodyB().getAngularVelocity() - hinge->getRigidBodyA().getAngularVelocity()).dot(axis));
  const bool faster = driveVelocity_ >= 0.0f ? speed > driveVelocity_ : speed < driveVelocity_;
  hinge->enableMotor(!faster);
}

float PxRevoluteJoint::getAngle() const {
  PxRigidActor* actor0 = nullptr;
  PxRigidActor* actor1 = nullptr;
  getActors(actor0, actor1);
  const PxTransform world0 = (actor0 != nullptr ? actor0->getGlobalPose() : PxTransform()) * getLocalPose(0);
  const PxTransform world1 = (actor1 != nullptr ? actor1->getGlobalPose() : PxTransform()) * getLocalPose(1);
  const PxQuat relative = world0.q.getConjugate() * world1.q;
  float angle = 2.0f * std::atan2(relative.x, relative.w);
  if (angle > kPi) angle -= 2.0f * kPi;
  if (angle <= -kPi) angle += 2.0f * kPi;
  return angle;
}

// Fixed joint.

btTypedConstraint* PxFixedJoint::createBullet(btRigidBody& body0, btRigidBody& body1, const btTransform& frame0,
                                              const btTransform& frame1) {
  return NewBullet<btFixedConstraint>(body0, body1, frame0, frame1);
}

// Distance joint.

btTypedConstraint* PxDistanceJoint::createBullet(btRigidBody& body0, btRigidBody& body1, const btTransform& frame0,
                                                 const btTransform& frame1) {
  return NewBullet<DistanceBandConstraint>(body0, body1, frame0.getOrigin(), frame1.getOrigin());
}

void PxDistanceJoint::applySettings(float) {
  static_cast<DistanceBandConstraint*>(bullet_)->setBand(minDistance_, maxDistance_, tolerance_, distanceFlags_,
                                                         stiffness_, damping_);
}

float PxDistanceJoint::getDistance() const {
  PxRigidActor* actor0 = nullptr;
  PxRigidActor* actor1 = nullptr;
  getActors(actor0, actor1);
  const PxVec3 point0 = actor0 != nullptr ? actor0->getGlobalPose().transform(getLocalPose(0).p) : getLocalPose(0).p;
  const PxVec3 point1 = actor1 != nullptr ? actor1->getGlobalPose().transform(getLocalPose(1).p) : getLocalPose(1).p;
  return (point1 - point0).magnitude();
}

PxD6Joint* PxD6JointCreate(PxPhysics&, PxRigidActor* actor0, const PxTransform& localFrame0, PxRigidActor* actor1,
                           const PxTransform& localFrame1) {
  return CreateJoint<PxD6Joint>(actor0, localFrame0, actor1, localFrame1);
}

PxRevoluteJoint* PxRevoluteJointCreate(PxPhysics&, PxRigidActor* actor0, const PxTransform& localFrame0,
                                       PxRigidActor* actor1, const PxTransform& localFrame1) {
  return CreateJoint<PxRevoluteJoint>(actor0, localFrame0, actor1, localFrame1);
}

PxFixedJoint* PxFixedJointCreate(PxPhysics&, PxRigidActor* actor0, const PxTransform& localFrame0,
                                 PxRigidActor* actor1, const PxTransform& localFrame1) {
  return CreateJoint<PxFixedJoint>(actor0, localFrame0, actor1, localFrame1);
}

PxDistanceJoint* PxDistanceJointCreate(PxPhysics&, PxRigidActor* actor0, const PxTransform& localFrame0,
                                       PxRigidActor* actor1, const PxTransform& localFrame1) {
  return CreateJoint<PxDistanceJoint>(actor0, localFrame0, actor1, localFrame1);
}
