// The transport's packet layouts. Connection id 0 marks a system packet (handshake, ping, notice,
// relay, broadcast); any other id is a data packet for that connection. Fields are big-endian
// except the protocol word of a disconnect notice, which travels in little-endian (host) order.
#pragma once

#include <cstdint>

// Both ends of a connection must carry the same word; a request with another one is refused.
constexpr uint32_t kTransportProtocolWord = 0x5A7E0103u;

enum TransportSystemPacketType : uint8_t {
  kPacketConnectRequest = 1,
  kPacketRelayedConnectRequest = 2,
  kPacketDisconnectNotice = 3,
  kPacketPing = 4,
  kPacketRelayFirst = 5,
  kPacketRelaySecond = 6,
  kPacketRelayThird = 7,
  kPacketBroadcast = 9,
};

constexpr uint32_t kPacketMinimumLength = 6;
constexpr uint32_t kSystemPacketMinimumLength = 10;
// What each type's fields reach, so that no field is read from bytes the datagram did not bring.
constexpr uint32_t kConnectRequestLength = 19;
constexpr uint32_t kRelayedConnectRequestLength = 31;
constexpr uint32_t kDisconnectNoticeLength = 16;
constexpr uint32_t kPingLength = 27;
constexpr uint32_t kDataHeaderLength = 6;

// The one-byte TransportError codes.
enum TransportError : uint8_t {
  kTransportOk = 0,
  kTransportBadHost = 1,
  kTransportBadConnection = 2,
  kTransportBadChannel = 3,
  kTransportOutOfResources = 4,
  kTransportMalformedMessage = 5,
  kTransportTimedOut = 6,
  kTransportMessageTooLarge = 7,
  kTransportInvalidOperation = 8,
  kTransportProtocolMismatch = 9,
  kTransportSettingsMismatch = 10,
};

enum TransportEvent : uint8_t {
  kTransportEventDataReceived = 0,
  kTransportEventConnected = 1,
  kTransportEventDisconnected = 2,
  kTransportEventNothing = 3,
  kTransportEventBroadcastReceived = 4,
};

// Connection events travel on this channel number.
constexpr uint8_t kTransportEventChannel = 255;

// Common to types 1 to 4: the packet id, the sender's incarnation and connection ids and the
// receiver's connection id, at offsets 3, 5, 7 and 9.
struct SystemPacketIds {
  uint16_t packetId;
  uint16_t incarnationId;
  uint16_t senderConnectionId;
  uint16_t receiverConnectionId;
};

struct ConnectRequestFields {
  SystemPacketIds ids;
  uint32_t protocolWord;
  uint32_t checksum;
};

struct DisconnectNoticeFields {
  SystemPacketIds ids;  // packet id 0; incarnation and sender 0 in a refusal
  uint32_t protocolWord;
  uint8_t reason;
};

struct PingFields {
  SystemPacketIds ids;
  uint32_t sendTime;
  uint32_t echoTime;  // the time field of the peer's last ping, 0 before any
  uint32_t holdTime;  // ms between that ping's arrival and this send
  uint8_t overflowPercent;
  uint8_t lossPercent;
  uint16_t echoIncarnationId;  // the receiver's incarnation id as the sender knows it
};

// Writers fill exactly the type's length; readers need at least that many bytes.
void WriteConnectRequest(uint8_t* out, const ConnectRequestFields& fields);
ConnectRequestFields ReadConnectRequest(const uint8_t* in);
void WriteDisconnectNotice(uint8_t* out, const DisconnectNoticeFields& fields);
DisconnectNoticeFields ReadDisconnectNotice(const uint8_t* in);
void WritePing(uint8_t* out, const PingFields& fields);
PingFields ReadPing(const uint8_t* in);
SystemPacketIds ReadSystemPacketIds(const uint8_t* in);
