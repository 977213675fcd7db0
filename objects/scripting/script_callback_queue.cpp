/*
 * Keeps one result and two lists of listeners, and calls the listeners when one arrives while the
 * result is still held. Adding a listener appends it first and then checks the result: a fresh one
 * flushes that whole list, otherwise the listener stays queued. Storing a result calls nobody;
 * listeners already queued wait for the next arrival of their own kind or for a direct flush.
 * Delivery empties the lists but keeps the result, so later listeners can receive it too until it
 * expires.
 */
#include "objects/scripting/script_callback_queue.h"

#include "foundation/memory/lazy_record_holder.h"
#include "foundation/reporting/report.h"
#include "foundation/system/platform_services.h"
#include "objects/interfaces/managed_method_call.h"

namespace {
constexpr MemoryTag kListNodeTag = 5;
constinit LazyRecordHolder<ScriptCallbackQueue> gQueueHolder{nullptr, kListNodeTag, 16, 0};
}  // namespace

ScriptCallbackQueue::ScriptCallbackQueue() {
  InitList(managedListeners_);
  InitList(nativeListeners_);
}

// Only the managed list needs its values released one by one; native values are plain function
// pointers, so their nodes are simply freed.
ScriptCallbackQueue::~ScriptCallbackQueue() {
  // Handles still waiting are given back so the runtime can collect their delegates.
  for (Node* node = Detach(managedListeners_); node != nullptr;) {
    Node* next = node->next;
    GetScriptRuntimeInterface().ReleaseScriptObjectHandle(static_cast<uint32_t>(node->value));
    ENGINE_FREE(node, kListNodeTag);
    node = next;
  }
  DestroyList(managedListeners_);
  DestroyList(nativeListeners_);
}

bool ScriptCallbackQueue::InitList(List& list) {
  list.head = static_cast<Node*>(ENGINE_ALLOCATE_ALIGNED(sizeof(Node), 16, kListNodeTag));
  list.count = 0;
  if (list.head == nullptr) return false;
  // The head is a sentinel that carries no listener. Linking it to itself lets Append insert
  // without a special case for the first node.
  list.head->next = list.head->previous = list.head;
  list.head->value = 0;
  return true;
}

bool ScriptCallbackQueue::Append(List& list, uintptr_t value) {
  // The constructor ignores a failed InitList, so a list without a head gets another attempt here.
  if (list.head == nullptr && !InitList(list)) {
    ENGINE_REPORT(kReportMemoryError, "Could not create a listener list");
    return false;
  }
  if (list.count >= kScriptCallbackListMaxCount) {
    ENGINE_ERROR("Too many listeners are waiting for a result");
    return false;
  }
  Node* node = static_cast<Node*>(ENGINE_ALLOCATE_ALIGNED(sizeof(Node), 16, kListNodeTag));
  if (node == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not add a listener for a result");
    return false;
  }
  node->value = value;
  node->next = list.head;
  // The new node goes between the current last node and the head, which keeps listeners in order
  // of arrival.
  node->previous = list.head->previous;
  list.head->previous->next = node;
  list.head->previous = node;
  ++list.count;
  return true;
}

ScriptCallbackQueue::Node* ScriptCallbackQueue::Detach(List& list) {
  if (list.head == nullptr || list.count == 0) return nullptr;
  Node* first = list.head->next;
  // Cutting the last node's link to the head turns the ring into a chain that ends in null.
  // Callers may follow only next, since the first node's previous still points at the head.
  list.head->previous->next = nullptr;
  list.head->next = list.head->previous = list.head;
  list.count = 0;
  return first;
}

void ScriptCallbackQueue::FreeChain(Node* chain) {
  while (chain != nullptr) {
    Node* next = chain->next;
    ENGINE_FREE(chain, kListNodeTag);
    chain = next;
  }
}

void ScriptCallbackQueue::DestroyList(List& list) {
  FreeChain(Detach(list));
  ENGINE_FREE(list.head, kListNodeTag);
  list.head = nullptr;
}

bool ScriptCallbackQueue::HoldsFreshResult() {
  // The age must exceed the lifetime: a result stored at 100 s is still held at 130 s and dropped
  // at 131 s.
  if (hasResult_ != 0 && GetElapsedRealTime() - resultTime_ > kScriptCallbackResultLifetimeSeconds) hasResult_ = 0;
  return hasResult_ != 0;
}

bool ScriptCallbackQueue::AddManagedListener(ManagedObject* delegate) {
  ScriptRuntimeInterface& runtime = GetScriptRuntimeInterface();
  uint32_t handle = runtime.CreateScriptObjectHandle(delegate);
  if (!Append(managedListeners_, handle)) {
    // The list did not take the handle, so no flush or destructor would ever release it.
    runtime.ReleaseScriptObjectHandle(handle);
    return false;
  }
  if (HoldsFreshResult()) {
    FlushManagedListeners();
    // Once any listener has waited, state_ stays 1, so this returns false from then on even though
    // the flush has just delivered the result.
    return state_ != 1;
  }
  state_ = 1;
  return false;
}

bool ScriptCallbackQueue::AddNativeListener(NativeResultListener function) {
  {
    // The inner scope ends the lock before FlushNativeListeners, which takes the same mutex
    // itself.
    MutexLock lock(nativeLock_);
    if (!Append(nativeListeners_, reinterpret_cast<uintptr_t>(function))) return false;
  }
  if (HoldsFreshResult()) {
    FlushNativeListeners();
    return state_ != 1;
  }
  state_ = 1;
  return false;
}

void ScriptCallbackQueue::FlushManagedListeners() {
  ScriptRuntimeInterface& runtime = GetScriptRuntimeInterface();
  // Detached first: a delegate that adds a listener from its call lands in the fresh list.
  for (Node* node = Detach(managedListeners_); node != nullptr;) {
    uint32_t handle = static_cast<uint32_t>(node->value);
    if (ManagedObject* target = runtime.GetScriptObjectFromHandle(handle)) {
      ManagedMethodCall call(target, kScriptCallbackMethodName);
      call.AddObject(firstText_.CStr());
      call.AddBool(flag_ != 0);
      call.AddObject(secondText_.CStr());
      ManagedObject* exception = nullptr;
      call.Invoke(&exception);
      if (exception != nullptr) runtime.LogScriptException(exception);
    }
    // Released even when the handle no longer resolves to a target, because the queue owns one
    // handle per node.
    runtime.ReleaseScriptObjectHandle(handle);
    Node* next = node->next;
    ENGINE_FREE(node, kListNodeTag);
    node = next;
  }
}

void ScriptCallbackQueue::FlushNativeListeners() {
  MutexLock lock(nativeLock_);
  Node* chain = Detach(nativeListeners_);
  for (Node* node = chain; node != nullptr; node = node->next) {
    // The first text is not passed; a listener can read it from the queue with GetFirstText.
    reinterpret_cast<NativeResultListener>(node->value)(this, flag_, secondText_);
  }
  FreeChain(chain);
}

void ScriptCallbackQueue::StoreResult(const char* firstText, uint8_t flag, const char* secondText) {
  StoreResultAt(firstText, flag, secondText, GetElapsedRealTime());
}

void ScriptCallbackQueue::StoreResultAt(const char* firstText, uint8_t flag, const char* secondText, double time) {
  // Null texts are stored as empty strings.
  if (!firstText_.Assign(firstText != nullptr ? firstText : "") ||
      !secondText_.Assign(secondText != nullptr ? secondText : "")) {
    ENGINE_REPORT(kReportMemoryError, "Could not keep a result for waiting listeners");
    return;
  }
  flag_ = flag;
  resultTime_ = static_cast<float>(time);
  hasResult_ = 1;
}

ScriptCallbackQueue* GetScriptCallbackQueue() { return gQueueHolder.Create(); }
void DestroyScriptCallbackQueue() { gQueueHolder.Destroy(); }
