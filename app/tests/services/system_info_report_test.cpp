// The system-information report: its gates (report already sent, batch mode, usage reporting off,
// no address), the one form body the loopback server receives with its fields in order and every
// value encoded, field 8 only with a render device, and the registered pair's subscription.
#include "app/services/system_info_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/application_settings.h"
#include "app/tests/content/loopback_http_server.h"
#include "app/tests/content/web_request_stand_in.h"
#include "files/tests/objectfiles/object_file_test_support.h"
#include "foundation/system/startup_flags.h"
#include "foundation/system/user_preferences.h"
#include "foundation/tests/system/memory_preference_store.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/null_render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/global_slots.h"

namespace {

// Splits a form body at each '&' and keeps what stands before the '=', in order and with
// duplicates, so a whole report can be compared with an expected list. "a=1&b=2" gives "a" and
// "b". An empty body gives one empty name.
std::vector<std::string> FieldNames(const std::string& body) {
  std::vector<std::string> names;
  size_t at = 0;
  while (at <= body.size()) {
    // The last field has no '&' after it, so the end is limited to the body's size. The next start
    // is then one past the size, which ends the loop.
    const size_t end = std::min(body.find('&', at), body.size());
    const std::string field = body.substr(at, end - at);
    names.push_back(field.substr(0, field.find('=')));
    at = end + 1;
  }
  return names;
}

// Gives the value still encoded, or "<absent>", which keeps a missing field apart from an empty
// one. The name must stand at the start of the body or after an '&', so a longer name that ends in
// the same letters does not match.
std::string FieldValue(const std::string& body, const std::string& name) {
  const std::string key = (body.rfind(name + "=", 0) == 0 ? "" : "&") + name + "=";
  const size_t at = body.find(key);
  if (at == std::string::npos) return "<absent>";
  const size_t start = at + key.size();
  // For the last field find gives npos. The difference is still larger than what is left, and
  // substr stops at the end of the body.
  return body.substr(start, body.find('&', start) - start);
}

// Fields are numbered from 1 and the table from 0. Its entries carry the '=' and may carry a
// leading '&'; both are removed to match what FieldNames gives.
std::string NameOf(int field) {
  std::string name = kReportFieldNames[field - 1];
  if (name[0] == '&') name.erase(0, 1);
  name.pop_back();
  return name;
}

// Opens every gate before each test: not in batch mode, usage reporting on, an address set and no
// preference stored. A test then closes the gate it is about. Requests go to a loopback server
// owned by the fixture.
class SystemInfoReportTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineApplicationSettingsClass());
    ASSERT_TRUE(StartObjectSystem());
    settings = static_cast<ApplicationSettings*>(
        CreateObjectOfType(&ApplicationSettings::typeInfo, 0, kMemoryTagDefault, 0));
    settings->ResetToDefaults();
    settings->usageReportingEnabled = true;
    settings->identifierText = "org.example.game";
    SetGlobalSlot(kSlotApplicationSettings, settings);
    SetUserPreferenceStore(&preferences);
    // The first flag is batch mode. While it is on, no report is sent.
    SetStartupFlags(false, false, false);
    SetWebRequestService(&service);
    SetSystemInfoReportAddress(server.Url("/report").c_str());
    GraphicsCapabilities* caps = GetGraphicsCapabilities();
    // The capabilities are shared by the whole process, so the name is put back in TearDown.
    savedName = caps->rendererName;
    // A space, '&', '=' and a line break: unencoded, these would split the field or damage the
    // body.
    caps->rendererName = "a b&c=d\ne";
  }
  void TearDown() override {
    GetGraphicsCapabilities()->rendererName = savedName;
    if (report.request != nullptr) {
      // The request may still be running. It is waited for before it is released and before the
      // service and the address are taken away.
      report.request->Wait();
      report.request->Release();
    }
    SetSystemInfoReportAddress("");
    SetWebRequestService(nullptr);
    SetUserPreferenceStore(nullptr);
    SetStartupFlags(true, false, false);
    SetGlobalSlot(kSlotApplicationSettings, nullptr);
    DestroyEveryObject();
    StopObjectSystem();
  }
  bool SentPreference() { return ReadUserPreferenceBool(kReportSentPreference, false); }

  LoopbackHttpServer server;
  StandInWebRequestService service;
  MemoryPreferenceStore preferences;
  ApplicationSettings* settings = nullptr;
  SystemInfoReport report{nullptr};
  CoreString savedName;
};

TEST_F(SystemInfoReportTest, OneFormBodyArrivesWithItsFieldsInOrderAndEveryValueEncoded) {
  SendSystemInfoReport(report);
  ASSERT_NE(report.request, nullptr);
  // The preference is already set when the send returns, without waiting for the server's answer.
  EXPECT_TRUE(SentPreference());
  // The request runs on its own, so its body and head can be read only once the server has seen
  // it.
  ASSERT_TRUE(server.WaitForRequests(1));
  ASSERT_EQ(server.RequestBodies().size(), 1u);
  const std::string body = server.RequestBodies()[0];
  EXPECT_EQ(server.RequestLines()[0].rfind("POST /report ", 0), 0u) << server.RequestLines()[0];
  EXPECT_NE(server.RequestHeads()[0].find(std::string(kReportHeaderName) + ": " + kReportHeaderValue), std::string::npos);

  // No render device: field 8 is left out, and so is 29 without the web-service manager.
  std::vector<std::string> expected;
  // 31 numbers less the two left out make 29 names, compared in order.
  for (int field = 1; field <= 31; ++field) {
    if (field != 8 && field != 29) expected.push_back(NameOf(field));
  }
  EXPECT_EQ(FieldNames(body), expected) << body;
  // The renderer name from SetUp: the space becomes '+', '&' becomes %26, '=' becomes %3D and the
  // line break %0A.
  EXPECT_EQ(FieldValue(body, NameOf(3)), "a+b%26c%3Dd%0Ae");
  EXPECT_EQ(FieldValue(body, NameOf(18)), "2");
  EXPECT_EQ(FieldValue(body, NameOf(27)), "org.example.game");
  EXPECT_EQ(FieldValue(body, NameOf(22)).size(), 32u);
  EXPECT_EQ(FieldValue(body, NameOf(25)), "1.0.0f1a");

  // Once per user: a second send does nothing.
  report.request->Wait();
  SendSystemInfoReport(report);
  EXPECT_EQ(server.RequestCount(), 1);
}

TEST_F(SystemInfoReportTest, FieldEightIsSentWithARenderDeviceAndField27OnlyWithAnIdentifier) {
  NullRenderDevice device;
  SetMainRenderDevice(&device);
  settings->identifierText = "";
  // Builds the body directly, without a request. The text is copied while the device is still
  // registered.
  const std::string body = BuildSystemInfoReportBody().CStr();
  // The device is a local of this test, so no registration may keep its address after the test
  // ends.
  SetMainRenderDevice(nullptr);
  SetCurrentRenderDevice(nullptr);
  const std::vector<std::string> names = FieldNames(body);
  ASSERT_GE(names.size(), 9u);
  // Fields 1 to 8 are all present, so a field's index is its number less one.
  EXPECT_EQ(names[7], NameOf(8));
  EXPECT_EQ(names[8], NameOf(9));
  // An empty identifier drops the field altogether; it is not sent with an empty value.
  EXPECT_EQ(FieldValue(body, NameOf(27)), "<absent>");
}

TEST_F(SystemInfoReportTest, GatesSendNothing) {
  // Already sent for this user.
  WriteUserPreferenceBool(kReportSentPreference, true);
  SendSystemInfoReport(report);
  EXPECT_EQ(report.request, nullptr);
  // Removes the mark of the first case, which would otherwise stop the later sends and hide the
  // gates they test.
  preferences.values.clear();
  // Batch mode, usage reporting off and no address: nothing sent and the preference untouched.
  SetStartupFlags(true, false, false);
  SendSystemInfoReport(report);
  SetStartupFlags(false, false, false);
  settings->usageReportingEnabled = false;
  SendSystemInfoReport(report);
  // Each gate is opened again before the next is closed, so only one can be the reason that
  // nothing is sent.
  settings->usageReportingEnabled = true;
  SetSystemInfoReportAddress("");
  SendSystemInfoReport(report);
  EXPECT_EQ(report.request, nullptr);
  // A send that was stopped must not mark the user as reported, or the report could not go out
  // later.
  EXPECT_TRUE(preferences.values.empty());
  EXPECT_EQ(server.RequestCount(), 0);
}

TEST_F(SystemInfoReportTest, ThePairSubscribesToGraphicsStartedAndShutdownBeforeItUnsubscribes) {
  SystemInfoReportHolder holder{nullptr, kMemoryTagSystemInfoReport, 16};
  CallbackList& list = GetEngineEventList(kEventListGraphicsStarted);
  // The event list is shared and may already have entries, so the test compares with the count
  // found here.
  const uint32_t before = list.count;
  SystemInfoReportInitIfAbsent(&holder);
  ASSERT_NE(holder.report, nullptr);
  EXPECT_EQ(list.count, before + 1);
  SystemInfoReport* first = holder.report;
  // A second call keeps the existing report and does not replace it.
  SystemInfoReportInitIfAbsent(&holder);
  EXPECT_EQ(holder.report, first);
  SystemInfoReportDestroy(&holder);
  EXPECT_EQ(holder.report, nullptr);
  EXPECT_EQ(list.count, before);
  // Subscribing alone sends nothing, although every gate is open here.
  EXPECT_EQ(server.RequestCount(), 0);
}

// Encoding works byte by byte with upper-case hexadecimal digits, so a two-byte UTF-8 character
// gives two escapes. A space is the exception and becomes '+', while a real '+' becomes %2B.
TEST(FormEncodingTest, OnlyUnreservedBytesStay) {
  struct Case {
    std::string in, out;
  } const cases[] = {{"a b", "a+b"},          {"\n", "%0A"},          {"&=", "%26%3D"},
                     {"Az09-._~", "Az09-._~"}, {"\xC3\xA9", "%C3%A9"}, {"+/%", "%2B%2F%25"},
                     {std::string("\0x", 2), "%00x"}, {"", ""}};
  // The size is passed along with the pointer, so a zero byte inside the text is encoded as %00
  // and does not end it.
  for (const Case& c : cases) EXPECT_EQ(std::string(EncodeFormValue(c.in.data(), c.in.size()).CStr()), c.out) << c.in;
}

}  // namespace
