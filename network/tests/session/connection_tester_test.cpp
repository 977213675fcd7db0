/*
 * Runs the session manager's connection test against a fake tester server on loopback, under a
 * clock and an address table that the tests control. TestConnection either answers at once or
 * returns -1 and leaves a test running; manager updates and the fake server's pump then take turns
 * until the stored result is no longer -1. The fixture installs the clock and a private address
 * before each test, so a test that needs a public address replaces the table in its own body. The
 * clock's value is shared by the tests and is not reset between them, so only differences in time
 * can be relied on.
 */
#include "network/session/connection_tester.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "foundation/tests/report_capture.h"
#include "network/session/host_address.h"
#include "network/tests/session/session_test_support.h"
#include "platform/raknet/nat_type_probe_client.h"

namespace {

// Counted in seconds. Tests move it by hand, so a time-out of a minute takes no real waiting.
std::atomic<int64_t> gTestNow{1000000};
int64_t TestNow() { return gTestNow.load(); }

// Stands in for the machine's address table: fills one row and returns the number of rows written.
// With no room it writes nothing and returns 0. A row's 16 bytes fit a dotted address with its
// terminator.
int32_t PublicTable(char (*rows)[16], int32_t capacity) {
  if (capacity < 1) return 0;
  std::strcpy(rows[0], "203.0.113.5");
  return 1;
}
int32_t PrivateTable(char (*rows)[16], int32_t capacity) {
  if (capacity < 1) return 0;
  std::strcpy(rows[0], "192.168.1.20");
  return 1;
}

// The test clock and the address table, put back after each test.
class ConnectionTesterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetConnectionTesterClockForTests(&TestNow);
    SetIpv4TableSourceForTests(&PrivateTable);
  }
  void TearDown() override {
    SetConnectionTesterClockForTests(nullptr);
    SetIpv4TableSourceForTests(nullptr);
  }
};

// The fake tester server: answers probes with probeClass, and a port request by connecting back to
// the port (or with 254 when connectBack is clear).
class FakeTesterServer {
 public:
  // Empties the peer's queue without waiting, so it has to be called repeatedly while a test runs.
  // Each packet is tried as a probe first and only then as a port request.
  void Pump() {
    while (SessionPacket* p = server.peer.ReceiveLeavingRemoteCalls()) {
      uint16_t port = 0;
      if (ReadNatTypeProbeRequest(p->data, p->length, &port)) {
        ++probes;
        uint8_t out[2];
        WriteNatTypeProbeResult(probeClass, out, sizeof(out));
        server.peer.Send(out, 2, kPriorityHigh, kReliableOrdered, 0, p->systemAddress, false);
      } else if (p->length >= 3 && p->data[0] == kTesterMsgTestPort) {
        // The port arrives high byte first: 0x1F and 0x90 give 0x1F90, which is 8080.
        requestedPort = static_cast<uint16_t>((p->data[1] << 8) | p->data[2]);
        if (connectBack) {
          // Opens a real connection to the port the session asked about; its arrival there is what
          // makes the port count as reachable.
          server.peer.Connect("127.0.0.1", requestedPort, nullptr, 0);
        } else {
          const uint8_t failed = kTesterMsgConnectFailed;
          server.peer.Send(&failed, 1, kPriorityHigh, kReliableOrdered, 0, p->systemAddress, false);
        }
      }
      // Released last, because the answers above still use the packet's data and sender address.
      server.peer.DeallocatePacket(p);
    }
  }
  FakePeer server;
  uint8_t probeClass = 0;
  bool connectBack = true;
  uint16_t requestedPort = 0;
  int probes = 0;
};

// The wait ends on any result other than -1, so a test that fails with -2 ends it just as a
// successful one does.
bool PumpUntilResult(RecordingManager& session, FakeTesterServer& fake) {
  return PumpSessionUntil([&] { return session.manager.GetLastTestResult() != -1; },
                          {Updater(session.manager), [&] { fake.Pump(); }});
}

TEST_F(ConnectionTesterTest, PublicAddressWithoutHostingAnswersFourAtOnce) {
  SetIpv4TableSourceForTests(&PublicTable);
  FakeTesterServer fake;
  RecordingManager session;
  session.manager.SetTesterAddress("127.0.0.1", fake.server.port);
  EXPECT_EQ(session.manager.TestConnection(false, false), 4);
  // The 4 came from the call itself: the tester stayed idle and the fake server was not pumped.
  EXPECT_EQ(session.manager.GetConnectionTester()->GetTestKind(), kTesterIdle);
}

TEST_F(ConnectionTesterTest, ServerPublicTestEndsOnConnectBackOrRefusal) {
  SetIpv4TableSourceForTests(&PublicTable);
  // Each pass builds a new server and session, so a result stored by the first pass cannot answer
  // the second.
  for (bool connectBack : {true, false}) {
    FakeTesterServer fake;
    fake.connectBack = connectBack;
    RecordingManager session;
    // Hosting has to start before the test does: with a public address and no hosting, the answer
    // would be 4 at once.
    ASSERT_EQ(session.manager.InitializeServer(4, 0, false), 0);
    session.manager.SetTesterAddress("127.0.0.1", fake.server.port);
    EXPECT_EQ(session.manager.TestConnection(false, false), -1);
    ASSERT_TRUE(PumpUntilResult(session, fake));
    EXPECT_EQ(fake.requestedPort, session.manager.GetOwnInternalPort());
    EXPECT_EQ(session.manager.GetLastTestResult(), connectBack ? 2 : 3);
    // The connect-back is the tester's, not a player.
    EXPECT_EQ(session.manager.GetPlayerCount(), 0);
  }
}

// Classes 0 to 4 each have a result of their own. Class 5 is outside the known ones, so it must
// give -2 and be the only row that reports an unknown class.
TEST_F(ConnectionTesterTest, NatTestAnswersFromTheProbeClass) {
  const struct {
    uint8_t probeClass;
    int32_t result;
  } cases[] = {{0, 2}, {1, 7}, {2, 8}, {3, 5}, {4, 6}, {5, -2}};
  for (const auto& c : cases) {
    FakeTesterServer fake;
    fake.probeClass = c.probeClass;
    RecordingManager session;
    session.manager.SetTesterAddress("127.0.0.1", fake.server.port);
    ReportCapture capture;
    EXPECT_EQ(session.manager.TestConnection(true, false), -1);
    ASSERT_TRUE(PumpUntilResult(session, fake)) << int(c.probeClass);
    EXPECT_EQ(session.manager.GetLastTestResult(), c.result) << int(c.probeClass);
    EXPECT_EQ(AnyReportContains(capture, "unknown class"), c.result == -2);
    // The tester's peer must be closed once the result is in, whether the test succeeded or
    // failed.
    EXPECT_FALSE(session.manager.GetConnectionTester()->GetPeer().IsActive());
  }
}

TEST_F(ConnectionTesterTest, StoredResultIsReturnedWithoutNewTest) {
  FakeTesterServer fake;
  fake.probeClass = 1;
  RecordingManager session;
  session.manager.SetTesterAddress("127.0.0.1", fake.server.port);
  session.manager.TestConnection(true, false);
  ASSERT_TRUE(PumpUntilResult(session, fake));
  EXPECT_EQ(fake.probes, 1);
  // Class 1 gave 7, and the same 7 comes back at once. The idle kind and the inactive peer show
  // that no second test began.
  EXPECT_EQ(session.manager.TestConnection(true, false), 7);
  EXPECT_EQ(session.manager.GetConnectionTester()->GetTestKind(), kTesterIdle);
  EXPECT_FALSE(session.manager.GetConnectionTester()->GetPeer().IsActive());
  // Forced, it tests again.
  EXPECT_EQ(session.manager.TestConnection(true, true), -1);
  EXPECT_EQ(session.manager.GetConnectionTester()->GetTestKind(), kTesterNatTest);
}

// With T as the start, the result is still -1 at T+60 and turns to -2 at T+61, so the limit is
// passed only after more than 60 seconds. The clock then goes back to T+59, where a new test is
// refused, and on to T+62, where one may start.
TEST_F(ConnectionTesterTest, SilentServerFailsAfterSixtySecondsAndBlocksRetry) {
  FakePeer silent;  // accepts the connection, never answers
  RecordingManager session;
  session.manager.SetTesterAddress("127.0.0.1", silent.port);
  EXPECT_EQ(session.manager.TestConnection(true, false), -1);
  session.manager.Update();
  gTestNow += 60;
  session.manager.Update();
  EXPECT_EQ(session.manager.GetLastTestResult(), -1);
  gTestNow += 1;
  ReportCapture capture;
  session.manager.Update();
  EXPECT_EQ(session.manager.GetLastTestResult(), -2);
  EXPECT_TRUE(AnyReportContains(capture, "no answer"));
  // Within 60 s of the failed test's start: -2 at once, nothing running.
  gTestNow -= 2;
  // Even the forcing argument does not get past the block that follows a failure.
  EXPECT_EQ(session.manager.TestConnection(true, true), -2);
  EXPECT_EQ(session.manager.GetConnectionTester()->GetTestKind(), kTesterIdle);
  gTestNow += 3;
  EXPECT_EQ(session.manager.TestConnection(true, true), -1);
  EXPECT_EQ(session.manager.GetConnectionTester()->GetTestKind(), kTesterNatTest);
}

// Host and port are set by separate calls, and each must leave the other alone: the default port
// survives a new host, and the host survives port 4000.
TEST_F(ConnectionTesterTest, TesterSettingsKeepTheOtherPart) {
  RecordingManager session;
  EXPECT_EQ(session.manager.GetTesterHostText(), "");
  EXPECT_EQ(session.manager.GetTesterAddress().port, kDefaultTesterPort);
  session.manager.SetTesterHost("127.0.0.9");
  EXPECT_EQ(session.manager.GetTesterHostText(), "127.0.0.9");
  EXPECT_EQ(session.manager.GetTesterAddress().port, kDefaultTesterPort);
  session.manager.SetTesterPort(4000);
  EXPECT_EQ(session.manager.GetTesterHostText(), "127.0.0.9");
  EXPECT_EQ(session.manager.GetTesterAddress().port, 4000);
  ASSERT_NE(session.manager.GetConnectionTester(), nullptr);
  EXPECT_EQ(session.manager.GetLastTestResult(), -1);
}

TEST_F(ConnectionTesterTest, IncomingFromTesterAddressWithoutTesterChangesNoResult) {
  RecordingManager session;
  ASSERT_EQ(session.manager.InitializeServer(4, 0, false), 0);
  // The packet looks like a connect-back, coming from loopback at the default tester port, but
  // this session has set up no tester. Handling it must neither need one nor create one.
  TestPacket packet({kPeerMsgNewIncomingConnection}, LoopbackAddress(kDefaultTesterPort));
  session.manager.SetLogLevel(1);
  session.manager.ProcessPacket(packet.get());
  EXPECT_EQ(session.manager.GetLastTestResult(), -1);
  EXPECT_EQ(session.manager.GetConnectionTester(), nullptr);
}

}  // namespace
