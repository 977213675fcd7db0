// Platform threads and the main thread at once: a driver thread completes operations and raises
// results and session ends while the main thread dispatches the events and starts, stops, makes and
// destroys matchers. Run under ThreadSanitizer as well: the delegates touch only atomics and the
// event queue, the main thread everything else.
#include <atomic>
#include <thread>

#include "scripting/speech/phrase_matcher.h"
#include "scripting/tests/speech/speech_test_support.h"

namespace {

TEST_F(SpeechTest, PlatformThreadsRaiseAndCompleteWhileTheMainThreadDrivesTheSession) {
  UsePlatform();
  SetPlatformWaitBound(0.5);
  FlexString error;
  const char16_t* words[] = {u"north", u"south"};
  PhraseMatcher* matcher = CreateKeywordMatcher(FakeManagedObject(10), words, 2, 3, error);
  ASSERT_NE(matcher, nullptr);
  std::atomic<bool> done{false};
  FakeSpeechPlatform* fake = platform.get();
  std::thread driver([&] {
    for (uint32_t round = 0; round < 1500; ++round) {
      fake->CompleteNext(kAsyncCompleted, kPlatformOk, 0);
      FakePhrase phrase;
      phrase.text = u"north";
      const std::vector<SpeechConstraint*> constraints = fake->Constraints();
      if (!constraints.empty()) phrase.constraint = constraints[round % constraints.size()];
      fake->RaiseResult(phrase);
      if (round % 7 == 0) fake->RaiseSessionCompleted(round % 3 == 0 ? 5 : 0);
    }
    done.store(true);
  });
  for (int i = 0; !done.load(); ++i) {
    Dispatch();
    if (i % 2 == 0) {
      matcher->Start();
    } else {
      matcher->Stop();
    }
    if (i % 97 == 0) {
      const char16_t* more[] = {u"east"};
      if (PhraseMatcher* extra = CreateKeywordMatcher(FakeManagedObject(11), more, 1, 3, error)) {
        extra->Start();
        Dispatch();
        extra->Destroy();
      }
    }
  }
  driver.join();
  if (matcher->running != 0) matcher->Stop();
  while (platform->PendingOperations() > 0) Complete();
  matcher->Destroy();
  while (platform->PendingOperations() > 0) Complete();
  Dispatch();
  EXPECT_FALSE(platform->OverlapSeen()) << "no two platform operations of one recogniser were out at once";
  script.Take();
}

}  // namespace
