// Remote settings: the key-value settings the server sends under a fixed member of its answers. The
// store subscribes to the router under its key, replaces the whole set whenever an answer carries
// one, posts the managed notification to the main thread, and answers typed look-ups from any thread
// under its lock; the bindings read the store of the remote-settings manager.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "app/services/service_message_router.h"
#include "foundation/text/core_string.h"
#include "foundation/threads/mutex.h"
#include "objects/interfaces/script_runtime_interface.h"

// The router key the store subscribes under, and the member of the answer that holds the settings.
constexpr const char* kRemoteSettingsRouterKey = "settings";
constexpr const char* kRemoteSettingsMember = "settings";
// The managed method told of a new set: assembly, namespace, class and method.
constexpr const char* kRemoteSettingsNotifyAssembly = "GameEngine.dll";
constexpr const char* kRemoteSettingsNotifyNamespace = "GameEngine.Services";
constexpr const char* kRemoteSettingsNotifyClass = "RemoteSettings";
constexpr const char* kRemoteSettingsNotifyMethod = "OnSettingsUpdated";

struct RemoteSettingValue {
  enum Kind : int32_t { kInteger = 0, kFloat = 1, kBoolean = 2, kText = 3 };
  int32_t kind = kInteger;
  int32_t integer = 0;
  double number = 0.0;
  uint8_t boolean = 0;
  CoreString text;
};

class RemoteSettingsStore {
 public:
  // Idempotent through the subscribed flag; a null router changes nothing.
  void Subscribe(ServiceMessageRouter* router);
  void Unsubscribe(ServiceMessageRouter* router);
  // Replaces the set with the settings member of document when it is an object (members of other
  // kinds, nulls, arrays, objects and integers beyond 32 bits included, are left out; of two equal
  // names the first wins), then posts the managed notification. Anything else changes nothing.
  void Load(const JsonValue& document);

  int32_t GetInt(const char* key, int32_t defaultValue) const;
  float GetFloat(const char* key, float defaultValue) const;
  bool GetBool(const char* key, bool defaultValue) const;
  CoreString GetText(const char* key, const CoreString& defaultValue) const;
  bool HasKey(const char* key) const;
  bool IsSubscribed() const { return subscribed_; }

 private:
  std::map<std::string, RemoteSettingValue> settings_;
  mutable Mutex lock_;
  bool subscribed_ = false;
};

// The router listener of the store (user data: the store).
void OnRemoteSettingsMessage(void* store, const char* key, const JsonValue* document);
// Main thread: calls the managed notification method.
void NotifyRemoteSettingsUpdated(void* unused);

// The remote-settings bindings.
int32_t ScriptGetRemoteSettingInt(ManagedObject* key, int32_t defaultValue);
float ScriptGetRemoteSettingFloat(ManagedObject* key, float defaultValue);
ManagedObject* ScriptGetRemoteSettingText(ManagedObject* key, ManagedObject* defaultValue);
uint8_t ScriptGetRemoteSettingBool(ManagedObject* key, uint8_t defaultValue);
uint8_t ScriptHasRemoteSetting(ManagedObject* key);
