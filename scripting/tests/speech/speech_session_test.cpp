// The phrase session, its matchers and dictation on the fake platform: the platform calls in order,
// the managed callbacks, statuses and error codes, and results routed to the right matcher.
#include <algorithm>
#include <cstring>
#include <thread>

#include "foundation/tests/report_capture.h"
#include "objects/interfaces/managed_string_ref.h"
#include "scripting/managed_strings.h"
#include "scripting/speech/dictation_session.h"
#include "scripting/speech/phrase_matcher.h"
#include "scripting/tests/speech/speech_test_support.h"

namespace {

using Calls = std::vector<std::string>;

// Drives the phrase session, its matchers and dictation against a fake platform, and compares the
// platform calls and script callbacks with exact lists. A platform operation stays out until a
// test completes it; Complete then dispatches the queued events, and handling them starts the next
// step. The matchers share the one session behind GetPhraseSession, and StartWithMatcher brings it
// up and empties both logs. Phrase recognition and dictation exclude each other, so a test that
// runs both ends one first or expects the raise.
class PhraseSessionTest : public SpeechTest {
 protected:
  // Starts the session through a first matcher and brings the platform session up.
  PhraseMatcher* StartWithMatcher(int32_t minimumConfidence = 3) {
    UsePlatform();
    FlexString error;
    const char16_t* words[] = {u"alpha", u"beta"};
    PhraseMatcher* matcher = CreateKeywordMatcher(FakeManagedObject(1), words, 2, minimumConfidence, error);
    EXPECT_NE(matcher, nullptr) << error.CStr();
    matcher->Start();
    Complete();  // the compile
    Complete();  // the start
    EXPECT_EQ(GetPhraseSession()->status, kSpeechStatusRunning);
    EXPECT_EQ(GetPhraseSession()->sessionStopped, 0);
    // With both logs emptied, a test's first expectation lists only what it caused itself. The
    // matcher took the first weak handle, which is why its results are logged with handle 1.
    platform->ClearCalls();
    script.Take();
    return matcher;
  }
};

TEST_F(PhraseSessionTest, StartCompilesThenStartsAndAMatcherAddedWhileListeningPausesCompilesAndResumes) {
  UsePlatform();
  PhraseSession* session = GetPhraseSession();
  session->Start();
  // Start announces the status itself, while the compile is still out.
  EXPECT_EQ(script.Take(), Calls{"status 1"});
  Complete();
  Complete();
  EXPECT_EQ(platform->Calls(), (Calls{"CreateListConstraint", "Clear", "Append", "CompileConstraintsAsync", "StartAsync"}));
  EXPECT_EQ(session->activeCount, 1) << "the placeholder runs";
  session->Start();  // running: nothing
  platform->ClearCalls();

  FlexString error;
  const char16_t* words[] = {u"left", u"right"};
  PhraseMatcher* matcher = CreateKeywordMatcher(FakeManagedObject(2), words, 2, 1, error);
  ASSERT_NE(matcher, nullptr);
  // Making the matcher on a running session has already sent the pause, so this Start arrives
  // while the pause is out.
  matcher->Start();
  while (platform->PendingOperations() > 0) Complete();
  // Two Appends: the placeholder and the new matcher's constraint. The list is cleared and rebuilt
  // as a whole, and a paused session takes Resume where a fresh one takes StartAsync.
  EXPECT_EQ(platform->Calls(),
            (Calls{"CreateListConstraint", "PauseAsync", "Clear", "Append", "Append", "CompileConstraintsAsync", "Resume"}));
  // Every script matcher gone: the placeholder keeps the session listening.
  platform->ClearCalls();
  matcher->Destroy();
  while (platform->PendingOperations() > 0) Complete();
  EXPECT_EQ(platform->Calls(), (Calls{"PauseAsync", "Clear", "Append", "CompileConstraintsAsync", "Resume"}));
  EXPECT_EQ(session->activeCount, 1);
  EXPECT_EQ(session->sessionStopped, 0);
  EXPECT_FALSE(platform->OverlapSeen());
}

TEST_F(PhraseSessionTest, TheSessionEndingByItselfRestartsOrFailsByItsStatus) {
  PhraseMatcher* matcher = StartWithMatcher();
  PhraseSession* session = GetPhraseSession();
  // These statuses restart the session with a single StartAsync, without a new compile and without
  // a callback to the script.
  for (int32_t status : {0, 5, 8}) {
    SCOPED_TRACE(status);
    platform->RaiseSessionCompleted(status);
    Dispatch();
    EXPECT_EQ(platform->Calls(), Calls{"StartAsync"});
    Complete();
    platform->ClearCalls();
    EXPECT_TRUE(script.Take().empty());
  }
  // Status 7 is not restarted. It reaches the script as code 6, while dictation reports the same
  // status as 3, and the error comes before the status change.
  platform->RaiseSessionCompleted(7);
  Dispatch();
  EXPECT_EQ(script.Take(), (Calls{"phrase error 6", "status 2"}));
  EXPECT_EQ(session->status, kSpeechStatusFailed);
  // Events of an earlier generation are ignored; Start after the failure shuts down and begins a new one.
  const uint32_t old = session->generation.load();
  matcher->Destroy();
  session->Start();
  EXPECT_EQ(session->generation.load(), old + 1);
  script.Take();
  // The same status 7 that failed the session above, now under the old generation. If the number
  // were not compared, the script would get the error and status 2 again.
  QueueSpeechEvent(kPhraseSessionCompletedEventId, old, 7, 0);
  Dispatch();
  EXPECT_TRUE(script.Take().empty());
  EXPECT_FALSE(platform->OverlapSeen());
}

TEST_F(PhraseSessionTest, ResultsReachTheMatcherOfTheirConstraintWithinItsConfidenceOrItsFirstMatchingAlternate) {
  // A limit of 1 lets confidences 0 and 1 through and drops 2 and 3: a result passes when its
  // number is not above the limit.
  PhraseMatcher* matcher = StartWithMatcher(1);
  for (int32_t confidence : {0, 1, 2, 3}) {
    FakePhrase phrase;
    phrase.text = u"alpha";
    phrase.confidence = confidence;
    phrase.constraint = matcher->constraint;
    phrase.start = 100;
    phrase.duration = 20;
    platform->RaiseResult(phrase);
  }
  Dispatch();
  EXPECT_EQ(script.Take(), (Calls{"recognized 1 alpha 0 100 20", "recognized 1 alpha 1 100 20"}));
  // Meanings are flattened for the managed builder, keys with no values included.
  FakePhrase rich;
  rich.text = u"beta";
  rich.constraint = matcher->constraint;
  // Flattened, this gives the keys colour and size, the counts 2 and 0, and the values red and
  // dark red. The count of 0 keeps size without shifting any value.
  rich.meanings = {{u"colour", {u"red", u"dark red"}}, {u"size", {}}};
  platform->RaiseResult(rich);
  Dispatch();
  EXPECT_EQ(script.Take(), (Calls{"meanings colour=red,dark red size=", "recognized 1 beta 0 0 0 meanings"}));
  // A result of a constraint no matcher has goes to its first alternate whose constraint one has.
  FlexString error;
  const char16_t* words[] = {u"gone"};
  PhraseMatcher* gone = CreateKeywordMatcher(FakeManagedObject(3), words, 1, 3, error);
  SpeechConstraint* orphan = gone->constraint;
  // The extra reference keeps the constraint alive once its matcher is destroyed, so the phrases
  // below can still point to it. The Release further down gives it back.
  orphan->AddRef();
  gone->Destroy();
  while (platform->PendingOperations() > 0) Complete();
  script.Take();
  FakePhrase unmatched;
  unmatched.text = u"gone";
  unmatched.constraint = orphan;
  FakePhrase first;
  first.text = u"nobody";
  first.constraint = orphan;
  FakePhrase second;
  second.text = u"beta";
  second.confidence = 1;
  second.constraint = matcher->constraint;
  // The first alternate has the orphan constraint and is passed over; the second belongs to the
  // matcher, and its confidence 1 is within the limit of 1. The script gets the alternate's own
  // text and confidence, not those of the outer phrase.
  unmatched.alternates = {first, second};
  platform->RaiseResult(unmatched);
  Dispatch();
  EXPECT_EQ(script.Take(), (Calls{"recognized 1 beta 1 0 0"}));
  orphan->Release();
  // A second Start warns and counts nothing; Stop on a stopped matcher warns.
  ReportCapture reports;
  const int32_t active = GetPhraseSession()->activeCount;
  matcher->Start();
  EXPECT_EQ(GetPhraseSession()->activeCount, active);
  matcher->Stop();
  matcher->Stop();
  // One report comes from the second Start and one from the second Stop; the first Stop is valid
  // and adds none.
  EXPECT_EQ(ReportCapture::Reports().size(), 2u);
  while (platform->PendingOperations() > 0) Complete();
  matcher->Destroy();
  while (platform->PendingOperations() > 0) Complete();
  EXPECT_FALSE(platform->OverlapSeen());
}

TEST_F(PhraseSessionTest, AGrammarFileThatDoesNotExistFailsAtOpeningTheFile) {
  UsePlatform();
  FlexString error;
  const std::u16string path = u"/nonexistent/grammar.xml";
  PhraseMatcher* matcher = nullptr;
  // CreateGrammarMatcher waits inside the call for its file operation, so the main thread cannot
  // complete it. This thread calls CompleteNext directly because Complete would also dispatch
  // events, which is the main thread's work.
  std::thread completer([&] {
    while (platform->PendingOperations() == 0) std::this_thread::yield();
    platform->CompleteNext();
  });
  matcher = CreateGrammarMatcher(FakeManagedObject(4), path.data(), static_cast<uint32_t>(path.size()), 3, error);
  completer.join();
  EXPECT_EQ(matcher, nullptr);
  EXPECT_NE(std::string(error.CStr()).find("opening the grammar file"), std::string::npos) << error.CStr();
}

TEST_F(SpeechTest, DictationStartsAfterItsCompileReportsItsEndAndRefusesToRunBesidePhraseRecognition) {
  UsePlatform();
  FlexString error;
  // Create sends the compile itself, so the Start below finds an operation out and has to queue
  // behind it.
  DictationSession* dictation = DictationSession::Create(FakeManagedObject(5), 1, 0, error);
  ASSERT_NE(dictation, nullptr);
  ASSERT_TRUE(error.Empty()) << error.CStr();
  const uint32_t handle = dictation->managedHandle;
  dictation->Start();
  EXPECT_EQ(platform->Calls(), (Calls{"Append", "CompileConstraintsAsync"})) << "the start waits for the compile";
  Complete();
  EXPECT_EQ(platform->Calls(), (Calls{"Append", "CompileConstraintsAsync", "StartAsync"}));
  Complete();
  EXPECT_EQ(dictation->status, kSpeechStatusRunning);
  // Results within the confidence, hypotheses; the dropped result's string is still deleted.
  const int strings = platform->LiveStrings();
  FakePhrase phrase;
  phrase.text = u"hello";
  phrase.confidence = 1;
  platform->RaiseResult(phrase);
  phrase.confidence = 2;
  platform->RaiseResult(phrase);
  platform->RaiseHypothesis(u"hel");
  Dispatch();
  const std::string h = std::to_string(handle);
  EXPECT_EQ(script.Take(), (Calls{"result " + h + " hello 1", "hypothesis " + h + " hel"}));
  EXPECT_EQ(platform->LiveStrings(), strings);
  // Phrase recognition cannot start while dictation runs, and the reverse.
  GetPhraseSession()->Start();
  EXPECT_EQ(script.Take(), Calls{"raise Phrase recognition cannot start while dictation is running."});
  // The session's end by platform status: 7 gives code 3 and stopped; 8 code 7 and failed.
  platform->RaiseSessionCompleted(7);
  Dispatch();
  EXPECT_EQ(script.Take(), Calls{"completed " + h + " 3"});
  EXPECT_EQ(dictation->status, kSpeechStatusStopped);
  // The session is already stopped, yet another end is still reported and moves the status from
  // stopped to failed.
  platform->RaiseSessionCompleted(8);
  Dispatch();
  EXPECT_EQ(script.Take(), Calls{"completed " + h + " 7"});
  EXPECT_EQ(dictation->status, kSpeechStatusFailed);
  // A failed session reads its timeouts as 0 without asking the platform, and never starts again.
  const int calls = platform->timeoutCalls;
  EXPECT_EQ(dictation->GetAutoSilenceTimeout(), 0.0f);
  EXPECT_EQ(dictation->GetInitialSilenceTimeout(), 0.0f);
  EXPECT_EQ(platform->timeoutCalls, calls);
  platform->ClearCalls();
  dictation->Start();
  EXPECT_TRUE(platform->Calls().empty());
  dictation->Destroy();
  Dispatch();
}

// Shutting down or destroying a recogniser whose operation outlives the wait bound: the stop is not
// sent while that operation is out, so the platform never sees two at once; the late completion is
// still taken without harm.
TEST_F(PhraseSessionTest, AStopIsNotSentBesideAnOperationThatOutlivedTheWaitBound) {
  PhraseMatcher* matcher = StartWithMatcher();
  PhraseSession* session = GetPhraseSession();
  FlexString error;
  const char16_t* words[] = {u"gamma"};
  // Making a matcher on the running session sends a pause, which becomes the operation that
  // outlives the wait.
  PhraseMatcher* second = CreateKeywordMatcher(FakeManagedObject(3), words, 1, 0, error);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(platform->Calls(), (Calls{"CreateListConstraint", "PauseAsync"}));
  // The wait now expires almost at once. The bound also holds for the dictation half below, and
  // TearDown puts the default back.
  SetPlatformWaitBound(1e-5);
  {
    ReportCapture reports;
    session->Shutdown();
    // Two reports are also what a step queue's RunFinalStep gives when the wait expires with an
    // operation out: one for giving up, one for the final step left unsent.
    EXPECT_EQ(ReportCapture::Reports().size(), 2u);
  }
  EXPECT_EQ(platform->Calls(), (Calls{"CreateListConstraint", "PauseAsync"})) << "no StopAsync beside the pause";
  EXPECT_FALSE(platform->OverlapSeen());
  while (platform->PendingOperations() > 0) Complete();
  EXPECT_FALSE(platform->OverlapSeen());
  matcher->Destroy();
  second->Destroy();

  // Dictation can start here only because the phrase session was shut down above; otherwise its
  // Start would raise.
  DictationSession* dictation = DictationSession::Create(FakeManagedObject(5), 1, 0, error);
  ASSERT_NE(dictation, nullptr);
  dictation->Start();
  Complete();  // the compile
  Complete();  // the start
  ASSERT_EQ(dictation->status, kSpeechStatusRunning);
  platform->ClearCalls();
  // This StopAsync is left uncompleted, so it is the operation still out when Destroy comes to its
  // own stop.
  dictation->Stop();
  {
    ReportCapture reports;
    dictation->Destroy();
    EXPECT_EQ(ReportCapture::Reports().size(), 2u);
  }
  EXPECT_EQ(platform->Calls(), Calls{"StopAsync"}) << "one stop only";
  EXPECT_FALSE(platform->OverlapSeen());
  while (platform->PendingOperations() > 0) Complete();
  EXPECT_FALSE(platform->OverlapSeen());
}

TEST_F(SpeechTest, ADictationStartWhilePhraseRecognitionRunsRaisesAndChangesNothing) {
  UsePlatform();
  PhraseSession* phrases = GetPhraseSession();
  phrases->Start();
  while (platform->PendingOperations() > 0) Complete();
  FlexString error;
  DictationSession* dictation = DictationSession::Create(FakeManagedObject(6), 1, 0, error);
  ASSERT_NE(dictation, nullptr);
  // Finishes the compile sent by Create, so the pending count of 0 checked below speaks for the
  // refused Start alone.
  Complete();
  script.Take();
  dictation->Start();
  EXPECT_EQ(script.Take(), Calls{"raise Dictation cannot start while phrase recognition is running."});
  EXPECT_EQ(dictation->status, kSpeechStatusStopped);
  EXPECT_EQ(platform->PendingOperations(), 0u);
  // Timeouts travel in the platform's units.
  dictation->SetAutoSilenceTimeout(1.5f);
  EXPECT_FLOAT_EQ(dictation->GetAutoSilenceTimeout(), 1.5f);
  dictation->Destroy();
  Dispatch();
}

TEST_F(SpeechTest, DestroyRequestsFromAnyThreadEndTheObjectOnTheMainThreadAndReleaseTheirHandles) {
  UsePlatform();
  FlexString error;
  const char16_t* words[] = {u"one"};
  PhraseMatcher* matcher = CreateKeywordMatcher(FakeManagedObject(7), words, 1, 3, error);
  ASSERT_NE(matcher, nullptr);
  DictationSession* dictation = DictationSession::Create(FakeManagedObject(8), 1, 0, error);
  ASSERT_NE(dictation, nullptr);
  Complete();
  std::thread other([&] {
    matcher->RequestDestroyFromAnyThread();
    dictation->RequestDestroyFromAnyThread();
  });
  other.join();
  // Each request took a strong handle on the other thread, to hold the managed object until the
  // main thread handles the request. The count is a plain int, so it is read only after the join.
  EXPECT_EQ(script.liveStrong, 2);
  Dispatch();
  EXPECT_EQ(script.liveStrong, 0);
  EXPECT_EQ(GetPhraseSession()->matchers.size, 0u);
  EXPECT_EQ(GetPhraseSession()->dictations.size, 0u);
}

}  // namespace

namespace {

// Managed objects laid out as the runtime lays them out: a string's length and characters, an
// array's length and elements.
struct FakeManagedString {
  // Room for the header and a short text: the characters must fit between
  // kManagedStringCharsOffset and the end of the 64 bytes. The zero fill leaves a terminator after
  // any text that does not reach the end.
  alignas(8) uint8_t bytes[64] = {};
  explicit FakeManagedString(const std::u16string& text) {
    const int32_t length = static_cast<int32_t>(text.size());
    std::memcpy(bytes + kManagedStringLengthOffset, &length, sizeof length);
    std::memcpy(bytes + kManagedStringCharsOffset, text.data(), sizeof(char16_t) * text.size());
  }
  ManagedObject* Object() { return reinterpret_cast<ManagedObject*>(bytes); }
};

TEST_F(SpeechTest, AKeywordMatcherFromAManagedArrayListsItsStringsAndAnEmptyArrayGivesAnEmptyList) {
  UsePlatform();
  FakeManagedString red(u"red");
  // The explicit length of 5 keeps the embedded zero and the e after it; built from the literal
  // alone, the string would end at blu.
  FakeManagedString cut(std::u16string(u"blu\0e", 5));
  alignas(8) uint8_t array[128] = {};
  // The array length is written as a pointer-sized field, unlike the 32-bit length of a string, so
  // the two must not be swapped.
  const uintptr_t length = 2;
  std::memcpy(array + GetManagedArrayLengthOffset(), &length, sizeof length);
  auto* arrayObject = reinterpret_cast<ManagedObject*>(array);
  ManagedObject* elements[2] = {red.Object(), cut.Object()};
  std::memcpy(ManagedArrayElementAddress(arrayObject, 0, sizeof(void*)), elements, sizeof elements);
  FlexString error;
  PhraseMatcher* matcher = CreateKeywordMatcherFromManaged(FakeManagedObject(9), arrayObject, 2, error);
  ASSERT_NE(matcher, nullptr) << error.CStr();
  EXPECT_EQ(matcher->minimumConfidence, 2);
  EXPECT_EQ(matcher->running, 0);
  const std::vector<SpeechConstraint*> made = platform->Constraints();
  ASSERT_FALSE(made.empty());
  // The newest constraint must be the one the matcher holds. Identity is compared because two
  // interface pointers to one COM object need not be equal.
  EXPECT_TRUE(SameComObject(made.back(), matcher->constraint));
  // The session is not running, so making a matcher creates its constraint and sends no pause or
  // compile.
  EXPECT_EQ(platform->Calls(), Calls{"CreateListConstraint"});
  matcher->Destroy();
  const uintptr_t none = 0;
  // Only the length changes and both references stay in the array, so the length alone has to make
  // the list empty.
  std::memcpy(array + GetManagedArrayLengthOffset(), &none, sizeof none);
  matcher = CreateKeywordMatcherFromManaged(FakeManagedObject(9), arrayObject, 2, error);
  ASSERT_NE(matcher, nullptr);
  matcher->Destroy();
}

}  // namespace
