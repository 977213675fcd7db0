/*
 * Keeps one atomic copy of the capabilities' instancing flag, refreshed by a callback on the
 * capabilities announcement list, so that asking for it never reads the capabilities themselves.
 */
#include "render/pipeline/instancing/instancing_support.h"

#include <atomic>

#include "graphics/device/graphics_capabilities.h"
#include "objects/interfaces/engine_event_lists.h"

namespace {
// Read by render jobs while the main thread may refresh it.
std::atomic<bool> gInstancingSupported{false};
}  // namespace

bool GetInstancingSupportFlag() { return gInstancingSupported.load(std::memory_order_relaxed); }

void CacheInstancingSupport() {
  // Relaxed order suffices: the flag stands alone and publishes no other data.
  gInstancingSupported.store(GetGraphicsCapabilities()->supportsInstancing != 0, std::memory_order_relaxed);
}

bool RegisterInstancingSupportCallback() {
  return AddCallbackOnce(GetEngineEventList(kEventListGraphicsCapabilities), &CacheInstancingSupport);
}

void UnregisterInstancingSupportCallback() {
  GetEngineEventList(kEventListGraphicsCapabilities).Remove(&CacheInstancingSupport);
}
