// The one phrase recognition session of the process: every phrase matcher's constraint compiled into
// one platform recogniser, whose continuous session is kept listening while matchers run (with a
// placeholder matcher of its own always enabled); changes of the matcher set are applied by pausing,
// recompiling and resuming, a session that ends by itself is started again, and each result goes to
// the matcher whose constraint produced it. Status and errors go to two static managed callbacks.
// Main thread, but for the delegates, which run on platform threads and only queue events.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "scripting/speech/platform_access.h"
#include "scripting/speech/serial_step_queue.h"
#include "scripting/speech/speech_events.h"

class PhraseMatcher;
class DictationSession;
class PhraseSessionDelegates;

constexpr int32_t kSpeechStatusStopped = 0;
constexpr int32_t kSpeechStatusRunning = 1;
constexpr int32_t kSpeechStatusFailed = 2;
// The error code of every failed platform call.
constexpr int32_t kPhraseErrorPlatformFailure = 9;
// The platform's result statuses.
constexpr int32_t kRecognitionStatusSuccess = 0;
constexpr int32_t kRecognitionStatusUserCanceled = 5;
constexpr int32_t kRecognitionStatusUnknown = 6;
constexpr int32_t kRecognitionStatusTimeoutExceeded = 7;
constexpr int32_t kRecognitionStatusPauseLimitExceeded = 8;
// The placeholder's keyword: one word of ours nobody says.
extern const char16_t kPlaceholderKeyword[];
// At most this many alternates of a result are asked for.
constexpr uint32_t kMaxResultAlternates = 32;

// Whether the platform has a recogniser with a continuous session; asked once per process.
bool IsSpeechRecognitionSupported();
// Forgets the cached answer (tests that change the platform).
void ForgetSpeechRecognitionSupport();
// The error code a platform result status reports.
int32_t PhraseErrorCodeForStatus(int32_t status);

class PhraseSession {
 public:
  // Status as managed code reads it.
  int32_t status = kSpeechStatusStopped;
  uint8_t sessionStopped = 1;
  PhraseMatcher* placeholder = nullptr;
  DynamicArray<PhraseMatcher*> matchers{nullptr, kMemoryTagSpeech, 0, 0};
  DynamicArray<DictationSession*> dictations{nullptr, kMemoryTagSpeech, 0, 0};
  uint8_t constraintsDirty = 0;
  int32_t activeCount = 0;
  std::atomic<uint32_t> generation{0};
  InterfaceRef<SpeechRecognizer> recognizer;
  InterfaceRef<ContinuousSession> session;
  PhraseSessionDelegates* delegates = nullptr;
  PlatformEventToken completedToken{0};
  PlatformEventToken resultToken{0};
  EventHandlerRecord actionRecord;
  EventHandlerRecord compileRecord;
  EventHandlerRecord completedRecord;
  EventHandlerRecord resultRecord;
  SerialStepQueue steps;

  // Raises a managed exception when speech is not supported or a dictation runs.
  void Start();
  void Shutdown();
  void AddMatcher(PhraseMatcher* matcher);
  void RemoveMatcher(PhraseMatcher* matcher);
  void AcquireActive();
  void ReleaseActive();
  void AddDictation(DictationSession* dictation);
  void RemoveDictation(DictationSession* dictation);
  void NotifyError(int32_t code);
  void SetStatus(int32_t value);
  void FailWithStatus(int32_t platformStatus);

  // Main-thread handlers of the delegates' events.
  void OnActionCompleted(PlatformResult code);
  void OnCompileCompleted(int32_t compilationStatus);
  void OnSessionCompleted(int32_t resultStatus);
  void OnResult(RecognitionResult* result);

  // Steps.
  static void StepStart(void* self);
  static void StepCompile(void* self);
  static void StepStop(void* self);
  static void StepPause(void* self);
  static void StepResume(void* self);

 private:
  friend PhraseSession* GetPhraseSession();
  PhraseSession();
  // Error 9, status 2, then the step ends.
  void FailStep();
  void EndStep() { steps.Advance(true); }
  // The first matcher whose constraint is this one decides.
  bool DeliverToMatcher(SpeechConstraint* constraint, RecognitionResult* result);
};

// The singleton, made on first use (memory tag 90) and never destroyed; null only when its memory
// cannot be had.
PhraseSession* GetPhraseSession();
