/*
 * Keeps the latest settings received and hands them to scripts. A message for the settings key
 * reaches OnRemoteSettingsMessage through the router, Load replaces the whole table under lock_,
 * and a job posted to the main thread then notifies managed code. The getters take the same lock,
 * so a single look-up never meets a half-filled table. The script functions at the end convert
 * managed strings and query the store of the shared manager.
 */
#include "app/services/remote_settings_store.h"

#include <cstring>
#include <limits>

#include "app/services/remote_settings_manager.h"
#include "foundation/jobs/background_job_queue.h"
#include "objects/interfaces/managed_method_call.h"
#include "objects/interfaces/managed_string_ref.h"

// The store registers its own address, so it must not move or die while subscribed. The flag is
// set only after the listener is in place: a failed attempt can be repeated, and a call after
// success adds nothing.
void RemoteSettingsStore::Subscribe(ServiceMessageRouter* router) {
  if (subscribed_ || router == nullptr) return;
  CallbackList* list = router->GetListeners(kRemoteSettingsRouterKey);
  if (list == nullptr || !list->Add(nullptr, ToCallbackFunction(&OnRemoteSettingsMessage), this)) return;
  subscribed_ = true;
}

void RemoteSettingsStore::Unsubscribe(ServiceMessageRouter* router) {
  if (!subscribed_ || router == nullptr) return;
  router->RemoveListener(kRemoteSettingsRouterKey, &OnRemoteSettingsMessage, this);
  subscribed_ = false;
}

void RemoteSettingsStore::Load(const JsonValue& document) {
  if (!document.IsObject()) return;
  auto member = document.FindMember(kRemoteSettingsMember);
  // A document without the settings object leaves the present table as it is; one with an empty
  // object clears it.
  if (member == document.MemberEnd() || !member->value.IsObject()) return;
  MutexLock guard(lock_);
  settings_.clear();
  for (auto it = member->value.MemberBegin(); it != member->value.MemberEnd(); ++it) {
    const JsonValue& value = it->value;
    RemoteSettingValue setting;
    // The kind recorded here decides which getter answers, as none of them converts: 3 becomes an
    // integer and 2.5 a float, and GetFloat on the first returns the default.
    if (value.IsInt()) {
      setting.kind = RemoteSettingValue::kInteger;
      setting.integer = value.GetInt();
    } else if (value.IsDouble()) {
      setting.kind = RemoteSettingValue::kFloat;
      setting.number = value.GetDouble();
    } else if (value.IsBool()) {
      setting.kind = RemoteSettingValue::kBoolean;
      setting.boolean = value.GetBool() ? 1 : 0;
    } else if (value.IsString()) {
      setting.kind = RemoteSettingValue::kText;
      setting.text = CoreString(value.GetString(), value.GetStringLength());
    } else {
      continue;  // no kind stands for it
    }
    settings_.emplace(std::string(it->name.GetString(), it->name.GetStringLength()), setting);
  }
  // Managed code learns of the set on the main thread only.
  GetBackgroundJobQueue()->PostToMainThread(&NotifyRemoteSettingsUpdated, nullptr);
}

int32_t RemoteSettingsStore::GetInt(const char* key, int32_t defaultValue) const {
  MutexLock guard(lock_);
  auto found = settings_.find(key);
  return found != settings_.end() && found->second.kind == RemoteSettingValue::kInteger ? found->second.integer
                                                                                       : defaultValue;
}

float RemoteSettingsStore::GetFloat(const char* key, float defaultValue) const {
  MutexLock guard(lock_);
  auto found = settings_.find(key);
  return found != settings_.end() && found->second.kind == RemoteSettingValue::kFloat
             ? static_cast<float>(found->second.number)
             : defaultValue;
}

bool RemoteSettingsStore::GetBool(const char* key, bool defaultValue) const {
  MutexLock guard(lock_);
  auto found = settings_.find(key);
  return found != settings_.end() && found->second.kind == RemoteSettingValue::kBoolean ? found->second.boolean != 0
                                                                                       : defaultValue;
}

// The text is copied while the lock is held, so a later Load cannot change what the caller
// received.
CoreString RemoteSettingsStore::GetText(const char* key, const CoreString& defaultValue) const {
  MutexLock guard(lock_);
  auto found = settings_.find(key);
  return found != settings_.end() && found->second.kind == RemoteSettingValue::kText ? found->second.text
                                                                                    : defaultValue;
}

// True for a setting of whichever kind, so a typed getter can still return its default for a key
// that exists.
bool RemoteSettingsStore::HasKey(const char* key) const {
  MutexLock guard(lock_);
  return settings_.find(key) != settings_.end();
}

void OnRemoteSettingsMessage(void* store, const char* key, const JsonValue* document) {
  if (store == nullptr || key == nullptr || document == nullptr) return;
  if (std::strcmp(key, kRemoteSettingsRouterKey) != 0) return;
  static_cast<RemoteSettingsStore*>(store)->Load(*document);
}

void NotifyRemoteSettingsUpdated(void*) {
  ManagedMethodCall call;
  call.ConstructByName(kRemoteSettingsNotifyAssembly, kRemoteSettingsNotifyNamespace, kRemoteSettingsNotifyClass,
                       kRemoteSettingsNotifyMethod);
  // Without the managed method there is nothing to notify, and the new settings stay readable
  // through the getters.
  if (call.method.IsEmpty()) return;
  ManagedObject* exception = nullptr;
  call.Invoke(&exception, 0);
}

namespace {

// A null managed string becomes an empty one. The text getter's default passes through here too,
// so a null default comes back to the script as an empty string.
std::string KeyOf(ManagedObject* key) {
  ManagedStringRef ref{};
  ref.Set(key);
  return ref.IsNull() ? std::string() : std::string(ref.ToStdStringValue().CStr());
}

}  // namespace

int32_t ScriptGetRemoteSettingInt(ManagedObject* key, int32_t defaultValue) {
  return GetRemoteSettingsManager().store.GetInt(KeyOf(key).c_str(), defaultValue);
}
float ScriptGetRemoteSettingFloat(ManagedObject* key, float defaultValue) {
  return GetRemoteSettingsManager().store.GetFloat(KeyOf(key).c_str(), defaultValue);
}
ManagedObject* ScriptGetRemoteSettingText(ManagedObject* key, ManagedObject* defaultValue) {
  const CoreString text =
      GetRemoteSettingsManager().store.GetText(KeyOf(key).c_str(), CoreString(KeyOf(defaultValue).c_str()));
  return GetScriptRuntimeInterface().NewManagedStringFromText(text.CStr());
}
// Flags cross to managed code as one byte, exactly 0 or 1; a non-zero default counts as true.
uint8_t ScriptGetRemoteSettingBool(ManagedObject* key, uint8_t defaultValue) {
  return GetRemoteSettingsManager().store.GetBool(KeyOf(key).c_str(), defaultValue != 0) ? 1 : 0;
}
uint8_t ScriptHasRemoteSetting(ManagedObject* key) {
  return GetRemoteSettingsManager().store.HasKey(KeyOf(key).c_str()) ? 1 : 0;
}
