// The transport's and analytics' script entry points over the real runtime, driven by the checks
// of the tests' assembly: the transport without and with a service, analytics without a service and
// with a stand-in that records what reaches it.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "foundation/system/command_line.h"
#include "foundation/tests/report_capture.h"
#include "network/analytics/analytics_bindings.h"
#include "network/analytics/analytics_script_services.h"
#include "network/tests/managed_runtime_tests.h"
#include "network/tests/transport/transport_test_support.h"
#include "network/transport/transport_bindings.h"
#include "network/transport/transport_service.h"

namespace {

std::string Check(const char* method, const char* argument = nullptr) {
  return CallTextCheck("TransportBindingScripts", "TransportTests", "BindingChecks", method, argument);
}

void RegisterBindings() {
  RegisterTransportBindings();
  RegisterAnalyticsBindings();
}

TEST(TransportScriptEntries, RaiseTheNullObjectExceptionWithoutAService) {
  DestroyTransportService();
  const std::string raised = "NullReferenceException";
  EXPECT_EQ(Check("WithoutService"),
            raised + " " + raised + " " + raised + " " + raised + " " + raised + " " + raised);
}

TEST(TransportScriptEntries, InitialiseAddHostAndConnectReachAServiceThatAnswersAPeer) {
  RawPeer peer;
  const std::string port = std::to_string(peer.port);
  // Host 0, connection 1, no error; a host that does not exist gives BadHost (1).
  EXPECT_EQ(Check("StartAndConnect", port.c_str()), "0 1 0 1");
  ASSERT_NE(GetTransportService(), nullptr);
  const std::vector<uint8_t> request = peer.ReceiveType(kPacketConnectRequest);
  EXPECT_EQ(request.size(), kConnectRequestLength);
  DestroyTransportService();
}

TEST(TransportScriptEntries, IsStartedAnswersFalseWithoutAServiceAndSettingsKeepTheirLimits) {
  DestroyTransportService();
  EXPECT_EQ(Check("StartedWithoutService"), "False");
  // Below 28 bytes the packet size raises (the index-range class) and is not stored; the 255th channel is refused with 0.
  EXPECT_EQ(Check("SettingLimits"), "IndexOutOfRangeException 28 254 0 254");
}

TEST(TransportScriptEntries, ChannelKindsSpecialSettingsAndTheSettingsText) {
  DestroyTransportService();
  // No channels: the index-range class; a channel past the end reads 0; specials count up.
  EXPECT_EQ(Check("SettingRows"), "IndexOutOfRangeException 5 0 | 1 2 | empty");
}

TEST(TransportScriptEntries, EndPointsOfFamiliesTwoAndTwentyThreeOnlyAndTheTwoTables) {
  RawPeer peer;
  const std::string port = std::to_string(peer.port);
  // Family 2 connects; the host's own number for the other family (10) gives 8; the websocket
  // host's id gives 1 (no such host).
  EXPECT_EQ(Check("EndPointsAndTables", port.c_str()), "1 0 | 0 8 | 0 1");
  TransportService* service = GetTransportService();
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->GetPacketStatistic(0, 5), 77u);
  EXPECT_EQ(service->GetPacketStatistic(1, 254), 78u);
  EXPECT_EQ(service->GetPacketStatistic(0, 254), 0u) << "other tables and indices are ignored";
  const std::vector<uint8_t> request = peer.ReceiveType(kPacketConnectRequest);
  EXPECT_EQ(request.size(), kConnectRequestLength);
  DestroyTransportService();
}

TEST(TransportScriptEntries, SizesFromScriptsNeverReachPastTheirArrays) {
  uint16_t port = 0;
  {
    RawPeer probe;
    port = probe.port;
  }
  const std::string text = std::to_string(port);
  // Empty: 5, too long: 7; a 2000-byte message does not fit 16 bytes whatever size is asked (7,
  // nothing written) and is then taken whole.
  EXPECT_EQ(Check("SizesOnLoopback", text.c_str()), "False 5 False 7 | 0 7 2000 True | 0 0 2000 True");
  DestroyTransportService();
}

int32_t LoopbackBroadcastTable(TransportInterfaceEntry* entries, int32_t capacity) {
  if (capacity < 1) return 0;
  entries[0] = {kInterfaceUp | kInterfaceBroadcast, inet_addr("127.0.0.1"), inet_addr("255.0.0.0"), 0};
  return 1;
}

TEST(TransportScriptEntries, BroadcastStartsOnlyWithItsOptionAndReachesAListenerAndTheSenderHostCloses) {
  uint16_t port = 0;
  {
    RawPeer probe;
    port = probe.port;
  }
  const std::string text = std::to_string(port);
  // The machine's networks are loopback's 127.255.255.255 alone.
  SetTransportInterfaceTable(LoopbackBroadcastTable);
  DestroyTransportService();
  StoreCommandLine(0, nullptr);
  {
    ReportCapture reports;
    EXPECT_EQ(Check("BroadcastToListener", text.c_str()), "False 8 False");
    bool refused = false;
    for (const CapturedReport& report : reports.reports) {
      refused |= report.text.find("broadcast discovery is off") != std::string::npos;
    }
    EXPECT_TRUE(refused);
  }
  DestroyTransportService();
  const char* arguments[] = {"game", "-transport-broadcast"};
  StoreCommandLine(2, arguments);
  // Kind 4 is a heard broadcast; the payload is the array's 5 bytes, not the 64 asked for. The sender
  // host then closes; a host that was never opened is refused.
  EXPECT_EQ(Check("BroadcastToListener", text.c_str()), "True 0 True | 4 True True hello | False | True False");
  StoreCommandLine(0, nullptr);
  SetTransportInterfaceTable(nullptr);
  DestroyTransportService();
}

TEST(AnalyticsScriptEntries, WithoutTheServiceEverySessionEntryAnswersNotInitialized) {
  SetAnalyticsScriptServices(nullptr);
  EXPECT_EQ(Check("SessionResults"), "1 1 1 1 1 1 1 1 1");
  const std::string raised = "NullReferenceException";
  EXPECT_EQ(Check("EventWithoutRecord"), raised + " " + raised + " " + raised);
  EXPECT_EQ(Check("ReporterSwitch"), "False");
}

// A stand-in service: a session that keeps what reaches it and events that keep their parameters.
struct RecordedEvent final : AnalyticsScriptEvent {
  explicit RecordedEvent(const char* eventName) : name(eventName) {}
  bool Add(const char* key, const std::string& value) { return values.emplace(key, value).second; }
  bool AddBool(const char* key, bool value) override { return Add(key, value ? "true" : "false"); }
  bool AddInt32(const char* key, int32_t value) override { return Add(key, "i" + std::to_string(value)); }
  bool AddUInt32(const char* key, uint32_t value) override { return Add(key, "u" + std::to_string(value)); }
  bool AddUInt64(const char* key, uint64_t value) override { return Add(key, "l" + std::to_string(value)); }
  bool AddDouble(const char* key, double value) override { return Add(key, "d" + std::to_string(value)); }
  bool AddText(const char* key, const char* text) override { return Add(key, std::string("t") + text); }
  std::string name;
  std::map<std::string, std::string> values;
};

struct RecordingSession final : AnalyticsScriptSession {
  void AddRef() override { ++references; }
  void Release() override { --references; }
  bool KickUpload() override { return true; }
  AnalyticsResult SetUserGender(int32_t) override { return kAnalyticsOk; }
  AnalyticsResult SetUserBirthYear(int32_t) override { return kAnalyticsOk; }
  AnalyticsResult SetUserId(const char*) override { return kAnalyticsOk; }
  AnalyticsResult SendCustomEvent(AnalyticsScriptEvent& event) override {
    sent = static_cast<RecordedEvent&>(event);
    return kAnalyticsOk;
  }
  AnalyticsResult SendNamedEvent(const char*) override { return kAnalyticsOk; }
  AnalyticsResult SendTransaction(const char*, double, const char*) override { return kAnalyticsOk; }
  AnalyticsResult SendTransaction(const char*, double, const char*, const char*, const char*, bool) override {
    return kAnalyticsOk;
  }
  int references = 0;
  RecordedEvent sent{""};
};

RecordingSession gSession;
uint8_t gUserEnabled = 0;

TEST(AnalyticsScriptEntries, ACustomEventOfThreeParametersReachesTheSession) {
  AnalyticsScriptServices services;
  services.getSession = [] { return static_cast<AnalyticsScriptSession*>(&gSession); };
  services.createEvent = [](const char* name) -> AnalyticsScriptEvent* { return new RecordedEvent(name); };
  services.destroyEvent = [](AnalyticsScriptEvent* event) { delete event; };
  services.reporterUserEnabled = [] { return &gUserEnabled; };
  SetAnalyticsScriptServices(&services);
  EXPECT_EQ(Check("SendThreeParameters"), "True True True False 0");
  EXPECT_EQ(gSession.sent.name, "level_done");
  EXPECT_EQ(gSession.sent.values, (std::map<std::string, std::string>{{"score", "i42"}, {"delta", "i-3"}, {"map", "tnorth"}}));
  EXPECT_EQ(gSession.references, 0);  // the wrapper's reference is back
  EXPECT_EQ(Check("ReporterSwitch"), "True");
  EXPECT_EQ(gUserEnabled, 1);
  SetAnalyticsScriptServices(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  return RunTestsOverManagedRuntime(argc, argv, ENGINE_MANAGED_FOLDER, TRANSPORT_MANAGED_FOLDER, &RegisterBindings);
}
