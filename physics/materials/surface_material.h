// SurfaceMaterial (class 134): how surfaces rub and bounce. Two frictions, a restitution and how
// each pair of values combines between two touching surfaces, stored in the kit's numbering
// (0 average, 1 minimum, 2 multiply, 3 maximum). Scripts see the combines in their own numbering
// (0 average, 1 multiply, 2 minimum, 3 maximum). Each live material owns one kit material that
// follows every change at once; the physics system's default material also drives the kit's default
// material (restitution and combines at once, frictions when the default is reapplied). Main thread
// only.
#pragma once

#include <cstdint>

#include "objects/core/asset_object.h"

class PxMaterial;

constexpr ClassId kClassIdSurfaceMaterial = 134;

class SurfaceMaterial : public AssetObject {
 public:
  SurfaceMaterial(MemoryTag memoryTag, int32_t creationMode);
  ~SurfaceMaterial() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void ResetToDefaults() override;
  void CompleteSetup(int32_t mode) override;
  void CleanupBeforeDestroy() override;

  void ReleaseKitMaterial();
  // Onto the given kit material (its own when null; nothing when neither exists).
  void ApplyTo(PxMaterial* kitMaterial) const;
  void ApplyToKitDefault() const;

  void SetDynamicFriction(float value);
  void SetStaticFriction(float value);
  void SetRestitution(float value);
  void SetFrictionCombineMode(int32_t scriptValue);
  void SetRestitutionCombineMode(int32_t scriptValue);
  float GetDynamicFriction() const { return dynamicFriction_; }
  float GetStaticFriction() const { return staticFriction_; }
  float GetRestitution() const { return restitution_; }
  int32_t GetFrictionCombineMode() const;
  int32_t GetRestitutionCombineMode() const;
  // The stored (kit) numbering.
  int32_t GetStoredFrictionCombine() const { return frictionCombine_; }
  int32_t GetStoredRestitutionCombine() const { return restitutionCombine_; }
  PxMaterial* GetKitMaterial() const { return kitMaterial_; }
  GlobalObjectId GetOwnerId() const { return owner_; }
  void SetOwnerId(GlobalObjectId owner) { owner_ = owner; }
  void CopyValuesFrom(const SurfaceMaterial& source);

  static void RegisterClass();
  static TypeInfo typeInfo;

 private:
  bool IsSystemDefault() const;

  int32_t frictionCombine_ = 0;
  int32_t restitutionCombine_ = 0;
  float dynamicFriction_;
  float staticFriction_;
  float restitution_ = 0.0f;
  PxMaterial* kitMaterial_ = nullptr;
  GlobalObjectId owner_ = 0;
};

// Between the script and the stored numbering (1 and 2 swap; 3 stays; anything else is 0). The
// same conversion serves both ways.
int32_t ConvertCombineMode(int32_t value);
// The private copy a collider hands to scripts: source itself when it already belongs to owner,
// else a new activated copy owned by owner (the defaults without a source). Null without memory.
SurfaceMaterial* MakeSurfaceMaterialInstance(SurfaceMaterial* source, const Object* owner);
// Every live material's kit material released (scene rebuild, shutdown), and made again by each
// material's activation (after a rebuild).
void ReleaseAllSurfaceMaterialKitObjects();
void RecreateAllSurfaceMaterialKitObjects();
// The live surface material of an id, or null.
SurfaceMaterial* FindSurfaceMaterial(GlobalObjectId id);
