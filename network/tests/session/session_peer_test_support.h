// Peer-layer tests: waiting for one packet with a generous limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/raknet/session_peer.h"

inline constexpr auto kPeerTestPatience = std::chrono::seconds(30);

// Polls until a packet whose first byte is message arrives (others are dropped); null on time-out.
inline SessionPacket* WaitForPacket(SessionPeer& peer, uint8_t message, bool leaveRemoteCalls) {
  auto end = std::chrono::steady_clock::now() + kPeerTestPatience;
  while (std::chrono::steady_clock::now() < end) {
    SessionPacket* p = leaveRemoteCalls ? peer.ReceiveLeavingRemoteCalls() : peer.Receive();
    if (p == nullptr) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    if (p->data[0] == message) return p;
    peer.DeallocatePacket(p);
  }
  return nullptr;
}
