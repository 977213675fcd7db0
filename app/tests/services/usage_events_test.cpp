// Usage-event records: which members each writes, the device-information hash and when the
// device snapshot asks for the full record, and the session header's member order.
#include "app/services/usage_events.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/hashes/spooky_hash.h"

namespace {

TEST(UsageEventsTest, SessionTimeWritesTheNonZeroLaterDurationsAndTheOffset) {
  SessionTimeEvent event(120, 0, 5, 0);
  event.timeZoneOffset = -3600000;
  event.value = 77;
  EXPECT_STREQ(event.WriteJsonText().CStr(),
               R"({"ts":77,"type":"sessionTime","duration":120,"duration3":5,"tz_offset":-3600000})");
  EXPECT_STREQ(MakeSessionStartEvent().WriteJsonText().CStr(), R"({"ts":0,"type":"sessionStart"})");
  VersionEvent version = VersionEvent::FirstRun();
  version.applicationVersion = "2.0";
  EXPECT_STREQ(version.WriteJsonText().CStr(), R"({"ts":0,"type":"firstRun","app_version":"2.0"})");
}

TEST(UsageEventsTest, ACustomDeviceEventWritesOnlyItsTextAndFlag) {
  DeviceInfoEvent custom = DeviceInfoEvent::Custom("hello", true);
  custom.operatingSystem = "ignored";
  EXPECT_STREQ(custom.WriteJsonText().CStr(),
               R"({"ts":0,"type":"deviceInfo","custom_text":"hello","custom_flag":true})");
  const std::string full = DeviceInfoEvent::Custom("", false).WriteJsonText().CStr();
  EXPECT_NE(full.find("\"os\":"), std::string::npos);
  EXPECT_NE(full.find("\"gpu_caps_c\":"), std::string::npos);
  EXPECT_EQ(full.find("\"vr_1\""), std::string::npos);  // empty VR texts are left out
}

TEST(UsageEventsTest, TheDeviceHashIsTheSeededHashOfThePatternText) {
  const std::string text = "Linux 6|1.2|1.0.0f01|0|1||";
  uint64_t first = 0x12345678, second = 0x12345678;
  SpookyHash128(text.data(), text.size(), &first, &second);
  EXPECT_EQ(ComputeDeviceInfoHash("Linux 6", "1.2", "1.0.0f01", false, true, "", ""), static_cast<uint32_t>(first));
  EXPECT_NE(ComputeDeviceInfoHash("Linux 7", "1.2", "1.0.0f01", false, true, "", ""), static_cast<uint32_t>(first));
}

TEST(UsageEventsTest, TheSnapshotFillsTheEventOnlyWhenTheMachineChanged) {
  DeviceInfoEvent event = DeviceInfoEvent::ForDevice();
  DeviceSnapshot snapshot;
  // The first call of a run on an unchanged machine: texts change from empty, the hashes agree.
  EXPECT_EQ(snapshot.Update(event, event.hash), event.hash);
  EXPECT_FALSE(event.filled);
  EXPECT_STREQ(snapshot.engineVersion.CStr(), event.engineVersion.CStr());
  // Nothing changed since: the stored hash comes back whatever it is.
  DeviceInfoEvent again = DeviceInfoEvent::ForDevice();
  EXPECT_EQ(snapshot.Update(again, 12345u), 12345u);
  EXPECT_FALSE(again.filled);
  // A changed machine with another stored hash: the event is completed and its hash returned.
  DeviceInfoEvent changed = DeviceInfoEvent::ForDevice();
  changed.operatingSystem = "Another system";
  changed.ComputeHash();
  EXPECT_EQ(snapshot.Update(changed, 12345u), changed.hash);
  EXPECT_TRUE(changed.filled);
  EXPECT_EQ(changed.platformCode, 2u);
}

TEST(UsageEventsTest, TheHeaderWritesItsMembersInOrderAndOptionalTextsLast) {
  UsageSessionHeader header;
  header.serviceIdentifier = "svc";
  header.sessionIdentifier = 9;
  header.platformName = "LinuxPlayer";
  header.engineVersionText = "e1";
  header.optionalTexts[5] = "device";
  EXPECT_STREQ(header.WriteJsonText().CStr(),
               R"({"service_id":"svc","vr":"","session_id":9,"platform":"LinuxPlayer","platform_code":2,)"
               R"("engine":"e1","opt6":"device"})");
  header.buildInfoFlag = true;
  EXPECT_NE(std::string(header.WriteJsonText().CStr()).find(R"("engine":"e1","build_flag":true,"opt6")"),
            std::string::npos);
}

}  // namespace
