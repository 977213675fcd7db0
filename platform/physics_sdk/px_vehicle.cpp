/*
 * Simulates wheeled vehicles without a drivetrain: suspension rays find the ground, then spring
 * and tire impulses change the velocities of a rigid body. A vehicle is allocated for a fixed
 * wheel count and bound to its actor by setup. In each step PxVehicleSuspensionRaycasts sends the
 * rays through a batch query and stores the hits in the vehicles' ground records, and
 * PxVehicleUpdates then reads those records together with the wheel controls. The update writes
 * velocities and wheel spin but leaves the actor's pose alone, so it belongs after the raycasts
 * and before the scene moves the bodies.
 */
#include "platform/physics_sdk/px_vehicle.h"

#include <cmath>
#include <new>

#include "platform/physics_sdk/px_actor.h"
#include "platform/physics_sdk/px_foundation.h"
#include "platform/physics_sdk/px_query.h"
#include "platform/physics_sdk/px_scene.h"

namespace {

// Floor for the forward speed in the lateral slip angle, which would otherwise swing to a right
// angle at the slightest sideways creep of a standing vehicle.
constexpr float kMinLateralSlipDenominator = 1.0f;
// The spin step over which the tire torque's slope is measured.
constexpr float kSpinProbe = 1e-3f;
// A suspension line whose cosine to the ground normal is closer to zero than this counts as
// parallel to the ground.
constexpr float kParallel = 1e-3f;

bool gVehicleSdkOpen = false;

PxVec3 Cross(const PxVec3& a, const PxVec3& b) {
  return PxVec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
PxVec3 Unit(const PxVec3& v) {
  const float length = v.magnitude();
  return length > 0.0f ? v * (1.0f / length) : PxVec3();
}

template <class T>
T* NewArray(uint32_t count) {
  // A count of 0 still allocates one element's room, so a null result means that memory ran out.
  // The arrays are later freed as raw blocks without running element destructors, so T must not
  // need one.
  void* block = PxAllocate(sizeof(T) * (count > 0 ? count : 1), "vehicle array");
  if (block == nullptr) return nullptr;
  T* items = static_cast<T*>(block);
  for (uint32_t i = 0; i < count; ++i) new (&items[i]) T();
  return items;
}

// The scene ray's filter: the batch query's shader over the two filter records.
struct ShaderFilter : PxQueryFilterCallback {
  explicit ShaderFilter(PxBatchQueryPreFilterShader s) : shader(s) {}
  uint32_t preFilter(const PxFilterData& data, const PxShape* shape, const PxRigidActor*, uint32_t& flags) override {
    // Without a shader or a shape there is nothing to ask, and the hit blocks.
    if (shader == nullptr || shape == nullptr) return PxQueryHitType::eBLOCK;
    const uint32_t type = shader(data, shape->getQueryFilterData(), nullptr, 0, flags);
    // A suspension ray wants just the nearest ground, so a touch answered by the shader is turned
    // into a block.
    return type == PxQueryHitType::eNONE ? PxQueryHitType::eNONE : PxQueryHitType::eBLOCK;
  }
  uint32_t postFilter(const PxFilterData&, const PxQueryHit&) override { return PxQueryHitType::eBLOCK; }
  PxBatchQueryPreFilterShader shader;
};

}  // namespace

bool PxInitVehicleSDK(PxPhysics&) {
  gVehicleSdkOpen = true;
  return true;
}
void PxCloseVehicleSDK() { gVehicleSdkOpen = false; }

// ---- Sim and dyn data ---------------------------------------------------------------------------------

void PxVehicleWheelsSimData::setSuspensionData(uint32_t w, const PxVehicleSuspensionData& d) {
  if (w < count_) wheels_[w].suspension = d;
}
// Returns a reference into the wheel array, so w must be below the wheel count and the reference
// must not outlive the vehicle.
const PxVehicleSuspensionData& PxVehicleWheelsSimData::getSuspensionData(uint32_t w) const { return wheels_[w].suspension; }
void PxVehicleWheelsSimData::setWheelData(uint32_t w, const PxVehicleWheelData& d) {
  if (w < count_) wheels_[w].wheel = d;
}
const PxVehicleWheelData& PxVehicleWheelsSimData::getWheelData(uint32_t w) const { return wheels_[w].wheel; }
void PxVehicleWheelsSimData::setTireData(uint32_t w, const PxVehicleTireData& d) {
  if (w < count_) wheels_[w].tire = d;
}
void PxVehicleWheelsSimData::setSuspTravelDirection(uint32_t w, const PxVec3& d) {
  // Stored at unit length, because the ray length, the jounce and the spring force are all
  // measured along this direction.
  if (w < count_) wheels_[w].travelDirection = Unit(d);
}
PxVec3 PxVehicleWheelsSimData::getSuspTravelDirection(uint32_t w) const { return wheels_[w].travelDirection; }
void PxVehicleWheelsSimData::setWheelCentreOffset(uint32_t w, const PxVec3& o) {
  if (w < count_) wheels_[w].centreOffset = o;
}
PxVec3 PxVehicleWheelsSimData::getWheelCentreOffset(uint32_t w) const { return wheels_[w].centreOffset; }
void PxVehicleWheelsSimData::setSuspForceAppPointOffset(uint32_t w, const PxVec3& o) {
  if (w < count_) wheels_[w].suspensionForceOffset = o;
}
PxVec3 PxVehicleWheelsSimData::getSuspForceAppPointOffset(uint32_t w) const { return wheels_[w].suspensionForceOffset; }
void PxVehicleWheelsSimData::setTireForceAppPointOffset(uint32_t w, const PxVec3& o) {
  if (w < count_) wheels_[w].tireForceOffset = o;
}
PxVec3 PxVehicleWheelsSimData::getTireForceAppPointOffset(uint32_t w) const { return wheels_[w].tireForceOffset; }
void PxVehicleWheelsSimData::setSceneQueryFilterData(uint32_t w, const PxFilterData& f) {
  if (w < count_) wheels_[w].filter = f;
}
PxFilterData PxVehicleWheelsSimData::getSceneQueryFilterData(uint32_t w) const { return wheels_[w].filter; }
void PxVehicleWheelsSimData::setWheelShapeMapping(uint32_t w, int32_t shape) {
  if (w < count_) wheels_[w].shapeMapping = shape;
}
void PxVehicleWheelsSimData::setSubStepCount(float threshold, uint32_t below, uint32_t above) {
  // The update divides the time step by the chosen count, so a zero count is refused. The negated
  // comparison turns away a NaN threshold too, and a refused call changes none of the three
  // values.
  if (!(threshold > 0.0f) || below == 0 || above == 0) return;
  thresholdSpeed_ = threshold;
  stepsBelow_ = below;
  stepsAbove_ = above;
}
uint32_t PxVehicleWheelsSimData::getSubStepCount(float forwardSpeed) const {
  // The sign is dropped, so reversing picks the same count as driving forward. A speed exactly at
  // the threshold takes the count for above it.
  return std::fabs(forwardSpeed) < thresholdSpeed_ ? stepsBelow_ : stepsAbove_;
}
void PxVehicleWheelsSimData::setMinLongSlipDenominator(float value) {
  if (value > 0.0f) minLongSlipDenominator_ = value;
}
void PxVehicleWheelsSimData::enableWheel(uint32_t w) {
  if (w < count_) wheels_[w].disabled = false;
}
void PxVehicleWheelsSimData::disableWheel(uint32_t w) {
  if (w < count_) wheels_[w].disabled = true;
}
// An index past the end reads as disabled, so a caller looping over too many wheels skips the
// surplus.
bool PxVehicleWheelsSimData::getIsWheelDisabled(uint32_t w) const { return w >= count_ || wheels_[w].disabled; }
void PxVehicleWheelsSimData::copy(const PxVehicleWheelsSimData& source, uint32_t sourceWheel, uint32_t wheel) {
  // Copies the wheel's whole record, including its disabled mark, filter and shape mapping. The
  // sub-step settings and the slip floor belong to the vehicle and are not copied.
  if (wheel < count_ && sourceWheel < source.count_) wheels_[wheel] = source.wheels_[sourceWheel];
}

void PxVehicleWheelsDynData::setWheelRotationSpeed(uint32_t w, float s) {
  if (w < count_) wheels_[w].rotationSpeed = s;
}
float PxVehicleWheelsDynData::getWheelRotationSpeed(uint32_t w) const { return w < count_ ? wheels_[w].rotationSpeed : 0.0f; }
void PxVehicleWheelsDynData::setWheelRotationAngle(uint32_t w, float a) {
  if (w < count_) wheels_[w].rotationAngle = a;
}
float PxVehicleWheelsDynData::getWheelRotationAngle(uint32_t w) const { return w < count_ ? wheels_[w].rotationAngle : 0.0f; }
void PxVehicleWheelsDynData::setTireForceShaderData(uint32_t w, const void* d) {
  // Kept as a bare pointer and handed to the tire shader at every update, so the data must outlive
  // its use by the vehicle.
  if (w < count_) wheels_[w].shaderData = d;
}
const void* PxVehicleWheelsDynData::getTireForceShaderData(uint32_t w) const { return w < count_ ? wheels_[w].shaderData : nullptr; }
void PxVehicleWheelsDynData::setUserData(uint32_t w, void* d) {
  if (w < count_) wheels_[w].userData = d;
}
void* PxVehicleWheelsDynData::getUserData(uint32_t w) const { return w < count_ ? wheels_[w].userData : nullptr; }
void PxVehicleWheelsDynData::setToRestState() {
  // Just the motion is reset; shader data and user data stay attached.
  for (uint32_t i = 0; i < count_; ++i) {
    wheels_[i].rotationSpeed = 0.0f;
    wheels_[i].rotationAngle = 0.0f;
  }
}

// ---- Vehicle ------------------------------------------------------------------------------------------

PxVehicleNoDrive* PxVehicleNoDrive::allocate(uint32_t wheelCount) {
  void* block = PxAllocate(sizeof(PxVehicleNoDrive), "no-drive vehicle");
  if (block == nullptr) return nullptr;
  auto* vehicle = new (block) PxVehicleNoDrive();
  vehicle->wheelsSimData.wheels_ = NewArray<PxVehicleWheelsSimData::Wheel>(wheelCount);
  vehicle->wheelsDynData.wheels_ = NewArray<PxVehicleWheelsDynData::Wheel>(wheelCount);
  vehicle->controls_ = NewArray<Controls>(wheelCount);
  vehicle->ground_ = NewArray<Ground>(wheelCount);
  if (vehicle->wheelsSimData.wheels_ == nullptr || vehicle->wheelsDynData.wheels_ == nullptr ||
      vehicle->controls_ == nullptr || vehicle->ground_ == nullptr) {
    // Some of the arrays may exist at this point; free gives back whatever was allocated along
    // with the vehicle itself.
    vehicle->free();
    return nullptr;
  }
  // The counts are set once all four arrays exist, so a non-zero count implies that every
  // per-wheel array can be indexed up to it.
  vehicle->wheelsSimData.count_ = wheelCount;
  vehicle->wheelsDynData.count_ = wheelCount;
  return vehicle;
}

void PxVehicleNoDrive::free() {
  // The arrays go before the destructor runs, because their pointers are members of the object.
  // The actor is not released; it belongs to the caller.
  PxDeallocate(wheelsSimData.wheels_);
  PxDeallocate(wheelsDynData.wheels_);
  PxDeallocate(controls_);
  PxDeallocate(ground_);
  this->~PxVehicleNoDrive();
  PxDeallocate(this);
}

bool PxVehicleNoDrive::setup(PxPhysics*, PxRigidDynamic* actor, const PxVehicleWheelsSimData& simData) {
  // The arrays were sized by allocate and are not resized here, so the wheel counts must match
  // exactly.
  if (actor == nullptr || simData.count_ != wheelsSimData.count_) return false;
  // The caller may have filled in the vehicle's own wheelsSimData and passed that; then there is
  // nothing to copy.
  if (&simData != &wheelsSimData) {
    for (uint32_t i = 0; i < simData.count_; ++i) wheelsSimData.wheels_[i] = simData.wheels_[i];
    wheelsSimData.thresholdSpeed_ = simData.thresholdSpeed_;
    wheelsSimData.stepsBelow_ = simData.stepsBelow_;
    wheelsSimData.stepsAbove_ = simData.stepsAbove_;
    wheelsSimData.minLongSlipDenominator_ = simData.minLongSlipDenominator_;
    wheelsSimData.loadFilter_ = simData.loadFilter_;
  }
  actor_ = actor;
  return true;
}

void PxVehicleNoDrive::setToRestState() {
  wheelsDynData.setToRestState();
  // Forgetting the ground leaves the wheels in the air until the next suspension raycast. Drive,
  // brake and steer inputs are kept.
  for (uint32_t i = 0; i < getNbWheels(); ++i) ground_[i] = Ground{};
}

void PxVehicleNoDrive::setDriveTorque(uint32_t w, float t) {
  if (w < getNbWheels()) controls_[w].drive = t;
}
void PxVehicleNoDrive::setBrakeTorque(uint32_t w, float t) {
  // The brake is a magnitude that always opposes the spin. A negative value would make the update
  // speed the wheel up, so it becomes 0.
  if (w < getNbWheels()) controls_[w].brake = t > 0.0f ? t : 0.0f;
}
void PxVehicleNoDrive::setSteerAngle(uint32_t w, float r) {
  if (w < getNbWheels()) controls_[w].steer = r;
}
float PxVehicleNoDrive::getDriveTorque(uint32_t w) const { return w < getNbWheels() ? controls_[w].drive : 0.0f; }
float PxVehicleNoDrive::getBrakeTorque(uint32_t w) const { return w < getNbWheels() ? controls_[w].brake : 0.0f; }
float PxVehicleNoDrive::getSteerAngle(uint32_t w) const { return w < getNbWheels() ? controls_[w].steer : 0.0f; }

// ---- Batch query and friction ---------------------------------------------------------------------

PxBatchQuery* PxBatchQuery::Create(PxScene& scene, const PxBatchQueryDesc& description) {
  void* block = PxAllocate(sizeof(PxBatchQuery), "batch query");
  if (block == nullptr) return nullptr;
  auto* query = new (block) PxBatchQuery();
  query->scene_ = &scene;
  query->description_ = description;
  query->rays_ = NewArray<Ray>(description.maxRaycasts);
  if (query->rays_ == nullptr) {
    query->release();
    return nullptr;
  }
  return query;
}

bool PxBatchQuery::raycast(const PxVec3& origin, const PxVec3& unitDir, float distance, const PxFilterData& filterData,
                           void* userData) {
  // A full queue refuses the ray instead of growing; the caller must not expect a result for it.
  if (queued_ >= description_.maxRaycasts) return false;
  rays_[queued_++] = Ray{origin, unitDir, distance, filterData, userData};
  return true;
}

void PxBatchQuery::execute() {
  // Runs the queued rays in order and writes result i for ray i, so raycastResults needs room for
  // maxRaycasts entries and must stay valid until here.
  ShaderFilter filter(description_.preFilterShader);
  for (uint32_t i = 0; i < queued_; ++i) {
    const Ray& ray = rays_[i];
    PxRaycastBuffer buffer;
    const PxQueryFilterData data(ray.filter, PxQueryFlag::eSTATIC | PxQueryFlag::eDYNAMIC | PxQueryFlag::ePREFILTER);
    scene_->raycast(ray.origin, ray.direction, ray.distance, buffer, PxHitFlag::ePOSITION | PxHitFlag::eNORMAL, data,
                    &filter);
    PxRaycastQueryResult& result = description_.raycastResults[i];
    // Reset first, so that a miss does not show the hit an earlier execute left in this slot. The
    // user data is returned for misses too.
    result = PxRaycastQueryResult{};
    result.userData = ray.userData;
    if (buffer.hasBlock) {
      result.hasBlock = true;
      result.position = buffer.block.position;
      result.normal = buffer.block.normal;
      result.distance = buffer.block.distance;
      result.actor = buffer.block.actor;
      result.shape = buffer.block.shape;
    }
  }
  // Emptying the queue lets the next round of rays start again at result 0.
  queued_ = 0;
}

void PxBatchQuery::release() {
  PxDeallocate(rays_);
  this->~PxBatchQuery();
  PxDeallocate(this);
}

PxVehicleDrivableSurfaceToTireFrictionPairs* PxVehicleDrivableSurfaceToTireFrictionPairs::allocate(uint32_t tires,
                                                                                                   uint32_t surfaces) {
  auto* pairs = PxNewObject<PxVehicleDrivableSurfaceToTireFrictionPairs>();
  if (pairs != nullptr) pairs->setup(tires, surfaces, nullptr, nullptr);
  return pairs;
}
void PxVehicleDrivableSurfaceToTireFrictionPairs::setup(uint32_t tires, uint32_t surfaces, const PxMaterial**,
                                                         const uint32_t*) {
  tireTypes_ = tires;
  surfaceTypes_ = surfaces;
}
float PxVehicleDrivableSurfaceToTireFrictionPairs::getTypePairFriction(uint32_t, uint32_t) const { return 1.0f; }
void PxVehicleDrivableSurfaceToTireFrictionPairs::release() { PxDeleteObject(this); }

// ---- Raycasts and updates ---------------------------------------------------------------------------

struct PxVehicleStepper {
  // The world frame at the centre of mass, turned to the axes in which the inertia tensor is
  // diagonal. WorldPoint uses just its position, since wheel offsets follow the actor's axes and
  // not the inertia axes.
  static PxTransform MassFrame(const PxRigidDynamic& actor) { return actor.getGlobalPose() * actor.getCMassLocalPose(); }
  // Offsets are from the centre of mass in the actor's orientation.
  static PxVec3 WorldPoint(const PxRigidDynamic& actor, const PxVec3& offset) {
    const PxTransform pose = actor.getGlobalPose();
    return pose.transform(actor.getCMassLocalPose().p + offset);
  }
  static void QueueRays(PxVehicleNoDrive& vehicle, PxBatchQuery& query, uint32_t& used, uint32_t capacity) {
    const PxRigidDynamic& actor = *vehicle.actor_;
    const PxTransform pose = actor.getGlobalPose();
    const PxVehicleWheelsSimData& sim = vehicle.wheelsSimData;
    for (uint32_t i = 0; i < sim.count_; ++i) {
      // Cleared before the wheel can be skipped, so a disabled wheel or one without a ray does not
      // keep standing on old ground.
      vehicle.ground_[i] = PxVehicleNoDrive::Ground{};
      const PxVehicleWheelsSimData::Wheel& w = sim.wheels_[i];
      if (w.disabled || used >= capacity) continue;
      const PxVec3 direction = pose.q.rotate(w.travelDirection);
      // The ray starts at the wheel centre's position under full compression and ends at the
      // tire's bottom under full droop. With compression 0.1, droop 0.1 and radius 0.3 it starts
      // 0.1 above the rest centre and is 0.5 long.
      const PxVec3 start = WorldPoint(actor, w.centreOffset - w.travelDirection * w.suspension.maxCompression);
      const float length = w.suspension.maxCompression + w.suspension.maxDroop + w.wheel.radius;
      // The ground record's address travels as the ray's user data, which is how the hit finds its
      // wheel again. Counting accepted rays alone keeps used equal to the number of results to
      // read.
      if (query.raycast(start, direction, length, w.filter, &vehicle.ground_[i])) ++used;
    }
  }

  static void ApplyImpulse(const PxTransform& massFrame, const PxVec3& inverseInertia, float inverseMass,
                           const PxVec3& impulse, const PxVec3& point, PxVec3& v, PxVec3& w) {
    v = v + impulse * inverseMass;
    // The angular part is worked out in the mass frame, where the inertia is three separate
    // numbers, and then turned back to the world. An inverse of 0 leaves that axis, or the linear
    // velocity, unaffected.
    const PxVec3 torque = massFrame.q.rotateInv(Cross(point - massFrame.p, impulse));
    const PxVec3 local(torque.x * inverseInertia.x, torque.y * inverseInertia.y, torque.z * inverseInertia.z);
    w = w + massFrame.q.rotate(local);
  }

  static void Update(PxVehicleNoDrive& vehicle, float dt, const PxVec3& gravity,
                     const PxVehicleDrivableSurfaceToTireFrictionPairs& friction, PxVehicleWheelQueryResult* out) {
    PxRigidDynamic& actor = *vehicle.actor_;
    const PxTransform pose = actor.getGlobalPose();
    const PxTransform massFrame = MassFrame(actor);
    const float mass = actor.getMass();
    const float inverseMass = mass > 0.0f ? 1.0f / mass : 0.0f;
    const PxVec3 inertia = actor.getMassSpaceInertiaTensor();
    const PxVec3 inverseInertia(inertia.x > 0.0f ? 1.0f / inertia.x : 0.0f, inertia.y > 0.0f ? 1.0f / inertia.y : 0.0f,
                                inertia.z > 0.0f ? 1.0f / inertia.z : 0.0f);
    const float g = gravity.magnitude();
    // Velocities are worked on as local copies shared by all wheels and sub-steps: each impulse is
    // seen by the wheels after it. The actor gets the final values once, at the end.
    PxVec3 v = actor.getLinearVelocity();
    PxVec3 w = actor.getAngularVelocity();
    const PxVehicleWheelsSimData& sim = vehicle.wheelsSimData;
    PxVehicleWheelsDynData& dyn = vehicle.wheelsDynData;
    // Forward is the actor's local Z, the same axis that an unsteered wheel rolls along.
    const float forwardSpeed = v.dot(pose.q.rotate(PxVec3(0.0f, 0.0f, 1.0f)));
    const uint32_t steps = sim.getSubStepCount(forwardSpeed);
    // The pose and the ground planes stay fixed during the sub-steps. What is refined is the
    // exchange between body velocity, spring damping, tire force and wheel spin.
    const float h = dt / static_cast<float>(steps);
    for (uint32_t step = 0; step < steps; ++step) {
      const bool last = step + 1 == steps;
      for (uint32_t i = 0; i < sim.count_; ++i) {
        const PxVehicleWheelsSimData::Wheel& wheel = sim.wheels_[i];
        PxVehicleWheelsDynData::Wheel& spin = dyn.wheels_[i];
        const PxVehicleNoDrive::Controls& controls = vehicle.controls_[i];
        const PxVehicleNoDrive::Ground& ground = vehicle.ground_[i];
        // The caller may give no results or fewer than there are wheels; the wheels past the end
        // are simulated all the same.
        PxWheelQueryResult* result = out != nullptr && i < out->nbWheelQueryResults ? &out->wheelQueryResults[i] : nullptr;
        if (wheel.disabled) continue;
        const PxVehicleSuspensionData& s = wheel.suspension;
        const float radius = wheel.wheel.radius;
        // Stands in for a missing inertia, since the spin update divides by it.
        const float moi = wheel.wheel.moi > 0.0f ? wheel.wheel.moi : 1.0f;
        const PxVec3 direction = pose.q.rotate(wheel.travelDirection);
        const PxVec3 start = WorldPoint(actor, wheel.centreOffset - wheel.travelDirection * s.maxCompression);
        bool inAir = true;
        // A wheel without ground hangs at full droop.
        float jounce = -s.maxDroop;
        float distance = 0.0f;
        if (ground.found) {
          const float along = direction.dot(ground.normal);
          // The line must run against the ground normal. Nearly parallel ground would make the
          // division below explode, and a surface facing away cannot carry the wheel; both leave
          // it in the air.
          if (along < -kParallel) {
            // Solved against the stored plane from the present start point instead of reusing the
            // ray's distance, so a vehicle left out of the latest raycast can still move over its
            // previous ground plane.
            distance = (ground.point - start).dot(ground.normal) / along;
            // Travel is how far the wheel sits below its rest position, and jounce is its
            // negative. With radius 0.3 and compression and droop of 0.1, a distance of 0.35 gives
            // travel -0.05 and jounce 0.05, while 0.55 gives travel 0.15, which is beyond the
            // droop: in the air, with jounce held at -0.1.
            const float travel = distance - radius - s.maxCompression;
            inAir = travel > s.maxDroop;
            jounce = -travel;
            if (jounce > s.maxCompression) jounce = s.maxCompression;
            if (jounce < -s.maxDroop) jounce = -s.maxDroop;
          }
        }
        float omega = spin.rotationSpeed;
        float springForce = 0.0f;
        float longitudinalSlip = 0.0f;
        float lateralSlip = 0.0f;
        // Steering turns the rolling direction about the actor's local Y, so a positive angle
        // points the wheel from Z towards X.
        PxVec3 longitudinal = pose.q.rotate(PxVec3(std::sin(controls.steer), 0.0f, std::cos(controls.steer)));
        PxVec3 lateral;
        const float damping = wheel.wheel.dampingRate;
        float torque = controls.drive;
        float stiffness = 0.0f;
        if (!inAir) {
          const PxVec3 suspensionPoint = WorldPoint(actor, wheel.suspensionForceOffset);
          const PxVec3 pointVelocity = v + Cross(w, suspensionPoint - massFrame.p);
          // Positive when the body moves along the travel direction, which is when the spring is
          // being compressed.
          const float jounceRate = pointVelocity.dot(direction);
          // The spring carries its share of the weight at zero jounce. With a sprung mass of 300,
          // g of 10 and strength 30000, a jounce of 0.05 at zero rate gives 3000 + 1500 = 4500.
          springForce = s.sprungMass * g + s.springStrength * jounce + s.springDamperRate * jounceRate;
          // The ground can push the wheel but not pull it, so fast rebound gives no force instead
          // of a negative one.
          if (springForce < 0.0f) springForce = 0.0f;
          ApplyImpulse(massFrame, inverseInertia, inverseMass, direction * (-springForce * h), suspensionPoint, v, w);

          const PxVec3 normal = ground.normal;
          // The rolling direction is laid into the ground plane, so that on a slope the tire
          // forces act along the surface and leave the normal direction to the spring.
          longitudinal = Unit(longitudinal - normal * longitudinal.dot(normal));
          lateral = Unit(Cross(normal, longitudinal));
          const PxVec3 contact = start + direction * distance;
          // Read after the spring impulse has changed v and w, so the tire reacts to the velocity
          // that is current in this sub-step.
          const PxVec3 contactVelocity = v + Cross(w, contact - massFrame.p);
          const float vl = contactVelocity.dot(longitudinal);
          const float vt = contactVelocity.dot(lateral);
          // The floor keeps the slip finite near standstill. With a spin of 10, radius 0.3, ground
          // speed 2 and a floor of 4, the slip is (3 - 2) / 4 = 0.25.
          const float longDenominator = std::fmax(std::fabs(vl), sim.minLongSlipDenominator_);
          // With a sideways speed of 0.5 and no forward speed, the floor of 1 gives atan2(0.5, 1),
          // about 0.46 radians.
          lateralSlip = std::atan2(vt, std::fmax(std::fabs(vl), kMinLateralSlipDenominator));
          float wheelTorque = 0.0f, forceLong = 0.0f, forceLat = 0.0f, align = 0.0f;
          const float recipRadius = radius > 0.0f ? 1.0f / radius : 0.0f;
          const float load = springForce;
          const float restLoad = s.sprungMass * g;
          const float normalised = restLoad > 0.0f ? load / restLoad : 0.0f;
          const float mu = friction.getTypePairFriction(0, 0);
          longitudinalSlip = (omega * radius - vl) / longDenominator;
          // Without a shader the tire passes on no force, and the wheel turns under drive, damping
          // and brake alone.
          if (dyn.shader_ != nullptr) {
            dyn.shader_(spin.shaderData, mu, longitudinalSlip, lateralSlip, 0.0f, omega, radius, recipRadius, restLoad,
                        normalised, load, g, g > 0.0f ? 1.0f / g : 0.0f, wheelTorque, forceLong, forceLat, align);
            // The torque's slope over the spin, for the implicit spin update.
            float probeTorque = 0.0f, probeLong = 0.0f, probeLat = 0.0f, probeAlign = 0.0f;
            const float probeSlip = ((omega + kSpinProbe) * radius - vl) / longDenominator;
            // The shader runs twice for a wheel in each sub-step, so it must depend on its inputs
            // alone and keep no count of calls.
            dyn.shader_(spin.shaderData, mu, probeSlip, lateralSlip, 0.0f, omega + kSpinProbe, radius, recipRadius,
                        restLoad, normalised, load, g, g > 0.0f ? 1.0f / g : 0.0f, probeTorque, probeLong, probeLat,
                        probeAlign);
            // Positive when more spin means less torque. If the torque drops from -50 to -50.2
            // over the probe of 0.001, the stiffness is 200.
            stiffness = -(probeTorque - wheelTorque) / kSpinProbe;
            // A torque that grows with the spin would shrink the divisor of the implicit update,
            // so it is treated as having no slope. The negated test catches NaN as well.
            if (!(stiffness > 0.0f) || !std::isfinite(stiffness)) stiffness = 0.0f;
          }
          // One bad number from the shader would spread through the velocities to the whole body,
          // so all three outputs are dropped for this sub-step.
          if (!std::isfinite(forceLong) || !std::isfinite(forceLat) || !std::isfinite(wheelTorque)) {
            forceLong = forceLat = wheelTorque = 0.0f;
          }
          torque += wheelTorque;
          const PxVec3 tirePoint = WorldPoint(actor, wheel.tireForceOffset);
          ApplyImpulse(massFrame, inverseInertia, inverseMass, (longitudinal * forceLong + lateral * forceLat) * h,
                       tirePoint, v, w);
        }
        // Implicit in the spin: the tire torque's slope and the damping act on the new speed.
        const float k = h / moi;
        // Solves new = omega + k * (torque - stiffness * (new - omega) - damping * new) for the
        // new speed, which stays stable where an explicit step would overshoot. With omega 10, k
        // 0.01, torque 100, stiffness 100 and damping 1 it gives 21 / 2.01, about 10.45, instead
        // of the explicit 10.9.
        omega = (omega * (1.0f + k * stiffness) + k * torque) / (1.0f + k * (stiffness + damping));
        const float brake = controls.brake * h / moi;
        // The brake can stop the wheel but not reverse it. With a brake step of 0.5, a speed of 2
        // becomes 1.5, -2 becomes -1.5 and 0.3 becomes 0.
        omega = std::fabs(omega) <= brake ? 0.0f : omega - (omega > 0.0f ? brake : -brake);
        spin.rotationSpeed = omega;
        spin.rotationAngle += omega * h;
        // Results describe the last sub-step alone. A disabled wheel never gets here, so its entry
        // keeps whatever the caller had in it.
        if (last && result != nullptr) {
          result->suspensionLineStart = start;
          result->suspensionLineDirection = direction;
          result->suspensionLineLength = s.maxCompression + s.maxDroop + radius;
          result->isInAir = inAir;
          result->tireContactActor = inAir ? nullptr : ground.actor;
          result->tireContactShape = inAir ? nullptr : ground.shape;
          result->tireSurfaceType = inAir ? 0xFFFFFFFFu : 0u;
          result->tireContactPoint = inAir ? PxVec3() : start + direction * distance;
          result->tireContactNormal = inAir ? PxVec3() : ground.normal;
          result->tireFriction = inAir ? 0.0f : friction.getTypePairFriction(0, 0);
          result->suspensionJounce = jounce;
          result->suspensionSpringForce = springForce;
          result->tireLongitudinalDirection = longitudinal;
          result->tireLateralDirection = lateral;
          result->longitudinalSlip = longitudinalSlip;
          result->lateralSlip = lateralSlip;
          result->steerAngle = controls.steer;
          const float half = controls.steer * 0.5f;
          const float spinHalf = spin.rotationAngle * 0.5f;
          const PxQuat steer(0.0f, std::sin(half), 0.0f, std::cos(half));
          const PxQuat roll(std::sin(spinHalf), 0.0f, 0.0f, std::cos(spinHalf));
          // Compression moves the wheel centre against the travel direction, up for a wheel that
          // travels down. The roll about X is applied first and the steer about Y after it, so the
          // axle turns with the steering.
          result->localPose = PxTransform(actor.getCMassLocalPose().p + wheel.centreOffset - wheel.travelDirection * jounce,
                                          steer * roll);
        }
      }
    }
    actor.setLinearVelocity(v);
    actor.setAngularVelocity(w);
  }
};

void PxVehicleSuspensionRaycasts(PxBatchQuery* batchQuery, uint32_t vehicleCount, PxVehicleNoDrive** vehicles,
                                 uint32_t resultCapacity, PxRaycastQueryResult* results, const bool* vehiclesToRaycast) {
  // results must be the array the batch query was created to write, and the query's queue must be
  // empty on entry. Then result i is that of the i-th ray queued below.
  if (batchQuery == nullptr || results == nullptr) return;
  uint32_t used = 0;
  for (uint32_t k = 0; k < vehicleCount; ++k) {
    if (vehicles[k] == nullptr || vehicles[k]->actor_ == nullptr) continue;
    // A vehicle left out keeps the ground from its last raycast, since QueueRays, which clears it,
    // is not called.
    if (vehiclesToRaycast != nullptr && !vehiclesToRaycast[k]) continue;
    PxVehicleStepper::QueueRays(*vehicles[k], *batchQuery, used, resultCapacity);
  }
  batchQuery->execute();
  for (uint32_t i = 0; i < used; ++i) {
    const PxRaycastQueryResult& result = results[i];
    auto* ground = static_cast<PxVehicleNoDrive::Ground*>(result.userData);
    // A miss needs no work, because QueueRays has already cleared the wheel's ground record.
    if (ground == nullptr || !result.hasBlock) continue;
    ground->found = true;
    ground->point = result.position;
    ground->normal = result.normal;
    ground->actor = result.actor;
    ground->shape = result.shape;
  }
}

void PxVehicleUpdates(float dt, const PxVec3& gravity, const PxVehicleDrivableSurfaceToTireFrictionPairs& friction,
                      uint32_t vehicleCount, PxVehicleNoDrive** vehicles, PxVehicleWheelQueryResult* results, void*) {
  // Refuses zero, negative and NaN time steps before anything is changed.
  if (!(dt > 0.0f)) return;
  for (uint32_t k = 0; k < vehicleCount; ++k) {
    if (vehicles[k] == nullptr || vehicles[k]->actor_ == nullptr) continue;
    // Results are indexed like the vehicles, so a skipped vehicle leaves its own entry unused and
    // does not shift the others.
    PxVehicleStepper::Update(*vehicles[k], dt, gravity, friction, results != nullptr ? &results[k] : nullptr);
  }
}

void PxVehicleComputeSprungMasses(uint32_t n, const PxVec3* offsets, const PxVec3& com, float totalMass,
                                  uint32_t gravityAxis, float* out) {
  if (n == 0 || out == nullptr) return;
  // A single wheel carries everything, wherever it stands relative to the centre of mass.
  if (n == 1) {
    out[0] = totalMass;
    return;
  }
  // Rows: 1, a, b (the two plane coordinates from the centre of mass). m = A^T (A A^T + e I)^-1 (M, 0, 0).
  const uint32_t axisA = (gravityAxis + 1) % 3;
  // The two axes are those across gravity: gravityAxis 1 gives axes 2 and 0. Height plays no part
  // in how the weight is shared.
  const uint32_t axisB = (gravityAxis + 2) % 3;
  auto coordinate = [&](uint32_t i, uint32_t axis) {
    const PxVec3 d = offsets[i] - com;
    return static_cast<double>(axis == 0 ? d.x : (axis == 1 ? d.y : d.z));
  };
  double g[3][3] = {};
  for (uint32_t i = 0; i < n; ++i) {
    // The three rows ask that the masses add up to the total and that their moments about the
    // centre of mass cancel along both axes. Of the many answers for four or more wheels, the
    // formula picks the one with the smallest sum of squares.
    const double row[3] = {1.0, coordinate(i, axisA), coordinate(i, axisB)};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) g[r][c] += row[r] * row[c];
    }
  }
  const double trace = g[0][0] + g[1][1] + g[2][2];
  // Wheels in one line, such as a motorcycle's, make the matrix singular. A tiny term scaled to
  // the matrix keeps it solvable while barely moving the result.
  for (int r = 0; r < 3; ++r) g[r][r] += trace * 1e-12 + 1e-12;
  // Solve g y = (M, 0, 0) by elimination with pivoting.
  double a[3][4] = {{g[0][0], g[0][1], g[0][2], totalMass}, {g[1][0], g[1][1], g[1][2], 0.0}, {g[2][0], g[2][1], g[2][2], 0.0}};
  for (int c = 0; c < 3; ++c) {
    int pivot = c;
    // Takes the largest entry left in the column as pivot, which limits rounding errors and avoids
    // dividing by a small number.
    for (int r = c + 1; r < 3; ++r) {
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    }
    for (int k = 0; k < 4; ++k) std::swap(a[c][k], a[pivot][k]);
    if (std::fabs(a[c][c]) < 1e-300) continue;
    // Clears the column above the pivot as well as below it, so the matrix ends up diagonal and
    // each unknown follows from one division.
    for (int r = 0; r < 3; ++r) {
      if (r == c) continue;
      const double f = a[r][c] / a[c][c];
      for (int k = c; k < 4; ++k) a[r][k] -= f * a[c][k];
    }
  }
  double y[3];
  for (int r = 0; r < 3; ++r) y[r] = std::fabs(a[r][r]) < 1e-300 ? 0.0 : a[r][3] / a[r][r];
  for (uint32_t i = 0; i < n; ++i) {
    // For a total of 1000 and two wheels at 1 and -3 along one axis, y is about (625, 125, 0),
    // which gives 750 and 250: the nearer wheel carries more, and 750 * 1 balances 250 * 3.
    out[i] = static_cast<float>(y[0] + y[1] * coordinate(i, axisA) + y[2] * coordinate(i, axisB));
  }
}
