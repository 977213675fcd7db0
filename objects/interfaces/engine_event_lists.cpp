/*
 * Turns camera event codes into places in the shared list table and searches lists by scanning
 * their entries.
 */
#include "objects/interfaces/engine_event_lists.h"

CallbackList* GetCameraEventList(int32_t cameraEventCode) {
  if (cameraEventCode < 0 || static_cast<uint32_t>(cameraEventCode) >= kCameraEventListCount) return nullptr;
  return &GetEngineEventList(kEventListFirstCameraEvent + static_cast<uint32_t>(cameraEventCode));
}

uint32_t GetCameraEventSubscriberMask() {
  uint32_t mask = 0;
  for (uint32_t code = 0; code < kCameraEventListCount; ++code) {
    // Subscribers for codes 0 and 3 alone give 1 + 8 = 9; emptied lists leave their bit clear.
    if (GetEngineEventList(kEventListFirstCameraEvent + code).count != 0) mask |= 1u << code;
  }
  return mask;
}

bool ContainsCallback(const CallbackList& list, CallbackFunction function) {
  for (uint32_t i = 0; i < list.count; ++i) {
    if (list.entries[i].function == function) return true;
  }
  return false;
}
