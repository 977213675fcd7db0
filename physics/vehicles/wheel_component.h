// WheelComponent (class 146): a collider that makes its owning rigid body a vehicle. It has no shape
// of its own: it takes one wheel slot of the body's vehicle, writes its suspension, wheel and
// geometry data there, lets game code set drive torque, brake torque and steer angle, and reads back
// ground contact, pose and spin. A vehicle holds at most 20 wheels; a new wheel takes the first
// disabled slot before the vehicle grows. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/math/vector_math.h"
#include "physics/bodies/rigid_body_component.h"
#include "physics/colliders/collision_component.h"
#include "physics/vehicles/grip_curve_tire_model.h"

class PxVehicleNoDrive;

constexpr ClassId kClassIdWheelComponent = 146;
// One constant for the radius, the rest fraction, the longitudinal tail value and the lateral tail slip.
constexpr float kWheelSharedDefault = 0.5f;
constexpr float kWheelDefaultTravel = 0.3f;
constexpr float kWheelDefaultStiffness = 35000.0f;
constexpr float kWheelDefaultDamping = 4500.0f;
constexpr float kWheelDefaultMass = 20.0f;
constexpr float kWheelMinMass = 1e-3f;
constexpr float kWheelDefaultRollingDamping = 0.25f;
constexpr float kWheelMinRollingDamping = 1e-5f;
constexpr float kWheelFallbackExtent = 0.01f;
constexpr float kWheelWidth = 0.25f;
constexpr float kWheelMaxBrakeTorque = 1e9f;
constexpr float kWheelSubstepThreshold = 5.0f;
constexpr float kWheelMinSteerDegrees = -90.0f;
constexpr float kWheelMaxSteerDegrees = 90.0f;
constexpr float kWheelMinLongSlipDenominator = 4.0f;
constexpr GripCurve kDefaultLongitudinalGrip{0.4f, 1.0f, 0.8f, kWheelSharedDefault, 1.0f};
constexpr GripCurve kDefaultLateralGrip{0.2f, 1.0f, kWheelSharedDefault, 0.75f, 1.0f};

struct WheelSpring {
  float stiffness;
  float damping;
  float restFraction;  // the share of the travel left for droop at rest
};

struct WheelGroundContact {
  Float3 point;
  Float3 normal;
  Float3 forwardDirection;
  Float3 sidewaysDirection;
  float force;
  float forwardSlip;
  float sidewaysSlip;
  CollisionComponent* collider;
};

class WheelComponent : public CollisionComponent {
 public:
  WheelComponent(MemoryTag memoryTag, int32_t creationMode);
  ~WheelComponent() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void ResetToDefaults() override;
  void CompleteSetup(int32_t mode) override;
  void Deactivate(int32_t mode) override;
  bool SupportsMaterial() const override { return false; }
  bool SupportsTrigger() const override { return false; }
  RigidBodyComponent* GetOwningBody() const override { return body_; }
  void CreateShape(RigidBodyComponent* excludedBody) override;
  void UpdateScaledGeometry() override {}
  void DestroyShape() override;
  void CreateShapeIfMissing() override;
  PxTransform GetWorldPoseMatrix(const TransformComponent& transform) const override;
  void OnTransformChanged(uint32_t flags) override;

  void SetCenter(const Float3& centre);
  void SetRadius(float radius);
  void SetSpring(const WheelSpring& spring);
  void SetTravel(float travel);
  void SetForcePointDistance(float distance);
  void SetMass(float mass);
  void SetRollingDamping(float damping);
  void SetLongitudinalCurve(const GripCurve& curve);
  void SetLateralCurve(const GripCurve& curve);
  void ApplyDefaults();

  void SetDriveTorque(float torque);
  float GetDriveTorque() const;
  void SetBrakeTorque(float torque);
  float GetBrakeTorque() const;
  // Degrees.
  void SetSteerAngle(float degrees);
  float GetSteerAngle() const;
  bool IsTouchingGround() const;
  bool GetGroundContact(WheelGroundContact& out) const;
  bool GetWorldPose(Float3& position, Quat& rotation) const;
  float GetRotationSpeedRpm() const;
  float GetSprungMass() const;
  void SetSubstepCounts(float speedThreshold, int32_t stepsBelow, int32_t stepsAbove);
  void UpdateWheelOffsets();

  float GetRadius() const { return radius_; }
  float GetTravel() const { return travel_; }
  const WheelSpring& GetSpring() const { return spring_; }
  float GetMass() const { return mass_; }
  float GetForcePointDistance() const { return forcePointDistance_; }
  float GetRollingDamping() const { return rollingDamping_; }
  const GripCurve* GetCurves() const { return curves_; }
  int32_t GetWheelIndex() const { return wheelIndex_; }
  PxVehicleNoDrive* GetVehicle() const;

  static void RegisterClass();
  static TypeInfo typeInfo;

 private:
  RigidBodyComponent* FindBody() const { return FindOwningBody(nullptr); }
  void AttachToBody(RigidBodyComponent* excludedBody);
  void GrowVehicle(RigidBodyComponent& body);
  void ConfigureWheelSlot(RigidBodyComponent& body, PxVehicleNoDrive& vehicle, uint32_t slot);
  float ScaleY() const;
  float ScaledRadius() const;
  float ScaledTravel() const;
  float ScaledForcePointDistance() const;
  void WriteSuspension();
  void WriteWheelData();
  void WriteForceOffsets();
  void WakeBody() const;
  bool Attached() const;

  Float3 centre_{0.0f, 0.0f, 0.0f};
  float radius_ = 0.0f;
  WheelSpring spring_{0.0f, 0.0f, 0.0f};
  float travel_ = 0.0f;
  float forcePointDistance_ = 0.0f;
  float mass_ = 0.0f;
  float rollingDamping_ = 0.0f;
  GripCurve curves_[2];
  RigidBodyComponent* body_ = nullptr;
  int32_t wheelIndex_ = -1;
};
