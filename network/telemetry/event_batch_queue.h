// EventBatchQueue: turns submitted events into batches in four slots. A batch is submitted (stored
// and handed to the receiver) when it is full, when an event closes it, when an event of another
// destination arrives, when it has waited for the flush interval, or when the queue stops. Events
// are added on the channel's worker; the flush timer runs on the main thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/text/core_string.h"
#include "foundation/threads/mutex.h"
#include "network/telemetry/event_batch.h"

class ChannelWorker;

// Who takes submitted batches (the uploader). A receiver that keeps a batch sets its keep byte and
// clears the batch when it is done, which frees the slot.
class BatchReceiver {
 public:
  virtual void OnBatchStarted(EventBatch& batch) = 0;
  virtual void OnBatchReady(EventBatch& batch) = 0;

 protected:
  ~BatchReceiver() = default;
};

constexpr uint32_t kQueueClosed = 0;
constexpr uint32_t kQueueStarted = 1;
constexpr uint32_t kQueuePaused = 2;
constexpr uint32_t kQueueStopped = 3;
constexpr uint32_t kQueueSlotCount = 4;
constexpr uint32_t kQueueNoSlot = 4;
// Between the kind and the target address in a kind-3 event's key.
constexpr char kEventKeySeparator = '@';

class EventBatchQueue {
 public:
  using Clock = uint32_t (*)();

  EventBatchQueue();

  bool Init(const CoreString& folder, ChannelWorker* worker);
  bool Start(const CoreString& context, uint32_t eventsPerBatch, int32_t flushInterval);
  bool Pause(bool flushNow);
  bool Stop();
  // Worker thread. False only when every slot is in use: the event is not stored.
  bool AddEvent(UploadEvent* event);
  // Main thread, every frame: flushes a batch that has waited for the flush interval.
  void Update();
  // Worker thread: submits the current batch.
  void FlushCurrent();
  static void FlushCurrentJob(void* queue);
  // The destination key of an event: "2" for kind 2, "3", the separator and the target for kind 3.
  static CoreString EventKey(const UploadEvent& event);

  void SetReceiver(BatchReceiver* receiver) { receiver_ = receiver; }
  // Seconds for the flush timer; tests give their own.
  void SetClock(Clock clock) { clock_ = clock; }
  void Close() { state_.store(kQueueClosed); }
  uint32_t GetState() const { return state_.load(); }
  void BeginInFlight() { inFlight_.fetch_add(1); }
  void EndInFlight() { inFlight_.fetch_sub(1); }
  EventBatch& GetSlot(uint32_t index) { return slots_[index]; }
  uint32_t GetCurrentSlot() const { return current_.load(); }

 private:
  bool AcquireSlot();
  void MarkPending(EventBatch& batch);
  void Submit(EventBatch& batch);
  void FlushPending();
  static void FlushPendingJob(void* slot);
  bool IsRunning() const {
    const uint32_t state = state_.load();
    return state == kQueueStarted || state == kQueuePaused;
  }

  std::atomic<uint32_t> state_{kQueueClosed};
  // Rewritten by a resume on the main thread while the worker may be adding an event.
  std::atomic<uint32_t> eventsPerBatch_{1};
  std::atomic<int32_t> flushInterval_{0};
  CoreString context_;
  Mutex slotLock_;
  ChannelWorker* worker_ = nullptr;
  BatchReceiver* receiver_ = nullptr;
  Clock clock_;
  EventBatch slots_[kQueueSlotCount];
  std::atomic<uint32_t> current_{kQueueNoSlot};
  std::atomic<int32_t> inFlight_{0};
  std::atomic<uint32_t> timerArmed_{0};
  // The batch being timed (slot and creation time), written by the worker and read by the main thread.
  std::atomic<uint64_t> pendingIdentity_{0};
  uint64_t lastSeenIdentity_ = 0;
  uint32_t pendingSince_ = 0;
};
