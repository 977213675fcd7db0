// Scripts announce a recogniser to native plug-ins: the recogniser's managed object goes on the
// engine's cross-thread event queue under a fixed id per recogniser kind, and every plug-in listening
// to that id receives it on the main thread at the next frame's delivery.
#pragma once

#include <cstdint>

#include "app/plugins/plugin_event_queue.h"

class DictationSession;
class PhraseMatcher;

constexpr PluginGuid kTextListenerPostedEventId = {{0x5E21A9C3, 0x4B7D10F2, 0x9A3C6E81, 0xD24F7B05}};
constexpr PluginGuid kContinuousListenerPostedEventId = {{0x8C4D2E17, 0x31F6A9B0, 0x6E72D5C4, 0x0B98E3A6}};

// The payload: the handle of the recogniser's managed object, -1 when it has none. A handle, not the
// object's address: the collector may move the object before the plug-in reads it.
struct ListenerPostedPayload {
  int64_t managedHandle;
};
static_assert(sizeof(ListenerPostedPayload) == 8, "plug-ins read an eight-byte payload");

// False (reported) for a null recogniser or when the queue refused the event.
bool PostTextListenerEvent(const PhraseMatcher* listener);
bool PostContinuousListenerEvent(const DictationSession* listener);
