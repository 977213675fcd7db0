// The step queue: steps one at a time in posting order, synchronous ends chaining on, closing with
// and without an operation out (bounded), and the main-thread events with their owners and cleanups.
#include <atomic>
#include <thread>

#include "foundation/tests/report_capture.h"
#include "scripting/speech/serial_step_queue.h"
#include "scripting/speech/speech_events.h"
#include "scripting/tests/speech/speech_test_support.h"

namespace {

struct StepOwner {
  SerialStepQueue queue;
  std::vector<std::string> ran;
  bool failB = false;
};

void StepA(void* self) { static_cast<StepOwner*>(self)->ran.push_back("A"); }
void StepB(void* self) { static_cast<StepOwner*>(self)->ran.push_back("B"); }
// Fails synchronously: the step ends itself.
void FailingA(void* self) {
  auto* owner = static_cast<StepOwner*>(self);
  owner->ran.push_back("A failed");
  owner->queue.Advance(true);
}
// Posts another step, then ends synchronously.
void PostingA(void* self) {
  auto* owner = static_cast<StepOwner*>(self);
  owner->ran.push_back("A posts B");
  owner->queue.Post(&StepB);
  owner->queue.Advance(true);
}

TEST(SpeechStepQueue, StepsRunOneAtATimeInPostingOrderAndSynchronousEndsChainOn) {
  {
    StepOwner owner;
    ASSERT_TRUE(owner.queue.Initialize(&owner));
    owner.queue.Post(&StepA);
    owner.queue.Post(&StepB);
    EXPECT_EQ(owner.ran, (std::vector<std::string>{"A"})) << "B waits for A's completion";
    EXPECT_EQ(owner.queue.CurrentStep(), &StepA);
    owner.queue.Advance(true);
    EXPECT_EQ(owner.ran, (std::vector<std::string>{"A", "B"}));
    owner.queue.Advance(true);
    EXPECT_TRUE(owner.queue.IsIdle());
    owner.queue.Destroy();
  }
  {
    // A step in progress; A and B wait behind it. When it ends, A fails synchronously and B starts
    // within the same call.
    StepOwner owner;
    ASSERT_TRUE(owner.queue.Initialize(&owner));
    owner.queue.Post(&StepA);
    owner.queue.Post(&FailingA);
    owner.queue.Post(&StepB);
    owner.queue.Advance(true);
    EXPECT_EQ(owner.ran, (std::vector<std::string>{"A", "A failed", "B"}));
    EXPECT_EQ(owner.queue.CurrentStep(), &StepB);
    owner.queue.Advance(true);
    owner.queue.Destroy();
  }
  {
    StepOwner owner;
    ASSERT_TRUE(owner.queue.Initialize(&owner));
    owner.queue.Post(&PostingA);
    EXPECT_EQ(owner.ran, (std::vector<std::string>{"A posts B", "B"})) << "the step posted by A still runs";
    owner.queue.Destroy();
  }
}

TEST(SpeechStepQueue, CloseReturnsAtOnceWhenIdleAndOnceTheCompletionArrivedAndIsBounded) {
  StepOwner owner;
  ASSERT_TRUE(owner.queue.Initialize(&owner));
  owner.queue.Close();
  EXPECT_TRUE(owner.queue.IsClosed());
  owner.queue.Reset();
  // An operation is out: Close waits until another thread marks its completion, before any
  // main-thread handling; the late handling finds the queue closed and starts nothing.
  owner.queue.Post(&StepA);
  owner.queue.Post(&StepB);
  std::thread platform([&] { owner.queue.MarkCompletionArrived(); });
  owner.queue.Close();
  platform.join();
  owner.queue.Advance(true);
  EXPECT_EQ(owner.ran, (std::vector<std::string>{"A"}));
  // A platform that never completes: Close gives up after the bound, reported.
  owner.queue.Reset();
  owner.ran.clear();
  SetPlatformWaitBound(0.05);
  ReportCapture reports;
  owner.queue.Post(&StepA);
  owner.queue.Close();
  EXPECT_EQ(ReportCapture::Reports().size(), 1u);
  SetPlatformWaitBound(kPlatformWaitSeconds);
  owner.queue.Destroy();
}

// Close gives up on an operation that is still out: the final step (a stop) is not started beside
// it, and the queue stays marked until the operation's completion arrives. When the completion
// arrived first, the final step runs.
TEST(SpeechStepQueue, AFinalStepNeverStartsBesideAnOperationCloseGaveUpOn) {
  SetPlatformWaitBound(1e-5);
  {
    StepOwner owner;
    ASSERT_TRUE(owner.queue.Initialize(&owner));
    ReportCapture reports;
    owner.queue.Post(&StepA);
    owner.queue.RunFinalStep(&StepB);
    EXPECT_EQ(owner.ran, (std::vector<std::string>{"A"})) << "B would be a second operation beside A's";
    EXPECT_TRUE(owner.queue.OperationOut());
    EXPECT_TRUE(owner.queue.IsClosed());
    ASSERT_EQ(ReportCapture::Reports().size(), 2u);
    EXPECT_NE(ReportCapture::Reports()[1].text.find("still out"), std::string::npos);
    // A's late completion clears the mark; its handling finds the queue closed and starts nothing.
    std::thread platform([&] { owner.queue.MarkCompletionArrived(); });
    platform.join();
    EXPECT_FALSE(owner.queue.OperationOut());
    owner.queue.Advance(true);
    EXPECT_EQ(owner.ran, (std::vector<std::string>{"A"}));
    owner.queue.Destroy();
  }
  {
    StepOwner owner;
    ASSERT_TRUE(owner.queue.Initialize(&owner));
    owner.queue.Post(&StepA);
    owner.queue.MarkCompletionArrived();
    owner.queue.RunFinalStep(&StepB);
    EXPECT_EQ(owner.ran, (std::vector<std::string>{"A", "B"}));
    EXPECT_FALSE(owner.queue.OperationOut());
    owner.queue.Destroy();
  }
  SetPlatformWaitBound(kPlatformWaitSeconds);
}

// Two recorders of one id: each handles only its own owner's events.
struct Receiver {
  EventHandlerRecord record;
  std::vector<uintptr_t> seen;
};
void OnDictationResult(void* owner, const SpeechEventPayload& payload) {
  if (payload.words[0] != reinterpret_cast<uintptr_t>(owner)) return;
  static_cast<Receiver*>(owner)->seen.push_back(payload.words[2]);
}

TEST_F(SpeechTest, AnEventReachesItsOwnerOnlyAndItsCleanupRunsOnceWhateverTheHandlersDid) {
  UsePlatform();
  const int before = platform->LiveStrings();
  Receiver x;
  Receiver y;
  x.record.Initialize(kDictationResultEventId, &OnDictationResult);
  y.record.Initialize(kDictationResultEventId, &OnDictationResult);
  x.record.Register(&x);
  y.record.Register(&y);
  PlatformString text = nullptr;
  WinRtStringRef source;
  source.Create(u"hello");
  ASSERT_EQ(WinRtDuplicateString(source.handle, &text), kPlatformOk);
  EXPECT_EQ(platform->LiveStrings(), before + 1);
  std::thread sender([&] { QueueSpeechEvent(kDictationResultEventId, reinterpret_cast<uintptr_t>(&x), reinterpret_cast<uintptr_t>(text), 2); });
  sender.join();
  Dispatch();
  EXPECT_EQ(x.seen, std::vector<uintptr_t>{2});
  EXPECT_TRUE(y.seen.empty());
  EXPECT_EQ(platform->LiveStrings(), before) << "the cleanup deleted the string, once";
  // The ids keep their bytes.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&kDictationResultEventId);
  EXPECT_EQ(bytes[0], 0x4A);
  EXPECT_EQ(bytes[3], 0xE7);
  x.record.Unregister();
  y.record.Unregister();
}

}  // namespace
