/*
 * Implements the native side of the script classes for analytics sessions, custom events and the
 * exception reporting switch. A script wrapper holds a pointer to its native record; the bodies
 * read that pointer, convert managed strings to UTF-8 and forward the call. The create bodies fill
 * the pointer from the analytics service table, and the release and finalize bodies clear it.
 * Without a record, session calls return kAnalyticsNotInitialized, whereas adding to or sending an
 * event raises a managed exception. RegisterAnalyticsModule puts the bindings into the module
 * registry.
 */
#include "network/analytics/analytics_bindings.h"

#include <cstring>

#include "app/modules/module_registry.h"
#include "network/analytics/analytics_script_services.h"
#include "network_analytics_bindings.gen.h"
#include "objects/interfaces/managed_string_ref.h"
#include "scripting/bindings/wrapper_record_word.h"
#include "scripting/exceptions/managed_exceptions.h"

namespace {

constexpr const char* kEventGoneText = "The native record of this custom event is gone";

AnalyticsScriptSession* SessionOf(ManagedObject* wrapper) { return ReadWrapperRecord<AnalyticsScriptSession>(wrapper); }

// The dereference at the end relies on the raise not returning.
AnalyticsScriptEvent& EventOrRaise(ManagedObject* wrapper) {
  AnalyticsScriptEvent* event = ReadWrapperRecord<AnalyticsScriptEvent>(wrapper);
  if (event == nullptr) RaiseNullObjectExceptionFormatted("%s", kEventGoneText);
  return *event;
}

// Callers use the string right after this check, so here too the raise must not return. It serves
// the required arguments only; optional ones skip it.
void RaiseIfNull(ManagedObject* string, const char* name) {
  if (string == nullptr) RaiseNullObjectExceptionFormatted("The argument '%s' is null", name);
}

}  // namespace

// A wrapper that already has a session is left alone, so repeated calls do not add references. If
// no session can be had, the record stays null and later calls return kAnalyticsNotInitialized.
void Body_AnalyticsSession_Create(ManagedObject* self) {
  if (self == nullptr || SessionOf(self) != nullptr) return;
  const AnalyticsScriptServices& services = GetAnalyticsScriptServices();
  if (services.getSession == nullptr) return;
  AnalyticsScriptSession* session = services.getSession();
  if (session == nullptr) return;
  // This reference belongs to the wrapper and is given back by ReleaseNative.
  session->AddRef();
  WriteWrapperRecord(self, session);
}

int32_t Body_AnalyticsSession_ReleaseNative(ManagedObject* self) {
  AnalyticsScriptSession* session = SessionOf(self);
  if (session == nullptr) return kAnalyticsNotInitialized;
  // Cleared before the release, so the wrapper never points at a session that may be gone. A
  // second call finds null and does not release again.
  WriteWrapperRecord(self, nullptr);
  session->Release();
  return kAnalyticsOk;
}

int32_t Body_AnalyticsSession_Flush(ManagedObject* self) {
  AnalyticsScriptSession* session = SessionOf(self);
  if (session == nullptr) return kAnalyticsNotInitialized;
  // A refused upload returns the same code as a missing session, so scripts cannot tell the two
  // apart.
  return session->KickUpload() ? kAnalyticsOk : kAnalyticsNotInitialized;
}

int32_t Body_AnalyticsSession_SetUserGender(ManagedObject* self, int32_t gender) {
  AnalyticsScriptSession* session = SessionOf(self);
  // The value is passed on unchanged, and the session's own result code goes back to the script.
  return session != nullptr ? session->SetUserGender(gender) : kAnalyticsNotInitialized;
}

int32_t Body_AnalyticsSession_SetUserBirthYear(ManagedObject* self, int32_t year) {
  AnalyticsScriptSession* session = SessionOf(self);
  return session != nullptr ? session->SetUserBirthYear(year) : kAnalyticsNotInitialized;
}

// The session is checked before the argument: with no session, a null userId yields the result
// code and no exception.
int32_t Body_AnalyticsSession_SetUserId(ManagedObject* self, ManagedObject* userId) {
  AnalyticsScriptSession* session = SessionOf(self);
  if (session == nullptr) return kAnalyticsNotInitialized;
  RaiseIfNull(userId, "userId");
  // The converted string is a temporary that lives until the end of this statement, so the pointer
  // is good for the duration of the call only.
  return session->SetUserId(ManagedStringToUtf8(userId).CStr());
}

int32_t Body_AnalyticsSession_SendCustomEvent(ManagedObject* self, ManagedObject* customEvent) {
  AnalyticsScriptSession* session = SessionOf(self);
  if (session == nullptr) return kAnalyticsNotInitialized;
  if (customEvent == nullptr) RaiseNullObjectExceptionFormatted("The argument 'customEvent' is null");
  // Raises if the event wrapper exists but has no native record, for example after it was
  // finalized.
  return session->SendCustomEvent(EventOrRaise(customEvent));
}

int32_t Body_AnalyticsSession_SendNamedEvent(ManagedObject* self, ManagedObject* name) {
  AnalyticsScriptSession* session = SessionOf(self);
  if (session == nullptr) return kAnalyticsNotInitialized;
  RaiseIfNull(name, "name");
  return session->SendNamedEvent(ManagedStringToUtf8(name).CStr());
}

int32_t Body_AnalyticsSession_SendTransaction(ManagedObject* self, ManagedObject* productId, double amount,
                                              ManagedObject* currency) {
  AnalyticsScriptSession* session = SessionOf(self);
  if (session == nullptr) return kAnalyticsNotInitialized;
  // Checked in argument order, so if both are null the exception names productId.
  RaiseIfNull(productId, "productId");
  RaiseIfNull(currency, "currency");
  return session->SendTransaction(ManagedStringToUtf8(productId).CStr(), amount, ManagedStringToUtf8(currency).CStr());
}

int32_t Body_AnalyticsSession_SendTransactionWithReceipt(ManagedObject* self, ManagedObject* productId, double amount,
                                                         ManagedObject* currency, ManagedObject* receipt,
                                                         ManagedObject* signature, bool flag) {
  AnalyticsScriptSession* session = SessionOf(self);
  if (session == nullptr) return kAnalyticsNotInitialized;
  RaiseIfNull(productId, "productId");
  RaiseIfNull(currency, "currency");
  // A null receipt or signature is an empty one.
  return session->SendTransaction(ManagedStringToUtf8(productId).CStr(), amount, ManagedStringToUtf8(currency).CStr(), ManagedStringToUtf8(receipt).CStr(),
                                  ManagedStringToUtf8(signature).CStr(), flag);
}

void Body_CustomEvent_Create(ManagedObject* self, ManagedObject* name) {
  // A wrapper that already has an event keeps it; creating another would lose the pointer to the
  // first.
  if (self == nullptr || ReadWrapperRecord<AnalyticsScriptEvent>(self) != nullptr) return;
  const AnalyticsScriptServices& services = GetAnalyticsScriptServices();
  // Without the analytics service there is no record; every adder then raises.
  if (services.createEvent == nullptr) return;
  // If the service returns null, null is stored, and the wrapper then behaves like one that was
  // never given a record.
  WriteWrapperRecord(self, services.createEvent(ManagedStringToUtf8(name).CStr()));
}

void Body_CustomEvent_FinalizeNative(ManagedObject* self) {
  AnalyticsScriptEvent* event = ReadWrapperRecord<AnalyticsScriptEvent>(self);
  if (event == nullptr) return;
  // Cleared before the event is destroyed, so a second finalize returns early and a later adder
  // raises instead of using a dead record.
  WriteWrapperRecord(self, nullptr);
  const AnalyticsScriptServices& services = GetAnalyticsScriptServices();
  if (services.destroyEvent != nullptr) services.destroyEvent(event);
}

namespace {

// Every adder: the wrapper's record (raising when gone), then the name.
template <class Add>
bool AddParameter(ManagedObject* self, ManagedObject* name, Add add) {
  // Runs before the name is converted, so a missing record raises without calling add.
  AnalyticsScriptEvent& event = EventOrRaise(self);
  // The temporary name lives until add returns, which lets the callbacks below pass its CStr on
  // directly.
  return add(event, ManagedStringToUtf8(name));
}

}  // namespace

bool Body_CustomEvent_AddBool(ManagedObject* self, ManagedObject* name, bool value) {
  return AddParameter(self, name, [&](AnalyticsScriptEvent& e, const CoreString& n) { return e.AddBool(n.CStr(), value); });
}
// Integers narrower than 32 bits share the int32 adder. Widening keeps the value and sign: -5
// stays -5.
bool Body_CustomEvent_AddSByte(ManagedObject* self, ManagedObject* name, int8_t value) {
  return AddParameter(self, name, [&](AnalyticsScriptEvent& e, const CoreString& n) {
    return e.AddInt32(n.CStr(), static_cast<int32_t>(value));
  });
}
bool Body_CustomEvent_AddByte(ManagedObject* self, ManagedObject* name, uint8_t value) {
  return AddParameter(self, name, [&](AnalyticsScriptEvent& e, const CoreString& n) {
    return e.AddInt32(n.CStr(), static_cast<int32_t>(value));
  });
}
bool Body_CustomEvent_AddShort(ManagedObject* self, ManagedObject* name, int16_t value) {
  return AddParameter(self, name, [&](AnalyticsScriptEvent& e, const CoreString& n) {
    return e.AddInt32(n.CStr(), static_cast<int32_t>(value));
  });
}
// An int32 holds the whole unsigned 16-bit range, so 65535 is still 65535 after the cast.
bool Body_CustomEvent_AddUShort(ManagedObject* self, ManagedObject* name, uint16_t value) {
  return AddParameter(self, name, [&](AnalyticsScriptEvent& e, const CoreString& n) {
    return e.AddInt32(n.CStr(), static_cast<int32_t>(value));
  });
}
bool Body_CustomEvent_AddInt(ManagedObject* self, ManagedObject* name, int32_t value) {
  return AddParameter(self, name, [&](AnalyticsScriptEvent& e, const CoreString& n) { return e.AddInt32(n.CStr(), value); });
}
// Needs an unsigned adder of its own: 4000000000 does not fit an int32 and would turn into
// -294967296.
bool Body_CustomEvent_AddUInt(ManagedObject* self, ManagedObject* name, uint32_t value) {
  return AddParameter(self, name, [&](AnalyticsScriptEvent& e, const CoreString& n) { return e.AddUInt32(n.CStr(), value); });
}
bool Body_CustomEvent_AddULong(ManagedObject* self, ManagedObject* name, uint64_t value) {
  return AddParameter(self, name, [&](AnalyticsScriptEvent& e, const CoreString& n) { return e.AddUInt64(n.CStr(), value); });
}
bool Body_CustomEvent_AddDouble(ManagedObject* self, ManagedObject* name, double value) {
  return AddParameter(self, name, [&](AnalyticsScriptEvent& e, const CoreString& n) { return e.AddDouble(n.CStr(), value); });
}
// Two strings must outlive the call, so both are kept in named locals. The record is still checked
// first, as in AddParameter.
bool Body_CustomEvent_AddText(ManagedObject* self, ManagedObject* name, ManagedObject* text) {
  AnalyticsScriptEvent& event = EventOrRaise(self);
  const CoreString key = ManagedStringToUtf8(name);
  const CoreString value = ManagedStringToUtf8(text);
  return event.AddText(key.CStr(), value.CStr());
}

// Entry point for scripts: the ExceptionReporting_get_userEnabled row of analytics.yaml (its generated caller).
bool Body_ExceptionReporting_get_userEnabled() {
  const AnalyticsScriptServices& services = GetAnalyticsScriptServices();
  // The service hands out a pointer to the flag byte. A missing function and a null pointer both
  // read as disabled.
  const uint8_t* enabled = services.reporterUserEnabled != nullptr ? services.reporterUserEnabled() : nullptr;
  return enabled != nullptr && *enabled != 0;
}

// Entry point for scripts: the ExceptionReporting_set_userEnabled row of analytics.yaml (its generated caller).
void Body_ExceptionReporting_set_userEnabled(bool value) {
  const AnalyticsScriptServices& services = GetAnalyticsScriptServices();
  uint8_t* enabled = services.reporterUserEnabled != nullptr ? services.reporterUserEnabled() : nullptr;
  // Stores exactly 0 or 1 in the byte the getter reads. Without a flag the value is dropped, and
  // the getter goes on returning false.
  if (enabled != nullptr) *enabled = value ? 1 : 0;
}

namespace {

// Fits the registration to the callback form the registry takes; the argument is unused and the
// result is always 0.
int32_t RegisterBindings(void*) {
  RegisterAnalyticsBindings();
  return 0;
}

}  // namespace

void RegisterAnalyticsModule() {
  ModuleRegistry* registry = GetModuleRegistry();
  // Without a registry nothing is registered, and no error is given.
  if (registry == nullptr) return;
  // The registry is given the address of this slot, so it is static and outlives the call. All
  // three entries below share it.
  static ModuleSlot slot{"Analytics"};
  registry->scriptBinding.Add(&RegisterBindings, &slot);
  // The module has no work of its own at start or stop, so both stages get an empty function.
  registry->moduleStart.Add(&DoNothing, &slot);
  registry->moduleStop.Add(&DoNothing, &slot);
}
