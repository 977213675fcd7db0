/*
 * Imitates the operating system's speech recognition for tests by installing a table of entries
 * that hand out reference-counted fake objects. Asynchronous calls don't finish by themselves:
 * once a completion handler is set they queue a closure, and the test runs these in order with
 * CompleteNext or raises events through the Raise methods. Closures and events run on one platform
 * thread, or on the caller when so set. The fakes reach the live platform through two globals, set
 * by the constructor and cleared by the destructor, so one instance may live at a time. The state
 * lock isn't recursive and must not be held while a handler runs.
 */
#include "scripting/tests/speech/fake_speech_platform.h"

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/speech/platform_entries.h"
#include "scripting/speech/platform_access.h"

namespace {

constexpr uint32_t kOwnedString = 0x4F574E44u;
constexpr uint32_t kReferenceString = 0x52454646u;

// Most fakes hold no pointer to their platform, so they log and queue through these. Both are null
// outside the platform's lifetime; Log, StartOperation, NoteOperationDone and AddPending check
// gState and do nothing then.
FakeSpeechPlatform* gPlatform = nullptr;
FakeSpeechPlatform::State* gState = nullptr;

// Reference-counted fake objects: the count and the query through the engine's helper.
template <typename Self>
struct FakeCount {
  // Starts at one: that reference belongs to whoever called new, which is why an out parameter can
  // take a fresh object without AddRef.
  std::atomic<uint32_t> count{1};
  uint32_t Add() { return ++count; }
  // Self is the concrete type, so delete runs the right destructor whichever interface the Release
  // came through. The result is kept in a local because the count itself is gone after the delete.
  uint32_t Drop(Self* self) {
    const uint32_t left = --count;
    if (left == 0) delete self;
    return left;
  }
};

// Gives a fake the base methods its interfaces share, all over one count, so a reference taken
// through one interface can be released through another. The trailing arguments pair an interface
// id with a pointer cast to that interface; with several bases those pointers can differ, so the
// cast in each pair matters.
#define FAKE_UNKNOWN(Self, identity, ...)                                                  \
  PlatformResult QueryInterface(const InterfaceId& id, void** out) override {            \
    return AnswerQuery(id, out, identity, identity, {__VA_ARGS__});                      \
  }                                                                                      \
  uint32_t AddRef() override { return refs.Add(); }                                      \
  uint32_t Release() override { return refs.Drop(this); }                                \
  PlatformResult GetIids(uint32_t* count, InterfaceId** ids) override {                  \
    *count = 0;                                                                          \
    *ids = nullptr;                                                                      \
    return kPlatformOk;                                                                  \
  }                                                                                      \
  PlatformResult GetRuntimeClassName(PlatformString* name) override {                    \
    *name = nullptr;                                                                     \
    return kPlatformNotImplemented;                                                      \
  }                                                                                      \
  PlatformResult GetTrustLevel(int32_t* level) override {                                \
    *level = 0;                                                                          \
    return kPlatformOk;                                                                  \
  }                                                                                      \
  FakeCount<Self> refs;

// Declared ahead because the fakes below call them inline, while State, which their bodies need,
// is defined only after the fake types it lists.
void Log(const std::string& call);
void StartOperation(void* owner);
void NoteOperationDone(void* owner);
void AddPending(std::function<void(int32_t, PlatformResult, int32_t)> complete);
std::atomic<int> gLiveStrings{0};

// Copies length units and adds a terminator, so three characters take four units. Empty text still
// yields a non-null handle that counts as live and must be deleted, unlike the null handle
// FakeCreateStringReference gives for length zero.
PlatformString MakeOwned(const char16_t* text, uint32_t length) {
  auto* header = new PlatformStringHeader{};
  auto* copy = new char16_t[length + 1];
  std::memcpy(copy, text, sizeof(char16_t) * length);
  copy[length] = 0;
  header->words[0] = copy;
  header->length = length;
  header->flags = kOwnedString;
  ++gLiveStrings;
  return reinterpret_cast<PlatformString>(header);
}
PlatformString MakeOwned(const std::u16string& text) { return MakeOwned(text.data(), static_cast<uint32_t>(text.size())); }

const PlatformStringHeader* HeaderOf(PlatformString string) { return reinterpret_cast<const PlatformStringHeader*>(string); }

// ---- Platform entries ------------------------------------------------------------------------------
PlatformResult FakeCreateStringReference(const char16_t* text, uint32_t length, PlatformStringHeader* header,
                                         PlatformString* string) {
  // No copy is made: the handle is the caller's own header, so header and text must both outlive
  // it. The reference mark keeps FakeDeleteString from freeing them.
  header->words[0] = const_cast<char16_t*>(text);
  header->length = length;
  header->flags = kReferenceString;
  *string = length == 0 ? nullptr : reinterpret_cast<PlatformString>(header);
  return kPlatformOk;
}
PlatformResult FakeDeleteString(PlatformString string) {
  if (string == nullptr) return kPlatformOk;
  auto* header = reinterpret_cast<PlatformStringHeader*>(string);
  // Deleting a reference is a successful no-op, so gLiveStrings goes down only for strings that
  // MakeOwned counted.
  if (header->flags != kOwnedString) return kPlatformOk;
  header->flags = 0;
  delete[] static_cast<char16_t*>(header->words[0]);
  delete header;
  --gLiveStrings;
  return kPlatformOk;
}
PlatformResult FakeDuplicateString(PlatformString string, PlatformString* copy) {
  if (string == nullptr) {
    *copy = nullptr;
    return kPlatformOk;
  }
  // The text is copied even from a reference, so the duplicate is owned and can outlive the
  // caller's buffer.
  const PlatformStringHeader* header = HeaderOf(string);
  *copy = MakeOwned(static_cast<const char16_t*>(header->words[0]), header->length);
  return kPlatformOk;
}
// A null handle stands for the empty string: the caller gets length zero and a readable
// terminator, not a null pointer, so TextOf needs no check of its own.
const char16_t* FakeRawBuffer(PlatformString string, uint32_t* length) {
  if (string == nullptr) {
    *length = 0;
    return u"";
  }
  *length = HeaderOf(string)->length;
  return static_cast<const char16_t*>(HeaderOf(string)->words[0]);
}
std::u16string TextOf(PlatformString string) {
  uint32_t length = 0;
  const char16_t* text = FakeRawBuffer(string, &length);
  return std::u16string(text, length);
}

// ---- Constraints, files, strings ----------------------------------------------------------------
struct FakeConstraint final : SpeechConstraint {
  FAKE_UNKNOWN(FakeConstraint, static_cast<SpeechConstraint*>(this), {&SpeechConstraint::kId, this})
  PlatformResult put_IsEnabled(bool value) override {
    enabled = value;
    return kPlatformOk;
  }
  bool enabled = true;
  // Filled by the list factory in the order the iterator gives the commands; topic and grammar
  // constraints leave it empty.
  std::vector<std::u16string> keywords;
};

struct FakeFile final : StorageFile {
  FAKE_UNKNOWN(FakeFile, static_cast<StorageFile*>(this), {&StorageFile::kId, this})
};

struct FakeInfo {
  PlatformResult error = kPlatformOk;
};

struct FakeFileOperation final : StorageFileOperation, AsyncInfo {
  FAKE_UNKNOWN(FakeFileOperation, static_cast<StorageFileOperation*>(this),
               {&StorageFileOperation::kId, static_cast<StorageFileOperation*>(this)},
               {&AsyncInfo::kId, static_cast<AsyncInfo*>(this)})
  PlatformResult put_Completed(StorageFileCompletedHandler* handler) override {
    handler->AddRef();
    // The closure holds bare pointers, so handler and operation each take a reference that lasts
    // until it has run. Without them the caller could release the operation while it waits, and
    // the closure would touch a deleted object.
    AddRef();
    AddPending([this, handler](int32_t status, PlatformResult, int32_t) {
      error = status == kAsyncCompleted ? kPlatformOk : kPlatformFileNotFound;
      // Reads as (exists or not completed) ? status : kAsyncError. With exists false, a completed
      // status reaches the handler as an error, while a cancel still arrives as a cancel.
      handler->Invoke(this, exists || status != kAsyncCompleted ? status : kAsyncError);
      handler->Release();
      Release();
    });
    return kPlatformOk;
  }
  PlatformResult GetResults(StorageFile** file) override {
    *file = new FakeFile();
    return kPlatformOk;
  }
  PlatformResult get_Status(int32_t* status) override {
    *status = kAsyncError;
    return kPlatformOk;
  }
  PlatformResult get_ErrorCode(PlatformResult* code) override {
    *code = exists ? error : kPlatformFileNotFound;
    return kPlatformOk;
  }
  bool exists = false;
  PlatformResult error = kPlatformOk;
};

struct FakeStringView final : StringVectorView {
  FAKE_UNKNOWN(FakeStringView, static_cast<StringVectorView*>(this), {&StringVectorView::kId, this})
  PlatformResult GetAt(uint32_t index, PlatformString* item) override {
    if (index >= items.size()) return kPlatformBounds;
    *item = MakeOwned(items[index]);
    return kPlatformOk;
  }
  PlatformResult get_Size(uint32_t* size) override {
    *size = static_cast<uint32_t>(items.size());
    return kPlatformOk;
  }
  PlatformResult IndexOf(PlatformString, uint32_t* index, bool* found) override {
    *index = 0;
    *found = false;
    return kPlatformOk;
  }
  PlatformResult GetMany(uint32_t start, uint32_t capacity, PlatformString* out, uint32_t* actual) override {
    *actual = 0;
    // The slots are nulled first, so those left unfilled hold valid empty handles. A start equal
    // to the size is legal and yields nothing. With three items, start 1 and capacity 5, two slots
    // are filled, actual is 2 and three stay null.
    for (uint32_t i = 0; i < capacity; ++i) out[i] = nullptr;
    if (start > items.size()) return kPlatformBounds;
    for (size_t i = start; i < items.size() && *actual < capacity; ++i) out[(*actual)++] = MakeOwned(items[i]);
    return kPlatformOk;
  }
  std::vector<std::u16string> items;
};

struct FakePair final : StringValuesPair {
  FAKE_UNKNOWN(FakePair, static_cast<StringValuesPair*>(this), {&StringValuesPair::kId, this})
  PlatformResult get_Key(PlatformString* out) override {
    *out = MakeOwned(key);
    return kPlatformOk;
  }
  PlatformResult get_Value(StringVectorView** out) override {
    auto* view = new FakeStringView();
    view->items = values;
    *out = view;
    return kPlatformOk;
  }
  std::u16string key;
  std::vector<std::u16string> values;
};

using Meanings = std::vector<std::pair<std::u16string, std::vector<std::u16string>>>;

// Walks its own copy of the pairs, so the map may be released meanwhile. It begins on the first
// pair, before any MoveNext, and stops at the size: with two pairs MoveNext gives true, then
// false, and further calls stay false.
struct FakePairIterator final : StringValuesPairIterator {
  FAKE_UNKNOWN(FakePairIterator, static_cast<StringValuesPairIterator*>(this), {&StringValuesPairIterator::kId, this})
  PlatformResult get_Current(StringValuesPair** out) override {
    if (position >= meanings.size()) return kPlatformBounds;
    auto* pair = new FakePair();
    pair->key = meanings[position].first;
    pair->values = meanings[position].second;
    *out = pair;
    return kPlatformOk;
  }
  PlatformResult get_HasCurrent(bool* has) override {
    *has = position < meanings.size();
    return kPlatformOk;
  }
  PlatformResult MoveNext(bool* has) override {
    if (position < meanings.size()) ++position;
    *has = position < meanings.size();
    return kPlatformOk;
  }
  Meanings meanings;
  size_t position = 0;
};

struct FakeMap final : StringValuesMapView, StringValuesPairIterable {
  FAKE_UNKNOWN(FakeMap, static_cast<StringValuesMapView*>(this),
               {&StringValuesMapView::kId, static_cast<StringValuesMapView*>(this)},
               {&StringValuesPairIterable::kId, static_cast<StringValuesPairIterable*>(this)})
  PlatformResult get_Size(uint32_t* size) override {
    *size = static_cast<uint32_t>(meanings.size());
    return kPlatformOk;
  }
  PlatformResult First(StringValuesPairIterator** out) override {
    auto* iterator = new FakePairIterator();
    iterator->meanings = meanings;
    *out = iterator;
    return kPlatformOk;
  }
  Meanings meanings;
};

struct FakeInterpretation final : SemanticInterpretation {
  FAKE_UNKNOWN(FakeInterpretation, static_cast<SemanticInterpretation*>(this), {&SemanticInterpretation::kId, this})
  PlatformResult get_Properties(StringValuesMapView** out) override {
    auto* map = new FakeMap();
    map->meanings = meanings;
    *out = map;
    return kPlatformOk;
  }
  Meanings meanings;
};

// Declared before the view because the two refer to each other: a result makes a view of
// alternates, and the view's GetAt makes results, so that body has to wait until FakeResult is
// complete.
struct FakeResult;
struct FakeResultView final : RecognitionResultView {
  FAKE_UNKNOWN(FakeResultView, static_cast<RecognitionResultView*>(this), {&RecognitionResultView::kId, this})
  PlatformResult GetAt(uint32_t index, RecognitionResult** out) override;
  PlatformResult get_Size(uint32_t* size) override {
    *size = static_cast<uint32_t>(alternates.size());
    return kPlatformOk;
  }
  std::vector<FakePhrase> alternates;
};

struct FakeResult final : RecognitionResult, RecognitionResultTimes {
  FAKE_UNKNOWN(FakeResult, static_cast<RecognitionResult*>(this),
               {&RecognitionResult::kId, static_cast<RecognitionResult*>(this)},
               {&RecognitionResultTimes::kId, static_cast<RecognitionResultTimes*>(this)})
  explicit FakeResult(const FakePhrase& source) : phrase(source) {
    // Copying the phrase copies only the bare constraint pointer, so the result takes its own
    // reference for as long as it lives, and the destructor gives it back. Null means the phrase
    // came with no constraint.
    if (phrase.constraint != nullptr) phrase.constraint->AddRef();
  }
  ~FakeResult() {
    if (phrase.constraint != nullptr) phrase.constraint->Release();
  }
  PlatformResult get_Confidence(int32_t* confidence) override {
    *confidence = phrase.confidence;
    return kPlatformOk;
  }
  PlatformResult get_Text(PlatformString* text) override {
    *text = MakeOwned(phrase.text);
    return kPlatformOk;
  }
  PlatformResult get_SemanticInterpretation(SemanticInterpretation** out) override {
    auto* interpretation = new FakeInterpretation();
    interpretation->meanings = phrase.meanings;
    *out = interpretation;
    return kPlatformOk;
  }
  PlatformResult get_Constraint(SpeechConstraint** out) override {
    *out = phrase.constraint;
    if (*out != nullptr) (*out)->AddRef();
    return kPlatformOk;
  }
  PlatformResult GetAlternates(uint32_t, RecognitionResultView** out) override {
    auto* view = new FakeResultView();
    view->alternates = phrase.alternates;
    *out = view;
    return kPlatformOk;
  }
  PlatformResult get_PhraseStartTime(int64_t* start) override {
    *start = phrase.start;
    return kPlatformOk;
  }
  PlatformResult get_PhraseDuration(int64_t* duration) override {
    *duration = phrase.duration;
    return kPlatformOk;
  }
  FakePhrase phrase;
};

PlatformResult FakeResultView::GetAt(uint32_t index, RecognitionResult** out) {
  if (index >= alternates.size()) return kPlatformBounds;
  *out = new FakeResult(alternates[index]);
  return kPlatformOk;
}

// One object answers for three constraint factories, told apart by the parameters of the Create
// overload each interface declares.
struct FakeListFactory final : ListConstraintFactory, TopicConstraintFactory, GrammarFileConstraintFactory {
  FAKE_UNKNOWN(FakeListFactory, static_cast<ListConstraintFactory*>(this),
               {&ListConstraintFactory::kId, static_cast<ListConstraintFactory*>(this)},
               {&TopicConstraintFactory::kId, static_cast<TopicConstraintFactory*>(this)},
               {&GrammarFileConstraintFactory::kId, static_cast<GrammarFileConstraintFactory*>(this)})
  PlatformResult Create(StringIterable* commands, PlatformInspectable** out) override;
  PlatformResult Create(int32_t, PlatformString, PlatformInspectable** out) override;
  PlatformResult Create(StorageFile* file, PlatformInspectable** out) override;
};

struct FakeStorageStatics final : StorageFileStatics {
  FAKE_UNKNOWN(FakeStorageStatics, static_cast<StorageFileStatics*>(this), {&StorageFileStatics::kId, this})
  PlatformResult GetFileFromPathAsync(PlatformString path, StorageFileOperation** out) override {
    Log("GetFileFromPathAsync");
    std::u16string text = TextOf(path);
    // Each UTF-16 unit becomes one char, which suits ASCII paths. The existence test below happens
    // at the request, so a file made after this call but before the completion still counts as
    // absent.
    std::string narrow(text.begin(), text.end());
    struct stat info {};
    auto* operation = new FakeFileOperation();
    operation->exists = ::stat(narrow.c_str(), &info) == 0;
    *out = operation;
    return kPlatformOk;
  }
};

// ---- The recogniser and its session ----------------------------------------------------------------
struct FakeAction final : AsyncAction, AsyncInfo {
  FAKE_UNKNOWN(FakeAction, static_cast<AsyncAction*>(this), {&AsyncAction::kId, static_cast<AsyncAction*>(this)},
               {&AsyncInfo::kId, static_cast<AsyncInfo*>(this)})
  explicit FakeAction(void* operationOwner) : owner(operationOwner) { StartOperation(owner); }
  PlatformResult put_Completed(AsyncActionCompletedHandler* handler) override {
    handler->AddRef();
    AddRef();
    AddPending([this, handler](int32_t status, PlatformResult result, int32_t) {
      // The result is stored before the handler runs because the handler may call GetResults. The
      // owner is marked free before it too, so a handler that starts the next operation straight
      // away isn't counted as an overlap. Release comes last, since it may delete this.
      actionResult = result;
      NoteOperationDone(owner);
      handler->Invoke(this, status);
      handler->Release();
      Release();
    });
    return kPlatformOk;
  }
  PlatformResult GetResults() override { return actionResult; }
  PlatformResult get_Status(int32_t* status) override {
    *status = kAsyncCompleted;
    return kPlatformOk;
  }
  PlatformResult get_ErrorCode(PlatformResult* code) override {
    *code = actionResult;
    return kPlatformOk;
  }
  // Identifies the recognizer for the overlap check. It is compared as an address and not
  // dereferenced, and it carries no reference.
  void* owner;
  PlatformResult actionResult = kPlatformOk;
};

struct FakeCompilation final : CompilationResult {
  FAKE_UNKNOWN(FakeCompilation, static_cast<CompilationResult*>(this), {&CompilationResult::kId, this})
  PlatformResult get_Status(int32_t* value) override {
    *value = status;
    return kPlatformOk;
  }
  int32_t status = 0;
};

// Shares its owner address with the session's actions, so compiling while a start or stop is
// unfinished counts as an overlap. Like FakeAction, it is outstanding from construction, before a
// completion handler is set.
struct FakeCompileOperation final : CompileOperation, AsyncInfo {
  FAKE_UNKNOWN(FakeCompileOperation, static_cast<CompileOperation*>(this),
               {&CompileOperation::kId, static_cast<CompileOperation*>(this)},
               {&AsyncInfo::kId, static_cast<AsyncInfo*>(this)})
  explicit FakeCompileOperation(void* operationOwner) : owner(operationOwner) { StartOperation(owner); }
  PlatformResult put_Completed(CompileCompletedHandler* handler) override {
    handler->AddRef();
    AddRef();
    AddPending([this, handler](int32_t status, PlatformResult, int32_t compileStatus) {
      // Kept for GetResults, which wraps it in a new result object. It is separate from the async
      // status, so an operation can complete and still carry an unsuccessful compile status.
      compiled = compileStatus;
      NoteOperationDone(owner);
      handler->Invoke(this, status);
      handler->Release();
      Release();
    });
    return kPlatformOk;
  }
  PlatformResult GetResults(CompilationResult** out) override {
    auto* result = new FakeCompilation();
    result->status = compiled;
    *out = result;
    return kPlatformOk;
  }
  PlatformResult get_Status(int32_t* status) override {
    *status = kAsyncCompleted;
    return kPlatformOk;
  }
  PlatformResult get_ErrorCode(PlatformResult* code) override {
    *code = kPlatformOk;
    return kPlatformOk;
  }
  void* owner;
  int32_t compiled = 0;
};

struct FakeConstraints final : ConstraintVector {
  FAKE_UNKNOWN(FakeConstraints, static_cast<ConstraintVector*>(this), {&ConstraintVector::kId, this})
  PlatformResult Clear() override {
    Log("Clear");
    return kPlatformOk;
  }
  PlatformResult Append(SpeechConstraint* constraint) override {
    // The constraint isn't stored; the log records the call, with a distinct entry for null that a
    // test can look for.
    Log(constraint != nullptr ? "Append" : "Append(null)");
    return kPlatformOk;
  }
};

// Serves as the argument of three events. Each Raise method fills the field its event reads,
// status or phrase, and the other keeps its default.
struct FakeArguments final : ResultGeneratedArgs, SessionCompletedArgs, HypothesisGeneratedArgs, RecognitionHypothesis {
  FAKE_UNKNOWN(FakeArguments, static_cast<ResultGeneratedArgs*>(this),
               {&ResultGeneratedArgs::kId, static_cast<ResultGeneratedArgs*>(this)})
  PlatformResult get_Result(RecognitionResult** out) override {
    *out = new FakeResult(phrase);
    return kPlatformOk;
  }
  PlatformResult get_Status(int32_t* value) override {
    *value = status;
    return kPlatformOk;
  }
  PlatformResult get_Hypothesis(RecognitionHypothesis** out) override {
    // Arguments and hypothesis are the same object, so handing itself out needs a further
    // reference to balance the caller's Release.
    AddRef();
    *out = this;
    return kPlatformOk;
  }
  PlatformResult get_Text(PlatformString* text) override {
    *text = MakeOwned(phrase.text);
    return kPlatformOk;
  }
  FakePhrase phrase;
  int32_t status = 0;
};

struct FakeRecognizer;
// Holds at most one handler for each event. Its lock guards those handlers and also the
// recognizer's hypothesis handler, because the Raise methods read them on the platform thread
// while other threads may add or remove them.
struct FakeSession final : ContinuousSession {
  FAKE_UNKNOWN(FakeSession, static_cast<ContinuousSession*>(this), {&ContinuousSession::kId, this})
  explicit FakeSession(void* operationOwner) : owner(operationOwner) {}
  ~FakeSession() {
    if (completed != nullptr) completed->Release();
    if (result != nullptr) result->Release();
  }
  PlatformResult get_AutoStopSilenceTimeout(int64_t* duration) override;
  PlatformResult put_AutoStopSilenceTimeout(int64_t duration) override;
  PlatformResult StartAsync(AsyncAction** out) override {
    Log("StartAsync");
    *out = new FakeAction(owner);
    return kPlatformOk;
  }
  PlatformResult StopAsync(AsyncAction** out) override {
    Log("StopAsync");
    *out = new FakeAction(owner);
    return kPlatformOk;
  }
  PlatformResult PauseAsync(AsyncAction** out) override {
    Log("PauseAsync");
    *out = new FakeAction(owner);
    return kPlatformOk;
  }
  PlatformResult Resume() override {
    Log("Resume");
    return kPlatformOk;
  }
  PlatformResult add_Completed(SessionCompletedHandler* handler, PlatformEventToken* token) override {
    std::lock_guard<std::mutex> hold(lock);
    // A new handler replaces the earlier one, whose reference is dropped. The token is a fixed
    // number that remove_Completed ignores: removal clears whichever handler is set.
    if (completed != nullptr) completed->Release();
    handler->AddRef();
    completed = handler;
    token->value = 11;
    return kPlatformOk;
  }
  PlatformResult remove_Completed(PlatformEventToken) override {
    std::lock_guard<std::mutex> hold(lock);
    if (completed != nullptr) completed->Release();
    completed = nullptr;
    return kPlatformOk;
  }
  PlatformResult add_ResultGenerated(ResultGeneratedHandler* handler, PlatformEventToken* token) override {
    std::lock_guard<std::mutex> hold(lock);
    if (result != nullptr) result->Release();
    handler->AddRef();
    result = handler;
    token->value = 12;
    return kPlatformOk;
  }
  PlatformResult remove_ResultGenerated(PlatformEventToken) override {
    std::lock_guard<std::mutex> hold(lock);
    if (result != nullptr) result->Release();
    result = nullptr;
    return kPlatformOk;
  }
  std::mutex lock;
  void* owner;
  SessionCompletedHandler* completed = nullptr;
  ResultGeneratedHandler* result = nullptr;
  int64_t silence = 0;
};

struct FakeTimeouts final : RecognizerTimeouts {
  FAKE_UNKNOWN(FakeTimeouts, static_cast<RecognizerTimeouts*>(this), {&RecognizerTimeouts::kId, this})
  PlatformResult get_InitialSilenceTimeout(int64_t* duration) override;
  PlatformResult put_InitialSilenceTimeout(int64_t duration) override;
  // Lives with this object, and get_Timeouts makes a new one on each call, so a written value is
  // read back only through the same object.
  int64_t value = 0;
};

struct FakeRecognizer final : SpeechRecognizer, SpeechRecognizer2 {
  FAKE_UNKNOWN(FakeRecognizer, static_cast<SpeechRecognizer*>(this),
               {&SpeechRecognizer::kId, static_cast<SpeechRecognizer*>(this)},
               {&SpeechRecognizer2::kId, static_cast<SpeechRecognizer2*>(this)})
  FakeRecognizer() : session(new FakeSession(this)) {}
  ~FakeRecognizer() {
    // Drops the reference from construction. A caller that still holds the session keeps it alive
    // after the recognizer, which is one more reason its owner pointer may serve only as an
    // identity.
    session->Release();
    if (hypothesis != nullptr) hypothesis->Release();
  }
  PlatformResult get_Constraints(ConstraintVector** out) override {
    *out = new FakeConstraints();
    return kPlatformOk;
  }
  PlatformResult get_Timeouts(RecognizerTimeouts** out) override {
    *out = new FakeTimeouts();
    return kPlatformOk;
  }
  PlatformResult CompileConstraintsAsync(CompileOperation** out) override {
    Log("CompileConstraintsAsync");
    *out = new FakeCompileOperation(this);
    return kPlatformOk;
  }
  PlatformResult get_ContinuousRecognitionSession(ContinuousSession** out) override {
    session->AddRef();
    *out = session;
    return kPlatformOk;
  }
  PlatformResult add_HypothesisGenerated(HypothesisGeneratedHandler* handler, PlatformEventToken* token) override {
    std::lock_guard<std::mutex> hold(session->lock);
    if (hypothesis != nullptr) hypothesis->Release();
    handler->AddRef();
    hypothesis = handler;
    token->value = 13;
    return kPlatformOk;
  }
  PlatformResult remove_HypothesisGenerated(PlatformEventToken) override {
    std::lock_guard<std::mutex> hold(session->lock);
    if (hypothesis != nullptr) hypothesis->Release();
    hypothesis = nullptr;
    return kPlatformOk;
  }
  FakeSession* session;
  HypothesisGeneratedHandler* hypothesis = nullptr;
};

}  // namespace

// Shared by the test, the code it drives and the platform thread. Where both locks are needed,
// this one is taken before a session's lock, as the Raise methods do; taking them in the reverse
// order elsewhere could deadlock.
struct FakeSpeechPlatform::State {
  std::mutex lock;
  std::vector<std::string> calls;
  // Completions waiting for the test, oldest first. The arguments are the async status, the action
  // result and the compile status; an operation ignores those it has no use for.
  std::deque<std::function<void(int32_t, PlatformResult, int32_t)>> pending;
  std::vector<void*> outstanding;
  bool overlap = false;
  // The pointers in this list and the next carry a reference each, so the objects stay usable for
  // the test after the code it drives has let them go. ReleaseObjects gives the references back.
  std::vector<FakeConstraint*> constraints;
  std::vector<FakeRecognizer*> recognizers;
  // The platform thread: runs one closure at a time.
  std::thread thread;
  std::condition_variable wake;
  std::deque<std::function<void()>> work;
  bool quit = false;
  bool inlineRuns = false;

  // Hands the closure to the platform thread and blocks until it has run or sixty seconds have
  // passed, so a test normally sees its effects on return. Don't call it from the platform thread
  // unless inlineRuns is set: the closure would queue behind the one waiting for it. Don't hold
  // the state lock either, as queueing takes it.
  void Run(std::function<void()> closure) {
    if (inlineRuns) {
      closure();
      return;
    }
    std::mutex doneLock;
    std::condition_variable doneSignal;
    bool done = false;
    {
      std::lock_guard<std::mutex> hold(lock);
      work.push_back([&] {
        closure();
        // Signalling under doneLock stops the waiter from returning, and so destroying the
        // condition variable on its stack, before notify_all has finished.
        std::lock_guard<std::mutex> finished(doneLock);
        done = true;
        doneSignal.notify_all();
      });
    }
    wake.notify_all();
    std::unique_lock<std::mutex> waiting(doneLock);
    doneSignal.wait_for(waiting, std::chrono::seconds(60), [&] { return done; });
  }
};

namespace {

FakeSpeechPlatform::State* StateOf() { return gState; }

void Log(const std::string& call) {
  if (gState == nullptr) return;
  std::lock_guard<std::mutex> hold(gState->lock);
  gState->calls.push_back(call);
}

void StartOperation(void* owner) {
  if (gState == nullptr) return;
  FakeSpeechPlatform::State* state = StateOf();
  std::lock_guard<std::mutex> hold(state->lock);
  // An earlier entry for the same owner means two operations are in flight at once. With a compile
  // unfinished on a recognizer, a StartAsync on its session finds that address and sets overlap,
  // which then stays set until Reset.
  for (void* out : state->outstanding) {
    if (out == owner) state->overlap = true;
  }
  state->outstanding.push_back(owner);
}

void NoteOperationDone(void* owner) {
  if (gState == nullptr) return;
  FakeSpeechPlatform::State* state = StateOf();
  std::lock_guard<std::mutex> hold(state->lock);
  for (auto it = state->outstanding.begin(); it != state->outstanding.end(); ++it) {
    if (*it == owner) {
      // Removes a single entry: an owner with two operations in flight is listed twice, and the
      // other one must stay. The break is needed as well, since erase invalidates the iterator.
      state->outstanding.erase(it);
      break;
    }
  }
}

void AddPending(std::function<void(int32_t, PlatformResult, int32_t)> complete) {
  if (gState == nullptr) return;
  FakeSpeechPlatform::State* state = StateOf();
  std::lock_guard<std::mutex> hold(state->lock);
  state->pending.push_back(std::move(complete));
}

// Reads the commands to the end within the call and copies each text, so the constraint keeps
// nothing of the caller's collection. A null collection or a failed First leaves the keywords
// empty.
PlatformResult FakeListFactory::Create(StringIterable* commands, PlatformInspectable** out) {
  auto* constraint = new FakeConstraint();
  StringIterator* iterator = nullptr;
  if (commands != nullptr && PlatformSucceeded(commands->First(&iterator))) {
    bool has = false;
    iterator->get_HasCurrent(&has);
    while (has) {
      PlatformString text = nullptr;
      iterator->get_Current(&text);
      constraint->keywords.push_back(TextOf(text));
      FakeDeleteString(text);
      iterator->MoveNext(&has);
    }
    iterator->Release();
  }
  // Log takes the state lock itself, so it must come before the lock below; the mutex isn't
  // recursive and the other order would deadlock.
  Log("CreateListConstraint");
  std::lock_guard<std::mutex> hold(StateOf()->lock);
  // Two references now exist: the one from new goes to the caller, and this one belongs to the
  // list that Constraints reads.
  constraint->AddRef();
  StateOf()->constraints.push_back(constraint);
  *out = constraint;
  return kPlatformOk;
}
// The arguments are ignored and nothing is logged, so a test sees this kind of constraint only
// through Constraints. The grammar file overload works the same way.
PlatformResult FakeListFactory::Create(int32_t, PlatformString, PlatformInspectable** out) {
  auto* constraint = new FakeConstraint();
  std::lock_guard<std::mutex> hold(StateOf()->lock);
  constraint->AddRef();
  StateOf()->constraints.push_back(constraint);
  *out = constraint;
  return kPlatformOk;
}
PlatformResult FakeListFactory::Create(StorageFile*, PlatformInspectable** out) {
  auto* constraint = new FakeConstraint();
  std::lock_guard<std::mutex> hold(StateOf()->lock);
  constraint->AddRef();
  StateOf()->constraints.push_back(constraint);
  *out = constraint;
  return kPlatformOk;
}

PlatformResult FakeSession::get_AutoStopSilenceTimeout(int64_t* duration) {
  // Reads and writes of both timeouts share one counter, so a read followed by a write adds two.
  ++gPlatform->timeoutCalls;
  *duration = silence;
  return kPlatformOk;
}
PlatformResult FakeSession::put_AutoStopSilenceTimeout(int64_t duration) {
  ++gPlatform->timeoutCalls;
  silence = duration;
  return kPlatformOk;
}
PlatformResult FakeTimeouts::get_InitialSilenceTimeout(int64_t* duration) {
  ++gPlatform->timeoutCalls;
  *duration = value;
  return kPlatformOk;
}
PlatformResult FakeTimeouts::put_InitialSilenceTimeout(int64_t duration) {
  ++gPlatform->timeoutCalls;
  value = duration;
  return kPlatformOk;
}

std::u16string NameOf(PlatformString name) { return TextOf(name); }

PlatformResult FakeActivate(PlatformString className, PlatformInspectable** instance) {
  *instance = nullptr;
  // The order of the checks is visible to callers: no platform, then an unknown class, then the
  // failure a test has planted in activationFailure. A planted failure therefore doesn't hide a
  // wrong class name. The out pointer is null on these paths.
  if (gPlatform == nullptr) return kPlatformUnexpected;
  if (NameOf(className) != kRecognizerClassName) return kPlatformClassNotRegistered;
  if (PlatformFailed(gPlatform->activationFailure)) return gPlatform->activationFailure;
  auto* recognizer = new FakeRecognizer();
  {
    std::lock_guard<std::mutex> hold(StateOf()->lock);
    // The list's reference keeps the recognizer valid for the Raise methods even after the code
    // under test has released its own.
    recognizer->AddRef();
    StateOf()->recognizers.push_back(recognizer);
  }
  *instance = static_cast<SpeechRecognizer*>(recognizer);
  return kPlatformOk;
}

PlatformResult FakeFactory(PlatformString className, const InterfaceId& id, void** factory) {
  *factory = nullptr;
  const std::u16string name = NameOf(className);
  PlatformUnknown* made = nullptr;
  if (name == kStorageFileClassName) {
    made = static_cast<StorageFileStatics*>(new FakeStorageStatics());
  } else if (name == kListConstraintClassName || name == kTopicConstraintClassName ||
             name == kGrammarFileConstraintClassName) {
    made = static_cast<ListConstraintFactory*>(new FakeListFactory());
  } else {
    return kPlatformClassNotRegistered;
  }
  // A successful query takes its own reference, so dropping the one from new leaves the caller as
  // sole owner. If the query fails, the same Release deletes the object and the caller gets the
  // query's error.
  const PlatformResult result = made->QueryInterface(id, factory);
  made->Release();
  return result;
}

}  // namespace

FakeSpeechPlatform::FakeSpeechPlatform() : state_(new State()) {
  gPlatform = this;
  gState = state_.get();
  static const PlatformEntries kEntries = {&FakeFactory,       &FakeActivate,       &FakeCreateStringReference,
                                           &FakeDeleteString,  &FakeDuplicateString, &FakeRawBuffer,
                                           nullptr,            nullptr};
  SetPlatformEntries(&kEntries);
  State* state = state_.get();
  state->thread = std::thread([state] {
    std::unique_lock<std::mutex> hold(state->lock);
    for (;;) {
      state->wake.wait(hold, [state] { return state->quit || !state->work.empty(); });
      // Quit is obeyed only once the queue is empty, so a closure already handed over still runs
      // during shutdown.
      if (state->work.empty() && state->quit) return;
      std::function<void()> next = std::move(state->work.front());
      state->work.pop_front();
      // The lock is released while a closure runs because completions and handlers take it again,
      // for instance through NoteOperationDone and Log.
      hold.unlock();
      next();
      hold.lock();
    }
  });
}

namespace {

// Operations never completed release what they hold.
void CancelOutstanding(FakeSpeechPlatform::State& state) {
  std::deque<std::function<void(int32_t, PlatformResult, int32_t)>> left;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    // Takes the queue in one step so that the closures can run without the lock they need. An
    // operation that a handler queues meanwhile lands in the emptied queue, not in left.
    left.swap(state.pending);
  }
  // The closure is what gives back the handler and operation references, so it has to be run and
  // not just dropped. Handlers see a cancel and may react to it.
  for (auto& complete : left) state.Run([&] { complete(kAsyncCanceled, kPlatformFail, 6); });
}

void ReleaseObjects(FakeSpeechPlatform::State& state) {
  // Takes no lock, so no closure may be running: Reset calls it after the cancelled ones, and the
  // destructor after the thread has been joined.
  for (FakeRecognizer* recognizer : state.recognizers) recognizer->Release();
  for (FakeConstraint* constraint : state.constraints) constraint->Release();
  state.recognizers.clear();
  state.constraints.clear();
}

}  // namespace

// Run reads this on its calling thread without a lock, so change it from the thread that drives
// the fake. Reset leaves it as set.
void FakeSpeechPlatform::SetCompletionsOnCaller(bool onCaller) { state_->inlineRuns = onCaller; }

void FakeSpeechPlatform::Reset() {
  // Cancelling comes first and outside the lock, since the closures take it and may still use the
  // objects released next. What their handlers log is wiped by the clear below.
  CancelOutstanding(*state_);
  ReleaseObjects(*state_);
  std::lock_guard<std::mutex> hold(state_->lock);
  state_->calls.clear();
  state_->outstanding.clear();
  state_->overlap = false;
  activationFailure = kPlatformOk;
  timeoutCalls = 0;
}

FakeSpeechPlatform::~FakeSpeechPlatform() {
  // The order matters here. Cancelling may need the platform thread, so it precedes quit; objects
  // are released after the join, when no closure can use them; the globals are cleared last, so
  // calls logged during the teardown still find the state.
  CancelOutstanding(*state_);
  {
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->quit = true;
  }
  state_->wake.notify_all();
  state_->thread.join();
  ReleaseObjects(*state_);
  SetPlatformEntries(nullptr);
  gPlatform = nullptr;
  gState = nullptr;
}

std::vector<std::string> FakeSpeechPlatform::Calls() {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->calls;
}
void FakeSpeechPlatform::ClearCalls() {
  std::lock_guard<std::mutex> hold(state_->lock);
  state_->calls.clear();
}
// Counts operations whose completion handler has been set; one that was merely started is
// outstanding but not yet in this queue.
size_t FakeSpeechPlatform::PendingOperations() {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->pending.size();
}
// Finishes the oldest waiting operation, or does nothing when the queue is empty. The closure
// leaves the queue before it runs, so an operation queued by its handler waits for a later call.
void FakeSpeechPlatform::CompleteNext(int32_t asyncStatus, PlatformResult actionResult, int32_t compileStatus) {
  std::function<void(int32_t, PlatformResult, int32_t)> complete;
  {
    std::lock_guard<std::mutex> hold(state_->lock);
    if (state_->pending.empty()) return;
    complete = std::move(state_->pending.front());
    state_->pending.pop_front();
  }
  state_->Run([&] { complete(asyncStatus, actionResult, compileStatus); });
}

// Picks the newest recognizer that has a completion handler: if two were made and both have one,
// the second gets the event. With no handler anywhere it returns without using the platform
// thread.
void FakeSpeechPlatform::RaiseSessionCompleted(int32_t status) {
  FakeRecognizer* recognizer = nullptr;
  {
    std::lock_guard<std::mutex> hold(state_->lock);
    for (auto it = state_->recognizers.rbegin(); it != state_->recognizers.rend() && recognizer == nullptr; ++it) {
      FakeRecognizer* candidate = *it;
      std::lock_guard<std::mutex> handlers(candidate->session->lock);
      if (candidate->session->completed != nullptr) recognizer = candidate;
    }
    if (recognizer == nullptr) return;
  }
  state_->Run([&] {
    auto* arguments = new FakeArguments();
    arguments->status = status;
    SessionCompletedHandler* handler = nullptr;
    {
      std::lock_guard<std::mutex> hold(recognizer->session->lock);
      // Read again because the handler may have been removed since the recognizer was chosen. The
      // extra reference keeps it alive through Invoke, which runs without the session lock so that
      // the handler can remove itself without deadlock.
      handler = recognizer->session->completed;
      if (handler != nullptr) handler->AddRef();
    }
    if (handler != nullptr) {
      handler->Invoke(recognizer->session, arguments);
      handler->Release();
    }
    arguments->Release();
  });
}

// Takes the same route as RaiseSessionCompleted but looks for a result handler, so a recognizer
// with only a completion handler is passed over.
void FakeSpeechPlatform::RaiseResult(const FakePhrase& phrase) {
  FakeRecognizer* recognizer = nullptr;
  {
    std::lock_guard<std::mutex> hold(state_->lock);
    for (auto it = state_->recognizers.rbegin(); it != state_->recognizers.rend() && recognizer == nullptr; ++it) {
      FakeRecognizer* candidate = *it;
      std::lock_guard<std::mutex> handlers(candidate->session->lock);
      if (candidate->session->result != nullptr) recognizer = candidate;
    }
    if (recognizer == nullptr) return;
  }
  state_->Run([&] {
    auto* arguments = new FakeArguments();
    // The phrase's constraint is still a bare pointer at this point; a reference is taken when
    // get_Result builds a FakeResult from it.
    arguments->phrase = phrase;
    ResultGeneratedHandler* handler = nullptr;
    {
      std::lock_guard<std::mutex> hold(recognizer->session->lock);
      handler = recognizer->session->result;
      if (handler != nullptr) handler->AddRef();
    }
    if (handler != nullptr) {
      handler->Invoke(recognizer->session, arguments);
      handler->Release();
    }
    arguments->Release();
  });
}

void FakeSpeechPlatform::RaiseHypothesis(const std::u16string& text) {
  FakeRecognizer* recognizer = nullptr;
  {
    std::lock_guard<std::mutex> hold(state_->lock);
    for (auto it = state_->recognizers.rbegin(); it != state_->recognizers.rend() && recognizer == nullptr; ++it) {
      FakeRecognizer* candidate = *it;
      // The hypothesis handler belongs to the recognizer but is guarded by its session's lock, the
      // same one add_HypothesisGenerated takes.
      std::lock_guard<std::mutex> handlers(candidate->session->lock);
      if (candidate->hypothesis != nullptr) recognizer = candidate;
    }
    if (recognizer == nullptr) return;
  }
  state_->Run([&] {
    auto* arguments = new FakeArguments();
    arguments->phrase.text = text;
    HypothesisGeneratedHandler* handler = nullptr;
    {
      std::lock_guard<std::mutex> hold(recognizer->session->lock);
      handler = recognizer->hypothesis;
      if (handler != nullptr) handler->AddRef();
    }
    if (handler != nullptr) {
      handler->Invoke(static_cast<SpeechRecognizer*>(recognizer), arguments);
      handler->Release();
    }
    arguments->Release();
  });
}

// Returns borrowed pointers in creation order, without added references. They last until Reset or
// the destructor releases the list's own, unless the caller takes a reference.
std::vector<SpeechConstraint*> FakeSpeechPlatform::Constraints() {
  std::lock_guard<std::mutex> hold(state_->lock);
  return std::vector<SpeechConstraint*>(state_->constraints.begin(), state_->constraints.end());
}
// The counter is global and Reset leaves it alone, so compare it with an earlier reading if other
// strings may still be alive.
int FakeSpeechPlatform::LiveStrings() { return gLiveStrings.load(); }
bool FakeSpeechPlatform::OverlapSeen() {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->overlap;
}

FakeSpeechPlatform* GetFakeSpeechPlatform() { return gPlatform; }
