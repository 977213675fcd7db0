// A native plug-in for the program's start-up test: it says on standard output which calls the
// engine made into it, so that the test reading the program's output sees them.
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

void Say(const char* text) {
  ssize_t written = write(1, text, std::strlen(text));
  (void)written;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void PluginOnLoad(void*) { Say("startup plug-in: load call\n"); }

__attribute__((visibility("default"))) void PluginOnDeviceEvent(void*, int rendererKind, int event) {
  char text[96];
  std::snprintf(text, sizeof text, "startup plug-in: device event %d, renderer kind %d\n", event, rendererKind);
  Say(text);
}
}
