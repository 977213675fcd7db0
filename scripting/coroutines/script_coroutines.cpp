/*
 * Runs managed enumerators as coroutines: each is stepped once, and the object it yields decides
 * what resumes it. CreateCoroutine makes a counted record, appends it to its component's list and
 * takes the first step at once; StepCoroutine advances the enumerator and hands the yielded object
 * to DispatchYield, which sets up the next wait. A wait is a timed call, an operation's completion
 * callback, a link to another coroutine or a registered web request, and the first three hold one
 * reference to the record. Stopping cancels timed calls and detaches records from their owner, and
 * the last ReleaseCoroutine takes a record apart. Memory goes only when neither a count nor a
 * managed coroutine object holds the record; records let go off the main thread wait in a locked
 * queue until the next start or stop.
 */
#include "scripting/coroutines/script_coroutines.h"

#include <cstring>
#include <new>
#include <vector>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/system/platform_services.h"
#include "foundation/threads/background_operation_queue.h"
#include "foundation/threads/mutex.h"
#include "objects/core/object_bound_callback.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/managed_method_call.h"
#include "objects/updates/timed_call_scheduler.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/components/script_component.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/manager/script_manager.h"
#include "scripting/script_runtime_api.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// Element-type codes of the runtime's type kinds.
constexpr int32_t kTypeCodeBoolean = 2;
// InvokeWithOptionalArgument tests Boolean to Double as the closed range 2 to 13, so the order of
// these codes matters. ConvertBoxedNumber converts only among 8, 12 and 13; other codes in the
// range must match exactly.
constexpr int32_t kTypeCodeInt32 = 8;
constexpr int32_t kTypeCodeSingle = 12;
constexpr int32_t kTypeCodeDouble = 13;
constexpr int32_t kTypeCodeString = 14;
constexpr int32_t kTypeCodeValueType = 17;
constexpr int32_t kTypeCodeClass = 18;
constexpr int32_t kTypeCodeObject = 28;

// When set, this class takes the place of the common table's web request class in DispatchYield.
ManagedClass* gWebRequestClass = nullptr;
WebRequestWaitRegistration gWebRequestRegistration = nullptr;

// Records whose managed object went away off the main thread.
Mutex& QueueLock() {
  static Mutex lock;
  return lock;
}
// Read or change the queue only while QueueLock is held.
std::vector<ScriptCoroutine*>& ReleaseQueue() {
  static std::vector<ScriptCoroutine*> queue;
  return queue;
}

// Null until the script manager exists, so callers test the result before they read a class from
// it.
const CoreScriptClasses* CoreClasses() {
  ScriptManager* manager = GetScriptManager();
  return manager != nullptr ? &manager->coreScriptClasses : nullptr;
}

// Gives 0 for a stopped record, whose owner Detach has cleared.
GlobalObjectId OwnerId(const ScriptCoroutine* record) {
  return record->owner != nullptr ? record->owner->GetObjectId() : 0;
}

// The cast is valid only while listNode is the record's first member.
ScriptCoroutine* RecordOf(CoroutineListNode* node) { return reinterpret_cast<ScriptCoroutine*>(node); }

// A class missing from a lookup table arrives here as null and simply matches nothing, so
// DispatchYield can test its classes without checking each one first.
bool IsOfClass(ManagedObject* object, ManagedClass* klass) {
  if (object == nullptr || klass == nullptr) return false;
  ManagedClass* own = gScriptRuntimeApi.RuntimeObjectGetClass(object);
  return own == klass || IsClassSubclassOfNoInterfaces(own, klass);
}

// The address of a pointer-size field of the object, found by name; null without it.
void* FieldAddress(ManagedObject* object, const char* name) {
  // The object must not be null: its class is read before anything is checked. The offset counts
  // from the start of the object, header included.
  ManagedField* field = gScriptRuntimeApi.RuntimeClassGetFieldByName(gScriptRuntimeApi.RuntimeObjectGetClass(object), name);
  if (field == nullptr) return nullptr;
  return reinterpret_cast<char*>(object) + gScriptRuntimeApi.RuntimeFieldGetOffset(field);
}

// A missing field reads as zero or null. A wait object without its seconds field thus gives a
// delay of 0. T must be the field's exact size and plain enough to copy bytewise.
template <typename T>
T ReadField(ManagedObject* object, const char* name) {
  T value{};
  if (void* address = FieldAddress(object, name)) std::memcpy(&value, address, sizeof value);
  return value;
}

const char* MethodName(const ManagedMethodRef& method) {
  return method.IsEmpty() ? nullptr : gScriptRuntimeApi.RuntimeMethodGetName(method.method);
}

// Undoes the placement new of CreateCoroutine by hand, so the memory tag here must stay the one
// used there.
void DeleteRecord(ScriptCoroutine* record) {
  record->~ScriptCoroutine();
  ENGINE_FREE(record, kMemoryTagDefault);
}

// A pending wait: a timed call keyed by the record, holding one reference.
void ScheduleResume(ScriptCoroutine* record, float delay, uint32_t flags) {
  // The hold is taken before scheduling, so that the release callback given to the scheduler has a
  // reference of its own to drop. If no call was made, the line below gives the hold back.
  ++record->refCount;
  if (ScheduleTimedCall(&ResumeCoroutine, OwnerId(record), delay, record, 0.0f, &ReleaseCoroutine, flags) == nullptr) {
    ReleaseCoroutine(record);  // reported by the scheduler; the coroutine stays suspended
  }
}

void ResumeFromOperation(void* target, void* record) { ResumeCoroutine(static_cast<Object*>(target), record); }

// An operation has a single completion callback, so only one coroutine can wait for it. A finished
// operation, or one already waited for, makes the coroutine go on by a timed call instead.
void WaitForOperation(ScriptCoroutine* record, BackgroundOperation* operation) {
  if (operation->IsDone()) {
    ScheduleResume(record, 0.0f, kCoroutineNextFrameFlags);
    return;
  }
  if (!operation->completionCallback.IsEmpty()) {
    ReportFormatted(kReportError, __FILE__, __LINE__, OwnerId(record),
                    "A coroutine cannot wait for an operation that another one already waits for");
    ScheduleResume(record, 0.0f, kCoroutineNextFrameFlags);
    return;
  }
  // Two holds with different ends: the callback holds the record, and the record holds the
  // operation. The second lasts until a later operation replaces it or the record's last release,
  // even after the operation completes.
  ++record->refCount;
  SetObjectBoundCallback(operation->completionCallback, &ResumeFromOperation, record->owner, record, &ReleaseCoroutine);
  if (record->awaitedOperation != nullptr) record->awaitedOperation->Release();
  record->awaitedOperation = operation;
  operation->AddReference();
}

// Makes record wait for awaited; the awaited one holds a reference to its waiter.
void LinkWaiter(ScriptCoroutine* record, ScriptCoroutine* awaited) {
  // This hold is dropped in one of three places: when the awaited coroutine ends in StepCoroutine,
  // when the waiter is stopped in Detach, or when the awaited record is taken apart in
  // ReleaseCoroutine. Each clears both links first, so it is dropped once.
  ++record->refCount;
  awaited->waiter = record;
  record->awaited = awaited;
}

// Chooses the wait for one yielded object; the first matching class wins. Null and objects of no
// known class both mean the next frame. A branch that sets up no wait leaves the record without a
// new hold, so it may be freed once its caller releases it.
void DispatchYield(ScriptCoroutine* record, ManagedObject* yielded) {
  if (yielded == nullptr) {
    ScheduleResume(record, 0.0f, kCoroutineNextFrameFlags);
    return;
  }
  const CommonManagedTypes& common = GetCommonManagedTypes();
  const CoreScriptClasses* core = CoreClasses();
  ManagedClass* klass = gScriptRuntimeApi.RuntimeObjectGetClass(yielded);
  if (IsOfClass(yielded, common.pauseForSecondsClass)) {
    ScheduleResume(record, ReadField<float>(yielded, kWaitSecondsFieldName), kCoroutineNextFrameFlags);
  } else if (IsOfClass(yielded, common.waitForFixedStepClass)) {
    ScheduleResume(record, 0.0f, kCoroutineFixedStepFlags);
  } else if (IsOfClass(yielded, common.waitForEndOfFrameClass)) {
    ScheduleResume(record, kCoroutineEndOfFrameDelay, kCoroutineEndOfFrameFlags);
  } else if (core != nullptr && core->enumeratorClass != nullptr && IsClassSubclassOf(klass, core->enumeratorClass)) {
    // A yielded enumerator becomes a coroutine of the same owner and takes its first step inside
    // this call. If it ends in that step, nested stays null and the outer one goes on next frame;
    // otherwise the outer one is linked as its waiter.
    ScriptCoroutine* nested = nullptr;
    if (!CreateCoroutine(record->owner, yielded, ManagedMethodRef{}, &nested)) return;  // stays suspended
    // The nested one's first step may have stopped this one.
    if (record->owner == nullptr) return;
    if (nested != nullptr) {
      LinkWaiter(record, nested);
    } else {
      ScheduleResume(record, 0.0f, kCoroutineNextFrameFlags);
    }
  } else if (IsOfClass(yielded, common.coroutineClass)) {
    // The record can outlive its run because the managed object keeps its memory. A finished one
    // is not waited for: this coroutine steps again at once, within the same call. An unfinished
    // one takes one waiter only.
    ScriptCoroutine* awaited = GetCoroutineOfManagedObject(yielded);
    if (awaited == nullptr) {
      ScheduleResume(record, 0.0f, kCoroutineNextFrameFlags);
    } else if (awaited->finished != 0) {
      bool threw = false;
      StepCoroutine(record, &threw);
    } else if (awaited->waiter != nullptr) {
      ReportFormatted(kReportLog, __FILE__, __LINE__, OwnerId(record),
                      "A coroutine is already waited for by another one; this one does not go on");
    } else {
      LinkWaiter(record, awaited);
    }
  } else if (ManagedClass* webClass = gWebRequestClass != nullptr ? gWebRequestClass : common.webRequestOperationClass;
             webClass != nullptr && IsOfClass(yielded, webClass)) {
    // No reference is taken on this path. A registration that accepts the wait and keeps the
    // record pointer has to take its own hold, for instance one that ReleaseCoroutine later drops.
    if (gWebRequestRegistration == nullptr || !gWebRequestRegistration(yielded, record->owner, record)) {
      ReportFormatted(kReportWarning, __FILE__, __LINE__, OwnerId(record),
                      "A coroutine cannot wait for a web request here; it goes on next frame");
      ScheduleResume(record, 0.0f, kCoroutineNextFrameFlags);
    }
  } else if (IsOfClass(yielded, common.asyncOperationClass) &&
             ReadField<BackgroundOperation*>(yielded, kAsyncOperationFieldName) != nullptr) {
    // A null operation pointer fails the condition above and falls through to the next-frame case,
    // so the pointer passed here is never null.
    WaitForOperation(record, ReadField<BackgroundOperation*>(yielded, kAsyncOperationFieldName));
  } else {
    ScheduleResume(record, 0.0f, kCoroutineNextFrameFlags);
  }
}

// The four stop operations: the filter names which records stop (null: all).
using StopFilter = bool (*)(const ScriptCoroutine* record, const void* data);

// Carries the filter and its data through the single pointer that Cancel passes on. It sits on the
// stack of Stop, so it must not be used after Cancel returns.
struct CancelFilter {
  StopFilter filter;
  const void* data;
};

bool CancelAccepts(void* record, void* filterData) {
  auto* cancel = static_cast<CancelFilter*>(filterData);
  return cancel->filter(static_cast<ScriptCoroutine*>(record), cancel->data);
}

void Detach(ScriptCoroutine* record) {
  // Clearing the owner marks the record as stopped: a step in progress sees it and sets up no
  // further wait, and a late resume does nothing. A coroutine this one waited for is not stopped;
  // it only loses its waiter.
  record->listNode.Unlink();
  record->owner = nullptr;
  if (ScriptCoroutine* awaited = record->awaited) {
    awaited->waiter = nullptr;
    record->awaited = nullptr;
    ReleaseCoroutine(record);  // the awaited one's hold
  } else if (BackgroundOperation* operation = record->awaitedOperation) {
    // The callback may by now be cleared or belong to another record, so the hold is dropped only
    // if it still names this one. The operation itself is released in ReleaseCoroutine. Either
    // release here may free the record, so nothing touches it afterwards.
    if (operation->completionCallback.userData == record) {
      operation->completionCallback.Clear();
      ReleaseCoroutine(record);  // the completion's hold
    }
  }
}

void Stop(ScriptComponent* component, StopFilter filter, const void* data) {
  if (component == nullptr) return;
  ReleaseQueuedCoroutineRecords();
  // Timed calls are cancelled before the list is walked. If that drops a record's last hold,
  // ReleaseCoroutine has already unlinked it, and the walk meets only records kept by something
  // else, such as a running step or an awaited coroutine.
  if (TimedCallScheduler* scheduler = GetTimedCallScheduler()) {
    CancelFilter cancel{filter, data};
    scheduler->Cancel(component->GetObjectId(), &ResumeCoroutine, filter != nullptr ? &CancelAccepts : nullptr,
                      filter != nullptr ? &cancel : nullptr);
  }
  CoroutineListNode& head = component->GetCoroutineList();
  if (filter == nullptr) {
    // A detached record's last release may free others of the list: start from the head each time.
    while (head.next != &head) Detach(RecordOf(head.next));
    return;
  }
  for (CoroutineListNode* node = head.next; node != &head; node = node->next) {
    if (filter(RecordOf(node), data)) {
      // Detach clears the node's links and may free the record, so the walk cannot go on from this
      // node.
      Detach(RecordOf(node));
      return;
    }
  }
}

// Only coroutines started through a method have a name. Those started from an enumerator, nested
// ones included, carry an empty method and never match.
bool NameMatches(const ScriptCoroutine* record, const void* name) {
  const char* own = MethodName(record->startedMethod);
  return own != nullptr && std::strcmp(own, static_cast<const char*>(name)) == 0;
}
bool EnumeratorMatches(const ScriptCoroutine* record, const void* enumerator) { return record->enumerator == enumerator; }
bool RecordMatches(const ScriptCoroutine* record, const void* other) { return record == other; }

ManagedObject* NewCoroutineObject(ScriptCoroutine* record) {
  // A null result leaves the coroutine running without a managed object. The held flag is set only
  // after the pointer is stored, because from then on the record's memory waits for
  // ReleaseCoroutineFromManaged.
  ManagedObject* object = NewManagedObject(GetCommonManagedTypes().coroutineClass);
  void* address = object != nullptr ? FieldAddress(object, kCoroutineRecordFieldName) : nullptr;
  if (address == nullptr) {
    ENGINE_ERROR("The coroutine object of the engine assembly cannot be made");
    return nullptr;
  }
  std::memcpy(address, &record, sizeof record);
  record->heldByManagedObject = 1;
  return object;
}

// Bindings.
}  // namespace

// Returns false when the coroutine cannot start or its first step throws. True with a null *out
// means that it already ended within the first step, so callers must test both.
bool CreateCoroutine(ScriptComponent* owner, ManagedObject* enumerator, const ManagedMethodRef& startedMethod,
                     ScriptCoroutine** out) {
  *out = nullptr;
  const CoreScriptClasses* core = CoreClasses();
  ManagedMethodRef step, current;
  if (core != nullptr && enumerator != nullptr) {
    // Both methods are looked up on the enumerator's own class, since the core table holds only
    // the general ones. Without either of them the coroutine is refused before a record exists.
    if (!core->enumeratorStepMethod.IsEmpty()) step = GetVirtualMethodRef(enumerator, core->enumeratorStepMethod.method);
    if (!core->enumeratorCurrentMethod.IsEmpty()) {
      current = GetVirtualMethodRef(enumerator, core->enumeratorCurrentMethod.method);
    }
  }
  if (owner == nullptr || step.IsEmpty() || current.IsEmpty()) {
    if (const char* name = MethodName(startedMethod)) {
      ReportFormatted(kReportLog, __FILE__, __LINE__, owner != nullptr ? owner->GetObjectId() : 0,
                      "The coroutine %s cannot start: its enumerator cannot be stepped", name);
    } else {
      ReportFormatted(kReportLog, __FILE__, __LINE__, owner != nullptr ? owner->GetObjectId() : 0,
                      "A coroutine cannot start: its enumerator cannot be stepped");
    }
    return false;
  }
  ReleaseQueuedCoroutineRecords();
  void* memory = ENGINE_ALLOCATE(sizeof(ScriptCoroutine), kMemoryTagDefault);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "A coroutine record cannot be allocated");
    return false;
  }
  auto* record = new (memory) ScriptCoroutine{};
  // The raw enumerator pointer is valid for use only as long as this handle is held;
  // ReleaseCoroutine gives up the handle and clears the pointer together.
  record->enumeratorHandle = CreateScriptObjectHandle(enumerator);
  record->enumerator = enumerator;
  record->startedMethod = startedMethod;
  record->stepMethod = step;
  record->currentMethod = current;
  record->owner = owner;
  record->refCount = 1;
  // Inserting before the head appends at the tail, which keeps the list oldest first. It happens
  // before the first step, so script code run by that step can already find and stop this
  // coroutine.
  CoroutineListNode& head = owner->GetCoroutineList();
  record->listNode.previous = head.previous;
  record->listNode.next = &head;
  head.previous->next = &record->listNode;
  head.previous = &record->listNode;

  bool threw = false;
  StepCoroutine(record, &threw);
  // The count tells whether anything waits to resume the record. Yielding null: 1, then 2 during
  // the step, 1 after it, 2 with the timed call, and 1 after the release here, so *out is set.
  // Ending at once: 1, 2, 1, then 0 by the release below, and *out stays null.
  if (record->refCount > 1) {
    ReleaseCoroutine(record);
    *out = record;
    return true;
  }
  ReleaseCoroutine(record);
  return !threw;
}

// The method's declared return type must be exactly the enumerator class; a method declared to
// return a derived type starts nothing. Null also covers a coroutine that ended in its first step.
ScriptCoroutine* StartCoroutineFromResult(ScriptComponent* component, const ManagedMethodRef& method,
                                          ManagedObject* result) {
  const CoreScriptClasses* core = CoreClasses();
  if (result == nullptr || method.IsEmpty() || core == nullptr || core->enumeratorClass == nullptr) return nullptr;
  ManagedType* returnType = GetMethodReturnType(method.method);
  if (returnType == nullptr || gScriptRuntimeApi.RuntimeTypeGetClass(returnType) != core->enumeratorClass) return nullptr;
  ScriptCoroutine* record = nullptr;
  CreateCoroutine(component, result, method, &record);
  return record;
}

ManagedObject* StartCoroutineFromEnumerator(ScriptComponent* component, ManagedObject* enumerator) {
  if (component == nullptr || enumerator == nullptr) return nullptr;
  Entity* entity = component->GetOwner();
  if (entity == nullptr || !entity->IsEffectivelyActive()) {
    ReportFormatted(kReportError, __FILE__, __LINE__, component->GetObjectId(),
                    "A coroutine cannot start on the Entity '%s': it is not active",
                    entity != nullptr ? entity->GetName() : "");
    return nullptr;
  }
  ScriptCoroutine* record = nullptr;
  // A coroutine that ends in its first step gives null here too, as there is no record left for an
  // object to point at.
  if (!CreateCoroutine(component, enumerator, ManagedMethodRef{}, &record) || record == nullptr) return nullptr;
  return NewCoroutineObject(record);
}

// The component must be non-null and the method non-empty. Exceptions are not logged here but
// handed out through *exception, so the caller has to report them. A method without parameters is
// called even when an argument was given; the argument is then ignored.
ManagedObject* InvokeWithOptionalArgument(ScriptComponent* component, const ManagedMethodRef& method,
                                          ManagedObject* argument, ManagedObject** exception) {
  *exception = nullptr;
  ManagedObject* instance = component->GetInstance();
  ManagedMethodCall call;
  call.ConstructForObject(instance, method.method, method.IsInstance());
  call.contextObjectId = component->GetObjectId();
  call.logExceptions = 0;
  const int32_t parameters = GetMethodParameterCount(method.method);
  if (parameters == 0) return call.Invoke(exception, 0);
  const char* name = MethodName(method);
  if (parameters > 1) {
    ReportFormatted(kReportError, __FILE__, __LINE__, component->GetObjectId(),
                    "The method %s takes %d parameters; a coroutine or message method takes at most one", name,
                    parameters);
    return nullptr;
  }
  if (argument == nullptr) {
    ReportFormatted(kReportError, __FILE__, __LINE__, component->GetObjectId(),
                    "The method %s takes %d parameter but is called without an argument", name, parameters);
    return nullptr;
  }
  ManagedType* type = GetMethodParameterType(method.method, nullptr, 0);
  const int32_t code = type != nullptr ? gScriptRuntimeApi.RuntimeTypeGetKind(type) : 0;
  ManagedClass* parameterClass = type != nullptr ? gScriptRuntimeApi.RuntimeTypeGetClass(type) : nullptr;
  ManagedClass* given = gScriptRuntimeApi.RuntimeObjectGetClass(argument);
  bool passed = false;
  // Numbers and value types are passed as the address of the payload behind the object header. A
  // boxed int 3 for a float parameter goes from code 8 to 12: a new boxed 3.0 is made and its
  // payload address is passed.
  if (code >= kTypeCodeBoolean && code <= kTypeCodeDouble) {
    if (ManagedObject* converted = ConvertBoxedNumber(argument, code)) {
      passed = call.AddPointerKind6(reinterpret_cast<char*>(converted) + kManagedBoxedValueOffset);
    }
  } else if (code == kTypeCodeValueType) {
    if (given == parameterClass) passed = call.AddPointerKind6(reinterpret_cast<char*>(argument) + kManagedBoxedValueOffset);
  } else if (code == kTypeCodeClass) {
    if (given == parameterClass || IsClassSubclassOf(given, parameterClass)) passed = call.AddPointerKind5(argument);
  } else if (code == kTypeCodeString) {
    const CoreScriptClasses* core = CoreClasses();
    if (core != nullptr && given == core->stringClass) passed = call.AddPointerKind5(argument);
  } else if (code == kTypeCodeObject) {
    passed = call.AddPointerKind5(argument);
  }
  if (passed) return call.Invoke(exception, 0);
  // Reached when the argument does not fit the parameter or its kind has no branch above. The
  // managed helper then gets the instance, the method name and the argument and makes the call by
  // name.
  const ManagedMethodRef& fallback = GetCommonManagedTypes().coroutineFallbackMethod;
  if (fallback.IsEmpty()) return nullptr;  // reported when the table was built
  ManagedMethodCall byName;
  byName.Construct(fallback.method, fallback.IsInstance());
  byName.contextObjectId = component->GetObjectId();
  byName.logExceptions = 0;
  byName.AddPointerKind5(instance);
  byName.AddManagedString(NewManagedStringFromCString(name));
  byName.AddPointerKind5(argument);
  return byName.Invoke(exception, 0);
}

ScriptCoroutine* StartCallbackCoroutine(ScriptComponent* component, const ManagedMethodRef& method,
                                        ManagedObject* argument) {
  if (component == nullptr || method.IsEmpty() || !component->IsInstanceAlive()) return nullptr;
  ManagedObject* exception = nullptr;
  // The id is read before the call, because the component may be gone afterwards and only its
  // address may then be compared.
  const GlobalObjectId id = component->GetObjectId();
  ManagedObject* result = InvokeWithOptionalArgument(component, method, argument, &exception);
  if (exception != nullptr) {
    GetScriptRuntimeInterface().ReportScriptException(exception, id);
    return nullptr;
  }
  // The method may have destroyed its component.
  if (result == nullptr || FindRegisteredObjectById(id) != component) return nullptr;
  return StartCoroutineFromResult(component, method, result);
}

// Null does not mean that the method did not run: it also comes back when the method returns no
// enumerator or its coroutine ends in the first step.
ScriptCoroutine* StartCoroutineByName(ScriptComponent* component, const char* methodName, ManagedObject* argument) {
  if (component == nullptr || methodName == nullptr) return nullptr;
  Entity* entity = component->GetOwner();
  if (entity == nullptr || !entity->IsEffectivelyActive()) {
    ReportFormatted(kReportError, __FILE__, __LINE__, component->GetObjectId(),
                    "The coroutine %s cannot start on the Entity '%s': it is not active", methodName,
                    entity != nullptr ? entity->GetName() : "");
    return nullptr;
  }
  if (!component->IsInstanceAlive()) return nullptr;
  const ManagedMethodRef method = FindManagedMethodInHierarchy(component->GetScriptClass(), methodName, 1);
  if (method.IsEmpty()) {
    ReportFormatted(kReportError, __FILE__, __LINE__, component->GetObjectId(),
                    "The coroutine %s cannot start: the script has no such method", methodName);
    return nullptr;
  }
  return StartCallbackCoroutine(component, method, argument);
}

ManagedObject* StartCoroutineByNameReturningObject(ScriptComponent* component, const char* methodName,
                                                   ManagedObject* argument) {
  ScriptCoroutine* record = StartCoroutineByName(component, methodName, argument);
  return record != nullptr ? NewCoroutineObject(record) : nullptr;
}

void StopCoroutineByName(ScriptComponent* component, const char* methodName) {
  if (methodName != nullptr) Stop(component, &NameMatches, methodName);
}
void StopCoroutineByEnumerator(ScriptComponent* component, ManagedObject* enumerator) {
  if (enumerator != nullptr) Stop(component, &EnumeratorMatches, enumerator);
}
void StopCoroutine(ScriptComponent* component, ScriptCoroutine* record) {
  if (record != nullptr) Stop(component, &RecordMatches, record);
}
void StopAllCoroutines(ScriptComponent* component) { Stop(component, nullptr, nullptr); }

// Advances the coroutine by one step. *threw is only ever set to true, so the caller clears it
// first. Returns 0 when the record was given up during the step and must not be touched again,
// else 1.
int32_t StepCoroutine(ScriptCoroutine* record, bool* threw) {
  // This hold keeps the record alive while script code runs, which may stop the very coroutine
  // being stepped.
  ++record->refCount;
  const ManagedMethodRef& stepper = GetCommonManagedTypes().coroutineStepMethod;
  uint8_t moved = 0;
  ManagedObject* exception = nullptr;
  if (!stepper.IsEmpty()) {
    ManagedMethodCall call;
    call.Construct(stepper.method, stepper.IsInstance());
    call.contextObjectId = OwnerId(record);
    call.AddPointerKind5(record->enumerator);
    call.AddInlinePointer(&moved);
    call.Invoke(&exception, 0);
  }
  const bool stepped = exception == nullptr && moved != 0;
  // The last reference goes when the coroutine was stopped during its step.
  if (record->refCount == 1) {
    ReleaseCoroutine(record);
    return 0;
  }
  --record->refCount;
  // Nothing is scheduled after an exception, and a waiter is not stepped; it is let go when this
  // record's last reference goes.
  if (exception != nullptr) {
    *threw = true;
    return 1;
  }
  if (!stepped) {
    if (ScriptCoroutine* waiter = record->waiter) {
      // Both links are cleared before the waiter runs, so that it can start a new wait in its
      // step. It goes on within this same call, not a frame later, and the release after it drops
      // the hold from LinkWaiter.
      waiter->awaited = nullptr;
      record->waiter = nullptr;
      if (waiter->owner != nullptr) {
        // Set before the waiter's step: if the waiter yields this coroutine again, DispatchYield
        // must see it as finished and not link to it.
        record->finished = 1;
        bool waiterThrew = false;
        StepCoroutine(waiter, &waiterThrew);
      }
      ReleaseCoroutine(waiter);
    }
    record->finished = 1;
    return 1;
  }
  // Stopped during its step but still held elsewhere, for example by CreateCoroutine; it must not
  // get a new wait.
  if (record->owner == nullptr) return 1;
  ManagedMethodCall current;
  current.ConstructForObject(record->enumerator, record->currentMethod.method, record->currentMethod.IsInstance());
  current.contextObjectId = OwnerId(record);
  ManagedObject* currentException = nullptr;
  ManagedObject* yielded = current.Invoke(&currentException, 0);
  if (currentException != nullptr) return 1;
  DispatchYield(record, yielded);
  return 1;
}

uint32_t ResumeCoroutine(Object* target, void* record) {
  auto* coroutine = static_cast<ScriptCoroutine*>(record);
  // A record without an owner was stopped and is passed over silently; only a live record resumed
  // for another object is an error.
  if (coroutine->owner != nullptr && target == coroutine->owner) {
    bool threw = false;
    StepCoroutine(coroutine, &threw);
  } else if (coroutine->owner != nullptr) {
    ReportFormatted(kReportError, __FILE__, __LINE__, OwnerId(coroutine),
                    "A coroutine was resumed for an object that does not own it");
  }
  return 1;
}

void ReleaseCoroutine(void* pointer) {
  auto* record = static_cast<ScriptCoroutine*>(pointer);
  // Further holds keep the record whole. On the last one, its waiter is released without being
  // stepped, so a coroutine waiting for a stopped one never goes on.
  if (--record->refCount > 0) return;
  record->finished = 1;
  if (ScriptCoroutine* waiter = record->waiter) {
    record->waiter = nullptr;
    waiter->awaited = nullptr;
    ReleaseCoroutine(waiter);
  }
  if (ScriptCoroutine* awaited = record->awaited) {
    awaited->waiter = nullptr;
    record->awaited = nullptr;
  }
  record->listNode.Unlink();
  record->owner = nullptr;
  if (BackgroundOperation* operation = record->awaitedOperation) {
    // The callback is cleared only if it still names this record, since another coroutine may have
    // set its own since.
    if (operation->completionCallback.userData == record) operation->completionCallback.Clear();
    record->awaitedOperation = nullptr;
    operation->Release();
  }
  ReleaseScriptObjectHandle(record->enumeratorHandle);
  record->enumeratorHandle = kNoScriptObjectHandle;
  record->enumerator = nullptr;
  // While a managed object points here, only the contents are given up; the memory stays readable
  // with finished set, which DispatchYield relies on.
  if (record->heldByManagedObject == 0) DeleteRecord(record);
}

// The managed object's side of the ownership. Whichever comes second, this call or the last
// ReleaseCoroutine, deletes the record.
void ReleaseCoroutineFromManaged(ScriptCoroutine* record) {
  if (!IsMainThread()) {
    MutexLock hold(QueueLock());
    ReleaseQueue().push_back(record);
    return;
  }
  record->heldByManagedObject = 0;
  if (record->refCount > 0) return;
  if (record->listNode.IsLinked()) {
    ENGINE_ERROR("A coroutine record is freed while its component still lists it");
    record->listNode.Unlink();
  }
  DeleteRecord(record);
}

void ReleaseQueuedCoroutineRecords() {
  std::vector<ScriptCoroutine*> queued;
  {
    MutexLock hold(QueueLock());
    if (ReleaseQueue().empty()) return;
    // Swapping takes the whole batch under the lock and leaves the queue empty. The records are
    // then handled with the lock released, as ReleaseCoroutineFromManaged may lock it itself.
    queued.swap(ReleaseQueue());
  }
  for (ScriptCoroutine* record : queued) ReleaseCoroutineFromManaged(record);
}

// Answers the same object when the kind already fits, a new boxed number when both kinds are int,
// float or double, and null for all else; the caller then falls back to the call by name.
ManagedObject* ConvertBoxedNumber(ManagedObject* boxed, int32_t code) {
  if (boxed == nullptr) return nullptr;
  ManagedClass* klass = gScriptRuntimeApi.RuntimeObjectGetClass(boxed);
  ManagedType* type = gScriptRuntimeApi.RuntimeClassGetType(klass);
  const int32_t own = type != nullptr ? gScriptRuntimeApi.RuntimeTypeGetKind(type) : 0;
  if (own == code) return boxed;
  const CoreScriptClasses* core = CoreClasses();
  auto isNumber = [](int32_t c) { return c == kTypeCodeInt32 || c == kTypeCodeSingle || c == kTypeCodeDouble; };
  if (core == nullptr || !isNumber(own) || !isNumber(code)) return nullptr;
  const char* payload = reinterpret_cast<const char*>(boxed) + kManagedBoxedValueOffset;
  // A double holds every int and float exactly, so only the final store can round: int 16777217
  // becomes 16777216 as a float.
  double value = 0.0;
  if (own == kTypeCodeInt32) {
    int32_t v;
    std::memcpy(&v, payload, sizeof v);
    value = v;
  } else if (own == kTypeCodeSingle) {
    float v;
    std::memcpy(&v, payload, sizeof v);
    value = v;
  } else {
    std::memcpy(&value, payload, sizeof value);
  }
  ManagedClass* target = code == kTypeCodeInt32 ? core->int32Class : code == kTypeCodeSingle ? core->singleClass : core->doubleClass;
  ManagedObject* result = NewManagedObject(target);
  if (result == nullptr) return nullptr;
  char* out = reinterpret_cast<char*>(result) + kManagedBoxedValueOffset;
  if (code == kTypeCodeInt32) {
    // Truncation toward zero; values outside the integer range saturate.
    const double clamped = value != value ? 0.0 : value < -2147483648.0 ? -2147483648.0 : value > 2147483647.0 ? 2147483647.0 : value;
    // The clamp has to come first, because casting an out-of-range double or a NaN to an int is
    // undefined. 3e9 gives 2147483647, -2.7 gives -2 and NaN gives 0.
    const auto v = static_cast<int32_t>(clamped);
    std::memcpy(out, &v, sizeof v);
  } else if (code == kTypeCodeSingle) {
    const auto v = static_cast<float>(value);
    std::memcpy(out, &v, sizeof v);
  } else {
    std::memcpy(out, &value, sizeof value);
  }
  return result;
}

// The record may already be finished; the managed object keeps its memory but not its run.
ScriptCoroutine* GetCoroutineOfManagedObject(ManagedObject* object) {
  if (object == nullptr || !IsOfClass(object, GetCommonManagedTypes().coroutineClass)) return nullptr;
  return ReadField<ScriptCoroutine*>(object, kCoroutineRecordFieldName);
}

size_t CountCoroutines(const ScriptComponent* component) {
  size_t count = 0;
  const CoroutineListNode& head = component->GetCoroutineList();
  for (const CoroutineListNode* node = head.next; node != &head; node = node->next) ++count;
  return count;
}

// A null class brings back the common table's class. With a null registration, a yielded web
// request logs a warning and the coroutine goes on next frame.
void SetWebRequestWaitRegistration(ManagedClass* requestClass, WebRequestWaitRegistration registration) {
  gWebRequestClass = requestClass;
  gWebRequestRegistration = registration;
}
