// The component that makes an object of a scene a networked object: it carries the object's
// synchronised identifier, observes one other object (by default its entity's transform) whose state
// it sends to the other peers and applies when it arrives, belongs to one of 32 groups and keeps one
// in-scope bit and one initial-state-sent bit per player slot. The session manager keeps it in its
// lists, decides when state is due and hands incoming state to ReceiveState.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "network/session/sync_object_id.h"
#include "objects/core/bit_array.h"
#include "objects/entities/enableable_component.h"
#include "platform/raknet/peer_address.h"

class BitStream;
class NetworkManager;
class StateStream;

inline constexpr ClassId kClassIdNetworkSyncComponent = 148;
inline constexpr MemoryTag kMemoryTagSyncBits = 5;
inline constexpr int32_t kSyncModeOff = 0;
inline constexpr int32_t kSyncModeReliableDelta = 1;
inline constexpr int32_t kSyncModeUnreliable = 2;
inline constexpr int32_t kSyncGroupCount = 32;

// What a state pass tells a script's state method: when the state was sent, by whom, about what.
struct NetworkStateInfo {
  double timestamp = 0.0;
  int32_t sender = -1;
  SyncObjectId view;
};

class NetworkSyncComponent : public EnableableComponent {
 public:
  NetworkSyncComponent(MemoryTag memoryTag, int32_t creationMode);
  ~NetworkSyncComponent() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  static TypeInfo typeInfo;

  void ResetToDefaults() override;
  void CompleteSetup(int32_t mode) override;
  void BecameActive() override;
  void BecameInactive() override;
  void CleanupBeforeDestroy() override;

  // 0..31; a larger group is reported and the old one kept (false).
  bool SetGroup(int32_t group);
  int32_t GetGroup() const { return group_; }
  void SetObserved(Object* object);
  // The observed object; when its reference does not resolve, the entity's transform (none without
  // an entity).
  Object* GetObserved();
  int32_t GetStateMode() const { return stateMode_; }
  // Moves the component between the manager's sending and other lists while it is live.
  void SetStateMode(int32_t mode);
  const SyncObjectId& GetIdentifier() const { return identifier_; }
  // Stores the identifier, with the owner address that follows from it and one in-scope bit per
  // player slot.
  void SetIdentifier(const SyncObjectId& id);
  // A zero identifier takes the next scene number, another one is validated by the manager.
  void EnsureIdentifier();
  const SystemAddress& GetOwnerAddress() const { return ownerAddress_; }

  // By player id: false (reported) for an unknown player.
  bool SetScope(int32_t playerId, bool inScope);
  void SetScopeBit(int32_t slot, bool inScope);
  bool IsInScope(int32_t slot) const;
  void SetInitialStateSent(int32_t slot, bool sent);
  bool IsInitialStateSent(int32_t slot) const;
  // The slot went to a new player: no initial state sent yet, in scope.
  void PlayerSlotAllocated(int32_t slot);
  void ForgetPlayers();
  bool HasReceivedInitialState() const { return initialStateReceived_ != 0; }

  // One state pass to the players at address (exclude false) or at every other address (true).
  void SendState(const SystemAddress& address, bool exclude);
  void SendStateToAllButOwner();
  // The message's remaining bits are the state values of message id 127 or 128.
  void ReceiveState(BitStream* stream, const NetworkStateInfo& info, uint8_t messageId);

  const DynamicArray<uint8_t>& GetSentBaseline() const { return sentBaseline_; }
  const DynamicArray<uint8_t>& GetReceivedBaseline() const { return receivedBaseline_; }

 private:
  // Writes or reads the observed object's values; false (reported) for an observed object of no
  // supported class or none at all.
  bool SerializeObserved(StateStream& stream, const NetworkStateInfo& info);
  // Builds one state message; false when it must not be sent (an identifier without encoding).
  bool BuildStateMessage(BitStream& out, uint8_t messageId, bool withDelta, const DynamicArray<uint8_t>* previous,
                         DynamicArray<uint8_t>* next, bool* changed);
  void JoinActivityList();
  static void ResizeBits(BitArray& bits, uint32_t count, bool fill);

  SyncObjectId identifier_;
  GlobalObjectId observed_ = 0;
  SystemAddress ownerAddress_;
  int32_t group_ = 0;
  int32_t stateMode_ = kSyncModeReliableDelta;
  DynamicArray<uint8_t> sentBaseline_;
  DynamicArray<uint8_t> receivedBaseline_;
  DynamicArray<uint8_t> scratchBaseline_;  // the next sent baseline while a pass builds it
  BitArray initialStateSent_;
  BitArray inScope_;
  uint8_t initialStateReceived_ = 0;
};

// Makes the class above the definition of core class 148 and gives the session manager its hooks.
bool DefineNetworkSyncComponentClass();
