/*
 * Announces a host over UDP broadcast and takes in the announcements of others. A sender is
 * created with its own socket, given a packet by FillBroadcastPacket and then stepped until its
 * state word asks for a stop, so the packet has to be in place before the state says running. Both
 * directions share one credential layout: it is written into outgoing packets and, read back as
 * words, kept with the receiving host for comparison. An accepted announcement reaches the caller
 * as an event node that keeps the received packet alive.
 */
#include "network/transport/transport_broadcast.h"

#include <netinet/in.h>

#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "network/transport/transport_bytes.h"
#include "network/transport/transport_settings.h"
#include "network/transport/transport_wire.h"

BroadcastSender* CreateBroadcastSender() {
  BroadcastSender* sender = NewTagged<BroadcastSender>(kMemoryTagTransport);
  if (sender == nullptr) {
    ENGINE_ERROR("Transport: no memory for the broadcast sender");
    return nullptr;
  }
  sender->socket = NewTagged<UdpSocket>(kMemoryTagTransport);
  // The socket object can exist without a usable handle, so both are checked.
  // DestroyBroadcastSender skips members that are still null, which lets it free a half-made
  // sender.
  if (sender->socket == nullptr || sender->socket->handle < 0 || !EnableSocketBroadcast(sender->socket->handle)) {
    ENGINE_ERROR("Transport: the broadcast socket could not be made");
    DestroyBroadcastSender(sender);
    return nullptr;
  }
  return sender;
}

void DestroyBroadcastSender(BroadcastSender* sender) {
  if (sender == nullptr) return;
  if (sender->socket != nullptr) DeleteTagged(sender->socket, kMemoryTagTransport);
  if (sender->packet != nullptr) FreeTagged(sender->packet, kMemoryTagTransport);
  DeleteTagged(sender, kMemoryTagTransport);
}

namespace {

// The key fills the first 4 bytes of the 36-byte block and the rest of the block stays zero;
// version and subversion follow at 36 and 40. Clearing first matters because the receiver compares
// the zero bytes too.
void StoreCredentialBytes(uint8_t* out, uint32_t key, uint32_t version, uint32_t subversion) {
  std::memset(out, 0, kBroadcastCredentialWords * 4);
  StoreBigEndian32(out, key);
  StoreBigEndian32(out + 36, version);
  StoreBigEndian32(out + 40, subversion);
}

}  // namespace

// A null payload gives a packet of the header alone, 49 bytes. A payload of 11 bytes gives 60.
bool FillBroadcastPacket(BroadcastSender* sender, uint16_t announcedPort, uint32_t key, uint32_t version,
                         uint32_t subversion, const void* payload, uint32_t length) {
  if (payload == nullptr) length = 0;
  const uint32_t total = length + kBroadcastHeaderLength;
  uint8_t* packet = static_cast<uint8_t*>(AllocateAligned(total, kMemoryTagTransport, 16, __FILE__, __LINE__));
  if (packet == nullptr) {
    ENGINE_ERROR("Transport: no memory for a broadcast packet of %u bytes", total);
    return false;
  }
  // Connection id 0 marks a system packet, which makes DispatchTransportPacket look at the type in
  // byte 2.
  StoreBigEndian16(packet, 0);
  packet[2] = kPacketBroadcast;
  StoreBigEndian16(packet + 3, announcedPort);
  StoreCredentialBytes(packet + kBroadcastCredentialOffset, key, version, subversion);
  if (length != 0) std::memcpy(packet + kBroadcastHeaderLength, payload, length);
  // The old packet goes only after the new one is complete, so a failed allocation leaves the
  // sender with its earlier announcement.
  if (sender->packet != nullptr) FreeTagged(sender->packet, kMemoryTagTransport);
  sender->packet = packet;
  sender->packetLength = static_cast<uint16_t>(total);
  return true;
}

void SetBroadcastCredentials(BroadcastCredentials* credentials, uint32_t key, uint32_t version, uint32_t subversion) {
  uint8_t bytes[kBroadcastCredentialWords * 4];
  StoreCredentialBytes(bytes, key, version, subversion);
  for (uint32_t i = 0; i < kBroadcastCredentialWords; ++i) {
    credentials->words[i].store(LoadBigEndian32(bytes + 4 * i), std::memory_order_relaxed);
  }
}

void StepBroadcastSender(BroadcastSender* sender, const uint32_t* addresses, uint32_t count, uint32_t now) {
  if (sender == nullptr || count == 0) return;
  const uint32_t state = sender->state.load(std::memory_order_acquire);
  // The worker itself confirms the stop, so a caller that reads kBroadcastStopped knows that no
  // step is still using the packet or the socket.
  if (state == kBroadcastStopRequested) {
    sender->state.store(kBroadcastStopped, std::memory_order_release);
    return;
  }
  if (state != kBroadcastRunning) return;
  // A plain comparison, as the interval is measured from the last send.
  if (now < sender->lastSendTime + sender->interval) return;
  for (uint32_t i = 0; i < count; ++i) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = sender->destinationPort;
    target.sin_addr.s_addr = addresses[i];
    // A failed address does not end the round, and lastSendTime moves on regardless, so that
    // address waits a full interval for its next try.
    if (sender->socket->SendTo(sender->packet, sender->packetLength, &target, sizeof(target)) < 0) {
      LogFormatted("Transport: a broadcast to %s could not be sent: %s\n", AddressToText(&target, sizeof(target)).CStr(),
                   FormatSocketError(GetSocketError()));
    }
  }
  sender->lastSendTime = now;
}

void ReceiveBroadcastPacket(HostEndpoint* endpoint, PacketBuffer* packet) {
  const uint8_t* bytes = packet->Bytes();
  const uint32_t length = packet->length;
  if (length <= kBroadcastHeaderLength - 1) return;
  TransportHost* host = endpoint->host;
  for (uint32_t i = 0; i < kBroadcastCredentialWords; ++i) {
    if (LoadBigEndian32(bytes + kBroadcastCredentialOffset + 4 * i) !=
        host->broadcastCredentials.words[i].load(std::memory_order_relaxed)) {
      LogFormatted("Transport: a broadcast from %s with other credentials is dropped\n",
                   AddressToText(packet->address, packet->addressLength).CStr());
      return;
    }
  }
  // The sender's address, with the port of the host it announces.
  const uint16_t announcedPort = LoadBigEndian16(bytes + 3);
  sa_family_t family = 0;
  // The address is copied out and back with memcpy because the packet keeps it as plain bytes,
  // with no promise of a sockaddr's alignment.
  std::memcpy(&family, packet->address, sizeof(family));
  if (family == AF_INET) {
    sockaddr_in address;
    std::memcpy(&address, packet->address, sizeof(address));
    address.sin_port = htons(announcedPort);
    std::memcpy(packet->address, &address, sizeof(address));
  } else if (family == AF_INET6) {
    sockaddr_in6 address;
    std::memcpy(&address, packet->address, sizeof(address));
    address.sin6_port = htons(announcedPort);
    std::memcpy(packet->address, &address, sizeof(address));
  }
  void* block = host->eventNodes->TakeNode();
  if (block == nullptr) {
    LogFormatted("Transport: no event node for a broadcast; it is dropped\n");
    return;
  }
  MessageNode* node = new (block) MessageNode;
  node->hostTag = host->hostTag;
  node->connectionId = 0;
  node->channel = kTransportEventChannel;
  node->event = kTransportEventBroadcastReceived;
  node->buffer = packet;
  // The node points into the packet instead of copying: a datagram of 60 bytes yields 11 bytes of
  // data starting at byte 49.
  node->data = packet->Bytes() + kBroadcastHeaderLength;
  node->length = static_cast<uint16_t>(length - kBroadcastHeaderLength);
  // The node's own reference. ReceiveOnHost drops the reading reference right after dispatch,
  // which would otherwise free the data before the caller sees it.
  packet->referenceCount.fetch_add(1, std::memory_order_relaxed);
  if (!host->eventNodes->PushEvent(node)) {
    ReleaseBuffer(&endpoint->pools->receive, packet);
    node->buffer = nullptr;
    host->eventNodes->allocator.Deallocate(node);
    LogFormatted("Transport: a broadcast could not be queued\n");
  }
}
