// Messages of the transport: the caller's send and receive operations on a host, the worker's data
// packets (acknowledgements, the resend ring, the received-packet and reliable windows), channel
// delivery (newest-only, sequenced, ordered, fragments, combined messages), multi-send and the
// flow control that paces each connection.
#pragma once

#include <cstdint>

#include "network/transport/transport_host.h"
#include "network/transport/transport_wire.h"

// The data header: 6 bytes, then the acknowledgement block of the ack kind (none, 6 or 10 bytes).
uint32_t DataHeaderLength(uint32_t ackKind);

// Host set-up and tear-down of the per-connection channel records and queues (caller thread).
bool CreateHostMessageState(TransportHost* host);
void DestroyHostMessageState(TransportHost* host);

// Worker thread.
void ResetConnectionMessages(TransportConnection& connection, uint32_t now);
// Releases the resend ring, the pending packet and message and the ordering rings.
void ReleaseConnectionMessages(HostEndpoint* endpoint, TransportConnection& connection);
// The received-packet window: the number of packets lost before this one, or -1 for a duplicate.
int32_t AcceptPacketWindow(TransportConnection& connection, uint16_t packetId);
// The acknowledgement block and messages of a data packet that passed the window. A non-zero
// result is the reason the connection must close with.
uint8_t HandleDataMessages(HostEndpoint* endpoint, TransportConnection& connection, PacketBuffer* packet, uint32_t now);
void RunSendStep(HostEndpoint* endpoint, TransportConnection& connection, uint32_t now);
void HandleResend(HostEndpoint* endpoint, MessageNode* node, uint32_t now);
uint32_t ResendDelay(const TransportConnection& connection, uint8_t channelFlags);
// Ping contents and the reaction to a peer's ping; false when the send interval passed the
// disconnect time-out.
void FillPingFlow(TransportConnection& connection);
bool ApplyPingFlow(TransportConnection& connection, uint32_t sendTime, uint32_t echoTime, uint32_t holdTime,
                   uint8_t overflowPercent, uint8_t lossPercent, uint32_t arrival);
void SetBandwidth(TransportConnection& connection, uint32_t now, uint32_t bytesPerSecond, double burstFactor);
bool TakeBandwidth(TransportConnection& connection, uint32_t now, uint32_t length);
void ChargeBandwidth(TransportConnection& connection, uint32_t length);

// Caller thread.
bool SendOnHost(TransportHost* host, uint16_t connectionId, uint8_t channelId, const void* data, uint32_t size,
                TransportError* error);
// One event of the host. buffer may be null with bufferSize 0 (a waiting message then answers
// MessageTooLarge with its size and stays for the next call).
TransportEvent ReceiveOnTransportHost(TransportHost* host, uint16_t* connectionId, uint8_t* channelId, void* buffer,
                                      uint32_t bufferSize, uint32_t* receivedSize, TransportError* error);
bool HostQueueMultiSend(TransportHost* host, uint8_t channelId, const void* data, uint32_t size, TransportError* error);
bool HostSendQueued(TransportHost* host, uint16_t connectionId, TransportError* error);
bool HostFinishMultiSend(TransportHost* host, TransportError* error);
// Releases everything the caller side of a closed connection still holds.
void ReleaseCallerConnection(TransportHost* host, uint16_t connectionId);

// Statistics of an established connection; BadConnection and 0 otherwise.
uint32_t GetRoundTripTime(TransportHost* host, uint16_t connectionId, TransportError* error);
uint32_t GetLostPacketCount(TransportHost* host, uint16_t connectionId, TransportError* error);
uint32_t GetOutgoingPacketRate(TransportHost* host, uint16_t connectionId, TransportError* error);
uint32_t GetIncomingPacketRate(TransportHost* host, uint16_t connectionId, TransportError* error);
uint32_t GetRemoteDelay(TransportHost* host, uint16_t connectionId, uint32_t peerTime, TransportError* error);
// entry point for tests' checks: a connection's current send interval; game has no reader.
uint32_t GetSendInterval(TransportHost* host, uint16_t connectionId);
