/*
 * Keeps input events in a ring: event i sits in slot (head_ + i) % capacity, so with capacity 16
 * and head_ 14, three events fill slots 14, 15 and 0. Slots outside that range are raw memory,
 * which is why adding uses placement new and removing calls the destructor by hand. Push doubles a
 * full ring, and PopFront advances head_ without moving the other events.
 */
#include "app/input/input_event_queue.h"

#include <new>

#include "foundation/reporting/report.h"

namespace {
constexpr MemoryTag kMemoryTagInputQueue = 44;
}

InputEventQueue::InputEventQueue() { events_.tag = kMemoryTagInputQueue; }

InputEventQueue::~InputEventQueue() { Clear(); }

bool InputEventQueue::Grow() {
  size_t capacity = events_.Capacity();
  size_t grown = capacity == 0 ? 16 : capacity * 2;
  DynamicArray<InputEvent> larger;
  larger.tag = events_.tag;
  // A failure here leaves the ring untouched, so Push loses just the new event.
  if (!larger.ReserveElements(grown)) return false;
  // Unrolls the ring so the oldest event lands in slot 0, matching the head_ reset below. On first
  // growth size_ is 0, so the modulo by zero capacity is never evaluated.
  for (size_t i = 0; i < size_; ++i) {
    InputEvent& event = events_.data[(head_ + i) % capacity];
    std::memcpy(static_cast<void*>(larger.data + i), static_cast<void*>(&event), sizeof event);  // moved whole
  }
  events_.FreeStorage();
  events_ = larger;  // the storage moves to the queue
  head_ = 0;
  return true;
}

bool InputEventQueue::Push(const InputEvent& event) {
  if (event.type == kInputEventIgnore || event.type == kInputEventNotQueued) return true;
  if (size_ == events_.Capacity() && !Grow()) {
    ENGINE_REPORT(kReportMemoryError, "An input event was dropped: the queue could not grow");
    return false;
  }
  new (events_.data + (head_ + size_) % events_.Capacity()) InputEvent(event);
  ++size_;
  return true;
}

bool InputEventQueue::PopFront(InputEvent& out) {
  if (size_ == 0) return false;
  InputEvent& front = events_.data[head_];
  out = front;  // out's old text goes, the queued one's is copied
  front.~InputEvent();
  head_ = (head_ + 1) % events_.Capacity();
  --size_;
  return true;
}

void InputEventQueue::EraseAt(uint32_t index) {
  if (index >= size_) return;
  size_t capacity = events_.Capacity();
  At(index).~InputEvent();
  // Shifts every later event one slot forward, keeping their order.
  for (size_t i = index; i + 1 < size_; ++i) {
    std::memcpy(static_cast<void*>(&events_.data[(head_ + i) % capacity]),
                static_cast<void*>(&events_.data[(head_ + i + 1) % capacity]), sizeof(InputEvent));
  }
  --size_;
}

InputEvent* InputEventQueue::FindLastForDisplay(int32_t displayIndex) {
  for (size_t i = size_; i-- > 0;) {
    InputEvent& event = At(static_cast<uint32_t>(i));
    if (event.displayIndex == displayIndex) return &event;
  }
  return nullptr;
}

void InputEventQueue::Clear() {
  for (size_t i = 0; i < size_; ++i) At(static_cast<uint32_t>(i)).~InputEvent();
  size_ = 0;
  head_ = 0;
  events_.size = 0;
  events_.FreeStorage();
  events_.capacity = 0;
}

InputEventQueue& GetInputEventQueue() {
  static InputEventQueue queue;  // from first use to the end of the process
  return queue;
}
