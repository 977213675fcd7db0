// MixGroupAsset (class 273): a named asset standing for one group of a mixer's group tree, with a
// reference to its mixer, the group's identifier in the mixer's definition and its child groups'
// assets, so that the tree can be walked through the assets. Main thread only.
#pragma once

#include <cstdint>

#include "audio/mixer/mixer_definition.h"
#include "foundation/containers/dynamic_array.h"
#include "objects/core/asset_object.h"

constexpr ClassId kClassIdMixGroupAsset = 273;
// The label of the children array.
constexpr MemoryTag kMemoryTagMixerAssets = 68;
// The stored name of the mixer reference both mixer-part assets carry.
inline constexpr char kMixerReferenceFieldName[] = "mixer";

class MixGroupAsset : public AssetObject {
 public:
  MixGroupAsset(MemoryTag memoryTag, int32_t creationMode) : AssetObject(memoryTag, creationMode) {}
  ~MixGroupAsset() override { children.FreeStorage(); }
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // An asset made at run time gets an identifier of its own; a loaded one keeps the stored one.
  void CompleteSetup(int32_t mode) override;

  // Depth first from this group: the object id of every group whose identifier is one of ids (once
  // per matching identifier), children resolved from the object table or loaded from their file.
  void CollectGroupsByIds(const DynamicArray<MixerIdentifier>& ids, DynamicArray<GlobalObjectId>& out);

  DynamicArray<GlobalObjectId> children{nullptr, kMemoryTagMixerAssets, 0, 0};
  GlobalObjectId mixer = 0;
  MixerIdentifier groupId{0, 0, 0, 0};

 private:
  void CollectAtDepth(const DynamicArray<MixerIdentifier>& ids, DynamicArray<GlobalObjectId>& out, int32_t depth);
};

MixGroupAsset* AsMixGroupAsset(Object* object);
// Registers the group and snapshot asset classes (once).
void RegisterMixGroupAssetClass();
// A fresh random identifier (never all zero).
MixerIdentifier CreateMixerIdentifier();
