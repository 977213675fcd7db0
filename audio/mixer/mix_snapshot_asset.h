// MixSnapshotAsset (class 272): a named asset standing for one snapshot of a mixer, with a
// reference to its mixer and the snapshot's identifier in the mixer's definition.
#pragma once

#include "audio/mixer/mixer_definition.h"
#include "objects/core/asset_object.h"

constexpr ClassId kClassIdMixSnapshotAsset = 272;

class MixSnapshotAsset : public AssetObject {
 public:
  MixSnapshotAsset(MemoryTag memoryTag, int32_t creationMode) : AssetObject(memoryTag, creationMode) {}
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // An asset made at run time gets an identifier of its own; a loaded one keeps the stored one.
  void CompleteSetup(int32_t mode) override;

  GlobalObjectId mixer = 0;
  MixerIdentifier snapshotId{0, 0, 0, 0};
};

MixSnapshotAsset* AsMixSnapshotAsset(Object* object);
void RegisterMixSnapshotAssetClass();
