// Coroutines: a script method that returns an enumerator is driven step by step by the engine. After
// each step the yielded value says when to go on: after some seconds, at the fixed step or the end of
// the frame, when another coroutine or an engine operation has finished, or next frame. A waiting
// coroutine is a timed call whose key is its record; each record belongs to the script component that
// started it and sits in that component's list until it ends or is stopped. Records are reference
// counted: the creator, every pending wait, every step in progress and a waiting coroutine's hold on
// the one it waits for each count once. Main thread only.
#pragma once

#include <cstdint>

#include "objects/core/object.h"
#include "objects/interfaces/script_runtime_interface.h"
#include "scripting/coroutines/coroutine_list.h"

class BackgroundOperation;
class ScriptComponent;
struct ManagedClass;
struct ManagedObject;

// The delay of the end-of-frame wait (the scheduler's end-of-frame phase runs due calls only).
constexpr float kCoroutineEndOfFrameDelay = 0.0f;
// The scheduler flags of the waits: next frame on the frame clock, the fixed step, the end of frame.
constexpr uint32_t kCoroutineNextFrameFlags = 10;
constexpr uint32_t kCoroutineFixedStepFlags = 1;
constexpr uint32_t kCoroutineEndOfFrameFlags = 32;
// Names the engine reads of the managed classes: the wait's seconds, the native pointers of the
// coroutine object and of the asynchronous operation.
constexpr const char* kWaitSecondsFieldName = "seconds";
constexpr const char* kCoroutineRecordFieldName = "record";
constexpr const char* kAsyncOperationFieldName = "nativeOperation";

struct ScriptCoroutine {
  CoroutineListNode listNode;  // first: the list's nodes are the records
  ManagedObject* enumerator;
  uint32_t enumeratorHandle;
  ManagedMethodRef startedMethod;  // empty for one started from an enumerator
  ManagedMethodRef stepMethod;
  ManagedMethodRef currentMethod;
  ScriptComponent* owner;  // null once stopped
  int32_t refCount;
  int32_t heldByManagedObject;
  uint8_t finished;
  ScriptCoroutine* waiter;   // waits for this one; this record holds a reference to it
  ScriptCoroutine* awaited;  // the one this waits for
  BackgroundOperation* awaitedOperation;
};

// Starts a coroutine on the enumerator: one step at once. True when it was created and either runs on
// (out is the record) or ended without exception (out is null).
bool CreateCoroutine(ScriptComponent* owner, ManagedObject* enumerator, const ManagedMethodRef& startedMethod,
                     ScriptCoroutine** out);
// A method's result: a coroutine when the method returns an enumerator. The record while it runs.
ScriptCoroutine* StartCoroutineFromResult(ScriptComponent* component, const ManagedMethodRef& method,
                                          ManagedObject* result);
// On an effectively active Entity only (else reported, null): the managed coroutine object of the new
// coroutine while it runs, else null.
ManagedObject* StartCoroutineFromEnumerator(ScriptComponent* component, ManagedObject* enumerator);
// Invokes the method on the component's instance with at most one argument, converted to the
// parameter's type where the rules allow, else through the engine assembly's fallback invocation.
// Exceptions are handed back, not logged.
ManagedObject* InvokeWithOptionalArgument(ScriptComponent* component, const ManagedMethodRef& method,
                                          ManagedObject* argument, ManagedObject** exception);
// Invokes and starts a coroutine from the result; an exception is reported for the component.
ScriptCoroutine* StartCallbackCoroutine(ScriptComponent* component, const ManagedMethodRef& method,
                                        ManagedObject* argument);
ScriptCoroutine* StartCoroutineByName(ScriptComponent* component, const char* methodName, ManagedObject* argument);
ManagedObject* StartCoroutineByNameReturningObject(ScriptComponent* component, const char* methodName,
                                                   ManagedObject* argument);
void StopCoroutineByName(ScriptComponent* component, const char* methodName);
void StopCoroutineByEnumerator(ScriptComponent* component, ManagedObject* enumerator);
void StopCoroutine(ScriptComponent* component, ScriptCoroutine* record);
void StopAllCoroutines(ScriptComponent* component);
// One step; 0 when the step freed the record (nothing of it may be read), else 1.
int32_t StepCoroutine(ScriptCoroutine* record, bool* threw);
// The timed-call callback of a waiting coroutine (always 1).
uint32_t ResumeCoroutine(Object* target, void* record);
void ReleaseCoroutine(void* record);
// The managed coroutine object went away (on any thread: off the main thread the record is queued
// and released by the next coroutine operation on the main thread).
void ReleaseCoroutineFromManaged(ScriptCoroutine* record);
// Releases the records queued by managed objects that went away off the main thread.
void ReleaseQueuedCoroutineRecords();
// The boxed number converted between the integer (8), single (12) and double (13) codes; the value
// itself when it already has the code; null for other pairs.
ManagedObject* ConvertBoxedNumber(ManagedObject* boxed, int32_t elementTypeCode);
// The record behind a managed coroutine object; null for another object.
ScriptCoroutine* GetCoroutineOfManagedObject(ManagedObject* object);
// The number of records in the component's list.
// Entry point for tests' checks: the records in a component's list; game has no reader.
size_t CountCoroutines(const ScriptComponent* component);

// What other modules make of yielded objects the engine has no module for yet: the native request of
// a web request's send operation, which networking registers the waiting coroutine with. Null (the
// default) skips such waits with a report: the coroutine goes on next frame. A null class stands for
// the common managed types' operation class.
using WebRequestWaitRegistration = bool (*)(ManagedObject* request, ScriptComponent* owner, ScriptCoroutine* record);
void SetWebRequestWaitRegistration(ManagedClass* requestClass, WebRequestWaitRegistration registration);

// The bindings of the script base class and of the coroutine object.
