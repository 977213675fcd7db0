// ImpostorRenderer (class 227, renderer kind 8): places one impostor of an ImpostorAsset in the
// scene. The drawing transform keeps the entity's position and scale but no rotation (the card
// faces the camera); the entity's turn about the vertical axis picks the view. Its render node
// carries a record of the card (a reference held until the node is cleared) and the instance values.
#pragma once

#include <cstdint>

#include "render/pipeline/impostors/impostor_asset.h"
#include "render/pipeline/nodes/renderer.h"

constexpr ClassId kClassIdImpostorRenderer = 227;
constexpr uint32_t kImpostorRendererKind = 8;

// What an impostor node draws; lives in the node queue's scratch arena.
struct ImpostorNodeRecord {
  ImpostorData* data;  // a reference held
  float widthScale;
  float heightScale;
  float viewAngle;
  int32_t fourthValue;
  GlobalObjectId rendererId;
  float windPhase = 0.0f;  // cards that sway with a simulated wind
};

class RenderNodeQueue;
// The node cleanup of a record: gives back its data reference.
void ReleaseImpostorNodeRecord(RenderNodeQueue* queue, int32_t nodeIndex);

class ImpostorRenderer : public Renderer, public ImpostorAssetUser {
 public:
  ImpostorRenderer(MemoryTag memoryTag, int32_t creationMode);
  ~ImpostorRenderer() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void CompleteSetup(int32_t mode) override;
  void CleanupBeforeDestroy() override;
  void UpdateLocalBounds() override;
  void UpdateTransformAndBounds() override;
  // No node without an asset whose material resolves.
  int32_t FillRenderNode(RenderNode* nodes, const RenderNodeFillArguments& arguments) override;
  int32_t GetMaterialCount() const override;
  void GetMaterialAt(int32_t index, GlobalObjectId* out) const override;

  void SetAsset(GlobalObjectId asset);
  GlobalObjectId GetAssetReference() const { return asset_; }
  ImpostorAsset* GetCachedAsset() const { return cachedAsset_; }
  void RefreshAssetLink();
  float GetWidthScale() const { return widthScale_; }
  float GetHeightScale() const { return heightScale_; }
  float GetViewAngle() const { return viewAngle_; }
  void SetFourthValue(int32_t value) { fourthValue_ = value; }
  int32_t GetFourthValue() const { return fourthValue_; }

  void OnImpostorAssetGone() override;
  void OnImpostorAssetChanged() override;

  // The wind phase a vegetation component copies from its group's wind values.
  float windPhase = 0.0f;
  static TypeInfo typeInfo;

 private:
  GlobalObjectId asset_;
  ImpostorUserLink userLink_;
  ImpostorAsset* cachedAsset_;
  float widthScale_;
  float heightScale_;
  float viewAngle_;
  int32_t fourthValue_;
};

bool DefineImpostorRendererClass();
// Tests replace the class table here between cases; `game` keeps the class defined for the run.
void UndefineImpostorRendererClass();
