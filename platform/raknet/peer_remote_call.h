// Framing of the peer's side messages: named remote calls (an optional time header, message 11,
// the name, the argument bit count and the bits), the datagrams of unconnected pings and of NAT
// punch-through, which travel beside the connections on the peer's own socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/raknet/peer_address.h"

inline constexpr size_t kMaxRemoteCallNameLength = 255;

struct RemoteCallMessage {
  bool hasTimestamp = false;
  uint64_t timestamp = 0;
  const char* name = nullptr;  // points into the parsed bytes, not terminated
  size_t nameLength = 0;
  const uint8_t* bits = nullptr;  // points into the parsed bytes
  uint32_t bitCount = 0;
  // The player a server passes the call on for (its first sender); absent on calls made directly.
  bool hasOrigin = false;
  int32_t origin = -1;
};

// Appends the message, with origin (a marker byte and 32 bits after the argument bits) when given;
// false (nothing appended) for an empty or over-long name.
bool WriteRemoteCallMessage(const char* name, const uint8_t* bits, uint32_t bitCount, bool withTimestamp,
                            uint64_t timestamp, std::vector<uint8_t>* out, const int32_t* origin = nullptr);
// False when the bytes are not one whole remote-call message.
bool ParseRemoteCallMessage(const uint8_t* data, size_t length, RemoteCallMessage* out);

// Datagrams beside the connections: 4 magic bytes, a kind, then the kind's fields.
enum PeerSideDatagramKind : uint8_t {
  kSideDatagramPing = 1,       // sender time 64, only-if-accepting 8
  kSideDatagramPong = 2,       // echoed time 64
  kSideDatagramPunch = 3,      // sender guid 64
  kSideDatagramPunchReply = 4, // sender guid 64
  // To a peer whose connect came with the other security setting: 0 64
  kSideDatagramSecurityMismatch = 5,
};

struct PeerSideDatagram {
  uint8_t kind = 0;
  uint64_t value = 0;  // the time or the guid
  bool onlyIfAccepting = false;
};

void WritePeerSideDatagram(const PeerSideDatagram& datagram, std::vector<uint8_t>* out);
// False when the bytes are not a side datagram of this build (ENet's own datagrams included).
bool ParsePeerSideDatagram(const uint8_t* data, size_t length, PeerSideDatagram* out);
