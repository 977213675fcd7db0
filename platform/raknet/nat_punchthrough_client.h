// The NAT punch-through client attached to a session peer. It asks a facilitator (a connection of
// the peer) for the address of a target peer, then both sides send punch datagrams to each other
// until one arrives; the peer then hands its user 74 (second byte 1 on the side that asked, 0 on
// the other) or 73 after the punch window. 69 and 71 come from the facilitator itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/raknet/peer_address.h"

enum NatPunchthroughMessage : uint8_t {
  kNatMsgTargetNotConnected = 69,  // from the facilitator: target guid 64
  kNatMsgPunchRequest = 70,        // to the facilitator: target guid 64
  kNatMsgTargetUnresponsive = 71,  // from the facilitator: target guid 64
  kNatMsgPunchAddress = 72,        // from the facilitator: other guid 64, other address, initiator byte
  kNatMsgPunchFailed = 73,         // to the user: one bit, set on the side that asked
  kNatMsgPunchSucceeded = 74,      // to the user: second byte 1 on the side that asked
};

inline constexpr int32_t kNatPunchAttempts = 40;
inline constexpr int32_t kNatPunchIntervalMs = 50;

class SessionPeer;

class NatPunchthroughClient {
 public:
  NatPunchthroughClient() = default;
  NatPunchthroughClient(const NatPunchthroughClient&) = delete;
  NatPunchthroughClient& operator=(const NatPunchthroughClient&) = delete;

  // Sends the request for target to the facilitator. False when not attached to a peer, or when
  // the peer has no accepted connection to the facilitator.
  bool OpenNat(PeerGuid target, const SystemAddress& facilitator);
  bool IsAttached() const { return peer_ != nullptr; }
  // The only sender whose answers (72) are taken; OpenNat sets it too.
  void SetFacilitator(const SystemAddress& facilitator);

 private:
  friend class SessionPeer;
  enum State { kIdle, kRequested, kPunching };

  SessionPeer* peer_ = nullptr;
  State state_ = kIdle;
  SystemAddress facilitator_;
  PeerGuid target_;
  SystemAddress targetAddress_;
  bool initiator_ = false;
  int32_t punchesSent_ = 0;
  uint64_t nextPunchMs_ = 0;
};

// Message 72 as the facilitator writes it.
size_t WriteNatPunchAddress(PeerGuid other, const SystemAddress& otherAddress, bool initiator, uint8_t* out,
                            size_t capacity);
