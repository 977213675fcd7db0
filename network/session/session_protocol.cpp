// The session messages: what the manager does with every packet the peer hands it.
#include <cstring>

#include "network/session/connection_tester.h"
#include "network/session/network_manager.h"

namespace {

// HandleRelayed uses this both as the index of the wrapped message's first byte and as the number
// of bytes to strip before passing that message on.
constexpr size_t kRelayedAddressEnd = 7;         // identifier and the 6-byte source address
// The wrapped time header is its own identifier at offset 7 and a 64-bit time at offsets 8 to 15,
// which puts the real identifier at 16.
constexpr size_t kRelayedTimestampedInner = 16;  // the inner identifier after a time header

std::string AddressText(const SystemAddress& address, bool withPort) { return SessionAddressText(address, withPort); }

}  // namespace

// Copies the whole packet, identifier included, so a caller must either skip 8 bits or read the
// identifier itself. Replies are built in the same stream, so loading a packet discards anything
// half written there, and starting a reply discards what is still unread.
void NetworkManager::LoadScratch(const SessionPacket* packet) {
  // The stream keeps its storage from message to message.
  scratchStream_.Reset();
  scratchStream_.WriteBytes(packet->data, packet->length);
}

// Sends whatever the scratch stream holds. Reliable, ordered delivery on one channel keeps the
// session messages sent from here in the order they were written.
bool NetworkManager::SendScratch(const SystemAddress& to) {
  return peer_.Send(scratchStream_.GetData(), scratchStream_.GetNumberOfBytesUsed(), kPriorityHigh, kReliableOrdered,
                    0, to, false);
}

// Works on currentPacket_, which has to be set before the call; the handlers without a packet
// parameter read it from there too. The identifier comes in separately and is not taken from the
// packet's first byte here.
void NetworkManager::DispatchPacket(uint8_t identifier) {
  SessionPacket* packet = currentPacket_;
  if (packet == nullptr) return;
  // The copy has to live as long as senderText, which keeps only a reference to it and formats the
  // text on first use.
  const SystemAddress sender = packet->systemAddress;
  // Texts are made only for the reports that need them: most packets report nothing.
  struct LazyText {
    const SystemAddress& address;
    std::string text;
    const char* c_str() {
      if (text.empty()) text = AddressText(address, true);
      return text.c_str();
    }
  } senderText{sender, {}};
  switch (identifier) {
    case 1:
      return;
    // The call receives the packet from its identifier byte on. HandleRelayed passes the same
    // layout by cutting off the relay header, so both routes share one format.
    case kPeerMsgRemoteCall: {
      int32_t result = RunRemoteCall(packet->data, packet->length, sender);
      if (result != kRemoteCallDone) ReportError("the remote call from %s failed with %d", senderText.c_str(), result);
      return;
    }
    case kPeerMsgConnectionAccepted:
      HandleConnectionAccepted(sender);
      return;
    case kPeerMsgConnectionAttemptFailed:
    case kPeerMsgAlreadyConnected:
    case kPeerMsgNoFreeIncomingConnections:
    case kPeerMsgSecurityMismatch:
    case kPeerMsgConnectionBanned:
      if (identifier == kPeerMsgConnectionAttemptFailed) {
        ReportError("the connection attempt to %s failed", senderText.c_str());
      } else if (identifier == kPeerMsgAlreadyConnected) {
        ReportError("already connected to %s", senderText.c_str());
      } else if (identifier == kPeerMsgNoFreeIncomingConnections) {
        ReportError("the server is full");
      } else if (identifier == kPeerMsgSecurityMismatch) {
        ReportError("the connection security settings do not match");
      } else {
        ReportError("this peer is banned from the server");
      }
      // Five different refusals end in this one event, and the identifier passed as its code is
      // what tells them apart.
      RaiseEvent(kNetworkEventFailedToConnect, identifier);
      return;
    case kPeerMsgNewIncomingConnection:
      // The tester comes first because a server may be testing itself: an incoming connection from
      // the tester's address proves that this peer can be reached from outside, and must not be
      // logged as a newcomer.
      if (tester_ != nullptr && sender == testerAddress_) {
        lastTestResult_ = kTestResultReachable;
        tester_->Finish(kTestResultReachable);
      } else if (IsServer()) {
        // No player exists yet at this point. The entry and the player id are made in
        // AcceptPlayer, once the newcomer's hello arrives.
        LogInfo("new connection from %s", senderText.c_str());
      } else if (!(sender == testerAddress_)) {
        peer_.CloseConnection(sender, true);
        ReportError("refused a connection from %s: this peer is not a server", senderText.c_str());
      }
      return;
    case kPeerMsgDisconnectionNotification:
    case kPeerMsgConnectionLost:
      HandleDisconnection(identifier, sender);
      return;
    case kPeerMsgInvalidPassword:
      if (useRelay_ && sender == relayAddress_) {
        ReportError("the relay server refused the password");
      } else {
        ReportError("the server refused the password");
      }
      RaiseEvent(kNetworkEventFailedToConnect, identifier);
      return;
    case kPeerMsgTampered:
      ReportError("a tampered packet came from %s", senderText.c_str());
      return;
    case kPeerMsgPong:
      ReportFormatted(kReportLog, __FILE__, __LINE__, GetObjectId(), "pong from %s", senderText.c_str());
      // A connect can be held back until the target answers a ping. The first pong clears the flag
      // and starts the connect towards the address that answered; later pongs are only logged.
      if (waitingForPong_) {
        waitingForPong_ = 0;
        std::string host = AddressText(sender, false);
        // The local copy keeps the argument valid even if StartConnect assigns to connectPassword_
        // while it still reads the text.
        std::string password = connectPassword_;
        StartConnect(host.c_str(), sender.port, password.c_str());
      }
      return;
    case kNatMsgTargetNotConnected:
    case kNatMsgTargetUnresponsive: {
      // The sender here is the facilitator, so the server that could not be reached has to be read
      // from the message: its 64-bit identifier follows the message byte.
      BitStream stream(packet->data, packet->length);
      stream.IgnoreBits(8);
      uint64_t guid = 0;
      stream.ReadUInt64(&guid);
      char text[24];
      PeerGuid{guid}.ToText(text, sizeof(text));
      if (identifier == kNatMsgTargetNotConnected) {
        ReportError("the facilitator %s does not know the server %s", senderText.c_str(), text);
      } else {
        ReportError("the server %s does not answer the punch-through", text);
      }
      RaiseEvent(kNetworkEventFailedToConnect, identifier);
      return;
    }
    case kNatMsgPunchFailed: {
      BitStream stream(packet->data, packet->length);
      stream.IgnoreBits(8);
      bool ours = false;
      stream.ReadBit(&ours);
      char text[24];
      packet->guid.ToText(text, sizeof(text));
      ReportError("the punch-through to %s failed", text);
      // The bit tells whether this peer asked for the punch-through. If the other side did, a
      // failure is only reported, because no connection attempt of this peer has ended.
      if (ours) RaiseEvent(kNetworkEventFailedToConnect, identifier);
      return;
    }
    case kNatMsgPunchSucceeded:
      // A non-zero second byte marks the side that asked for the punch-through, and only that side
      // connects. The other side, or a packet of a single byte, just gets a log line and waits for
      // the incoming connection.
      if (packet->length >= 2 && packet->data[1] != 0) {
        LogInfo("punch-through to %s succeeded", senderText.c_str());
        serverAddress_ = sender;
        if (!ConnectPeer(sender, connectPassword_.c_str())) {
          ReportError("cannot connect to %s after the punch-through", senderText.c_str());
        }
      } else {
        LogInfo("punch-through from %s succeeded", senderText.c_str());
      }
      return;
    case kMsgStateDelta:
    case kMsgStateFull:
      // The identifier is not skipped here, because ReceiveState reads it itself to find an
      // optional time header and to tell the two kinds of state apart.
      LoadScratch(packet);
      ReceiveState(sender);
      return;
    case kMsgClientInit:
      InitializeClient();
      return;
    case kMsgRemoveCalls:
      HandleRemoveCalls();
      return;
    case kMsgClientHello:
      // Only a server hands out player ids.
      if (!IsServer()) {
        ReportError("a session hello from %s reached a peer that is not a server", senderText.c_str());
        return;
      }
      // The empty address marks a direct player, so AcceptPlayer takes the address from the
      // packet. The relayed hello passes the player's address behind the relay instead.
      AcceptPlayer(kNoSystemAddress);
      return;
    case kMsgRelayed:
      HandleRelayed(sender);
      return;
    case kMsgRelayRegister: {
      BitStream stream(packet->data, packet->length);
      stream.IgnoreBits(8);
      uint32_t word = 0;
      uint16_t port = 0;
      stream.ReadUInt32(&word);
      stream.ReadUInt16(&port);
      LogVerbose("relay registration answer %u", word);
      // Both outcomes raise the same event. A non-zero port means success and gives code -2, with
      // the port stored beforehand; port 0 means refusal and gives code -1.
      if (port != 0) {
        relayedPort_ = port;
        LogVerbose("the relay server opened port %u", static_cast<unsigned>(port));
        RaiseEvent(kNetworkEventServerInitialized, -2);
      } else {
        LogVerbose("the relay server refused the registration");
        RaiseEvent(kNetworkEventServerInitialized, -1);
      }
      return;
    }
    default:
      ReportError("unknown message %u from %s", static_cast<unsigned>(identifier), senderText.c_str());
      return;
  }
}

// An accepted connection may lead to the facilitator, the relay or the session's server, and only
// the address tells which. The helpers are tested first, since whatever falls through is sent a
// request to join.
void NetworkManager::HandleConnectionAccepted(const SystemAddress& sender) {
  const std::string senderText = AddressText(sender, true);
  if (sender == facilitatorAddress_) {
    if (natEnabled_ && !IsServer()) {
      char guid[24];
      natTargetGuid_.ToText(guid, sizeof(guid));
      LogInfo("connected to the facilitator %s, punching through to %s", senderText.c_str(), guid);
      // This only sends the request. The outcome arrives later as one of the punch-through
      // messages in DispatchPacket, and a success starts the real connect from there.
      if (!natPlugin_.OpenNat(natTargetGuid_, sender)) ReportError("the punch-through request could not be sent");
      return;
    }
    if (IsServer()) {
      LogInfo("connected to the facilitator %s", senderText.c_str());
      return;
    }
  }
  if (sender == relayAddress_ && IsServer()) {
    scratchStream_.Reset();
    scratchStream_.WriteUInt8(kMsgRelayRegister);
    scratchStream_.WriteUInt32(1);
    // Without relay use the test stops before sending, and the same error is reported as for a
    // failed send. The relay's answer, with the port it opened, comes back as kMsgRelayRegister.
    if (!useRelay_ || !SendScratch(sender)) {
      ReportError("cannot register with the relay server %s", senderText.c_str());
    } else {
      LogInfo("registering with the relay server %s", senderText.c_str());
    }
    return;
  }
  scratchStream_.Reset();
  bool sent;
  if (useRelay_) {
    scratchStream_.WriteUInt8(kMsgRelayConnect);
    scratchStream_.WriteUInt32(1);
    // serverAddress_ names the target the relay should reach, so it must not be replaced by the
    // sender here as it is in the direct branch.
    scratchStream_.WriteAddress(serverAddress_);
    if (connectPassword_.empty()) {
      scratchStream_.WriteBit(false);
    } else {
      // The single bit shifts everything after it off the byte boundaries. With 8 bits of
      // identifier, a 32-bit word and a 48-bit address before it, the password length starts at
      // bit 89, so the reader must take the fields bit by bit in this order.
      scratchStream_.WriteBit(true);
      scratchStream_.WriteUInt32(static_cast<uint32_t>(connectPassword_.size()));
      scratchStream_.WriteBytes(connectPassword_.data(), connectPassword_.size());
    }
    scratchStream_.WriteBit(natEnabled_ != 0);
    scratchStream_.WriteUInt32(1);
    sent = SendScratch(sender);
    LogInfo("asking the relay server for %s", AddressText(serverAddress_, true).c_str());
  } else {
    scratchStream_.WriteUInt8(kMsgClientHello);
    scratchStream_.WriteUInt32(1);
    // InitializeClient accepts a direct session start only from serverAddress_, so it has to be
    // the address that really accepted the connection.
    serverAddress_ = sender;
    sent = SendScratch(sender);
  }
  if (!sent) ReportError("cannot send the session hello to %s", senderText.c_str());
  LogInfo("connected to %s", senderText.c_str());
}

// The tests run from the helper connections to the session itself, and the first match ends the
// search. A helper that drops out must not reach the last two steps, which end the session or
// remove a player.
void NetworkManager::HandleDisconnection(uint8_t identifier, const SystemAddress& sender) {
  const std::string senderText = AddressText(sender, true);
  if (sender == testerAddress_ && tester_ != nullptr) return;
  // The port test keeps an unset address, whose port is 0, from matching here.
  if (IsServer() && (sender == masterAddress_ || sender == previousFacilitator_) && sender.port != 0) return;
  if (sender == facilitatorAddress_ && IsServer()) {
    // A server needs the facilitator for later punch-throughs, so it connects again at once and
    // leaves its players alone.
    if (ConnectPeer(facilitatorAddress_, nullptr)) {
      ReportFormatted(kReportLog, __FILE__, __LINE__, GetObjectId(), "reconnecting to the facilitator %s",
                      senderText.c_str());
    } else {
      ReportError("cannot reconnect to the facilitator %s", senderText.c_str());
    }
    return;
  }
  if (useRelay_ && sender == relayAddress_) {
    LogVerbose("the relay server %s closed the connection", senderText.c_str());
    if (IsClient()) RaiseEvent(kNetworkEventDisconnected, identifier);
    return;
  }
  // For a peer that is not a server, any connection that was not matched above counts as the one
  // to its server.
  if (!IsServer()) {
    ReportFormatted(kReportLog, __FILE__, __LINE__, GetObjectId(), "the connection to the server ended (%u)",
                    static_cast<unsigned>(identifier));
    OnServerConnectionLost(identifier);
    return;
  }
  // The entry is looked up before the removal because the log line needs its player id. A peer
  // that connected but never said hello has no entry and is logged as -1.
  const NetworkPlayerEntry* entry = FindPlayerByAddress(sender);
  LogInfo("player %d at %s disconnected", entry != nullptr ? entry->playerId : -1, senderText.c_str());
  RemovePlayerByAddress(sender);
}

// The event is raised while the role and the player list still describe the old session. Clearing
// the role afterwards lets InitializeClient accept a new session start.
void NetworkManager::OnServerConnectionLost(int32_t identifier) {
  RaiseEvent(kNetworkEventDisconnected, identifier);
  role_ = kNetworkRoleNone;
  players_.clear();
}

// Turns a hello into a player: takes the next id, records the entry, sends the session start with
// its identifier batches, then the kept calls, and raises the event last. Ids only count up here,
// so a player who leaves does not pass his on.
void NetworkManager::AcceptPlayer(const SystemAddress& relayedAddress) {
  SessionPacket* packet = currentPacket_;
  if (packet == nullptr) return;
  int32_t playerId = lastPlayerId_ + 1;
  lastPlayerId_ = playerId;
  scratchStream_.Reset();
  NetworkPlayerEntry entry;
  entry.playerId = playerId;
  entry.slotIndex = AllocatePlayerSlot();
  char guid[24];
  packet->guid.ToText(guid, sizeof(guid));
  entry.guidText = guid;
  if (relayedAddress != kNoSystemAddress) {
    entry.address = relayedAddress;
    entry.relayed = 1;
    LogInfo("player %d joins through the relay from %s", playerId, AddressText(relayedAddress, true).c_str());
    // For a relayed player the session start travels behind this header, which names the final
    // receiver. The message itself still goes to the packet's sender, the relay.
    scratchStream_.WriteUInt8(kMsgRelayToClient);
    scratchStream_.WriteAddress(relayedAddress);
  } else {
    entry.address = packet->systemAddress;
  }
  players_.push_back(entry);
  const int32_t batchSize = idAllocator_.GetBatchSize();
  // Rounds up to whole batches: with 250 free identifiers wanted and batches of 100, 249 / 100 + 1
  // gives 3, while exactly 200 gives 2. This holds for a minimum of at least 1 and a positive
  // batch size.
  const uint32_t count = static_cast<uint32_t>(minimumFreeIds_ - 1) / static_cast<uint32_t>(batchSize) + 1;
  scratchStream_.WriteUInt8(kMsgClientInit);
  scratchStream_.WriteUInt32(1);
  scratchStream_.WriteInt32(ownPlayerId_);
  scratchStream_.WriteInt32(playerId);
  scratchStream_.WriteInt32(batchSize);
  scratchStream_.WriteUInt32(count);
  // InitializeClient reads these fields back in exactly this order and width, 32 bits for each
  // batch, so both places must change together.
  for (uint32_t i = 0; i < count; ++i) scratchStream_.WriteInt32(idAllocator_.AssignBatchOwner(playerId));
  LogVerbose("player %d receives %u batches of %d identifiers", playerId, count, batchSize);
  if (!SendScratch(packet->systemAddress)) {
    ReportError("cannot send the session start to player %d", playerId);
  } else {
    LogInfo("player %d accepted", playerId);
  }
  // The kept calls come after the session start, because the newcomer has no role or identifiers
  // until it has handled that message.
  SendBufferedCalls(entry);
  RaiseEvent(kNetworkEventPlayerConnected, playerId);
}

void NetworkManager::InitializeClient() {
  SessionPacket* packet = currentPacket_;
  if (packet == nullptr) return;
  const SystemAddress sender = packet->systemAddress;
  // Only the server (or the relay) this peer connects to may start its session, and only once.
  bool fromServer = useRelay_ ? sender == relayAddress_ : sender == serverAddress_;
  // The role test is what makes a session start count only once: it is set to client below and has
  // to be cleared before another start is accepted.
  if (role_ != kNetworkRoleNone || !peer_.IsActive() || !fromServer) {
    ReportError("ignored a session start from %s", AddressText(sender, true).c_str());
    return;
  }
  LoadScratch(packet);
  scratchStream_.IgnoreBits(8);
  uint32_t word = 0;
  int32_t serverId = 0;
  int32_t ownId = -1;
  int32_t batchSize = 0;
  uint32_t count = 0;
  // Everything is checked before any member changes, so a malformed message leaves the peer as it
  // was. The product is taken in 64 bits because a count of 134217728 times 32 would wrap to 0 in
  // 32 bits and pass.
  if (!scratchStream_.ReadUInt32(&word) || !scratchStream_.ReadInt32(&serverId) || !scratchStream_.ReadInt32(&ownId) ||
      !scratchStream_.ReadInt32(&batchSize) || !scratchStream_.ReadUInt32(&count) || batchSize <= 0 ||
      static_cast<uint64_t>(count) * 32 > scratchStream_.GetNumberOfUnreadBits()) {
    ReportError("a malformed session start came from %s", AddressText(sender, true).c_str());
    return;
  }
  ownPlayerId_ = ownId;
  // The allocator is set up for the server's batch size before the granted batches are added to
  // it.
  idAllocator_.Reset(batchSize, minimumFreeIds_, serverId, ownId);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t batch = 0;
    scratchStream_.ReadUInt32(&batch);
    idAllocator_.AddGrantedBatch(batch);
  }
  // A client's list starts with the server alone, in slot 0. This peer's own id is kept in
  // ownPlayerId_ instead.
  NetworkPlayerEntry server;
  server.playerId = serverId;
  server.slotIndex = 0;
  server.address = sender;
  players_.push_back(server);
  role_ = kNetworkRoleClient;
  // One bit per group, all 32 switched on.
  sendGroups_ = 0xFFFFFFFFu;
  if (useRelay_) serverAddress_ = relayAddress_;
  RaiseEvent(kNetworkEventConnectedToServer, 0, false);
  LogInfo("joined the session as player %d", ownPlayerId_);
}

void NetworkManager::HandleRemoveCalls() {
  SessionPacket* packet = currentPacket_;
  if (packet == nullptr) return;
  // Only a server keeps calls; any of its players may remove any kept call.
  if (!IsServer()) {
    ReportError("a request to remove kept calls reached a peer that is not a server");
    return;
  }
  LoadScratch(packet);
  scratchStream_.IgnoreBits(8);
  int32_t playerId = -1;
  SyncObjectId target;
  uint32_t groupMask = 0;
  // All three fields must be read before anything is removed, so a cut-off request has no effect.
  if (!scratchStream_.ReadInt32(&playerId) || !ReadSyncObjectId(&target, &scratchStream_) ||
      !scratchStream_.ReadUInt32(&groupMask)) {
    ReportError("a malformed request to remove kept calls");
    return;
  }
  RemoveBufferedCalls(playerId, target, groupMask);
}

// Expects the scratch stream to stand at the state's identifier: the very start for a direct
// packet, just after the source address for a relayed one. An optional time header may come first,
// and then the real identifier follows it.
void NetworkManager::ReceiveState(const SystemAddress& sender) {
  uint8_t identifier = 0;
  double time = 0.0;
  bool haveTime = false;
  if (!scratchStream_.ReadUInt8(&identifier)) return;
  if (identifier == kPeerMsgTimestamp) {
    uint64_t ticks = 0;
    if (!scratchStream_.ReadUInt64(&ticks) || !scratchStream_.ReadUInt8(&identifier)) return;
    time = static_cast<double>(ticks) / kNetworkClockTicksPerSecond;
    haveTime = true;
  }
  if (!haveTime) time = kStateTimeWithoutHeader;
  SyncObjectId id;
  ReadSyncObjectId(&id, &scratchStream_);
  NetworkSyncComponent* view = FindView(id);
  if (view == nullptr) {
    char text[128];
    SyncObjectIdToText(id, text, sizeof(text));
    ReportError("state for the unknown component %s from %s", text, AddressText(sender, true).c_str());
    return;
  }
  // Without a hook every component counts as group 0.
  uint32_t group = GetNetworkSyncHooks().groupOf != nullptr ? GetNetworkSyncHooks().groupOf(view) : 0;
  if (!IsReceivingFrom(sender, group)) {
    LogInfo("state of group %u dropped: its sender is not received from", group);
    return;
  }
  if (IsClient()) {
    SystemAddress owner = GetNetworkSyncHooks().ownerAddressOf != nullptr ? GetNetworkSyncHooks().ownerAddressOf(view) : kNoSystemAddress;
    if (owner.binaryAddress != 0) {
      ReportError("state arrived for a component this client owns");
      return;
    }
    SystemAddress expected = useRelay_ ? relayAddress_ : serverAddress_;
    if (sender != expected) {
      ReportError("state from %s, which is not the server", AddressText(sender, true).c_str());
      return;
    }
  }
  // The stream now stands just behind the component's identifier, at the state body, and the
  // message identifier tells the receiver whether that body is a delta or a full state.
  if (GetNetworkSyncHooks().receiveState != nullptr) GetNetworkSyncHooks().receiveState(view, &scratchStream_, time, identifier, sender);
}

void NetworkManager::HandleRelayed(const SystemAddress& sender) {
  SessionPacket* packet = currentPacket_;
  if (packet == nullptr) return;
  const std::string senderText = AddressText(sender, true);
  // Only the relay this peer was configured with may speak for other peers.
  if (!useRelay_ || sender != relayAddress_) {
    ReportError("dropped a relayed message from %s, which is not the relay server", senderText.c_str());
    return;
  }
  // At least 8 bytes are needed, 7 of header and one of inner identifier; with a time header it
  // takes 17. Both checks come before the byte they protect is read.
  if (packet->length < kRelayedAddressEnd + 1) {
    ReportError("dropped a short relayed message from %s", senderText.c_str());
    return;
  }
  uint8_t inner = packet->data[kRelayedAddressEnd];
  if (inner == kPeerMsgTimestamp) {
    if (packet->length < kRelayedTimestampedInner + 1) {
      ReportError("dropped a short relayed message from %s", senderText.c_str());
      return;
    }
    // This only looks ahead to choose the case. The stream is left before the time header, which
    // ReceiveState reads again for the time itself.
    inner = packet->data[kRelayedTimestampedInner];
  }
  LoadScratch(packet);
  scratchStream_.IgnoreBits(8);
  SystemAddress source;
  // From here on the source stands for the player, as the packet's own sender is the relay for all
  // of them.
  scratchStream_.ReadAddress(&source);
  switch (inner) {
    case kPeerMsgRemoteCall: {
      int32_t result = RunRemoteCall(packet->data + kRelayedAddressEnd, packet->length - kRelayedAddressEnd, source);
      if (result != kRemoteCallDone) ReportError("the relayed remote call failed with %d", result);
      return;
    }
    case kPeerMsgDisconnectionNotification: {
      const NetworkPlayerEntry* entry = FindPlayerByAddress(source);
      LogInfo("relayed player %d at %s left", entry != nullptr ? entry->playerId : -1,
              AddressText(source, true).c_str());
      // This finds the player because AcceptPlayer stored the relayed address in the entry, not
      // the relay's.
      RemovePlayerByAddress(source);
      return;
    }
    case kMsgStateDelta:
    case kMsgStateFull:
      LogVerbose("relayed state from %s", AddressText(source, true).c_str());
      ReceiveState(source);
      return;
    case kMsgClientHello: {
      if (!IsServer()) {
        ReportError("a relayed session hello reached a peer that is not a server");
        return;
      }
      uint8_t skipped = 0;
      uint32_t word = 0;
      // The stream stands at the inner identifier, which is skipped to reach the word. Both must
      // be read before AcceptPlayer, which resets this stream for its answer.
      scratchStream_.ReadUInt8(&skipped);
      scratchStream_.ReadUInt32(&word);
      LogVerbose("relayed hello %u from %s", word, AddressText(source, true).c_str());
      AcceptPlayer(source);
      return;
    }
    default:
      ReportError("unknown relayed message %u from %s", static_cast<unsigned>(inner), senderText.c_str());
      return;
  }
}
