/*
 * Wraps the platform's COM and string calls for the speech code: answering interface queries,
 * comparing objects, passing strings and turning an asynchronous file operation into a blocking
 * call. For the last, WaitForAsyncOperation attaches an AsyncWaiter, sleeps until its Invoke
 * signals or the wait bound runs out, and then takes over the file. The waiter is reference
 * counted because the operation and the waiting thread can let go of it in either order.
 */
#include "scripting/speech/platform_access.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "foundation/reporting/report.h"

const char16_t kRecognizerClassName[] = u"Windows.Media.SpeechRecognition.SpeechRecognizer";
const char16_t kListConstraintClassName[] = u"Windows.Media.SpeechRecognition.SpeechRecognitionListConstraint";
const char16_t kGrammarFileConstraintClassName[] =
    u"Windows.Media.SpeechRecognition.SpeechRecognitionGrammarFileConstraint";
const char16_t kTopicConstraintClassName[] = u"Windows.Media.SpeechRecognition.SpeechRecognitionTopicConstraint";
const char16_t kStorageFileClassName[] = u"Windows.Storage.StorageFile";
const char kSpeechNotSupportedMessage[] = "Speech recognition is not supported on this machine.";

namespace {

// Counts UTF-16 units up to the first zero; null counts as empty.
uint32_t LengthOf(const char16_t* text) {
  uint32_t length = 0;
  while (text != nullptr && text[length] != 0) ++length;
  return length;
}

// The completion handler of one file operation: a one-shot event the waiting thread blocks on.
class AsyncWaiter final : public StorageFileCompletedHandler {
 public:
  explicit AsyncWaiter(MemoryTag tag) : count_(tag) {}

  PlatformResult QueryInterface(const InterfaceId& id, void** out) override {
    return AnswerQuery(id, out, this, nullptr, {{&StorageFileCompletedHandler::kId, this}});
  }
  uint32_t AddRef() override { return count_.Add(); }
  uint32_t Release() override { return count_.DropAndDelete(this); }
  PlatformResult Invoke(StorageFileOperation* operation, int32_t status) override {
    PlatformResult outcome = kPlatformOk;
    StorageFile* file = nullptr;
    // Results can be fetched only from a completed operation. For any other status the reason is
    // read through the general asynchronous interface, and a failure on the way there becomes the
    // outcome itself.
    if (status == kAsyncCompleted) {
      outcome = operation->GetResults(&file);
    } else {
      InterfaceRef<AsyncInfo> info;
      outcome = info.As(operation);
      PlatformResult code = kPlatformOk;
      if (PlatformSucceeded(outcome)) outcome = info->get_ErrorCode(&code);
      if (PlatformSucceeded(outcome)) outcome = code;
    }
    {
      // All three change under one lock, so a thread that sees the signal also sees the matching
      // outcome and file.
      std::lock_guard<std::mutex> hold(lock_);
      outcome_ = outcome;
      file_ = file;
      signalled_ = true;
    }
    // Notified after the lock is released, so the woken thread does not block on it straight away.
    signal_.notify_all();
    return kPlatformOk;
  }
  // False when the time ran out.
  bool Wait(double seconds) {
    std::unique_lock<std::mutex> hold(lock_);
    // The predicate covers both a spurious wake-up and a completion that arrived before the wait
    // began.
    return signal_.wait_for(hold, std::chrono::duration<double>(seconds), [this] { return signalled_; });
  }
  PlatformResult WaitOutcome() {
    std::lock_guard<std::mutex> hold(lock_);
    return outcome_;
  }
  // Hands the file's reference to the caller, who must release it; a second call gives null.
  StorageFile* TakeFile() {
    std::lock_guard<std::mutex> hold(lock_);
    StorageFile* file = file_;
    file_ = nullptr;
    return file;
  }

 private:
  SpeechObjectCount count_;
  std::mutex lock_;
  std::condition_variable signal_;
  bool signalled_ = false;
  PlatformResult outcome_ = kPlatformOk;
  StorageFile* file_ = nullptr;
};

struct ErrorText {
  PlatformResult code;
  const char* text;
};
constexpr ErrorText kErrorTexts[] = {
    {kPlatformOk, "the operation succeeded"},
    {kPlatformNotImplemented, "not implemented"},
    {kPlatformNoInterface, "no such interface supported"},
    {kPlatformPointer, "invalid pointer"},
    {kPlatformFail, "unspecified failure"},
    {kPlatformBounds, "the index is out of bounds"},
    {kPlatformUnexpected, "catastrophic failure"},
    {kPlatformAccessDenied, "access is denied"},
    {kPlatformOutOfMemory, "not enough memory resources are available"},
    {kPlatformInvalidArgument, "the parameter is incorrect"},
    {kPlatformFileNotFound, "the system cannot find the file specified"},
    {kPlatformTimeout, "this operation returned because the timeout period expired"},
    {kPlatformClassNotRegistered, "class not registered"},
};

// Longest wait in seconds. Setting zero or a negative number restores the default, so it stays
// positive.
double gWaitBound = kPlatformWaitSeconds;

}  // namespace

double GetPlatformWaitBound() { return gWaitBound; }
// Tests replace the wait bound here; `game` waits at most the default.
void SetPlatformWaitBound(double seconds) { gWaitBound = seconds > 0 ? seconds : kPlatformWaitSeconds; }

void WinRtStringRef::Create(const char16_t* text) { Create(text, LengthOf(text)); }

// The handle refers to the caller's characters and to the header in this object without copying,
// so both must stay in place while it is used. The text must have a zero at text[length]. The
// handle is cleared first, so a failed call leaves null, which the platform reads as an empty
// string.
void WinRtStringRef::Create(const char16_t* text, uint32_t length) {
  handle = nullptr;
  WinRtCreateStringReference(text, length, &header, &handle);
}

PlatformResult AnswerQuery(const InterfaceId& id, void** out, PlatformUnknown* identity, void* inspectable,
                           std::initializer_list<AnsweredInterface> interfaces) {
  if (out == nullptr) return kPlatformPointer;
  *out = nullptr;
  // The agile interface has no methods of its own, so the identity pointer can answer for it.
  // Answering it tells the platform that the object may be called from any thread without
  // marshalling.
  if (id == kUnknownInterfaceId || id == kAgileObjectInterfaceId) {
    *out = identity;
  } else if (inspectable != nullptr && id == kInspectableInterfaceId) {
    *out = inspectable;
  } else {
    for (const AnsweredInterface& entry : interfaces) {
      if (*entry.id == id) {
        *out = entry.pointer;
        break;
      }
    }
  }
  if (*out == nullptr) return kPlatformNoInterface;
  // All interfaces of the object share one count, so a reference taken through the identity covers
  // whichever pointer was returned.
  identity->AddRef();
  return kPlatformOk;
}

// The array comes from the platform's allocator because the caller frees it. On failure the count
// stays 0.
PlatformResult AnswerIids(uint32_t* count, InterfaceId** ids, std::initializer_list<const InterfaceId*> list) {
  *count = 0;
  *ids = static_cast<InterfaceId*>(PlatformAllocate(sizeof(InterfaceId) * list.size()));
  if (*ids == nullptr) return kPlatformOutOfMemory;
  // The count doubles as the write index: two ids go to slots 0 and 1 and leave it at 2.
  for (const InterfaceId* id : list) (*ids)[(*count)++] = *id;
  return kPlatformOk;
}

// One object may show a different pointer for each interface; COM guarantees a stable pointer only
// for the unknown interface, so those are compared. Null equals only null, and a failed query
// counts as different.
bool SameComObject(PlatformUnknown* a, PlatformUnknown* b) {
  if (a == nullptr || b == nullptr) return a == b;
  PlatformUnknown* identityA = nullptr;
  PlatformUnknown* identityB = nullptr;
  const bool queried = PlatformSucceeded(a->QueryInterface(kUnknownInterfaceId, reinterpret_cast<void**>(&identityA))) &&
                       PlatformSucceeded(b->QueryInterface(kUnknownInterfaceId, reinterpret_cast<void**>(&identityB)));
  const bool same = queried && identityA == identityB;
  // If the first query failed the second was not made, so either pointer may still be null.
  if (identityA != nullptr) identityA->Release();
  if (identityB != nullptr) identityB->Release();
  return same;
}

// Blocks the calling thread for up to the wait bound. The file is null on every failure; on
// success the caller owns the reference.
PlatformResult WaitForAsyncOperation(MemoryTag tag, StorageFileOperation* operation, StorageFile** file) {
  *file = nullptr;
  if (operation == nullptr) return kPlatformPointer;
  auto* waiter = NewTagged<AsyncWaiter>(tag, tag);
  if (waiter == nullptr) return kPlatformOutOfMemory;
  const PlatformResult attached = operation->put_Completed(waiter);
  if (PlatformFailed(attached)) {
    waiter->Release();
    return attached;
  }
  if (!waiter->Wait(gWaitBound)) {
    // The operation keeps its reference to the waiter: a late completion lands there harmlessly.
    ENGINE_ERROR("The platform did not complete an operation within %.1f seconds; it is given up", gWaitBound);
    waiter->Release();
    return kPlatformTimeout;
  }
  const PlatformResult outcome = waiter->WaitOutcome();
  // Taken before the release below, which may delete the waiter.
  StorageFile* result = waiter->TakeFile();
  waiter->Release();
  if (PlatformFailed(outcome)) {
    if (result != nullptr) result->Release();
    return outcome;
  }
  *file = result;
  return kPlatformOk;
}

// Gives a fixed text that the caller must not free; a code missing from the table gives the
// general one.
const char* FormatErrorCodeText(PlatformResult code) {
  for (const ErrorText& entry : kErrorTexts) {
    if (entry.code == code) return entry.text;
  }
  return "unknown error";
}

// The characters belong to the string and last only as long as it does. The length may be null
// when the caller does not need it.
const char16_t* PlatformStringText(PlatformString string, uint32_t* length) {
  uint32_t ignored = 0;
  return WinRtGetStringRawBuffer(string, length != nullptr ? length : &ignored);
}
