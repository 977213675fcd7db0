/*
 * Carries three-word payloads through the plugin event queue to the speech handlers. A listener's
 * operations cast the listener back to its enclosing record and call the stored function with a
 * copy of the payload. Through its companion entry a handler also names the cleanup listener of
 * its id, which releases the resource in the payload's second word. Handlers therefore only borrow
 * that resource, and must take their own copy or reference of whatever they keep.
 */
#include "scripting/speech/speech_events.h"

#include <cstring>
#include <mutex>

#include "foundation/reporting/report.h"
#include "platform/speech/platform_entries.h"
#include "scripting/speech/platform_access.h"
#include "scripting/speech/speech_script_services.h"

namespace {

// The "no handle" word of the destroy requests.
constexpr uintptr_t kNoHandleWord = 0xFFFFFFFFu;

// The listener must stay the first member: the queue is given only its address, and the operations
// cast that address back to the whole struct.
struct CallbackListener {
  PluginEventListener listener;
  PluginGuid id;
  void (*callback)(const SpeechEventPayload& payload);
};

// Copying the bytes avoids any demand on the alignment of the queue's storage. A null payload
// reads as three zero words.
SpeechEventPayload ReadPayload(const void* payload) {
  SpeechEventPayload words{};
  if (payload != nullptr) std::memcpy(&words, payload, sizeof words);
  return words;
}

void CallbackOnEvent(PluginEventListener* self, const PluginGuid*, const void* payload) {
  auto* listener = reinterpret_cast<CallbackListener*>(self);
  listener->callback(ReadPayload(payload));
}
void CallbackGetEventId(PluginEventListener* self, PluginGuid* id) {
  *id = reinterpret_cast<CallbackListener*>(self)->id;
}
PluginEventListener* CallbackGetCompanion(PluginEventListener* self) {
  return GetSpeechCleanupHandler(reinterpret_cast<CallbackListener*>(self)->id);
}
// Cleanup handlers have no companion of their own.
PluginEventListener* NoCompanion(PluginEventListener*) { return nullptr; }

const PluginEventListenerOperations kCallbackOperations = {&CallbackOnEvent, &CallbackGetEventId,
                                                           &CallbackGetCompanion};
const PluginEventListenerOperations kCleanupOperations = {&CallbackOnEvent, &CallbackGetEventId, &NoCompanion};

void DeleteStringWord1(const SpeechEventPayload& payload) {
  if (payload.words[1] != 0) WinRtDeleteString(reinterpret_cast<PlatformString>(payload.words[1]));
}
// The sender must allocate the text under this same tag.
void FreeTextWord1(const SpeechEventPayload& payload) {
  if (payload.words[1] != 0) ENGINE_FREE(reinterpret_cast<void*>(payload.words[1]), kMemoryTagSpeech);
}
void ReleaseResultWord1(const SpeechEventPayload& payload) {
  if (payload.words[1] != 0) reinterpret_cast<RecognitionResult*>(payload.words[1])->Release();
}
// Absence is marked by kNoHandleWord here, not by zero as in the other cleanups. The whole word is
// compared before it is narrowed to 32 bits.
void ReleaseHandleWord1(const SpeechEventPayload& payload) {
  if (payload.words[1] != kNoHandleWord) GetSpeechScriptServices().ReleaseHandle(static_cast<uint32_t>(payload.words[1]));
}

// An id without a row, such as kDictationCompletedEventId, gets a null companion. A new event
// whose second word owns something needs a row here, or nothing releases it on the queue's side.
CallbackListener gCleanups[] = {
    {{&kCleanupOperations, nullptr}, kDictationResultEventId, &DeleteStringWord1},
    {{&kCleanupOperations, nullptr}, kDictationHypothesisEventId, &DeleteStringWord1},
    {{&kCleanupOperations, nullptr}, kDictationErrorEventId, &FreeTextWord1},
    {{&kCleanupOperations, nullptr}, kPhraseResultEventId, &ReleaseResultWord1},
    {{&kCleanupOperations, nullptr}, kMatcherDestroyRequestEventId, &ReleaseHandleWord1},
    {{&kCleanupOperations, nullptr}, kDictationDestroyRequestEventId, &ReleaseHandleWord1},
};

// The cast relies on EventHandlerRecord beginning with its listener.
void RecordOnEvent(PluginEventListener* self, const PluginGuid*, const void* payload) {
  auto* record = reinterpret_cast<EventHandlerRecord*>(self);
  if (record->owner != nullptr && record->method != nullptr) record->method(record->owner, ReadPayload(payload));
}
void RecordGetEventId(PluginEventListener* self, PluginGuid* id) { *id = reinterpret_cast<EventHandlerRecord*>(self)->id; }
PluginEventListener* RecordGetCompanion(PluginEventListener* self) {
  return GetSpeechCleanupHandler(reinterpret_cast<EventHandlerRecord*>(self)->id);
}
const PluginEventListenerOperations kRecordOperations = {&RecordOnEvent, &RecordGetEventId, &RecordGetCompanion};

// The queue is handed pointers to these listeners, so they sit in a fixed array whose elements
// never move.
struct StaticHandlers {
  std::mutex lock;
  CallbackListener listeners[4];
  int count = 0;
};
StaticHandlers& GetStaticHandlers() {
  static StaticHandlers handlers;
  return handlers;
}

}  // namespace

// With 8-byte words the payload is 24 bytes. On failure this function itself releases nothing that
// word1 may own.
bool QueueSpeechEvent(const PluginGuid& id, uintptr_t word0, uintptr_t word1, uintptr_t word2) {
  PluginEventQueue* queue = EnsurePluginEventQueue();
  if (queue == nullptr) return false;
  const SpeechEventPayload payload = {{word0, word1, word2}};
  return queue->QueueEvent(id, &payload, sizeof payload);
}

PluginEventListener* GetSpeechCleanupHandler(const PluginGuid& id) {
  for (CallbackListener& cleanup : gCleanups) {
    if (cleanup.id == id) return &cleanup.listener;
  }
  return nullptr;
}

void EventHandlerRecord::Initialize(const PluginGuid& eventId, Method handler) {
  listener = {&kRecordOperations, nullptr};
  owner = nullptr;
  id = eventId;
  method = handler;
}

// The owner is set before the queue learns of the record, so the first event already finds it.
void EventHandlerRecord::Register(void* object) {
  owner = object;
  if (PluginEventQueue* queue = EnsurePluginEventQueue()) queue->RegisterListener(&listener);
}

// The owner doubles as the registered flag, so a repeated call does nothing.
void EventHandlerRecord::Unregister() {
  if (owner == nullptr) return;
  if (PluginEventQueue* queue = GetPluginEventQueue()) queue->UnregisterListener(&listener);
  owner = nullptr;
}

// The lock covers the search, the claim of a slot and the registration, so two callers cannot both
// add the same id. The callback first stored for an id stays; later calls only register its
// listener again. Once four ids are held, a call with a fifth returns without registering.
void RegisterStaticSpeechHandler(const PluginGuid& id, void (*callback)(const SpeechEventPayload& payload)) {
  StaticHandlers& handlers = GetStaticHandlers();
  std::lock_guard<std::mutex> hold(handlers.lock);
  PluginEventQueue* queue = EnsurePluginEventQueue();
  if (queue == nullptr) return;
  CallbackListener* listener = nullptr;
  for (int i = 0; i < handlers.count; ++i) {
    if (handlers.listeners[i].id == id) listener = &handlers.listeners[i];
  }
  if (listener == nullptr) {
    if (handlers.count == 4) return;
    listener = &handlers.listeners[handlers.count++];
    *listener = {{&kCallbackOperations, nullptr}, id, callback};
  }
  // Once per queue: taken out first, so a second call (or a new queue) leaves it listed once.
  queue->UnregisterListener(&listener->listener);
  queue->RegisterListener(&listener->listener);
}
