/*
 * Pins down the rules of the connection settings and the host layout: the properties of each
 * channel kind, the fields that enter the checksum, the limits of the setters and the values
 * derived when a layout is compiled. It needs no service, socket or worker. Checksums are compared
 * with a second computation made here with zlib, so a change of field order, width or byte order
 * on one side shows as a mismatch. Bad input is checked both by the value that results and by the
 * number of reports captured.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "network/transport/transport_settings.h"

namespace {

// Appends the low width bytes of value, highest first: 1500 (0x05DC) with width 2 gives 05, DC.
void PutBig(std::vector<uint8_t>& bytes, uint32_t value, int width) {
  for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
}

// The checksum's byte string built here from the field list, independent of the engine's writer.
uint32_t ReferenceChecksum(const ConnectionSettings& s) {
  // The channel kinds go in by list order, one byte each, so swapping two channels changes the
  // checksum. The fixed fields add 4 + 32 + 3 = 39 bytes, which makes 42 for three channels.
  std::vector<uint8_t> bytes(s.channels, s.channels + s.channelCount);
  PutBig(bytes, s.packetSize, 2);
  PutBig(bytes, s.fragmentSize, 2);
  for (uint32_t timer : {s.maxResendDelay, s.disconnectTimeout, s.connectInterval, s.pingInterval, s.fastPingInterval,
                         s.relayConnectInterval, s.relayKeepAliveInterval, s.allCostResendDelay}) {
    PutBig(bytes, timer, 4);
  }
  bytes.push_back(static_cast<uint8_t>(s.ackKind));
  bytes.push_back(s.longAcks);
  bytes.push_back(s.checksumFlag);
  const uint32_t crc = static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
  // Reverses the four bytes of the CRC: 0x11223344 becomes 0x44332211.
  return ((crc & 0xFF) << 24) | ((crc & 0xFF00) << 8) | ((crc >> 8) & 0xFF00) | (crc >> 24);
}

TEST(TransportSettings, ChannelKindsHaveTheirFlagsAndHeaderLengths) {
  struct Case {
    uint8_t kind;
    uint8_t flags;
    uint8_t header;
  };
  // Each row is kind, flags, header length. The lengths follow from the flags: 3 bytes, plus 3 for
  // 0x02, 2 for 0x01 and 1 for 0x04 or 0x08, with nothing added for 0x10. Kind 4 has 0x03, so 3 +
  // 3 + 2 = 8.
  const Case cases[] = {{0, 0, 3},    {1, 0x02, 6}, {2, 0x08, 4}, {3, 0x01, 5},  {4, 0x03, 8},
                        {5, 0x09, 6}, {6, 0x04, 4}, {7, 0x05, 6}, {8, 0x11, 5}};
  for (const Case& c : cases) {
    const ChannelKindInfo info = GetChannelKindInfo(c.kind);
    // The cast makes a failure print the kind as a number; a uint8_t would print as a character.
    EXPECT_EQ(info.flags, c.flags) << int{c.kind};
    EXPECT_EQ(info.headerLength, c.header) << int{c.kind};
  }
  ReportCapture capture;
  // 9 is the first value past the known kinds; it yields empty flags and one report.
  EXPECT_EQ(GetChannelKindInfo(9).flags, 0);
  EXPECT_EQ(capture.Count(), 1u);
}

TEST(TransportSettings, ChecksumCoversTheListedFieldsOnly) {
  ConnectionSettings a;
  a.AddChannel(kChannelReliable);
  a.AddChannel(kChannelUnreliable);
  a.AddChannel(kChannelReliableFragmented);
  ConnectionSettings b = a;
  // The five fields changed in b are outside the checksum, so settings that differ in them still
  // match.
  b.SetMaxQueuedMessages(7);
  b.SetLossThreshold(50);
  b.SetMaxConnectAttempts(3);
  b.SetAckDelay(1);
  b.SetMaxCombinedSize(300);
  EXPECT_EQ(ComputeSettingsChecksum(a), ComputeSettingsChecksum(b));

  ConnectionSettings swapped;
  swapped.AddChannel(kChannelUnreliable);
  swapped.AddChannel(kChannelReliable);
  swapped.AddChannel(kChannelReliableFragmented);
  EXPECT_NE(ComputeSettingsChecksum(a), ComputeSettingsChecksum(swapped));

  ConnectionSettings timers = a;
  timers.SetPingInterval(501);
  ConnectionSettings flag = a;
  flag.SetChecksumFlag(1);
  ConnectionSettings longAcks = a;
  // Also moves ackKind from 1 to 2, because a has reliable channels; two bytes of the checksum's
  // input change.
  longAcks.SetLongAcks(true);
  for (const ConnectionSettings* s : {&a, &b, &swapped, &timers, &flag, &longAcks}) {
    EXPECT_EQ(ComputeSettingsChecksum(*s), ReferenceChecksum(*s));
  }
  EXPECT_NE(ComputeSettingsChecksum(a), ComputeSettingsChecksum(timers));
  EXPECT_NE(ComputeSettingsChecksum(a), ComputeSettingsChecksum(flag));
  EXPECT_NE(ComputeSettingsChecksum(a), ComputeSettingsChecksum(longAcks));
}

TEST(TransportSettings, ChannelListHoldsAtMost254) {
  ConnectionSettings settings;
  ReportCapture capture;
  // AddChannel returns the new channel's id, which is its position in the list.
  for (uint32_t i = 0; i < 253; ++i) ASSERT_EQ(settings.AddChannel(kChannelUnreliable), i);
  EXPECT_EQ(settings.AddChannel(kChannelNewestOnly), 253u);
  EXPECT_EQ(capture.Count(), 0u);
  // The refusal returns 0, which is also the first channel's id, so the report is what tells the
  // two apart.
  EXPECT_EQ(settings.AddChannel(kChannelReliable), 0u);
  EXPECT_EQ(capture.Count(), 1u);
  EXPECT_EQ(settings.GetChannelCount(), 254u);
  EXPECT_EQ(settings.ackKind, 0u);  // the refused reliable channel changed nothing
  EXPECT_EQ(settings.GetChannel(253), kChannelNewestOnly);
  // One past the last id: the answer is 0 together with a second report.
  EXPECT_EQ(settings.GetChannel(254), 0);
  EXPECT_EQ(capture.Count(), 2u);
}

TEST(TransportSettings, AckKindFollowsReliableChannelsAndLongAcks) {
  ConnectionSettings longFirst;
  longFirst.SetLongAcks(true);
  // Long acks alone select nothing; the kind stays 0 until a channel that needs acks is added.
  EXPECT_EQ(longFirst.ackKind, 0u);
  longFirst.AddChannel(kChannelUnreliableSequenced);
  EXPECT_EQ(longFirst.ackKind, 0u);
  longFirst.AddChannel(kChannelAllCost);
  EXPECT_EQ(longFirst.ackKind, 2u);

  ConnectionSettings shortAcks;
  shortAcks.AddChannel(kChannelReliable);
  EXPECT_EQ(shortAcks.ackKind, 1u);
  shortAcks.SetLongAcks(true);
  EXPECT_EQ(shortAcks.ackKind, 2u);
  shortAcks.SetLongAcks(false);
  // Clearing the flag does not bring the kind back down to 1.
  EXPECT_EQ(shortAcks.ackKind, 2u);
}

TEST(TransportSettings, PacketSizeBelow28AndZeroSendIntervalAreCaught) {
  ConnectionSettings settings;
  ReportCapture capture;
  EXPECT_FALSE(settings.SetPacketSize(27));
  EXPECT_EQ(settings.packetSize, 1500);
  EXPECT_EQ(capture.Count(), 1u);
  EXPECT_TRUE(settings.SetPacketSize(28));
  EXPECT_EQ(settings.packetSize, 28);

  settings.SetMinSendInterval(0);
  ConnectionSettings copy = settings;
  // The setter takes the zero, and the copy comes out with 10 and one more report. Code that reads
  // the interval from a copy doesn't meet the zero.
  EXPECT_EQ(copy.minSendInterval, 10u);
  EXPECT_EQ(capture.Count(), 2u);
}

TEST(TransportSettings, LayoutCompilesConnectionIdsAndDerivedValues) {
  ConnectionSettings defaults;
  defaults.AddChannel(kChannelReliable);
  defaults.AddChannel(kChannelUnreliable);
  HostLayout layout(defaults, 10);
  ConnectionSettings first;
  first.SetPacketSize(600);
  first.SetMinSendInterval(5);
  first.AddChannel(kChannelReliableFragmented);
  ConnectionSettings second;
  second.SetPacketSize(1800);
  second.SetDisconnectTimeout(9000);
  // Special settings take connection ids from 1 in the order they are added.
  EXPECT_EQ(layout.AddSpecialSettings(first), 1u);
  EXPECT_EQ(layout.AddSpecialSettings(second), 2u);

  CompiledHostLayout compiled;
  ASSERT_TRUE(CompileHostLayout(layout, &compiled));
  // 10 default connections, 2 special ones and id 0 make 13, so ids run from 0 to 12. Id 0 and ids
  // 3 to 12 use the defaults.
  EXPECT_EQ(compiled.connectionCount, 13);
  EXPECT_EQ(compiled.specialCount, 2);
  EXPECT_EQ(compiled.ForConnection(1).settings.packetSize, 600);
  EXPECT_EQ(compiled.ForConnection(2).settings.packetSize, 1800);
  for (uint32_t id : {0u, 3u, 12u}) EXPECT_EQ(compiled.ForConnection(id).settings.packetSize, 1500) << id;
  EXPECT_EQ(compiled.largestPacketSize, 1800);
  EXPECT_EQ(compiled.smallestSendInterval, 5);
  // Eleven ids with the defaults' two channels, one channel for the first special connection and
  // none for the second: 22 + 1 + 0 = 23.
  EXPECT_EQ(compiled.channelRecordCount, 11u * 2 + 1 + 0);
  EXPECT_EQ(compiled.defaultSettings.longestInterval, 5000u + 10);  // the relay intervals
  // The layout takes the largest value of its connections, here from the second one's disconnect
  // timeout of 9000.
  EXPECT_EQ(compiled.longestInterval, 9000u + 10);
  EXPECT_EQ(compiled.ForConnection(1).checksum, ReferenceChecksum(first));
  ReleaseCompiledHostLayout(&compiled);
}

TEST(TransportSettings, LayoutWithoutConnectionsIsRefused) {
  ReportCapture capture;
  HostLayout empty(ConnectionSettings(), 0);
  CompiledHostLayout compiled;
  EXPECT_FALSE(CompileHostLayout(empty, &compiled));
  EXPECT_EQ(capture.Count(), 1u);
}

}  // namespace
