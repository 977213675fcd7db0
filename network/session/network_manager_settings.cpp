// The session manager as a registered class: its definition of core class 149 and the transfer of
// its persisted settings (log level, send rate, prefab table) through every archive kind; and the
// component lists and scene identifier rules the synchronised components rely on.
#include <cstring>

#include "foundation/reporting/report.h"
#include "network/session/network_manager.h"
#include "objects/core/core_classes.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/array_transfers.h"

const char* const NetworkAssetId::kTransferTypeName = "NetworkAssetId";
const char* const NetworkPrefabEntry::kTransferTypeName = "NetworkPrefabEntry";

namespace {
// The remapper's flag value for prefab references.
constexpr uint32_t kPrefabRemapFlags = 1;
constexpr MemoryTag kPrefabTableTag = kMemoryTagDefault;
}  // namespace

void NetworkManager::Reset() {
  logLevel_ = 0;
  sendRate_ = kDefaultNetworkSendRate;
  prefabRegistry_.size = 0;
  RebuildPrefabIds();
}

bool NetworkManager::AddPrefab(const NetworkAssetId& assetId, GlobalObjectId prefab) {
  for (const NetworkPrefabEntry& entry : prefabRegistry_) {
    if (entry.assetId == assetId) return false;
  }
  if (prefabRegistry_.data == nullptr) prefabRegistry_.tag = kPrefabTableTag;
  if (prefabRegistry_.PushBack(NetworkPrefabEntry{assetId, prefab}) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "no memory for another network prefab");
    return false;
  }
  RebuildPrefabIds();
  return true;
}

template <class Archive>
void NetworkManager::Transfer(Archive& archive) {
  if constexpr (Archive::kKind == ArchiveKind::kReferenceRemapper) {
    archive.PushFlags(kPrefabRemapFlags);
    for (NetworkPrefabEntry& entry : prefabRegistry_) archive.RemapReference(entry.prefab);
    archive.PopFlags();
  } else {
    archive.Transfer(logLevel_, "diagnosticLevel");
    archive.Transfer(sendRate_, "stateSendRate");
    if constexpr (IsReadingArchiveKind(Archive::kKind)) {
      DynamicArray<NetworkPrefabEntry> stored;
      stored.tag = kMemoryTagThreadTemp;
      TransferArrayField(stored, "prefabTable", archive);
      prefabRegistry_.size = 0;
      for (const NetworkPrefabEntry& entry : stored) {
        if (!AddPrefab(entry.assetId, entry.prefab)) {
          ReportFormatted(kReportLog, __FILE__, __LINE__, GetObjectId(),
                          "a second network prefab with one asset id is dropped");
        }
      }
      stored.FreeStorage();
    } else {
      TransferArrayField(prefabRegistry_, "prefabTable", archive);
    }
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(NetworkManager, "NetworkManager")
ENGINE_INSTANTIATE_TRANSFERS(NetworkManager);

bool DefineNetworkManagerClass() {
  RegisterNetworkEventMessages();
  return DefineCoreClass(kClassIdNetworkManager, {&NetworkManager::typeInfo, &NetworkManager::Create,
                                                  static_cast<int32_t>(sizeof(NetworkManager)), nullptr, nullptr,
                                                  nullptr});
}

// Component lists.

void NetworkManager::RemoveFrom(std::vector<NetworkSyncComponent*>& list, NetworkSyncComponent* view) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] != view) continue;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

void NetworkManager::AddToSendingViews(NetworkSyncComponent* view) {
  RemoveFromActivityViews(view);
  sendingViews_.insert(sendingViews_.begin(), view);
}

void NetworkManager::AddToOtherViews(NetworkSyncComponent* view) {
  RemoveFromActivityViews(view);
  otherViews_.insert(otherViews_.begin(), view);
}

void NetworkManager::AddToAllViews(NetworkSyncComponent* view) {
  RemoveFrom(allViews_, view);
  allViews_.insert(allViews_.begin(), view);
}

void NetworkManager::RemoveFromActivityViews(NetworkSyncComponent* view) {
  RemoveFrom(sendingViews_, view);
  RemoveFrom(otherViews_, view);
}

SyncObjectId NetworkManager::NextSceneIdNumber() const {
  uint32_t largest = 0;
  if (GetNetworkSyncHooks().identifierOf != nullptr) {
    for (NetworkSyncComponent* view : allViews_) {
      const SyncObjectId id = GetNetworkSyncHooks().identifierOf(view);
      if (id.kind == 1 && id.number > largest) largest = id.number;
    }
  }
  return MakeSceneIdentifier(largest + 1);
}

SyncObjectId NetworkManager::ValidateSceneId(NetworkSyncComponent* view, const SyncObjectId& id) {
  bool unique = id.kind == 1 && id.number != 0;
  if (unique && GetNetworkSyncHooks().identifierOf != nullptr) {
    for (const std::vector<NetworkSyncComponent*>* list : {&sendingViews_, &otherViews_}) {
      for (NetworkSyncComponent* other : *list) {
        if (other != view && GetNetworkSyncHooks().identifierOf(other) == id) unique = false;
      }
    }
  }
  if (unique) return id;
  char text[128];
  SyncObjectIdToText(id, text, sizeof(text));
  ReportFormatted(kReportLog, __FILE__, __LINE__, GetObjectId(),
                  "the scene identifier %s is taken or invalid; a new one is given", text);
  return NextSceneIdNumber();
}

void NetworkManager::SetStateSendListener(NetworkStateSendListener listener, void* userData) {
  stateSendListener_ = listener;
  stateSendListenerData_ = userData;
}

bool NetworkManager::SendStateMessage(NetworkSyncComponent* view, const BitStream& message, uint8_t messageId,
                                      PacketReliability reliability, const SystemAddress& to) {
  if (stateSendListener_ != nullptr) stateSendListener_(stateSendListenerData_, view, messageId, reliability, to);
  return peer_.Send(message.GetData(), message.GetNumberOfBytesUsed(), kPriorityHigh, reliability, 0, to, false);
}

bool NetworkManager::SendStateMessageToEach(NetworkSyncComponent* view, const BitStream& message, uint8_t messageId,
                                            PacketReliability reliability, const SystemAddress* addresses,
                                            int32_t count) {
  if (stateSendListener_ != nullptr) {
    for (int32_t i = 0; i < count; ++i) stateSendListener_(stateSendListenerData_, view, messageId, reliability, addresses[i]);
  }
  return peer_.SendToEach(message.GetData(), message.GetNumberOfBytesUsed(), reliability, 0, addresses, count) == count;
}
