// The session peer's control packets: the handshake (hello, accept, reject) and the clock pings,
// sent on their own channel. Multi-byte fields are in network byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/raknet/peer_address.h"
#include "platform/raknet/peer_cipher.h"

// The accepting end speaks first (offer); the connecting end answers with its hello, which the
// accepting end accepts or rejects. On a secured connection the hello's password is sealed and every
// packet after the hello (the reject excepted) is sealed.
enum PeerControlKind : uint8_t {
  kPeerControlHello = 1,     // guid 64, security 8, [public key 256, cipher 8 when secured], password
                             // length 16, password, sender time 64
  kPeerControlAccept = 2,    // guid 64, address seen 32 + port 16, sender time 64, echoed time 64
  kPeerControlReject = 3,    // reason 8
  kPeerControlTimePing = 4,  // sender time 64
  kPeerControlTimePong = 5,  // echoed time 64, sender time 64
  kPeerControlOffer = 6,     // security 8, [public key 256, best cipher 8 when secured]
};

struct PeerControlMessage {
  uint8_t kind = 0;
  uint64_t guid = 0;
  bool security = false;
  const uint8_t* publicKey = nullptr;  // kPeerPublicKeyBytes, points into the parsed bytes; with security
  uint8_t cipher = kPeerCipherChaCha;  // offer: the best the accepting side runs; hello: the one chosen
  const uint8_t* password = nullptr;  // points into the parsed bytes
  size_t passwordLength = 0;
  SystemAddress seenAs;
  uint64_t time = 0;
  uint64_t echoed = 0;
  uint8_t reason = 0;
};

// False for an unknown kind, a length that does not match the kind's fields exactly, a security
// flag other than 0 and 1 or an unknown cipher.
bool ParsePeerControlMessage(const uint8_t* data, size_t length, PeerControlMessage* out);
void WritePeerControlMessage(const PeerControlMessage& message, std::vector<uint8_t>* out);
