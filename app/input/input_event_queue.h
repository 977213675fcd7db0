// Discrete input events (presses, releases, pointer motion, input-method characters) from the window
// and pointer layers to the immediate-mode user interface. Events live for at most the frame they
// arrived in: the frame pipeline empties the queue at the end of every frame. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/input/input_event.h"

// An event of this kind is never queued (besides kInputEventIgnore).
constexpr int32_t kInputEventNotQueued = 16;

class InputEventQueue {
 public:
  InputEventQueue();
  ~InputEventQueue();
  InputEventQueue(const InputEventQueue&) = delete;
  InputEventQueue& operator=(const InputEventQueue&) = delete;

  // Appends a copy, unless the kind is 11 or 16. False when the queue cannot grow (reported).
  bool Push(const InputEvent& event);
  // False when empty (out unchanged); otherwise out takes the front event, which leaves the queue.
  bool PopFront(InputEvent& out);
  uint32_t GetCount() const { return static_cast<uint32_t>(size_); }
  InputEvent& At(uint32_t index) { return events_.data[(head_ + index) % events_.Capacity()]; }
  void EraseAt(uint32_t index);
  // The most recently queued event of the display, or null.
  InputEvent* FindLastForDisplay(int32_t displayIndex);
  // Destroys every event and releases the storage.
  void Clear();

 private:
  bool Grow();

  DynamicArray<InputEvent> events_;  // a ring: size_ events from head_
  size_t head_ = 0;
  size_t size_ = 0;
};

InputEventQueue& GetInputEventQueue();
