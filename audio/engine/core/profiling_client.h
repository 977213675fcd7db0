// One tool connected to the profiling server: its socket, the 32 channels it subscribed to (packet
// keys, the least interval between two packets, at most one packet pending per channel) and the
// packet it is part way through sending us, which stays here between service passes.
#pragma once

#include <cstdint>

#include "audio/engine/core/audio_list.h"

constexpr int32_t kProfilingChannels = 32;
constexpr uint32_t kProfilingHeaderSize = 12;
constexpr uint32_t kProfilingReceiveLimit = 16384;
constexpr uint8_t kProfilingChannelFree = 255;

struct ProfilingChannel {
  uint8_t key0 = kProfilingChannelFree;
  uint8_t key1 = 0;
  uint32_t interval = 0;
  uint32_t lastTime = 0;
  uint32_t capacity = 0;
  uint8_t* buffer = nullptr;
  uint32_t used = 0;
  uint32_t sent = 0;
};

struct ProfilingClient {
  // 43 when the receive buffer cannot be made.
  int32_t Init(int32_t clientSocket);
  // Closes the socket and frees the buffers.
  void Release();
  // Takes the packet on the first channel of its keys that is empty and whose interval has passed;
  // otherwise drops it. 43 when the channel's buffer cannot be made.
  int32_t Offer(const uint8_t* packet, uint32_t size, uint32_t time);
  // Sends what the channels hold, from the round-robin channel on; the first send error (53
  // included) is returned.
  int32_t Flush();
  // Reads what has arrived, at most byteBudget bytes; a partly read packet is kept for the next
  // pass. A broken header (length below 12 or above 16384) or a socket error closes the client.
  void Receive(uint32_t byteBudget);
  // A subscription: the channel of the keys gets the interval (0 frees it), else the first free
  // channel takes the keys; with all 32 taken it is dropped.
  void Subscribe(uint8_t key0, uint8_t key1, uint32_t interval);

  AudioListNode link;
  uint32_t flags = 0;
  int32_t socket = -1;
  int32_t roundRobin = 0;
  ProfilingChannel channels[kProfilingChannels];
  // The packet being received: its bytes so far and its length once the header is in.
  uint8_t* receive = nullptr;
  uint32_t received = 0;
  uint32_t expected = 0;

  bool Closed() const { return (flags & 1u) != 0; }
  void MarkClosed() { flags |= 1u; }
};
