// The stored form of StateMachineAsset, the same fields in every archive kind: the asset name, the
// blob's byte size and the blob, the name table, the clips, the callback index, the state listeners
// and the stored flag.
#include <algorithm>

#include "animation/controller/controller_blob_transfer.h"
#include "animation/controller/state_machine_asset.h"
#include "foundation/reporting/report.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/object_pointer_transfers.h"

namespace {
constexpr char kDefinitionSizeFieldName[] = "definitionSize";
constexpr char kDefinitionFieldName[] = "definition";
constexpr char kNamesFieldName[] = "names";
constexpr char kClipsFieldName[] = "clips";
constexpr char kCallbackIndexFieldName[] = "callbackIndex";
constexpr char kStateListenersFieldName[] = "stateListeners";
constexpr char kStoredFlagFieldName[] = "storedFlag";

// A record in memory takes at most this many times its stored bytes (a slot and an empty tree: 12
// bytes for 4 stored), so a blob claiming more than this many times the bytes left is damaged.
constexpr uint64_t kBlobBytesPerStoredByte = 4;
}  // namespace

template <class Archive>
void StateMachineAsset::TransferDefinition(Archive& archive, uint32_t storedSize) {
  constexpr ArchiveKind kKind = Archive::kKind;
  ControllerDefinitionTransfer transfer{definition_, &allocator_, false};
  if constexpr (IsReadingArchiveKind(kKind)) {
    definitionSize_ = storedSize;
    // The size is checked in 64 bits against the stored bytes before one block is reserved for it.
    if (uint64_t{storedSize} > kBlobBytesPerStoredByte * StoredBytesLeft(archive)) {
      ENGINE_REPORT(kReportError, "Controller '%s' claims a blob of %u bytes, more than its data holds", GetName(),
                    storedSize);
      archive.reader.failed = 1;
      Reset();
      return;
    }
  }
  if constexpr (kKind != ArchiveKind::kLayoutTreeBuilder && kKind != ArchiveKind::kReferenceRemapper) {
    if (definition_ == nullptr) {
      // The whole blob lands in one block.
      allocator_.Reserve(storedSize);
      definition_ = NewControllerRecord<ControllerDefinition>(allocator_);
      if (definition_ == nullptr) {
        Reset();
        if constexpr (IsReadingArchiveKind(kKind)) archive.reader.failed = 1;
        return;
      }
      transfer.definition = definition_;
    }
  }
  archive.Transfer(transfer, kDefinitionFieldName);
  definitionCheckedWhileReading_ = transfer.checkedWhileReading;
  largestClipIndex_ = transfer.largestClipIndex;
  if (transfer.failed) {
    ENGINE_REPORT(kReportError, "Controller '%s' has a damaged blob; it holds no controller", GetName());
    Reset();
  }
}

template <class Archive>
void StateMachineAsset::Transfer(Archive& archive) {
  ControllerAssetBase::Transfer(archive);
  uint32_t size = definitionSize_;
  archive.Transfer(size, kDefinitionSizeFieldName);
  TransferDefinition(archive, size);
  nameTable_.Transfer(archive, kNamesFieldName);
  TransferReferenceArrayField(clips_, kClipsFieldName, archive);
  archive.Transfer(referenceTable_, kCallbackIndexFieldName);
  TransferReferenceArrayField(stateListeners_, kStateListenersFieldName, archive);
  bool storedFlag = storedFlag_ != 0;
  archive.Transfer(storedFlag, kStoredFlagFieldName, 1);
  storedFlag_ = storedFlag ? 1 : 0;
  archive.Align();
  if constexpr (IsReadingArchiveKind(Archive::kKind)) CheckReadContent();
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(StateMachineAsset)
ENGINE_INSTANTIATE_TRANSFERS(StateMachineAsset);
