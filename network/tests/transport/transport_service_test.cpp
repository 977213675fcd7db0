// The service's host registry and its operations by host id, with a running worker.
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "network/tests/transport/transport_test_support.h"
#include "app/frame/frame_hooks.h"
#include "app/modules/module_registry.h"
#include "network/transport/transport_global.h"
#include "network/transport/transport_service.h"
#include "network/transport/transport_worker.h"

namespace {

// The one channel gets id 0, which is the channel the Send calls below pass.
ConnectionSettings ServiceSettings(uint8_t kind) {
  ConnectionSettings settings;
  settings.AddChannel(kind);
  settings.SetDisconnectTimeout(15000);
  return settings;
}

// Counts the entries of the process's descriptor directory. The total includes ".", ".." and the
// descriptor opendir holds while reading, so it has a meaning only when compared with another
// call's total. Returns -1 when the directory can't be opened.
int CountOpenDescriptors() {
  int count = 0;
  DIR* directory = opendir("/proc/self/fd");
  if (directory == nullptr) return -1;
  while (readdir(directory) != nullptr) ++count;
  closedir(directory);
  return count;
}

// The outputs of one Receive call. The defaults stand for "nothing happened": hostId starts at -1
// because 0 is a real host id.
struct ServiceEvent {
  TransportEvent event = kTransportEventNothing;
  int32_t hostId = -1;
  uint16_t connectionId = 0;
  uint8_t channel = 0;
  TransportError error = kTransportOk;
  uint32_t size = 0;
};

// Makes a single Receive call and drops the payload, since the buffer ends with the function. The
// tests also call it in wait loops for its side effect: a removed host leaves the table while
// Receive is being called.
ServiceEvent ReceiveOne(TransportService& service) {
  ServiceEvent record;
  uint8_t buffer[2048];
  record.event = service.Receive(&record.hostId, &record.connectionId, &record.channel, buffer, sizeof(buffer),
                                 &record.size, &record.error);
  return record;
}

TEST(TransportServiceHosts, SixteenHostsThenAFailureAndTheFreedIdIsReused) {
  TransportService service;
  HostLayout layout(ServiceSettings(kChannelReliable), 1);
  // Ids are given out from 0 upwards, so add number i must return i. Port 0 lets the system pick a
  // free port, so all the hosts can share one address.
  for (int32_t i = 0; i < kTransportMaxHosts; ++i) ASSERT_EQ(service.AddHost(layout, "127.0.0.1", 0, 0, 0), i);
  {
    ReportCapture capture;
    EXPECT_EQ(service.AddHost(layout, "127.0.0.1", 0, 0, 0), -1);
    EXPECT_EQ(capture.Count(), 1u);
    EXPECT_EQ(service.AddHost(layout, "127.0.0.1", 0, 1, 0), -1);  // (the table is full first)
  }
  // A new host becomes live some time after AddHost returns, once its command has gone through.
  // The wait covers host 5, the one removed next; the others may still be on their way.
  ASSERT_TRUE(WaitUntil([&] {
    service.ProcessHostCommands();
    return service.HostOf(5)->hostState.load() == kHostLive;
  }));
  ASSERT_TRUE(service.RemoveHost(5));
  {
    ReportCapture capture;
    // RemoveHost makes the id invalid at once, although HostOf(5) may stay set until the wait
    // below ends. The other two ids are 16, one past the last id 15, and the websocket id with no
    // such host added. Each refusal raises one report, hence 3.
    EXPECT_FALSE(service.IsValidHost(5));
    EXPECT_FALSE(service.IsValidHost(16));
    EXPECT_FALSE(service.IsValidHost(kWebsocketHostId));
    EXPECT_EQ(capture.Count(), 3u);
    TransportError error;
    EXPECT_FALSE(service.Send(5, 1, 0, "x", 1, &error));
    EXPECT_EQ(error, kTransportBadHost);
  }
  // The slot is free again when HostOf returns null, so adding before that could still find the
  // table full.
  ASSERT_TRUE(WaitUntil([&] {
    ReceiveOne(service);
    return service.HostOf(5) == nullptr;
  }));
  // The other fifteen slots are taken, so 5 is the one id the add can return.
  EXPECT_EQ(service.AddHost(layout, "127.0.0.1", 0, 0, 0), 5);
}

TEST(TransportServiceHosts, ExtraArgumentsAndBadLayoutsLeaveNoHost) {
  TransportService service;
  ReportCapture capture;
  // The layout is good here and the trailing 7 is what gets the host refused; in the next call the
  // arguments are good and the layout has no connections.
  EXPECT_EQ(service.AddHost(HostLayout(ServiceSettings(kChannelReliable), 1), "127.0.0.1", 0, 0, 7), -1);
  EXPECT_EQ(service.AddHost(HostLayout(ServiceSettings(kChannelReliable), 0), "127.0.0.1", 0, 0, 0), -1);
  // This call answers a refusal with 0 instead of -1. It is not host id 0: the table size checked
  // below is still 0.
  EXPECT_EQ(service.AddHostWithExtraSettings(HostLayout(ServiceSettings(kChannelReliable), 1), "127.0.0.1", 0, 0, 0,
                                             nullptr),
            0);
  EXPECT_EQ(service.AddWebsocketHost(HostLayout(ServiceSettings(kChannelReliable), 0), "127.0.0.1", 0), -1);
  EXPECT_EQ(service.HostTableSize(), 0u);
  EXPECT_EQ(service.GetWebsocketHost(), nullptr);
  EXPECT_GE(capture.Count(), 4u);
}

TEST(TransportServiceHosts, AddingAndRemovingAtOnceLeaksNoSocket) {
  TransportService service;
  HostLayout layout(ServiceSettings(kChannelReliable), 4);
  // Taken after the service exists, so descriptors the service itself holds are in both counts and
  // cancel out.
  const int before = CountOpenDescriptors();
  for (int round = 0; round < 3; ++round) {
    const int32_t id = service.AddHost(layout, "127.0.0.1", 0, 0, 0);
    ASSERT_GE(id, 0);
    // Removes the host without waiting for it to go live, so the removal can overtake the start-up
    // of the same host.
    ASSERT_TRUE(service.RemoveHost(id));
    ASSERT_TRUE(WaitUntil([&] {
      ReceiveOne(service);
      return service.HostOf(id) == nullptr;
    }));
  }
  EXPECT_EQ(CountOpenDescriptors(), before);
  // With no hosts left, Receive answers Nothing and the worker serves nothing.
  EXPECT_EQ(ReceiveOne(service).event, kTransportEventNothing);
  EXPECT_EQ(service.Worker()->EndpointCount(), 0u);
}

TEST(TransportServiceHosts, ReceiveWithoutHostsLeavesTheWorkerAsleep) {
  TransportService service;
  TransportWorker* worker = service.Worker();
  ASSERT_TRUE(worker->IsThreadRunning());
  const int32_t id = service.AddHost(HostLayout(ServiceSettings(kChannelReliable), 1), "127.0.0.1", 0, 0, 0);
  ASSERT_GE(id, 0);
  // The host goes live before it is removed, so the worker has had something to serve and must
  // find its way back to rest.
  ASSERT_TRUE(WaitUntil([&] {
    ReceiveOne(service);
    return service.HostOf(id) != nullptr && service.HostOf(id)->hostState.load() == kHostLive;
  }));
  ASSERT_TRUE(service.RemoveHost(id));
  ASSERT_TRUE(WaitUntil([&] {
    ReceiveOne(service);
    // An empty slot is not enough: the worker may still be finishing a step. Reading the counters
    // before it is idle would let that late step change them and fail the test.
    return service.HostOf(id) == nullptr && worker->IsIdle();
  }));
  const uint64_t steps = worker->StepCount();
  const uint64_t wakes = worker->WakeCount();
  // With an empty table a Receive must not wake the worker, so a thousand calls leave both
  // counters where they were.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(ReceiveOne(service).event, kTransportEventNothing);
  EXPECT_EQ(worker->WakeCount(), wakes);
  EXPECT_EQ(worker->StepCount(), steps);
  EXPECT_TRUE(worker->IsIdle());
}

TEST(TransportServiceHosts, ReceiveTakesTurnsBetweenHostsWithEvents) {
  TransportService service;
  // Unreliable messages, so that two in one packet stay two events (reliable ones may be combined).
  HostLayout layout(ServiceSettings(kChannelUnreliable), 2);
  const int32_t first = service.AddHost(layout, "127.0.0.1", 0, 0, 0);
  const int32_t second = service.AddHost(layout, "127.0.0.1", 0, 0, 0);
  const int32_t client = service.AddHost(HostLayout(ServiceSettings(kChannelUnreliable), 4), "127.0.0.1", 0, 0, 0);
  ASSERT_TRUE(WaitUntil([&] {
    service.ProcessHostCommands();
    return service.HostOf(client)->hostState.load() == kHostLive && service.HostOf(first)->hostState.load() == kHostLive &&
           service.HostOf(second)->hostState.load() == kHostLive;
  }));
  TransportError error;
  const uint16_t toFirst = service.Connect(client, "127.0.0.1", GetHostPort(service.HostOf(first)), 0, &error);
  const uint16_t toSecond = service.Connect(client, "127.0.0.1", GetHostPort(service.HostOf(second)), 0, &error);
  // Each of the two connections gives a Connected event at both ends, 2 x 2 = 4. Taking all four
  // here leaves nothing but data events for the loop that records the order.
  int connected = 0;
  ASSERT_TRUE(WaitUntil([&] {
    if (ReceiveOne(service).event == kTransportEventConnected) ++connected;
    return connected == 4;
  }));
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(service.Send(client, toFirst, 0, "to first", 8, &error));
    ASSERT_TRUE(service.Send(client, toSecond, 0, "to second", 9, &error));
  }
  EXPECT_EQ(service.GetSentMessageCount(), 4u);
  // Waits on the queues without calling Receive, which would take events out. Both hosts need two
  // events queued before the first Receive; if one were late, an order such as first, first,
  // second, second would be correct too.
  ASSERT_TRUE(WaitUntil([&] {
    return service.HostOf(first)->eventNodes->QueuedEvents() == 2 && service.HostOf(second)->eventNodes->QueuedEvents() == 2;
  }));
  std::vector<int32_t> order;
  for (int i = 0; i < 4; ++i) {
    const ServiceEvent record = ReceiveOne(service);
    EXPECT_EQ(record.event, kTransportEventDataReceived);
    order.push_back(record.hostId);
  }
  ASSERT_EQ(order.size(), 4u);
  // Which host comes first is left open. The order must alternate, so ids 0, 1, 0, 1 and 1, 0, 1,
  // 0 both pass, while 0, 0, 1, 1 fails.
  EXPECT_NE(order[0], order[1]);
  EXPECT_EQ(order[0], order[2]);
  EXPECT_EQ(order[1], order[3]);
  // Counts messages alone: the four Connected events received earlier are not in it.
  EXPECT_EQ(service.GetReceivedMessageCount(), 4u);
}

TEST(TransportServiceHosts, SendSizesAreCheckedBeforeTheChannel) {
  TransportService service;
  HostLayout layout(ServiceSettings(kChannelReliableFragmented), 2);
  const int32_t server = service.AddHost(layout, "127.0.0.1", 0, 0, 0);
  const int32_t client = service.AddHost(layout, "127.0.0.1", 0, 0, 0);
  ASSERT_TRUE(WaitUntil([&] {
    service.ProcessHostCommands();
    return service.HostOf(client)->hostState.load() == kHostLive && service.HostOf(server)->hostState.load() == kHostLive;
  }));
  TransportError error;
  const uint16_t id = service.Connect(client, "127.0.0.1", GetHostPort(service.HostOf(server)), 0, &error);
  // One connection here, so two Connected events, one for each end.
  int connected = 0;
  ASSERT_TRUE(WaitUntil([&] {
    if (ReceiveOne(service).event == kTransportEventConnected) ++connected;
    return connected == 2;
  }));
  // 65536 bytes, enough to back the longest length passed below, 0xFFF8 = 65528.
  std::vector<uint8_t> data(0x10000);
  ReportCapture capture;
  EXPECT_FALSE(service.Send(client, id, 0, data.data(), 0, &error));
  EXPECT_EQ(error, kTransportMalformedMessage);
  EXPECT_FALSE(service.Send(client, id, 0, data.data(), 0xFFF8, &error));
  EXPECT_EQ(error, kTransportMessageTooLarge);
  // 0xFFF7 bytes pass the service; the channel refuses its 132 fragments.
  EXPECT_FALSE(service.Send(client, id, 0, data.data(), 0xFFF7, &error));
  EXPECT_EQ(error, kTransportOutOfResources);
  // This send gets through, and it alone is counted: the three refused ones leave the sent count
  // untouched.
  EXPECT_TRUE(service.Send(client, id, 0, data.data(), 64000, &error));
  EXPECT_EQ(service.GetSentMessageCount(), 1u);
  service.SetPacketStatistic(1, 7, 99);
  // Neither this write nor the one with 255 may disturb a neighbouring entry: (1, 7) must still
  // read 99 and (0, 7) must still read 0.
  service.SetPacketStatistic(2, 7, 5);
  service.SetPacketStatistic(0, 255, 5);
  EXPECT_EQ(service.GetPacketStatistic(1, 7), 99u);
  EXPECT_EQ(service.GetPacketStatistic(0, 7), 0u);
}

TEST(TransportServiceGlobal, SecondCreateKeepsTheFirstSettings) {
  // The service is one per process, so this test needs to start without one and destroys its own
  // at the end.
  EXPECT_FALSE(IsTransportStarted());
  TransportSettings first;
  first.maxPacketSize = 1800;
  TransportSettings second;
  second.maxPacketSize = 2200;
  CreateTransportService(&first);
  CreateTransportService(&second);
  ASSERT_NE(GetTransportService(), nullptr);
  // 1800 comes from the first call; the second create leaves the running service and its settings
  // in place.
  EXPECT_EQ(RequireTransportService()->GetMaxPacketSize(), 1800u);
  EXPECT_TRUE(IsTransportStarted());
  DestroyTransportService();
  EXPECT_EQ(GetTransportService(), nullptr);
  EXPECT_FALSE(IsTransportStarted());
}

// The module's stop at engine shutdown ends a service a script started, with its frame hook.
TEST(TransportServiceGlobal, TheModuleStopEndsTheScriptsService) {
  // The registration is set before the init callbacks run and the modules start, so that
  // StopModules later has this module to stop.
  SetModuleRegistration(kTransportModulePosition, &RegisterTransportModule);
  ModuleRegistry* registry = GetModuleRegistry();
  ASSERT_NE(registry, nullptr);
  registry->RunInitCallbacks();
  StartModules();
  CreateTransportService(nullptr);
  ASSERT_NE(GetTransportService(), nullptr);
  EXPECT_NE(GetFrameHook(kTransportFrameHookSlot), nullptr);
  // Capturing starts just before the stop, so the count covers the lines of the two StopModules
  // calls.
  LogLineCapture lines;
  StopModules();
  EXPECT_EQ(GetTransportService(), nullptr);
  EXPECT_EQ(GetFrameHook(kTransportFrameHookSlot), nullptr);
  EXPECT_EQ(lines.CountContaining("service stopped with its module"), 1u);
  StopModules();  // nothing left to stop: no second line
  EXPECT_EQ(lines.CountContaining("service stopped with its module"), 1u);
  // Takes the module out again, since the registration would otherwise outlive this test in the
  // same process.
  SetModuleRegistration(kTransportModulePosition, nullptr);
}

// The counter is shared by the process, so every expectation is relative to its value at the
// start. With a start of 10 the takes give 10 and 11, raising to 10 returns 10, raising to 110
// returns 111, and the next take gives 111.
TEST(TransportServiceGlobal, IdCounterHelpers) {
  const uint32_t start = TakeTransportIdCounter();
  EXPECT_EQ(TakeTransportIdCounter(), start + 1);
  EXPECT_EQ(RaiseTransportIdCounter(start), start);  // not above the counter
  EXPECT_EQ(RaiseTransportIdCounter(start + 100), start + 101);
  EXPECT_EQ(TakeTransportIdCounter(), start + 101);
}

}  // namespace
