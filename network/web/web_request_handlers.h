// What a web request sends and what becomes of its response body. An upload handler supplies the
// body bytes; a download handler receives the body on the transfer's worker thread and turns it into
// a result once the request finishes: a byte buffer, or chunks handed to script code on the main
// thread through a 64 KiB ring. Handlers are reference counted; a request holds one reference on each
// handler attached to it. Byte counts and expected lengths are 64-bit.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"
#include "network/web/web_request_errors.h"
#include "platform/os/os_thread.h"

class UploadHandler {
 public:
  // No byte count equals it; the transfer turns it into an abort of the upload.
  static constexpr size_t kAbortMarker = ~size_t{0};

  UploadHandler() = default;
  UploadHandler(const UploadHandler&) = delete;
  UploadHandler& operator=(const UploadHandler&) = delete;

  void AddReference() { referenceCount_.fetch_add(1, std::memory_order_relaxed); }
  void Release();

  virtual void Unbind() {}
  virtual void Bind(void* managedObject) { (void)managedObject; }
  virtual void Prepare() = 0;
  virtual size_t Read(void* buffer, size_t size, size_t count) = 0;
  virtual uint64_t GetSize() const = 0;
  virtual const uint8_t* GetData() const = 0;
  virtual uint64_t GetBytesSent() const = 0;
  virtual float GetProgress() const = 0;

  const CoreString& GetContentType() const { return contentType_; }
  void SetContentType(const char* type) { contentType_ = type; }
  uint32_t scriptHandle = 0;

 protected:
  virtual ~UploadHandler() = default;

 private:
  std::atomic<int32_t> referenceCount_{1};
  CoreString contentType_;
};

class RawUploadHandler final : public UploadHandler {
 public:
  // Null when the copy of the bytes cannot be allocated (reported).
  static RawUploadHandler* Create(const void* data, size_t size);

  void Prepare() override { position_.store(0, std::memory_order_relaxed); }
  size_t Read(void* buffer, size_t size, size_t count) override;
  uint64_t GetSize() const override;
  const uint8_t* GetData() const override { return data_; }
  uint64_t GetBytesSent() const override { return position_.load(std::memory_order_relaxed); }
  float GetProgress() const override;

 private:
  RawUploadHandler() = default;
  ~RawUploadHandler() override;

  uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
  std::atomic<uint64_t> position_{0};
};

class DownloadHandler {
 public:
  DownloadHandler() = default;
  DownloadHandler(const DownloadHandler&) = delete;
  DownloadHandler& operator=(const DownloadHandler&) = delete;

  void AddReference() { referenceCount_.fetch_add(1, std::memory_order_relaxed); }
  void Release();

  virtual void Unbind() {}
  virtual void Bind(void* managedObject) { (void)managedObject; }
  // The bytes accepted; fewer than length fails the transfer with code 11.
  virtual size_t ReceiveData(const uint8_t* data, size_t length) = 0;
  virtual void ReceiveContentLength(uint64_t length) { (void)length; }
  virtual void CompleteContent() { done_.store(1, std::memory_order_release); }
  virtual const uint8_t* GetData() const { return nullptr; }
  virtual uint64_t GetExpectedLength() const { return 0; }
  virtual uint64_t GetDataLength() const { return 0; }
  virtual float GetProgress() const { return 0.0f; }
  // 1: the content is there without a transfer.
  virtual WebRequestError CheckBeforeTransfer() { return kWebRequestOk; }
  virtual void OnFailure() {}
  virtual bool IsDone() const { return done_.load(std::memory_order_acquire) != 0; }
  virtual WebRequestError GetResultCode() const { return kWebRequestOk; }
  virtual bool HasUnconsumedData() const { return false; }

  uint64_t GetReceivedBytes() const { return receivedBytes_.load(std::memory_order_relaxed); }
  // The transfer's abort flag, watched while the handler waits (null: none).
  void AttachAbortFlag(const std::atomic<uint8_t>* flag) { abortFlag_.store(flag, std::memory_order_release); }
  uint32_t scriptHandle = 0;

 protected:
  virtual ~DownloadHandler() = default;
  void AddReceived(uint64_t n) { receivedBytes_.fetch_add(n, std::memory_order_relaxed); }
  bool IsAborted() const {
    const std::atomic<uint8_t>* flag = abortFlag_.load(std::memory_order_acquire);
    return flag != nullptr && flag->load(std::memory_order_acquire) != 0;
  }

 private:
  std::atomic<uint8_t> done_{0};
  std::atomic<int32_t> referenceCount_{1};
  std::atomic<uint64_t> receivedBytes_{0};
  std::atomic<const std::atomic<uint8_t>*> abortFlag_{nullptr};
};

// A server's Content-Length reserves at most this much ahead; a longer body grows the buffer as it
// arrives.
constexpr uint64_t kWebDownloadReserveCap = uint64_t{64} << 20;

// Appends to a body buffer, growing it to at least twice its capacity; false (reported) when memory
// runs out. Reserving for an announced length stops at the cap.
bool AppendWebDownloadBytes(DynamicArray<uint8_t>& bytes, const uint8_t* data, size_t length);
void ReserveWebDownload(DynamicArray<uint8_t>& bytes, uint64_t announcedLength);

class BufferDownloadHandler final : public DownloadHandler {
 public:
  static BufferDownloadHandler* Create();

  size_t ReceiveData(const uint8_t* data, size_t length) override;
  void ReceiveContentLength(uint64_t length) override;
  const uint8_t* GetData() const override { return bytes_.data; }
  uint64_t GetExpectedLength() const override { return capacity_.load(std::memory_order_relaxed); }
  uint64_t GetDataLength() const override { return size_.load(std::memory_order_relaxed); }
  float GetProgress() const override;

 private:
  BufferDownloadHandler();
  ~BufferDownloadHandler() override { bytes_.FreeStorage(); }

  DynamicArray<uint8_t> bytes_;
  // The array's size and capacity for readers on other threads (progress while receiving).
  std::atomic<uint64_t> size_{0};
  std::atomic<uint64_t> capacity_{0};
};

// A single-producer single-consumer byte ring; positions only grow, a slot is position & (capacity-1).
class ScriptDataRing {
 public:
  ScriptDataRing() = default;
  ScriptDataRing(const ScriptDataRing&) = delete;
  ScriptDataRing& operator=(const ScriptDataRing&) = delete;
  ~ScriptDataRing();

  // Capacity: the smallest power of two not below requested. False when it cannot be allocated.
  bool Initialize(uint32_t requested);
  uint32_t GetCapacity() const { return capacity_; }
  uint32_t GetUsed() const {
    return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire);
  }
  // Producer: as many bytes as fit now, in one or two copies.
  uint32_t Write(const uint8_t* data, uint32_t length);
  // Consumer: up to length bytes from the read position, without wrapping.
  uint32_t ReadContiguous(uint8_t* out, uint32_t length);
  // Producer: waits for the consumer to free space, at most the given time.
  void WaitForSpace(uint32_t milliseconds);

 private:
  uint8_t* buffer_ = nullptr;
  uint32_t capacity_ = 0;
  std::atomic<uint32_t> read_{0};
  std::atomic<uint32_t> write_{0};
  std::atomic<uint8_t> writerWaiting_{0};
  OsSemaphore spaceFreed_{};
  bool semaphoreReady_ = false;
};

// What a script download handler calls on its managed object. The bindings implement it over the
// managed object's methods; each call says whether the object has the method and whether it raised
// (the runtime logs the exception).
enum class ScriptCallOutcome : int32_t { kAbsent, kReturned, kRaised };
class ScriptDownloadReceiver {
 public:
  virtual ~ScriptDownloadReceiver() = default;
  // A managed byte array of length bytes (*bytes its elements); null when it cannot be made.
  virtual void* NewByteArray(uint32_t length, uint8_t** bytes) = 0;
  virtual ScriptCallOutcome ReceiveData(void* array, int32_t count, bool* keepGoing) = 0;
  virtual ScriptCallOutcome ReceiveContentLength(uint64_t length) = 0;
  virtual ScriptCallOutcome CompleteContent() = 0;
  virtual ScriptCallOutcome GetProgress(float* progress) = 0;
};

constexpr uint32_t kScriptDataRingSize = 64 * 1024;

class ScriptDownloadHandler final : public DownloadHandler {
 public:
  static ScriptDownloadHandler* Create();

  // Takes the receiver's callbacks (not owned; it must outlive the binding) and joins the pump list.
  // Null: a warning, then Unbind.
  void Bind(void* receiver) override;
  // Forgets the callbacks, stops the handler and leaves the pump list.
  void Unbind() override;
  size_t ReceiveData(const uint8_t* data, size_t length) override;
  void ReceiveContentLength(uint64_t length) override;
  void CompleteContent() override;
  float GetProgress() const override;
  bool HasUnconsumedData() const override;
  bool IsDone() const override;

  // The array every chunk is copied into (null: a new array per chunk).
  void SetPreallocatedBuffer(void* array, uint8_t* bytes, uint32_t length);
  // Hands the handler a receiver to destroy with itself: a transfer job may still be calling the
  // receiver after Unbind, and the request it belongs to holds the handler until that job is over.
  using ReceiverDestroy = void (*)(ScriptDownloadReceiver* receiver);
  void OwnReceiver(ScriptDownloadReceiver* receiver, ReceiverDestroy destroy);
  ScriptDownloadReceiver* GetOwnedReceiver() const { return ownedReceiver_; }
  // The main thread's step: delivers what the ring holds; true when the handler leaves the pump list.
  bool Pump();
  bool IsStopped() const { return stopped_.load(std::memory_order_acquire) != 0; }
  void Stop() { stopped_.store(1, std::memory_order_release); }

 private:
  ScriptDownloadHandler() = default;
  ~ScriptDownloadHandler() override;
  static void CompleteJob(void* handler);

  std::atomic<ScriptDownloadReceiver*> receiver_{nullptr};
  void* preallocated_ = nullptr;
  uint8_t* preallocatedBytes_ = nullptr;
  uint32_t preallocatedLength_ = 0;
  ScriptDataRing ring_;
  std::atomic<uint64_t> pendingContentLength_{0};
  std::atomic<uint32_t> completed_{0};
  std::atomic<uint32_t> stopped_{0};
  std::atomic<uint8_t> contentCompleted_{0};
  OsSemaphore* completionSemaphore_ = nullptr;
  ScriptDownloadReceiver* ownedReceiver_ = nullptr;
  ReceiverDestroy destroyReceiver_ = nullptr;
};

// The pump list of script download handlers (main thread only).
void RegisterScriptDownloadHandler(ScriptDownloadHandler* handler);
void UnregisterScriptDownloadHandler(ScriptDownloadHandler* handler);
// Pumps every listed handler, dropping those that are finished.
void PumpScriptDownloadHandlers();
// Stops every listed handler (the module's stop: no transfer waits for a drain that never comes).
void StopScriptDownloadHandlers();
uint32_t GetScriptDownloadHandlerCount();
