// The service message router: the web services hand each JSON answer of their server to it, and it
// calls the listeners that subscribed to one of the answer's top-level member names, key by key in
// byte order and each key's listeners in the order they were added. Listeners run on the thread that
// delivered the answer and see the whole document. Shared by reference count; subscribing and
// dispatching happen on one thread at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "foundation/containers/callback_list.h"
#include "serialization/json/json_allocator.h"

// What a listener is called with: function(userData, key, document) when added with user data,
// function(key, document) otherwise.
using ServiceListener = void (*)(void* userData, const char* key, const JsonValue* document);
using PlainServiceListener = void (*)(const char* key, const JsonValue* document);

class ServiceMessageRouter {
 public:
  // A router with one reference; null (reported) when it cannot be allocated.
  static ServiceMessageRouter* Create();
  void AddRef();
  void Release();

  // The list of key, added empty first when absent; null (reported) when it cannot be made.
  CallbackList* GetListeners(const char* key);
  // Removes the entry of key with this function and user data (another subscriber's entry of the
  // same function stays).
  void RemoveListener(const char* key, ServiceListener function, void* userData);
  // Parses text (a text that does not parse gives a document without members) and calls the
  // listeners of every key that names a top-level member.
  void Dispatch(const char* text, size_t length);

 private:
  ServiceMessageRouter() = default;
  ~ServiceMessageRouter();

  std::atomic<int32_t> references_{1};
  std::map<std::string, CallbackList*> listeners_;
};
