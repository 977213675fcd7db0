// LightHalo (class 122) puts a halo at its entity's position and keeps its record in the halo
// registry while it is active and enabled. HaloSwitch (class 125) holds only the enabled switch;
// nothing looks it up.
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "objects/entities/enableable_component.h"

constexpr ClassId kClassIdLightHalo = 122;
constexpr ClassId kClassIdHaloSwitch = 125;

class LightHalo : public EnableableComponent {
 public:
  LightHalo(MemoryTag memoryTag, int32_t creationMode) : EnableableComponent(memoryTag, creationMode) {}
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

  Rgba8Color color{0x80, 0x80, 0x80, 0xFF};
  float size = 0.0f;
  int32_t haloId = 0;
};

class HaloSwitch : public EnableableComponent {
 public:
  HaloSwitch(MemoryTag memoryTag, int32_t creationMode) : EnableableComponent(memoryTag, creationMode) {}
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  static TypeInfo typeInfo;
};

bool DefineHaloClasses();
// Tests replace the class table here between cases; `game` keeps the classes defined for the run.
void UndefineHaloClasses();
