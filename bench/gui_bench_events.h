// What both GUI pass benchmarks share: the GUI states and manager they start, the events they queue
// (pointer drags beside every button, which no control uses, so that they stay queued and every run
// sees the same events), and the peer's pass over those events.
#pragma once

#include <benchmark/benchmark.h>

#include <vector>

#include "app/input/input_event_queue.h"
#include "foundation/containers/pool_allocator.h"
#include "foundation/input/input_event.h"
#include "ui/gui/gui_state.h"
#include "ui/gui/immediate_gui_manager.h"

// The pool registry, the GUI states and the immediate-mode manager; false, with the benchmark
// skipped, when the states or the manager cannot be made.
inline bool StartGuiManager(benchmark::State& state) {
  CreatePoolAllocatorRegistry();
  if (!CreateGuiStates() || !CreateImmediateGuiManager()) {
    state.SkipWithError("no GUI manager");
    return false;
  }
  return true;
}

inline std::vector<InputEvent> QueueDragsBesideEveryButton(int count) {
  std::vector<InputEvent> events;
  for (int e = 0; e < count; ++e) {
    InputEvent event(0);
    event.type = kInputEventPointerDrag;
    event.positionX = 5000.0f + static_cast<float>(e);
    event.positionY = 5000.0f;
    GetInputEventQueue().Push(event);
    events.push_back(event);
  }
  return events;
}

// The peer's pass over the events, as the manager makes it: for each, a layout pass and then the
// event's own pass, runAll() calling every participant directly in both.
template <class RunAll>
void PassEventsDirectly(GuiState& gui, const std::vector<InputEvent>& events, RunAll&& runAll) {
  for (const InputEvent& event : events) {
    gui.BeginEvent(event);
    PushGuiSlot(0);
    gui.currentEvent->type = kInputEventLayoutPass;
    runAll();
    gui.currentEvent->type = event.type;
    runAll();
    PopGuiSlot();
  }
}
