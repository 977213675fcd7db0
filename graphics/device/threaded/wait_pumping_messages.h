// Waiting for one of the render worker's events on a thread that owns windows: while the event is
// not signalled, the window messages that arrive are dispatched, so the windows stay responsive
// during the wait. The application installs the pump that dispatches its pending window messages;
// without one the wait is a plain wait.
#pragma once

#include <cstdint>

class RenderWorker;

// Dispatches the window messages that are pending now; true when there was at least one.
using WindowMessagePump = bool (*)(void* data);
// Tests replace the pump here; `game` installs none: no present here waits on window messages.
void SetWindowMessagePump(WindowMessagePump pump, void* data);

// Waits for the worker's event (RenderWorker::kPresentEvent, kCommandDoneEvent or kFenceEvent),
// pumping messages between looks; false when the worker stopped on a fatal record.
bool WaitPumpingMessages(RenderWorker* worker, int32_t eventIndex);
