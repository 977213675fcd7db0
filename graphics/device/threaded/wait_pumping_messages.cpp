#include "graphics/device/threaded/wait_pumping_messages.h"

#include "graphics/device/threaded/render_worker.h"

namespace {
WindowMessagePump gPump = nullptr;
void* gPumpData = nullptr;
// Between looks at the messages: short enough that a window never seems stuck.
constexpr uint32_t kLookIntervalMilliseconds = 4;
}  // namespace

void SetWindowMessagePump(WindowMessagePump pump, void* data) {
  gPump = pump;
  gPumpData = data;
}

bool WaitPumpingMessages(RenderWorker* worker, int32_t eventIndex) {
  if (worker == nullptr) return false;
  while (!worker->WaitForEventFor(eventIndex, kLookIntervalMilliseconds)) {
    if (worker->HasFailed()) return false;
    if (gPump != nullptr) {
      // Everything that arrived is dispatched before the next look at the event.
      while (gPump(gPumpData)) {
      }
    }
  }
  return true;
}
