// Random speech operations against the fake platform: matchers made, started, stopped and destroyed,
// dictation sessions, session starts and shutdowns, completions with any status, result codes and
// compilation statuses, session ends, results, late and old-generation events, destroy requests from
// another thread. Nothing may crash or leak, and no two platform operations of one recogniser may
// be out at once.
#include <cstdint>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/plugins/plugin_event_queue.h"
#include "scripting/speech/dictation_session.h"
#include "scripting/speech/phrase_matcher.h"
#include "scripting/speech/phrase_session.h"
#include "scripting/speech/speech_script_services.h"
#include "scripting/tests/speech/fake_speech_platform.h"

namespace {

class QuietScript final : public SpeechScriptServices {
 public:
  uint32_t CreateWeakHandle(ManagedObject* object) override { return object != nullptr ? next++ : kNoSpeechHandle; }
  uint32_t CreateStrongHandleFrom(uint32_t handle) override { return handle; }
  void ReleaseHandle(uint32_t) override {}
  void DictationCompleted(uint32_t, int32_t) override {}
  void DictationError(uint32_t, const char*, int32_t) override {}
  void DictationHypothesis(uint32_t, const char16_t*) override {}
  void DictationResult(uint32_t, const char16_t*, int32_t) override {}
  void PhraseError(int32_t) override {}
  void PhraseStatusChanged(int32_t) override {}
  void PhraseRecognized(uint32_t, const char16_t*, int32_t, ManagedObject*, int64_t, int64_t) override {}
  ManagedObject* BuildSemanticMeanings(const char16_t* const*, const char16_t* const*, const int32_t*, int32_t) override {
    return nullptr;
  }
  void RaiseException(const char*) override {}
  uint32_t next = 1;
};

int gObject = 0;
ManagedObject* Object() { return reinterpret_cast<ManagedObject*>(&gObject); }

// One thread, kept for the process, that runs what the input asks to run from another thread (a
// thread started per request would cost more than the rest of the input under the sanitizers).
class OtherThread {
 public:
  OtherThread() : thread_([this] { Loop(); }) {}
  void Run(std::function<void()> work) {
    std::unique_lock<std::mutex> hold(lock_);
    work_ = std::move(work);
    wake_.notify_all();
    done_.wait(hold, [this] { return !work_; });
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      wake_.wait(hold, [this] { return static_cast<bool>(work_); });
      work_();
      work_ = nullptr;
      done_.notify_all();
    }
  }
  std::mutex lock_;
  std::condition_variable wake_, done_;
  std::function<void()> work_;
  std::thread thread_;
};

OtherThread& Other() {
  static OtherThread* const other = new OtherThread();
  return *other;
}

void Dispatch() {
  if (PluginEventQueue* queue = GetPluginEventQueue()) queue->DispatchQueuedEvents();
}

}  // namespace

// The event queue lives for the process, as in the program: its 4 MiB ring made and let go for
// every input cost more than the input. Each input ends with the queue drained, and whatever it
// listed and failed to take out again is used after its owner is gone by a later input's dispatch.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (CreatePluginEventQueue(6) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (GetPluginEventQueue() == nullptr) return 0;
  QuietScript script;
  SetSpeechScriptServices(&script);
  // Closing a queue whose operation is still out waits for it up to the bound: a single-threaded
  // run has nobody to complete it meanwhile, so the bound is a few microseconds.
  SetPlatformWaitBound(1e-5);
  std::vector<PhraseMatcher*> matchers;
  std::vector<DictationSession*> dictations;
  {
    // One platform for the process (its thread is costly to start under the sanitizers), made as
    // new for each input; its completions run here, one step after another.
    static FakeSpeechPlatform* const shared = [] {
      auto* made = new FakeSpeechPlatform();
      made->SetCompletionsOnCaller(true);
      return made;
    }();
    FakeSpeechPlatform& platform = *shared;
    ForgetSpeechRecognitionSupport();
    PhraseSession* session = GetPhraseSession();
    auto byte = [&](size_t& at) -> uint8_t { return at < size ? data[at++] : 0; };
    size_t at = 0;
    // At most 64 operations an input: longer runs reach no state that a run of 64 cannot, and each
    // operation's coverage costs libFuzzer as much as the operation.
    for (int operations = 0; operations < 64 && at < size && session != nullptr; ++operations) {
      const uint8_t operation = byte(at) % 15;
      const uint8_t argument = byte(at);
      switch (operation) {
        case 0: {
          FlexString error;
          const char16_t* words[] = {u"go", u"stop"};
          if (PhraseMatcher* matcher = CreateKeywordMatcher(argument & 1 ? Object() : nullptr, words, argument % 3,
                                                            argument % 4, error)) {
            matchers.push_back(matcher);
          }
          break;
        }
        case 1:
          if (!matchers.empty()) matchers[argument % matchers.size()]->Start();
          break;
        case 2:
          if (!matchers.empty()) matchers[argument % matchers.size()]->Stop();
          break;
        case 3:
          if (!matchers.empty()) {
            const size_t index = argument % matchers.size();
            matchers[index]->Destroy();
            matchers.erase(matchers.begin() + static_cast<long>(index));
          }
          break;
        case 4:
          platform.CompleteNext(argument % 4, (argument & 0x10) != 0 ? kPlatformFail : kPlatformOk, (argument >> 5) % 11);
          break;
        case 5:
          platform.RaiseSessionCompleted(argument % 12);
          break;
        case 6: {
          FakePhrase phrase;
          phrase.text = u"go";
          phrase.confidence = argument % 4;
          const std::vector<SpeechConstraint*> constraints = platform.Constraints();
          if (!constraints.empty() && (argument & 0x80) == 0) phrase.constraint = constraints[argument % constraints.size()];
          if ((argument & 0x40) != 0) {
            FakePhrase alternate = phrase;
            phrase.alternates.push_back(alternate);
          }
          platform.RaiseResult(phrase);
          break;
        }
        case 7:
          session->Start();
          break;
        case 8:
          // The session's own placeholder goes with it; the script matchers stay listed.
          session->Shutdown();
          break;
        case 9: {
          FlexString error;
          if (DictationSession* dictation = DictationSession::Create(Object(), argument % 4, 0, error)) {
            if (!error.Empty()) {
              dictation->Destroy();
            } else {
              dictations.push_back(dictation);
            }
          }
          break;
        }
        case 10:
          if (!dictations.empty()) {
            DictationSession* dictation = dictations[argument % dictations.size()];
            if ((argument & 1) != 0) {
              dictation->Start();
            } else {
              dictation->Stop();
            }
          }
          break;
        case 11:
          if (!dictations.empty()) {
            const size_t index = argument % dictations.size();
            dictations[index]->Destroy();
            dictations.erase(dictations.begin() + static_cast<long>(index));
          }
          break;
        case 12:
          Dispatch();
          break;
        case 13:
          QueueSpeechEvent(kPhraseSessionCompletedEventId, session->generation.load() - 1, argument % 12, 0);
          break;
        case 14:
          if (!matchers.empty()) {
            const size_t index = argument % matchers.size();
            PhraseMatcher* matcher = matchers[index];
            matchers.erase(matchers.begin() + static_cast<long>(index));
            Other().Run([matcher] { matcher->RequestDestroyFromAnyThread(); });
          }
          break;
      }
      if (platform.OverlapSeen()) std::abort();
    }
    Dispatch();
    for (PhraseMatcher* matcher : matchers) matcher->Destroy();
    for (DictationSession* dictation : dictations) dictation->Destroy();
    while (platform.PendingOperations() > 0) {
      platform.CompleteNext();
      Dispatch();
    }
    if (session != nullptr) session->Shutdown();
    while (platform.PendingOperations() > 0) {
      platform.CompleteNext();
      Dispatch();
    }
    Dispatch();
    if (session != nullptr) session->activeCount = 0;
    platform.Reset();
  }
  Dispatch();
  SetSpeechScriptServices(nullptr);
  SetPlatformWaitBound(kPlatformWaitSeconds);
  ForgetSpeechRecognitionSupport();
  return 0;
}
