#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "network/tests/transport/transport_test_support.h"
#include "network/transport/transport_messages.h"
#include "network/transport/transport_service.h"

namespace {

struct TaskTimes {
  char state = '?';
  long ticks = -1;  // user + system clock ticks
};

TaskTimes ReadTaskTimes(uint32_t threadId) {
  std::ifstream file("/proc/self/task/" + std::to_string(threadId) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  TaskTimes times;
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return times;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  fields >> times.state;
  // Fields 4..13 precede utime (14) and stime (15).
  for (int i = 4; i <= 13; ++i) fields >> field;
  long user = 0, system = 0;
  fields >> user >> system;
  times.ticks = user + system;
  return times;
}

TEST(TransportWorkerStress, IdleWorkerSleepsAndAHostWakesIt) {
  TransportSettings settings;
  TransportPools pools(settings);
  TransportWorker worker(settings, &pools);
  ASSERT_TRUE(worker.StartWorker());
  const uint32_t threadId = worker.ThreadId();
  ASSERT_TRUE(WaitUntil([&] { return ReadTaskTimes(threadId).state == 'S'; }));
  const TaskTimes before = ReadTaskTimes(threadId);
  // A measurement window, not a wait for an event: a blocked thread gains no ticks in it.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const TaskTimes after = ReadTaskTimes(threadId);
  EXPECT_EQ(after.state, 'S');
  EXPECT_EQ(after.ticks, before.ticks);

  HostLayout layout(ConnectionSettings(), 1);
  TransportHost* host = CreateTransportHost(layout, "127.0.0.1", 0, &pools);
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(worker.QueueHostCommand(host, kHostAddQueued));
  EXPECT_TRUE(WaitUntil([&] { return worker.TakeReply() == host; }));
  EXPECT_EQ(host->hostState.load(), kHostLive);
  ASSERT_TRUE(worker.QueueHostCommand(host, kHostRemoveQueued));
  EXPECT_TRUE(WaitUntil([&] { return worker.TakeReply() == host; }));
  DestroyTransportHost(host);
  worker.StopWorker();
  EXPECT_FALSE(worker.IsThreadRunning());
}

// Many connections handshake and close at once between two hosts while the caller polls events:
// slot states, event queues and pools are shared with the worker thread.
class TransportWorkerLoad : public TransportLoopbackTest {};

TEST_F(TransportWorkerLoad, ManyConnectionsOpenAndCloseTogether) {
  ConnectionSettings connection;
  connection.AddChannel(kChannelReliable);
  connection.SetDisconnectTimeout(15000);
  constexpr uint16_t kConnections = 24;
  TransportHost* server = AddHost(connection, kConnections);
  TransportHost* client = AddHost(connection, kConnections);
  for (int round = 0; round < 3; ++round) {
    TransportError error;
    for (uint16_t i = 0; i < kConnections; ++i) {
      ASSERT_NE(Connect(client, "127.0.0.1", GetHostPort(server), 0, &error), 0);
    }
    int connected = 0;
    ASSERT_TRUE(WaitUntil([&] {
      for (TransportHost* host : {client, server}) {
        uint16_t id;
        uint8_t channel;
        while (PollHostEvent(host, &id, &channel, &error) == kTransportEventConnected) ++connected;
      }
      return connected == 2 * kConnections;
    }));
    for (uint16_t id = 1; id <= kConnections; ++id) ASSERT_TRUE(Disconnect(client, id, &error));
    int closed = 0;
    ASSERT_TRUE(WaitUntil([&] {
      for (TransportHost* host : {client, server}) {
        uint16_t id;
        uint8_t channel;
        while (PollHostEvent(host, &id, &channel, &error) == kTransportEventDisconnected) {
          EXPECT_EQ(error, kTransportOk);
          ++closed;
        }
      }
      return closed == 2 * kConnections;
    }));
  }
}

}  // namespace

namespace {

// The worker's updates are ten minutes apart here, so nothing may wait for one: the connect
// request, a message sent from another thread while the worker waits in poll, and the commands that
// remove the hosts all reach the worker through its wake.
class TransportWorkerWake : public TransportLoopbackTest {
 protected:
  TransportWorkerWake() : TransportLoopbackTest(RareUpdates()) {}
  static TransportSettings RareUpdates() {
    TransportSettings value;
    value.wakeIntervalMs = 600000;
    return value;
  }
};

TEST_F(TransportWorkerWake, ConnectAndASendFromAnotherThreadGoOutWithoutAnUpdate) {
  ConnectionSettings connection;
  connection.AddChannel(kChannelReliable);
  connection.SetMinSendInterval(1);
  TransportHost* client = AddHost(connection, 2);
  TransportHost* server = AddHost(connection, 2);
  ASSERT_NE(client, nullptr);
  ASSERT_NE(server, nullptr);
  TransportError error;
  const uint16_t clientId = Connect(client, "127.0.0.1", GetHostPort(server), 0, &error);
  ASSERT_EQ(error, kTransportOk);
  const HostEventRecord connected = WaitForHostEvent(client);
  ASSERT_EQ(connected.event, kTransportEventConnected);
  // The worker waits in poll once it has nothing left to do.
  ASSERT_TRUE(WaitUntil([&] {
    const uint64_t steps = worker.StepCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return worker.StepCount() == steps;
  }));
  std::thread sender([&] {
    TransportError sendError;
    EXPECT_TRUE(SendOnHost(client, clientId, 0, "hello", 5, &sendError));
  });
  sender.join();
  uint16_t serverId = 0;
  uint8_t channel = 0;
  uint8_t bytes[16] = {};
  uint32_t size = 0;
  TransportEvent event = kTransportEventNothing;
  EXPECT_TRUE(WaitUntil([&] {
    event = ReceiveOnTransportHost(server, &serverId, &channel, bytes, sizeof(bytes), &size, &error);
    return event == kTransportEventDataReceived;
  }));
  EXPECT_EQ(event, kTransportEventDataReceived);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size), "hello");
}

}  // namespace

namespace {

// A caller that spins on Receive reads the sockets itself while the worker waits, and sends into the
// idle connection itself: both race the worker, which updates every millisecond and wakes for the
// same datagrams. Unreliable messages, one in flight at a time over loopback, so that a datagram
// read twice or lost shows as a message twice or a stalled exchange.
TEST(TransportServiceSpinningCaller, PingPongThroughTheServiceArrivesOnceEachWay) {
  TransportSettings settings;
  settings.wakeIntervalMs = 1;
  TransportService service(settings);
  ConnectionSettings connection;
  connection.AddChannel(kChannelUnreliable);
  connection.SetMinSendInterval(1);
  connection.SetDisconnectTimeout(15000);
  const HostLayout layout(connection, 2);
  const int32_t server = service.AddHost(layout, "127.0.0.1", 0, 0, 0);
  const int32_t client = service.AddHost(layout, "127.0.0.1", 0, 0, 0);
  ASSERT_GE(server, 0);
  ASSERT_GE(client, 0);
  ASSERT_TRUE(WaitUntil([&] {
    service.ProcessHostCommands();
    return service.HostOf(server)->hostState.load() == kHostLive && service.HostOf(client)->hostState.load() == kHostLive;
  }));
  TransportError error;
  const uint16_t clientId = service.Connect(client, "127.0.0.1", GetHostPort(service.HostOf(server)), 0, &error);
  ASSERT_EQ(error, kTransportOk);
  int32_t host = -1;
  uint16_t id = 0;
  uint8_t channel = 0;
  uint32_t size = 0;
  uint32_t bytes[4] = {};
  int connected = 0;
  ASSERT_TRUE(WaitUntil([&] {
    if (service.Receive(&host, &id, &channel, bytes, sizeof(bytes), &size, &error) == kTransportEventConnected) ++connected;
    return connected == 2;
  }));
  constexpr uint32_t kTrips = 500;
  uint32_t answered = 0;
  uint32_t unexpected = 0;
  uint32_t sent = 0;
  ASSERT_TRUE(service.Send(client, clientId, 0, &sent, 4, &error));
  ASSERT_TRUE(WaitUntil([&] {
    const TransportEvent event = service.Receive(&host, &id, &channel, bytes, sizeof(bytes), &size, &error);
    if (event == kTransportEventNothing) return false;
    if (event != kTransportEventDataReceived || size != 4) {
      ++unexpected;
      return true;
    }
    if (host == server) {
      if (bytes[0] != sent) ++unexpected;
      EXPECT_TRUE(service.Send(server, id, 0, bytes, 4, &error));
      return false;
    }
    if (bytes[0] != sent) ++unexpected;
    ++answered;
    ++sent;
    if (sent < kTrips) {
      EXPECT_TRUE(service.Send(client, clientId, 0, &sent, 4, &error));
    }
    return sent == kTrips || unexpected != 0;
  }));
  EXPECT_EQ(unexpected, 0u);
  EXPECT_EQ(answered, kTrips);
  // Nothing arrives beyond the answers: no datagram was read twice.
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(service.Receive(&host, &id, &channel, bytes, sizeof(bytes), &size, &error), kTransportEventNothing);
  }
  EXPECT_EQ(service.GetReceivedMessageCount(), 2 * kTrips);
}

}  // namespace
