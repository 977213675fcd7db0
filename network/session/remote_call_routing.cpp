// Remote calls between the peers of a session: where a call goes by its mode and this peer's role,
// how a server passes received calls on, and the calls the server keeps for players that join later.
#include <cstring>
#include <new>

#include "network/session/network_manager.h"
#include "platform/raknet/peer_remote_call.h"

namespace {

std::string AddressText(const SystemAddress& address) { return SessionAddressText(address, true); }

std::string IdText(const SyncObjectId& id) {
  char text[128];
  SyncObjectIdToText(id, text, sizeof(text));
  return text;
}

uint32_t BitCountOf(const BitStream& stream) { return static_cast<uint32_t>(stream.GetNumberOfBitsUsed()); }

}  // namespace

// Tests replace the listener here to watch the calls sent; `game` sends without one.
void NetworkManager::SetRemoteCallSendListener(RemoteCallSendListener listener, void* userData) {
  remoteCallSendListener_ = listener;
  remoteCallSendListenerData_ = userData;
}

int32_t NetworkManager::GetPlayerIdByAddress(const SystemAddress& address) const {
  const NetworkPlayerEntry* entry = FindPlayerByAddress(address);
  return entry != nullptr ? entry->playerId : -1;
}

int32_t NetworkManager::GetCallSenderPlayerId(const SystemAddress& sender) const {
  return callOrigin_ >= 0 ? callOrigin_ : GetPlayerIdByAddress(sender);
}

int32_t NetworkManager::RunRemoteCall(const uint8_t* data, size_t length, const SystemAddress& sender) {
  // Only a client takes the origin: it hears from the server alone, while a server would be taking
  // a client's word for who made the call.
  RemoteCallMessage message;
  const int32_t previous = callOrigin_;
  callOrigin_ = IsClient() && ParseRemoteCallMessage(data, length, &message) && message.hasOrigin && message.origin >= 0
                    ? message.origin
                    : -1;
  const int32_t result = peer_.HandleRemoteCall(data, length, sender);
  callOrigin_ = previous;
  return result;
}

bool NetworkManager::CallDirect(const char* name, const BitStream& arguments, const SystemAddress& to,
                                const uint64_t* timeStamp, const int32_t* origin) {
  bool sent = peer_.CallRemoteAt(name, arguments.GetData(), BitCountOf(arguments), kPriorityHigh, kReliableOrdered, 0,
                                 to, false, timeStamp, origin);
  if (sent && remoteCallSendListener_ != nullptr) remoteCallSendListener_(remoteCallSendListenerData_, name, arguments, to);
  return sent;
}

bool NetworkManager::CallRelayed(const char* name, const BitStream& arguments, bool fromServer,
                                 const SystemAddress& finalAddress, const uint64_t* timeStamp, const int32_t* origin) {
  bool sent = peer_.CallRemoteRelayedAt(name, arguments.GetData(), BitCountOf(arguments), kPriorityHigh,
                                        kReliableOrdered, 0, relayAddress_, fromServer, finalAddress, timeStamp,
                                        origin);
  if (sent && remoteCallSendListener_ != nullptr) {
    remoteCallSendListener_(remoteCallSendListenerData_, name, arguments, finalAddress);
  }
  return sent;
}

bool NetworkManager::SendRemoteCall(const char* name, int32_t mode, const BitStream& arguments,
                                    const SyncObjectId& target, int32_t group) {
  const uint64_t now = peer_.GetTime();
  if (IsClient()) {
    bool sent;
    if (useRelay_) {
      if (!IsSendingTo(serverAddress_, static_cast<uint32_t>(group))) return false;
      LogVerbose("remote call %s through the relay server", name);
      sent = CallRelayed(name, arguments, false, serverAddress_, &now);
    } else {
      sent = CallDirect(name, arguments, serverAddress_, &now);
    }
    if (!sent) ReportError("the remote call %s could not be sent", name);
    return sent;
  }
  if (IsServer()) {
    SendToAll(name, arguments, kPriorityHigh, kNoSystemAddress, &now, group);
    LogInfo("remote call %s sent", name);
    if ((mode & kCallBuffered) != 0) BufferCall(name, ownPlayerId_, target, group, arguments);
    return true;
  }
  return false;
}

int32_t NetworkManager::SendToAll(const char* name, const BitStream& arguments, PacketPriority priority,
                                  const SystemAddress& exceptAddress, const uint64_t* timeStamp, int32_t group) {
  (void)priority;  // every call travels at high priority
  const uint32_t bit = 1u << (static_cast<uint32_t>(group) % 32);
  // A server passing on a player's call names that player, so that the others know who made it.
  const int32_t passedOnFor = IsServer() ? GetPlayerIdByAddress(exceptAddress) : -1;
  const int32_t* origin = passedOnFor > 0 ? &passedOnFor : nullptr;
  // The count is read again after each entry: a refused send may end a connection and its entry.
  size_t i = 0;
  for (; i < players_.size(); ++i) {
    const NetworkPlayerEntry entry = players_[i];
    if (entry.address == exceptAddress || (entry.sendGroups & bit) == 0 || entry.disconnecting) continue;
    bool sent = entry.relayed ? CallRelayed(name, arguments, true, entry.address, timeStamp, origin)
                              : CallDirect(name, arguments, entry.address, timeStamp, origin);
    if (!sent) ReportError("the remote call %s to player %d could not be sent", name, entry.playerId);
  }
  return static_cast<int32_t>(i);
}

bool NetworkManager::SendToEntry(const char* name, const NetworkPlayerEntry& entry, const BitStream& arguments,
                                 int32_t group) {
  if (((entry.sendGroups >> (static_cast<uint32_t>(group) % 32)) & 1u) == 0) return false;
  const uint64_t now = peer_.GetTime();
  if (IsClient() && useRelay_) {
    LogVerbose("remote call %s to %s through the relay server", name, AddressText(entry.address).c_str());
    return CallRelayed(name, arguments, false, entry.address, &now);
  }
  if (!IsServer() || !entry.relayed) {
    bool sent = CallDirect(name, arguments, entry.address, &now);
    if (!sent) ReportError("the remote call %s could not be sent", name);
    return sent;
  }
  LogVerbose("remote call %s to relayed player %d", name, entry.playerId);
  return CallRelayed(name, arguments, true, entry.address, &now);
}

bool NetworkManager::SendToPlayer(const char* name, const BitStream& arguments, int32_t playerId,
                                  int32_t passedOnFor) {
  const NetworkPlayerEntry* entry = FindPlayer(playerId);
  if (entry == nullptr) {
    ReportError("the remote call %s names player %d, who is not in the session", name, playerId);
    return false;
  }
  const uint64_t now = peer_.GetTime();
  const int32_t* origin = IsServer() && passedOnFor > 0 ? &passedOnFor : nullptr;
  bool sent;
  if (entry->relayed) {
    LogVerbose("remote call %s to relayed player %d", name, playerId);
    sent = CallRelayed(name, arguments, true, entry->address, &now, origin);
  } else {
    sent = CallDirect(name, arguments, entry->address, &now, origin);
  }
  if (!sent) ReportError("the remote call %s to player %d could not be sent", name, playerId);
  return sent;
}

void NetworkManager::OnRemoteCallReceived(const char* name, int32_t mode, const SyncObjectId& target, int32_t group,
                                          const uint64_t* timeStamp, const SystemAddress& sender,
                                          const BitStream& arguments) {
  const int32_t audience = mode & kCallAudienceMask;
  LogVerbose("remote call %s for audience %d from %s", name, audience, AddressText(sender).c_str());
  if (!IsServer()) return;
  if (audience == kCallAudienceOthers || audience == kCallAudienceAll) {
    SendToAll(name, arguments, kPriorityHigh, sender, timeStamp, group);
  }
  if ((mode & kCallBuffered) != 0) BufferCall(name, GetPlayerIdByAddress(sender), target, group, arguments);
}

bool NetworkManager::BufferCall(const char* name, int32_t owner, const SyncObjectId& target, int32_t group,
                                const BitStream& arguments) {
  BitStream* copy = new (std::nothrow) BitStream();
  if (copy == nullptr) {
    ReportError("no memory to keep the remote call %s", name);
    return false;
  }
  copy->WriteBits(arguments.GetData(), arguments.GetNumberOfBitsUsed());
  BufferedRemoteCall call;
  call.name = name;
  call.target = target;
  call.owner = owner;
  call.group = group;
  call.arguments = copy;
  bufferedCalls_.push_back(std::move(call));
  LogInfo("remote call %s kept for later players", name);
  return true;
}

void NetworkManager::SendBufferedCalls(const NetworkPlayerEntry& entry) {
  const uint64_t now = peer_.GetTime();
  for (const BufferedRemoteCall& call : bufferedCalls_) {
    if (call.arguments == nullptr) continue;
    // A kept call of a player still names that player.
    const int32_t* origin = call.owner > 0 && call.owner != ownPlayerId_ ? &call.owner : nullptr;
    bool sent = entry.relayed ? CallRelayed(call.name.c_str(), *call.arguments, true, entry.address, &now, origin)
                              : CallDirect(call.name.c_str(), *call.arguments, entry.address, &now, origin);
    if (!sent) ReportError("the kept remote call %s could not be sent to player %d", call.name.c_str(), entry.playerId);
  }
}

void NetworkManager::FreeBufferedCalls() {
  for (BufferedRemoteCall& call : bufferedCalls_) delete call.arguments;
  bufferedCalls_.clear();
}

void NetworkManager::RemoveBufferedCalls(int32_t playerId, const SyncObjectId& target, uint32_t groupMask) {
  if (IsClient()) {
    scratchStream_.Reset();
    scratchStream_.WriteUInt8(kMsgRemoveCalls);
    scratchStream_.WriteInt32(playerId);
    if (!WriteSyncObjectId(target, &scratchStream_)) return;
    scratchStream_.WriteUInt32(groupMask);
    if (SendScratch(serverAddress_)) {
      LogInfo("asked the server to remove the kept calls of player %d", playerId);
    } else {
      ReportError("cannot ask the server to remove kept calls");
    }
    return;
  }
  int32_t removed = 0;
  for (size_t i = 0; i < bufferedCalls_.size();) {
    const BufferedRemoteCall& call = bufferedCalls_[i];
    bool matches = ((groupMask >> (static_cast<uint32_t>(call.group) % 32)) & 1u) != 0 &&
                   (target.IsZero() || call.target == target) && (playerId == -1 || call.owner == playerId);
    if (!matches) {
      ++i;
      continue;
    }
    LogInfo("removed the kept call %s for %s of player %d in group %d", call.name.c_str(), IdText(call.target).c_str(),
            call.owner, call.group);
    delete call.arguments;
    bufferedCalls_.erase(bufferedCalls_.begin() + static_cast<std::ptrdiff_t>(i));
    ++removed;
  }
  LogInfo("removed %d kept calls", removed);
}
