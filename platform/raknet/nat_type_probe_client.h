// The NAT-type probe client attached to a session peer: asks a probe server (a connection of the
// peer) to classify the router in front of this machine. The request carries the port the peer is
// bound to, so the server can compare it with the port it sees; the answer arrives at the peer's
// user as 108 with the class in the second byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/raknet/peer_address.h"

class SessionPeer;

enum NatTypeProbeMessage : uint8_t {
  kNatTypeProbeRequest = 107,  // to the probe server: 16-bit bound port
  kNatTypeProbeResult = 108,   // from the probe server: class byte
};

// The classes a probe server answers: no NAT, then routers from the most to the least open.
enum NatTypeClass : uint8_t {
  kNatTypeNone = 0,
  kNatTypeFullCone = 1,
  kNatTypeAddressRestricted = 2,
  kNatTypePortRestricted = 3,
  kNatTypeSymmetric = 4,
  kNatTypeClassCount = 5,
};

class NatTypeProbeClient {
 public:
  NatTypeProbeClient() = default;
  NatTypeProbeClient(const NatTypeProbeClient&) = delete;
  NatTypeProbeClient& operator=(const NatTypeProbeClient&) = delete;

  void Attach(SessionPeer* peer) { peer_ = peer; }
  void Detach() { peer_ = nullptr; }
  bool IsAttached() const { return peer_ != nullptr; }

  // Sends the probe request to server. False when not attached or the peer has no accepted
  // connection to server.
  bool Probe(const SystemAddress& server);

 private:
  SessionPeer* peer_ = nullptr;
};

// The server side: the request's bound port (false when the packet is not a probe request), and the
// answer into out (2 bytes; 0 when capacity is too small).
// entry point for the server side of the NAT type probe, which tests play; game is only a client.
bool ReadNatTypeProbeRequest(const uint8_t* data, size_t length, uint16_t* boundPort);
// entry point for the server side of the NAT type probe, which tests play; game is only a client.
size_t WriteNatTypeProbeResult(uint8_t natClass, uint8_t* out, size_t capacity);
