// StateMachineAsset (class 91): the asset holding one controller: the controller blob in its own
// page allocator, the clips the blob's blend trees index, the names behind the blob's hashes, the
// state listeners with their callback index, and the clip bindings built on first use. A blob read
// from outside is checked whole before it is kept; one that fails leaves the asset empty.
#pragma once

#include <cstdint>

#include "animation/clips/page_allocator.h"
#include "animation/controller/controller_asset_base.h"
#include "animation/controller/reference_index_table.h"
#include "animation/rig/hashed_name_table.h"

constexpr ClassId kClassIdStateMachineAsset = 91;
constexpr uint32_t kControllerBlockSize = 4096;
constexpr int16_t kStateMachineAssetVersion = 5;

class StateMachineAsset : public ControllerAssetBase {
 public:
  static constexpr int16_t kTransferVersion = kStateMachineAssetVersion;

  StateMachineAsset(MemoryTag memoryTag, int32_t creationMode);
  ~StateMachineAsset() override;

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  ControllerDefinition* GetDefinition(bool build) override;
  ClipBindingSet* GetClipBindings() override { return clipBindings_; }
  const DynamicArray<GlobalObjectId>& GetClips() override;
  CoreString FindName(uint32_t hash) const override;
  const DynamicArray<GlobalObjectId>& GetStateListenerReferences() override { return stateListeners_; }
  const ReferenceIndexTable& GetReferenceIndexTable() override { return referenceTable_; }
  uint8_t GetStoredFlag() const override { return storedFlag_; }
  const ClipOverrideTable* GetClipOverrides() const override { return nullptr; }
  void BuildClipBindings() override;
  bool CopyDependencies(DynamicArray<GlobalObjectId>& out) override;
  void ResetAndNotify() override;

  // Back to empty: no definition, no pages, no clip bindings, no names, clips or listeners; the
  // stored size is kept.
  void Reset();
  // Makes root (built in this asset's allocator) the definition, of the given stored size.
  void SetDefinition(ControllerDefinition* root, uint32_t size) {
    definition_ = root;
    definitionSize_ = size;
  }

  uint32_t GetDefinitionSize() const { return definitionSize_; }
  // Whether the controller's clips move the root on their own (the stored switch).
  void SetStoredFlag(uint8_t flag) { storedFlag_ = flag != 0 ? 1 : 0; }
  PageAllocator& GetAllocator() { return allocator_; }
  HashedNameTable& GetNameTable() { return nameTable_; }
  DynamicArray<GlobalObjectId>& Clips() { return clips_; }
  DynamicArray<GlobalObjectId>& StateListeners() { return stateListeners_; }
  ReferenceIndexTable& ReferenceTable() { return referenceTable_; }

  // The class callback: a clip change reaches the users as a controller change.
  static void InitializeClass();
  static void OnClipChanged(Object* receiver, int32_t messageId, const MessagePayload& payload);

  static TypeInfo typeInfo;

 private:
  template <class Archive>
  void TransferDefinition(Archive& archive, uint32_t storedSize);
  // After a read: the whole tree checked; a failing asset is reported and emptied.
  void CheckReadContent();

  DynamicArray<GlobalObjectId> clips_;
  uint8_t spareFlag_ = 1;
  PageAllocator allocator_{kControllerBlockSize};
  ControllerDefinition* definition_ = nullptr;
  uint32_t definitionSize_ = 0;
  // What the last read checked of the definition as it read it (see ControllerDefinitionTransfer).
  bool definitionCheckedWhileReading_ = false;
  int32_t largestClipIndex_ = -1;
  ClipBindingSet* clipBindings_ = nullptr;
  HashedNameTable nameTable_;
  uint8_t storedFlag_ = 1;
  ReferenceIndexTable referenceTable_;
  DynamicArray<GlobalObjectId> stateListeners_;
};

// Registers ControllerAssetBase and StateMachineAsset with the type registry, the controller
// messages and the state rename.
void RegisterStateMachineAssetClasses();
