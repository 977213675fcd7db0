// The events both GUI pass benchmarks queue: pointer drags beside every button, which no control uses,
// so that they stay queued and every run sees the same events.
#pragma once

#include <vector>

#include "app/input/input_event_queue.h"
#include "foundation/input/input_event.h"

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
