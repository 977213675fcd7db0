// A native plug-in for the loader's tests: it records every call the engine makes into it, and the
// tests read the record through one more export.
#include <cstdint>

#include "app/plugins/plugin_event_queue.h"
#include "app/plugins/plugin_interface_table.h"

namespace {

struct PluginCallLog {
  int onLoadCalls = 0;
  int setEventQueueCalls = 0;
  int deviceEvents = 0;
  int lastRendererKind = -1;
  int lastDeviceEvent = -1;
  int renderEvents = 0;
  int lastRenderEvent = -1;
  void* eventQueue = nullptr;
  bool sawEventQueueInTable = false;
};

PluginCallLog gLog;

// Published by the plug-in at load, so the tests can see the table is the engine's.
constexpr PluginGuid kLoggerInterfaceId = {{0x1, 0x2, 0x3, 0x4}};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) PluginCallLog* TestPluginCallLog() { return &gLog; }

__attribute__((visibility("default"))) void PluginOnLoad(PluginInterfaceTable* interfaces) {
  ++gLog.onLoadCalls;
  interfaces->RegisterInterface(kLoggerInterfaceId, &gLog);
}

__attribute__((visibility("default"))) void PluginSetEventQueue(void* eventQueue) {
  ++gLog.setEventQueueCalls;
  gLog.eventQueue = eventQueue;
}

__attribute__((visibility("default"))) void PluginOnDeviceEvent(void*, int rendererKind, int event) {
  ++gLog.deviceEvents;
  gLog.lastRendererKind = rendererKind;
  gLog.lastDeviceEvent = event;
}

__attribute__((visibility("default"))) void PluginOnRenderEvent(int eventId) {
  ++gLog.renderEvents;
  gLog.lastRenderEvent = eventId;
}

__attribute__((visibility("default"))) int PluginGetAudioEffects(void** descriptions) {
  *descriptions = &gLog;
  return 3;
}
}
