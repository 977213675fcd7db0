// The usage service's configuration from server answers (interval list, session time-out, the
// allow-listed addresses), and the state record's JSON round trip.
#include "app/services/usage_service_config.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Runs server answers through a real router into a subscribed holder, so the tests cover the way
// from the answer's text to the stored configuration and not just a parsing function.
class UsageConfigTest : public testing::Test {
 protected:
  void SetUp() override {
    router = ServiceMessageRouter::Create();
    ASSERT_NE(router, nullptr);
    holder.Subscribe(router);
  }
  void TearDown() override {
    // The holder is a member and outlives this function, so it leaves the router before the router
    // is released.
    holder.Unsubscribe(router);
    router->Release();
    // The allow list belongs to the process and not to the holder. Emptying it keeps one test's
    // hosts from letting addresses through in the next.
    SetUsageServiceHostAllowList({});
  }
  void Deliver(const std::string& usage) {
    // The holder reads the "usage" member of an answer, so the tests write only its value.
    // Dispatch delivers before it returns, which is why the configuration can be checked right
    // afterwards.
    const std::string text = R"({"usage":)" + usage + "}";
    router->Dispatch(text.data(), text.size());
  }
  ServiceMessageRouter* router = nullptr;
  UsageServiceConfigHolder holder;
};

TEST_F(UsageConfigTest, DefaultsHaveNoAddress) {
  const UsageServiceConfig& config = holder.config;
  EXPECT_TRUE(config.enabled);
  EXPECT_TRUE(config.firstAddress.Empty());
  EXPECT_TRUE(config.secondAddress.Empty());
  EXPECT_TRUE(config.configurationAddress.Empty());
  EXPECT_EQ(config.valueA, -1);
  EXPECT_EQ(config.valueB, 3600u);
  EXPECT_EQ(config.sessionTimeout, 1800);
  EXPECT_EQ(config.intervals.size(), 6u);
  EXPECT_EQ(config.transport[4], 2592000);
}

// The limit counts entries before the zeros are dropped. Of 25 entries the first 20 are looked at,
// and the zeros at 3 and 7 leave 18; the entries from 120 on do not move up into the two free
// places.
TEST_F(UsageConfigTest, IntervalListsKeepTheNonZeroEntriesAmongTheFirstTwenty) {
  std::string list = "[";
  std::vector<int32_t> expected;
  for (int i = 0; i < 25; ++i) {
    const int value = (i == 3 || i == 7) ? 0 : 100 + i;
    list += (i ? "," : "") + std::to_string(value);
    if (i < 20 && value != 0) expected.push_back(value);
  }
  list += "]";
  Deliver(R"({"session":{"intervals":)" + list + "}}");
  EXPECT_EQ(holder.config.intervals, expected);
  EXPECT_EQ(holder.config.intervals.size(), 18u);
  // Only zeros, or nothing: the list stays.
  for (const char* kept : {"[0,0,0]", "[]"}) {
    // Neither list holds a usable interval, and an empty result must not replace the intervals
    // taken before.
    Deliver(std::string(R"({"session":{"intervals":)") + kept + "}}");
    EXPECT_EQ(holder.config.intervals, expected) << kept;
  }
}

TEST_F(UsageConfigTest, ATimeOutOfZeroKeepsTheLastNonZeroValue) {
  Deliver(R"({"session":{"timeout":0}})");
  EXPECT_EQ(holder.config.sessionTimeout, 1800);
  Deliver(R"({"session":{"timeout":600,"transport":{"t2":45,"t7":90}}})");
  EXPECT_EQ(holder.config.sessionTimeout, 600);
  // The transport names count from 1: "t2" lands at index 1 and "t7" at index 6. "t1" is not in
  // the answer, so index 0 keeps its default of 300.
  EXPECT_EQ(holder.config.transport[1], 45);
  EXPECT_EQ(holder.config.transport[6], 90);
  EXPECT_EQ(holder.config.transport[0], 300);
  Deliver(R"({"session":{"timeout":0},"enabled":false,"value_a":7})");
  // The value kept is the 600 of the previous answer, not the default of 1800. The zero does not
  // stop the answer's other members from being taken.
  EXPECT_EQ(holder.config.sessionTimeout, 600);
  EXPECT_FALSE(holder.config.enabled);
  EXPECT_EQ(holder.config.valueA, 7);
}

// A number past the 64-bit range is taken at that end of the range, as the JSON archive takes it,
// instead of a conversion whose result is undefined.
TEST_F(UsageConfigTest, NumbersPastTheRangeAreTakenAtItsEnd) {
  Deliver(R"({"session":{"timeout":-1e300,"intervals":[3.3e40,0,3]}})");
  EXPECT_EQ(holder.config.sessionTimeout, 1800) << "INT64_MIN keeps no low bits: a time-out of 0";
  // 3.3e40 becomes INT64_MAX, whose low 32 bits are all ones, so the stored interval is -1. That
  // is not zero and stays in the list, while the 0 after it is dropped.
  EXPECT_EQ(holder.config.intervals, std::vector<int32_t>({static_cast<int32_t>(INT64_MAX), 3}));
}

// A host passes when it equals an allowed one or ends with it after a dot, in any letter case and
// with any port shown here. A name that merely begins or ends with the same letters fails, and so
// does an address with a user part, even on the allowed host.
TEST_F(UsageConfigTest, AnswersMoveAddressesOnlyToHttpsOnAnAllowedHost) {
  SetUsageServiceHostAllowList({"metrics.example.org"});
  struct Case {
    const char* offered;
    bool taken;
  } const cases[] = {{"http://metrics.example.org/e", false},
                     {"https://evil.example.com/e", false},
                     {"https://metrics.example.org.evil.com/e", false},
                     {"https://xmetrics.example.org/e", false},
                     {"https://metrics.example.org@evil.com/e", false},
                     {"https://user@metrics.example.org/e", false},
                     {"https://metrics.example.org/events", true},
                     {"https://eu.METRICS.example.org:8443/e", true}};
  for (const Case& c : cases) {
    // The defaults are restored for each case so that an address taken in one round cannot pass
    // for the result of the next.
    holder.config.SetDefaults();
    // One address starts filled and the other empty, which shows that a refused offer leaves the
    // old value alone and does not clear it. This address is not on the list itself: only offered
    // ones are checked.
    holder.config.firstAddress = "https://kept.example.org/";
    Deliver(std::string(R"({"events_url":")") + c.offered + R"(","extra_url":")" + c.offered + R"("})");
    EXPECT_STREQ(holder.config.firstAddress.CStr(), c.taken ? c.offered : "https://kept.example.org/") << c.offered;
    EXPECT_STREQ(holder.config.secondAddress.CStr(), c.taken ? c.offered : "") << c.offered;
  }
  // The default list is empty: no answer moves an address.
  SetUsageServiceHostAllowList({});
  holder.config.SetDefaults();
  Deliver(R"({"events_url":"https://metrics.example.org/events"})");
  EXPECT_TRUE(holder.config.firstAddress.Empty());
}

TEST(UsageServiceStateTest, RoundTripsThroughItsJsonText) {
  UsageServiceState state;
  state.configurationTag = "etag-1";
  state.lastEngineVersion = "1.0.0f01";
  state.lastApplicationVersion = "2.3";
  // The top bit is set here, and value64 below lies outside the 32-bit range, so a number read
  // back through a signed or narrower type would not survive the trip.
  state.lastDeviceInfoHash = 0xDEADBEEF;
  state.firstRunReported = true;
  state.value64 = -5000000000LL;
  state.value32 = 77;
  const CoreString text = state.WriteJsonText();
  UsageServiceState read;
  ASSERT_TRUE(ReadRecordFromJsonText(read, text.CStr()));
  // Comparing the written texts covers the members that are written without naming them one by
  // one.
  EXPECT_EQ(read.WriteJsonText(), text);
  EXPECT_EQ(read.value64, -5000000000LL);
  // Empty text: false; a text that does not parse: true, nothing changed.
  EXPECT_FALSE(ReadRecordFromJsonText(read, ""));
  EXPECT_TRUE(ReadRecordFromJsonText(read, "{\"config_tag\":"));
  EXPECT_STREQ(read.configurationTag.CStr(), "etag-1");
  // The brackets balance, so it is the depth and not a missing end that is tested: 100000 levels
  // must neither exhaust the stack nor change the record.
  const std::string deep = "{\"config_tag\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_TRUE(ReadRecordFromJsonText(read, deep.c_str()));
  EXPECT_STREQ(read.configurationTag.CStr(), "etag-1");
  read.Reset();
  EXPECT_TRUE(read.configurationTag.Empty());
  EXPECT_EQ(read.lastDeviceInfoHash, 0u);
}

}  // namespace
