// Transport configuration: the service's settings, the per-connection settings with their ordered
// channel kinds and their checksum, and the host layout with its compiled copy that a host works on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/memory/memory_manager.h"

// Every allocation of the transport carries this tag.
constexpr MemoryTag kMemoryTagTransport = 80;

// The nine channel kinds. Kind 3 is reliable and kind 4 reliable fragmented: the cluster service
// relies on both numbers.
enum ChannelKind : uint8_t {
  kChannelUnreliable = 0,
  kChannelUnreliableFragmented = 1,
  kChannelUnreliableSequenced = 2,
  kChannelReliable = 3,
  kChannelReliableFragmented = 4,
  kChannelReliableSequenced = 5,
  kChannelNewestOnly = 6,
  kChannelReliableNewestOnly = 7,
  kChannelAllCost = 8,
};
constexpr uint32_t kChannelKindCount = 9;

constexpr uint8_t kChannelFlagReliable = 0x01;
constexpr uint8_t kChannelFlagFragmented = 0x02;
constexpr uint8_t kChannelFlagNewestOnly = 0x04;
constexpr uint8_t kChannelFlagSequenced = 0x08;
constexpr uint8_t kChannelFlagAllCost = 0x10;

struct ChannelKindInfo {
  uint8_t flags;
  uint8_t headerLength;
};

// Channel byte and 16-bit length, a message id when reliable, then the fragment fields or one
// sequence byte.
constexpr uint8_t ChannelHeaderLengthOfFlags(uint8_t flags) {
  uint8_t length = 3;
  if ((flags & kChannelFlagReliable) != 0) length += 2;
  if ((flags & kChannelFlagFragmented) != 0) {
    length += 3;
  } else if ((flags & (kChannelFlagNewestOnly | kChannelFlagSequenced)) != 0) {
    length += 1;
  }
  return length;
}

constexpr uint8_t kChannelKindFlags[kChannelKindCount] = {
    0,
    kChannelFlagFragmented,
    kChannelFlagSequenced,
    kChannelFlagReliable,
    kChannelFlagReliable | kChannelFlagFragmented,
    kChannelFlagReliable | kChannelFlagSequenced,
    kChannelFlagNewestOnly,
    kChannelFlagReliable | kChannelFlagNewestOnly,
    kChannelFlagReliable | kChannelFlagAllCost,
};

// The entry of a kind byte; 9 or more is reported and read as kind 0.
ChannelKindInfo GetChannelKindInfo(uint8_t kind);

struct TransportSettings {
  uint32_t wakeIntervalMs = 10;
  uint8_t reactorMode = 0;  // 0 wait on the sockets, 1 fixed rate, 2 no worker thread; above 2 acts as 0
  uint16_t receivePoolSize = 1024;
  uint16_t sendPoolSize = 1024;
  uint16_t maxPacketSize = 2000;
};

constexpr uint32_t kMaxChannelsPerConnection = 254;
constexpr uint16_t kMinPacketSize = 28;

class ConnectionSettings {
 public:
  ConnectionSettings() = default;
  // A copy with minSendInterval 0 is reported and gets 10.
  ConnectionSettings(const ConnectionSettings& other);
  ConnectionSettings& operator=(const ConnectionSettings& other);

  // The new channel's id; at 254 channels a report, 0 and nothing added.
  uint32_t AddChannel(uint8_t kind);
  // The kind of a channel; an index past the end is reported and reads 0.
  uint8_t GetChannel(uint32_t index) const;
  uint32_t GetChannelCount() const { return channelCount; }
  void SetLongAcks(bool value);
  // Below 28 bytes: reported and refused.
  bool SetPacketSize(uint16_t size);

  void SetFragmentSize(uint16_t value) { fragmentSize = value; }
  void SetMaxResendDelay(uint32_t value) { maxResendDelay = value; }
  void SetDisconnectTimeout(uint32_t value) { disconnectTimeout = value; }
  void SetConnectInterval(uint32_t value) { connectInterval = value; }
  void SetPingInterval(uint32_t value) { pingInterval = value; }
  void SetFastPingInterval(uint32_t value) { fastPingInterval = value; }
  void SetRelayConnectInterval(uint32_t value) { relayConnectInterval = value; }
  void SetRelayKeepAliveInterval(uint32_t value) { relayKeepAliveInterval = value; }
  void SetAllCostResendDelay(uint32_t value) { allCostResendDelay = value; }
  void SetChecksumFlag(uint8_t value) { checksumFlag = value; }
  void SetLossThreshold(uint8_t value) { lossThreshold = value; }
  void SetOverflowThreshold(uint8_t value) { overflowThreshold = value; }
  void SetMaxConnectAttempts(uint8_t value) { maxConnectAttempts = value; }
  void SetAckDelay(uint32_t value) { ackDelay = value; }
  void SetMinSendInterval(uint32_t value) { minSendInterval = value; }
  void SetMaxCombinedSize(uint16_t value) { maxCombinedSize = value; }
  void SetMaxCombinedCount(uint16_t value) { maxCombinedCount = value; }
  void SetMaxQueuedMessages(uint16_t value) { maxQueuedMessages = value; }
  void SetWebsocketReceiveBufferSize(uint16_t value) { websocketReceiveBufferSize = value; }

  uint16_t packetSize = 1500;
  uint16_t fragmentSize = 500;
  uint32_t maxResendDelay = 1200;
  uint32_t disconnectTimeout = 2000;
  uint32_t connectInterval = 2000;
  uint32_t pingInterval = 500;
  uint32_t fastPingInterval = 100;
  uint32_t relayConnectInterval = 5000;
  uint32_t relayKeepAliveInterval = 5000;
  uint32_t allCostResendDelay = 20;
  uint32_t ackKind = 0;  // derived: 0 no reliable channel, 1 32-bit masks, 2 64-bit masks
  uint8_t longAcks = 0;
  uint8_t checksumFlag = 0;
  uint8_t lossThreshold = 5;
  uint8_t overflowThreshold = 5;
  uint8_t maxConnectAttempts = 10;
  uint32_t ackDelay = 33;
  uint32_t minSendInterval = 10;
  uint16_t maxCombinedSize = 100;
  uint16_t maxCombinedCount = 10;
  uint16_t maxQueuedMessages = 1024;
  uint16_t websocketReceiveBufferSize = 0;
  // Channel id = position. At most 254 kinds, so the list lives inside the record and every copy
  // owns its own.
  uint8_t channels[kMaxChannelsPerConnection] = {};
  uint32_t channelCount = 0;

 private:
  void CopyFrom(const ConnectionSettings& other);
};

// The checksum both ends compare: CRC-32 over the channel kinds, the sizes and the timers (big-
// endian), the ack kind and the two flags, stored with its four bytes reversed.
uint32_t ComputeSettingsChecksum(const ConnectionSettings& settings);
// The byte string the checksum covers; returns its length (at most kSettingsChecksumBytesMax).
constexpr size_t kSettingsChecksumBytesMax = kMaxChannelsPerConnection + 4 + 32 + 3;
size_t WriteSettingsChecksumBytes(const ConnectionSettings& settings, uint8_t* out);

// A host's working copy of one settings record.
struct CompiledConnectionSettings {
  ConnectionSettings settings;
  uint32_t checksum;
  uint32_t longestInterval;  // the largest timer plus minSendInterval: the span of the host's timing wheel
};

// The 32-bit value every new layout copies; the transport does not read it.
extern uint32_t gHostLayoutDefaultValue;

struct HostLayout {
  HostLayout(const ConnectionSettings& defaults, uint16_t defaultConnections);
  // The new number of special settings; past 65535 entries reported, and still appended.
  size_t AddSpecialSettings(const ConnectionSettings& settings);

  uint16_t defaultConnectionCount;
  uint16_t receivePoolSize = 1024;
  uint16_t sendPoolSize = 1024;
  uint32_t layoutValue;
  ConnectionSettings defaultSettings;
  std::vector<ConnectionSettings> specialSettings;
};

// Connection ids: 0 is never a peer, 1..specialCount the special settings in order, then the
// default connections up to connectionCount - 1.
struct CompiledHostLayout {
  uint16_t defaultConnectionCount = 0;
  uint16_t receivePoolSize = 0;
  uint16_t sendPoolSize = 0;
  uint32_t layoutValue = 0;
  CompiledConnectionSettings defaultSettings{};
  CompiledConnectionSettings* special = nullptr;  // tag 80, aligned 16
  uint16_t specialCount = 0;
  uint32_t longestInterval = 0;
  uint16_t largestPacketSize = 0;
  uint16_t connectionCount = 0;
  uint32_t channelRecordCount = 0;
  uint16_t smallestSendInterval = 0;

  const CompiledConnectionSettings& ForConnection(uint32_t connectionId) const {
    return connectionId >= 1 && connectionId <= specialCount ? special[connectionId - 1] : defaultSettings;
  }
};

// False (reported, nothing kept) when the special array cannot be allocated.
bool CompileHostLayout(const HostLayout& layout, CompiledHostLayout* compiled);
void ReleaseCompiledHostLayout(CompiledHostLayout* compiled);
