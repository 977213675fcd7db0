// Frames per second of the cluster's per-frame exchange between one master and one slave in this
// program over loopback: the master writes the frame snapshot and broadcasts it, the slave receives
// and acknowledges it, the master collects the acknowledgement and the slave applies the snapshot.
// The peer is a plain request and answer of the same bytes over the same transport hosts, with the
// same polling, and nothing written or read: the ratio is what the cluster's own work adds.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/frame_clock.h"
#include "app/input/input_config.h"
#include "bench/bench_support.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/threads/thread.h"
#include "network/cluster/cluster_endpoints.h"
#include "network/cluster/cluster_snapshot.h"
#include "network/transport/transport_service.h"
#include "objects/interfaces/global_slots.h"

namespace {

uint8_t* ScratchByte() { return static_cast<uint8_t*>(ENGINE_ALLOCATE(1, kMemoryTagMessageServiceInterface)); }

// A master and one slave connected and started, with the input configuration (its default axes)
// and the frame clock live, so that the snapshot has its ordinary size.
struct BenchCluster {
  BenchCluster() {
    input.ResetToDefaults();
    clock.ResetToDefaults();
    clock.ResetTime(true);
    SetGlobalSlot(kSlotInputConfig, &input);
    SetGlobalSlot(kSlotFrameClock, &clock);
    auto* host = NewTagged<ClusterMasterHost>(kMemoryTagMessageServiceInterface, "127.0.0.1:0", 1, 3500, 3000);
    master = std::make_unique<ClusterMaster>(host, ScratchByte(), 1, 30000);
    host->WaitUntilLive();
    const std::string address = "127.0.0.1:" + std::to_string(GetHostPort(host->Service()->HostOf(host->HostId())));
    auto* slaveHost =
        NewTagged<ClusterSlaveHost>(kMemoryTagMessageServiceInterface, address.c_str(), "127.0.0.1:0", 3500, 3000);
    slave = std::make_unique<ClusterSlave>(slaveHost, ScratchByte(), 0, 30000);
    slave->Connect();
    master->WaitForSlaves(1);
    master->SendStart();
    slave->WaitForStart();
    master->started = slave->connected = 1;
  }
  ~BenchCluster() {
    slave.reset();
    master.reset();
    SetGlobalSlot(kSlotInputConfig, nullptr);
    SetGlobalSlot(kSlotFrameClock, nullptr);
  }
  InputConfig input{kMemoryTagDefault, 0};
  FrameClock clock{kMemoryTagDefault, 0};
  std::unique_ptr<ClusterMaster> master;
  std::unique_ptr<ClusterSlave> slave;
};

void BM_ClusterFrameExchange(benchmark::State& state) {
  BenchCluster cluster;
  DynamicArray<uint8_t> sent;
  DynamicArray<uint8_t> received;
  for (auto _ : state) {
    cluster.clock.Update();
    WriteSettingsSnapshot(sent);
    cluster.master->Broadcast(sent.data, static_cast<uint32_t>(sent.size));
    if (!cluster.slave->ReceiveFrame(received, 30000)) state.SkipWithError("a snapshot was lost");
    cluster.slave->SendAcknowledgement();
    cluster.master->CollectAcknowledgements(30000);
    ReadSettingsSnapshot(received);
  }
  state.counters["snapshot_bytes"] = static_cast<double>(sent.size);
  state.SetItemsProcessed(state.iterations());
  sent.FreeStorage();
  received.FreeStorage();
}

// Polls a host until data arrives on channel, sleeping between polls as the endpoints do.
bool ReceiveOn(TransportService& service, int32_t hostId, uint8_t channel, uint8_t* buffer, uint32_t size) {
  for (int round = 0; round < 30000; ++round) {
    uint16_t connection = 0;
    uint8_t got = 0;
    uint32_t length = 0;
    TransportError error = kTransportOk;
    const TransportEvent event = service.ReceiveFromHost(hostId, &connection, &got, buffer, size, &length, &error);
    if (event == kTransportEventDataReceived && error == kTransportOk && got == channel) return true;
    if (event == kTransportEventNothing) SleepSeconds(kClusterPollIntervalSeconds);
  }
  return false;
}

void BM_PlainRequestAndAnswer(benchmark::State& state) {
  BenchCluster cluster;
  DynamicArray<uint8_t> bytes;
  WriteSettingsSnapshot(bytes);
  ClusterMasterHost& master = cluster.master->Host();
  ClusterSlaveHost& slave = cluster.slave->Host();
  TransportService& masterService = *master.Service();
  TransportService& slaveService = *slave.Service();
  DynamicArray<uint8_t> buffer;
  ResizeArrayElements(buffer, bytes.size * 2, kMemoryTagDefault);
  const uint8_t answer = 1;
  uint8_t answerBuffer[1];
  for (auto _ : state) {
    TransportError error = kTransportOk;
    masterService.Send(master.HostId(), master.connections[0], kClusterSnapshotChannel, bytes.data,
                       static_cast<uint32_t>(bytes.size), &error);
    if (!ReceiveOn(slaveService, slave.HostId(), kClusterSnapshotChannel, buffer.data, static_cast<uint32_t>(buffer.size))) {
      state.SkipWithError("a request was lost");
    }
    slaveService.Send(slave.HostId(), slave.connectionId, kClusterAcknowledgeChannel, &answer, 1, &error);
    if (!ReceiveOn(masterService, master.HostId(), kClusterAcknowledgeChannel, answerBuffer, 1)) {
      state.SkipWithError("an answer was lost");
    }
  }
  state.counters["request_bytes"] = static_cast<double>(bytes.size);
  state.SetItemsProcessed(state.iterations());
  bytes.FreeStorage();
  buffer.FreeStorage();
}

BENCHMARK(BM_ClusterFrameExchange)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PlainRequestAndAnswer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv, {{"BM_ClusterFrameExchange", "BM_PlainRequestAndAnswer"}});
}
