// Physics2DSystem (class 19, global slot 16): the project-wide 2D physics settings. Gravity, the
// world step's pass counts, the engine tunables (recomputed into the engine's globals after every
// change of a float setting, after Reset and after load), the query flags, the script-only display
// settings and the 32-layer collision matrix. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/small_value_types.h"
#include "objects/core/manager_object.h"
#include "physics2d/physics2d_constants.h"

constexpr ClassId kClassIdPhysics2DSystem = 19;
constexpr int32_t kSlotPhysics2DSystem = 16;
extern const char* const kPhysics2DSystemTypeName;

class Physics2DSystem : public GlobalManager {
 public:
  Physics2DSystem(MemoryTag memoryTag, int32_t creationMode);
  ~Physics2DSystem() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static constexpr int16_t kTransferVersion = 2;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // Every default; the matrix of 32 all-ones words; the tunables recomputed.
  void ResetToDefaults() override;
  // After load: ClampSettings.
  void CheckConsistency() override { ClampSettings(); }
  // Ready after load: ApplyAfterLoad.
  void CompleteSetup(int32_t mode) override;
  void CleanupBeforeDestroy() override;

  void ClampSettings();
  void ApplyAfterLoad();
  // Writes gravity into the scene's world; a non-zero gravity wakes the sleeping dynamic bodies that
  // feel gravity.
  void ApplyGravity();
  // The engine's thirteen tunables from the settings.
  void RecomputeEngineTunables() const;

  void SetGravity(const Float2& value);
  void SetVelocityPasses(int32_t count) { velocityPasses = BoundedPassCount(count); }
  void SetPositionPasses(int32_t count) { positionPasses = BoundedPassCount(count); }
  void SetBounceSpeedThreshold(float value) { StoreTunable(bounceSpeedThreshold, value); }
  void SetMaxPositionCorrection(float value) { StoreTunable(maxPositionCorrection, value); }
  void SetMaxAngleCorrection(float value) { StoreTunable(maxAngleCorrection, value); }
  void SetMaxStepTranslation(float value) { StoreTunable(maxStepTranslation, value); }
  void SetMaxStepRotation(float value) { StoreTunable(maxStepRotation, value); }
  void SetShapeSkinRadius(float value);
  void SetPositionCorrectionRate(float value) { StoreTunable(positionCorrectionRate, value); }
  void SetImpactCorrectionRate(float value) { StoreTunable(impactCorrectionRate, value); }
  void SetSleepDelay(float value) { StoreTunable(sleepDelay, value); }
  void SetSleepSpeedLimit(float value) { StoreTunable(sleepSpeedLimit, value); }
  void SetSleepSpinLimit(float value) { StoreTunable(sleepSpinLimit, value); }
  void SetDisplayScale(float value);
  void SetQueriesReportTriggers(bool value) { queriesReportTriggers = value; }
  void SetCastsReportStartOverlaps(bool value) { castsReportStartOverlaps = value; }
  void SetStopCallbacksOnContactChange(bool value) { stopCallbacksOnContactChange = value; }
  void SetDisplaySwitch(int32_t index, bool value);
  void SetDisplayColour(int32_t index, const FloatColor& colour);

  // Layers 0..31; others are reported (the text names 31) and change nothing.
  void SetLayerCollisionIgnored(int32_t layerA, int32_t layerB, bool ignore);
  bool IsLayerCollisionIgnored(int32_t layerA, int32_t layerB) const;
  void AssignLayerRowMask(int32_t layer, uint32_t mask);
  int32_t ReadLayerRowMask(int32_t layer) const;

  static TypeInfo typeInfo;

  GlobalObjectId defaultMaterial;
  Float2 gravity;
  int32_t velocityPasses;
  int32_t positionPasses;
  float bounceSpeedThreshold;
  float maxPositionCorrection;
  float maxAngleCorrection;  // degrees
  float maxStepTranslation;
  float maxStepRotation;  // degrees
  float shapeSkinRadius;
  float positionCorrectionRate;
  float impactCorrectionRate;
  float sleepDelay;  // seconds
  float sleepSpeedLimit;
  float sleepSpinLimit;  // degrees per second
  bool queriesReportTriggers;
  bool castsReportStartOverlaps;
  bool stopCallbacksOnContactChange;
  bool displaySwitches[4];
  float displayScale;
  FloatColor displayColours[4];
  DynamicArray<uint32_t> layerCollisionMasks;

 private:
  void SetDefaults();
  void StoreTunable(float& field, float value);
  // The matrix at 32 words: missing words all ones, extra words dropped. False without memory.
  bool MakeFullLayerMatrix();
};

// The settings of global slot 16, or null.
Physics2DSystem* GetPhysics2DSystem();
// Class 19's registration: its static init starts the 2D scene, its clean-up ends it.
void RegisterPhysics2DSystemClass();
// The named reader's old names: field 18's (for every version) and flags 16 and 17's (version 1).
extern const char* const kPhysics2DOldStopCallbacksField;
extern const char* const kPhysics2DOldQueriesTriggersField;
extern const char* const kPhysics2DOldStartOverlapsField;

// The clamps of the float settings, in double precision.
float ClampPhysics2DValue(float value, const ClampPair2D& lower, const ClampPair2D& upper);
