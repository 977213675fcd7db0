// The events the speech features send from platform threads to the main thread, on the engine's
// cross-thread event queue: fixed 128-bit ids, payloads of pointer-size words, handler records
// embedded in the speech objects, static handlers of the destroy requests, and the cleanup handler
// of each id that releases what a payload owns (whether or not a handler still wanted the event).
#pragma once

#include <cstdint>

#include "app/plugins/plugin_event_queue.h"

constexpr PluginGuid kDictationResultEventId = {{0xE707B94A, 0xBBC1C377, 0x59E9A1ED, 0xBA7B3A80}};
constexpr PluginGuid kDictationHypothesisEventId = {{0x6276B442, 0x71325B30, 0x6FBAC6A7, 0x976AB25C}};
constexpr PluginGuid kDictationCompletedEventId = {{0x20656A41, 0x398A87DE, 0xF8AD71BF, 0x9C17579F}};
constexpr PluginGuid kDictationErrorEventId = {{0xDA1C1247, 0xB25E4F21, 0xBE777E5A, 0x8CD766AA}};
constexpr PluginGuid kDictationCompileCompletedEventId = {{0x07A3E047, 0xF2604B5C, 0x968B22D8, 0x87D95E05}};
constexpr PluginGuid kDictationActionCompletedEventId = {{0x57AA7045, 0x83E9879B, 0x6CA07536, 0x9A4757C2}};
constexpr PluginGuid kDictationDestroyRequestEventId = {{0xD0FF44D7, 0xE7A634EB, 0x8EAD812E, 0xB5B79C0A}};
constexpr PluginGuid kPhraseActionCompletedEventId = {{0xD0D3452D, 0x8F2BBCF6, 0x69CAA8D2, 0xAB519065}};
constexpr PluginGuid kPhraseCompileCompletedEventId = {{0x7C9744B2, 0x40AEBEDC, 0x4303D476, 0xB42AB823}};
constexpr PluginGuid kPhraseSessionCompletedEventId = {{0x407D4411, 0x8AAA6C6C, 0xAC53A8B8, 0x94818557}};
constexpr PluginGuid kPhraseResultEventId = {{0x0C084AF5, 0x0A6EB180, 0x7B84F919, 0xAEA4DC84}};
constexpr PluginGuid kMatcherDestroyRequestEventId = {{0x91C74ED2, 0xD4D0D9DB, 0x15991CB4, 0x9438FFCB}};

// Three words: the identifying word (owner or generation), then two values.
struct SpeechEventPayload {
  uintptr_t words[3];
};

// Queues the event on the engine's event queue (made when there is none); false (reported by the
// queue) when it could not be queued. Any thread.
bool QueueSpeechEvent(const PluginGuid& id, uintptr_t word0, uintptr_t word1, uintptr_t word2);

// The cleanup handler of an id (static, made once), or null for ids whose payload owns nothing.
PluginEventListener* GetSpeechCleanupHandler(const PluginGuid& id);

// A speech object's handler of one id: registered while the object lives; the handler method is
// called with the object and the payload, and first checks that the payload is the object's.
struct EventHandlerRecord {
  using Method = void (*)(void* owner, const SpeechEventPayload& payload);

  PluginEventListener listener;
  void* owner = nullptr;  // null while not registered
  PluginGuid id{};
  Method method = nullptr;

  void Initialize(const PluginGuid& eventId, Method handler);
  // Sets the owner and adds the record to the queue.
  void Register(void* object);
  // Removes the record when it is registered.
  void Unregister();
};

// A handler in static storage (the destroy requests): made on first use, lives to program exit.
// Adds itself to the queue once per queue.
void RegisterStaticSpeechHandler(const PluginGuid& id, void (*callback)(const SpeechEventPayload& payload));
