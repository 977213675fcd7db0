/*
 * Moves packets between the server and one connected tool. Offer copies a packet into a channel's
 * buffer, Flush later sends it, and Receive assembles incoming packets and hands subscriptions to
 * Subscribe, which decides what Offer will accept. Init has to succeed first, since Receive writes
 * into the buffer it allocates. Nothing here takes a lock; the server holds its own around Offer,
 * Receive and Flush.
 */
#include "audio/engine/core/profiling_client.h"

#include <cstring>

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/platform/audio_sockets.h"

namespace {

// Each byte is widened before its shift, so a top byte of 128 or more cannot run into the sign bit
// of an int. The bytes 24, 1, 0, 0 give 24 + 256 = 280.
uint32_t ReadWord(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace

int32_t ProfilingClient::Init(int32_t clientSocket) {
  receive = static_cast<uint8_t*>(GetAudioMemory().Allocate(kProfilingReceiveLimit, __FILE__, __LINE__, 0, false));
  if (receive == nullptr) return kAudioOutOfMemory;
  // The socket is taken over only once the buffer exists, so after a failure Release leaves it
  // alone and the caller still has to close it.
  socket = clientSocket;
  return kAudioOk;
}

void ProfilingClient::Release() {
  if (socket >= 0) AudioSocketClose(socket);
  socket = -1;
  for (ProfilingChannel& channel : channels) {
    if (channel.buffer != nullptr) GetAudioMemory().Free(channel.buffer, __FILE__, __LINE__);
    // The reset clears the buffer pointer and marks the channel free, so a second Release finds
    // nothing to free.
    channel = ProfilingChannel();
  }
  if (receive != nullptr) GetAudioMemory().Free(receive, __FILE__, __LINE__);
  receive = nullptr;
}

int32_t ProfilingClient::Offer(const uint8_t* packet, uint32_t size, uint32_t time) {
  if (Closed() || packet == nullptr || size < kProfilingHeaderSize) return kAudioOk;
  for (ProfilingChannel& channel : channels) {
    if (channel.key0 == kProfilingChannelFree || channel.key0 != packet[8] || channel.key1 != packet[9]) continue;
    // A pending packet is never overwritten. The interval test is strict and unsigned: with
    // interval 100 and the last packet at 1000, time 1100 is dropped and 1101 taken, and the
    // difference stays right when the clock wraps.
    if (channel.used != 0 || !(time - channel.lastTime > channel.interval)) continue;
    if (channel.buffer == nullptr || channel.capacity < size) {
      // The first buffer fits exactly and a later one doubles the need: a 120-byte packet meeting
      // a 100-byte buffer makes it 240. The old bytes need no copy because the channel is empty
      // here, and when the allocation fails the old buffer stays in place.
      const uint32_t capacity = channel.buffer == nullptr ? size : 2u * size;
      auto* grown = static_cast<uint8_t*>(GetAudioMemory().Allocate(capacity, __FILE__, __LINE__, 0, false));
      if (grown == nullptr) return kAudioOutOfMemory;
      if (channel.buffer != nullptr) GetAudioMemory().Free(channel.buffer, __FILE__, __LINE__);
      channel.buffer = grown;
      channel.capacity = capacity;
    }
    std::memcpy(channel.buffer, packet, size);
    channel.used = size;
    channel.sent = 0;
    channel.lastTime = time;
    return kAudioOk;
  }
  return kAudioOk;
}

int32_t ProfilingClient::Flush() {
  for (int32_t n = 0; n < kProfilingChannels; ++n) {
    ProfilingChannel& channel = channels[(roundRobin + n) % kProfilingChannels];
    if (channel.used <= channel.sent) continue;
    uint32_t moved = 0;
    const int32_t result = AudioSocketSend(socket, channel.buffer + channel.sent, channel.used - channel.sent, &moved);
    channel.sent += moved;
    if (result != kAudioOk) {
      roundRobin = (roundRobin + 1) % kProfilingChannels;
      return result;
    }
    if (channel.sent == channel.used) channel.used = channel.sent = 0;
  }
  roundRobin = (roundRobin + 1) % kProfilingChannels;
  return kAudioOk;
}

void ProfilingClient::Subscribe(uint8_t key0, uint8_t key1, uint32_t interval) {
  for (ProfilingChannel& channel : channels) {
    if (channel.key0 == kProfilingChannelFree || channel.key0 != key0 || channel.key1 != key1) continue;
    if (interval != 0) {
      channel.interval = interval;
      return;
    }
    if (channel.buffer != nullptr) GetAudioMemory().Free(channel.buffer, __FILE__, __LINE__);
    channel = ProfilingChannel();
    return;
  }
  // Key 0 of 255 names a free channel and can never be subscribed.
  if (key0 == kProfilingChannelFree) return;
  for (ProfilingChannel& channel : channels) {
    if (channel.key0 != kProfilingChannelFree) continue;
    channel = ProfilingChannel();
    channel.key0 = key0;
    channel.key1 = key1;
    channel.interval = interval;
    return;
  }
}

void ProfilingClient::Receive(uint32_t byteBudget) {
  while (!Closed() && byteBudget > 0) {
    // Until the header is in, the target is its 12 bytes; after that it is the whole packet,
    // header included, so a read never runs into the following packet.
    const uint32_t target = expected != 0 ? expected : kProfilingHeaderSize;
    uint32_t want = target - received;
    if (want > byteBudget) want = byteBudget;
    uint32_t moved = 0;
    const int32_t result = AudioSocketReceive(socket, receive + received, want, &moved);
    // What arrived before the socket ran dry counts, whatever the answer.
    received += moved;
    byteBudget -= moved;
    if (result == kAudioWouldBlock && moved == 0) return;
    if (result != kAudioOk && result != kAudioWouldBlock) {
      MarkClosed();
      return;
    }
    if (expected == 0 && received == kProfilingHeaderSize) {
      const uint32_t length = ReadWord(receive);
      // A length the receive buffer cannot hold, or shorter than its own header, ends the client.
      if (length < kProfilingHeaderSize || length > kProfilingReceiveLimit) {
        MarkClosed();
        return;
      }
      expected = length;
    }
    // Tested in the same turn as the header, because a packet of just 12 bytes is already complete
    // and another turn would ask the socket for zero bytes.
    if (expected != 0 && received == expected) {
      // Keys 0 and 0 mark a subscription, whose payload is three words: key 0, key 1 and the
      // interval. It therefore needs at least 24 bytes; other packets are read and dropped.
      if (receive[8] == 0 && receive[9] == 0 && expected >= kProfilingHeaderSize + 12) {
        const uint8_t* words = receive + kProfilingHeaderSize;
        Subscribe(static_cast<uint8_t>(ReadWord(words)), static_cast<uint8_t>(ReadWord(words + 4)), ReadWord(words + 8));
      }
      received = expected = 0;
    }
  }
}
