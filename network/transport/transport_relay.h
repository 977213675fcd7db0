// Relays: a host registers with a relay server (connect requests, keep-alives, a disconnect), and a
// connection opened through a relay first asks it for a slot, then runs the handshake with relayed
// requests and puts the 4-byte relay prefix in front of every packet it sends. The relay identifiers
// travel in host order (little-endian); every other field is big-endian.
#pragma once

#include <cstdint>

#include "network/transport/transport_host.h"

constexpr uint32_t kRelayRequestLength = 27;
constexpr uint32_t kRelayReplyLength = 10;
constexpr uint32_t kRelayDisconnectSentLength = 5;
constexpr uint32_t kRelayDisconnectReceivedLength = 11;
constexpr uint32_t kRelayKeepAliveLength = 5;
constexpr uint32_t kRelayPrefixLength = 4;
// The word a relay request opens with; the relay server checks it.
constexpr uint32_t kRelayProtocolWord = 0x52454C31u;

// Caller thread.
bool ConnectHostToRelay(TransportHost* host, const char* address, uint16_t port, uint64_t firstId, uint64_t secondId,
                        uint16_t nodeNumber, TransportError* error);
TransportEvent PollRelayHostEvent(TransportHost* host, TransportError* error);
bool DisconnectHostFromRelay(TransportHost* host, TransportError* error);
uint16_t ConnectToRelayPeer(TransportHost* host, const char* address, uint16_t port, uint16_t specialId,
                            uint16_t relaySlotId, uint64_t firstId, uint64_t secondId, uint16_t nodeNumber,
                            uint32_t bytesPerSecond, double burstFactor, TransportError* error);

// Worker thread.
// The host's relay step of every update.
void StepHostRelay(HostEndpoint* endpoint, uint32_t now);
// A type 5 request of the host (connection id 0) or of a connection.
void SendRelayRequest(HostEndpoint* endpoint, const RelayState& relay, uint16_t connectionId);
// Types 5 (replies) and 6 (the server's disconnect), at least 10 bytes long.
void HandleRelayPacket(HostEndpoint* endpoint, PacketBuffer* packet);
// One datagram of a connection to its peer, with the relay prefix when the connection is relayed.
// The result of the socket's send.
int32_t SendConnectionDatagram(HostEndpoint* endpoint, TransportConnection& connection, const uint8_t* bytes,
                               uint32_t length);
// Sends bytes with the prefix {firstRelayId, secondRelayId} to an address.
int32_t SendPrefixedDatagram(HostEndpoint* endpoint, uint16_t firstRelayId, uint16_t secondRelayId,
                             const uint8_t* bytes, uint32_t length, const void* address, uint32_t addressLength);
bool IsRelayed(const TransportConnection& connection);
// Takes one of the record's attempts; false when it was the last (or none was left).
bool SpendRelayAttempt(RelayState* relay);
void ResetRelayState(RelayState* relay);
