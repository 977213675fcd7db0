// Network copies of registered prefabs and their destruction on every peer, and the identifier
// batches the server hands out: the session's own remote calls and their handlers.
#include <algorithm>
#include <cstring>

#include "foundation/math/vector_math.h"
#include "foundation/reporting/report.h"
#include "network/session/network_manager.h"
#include "network/session/state_stream.h"
#include "objects/cloning/object_cloning.h"
#include "objects/core/object_table.h"
#include "objects/entities/component.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "objects/updates/timed_call_scheduler.h"

namespace {

// Index of the prefab's component that means the entity itself.
constexpr uint8_t kWholeEntityIndex = 255;
// Where an instantiation's position and rotation may drift: nowhere, they travel in full.
constexpr float kInstantiatePoseMaxDifference = 0.0f;
constexpr float kDestroyDelaySeconds = 0.0f;

std::string IdText(const SyncObjectId& id) {
  char text[128];
  SyncObjectIdToText(id, text, sizeof(text));
  return text;
}

std::string AddressText(const SystemAddress& address) { return SessionAddressText(address, true); }

// The argument bits of a received call as a stream of their own, exact to the bit.
void LoadArguments(const RemoteCallParameters* parameters, BitStream* stream) {
  stream->Reset();
  // A call without arguments has null input and leaves the stream empty, so a handler's first read
  // fails and is reported. The length is in bits, not rounded up to bytes, because
  // InstantiateFromStream measures the identifier count against the bits left unread.
  if (parameters->input != nullptr) stream->WriteBits(parameters->input, parameters->numberOfBitsOfData);
}

NetworkManager* ManagerOf(void* userData) { return static_cast<NetworkManager*>(userData); }

void InstantiateCall(RemoteCallParameters* parameters, void* userData) { ManagerOf(userData)->OnRemoteInstantiate(parameters); }
void DestroyCall(RemoteCallParameters* parameters, void* userData) { ManagerOf(userData)->OnRemoteDestroy(parameters); }
void RequestBatchCall(RemoteCallParameters* parameters, void* userData) { ManagerOf(userData)->OnRequestBatch(parameters); }
void GrantBatchCall(RemoteCallParameters* parameters, void* userData) { ManagerOf(userData)->OnGrantBatch(parameters); }

// The payload of an instantiation, in its order on the wire.
struct InstantiatePayload {
  // Must stay first: OnRemoteInstantiate reads these 32 bits alone, to decide whether the sender
  // is received from, before anything else is decoded.
  int32_t group = 0;
  NetworkAssetId assetId;
  uint8_t componentIndex = kWholeEntityIndex;
  float position[3] = {0, 0, 0};
  float rotation[4] = {0, 0, 0, 1};
  int32_t count = 0;
};

// Runs in both directions: on a writing stream the fields go out, on a reading one they are filled
// through the references. With one function for both, the field order cannot differ between sender
// and receiver; changing it changes the format for all peers at once.
void SerializeHeader(StateStream& stream, InstantiatePayload& payload) {
  stream.SerializeInt(payload.group);
  for (int32_t& word : payload.assetId.words) stream.SerializeInt(word);
  stream.SerializeChar(payload.componentIndex);
  stream.SerializeVector3(payload.position, kInstantiatePoseMaxDifference);
  stream.SerializeQuaternion(payload.rotation, kInstantiatePoseMaxDifference);
  stream.SerializeInt(payload.count);
}

}  // namespace

void NetworkManager::RegisterSessionCalls() {
  peer_.RegisterRemoteCall(kInstantiateCallName, &InstantiateCall, this);
  peer_.RegisterRemoteCall(kDestroyCallName, &DestroyCall, this);
  peer_.RegisterRemoteCall(kRequestBatchCallName, &RequestBatchCall, this);
  peer_.RegisterRemoteCall(kGrantBatchCallName, &GrantBatchCall, this);
}

// Builds a vector sorted by object id, in which Instantiate finds the asset id by binary search,
// so it has to run again after the registry changes. Registry objects 30, 10, 30 give the two
// pairs 10 and 30, the latter with the asset id of the first 30.
void NetworkManager::RebuildPrefabIds() {
  prefabIds_.clear();
  for (const NetworkPrefabEntry& entry : prefabRegistry_) {
    auto at = std::lower_bound(prefabIds_.begin(), prefabIds_.end(), entry.prefab,
                               [](const auto& pair, GlobalObjectId id) { return pair.first < id; });
    // The first entry wins for an object registered twice.
    if (at != prefabIds_.end() && at->first == entry.prefab) continue;
    prefabIds_.insert(at, {entry.prefab, entry.assetId});
  }
}

// Visits an entity's synchronised components, then its children depth first. Without ids it only
// counts them into remaining; with ids it hands them out in order, remaining falling and next
// rising. The sender counts on the prefab and a peer assigns on its copy, so identifiers match
// only if the order is the same on both. With ids, remaining ends at 0 for an exact fit, above 0
// for spare identifiers and at -1 when they ran out.
void NetworkManager::WalkSyncComponents(Entity* entity, const SyncObjectId* ids, int32_t* remaining, int32_t* next) {
  if (entity == nullptr) return;
  const NetworkSyncHooks& hooks = GetNetworkSyncHooks();
  if (hooks.asSyncComponent == nullptr) return;
  for (size_t i = 0; i < entity->GetComponentCount(); ++i) {
    NetworkSyncComponent* view = hooks.asSyncComponent(entity->GetComponentAt(i));
    if (view == nullptr) continue;
    if (ids == nullptr) {
      ++*remaining;
      continue;
    }
    // This component has no identifier left. With two identifiers and three components, the third
    // arrives here with remaining 0 and next 2; -1 makes the callers up the recursion stop and
    // tells the outermost one that identifiers were missing.
    if (*remaining <= 0) {
      *remaining = -1;
      return;
    }
    if (hooks.assignIdentifier != nullptr) hooks.assignIdentifier(view, ids[*next]);
    ++*next;
    --*remaining;
  }
  TransformComponent* transform = GetTransformOfEntity(entity);
  if (transform == nullptr) return;
  for (size_t i = 0; i < transform->GetChildCount(); ++i) {
    TransformComponent* child = transform->GetChild(i);
    if (child != nullptr) WalkSyncComponents(child->GetOwner(), ids, remaining, next);
    if (*remaining < 0) return;
  }
}

// Makes a copy on this peer and on the others: looks up the prefab's asset id, takes one
// identifier per synchronised component, sends the payload and then decodes the same bits locally.
// The local copy thus takes the path a remote one takes. Returns the copy, or null after a report.
Object* NetworkManager::Instantiate(Object* prefab, const Float3& position, const Quat& rotation, int32_t group) {
  if (role_ == kNetworkRoleNone) {
    ReportError("cannot make a network copy outside a session");
    return nullptr;
  }
  Entity* entity = nullptr;
  uint8_t componentIndex = kWholeEntityIndex;
  if (prefab != nullptr && IsA(prefab, &Entity::typeInfo)) {
    entity = static_cast<Entity*>(prefab);
  } else if (prefab != nullptr && IsA(prefab, &Component::typeInfo)) {
    Component* component = static_cast<Component*>(prefab);
    entity = component->GetOwner();
    int32_t index = entity != nullptr ? entity->FindComponentIndex(component) : -1;
    // The index travels in one byte whose value 255 already means the entity, so a component at
    // 255 or beyond is refused. The cast below is also done for a refused index, but the null
    // entity ends the method before it is used.
    if (index < 0 || index >= kWholeEntityIndex) entity = nullptr;
    componentIndex = static_cast<uint8_t>(index);
  }
  if (entity == nullptr) {
    ReportError("object %d is neither an entity nor a component of one, so it has no network copy",
                static_cast<int32_t>(GetGlobalObjectIdOf(prefab)));
    return nullptr;
  }
  const GlobalObjectId entityId = entity->GetObjectId();
  auto found = std::lower_bound(prefabIds_.begin(), prefabIds_.end(), entityId,
                                [](const auto& pair, GlobalObjectId id) { return pair.first < id; });
  if (found == prefabIds_.end() || found->first != entityId) {
    ReportError("object %d is not a registered network prefab", static_cast<int32_t>(entityId));
    return nullptr;
  }
  InstantiatePayload payload;
  payload.group = group;
  payload.assetId = found->second;
  payload.componentIndex = componentIndex;
  std::memcpy(payload.position, &position, sizeof payload.position);
  std::memcpy(payload.rotation, &rotation, sizeof payload.rotation);
  int32_t count = 0;
  int32_t unused = 0;
  WalkSyncComponents(entity, nullptr, &count, &unused);
  DynamicArray<SyncObjectId> ids;
  ids.tag = kMemoryTagThreadTemp;
  // Room is made before any identifier is taken, so running out of memory uses none up. Once
  // storage exists, each return below has to free it first.
  if (count > 0 && !ids.ReserveElements(static_cast<size_t>(count))) {
    ReportError("no memory for the identifiers of a network copy");
    return nullptr;
  }
  for (int32_t i = 0; i < count; ++i) ids.PushBack(AllocateId());
  payload.count = count;
  BitStream arguments;
  {
    StateStream stream(&arguments, false);
    SerializeHeader(stream, payload);
    for (SyncObjectId& id : ids) stream.SerializeIdentifier(id);
    if (!stream.IsWritable()) {
      ids.FreeStorage();
      ReportError("an identifier of the network copy has no encoding");
      return nullptr;
    }
  }
  const SyncObjectId target = count > 0 ? ids[0] : SyncObjectId{};
  ids.FreeStorage();
  // Sent before the local copy is built, so that whatever the awakening clones send is issued
  // after the call that creates them elsewhere.
  SendRemoteCall(kInstantiateCallName, kInstantiateCallMode, arguments, target, group);
  arguments.ResetReadPointer();
  return InstantiateFromStream(arguments, peer_.GetInternalId(), peer_.GetTime());
}

// Shared by the local and the received path. The whole payload is decoded and checked before
// anything is cloned, so a malformed one leaves no copy behind. Identifiers are assigned between
// cloning and awakening. A wrong number of them is only reported and the copy is kept.
Object* NetworkManager::InstantiateFromStream(BitStream& arguments, const SystemAddress& sender, uint64_t timeStamp) {
  StateStream stream(&arguments, true);
  InstantiatePayload payload;
  SerializeHeader(stream, payload);
  // Every identifier takes at least 16 bits: a larger count cannot be in the payload.
  if (!stream.IsOk() || payload.count < 0 ||
      static_cast<uint64_t>(payload.count) * 16 > arguments.GetNumberOfUnreadBits()) {
    // The test above bounds the reserve below by what was received: with 320 unread bits at most
    // 20 identifiers pass. The product is taken in 64 bits, so a huge count cannot wrap round to a
    // small one.
    ReportError("a malformed network copy from %s", AddressText(sender).c_str());
    return nullptr;
  }
  DynamicArray<SyncObjectId> ids;
  ids.tag = kMemoryTagThreadTemp;
  if (payload.count > 0 && !ids.ReserveElements(static_cast<size_t>(payload.count))) {
    ReportError("no memory for the identifiers of a network copy");
    return nullptr;
  }
  for (int32_t i = 0; i < payload.count; ++i) {
    SyncObjectId id;
    stream.SerializeIdentifier(id);
    ids.PushBack(id);
  }
  // An identifier may take more than the 16 bits assumed above, so the data can still run out in
  // the loop; the stream's state is checked once for all of them.
  if (!stream.IsOk()) {
    ids.FreeStorage();
    ReportError("a network copy from %s lacks identifiers", AddressText(sender).c_str());
    return nullptr;
  }
  const NetworkPrefabEntry* entry = nullptr;
  for (const NetworkPrefabEntry& each : prefabRegistry_) {
    if (each.assetId == payload.assetId) {
      entry = &each;
      break;
    }
  }
  Object* prefab = entry != nullptr && entry->prefab != 0 ? ResolveObjectReference(&entry->prefab) : nullptr;
  Entity* prefabEntity = prefab != nullptr && IsA(prefab, &Entity::typeInfo) ? static_cast<Entity*>(prefab) : nullptr;
  if (prefabEntity == nullptr) {
    ids.FreeStorage();
    ReportError("the network prefab %08x%08x%08x%08x is not registered here or does not load",
                static_cast<uint32_t>(payload.assetId.words[0]), static_cast<uint32_t>(payload.assetId.words[1]),
                static_cast<uint32_t>(payload.assetId.words[2]), static_cast<uint32_t>(payload.assetId.words[3]));
    return nullptr;
  }
  Object* source = prefabEntity;
  if (payload.componentIndex != kWholeEntityIndex) {
    // The index was found on the sender's prefab; the one here may have fewer components, and the
    // received byte must not index past them.
    if (payload.componentIndex >= prefabEntity->GetComponentCount()) {
      ids.FreeStorage();
      ReportError("component %u of a network prefab does not exist", static_cast<unsigned>(payload.componentIndex));
      return nullptr;
    }
    source = prefabEntity->GetComponentAt(payload.componentIndex);
  }
  CloneIdMap map;
  Float3 position{payload.position[0], payload.position[1], payload.position[2]};
  Quat rotation{payload.rotation[0], payload.rotation[1], payload.rotation[2], payload.rotation[3]};
  Object* copy = CloneAtPose(source, nullptr, position, rotation, map);
  if (copy == nullptr) {
    ids.FreeStorage();
    ReportError("the network prefab could not be copied");
    return nullptr;
  }
  Entity* copyEntity = IsA(copy, &Entity::typeInfo) ? static_cast<Entity*>(copy) : static_cast<Component*>(copy)->GetOwner();
  int32_t remaining = payload.count;
  int32_t next = 0;
  // Has to precede AwakenClones, so that code run on awakening finds its identifiers set.
  WalkSyncComponents(copyEntity, ids.data, &remaining, &next);
  ids.FreeStorage();
  if (remaining != 0) {
    ReportError("a network copy from %s carried %d identifiers for its synchronised components, which need %s",
                AddressText(sender).c_str(), payload.count, remaining < 0 ? "more" : "fewer");
  }
  AwakenClones(map);
  if (GetNetworkSyncHooks().instantiated != nullptr) GetNetworkSyncHooks().instantiated(copyEntity, sender, timeStamp);
  return copy;
}

// Peeks at the group, drops the call if its sender is not received from in that group, then builds
// the copy and passes the call on to OnRemoteCallReceived. That last step does not depend on the
// copy having been made: a prefab unknown here still has its call handed on.
void NetworkManager::OnRemoteInstantiate(RemoteCallParameters* parameters) {
  BitStream arguments;
  LoadArguments(parameters, &arguments);
  uint32_t group = 0;
  if (!arguments.ReadUInt32(&group)) {
    ReportError("a network copy without payload from %s", AddressText(parameters->sender).c_str());
    return;
  }
  if (!IsReceivingFrom(parameters->sender, group)) {
    LogInfo("a network copy of group %u dropped: its sender is not received from", group);
    return;
  }
  arguments.ResetReadPointer();
  const uint64_t timeStamp = parameters->hasTimestamp ? parameters->remoteTimestamp : peer_.GetTime();
  InstantiateFromStream(arguments, parameters->sender, timeStamp);
  arguments.ResetReadPointer();
  OnRemoteCallReceived(kInstantiateCallName, kInstantiateCallMode, SyncObjectId{}, static_cast<int32_t>(group),
                       parameters->hasTimestamp ? &parameters->remoteTimestamp : nullptr, parameters->sender,
                       arguments);
}

// Identifier batches.

int32_t NetworkManager::MaximumBatchesPerPlayer() const {
  // Whole batches in the wanted reserve, rounded down, plus two. A reserve of 120 with batches of
  // 50 gives 120 / 50 + 2 = 4.
  return minimumFreeIds_ / idAllocator_.GetBatchSize() + 2;
}

// The server assigns itself the batches it lacks at once; a client only sends requests and takes
// from what it already holds, as grants arrive later in OnGrantBatch. The zero identifier means
// none was free, which is reported.
SyncObjectId NetworkManager::AllocateId() {
  const int32_t needed = idAllocator_.BatchesNeeded();
  if (IsServer() && needed > 0) {
    for (int32_t i = 0; i < needed; ++i) {
      int32_t batch = idAllocator_.AssignBatchOwner(ownPlayerId_);
      if (batch >= 0) idAllocator_.AddServerBatch(static_cast<uint32_t>(batch));
    }
  } else if (IsClient() && needed > 0) {
    // Outstanding requests are counted here and taken off one by one as OnGrantBatch receives the
    // answers; the two must stay paired.
    idAllocator_.AddRequestedBatches(needed);
    BitStream empty;
    for (int32_t i = 0; i < needed; ++i) {
      if (!peer_.CallRemoteAt(kRequestBatchCallName, empty.GetData(), 0, kPriorityHigh, kReliableOrdered, 0,
                              serverAddress_, false, nullptr)) {
        ReportError("cannot ask the server for more identifiers");
      }
    }
  }
  SyncObjectId id = idAllocator_.TakeId();
  if (id.IsZero()) ReportError("no identifier is free");
  LogInfo("allocated identifier %s", IdText(id).c_str());
  return id;
}

// Server side of a client's request. On any other peer entry stays null, so the request is refused
// just like one from an unknown address or from a player whose id is still -1.
void NetworkManager::OnRequestBatch(RemoteCallParameters* parameters) {
  const SystemAddress sender = parameters->sender;
  const NetworkPlayerEntry* entry = IsServer() ? FindPlayerByAddress(sender) : nullptr;
  if (entry == nullptr || entry->playerId == -1) {
    ReportError("an identifier request from %s, which is not a player", AddressText(sender).c_str());
    return;
  }
  const int32_t playerId = entry->playerId;
  // A player asking in a loop would grow the owners forever: it may hold only so many batches whose
  // identifiers are not all gone with their objects.
  const int32_t cap = MaximumBatchesPerPlayer();
  // With a cap of 4, a player holding three live batches gets a fourth; the next request is
  // refused until RemoveView has released enough identifiers to empty one of them.
  if (idAllocator_.CountLiveBatchesOwnedBy(playerId) >= cap) {
    ReportError("player %d asked for more identifiers than the %d batches a player may hold", playerId, cap);
    return;
  }
  int32_t batch = idAllocator_.AssignBatchOwner(playerId);
  if (batch < 0) return;
  BitStream grant;
  grant.WriteUInt32(static_cast<uint32_t>(batch));
  if (peer_.CallRemoteAt(kGrantBatchCallName, grant.GetData(), static_cast<uint32_t>(grant.GetNumberOfBitsUsed()),
                         kPriorityHigh, kReliableOrdered, 0, sender, false, nullptr)) {
    LogVerbose("granted batch %d of %d identifiers to player %d", batch, idAllocator_.GetBatchSize(), playerId);
  } else {
    ReportError("cannot grant identifiers to player %d", playerId);
  }
}

void NetworkManager::OnGrantBatch(RemoteCallParameters* parameters) {
  BitStream arguments;
  LoadArguments(parameters, &arguments);
  uint32_t batch = 0;
  if (!arguments.ReadUInt32(&batch)) {
    ReportError("a malformed identifier grant from %s", AddressText(parameters->sender).c_str());
    return;
  }
  if (!IsClient() || parameters->sender != serverAddress_) {
    ReportError("an identifier grant from %s, which is not the server", AddressText(parameters->sender).c_str());
    return;
  }
  idAllocator_.AddGrantedBatch(batch);
  idAllocator_.RemoveRequestedBatches(1);
}

// Destruction.

void NetworkManager::Destroy(const SyncObjectId& id) {
  if (logLevel_ > 0) {
    ReportFormatted(kReportLog, __FILE__, __LINE__, GetObjectId(), "destroying the network object %s",
                    IdText(id).c_str());
  }
  NetworkSyncComponent* view = FindView(id);
  if (view == nullptr) return;
  const NetworkSyncHooks& hooks = GetNetworkSyncHooks();
  const int32_t group = hooks.groupOf != nullptr ? static_cast<int32_t>(hooks.groupOf(view)) : 0;
  Entity* entity = hooks.entityOf != nullptr ? hooks.entityOf(view) : nullptr;
  if (entity != nullptr) ScheduleDestroyObject(entity, kDestroyDelaySeconds);
  BitStream arguments;
  if (!WriteSyncObjectId(id, &arguments)) return;
  // Anything but a client sends to all itself. A client tells only the server, found as player 0,
  // and OnRemoteDestroy there passes the call on to the others.
  if (!IsClient()) {
    SendToAll(kDestroyCallName, arguments, kPriorityHigh, kNoSystemAddress, nullptr, group);
    return;
  }
  for (const NetworkPlayerEntry& entry : players_) {
    if (entry.playerId != 0) continue;
    SendToEntry(kDestroyCallName, entry, arguments, group);
    return;
  }
}

void NetworkManager::OnRemoteDestroy(RemoteCallParameters* parameters) {
  BitStream arguments;
  LoadArguments(parameters, &arguments);
  SyncObjectId id;
  if (!ReadSyncObjectId(&id, &arguments)) {
    ReportError("a malformed destroy call from %s", AddressText(parameters->sender).c_str());
    return;
  }
  LogVerbose("destroy of %s from %s", IdText(id).c_str(), AddressText(parameters->sender).c_str());
  int32_t group = 0;
  // An identifier unknown here does not end the call: a server still passes it on, with group 0,
  // since other peers may have the object.
  if (NetworkSyncComponent* view = FindView(id)) {
    const NetworkSyncHooks& hooks = GetNetworkSyncHooks();
    Entity* entity = hooks.entityOf != nullptr ? hooks.entityOf(view) : nullptr;
    if (entity != nullptr) ScheduleDestroyObject(entity, kDestroyDelaySeconds);
    group = hooks.groupOf != nullptr ? static_cast<int32_t>(hooks.groupOf(view)) : 0;
  }
  arguments.ResetReadPointer();
  if (IsServer()) SendToAll(kDestroyCallName, arguments, kPriorityHigh, parameters->sender, nullptr, group);
}

// Finds a player's objects by the owner of their identifiers and destroys them one by one through
// Destroy, which also tells the other peers. A server may name any player, a client only itself.
void NetworkManager::DestroyPlayerObjects(int32_t playerId) {
  if (IsClient() && playerId != ownPlayerId_) {
    ReportError("a client may only destroy its own network objects, not those of player %d", playerId);
    return;
  }
  LogInfo("destroying the network objects of player %d", playerId);
  const NetworkSyncHooks& hooks = GetNetworkSyncHooks();
  bool matched = false;
  for (std::vector<NetworkSyncComponent*>* list : {&sendingViews_, &otherViews_}) {
    // Taken aside and put back one by one, so a destruction during the walk leaves it whole.
    std::vector<NetworkSyncComponent*> aside;
    aside.swap(*list);
    for (size_t i = 0; i < aside.size(); ++i) {
      NetworkSyncComponent* view = aside[i];
      // Put back before Destroy is called, because Destroy looks the view up in these same lists
      // and would not find one still set aside. It also happens without the identifier hook, so
      // the list is whole again after the walk.
      list->push_back(view);
      if (hooks.identifierOf == nullptr) continue;
      const SyncObjectId id = hooks.identifierOf(view);
      if (GetIdOwner(id) != playerId) continue;
      matched = true;
      Destroy(id);
    }
  }
  if (!matched) {
    ReportFormatted(kReportLog, __FILE__, __LINE__, GetObjectId(), "player %d owns no network objects", playerId);
  }
}
