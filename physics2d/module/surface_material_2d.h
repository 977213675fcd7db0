// SurfaceMaterial2D (class 62): the friction and the bounciness that 2D colliders give their engine
// body shapes. Both lie in [0, LargeFiniteValue]; a bounciness above 1 is allowed. Changing a
// material does not by itself touch existing body shapes. Main thread only.
#pragma once

#include "objects/core/asset_object.h"

constexpr ClassId kClassIdSurfaceMaterial2D = 62;
extern const char* const kSurfaceMaterial2DTypeName;

class SurfaceMaterial2D : public AssetObject {
 public:
  SurfaceMaterial2D(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void ResetToDefaults() override;
  // After load: ClampValues.
  void CheckConsistency() override { ClampValues(); }
  void ClampValues();

  void AssignSurfaceFriction(float value);
  void AssignSurfaceBounce(float value);
  float GetSurfaceFriction() const { return surfaceFriction; }
  float GetSurfaceBounce() const { return surfaceBounce; }

  static void RegisterClass();
  static TypeInfo typeInfo;

  float surfaceFriction;
  float surfaceBounce;
};

// The value in [0, LargeFiniteValue]; NaN gives 0.
float ClampSurfaceValue2D(float value);
