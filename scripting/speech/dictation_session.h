// The native side of one managed dictation recogniser: its own platform recogniser with one topic
// constraint and its own continuous session, turning speech into text with hypotheses while the
// user speaks, final results with their confidence, a completion report and error reports. One
// dictation at a time, and none while the phrase session runs. Reference-counted: the managed side
// holds one reference, the delegates another. Main thread, but for the delegates (platform threads)
// and RequestDestroyFromAnyThread.
#pragma once

#include <cstdint>

#include "foundation/text/flex_string.h"
#include "scripting/speech/platform_access.h"
#include "scripting/speech/serial_step_queue.h"
#include "scripting/speech/speech_events.h"

struct ManagedObject;
class DictationDelegates;

// The platform's duration unit: 100 ns.
constexpr double kPlatformDurationUnitsPerSecond = 10000000.0;

// The completion code and the status a platform result status of the session's end gives.
struct DictationCompletion {
  int32_t code;
  int32_t status;
};
DictationCompletion DictationCompletionForStatus(int32_t platformStatus);

class DictationSession final : public PlatformUnknown {
 public:
  // Allocates (tag 90) and constructs the session; error receives the creation's failure text (the
  // binding then ends the session with Destroy, which releases what creation obtained, and raises
  // the text). Null only when memory runs out.
  static DictationSession* Create(ManagedObject* object, int32_t minimumConfidence, int32_t scenario,
                                  FlexString& error);

  PlatformResult QueryInterface(const InterfaceId& id, void** out) override;
  uint32_t AddRef() override { return count_.Add(); }
  uint32_t Release() override;

  // A managed exception when the phrase session or another dictation runs.
  void Start();
  void Stop();
  // The managed side is done: stops a running session and drops its reference.
  void Destroy();
  void RequestDestroyFromAnyThread();

  float GetAutoSilenceTimeout();
  void SetAutoSilenceTimeout(float seconds);
  float GetInitialSilenceTimeout();
  void SetInitialSilenceTimeout(float seconds);

  // The error paths: a failed code is logged with its text and queued as a dictation error event.
  bool CheckResult(PlatformResult code, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void ReportError(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Main-thread handlers.
  void OnCompileCompleted(bool completed);
  void OnActionCompleted(int32_t asyncStatus);
  void OnCompleted(int32_t platformStatus);
  void OnResult(PlatformString text, int32_t confidence);
  void OnHypothesis(PlatformString text);
  void OnError(const char* message, PlatformResult code);

  static void StepCompile(void* self);
  static void StepStart(void* self);
  static void StepStop(void* self);

  InterfaceRef<SpeechRecognizer> recognizer;
  InterfaceRef<ContinuousSession> session;
  InterfaceRef<RecognizerTimeouts> timeouts;
  DictationDelegates* delegates = nullptr;
  SerialStepQueue steps;
  int32_t minimumConfidence = 0;
  uint32_t managedHandle = 0xFFFFFFFFu;
  int32_t status = 0;
  PlatformEventToken hypothesisToken{0};
  PlatformEventToken resultToken{0};
  PlatformEventToken completedToken{0};
  EventHandlerRecord records[6];

 private:
  DictationSession(ManagedObject* object, int32_t confidence);
  ~DictationSession();
  void Construct(int32_t scenario, FlexString& error);
  void QueueError(const char* message, PlatformResult code);
  void EndStep() { steps.Advance(true); }

  SpeechObjectCount count_;
};
