// The effect graph: connection rules, depths, the pull read's mix and pass-through decisions, tick
// caching, skip rules, the queued edits and the change queue.
#include <gtest/gtest.h>

#include <vector>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/connection_pool.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/tests/dsp/graph_test_support.h"

namespace {

// Builds small graphs on a bare engine and pulls them as the mixer would. Sources produce values
// computable from seed, frame and channel, so an expected block is a source times the product of
// the gains on its path.
class EffectGraphTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    MakeEngine();
  }
  // One pass of the mixer from root; the block and its channel count.
  std::vector<float> Pull(EffectUnit* root, int32_t* channels = nullptr) {
    float* block = nullptr;
    int32_t count = 0;
    EXPECT_EQ(engine_.PullGraph(root, &block, &count, static_cast<uint32_t>(engine_.mixBlockLength)), kAudioOk);
    if (channels != nullptr) *channels = count;
    if (block == nullptr) return {};
    return std::vector<float>(block, block + static_cast<size_t>(engine_.mixBlockLength) * static_cast<size_t>(count));
  }
  // Expects the samples from frame 0 in each block, so the same check works for any number of
  // successive pulls of one graph.
  void ExpectScaledSource(const std::vector<float>& block, int32_t seed, float scale) {
    ASSERT_EQ(block.size(), static_cast<size_t>(engine_.mixBlockLength) * 2);
    for (uint32_t frame = 0; frame < static_cast<uint32_t>(engine_.mixBlockLength); ++frame)
      for (int32_t c = 0; c < 2; ++c)
        ASSERT_NEAR(block[frame * 2 + static_cast<uint32_t>(c)], scale * SourceSample(seed, frame, c), 1e-6f) << frame;
  }
  // output <- half (x 0.5) <- source, and output <- quarter (x 0.25) without an input yet.
  struct TwoGains {
    EffectUnit* output;
    EffectUnit* half;
    EffectUnit* quarter;
    EffectUnit* source;
  };
  TwoGains MakeTwoGains() {
    TwoGains g{MakeOutput(), MakeGain(0.5f), MakeGain(0.25f), MakeSource(1)};
    EXPECT_EQ(g.output->AddInput(g.half, nullptr), kAudioOk);
    EXPECT_EQ(g.output->AddInput(g.quarter, nullptr), kAudioOk);
    EXPECT_EQ(g.half->AddInput(g.source, nullptr), kAudioOk);
    // Applied here so that the tests start with linked units and an empty change queue, and later
    // pending counts refer to their own changes alone.
    EXPECT_EQ(engine_.ApplyGraphChanges(true, nullptr), kAudioOk);
    return g;
  }
  // Not a plain getter: passing true first applies the queued changes that concern this unit.
  // Check flags or pending counts before calling it if they matter.
  int32_t Inputs(EffectUnit* unit) {
    int32_t count = -1;
    EXPECT_EQ(unit->GetInputCount(&count, true), kAudioOk);
    return count;
  }
  int32_t Outputs(EffectUnit* unit) {
    int32_t count = -1;
    EXPECT_EQ(unit->GetOutputCount(&count, true), kAudioOk);
    return count;
  }
};

TEST_F(EffectGraphTest, CyclesAreRefusedAndNotified) {
  EffectUnit* a = MakeUnit();
  EffectUnit* b = MakeUnit();
  EffectUnit* c = MakeUnit();
  EXPECT_EQ(a->AddInput(a, nullptr), kAudioConnectionRefused);
  EXPECT_EQ(Notifications::Count(kAudioNotifyGraphCycle), 1);
  ASSERT_EQ(a->AddInput(b, nullptr), kAudioOk);
  ASSERT_EQ(b->AddInput(c, nullptr), kAudioOk);
  // The links must be real before the next line, as queueing a connection checks for cycles
  // against the linked graph only.
  ASSERT_EQ(engine_.ApplyGraphChanges(true, nullptr), kAudioOk);
  EXPECT_EQ(c->AddInput(a, nullptr), kAudioConnectionRefused) << "a closing cycle";
  EXPECT_EQ(Notifications::Count(kAudioNotifyGraphCycle), 2);

  // Both halves of a cycle queued before either is linked: the apply refuses the second.
  EffectUnit* d = MakeUnit();
  EffectUnit* e = MakeUnit();
  ASSERT_EQ(d->AddInput(e, nullptr), kAudioOk);
  ASSERT_EQ(e->AddInput(d, nullptr), kAudioOk);
  EXPECT_EQ(engine_.ApplyGraphChanges(true, nullptr), kAudioConnectionRefused);
  EXPECT_EQ(Notifications::Count(kAudioNotifyGraphCycle), 3);
  EXPECT_EQ(Inputs(d), 1);
  EXPECT_EQ(Inputs(e), 0);
  // The used list is circular, so with three connections (a-b, b-c, d-e) the fourth step from the
  // head arrives back at the head.
  EXPECT_EQ(engine_.connections.usedList.next->next->next->next, &engine_.connections.usedList)
      << "the refused connection went back to the pool: three remain in use";
}

TEST_F(EffectGraphTest, AGraphDeeperThan128LevelsIsRefused) {
  EffectUnit* root = MakeOutput();
  std::vector<EffectUnit*> chain;
  EffectUnit* above = root;
  for (int32_t level = 1; level <= kEffectGraphMaxDepth; ++level) {
    EffectUnit* unit = MakeUnit();
    // This form links at once instead of queueing, so the new depth and any refusal are visible
    // right after the call.
    ASSERT_EQ(above->Connect(unit, true, nullptr, nullptr, true), kAudioOk) << level;
    EXPECT_EQ(unit->depth, level);
    above = unit;
  }
  EffectUnit* tooDeep = MakeUnit();
  EXPECT_EQ(above->Connect(tooDeep, true, nullptr, nullptr, true), kAudioConnectionRefused);
  EXPECT_EQ(Notifications::Count(kAudioNotifyGraphTooDeep), 1);
  EXPECT_EQ(Inputs(above), 0) << "nothing was linked";
  // A depth of -1 marks a unit that is not reachable from an output.
  EXPECT_EQ(tooDeep->depth, -1);

  // A detached chain hung under the root at once: refused as a whole.
  EffectUnit* top = MakeUnit();
  EffectUnit* last = top;
  // With top this makes 129 units in a row. Under the root top would sit at level 1 and the last
  // unit at 129, one too deep, although no link inside the detached chain was refused.
  for (int32_t i = 0; i < kEffectGraphMaxDepth; ++i) {
    EffectUnit* unit = MakeUnit();
    ASSERT_EQ(last->Connect(unit, true, nullptr, nullptr, true), kAudioOk);
    last = unit;
  }
  EXPECT_EQ(root->Connect(top, true, nullptr, nullptr, true), kAudioConnectionRefused);
  EXPECT_EQ(Notifications::Count(kAudioNotifyGraphTooDeep), 2);
  EXPECT_EQ(top->depth, -1);
}

TEST_F(EffectGraphTest, OutputPullsTheSourceThroughAGain) {
  EffectUnit* output = MakeOutput();
  EffectUnit* gain = MakeGain(0.5f);
  EffectUnit* source = MakeSource(3);
  ASSERT_EQ(output->AddInput(gain, nullptr), kAudioOk);
  ASSERT_EQ(gain->AddInput(source, nullptr), kAudioOk);
  int32_t channels = 0;
  std::vector<float> block = Pull(output, &channels);
  EXPECT_EQ(channels, 2);
  ExpectScaledSource(block, 3, 0.5f);
  EXPECT_EQ(gain->depth, 1);
  EXPECT_EQ(source->depth, 2);
  EXPECT_EQ(output->lastChannels, 2);

  // A connection scale makes the unit mix instead of passing through.
  Connection* connection = nullptr;
  ASSERT_EQ(output->GetInput(0, nullptr, &connection, true), kAudioOk);
  // Scale 2 on top of the gain of 0.5 gives 1.0 overall, but only from the second pull on: the
  // first one ramps from the old levels to the new.
  ASSERT_EQ(connection->matrix.SetScale(2.0f), kAudioOk);
  std::vector<float> ramped = Pull(output);
  EXPECT_LT(ramped[0], 0.5f * SourceSample(3, 0, 0) + 1e-6f) << "the first frames glide from the gains before";
  EXPECT_EQ(connection->matrix.automaticLevels, 1) << "a scale of 2 takes the centred pan's levels";
  ExpectScaledSource(Pull(output), 3, 1.0f);
}

TEST_F(EffectGraphTest, AUnitWithTwoConsumersRunsOncePerPass) {
  auto [output, half, quarter, source] = MakeTwoGains();
  ASSERT_EQ(quarter->AddInput(source, nullptr), kAudioOk);
  // The source arrives twice, at 0.5 and at 0.25, so the sum is 0.75 while its process callback
  // runs once for the pass.
  ExpectScaledSource(Pull(output), 1, 0.75f);
  EXPECT_EQ(State(source)->processCalls, 1);
  EXPECT_NE(source->ownBuffer, nullptr) << "a unit read twice keeps its block in its own buffer";
  ExpectScaledSource(Pull(output), 1, 0.75f);
  EXPECT_EQ(State(source)->processCalls, 2);
  EXPECT_EQ(State(half)->processCalls, 2);

  // Back to one consumer: the own buffer goes and the source writes into its depth's block again.
  ASSERT_EQ(quarter->QueueDisconnect(source, nullptr), kAudioOk);
  ExpectScaledSource(Pull(output), 1, 0.5f);
  EXPECT_EQ(source->ownBuffer, nullptr);
}

TEST_F(EffectGraphTest, InactiveSkippedAndDisconnectingInputsAreSkippedInOnePass) {
  EffectUnit* output = MakeOutput();
  EffectUnit* live = MakeSource(1);
  EffectUnit* inactive = MakeSource(2);
  EffectUnit* skipped = MakeSource(3);
  EffectUnit* leaving = MakeSource(4);
  for (EffectUnit* unit : {live, inactive, skipped, leaving}) ASSERT_EQ(output->AddInput(unit, nullptr), kAudioOk);
  ASSERT_EQ(engine_.ApplyGraphChanges(true, nullptr), kAudioOk);
  // Flags are set by hand after the links are applied, so all four units remain inputs of the
  // output and only the read's own skip rules can leave three of them out.
  inactive->flags &= ~kUnitActive;
  skipped->flags |= kUnitSkipped;
  leaving->flags |= kUnitDisconnectPending;
  float* block = nullptr;
  int32_t channels = 0;
  // Read is called directly with the current tick, without a mixer pass that could apply changes
  // first, and this tick is what the skipped units must carry afterwards.
  const uint32_t tick = engine_.defaultClock.tick.load();
  ASSERT_EQ(output->Read(&block, &channels, 256, kSpeakerLayoutStereo, 2, tick), kAudioOk);
  ASSERT_EQ(channels, 2);
  for (uint32_t frame = 0; frame < 256; ++frame) ASSERT_NEAR(block[frame * 2 + 1], SourceSample(1, frame, 1), 1e-6f);
  EXPECT_EQ(State(live)->processCalls, 1);
  for (EffectUnit* unit : {inactive, skipped, leaving}) {
    EXPECT_EQ(State(unit)->processCalls, 0);
    // A skipped input is still stamped and marked silent, although its process callback was not
    // called.
    EXPECT_EQ(unit->tickStamp, tick);
    EXPECT_NE(unit->flags & kUnitSilent, 0u);
  }
}

TEST_F(EffectGraphTest, RemovingAnInsertedUnitJoinsItsNeighbours) {
  EffectUnit* output = MakeOutput();
  EffectUnit* source = MakeSource(5);
  EffectUnit* inserted = MakeGain(0.5f);
  ASSERT_EQ(output->AddInput(source, nullptr), kAudioOk);
  // Puts the gain between the output and its input 0. The pull below applies both queued changes
  // in order, so the source is already linked when the insert looks for that input.
  ASSERT_EQ(output->QueueInsert(inserted, 0, false, nullptr), kAudioOk);
  ExpectScaledSource(Pull(output), 5, 0.5f);
  EffectUnit* first = nullptr;
  ASSERT_EQ(output->GetInput(0, &first, nullptr, true), kAudioOk);
  EXPECT_EQ(first, inserted);
  ASSERT_EQ(inserted->GetInput(0, &first, nullptr, true), kAudioOk);
  EXPECT_EQ(first, source);

  // With one input and one output the removed unit leaves a direct link behind, and the source is
  // heard at full level again.
  ASSERT_EQ(inserted->Remove(true), kAudioOk);
  ASSERT_EQ(output->GetInput(0, &first, nullptr, true), kAudioOk);
  EXPECT_EQ(first, source);
  EXPECT_EQ(Inputs(inserted), 0);
  EXPECT_EQ(Outputs(inserted), 0);
  EXPECT_EQ(inserted->flags & (kUnitInserted | kUnitActive), 0u);
  ExpectScaledSource(Pull(output), 5, 1.0f);

  // An inserted unit with two inputs is only taken out.
  EffectUnit* merged = MakeUnit();
  EffectUnit* other = MakeSource(6);
  // The first flag selects the input side and the second the output side, so this clears what
  // feeds the output.
  ASSERT_EQ(output->DisconnectAll(true, false, true), kAudioOk);
  ASSERT_EQ(output->Connect(merged, false, nullptr, nullptr, true), kAudioOk);
  ASSERT_EQ(merged->Connect(source, false, nullptr, nullptr, true), kAudioOk);
  ASSERT_EQ(merged->Connect(other, false, nullptr, nullptr, true), kAudioOk);
  // Set by hand because Connect was used to link the unit. With two inputs there is no single
  // neighbour to join to the output, so removal cuts all three links.
  merged->flags |= kUnitInserted;
  ASSERT_EQ(merged->Remove(true), kAudioOk);
  EXPECT_EQ(Inputs(output), 0);
  EXPECT_EQ(Outputs(source), 0);
  EXPECT_EQ(Outputs(other), 0);
}

TEST_F(EffectGraphTest, InsertAfterAndQueuedDisconnects) {
  EffectUnit* output = MakeOutput();
  EffectUnit* source = MakeSource(2);
  EffectUnit* after = MakeGain(0.25f);
  ASSERT_EQ(output->AddInput(source, nullptr), kAudioOk);
  // Places the gain between the source and the consumer at its output 0, the mirror image of
  // inserting at an input.
  ASSERT_EQ(source->QueueInsertAfter(after, 0), kAudioOk);
  ExpectScaledSource(Pull(output), 2, 0.25f);

  ASSERT_EQ(after->QueueDisconnectAll(false, false), kAudioOk);
  EXPECT_EQ(engine_.changes.PendingCount(), 0) << "both false queues nothing";
  ASSERT_EQ(after->QueueDisconnectAll(false, true), kAudioOk);
  // Has to be checked before Inputs, because that query applies the queued disconnect and so
  // clears the flag.
  EXPECT_NE(after->flags & kUnitDisconnectPending, 0u) << "skipped from now on";
  EXPECT_EQ(Inputs(output), 0);
  EXPECT_EQ(after->flags & kUnitDisconnectPending, 0u);
  // Only the output side was cut, so the source still feeds this unit.
  EXPECT_EQ(Inputs(after), 1);
  EXPECT_EQ(after->Disconnect(output, nullptr, true), kAudioNoSuchPart);
}

TEST_F(EffectGraphTest, AFullQueueIsAppliedInTheCallersThread) {
  EffectUnit* unit = Make(kUnitKindPlugin, 0, GainProcess);
  // Identical updates are not merged: each takes its own record until none is free.
  for (int32_t i = 0; i < kGraphChangeRecords; ++i) ASSERT_EQ(unit->QueueDeferredUpdate(), kAudioOk);
  EXPECT_EQ(engine_.changes.PendingCount(), kGraphChangeRecords);
  EXPECT_EQ(State(unit)->updates, 0);
  // With no record left, the call first runs the whole queue in this thread and then queues its
  // own update, so exactly one stays pending.
  ASSERT_EQ(unit->QueueDeferredUpdate(), kAudioOk);
  EXPECT_EQ(State(unit)->updates, kGraphChangeRecords);
  EXPECT_EQ(engine_.changes.PendingCount(), 1);
  EXPECT_EQ(engine_.changes.FreeCount(), kGraphChangeRecords - 1);
}

TEST_F(EffectGraphTest, QueriesApplyOnlyWhatConcernsTheirUnit) {
  EffectUnit* a = MakeUnit();
  EffectUnit* b = MakeUnit();
  EffectUnit* c = MakeUnit();
  ASSERT_EQ(a->AddInput(b, nullptr), kAudioOk);
  int32_t count = -1;
  // Querying c leaves the queued link between a and b alone. The query on b, one of its two ends,
  // is what applies it.
  ASSERT_EQ(c->GetInputCount(&count, true), kAudioOk);
  EXPECT_EQ(engine_.changes.PendingCount(), 1) << "nothing pending concerns c";
  ASSERT_EQ(b->GetOutputCount(&count, true), kAudioOk);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(engine_.changes.PendingCount(), 0);
  EXPECT_EQ(a->GetInputCount(nullptr, true), kAudioInvalidArgument);
  // The unit has a single input, at index 0, so index 1 is out of range.
  EXPECT_EQ(a->GetInput(1, nullptr, nullptr, true), kAudioInvalidArgument);
}

TEST_F(EffectGraphTest, ConnectionRulesOfUnitKinds) {
  EffectUnit* outputStage = Make(kUnitKindOutputStage);
  EffectUnit* consumer = MakeUnit();
  EXPECT_EQ(consumer->AddInput(outputStage, nullptr), kAudioConnectionRefused);
  EXPECT_EQ(consumer->AddInput(nullptr, nullptr), kAudioInvalidArgument);
  // Both refusals happen before anything is queued.
  EXPECT_EQ(engine_.changes.PendingCount(), 0);
}

TEST_F(EffectGraphTest, PoolChunksAreTheNextMultipleOf256) {
  // The chunk size is strictly greater than the request: 255 gives 256, but 256 already gives 512,
  // and 0 gives a full chunk of 256.
  const int32_t counts[][2] = {{256, 512}, {255, 256}, {0, 256}, {511, 512}};
  for (const auto& c : counts) {
    ConnectionPool pool;
    ASSERT_EQ(pool.Init(&engine_, c[0], 2, 8), kAudioOk);
    EXPECT_EQ(pool.ChunkSize(), c[1]) << c[0];
    pool.Release();
  }
  ConnectionPool pool;
  // The failed Init leaves the pool uninitialised, which the Allocate below reports, and the same
  // pool can still be initialised afterwards.
  EXPECT_EQ(pool.Init(&engine_, -1, 2, 8), kAudioInvalidArgument);
  Connection* connection = nullptr;
  EXPECT_EQ(pool.Allocate(&connection, false), kAudioNotInitialised);
  ASSERT_EQ(pool.Init(&engine_, 0, 2, 8), kAudioOk);
  // A request of 0 makes chunks of 256, so the 257th connection is the first to need a second
  // chunk.
  for (int32_t i = 0; i < 257; ++i) ASSERT_EQ(pool.Allocate(&connection, false), kAudioOk);
  EXPECT_EQ(pool.ChunkCount(), 2) << "an empty free list builds the next chunk";
  EXPECT_EQ(pool.Allocate(nullptr, false), kAudioInvalidArgument);
  pool.Release();
}

class EffectGraphMemoryTest : public EffectGraphTest {
 protected:
  void SetUp() override {
    // Skips EffectGraphTest::SetUp on purpose: it would make the engine before the test heap is
    // installed.
    GraphTest::SetUp();
    TestHeap::Get().Install();
    MakeEngine();
  }
  void FailNextAllocation() {
    // Allocations are counted from 0, so the count so far is the index of the next one.
    TestHeap::Get().failAllocation = static_cast<int>(TestHeap::Get().allocateSizes.size());
  }
};

TEST_F(EffectGraphMemoryTest, AFailedAllocationLeavesTheGraphAsItWas) {
  auto [output, half, quarter, source] = MakeTwoGains();
  // Taken once the graph is built, as the level that both failures below must return to.
  const uint32_t bytes = GetAudioMemory().CurrentBytes();
  // A second consumer needs an own buffer for the source.
  FailNextAllocation();
  EXPECT_EQ(quarter->Connect(source, true, nullptr, nullptr, true), kAudioOutOfMemory);
  EXPECT_EQ(GetAudioMemory().CurrentBytes(), bytes);
  EXPECT_EQ(Outputs(source), 1);
  EXPECT_EQ(Inputs(quarter), 0);
  EXPECT_EQ(source->ownBuffer, nullptr);
  // The graph still plays through its one linked path, at 0.5.
  ExpectScaledSource(Pull(output), 1, 0.5f);

  // A failing unit creation leaves nothing allocated.
  FailNextAllocation();
  EffectDescriptor descriptor = Descriptor(kUnitKindPlugin, 0, GainProcess);
  EffectUnit* unit = nullptr;
  EXPECT_EQ(CreateEffectUnitFromDescriptor(&engine_, &descriptor, &unit), kAudioOutOfMemory);
  // The caller's pointer stays null after a failed creation.
  EXPECT_EQ(unit, nullptr);
  EXPECT_EQ(GetAudioMemory().CurrentBytes(), bytes);
}

}  // namespace

namespace {

// The position callback is a plain function without a context argument, so it records into this
// shared list, which a test must clear before use.
std::vector<std::pair<EffectUnit*, uint32_t>>& Positions() {
  static std::vector<std::pair<EffectUnit*, uint32_t>> positions;
  return positions;
}
int32_t RecordPosition(EffectHandle handle, uint32_t position) {
  Positions().push_back({EffectUnit::FromHandle(handle), position});
  return 0;
}

TEST_F(EffectGraphTest, QueuedPositionsReachTheWholeUpstreamTreeInOneRun) {
  Positions().clear();
  EffectUnit* top = MakeUnit();
  EffectUnit* middle = MakeUnit();
  EffectUnit* bottom = MakeUnit();
  for (EffectUnit* unit : {top, middle, bottom}) unit->descriptor.setPosition = RecordPosition;
  ASSERT_EQ(top->AddInput(middle, nullptr), kAudioOk);
  ASSERT_EQ(middle->AddInput(bottom, nullptr), kAudioOk);
  ASSERT_EQ(engine_.ApplyGraphChanges(true, nullptr), kAudioOk);
  // Only the top unit is told. Applying the change carries the position on through its inputs, to
  // middle and then bottom, and leaves no follow-up changes queued.
  ASSERT_EQ(top->SetPosition(480, true), kAudioOk);
  EXPECT_TRUE(Positions().empty()) << "queued";
  ASSERT_EQ(engine_.ApplyGraphChanges(true, nullptr), kAudioOk);
  ASSERT_EQ(Positions().size(), 3u);
  for (const auto& [unit, position] : Positions()) EXPECT_EQ(position, 480u);
  EXPECT_EQ(engine_.changes.PendingCount(), 0);
}

TEST_F(EffectGraphTest, QueuedReleaseDestroysOnTheNextPass) {
  EffectUnit* output = MakeOutput();
  EffectUnit* gain = MakeGain(0.5f);
  EffectUnit* source = MakeSource(4);
  ASSERT_EQ(output->AddInput(gain, nullptr), kAudioOk);
  ASSERT_EQ(gain->AddInput(source, nullptr), kAudioOk);
  ExpectScaledSource(Pull(output), 4, 0.5f);
  // Set by hand since the gain was linked with AddInput. The flag is what makes the release join
  // source and output.
  gain->flags |= kUnitInserted;
  ASSERT_EQ(gain->Release(true), kAudioOk);
  // Queued after the release, so dropped with it instead of reaching a freed unit.
  ASSERT_EQ(gain->SetPosition(10, true), kAudioOk);
  ASSERT_EQ(output->AddInput(gain, nullptr), kAudioOk);
  // The pass applies the release: an inserted unit leaves its neighbours joined.
  ExpectScaledSource(Pull(output), 4, 1.0f);
  EXPECT_EQ(Inputs(output), 1);
  EffectUnit* first = nullptr;
  ASSERT_EQ(output->GetInput(0, &first, nullptr, true), kAudioOk);
  EXPECT_EQ(first, source);
}

TEST_F(EffectGraphTest, ProfilingMetersEveryUnitButTheOutputStage) {
  // Switched on directly in the engine's flags, before the pull that fills the meters.
  engine_.initFlags |= kAudioInitProfiling;
  EffectUnit* output = MakeOutput();
  EffectUnit* gain = MakeGain(0.0f);
  EffectUnit* source = MakeSource(9);
  ASSERT_EQ(output->AddInput(gain, nullptr), kAudioOk);
  ASSERT_EQ(gain->AddInput(source, nullptr), kAudioOk);
  Pull(output);
  EXPECT_EQ(gain->meter.channels, 2);
  EXPECT_EQ(gain->meter.Code(0), kMeterSilentCode) << "a gain of 0 meters silence";
  EXPECT_EQ(source->meter.channels, 2);
  // Codes fall as the level rises, so anything below the silent code means a signal was measured.
  EXPECT_LT(source->meter.Code(1), kMeterSilentCode);
}

TEST_F(EffectGraphMemoryTest, OutOfMemoryEndsTheRunAndKeepsTheChangePending) {
  auto [output, half, quarter, source] = MakeTwoGains();
  ASSERT_EQ(quarter->AddInput(source, nullptr), kAudioOk);  // needs an own buffer for the source
  // Queued second on purpose: it must not run once the change before it has failed, as changes
  // keep their order.
  ASSERT_EQ(quarter->QueueDeferredUpdate(), kAudioOk);
  FailNextAllocation();
  EXPECT_EQ(engine_.ApplyGraphChanges(true, nullptr), kAudioOutOfMemory);
  EXPECT_EQ(engine_.changes.PendingCount(), 2) << "the failed change and the one after it wait";
  EXPECT_EQ(State(quarter)->updates, 0);
  // Just one allocation was set to fail, so this pull applies the waiting link and then the
  // update, and both paths sound: 0.5 + 0.25 = 0.75.
  ExpectScaledSource(Pull(output), 1, 0.75f);
  EXPECT_EQ(engine_.changes.PendingCount(), 0);
  EXPECT_EQ(State(quarter)->updates, 1);
}

}  // namespace
