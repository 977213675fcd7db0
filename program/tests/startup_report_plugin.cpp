// A native plug-in for the program's start-up test: it says on standard output which calls the
// engine made into it, so that the test reading the program's output sees them.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

void Say(const char* text) {
  ssize_t written = write(1, text, std::strlen(text));
  (void)written;
}

// The engine's tables as a plug-in sees them: plain C structures, the ids as four words.
struct InterfaceId {
  uint32_t words[4];
};
struct InterfaceTable {
  void* (*getInterface)(InterfaceId id);
  void (*registerInterface)(InterfaceId id, void* pointer);
};
struct DeviceEvents {
  int32_t (*getRendererKind)();
  void (*registerCallback)(void (*callback)(int32_t event));
  void (*unregisterCallback)(void (*callback)(int32_t event));
};
constexpr InterfaceId kDeviceEventsId = {{0xA4DDB544u, 0x7CBA0A9Cu, 0x6EB17B11u, 0x8C5AD492u}};
DeviceEvents* gDeviceEvents = nullptr;

void OnDeviceEvent(int32_t event) {
  char text[96];
  std::snprintf(text, sizeof text, "startup plug-in: device-event interface event %d, renderer kind %d\n", event,
                gDeviceEvents->getRendererKind());
  Say(text);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void PluginOnLoad(void* table) {
  Say("startup plug-in: load call\n");
  auto* interfaces = static_cast<InterfaceTable*>(table);
  gDeviceEvents = static_cast<DeviceEvents*>(interfaces->getInterface(kDeviceEventsId));
  if (gDeviceEvents == nullptr) {
    Say("startup plug-in: no device-event interface\n");
    return;
  }
  gDeviceEvents->registerCallback(OnDeviceEvent);
}

__attribute__((visibility("default"))) void PluginOnDeviceEvent(void*, int rendererKind, int event) {
  char text[96];
  std::snprintf(text, sizeof text, "startup plug-in: device event %d, renderer kind %d\n", event, rendererKind);
  Say(text);
}
}
