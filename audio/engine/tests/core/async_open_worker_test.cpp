/*
 * Runs the engine's background open workers against fake streams and checks the order, states and
 * results they leave. A prepared stream handed to a worker starts in kSoundMovingPart, is filled
 * on the worker's thread and ends in kSoundReady or kSoundOpenFailed, after which its completion
 * callback adds an entry to the process-wide Heard list. Gate stops a worker in the middle of a
 * fill, so that states which pass quickly can be examined. Since the work happens on another
 * thread, the tests poll with WaitFor, and a closed gate must be opened before anything waits for
 * its worker to finish.
 */
#include "audio/engine/core/async_open_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "audio/engine/tests/core/counting_codec.h"
#include "audio/engine/tests/core/stream_test_support.h"

namespace {

// Completion callbacks heard, in order.
struct Heard {
  // One list for the whole process, because the callback is a plain function that receives no
  // pointer to a test's own data.
  static Heard& Get() {
    static Heard heard;
    return heard;
  }
  // Runs on the thread that completes the open, hence the lock.
  static void Opened(SoundResource* sound, int32_t result) {
    std::lock_guard<std::mutex> hold(Get().mutex);
    Get().calls.emplace_back(sound, result);
  }
  // Returns a copy made under the lock, so a test can index it while a worker may still be adding
  // entries.
  std::vector<std::pair<SoundResource*, int32_t>> Calls() {
    std::lock_guard<std::mutex> hold(mutex);
    return calls;
  }
  std::mutex mutex;
  std::vector<std::pair<SoundResource*, int32_t>> calls;
};

// Holds the worker inside a fill until opened.
struct Gate {
  // Announces the arrival before sleeping, which is what WaitEntered looks for. The wait releases
  // the mutex, and its predicate lets the thread straight through when the gate is already open.
  void Wait() {
    std::unique_lock<std::mutex> hold(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(hold, [this] { return open; });
  }
  // False after 20 seconds, so a worker that never reaches the fill fails the test instead of
  // hanging it.
  bool WaitEntered() {
    std::unique_lock<std::mutex> hold(mutex);
    return changed.wait_for(hold, std::chrono::seconds(20), [this] { return entered; });
  }
  // The gate stays open for good; later fills pass without stopping. Notifying with the mutex held
  // means no waiter can leave before the notification is done.
  void Open() {
    std::lock_guard<std::mutex> hold(mutex);
    open = true;
    changed.notify_all();
  }
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool open = false;
};

// Converts a FakeStream pointer to the base pointer that Heard stores. std::make_pair would deduce
// a pair of another type, which does not compare with the stored one.
std::pair<SoundResource*, int32_t> Call(SoundResource* sound, int32_t result) { return {sound, result}; }

class AsyncOpenWorkerTest : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    // The list outlives each test, so entries of an earlier one would upset the counts.
    Heard::Get().calls.clear();
  }
  // Prepares a non-blocking stream that reports to Heard. With a null worker it is left unqueued,
  // so that a test can set a gate or a failing fill before the worker's thread can touch the
  // stream.
  FakeStream* Queued(AsyncOpenWorker* worker) {
    FakeStream* stream = MakeStream(100000, 2048, 256, false);
    MakeNonBlocking(stream);
    AsyncOpenRequest* request = reinterpret_cast<AsyncOpenRequest*>(stream->asyncOpen);
    request->hasInfo = true;
    request->info.opened = Heard::Opened;
    if (worker != nullptr) {
      EXPECT_EQ(worker->Queue(stream, kSoundMovingPart), kAudioOk);
    }
    return stream;
  }
};

TEST_F(AsyncOpenWorkerTest, FiveSlotsEachWithItsOwnThreadMadeOnFirstUse) {
  std::set<AsyncOpenWorker*> workers;
  for (int32_t index = 0; index < kAsyncOpenWorkerCount; ++index) {
    EXPECT_EQ(engine_.openWorkers[index], nullptr);
    AsyncOpenWorker* worker = nullptr;
    ASSERT_EQ(GetAsyncOpenWorker(&engine_, index, &worker), kAudioOk);
    AsyncOpenWorker* again = nullptr;
    ASSERT_EQ(GetAsyncOpenWorker(&engine_, index, &again), kAudioOk);
    EXPECT_EQ(again, worker);
    workers.insert(worker);
  }
  // A set drops duplicates, so five entries prove that no two slots share a worker.
  EXPECT_EQ(workers.size(), 5u);
  AsyncOpenWorker* refused = nullptr;
  EXPECT_EQ(GetAsyncOpenWorker(&engine_, 5, &refused), kAudioInvalidArgument);
  EXPECT_EQ(GetAsyncOpenWorker(&engine_, -1, &refused), kAudioInvalidArgument);
  EXPECT_EQ(refused, nullptr);
}

TEST_F(AsyncOpenWorkerTest, AHalfMadeWorkerLeavesItsSlotEmpty) {
  TestHeap::Get().Install();
  // Refuses one allocation further into the making of a worker each round. The first round that
  // succeeds has its failure point beyond the last allocation needed, and the loop stops there;
  // six rounds must be enough to reach it.
  for (int fail = 0; fail < 6; ++fail) {
    TestHeap::Get().failAllocation = static_cast<int>(TestHeap::Get().allocateSizes.size()) + fail;
    AsyncOpenWorker* worker = nullptr;
    const int32_t result = GetAsyncOpenWorker(&engine_, 2, &worker);
    TestHeap::Get().failAllocation = -1;
    if (result == kAudioOk) {
      EXPECT_EQ(engine_.openWorkers[2], worker);
      break;
    }
    EXPECT_EQ(engine_.openWorkers[2], nullptr) << fail;
  }
  ASSERT_NE(engine_.openWorkers[2], nullptr);
  ShutdownAsyncOpenWorkers(&engine_);
  EXPECT_EQ(engine_.openWorkers[2], nullptr);
}

TEST_F(AsyncOpenWorkerTest, QueuedSoundsAreHandledOnePerWakeInQueueOrder) {
  AsyncOpenWorker* worker = nullptr;
  ASSERT_EQ(GetAsyncOpenWorker(&engine_, 0, &worker), kAudioOk);
  Gate gate;
  FakeStream* first = Queued(nullptr);
  FakeStream* second = Queued(nullptr);
  first->onFill = [&gate] { gate.Wait(); };
  // After each step: which of the two are done.
  struct Steps {
    // Guards the list, which the worker's thread fills while the test polls its size.
    std::mutex mutex;
    std::vector<std::pair<int32_t, int32_t>> states;
    FakeStream* first;
    FakeStream* second;
  } steps;
  steps.first = first;
  steps.second = second;
  ASSERT_EQ(worker->AddStepCallback(
                [](int32_t index, void* data) {
                  Steps* s = static_cast<Steps*>(data);
                  std::lock_guard<std::mutex> hold(s->mutex);
                  // The callback is told which step it is called for; recording at index 0 alone
                  // keeps the list to one entry a wake.
                  if (index == 0) s->states.emplace_back(s->first->openState, s->second->openState);
                  return 0;
                },
                &steps),
            kAudioOk);
  ASSERT_EQ(worker->Queue(first, kSoundMovingPart), kAudioOk);
  // Without this wait the second stream could be queued before the worker had taken the first, and
  // the gate would prove nothing about order.
  ASSERT_TRUE(gate.WaitEntered());
  ASSERT_EQ(worker->Queue(second, kSoundMovingPart), kAudioOk);
  EXPECT_EQ(OpenState(second), kSoundMovingPart);
  gate.Open();
  ASSERT_TRUE(WaitFor([&] { return second->openState == kSoundReady; }));
  // Waited for separately, as the second stream turns ready before the step that records it.
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> hold(steps.mutex);
    return steps.states.size() >= 2;
  }));
  std::lock_guard<std::mutex> hold(steps.mutex);
  // After the first wake the second stream is still waiting: one wake handles one stream even with
  // more in the queue.
  EXPECT_EQ(steps.states[0], std::make_pair(kSoundReady, kSoundMovingPart));
  EXPECT_EQ(steps.states[1], std::make_pair(kSoundReady, kSoundReady));
  EXPECT_EQ(first->seeks, std::vector<uint32_t>{0});
  EXPECT_EQ(second->fills, 1);
  const auto calls = Heard::Get().Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], Call(first, kAudioOk));
  EXPECT_EQ(calls[1], Call(second, kAudioOk));
}

TEST_F(AsyncOpenWorkerTest, AFailureStaysInTheRecordAndReachesTheCallback) {
  AsyncOpenWorker* worker = nullptr;
  ASSERT_EQ(GetAsyncOpenWorker(&engine_, 1, &worker), kAudioOk);
  FakeStream* stream = Queued(nullptr);
  stream->fillResult = kAudioReadFailed;
  ASSERT_EQ(worker->Queue(stream, kSoundMovingPart), kAudioOk);
  ASSERT_TRUE(WaitFor([&] { return stream->openState == kSoundOpenFailed; }));
  // The failed state can show before the worker is done with the stream, so the result is read
  // only once it is idle.
  ASSERT_TRUE(WaitFor([&] { return !worker->Busy(); }));
  EXPECT_EQ(stream->asyncOpen->result, kAudioReadFailed);
  ASSERT_TRUE(WaitFor([] { return Heard::Get().Calls().size() == 1; }));
  EXPECT_EQ(Heard::Get().Calls()[0], Call(stream, kAudioReadFailed));
}

TEST_F(AsyncOpenWorkerTest, ASeekWhoseChannelStoppedFirstEndsReady) {
  FakeStream* stream = MakeStream(100000, 2048, 256, false);
  MakeNonBlocking(stream);
  Attach(stream);
  ASSERT_EQ(channel_.Start(), kAudioOk);
  ASSERT_EQ(channel_.SetPosition(4000, kChannelUnitFrames), kAudioOk);
  ASSERT_EQ(channel_.Stop(), kAudioOk);
  ASSERT_TRUE(WaitFor([&] { return stream->openState != kSoundSeekPending; }));
  EXPECT_EQ(OpenState(stream), kSoundReady);
  // The pending seek is dropped without touching the stream, and that counts as success rather
  // than as an error.
  EXPECT_TRUE(stream->seeks.empty());
  EXPECT_EQ(stream->asyncOpen->result, kAudioOk);
}

TEST_F(AsyncOpenWorkerTest, ShutdownFailsWhatIsQueuedAndTellsTheCallbacks) {
  AsyncOpenWorker* worker = nullptr;
  ASSERT_EQ(GetAsyncOpenWorker(&engine_, 3, &worker), kAudioOk);
  Gate gate;
  FakeStream* held = Queued(nullptr);
  held->onFill = [&gate] { gate.Wait(); };
  ASSERT_EQ(worker->Queue(held, kSoundMovingPart), kAudioOk);
  ASSERT_TRUE(gate.WaitEntered());
  FakeStream* queued = Queued(worker);
  // Needs a thread of its own: shutdown waits for the worker, the worker waits at the gate, and
  // the gate is opened below.
  std::thread closing([this] { ShutdownAsyncOpenWorkers(&engine_); });
  // The open in progress finishes once the shutdown has begun.
  EXPECT_TRUE(WaitFor([worker] { return !worker->IsRunning(); }));
  gate.Open();
  closing.join();
  EXPECT_EQ(held->openState, kSoundReady);
  EXPECT_EQ(queued->openState, kSoundOpenFailed);
  EXPECT_EQ(queued->asyncOpen->result, kAudioNotReady);
  const auto calls = Heard::Get().Calls();
  ASSERT_EQ(calls.size(), 2u);
  // The held stream finished first and has entry 0. The queued one is told of its failure although
  // it was never filled.
  EXPECT_EQ(calls[1], Call(queued, kAudioNotReady));
  EXPECT_EQ(queued->fills, 0);
}

}  // namespace

namespace {

// A non-blocking stream whose entries share its codec: asking for an entry the codec does not stand
// on hands the move to the stream's worker and answers at once.
TEST_F(AsyncOpenWorkerTest, ANonBlockingStreamMovesItsSharedReaderToAPartOnItsWorker) {
  AsyncOpenWorker* worker = nullptr;
  ASSERT_EQ(GetAsyncOpenWorker(&engine_, 0, &worker), kAudioOk);
  FakeStream* stream = MakeStream(100000, 2048, 256, false);
  MakeNonBlocking(stream);
  AsyncOpenRequest* request = reinterpret_cast<AsyncOpenRequest*>(stream->asyncOpen);
  request->worker = worker;
  CountingDecoder decoder;
  CountingCodec codec(&decoder);
  codec.descriptor.getWaveFormat = GetDefaultWaveFormat;
  // Entry 1 gets a length and rate of its own, so the checks below can tell that the part took its
  // values from there.
  WaveFormatRecord formats[2] = {codec.format, codec.format};
  formats[1].lengthSamples = 5000;
  formats[1].rate = 22050;
  codec.state.waveFormats = formats;
  codec.state.subsoundCount = 2;
  stream->codec = &codec;
  stream->codecShared = true;
  ASSERT_EQ(stream->SetPartTableSize(2), kAudioOk);
  FakeStream* part = MakeStream(100000, 2048, 256, false);
  part->mode |= kSoundNonBlocking;
  ASSERT_EQ(stream->SetPart(1, part), kAudioOk);
  ASSERT_EQ(part->codec, &codec);
  Gate gate;
  part->onFill = [&gate] { gate.Wait(); };

  SoundResource* got = nullptr;
  // Succeeds with the entry already in hand while the move still waits; the caller learns of
  // progress from the open state. Both the part and its parent are marked as moving, since they
  // share one reader.
  ASSERT_EQ(stream->GetPart(1, &got), kAudioOk);
  EXPECT_EQ(got, part);
  ASSERT_TRUE(gate.WaitEntered());
  EXPECT_EQ(OpenState(part), kSoundMovingPart);
  EXPECT_EQ(OpenState(stream), kSoundMovingPart);
  EXPECT_EQ(stream->GetPart(1, &got), kAudioNotReady) << "the entry is still moving";
  gate.Open();
  ASSERT_TRUE(WaitFor([&] { return part->openState == kSoundReady && stream->openState == kSoundReady; }));
  ASSERT_TRUE(WaitFor([&] { return !worker->Busy(); }));
  EXPECT_EQ(codec.currentSubsound, 1);
  EXPECT_EQ(part->length, 5000u);
  EXPECT_FLOAT_EQ(part->defaultFrequency, 22050.0f);
  // The move rewinds the part to its start and fills it once.
  EXPECT_EQ(part->seeks, std::vector<uint32_t>{0});
  EXPECT_EQ(part->fills, 1);
  // Standing on it now, the entry is handed out with no further move.
  ASSERT_EQ(stream->GetPart(1, &got), kAudioOk);
  EXPECT_EQ(OpenState(part), kSoundReady);
  // The codec and the format table are locals, while the streams come from the fixture, so the
  // links are undone before the locals go.
  ASSERT_EQ(stream->SetPart(1, nullptr), kAudioOk);
  stream->codec = nullptr;
  // The table was declared after the codec and is destroyed before it, so the codec is pointed
  // back at its own format.
  codec.state.waveFormats = &codec.format;
}

}  // namespace
