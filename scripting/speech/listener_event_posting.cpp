/*
 * Sends a recogniser's managed handle to native plug-ins through the plug-in event queue. The two
 * public functions reject null, then share one helper, passing it their own event id and the name
 * its error text uses.
 */
#include "scripting/speech/listener_event_posting.h"

#include "foundation/reporting/report.h"
#include "scripting/speech/dictation_session.h"
#include "scripting/speech/phrase_matcher.h"
#include "scripting/speech/speech_script_services.h"

namespace {

bool PostListener(const PluginGuid& id, uint32_t handle, const char* kind) {
  PluginEventQueue* queue = EnsurePluginEventQueue();
  if (queue == nullptr) {
    ENGINE_ERROR("The %s could not be posted: there is no event queue", kind);
    return false;
  }
  // The handle is an unsigned 32-bit number, so widening it gives 0 to 4294967295 and -1 can't
  // collide with a real handle.
  const ListenerPostedPayload payload = {handle == kNoSpeechHandle ? int64_t{-1} : int64_t{handle}};
  return queue->QueueEvent(id, &payload, sizeof payload);
}

}  // namespace

bool PostTextListenerEvent(const PhraseMatcher* listener) {
  if (listener == nullptr) {
    ENGINE_ERROR("No text listener to post");
    return false;
  }
  return PostListener(kTextListenerPostedEventId, listener->managedHandle, "text listener");
}

bool PostContinuousListenerEvent(const DictationSession* listener) {
  if (listener == nullptr) {
    ENGINE_ERROR("No continuous listener to post");
    return false;
  }
  return PostListener(kContinuousListenerPostedEventId, listener->managedHandle, "continuous listener");
}
