// The analytics records' parameters and JSON members: a repeated name refused without a trace, the
// value sizes, insertion order on output, and the members each record leaves out when empty.
#include "network/telemetry/analytics_records.h"

#include <gtest/gtest.h>

#include <string>

#include "app/services/usage_events.h"

namespace {

// Returning std::string copies the characters before the temporary that RecordToEventText returns
// is destroyed, so callers can keep the result.
std::string TextOf(const TelemetryRecord& record) { return RecordToEventText(record, 0, nullptr).CStr(); }

}  // namespace

TEST(EventParameterMap, ARepeatedNameIsRefusedAndEachKindCountsItsSize) {
  struct Case {
    const char* label;
    // The lambdas capture nothing, so they convert to a plain function pointer, and each case can
    // run against its own new map.
    bool (*add)(EventParameterMap&);
    // The expected size is the name's bytes plus the value's: "ab" with an int32 gives 2 + 4 = 6,
    // and "ab" with "xyz" gives 2 + 3 = 5, with no terminator counted.
    uint32_t size;
  };
  const Case cases[] = {
      {"int32", [](EventParameterMap& m) { return m.AddInt32("ab", -1); }, 2 + 4},
      {"uint32", [](EventParameterMap& m) { return m.AddUInt32("ab", 1); }, 2 + 4},
      {"uint64", [](EventParameterMap& m) { return m.AddUInt64("ab", 1); }, 2 + 8},
      {"double", [](EventParameterMap& m) { return m.AddDouble("ab", 1.0); }, 2 + 8},
      {"bool", [](EventParameterMap& m) { return m.AddBool("a", true) && m.AddBool("b", false); }, 2 + 2},
      {"text", [](EventParameterMap& m) { return m.AddText("ab", "xyz"); }, 5},
  };
  for (const Case& c : cases) {
    EventParameterMap map;
    ASSERT_TRUE(c.add(map)) << c.label;
    EXPECT_EQ(map.ByteSize(), c.size) << c.label;
    // Read from the map because the bool case adds two parameters and the others add one.
    const uint32_t count = map.Count();
    // The same name again, of any kind, changes nothing.
    EXPECT_FALSE(map.AddText(map.byOrder.begin()->second.CStr(), "longer text")) << c.label;
    // The name comes from the first entry in insertion order, so the same check serves the cases
    // that use "ab" and the one that uses "a".
    EXPECT_FALSE(map.AddInt32(map.byOrder.begin()->second.CStr(), 7)) << c.label;
    EXPECT_EQ(map.Count(), count) << c.label;
    EXPECT_EQ(map.ByteSize(), c.size) << c.label;
    // The name index must agree with the count, or a refused add has left an entry behind.
    EXPECT_EQ(map.byName.size(), count) << c.label;
  }
  // Byte-wise names: "a" and "A" and "a\xff" differ.
  EventParameterMap map;
  EXPECT_TRUE(map.AddBool("a", true));
  EXPECT_TRUE(map.AddBool("A", true));
  EXPECT_TRUE(map.AddBool("a\xff", true));
  EXPECT_TRUE(map.Contains("A"));
  EXPECT_FALSE(map.Contains("b"));
}

TEST(AnalyticsRecords, ACustomEventWritesItsParametersInInsertionOrderAndNoneWithoutThem) {
  CustomEventRecord empty("start");
  EXPECT_EQ(TextOf(empty), R"({"type":"custom","ts":0,"name":"start"})");
  CustomEventRecord event("level");
  // "b" goes in before "a", so output sorted by name would fail the comparison below.
  ASSERT_TRUE(event.AddText("b", "x"));
  ASSERT_TRUE(event.AddInt32("a", -3));
  ASSERT_TRUE(event.AddBool("c", true));
  // Above the int32 maximum of 2147483647, so a signed conversion would show up as a negative
  // number; the uint64 value below likewise exceeds the int64 maximum.
  ASSERT_TRUE(event.AddUInt32("d", 4000000000u));
  ASSERT_TRUE(event.AddUInt64("e", 18000000000000000000ull));
  ASSERT_TRUE(event.AddDouble("f", 0.5));
  EXPECT_EQ(TextOf(event),
            R"({"type":"custom","ts":0,"name":"level","params":{"b":"x","a":-3,"c":true,"d":4000000000,)"
            R"("e":18000000000000000000,"f":0.5}})");
  EXPECT_EQ(event.kind, 0);
}

TEST(AnalyticsRecords, TransactionsWriteTheProofObjectOnlyWithWhatIsSet) {
  TransactionRecord bare("gem", 1.5, "EUR", "", "", 9, false);
  EXPECT_EQ(TextOf(bare),
            R"({"type":"transaction","ts":0,"productId":"gem","amount":1.5,"currency":"EUR","transactionId":9,)"
            R"("flag":false})");
  // With the receipt empty, the proof object must hold the signature alone, not an empty receipt
  // member.
  TransactionRecord signedOnly("gem", 1.5, "EUR", "", "sig", 9, true);
  EXPECT_EQ(TextOf(signedOnly),
            R"({"type":"transaction","ts":0,"productId":"gem","amount":1.5,"currency":"EUR","transactionId":9,)"
            R"("flag":true,"proof":{"signature":"sig"}})");
  TransactionRecord both("gem", 1.5, "EUR", "r", "s", 9, false);
  EXPECT_NE(TextOf(both).find(R"("proof":{"receipt":"r","signature":"s"})"), std::string::npos) << TextOf(both);
  EXPECT_EQ(bare.kind, 1);
}

TEST(AnalyticsRecords, UserAndTimingRecordsWriteOnlyTheirSetMembers) {
  UserRecord year;
  year.birthYear = 1990;
  EXPECT_EQ(TextOf(year), R"({"type":"user","ts":0,"birthYear":1990})");
  UserRecord id;
  id.userId = "u1";
  EXPECT_EQ(TextOf(id), R"({"type":"user","ts":0,"userId":"u1"})");
  EXPECT_EQ(year.kind, 2);
  TimingRecord timing;
  // The zero third time must still be written, as "t2":0.0: unlike the user record's unset
  // members, a zero here is not left out.
  timing.Set("Main", 1.0, 2.5, 0.0, 4.0);
  EXPECT_EQ(TextOf(timing),
            R"({"type":"loadTiming","ts":0,"source":"sceneLoad","operation":"Main","t0":1.0,"t1":2.5,"t2":0.0,"t3":4.0})");
  EXPECT_EQ(timing.kind, 0);
}
