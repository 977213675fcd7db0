// Listeners, managed delegates or native functions, waiting for one asynchronous result made of two
// texts and a flag. A listener that arrives while a recent result is held gets it at once, together
// with every listener that was waiting.
#pragma once

#include <cstdint>

#include "foundation/threads/mutex.h"
#include "foundation/text/core_string.h"
#include "objects/interfaces/script_runtime_interface.h"

class ScriptCallbackQueue;
using NativeResultListener = void (*)(ScriptCallbackQueue* queue, uint8_t flag, const CoreString& secondText);

// A result older than this is dropped when the next listener arrives.
constexpr double kScriptCallbackResultLifetimeSeconds = 30.0;
constexpr int32_t kScriptCallbackListMaxCount = 0x7FFFFFFD;
// The managed method a delegate listener is called through: (first text, flag, second text).
constexpr const char* kScriptCallbackMethodName = "Invoke";

class ScriptCallbackQueue {
 public:
  ScriptCallbackQueue();
  ~ScriptCallbackQueue();
  ScriptCallbackQueue(const ScriptCallbackQueue&) = delete;
  ScriptCallbackQueue& operator=(const ScriptCallbackQueue&) = delete;

  // Main thread. True when a held result was delivered and no listener had waited before.
  bool AddManagedListener(ManagedObject* delegate);
  // Any thread.
  // entry point for native plug-ins that listen for the queue's results: nothing in game calls it.
  bool AddNativeListener(NativeResultListener function);
  void FlushManagedListeners();
  void FlushNativeListeners();

  // The producer's side: holds a result, stamped with the current time, for listeners to come.
  // entry point for native plug-ins that hand the queue a result: nothing in game calls it.
  void StoreResult(const char* firstText, uint8_t flag, const char* secondText);
  // The same with the time given, in seconds of the elapsed real time.
  void StoreResultAt(const char* firstText, uint8_t flag, const char* secondText, double time);

  const CoreString& GetFirstText() const { return firstText_; }
  const CoreString& GetSecondText() const { return secondText_; }
  uint8_t GetFlag() const { return flag_; }
  bool HasResult() const { return hasResult_ != 0; }
  int32_t GetState() const { return state_; }
  int32_t GetManagedListenerCount() const { return managedListeners_.count; }
  int32_t GetNativeListenerCount() const { return nativeListeners_.count; }

 private:
  struct Node {
    Node* next;
    Node* previous;
    uintptr_t value;  // a script object handle, or a NativeResultListener
  };
  struct List {
    Node* head = nullptr;  // self-linked when empty
    int32_t count = 0;
  };

  static bool InitList(List& list);
  static bool Append(List& list, uintptr_t value);
  // Moves the list's nodes to a separate chain (returned, null-terminated) and empties it.
  static Node* Detach(List& list);
  static void FreeChain(Node* chain);
  static void DestroyList(List& list);
  // Drops a result past its lifetime; true when a result is still held.
  bool HoldsFreshResult();

  CoreString firstText_;
  uint8_t flag_ = 0;
  CoreString secondText_;
  float resultTime_ = 0.0f;
  uint8_t hasResult_ = 0;
  int32_t state_ = 0;  // 1 once a listener has waited without a result
  List managedListeners_;
  List nativeListeners_;
  Mutex nativeLock_;
};

// The process's queue, created on first use (null when it cannot be), and its removal at shutdown.
ScriptCallbackQueue* GetScriptCallbackQueue();
// tests replace the callback queue between cases here; game keeps it until the process ends.
void DestroyScriptCallbackQueue();
