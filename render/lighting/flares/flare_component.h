// FlareComponent (class 123) puts a flare into the scene at its entity's position, or for a
// directional flare along its entity's forward axis, and keeps its FlareRecord up to date while it
// is active and enabled. CameraFlareSwitch (class 124) makes the camera of its entity keep fade
// values for all flares and draw them.
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "objects/entities/enableable_component.h"

class FlareAsset;

constexpr ClassId kClassIdFlareComponent = 123;
constexpr ClassId kClassIdCameraFlareSwitch = 124;
// Activation bit 0: the call right after loading, before the transforms are in place.
constexpr int32_t kFlareActivationAfterLoading = 0x1;

class FlareComponent : public EnableableComponent {
 public:
  FlareComponent(MemoryTag memoryTag, int32_t creationMode);
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  static void InitializeClass();
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  static TypeInfo typeInfo;

  void ResetToDefaults() override;
  void CompleteSetup(int32_t flags) override;
  void BecameActive() override;
  void BecameInactive() override;
  void CleanupBeforeDestroy() override;
  void OnTransformChanged();
  void UpdateRecord();

  void SetBrightness(float value);
  void SetFadeSpeed(float value);
  void SetColor(const FloatColor& value);
  void SetFlare(FlareAsset* asset);

  GlobalObjectId flare = 0;
  FloatColor color{1.0f, 1.0f, 1.0f, 0.0f};
  float brightness = 1.0f;
  float fadeSpeed;
  uint32_t ignoreLayers = 0;
  int32_t slot = -1;
  uint8_t directional = 0;
};

class CameraFlareSwitch : public EnableableComponent {
 public:
  CameraFlareSwitch(MemoryTag memoryTag, int32_t creationMode) : EnableableComponent(memoryTag, creationMode) {}
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  static TypeInfo typeInfo;

  void BecameActive() override;
  void BecameInactive() override;
};

bool DefineFlareComponentClasses();
// Tests replace the class table here between cases; `game` keeps the classes defined for the run.
void UndefineFlareComponentClasses();
