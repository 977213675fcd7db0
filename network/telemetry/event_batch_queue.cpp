/*
 * Turns a stream of events into stored batches, split between two threads. On the worker, AddEvent
 * picks the current slot, starts another when the destination key changes, and passes a finished
 * batch to Submit, which saves it, offers it to the receiver and frees the slot. On the main
 * thread, Update times the pending batch and schedules a job when the wait is over, so the batch's
 * contents stay with the worker. The two sides meet in atomics and in slotLock_, which covers the
 * shared context text. Init must come before Start, because a closed queue refuses to start.
 */
#include "network/telemetry/event_batch_queue.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "network/telemetry/channel_worker.h"

namespace {

uint32_t WallSeconds() { return static_cast<uint32_t>(std::time(nullptr)); }

// Packs the slot into the upper half and the creation second into the lower, so a reused slot
// counts as a new batch to time. Slot 2 begun at second 1000 gives 2 * 2^32 + 1000, and
// FlushPending shifts right by 32 to get the 2 back.
uint64_t Identity(const EventBatch& batch) {
  return (static_cast<uint64_t>(batch.slotIndex) << 32) | batch.time;
}

}  // namespace

EventBatchQueue::EventBatchQueue() : clock_(&WallSeconds) {}

bool EventBatchQueue::Init(const CoreString& folder, ChannelWorker* worker) {
  if (state_.load() != kQueueClosed) return false;
  worker_ = worker;
  current_.store(kQueueNoSlot);
  for (uint32_t i = 0; i < kQueueSlotCount; ++i) {
    slots_[i].Clear();
    slots_[i].slotIndex = static_cast<uint16_t>(i);
    // FlushPendingJob receives just the slot and finds its queue through this pointer.
    slots_[i].queue = this;
    slots_[i].folder = folder;
  }
  state_.store(kQueueStopped);
  return true;
}

// A queue that is already started returns true but keeps its old context and limits; new values
// are taken from the paused or stopped state.
bool EventBatchQueue::Start(const CoreString& context, uint32_t eventsPerBatch, int32_t flushInterval) {
  const uint32_t state = state_.load();
  if (state == kQueueClosed) return false;
  if (state == kQueueStarted) return true;
  {
    // A paused queue's worker may be opening a batch with the context right now.
    MutexLock hold(slotLock_);
    context_ = context;
    eventsPerBatch_.store(eventsPerBatch);
    flushInterval_.store(flushInterval);
  }
  if (state == kQueuePaused) {
    // A batch that was pending when paused is timed afresh; forgetting it would leave it unsent
    // until it filled up or the queue stopped.
    lastSeenIdentity_ = UINT64_MAX;
  } else {
    timerArmed_.store(0);
    pendingIdentity_.store(0);
    lastSeenIdentity_ = 0;
  }
  state_.store(kQueueStarted);
  return true;
}

// The exchange lets a single caller move the queue from started to paused. Update stops timing
// then, yet IsRunning stays true, so AddEvent goes on filling and submitting batches.
bool EventBatchQueue::Pause(bool flushNow) {
  uint32_t expected = kQueueStarted;
  if (!state_.compare_exchange_strong(expected, kQueuePaused)) return false;
  if (flushNow && worker_ != nullptr) worker_->Schedule(&FlushCurrentJob, this);
  return true;
}

bool EventBatchQueue::Stop() {
  if (!IsRunning()) return false;
  // Changing the state first means the closing Submit saves a dirty batch but no longer calls the
  // receiver; the batch stays on disk.
  state_.store(kQueueStopped);
  timerArmed_.store(0);
  // With events in flight the worker has not added them yet: the last of them submits the batch.
  // With none, the current batch is submitted on the worker, which alone touches the slots.
  if (inFlight_.load() != 0 || current_.load() >= kQueueSlotCount) return true;
  if (worker_ != nullptr && worker_->IsStarted()) {
    worker_->Schedule(&FlushCurrentJob, this);
  } else {
    FlushCurrent();
  }
  return true;
}

void EventBatchQueue::FlushCurrent() {
  const uint32_t current = current_.load();
  if (current >= kQueueSlotCount) return;
  timerArmed_.store(0);
  Submit(slots_[current]);
}

void EventBatchQueue::FlushCurrentJob(void* queue) { static_cast<EventBatchQueue*>(queue)->FlushCurrent(); }

// A kind-3 event with target "a" gets "3@a"; kinds other than 2 and 3 share the empty key.
CoreString EventBatchQueue::EventKey(const UploadEvent& event) {
  if (event.kind == 2) return CoreString("2");
  if (event.kind != 3) return CoreString();
  CoreString key("3");
  key.PushBack(kEventKeySeparator);
  key.Append(event.target);
  return key;
}

bool EventBatchQueue::AcquireSlot() {
  for (uint32_t i = 0; i < kQueueSlotCount; ++i) {
    if (slots_[i].inUse != 0) continue;
    // Start may be replacing context_ on the main thread, so the copy is made under the lock.
    MutexLock hold(slotLock_);
    slots_[i].inUse = 1;
    slots_[i].context = context_;
    current_.exchange(i);
    return true;
  }
  current_.exchange(kQueueNoSlot);
  return false;
}

bool EventBatchQueue::AddEvent(UploadEvent* event) {
  if (current_.load() >= kQueueSlotCount && !AcquireSlot()) return false;
  EventBatch* batch = &slots_[current_.load()];
  const CoreString key = EventKey(*event);
  if (!key.Empty() || !batch->key.Empty()) {
    const bool otherKey = std::strcmp(batch->key.CStr(), key.CStr()) != 0;
    // A kind-3 event closes a non-empty batch even when the keys match, so each such event travels
    // in a batch of its own.
    if (!batch->events.empty() && (otherKey || event->kind == 3)) {
      timerArmed_.store(0);
      Submit(*batch);
      if (current_.load() >= kQueueSlotCount && !AcquireSlot()) return false;
      batch = &slots_[current_.load()];
    }
    batch->key = key;
  }
  batch->AddEvent(event);
  bool full = batch->events.size() >= eventsPerBatch_.load();
  if (IsRunning()) {
    if ((event->flags & kUploadEventCloseBatch) != 0) {
      full = true;
    } else if ((event->flags & kUploadEventStoreNow) != 0) {
      batch->Save();
      if (batch->events.size() == 1 && receiver_ != nullptr) receiver_->OnBatchStarted(*batch);
    }
    // A batch is marked pending once, at its first event that leaves it open; later events do not
    // restart the wait.
    if (batch->pending == 0) {
      if (full) {
        timerArmed_.store(0);
        Submit(*batch);
      } else {
        MarkPending(*batch);
      }
    } else if (full) {
      Submit(*batch);
    }
  } else if (inFlight_.load() == 1 || full) {
    timerArmed_.store(0);
    Submit(*batch);
  }
  return true;
}

void EventBatchQueue::MarkPending(EventBatch& batch) {
  pendingIdentity_.store(Identity(batch));
  batch.pending = 1;
  batch.flushRequested = 0;
  // Arming comes last: once Update sees the flag, the identity it reads is already that of this
  // batch.
  timerArmed_.store(1);
}

void EventBatchQueue::Submit(EventBatch& batch) {
  uint32_t expected = batch.slotIndex;
  // Gives up the current slot only if it is still this one; a timed flush of slot 1 must not
  // detach slot 2.
  current_.compare_exchange_strong(expected, kQueueNoSlot);
  batch.pending = 0;
  batch.flushRequested = 0;
  if (batch.dirty != 0) batch.Save();
  if (receiver_ != nullptr && IsRunning()) receiver_->OnBatchReady(batch);
  if (batch.keep == 0) {
    MutexLock hold(slotLock_);
    batch.Clear();
  }
}

void EventBatchQueue::Update() {
  if (state_.load() != kQueueStarted || timerArmed_.load() == 0) return;
  const uint32_t now = clock_();
  const uint64_t identity = pendingIdentity_.load();
  if (identity != lastSeenIdentity_) {
    lastSeenIdentity_ = identity;
    pendingSince_ = now;
  }
  // The signed 64-bit difference turns negative when the clock steps back, where an unsigned one
  // would wrap and flush at once. With an interval of 30, a batch first noticed at 1000 is flushed
  // at 1030.
  if (static_cast<int64_t>(now) - static_cast<int64_t>(pendingSince_) >= flushInterval_.load()) FlushPending();
}

void EventBatchQueue::FlushPending() {
  timerArmed_.store(0);
  const uint32_t index = static_cast<uint16_t>(lastSeenIdentity_ >> 32);
  if (index >= kQueueSlotCount || worker_ == nullptr) return;
  slots_[index].flushRequested = 1;
  worker_->Schedule(&FlushPendingJob, &slots_[index]);
}

void EventBatchQueue::FlushPendingJob(void* slot) {
  EventBatch& batch = *static_cast<EventBatch*>(slot);
  EventBatchQueue& queue = *batch.queue;
  // The batch may have been submitted, or its slot reused, between scheduling and this job, so
  // both bytes are checked again on the worker.
  if (batch.pending != 0 && batch.flushRequested != 0 && queue.IsRunning()) queue.Submit(batch);
}
