/*
 * Runs one dictation recogniser of the platform's speech API on behalf of a managed object.
 * Platform callbacks land in DictationDelegates, which unpacks their arguments and queues a speech
 * event carrying the session's address; the session's event records hand that event to its On...
 * methods, which update status and call the script services. Compiling, starting and stopping are
 * asynchronous steps of a serial queue, and their completions come back as queued events too. The
 * session and its delegates hold references to each other, so dropping references is not enough to
 * free them: Destroy has to break the cycle.
 */
#include "scripting/speech/dictation_session.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/reporting/report.h"
#include "foundation/text/string_utilities.h"
#include "scripting/speech/phrase_session.h"
#include "scripting/speech/speech_script_services.h"

namespace {

// Indexes of the session's event records; the constructor initialises one record for each value.
enum DictationRecord { kCompletedRecord, kResultRecord, kHypothesisRecord, kErrorRecord, kCompileRecord, kActionRecord };

// Each session registers its own records for the same event ids, so an event can reach the handler
// of a session it was not meant for. The address in words[0] is only compared here, not followed,
// and a mismatch gives null, which makes the handlers do nothing.
DictationSession* OwnerOf(void* owner, const SpeechEventPayload& payload) {
  return payload.words[0] == reinterpret_cast<uintptr_t>(owner) ? static_cast<DictationSession*>(owner) : nullptr;
}
void OnCompletedEvent(void* owner, const SpeechEventPayload& payload) {
  if (DictationSession* session = OwnerOf(owner, payload)) session->OnCompleted(static_cast<int32_t>(payload.words[1]));
}
// The payload is laid out by the matching Invoke of the delegates: session, text, confidence. Both
// sides must change together.
void OnResultEvent(void* owner, const SpeechEventPayload& payload) {
  if (DictationSession* session = OwnerOf(owner, payload)) {
    session->OnResult(reinterpret_cast<PlatformString>(payload.words[1]), static_cast<int32_t>(payload.words[2]));
  }
}
void OnHypothesisEvent(void* owner, const SpeechEventPayload& payload) {
  if (DictationSession* session = OwnerOf(owner, payload)) session->OnHypothesis(reinterpret_cast<PlatformString>(payload.words[1]));
}
void OnErrorEvent(void* owner, const SpeechEventPayload& payload) {
  if (DictationSession* session = OwnerOf(owner, payload)) {
    session->OnError(reinterpret_cast<const char*>(payload.words[1]),
                     static_cast<PlatformResult>(static_cast<uint32_t>(payload.words[2])));
  }
}
void OnCompileEvent(void* owner, const SpeechEventPayload& payload) {
  if (DictationSession* session = OwnerOf(owner, payload)) session->OnCompileCompleted(payload.words[1] != 0);
}
void OnActionEvent(void* owner, const SpeechEventPayload& payload) {
  if (DictationSession* session = OwnerOf(owner, payload)) session->OnActionCompleted(static_cast<int32_t>(payload.words[1]));
}
// A static handler has no owner to compare with, so words[0] itself is taken as the session; zero
// is ignored.
void DestroyRequested(const SpeechEventPayload& payload) {
  if (auto* session = reinterpret_cast<DictationSession*>(payload.words[0])) session->Destroy();
}

// A non-empty error is how the caller of Create learns that construction stopped partway; it names
// the step and the platform's code.
void CreationFailure(FlexString& error, const char* step, PlatformResult code) {
  const CoreString text = FormatString("Dictation recogniser creation failed at %s: 0x%08X (%s)", step,
                                       static_cast<unsigned>(code), FormatErrorCodeText(code));
  error.Assign(text.CStr(), text.Size());
}

}  // namespace

// The session's delegates, on platform threads; they hold one reference to the session.
class DictationDelegates final : public ResultGeneratedHandler,
                                 public SessionCompletedHandler,
                                 public HypothesisGeneratedHandler,
                                 public CompileCompletedHandler,
                                 public AsyncActionCompletedHandler {
 public:
  // The reference keeps the session alive for as long as the platform may still call a delegate.
  explicit DictationDelegates(DictationSession* owner) : count_(kMemoryTagSpeech), owner_(owner) { owner_->AddRef(); }
  ~DictationDelegates() { owner_->Release(); }

  // One object answers for five handler interfaces, and a query for the base interface gets the
  // Identity pointer, so that callers can compare objects by address as COM requires.
  PlatformResult QueryInterface(const InterfaceId& id, void** out) override {
    return AnswerQuery(id, out, Identity(), nullptr,
                       {{&ResultGeneratedHandler::kId, static_cast<ResultGeneratedHandler*>(this)},
                        {&SessionCompletedHandler::kId, static_cast<SessionCompletedHandler*>(this)},
                        {&HypothesisGeneratedHandler::kId, static_cast<HypothesisGeneratedHandler*>(this)},
                        {&CompileCompletedHandler::kId, static_cast<CompileCompletedHandler*>(this)},
                        {&AsyncActionCompletedHandler::kId, static_cast<AsyncActionCompletedHandler*>(this)}});
  }
  uint32_t AddRef() override { return count_.Add(); }
  uint32_t Release() override { return count_.DropAndDelete(this); }
  // With five handler bases the conversion to PlatformUnknown has to go through one chosen base;
  // it must remain the same one for every call.
  PlatformUnknown* Identity() { return static_cast<ResultGeneratedHandler*>(this); }

  // The overloads of Invoke differ by argument types, one per handler interface. Failures are
  // logged and queued by CheckResult, and the platform is told kPlatformOk in every case.
  PlatformResult Invoke(ContinuousSession*, ResultGeneratedArgs* arguments) override {
    InterfaceRef<RecognitionResult> result;
    PlatformString text = nullptr;
    int32_t confidence = 0;
    if (arguments == nullptr ||
        !owner_->CheckResult(arguments->get_Result(result.Put()), "Reading a dictation result failed") || !result ||
        !owner_->CheckResult(result->get_Text(&text), "Reading a dictation result's text failed")) {
      return kPlatformOk;
    }
    if (!owner_->CheckResult(result->get_Confidence(&confidence), "Reading a dictation result's confidence failed")) {
      // From get_Text on the string is ours, so each path that does not queue it must delete it.
      WinRtDeleteString(text);
      return kPlatformOk;
    }
    // A queued event takes the text along; only when the queue refuses the event does the text
    // stay here to be deleted.
    if (!QueueSpeechEvent(kDictationResultEventId, reinterpret_cast<uintptr_t>(owner_),
                          reinterpret_cast<uintptr_t>(text), static_cast<uintptr_t>(confidence))) {
      WinRtDeleteString(text);
    }
    return kPlatformOk;
  }
  PlatformResult Invoke(ContinuousSession*, SessionCompletedArgs* arguments) override {
    int32_t status = 0;
    if (arguments == nullptr ||
        !owner_->CheckResult(arguments->get_Status(&status), "Reading the dictation session's end failed")) {
      return kPlatformOk;
    }
    // The payload owns nothing, so a refused event needs no cleanup.
    QueueSpeechEvent(kDictationCompletedEventId, reinterpret_cast<uintptr_t>(owner_), static_cast<uintptr_t>(status), 0);
    return kPlatformOk;
  }
  PlatformResult Invoke(SpeechRecognizer*, HypothesisGeneratedArgs* arguments) override {
    InterfaceRef<RecognitionHypothesis> hypothesis;
    PlatformString text = nullptr;
    if (arguments == nullptr ||
        !owner_->CheckResult(arguments->get_Hypothesis(hypothesis.Put()), "Reading a dictation hypothesis failed") ||
        !hypothesis || !owner_->CheckResult(hypothesis->get_Text(&text), "Reading a dictation hypothesis's text failed")) {
      return kPlatformOk;
    }
    if (!QueueSpeechEvent(kDictationHypothesisEventId, reinterpret_cast<uintptr_t>(owner_),
                          reinterpret_cast<uintptr_t>(text), 0)) {
      WinRtDeleteString(text);
    }
    return kPlatformOk;
  }
  PlatformResult Invoke(CompileOperation*, int32_t asyncStatus) override {
    // Told to the step queue directly on this thread, apart from the event below. Destroy
    // unregisters the event records before its final step, so the event alone would not bring the
    // news then.
    owner_->steps.MarkCompletionArrived();
    QueueSpeechEvent(kDictationCompileCompletedEventId, reinterpret_cast<uintptr_t>(owner_),
                     asyncStatus == kAsyncCompleted ? 1 : 0, 0);
    return kPlatformOk;
  }
  // Serves both starting and stopping; the raw status is passed on, and OnActionCompleted finds
  // out from the current step which of the two has ended.
  PlatformResult Invoke(AsyncAction*, int32_t asyncStatus) override {
    owner_->steps.MarkCompletionArrived();
    QueueSpeechEvent(kDictationActionCompletedEventId, reinterpret_cast<uintptr_t>(owner_),
                     static_cast<uintptr_t>(asyncStatus), 0);
    return kPlatformOk;
  }

 private:
  SpeechObjectCount count_;
  DictationSession* owner_;
};

// Maps the platform's session status to the code given to scripts and the session's new status.
// For example, 5 gives code 2 and Stopped, after which Start can post again, while 4 gives code 1
// and Failed, after which Start does nothing. Values not listed, such as 1 or 6, give code 7 and
// Failed.
DictationCompletion DictationCompletionForStatus(int32_t platformStatus) {
  switch (platformStatus) {
    case 0: return {0, kSpeechStatusStopped};
    case 4: return {1, kSpeechStatusFailed};
    case 5: return {2, kSpeechStatusStopped};
    case 7: return {3, kSpeechStatusStopped};
    case 9: return {5, kSpeechStatusFailed};
    case 10: return {6, kSpeechStatusFailed};
    default: return {7, kSpeechStatusFailed};
  }
}

// The handle is weak, so the session does not keep the managed object from being collected.
// Without an object the handle is kNoSpeechHandle, and the methods that notify scripts return
// early. The records are only initialised here; Construct registers them once the platform objects
// exist.
DictationSession::DictationSession(ManagedObject* object, int32_t confidence) : count_(kMemoryTagSpeech) {
  minimumConfidence = confidence;
  managedHandle = object != nullptr ? GetSpeechScriptServices().CreateWeakHandle(object) : kNoSpeechHandle;
  records[kCompletedRecord].Initialize(kDictationCompletedEventId, &OnCompletedEvent);
  records[kResultRecord].Initialize(kDictationResultEventId, &OnResultEvent);
  records[kHypothesisRecord].Initialize(kDictationHypothesisEventId, &OnHypothesisEvent);
  records[kErrorRecord].Initialize(kDictationErrorEventId, &OnErrorEvent);
  records[kCompileRecord].Initialize(kDictationCompileCompletedEventId, &OnCompileEvent);
  records[kActionRecord].Initialize(kDictationActionCompletedEventId, &OnActionEvent);
  steps.Initialize(this);
}

DictationSession::~DictationSession() {
  // The steps work on the interfaces below, so the queue is torn down before those are released.
  steps.Destroy();
  timeouts.Reset();
  session.Reset();
  recognizer.Reset();
  if (delegates != nullptr) delegates->Release();
  GetSpeechScriptServices().ReleaseHandle(managedHandle);
}

// Null means there was no memory. Otherwise a session is returned even when Construct failed, with
// the reason in error, and the caller still has to destroy it.
DictationSession* DictationSession::Create(ManagedObject* object, int32_t minimumConfidence, int32_t scenario,
                                           FlexString& error) {
  error.Assign("", 0);
  void* memory = ENGINE_ALLOCATE_ALIGNED(sizeof(DictationSession), 16, kMemoryTagSpeech);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for a dictation recogniser");
    return nullptr;
  }
  auto* created = new (memory) DictationSession(object, minimumConfidence);
  created->Construct(scenario, error);
  return created;
}

// Builds the recogniser in dependent stages and returns at the first failure with error set. What
// was already obtained stays in the members, for Destroy and the destructor to let go.
void DictationSession::Construct(int32_t scenario, FlexString& error) {
  WinRtStringRef name;
  name.Create(kRecognizerClassName);
  PlatformInspectable* instance = nullptr;
  PlatformResult step = WinRtActivateInstance(name.handle, &instance);
  if (PlatformFailed(step) || instance == nullptr) {
    // A class that is not registered means the system offers no speech recognition, so it gets its
    // own message instead of a step and a code.
    if (step == kPlatformClassNotRegistered) {
      error.Assign(kSpeechNotSupportedMessage);
    } else {
      // A call can succeed and still hand back null; kPlatformPointer then stands in, so that the
      // message does not show a success code.
      CreationFailure(error, "activating the recogniser", PlatformFailed(step) ? step : kPlatformPointer);
    }
    return;
  }
  InterfaceRef<SpeechRecognizer2> second;
  step = recognizer.As(instance);
  if (PlatformSucceeded(step)) step = second.As(instance);
  // The queried interfaces hold their own references, so the one from activation is dropped
  // whether or not the queries succeeded.
  instance->Release();
  if (PlatformFailed(step)) return CreationFailure(error, "querying the recogniser", step);
  step = second->get_ContinuousRecognitionSession(session.Put());
  if (PlatformFailed(step) || !session) {
    return CreationFailure(error, "getting the continuous session", PlatformFailed(step) ? step : kPlatformPointer);
  }
  delegates = NewTagged<DictationDelegates>(kMemoryTagSpeech, this);
  if (delegates == nullptr) return CreationFailure(error, "making the delegates", kPlatformOutOfMemory);
  // The tokens are kept in members because Destroy needs them to remove the same handlers.
  if (PlatformFailed(step = second->add_HypothesisGenerated(delegates, &hypothesisToken)) ||
      PlatformFailed(step = session->add_ResultGenerated(delegates, &resultToken)) ||
      PlatformFailed(step = session->add_Completed(delegates, &completedToken))) {
    return CreationFailure(error, "registering the session's events", step);
  }
  WinRtStringRef topicName;
  topicName.Create(kTopicConstraintClassName);
  InterfaceRef<TopicConstraintFactory> factory;
  step = WinRtGetActivationFactory(topicName.handle, TopicConstraintFactory::kId, reinterpret_cast<void**>(factory.Put()));
  if (PlatformFailed(step) || !factory) {
    return CreationFailure(error, "finding the topic constraint class", PlatformFailed(step) ? step : kPlatformPointer);
  }
  PlatformInspectable* made = nullptr;
  InterfaceRef<SpeechConstraint> constraint;
  InterfaceRef<ConstraintVector> constraints;
  // Each call runs only while step is still a success, so the one test at the end covers the chain
  // and reports the first failure. The made object is released in between, on success and failure
  // alike, since constraint holds its own reference.
  step = factory->Create(scenario, nullptr, &made);
  if (PlatformSucceeded(step) && made != nullptr) step = constraint.As(made);
  if (made != nullptr) made->Release();
  if (PlatformSucceeded(step)) step = recognizer->get_Constraints(constraints.Put());
  if (PlatformSucceeded(step) && constraints) step = constraints->Append(constraint.Get());
  if (PlatformSucceeded(step)) step = recognizer->get_Timeouts(timeouts.Put());
  if (PlatformFailed(step)) return CreationFailure(error, "setting up the topic constraint", step);
  // The records must be registered before the compile step is posted, or its completion event
  // would find no handler.
  for (EventHandlerRecord& record : records) record.Register(this);
  steps.Reset();
  RegisterStaticSpeechHandler(kDictationDestroyRequestEventId, &DestroyRequested);
  // Puts the session on the list that Start searches for another running dictation.
  if (PhraseSession* phrases = GetPhraseSession()) phrases->AddDictation(this);
  // Compiling is the first step in the queue, so a Start called right after creation is lined up
  // behind it.
  steps.Post(&StepCompile);
}

PlatformResult DictationSession::QueryInterface(const InterfaceId& id, void** out) {
  return AnswerQuery(id, out, this, nullptr, {});
}

// The storage came from ENGINE_ALLOCATE_ALIGNED with placement new, so the destructor is called by
// hand and the memory goes back under the same tag.
uint32_t DictationSession::Release() {
  const uint32_t left = count_.Drop();
  if (left == 0) {
    this->~DictationSession();
    ENGINE_FREE(this, kMemoryTagSpeech);
  }
  return left;
}

// The callers' messages live in stack buffers, while the event is handled later, so a heap copy
// travels with it. The length + 1 includes the terminator: "abc" takes 4 bytes. Without memory the
// event is dropped.
void DictationSession::QueueError(const char* message, PlatformResult code) {
  const size_t length = std::strlen(message);
  auto* copy = static_cast<char*>(ENGINE_ALLOCATE_ALIGNED(length + 1, 16, kMemoryTagSpeech));
  if (copy == nullptr) return;
  std::memcpy(copy, message, length + 1);
  if (!QueueSpeechEvent(kDictationErrorEventId, reinterpret_cast<uintptr_t>(this), reinterpret_cast<uintptr_t>(copy),
                        static_cast<uint32_t>(code))) {
    // A refused event leaves the copy with us.
    ENGINE_FREE(copy, kMemoryTagSpeech);
  }
}

// Lets calls be chained with ||: a success returns true without formatting anything. A failure is
// logged and queued as an error event, not applied at once, because the delegates call this on
// platform threads. Once handled, that event sets status to Failed through OnError, even if the
// failed call only read a timeout.
bool DictationSession::CheckResult(PlatformResult code, const char* format, ...) {
  if (PlatformSucceeded(code)) return true;
  char message[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  LogFormatted("%s: 0x%08X (%s)\n", message, static_cast<unsigned>(code), FormatErrorCodeText(code));
  QueueError(message, code);
  return false;
}

// For failures with no platform code of their own; kPlatformOk is sent in its place, so scripts
// cannot tell an error by the code alone.
void DictationSession::ReportError(const char* format, ...) {
  char message[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  LogFormatted("%s\n", message);
  QueueError(message, kPlatformOk);
}

// On success the step stays current until OnCompileCompleted handles the event queued by the
// delegates. When the operation cannot be started or watched, no completion will come, so the step
// is ended here; otherwise the steps behind it would wait for good.
void DictationSession::StepCompile(void* self) {
  auto* dictation = static_cast<DictationSession*>(self);
  InterfaceRef<CompileOperation> operation;
  if (!dictation->recognizer ||
      !dictation->CheckResult(dictation->recognizer->CompileConstraintsAsync(operation.Put()),
                              "Compiling the dictation constraints failed") ||
      !dictation->CheckResult(operation->put_Completed(dictation->delegates), "Waiting for the compilation failed")) {
    return dictation->EndStep();
  }
}

// Ends itself only on failure, as StepCompile does. Status is not touched here: it becomes Running
// when the completion reaches OnActionCompleted.
void DictationSession::StepStart(void* self) {
  auto* dictation = static_cast<DictationSession*>(self);
  InterfaceRef<AsyncAction> action;
  if (!dictation->session ||
      !dictation->CheckResult(dictation->session->StartAsync(action.Put()), "Starting dictation failed") ||
      !dictation->CheckResult(action->put_Completed(dictation->delegates), "Waiting for dictation to start failed")) {
    return dictation->EndStep();
  }
}

// Needs both session and delegates, so Destroy keeps them in place until its final step has run.
void DictationSession::StepStop(void* self) {
  auto* dictation = static_cast<DictationSession*>(self);
  InterfaceRef<AsyncAction> action;
  if (!dictation->session ||
      !dictation->CheckResult(dictation->session->StopAsync(action.Put()), "Stopping dictation failed") ||
      !dictation->CheckResult(action->put_Completed(dictation->delegates), "Waiting for dictation to stop failed")) {
    return dictation->EndStep();
  }
}

void DictationSession::Start() {
  if (status == kSpeechStatusRunning) {
    ENGINE_WARNING("The dictation recogniser is running already");
    return;
  }
  // Dictation and phrase recognition exclude each other, and so do two dictations. Both conflicts
  // raise a script exception, while starting a session that already runs is just a warning.
  PhraseSession* phrases = GetPhraseSession();
  if (phrases != nullptr && phrases->status == kSpeechStatusRunning) {
    GetSpeechScriptServices().RaiseException("Dictation cannot start while phrase recognition is running.");
    return;
  }
  if (phrases != nullptr) {
    for (DictationSession* other : phrases->dictations) {
      if (other->status == kSpeechStatusRunning) {
        GetSpeechScriptServices().RaiseException("Another dictation recogniser is running.");
        return;
      }
    }
  }
  // A failed session ignores the call; the failure was already passed on when it happened.
  if (status == kSpeechStatusFailed) return;
  // Only queued: status keeps its old value until the start has completed.
  steps.Post(&StepStart);
}

void DictationSession::Stop() {
  if (status == kSpeechStatusRunning) {
    steps.Post(&StepStop);
  } else {
    ENGINE_WARNING("The dictation recogniser is not running");
  }
}

// Ends the session's life; nothing may use it afterwards unless it holds a reference. The order
// matters: first leave the shared list and remove the platform's handlers, then unregister the
// records, then stop the recogniser, and finally give up the references.
void DictationSession::Destroy() {
  if (PhraseSession* phrases = GetPhraseSession()) phrases->RemoveDictation(this);
  if (session) {
    session->remove_ResultGenerated(resultToken);
    session->remove_Completed(completedToken);
  }
  InterfaceRef<SpeechRecognizer2> second;
  // Hypotheses are registered on SpeechRecognizer2, which Construct held only in a local, so it is
  // queried again.
  if (recognizer && PlatformSucceeded(second.As(recognizer.Get()))) second->remove_HypothesisGenerated(hypothesisToken);
  for (EventHandlerRecord& record : records) record.Unregister();
  // A running recogniser still has to be stopped, so StepStop runs as the queue's last step; in
  // any other state the queue is simply closed.
  if (status == kSpeechStatusRunning) {
    steps.RunFinalStep(&StepStop);
  } else {
    steps.Close();
  }
  recognizer.Reset();
  // The member is cleared only now because StepStop hands it to the stop operation, and cleared
  // before the release so that the destructor does not release the delegates a second time.
  DictationDelegates* held = delegates;
  delegates = nullptr;
  // The delegates may hold the last reference but ours: release them first, then the managed side's.
  if (held != nullptr) held->Release();
  Release();
}

// Only queues a request; the actual Destroy happens when DestroyRequested handles the event. The
// strong handle travels in words[1], and if the queue refuses the event nobody else knows of it,
// so it is released here.
void DictationSession::RequestDestroyFromAnyThread() {
  const uint32_t strong = GetSpeechScriptServices().CreateStrongHandleFrom(managedHandle);
  if (!QueueSpeechEvent(kDictationDestroyRequestEventId, reinterpret_cast<uintptr_t>(this), strong, 0)) {
    GetSpeechScriptServices().ReleaseHandle(strong);
  }
}

void DictationSession::OnCompileCompleted(bool completed) {
  if (completed) return EndStep();
  status = kSpeechStatusFailed;
  ReportError("Compiling the dictation constraints did not complete");
}

// Start and stop share this event, so the current step tells them apart. It must be read before
// EndStep, which moves the queue on. Example: a completed StepStart gives Running, a completed
// StepStop gives Stopped, and any other outcome of either gives Failed.
void DictationSession::OnActionCompleted(int32_t asyncStatus) {
  const SerialStepQueue::Step step = steps.CurrentStep();
  if (step == &StepStart) {
    status = asyncStatus == kAsyncCompleted ? kSpeechStatusRunning : kSpeechStatusFailed;
  } else if (step == &StepStop) {
    status = asyncStatus == kAsyncCompleted ? kSpeechStatusStopped : kSpeechStatusFailed;
  }
  EndStep();
}

// Handles the end of the recognition session as the platform reports it, which can come without a
// Stop, for instance after a silence timeout. Without a managed object it returns before status is
// changed.
void DictationSession::OnCompleted(int32_t platformStatus) {
  if (managedHandle == kNoSpeechHandle) return;
  const DictationCompletion completion = DictationCompletionForStatus(platformStatus);
  status = completion.status;
  GetSpeechScriptServices().DictationCompleted(managedHandle, completion.code);
}

// A smaller number means more confidence, so results above the limit are dropped: with
// minimumConfidence 1, results of 0 and 1 reach the script and 2 does not.
void DictationSession::OnResult(PlatformString text, int32_t confidence) {
  if (confidence > minimumConfidence || managedHandle == kNoSpeechHandle) return;
  GetSpeechScriptServices().DictationResult(managedHandle, PlatformStringText(text, nullptr), confidence);
}

void DictationSession::OnHypothesis(PlatformString text) {
  if (managedHandle == kNoSpeechHandle) return;
  GetSpeechScriptServices().DictationHypothesis(managedHandle, PlatformStringText(text, nullptr));
}

// Every queued error makes the session Failed, whichever call it came from. After that Start
// returns silently, the timeout getters give 0 and the setters do nothing.
void DictationSession::OnError(const char* message, PlatformResult code) {
  if (managedHandle == kNoSpeechHandle) return;
  status = kSpeechStatusFailed;
  GetSpeechScriptServices().DictationError(managedHandle, message != nullptr ? message : "", code);
}

// Gives 0 for a failed session, a missing one and a failed read alike. The failed read also queues
// an error, which makes the session Failed once it is handled.
float DictationSession::GetAutoSilenceTimeout() {
  if (status == kSpeechStatusFailed || !session) return 0.0f;
  int64_t duration = 0;
  if (!CheckResult(session->get_AutoStopSilenceTimeout(&duration), "Reading the silence timeout failed")) return 0.0f;
  return static_cast<float>(static_cast<double>(duration) / kPlatformDurationUnitsPerSecond);
}

void DictationSession::SetAutoSilenceTimeout(float seconds) {
  if (status == kSpeechStatusFailed || !session) return;
  // The product is computed in double, since a float holds too few digits for large unit counts;
  // the cast then cuts off any fraction of a unit.
  const auto duration = static_cast<int64_t>(static_cast<double>(seconds) * kPlatformDurationUnitsPerSecond);
  CheckResult(session->put_AutoStopSilenceTimeout(duration), "Setting the silence timeout failed");
}

float DictationSession::GetInitialSilenceTimeout() {
  // This timeout belongs to the recogniser's timeouts object, not to the continuous session, so
  // that is the pointer tested. It is null when Construct stopped before reaching it.
  if (status == kSpeechStatusFailed || !timeouts) return 0.0f;
  int64_t duration = 0;
  if (!CheckResult(timeouts->get_InitialSilenceTimeout(&duration), "Reading the initial silence timeout failed")) {
    return 0.0f;
  }
  return static_cast<float>(static_cast<double>(duration) / kPlatformDurationUnitsPerSecond);
}

void DictationSession::SetInitialSilenceTimeout(float seconds) {
  if (status == kSpeechStatusFailed || !timeouts) return;
  const auto duration = static_cast<int64_t>(static_cast<double>(seconds) * kPlatformDurationUnitsPerSecond);
  CheckResult(timeouts->put_InitialSilenceTimeout(duration), "Setting the initial silence timeout failed");
}
