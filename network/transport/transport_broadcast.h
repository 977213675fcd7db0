// Broadcast discovery: a service announces one of its hosts to every broadcast address of the machine
// at a fixed interval (system packet type 9), and hosts with the same credentials report such
// announcements to their caller. The sender is filled on the caller thread and stepped on the worker;
// its state word is the only field both touch after the hand-over.
#pragma once

#include <atomic>
#include <cstdint>

#include "network/transport/transport_host.h"
#include "network/transport/transport_socket.h"

// The fixed part of a broadcast packet; the payload follows.
constexpr uint32_t kBroadcastHeaderLength = 49;
// Bytes 5..48 of the packet: the 36-byte credential block, the version and the subversion.
constexpr uint32_t kBroadcastCredentialOffset = 5;
constexpr uint32_t kBroadcastMaxAddresses = 16;

enum BroadcastState : uint32_t {
  kBroadcastStopped = 0,
  kBroadcastRunning = 1,
  kBroadcastStopRequested = 2,
};

struct BroadcastSender {
  uint32_t lastSendTime = 0;
  uint32_t interval = 0;
  uint16_t destinationPort = 0;  // network order
  uint16_t packetLength = 0;
  UdpSocket* socket = nullptr;
  std::atomic<uint32_t> state{kBroadcastStopped};
  uint8_t* packet = nullptr;
};

// Caller thread. A sender with its own broadcast-enabled IPv4 socket; null (reported) on failure.
BroadcastSender* CreateBroadcastSender();
// Once the worker no longer steps it.
void DestroyBroadcastSender(BroadcastSender* sender);
// Writes the packet of an announcement into a new buffer (the old one freed). False without memory.
bool FillBroadcastPacket(BroadcastSender* sender, uint16_t announcedPort, uint32_t key, uint32_t version,
                         uint32_t subversion, const void* payload, uint32_t length);
void SetBroadcastCredentials(BroadcastCredentials* credentials, uint32_t key, uint32_t version, uint32_t subversion);

// Worker thread: a stop request ends here; a running sender sends when its interval has passed.
// addresses are IPv4 addresses as stored in network order.
void StepBroadcastSender(BroadcastSender* sender, const uint32_t* addresses, uint32_t count, uint32_t now);
// Worker thread: a type 9 datagram for the host. Short packets and other credentials are dropped;
// otherwise an event node holding the packet is queued for the caller without the event limit.
void ReceiveBroadcastPacket(HostEndpoint* endpoint, PacketBuffer* packet);
