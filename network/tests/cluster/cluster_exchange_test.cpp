// The frame snapshot and the lockstep exchange of one master and its slaves on loopback, all in
// this process: the start handshake, snapshots larger than the slave's first buffer, the
// acknowledgements and the time-outs of both sides.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/math/shared_random_state.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/tests/report_capture.h"
#include "network/cluster/cluster_endpoints.h"
#include "network/cluster/cluster_snapshot.h"
#include "network/tests/cluster/cluster_test_support.h"
#include "network/transport/transport_service.h"

namespace {

using cluster_test::LiveSnapshotObjects;

std::vector<uint8_t> Bytes(const DynamicArray<uint8_t>& array) {
  return std::vector<uint8_t>(array.data, array.data + array.size);
}

// An object's own state snapshot (the input configuration's, the frame clock's), for comparing.
template <class Live>
std::vector<uint8_t> StateOf(const Live& object) {
  // The array's storage is freed by hand, so the bytes are copied out first.
  DynamicArray<uint8_t> bytes;
  object.WriteStateSnapshot(bytes);
  std::vector<uint8_t> copy = Bytes(bytes);
  bytes.FreeStorage();
  return copy;
}

uint8_t* ScratchByte() {
  return static_cast<uint8_t*>(ENGINE_ALLOCATE(1, kMemoryTagMessageServiceInterface));
}

// A master on a free loopback port and slaves connected to it, the handshake done.
struct Cluster {
  // Port 0 lets the system pick a free port, so runs side by side do not collide. The number
  // actually chosen is read back from the host, after it is live, and given to the slaves.
  explicit Cluster(int32_t slaveCount, int32_t timeoutMs = 30000) {
    auto* host = NewTagged<ClusterMasterHost>(kMemoryTagMessageServiceInterface, "127.0.0.1:0",
                                              static_cast<uint16_t>(slaveCount), 3500, 3000);
    master = std::make_unique<ClusterMaster>(host, ScratchByte(), slaveCount, timeoutMs);
    EXPECT_TRUE(host->WaitUntilLive());
    const std::string address =
        "127.0.0.1:" + std::to_string(GetHostPort(host->Service()->HostOf(host->HostId())));
    for (int32_t i = 0; i < slaveCount; ++i) {
      auto* slaveHost =
          NewTagged<ClusterSlaveHost>(kMemoryTagMessageServiceInterface, address.c_str(), "127.0.0.1:0", 3500, 3000);
      slaves.push_back(std::make_unique<ClusterSlave>(slaveHost, ScratchByte(), i, timeoutMs));
      EXPECT_TRUE(slaves.back()->Connect());
    }
    // One thread plays both sides, so the order matters: the slaves connect, the master sees them
    // all and sends the start, and only then does a slave wait for it. A slave waiting earlier
    // would block the very thread that has to send.
    master->WaitForSlaves(slaveCount);
    master->SendStart();
    for (auto& slave : slaves) {
      slave->WaitForStart();
      slave->connected = 1;
    }
    master->started = 1;
  }
  // Declared before the slaves and so destroyed after them: each slave goes while its master still
  // exists.
  std::unique_ptr<ClusterMaster> master;
  std::vector<std::unique_ptr<ClusterSlave>> slaves;
};

TEST(ClusterSnapshot, TakenAndAppliedOnOneNodeItChangesNothing) {
  LiveSnapshotObjects live;
  // The random state, input and clock are moved off their starting values, so a part that reading
  // merely reset would show up in the comparisons.
  GetSharedRandomState().Seed(99);
  GetSharedRandomState().Draw();
  live.input.SetKeyState(kKeyA, true);
  live.input.SetJoystickAxis(1, 2, 0.5f);
  live.clock.Update();
  const SharedRandomState random = GetSharedRandomState();
  const std::vector<uint8_t> input = StateOf(live.input);
  const std::vector<uint8_t> clock = StateOf(live.clock);
  const std::vector<uint8_t> devices(cluster_test::gTrackerValues,
                                     cluster_test::gTrackerValues + cluster_test::kTrackerValueBytes);

  DynamicArray<uint8_t> snapshot;
  const uint32_t length = WriteSettingsSnapshot(snapshot);
  EXPECT_EQ(length, snapshot.size);
  // The parts lie end to end: 16 bytes of random state, then input, clock and tracker values, with
  // no lengths or padding between them.
  EXPECT_EQ(length, 16 + input.size() + clock.size() + devices.size());
  EXPECT_EQ(std::memcmp(snapshot.data, &random, 16), 0);  // the random words come first, native order
  ReportCapture capture;
  EXPECT_EQ(ReadSettingsSnapshot(snapshot), length);
  EXPECT_EQ(capture.Count(), 0u) << capture.Last();
  EXPECT_EQ(std::memcmp(&GetSharedRandomState(), &random, sizeof random), 0);
  EXPECT_EQ(StateOf(live.input), input);
  EXPECT_EQ(StateOf(live.clock), clock);
  EXPECT_EQ(std::vector<uint8_t>(cluster_test::gTrackerValues,
                                 cluster_test::gTrackerValues + cluster_test::kTrackerValueBytes),
            devices);
  snapshot.FreeStorage();
}

TEST(ClusterSnapshot, AppliedOnAnotherStateItGivesTheSameDrawsAndIgnoresTrailingBytes) {
  LiveSnapshotObjects live;
  GetSharedRandomState().Seed(1);
  live.clock.Update();
  DynamicArray<uint8_t> snapshot;
  const uint32_t length = WriteSettingsSnapshot(snapshot);
  // A copy to draw from later, since the shared state itself is reseeded below.
  SharedRandomState master = GetSharedRandomState();
  const std::vector<uint8_t> clock = StateOf(live.clock);
  snapshot.PushBack(0xEE);  // past the last part
  GetSharedRandomState().Seed(2);
  live.clock.Update();
  live.clock.Update();
  // Makes sure the clock really moved on; otherwise the equality after reading would prove
  // nothing.
  ASSERT_NE(StateOf(live.clock), clock);
  // The result counts the bytes used, not the array's size, so the extra byte is left out.
  EXPECT_EQ(ReadSettingsSnapshot(snapshot), length);
  EXPECT_EQ(GetSharedRandomState().Draw(), master.Draw());
  EXPECT_EQ(StateOf(live.clock), clock);
  snapshot.FreeStorage();
}

TEST(ClusterSnapshot, ACutSnapshotStopsAtThePartItCutsAndIsReported) {
  LiveSnapshotObjects live;
  DynamicArray<uint8_t> snapshot;
  WriteSettingsSnapshot(snapshot);
  const std::vector<uint8_t> whole = Bytes(snapshot);
  // Cuts at 0 and 10 fall inside the 16 random bytes, so the random state must stay as it was and
  // a report must come. At 16 or more, a report is demanded only below the whole size less 66: the
  // cut 70 bytes short needs one, while for the cut one byte short only the returned length is
  // checked.
  for (size_t cut : {size_t{0}, size_t{10}, size_t{40}, whole.size() - 70, whole.size() - 1}) {
    ReportCapture capture;
    // Seeded again on each pass, because a longer cut may already have applied the snapshot's
    // random words.
    GetSharedRandomState().Seed(5);
    const SharedRandomState before = GetSharedRandomState();
    // Only the size is lowered. The bytes stay in place, so the next, longer cut finds them again.
    snapshot.size = cut;
    EXPECT_LE(ReadSettingsSnapshot(snapshot), cut);
    if (cut < 16) {
      EXPECT_EQ(std::memcmp(&GetSharedRandomState(), &before, sizeof before), 0);
      EXPECT_GE(capture.Count(), 1u);
    } else if (cut < whole.size() - 66) {
      EXPECT_GE(capture.Count(), 1u) << cut;
    }
  }
  snapshot.FreeStorage();
}

TEST(ClusterExchange, EverySnapshotArrivesWholeAfterTheFirstGrowsTheSlavesBuffer) {
  LiveSnapshotObjects live;
  Cluster cluster(1);
  ClusterSlave& slave = *cluster.slaves[0];
  ASSERT_EQ(slave.Host().receiveCapacity, 64u);
  for (uint32_t frame = 0; frame < 20; ++frame) {
    // A different seed for each frame, 10 for the first and 29 for the last, so that a frame
    // delivered twice would fail the comparison.
    GetSharedRandomState().Seed(frame + 10);
    live.clock.Update();
    DynamicArray<uint8_t> sent;
    WriteSettingsSnapshot(sent);
    // Larger than the 64 bytes the slave starts with, so the first frame cannot fit without
    // growth.
    ASSERT_GT(sent.size, 64u);
    cluster.master->Broadcast(sent.data, static_cast<uint32_t>(sent.size));
    DynamicArray<uint8_t> received;
    ReportCapture capture;
    ASSERT_TRUE(slave.ReceiveFrame(received, 30000)) << frame;
    EXPECT_EQ(capture.Count(), 0u) << capture.Last();
    EXPECT_EQ(Bytes(received), Bytes(sent)) << frame;
    if (frame == 0) {
      EXPECT_GE(slave.Host().receiveCapacity, sent.size);
    }
    // Sent before the master collects, as both run on this thread and the master would otherwise
    // wait out its 30 seconds.
    slave.SendAcknowledgement();
    cluster.master->CollectAcknowledgements(30000);
    EXPECT_EQ(capture.Count(), 0u) << capture.Last();
    EXPECT_EQ(cluster.master->Host().connections.size, 1u);
    sent.FreeStorage();
    received.FreeStorage();
  }
}

TEST(ClusterExchange, MasterStepsAndSlaveStepsKeepTheSlaveOnTheMastersState) {
  LiveSnapshotObjects live;
  Cluster cluster(1);
  ClusterSlave& slave = *cluster.slaves[0];
  GetSharedRandomState().Seed(77);
  const SharedRandomState masterState = GetSharedRandomState();
  // The master's step blocks until the slave acknowledges, and the slave only acknowledges from its
  // own step: the snapshot goes out by hand, the slave steps, then the master collects.
  DynamicArray<uint8_t> snapshot;
  WriteSettingsSnapshot(snapshot);
  cluster.master->Broadcast(snapshot.data, static_cast<uint32_t>(snapshot.size));
  // Master and slave share the one random state of this process. Without this other seed the state
  // would still equal the master's, and the comparison would pass even if the slave applied
  // nothing.
  GetSharedRandomState().Seed(78);
  slave.Step();
  EXPECT_EQ(std::memcmp(&GetSharedRandomState(), &masterState, sizeof masterState), 0);
  EXPECT_FALSE(slave.IsIdle());
  cluster.master->CollectAcknowledgements(30000);
  // The connection is still there, which shows that the step sent its acknowledgement.
  EXPECT_EQ(cluster.master->Host().connections.size, 1u);
  snapshot.FreeStorage();
}

TEST(ClusterExchange, ASlaveWithoutSnapshotsStopsFollowingAfterItsTimeOutWithOneReport) {
  Cluster cluster(1);
  ClusterSlave& slave = *cluster.slaves[0];
  // Lowered only after the handshake, which keeps the long limit; the missing snapshot then costs
  // a fifth of a second.
  slave.frameTimeoutMs = 200;
  ReportCapture capture;
  slave.Step();
  EXPECT_EQ(slave.stopped, 1);
  EXPECT_TRUE(slave.IsIdle());
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_NE(capture.Last().find("no snapshot from the master for"), std::string::npos) << capture.Last();
  slave.Step();  // runs on its own: no wait, no report
  EXPECT_EQ(capture.Count(), 1u);
}

TEST(ClusterExchange, AMasterDropsSilentSlavesAfterItsTimeOutAndAGoneOneAtOnce) {
  Cluster cluster(4);
  const uint8_t bytes[100] = {};
  // Sends one frame to every connected slave, but only the listed ones receive and answer it; the
  // others stay silent. The bytes go through ReceiveFrame and not Step, so they need not be a real
  // snapshot.
  auto frame = [&](std::initializer_list<int> answering) {
    cluster.master->Broadcast(bytes, sizeof bytes);
    DynamicArray<uint8_t> received;
    for (int slave : answering) {
      EXPECT_TRUE(cluster.slaves[slave]->ReceiveFrame(received, 30000));
      cluster.slaves[slave]->SendAcknowledgement();
    }
    received.FreeStorage();
  };
  {
    ReportCapture capture;
    frame({0, 1, 3});
    // Slave 2 never answers, so the wait runs its full 300 milliseconds and the four connections
    // become three.
    cluster.master->CollectAcknowledgements(300);
    EXPECT_EQ(cluster.master->Host().connections.size, 3u);
    ASSERT_EQ(capture.Count(), 1u);
    EXPECT_NE(capture.Last().find("3 of 4 slaves acknowledged"), std::string::npos) << capture.Last();
  }
  {
    // The dropped slave's late answer counts for nobody: slave 3, silent now, is dropped in turn.
    ReportCapture capture;
    cluster.slaves[2]->SendAcknowledgement();
    frame({0, 1});
    cluster.master->CollectAcknowledgements(300);
    // Three answers were sent, from slaves 2, 0 and 1, for three connections. Counting the late
    // one would make it 3 of 3 and keep slave 3; matched to their senders they make 2 of 3.
    EXPECT_EQ(cluster.master->Host().connections.size, 2u);
    ASSERT_EQ(capture.Count(), 1u);
    EXPECT_NE(capture.Last().find("2 of 3 slaves acknowledged"), std::string::npos) << capture.Last();
  }
  // A slave that disconnects is taken off the list as its disconnection arrives.
  cluster.slaves[1].reset();
  ReportCapture capture;
  frame({0});
  // The long limit is not waited out: once the disconnection arrives only slave 0 is left to
  // answer, and it already has.
  cluster.master->CollectAcknowledgements(30000);
  EXPECT_EQ(cluster.master->Host().connections.size, 1u);
  EXPECT_NE(capture.Last().find("went"), std::string::npos) << capture.Last();
}

}  // namespace
