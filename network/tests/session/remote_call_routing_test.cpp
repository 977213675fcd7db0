// Remote calls between a server and two clients over loopback: routing by mode, the server passing
// calls on, calls kept for later players and their removal, identifier batches and destruction.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "network/session/network_manager.h"
#include "network/tests/session/session_test_support.h"

namespace {

constexpr const char* kTestCall = "RoutingTestCall";

struct ReceivedCall {
  SystemAddress sender;
  bool hasTimestamp = false;
  uint64_t timestamp = 0;
  int32_t mode = 0;
  int32_t value = 0;
  int32_t senderPlayer = -1;  // as a call's message info names it
};

// A manager whose peer answers the test call: the arguments are the mode and the group (8 bits each)
// and a value; the server passes the call on as a component call's receiver does.
class CallRecorder {
 public:
  explicit CallRecorder(NetworkManager& manager) : manager_(manager) {
    manager.GetPeer().RegisterRemoteCall(kTestCall, &Receive, this);
  }
  std::vector<ReceivedCall> calls;

 private:
  static void Receive(RemoteCallParameters* parameters, void* self) {
    auto* recorder = static_cast<CallRecorder*>(self);
    BitStream arguments;
    arguments.WriteBits(parameters->input, parameters->numberOfBitsOfData);
    uint8_t mode = 0;
    uint8_t group = 0;
    int32_t value = 0;
    arguments.ReadUInt8(&mode);
    arguments.ReadUInt8(&group);
    arguments.ReadInt32(&value);
    recorder->calls.push_back({parameters->sender, parameters->hasTimestamp, parameters->remoteTimestamp, mode, value,
                               recorder->manager_.GetCallSenderPlayerId(parameters->sender)});
    arguments.ResetReadPointer();
    recorder->manager_.OnRemoteCallReceived(kTestCall, mode, SyncObjectId{}, group,
                                            parameters->hasTimestamp ? &parameters->remoteTimestamp : nullptr,
                                            parameters->sender, arguments);
  }
  NetworkManager& manager_;
};

BitStream CallArguments(int32_t mode, int32_t value, int32_t group = 0) {
  BitStream stream;
  stream.WriteUInt8(static_cast<uint8_t>(mode));
  stream.WriteUInt8(static_cast<uint8_t>(group));
  stream.WriteInt32(value);
  return stream;
}

// A clock running ahead of the process's by a fixed offset.
uint64_t ShiftedClock(void* offset) {
  static const auto start = std::chrono::steady_clock::now();
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return static_cast<uint64_t>(elapsed.count()) + *static_cast<uint64_t*>(offset);
}

class Session {
 public:
  Session() {
    recorders_.push_back(std::make_unique<CallRecorder>(server.manager));
    started = server.manager.InitializeServer(8, 0, false) == 0;
  }
  // A further client joined to the server; null when it did not join.
  RecordingManager* Join(uint64_t* clockOffset = nullptr) {
    clients.push_back(std::make_unique<RecordingManager>());
    RecordingManager* client = clients.back().get();
    recorders_.push_back(std::make_unique<CallRecorder>(client->manager));
    if (client->manager.Connect("127.0.0.1", server.manager.GetOwnInternalPort(), 0, "") != 0) return nullptr;
    if (clockOffset != nullptr) client->manager.GetPeer().SetClock(&ShiftedClock, clockOffset);
    const int32_t expected = static_cast<int32_t>(clients.size());
    if (!Pump([&] { return server.Has(kNetworkEventPlayerConnected, expected) && client->manager.IsClient(); })) {
      return nullptr;
    }
    return client;
  }
  bool Pump(const std::function<bool()>& done) {
    std::vector<std::function<void()>> pumps{Updater(server.manager)};
    for (auto& client : clients) pumps.push_back(Updater(client->manager));
    return PumpSessionUntil(done, pumps);
  }
  std::vector<ReceivedCall>& CallsOf(NetworkManager& manager) {
    if (&manager == &server.manager) return recorders_[0]->calls;
    for (size_t i = 0; i < clients.size(); ++i) {
      if (&clients[i]->manager == &manager) return recorders_[i + 1]->calls;
    }
    return recorders_[0]->calls;
  }
  // Updates everything a few more rounds so that anything still in flight can arrive.
  void Settle() {
    int rounds = 0;
    Pump([&] { return ++rounds > 200; });
  }

  RecordingManager server;
  std::vector<std::unique_ptr<RecordingManager>> clients;
  bool started = false;

 private:
  std::vector<std::unique_ptr<CallRecorder>> recorders_;
};

TEST(RemoteCallRoutingTest, AClientsCallGoesThroughTheServerToTheOthersWithItsTimeStampButNotBack) {
  Session s;
  ASSERT_TRUE(s.started);
  // B's clock runs far ahead: the time stamp B sees must be in its own clock.
  uint64_t offsetB = 5000000;
  RecordingManager* a = s.Join();
  RecordingManager* b = s.Join(&offsetB);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Let the peers measure each other's clocks.
  s.Settle();
  const uint64_t bClockAtSend = b->manager.GetNetworkClock();
  ASSERT_TRUE(a->manager.SendRemoteCall(kTestCall, kCallAudienceAll, CallArguments(kCallAudienceAll, 7), SyncObjectId{}, 0));
  ASSERT_TRUE(s.Pump([&] { return !s.CallsOf(b->manager).empty(); }));
  s.Settle();
  ASSERT_EQ(s.CallsOf(s.server.manager).size(), 1u);
  ASSERT_EQ(s.CallsOf(b->manager).size(), 1u);
  EXPECT_TRUE(s.CallsOf(a->manager).empty());
  const ReceivedCall& atB = s.CallsOf(b->manager)[0];
  EXPECT_EQ(atB.value, 7);
  // The server is B's sender; the time stamp is A's send time moved into B's clock (without the move
  // it would be millions of milliseconds off).
  EXPECT_EQ(atB.sender, b->manager.GetServerAddress());
  // Yet B knows the call is A's, as the server does.
  EXPECT_EQ(atB.senderPlayer, a->manager.GetOwnPlayerId());
  EXPECT_EQ(s.CallsOf(s.server.manager)[0].senderPlayer, a->manager.GetOwnPlayerId());
  ASSERT_TRUE(atB.hasTimestamp);
  EXPECT_LT(std::llabs(static_cast<int64_t>(atB.timestamp) - static_cast<int64_t>(bClockAtSend)), 2000)
      << atB.timestamp << " vs " << bClockAtSend;

  // A call to the server only is not passed on; the server's own calls reach every client.
  ASSERT_TRUE(a->manager.SendRemoteCall(kTestCall, kCallAudienceServer, CallArguments(kCallAudienceServer, 8),
                                        SyncObjectId{}, 0));
  ASSERT_TRUE(s.Pump([&] { return s.CallsOf(s.server.manager).size() == 2; }));
  for (int32_t audience : {kCallAudienceServer, kCallAudienceOthers}) {
    ASSERT_TRUE(s.server.manager.SendRemoteCall(kTestCall, audience, CallArguments(audience, 9), SyncObjectId{}, 0));
  }
  ASSERT_TRUE(s.Pump([&] { return s.CallsOf(a->manager).size() == 2 && s.CallsOf(b->manager).size() == 3; }));
  s.Settle();
  EXPECT_EQ(s.CallsOf(s.server.manager).size(), 2u);
  EXPECT_EQ(s.CallsOf(b->manager).size(), 3u);
  EXPECT_EQ(s.CallsOf(b->manager)[1].senderPlayer, 0);

  // A client claiming to pass a call on for another player is not believed by the server.
  const int32_t claimed = 7;
  const BitStream claim = CallArguments(kCallAudienceServer, 10);
  ASSERT_TRUE(a->manager.GetPeer().CallRemoteAt(kTestCall, claim.GetData(),
                                                static_cast<uint32_t>(claim.GetNumberOfBitsUsed()), kPriorityHigh,
                                                kReliableOrdered, 0, a->manager.GetServerAddress(), false, nullptr,
                                                &claimed));
  ASSERT_TRUE(s.Pump([&] { return s.CallsOf(s.server.manager).size() == 3; }));
  EXPECT_EQ(s.CallsOf(s.server.manager)[2].senderPlayer, a->manager.GetOwnPlayerId());
}

TEST(RemoteCallRoutingTest, KeptCallsReachLaterPlayersAndAreRemovedOnEitherSide) {
  Session s;
  ASSERT_TRUE(s.started);
  RecordingManager* a = s.Join();
  ASSERT_NE(a, nullptr);
  const int32_t bufferedAll = kCallAudienceAll | kCallBuffered;
  ASSERT_TRUE(a->manager.SendRemoteCall(kTestCall, bufferedAll, CallArguments(bufferedAll, 1, 3), SyncObjectId{}, 3));
  ASSERT_TRUE(s.Pump([&] { return s.server.manager.GetBufferedCalls().size() == 1; }));
  EXPECT_EQ(s.server.manager.GetBufferedCalls()[0].owner, 1);
  EXPECT_EQ(s.server.manager.GetBufferedCalls()[0].group, 3);
  ASSERT_TRUE(s.server.manager.SendRemoteCall(kTestCall, bufferedAll, CallArguments(bufferedAll, 2), SyncObjectId{}, 0));
  ASSERT_EQ(s.server.manager.GetBufferedCalls().size(), 2u);
  EXPECT_EQ(s.server.manager.GetBufferedCalls()[1].owner, 0);

  // A player joining later gets both, in order.
  RecordingManager* late = s.Join();
  ASSERT_NE(late, nullptr);
  ASSERT_TRUE(s.Pump([&] { return s.CallsOf(late->manager).size() == 2; }));
  EXPECT_EQ(s.CallsOf(late->manager)[0].value, 1);
  EXPECT_EQ(s.CallsOf(late->manager)[1].value, 2);
  EXPECT_EQ(s.CallsOf(late->manager)[0].senderPlayer, a->manager.GetOwnPlayerId());
  EXPECT_EQ(s.CallsOf(late->manager)[1].senderPlayer, 0);

  // Only calls whose group bit is set go.
  s.server.manager.RemoveBufferedCalls(-1, SyncObjectId{}, 1u << 0);
  ASSERT_EQ(s.server.manager.GetBufferedCalls().size(), 1u);
  EXPECT_EQ(s.server.manager.GetBufferedCalls()[0].group, 3);
  s.server.manager.RemoveBufferedCalls(-1, SyncObjectId{}, 0xFFFFFFFFu);
  EXPECT_TRUE(s.server.manager.GetBufferedCalls().empty());

  // A client's removal travels to the server as message 130; any client may remove any player's.
  ASSERT_TRUE(s.server.manager.SendRemoteCall(kTestCall, bufferedAll, CallArguments(bufferedAll, 3), SyncObjectId{}, 5));
  ASSERT_EQ(s.server.manager.GetBufferedCalls().size(), 1u);
  late->manager.RemoveBufferedCalls(-1, SyncObjectId{}, 0xFFFFFFFFu);
  ASSERT_TRUE(s.Pump([&] { return s.server.manager.GetBufferedCalls().empty(); }));
}

TEST(RemoteCallRoutingTest, APlayerMarkedDisconnectingReceivesNothing) {
  Session s;
  ASSERT_TRUE(s.started);
  RecordingManager* a = s.Join();
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(s.server.manager.SendToAll(kTestCall, CallArguments(0, 1), kPriorityHigh, kNoSystemAddress, nullptr, 0), 1);
  ASSERT_TRUE(s.Pump([&] { return s.CallsOf(a->manager).size() == 1; }));
  // Sending to a group the player has turned off skips it too.
  s.server.manager.SetSendingEnabledForPlayer(1, 4, false);
  s.server.manager.SendToAll(kTestCall, CallArguments(0, 2), kPriorityHigh, kNoSystemAddress, nullptr, 4);
  s.Settle();
  EXPECT_EQ(s.CallsOf(a->manager).size(), 1u);
}

TEST(RemoteCallRoutingTest, BatchesAreAskedForWhenTheReserveRunsLowAndGrantedOnlyByTheServerUpToTheCap) {
  Session s;
  ASSERT_TRUE(s.started);
  RecordingManager* a = s.Join();
  ASSERT_NE(a, nullptr);
  SyncIdAllocator& ids = a->manager.GetIdAllocator();
  // Two batches of 50 came with the session start: 100 free, minimum 100.
  ASSERT_EQ(ids.BatchesNeeded(), 0);
  SyncObjectId first = a->manager.AllocateId();
  EXPECT_FALSE(first.IsZero());
  EXPECT_EQ(ids.GetRequestedBatches(), 0);
  EXPECT_EQ(a->manager.GetIdOwner(first), 1);
  a->manager.AllocateId();
  EXPECT_EQ(ids.GetRequestedBatches(), 1);
  ASSERT_TRUE(s.Pump([&] { return ids.GetRequestedBatches() == 0; }));
  EXPECT_EQ(s.server.manager.CountBatchesOwnedBy(1), 3);

  // A grant from anyone but the server is refused and changes nothing.
  ids.AddRequestedBatches(1);
  {
    ReportCapture capture;
    BitStream grant;
    grant.WriteUInt32(77);
    RemoteCallParameters parameters;
    parameters.input = grant.GetData();
    parameters.numberOfBitsOfData = 32;
    parameters.sender = LoopbackAddress(1);
    a->manager.OnGrantBatch(&parameters);
    EXPECT_TRUE(AnyReportContains(capture, "not the server"));
  }
  EXPECT_EQ(ids.GetRequestedBatches(), 1);
  ids.RemoveRequestedBatches(1);

  // A client asking in a loop gets batches up to the cap and no further.
  ReportCapture capture;
  BitStream empty;
  for (int i = 0; i < 20; ++i) {
    a->manager.GetPeer().CallRemoteAt(kRequestBatchCallName, empty.GetData(), 0, kPriorityHigh, kReliableOrdered, 0,
                                      a->manager.GetServerAddress(), false, nullptr);
  }
  const int32_t cap = kDefaultMinimumFreeIds / kSessionIdBatchSize + 2;
  ASSERT_TRUE(s.Pump([&] { return AnyReportContains(capture, "may hold"); }));
  s.Settle();
  EXPECT_EQ(s.server.manager.CountBatchesOwnedBy(1), cap);
  const size_t owners = s.server.manager.GetIdAllocator().GetBatchOwnerCount();
  a->manager.GetPeer().CallRemoteAt(kRequestBatchCallName, empty.GetData(), 0, kPriorityHigh, kReliableOrdered, 0,
                                    a->manager.GetServerAddress(), false, nullptr);
  s.Settle();
  EXPECT_EQ(s.server.manager.GetIdAllocator().GetBatchOwnerCount(), owners);
}

TEST(RemoteCallRoutingTest, DestroyingTheObjectsOfAPlayerWhoOwnsNoneLogsOnceAndClientsMayOnlyNameThemselves) {
  Session s;
  ASSERT_TRUE(s.started);
  RecordingManager* a = s.Join();
  ASSERT_NE(a, nullptr);
  {
    ReportCapture capture;
    s.server.manager.DestroyPlayerObjects(1);
    int lines = 0;
    for (const CapturedReport& r : capture.reports) lines += r.text.find("owns no network objects") != std::string::npos;
    EXPECT_EQ(lines, 1);
  }
  {
    ReportCapture capture;
    a->manager.DestroyPlayerObjects(0);
    EXPECT_TRUE(AnyReportContains(capture, "only destroy its own"));
  }
}

TEST(RemoteCallRoutingTest, MalformedSessionCallsAreReportedAndChangeNothing) {
  Session s;
  ASSERT_TRUE(s.started);
  ReportCapture capture;
  RemoteCallParameters parameters;
  uint8_t junk[3] = {0xFF, 0xFF, 0xFF};
  parameters.input = junk;
  parameters.numberOfBitsOfData = 20;
  parameters.sender = LoopbackAddress(9);
  s.server.manager.OnRemoteInstantiate(&parameters);
  s.server.manager.OnRemoteDestroy(&parameters);
  s.server.manager.OnGrantBatch(&parameters);
  s.server.manager.OnRequestBatch(&parameters);
  EXPECT_GE(capture.reports.size(), 4u);
  EXPECT_EQ(s.server.manager.GetIdAllocator().GetBatchOwnerCount(), 1u);
}

}  // namespace
