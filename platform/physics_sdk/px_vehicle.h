// Vehicles without engine or gearbox: each wheel of a no-drive vehicle is driven only by the drive
// torque, brake torque and steer angle set for it. Once per update a batch of suspension rays
// (through the batch query's pre-filter shader) finds each wheel's ground; then, in sub-steps,
// each wheel's spring and damper push the chassis, the program's tire shader turns the slips into
// tire forces, and the wheel spins from drive, brake and tire torque (implicitly, so stiff tires
// stay stable). Forces reach the chassis as impulses on its velocities; the scene step moves it.
// Sprung masses come from a least-squares solve of sum m = M, sum m r = 0 over the wheel offsets
// from the centre of mass, for any wheel count. Main thread only, outside a step.
#pragma once

#include <cstdint>

#include "platform/physics_sdk/px_filtering.h"
#include "platform/physics_sdk/px_math.h"

class PxMaterial;
class PxPhysics;
class PxRigidActor;
class PxRigidDynamic;
class PxScene;
class PxShape;

bool PxInitVehicleSDK(PxPhysics& physics);
void PxCloseVehicleSDK();

struct PxVehicleSuspensionData {
  float springStrength = 0.0f;
  float springDamperRate = 0.0f;
  float maxCompression = 0.3f;
  float maxDroop = 0.1f;
  float sprungMass = 0.0f;
  float camberAtRest = 0.0f;
  float camberAtMaxCompression = 0.0f;
  float camberAtMaxDroop = 0.0f;
};
struct PxVehicleWheelData {
  float radius = 0.0f;
  float width = 0.0f;
  float mass = 20.0f;
  float moi = 0.0f;
  float dampingRate = 0.25f;
  float maxBrakeTorque = 1500.0f;
  float maxHandBrakeTorque = 0.0f;
  float maxSteer = 0.0f;
  float toeAngle = 0.0f;
};
// Only a built-in tire model would read these.
struct PxVehicleTireData {
  float lateralStiffnessX = 2.0f;
  float lateralStiffnessY = 17.0f;
  float longitudinalStiffnessPerUnitGravity = 1000.0f;
  float camberStiffnessPerUnitGravity = 0.0f;
  uint32_t type = 0;
};
struct PxVehicleTireLoadFilterData {
  float minNormalisedLoad = 0.0f;
  float maxNormalisedLoad = 10.0f;
};

// The tire shader: slips in, wheel torque and the tire's force magnitudes out.
using PxVehicleComputeTireForce = void (*)(const void* shaderData, float friction, float longitudinalSlip,
                                           float lateralSlip, float camber, float wheelOmega, float wheelRadius,
                                           float recipWheelRadius, float restTireLoad, float normalisedTireLoad,
                                           float tireLoad, float gravity, float recipGravity, float& wheelTorque,
                                           float& tireLongitudinalForce, float& tireLateralForce,
                                           float& tireAlignMoment);

// The last update's result for one wheel.
struct PxWheelQueryResult {
  PxVec3 suspensionLineStart;
  PxVec3 suspensionLineDirection;
  float suspensionLineLength = 0.0f;
  bool isInAir = true;
  PxRigidActor* tireContactActor = nullptr;
  PxShape* tireContactShape = nullptr;
  const PxMaterial* tireSurfaceMaterial = nullptr;
  uint32_t tireSurfaceType = 0xFFFFFFFFu;
  PxVec3 tireContactPoint;
  PxVec3 tireContactNormal;
  float tireFriction = 0.0f;
  float suspensionJounce = 0.0f;
  float suspensionSpringForce = 0.0f;
  PxVec3 tireLongitudinalDirection;
  PxVec3 tireLateralDirection;
  float longitudinalSlip = 0.0f;
  float lateralSlip = 0.0f;
  float steerAngle = 0.0f;
  PxTransform localPose;
};
struct PxVehicleWheelQueryResult {
  PxWheelQueryResult* wheelQueryResults;
  uint32_t nbWheelQueryResults;
};

class PxBatchQuery;
class PxVehicleDrivableSurfaceToTireFrictionPairs;
struct PxRaycastQueryResult;

class PxVehicleWheelsSimData {
 public:
  uint32_t getNbWheels() const { return count_; }
  void setSuspensionData(uint32_t wheel, const PxVehicleSuspensionData& data);
  const PxVehicleSuspensionData& getSuspensionData(uint32_t wheel) const;
  void setWheelData(uint32_t wheel, const PxVehicleWheelData& data);
  const PxVehicleWheelData& getWheelData(uint32_t wheel) const;
  void setTireData(uint32_t wheel, const PxVehicleTireData& data);
  void setSuspTravelDirection(uint32_t wheel, const PxVec3& direction);
  PxVec3 getSuspTravelDirection(uint32_t wheel) const;
  void setWheelCentreOffset(uint32_t wheel, const PxVec3& offset);
  PxVec3 getWheelCentreOffset(uint32_t wheel) const;
  void setSuspForceAppPointOffset(uint32_t wheel, const PxVec3& offset);
  PxVec3 getSuspForceAppPointOffset(uint32_t wheel) const;
  void setTireForceAppPointOffset(uint32_t wheel, const PxVec3& offset);
  PxVec3 getTireForceAppPointOffset(uint32_t wheel) const;
  void setSceneQueryFilterData(uint32_t wheel, const PxFilterData& data);
  PxFilterData getSceneQueryFilterData(uint32_t wheel) const;
  void setWheelShapeMapping(uint32_t wheel, int32_t shape);
  void setSubStepCount(float thresholdSpeed, uint32_t stepsBelow, uint32_t stepsAbove);
  uint32_t getSubStepCount(float forwardSpeed) const;
  void setMinLongSlipDenominator(float value);
  void setTireLoadFilterData(const PxVehicleTireLoadFilterData& data) { loadFilter_ = data; }
  const PxVehicleTireLoadFilterData& getTireLoadFilterData() const { return loadFilter_; }
  void enableWheel(uint32_t wheel);
  void disableWheel(uint32_t wheel);
  bool getIsWheelDisabled(uint32_t wheel) const;
  // Copies one wheel's data of another sim data into a wheel of this one.
  void copy(const PxVehicleWheelsSimData& source, uint32_t sourceWheel, uint32_t wheel);

 private:
  friend class PxVehicleNoDrive;
  friend struct PxVehicleStepper;
  struct Wheel {
    PxVehicleSuspensionData suspension;
    PxVehicleWheelData wheel;
    PxVehicleTireData tire;
    PxVec3 travelDirection{0.0f, -1.0f, 0.0f};
    PxVec3 centreOffset;
    PxVec3 suspensionForceOffset;
    PxVec3 tireForceOffset;
    PxFilterData filter;
    int32_t shapeMapping = -1;
    bool disabled = true;
  };
  Wheel* wheels_ = nullptr;
  uint32_t count_ = 0;
  float thresholdSpeed_ = 5.0f;
  uint32_t stepsBelow_ = 3;
  uint32_t stepsAbove_ = 1;
  float minLongSlipDenominator_ = 4.0f;
  PxVehicleTireLoadFilterData loadFilter_;
};

class PxVehicleWheelsDynData {
 public:
  void setWheelRotationSpeed(uint32_t wheel, float speed);
  float getWheelRotationSpeed(uint32_t wheel) const;
  void setWheelRotationAngle(uint32_t wheel, float angle);
  float getWheelRotationAngle(uint32_t wheel) const;
  void setTireForceShaderData(uint32_t wheel, const void* data);
  const void* getTireForceShaderData(uint32_t wheel) const;
  void setTireForceShaderFunction(PxVehicleComputeTireForce shader) { shader_ = shader; }
  void setUserData(uint32_t wheel, void* data);
  void* getUserData(uint32_t wheel) const;
  void setToRestState();

 private:
  friend class PxVehicleNoDrive;
  friend struct PxVehicleStepper;
  struct Wheel {
    float rotationSpeed = 0.0f;
    float rotationAngle = 0.0f;
    const void* shaderData = nullptr;
    void* userData = nullptr;
  };
  Wheel* wheels_ = nullptr;
  uint32_t count_ = 0;
  PxVehicleComputeTireForce shader_ = nullptr;
};

class PxVehicleNoDrive {
 public:
  // Null without a foundation's allocator.
  static PxVehicleNoDrive* allocate(uint32_t wheelCount);
  void free();
  // Takes the sim data (copied) and the chassis actor; false for a mismatch of wheel counts.
  bool setup(PxPhysics* physics, PxRigidDynamic* actor, const PxVehicleWheelsSimData& simData);
  void setToRestState();
  void setDriveTorque(uint32_t wheel, float torque);
  void setBrakeTorque(uint32_t wheel, float torque);
  void setSteerAngle(uint32_t wheel, float radians);
  float getDriveTorque(uint32_t wheel) const;
  float getBrakeTorque(uint32_t wheel) const;
  float getSteerAngle(uint32_t wheel) const;
  PxRigidDynamic* getRigidDynamicActor() const { return actor_; }
  uint32_t getNbWheels() const { return wheelsSimData.getNbWheels(); }

  PxVehicleWheelsSimData wheelsSimData;
  PxVehicleWheelsDynData wheelsDynData;

 private:
  friend struct PxVehicleStepper;
  friend void PxVehicleSuspensionRaycasts(PxBatchQuery*, uint32_t, PxVehicleNoDrive**, uint32_t, PxRaycastQueryResult*,
                                          const bool*);
  friend void PxVehicleUpdates(float, const PxVec3&, const PxVehicleDrivableSurfaceToTireFrictionPairs&, uint32_t,
                               PxVehicleNoDrive**, PxVehicleWheelQueryResult*, void*);
  PxVehicleNoDrive() = default;
  struct Controls {
    float drive = 0.0f;
    float brake = 0.0f;
    float steer = 0.0f;
  };
  PxRigidDynamic* actor_ = nullptr;
  Controls* controls_ = nullptr;
  // The ground each wheel's ray found at the last raycasts (a plane), or none.
  struct Ground {
    bool found = false;
    PxVec3 point;
    PxVec3 normal;
    PxRigidActor* actor = nullptr;
    PxShape* shape = nullptr;
  };
  Ground* ground_ = nullptr;
};

// Batched rays for the suspensions: the pre-filter shader decides per hit shape from the ray's and
// the shape's query filter data.
using PxBatchQueryPreFilterShader = uint32_t (*)(PxFilterData queryFilterData, PxFilterData objectFilterData,
                                                 const void* constantBlock, uint32_t constantBlockSize,
                                                 uint32_t& hitFlags);
struct PxRaycastQueryResult {
  bool hasBlock = false;
  PxVec3 position;
  PxVec3 normal;
  float distance = 0.0f;
  PxRigidActor* actor = nullptr;
  PxShape* shape = nullptr;
  void* userData = nullptr;
};
struct PxBatchQueryDesc {
  explicit PxBatchQueryDesc(uint32_t maxRaycasts) : maxRaycasts(maxRaycasts) {}
  uint32_t maxRaycasts;
  PxRaycastQueryResult* raycastResults = nullptr;
  PxBatchQueryPreFilterShader preFilterShader = nullptr;
  void* postFilterShader = nullptr;
};
class PxBatchQuery {
 public:
  static PxBatchQuery* Create(PxScene& scene, const PxBatchQueryDesc& description);
  // Queues one ray; false when the result buffer is full.
  bool raycast(const PxVec3& origin, const PxVec3& unitDir, float distance, const PxFilterData& filterData,
               void* userData);
  // Runs the queued rays into the result buffer, in order, and empties the queue.
  void execute();
  uint32_t getNbQueued() const { return queued_; }
  void release();

 private:
  struct Ray {
    PxVec3 origin;
    PxVec3 direction;
    float distance;
    PxFilterData filter;
    void* userData;
  };
  PxScene* scene_ = nullptr;
  PxBatchQueryDesc description_{0};
  Ray* rays_ = nullptr;
  uint32_t queued_ = 0;
};

class PxVehicleDrivableSurfaceToTireFrictionPairs {
 public:
  static PxVehicleDrivableSurfaceToTireFrictionPairs* allocate(uint32_t tireTypes, uint32_t surfaceTypes);
  void setup(uint32_t tireTypes, uint32_t surfaceTypes, const PxMaterial** materials, const uint32_t* surfaceTypeIds);
  float getTypePairFriction(uint32_t surfaceType, uint32_t tireType) const;
  void release();

 private:
  uint32_t tireTypes_ = 0;
  uint32_t surfaceTypes_ = 0;
};

// Queues the suspension ray of every enabled wheel (into results[0..capacity)), runs them and keeps
// each wheel's ground.
void PxVehicleSuspensionRaycasts(PxBatchQuery* batchQuery, uint32_t vehicleCount, PxVehicleNoDrive** vehicles,
                                 uint32_t resultCapacity, PxRaycastQueryResult* results,
                                 const bool* vehiclesToRaycast = nullptr);
void PxVehicleUpdates(float dt, const PxVec3& gravity, const PxVehicleDrivableSurfaceToTireFrictionPairs& friction,
                      uint32_t vehicleCount, PxVehicleNoDrive** vehicles, PxVehicleWheelQueryResult* results,
                      void* concurrentUpdates = nullptr);
// Sprung masses that hold the centre of mass level: sum m = total, sum m (r - com) = 0 in the plane
// across the gravity axis, least squares (smallest norm) when the wheels are more than needed.
void PxVehicleComputeSprungMasses(uint32_t wheelCount, const PxVec3* offsets, const PxVec3& centreOfMass,
                                  float totalMass, uint32_t gravityAxis, float* sprungMasses);
