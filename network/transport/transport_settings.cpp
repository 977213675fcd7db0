/*
 * Turns editable connection settings into the fixed copy a host runs on. A HostLayout holds a
 * default record plus special ones, and CompileHostLayout copies them, adding checksums and the
 * totals used for sizing. Copying a record is itself a checking step, because it replaces a zero
 * send interval before anything is computed from it. The compiled layout can own one tagged
 * allocation, so a successful compile is paired with ReleaseCompiledHostLayout.
 */
#include "network/transport/transport_settings.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/hashes/crc32.h"
#include "foundation/reporting/report.h"
#include "network/transport/transport_bytes.h"

uint32_t gHostLayoutDefaultValue = 0;

ChannelKindInfo GetChannelKindInfo(uint8_t kind) {
  // The kind indexes a nine-entry table, so a larger byte is replaced before the lookup. Kind 4,
  // for example, has the flags 0x01 and 0x02 and a header of 3 + 2 + 3 = 8 bytes.
  if (kind >= kChannelKindCount) {
    ENGINE_ERROR("Transport channel kind %u is not a kind; kind 0 is used", static_cast<unsigned>(kind));
    kind = 0;
  }
  const uint8_t flags = kChannelKindFlags[kind];
  return {flags, ChannelHeaderLengthOfFlags(flags)};
}

ConnectionSettings::ConnectionSettings(const ConnectionSettings& other) { CopyFrom(other); }

ConnectionSettings& ConnectionSettings::operator=(const ConnectionSettings& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

// The copy constructor and the assignment both come through here, so a field added to the class
// must be added here too, or copies miss it. The setter accepts a send interval of 0; it is
// corrected in the copy, and the source keeps it.
void ConnectionSettings::CopyFrom(const ConnectionSettings& other) {
  packetSize = other.packetSize;
  fragmentSize = other.fragmentSize;
  maxResendDelay = other.maxResendDelay;
  disconnectTimeout = other.disconnectTimeout;
  connectInterval = other.connectInterval;
  pingInterval = other.pingInterval;
  fastPingInterval = other.fastPingInterval;
  relayConnectInterval = other.relayConnectInterval;
  relayKeepAliveInterval = other.relayKeepAliveInterval;
  allCostResendDelay = other.allCostResendDelay;
  ackKind = other.ackKind;
  longAcks = other.longAcks;
  checksumFlag = other.checksumFlag;
  lossThreshold = other.lossThreshold;
  overflowThreshold = other.overflowThreshold;
  maxConnectAttempts = other.maxConnectAttempts;
  ackDelay = other.ackDelay;
  minSendInterval = other.minSendInterval;
  if (minSendInterval == 0) {
    // A zero interval would give the host's timing wheel a zero granularity.
    ENGINE_ERROR("Connection settings with a minimum send interval of 0 ms; 10 ms is used");
    minSendInterval = 10;
  }
  maxCombinedSize = other.maxCombinedSize;
  maxCombinedCount = other.maxCombinedCount;
  maxQueuedMessages = other.maxQueuedMessages;
  websocketReceiveBufferSize = other.websocketReceiveBufferSize;
  channelCount = other.channelCount;
  std::memcpy(channels, other.channels, sizeof(channels));
}

uint32_t ConnectionSettings::AddChannel(uint8_t kind) {
  if (channelCount >= kMaxChannelsPerConnection) {
    ENGINE_ERROR("A connection has at most %u channels; the channel is not added", kMaxChannelsPerConnection);
    return 0;
  }
  channels[channelCount] = kind;
  // The mask width follows longAcks as it stands now. SetLongAcks(true) looks back over the
  // existing channels, so either order of the two calls ends with ackKind 2.
  if ((GetChannelKindInfo(kind).flags & kChannelFlagReliable) != 0) ackKind = longAcks != 0 ? 2 : 1;
  return channelCount++;
}

uint8_t ConnectionSettings::GetChannel(uint32_t index) const {
  // With no channels even index 0 fails, and the signed cast lets the report show -1 as the last
  // valid index.
  if (index >= channelCount) {
    ENGINE_ERROR("Channel index out of range (last valid index %d, index %u)", static_cast<int>(channelCount) - 1,
                 index);
    return 0;
  }
  return channels[index];
}

void ConnectionSettings::SetLongAcks(bool value) {
  longAcks = value ? 1 : 0;
  if (!value) return;
  for (uint32_t i = 0; i < channelCount; ++i) {
    if ((GetChannelKindInfo(channels[i]).flags & kChannelFlagReliable) != 0) {
      ackKind = 2;
      return;
    }
  }
}

bool ConnectionSettings::SetPacketSize(uint16_t size) {
  if (size < kMinPacketSize) {
    ENGINE_ERROR("Packet size %u is below the smallest packet size %u", static_cast<unsigned>(size),
                 static_cast<unsigned>(kMinPacketSize));
    return false;
  }
  packetSize = size;
  return true;
}

// out needs room for channelCount + 39 bytes: two channels give 2 + 4 + 32 + 3 = 41. Changing the
// order or a width here changes the checksum for the same settings. Fields such as ackDelay and
// minSendInterval are not covered, so a difference in them goes unnoticed.
size_t WriteSettingsChecksumBytes(const ConnectionSettings& settings, uint8_t* out) {
  size_t at = 0;
  std::memcpy(out, settings.channels, settings.channelCount);
  at += settings.channelCount;
  StoreBigEndian16(out + at, settings.packetSize);
  StoreBigEndian16(out + at + 2, settings.fragmentSize);
  at += 4;
  const uint32_t timers[] = {settings.maxResendDelay,       settings.disconnectTimeout,
                             settings.connectInterval,      settings.pingInterval,
                             settings.fastPingInterval,     settings.relayConnectInterval,
                             settings.relayKeepAliveInterval, settings.allCostResendDelay};
  for (uint32_t timer : timers) {
    StoreBigEndian32(out + at, timer);
    at += 4;
  }
  out[at++] = static_cast<uint8_t>(settings.ackKind);
  out[at++] = settings.longAcks;
  out[at++] = settings.checksumFlag;
  return at;
}

uint32_t ComputeSettingsChecksum(const ConnectionSettings& settings) {
  uint8_t bytes[kSettingsChecksumBytesMax];
  const size_t length = WriteSettingsChecksumBytes(settings, bytes);
  const uint32_t crc = BitwiseComplement(Crc32Update(ReturnAllOnes(), bytes, length));
  return __builtin_bswap32(crc);
}

HostLayout::HostLayout(const ConnectionSettings& defaults, uint16_t defaultConnections)
    : defaultConnectionCount(defaultConnections), layoutValue(gHostLayoutDefaultValue), defaultSettings(defaults) {}

// The returned count is also the connection id of the new entry, since special connections are
// numbered from 1 in the order they were added. CompileHostLayout refuses a list past the limit.
size_t HostLayout::AddSpecialSettings(const ConnectionSettings& settings) {
  if (specialSettings.size() > 65535) {
    ENGINE_ERROR("A host layout holds more than 65535 special connection settings");
  }
  specialSettings.push_back(settings);
  return specialSettings.size();
}

namespace {

void CompileSettings(const ConnectionSettings& source, CompiledConnectionSettings* compiled) {
  compiled->settings = source;
  // Values are read from the copy, not from source, because the copy has a zero interval replaced
  // by 10. With the default timers the largest is 5000, so longestInterval is 5000 + 10 = 5010.
  const ConnectionSettings& s = compiled->settings;
  compiled->checksum = ComputeSettingsChecksum(s);
  compiled->longestInterval =
      std::max({s.connectInterval, s.maxResendDelay, s.pingInterval, s.fastPingInterval, s.relayConnectInterval,
                s.relayKeepAliveInterval, s.allCostResendDelay, s.disconnectTimeout}) +
      s.minSendInterval;
}

}  // namespace

// The target is reset without freeing, so an earlier compiled layout must be released before its
// struct is reused.
bool CompileHostLayout(const HostLayout& layout, CompiledHostLayout* compiled) {
  *compiled = CompiledHostLayout{};
  const size_t specialCount = layout.specialSettings.size();
  const size_t total = size_t{layout.defaultConnectionCount} + specialCount;
  // Id 0 is reserved, so 65534 is the largest total whose id count still fits 16 bits. Ten default
  // and two special connections give 13 ids: 1 and 2 are special, 3 to 12 default.
  if (total < 1 || total > 65534) {
    ENGINE_ERROR("A host has 1 to 65534 connections (%zu asked)", total);
    return false;
  }
  compiled->defaultConnectionCount = layout.defaultConnectionCount;
  compiled->receivePoolSize = layout.receivePoolSize;
  compiled->sendPoolSize = layout.sendPoolSize;
  compiled->layoutValue = layout.layoutValue;
  CompileSettings(layout.defaultSettings, &compiled->defaultSettings);
  if (specialCount > 0) {
    void* memory = AllocateAligned(sizeof(CompiledConnectionSettings) * specialCount, kMemoryTagTransport, 16,
                                   __FILE__, __LINE__);
    if (memory == nullptr) {
      ENGINE_ERROR("No memory for %zu special connection settings", specialCount);
      return false;
    }
    compiled->special = static_cast<CompiledConnectionSettings*>(memory);
    for (size_t i = 0; i < specialCount; ++i) {
      // The memory is raw, so the record is constructed before CompileSettings assigns into it.
      new (&compiled->special[i]) CompiledConnectionSettings{};
      CompileSettings(layout.specialSettings[i], &compiled->special[i]);
    }
  }
  compiled->specialCount = static_cast<uint16_t>(specialCount);
  compiled->connectionCount = static_cast<uint16_t>(total + 1);
  uint32_t longest = compiled->defaultSettings.longestInterval;
  uint32_t largestPacket = compiled->defaultSettings.settings.packetSize;
  uint32_t smallestInterval = compiled->defaultSettings.settings.minSendInterval;
  // The extra one covers id 0, which also reads the default settings. Ten default connections with
  // 2 channels and two special ones with 3 give 11 * 2 + 2 * 3 = 28.
  uint32_t channelRecords = (uint32_t{layout.defaultConnectionCount} + 1) * compiled->defaultSettings.settings.channelCount;
  for (size_t i = 0; i < specialCount; ++i) {
    const CompiledConnectionSettings& special = compiled->special[i];
    longest = std::max(longest, special.longestInterval);
    largestPacket = std::max<uint32_t>(largestPacket, special.settings.packetSize);
    smallestInterval = std::min(smallestInterval, special.settings.minSendInterval);
    channelRecords += special.settings.channelCount;
  }
  compiled->longestInterval = longest;
  compiled->largestPacketSize = static_cast<uint16_t>(largestPacket);
  // An interval of 70000 is cut to 65535 here instead of wrapping to 4464.
  compiled->smallestSendInterval = static_cast<uint16_t>(std::min<uint32_t>(smallestInterval, 0xFFFF));
  compiled->channelRecordCount = channelRecords;
  return true;
}

void ReleaseCompiledHostLayout(CompiledHostLayout* compiled) {
  // The records own no memory of their own, so freeing the array is enough. The reset afterwards
  // clears the pointer, so a second release does nothing.
  if (compiled->special != nullptr) FreeTagged(compiled->special, kMemoryTagTransport);
  *compiled = CompiledHostLayout{};
}
