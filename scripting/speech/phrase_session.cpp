/*
 * Keeps one platform recogniser in step with the listed matchers by running a serial queue of
 * steps: start, compile, stop, pause and resume. A step that begins an asynchronous platform call
 * stays current until its completion comes back. The delegates turn that completion into a queued
 * event, and the main-thread handler picks the follow-up from constraintsDirty, activeCount and
 * sessionStopped before ending the step. Code that changes this state while a step is in progress
 * just leaves it for that handler to read. A generation number, raised by each Start that gets a
 * recogniser, separates events of the present recogniser from those of earlier ones.
 */
#include "scripting/speech/phrase_session.h"

#include <new>

#include "app/loop/shell_state.h"
#include "foundation/reporting/report.h"
#include "scripting/speech/dictation_session.h"
#include "scripting/speech/phrase_matcher.h"
#include "scripting/speech/speech_script_services.h"

const char16_t kPlaceholderKeyword[] = u"xylophonequartz";

namespace {

// Cached answer: -1 not asked yet, 0 unsupported, 1 supported.
int8_t gSupported = -1;
PhraseSession* gSession = nullptr;

}  // namespace

// The session's delegates: platform threads call them; they stamp their generation into each event.
class PhraseSessionDelegates final : public SessionCompletedHandler,
                                     public ResultGeneratedHandler,
                                     public CompileCompletedHandler,
                                     public AsyncActionCompletedHandler {
 public:
  // The generation is fixed here, so callbacks that arrive late through an old delegates object
  // still carry the old number. The owner is a plain pointer, which holds because the session is
  // not destroyed.
  PhraseSessionDelegates(PhraseSession* owner, uint32_t generation)
      : count_(kMemoryTagSpeech), owner_(owner), generation_(generation) {}

  PlatformResult QueryInterface(const InterfaceId& id, void** out) override {
    // Each cast selects the base subobject whose method table matches the requested interface; a
    // plain this would hand out the wrong table for some of them. Identity names one base so that
    // every query for the unknown interface gives the same pointer.
    return AnswerQuery(id, out, Identity(), nullptr,
                       {{&SessionCompletedHandler::kId, static_cast<SessionCompletedHandler*>(this)},
                        {&ResultGeneratedHandler::kId, static_cast<ResultGeneratedHandler*>(this)},
                        {&CompileCompletedHandler::kId, static_cast<CompileCompletedHandler*>(this)},
                        {&AsyncActionCompletedHandler::kId, static_cast<AsyncActionCompletedHandler*>(this)}});
  }
  uint32_t AddRef() override { return count_.Add(); }
  uint32_t Release() override { return count_.DropAndDelete(this); }
  PlatformUnknown* Identity() { return static_cast<SessionCompletedHandler*>(this); }

  PlatformResult Invoke(ContinuousSession*, SessionCompletedArgs* arguments) override {
    int32_t status = kRecognitionStatusUnknown;
    // Missing arguments or an unreadable status count as unknown, which OnSessionCompleted treats
    // as a failure.
    if (arguments == nullptr || PlatformFailed(arguments->get_Status(&status))) status = kRecognitionStatusUnknown;
    QueueSpeechEvent(kPhraseSessionCompletedEventId, generation_, static_cast<uintptr_t>(status), 0);
    return kPlatformOk;
  }
  PlatformResult Invoke(ContinuousSession*, ResultGeneratedArgs* arguments) override {
    RecognitionResult* result = nullptr;
    if (arguments != nullptr && PlatformSucceeded(arguments->get_Result(&result)) && result != nullptr) {
      // A quitting application drops results before they are queued.
      if (GetPauseState() != kPausePaused) {
        // The queued event needs a reference of its own, because the one from get_Result is
        // released below in either case. If queueing is refused, nobody will receive the event and
        // the extra reference is dropped at once.
        result->AddRef();
        if (!QueueSpeechEvent(kPhraseResultEventId, generation_, reinterpret_cast<uintptr_t>(result), 0)) {
          result->Release();
        }
      }
      result->Release();
    }
    return kPlatformOk;
  }
  PlatformResult Invoke(CompileOperation* operation, int32_t asyncStatus) override {
    int32_t status = kRecognitionStatusUnknown;
    if (asyncStatus == kAsyncCompleted && operation != nullptr) {
      InterfaceRef<CompilationResult> result;
      if (PlatformSucceeded(operation->GetResults(result.Put())) && result) {
        // Read into a separate variable, so that a failed read leaves the outcome unknown whatever
        // was written to it.
        int32_t read = kRecognitionStatusUnknown;
        if (PlatformSucceeded(result->get_Status(&read))) status = read;
      }
    }
    // A completion that belongs to an earlier recogniser must not count for the step now in
    // progress. This runs on a platform thread, hence the atomic load.
    if (generation_ == owner_->generation.load(std::memory_order_acquire)) owner_->steps.MarkCompletionArrived();
    QueueSpeechEvent(kPhraseCompileCompletedEventId, generation_, static_cast<uintptr_t>(status), 0);
    return kPlatformOk;
  }
  PlatformResult Invoke(AsyncAction* action, int32_t) override {
    // The asynchronous status is not needed: GetResults returns the action's own failure code.
    const PlatformResult code = action != nullptr ? action->GetResults() : kPlatformPointer;
    if (generation_ == owner_->generation.load(std::memory_order_acquire)) owner_->steps.MarkCompletionArrived();
    // Going through uint32_t keeps a negative code from being sign-extended: -1 travels as
    // 0xFFFFFFFF in a 64-bit word, and OnActionEvent narrows it back to -1.
    QueueSpeechEvent(kPhraseActionCompletedEventId, generation_, static_cast<uint32_t>(code), 0);
    return kPlatformOk;
  }

 private:
  SpeechObjectCount count_;
  PhraseSession* owner_;
  uint32_t generation_;
};

// Support means that a recogniser can be activated and answers the interface that has the
// continuous session. A negative answer is cached too, so a failed activation is not tried again
// until the cache is forgotten.
bool IsSpeechRecognitionSupported() {
  if (gSupported >= 0) return gSupported != 0;
  WinRtStringRef name;
  name.Create(kRecognizerClassName);
  PlatformInspectable* instance = nullptr;
  bool supported = false;
  if (PlatformSucceeded(WinRtActivateInstance(name.handle, &instance)) && instance != nullptr) {
    InterfaceRef<SpeechRecognizer2> second;
    supported = PlatformSucceeded(second.As(instance));
    // Drops the activation reference, which has to go whether or not the query succeeded.
    instance->Release();
  }
  gSupported = supported ? 1 : 0;
  return supported;
}

// Tests replace the platform here and forget the answer; `game` asks once.
void ForgetSpeechRecognitionSupport() { gSupported = -1; }

// Platform statuses and managed error codes part after 4: 7 becomes 6, 9 becomes 7 and 10 becomes
// 8. Everything else, including 5, 6 and 8, reports 9, the general platform failure. A timeout (7)
// therefore reaches managed code as 6.
int32_t PhraseErrorCodeForStatus(int32_t status) {
  switch (status) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 2;
    case 3: return 3;
    case 4: return 4;
    case 7: return 6;
    case 9: return 7;
    case 10: return 8;
    default: return 9;
  }
}

namespace {
void OnActionEvent(void* owner, const SpeechEventPayload& payload) {
  auto* session = static_cast<PhraseSession*>(owner);
  // The first word is the generation stamped by the delegates. An event still queued when the
  // session was restarted differs here and is dropped, so it cannot end a step of the new
  // recogniser.
  if (payload.words[0] != session->generation.load()) return;
  session->OnActionCompleted(static_cast<PlatformResult>(static_cast<uint32_t>(payload.words[1])));
}
void OnCompileEvent(void* owner, const SpeechEventPayload& payload) {
  auto* session = static_cast<PhraseSession*>(owner);
  if (payload.words[0] != session->generation.load()) return;
  session->OnCompileCompleted(static_cast<int32_t>(payload.words[1]));
}
void OnCompletedEvent(void* owner, const SpeechEventPayload& payload) {
  auto* session = static_cast<PhraseSession*>(owner);
  if (payload.words[0] != session->generation.load()) return;
  session->OnSessionCompleted(static_cast<int32_t>(payload.words[1]));
}
void OnResultEvent(void* owner, const SpeechEventPayload& payload) {
  auto* session = static_cast<PhraseSession*>(owner);
  if (payload.words[0] != session->generation.load()) return;
  session->OnResult(reinterpret_cast<RecognitionResult*>(payload.words[1]));
}
}  // namespace

// Binds event ids to their handlers without registering them; Start and Shutdown register and
// unregister the same records on every run.
PhraseSession::PhraseSession() {
  actionRecord.Initialize(kPhraseActionCompletedEventId, &OnActionEvent);
  compileRecord.Initialize(kPhraseCompileCompletedEventId, &OnCompileEvent);
  completedRecord.Initialize(kPhraseSessionCompletedEventId, &OnCompletedEvent);
  resultRecord.Initialize(kPhraseResultEventId, &OnResultEvent);
  steps.Initialize(this);
}

// There is no lock, so the first call has to come from the main thread. After a failed allocation
// the pointer stays null and the next call tries again.
PhraseSession* GetPhraseSession() {
  if (gSession == nullptr) {
    void* memory = ENGINE_ALLOCATE_ALIGNED(sizeof(PhraseSession), 16, kMemoryTagSpeech);
    if (memory == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "No memory for the phrase recognition session");
      return nullptr;
    }
    gSession = new (memory) PhraseSession();
  }
  return gSession;
}

void PhraseSession::NotifyError(int32_t code) { GetSpeechScriptServices().PhraseError(code); }

void PhraseSession::SetStatus(int32_t value) {
  // Stored before the callback, so managed code that reads the status from inside it sees the new
  // value.
  status = value;
  GetSpeechScriptServices().PhraseStatusChanged(value);
}

void PhraseSession::FailWithStatus(int32_t platformStatus) {
  NotifyError(PhraseErrorCodeForStatus(platformStatus));
  SetStatus(kSpeechStatusFailed);
}

// For a step whose platform call could not be begun. No completion will arrive for it, so the step
// has to be ended here or the queue would stay busy and later steps would not run.
void PhraseSession::FailStep() {
  NotifyError(kPhraseErrorPlatformFailure);
  SetStatus(kSpeechStatusFailed);
  EndStep();
}

// Builds the recogniser, subscribes new delegates, registers the event records and then adds the
// placeholder, whose registration sets off the first compile. Calling it while running does
// nothing. The exceptions leave the state unchanged, while platform failures report an error and
// set the failed status, from which a later Start can recover.
void PhraseSession::Start() {
  if (status == kSpeechStatusRunning) return;
  SpeechScriptServices& script = GetSpeechScriptServices();
  if (!IsSpeechRecognitionSupported()) {
    script.RaiseException(kSpeechNotSupportedMessage);
    return;
  }
  for (DictationSession* dictation : dictations) {
    if (dictation->status == kSpeechStatusRunning) {
      script.RaiseException("Phrase recognition cannot start while dictation is running.");
      return;
    }
  }
  // A failed session still holds its recogniser, subscriptions, records and placeholder; they must
  // be let go before the code below overwrites the members that refer to them.
  if (status == kSpeechStatusFailed) Shutdown();
  WinRtStringRef name;
  name.Create(kRecognizerClassName);
  PlatformInspectable* instance = nullptr;
  InterfaceRef<SpeechRecognizer2> second;
  bool made = PlatformSucceeded(WinRtActivateInstance(name.handle, &instance)) && instance != nullptr &&
              PlatformSucceeded(recognizer.As(instance)) && PlatformSucceeded(second.As(instance));
  // The references obtained through As are separate, so the activation reference is released on
  // success and failure alike.
  if (instance != nullptr) instance->Release();
  made = made && PlatformSucceeded(second->get_ContinuousRecognitionSession(session.Put())) && session;
  if (!made) {
    NotifyError(kPhraseErrorPlatformFailure);
    SetStatus(kSpeechStatusFailed);
    return;
  }
  // From here on, events stamped by the previous delegates no longer match and are ignored.
  const uint32_t next = generation.load() + 1;
  generation.store(next);
  auto* fresh = NewTagged<PhraseSessionDelegates>(kMemoryTagSpeech, this, next);
  // Gives up the session's reference only; a platform object that still holds the old delegates
  // keeps them alive.
  if (delegates != nullptr) delegates->Release();
  delegates = fresh;
  steps.Reset();
  if (delegates == nullptr ||
      PlatformFailed(session->add_Completed(delegates, &completedToken)) ||
      PlatformFailed(session->add_ResultGenerated(delegates, &resultToken))) {
    NotifyError(kPhraseErrorPlatformFailure);
    SetStatus(kSpeechStatusFailed);
    return;
  }
  // Matchers listed while the session was not running have not been compiled into this recogniser.
  constraintsDirty = matchers.size > 0 ? 1 : 0;
  actionRecord.Register(this);
  compileRecord.Register(this);
  completedRecord.Register(this);
  resultRecord.Register(this);
  // Must come before the placeholder is made. AddMatcher posts a compile only for a running
  // session, and AcquireActive would call Start again if it still found the status stopped.
  SetStatus(kSpeechStatusRunning);
  sessionStopped = 1;
  FlexString error(kMemoryTagSpeech);
  const char16_t* keywords[] = {kPlaceholderKeyword};
  // It has no managed object to call. Its purpose is to count as running, which holds activeCount
  // above zero and so keeps the session listening.
  placeholder = CreateKeywordMatcher(nullptr, keywords, 1, 0, error);
  if (placeholder == nullptr) {
    NotifyError(kPhraseErrorPlatformFailure);
    SetStatus(kSpeechStatusFailed);
    return;
  }
  placeholder->Start();
}

// Takes the session down from any state. Matchers other than the placeholder stay listed and
// activeCount keeps their share, so a later Start compiles them again and resumes listening for
// those still running.
void PhraseSession::Shutdown() {
  // Unregistered first, so that no queued event reaches the handlers while the members below are
  // being cleared.
  actionRecord.Unregister();
  compileRecord.Unregister();
  completedRecord.Unregister();
  resultRecord.Unregister();
  if (session) {
    if (resultToken.value != 0) {
      session->remove_ResultGenerated(resultToken);
      resultToken.value = 0;
    }
    if (completedToken.value != 0) {
      session->remove_Completed(completedToken);
      completedToken.value = 0;
    }
    if (sessionStopped == 0) {
      // The stop step uses both the session and the delegates, so they are released after it.
      steps.RunFinalStep(&StepStop);
    } else {
      steps.Close();
    }
  }
  if (delegates != nullptr) delegates->Release();
  delegates = nullptr;
  session.Reset();
  recognizer.Reset();
  // Set before the placeholder is destroyed: its removal then finds the session stopped and posts
  // no steps to it.
  status = kSpeechStatusStopped;
  GetSpeechScriptServices().PhraseStatusChanged(kSpeechStatusStopped);
  if (placeholder != nullptr) {
    PhraseMatcher* matcher = placeholder;
    // Cleared before Destroy, so the member does not point to a freed matcher.
    placeholder = nullptr;
    matcher->Destroy();
  }
}

// Counts the caller even when Start failed, so each call can be matched by one ReleaseActive. Only
// the change from 0 to 1 on an idle queue posts a step. For the first matcher, Start brings in the
// placeholder (count 1) with its compile pending, the matcher makes it 2, and OnCompileCompleted
// then posts StepStart.
void PhraseSession::AcquireActive() {
  if (status == kSpeechStatusStopped) Start();
  ++activeCount;
  if (status == kSpeechStatusRunning && steps.IsIdle() && activeCount == 1) {
    steps.Post(sessionStopped != 0 ? &StepStart : &StepResume);
  }
}

// With a step in progress nothing is posted; the completion handler finds activeCount at zero and
// stops the session itself.
void PhraseSession::ReleaseActive() {
  --activeCount;
  if (status == kSpeechStatusRunning && steps.IsIdle() && activeCount == 0 && sessionStopped == 0) {
    steps.Post(&StepStop);
  }
}

namespace {
// Does not keep the order: removing A from A, B, C leaves C, B. An item that is not listed changes
// nothing.
template <typename T>
void RemoveByMovingLast(DynamicArray<T*>& array, T* item) {
  for (size_t i = 0; i < array.size; ++i) {
    if (array.data[i] == item) {
      array.data[i] = array.data[array.size - 1];
      --array.size;
      return;
    }
  }
}
// Capacity grows 1, 2, 4, 8, so the cost of regrowing stays small over many additions.
template <typename T>
void AppendDoubling(DynamicArray<T*>& array, T* item) {
  if (array.size == array.Capacity() && !array.ReserveElements(array.Capacity() > 0 ? array.Capacity() * 2 : 1)) {
    ENGINE_REPORT(kReportMemoryError, "No memory to list a speech object");
    return;
  }
  array.PushBack(item);
}
}  // namespace

void PhraseSession::AddMatcher(PhraseMatcher* matcher) {
  AppendDoubling(matchers, matcher);
  if (status == kSpeechStatusRunning) {
    // When the queue is busy this flag is the whole request: the completion handlers check it and
    // post the recompile.
    constraintsDirty = 1;
    // A listening session has to be paused before its constraints change, and OnActionCompleted
    // then posts the compile. One that is not listening can be compiled directly.
    if (steps.IsIdle()) steps.Post(activeCount > 0 && sessionStopped == 0 ? &StepPause : &StepCompile);
  }
}

void PhraseSession::RemoveMatcher(PhraseMatcher* matcher) {
  RemoveByMovingLast(matchers, matcher);
  if (matcher == placeholder) placeholder = nullptr;
  if (status == kSpeechStatusRunning) {
    // The platform's constraint list still holds the removed matcher's constraint until
    // StepCompile rebuilds it.
    constraintsDirty = 1;
    if (steps.IsIdle()) steps.Post(activeCount > 0 && sessionStopped == 0 ? &StepPause : &StepCompile);
  }
}

void PhraseSession::AddDictation(DictationSession* dictation) { AppendDoubling(dictations, dictation); }
void PhraseSession::RemoveDictation(DictationSession* dictation) { RemoveByMovingLast(dictations, dictation); }

void PhraseSession::StepStart(void* self) {
  auto* session = static_cast<PhraseSession*>(self);
  // The status can change between posting and running a step, so it is checked again here.
  if (session->status != kSpeechStatusRunning) return session->EndStep();
  InterfaceRef<AsyncAction> action;
  if (PlatformFailed(session->session->StartAsync(action.Put())) || !action ||
      PlatformFailed(action->put_Completed(session->delegates))) {
    return session->FailStep();
  }
}

// Rebuilds the platform's constraint list from the matchers each time, so additions and removals
// take the same path.
void PhraseSession::StepCompile(void* self) {
  auto* session = static_cast<PhraseSession*>(self);
  if (session->status != kSpeechStatusRunning) return session->EndStep();
  InterfaceRef<ConstraintVector> constraints;
  if (PlatformFailed(session->recognizer->get_Constraints(constraints.Put())) || !constraints ||
      PlatformFailed(constraints->Clear())) {
    return session->FailStep();
  }
  for (PhraseMatcher* matcher : session->matchers) {
    if (PlatformFailed(constraints->Append(matcher->constraint))) return session->FailStep();
  }
  // Cleared before the compile is requested. A matcher added or removed while it runs sets the
  // flag again, and OnCompileCompleted then compiles once more.
  session->constraintsDirty = 0;
  InterfaceRef<CompileOperation> operation;
  if (PlatformFailed(session->recognizer->CompileConstraintsAsync(operation.Put())) || !operation ||
      PlatformFailed(operation->put_Completed(session->delegates))) {
    return session->FailStep();
  }
}

// Looks at the session object and not at the status, because Shutdown also runs this step for a
// session that has failed.
void PhraseSession::StepStop(void* self) {
  auto* session = static_cast<PhraseSession*>(self);
  InterfaceRef<AsyncAction> action;
  if (!session->session || PlatformFailed(session->session->StopAsync(action.Put())) || !action ||
      PlatformFailed(action->put_Completed(session->delegates))) {
    return session->FailStep();
  }
}

void PhraseSession::StepPause(void* self) {
  auto* session = static_cast<PhraseSession*>(self);
  if (session->status != kSpeechStatusRunning || session->sessionStopped != 0) return session->EndStep();
  InterfaceRef<AsyncAction> action;
  if (PlatformFailed(session->session->PauseAsync(action.Put())) || !action ||
      PlatformFailed(action->put_Completed(session->delegates))) {
    return session->FailStep();
  }
}

void PhraseSession::StepResume(void* self) {
  auto* session = static_cast<PhraseSession*>(self);
  if (session->status != kSpeechStatusRunning) return session->EndStep();
  if (PlatformFailed(session->session->Resume())) return session->FailStep();
  // Resume finishes within the call and raises no completion, so the step ends itself.
  session->EndStep();
}

// Ends the step whose action finished and chooses what follows. Adding a matcher while listening
// runs StepPause, StepCompile and StepResume in turn, the last one posted by OnCompileCompleted.
void PhraseSession::OnActionCompleted(PlatformResult code) {
  if (PlatformFailed(code)) {
    // A session already marked failed is not reported a second time, but its step must still end.
    if (status != kSpeechStatusFailed) {
      NotifyError(kPhraseErrorPlatformFailure);
      SetStatus(kSpeechStatusFailed);
    }
    return EndStep();
  }
  // The event carries just a result code; the current step tells which operation it belongs to.
  const SerialStepQueue::Step step = steps.CurrentStep();
  // The follow-up is posted behind the step in progress and starts when that step ends below.
  if (step == &StepStart) {
    sessionStopped = 0;
    // The matcher set changed while the session was starting. Either step leads on to a compile,
    // and stopping is chosen when nobody is listening.
    if (constraintsDirty != 0) steps.Post(activeCount != 0 ? &StepPause : &StepStop);
  } else if (step == &StepPause) {
    if (constraintsDirty != 0) {
      steps.Post(&StepCompile);
    } else if (activeCount <= 0) {
      steps.Post(&StepStop);
    } else {
      // The session may have ended by itself during the pause, and then it must be started, not
      // resumed.
      steps.Post(sessionStopped != 0 ? &StepStart : &StepResume);
    }
  } else if (step == &StepStop) {
    sessionStopped = 1;
    if (constraintsDirty != 0) {
      steps.Post(&StepCompile);
    } else if (activeCount > 0) {
      steps.Post(&StepStart);
    }
  }
  EndStep();
}

void PhraseSession::OnCompileCompleted(int32_t compilationStatus) {
  if (status == kSpeechStatusFailed) return EndStep();
  if (compilationStatus != kRecognitionStatusSuccess) {
    FailWithStatus(compilationStatus);
    return EndStep();
  }
  // Checked first, so that listening does not go on with an outdated set of constraints.
  if (constraintsDirty != 0) {
    steps.Post(&StepCompile);
  } else if (activeCount > 0) {
    steps.Post(sessionStopped != 0 ? &StepStart : &StepResume);
  } else if (sessionStopped == 0) {
    // Nobody is running any more, so the session that was paused for the compile is stopped.
    steps.Post(&StepStop);
  }
  EndStep();
}

// The platform ended the session, which is not the completion of a step, so no step is ended here.
// Success, cancellation by the user and the pause limit are ordinary ends; any other status, such
// as a timeout, fails the session.
void PhraseSession::OnSessionCompleted(int32_t resultStatus) {
  if (status == kSpeechStatusFailed) return;
  if (resultStatus != kRecognitionStatusSuccess && resultStatus != kRecognitionStatusUserCanceled &&
      resultStatus != kRecognitionStatusPauseLimitExceeded) {
    sessionStopped = 1;
    FailWithStatus(resultStatus);
    return;
  }
  if (steps.IsIdle() && activeCount != 0) {
    steps.Post(&StepStart);
  } else {
    // With a step in progress, its handler reads this flag and posts StepStart where it would have
    // posted StepResume.
    sessionStopped = 1;
  }
}

// False means either that no matcher owns the constraint or that its matcher did not call back;
// OnResult goes on to the alternates in both cases.
bool PhraseSession::DeliverToMatcher(SpeechConstraint* constraint, RecognitionResult* result) {
  for (PhraseMatcher* matcher : matchers) {
    if (SameComObject(matcher->constraint, constraint)) return matcher->Deliver(result);
  }
  return false;
}

void PhraseSession::OnResult(RecognitionResult* result) {
  if (result == nullptr) return;
  InterfaceRef<SpeechConstraint> constraint;
  if (PlatformFailed(result->get_Constraint(constraint.Put()))) {
    NotifyError(kPhraseErrorPlatformFailure);
    SetStatus(kSpeechStatusFailed);
    return;
  }
  // A result without a constraint belongs to no matcher, and its alternates are not tried.
  if (!constraint || DeliverToMatcher(constraint.Get(), result)) return;
  InterfaceRef<RecognitionResultView> alternates;
  uint32_t size = 0;
  if (PlatformFailed(result->GetAlternates(kMaxResultAlternates, alternates.Put())) || !alternates ||
      PlatformFailed(alternates->get_Size(&size))) {
    NotifyError(kPhraseErrorPlatformFailure);
    SetStatus(kSpeechStatusFailed);
    return;
  }
  // The limit is applied again in case the platform returns more alternates than were asked for.
  for (uint32_t i = 0; i < size && i < kMaxResultAlternates; ++i) {
    InterfaceRef<RecognitionResult> alternate;
    InterfaceRef<SpeechConstraint> alternateConstraint;
    if (PlatformFailed(alternates->GetAt(i, alternate.Put())) || !alternate ||
        PlatformFailed(alternate->get_Constraint(alternateConstraint.Put()))) {
      NotifyError(kPhraseErrorPlatformFailure);
      SetStatus(kSpeechStatusFailed);
      return;
    }
    // The first alternate that is delivered ends the search, so one result leads to at most one
    // callback.
    if (!alternateConstraint || DeliverToMatcher(alternateConstraint.Get(), alternate.Get())) return;
  }
}
