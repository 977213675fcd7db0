// SkeletonAsset (class 90): the asset that owns one rig description, a relocatable blob kept in its
// own page allocator, with the table from the CRC-32 of every bone path to the path and the list of
// the objects bound to it. Replacing the description tells the users while the old blob is still
// readable, and frees it only afterwards.
#pragma once

#include <cstdint>

#include "animation/clips/page_allocator.h"
#include "animation/rig/hashed_name_table.h"
#include "animation/rig/rig_description.h"
#include "app/message_link_list.h"
#include "objects/core/asset_object.h"

constexpr ClassId kClassIdSkeletonAsset = 90;
constexpr uint32_t kSkeletonBlockSize = 4096;
constexpr MemoryTag kMemoryTagSkeletonUsers = 68;

// Sent to every user when the description was replaced; the payload's value is the previous
// description (still readable during the send, null when there was none).
extern MessageDescriptor RigDescriptionChangedMessage;

class SkeletonAsset : public AssetObject {
 public:
  SkeletonAsset(MemoryTag memoryTag, int32_t creationMode);
  ~SkeletonAsset() override;

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // Replaces the description by a flattened copy of root (built in another allocator) and, when
  // nameTable is not the asset's own, the table by a copy of it; then the users are told, then the
  // old blob is freed. False (reported, nothing changed) when memory runs out.
  bool SetRigDescription(const RigDescription* root, const HashedNameTable* nameTable);
  // Gives a description with a human description of n > 0 nodes a human-to-main node map of n
  // entries when it has none of that size.
  // entry point of the skeleton asset's interface (an open virtual slot); no caller in game.
  virtual void EnsureHumanNodeMap();

  RigDescription* GetRigDescription() const { return description_; }
  uint32_t GetDescriptionSize() const { return descriptionSize_; }
  // Counts the replacements of the description, so that a holder of a pointer into it can tell
  // whether it is still the asset's.
  uint32_t GetDescriptionGeneration() const { return descriptionGeneration_; }
  HashedNameTable& GetNameTable() { return nameTable_; }
  MessageLinkList& GetUsers() { return users_; }
  PageAllocator& GetAllocator() { return allocator_; }

  // The description's human part (skeleton_asset_queries.cpp). The human queries answer their
  // default unless IsHuman: a description with a human record whose skeleton has nodes.
  bool HasDescription() const { return description_ != nullptr; }
  bool HasRoot() const { return description_ != nullptr && description_->rootNodeIndex != -1; }
  bool IsHuman() const;
  // The human scale; kDefaultHumanScale when not human.
  float GetHumanScale() const;
  // The measure of one side of the body (1 left, 0 right); 0 when not human.
  float GetSideMeasure(int32_t side) const;
  // A body bone (0..23) the presence table marks as there.
  bool HasHumanBone(int32_t bone) const;
  // The joint length of the human bone's node; 0 when the bone or its joint is unmapped.
  float GetHumanBoneFloat(int32_t humanBone) const;
  // Tuning value index 0..6 of the human record (its settings after the human scale); other
  // indexes and an asset without a human record do nothing.
  void SetHumanTuning(int32_t index, float value);
  // Send the description-changed message to the users with the current description (unchanged
  // and readable); the argument is not used.
  virtual void NotifyChanged();
  virtual void NotifyChanged(intptr_t argument);

  static TypeInfo typeInfo;

 private:
  // Puts the blob of fresh in place, tells the users, then frees the previous blob.
  void ReplaceBlob(PageAllocator& fresh, RigDescription* root, uint32_t size);
  // After a read that failed: no description, the previous blob freed the same way.
  void ReplaceBlobWithNothing();
  template <class Archive>
  void TransferDescription(Archive& archive, uint32_t storedSize);

  PageAllocator allocator_{kSkeletonBlockSize};
  RigDescription* description_ = nullptr;
  HashedNameTable nameTable_;
  uint32_t descriptionSize_ = 0;
  uint32_t descriptionGeneration_ = 0;
  MessageLinkList users_;
};

// Registers the class with the type registry (parent AssetObject).
void RegisterSkeletonAssetClass();
