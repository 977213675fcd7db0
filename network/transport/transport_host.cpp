/*
 * Runs the connections of one host: handshake, keep-alive pings, time-outs, disconnects and the
 * routing of received datagrams. ReceiveOnHost reads and dispatches datagrams; data is handled at
 * once, while connect requests, disconnect notices and pings wait in lists until the reading ends.
 * UpdateHost drives the relay, the timing wheel and a scan that sends for the connections.
 * Caller-side functions such as Connect and Disconnect change a slot's atomic state and nudge the
 * worker, which does the network part. A slot goes from free through reserved to connecting or
 * accepted, then connected, and ends as closed.
 */
#include "network/transport/transport_host.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "network/transport/transport_broadcast.h"
#include "network/transport/transport_bytes.h"
#include "network/transport/transport_messages.h"
#include "network/transport/transport_relay.h"

namespace {

// A disconnecting slot counts as closed here, so late pings and notices cannot act on it while its
// own notice waits for ScanHostConnections.
bool IsClosedState(uint32_t state) {
  return state == kConnectionFree || state == kConnectionDisconnecting || state == kConnectionClosed;
}

// An odd number stays odd when cut to 16 bits, so the id is not 0, the value that stands for a
// peer incarnation not known yet.
uint16_t DrawIncarnationId() { return static_cast<uint16_t>(NextRandomOdd()); }

ConnectionSlot& ConnectionSlotOf(HostEndpoint* endpoint, uint16_t id) { return endpoint->host->slots[id]; }
TransportConnection& ConnectionOf(HostEndpoint* endpoint, uint16_t id) { return endpoint->host->connections[id]; }

uint32_t LoadState(const ConnectionSlot& slot) { return slot.state.load(std::memory_order_acquire); }
// The store also publishes what was written before it: a thread that sees the new state through
// LoadState sees those fields too. StartConnecting relies on this for the peer address.
void StoreState(ConnectionSlot& slot, uint32_t state) { slot.state.store(state, std::memory_order_seq_cst); }

// For receivers without a connection of their own, such as a peer whose request is refused.
// Nothing is retried; a lost system message is made up for by the peer's own repeats or time-outs.
void SendRawDatagram(HostEndpoint* endpoint, const uint8_t* bytes, uint32_t length, const void* address,
             uint32_t addressLength) {
  if (endpoint->socket == nullptr) return;
  PacketBuffer* packet = endpoint->pools->outgoing.TakeBuffer(length);
  if (packet == nullptr) {
    LogFormatted("Transport: no packet for a system message; it is dropped\n");
    return;
  }
  std::memcpy(packet->Bytes(), bytes, length);
  packet->length = static_cast<uint16_t>(length);
  // EAGAIN and EWOULDBLOCK mean a full socket buffer. The datagram is then lost without a log
  // line, like any other UDP loss.
  if (endpoint->socket->SendTo(packet->Bytes(), length, address, addressLength) < 0 &&
      !(GetSocketError() == EAGAIN || GetSocketError() == EWOULDBLOCK)) {
    LogFormatted("Transport: sending to %s failed: %s\n", AddressToText(address, addressLength).CStr(),
                 FormatSocketError(GetSocketError()));
  }
  ReleaseBuffer(&endpoint->pools->outgoing, packet);
}

void SendToPeer(HostEndpoint* endpoint, TransportConnection& connection, const uint8_t* bytes, uint32_t length) {
  // Counted before the send, so datagrams that the socket refuses are part of the interval's count
  // as well.
  ++connection.packetsSentInInterval;
  if (SendConnectionDatagram(endpoint, connection, bytes, length) < 0 &&
      !(GetSocketError() == EAGAIN || GetSocketError() == EWOULDBLOCK)) {
    LogFormatted("Transport: sending to %s failed: %s\n",
                 AddressToText(connection.peerAddress, connection.peerAddressLength).CStr(),
                 FormatSocketError(GetSocketError()));
  }
}

void QueueEvent(HostEndpoint* endpoint, uint16_t connectionId, uint8_t event) {
  // Connection events are not held back by the event limit: losing one would strand the slot.
  void* block = endpoint->host->eventNodes->TakeNode();
  if (block != nullptr) {
    MessageNode* node = new (block) MessageNode;
    node->hostTag = endpoint->host->hostTag;
    node->event = event;
    node->channel = kTransportEventChannel;
    node->connectionId = connectionId;
    if (endpoint->host->eventNodes->PushEvent(node)) return;
    // A node that was not queued still belongs to this function and has to go back to its pool.
    endpoint->host->eventNodes->allocator.Deallocate(node);
  }
  ENGINE_ERROR("Transport: the event of connection %u could not be queued", static_cast<unsigned>(connectionId));
}

// Brings a connection to its unused condition, both when the host is created and when a connection
// closes. The peer address is left alone, as Connect and ProcessConnectRequest write it anew.
void ResetConnection(TransportConnection& connection) {
  connection.remoteConnectionId = 0;
  connection.peerIncarnationId = 0;
  // A new incarnation for each use of the slot: packets still under way for the previous use carry
  // the old id and are told apart by it.
  connection.incarnationId = DrawIncarnationId();
  connection.outgoingPacketCounter = static_cast<uint16_t>(NextRandom());
  connection.windowStarted = 0;
  connection.receivedWindow = 0;
  connection.lostPackets = 0;
  connection.connectAttemptsLeft = 0;
  // RunPingTimer spends these at the fast interval before it falls back to pingInterval, so a new
  // connection gets round-trip samples quickly.
  connection.fastPingsLeft = 32;
  connection.lastPeerPingTime = 0;
  connection.lastPeerPingArrival = 0;
  connection.peerPingSeen = 0;
  connection.smoothedRoundTrip = 0;
  connection.packetsSentInInterval = 0;
  connection.packetsReceivedInInterval = 0;
  connection.lastIntervalSent = 0;
  connection.lastIntervalReceived = 0;
  connection.overflowPercent = 0;
  connection.lossPercent = 0;
  ResetRelayState(&connection.relay);
  ResetConnectionMessages(connection, TransportTimeMs());
}

// Reason kKeepReason leaves the stored reason as it is.
constexpr int kKeepReason = -1;

// The order matters. The timer leaves the wheel and the messages are released while their fields
// are still valid, then the fields are reset, then the state is published, and the event comes
// last so that a caller who takes it finds the slot closed. The slot is not free yet:
// AllocateConnection passes over closed slots, so it is not reused while its disconnect event is
// pending.
void CloseConnection(HostEndpoint* endpoint, TransportConnection& connection, int reason) {
  ConnectionSlot& slot = *connection.slot;
  if (reason != kKeepReason) slot.disconnectReason.store(static_cast<uint8_t>(reason), std::memory_order_relaxed);
  Unschedule(&endpoint->wheel, &connection.timer);
  ReleaseConnectionMessages(endpoint, connection);
  ResetConnection(connection);
  StoreState(slot, kConnectionClosed);
  QueueEvent(endpoint, connection.connectionId, kTransportEventDisconnected);
}

// The received-packet window with its loss bookkeeping: false for a duplicate.
bool AcceptPacketId(TransportConnection& connection, uint16_t packetId, bool data) {
  // The window answers with the number of ids newly found missing, or a negative value for a
  // repeat. A result of 2 adds 2 to the lost packets and 3 to the expected ones, the third being
  // the packet itself.
  const int32_t loss = AcceptPacketWindow(connection, packetId);
  if (loss < 0) return false;
  connection.lostPackets += static_cast<uint32_t>(loss);
  connection.expectedPackets += static_cast<uint32_t>(loss) + 1;
  if (data) connection.lostPacketsTotal += static_cast<uint32_t>(loss);
  return true;
}

// The first packet that completes the handshake becomes the start of the window, so the ids before
// it, used up by handshake packets, are not counted as lost.
void RestartWindow(TransportConnection& connection, uint16_t packetId) {
  connection.windowStarted = 1;
  connection.newestPacketId = packetId;
  connection.receivedWindow = 1;
}

// Pings carry the round-trip echo, the flow percentages and the handshake itself: the first one a
// connecting or accepting side receives completes its connection.
void SendPing(HostEndpoint* endpoint, TransportConnection& connection, uint32_t now) {
  uint8_t bytes[kPingLength];
  PingFields fields{};
  fields.ids = {++connection.outgoingPacketCounter, connection.incarnationId, connection.connectionId,
                connection.remoteConnectionId};
  // Run before the percentages are copied into the packet below.
  FillPingFlow(connection);
  fields.sendTime = now;
  fields.echoTime = connection.lastPeerPingTime;
  // How long the peer's ping lay here before this answer, so that the peer can take it off its
  // round trip. A ping that arrived at 1000 and is answered at 1040 gives 40; before the first
  // ping there is nothing to echo and the value is 0.
  fields.holdTime = connection.peerPingSeen != 0 ? now - connection.lastPeerPingArrival : 0;
  fields.overflowPercent = connection.overflowPercent;
  fields.lossPercent = connection.lossPercent;
  fields.echoIncarnationId = connection.peerIncarnationId;
  // The counts of the finished interval are kept and the counters cleared before the send, so this
  // ping is already counted in the new interval.
  connection.lastIntervalSent = connection.packetsSentInInterval;
  connection.lastIntervalReceived = connection.packetsReceivedInInterval;
  connection.packetsSentInInterval = 0;
  connection.packetsReceivedInInterval = 0;
  WritePing(bytes, fields);
  SendToPeer(endpoint, connection, bytes, sizeof(bytes));
}

void SendDisconnectNotice(HostEndpoint* endpoint, TransportConnection& connection, uint8_t reason) {
  uint8_t bytes[kDisconnectNoticeLength];
  DisconnectNoticeFields fields{};
  // Packet id 0 without touching the counter: the receiver does not run notices through its
  // received-packet window.
  fields.ids = {0, connection.incarnationId, connection.connectionId, connection.remoteConnectionId};
  fields.protocolWord = kTransportProtocolWord;
  fields.reason = reason;
  WriteDisconnectNotice(bytes, fields);
  SendToPeer(endpoint, connection, bytes, sizeof(bytes));
}

// The window is set up before the state says connected, because from then on packets are judged
// against it. The event follows the state for the same reason as in CloseConnection.
void BecomeConnected(HostEndpoint* endpoint, TransportConnection& connection, uint16_t packetId) {
  RestartWindow(connection, packetId);
  StoreState(*connection.slot, kConnectionConnected);
  QueueEvent(endpoint, connection.connectionId, kTransportEventConnected);
}

// While the connection waits for its relay slot, the relay is asked again instead.
void SendRelaySlotRequest(HostEndpoint* endpoint, TransportConnection& connection, uint32_t now) {
  const ConnectionSettings& settings = connection.settings->settings;
  RelayState& relay = connection.relay;
  // The relay has its own attempt count, apart from connectAttemptsLeft, so a slow relay does not
  // use up the attempts meant for the peer.
  if (!SpendRelayAttempt(&relay)) {
    LogFormatted("Transport: no answer from the relay %s after %u attempts\n",
                 AddressToText(relay.address, relay.addressLength).CStr(),
                 static_cast<unsigned>(settings.maxConnectAttempts));
    CloseConnection(endpoint, connection, kTransportTimedOut);
    return;
  }
  // Time spent waiting for the relay is not held against the peer as silence.
  connection.lastReceiveTime = now;
  SendRelayRequest(endpoint, relay, connection.connectionId);
  // The same timer list as for connect requests. When it fires, SendConnectRequest looks at the
  // relay state again and moves on to the peer once the relay has answered.
  Schedule(&endpoint->wheel, &connection.timer, kWheelConnectRequests, settings.relayConnectInterval, now);
}

void SendConnectRequest(HostEndpoint* endpoint, TransportConnection& connection, bool first, uint32_t now) {
  const ConnectionSettings& settings = connection.settings->settings;
  const uint32_t relayState = connection.relay.state.load(std::memory_order_acquire);
  if (relayState == kRelayConnecting) {
    SendRelaySlotRequest(endpoint, connection, now);
    return;
  }
  const bool relayed = relayState == kRelayEstablished;
  // True when ScanHostConnections finds a connecting slot without a timer; the repeats come from
  // HandleTimer with false and must not refill the count.
  if (first) {
    connection.connectAttemptsLeft = settings.maxConnectAttempts;
    connection.lastReceiveTime = now;
  }
  // The call that brings the count to 0 closes instead of sending, which gives the last request a
  // full interval to be answered. With a maximum of 3, the first two calls leave 2 and 1 and send,
  // and the third closes.
  if (connection.connectAttemptsLeft == 0 || --connection.connectAttemptsLeft == 0) {
    LogFormatted("Transport: no answer from %s after %u connect attempts\n",
                 AddressToText(connection.peerAddress, connection.peerAddressLength).CStr(),
                 static_cast<unsigned>(settings.maxConnectAttempts));
    CloseConnection(endpoint, connection, kTransportTimedOut);
    return;
  }
  uint8_t bytes[kRelayedConnectRequestLength];
  ConnectRequestFields fields{};
  fields.ids = {++connection.outgoingPacketCounter, connection.incarnationId, connection.connectionId,
                connection.remoteConnectionId};
  fields.protocolWord = kTransportProtocolWord;
  fields.checksum = connection.settings->checksum;
  WriteConnectRequest(bytes, fields);
  uint32_t length = kConnectRequestLength;
  // A relayed request is the plain one with another type and 12 bytes added: two 16-bit relay ids
  // at 19 and 21, then the low and high half of the 64-bit id at 23 and 27. ProcessConnectRequest
  // reads the same offsets.
  if (relayed) {
    bytes[2] = kPacketRelayedConnectRequest;
    StoreBigEndian16(bytes + 19, connection.relay.firstRelayId);
    StoreBigEndian16(bytes + 21, connection.relay.secondRelayId);
    StoreLittleEndian32(bytes + 23, connection.relay.firstIdLow);
    StoreLittleEndian32(bytes + 27, connection.relay.firstIdHigh);
    length = kRelayedConnectRequestLength;
  }
  SendToPeer(endpoint, connection, bytes, length);
  Schedule(&endpoint->wheel, &connection.timer, kWheelConnectRequests, settings.connectInterval, now);
}

void RunPingTimer(HostEndpoint* endpoint, TransportConnection& connection, uint32_t now) {
  const uint32_t state = LoadState(*connection.slot);
  // Returning without a new Schedule ends the ping cycle, so a connection that left these states
  // gets no further ping timer from here.
  if (state != kConnectionConnecting && state != kConnectionConnected && state != kConnectionEstablished &&
      state != kConnectionAccepted) {
    return;
  }
  const ConnectionSettings& settings = connection.settings->settings;
  // With a time-out of 2000 and the last packet at 10000, the connection ends once now is past
  // 12000. It also ends when the smoothed round trip alone is longer than the time-out, since
  // answers could then no longer arrive in time.
  if (IsAfter(now, connection.lastReceiveTime + settings.disconnectTimeout) ||
      settings.disconnectTimeout < connection.smoothedRoundTrip) {
    LogFormatted("Transport: %s timed out\n",
                 AddressToText(connection.peerAddress, connection.peerAddressLength).CStr());
    CloseConnection(endpoint, connection, kTransportTimedOut);
    return;
  }
  SendPing(endpoint, connection, now);
  uint32_t delay = settings.pingInterval;
  // An accepted connection is still waiting for the peer's first packet, so it pings fast without
  // spending fastPingsLeft, which stays whole for the time after the handshake.
  if (state == kConnectionAccepted) {
    delay = settings.fastPingInterval;
  } else if (connection.fastPingsLeft > 0) {
    --connection.fastPingsLeft;
    delay = settings.fastPingInterval;
  }
  Schedule(&endpoint->wheel, &connection.timer, kWheelPings, delay, now);
}

struct TimerContext {
  HostEndpoint* endpoint;
  uint32_t now;
};

// The wheel's lists hold different things: connections in the request and ping lists, message
// nodes in the resend list. The list decides which type the link is cast to, so an item must not
// be scheduled on a list of the other kind.
void HandleTimer(void* context, WheelLink* item, WheelList list) {
  TimerContext* timer = static_cast<TimerContext*>(context);
  // The link is the first member of the connection.
  TransportConnection& connection = *reinterpret_cast<TransportConnection*>(item);
  if (list == kWheelConnectRequests) {
    // The connection may have left the connecting state since the timer was set; then no request
    // goes out.
    if (LoadState(*connection.slot) == kConnectionConnecting) {
      SendConnectRequest(timer->endpoint, connection, false, timer->now);
    }
  } else if (list == kWheelPings) {
    RunPingTimer(timer->endpoint, connection, timer->now);
  } else if (list == kWheelResends) {
    HandleResend(timer->endpoint, reinterpret_cast<MessageNode*>(item), timer->now);
  }
}

// An earlier request of the same peer that was accepted already: answer it again instead of
// taking a second slot for it.
TransportConnection* FindAcceptedPeer(HostEndpoint* endpoint, const ConnectRequestFields& request,
                                      const PacketBuffer* packet) {
  const CompiledHostLayout& layout = *endpoint->layout;
  // Ids up to specialCount are skipped because incoming requests are given ordinary slots only.
  // With 2 special settings and 6 connections, ids 3 to 5 are searched.
  for (uint16_t id = static_cast<uint16_t>(layout.specialCount + 1); id < layout.connectionCount; ++id) {
    TransportConnection& connection = ConnectionOf(endpoint, id);
    const uint32_t state = LoadState(*connection.slot);
    if (state != kConnectionAccepted && state != kConnectionConnected && state != kConnectionEstablished) continue;
    // Id and incarnation alone could match a different machine, so the address has to be equal
    // byte for byte as well. A peer that restarted has a new incarnation and is treated as a new
    // request.
    if (connection.remoteConnectionId == request.ids.senderConnectionId &&
        connection.peerIncarnationId == request.ids.incarnationId &&
        connection.peerAddressLength == packet->addressLength &&
        std::memcmp(connection.peerAddress, packet->address, packet->addressLength) == 0) {
      return &connection;
    }
  }
  return nullptr;
}

// Answers a connect request with either a ping, which accepts it, or a disconnect notice with the
// reason for the refusal. The slot stays reserved while it is filled in.
void ProcessConnectRequest(HostEndpoint* endpoint, PacketBuffer* packet, uint32_t now) {
  const ConnectRequestFields request = ReadConnectRequest(packet->Bytes());
  const uint8_t* bytes = packet->Bytes();
  const bool relayed = bytes[2] == kPacketRelayedConnectRequest;
  // The request's relay ids seen from this end: its second is our first.
  const uint16_t firstRelayId = relayed ? LoadBigEndian16(bytes + 21) : 0;
  // In SendConnectRequest the sender's first id goes to byte 19 and its second to byte 21, so
  // reading them crosswise gives this end's view.
  const uint16_t secondRelayId = relayed ? LoadBigEndian16(bytes + 19) : 0;
  if (TransportConnection* known = FindAcceptedPeer(endpoint, request, packet)) {
    // A repeated request usually means that our ping was lost, so it is sent again. In the
    // connected states a packet of the peer has already arrived, and the regular ping timer is
    // enough.
    if (LoadState(*known->slot) == kConnectionAccepted) SendPing(endpoint, *known, now);
    return;
  }
  TransportHost* host = endpoint->host;
  uint8_t reason = kTransportOk;
  const uint16_t id = AllocateConnection(host, 0);
  if (id == 0) {
    LogFormatted("Transport: no free connection for %s\n", AddressToText(packet->address, packet->addressLength).CStr());
    reason = kTransportOutOfResources;
  }
  // The checks run on after a failure, and the last one that fails decides the reason sent to the
  // peer.
  if (request.protocolWord != kTransportProtocolWord) reason = kTransportProtocolMismatch;
  if (request.checksum != host->layout.ForConnection(id).checksum) reason = kTransportSettingsMismatch;
  if (reason != kTransportOk) {
    // Gives the reserved slot back; nothing has been written to its connection yet.
    if (id != 0) StoreState(host->slots[id], kConnectionFree);
    uint8_t noticeBytes[kDisconnectNoticeLength];
    DisconnectNoticeFields notice{};
    // Incarnation 0 gets through the requester's check in DispatchTransportPacket, as the
    // requester does not know an incarnation of this side before its first ping.
    notice.ids = {0, 0, 0, request.ids.senderConnectionId};
    notice.protocolWord = kTransportProtocolWord;
    notice.reason = reason;
    WriteDisconnectNotice(noticeBytes, notice);
    if (relayed) {
      // A relayed peer is reached through the relay, so the notice needs the relay ids in front;
      // packet->address is where the request came from.
      SendPrefixedDatagram(endpoint, firstRelayId, secondRelayId, noticeBytes, sizeof(noticeBytes), packet->address,
                           packet->addressLength);
    } else {
      SendRawDatagram(endpoint, noticeBytes, sizeof(noticeBytes), packet->address, packet->addressLength);
    }
    return;
  }
  TransportConnection& connection = host->connections[id];
  connection.lastReceiveTime = now;
  std::memcpy(connection.peerAddress, packet->address, packet->addressLength);
  connection.peerAddressLength = packet->addressLength;
  connection.remoteConnectionId = request.ids.senderConnectionId;
  connection.peerIncarnationId = request.ids.incarnationId;
  if (relayed) {
    connection.relay.firstRelayId = firstRelayId;
    connection.relay.secondRelayId = secondRelayId;
    connection.relay.firstIdLow = LoadLittleEndian32(bytes + 23);
    connection.relay.firstIdHigh = LoadLittleEndian32(bytes + 27);
    connection.relay.state.store(kRelayEstablished, std::memory_order_seq_cst);
  }
  // This ping is the acceptance: it tells the peer our connection id and incarnation and echoes
  // the peer's own incarnation, which ProcessPing demands.
  SendPing(endpoint, connection, now);
  if (!IsScheduled(&connection.timer)) {
    // The first repeat comes after minSendInterval; from then on RunPingTimer uses the fast
    // interval while the slot is accepted.
    Schedule(&endpoint->wheel, &connection.timer, kWheelPings, connection.settings->settings.minSendInterval, now);
  }
  // Published last, after the address, the ids and the timer are in place.
  StoreState(host->slots[id], kConnectionAccepted);
}

// A notice is final for the connection it names. Reason 0 is an ordinary disconnect and leaves the
// stored reason as it is; three refusal reasons are passed on, and any other value is reported as
// a malformed message.
void ProcessDisconnectNotice(HostEndpoint* endpoint, PacketBuffer* packet) {
  const DisconnectNoticeFields notice = ReadDisconnectNotice(packet->Bytes());
  const uint16_t id = notice.ids.receiverConnectionId;
  if (id == 0) return;
  TransportConnection& connection = ConnectionOf(endpoint, id);
  // The state may have changed since the packet was queued.
  if (IsClosedState(LoadState(*connection.slot))) return;
  int reason = kKeepReason;
  if (notice.reason == kTransportOutOfResources || notice.reason == kTransportProtocolMismatch ||
      notice.reason == kTransportSettingsMismatch) {
    reason = notice.reason;
  } else if (notice.reason != 0) {
    reason = kTransportMalformedMessage;
  }
  CloseConnection(endpoint, connection, reason);
}

// Keeps the flow control fed, and completes the handshake on the side that was still waiting.
void ProcessPing(HostEndpoint* endpoint, PacketBuffer* packet, uint32_t now) {
  const PingFields ping = ReadPing(packet->Bytes());
  TransportConnection& connection = ConnectionOf(endpoint, ping.ids.receiverConnectionId);
  // The ping has to echo our current incarnation. One meant for an earlier use of this slot would
  // otherwise connect the new one or spoil its round trip.
  if (ping.echoIncarnationId != connection.incarnationId) {
    LogFormatted("Transport: a ping for an earlier incarnation of connection %u is ignored\n",
                 static_cast<unsigned>(connection.connectionId));
    return;
  }
  const uint32_t state = LoadState(*connection.slot);
  if (IsClosedState(state)) return;
  // The arrival time of the datagram is used, not the present time, so the wait in the ping list
  // does not count as round trip.
  if (!ApplyPingFlow(connection, ping.sendTime, ping.echoTime, ping.holdTime, ping.overflowPercent, ping.lossPercent,
                     packet->arrivalTime)) {
    LogFormatted("Transport: the send interval of %s passed its time-out\n",
                 AddressToText(connection.peerAddress, connection.peerAddressLength).CStr());
    CloseConnection(endpoint, connection, kTransportTimedOut);
    return;
  }
  if (state == kConnectionConnecting || state == kConnectionAccepted) {
    Unschedule(&endpoint->wheel, &connection.timer);
    // The connecting side learns the peer's id and incarnation here. The accepting side already
    // took both from the request and keeps them.
    if (connection.remoteConnectionId == 0) {
      connection.remoteConnectionId = ping.ids.senderConnectionId;
      connection.peerIncarnationId = ping.ids.incarnationId;
    }
    // This answer lets a peer that is still in the accepted state complete its own side. The old
    // timer was taken off above because it may stand on the connect-request list, and the
    // connection pings from now on.
    SendPing(endpoint, connection, now);
    Schedule(&endpoint->wheel, &connection.timer, kWheelPings, connection.settings->settings.fastPingInterval, now);
    BecomeConnected(endpoint, connection, ping.ids.packetId);
  }
}

// Each entry holds the reference that QueueOn took, so releasing the list ends the lists' hold on
// the packets. Setting the count to 0 keeps them from being released twice.
void ReleaseList(HostEndpoint* endpoint, PacketBuffer** list, uint32_t* count) {
  for (uint32_t i = 0; i < *count; ++i) ReleaseBuffer(&endpoint->pools->receive, list[i]);
  *count = 0;
}

// The extra reference keeps the packet alive after ReceiveOnHost lets go of it. On a full list no
// reference is taken, so the caller has nothing to undo.
bool QueueOn(PacketBuffer** list, uint32_t* count, uint32_t capacity, PacketBuffer* packet) {
  if (*count >= capacity) return false;
  packet->referenceCount.fetch_add(1, std::memory_order_relaxed);
  list[(*count)++] = packet;
  return true;
}

// A data packet starts with our connection id, its packet id at byte 2 and the sender's
// incarnation at byte 4; the messages after that are left to HandleDataMessages.
void HandleDataPacket(HostEndpoint* endpoint, PacketBuffer* packet, uint16_t id, uint32_t now) {
  const uint8_t* bytes = packet->Bytes();
  TransportConnection& connection = ConnectionOf(endpoint, id);
  const uint32_t state = LoadState(*connection.slot);
  if (state != kConnectionConnected && state != kConnectionEstablished && state != kConnectionAccepted) {
    LogFormatted("Transport: a data packet for connection %u, which is not connected, is dropped\n",
                 static_cast<unsigned>(id));
    return;
  }
  // Checked before anything is changed, so a packet from an earlier use of the peer's slot neither
  // moves the window nor refreshes the receive time.
  if (LoadBigEndian16(bytes + 4) != connection.peerIncarnationId) {
    LogFormatted("Transport: a data packet for connection %u from another incarnation is dropped\n",
                 static_cast<unsigned>(id));
    return;
  }
  const uint16_t packetId = LoadBigEndian16(bytes + 2);
  // Data from the peer proves that it got our acceptance, even if its ping was lost, so the
  // connection completes here just as it does in ProcessPing. BecomeConnected starts the window at
  // this packet, which is why the duplicate check is left to the other branch.
  if (state == kConnectionAccepted) {
    Unschedule(&endpoint->wheel, &connection.timer);
    SendPing(endpoint, connection, now);
    Schedule(&endpoint->wheel, &connection.timer, kWheelPings, connection.settings->settings.fastPingInterval, now);
    BecomeConnected(endpoint, connection, packetId);
  } else if (!AcceptPacketId(connection, packetId, true)) {
    LogFormatted("Transport: a repeated data packet is dropped\n");
    return;
  }
  // Reached after the duplicate check, so repeated packets do not keep a connection alive.
  connection.lastReceiveTime = now;
  ++connection.packetsReceivedInInterval;
  const uint8_t reason = HandleDataMessages(endpoint, connection, packet, now);
  // The messages report the reason themselves, and a packet that cannot be handled ends the whole
  // connection.
  if (reason != kTransportOk) CloseConnection(endpoint, connection, reason);
}

}  // namespace

// A block has room for the PacketBuffer record besides maxPacketSize bytes of data. The receive
// pool is sized apart from the two sending pools, so heavy sending cannot take the packets needed
// for reading.
TransportPools::TransportPools(const TransportSettings& value)
    : settings(value),
      receive(value.maxPacketSize + static_cast<uint32_t>(sizeof(PacketBuffer)), value.receivePoolSize),
      messageBuffers(value.maxPacketSize + static_cast<uint32_t>(sizeof(PacketBuffer)), value.sendPoolSize),
      outgoing(value.maxPacketSize + static_cast<uint32_t>(sizeof(PacketBuffer)), value.sendPoolSize) {}

// Builds a host in steps: layout, arrays, node pools, message state, socket, timing wheel. Once
// the host object exists, a failure goes through DestroyTransportHost, which looks at what has
// been made so far, and null is returned.
TransportHost* CreateTransportHost(const HostLayout& layout, const char* address, uint16_t port,
                                   TransportPools* pools) {
  void* memory = AllocateAligned(sizeof(TransportHost), kMemoryTagTransport, 16, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_ERROR("No memory for a transport host");
    return nullptr;
  }
  TransportHost* host = new (memory) TransportHost;
  host->pools = pools;
  if (!CompileHostLayout(layout, &host->layout)) {
    DestroyTransportHost(host);
    return nullptr;
  }
  const uint32_t count = host->layout.connectionCount;
  void* slots = AllocateAligned(sizeof(ConnectionSlot) * count, kMemoryTagTransport, 16, __FILE__, __LINE__);
  void* connections = AllocateAligned(sizeof(TransportConnection) * count, kMemoryTagTransport, 16, __FILE__, __LINE__);
  if (slots == nullptr || connections == nullptr) {
    ENGINE_ERROR("No memory for the %u connections of a transport host", count);
    // The arrays are freed here and not stored in the host, because DestroyTransportHost would run
    // destructors on slots that were never constructed.
    if (slots != nullptr) FreeTagged(slots, kMemoryTagTransport);
    if (connections != nullptr) FreeTagged(connections, kMemoryTagTransport);
    DestroyTransportHost(host);
    return nullptr;
  }
  host->slots = static_cast<ConnectionSlot*>(slots);
  host->connections = static_cast<TransportConnection*>(connections);
  host->eventNodes = NewTagged<PacketPool>(kMemoryTagTransport, static_cast<uint32_t>(sizeof(MessageNode)),
                                           uint32_t{host->layout.receivePoolSize});
  host->sendNodes = NewTagged<PacketPool>(kMemoryTagTransport, static_cast<uint32_t>(sizeof(MessageNode)),
                                          uint32_t{host->layout.sendPoolSize});
  if (host->eventNodes == nullptr || host->sendNodes == nullptr) {
    ENGINE_ERROR("No memory for the node pools of a transport host");
    // The slots are already stored in the host, so they are constructed just to let
    // DestroyTransportHost run their destructors.
    for (uint32_t id = 0; id < count; ++id) new (&host->slots[id]) ConnectionSlot;
    DestroyTransportHost(host);
    return nullptr;
  }
  for (uint32_t id = 0; id < count; ++id) {
    const CompiledConnectionSettings& settings = host->layout.ForConnection(id);
    ConnectionSlot* slot = new (&host->slots[id]) ConnectionSlot;
    slot->connectionId = static_cast<uint16_t>(id);
    slot->channels = settings.settings.channels;
    // Slot and connection keep pointers to the compiled settings, so the layout has to stay in
    // place as long as the two arrays; DestroyTransportHost releases it after them.
    slot->settings = &settings;
    TransportConnection* connection = new (&host->connections[id]) TransportConnection;
    connection->connectionId = static_cast<uint16_t>(id);
    connection->slot = slot;
    connection->settings = &settings;
    ResetConnection(*connection);
  }
  // Copied into the host's event nodes, so that an event can be matched to the host it came from.
  host->hostTag = NextRandom();
  if (!CreateHostMessageState(host)) {
    DestroyTransportHost(host);
    return nullptr;
  }
  HostEndpoint& endpoint = host->endpoint;
  endpoint.host = host;
  endpoint.pools = pools;
  endpoint.layout = &host->layout;
  // The smaller of the two limits, so a read cannot run past the buffer: with packets up to 2000
  // bytes and buffers of 1500, reads stop at 1500.
  endpoint.readLength = host->layout.largestPacketSize < pools->receive.BufferCapacity()
                            ? host->layout.largestPacketSize
                            : pools->receive.BufferCapacity();
  int32_t family = 0;
  const int handle = CreateBoundSocket(address, port, &family);
  if (handle < 0) {
    ENGINE_ERROR("Transport: a host could not be opened on '%s' port %u", address != nullptr ? address : "",
                 static_cast<unsigned>(port));
    DestroyTransportHost(host);
    return nullptr;
  }
  endpoint.socket = NewTagged<UdpSocket>(kMemoryTagTransport, handle);
  if (endpoint.socket == nullptr) {
    // No UdpSocket took over the handle, so it has to be closed by hand.
    close(handle);
    DestroyTransportHost(host);
    return nullptr;
  }
  // Connect resolves its addresses for this family, as a peer address of another family could not
  // be used with the socket.
  endpoint.socket->addressFamily = family;
  if (!CreateTimingWheel(&endpoint.wheel, host->layout.smallestSendInterval, host->layout.longestInterval,
                         TransportTimeMs())) {
    DestroyTransportHost(host);
    return nullptr;
  }
  return host;
}

// The message state goes before the node pools, and the connection count is read before the layout
// that holds it is released. Members that are null are skipped, which also covers a socket already
// removed by UnlinkHostEndpoint.
void DestroyTransportHost(TransportHost* host) {
  if (host == nullptr) return;
  HostEndpoint& endpoint = host->endpoint;
  if (endpoint.socket != nullptr) DeleteTagged(endpoint.socket, kMemoryTagTransport);
  endpoint.socket = nullptr;
  DestroyTimingWheel(&endpoint.wheel);
  DestroyHostMessageState(host);
  if (host->eventNodes != nullptr) DeleteTagged(host->eventNodes, kMemoryTagTransport);
  if (host->sendNodes != nullptr) DeleteTagged(host->sendNodes, kMemoryTagTransport);
  const uint32_t count = host->layout.connectionCount;
  if (host->slots != nullptr) {
    for (uint32_t id = 0; id < count; ++id) host->slots[id].~ConnectionSlot();
    FreeTagged(host->slots, kMemoryTagTransport);
  }
  if (host->connections != nullptr) FreeTagged(host->connections, kMemoryTagTransport);
  ReleaseCompiledHostLayout(&host->layout);
  host->~TransportHost();
  FreeTagged(host, kMemoryTagTransport);
}

void CloseTransportConnection(HostEndpoint* endpoint, TransportConnection& connection, uint8_t reason) {
  CloseConnection(endpoint, connection, reason);
}

// 65535 stands for a host without a socket.
uint16_t GetHostPort(const TransportHost* host) {
  return host->endpoint.socket != nullptr ? GetSocketPort(host->endpoint.socket->handle) : 65535;
}

// Claims a slot by swapping its state from free to reserved in one atomic step, so callers that
// connect and the worker that accepts requests cannot get the same slot. A specialId other than 0
// asks for exactly that slot; 0 takes the first free ordinary one. The result 0 means that none
// was claimed.
uint16_t AllocateConnection(TransportHost* host, uint16_t specialId) {
  const CompiledHostLayout& layout = host->layout;
  if (specialId != 0) {
    if (specialId > layout.specialCount) {
      ENGINE_ERROR("Transport: special connection %u does not exist (%u special settings)",
                   static_cast<unsigned>(specialId), static_cast<unsigned>(layout.specialCount));
      return 0;
    }
    uint32_t expected = kConnectionFree;
    if (!host->slots[specialId].state.compare_exchange_strong(expected, kConnectionReserved,
                                                              std::memory_order_acq_rel)) {
      ENGINE_ERROR("Transport: special connection %u is in use", static_cast<unsigned>(specialId));
      return 0;
    }
    return specialId;
  }
  for (uint32_t id = layout.specialCount + 1u; id < layout.connectionCount; ++id) {
    // Set again in each round, because a failed exchange overwrites it with the state it found.
    uint32_t expected = kConnectionFree;
    if (host->slots[id].state.compare_exchange_strong(expected, kConnectionReserved, std::memory_order_acq_rel)) {
      return static_cast<uint16_t>(id);
    }
  }
  return 0;
}

namespace {

// The old reason is cleared and the address is already written when the state becomes connecting.
// From then on the worker may use the connection, so nothing may be filled in afterwards.
uint16_t StartConnecting(TransportHost* host, uint16_t id) {
  host->slots[id].disconnectReason.store(0, std::memory_order_relaxed);
  StoreState(host->slots[id], kConnectionConnecting);
  // The first connect request goes out at once, not at the worker's next update.
  if (host->sendWake != nullptr) host->sendWake->Nudge();
  return id;
}

}  // namespace

// Returns the new connection id at once, or 0 with the reason in error. The answer of the peer
// comes later as a connected or disconnected event.
uint16_t Connect(TransportHost* host, const char* address, uint16_t port, uint16_t specialId, TransportError* error) {
  if (address == nullptr || address[0] == 0) {
    ENGINE_ERROR("Transport: connect without an address");
    *error = kTransportInvalidOperation;
    return 0;
  }
  const uint16_t id = AllocateConnection(host, specialId);
  if (id == 0) {
    ENGINE_WARNING("Transport: no free connection to connect to %s", address);
    *error = kTransportOutOfResources;
    return 0;
  }
  TransportConnection& connection = host->connections[id];
  const int32_t length = ResolveNumericAddress(address, port, connection.peerAddress, kSocketAddressBytes,
                                               host->endpoint.socket->addressFamily);
  if (length < 0) {
    // The slot was only reserved, so setting it free undoes the claim without an event.
    StoreState(host->slots[id], kConnectionFree);
    ENGINE_ERROR("Transport: cannot connect to '%s' port %u", address, static_cast<unsigned>(port));
    *error = kTransportInvalidOperation;
    return 0;
  }
  connection.peerAddressLength = static_cast<uint32_t>(length);
  *error = kTransportOk;
  return StartConnecting(host, id);
}

uint16_t ConnectToEndPoint(TransportHost* host, const void* address, uint32_t length, uint16_t specialId,
                           TransportError* error) {
  uint16_t family = 0;
  // Copied because the record may be unaligned. A record of less than 2 bytes leaves the family at
  // 0, which is refused below.
  if (address != nullptr && length >= 2) std::memcpy(&family, address, sizeof(family));
  // The record carries the script's family numbers, 2 and 23; the host's own numbers are not among them.
  const bool knownFamily = family == kTransportFamilyIpv4 || family == kTransportFamilyIpv6;
  if (address == nullptr || length < 1 || length > kSocketAddressBytes || !knownFamily) {
    ENGINE_WARNING("Transport: an end point of %u bytes and family %u cannot be connected to", length,
                   static_cast<unsigned>(family));
    *error = kTransportInvalidOperation;
    return 0;
  }
  const uint16_t id = AllocateConnection(host, specialId);
  if (id == 0) {
    ENGINE_WARNING("Transport: no free connection for an end point");
    *error = kTransportOutOfResources;
    return 0;
  }
  TransportConnection& connection = host->connections[id];
  // A record may be shorter than the field, and the slot may still hold the address of its last
  // use, so the rest is cleared.
  std::memset(connection.peerAddress, 0, sizeof(connection.peerAddress));
  std::memcpy(connection.peerAddress, address, length);
  // The script's number 23 is replaced by the platform's AF_INET6. The IPv4 number 2 is already
  // AF_INET and stays.
  if (family == kTransportFamilyIpv6) {
    const uint16_t native = AF_INET6;
    std::memcpy(connection.peerAddress, &native, sizeof(native));
  }
  connection.peerAddressLength = length;
  *error = kTransportOk;
  return StartConnecting(host, id);
}

// Marks the connection and returns; the worker's scan sends the notice and closes the slot, which
// queues the disconnected event. Messages still waiting to be sent are released at that point.
bool Disconnect(TransportHost* host, uint16_t connectionId, TransportError* error) {
  if (connectionId == 0 || connectionId >= host->layout.connectionCount) {
    *error = kTransportBadConnection;
    return false;
  }
  uint32_t expected = kConnectionEstablished;
  // The exchange succeeds from the established state alone, so a second call, or one that races
  // with a time-out, fails with kTransportBadConnection.
  if (!host->slots[connectionId].state.compare_exchange_strong(expected, kConnectionDisconnecting,
                                                               std::memory_order_seq_cst)) {
    *error = kTransportBadConnection;
    return false;
  }
  if (host->sendWake != nullptr) host->sendWake->Nudge();
  *error = kTransportOk;
  return true;
}

bool GetConnectionInfo(TransportHost* host, uint16_t connectionId, char* addressText, int32_t* port,
                       uint64_t* firstRelayId, uint16_t* secondRelayId, TransportError* error) {
  if (connectionId == 0 || connectionId >= host->layout.connectionCount ||
      LoadState(host->slots[connectionId]) != kConnectionEstablished) {
    *error = kTransportBadConnection;
    return false;
  }
  const TransportConnection& connection = host->connections[connectionId];
  GetAddressNameAndPort(connection.peerAddress, connection.peerAddressLength, addressText, 255, port);
  // Both 0 for a direct connection.
  const RelayState& relay = connection.relay;
  // The halves are joined again: a high word of 1 and a low word of 2 give 4294967298. Either
  // relay output may be null.
  if (firstRelayId != nullptr) *firstRelayId = (uint64_t{relay.firstIdHigh} << 32) | relay.firstIdLow;
  if (secondRelayId != nullptr) *secondRelayId = relay.secondRelayId;
  *error = kTransportOk;
  return true;
}

// An id out of range reads as a free slot instead of an error.
uint32_t GetConnectionState(const TransportHost* host, uint16_t connectionId) {
  if (connectionId >= host->layout.connectionCount) return kConnectionFree;
  return LoadState(host->slots[connectionId]);
}

// A receive with no data buffer and a capacity of 0, for callers that wait for events.
TransportEvent PollHostEvent(TransportHost* host, uint16_t* connectionId, uint8_t* channel, TransportError* error) {
  return ReceiveOnTransportHost(host, connectionId, channel, nullptr, 0, nullptr, error);
}

// The spare packet is set aside up front so that ReceiveOnHost can still empty the socket when the
// pool has run out. Calling this again keeps the packet already held.
bool LinkHostEndpoint(HostEndpoint* endpoint) {
  if (endpoint->sparePacket == nullptr) endpoint->sparePacket = endpoint->pools->receive.TakeBuffer(0);
  return endpoint->sparePacket != nullptr;
}

// Hands back the packets that the endpoint holds in messages, lists and spares, which has to
// happen while the shared pools still exist. The socket pointer is cleared so that
// DestroyTransportHost does not delete it again.
void UnlinkHostEndpoint(HostEndpoint* endpoint) {
  for (uint32_t id = 0; id < endpoint->layout->connectionCount; ++id) {
    ReleaseConnectionMessages(endpoint, endpoint->host->connections[id]);
  }
  ReleaseList(endpoint, endpoint->connectRequests, &endpoint->connectRequestCount);
  ReleaseList(endpoint, endpoint->disconnects, &endpoint->disconnectCount);
  ReleaseList(endpoint, endpoint->pings, &endpoint->pingCount);
  ReleaseBuffer(&endpoint->pools->receive, endpoint->sparePacket);
  endpoint->sparePacket = nullptr;
  while (endpoint->readSpareCount > 0) {
    ReleaseBuffer(&endpoint->pools->receive, endpoint->readSpares[--endpoint->readSpareCount]);
  }
  if (endpoint->socket != nullptr) DeleteTagged(endpoint->socket, kMemoryTagTransport);
  endpoint->socket = nullptr;
}

// Sorts a datagram by its first two bytes: a connection id other than 0 means data, 0 means a
// system packet whose type is in byte 2. The packet stays the caller's; whoever keeps it longer
// takes a reference.
void DispatchTransportPacket(HostEndpoint* endpoint, PacketBuffer* packet, uint32_t now) {
  const uint8_t* bytes = packet->Bytes();
  const uint32_t length = packet->length;
  if (length < kPacketMinimumLength) {
    LogFormatted("Transport: a datagram of %u bytes is dropped\n", length);
    return;
  }
  const uint16_t connectionId = LoadBigEndian16(bytes);
  const CompiledHostLayout& layout = *endpoint->layout;
  if (connectionId != 0) {
    if (connectionId >= layout.connectionCount) {
      LogFormatted("Transport: a data packet for connection %u of %u is dropped\n", static_cast<unsigned>(connectionId),
                   static_cast<unsigned>(layout.connectionCount));
      return;
    }
    HandleDataPacket(endpoint, packet, connectionId, now);
    return;
  }
  const uint8_t type = bytes[2];
  // Handled before the system length and id checks, because a broadcast has the announced port and
  // credentials where other system packets have their ids.
  if (type == kPacketBroadcast) {
    ReceiveBroadcastPacket(endpoint, packet);
    return;
  }
  if (length < kSystemPacketMinimumLength) {
    LogFormatted("Transport: a system packet of %u bytes is dropped\n", length);
    return;
  }
  // Relay packets leave before the ids are read, as HandleRelayPacket deals with their contents.
  if (type == kPacketRelayFirst || type == kPacketRelaySecond) {
    HandleRelayPacket(endpoint, packet);
    return;
  }
  const SystemPacketIds ids = ReadSystemPacketIds(bytes);
  if (ids.receiverConnectionId >= layout.connectionCount) {
    LogFormatted("Transport: a system packet for connection %u is dropped\n",
                 static_cast<unsigned>(ids.receiverConnectionId));
    return;
  }
  if (ids.receiverConnectionId != 0) {
    TransportConnection& connection = ConnectionOf(endpoint, ids.receiverConnectionId);
    if (IsClosedState(LoadState(ConnectionSlotOf(endpoint, ids.receiverConnectionId)))) return;
    // While the peer's incarnation is unknown it is 0 and the check is passed over, so the first
    // answer to a connect request gets through.
    if (connection.peerIncarnationId != 0 && ids.incarnationId != connection.peerIncarnationId) {
      LogFormatted("Transport: a system packet of another incarnation is dropped\n");
      return;
    }
  }
  uint32_t needed = 0;
  switch (type) {
    case kPacketConnectRequest: needed = kConnectRequestLength; break;
    case kPacketRelayedConnectRequest: needed = kRelayedConnectRequestLength; break;
    case kPacketDisconnectNotice: needed = kDisconnectNoticeLength; break;
    case kPacketPing: needed = kPingLength; break;
    default:
      LogFormatted("Transport: a system packet of type %u is dropped\n", static_cast<unsigned>(type));
      return;
  }
  // Pings must have their exact length; the other types may be longer than the fields that are
  // read from them.
  if (length < needed || (type == kPacketPing && length != kPingLength)) {
    LogFormatted("Transport: a system packet of type %u and %u bytes is dropped\n", static_cast<unsigned>(type), length);
    return;
  }
  if (type == kPacketConnectRequest || type == kPacketRelayedConnectRequest) {
    // If the list is full the request is dropped, and the peer's next repeat brings it again.
    if (!QueueOn(endpoint->connectRequests, &endpoint->connectRequestCount, kConnectRequestListCapacity, packet)) {
      LogFormatted("Transport: the connect-request list is full\n");
    }
    return;
  }
  if (type == kPacketDisconnectNotice) {
    // A notice lost to a full list leaves the connection to end by its ping time-out.
    if (!QueueOn(endpoint->disconnects, &endpoint->disconnectCount, kDisconnectListCapacity, packet)) {
      LogFormatted("Transport: the disconnect list is full\n");
    }
    return;
  }
  // Ping.
  if (ids.receiverConnectionId == 0) return;
  TransportConnection& connection = ConnectionOf(endpoint, ids.receiverConnectionId);
  // The window is updated on arrival and not when the list is processed, so pings and data
  // packets, which share one counter, are judged in the order they came in.
  if (!AcceptPacketId(connection, ids.packetId, false)) {
    LogFormatted("Transport: a repeated ping is dropped\n");
    return;
  }
  // Noted before the ping is queued, so the peer counts as heard from even when the list has no
  // room.
  connection.lastReceiveTime = now;
  ++connection.packetsReceivedInInterval;
  packet->arrivalTime = now;
  if (!QueueOn(endpoint->pings, &endpoint->pingCount, kPingListCapacity, packet)) {
    LogFormatted("Transport: the ping list is full\n");
  }
}

// Notices come before pings, so a ping for a connection that was closed in the same round is
// ignored: closing gave the slot a new incarnation, which the ping does not echo.
void ProcessHostLists(HostEndpoint* endpoint, uint32_t now) {
  for (uint32_t i = 0; i < endpoint->connectRequestCount; ++i) {
    ProcessConnectRequest(endpoint, endpoint->connectRequests[i], now);
  }
  ReleaseList(endpoint, endpoint->connectRequests, &endpoint->connectRequestCount);
  for (uint32_t i = 0; i < endpoint->disconnectCount; ++i) ProcessDisconnectNotice(endpoint, endpoint->disconnects[i]);
  ReleaseList(endpoint, endpoint->disconnects, &endpoint->disconnectCount);
  for (uint32_t i = 0; i < endpoint->pingCount; ++i) ProcessPing(endpoint, endpoint->pings[i], now);
  ReleaseList(endpoint, endpoint->pings, &endpoint->pingCount);
}

// Reads at most budget datagrams, which keeps one busy host from holding up the others that draw
// on the same budget, and then works through the lists that dispatching has filled.
void ReceiveOnHost(HostEndpoint* endpoint, int32_t* budget, uint32_t now) {
  PacketPool* pool = &endpoint->pools->receive;
  while (*budget > 0 && endpoint->socket != nullptr) {
    // Several datagrams per system call; a batch that comes back short has drained the socket, so
    // no further call is made only to learn that nothing waits.
    PacketBuffer* packets[kMaxDatagramBatch];
    DatagramSlot slots[kMaxDatagramBatch];
    const uint32_t wanted = *budget < static_cast<int32_t>(kMaxDatagramBatch) ? static_cast<uint32_t>(*budget)
                                                                              : kMaxDatagramBatch;
    uint32_t taken = 0;
    for (; taken < wanted; ++taken) {
      // Packets left over from a short batch are used first. Since they are taken before the pool
      // is asked, no more than kMaxDatagramBatch of them are kept at a time.
      PacketBuffer* packet = endpoint->readSpareCount > 0 ? endpoint->readSpares[--endpoint->readSpareCount]
                                                          : pool->TakeBuffer(endpoint->readLength);
      if (packet == nullptr) break;
      packets[taken] = packet;
      slots[taken].buffer = packet->Bytes();
      slots[taken].capacity = endpoint->readLength;
      slots[taken].address = packet->address;
      slots[taken].addressLength = kSocketAddressBytes;
    }
    // The pool is empty and no spare is left. Reading with a capacity of 0 takes a datagram off
    // the socket without its bytes, so the backlog still shrinks; the loop then tries the pool
    // again.
    if (taken == 0) {
      if (endpoint->sparePacket == nullptr) break;
      LogFormatted("Transport: no receive packet; a datagram is discarded\n");
      PacketBuffer* spare = endpoint->sparePacket;
      uint32_t addressLength = kSocketAddressBytes;
      if (endpoint->socket->ReceiveFrom(spare->Bytes(), 0, spare->address, &addressLength) < 0) break;
      --*budget;
      continue;
    }
    const int32_t result = endpoint->socket->ReceiveBatch(slots, taken);
    // A failed read counts as 0 datagrams, so all packets become spares and the loop ends.
    const uint32_t read = result > 0 ? static_cast<uint32_t>(result) : 0;
    for (uint32_t i = 0; i < taken; ++i) {
      PacketBuffer* packet = packets[i];
      if (i < read) {
        --*budget;
        packet->length = static_cast<uint16_t>(slots[i].length);
        packet->addressLength = slots[i].addressLength;
        packet->arrivalTime = now;
        DispatchTransportPacket(endpoint, packet, now);
        // Ends the reading reference. A packet that was put on a list or given to an event lives
        // on through its own reference.
        ReleaseBuffer(pool, packet);
      } else {
        // Untouched by the read and still only this read's: kept as it is for the next one.
        endpoint->readSpares[endpoint->readSpareCount++] = packet;
      }
    }
    if (read < taken) break;
  }
  ProcessHostLists(endpoint, now);
}

// Timers run before the scan, so a connection that times out is already closed when the scan
// reaches it and gets no further send step.
void UpdateHost(HostEndpoint* endpoint, uint32_t now) {
  StepHostRelay(endpoint, now);
  TimerContext context{endpoint, now};
  AdvanceTimingWheel(&endpoint->wheel, now, HandleTimer, &context);
  ScanHostConnections(endpoint, now);
}

// Lets a send go out on the caller's own thread when the worker is idle, which saves the switch to
// the worker; otherwise the worker is woken.
void SendFromCaller(TransportHost* host, ConnectionSlot& slot) {
  TransportSendWake* wake = host->sendWake;
  if (wake == nullptr) return;
  // The worker lets go of its step lock only while it waits: taken here, the worker's records of
  // this host are the caller's until it is let go of, and the send step keeps the pacing itself.
  if (wake->TryEnterStep()) {
    HostEndpoint* endpoint = &host->endpoint;
    // Checked under the step lock, because the host may have been unlinked or the connection
    // closed since the caller looked.
    const bool served = endpoint->linked != 0 && endpoint->socket != nullptr &&
                        slot.connectionId < endpoint->layout->connectionCount && LoadState(slot) == kConnectionEstablished;
    if (served) RunSendStep(endpoint, ConnectionOf(endpoint, slot.connectionId), TransportTimeMs());
    wake->LeaveStep();
    if (served) return;
  }
  // Reached when the worker was busy or the connection could not be served here; the worker's next
  // scan takes care of it.
  wake->Nudge();
}

// Carries out what the callers asked for through the state words: ends disconnecting slots, starts
// connecting ones and gives established ones their send step.
void ScanHostConnections(HostEndpoint* endpoint, uint32_t now) {
  const CompiledHostLayout& layout = *endpoint->layout;
  const uint32_t count = layout.connectionCount;
  if (count <= 1) return;
  // Round-robin from the cursor, so that no connection always goes last.
  for (uint32_t step = 0; step < count - 1; ++step) {
    // Id 0 is left out, so the cursor runs over count - 1 ids. With 4 connections and the cursor
    // at 2, the order is 3, 1, 2, and the next scan starts at 1.
    const uint16_t id = static_cast<uint16_t>(1 + (endpoint->scanCursor + step) % (count - 1));
    TransportConnection& connection = ConnectionOf(endpoint, id);
    const uint32_t state = LoadState(*connection.slot);
    if (state == kConnectionDisconnecting) {
      // Sent before the close, which resets the peer's connection id and our incarnation that the
      // notice needs.
      SendDisconnectNotice(endpoint, connection, 0);
      CloseConnection(endpoint, connection, kKeepReason);
    } else if (state == kConnectionConnecting && !IsScheduled(&connection.timer)) {
      SendConnectRequest(endpoint, connection, true, now);
    } else if (state == kConnectionEstablished) {
      RunSendStep(endpoint, connection, now);
    }
  }
  endpoint->scanCursor = (endpoint->scanCursor + 1) % (count - 1);
}
