/*
 * Calls the methods a script download handler defines on its managed object and turns each result
 * into a ScriptCallOutcome. Create takes a handle on the object and looks the four methods up
 * once. Each later call checks its method reference, builds a ManagedMethodCall on the object
 * behind the handle and passes it to Run. A method the object lacks gives kAbsent, and an
 * exception is logged and becomes kRaised. A second, pinned handle holds the preallocated array,
 * because the native handler writes to it by address. The cached byte class serves NewByteArray.
 */
#include "network/web/web_request_managed_receiver.h"

#include <cstring>
#include <new>

#include "foundation/reporting/report.h"
#include "objects/interfaces/managed_method_call.h"
#include "scripting/classes/script_class_caches.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/script_runtime_startup.h"

namespace {

// Null before the first build, after a free and after a failed lookup; GetWebRequestByteClass
// looks it up again in each of these cases once the runtime runs.
ManagedClass* gByteClass = nullptr;
bool gCacheRegistered = false;

void BuildWebRequestClasses() {
  gByteClass = gScriptRuntimeApi.RuntimeClassFromName(gScriptRuntimeApi.RuntimeGetCoreImage(), "System", "Byte");
  if (gByteClass == nullptr) ENGINE_ERROR("The web-request class cache found no System.Byte");
}

void FreeWebRequestClasses() { gByteClass = nullptr; }


// The exception ends here: it is logged, and the native caller sees only kRaised.
ScriptCallOutcome Run(const ManagedMethodCall& call, ManagedObject** result) {
  ManagedObject* exception = nullptr;
  *result = call.Invoke(&exception, 0);
  if (exception != nullptr) {
    GetScriptRuntimeInterface().LogScriptException(exception);
    return ScriptCallOutcome::kRaised;
  }
  return ScriptCallOutcome::kReturned;
}

}  // namespace

ManagedClass* GetWebRequestByteClass() {
  if (gByteClass == nullptr && IsScriptRuntimeStarted()) BuildWebRequestClasses();
  return gByteClass;
}

void RegisterWebRequestScriptClassCache() {
  // A second call must not add the same pair of functions to the cache list again.
  if (gCacheRegistered) return;
  RegisterScriptClassCache(&BuildWebRequestClasses, &FreeWebRequestClasses);
  gCacheRegistered = true;
}

ManagedDownloadReceiver* ManagedDownloadReceiver::Create(ManagedObject* object) {
  if (object == nullptr) {
    ENGINE_WARNING("A script download handler needs an object to deliver to");
    return nullptr;
  }
  // The tag must match the one Destroy frees with, since the object is built by placement new in
  // tagged memory.
  void* memory = AllocateAligned(sizeof(ManagedDownloadReceiver), kMemoryTagWebRequest, 16, __FILE__, __LINE__);
  if (memory == nullptr) return nullptr;
  ManagedDownloadReceiver* receiver = new (memory) ManagedDownloadReceiver();
  ScriptRuntimeInterface& runtime = GetScriptRuntimeInterface();
  receiver->objectHandle_ = runtime.CreateScriptObjectHandle(object);
  // The references are kept for the receiver's lifetime; an empty one makes its method answer
  // kAbsent without entering the runtime.
  receiver->receiveData_ = runtime.FindManagedMethodOfObject(object, "ReceiveData");
  receiver->receiveContentLength_ = runtime.FindManagedMethodOfObject(object, "ReceiveContentLength");
  receiver->completeContent_ = runtime.FindManagedMethodOfObject(object, "CompleteContent");
  receiver->getProgress_ = runtime.FindManagedMethodOfObject(object, "GetProgress");
  return receiver;
}

void ManagedDownloadReceiver::Destroy(ManagedDownloadReceiver* receiver) {
  if (receiver == nullptr) return;
  // Placement new has no matching delete, so the destructor runs by hand before the memory goes
  // back.
  receiver->~ManagedDownloadReceiver();
  FreeTagged(receiver, kMemoryTagWebRequest);
}

ManagedDownloadReceiver::~ManagedDownloadReceiver() {
  ScriptRuntimeInterface& runtime = GetScriptRuntimeInterface();
  // A handle of 0 means none was taken; the array's is 0 unless a preallocated array is set.
  if (arrayHandle_ != 0) runtime.ReleaseScriptObjectHandle(arrayHandle_);
  if (objectHandle_ != 0) runtime.ReleaseScriptObjectHandle(objectHandle_);
}

// Resolved from the handle for every call, so the receiver stores no raw pointer to the object.
ManagedObject* ManagedDownloadReceiver::Object() const {
  return GetScriptRuntimeInterface().GetScriptObjectFromHandle(objectHandle_);
}

void ManagedDownloadReceiver::SetPreallocatedArray(ScriptDownloadHandler* handler, ManagedObject* array) {
  ScriptRuntimeInterface& runtime = GetScriptRuntimeInterface();
  if (arrayHandle_ != 0) runtime.ReleaseScriptObjectHandle(arrayHandle_);
  arrayHandle_ = 0;
  uintptr_t length = GetManagedArrayLength(array);
  // An empty array has no room for a byte, so it counts as none and the handler's buffer is
  // cleared.
  if (array == nullptr || length == 0) {
    handler->SetPreallocatedBuffer(nullptr, nullptr, 0);
    return;
  }
  // Pinned before the element address is taken, since the collector could otherwise move the array
  // away from the address the handler keeps.
  arrayHandle_ = runtime.CreatePinnedScriptObjectHandle(array);
  // The handler counts in 32 bits: of an array of 5,000,000,000 bytes it uses the first
  // 4,294,967,295.
  handler->SetPreallocatedBuffer(array, reinterpret_cast<uint8_t*>(ManagedArrayElementAddress(array, 0, 1)),
                                 static_cast<uint32_t>(length > UINT32_MAX ? UINT32_MAX : length));
}

// On a null return the caller's bytes pointer is left as it was.
void* ManagedDownloadReceiver::NewByteArray(uint32_t length, uint8_t** bytes) {
  ManagedClass* byteClass = GetWebRequestByteClass();
  if (byteClass == nullptr) return nullptr;
  ManagedObject* array = NewManagedArray(byteClass, 1, length);
  if (array == nullptr) return nullptr;
  *bytes = reinterpret_cast<uint8_t*>(ManagedArrayElementAddress(array, 0, 1));
  return array;
}

ScriptCallOutcome ManagedDownloadReceiver::ReceiveData(void* array, int32_t count, bool* keepGoing) {
  // Without the method keepGoing is not written, so the caller must look at the outcome first.
  if (receiveData_.IsEmpty()) return ScriptCallOutcome::kAbsent;
  ManagedMethodCall call;
  call.ConstructForObject(Object(), receiveData_.method, receiveData_.IsInstance());
  call.AddManagedObject(static_cast<ManagedObject*>(array));
  call.AddInt(count);
  ManagedObject* result = nullptr;
  // The bool comes back boxed, its value kManagedBoxedValueOffset bytes into the object. A null
  // result counts as false, which asks the download to stop.
  ScriptCallOutcome outcome = Run(call, &result);
  *keepGoing = result != nullptr && reinterpret_cast<const uint8_t*>(result)[kManagedBoxedValueOffset] != 0;
  return outcome;
}

ScriptCallOutcome ManagedDownloadReceiver::ReceiveContentLength(uint64_t length) {
  if (receiveContentLength_.IsEmpty()) return ScriptCallOutcome::kAbsent;
  ManagedMethodCall call;
  call.ConstructForObject(Object(), receiveContentLength_.method, receiveContentLength_.IsInstance());
  call.AddInlineValue64(length);
  ManagedObject* result = nullptr;
  return Run(call, &result);
}

ScriptCallOutcome ManagedDownloadReceiver::CompleteContent() {
  if (completeContent_.IsEmpty()) return ScriptCallOutcome::kAbsent;
  // Records that this call did the attaching, so that a thread attached beforehand stays attached
  // afterwards.
  bool attached = false;
  if (!IsCurrentThreadAttachedToScriptRuntime()) {
    // With no thread slot the script method is not run at all, yet the outcome is kRaised, as for
    // an exception.
    if (AttachForeignThread(gScriptRuntimeApi.RuntimeDomainGetRoot()) == 0) {
      ENGINE_ERROR("A script download's completion found no thread slot in the script runtime");
      return ScriptCallOutcome::kRaised;
    }
    attached = true;
  }
  ManagedMethodCall call;
  call.ConstructForObject(Object(), completeContent_.method, completeContent_.IsInstance());
  ManagedObject* result = nullptr;
  ScriptCallOutcome outcome = Run(call, &result);
  // Only after Run, which needs the attached thread both for the call and for logging its
  // exception.
  if (attached) DetachForeignThread();
  return outcome;
}

ScriptCallOutcome ManagedDownloadReceiver::GetProgress(float* progress) {
  if (getProgress_.IsEmpty()) return ScriptCallOutcome::kAbsent;
  ManagedMethodCall call;
  call.ConstructForObject(Object(), getProgress_.method, getProgress_.IsInstance());
  ManagedObject* result = nullptr;
  ScriptCallOutcome outcome = Run(call, &result);
  // The caller's progress value changes only on a normal return with a result; otherwise what it
  // held before stays.
  if (outcome == ScriptCallOutcome::kReturned && result != nullptr) {
    std::memcpy(progress, reinterpret_cast<const char*>(result) + kManagedBoxedValueOffset, sizeof(float));
  }
  return outcome;
}
