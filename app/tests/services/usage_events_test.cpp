// Telemetry records: the two event-text forms and the skip flag of the nested form, which members each writes, the device-information hash and when the
// device snapshot asks for the full record, and the session header's member order.
#include "app/services/usage_events.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/hashes/spooky_hash.h"
#include "foundation/text/flex_string.h"
#include "serialization/json/json_writer.h"

namespace {

// The second and fourth durations are 0 and leave no member, while the third keeps its position in
// its name: it is written as duration3 although no duration2 stands before it.
TEST(UsageEventsTest, SessionTimeWritesTheNonZeroLaterDurationsAndTheOffset) {
  SessionTimeEvent event(120, 0, 5, 0);
  event.timeZoneOffset = -3600000;
  event.timestamp = 77;
  EXPECT_STREQ(RecordToEventText(event, 0, nullptr).CStr(),
               R"({"type":"sessionTime","ts":77,"duration":120,"duration3":5,"tz_offset":-3600000})");
  // A session start has nothing of its own to write, so only the type and the time stamp remain,
  // and a time stamp of 0 is still written.
  EXPECT_STREQ(RecordToEventText(MakeSessionStartEvent(), 0, nullptr).CStr(), R"({"type":"sessionStart","ts":0})");
  VersionEvent version = VersionEvent::FirstRun();
  version.applicationVersion = "2.0";
  // The version texts left empty are absent. Only the one set above follows the time stamp.
  EXPECT_STREQ(RecordToEventText(version, 0, nullptr).CStr(), R"({"type":"firstRun","ts":0,"app_version":"2.0"})");
}

TEST(UsageEventsTest, ACustomDeviceEventWritesOnlyItsTextAndFlag) {
  DeviceInfoEvent custom = DeviceInfoEvent::Custom("hello", true);
  // The operating system is set on purpose: it must not reach the text, because a custom event
  // with a text takes the short form.
  custom.operatingSystem = "ignored";
  EXPECT_STREQ(RecordToEventText(custom, 0, nullptr).CStr(),
               R"({"type":"deviceInfo","ts":0,"custom_text":"hello","custom_flag":true})");
  // With an empty custom text and two device names the event takes the full form instead. The
  // checks look for single members, since the rest of that text depends on the machine running the
  // test.
  DeviceInfoEvent withDevices = DeviceInfoEvent::Custom("", false);
  withDevices.vrDeviceNames = {CoreString("a"), CoreString("b")};
  const std::string full = RecordToEventText(withDevices, 0, nullptr).CStr();
  EXPECT_NE(full.find(R"("vr_devices":["a","b"])"), std::string::npos);
  EXPECT_NE(full.find("\"os\":"), std::string::npos);
  EXPECT_NE(full.find("\"gpu_caps_c\":"), std::string::npos);
  EXPECT_EQ(full.find("\"vr_1\""), std::string::npos);  // empty VR texts are left out
}

TEST(UsageEventsTest, TheNestedFormDiffersOnlyInTheTypeTextAndTheNesting) {
  VersionEvent version = VersionEvent::VersionChange();
  version.timestamp = 5;
  version.engineVersion = "e";
  // The members are the same in all three texts. With version 0 they sit beside the type and one
  // brace closes the text; with a version above 0 they sit inside "msg" and two braces are needed.
  const char* members = R"("ts":5,"engine_version":"e")";
  EXPECT_EQ(std::string(RecordToEventText(version, 0, nullptr).CStr()),
            std::string(R"({"type":"versionChange",)") + members + "}");
  EXPECT_EQ(std::string(RecordToEventText(version, 1, nullptr).CStr()),
            std::string(R"({"type":"versionChange.v1","msg":{)") + members + "}}");
  // The prefix goes in front of the type and the version behind it, joined by dots. A null prefix,
  // as above, adds no leading dot.
  EXPECT_EQ(std::string(RecordToEventText(version, 3, "game").CStr()),
            std::string(R"({"type":"game.versionChange.v3","msg":{)") + members + "}}");
}

TEST(UsageEventsTest, ANestedRecordFlaggedSkipInJsonIsLeftOutOnlyByASkippingWriter) {
  const TelemetryRecord record = MakeSessionStopEvent();
  // Leaving a record out takes both flags: the writer's and the field's. When both are set the
  // member name "r" goes too, so the result is an empty object and not a name without a value.
  struct Case {
    ArchiveFlags archiveFlags;
    FieldMetaFlags metaFlags;
    const char* text;
  } cases[] = {
      {kArchiveSkipJsonFields, kFieldSkipInJson, "{}"},
      {0, kFieldSkipInJson, R"({"r":{"ts":0}})"},
      {kArchiveSkipJsonFields, 0, R"({"r":{"ts":0}})"},
  };
  for (const Case& c : cases) {
    JsonWriter writer(c.archiveFlags);
    WriteNestedObject(writer, record, "r", c.metaFlags);
    FlexString text;
    ASSERT_TRUE(writer.ToText(text, false));
    EXPECT_STREQ(text.CStr(), c.text);
    // The flag stack is back at the root.
    EXPECT_EQ(writer.metaFlagStack.size, 1u);
  }
}

TEST(UsageEventsTest, TheDeviceHashIsTheSeededHashOfThePatternText) {
  // Seven fields are joined by six bars: three texts, two booleans written as 0 and 1, and two
  // empty texts. The empty ones keep their bars, hence the two at the end.
  const std::string text = "Linux 6|1.2|1.0.0f01|0|1||";
  // SpookyHash128 reads its two seeds from these variables and then overwrites them with the hash,
  // so both must be set before the call. Only the low 32 bits of the first half are compared.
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
  // The snapshot takes over the event's texts even when it does not fill the event. The next call
  // relies on this to see an unchanged machine.
  EXPECT_STREQ(snapshot.engineVersion.CStr(), event.engineVersion.CStr());
  // Nothing changed since: the stored hash comes back whatever it is.
  DeviceInfoEvent again = DeviceInfoEvent::ForDevice();
  EXPECT_EQ(snapshot.Update(again, 12345u), 12345u);
  EXPECT_FALSE(again.filled);
  // A changed machine with another stored hash: the event is completed and its hash returned.
  DeviceInfoEvent changed = DeviceInfoEvent::ForDevice();
  changed.operatingSystem = "Another system";
  // The hash has to be computed again after the text is changed; otherwise the event would still
  // carry the hash of the unchanged machine.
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
  // The names count from 1, so index 5 is written as opt6. The five empty texts before it are left
  // out, whereas the empty "vr" member is written.
  header.optionalTexts[5] = "device";
  EXPECT_STREQ(header.WriteJsonText().CStr(),
               R"({"service_id":"svc","vr":"","session_id":9,"platform":"LinuxPlayer","platform_code":2,)"
               R"("engine":"e1","opt6":"device"})");
  // A false flag is left out, as the text above shows. A true one goes between the engine and the
  // optional texts.
  header.buildInfoFlag = true;
  EXPECT_NE(std::string(header.WriteJsonText().CStr()).find(R"("engine":"e1","build_flag":true,"opt6")"),
            std::string::npos);
}

}  // namespace
