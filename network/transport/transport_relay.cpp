/*
 * Drives relay records through their states from two threads. A caller-side function fills a
 * record and stores its state last; the worker then sends the request, reads the reply and moves
 * the state on. The worker takes the host's record from connecting to connected or disconnected,
 * and PollRelayHostEvent turns these into established or none as it reports them. A connection's
 * record goes from connecting straight to established on the relay's reply, and from then on its
 * datagrams carry the prefix. Identifiers and addresses are written before the state that
 * announces them, and that order must be kept.
 */
#include "network/transport/transport_relay.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cstring>

#include "foundation/reporting/report.h"
#include "network/transport/transport_bytes.h"
#include "network/transport/transport_messages.h"
#include "network/transport/transport_timing.h"

namespace {

// The acquire pairs with the state stores that follow the field writes: a thread that sees the new
// state also sees the identifiers and address written before it.
uint32_t LoadRelayState(const RelayState& relay) { return relay.state.load(std::memory_order_acquire); }

// The worker moves the state only from the value it saw, so a caller's disconnect in between stays.
void MoveRelayState(RelayState& relay, uint32_t from, uint32_t to) {
  relay.state.compare_exchange_strong(from, to, std::memory_order_seq_cst);
}

void StoreIdentifiers(RelayState* relay, uint64_t firstId, uint64_t secondId, uint16_t nodeNumber) {
  relay->firstIdLow = static_cast<uint32_t>(firstId);
  relay->firstIdHigh = static_cast<uint32_t>(firstId >> 32);
  relay->secondIdLow = static_cast<uint32_t>(secondId);
  relay->secondIdHigh = static_cast<uint32_t>(secondId >> 32);
  relay->nodeNumber = nodeNumber;
}

// Does nothing without a socket. A send that would block is dropped quietly; requests and
// keep-alives go out again after their interval, since StepHostRelay has already set lastSendTime.
void SendToRelay(HostEndpoint* endpoint, const RelayState& relay, const uint8_t* bytes, uint32_t length) {
  if (endpoint->socket == nullptr) return;
  if (endpoint->socket->SendTo(bytes, length, relay.address, relay.addressLength) < 0 &&
      !(GetSocketError() == EAGAIN || GetSocketError() == EWOULDBLOCK)) {
    LogFormatted("Transport: sending to the relay %s failed: %s\n",
                 AddressToText(relay.address, relay.addressLength).CStr(), FormatSocketError(GetSocketError()));
  }
}

// The host's keep-alive and its disconnect share this 5-byte form and differ only in the type
// byte: two zero bytes, the type, then the id the relay gave the host.
void SendHostIdPacket(HostEndpoint* endpoint, const RelayState& relay, uint8_t type) {
  uint8_t bytes[kRelayKeepAliveLength];
  StoreBigEndian16(bytes, 0);
  bytes[2] = type;
  StoreBigEndian16(bytes + 3, relay.relayHostId);
  SendToRelay(endpoint, relay, bytes, sizeof(bytes));
}

// Acts only while the host is connecting, so a repeated or late reply changes nothing. Byte 3
// holds the error code; the reply is accepted only when it is zero and the two ids at bytes 6 and
// 8 agree.
void HandleHostReply(HostEndpoint* endpoint, const uint8_t* bytes) {
  RelayState& relay = endpoint->host->relay;
  if (LoadRelayState(relay) != kRelayConnecting) return;
  const uint8_t code = bytes[3];
  const uint16_t idA = LoadBigEndian16(bytes + 6);
  const uint16_t idB = LoadBigEndian16(bytes + 8);
  if (code != 0) {
    LogFormatted("Transport: the relay refused the host with error %u\n", static_cast<unsigned>(code));
    MoveRelayState(relay, kRelayConnecting, kRelayDisconnected);
  } else if (idA == idB) {
    // Stored before the move, and kept even if a caller's disconnect makes the move fail:
    // StepHostRelay then still has an id with which to tell the relay that the host leaves.
    relay.relayHostId = idA;
    MoveRelayState(relay, kRelayConnecting, kRelayConnected);
  } else {
    LogFormatted("Transport: the relay answered the host with ids %u and %u\n", static_cast<unsigned>(idA),
                 static_cast<unsigned>(idB));
    MoveRelayState(relay, kRelayConnecting, kRelayDisconnected);
  }
}

void HandleConnectionReply(HostEndpoint* endpoint, const uint8_t* bytes, uint16_t connectionId) {
  TransportHost* host = endpoint->host;
  // The id comes from the datagram and indexes the connection array below, so it must be checked
  // first. With 64 connections, 63 is the last id that passes.
  if (connectionId >= host->layout.connectionCount) {
    LogFormatted("Transport: a relay reply for connection %u of %u is dropped\n", static_cast<unsigned>(connectionId),
                 static_cast<unsigned>(host->layout.connectionCount));
    return;
  }
  TransportConnection& connection = host->connections[connectionId];
  // The slot's state is checked before the relay record, so a reply that arrives after the
  // connection was closed or has finished connecting cannot alter it.
  const uint32_t slotState = connection.slot->state.load(std::memory_order_acquire);
  if (slotState != kConnectionConnecting) {
    LogFormatted("Transport: a relay reply for connection %u, which is not connecting, is dropped\n",
                 static_cast<unsigned>(connectionId));
    return;
  }
  const uint8_t code = bytes[3];
  if (code != 0) {
    LogFormatted("Transport: the relay refused connection %u with error %u\n", static_cast<unsigned>(connectionId),
                 static_cast<unsigned>(code));
    CloseTransportConnection(endpoint, connection, kTransportInvalidOperation);
    return;
  }
  RelayState& relay = connection.relay;
  const uint32_t state = LoadRelayState(relay);
  if (state == kRelayConnecting) {
    relay.firstRelayId = LoadBigEndian16(bytes + 8);
    // Zero means that ConnectToRelayPeer was given no relay slot, so the reply supplies it; a slot
    // chosen by the caller is kept.
    if (relay.secondRelayId == 0) relay.secondRelayId = LoadBigEndian16(bytes + 6);
    // The handshake's attempts start now; the next connect timer sends the relayed request.
    connection.connectAttemptsLeft = connection.settings->settings.maxConnectAttempts;
    // Stored after both relay ids, because IsRelayed lets SendConnectionDatagram use them as soon
    // as it sees this state. A second reply then finds the record established and is ignored
    // without a log line.
    relay.state.store(kRelayEstablished, std::memory_order_seq_cst);
  } else if (state != kRelayEstablished) {
    LogFormatted("Transport: a relay reply for connection %u in relay state %u is dropped\n",
                 static_cast<unsigned>(connectionId), state);
  }
}

// The 11 bytes are two leading bytes, the type and the 64-bit first identifier, low half first.
// The identifier must match the one the host registered with, or the disconnect is ignored.
void HandleServerDisconnect(HostEndpoint* endpoint, const uint8_t* bytes, uint32_t length) {
  if (length != kRelayDisconnectReceivedLength) {
    LogFormatted("Transport: a relay disconnect of %u bytes is dropped\n", length);
    return;
  }
  RelayState& relay = endpoint->host->relay;
  const uint32_t state = LoadRelayState(relay);
  if (state != kRelayConnected && state != kRelayEstablished) {
    LogFormatted("Transport: a relay disconnect in relay state %u is dropped\n", state);
    return;
  }
  if (LoadLittleEndian32(bytes + 3) != relay.firstIdLow || LoadLittleEndian32(bytes + 7) != relay.firstIdHigh) {
    LogFormatted("Transport: a relay disconnect for another identifier is dropped\n");
    return;
  }
  MoveRelayState(relay, state, kRelayDisconnected);
}

}  // namespace

// The state is stored last, so a thread that sees kRelayNone through an acquire load also sees the
// cleared fields.
void ResetRelayState(RelayState* relay) {
  relay->firstIdLow = relay->firstIdHigh = relay->secondIdLow = relay->secondIdHigh = 0;
  relay->nodeNumber = 0;
  relay->attemptsLeft = 0;
  relay->relayHostId = relay->firstRelayId = relay->secondRelayId = 0;
  relay->lastSendTime = 0;
  std::memset(relay->address, 0, sizeof(relay->address));
  relay->addressLength = 0;
  relay->state.store(kRelayNone, std::memory_order_seq_cst);
}

// The zero test comes first so that the count cannot wrap. Starting from 3, two calls return true
// and the third returns false: the host sends two requests and gives up when the next one would be
// due.
bool SpendRelayAttempt(RelayState* relay) { return relay->attemptsLeft != 0 && --relay->attemptsLeft != 0; }

// True only once the relay has answered. Until then SendConnectionDatagram sends without a prefix,
// even for a connection opened through a relay.
bool IsRelayed(const TransportConnection& connection) {
  return connection.relay.state.load(std::memory_order_acquire) == kRelayEstablished;
}

bool ConnectHostToRelay(TransportHost* host, const char* address, uint16_t port, uint64_t firstId, uint64_t secondId,
                        uint16_t nodeNumber, TransportError* error) {
  RelayState& relay = host->relay;
  const uint32_t state = LoadRelayState(relay);
  // A relay that has ended must first be reported by PollRelayHostEvent, which returns the state
  // to none; only then can the host connect again.
  if (state != kRelayNone) {
    ENGINE_WARNING("Transport: the host is in relay state %u and cannot connect to a relay", state);
    *error = kTransportOutOfResources;
    return false;
  }
  ResetRelayState(&relay);
  relay.attemptsLeft = host->layout.defaultSettings.settings.maxConnectAttempts;
  const int32_t length = ResolveNumericAddress(address != nullptr ? address : "", port, relay.address,
                                               sizeof(relay.address), host->endpoint.socket->addressFamily);
  // The state is still kRelayNone here, so the caller may try again with another address.
  if (length < 0) {
    ENGINE_ERROR("Transport: the relay '%s' port %u cannot be reached", address != nullptr ? address : "",
                 static_cast<unsigned>(port));
    *error = kTransportInvalidOperation;
    return false;
  }
  relay.addressLength = static_cast<uint32_t>(length);
  StoreIdentifiers(&relay, firstId, secondId, nodeNumber);
  // The first request leaves at the next update.
  relay.lastSendTime = TransportTimeMs() - host->layout.defaultSettings.settings.relayConnectInterval - 1;
  // Publishes the record to the worker, whose StepHostRelay ignores the host while the state is
  // none. Fields written after this store could be missed by the first request.
  relay.state.store(kRelayConnecting, std::memory_order_seq_cst);
  *error = kTransportOk;
  return true;
}

// Each exchange takes the state it reports, so a transition is returned once. The move to
// established only records that the caller has been told; the worker sends keep-alives in both
// states.
TransportEvent PollRelayHostEvent(TransportHost* host, TransportError* error) {
  *error = kTransportOk;
  uint32_t expected = kRelayConnected;
  if (host->relay.state.compare_exchange_strong(expected, kRelayEstablished, std::memory_order_seq_cst)) {
    return kTransportEventConnected;
  }
  // The failed exchange above has overwritten expected with the state it found, so it must be set
  // again.
  expected = kRelayDisconnected;
  if (host->relay.state.compare_exchange_strong(expected, kRelayNone, std::memory_order_seq_cst)) {
    return kTransportEventDisconnected;
  }
  return kTransportEventNothing;
}

// Only leaves a request in the state. StepHostRelay sends the disconnect and moves to
// disconnected, and PollRelayHostEvent then reports the end.
bool DisconnectHostFromRelay(TransportHost* host, TransportError* error) {
  const uint32_t state = host->relay.state.exchange(kRelayDisconnectRequested, std::memory_order_seq_cst);
  if (state != kRelayEstablished) {
    ENGINE_WARNING("Transport: disconnecting from the relay in relay state %u", state);
    *error = kTransportInvalidOperation;
    return false;
  }
  *error = kTransportOk;
  return true;
}

// Sends nothing itself. Returns the connection's id, or 0 on failure; 0 can serve for that because
// relay packets use it for the host.
uint16_t ConnectToRelayPeer(TransportHost* host, const char* address, uint16_t port, uint16_t specialId,
                            uint16_t relaySlotId, uint64_t firstId, uint64_t secondId, uint16_t nodeNumber,
                            uint32_t bytesPerSecond, double burstFactor, TransportError* error) {
  const uint16_t id = AllocateConnection(host, specialId);
  if (id == 0) {
    ENGINE_WARNING("Transport: no free connection to connect through the relay %s", address != nullptr ? address : "");
    *error = kTransportOutOfResources;
    return 0;
  }
  TransportConnection& connection = host->connections[id];
  RelayState& relay = connection.relay;
  ResetRelayState(&relay);
  relay.attemptsLeft = connection.settings->settings.maxConnectAttempts;
  // The relay's address becomes the peer address, so the connection's datagrams, prefixed or not,
  // all go to the relay.
  const int32_t length = ResolveNumericAddress(address != nullptr ? address : "", port, connection.peerAddress,
                                               kSocketAddressBytes, host->endpoint.socket->addressFamily);
  if (length < 0) {
    // Gives back the slot taken by AllocateConnection; returning without this would leave it
    // unusable.
    host->slots[id].state.store(kConnectionFree, std::memory_order_seq_cst);
    ENGINE_ERROR("Transport: the relay '%s' port %u cannot be reached", address != nullptr ? address : "",
                 static_cast<unsigned>(port));
    *error = kTransportInvalidOperation;
    return 0;
  }
  connection.peerAddressLength = static_cast<uint32_t>(length);
  std::memcpy(relay.address, connection.peerAddress, static_cast<size_t>(length));
  relay.addressLength = static_cast<uint32_t>(length);
  SetBandwidth(connection, TransportTimeMs(), bytesPerSecond, burstFactor);
  relay.secondRelayId = relaySlotId;
  StoreIdentifiers(&relay, firstId, secondId, nodeNumber);
  // The relay state comes before the slot's state: a worker that sees the slot connecting must
  // also find the relay record connecting, or HandleConnectionReply would drop the reply.
  relay.state.store(kRelayConnecting, std::memory_order_seq_cst);
  host->slots[id].disconnectReason.store(0, std::memory_order_relaxed);
  host->slots[id].state.store(kConnectionConnecting, std::memory_order_seq_cst);
  *error = kTransportOk;
  return id;
}

// The low half of each identifier precedes the high half, which makes eight little-endian bytes:
// 0x1122334455667788 leaves as 88 77 66 55 44 33 22 11. The connection id at byte 25 is what
// HandleRelayPacket expects back at byte 4 of the reply.
void SendRelayRequest(HostEndpoint* endpoint, const RelayState& relay, uint16_t connectionId) {
  uint8_t bytes[kRelayRequestLength];
  StoreBigEndian16(bytes, 0);
  bytes[2] = kPacketRelayFirst;
  StoreLittleEndian32(bytes + 3, kRelayProtocolWord);
  StoreLittleEndian32(bytes + 7, relay.firstIdLow);
  StoreLittleEndian32(bytes + 11, relay.firstIdHigh);
  StoreLittleEndian32(bytes + 15, relay.secondIdLow);
  StoreLittleEndian32(bytes + 19, relay.secondIdHigh);
  StoreBigEndian16(bytes + 23, relay.nodeNumber);
  StoreBigEndian16(bytes + 25, connectionId);
  SendToRelay(endpoint, relay, bytes, sizeof(bytes));
}

void StepHostRelay(HostEndpoint* endpoint, uint32_t now) {
  RelayState& relay = endpoint->host->relay;
  const ConnectionSettings& settings = endpoint->layout->defaultSettings.settings;
  const uint32_t state = LoadRelayState(relay);
  if (state == kRelayConnecting) {
    // ConnectHostToRelay sets lastSendTime one past the interval. At time 10000 with an interval
    // of 500 it is 9499, so the due time is 9999 and the first step sends at once.
    if (!IsAfter(now, relay.lastSendTime + settings.relayConnectInterval)) return;
    if (!SpendRelayAttempt(&relay)) {
      ENGINE_WARNING("Transport: no answer from the relay %s after %u attempts",
                     AddressToText(relay.address, relay.addressLength).CStr(),
                     static_cast<unsigned>(settings.maxConnectAttempts));
      MoveRelayState(relay, kRelayConnecting, kRelayDisconnected);
      return;
    }
    relay.lastSendTime = now;
    SendRelayRequest(endpoint, relay, 0);
  } else if (state == kRelayConnected || state == kRelayEstablished) {
    // lastSendTime still holds the time of the last request at first, so the first keep-alive is
    // due one keep-alive interval after that request.
    if (!IsAfter(now, relay.lastSendTime + settings.relayKeepAliveInterval)) return;
    relay.lastSendTime = now;
    SendHostIdPacket(endpoint, relay, kPacketRelayThird);
  } else if (state == kRelayDisconnectRequested) {
    // The id is zero when the relay never accepted the host, and then there is nothing to end
    // there. The packet is sent once, as the state moves on whether or not the send succeeded.
    if (relay.relayHostId != 0) SendHostIdPacket(endpoint, relay, kPacketRelaySecond);
    relay.relayHostId = 0;
    MoveRelayState(relay, kRelayDisconnectRequested, kRelayDisconnected);
  }
}

// Reads the type byte before any length check, so the caller must ensure the minimum length. Any
// type other than the disconnect is taken as a reply, whose exact length is checked before its
// fields are read.
void HandleRelayPacket(HostEndpoint* endpoint, PacketBuffer* packet) {
  const uint8_t* bytes = packet->Bytes();
  const uint32_t length = packet->length;
  if (bytes[2] == kPacketRelaySecond) {
    HandleServerDisconnect(endpoint, bytes, length);
    return;
  }
  if (length != kRelayReplyLength) {
    LogFormatted("Transport: a relay reply of %u bytes is dropped\n", length);
    return;
  }
  const uint16_t connectionId = LoadBigEndian16(bytes + 4);
  if (connectionId == 0) {
    HandleHostReply(endpoint, bytes);
  } else {
    HandleConnectionReply(endpoint, bytes, connectionId);
  }
}

// The result counts the prefix: a packet of 100 bytes returns 104. It is -1 on a failed send or
// without a socket.
int32_t SendPrefixedDatagram(HostEndpoint* endpoint, uint16_t firstRelayId, uint16_t secondRelayId,
                             const uint8_t* bytes, uint32_t length, const void* address, uint32_t addressLength) {
  if (endpoint->socket == nullptr) return -1;
  uint8_t prefix[kRelayPrefixLength];
  StoreBigEndian16(prefix, firstRelayId);
  StoreBigEndian16(prefix + 2, secondRelayId);
  // The prefix and the packet go out as one datagram without copying the packet.
  iovec parts[2] = {{prefix, sizeof(prefix)}, {const_cast<uint8_t*>(bytes), length}};
  msghdr message{};
  message.msg_name = const_cast<void*>(address);
  message.msg_namelen = addressLength;
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  const ssize_t sent = sendmsg(endpoint->socket->handle, &message, MSG_NOSIGNAL);
  return sent < 0 ? -1 : static_cast<int32_t>(sent);
}

// The relay state is read for each datagram, so the prefix starts with the first one sent after
// the relay's reply has been handled.
int32_t SendConnectionDatagram(HostEndpoint* endpoint, TransportConnection& connection, const uint8_t* bytes,
                               uint32_t length) {
  if (endpoint->socket == nullptr) return -1;
  if (!IsRelayed(connection)) {
    return endpoint->socket->SendTo(bytes, length, connection.peerAddress, connection.peerAddressLength);
  }
  return SendPrefixedDatagram(endpoint, connection.relay.firstRelayId, connection.relay.secondRelayId, bytes, length,
                              connection.peerAddress, connection.peerAddressLength);
}
