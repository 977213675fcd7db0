/*
 * Keeps one observed object (a rigid body, transform, clip player or script) in step between
 * players by writing its state into messages and applying the messages that arrive. The session
 * manager reaches the component through a table of hooks, which DefineNetworkSyncComponentClass
 * installs. SendState sorts players by their slot bits into those due a full state and those due
 * an update, BuildStateMessage writes the header, and SerializeObserved adds the values. Receive
 * hands an incoming message to ReceiveState, which runs the same SerializeObserved with a reading
 * stream, so both directions share one field order. In reliable delta mode each side also keeps a
 * baseline, the last state exchanged, against which the next update is coded.
 */
#include "network/sync/network_sync_component.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "animation/module/animation_module.h"
#include "animation/module/clip_player_sync.h"
#include "foundation/reporting/report.h"
#include "network/session/network_manager.h"
#include "network/session/state_stream.h"
#include "network/sync/managed_state_stream.h"
#include "network/sync/network_sync_limits.h"
#include "network/sync/remote_calls.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "physics/system/physics_module_interface.h"
#include "platform/raknet/peer_bitstream.h"
#include "platform/raknet/session_peer.h"
#include "scripting/components/script_component.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo NetworkSyncComponent::typeInfo;

namespace {

constexpr ClassId kObservedRigidBodyClass = 54;
constexpr ClassId kObservedClipPlayerClass = 111;
// Bounds the stack array in SerializeObserved; clip states past this count are neither sent nor
// applied.
constexpr int32_t kMaxSyncedClipStates = 256;
constexpr MemoryTag kBaselineTag = kMemoryTagDefault;

// The observed kinds belong to modules this one does not link: they are found by class id.
bool IsOfClass(Object* object, ClassId classId) {
  TypeInfo* type = FindTypeById(classId);
  // A class id with no registered type counts as no match, so SerializeObserved goes on to the
  // next kind instead of failing.
  return type != nullptr && IsA(object, type);
}

// Rejects NaN and both infinities. It guards received bodies and poses before they reach the
// physics module or the transform.
bool AllFinite(const float* values, int count) {
  for (int i = 0; i < count; ++i) {
    if (!std::isfinite(values[i])) return false;
  }
  return true;
}

// Returns a string by value, so the c_str() taken inside a log or report call stays valid until
// that call has finished.
std::string IdentifierText(const SyncObjectId& id) {
  char text[128];
  SyncObjectIdToText(id, text, sizeof(text));
  return text;
}

// The hooks through which the session manager reaches the components.
uint32_t GroupOf(NetworkSyncComponent* view) { return static_cast<uint32_t>(view->GetGroup()); }
SyncObjectId IdentifierOf(NetworkSyncComponent* view) { return view->GetIdentifier(); }
SystemAddress OwnerAddressOf(NetworkSyncComponent* view) { return view->GetOwnerAddress(); }
void SendToAllButOwner(NetworkSyncComponent* view) { view->SendStateToAllButOwner(); }
// The false makes the address the sole recipient; SendStateToAllButOwner passes true, which turns
// the same address into the one left out.
void SendTo(NetworkSyncComponent* view, const SystemAddress& to) { view->SendState(to, false); }
// The player a state came from: a player entry of its address, else (on a client) the server, whose
// player id is 0.
int32_t SenderOf(const SystemAddress& sender) {
  NetworkManager* manager = GetNetworkManager();
  // -1 stands for an unknown sender: there is no manager, or this is not a client and no player
  // entry has the address.
  if (manager == nullptr) return -1;
  for (const NetworkPlayerEntry& entry : manager->GetPlayers()) {
    if (entry.address == sender) return entry.playerId;
  }
  return manager->IsClient() ? 0 : -1;
}

// Builds the info that goes with a received state. The view field is this component's own
// identifier, as the message's identifier has already served to find the view.
void Receive(NetworkSyncComponent* view, BitStream* stream, double time, uint8_t messageId, const SystemAddress& sender) {
  NetworkStateInfo info;
  info.timestamp = time;
  info.sender = SenderOf(sender);
  info.view = view->GetIdentifier();
  view->ReceiveState(stream, info, messageId);
}
// Working storage for one SendState pass. The entry pointers lead into the manager's player table,
// so they hold only while that table is unchanged, and both lists are cleared at the start of each
// pass.
struct SendPassScratch {
  std::vector<const NetworkPlayerEntry*> updates;
  std::vector<const NetworkPlayerEntry*> initials;
  std::vector<SystemAddress> direct;
  BitStream message;
};

void Forget(NetworkSyncComponent* view) { view->ForgetPlayers(); }
// Gives null both for a null component and for one of another class, so the result has to be
// tested before use.
NetworkSyncComponent* AsSyncComponent(Object* component) {
  return component != nullptr && IsA(component, &NetworkSyncComponent::typeInfo)
             ? static_cast<NetworkSyncComponent*>(component)
             : nullptr;
}
void AssignIdentifier(NetworkSyncComponent* view, const SyncObjectId& id) { view->SetIdentifier(id); }
Entity* EntityOf(NetworkSyncComponent* view) { return view->GetOwner(); }
void SlotAllocated(NetworkSyncComponent* view, int32_t slot, bool) { view->PlayerSlotAllocated(slot); }

}  // namespace

NetworkSyncComponent::NetworkSyncComponent(MemoryTag memoryTag, int32_t creationMode)
    : EnableableComponent(memoryTag, creationMode), initialStateSent_(kMemoryTagSyncBits), inScope_(kMemoryTagSyncBits) {
  // The baselines get their memory tag here, before a stream first puts data into them.
  sentBaseline_.tag = kBaselineTag;
  receivedBaseline_.tag = kBaselineTag;
  scratchBaseline_.tag = kBaselineTag;
}

// CleanupBeforeDestroy releases the same buffers; releasing them here covers an object that is
// destroyed without that call.
NetworkSyncComponent::~NetworkSyncComponent() {
  sentBaseline_.FreeStorage();
  receivedBaseline_.FreeStorage();
  scratchBaseline_.FreeStorage();
}

// Returns null after reporting when memory runs out. The constructor is run by placement new on
// memory from the engine's aligned allocator, so the object must not be released with a plain
// delete.
Object* NetworkSyncComponent::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(NetworkSyncComponent), memoryTag, 16, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "out of memory creating a network sync component");
    return nullptr;
  }
  return new (memory) NetworkSyncComponent(memoryTag, creationMode);
}

bool DefineNetworkSyncComponentClass() {
  NetworkSyncHooks hooks;
  hooks.groupOf = &GroupOf;
  hooks.identifierOf = &IdentifierOf;
  hooks.ownerAddressOf = &OwnerAddressOf;
  hooks.sendStateToAllButOwner = &SendToAllButOwner;
  hooks.sendState = &SendTo;
  hooks.receiveState = &Receive;
  hooks.forgetPlayers = &Forget;
  hooks.playerSlotAllocated = &SlotAllocated;
  hooks.asSyncComponent = &AsSyncComponent;
  hooks.assignIdentifier = &AssignIdentifier;
  hooks.entityOf = &EntityOf;
  // The same table goes to the remote calls and to the session manager. Both are installed before
  // the class is defined, so the hooks are in place once instances can be created through it.
  InstallRemoteCallHooks(hooks);
  SetNetworkSyncHooks(hooks);
  return DefineCoreClass(kClassIdNetworkSyncComponent,
                         {&NetworkSyncComponent::typeInfo, &NetworkSyncComponent::Create,
                          static_cast<int32_t>(sizeof(NetworkSyncComponent)), nullptr, nullptr, nullptr});
}

void NetworkSyncComponent::ResetToDefaults() {
  EnableableComponent::ResetToDefaults();
  stateMode_ = kSyncModeReliableDelta;
  group_ = 0;
}

// Lifecycle.

void NetworkSyncComponent::CompleteSetup(int32_t mode) {
  UpdateActiveState(mode);
  NetworkManager* manager = GetNetworkManager();
  if (manager == nullptr) return;
  manager->AddToAllViews(this);
  Entity* owner = GetOwner();
  if (owner != nullptr && owner->IsEffectivelyActive()) EnsureIdentifier();
  // Runs after EnsureIdentifier, so the prefix lands on the identifier that is finally kept. Only
  // scene identifiers (kind 1) loaded from a file take the scene prefix; allocated ones are left
  // alone.
  if (mode == kSetupLoadedFromFile && identifier_.kind == 1) {
    identifier_.SetPrefix(static_cast<uint32_t>(manager->GetScenePrefix()));
  }
}

// Files the view by its mode, among the sending views or the others. It runs on activation and
// again when the mode of an active view changes.
void NetworkSyncComponent::JoinActivityList() {
  NetworkManager* manager = GetNetworkManager();
  if (manager == nullptr) return;
  if (stateMode_ != kSyncModeOff) {
    manager->AddToSendingViews(this);
  } else {
    manager->AddToOtherViews(this);
  }
}

void NetworkSyncComponent::BecameActive() { JoinActivityList(); }

void NetworkSyncComponent::BecameInactive() {
  // Takes the view off the activity lists only; it leaves the manager entirely through RemoveView
  // in CleanupBeforeDestroy.
  if (NetworkManager* manager = GetNetworkManager()) manager->RemoveFromActivityViews(this);
}

void NetworkSyncComponent::CleanupBeforeDestroy() {
  // The manager lets go of the view first, so that it does not reach one whose bits and baselines
  // are already gone. The base class cleanup comes last.
  if (NetworkManager* manager = GetNetworkManager()) manager->RemoveView(this);
  initialStateSent_.Resize(0, false);
  inScope_.Resize(0, false);
  sentBaseline_.FreeStorage();
  receivedBaseline_.FreeStorage();
  scratchBaseline_.FreeStorage();
  EnableableComponent::CleanupBeforeDestroy();
}

// Settings.

bool NetworkSyncComponent::SetGroup(int32_t group) {
  // GroupOf and SendState cast the group to an unsigned number, so a negative value must not get
  // in. With a group of 5, a request for 32 is reported and the 5 stays.
  if (group < 0 || group >= kSyncGroupCount) {
    ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(),
                    "the network group %d is out of range (0 to 31); the group stays %d", group, group_);
    return false;
  }
  group_ = group;
  return true;
}

void NetworkSyncComponent::SetObserved(Object* object) { observed_ = GetGlobalObjectIdOf(object); }

// When the stored reference does not resolve, the view falls back to its own entity's transform
// and remembers that choice. The result is null if there is no owner or no transform, and
// SerializeObserved reports that.
Object* NetworkSyncComponent::GetObserved() {
  if (Object* object = ResolveObjectReference(&observed_)) return object;
  Entity* owner = GetOwner();
  TransformComponent* transform = owner != nullptr ? GetTransformOfEntity(owner) : nullptr;
  observed_ = GetGlobalObjectIdOf(transform);
  return transform;
}

void NetworkSyncComponent::SetStateMode(int32_t mode) {
  stateMode_ = mode;
  // An active view must be filed again, or it would stay listed under its old mode. An inactive
  // one is filed when it becomes active.
  if (IsActiveAndEnabled()) JoinActivityList();
}

// Takes a new identifier and works out the owner's address from it, which SendStateToAllButOwner
// later uses as the address to leave out. Without a manager only the identifier is stored.
void NetworkSyncComponent::SetIdentifier(const SyncObjectId& id) {
  NetworkManager* manager = GetNetworkManager();
  if (manager == nullptr) {
    identifier_ = id;
    return;
  }
  manager->LogVerbose("identifier %s becomes %s", IdentifierText(identifier_).c_str(), IdentifierText(id).c_str());
  // This empty address is what remains on a client when the identifier belongs to somebody else.
  ownerAddress_ = SystemAddress{};
  if (manager->IsOwnId(id)) {
    ownerAddress_ = manager->GetOwnInternalAddress();
  } else if (manager->IsServer()) {
    // On the server an owner that is not in the player table leaves the no-address value, so no
    // address from the previous identifier survives.
    ownerAddress_ = kNoSystemAddress;
    const int32_t owner = manager->GetIdOwner(id);
    std::vector<NetworkPlayerEntry> players;
    manager->CopyPlayers(&players);
    for (const NetworkPlayerEntry& entry : players) {
      if (entry.playerId == owner) ownerAddress_ = entry.address;
    }
  }
  // Slots without a bit yet start in scope; bits already present keep their value, because
  // ResizeBits only grows the array.
  ResizeBits(inScope_, static_cast<uint32_t>(manager->GetPlayerSlotCount()), true);
  identifier_ = id;
}

// Gives a view without identifier the next scene identifier, and lets the manager check an
// existing scene identifier against this view. The manager may answer with a different one, so the
// result is stored back.
void NetworkSyncComponent::EnsureIdentifier() {
  NetworkManager* manager = GetNetworkManager();
  if (manager == nullptr) return;
  if (identifier_.IsZero()) {
    manager->LogInfo("a network sync component without identifier gets a scene identifier");
    identifier_ = manager->NextSceneIdNumber();
  } else if (identifier_.kind == 1) {
    // An allocated identifier was handed out by a session and stays what it is.
    identifier_ = manager->ValidateSceneId(this, identifier_);
  }
}

// Player slots.

void NetworkSyncComponent::ResizeBits(BitArray& bits, uint32_t count, bool fill) {
  // Never shrinks, so a smaller count cannot drop the bits of higher slots. When growing fails the
  // array stays short, which is why callers compare the index with bitCount again.
  if (count <= bits.bitCount) return;
  if (!bits.Resize(count, fill)) ENGINE_REPORT(kReportMemoryError, "no memory for the player bits of a network view");
}

bool NetworkSyncComponent::SetScope(int32_t playerId, bool inScope) {
  NetworkManager* manager = GetNetworkManager();
  std::vector<NetworkPlayerEntry> players;
  if (manager != nullptr) manager->CopyPlayers(&players);
  for (const NetworkPlayerEntry& entry : players) {
    if (entry.playerId != playerId) continue;
    // Scope is kept per slot, not per player id, so the player table translates one into the
    // other. A player id that is not in the table is reported and gives false.
    SetScopeBit(entry.slotIndex, inScope);
    return true;
  }
  ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(), "no player %d to set the scope of view %s",
                  playerId, IdentifierText(identifier_).c_str());
  return false;
}

void NetworkSyncComponent::SetScopeBit(int32_t slot, bool inScope) {
  if (slot < 0) return;
  const auto index = static_cast<uint32_t>(slot);
  ResizeBits(inScope_, index + 1, false);
  // Growing may have failed; without this test the assignment would write past the end of the
  // bits.
  if (index >= inScope_.bitCount) return;
  BitArray::AssignBit(inScope_[index], inScope);
  if (NetworkManager* manager = GetNetworkManager()) {
    manager->LogVerbose("view %s: player slot %d %s", IdentifierText(identifier_).c_str(), slot,
                        inScope ? "in scope" : "out of scope");
  }
}

// A slot that is negative or beyond the stored bits counts as out of scope here; SendState treats
// the second case separately.
bool NetworkSyncComponent::IsInScope(int32_t slot) const {
  return slot >= 0 && static_cast<uint32_t>(slot) < inScope_.bitCount && inScope_.Test(static_cast<uint32_t>(slot));
}

void NetworkSyncComponent::SetInitialStateSent(int32_t slot, bool sent) {
  if (slot < 0) return;
  const auto index = static_cast<uint32_t>(slot);
  if (index >= initialStateSent_.bitCount) {
    // A slot beyond the bits already reads as not sent, so clearing it needs no memory. Setting
    // slot 5 in a 2-bit array grows it to 6 bits, with 2 to 4 false, meaning not sent.
    if (!sent) return;
    ResizeBits(initialStateSent_, index + 1, false);
    if (index >= initialStateSent_.bitCount) return;
  }
  BitArray::AssignBit(initialStateSent_[index], sent);
  if (NetworkManager* manager = GetNetworkManager()) {
    manager->LogVerbose("view %s: initial state %s for player slot %d", IdentifierText(identifier_).c_str(),
                        sent ? "sent" : "not sent", slot);
  }
}

bool NetworkSyncComponent::IsInitialStateSent(int32_t slot) const {
  return slot >= 0 && static_cast<uint32_t>(slot) < initialStateSent_.bitCount &&
         initialStateSent_.Test(static_cast<uint32_t>(slot));
}

// A slot can be reused, so the bit left by its former player must be cleared. Otherwise the
// newcomer would get an update first, which ReceiveState ignores in reliable delta mode until a
// full state has come.
void NetworkSyncComponent::PlayerSlotAllocated(int32_t slot) {
  SetInitialStateSent(slot, false);
  SetScopeBit(slot, true);
}

void NetworkSyncComponent::ForgetPlayers() {
  // With no bits left each slot reads as not sent, so the next pass starts with a full state for
  // each recipient.
  initialStateSent_.Resize(0, false);
  ownerAddress_ = SystemAddress{};
}

// State.

bool NetworkSyncComponent::SerializeObserved(StateStream& stream, const NetworkStateInfo& info) {
  Object* observed = GetObserved();
  const bool reading = stream.IsReading();
  if (observed == nullptr) {
    ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(), "view %s observes nothing",
                    IdentifierText(identifier_).c_str());
    return false;
  }
  if (IsOfClass(observed, kObservedRigidBodyClass)) {
    Physics3DModuleInterface* physics = GetPhysics3DModuleInterface();
    if (physics == nullptr) {
      ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(), "view %s: no physics module for its body",
                      IdentifierText(identifier_).c_str());
      return false;
    }
    auto* body = static_cast<Component*>(observed);
    RigidBodyStateRecord record{};
    // The current state is fetched in both directions; a writing stream sends it, and a reading
    // one works on this record before it is handed back.
    physics->GetRigidBodyState(body, record);
    stream.SerializeVector3(&record.position.x, kSyncVectorMaxDifference);
    stream.SerializeQuaternion(&record.rotation.x, kSyncRotationMaxDifference);
    stream.SerializeVector3(&record.linearVelocity.x, kSyncVectorMaxDifference);
    stream.SerializeVector3(&record.angularVelocity.x, kSyncVectorMaxDifference);
    if (reading) {
      // Guards the copy into values: 3 floats of position, 4 of rotation and 3 for each velocity
      // make 13. A field added to the record stops the build here instead of escaping the finite
      // check.
      static_assert(sizeof(RigidBodyStateRecord) == 13 * sizeof(float));
      float values[13];
      std::memcpy(values, &record, sizeof values);
      if (!AllFinite(values, 13)) {
        ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(), "view %s: a body state that is not finite",
                        IdentifierText(identifier_).c_str());
        // The values have been read from the stream but are dropped, so the body keeps its present
        // state. The result is still true, as the kind was handled.
        return true;
      }
      physics->SetRigidBodyState(body, record);
    }
    return true;
  }
  if (IsA(observed, &TransformComponent::typeInfo)) {
    auto* transform = static_cast<TransformComponent*>(observed);
    Float3 position = transform->GetLocalPosition();
    Quat rotation = transform->GetLocalRotation();
    Float3 scale = transform->GetLocalScale();
    stream.SerializeVector3(&position.x, kSyncVectorMaxDifference);
    stream.SerializeQuaternion(&rotation.x, kSyncRotationMaxDifference);
    stream.SerializeVector3(&scale.x, kSyncVectorMaxDifference);
    if (reading) {
      const float values[10] = {position.x, position.y, position.z, rotation.x, rotation.y,
                                rotation.z, rotation.w, scale.x,    scale.y,    scale.z};
      if (!AllFinite(values, 10)) {
        ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(), "view %s: a pose that is not finite",
                        IdentifierText(identifier_).c_str());
        return true;
      }
      // The pose is local to the parent, so parents that differ between players give different
      // world positions.
      transform->SetLocalPose(position, rotation, scale);
    }
    return true;
  }
  if (IsOfClass(observed, kObservedClipPlayerClass)) {
    AnimationModuleInterface* animation = GetAnimationModuleInterface();
    if (animation == nullptr) {
      ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(), "view %s: no animation module for its clips",
                      IdentifierText(identifier_).c_str());
      return false;
    }
    auto* player = static_cast<Component*>(observed);
    int32_t count = animation->GetClipStateCount(player);
    if (count < 0) count = 0;
    // The count comes from the local player and is not put on the stream, so both ends need the
    // same number of clip states for the values to line up. Limits keep it within the array: -1
    // becomes 0 and 300 becomes 256.
    if (count > kMaxSyncedClipStates) count = kMaxSyncedClipStates;
    ClipStateSnapshot states[kMaxSyncedClipStates];
    animation->CopyClipStates(player, states, count);
    for (int32_t i = 0; i < count; ++i) {
      stream.SerializeBool(states[i].enabled);
      stream.SerializeFloat(states[i].weight, kSyncClipFloatMaxDifference);
      stream.SerializeFloat(states[i].time, kSyncClipFloatMaxDifference);
    }
    if (reading) animation->SetClipStates(player, states, count);
    return true;
  }
  if (ScriptComponent* behaviour = IsScriptComponentObject(observed)) {
    // The script reads or writes through the stream itself, so its calls must come in the same
    // order on both ends.
    CallBehaviourStateMethod(behaviour, stream, info);
    return true;
  }
  ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(), "view %s observes a %s, which has no network state",
                  IdentifierText(identifier_).c_str(), GetObjectClassName(observed));
  return false;
}

// Writes header and state into one message. The caller must have checked that a manager exists,
// and with delta must pass a next baseline. A null previous codes the state against an empty
// baseline, as a full state needs.
bool NetworkSyncComponent::BuildStateMessage(BitStream& out, uint8_t messageId, bool withDelta,
                                             const DynamicArray<uint8_t>* previous, DynamicArray<uint8_t>* next,
                                             bool* changed) {
  NetworkManager* manager = GetNetworkManager();
  out.Reset();
  // The relay marker has to lead the message. After it come the timestamp marker, 8 bytes of time
  // and the message id, so the identifier starts after 10 bytes, or after 11 with the relay
  // marker.
  if (manager->IsClient() && manager->GetUseRelay()) out.WriteUInt8(kMsgRelayToServer);
  out.WriteUInt8(kPeerMsgTimestamp);
  out.WriteUInt64(manager->GetPeer().GetTime());
  out.WriteUInt8(messageId);
  if (!WriteSyncObjectId(identifier_, &out)) return false;
  NetworkStateInfo info;
  info.timestamp = kSyncSendingInfoTime;
  info.sender = -1;
  info.view = identifier_;
  bool wrote;
  if (withDelta) {
    // Only the size is reset, so the storage from an earlier pass can be filled again.
    next->size = 0;
    StateStream stream(&out, next, previous != nullptr ? previous->data : nullptr,
                       previous != nullptr ? static_cast<int32_t>(previous->size) : 0, false);
    wrote = SerializeObserved(stream, info);
    *changed = wrote && stream.HasChanged();
    // On failure SendState neither sends the message nor takes over the new baseline.
    if (!stream.IsWritable()) return false;
  } else {
    StateStream stream(&out, false);
    wrote = SerializeObserved(stream, info);
    *changed = wrote && stream.HasChanged();
    if (!stream.IsWritable()) return false;
  }
  return true;
}

void NetworkSyncComponent::SendState(const SystemAddress& address, bool exclude) {
  NetworkManager* manager = GetNetworkManager();
  if (manager == nullptr) return;
  // Sending changes nothing in the player table, so the pass reads it in place. The lists and the
  // message are kept from pass to pass (main thread only; never destroyed, so nothing is freed after
  // the heaps are gone), so that a pass allocates nothing once they have grown.
  const std::vector<NetworkPlayerEntry>& players = manager->GetPlayers();
  static SendPassScratch* scratch = new SendPassScratch;
  std::vector<const NetworkPlayerEntry*>& updates = scratch->updates;
  std::vector<const NetworkPlayerEntry*>& initials = scratch->initials;
  std::vector<SystemAddress>& direct = scratch->direct;
  BitStream& message = scratch->message;
  updates.clear();
  initials.clear();
  const bool client = manager->IsClient();
  for (const NetworkPlayerEntry& entry : players) {
    // The address and group filters do not apply on a client: it goes on with each entry of its
    // player table, whatever address was passed.
    if (!client) {
      const bool addressed = exclude ? entry.address != address : entry.address == address;
      if (!addressed || !manager->IsSendingTo(entry.address, static_cast<uint32_t>(group_))) continue;
    }
    const int32_t slot = entry.slotIndex;
    // A slot with no scope bit yet is put in scope. With 2 bits stored, slot 2 gets a new bit set,
    // while slot 1 goes by its stored bit. A negative slot fails IsInScope and is skipped.
    if (slot >= 0 && static_cast<uint32_t>(slot) >= inScope_.bitCount) {
      SetScopeBit(slot, true);
    } else if (!IsInScope(slot)) {
      continue;
    }
    // A player gets either an update or a full state in one pass, never both.
    if (IsInitialStateSent(slot)) {
      updates.push_back(&entry);
    } else {
      initials.push_back(&entry);
      SetInitialStateSent(slot, true);
    }
  }
  const bool delta = stateMode_ == kSyncModeReliableDelta;
  // Relayed players get the wrapped form through the relay; the others share one copy.
  auto sendTo = [&](const BitStream& message, uint8_t messageId, const std::vector<const NetworkPlayerEntry*>& to,
                    PacketReliability reliability) {
    direct.clear();
    bool sent = true;
    for (const NetworkPlayerEntry* entry : to) {
      if (entry->relayed == 0) {
        direct.push_back(entry->address);
        continue;
      }
      // The wrapper carries the player's address, so each relayed player needs a message of its
      // own, sent to the relay's address.
      BitStream wrapped;
      wrapped.WriteUInt8(kMsgRelayToClient);
      wrapped.WriteAddress(entry->address);
      wrapped.WriteBytes(message.GetData(), message.GetNumberOfBytesUsed());
      // The call stands before "&& sent", so an earlier failure does not keep the remaining
      // players from being sent to.
      sent = manager->SendStateMessage(this, wrapped, messageId, reliability, manager->GetRelayAddress()) && sent;
    }
    if (!direct.empty()) {
      sent = manager->SendStateMessageToEach(this, message, messageId, reliability, direct.data(),
                                             static_cast<int32_t>(direct.size())) &&
             sent;
    }
    if (!sent) manager->ReportError("the state of view %s could not be sent", IdentifierText(identifier_).c_str());
  };
  // A sent baseline is exchanged with the scratch one, which keeps the old buffer for the next pass.
  DynamicArray<uint8_t>& next = scratchBaseline_;
  auto takeNextBaseline = [&] {
    // Swaps the two baselines: the state just written becomes the reference for the next update,
    // and the former one becomes scratch storage.
    const DynamicArray<uint8_t> old = sentBaseline_;
    sentBaseline_ = next;
    next = old;
  };
  // Updates must go before full states. They are coded against the baseline that earlier
  // recipients hold, and the full state pass below replaces it; in the other order the update
  // would refer to a state those players never got.
  if (!updates.empty()) {
    bool changed = false;
    if (BuildStateMessage(message, kMsgStateDelta, delta, &sentBaseline_, &next, &changed) && changed) {
      // A delta builds on the one before it, so none may be lost or overtaken. Without delta an
      // update does not depend on earlier ones, so a lost one is made good by the next.
      sendTo(message, kMsgStateDelta, updates, delta ? kReliableOrdered : kUnreliableSequenced);
      // The level is tested first to spare the identifier's text on each update when it would not
      // be logged.
      if (manager->GetLogLevel() >= 2) {
        manager->LogVerbose("view %s: state update to %zu players", IdentifierText(identifier_).c_str(),
                            updates.size());
      }
      // Taken only after a changed state went out. When nothing changed, later passes still
      // compare with the last state sent.
      if (delta) takeNextBaseline();
    }
  }
  if (!initials.empty()) {
    bool changed = false;
    // Unlike an update, a full state goes out even when nothing is marked as changed, since these
    // players have no earlier state to fall back on.
    if (BuildStateMessage(message, kMsgStateFull, delta, nullptr, &next, &changed)) {
      sendTo(message, kMsgStateFull, initials, kReliableOrdered);
      manager->LogVerbose("view %s: initial state to %zu players", IdentifierText(identifier_).c_str(),
                          initials.size());
      if (delta) takeNextBaseline();
    }
  }
}

void NetworkSyncComponent::SendStateToAllButOwner() { SendState(ownerAddress_, true); }

// Applies a message whose header has already been read. The local mode picks the reader, so sender
// and receiver must use the same state mode.
void NetworkSyncComponent::ReceiveState(BitStream* stream, const NetworkStateInfo& info, uint8_t messageId) {
  NetworkManager* manager = GetNetworkManager();
  if (messageId == kMsgStateFull) {
    initialStateReceived_ = 1;
    // The sender codes a full state against no baseline, so the reader must also start from an
    // empty one.
    receivedBaseline_.size = 0;
  } else if (initialStateReceived_ == 0 && stateMode_ == kSyncModeReliableDelta) {
    ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(),
                    "a state update for view %s came before its initial state; it is ignored",
                    IdentifierText(identifier_).c_str());
    // Without the full state there is no baseline to decode a delta against, so nothing is read
    // from the stream.
    return;
  }
  if (stateMode_ == kSyncModeReliableDelta) {
    DynamicArray<uint8_t> next;
    next.tag = kBaselineTag;
    {
      // The reader holds a pointer into receivedBaseline_, so the inner block ends it before that
      // storage is freed. The state it collects in next then becomes the baseline for the
      // following delta.
      StateStream reader(stream, &next, receivedBaseline_.data, static_cast<int32_t>(receivedBaseline_.size), true);
      SerializeObserved(reader, info);
    }
    receivedBaseline_.FreeStorage();
    receivedBaseline_ = next;
  } else {
    StateStream reader(stream, true);
    SerializeObserved(reader, info);
    // Without delta no baseline is kept, so none from an earlier mode remains in use.
    receivedBaseline_.size = 0;
  }
  if (manager != nullptr) manager->LogVerbose("view %s: state %u received", IdentifierText(identifier_).c_str(),
                                              static_cast<unsigned>(messageId));
}

// Transfers: the base, the mode, the observed object, then the identifier's number and kind.

template <class Archive>
void NetworkSyncComponent::Transfer(Archive& archive) {
  EnableableComponent::Transfer(archive);
  // A remapper deals only with references to other objects, and observed_ is the only one this
  // class adds to its base.
  if constexpr (Archive::kKind == ArchiveKind::kReferenceRemapper) {
    archive.TransferReference(observed_, "observed");
  } else {
    archive.Transfer(stateMode_, "stateMode");
    archive.TransferReference(observed_, "observed");
    // Owner address, player bits and baselines are not transferred: they belong to a running
    // session and are built up by SetIdentifier, sending and receiving.
    archive.Transfer(identifier_, "identifier");
  }
}

// Transfer is a template whose body stands only in this file, so its instantiations must be made
// here for other files to link against them.
ENGINE_DEFINE_TRANSFER_OPERATIONS(NetworkSyncComponent, "NetworkSyncComponent")
ENGINE_INSTANTIATE_TRANSFERS(NetworkSyncComponent);
