/*
 * Builds phrase matchers from a keyword list or a grammar file, and runs them within the shared
 * phrase session. The creation functions turn their input into a platform constraint, which is
 * disabled and then handed to a new matcher that joins the session. Start and Stop switch that
 * constraint and tell the session whether the matcher is active, while Deliver passes an accepted
 * result to the managed side. A matcher frees its own memory in Destroy, reached directly or
 * through a queued event.
 */
#include "scripting/speech/phrase_matcher.h"

#include <new>

#include "foundation/reporting/report.h"
#include "foundation/text/string_utilities.h"
#include "objects/interfaces/managed_string_ref.h"
#include "scripting/managed_strings.h"
#include "scripting/speech/phrase_session.h"
#include "scripting/speech/semantic_meanings.h"
#include "scripting/speech/speech_events.h"
#include "scripting/speech/speech_script_services.h"
#include "scripting/speech/string_vector.h"

namespace {

// The error text of a failed creation step.
void FailText(FlexString& error, const char* step, PlatformResult code) {
  // A step of "disabling the constraint" with code 0x80004005 reads "Phrase recogniser creation
  // failed at disabling the constraint: 0x80004005", followed by the code's text in brackets.
  const CoreString text = FormatString("Phrase recogniser creation failed at %s: 0x%08X (%s)", step,
                                       static_cast<unsigned>(code), FormatErrorCodeText(code));
  error.Assign(text.CStr(), text.Size());
}

// Runs when the event queued by RequestDestroyFromAnyThread is handled; word 0 of the payload is
// the matcher's address.
void DestroyRequested(const SpeechEventPayload& payload) {
  if (auto* matcher = reinterpret_cast<PhraseMatcher*>(payload.words[0])) matcher->Destroy();
}

// The constraint the factory made, queried and disabled; null after filling error.
SpeechConstraint* FinishConstraint(PlatformResult created, PlatformInspectable* made, FlexString& error) {
  // A success code with no object counts as a failure too, and is reported as kPlatformPointer
  // because the code itself would say nothing is wrong. This function owns the reference in made
  // and gives it up on every path.
  if (PlatformFailed(created) || made == nullptr) {
    if (made != nullptr) made->Release();
    FailText(error, "creating the constraint", PlatformFailed(created) ? created : kPlatformPointer);
    return nullptr;
  }
  InterfaceRef<SpeechConstraint> constraint;
  const PlatformResult queried = constraint.As(made);
  made->Release();
  if (PlatformFailed(queried)) {
    FailText(error, "querying the constraint", queried);
    return nullptr;
  }
  // A new matcher starts with running at 0, so its constraint has to be off as well; Start turns
  // it on.
  const PlatformResult disabled = constraint->put_IsEnabled(false);
  if (PlatformFailed(disabled)) {
    FailText(error, "disabling the constraint", disabled);
    return nullptr;
  }
  // Detach hands the one remaining reference to the caller; without it the local reference would
  // release the constraint on return.
  return constraint.Detach();
}

// Takes over the caller's reference to the constraint, whether or not it succeeds. On success the
// count goes up by one in Construct and down by one here, which leaves the matcher holding a
// single reference.
PhraseMatcher* MakeMatcher(ManagedObject* object, int32_t minimumConfidence, SpeechConstraint* constraint) {
  void* memory = ENGINE_ALLOCATE_ALIGNED(sizeof(PhraseMatcher), 16, kMemoryTagSpeech);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for a phrase recogniser");
    constraint->Release();
    return nullptr;
  }
  auto* matcher = new (memory) PhraseMatcher();
  matcher->Construct(object, minimumConfidence, constraint);
  constraint->Release();
  return matcher;
}

}  // namespace

// The constraint must not be null. The matcher takes its own reference, which Destroy releases,
// and holds the managed object by a weak handle, so that the matcher alone doesn't keep the object
// from being collected.
void PhraseMatcher::Construct(ManagedObject* object, int32_t confidence, SpeechConstraint* speechConstraint) {
  speechConstraint->AddRef();
  constraint = speechConstraint;
  managedHandle = object != nullptr ? GetSpeechScriptServices().CreateWeakHandle(object) : kNoSpeechHandle;
  minimumConfidence = confidence;
  running = 0;
  if (PhraseSession* session = GetPhraseSession()) session->AddMatcher(this);
  RegisterStaticSpeechHandler(kMatcherDestroyRequestEventId, &DestroyRequested);
}

// The running flag changes after the platform has accepted the switch, so a failure leaves the
// matcher stopped and the session untouched. A second call while running merely warns, which keeps
// AcquireActive from being called twice for one ReleaseActive.
void PhraseMatcher::Start() {
  if (running != 0) {
    ENGINE_WARNING("The phrase recogniser is running already");
    return;
  }
  const PlatformResult enabled = constraint->put_IsEnabled(true);
  if (PlatformFailed(enabled)) {
    ENGINE_ERROR("The phrase recogniser could not be started: 0x%08X", static_cast<unsigned>(enabled));
    return;
  }
  running = 1;
  if (PhraseSession* session = GetPhraseSession()) session->AcquireActive();
}

void PhraseMatcher::Stop() {
  if (running == 0) {
    ENGINE_WARNING("The phrase recogniser is not running");
    return;
  }
  // If disabling fails the matcher still counts as running and active, so Stop can be tried again.
  const PlatformResult disabled = constraint->put_IsEnabled(false);
  if (PlatformFailed(disabled)) {
    ENGINE_ERROR("The phrase recogniser could not be stopped: 0x%08X", static_cast<unsigned>(disabled));
    return;
  }
  running = 0;
  if (PhraseSession* session = GetPhraseSession()) session->ReleaseActive();
}

// Gives back the matcher's active claim if it is running, leaves the session, then releases the
// handle and the constraint. The session must drop its pointer before the memory goes. The object
// frees itself here, so no caller may touch it afterwards.
void PhraseMatcher::Destroy() {
  PhraseSession* session = GetPhraseSession();
  if (running != 0) {
    running = 0;
    if (session != nullptr) session->ReleaseActive();
  }
  if (session != nullptr) session->RemoveMatcher(this);
  GetSpeechScriptServices().ReleaseHandle(managedHandle);
  if (constraint != nullptr) constraint->Release();
  this->~PhraseMatcher();
  ENGINE_FREE(this, kMemoryTagSpeech);
}

// Defers Destroy to the event handler. The strong handle travels with the event so that the
// managed object stays alive while the request waits; if the queue refuses the event, nothing else
// would release the handle, so it is released here.
void PhraseMatcher::RequestDestroyFromAnyThread() {
  const uint32_t strong = GetSpeechScriptServices().CreateStrongHandleFrom(managedHandle);
  if (!QueueSpeechEvent(kMatcherDestroyRequestEventId, reinterpret_cast<uintptr_t>(this), strong, 0)) {
    GetSpeechScriptServices().ReleaseHandle(strong);
  }
}

// True means that the result reached the managed side. An unreadable result, one that misses the
// confidence limit and a matcher without a managed object all give false.
bool PhraseMatcher::Deliver(RecognitionResult* result) {
  int32_t confidence = 0;
  const PlatformResult read = result->get_Confidence(&confidence);
  if (PlatformFailed(read)) {
    ENGINE_ERROR("A recognised phrase's confidence could not be read: 0x%08X", static_cast<unsigned>(read));
    return false;
  }
  // Larger numbers mean less confidence on this scale: with a minimum of 1, results of 0 and 1
  // pass and 2 is dropped.
  if (confidence > minimumConfidence) return false;
  PlatformString text = nullptr;
  InterfaceRef<SemanticInterpretation> interpretation;
  InterfaceRef<RecognitionResultTimes> times;
  int64_t start = 0;
  int64_t duration = 0;
  // Each read runs only if the one before succeeded, so step keeps the code of the first failure
  // for the error below. The times sit on a separate interface of the same result, hence the
  // query.
  PlatformResult step = result->get_Text(&text);
  if (PlatformSucceeded(step)) step = result->get_SemanticInterpretation(interpretation.Put());
  if (PlatformSucceeded(step)) step = times.As(result);
  if (PlatformSucceeded(step)) step = times->get_PhraseStartTime(&start);
  if (PlatformSucceeded(step)) step = times->get_PhraseDuration(&duration);
  bool delivered = false;
  if (PlatformFailed(step)) {
    ENGINE_ERROR("A recognised phrase could not be read: 0x%08X", static_cast<unsigned>(step));
  } else if (managedHandle != kNoSpeechHandle) {
    GetSpeechScriptServices().PhraseRecognized(managedHandle, PlatformStringText(text, nullptr), confidence,
                                               BuildSemanticMeanings(interpretation.Get()), start, duration);
    delivered = true;
  }
  // The text may have been obtained even when a later read failed, so it is deleted on both paths,
  // and after the delivery that reads it.
  if (text != nullptr) WinRtDeleteString(text);
  return delivered;
}

// Copies a managed string array into a platform string vector and builds a list matcher from it. A
// null array is treated as an empty list. Running out of memory for the list is reported and
// returns null with error left empty, so callers must test the pointer and not the text.
PhraseMatcher* CreateKeywordMatcherFromManaged(ManagedObject* object, ManagedObject* keywords, int32_t minimumConfidence,
                                               FlexString& error) {
  error.Assign("", 0);
  StringVector* vector = StringVector::Create(kMemoryTagSpeech);
  const uintptr_t count = keywords != nullptr ? GetManagedArrayLength(keywords) : 0;
  if (vector == nullptr || !vector->Reserve(static_cast<uint32_t>(count))) {
    if (vector != nullptr) vector->Release();
    ENGINE_REPORT(kReportMemoryError, "No memory for a keyword list");
    return nullptr;
  }
  for (uintptr_t i = 0; i < count; ++i) {
    ManagedStringRef element{*reinterpret_cast<ManagedObject**>(ManagedArrayElementAddress(keywords, i, sizeof(void*)))};
    WinRtStringRef keyword;
    // A null element still adds an entry, using the handle of a reference on which Create was not
    // called.
    if (!element.IsNull()) {
      const char16_t* chars = element.GetChars();
      // The keyword ends at its first null character: a six-character string "stop\0x" gives
      // "stop", with length 4.
      uint32_t length = 0;
      while (length < static_cast<uint32_t>(element.GetLength()) && chars[length] != 0) ++length;
      keyword.Create(chars, length);
    }
    vector->Append(keyword.handle);
  }
  PhraseMatcher* matcher = CreateListMatcher(object, vector->AsIterable(), minimumConfidence, error);
  // The vector is needed until the constraint has been made from it; this drops the creation
  // reference whether or not a matcher came back.
  vector->Release();
  return matcher;
}

// The native counterpart: keywords must hold count null-terminated strings, as no lengths are
// passed.
PhraseMatcher* CreateKeywordMatcher(ManagedObject* object, const char16_t* const* keywords, uint32_t count,
                                    int32_t minimumConfidence, FlexString& error) {
  error.Assign("", 0);
  StringVector* vector = StringVector::Create(kMemoryTagSpeech);
  if (vector == nullptr || !vector->Reserve(count)) {
    if (vector != nullptr) vector->Release();
    ENGINE_REPORT(kReportMemoryError, "No memory for a keyword list");
    return nullptr;
  }
  for (uint32_t i = 0; i < count; ++i) {
    WinRtStringRef keyword;
    keyword.Create(keywords[i]);
    vector->Append(keyword.handle);
  }
  PhraseMatcher* matcher = CreateListMatcher(object, vector->AsIterable(), minimumConfidence, error);
  vector->Release();
  return matcher;
}

PhraseMatcher* CreateListMatcher(ManagedObject* object, StringIterable* keywords, int32_t minimumConfidence,
                                 FlexString& error) {
  error.Assign("", 0);
  if (!IsSpeechRecognitionSupported()) {
    error.Assign(kSpeechNotSupportedMessage);
    return nullptr;
  }
  WinRtStringRef name;
  name.Create(kListConstraintClassName);
  InterfaceRef<ListConstraintFactory> factory;
  if (PlatformFailed(WinRtGetActivationFactory(name.handle, ListConstraintFactory::kId,
                                               reinterpret_cast<void**>(factory.Put()))) ||
      !factory) {
    return nullptr;
  }
  PlatformInspectable* made = nullptr;
  const PlatformResult created = factory->Create(keywords, &made);
  SpeechConstraint* constraint = FinishConstraint(created, made, error);
  // FinishConstraint has already filled error when it returns null, so nothing is added here.
  return constraint != nullptr ? MakeMatcher(object, minimumConfidence, constraint) : nullptr;
}

PhraseMatcher* CreateGrammarMatcher(ManagedObject* object, const char16_t* path, uint32_t pathLength,
                                    int32_t minimumConfidence, FlexString& error) {
  error.Assign("", 0);
  if (!IsSpeechRecognitionSupported()) {
    error.Assign(kSpeechNotSupportedMessage);
    return nullptr;
  }
  WinRtStringRef grammarName;
  grammarName.Create(kGrammarFileConstraintClassName);
  InterfaceRef<GrammarFileConstraintFactory> factory;
  if (PlatformFailed(WinRtGetActivationFactory(grammarName.handle, GrammarFileConstraintFactory::kId,
                                               reinterpret_cast<void**>(factory.Put()))) ||
      !factory) {
    return nullptr;
  }
  WinRtStringRef fileName;
  fileName.Create(kStorageFileClassName);
  InterfaceRef<StorageFileStatics> files;
  PlatformResult step = WinRtGetActivationFactory(fileName.handle, StorageFileStatics::kId,
                                                  reinterpret_cast<void**>(files.Put()));
  if (PlatformFailed(step) || !files) {
    FailText(error, "finding the file class", PlatformFailed(step) ? step : kPlatformPointer);
    return nullptr;
  }
  // The path with its terminator, in memory of our own for as long as the reference is used.
  DynamicArray<char16_t> copy{nullptr, 1, 0, 0};
  // One element more than the path for the terminator: a path of 8 characters reserves 9, while
  // the string reference below is given the length 8.
  if (!copy.ReserveElements(pathLength + 1)) {
    ENGINE_REPORT(kReportMemoryError, "No memory for a grammar file's path");
    return nullptr;
  }
  for (uint32_t i = 0; i < pathLength; ++i) copy.PushBack(path[i]);
  copy.PushBack(u'\0');
  WinRtStringRef pathRef;
  pathRef.Create(copy.data, pathLength);
  InterfaceRef<StorageFileOperation> operation;
  InterfaceRef<StorageFile> file;
  PhraseMatcher* matcher = nullptr;
  // Opening the file is asynchronous, so the code waits for the operation before the factory can
  // use the file. The branches share step, and the first failure decides the text in error; a wait
  // that succeeds without a file is reported as file not found.
  step = files->GetFileFromPathAsync(pathRef.handle, operation.Put());
  if (PlatformFailed(step) || !operation) {
    FailText(error, "opening the grammar file", PlatformFailed(step) ? step : kPlatformPointer);
  } else if (PlatformFailed(step = WaitForAsyncOperation(kMemoryTagSpeech, operation.Get(), file.Put())) || !file) {
    FailText(error, "opening the grammar file", PlatformFailed(step) ? step : kPlatformFileNotFound);
  } else {
    PlatformInspectable* made = nullptr;
    const PlatformResult created = factory->Create(file.Get(), &made);
    SpeechConstraint* constraint = FinishConstraint(created, made, error);
    if (constraint != nullptr) matcher = MakeMatcher(object, minimumConfidence, constraint);
  }
  // Both the failed and the successful branches come through here, after the last use of the path.
  copy.FreeStorage();
  return matcher;
}
