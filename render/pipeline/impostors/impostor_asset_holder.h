// ImpostorAssetHolder (class 243): the component that names the impostor card of its entity, as the
// mesh holder names a mesh. It keeps the asset's id, never a pointer; the entity's ImpostorRenderer
// draws the card the holder names: a change of the holder's asset is passed on, and a renderer set up
// or added later takes it too.
#pragma once

#include "objects/core/object_ids.h"
#include "objects/entities/component.h"

constexpr ClassId kClassIdImpostorAssetHolder = 243;

class ImpostorRenderer;

class ImpostorAssetHolder : public Component {
 public:
  ImpostorAssetHolder(MemoryTag memoryTag, int32_t creationMode) : Component(memoryTag, creationMode), asset(0) {}
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  // The base's, then SyncRenderer.
  void CompleteSetup(int32_t mode) override;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // Stores the id when it differs and hands it to the entity's renderer.
  void SetAsset(GlobalObjectId assetId);
  GlobalObjectId GetAsset() const { return asset; }
  // Gives the entity's renderer the holder's asset when it draws another one. Nothing without an
  // owner or a renderer.
  void SyncRenderer();

  GlobalObjectId asset;
  static TypeInfo typeInfo;

 private:
  ImpostorRenderer* FindRenderer() const;
};

// Registers the class while the type registry takes registrations (once; later calls do nothing).
// The impostor renderer's class comes first: a holder hands its asset to it.
void RegisterImpostorAssetHolderClass();
