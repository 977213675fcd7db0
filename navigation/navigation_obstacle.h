// NavigationObstacle (class 208): makes an entity an obstacle for navigation agents, a cylinder or a
// box in the entity's local space. While it carves (carving on, and at rest when it carves only when
// still) the obstacle carver cuts it out of the mesh; otherwise it is a moving obstacle of the crowd,
// which the agents avoid. Each frame the manager runs UpdateCarvingState, which raises the shape
// version whenever the carved shape must be rebuilt, and then moves the obstacle between carver and
// crowd.
#pragma once

#include <cstdint>

#include "foundation/math/quaternion.h"
#include "foundation/math/vector_math.h"
#include "navigation/carving/carving_shape.h"
#include "navigation/navigation_constants.h"
#include "objects/core/object_ids.h"
#include "navigation/navigation_component.h"
#include "objects/transforms/transform_change_tracking.h"

class TransformComponent;

constexpr ClassId kClassIdNavigationObstacle = 208;
inline constexpr const char* kNavigationObstacleTypeName = "NavigationObstacle";

enum NavigationObstacleShape : int32_t { kObstacleShapeCylinder = 0, kObstacleShapeBox = 1 };

// Change bits: the transform's position, rotation or scale changed, or a setting did.
inline constexpr uint32_t kObstaclePositionChanged = 0x1;
inline constexpr uint32_t kObstacleRotationChanged = 0x2;
inline constexpr uint32_t kObstacleScaleChanged = 0x4;
inline constexpr uint32_t kObstacleDirty = 0x8;

// Rounds each component to the nearest multiple of step.
Float3 SnapToStep(const Float3& v, float step);

class NavigationObstacle : public NavigationComponent {
 public:
  static constexpr int16_t kTransferVersion = 3;

  NavigationObstacle(MemoryTag memoryTag, int32_t creationMode);
  ~NavigationObstacle() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  // The obstacle's own fields, after the base's (the content tools write them behind their own base).
  template <class Archive>
  void TransferSettings(Archive& archive);

  void CompleteSetup(int32_t mode) override;
  void CheckConsistency() override;
  void ResetToDefaults() override;
  void InitializeAfterReset() override { FitToRendererBounds(); }
  void BecameActive() override;
  void BecameInactive() override;

  // Settings. None of them validates.
  void SetCarving(bool on);
  void SetCarveOnlyWhenStill(bool on);
  void SetMoveTolerance(float value);
  void SetStillDelay(float value);
  void SetVelocity(const Float3& value) { velocity_ = value; }
  void SetCenter(const Float3& value);
  void SetExtents(const Float3& value);
  void SetCylinderRadius(float radius);
  void SetCylinderHeight(float height);
  void SetShape(int32_t shape);
  void FitToRendererBounds();

  // The per-frame state step and what the carver and the crowd read.
  void UpdateCarvingState();
  bool HasMovedBeyond(float tolerance) const;
  void TakeSnapshot();
  Float3 GetScaledExtents() const;
  void GetWorldFrame(Float3* centre, Float3* axisX, Float3* axisY, Float3* axisZ) const;
  void WriteCarvingShape(CarvingShape* out) const;
  void OnTransformChanged(TransformChangeFlags flags);

  bool SharesEntityWithRegisteredAgent() const;

  int32_t GetShapeKind() const { return shape_; }
  const Float3& GetCenter() const { return center_; }
  const Float3& GetExtents() const { return extents_; }
  bool GetCarving() const { return carving_ != 0; }
  bool GetCarveOnlyWhenStill() const { return carveOnlyWhenStill_ != 0; }
  float GetMoveTolerance() const { return moveTolerance_; }
  float GetStillDelay() const { return stillDelay_; }
  const Float3& GetVelocity() const { return velocity_; }
  bool IsMoving() const { return moving_ != 0; }
  float GetStillTime() const { return stillTime_; }
  int32_t GetShapeVersion() const { return shapeVersion_; }
  uint32_t GetChangeFlags() const { return changeFlags_; }

  static void RegisterClass();
  static void RegisterNavigationObstacleMessages();
  static TypeInfo typeInfo;

  // The obstacle registry's entry holds the carving and crowd handles.

 private:
  void Validate();
  void RestoreMembers();

  int32_t shape_;
  Float3 center_;
  Float3 extents_;
  uint8_t carving_;
  uint8_t carveOnlyWhenStill_;
  float moveTolerance_;
  float stillDelay_;
  Float3 velocity_;
  Float3 snapshotPosition_;
  Quat snapshotRotation_;
  Float3 snapshotScale_;
  float snapshotExtentSq_;
  uint32_t changeFlags_;
  int32_t moving_;
  float stillTime_;
  int32_t shapeVersion_;
};
