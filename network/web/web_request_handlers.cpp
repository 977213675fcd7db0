/*
 * Carries body bytes out of and into a web transfer. An upload is copied once and read out from a
 * moving position. A download takes one of two routes: appended to a growing array whose size and
 * capacity are mirrored in atomics, or written by the transfer's thread into a ring that Pump
 * drains on the main thread into a receiver. On the second route a receiver must be bound before
 * data arrives, the writer blocks while the ring is full, and CompleteContent blocks until the
 * completion job has run.
 */
#include "network/web/web_request_handlers.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/jobs/job_scheduler.h"
#include "foundation/reporting/report.h"
#include "platform/os/os_time.h"

namespace {

void* AllocateHandler(size_t size) { return AllocateAligned(size, kMemoryTagWebRequest, 16, __FILE__, __LINE__); }

// Handlers live while the main thread pumps them; only that thread touches this list.
std::vector<ScriptDownloadHandler*>& PumpList() {
  static std::vector<ScriptDownloadHandler*> list;
  return list;
}

}  // namespace

void UploadHandler::Release() {
  // fetch_sub returns the count before the decrement, so 1 means this was the last reference. The
  // object was built with placement new in tagged memory, so its destructor is run by hand and the
  // block freed separately.
  if (referenceCount_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  this->~UploadHandler();
  FreeTagged(this, kMemoryTagWebRequest);
}

RawUploadHandler* RawUploadHandler::Create(const void* data, size_t size) {
  void* memory = AllocateAligned(sizeof(RawUploadHandler), kMemoryTagWebRequest, 16, __FILE__, __LINE__);
  if (memory == nullptr) return nullptr;
  RawUploadHandler* handler = new (memory) RawUploadHandler();
  if (data != nullptr && size != 0) {
    handler->data_ = static_cast<uint8_t*>(AllocateAligned(size, kMemoryTagWebRequest, 16, __FILE__, __LINE__));
    if (handler->data_ == nullptr) {
      handler->Release();
      return nullptr;
    }
    std::memcpy(handler->data_, data, size);
    handler->size_ = size;
  }
  return handler;
}

RawUploadHandler::~RawUploadHandler() {
  if (data_ != nullptr) FreeTagged(data_, kMemoryTagWebRequest);
}

size_t RawUploadHandler::Read(void* buffer, size_t size, size_t count) {
  if (data_ == nullptr) return kAbortMarker;
  uint64_t position = position_.load(std::memory_order_relaxed);
  if (position >= size_) return 0;
  // size times count is the room in buffer. With 10 bytes held, position 8 and a request of 1 x 4,
  // n is 2 and the next call returns 0.
  uint64_t n = std::min<uint64_t>(size_ - position, static_cast<uint64_t>(size) * count);
  std::memcpy(buffer, data_ + position, n);
  position_.store(position + n, std::memory_order_relaxed);
  return static_cast<size_t>(n);
}

// Counts what is left to send, not the whole body: 10 bytes with 8 already read gives 2. Prepare
// rewinds the position and so restores the full figure.
uint64_t RawUploadHandler::GetSize() const {
  uint64_t position = position_.load(std::memory_order_relaxed);
  return position >= size_ ? 0 : size_ - position;
}

float RawUploadHandler::GetProgress() const {
  if (size_ == 0) return 1.0f;
  return static_cast<float>(static_cast<double>(position_.load(std::memory_order_relaxed)) /
                            static_cast<double>(size_));
}

void DownloadHandler::Release() {
  if (referenceCount_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  this->~DownloadHandler();
  FreeTagged(this, kMemoryTagWebRequest);
}

// --- buffer ---

BufferDownloadHandler::BufferDownloadHandler() { bytes_.tag = kMemoryTagWebRequest; }

BufferDownloadHandler* BufferDownloadHandler::Create() {
  void* memory = AllocateHandler(sizeof(BufferDownloadHandler));
  return memory == nullptr ? nullptr : new (memory) BufferDownloadHandler();
}

bool AppendWebDownloadBytes(DynamicArray<uint8_t>& bytes, const uint8_t* data, size_t length) {
  if (bytes.Capacity() - bytes.size < length) {
    // Doubling keeps reallocations rare over many small chunks; the exact size is the fallback.
    // With capacity 100, size 90 and length 20 it asks for 200, then for 110.
    size_t wanted = std::max(bytes.size + length, bytes.Capacity() * 2);
    if (!bytes.ReserveElements(wanted) && !bytes.ReserveElements(bytes.size + length)) {
      ENGINE_ERROR("A web download of %zu bytes does not fit in memory", bytes.size + length);
      return false;
    }
  }
  if (length != 0) std::memcpy(bytes.data + bytes.size, data, length);
  bytes.size += length;
  return true;
}

void ReserveWebDownload(DynamicArray<uint8_t>& bytes, uint64_t announcedLength) {
  uint64_t reserve = std::min(announcedLength, kWebDownloadReserveCap);
  // The result is ignored because this is only a head start; AppendWebDownloadBytes grows the
  // array later and reports a failure.
  if (reserve > bytes.Capacity()) bytes.ReserveElements(static_cast<size_t>(reserve));
}

size_t BufferDownloadHandler::ReceiveData(const uint8_t* data, size_t length) {
  if (length == 0) return 0;
  if (!AppendWebDownloadBytes(bytes_, data, length)) return 0;
  capacity_.store(bytes_.Capacity(), std::memory_order_relaxed);
  size_.store(bytes_.size, std::memory_order_relaxed);
  AddReceived(length);
  return length;
}

void BufferDownloadHandler::ReceiveContentLength(uint64_t length) {
  ReserveWebDownload(bytes_, length);
  capacity_.store(bytes_.Capacity(), std::memory_order_relaxed);
}

// Capacity stands in for the expected length, so the value can fall when the array grows: 90 of
// 100 bytes is 0.9, while 110 of 200 is 0.55.
float BufferDownloadHandler::GetProgress() const {
  if (IsDone()) return 1.0f;
  uint64_t capacity = capacity_.load(std::memory_order_relaxed);
  if (capacity == 0) return 0.0f;
  double ratio = static_cast<double>(size_.load(std::memory_order_relaxed)) / static_cast<double>(capacity);
  // The two relaxed loads may pair a new size with an old capacity, which would give a ratio above
  // 1.
  return ratio > 1.0 ? 1.0f : static_cast<float>(ratio);
}

// --- the script ring ---

ScriptDataRing::~ScriptDataRing() {
  if (buffer_ != nullptr) FreeTagged(buffer_, kMemoryTagWebRequest);
  if (semaphoreReady_) OsSemaphoreDestroy(&spaceFreed_);
}

// A power of two lets a mask replace the modulo and keeps slots continuous when the 32-bit
// positions wrap, since 2^32 is a multiple of it. A request for 1000 gives 1024.
bool ScriptDataRing::Initialize(uint32_t requested) {
  uint32_t capacity = 1;
  while (capacity < requested) capacity <<= 1;
  buffer_ = static_cast<uint8_t*>(AllocateAligned(capacity, kMemoryTagWebRequest, 16, __FILE__, __LINE__));
  if (buffer_ == nullptr) return false;
  capacity_ = capacity;
  semaphoreReady_ = OsSemaphoreInitialize(&spaceFreed_, 0);
  return semaphoreReady_;
}

uint32_t ScriptDataRing::Write(const uint8_t* data, uint32_t length) {
  uint32_t written = 0;
  while (written < length) {
    uint32_t write = write_.load(std::memory_order_relaxed);
    // Unsigned subtraction stays right after the positions wrap: write 5 and read 0xFFFFFFFB give
    // 10 bytes used. The acquire load pairs with the consumer's release, so a slot is reused only
    // after its bytes were copied out.
    uint32_t free = capacity_ - (write - read_.load(std::memory_order_acquire));
    uint32_t slot = write & (capacity_ - 1);
    // Stops at the buffer's end, and the next round goes on at slot 0. With capacity 8, write 6,
    // read 2 and 3 bytes to store, the rounds copy 2 and then 1.
    uint32_t n = std::min({free, capacity_ - slot, length - written});
    if (n == 0) break;
    std::memcpy(buffer_ + slot, data + written, n);
    // Published after the copy, so a consumer that sees the new position also sees the bytes.
    write_.store(write + n, std::memory_order_release);
    written += n;
  }
  return written;
}

uint32_t ScriptDataRing::ReadContiguous(uint8_t* out, uint32_t length) {
  uint32_t read = read_.load(std::memory_order_relaxed);
  uint32_t used = write_.load(std::memory_order_acquire) - read;
  uint32_t slot = read & (capacity_ - 1);
  uint32_t n = std::min({used, capacity_ - slot, length});
  if (n == 0) return 0;
  std::memcpy(out, buffer_ + slot, n);
  read_.store(read + n, std::memory_order_release);
  if (writerWaiting_.load(std::memory_order_acquire) != 0) OsSemaphoreRelease(&spaceFreed_);
  return n;
}

void ScriptDataRing::WaitForSpace(uint32_t milliseconds) {
  writerWaiting_.store(1, std::memory_order_release);
  // Tested again because the consumer may have freed space since the failed Write. The time limit
  // lets ReceiveData look at the stop and abort flags regularly.
  if (GetUsed() == capacity_) OsSemaphoreTimedWait(&spaceFreed_, milliseconds);
  writerWaiting_.store(0, std::memory_order_release);
}

// --- the script handler ---

ScriptDownloadHandler* ScriptDownloadHandler::Create() {
  void* memory = AllocateHandler(sizeof(ScriptDownloadHandler));
  if (memory == nullptr) return nullptr;
  ScriptDownloadHandler* handler = new (memory) ScriptDownloadHandler();
  if (!handler->ring_.Initialize(kScriptDataRingSize)) {
    ENGINE_ERROR("No memory for a script download handler's ring");
    handler->Release();
    return nullptr;
  }
  return handler;
}

ScriptDownloadHandler::~ScriptDownloadHandler() {
  if (ownedReceiver_ != nullptr && destroyReceiver_ != nullptr) destroyReceiver_(ownedReceiver_);
}

void ScriptDownloadHandler::OwnReceiver(ScriptDownloadReceiver* receiver, ReceiverDestroy destroy) {
  if (ownedReceiver_ != nullptr && destroyReceiver_ != nullptr && ownedReceiver_ != receiver) destroyReceiver_(ownedReceiver_);
  ownedReceiver_ = receiver;
  destroyReceiver_ = destroy;
}

void ScriptDownloadHandler::Bind(void* receiver) {
  if (receiver == nullptr) {
    ENGINE_WARNING("A script download handler was bound to no object");
    Unbind();
    return;
  }
  receiver_.store(static_cast<ScriptDownloadReceiver*>(receiver), std::memory_order_release);
  RegisterScriptDownloadHandler(this);
}

// Stopping is final, since nothing clears stopped_: a handler bound again after this refuses data
// and leaves the list at its next Pump.
void ScriptDownloadHandler::Unbind() {
  receiver_.store(nullptr, std::memory_order_release);
  Stop();
  // Comes last, because dropping the list's reference may destroy this handler.
  UnregisterScriptDownloadHandler(this);
}

// All or nothing for the caller: it returns length once every byte is in the ring, or 0 even if
// part was written. 100 KiB arriving at an empty 64 KiB ring fills it and blocks until Pump makes
// room for the other 36 KiB.
size_t ScriptDownloadHandler::ReceiveData(const uint8_t* data, size_t length) {
  size_t done = 0;
  while (done < length) {
    // A stopped or unbound handler refuses everything (the transfer ends with 11); so does an abort,
    // which would otherwise leave this worker waiting for a consumer that no longer pumps.
    if (IsStopped() || IsAborted() || receiver_.load(std::memory_order_acquire) == nullptr) return 0;
    uint32_t part = static_cast<uint32_t>(std::min<size_t>(length - done, UINT32_MAX));
    uint32_t n = ring_.Write(data + done, part);
    done += n;
    if (n == 0) ring_.WaitForSpace(10);
  }
  return length;
}

// Only parked here; Pump passes it to the receiver. 0 means nothing is pending, so a length of 0
// never gets there, and a second length before the next Pump replaces the first.
void ScriptDownloadHandler::ReceiveContentLength(uint64_t length) {
  pendingContentLength_.store(length, std::memory_order_release);
}

bool ScriptDownloadHandler::HasUnconsumedData() const {
  return !IsStopped() && receiver_.load(std::memory_order_acquire) != nullptr && ring_.GetUsed() != 0;
}

bool ScriptDownloadHandler::IsDone() const { return contentCompleted_.load(std::memory_order_acquire) != 0; }

float ScriptDownloadHandler::GetProgress() const {
  ScriptDownloadReceiver* receiver = receiver_.load(std::memory_order_acquire);
  float progress = 0.0f;
  if (receiver == nullptr || receiver->GetProgress(&progress) != ScriptCallOutcome::kReturned) return 0.0f;
  // Written as a negation so that NaN also ends up as 0.
  if (!(progress >= 0.0f)) return 0.0f;
  return progress > 1.0f ? 1.0f : progress;
}

void ScriptDownloadHandler::SetPreallocatedBuffer(void* array, uint8_t* bytes, uint32_t length) {
  preallocated_ = array;
  preallocatedBytes_ = array != nullptr ? bytes : nullptr;
  preallocatedLength_ = array != nullptr ? length : 0;
}

bool ScriptDownloadHandler::Pump() {
  if (IsStopped()) return true;
  if (completed_.exchange(0, std::memory_order_acq_rel) == 1) return true;
  ScriptDownloadReceiver* receiver = receiver_.load(std::memory_order_acquire);
  uint64_t pending = pendingContentLength_.exchange(0, std::memory_order_acq_rel);
  if (pending != 0 && receiver != nullptr &&
      receiver->ReceiveContentLength(pending) == ScriptCallOutcome::kRaised) {
    Stop();
    return true;
  }
  if (!HasUnconsumedData()) return false;
  while (ring_.GetUsed() != 0) {
    uint32_t chunk = ring_.GetUsed();
    if (preallocated_ != nullptr) chunk = std::min(chunk, preallocatedLength_);
    void* array = preallocated_;
    uint8_t* bytes = preallocatedBytes_;
    if (array == nullptr) {
      if (receiver == nullptr) break;
      array = receiver->NewByteArray(chunk, &bytes);
      if (array == nullptr) {
        Stop();
        return true;
      }
    }
    // n can be below chunk at the ring's end: with 10 bytes used and 4 before the end, a new array
    // has 10 bytes but count is 4, and the next round makes one of 6.
    uint32_t n = ring_.ReadContiguous(bytes, chunk);
    AddReceived(n);
    bool keepGoing = true;
    ScriptCallOutcome outcome =
        receiver != nullptr ? receiver->ReceiveData(array, static_cast<int32_t>(n), &keepGoing) : ScriptCallOutcome::kAbsent;
    // A missing method counts as consent: the bytes are dropped and the loop goes on.
    if (outcome == ScriptCallOutcome::kRaised || (outcome == ScriptCallOutcome::kReturned && !keepGoing)) {
      Stop();
      return true;
    }
  }
  return false;
}

void ScriptDownloadHandler::CompleteJob(void* data) {
  ScriptDownloadHandler* handler = static_cast<ScriptDownloadHandler*>(data);
  ScriptDownloadReceiver* receiver = handler->receiver_.load(std::memory_order_acquire);
  if (receiver != nullptr) {
    receiver->CompleteContent();
    handler->completed_.store(1, std::memory_order_release);
  }
  handler->contentCompleted_.store(1, std::memory_order_release);
  // The post must come last: it lets CompleteContent return, and the semaphore lives in that
  // call's stack frame.
  OsSemaphoreRelease(handler->completionSemaphore_);
}

// Blocks the calling thread until CompleteJob has posted. Without a scheduler the job runs inline
// and posts first, so the wait returns at once.
void ScriptDownloadHandler::CompleteContent() {
  OsSemaphore semaphore;
  if (!OsSemaphoreInitialize(&semaphore, 0)) {
    ENGINE_ERROR("No semaphore for a script download's completion");
    return;
  }
  completionSemaphore_ = &semaphore;
  JobScheduler* scheduler = GetJobScheduler();
  if (scheduler != nullptr) {
    scheduler->ScheduleSingle(&CompleteJob, this, JobHandle{}, kJobModeDeferred);
  } else {
    CompleteJob(this);
  }
  OsSemaphoreWait(&semaphore);
  completionSemaphore_ = nullptr;
  OsSemaphoreDestroy(&semaphore);
}

void RegisterScriptDownloadHandler(ScriptDownloadHandler* handler) {
  std::vector<ScriptDownloadHandler*>& list = PumpList();
  if (std::find(list.begin(), list.end(), handler) != list.end()) return;
  handler->AddReference();  // the list keeps the handler alive while it pumps it
  list.push_back(handler);
}

void UnregisterScriptDownloadHandler(ScriptDownloadHandler* handler) {
  std::vector<ScriptDownloadHandler*>& list = PumpList();
  auto found = std::find(list.begin(), list.end(), handler);
  if (found == list.end()) return;
  list.erase(found);
  handler->Release();
}

void PumpScriptDownloadHandlers() {
  std::vector<ScriptDownloadHandler*>& list = PumpList();
  // Indexed rather than iterated, because a receiver called from Pump may register another handler
  // and make the vector reallocate. After an erase, i already names the next entry.
  for (size_t i = 0; i < list.size();) {
    ScriptDownloadHandler* handler = list[i];
    if (handler->Pump()) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      handler->Release();
    } else {
      ++i;
    }
  }
}

// Entries stay listed; the next Pump sees the flag and drops them, and a waiting ReceiveData gives
// up at its next check.
void StopScriptDownloadHandlers() {
  for (ScriptDownloadHandler* handler : PumpList()) handler->Stop();
}

uint32_t GetScriptDownloadHandlerCount() { return static_cast<uint32_t>(PumpList().size()); }
