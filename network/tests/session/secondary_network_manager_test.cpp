/*
 * Drives a SecondaryNetworkManager against a fake directory peer and hand-built packets, checking
 * both what goes out on the wire and which events come back. The fixture installs a test clock and
 * address table before each test, so send spacing is stepped by adding to gNow instead of
 * sleeping. Requests travel over loopback to FakeDirectory while the pumps run; answers come from
 * that peer or are handed straight to DispatchPacket. Clock, address table and global slots live
 * outside the fixture, so teardown has to put them back.
 */
#include "network/session/secondary_network_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "network/session/host_address.h"
#include "network/tests/session/session_test_support.h"
#include "objects/interfaces/global_slots.h"
#include "platform/raknet/lightweight_database_client.h"

namespace {

// Shared by the tests and not reset between them, so a test must step it relative to its present
// value.
std::atomic<int64_t> gNow{5000000};
int64_t TestNow() { return gNow.load(); }

// Fills two 16-byte rows, or none when there is no room for both. The order matters: the
// registration test looks for the second address at byte 16 of the address cell.
int32_t TwoAddresses(char (*rows)[16], int32_t capacity) {
  if (capacity < 2) return 0;
  std::strcpy(rows[0], "192.168.1.20");
  std::strcpy(rows[1], "10.0.0.7");
  return 2;
}

struct RecordedMessage {
  DirectoryMessageKind kind;
  int32_t code;
  bool operator==(const RecordedMessage& o) const { return kind == o.kind && code == o.code; }
};

// A directory manager and a session manager in slots 14 and 13, with the test clock and address table.
class DirectoryTest : public ::testing::Test {
 protected:
  // The listener receives this fixture as a raw pointer, which is why TearDown must take it away
  // again.
  void SetUp() override {
    SetDirectoryClockForTests(&TestNow);
    SetIpv4TableSourceForTests(&TwoAddresses);
    SetGlobalSlot(kSlotNetworkManager, &session.manager);
    SetGlobalSlot(kSlotSecondaryNetworkManager, &directory);
    directory.SetMessageListener(&Record, this);
  }
  // The listener goes first. messages is declared after directory and is therefore destroyed
  // before it, so an event sent while directory is being destroyed would otherwise write to a dead
  // vector.
  void TearDown() override {
    directory.SetMessageListener(nullptr, nullptr);
    SetGlobalSlot(kSlotSecondaryNetworkManager, nullptr);
    SetGlobalSlot(kSlotNetworkManager, nullptr);
    SetDirectoryClockForTests(nullptr);
    SetIpv4TableSourceForTests(nullptr);
  }
  // Static because the listener is a plain function pointer; self is the pointer given to
  // SetMessageListener.
  static void Record(void* self, DirectoryMessageKind kind, int32_t code) {
    static_cast<DirectoryTest*>(self)->messages.push_back({kind, code});
  }
  bool Has(DirectoryMessageKind kind, int32_t code) const {
    for (const RecordedMessage& m : messages) {
      if (m == RecordedMessage{kind, code}) return true;
    }
    return false;
  }

  RecordingManager session;
  SecondaryNetworkManager directory{kMemoryTagDefault, 0};
  std::vector<RecordedMessage> messages;
};

TEST_F(DirectoryTest, RegistrationIsSpacedRefreshedOnlyOnChangeAndWithdrawn) {
  ASSERT_EQ(session.manager.InitializeServer(4, 0, false), 0);
  FakeDirectory fake;
  directory.SetDirectoryAddress(fake.Address().c_str());
  EXPECT_EQ(directory.GetDirectoryAddressText(), "127.0.0.1");
  EXPECT_EQ(directory.GetDirectoryPort(), fake.peer.port);

  // An empty name is refused before anything goes out.
  directory.RegisterHost("race", "", "x");
  EXPECT_TRUE(Has(kDirectoryEvent, kDirectoryEventNoGameName));
  EXPECT_FALSE(directory.IsRegistrationWaiting());

  directory.RegisterHost("race", "Sunday cup", "fast laps");
  // The call only queues the registration; the row reaches the fake once the pumps run.
  EXPECT_TRUE(directory.IsRegistrationWaiting());
  // directory.Update() is not among the pumps. It is called by hand further down, right after the
  // clock moves, so the test decides when a refresh is considered.
  auto pumps = std::vector<std::function<void()>>{Updater(session.manager), [&] { fake.Pump(); }};
  ASSERT_TRUE(PumpSessionUntil([&] { return fake.requests.size() == 1; }, pumps));
  // A second call within 2 s is ignored, whatever its texts.
  directory.RegisterHost("race", "Other name", "");
  const DatabaseRequest& first = fake.requests[0];
  EXPECT_EQ(first.message, kDatabaseUpdateRow);
  // 76 is the message number; 2, 0, 0 are the version bytes that the removal at the end goes
  // without.
  EXPECT_EQ(std::vector<uint8_t>(fake.raw[0].begin(), fake.raw[0].begin() + 4), (std::vector<uint8_t>{76, 2, 0, 0}));
  EXPECT_EQ(first.tableName, "race");
  EXPECT_EQ(first.updateMode, 1);
  // No identifier exists until the directory answers, so the first row goes out without one.
  EXPECT_FALSE(first.hasRowId);
  ASSERT_EQ(first.cells.size(), 8u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(first.cells[i].columnName, kRegistrationColumnNames[i]);
  EXPECT_EQ(first.cells[1].cell.text, "Sunday cup");
  EXPECT_DOUBLE_EQ(first.cells[2].cell.number, 1.0);  // the server counts itself
  // InitializeServer was given 4 and this cell carries 5: the host's own place is counted here
  // too.
  EXPECT_DOUBLE_EQ(first.cells[3].cell.number, 5.0);
  // Two addresses at 16 bytes each, so the second one starts at offset 16.
  EXPECT_EQ(first.cells[5].cell.bytes.size(), 32u);
  EXPECT_STREQ(reinterpret_cast<const char*>(first.cells[5].cell.bytes.data() + 16), "10.0.0.7");
  EXPECT_DOUBLE_EQ(first.cells[6].cell.number, session.manager.GetOwnInternalPort());
  EXPECT_EQ(first.cells[7].cell.text, "fast laps");
  // Already true although the directory has not yet sent a row identifier.
  EXPECT_TRUE(directory.IsRegistered());

  // The directory's row identifier.
  const uint8_t rowId[] = {kDirectoryMsgRowId, 0, 0, 1, 2};
  ASSERT_TRUE(fake.peer.Send(std::vector<uint8_t>(rowId, rowId + 5), fake.from));
  ASSERT_TRUE(PumpSessionUntil([&] { return directory.GetRegisteredRowId() == 258; }, pumps));
  EXPECT_TRUE(Has(kDirectoryEvent, kDirectoryEventRowId));

  // Past the update interval with nothing changed: nothing is sent (checked by the next request).
  gNow += 11;
  directory.Update();
  // A player joins: the count changes and all 8 cells go again, with the row identifier.
  RecordingManager client;
  ASSERT_EQ(client.manager.Connect("127.0.0.1", session.manager.GetOwnInternalPort(), 0, ""), 0);
  // The join must be complete before the next Update, which would otherwise still see the old
  // count and send nothing.
  ASSERT_TRUE(PumpSessionUntil([&] { return session.manager.GetPlayerCount() == 1; },
                               {Updater(session.manager), Updater(client.manager), [&] { fake.Pump(); }}));
  gNow += 11;
  directory.Update();
  ASSERT_TRUE(PumpSessionUntil([&] { return fake.requests.size() == 2; }, pumps));
  EXPECT_EQ(fake.requests[1].cells.size(), 8u);
  EXPECT_DOUBLE_EQ(fake.requests[1].cells[2].cell.number, 2.0);
  EXPECT_TRUE(fake.requests[1].hasRowId);
  EXPECT_EQ(fake.requests[1].rowId, 258u);

  // The removal carries no version bytes.
  directory.UnregisterHost();
  ASSERT_TRUE(PumpSessionUntil([&] { return fake.requests.size() == 3; }, pumps));
  EXPECT_EQ(fake.requests[2].message, kDatabaseRemoveRow);
  EXPECT_EQ(fake.raw[2][0], 77);
  EXPECT_EQ(fake.requests[2].rowId, 258u);
  EXPECT_EQ(fake.requests[2].tableName, "race");
  EXPECT_EQ(directory.GetRegisteredRowId(), -1);
  EXPECT_FALSE(directory.IsRegistered());
}

// The first call breaks two conditions at once, an empty type and no running server, yet yields
// only the type event: the type is checked first and a refusal ends the call. Comparing the whole
// list also proves that no further event was sent.
TEST_F(DirectoryTest, RefusalsSendTheirEvents) {
  directory.RegisterHost("", "name", "");
  directory.RegisterHost("race", "name", "");  // no server running
  EXPECT_EQ(messages, (std::vector<RecordedMessage>{{kDirectoryEvent, kDirectoryEventNoGameType},
                                                     {kDirectoryEvent, kDirectoryEventNotRunning}}));
}

TEST_F(DirectoryTest, ReplyRowsAreCheckedOneByOne) {
  DatabaseTable table = DirectoryReplyTable();
  // Good (the second slot has no terminator and is read as its 16 bytes), 40-byte address cell,
  // port 0, then a slot list that ends at an empty slot.
  table.rows.push_back(ReplyRow("good", Slots({"10.0.0.1", "1234567890123456"}, 0), 7777));
  // 40 bytes make two and a half slots of 16. The cell is refused as a whole, so the host stays in
  // the list with no addresses.
  table.rows.push_back(ReplyRow("forty", std::vector<uint8_t>(40, '1'), 7778));
  // Port 0 drops the row itself: four rows go in and three hosts come out.
  table.rows.push_back(ReplyRow("portless", Slots({"10.0.0.2"}, 0), 0));
  table.rows.push_back(ReplyRow("short", Slots({"10.0.0.3", "", "10.0.0.4"}, 0), 7779));
  BitStream reply;
  WriteDatabaseQueryReply(table, &reply);
  directory.RequestHostList("race");  // stores the game type; without an address nothing connects
  TestPacket packet(StreamBytes(reply), LoopbackAddress(1));
  // Has to exist before the dispatch, or the report about skipped data would be missed.
  ReportCapture capture;
  directory.DispatchPacket(packet.get());
  EXPECT_TRUE(Has(kDirectoryEvent, kDirectoryEventHostList));
  const std::vector<HostRecord> hosts = directory.PollHostList();
  ASSERT_EQ(hosts.size(), 3u);
  EXPECT_EQ(hosts[0].gameName, "good");
  EXPECT_EQ(hosts[0].gameType, "race");
  EXPECT_EQ(hosts[0].addresses, (std::vector<std::string>{"10.0.0.1", "1234567890123456"}));
  EXPECT_EQ(hosts[0].connectedPlayers, 2);
  EXPECT_EQ(hosts[0].playerLimit, 8);
  EXPECT_EQ(hosts[0].port, 7777);
  EXPECT_TRUE(hosts[0].passwordProtected);
  EXPECT_EQ(hosts[0].natEnabled, 1);
  EXPECT_EQ(hosts[0].comment, "hi");
  EXPECT_EQ(hosts[0].directoryText, "eu");
  EXPECT_EQ(hosts[1].gameName, "forty");
  EXPECT_TRUE(hosts[1].addresses.empty());
  EXPECT_EQ(hosts[2].addresses, (std::vector<std::string>{"10.0.0.3"}));
  EXPECT_TRUE(AnyReportContains(capture, "skipped"));

  // An unreadable reply still empties the list and sends event 4.
  messages.clear();
  TestPacket bad({kDatabaseQueryReply, 0xFF}, LoopbackAddress(1));
  directory.DispatchPacket(bad.get());
  EXPECT_TRUE(directory.PollHostList().empty());
  EXPECT_TRUE(Has(kDirectoryEvent, kDirectoryEventHostList));
  directory.StopQueryPeer();
}

TEST_F(DirectoryTest, NoticeLengthIsBoundedByThePacket) {
  ReportCapture capture;
  // The bytes before the text announce far more than the three characters that follow, so reading
  // must stop at the end of the packet.
  TestPacket notice({kDirectoryMsgNotice, 0x7F, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c'}, LoopbackAddress(1));
  directory.DispatchPacket(notice.get());
  ASSERT_FALSE(capture.reports.empty());
  EXPECT_EQ(capture.reports.back().text.find("abc"), 0u);
  // One byte where an identifier takes four: the packet is ignored and the identifier stays at -1.
  TestPacket shortId({kDirectoryMsgRowId, 1}, LoopbackAddress(1));
  directory.DispatchPacket(shortId.get());
  EXPECT_EQ(directory.GetRegisteredRowId(), -1);
}

TEST_F(DirectoryTest, RedirectionOnAClientAsksTheNewDirectory) {
  FakeDirectory first;
  FakeDirectory second;
  directory.SetDirectoryAddress(first.Address().c_str());
  directory.RequestHostList("race");
  EXPECT_TRUE(directory.IsRequestWaiting());
  // Unlike registration, the query is moved along by directory.Update(), so it has to be part of
  // the pump.
  auto pump = [&] {
    directory.Update();
    first.Pump();
    second.Pump();
  };
  ASSERT_TRUE(PumpSessionUntil([&] { return first.requests.size() == 1; }, {pump}));
  EXPECT_EQ(std::vector<uint8_t>(first.raw[0].begin(), first.raw[0].begin() + 4), (std::vector<uint8_t>{75, 2, 0, 0}));
  EXPECT_EQ(first.requests[0].tableName, "race");
  BitStream redirect;
  redirect.WriteUInt8(kDirectoryMsgRedirect);
  // Order matters to the reader: the new directory comes first, then the facilitator.
  redirect.WriteAddress(LoopbackAddress(second.peer.port));
  redirect.WriteAddress(LoopbackAddress(50005));
  ASSERT_TRUE(first.peer.Send(StreamBytes(redirect), first.from));
  // The test does not ask again. The directory manager repeats the query by itself, with the game
  // type it kept from the first request.
  ASSERT_TRUE(PumpSessionUntil([&] { return second.requests.size() == 1; }, {pump}));
  EXPECT_EQ(second.requests[0].message, kDatabaseQueryTable);
  EXPECT_EQ(second.requests[0].tableName, "race");
  EXPECT_EQ(directory.GetDirectoryPort(), second.peer.port);
  // The second address ends up in the session manager, not in the directory manager.
  EXPECT_EQ(session.manager.GetFacilitatorAddress().port, 50005);
  directory.StopQueryPeer();
}

TEST_F(DirectoryTest, ResetAndShutdown) {
  // Interval and address are moved off their defaults first, so the checks below show that Reset
  // restores them.
  directory.SetUpdateInterval(0);
  directory.SetDirectoryAddress("127.0.0.1:999");
  directory.Reset();
  EXPECT_EQ(directory.GetUpdateInterval(), 10);
  EXPECT_EQ(directory.GetDirectoryPort(), 23466);
  EXPECT_EQ(directory.GetDirectoryAddressText(), "");
  directory.Shutdown();
  EXPECT_EQ(directory.GetQueryPeer(), nullptr);
  // Shutdown also takes the manager out of its global slot.
  EXPECT_EQ(GetSecondaryNetworkManager(), nullptr);
  directory.RequestHostList("race");  // nothing without a query peer
  EXPECT_FALSE(directory.IsRequestWaiting());
}

}  // namespace
