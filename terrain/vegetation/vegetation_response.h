// VegetationResponse (class 228): the asset vegetation renderers reference for their response to
// zones. It holds a name and one response record whose settings are what it stores. Activation
// registers the record with the response manager, which then simulates it for every renderer that
// no local zone touches; destruction unregisters it. Main thread only.
#pragma once

#include <cstdint>

#include "objects/core/asset_object.h"
#include "terrain/vegetation/vegetation_response_record.h"

constexpr ClassId kClassIdVegetationResponse = 228;

class VegetationResponse : public AssetObject {
 public:
  VegetationResponse(MemoryTag memoryTag, int32_t creationMode);
  ~VegetationResponse() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  static TypeInfo typeInfo;

  void ResetToDefaults() override;
  void CompleteSetup(int32_t mode) override;
  void CleanupBeforeDestroy() override;

  VegetationResponseRecord record;
};

bool DefineVegetationResponseClass();
// Tests replace the class table here between cases; `game` keeps the class defined for the run.
void UndefineVegetationResponseClass();
