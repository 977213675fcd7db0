// CameraSkyComponent (class 45): gives the camera on its entity a sky material of its own, drawn in
// place of the scene's sky while the component is enabled. Its stored form is the enableable
// component's part, then the material as an object reference.
#pragma once

#include "objects/entities/enableable_component.h"

class Material;

constexpr ClassId kClassIdCameraSkyComponent = 45;

class CameraSkyComponent : public EnableableComponent {
 public:
  CameraSkyComponent(MemoryTag memoryTag, int32_t creationMode);
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // The stored material when it resolves to a material, else null.
  Material* GetMaterial() const;
  // Null clears it.
  void SetMaterial(const Material* material);
  GlobalObjectId GetMaterialId() const { return material_; }

  static TypeInfo typeInfo;

 private:
  GlobalObjectId material_;
};

bool DefineCameraSkyComponentClass();
// Tests replace the class table here between cases; `game` keeps the class defined for the run.
void UndefineCameraSkyComponentClass();
