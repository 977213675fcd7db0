// ImpostorAsset (class 226): an impostor's card (shared ImpostorData) and the material that draws
// it. Renderers that show the asset are its users: they hear when it goes away and when its size
// changes (a change of the outline or the views only takes effect at their next draw).
#pragma once

#include <cstdint>

#include "objects/core/asset_object.h"
#include "render/pipeline/impostors/impostor_data.h"

constexpr ClassId kClassIdImpostorAsset = 226;
constexpr int16_t kImpostorAssetTransferVersion = 2;

class ImpostorAssetUser {
 public:
  virtual ~ImpostorAssetUser() = default;
  virtual void OnImpostorAssetGone() = 0;
  virtual void OnImpostorAssetChanged() = 0;
};

// A user's membership in its asset's list.
struct ImpostorUserLink {
  ImpostorUserLink* previous = nullptr;
  ImpostorUserLink* next = nullptr;
  ImpostorAssetUser* user = nullptr;
  bool IsLinked() const { return previous != nullptr; }
};

class ImpostorAsset : public AssetObject {
 public:
  ImpostorAsset(MemoryTag memoryTag, int32_t creationMode);
  ~ImpostorAsset() override;
  // Null when the card cannot be had (reported).
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static constexpr int16_t kTransferVersion = kImpostorAssetTransferVersion;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  void ResetToDefaults() override;
  void CleanupBeforeDestroy() override;

  // A copy replaces the card when others hold it; false (reported, unchanged) without room.
  bool MakeDataUnique();
  // Each notifies every user when the value changes.
  void SetWidth(float width);
  void SetHeight(float height);
  void SetBottom(float bottom);
  // Users are not told; false (reported, unchanged) without room.
  bool SetViewRectangles(const Float4* rectangles, int32_t count);
  bool SetVertices(const Float2* vertices, int32_t count);
  bool SetIndices(const uint16_t* indices, int32_t count);
  float GetWidth() const { return data_->width; }
  float GetHeight() const { return data_->height; }
  float GetBottom() const { return data_->bottom; }
  int32_t GetViewRectangleCount() const { return static_cast<int32_t>(data_->viewRectangles.size); }
  int32_t GetVertexCount() const { return static_cast<int32_t>(data_->vertices.size); }
  int32_t GetIndexCount() const { return static_cast<int32_t>(data_->indices.size); }
  const ImpostorData& GetData() const { return *data_; }
  // The card with a reference taken for the caller.
  ImpostorData* AcquireData() const;
  GlobalObjectId GetMaterial() const { return material_; }
  void SetMaterial(GlobalObjectId material) { material_ = material; }

  // Users: linked at the front; unlinking an unlinked node does nothing.
  void LinkUser(ImpostorUserLink& link);
  static void UnlinkUser(ImpostorUserLink& link);
  void NotifyUsersChanged();
  // Tells every user the asset is gone and unlinks them all.
  void DetachUsers();

  static TypeInfo typeInfo;

 private:
  ImpostorData* data_;
  GlobalObjectId material_;
  ImpostorUserLink users_;  // the list's head: next is the first user
};

bool DefineImpostorAssetClass();
// Tests replace the class table here between cases; `game` keeps the class defined for the run.
void UndefineImpostorAssetClass();
