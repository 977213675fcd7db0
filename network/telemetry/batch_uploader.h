// BatchUploader: sends a channel's event batches, one HTTP request at a time, and removes each batch
// folder once all its events were taken. Batches come straight from the queue or, when idle, from a
// scan of the queue folder that also finds batches left by earlier runs. Requests carry counting and
// checksum headers, are limited per time window, and are retried with a back-off. Building and
// sending run on the channel's worker; polling the request and timing retries on the main thread.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "foundation/text/core_string.h"
#include "network/telemetry/event_batch.h"
#include "network/telemetry/event_batch_queue.h"
#include "network/web/http_request.h"
#include "network/web/response_file_writer.h"

class ChannelWorker;

struct UploadConfig {
  uint32_t mode = 1;  // 1 JSON document, 2 JSON lines, 3 one event to its own address
  uint32_t eventsPerRequest = 1;  // 0: no limit
  uint32_t maximumAge = 2592000;  // seconds; 0: never dropped
  uint32_t requestsPerWindow = 20;
  uint32_t windowPause = 60;  // seconds
  CoreString contextMemberName = "common";
  CoreString lineContextMemberName = "header";
  CoreString eventsMemberName = "events";
  CoreString documentAddress;  // mode 1; empty: nothing is sent
  CoreString linesAddress;     // mode 2
  std::vector<uint32_t> retryDelays;  // seconds
};

constexpr const char* kUploadEventCountHeader = "X-Event-Num";
constexpr const char* kUploadBodyHashHeader = "X-Body-Digest";
constexpr const char* kUploadDroppedBatchesHeader = "X-Dropped-Batches-Count";
constexpr const char* kUploadAttemptHeader = "X-Attempt-Number";
constexpr const char* kUploadWindowHeader = "X-Requests-In-Span";
constexpr uint32_t kUploadDefaultRetryDelay = 60;

constexpr uint32_t kUploaderClosed = 0;
constexpr uint32_t kUploaderRunning = 1;
constexpr uint32_t kUploaderPaused = 2;
constexpr uint32_t kUploaderStopped = 3;

class BatchUploader final : public BatchReceiver, public HttpResponseSinkOwner {
 public:
  BatchUploader();
  ~BatchUploader();
  BatchUploader(const BatchUploader&) = delete;
  BatchUploader& operator=(const BatchUploader&) = delete;

  bool Init(const CoreString& folder, char* readBuffer, uint32_t readBufferSize, ChannelWorker* worker,
            HttpRequest* request);
  bool Configure(const UploadConfig* config);
  void OnBatchStarted(EventBatch& batch) override;
  void OnBatchReady(EventBatch& batch) override;
  // Main thread, every frame.
  void Update();
  void OnSinkFinished(HttpResponseSink* sink) override { OnRequestComplete(sink); }
  void OnRequestComplete(HttpResponseSink* sink);

  // Worker thread.
  bool UploadBatch(EventBatch& batch);
  void ScanAndSend();
  EventBatch* ScanFolder();
  uint32_t BuildAndSend(EventBatch& batch);
  static void ScanAndSendJob(void* uploader);

  void SetClock(EventBatchQueue::Clock clock) { clock_ = clock; }
  uint32_t GetState() const { return state_.load(); }
  void SetState(uint32_t state) { state_.store(state); }
  bool IsIdle() const { return idle_.load() != 0; }
  void ResetBackoff();
  uint32_t GetRetryDelay() const { return retryDelay_.load(); }
  const std::map<CoreString, uint32_t, CoreStringLess>& GetAttempts() const { return attempts_; }

 private:
  void SetBodyAndHeaders();
  bool Resend();
  void BuildDocumentBody(const EventBatch& batch, uint32_t count);
  void BuildLinesBody(const EventBatch& batch, uint32_t count);
  void BuildReportBody(const EventBatch& batch);
  bool SendReport(EventBatch& batch);
  void FinishBatch(EventBatch& batch);
  bool HasAddress(const EventBatch& batch) const;
  static void UploadDoneJob(void* uploader);
  static void RetryJob(void* uploader);
  void UploadDone();
  void Retry();
  void SetNumberHeader(const char* name, uint64_t value);
  void BackOff();

  std::atomic<uint32_t> state_{kUploaderClosed};
  const UploadConfig* config_ = nullptr;
  CoreString folder_;
  ChannelWorker* worker_ = nullptr;
  CoreString liveBatchName_;
  std::atomic<uint8_t> idle_{1};
  char* readBuffer_ = nullptr;
  uint32_t readBufferSize_ = 0;
  uint32_t eventsInRequest_ = 0;
  uint32_t flaggedInRequest_ = 0;
  uint32_t attempt_ = 0;
  std::atomic<uint32_t> backoffIndex_{0};
  std::atomic<uint32_t> retryStart_{0};
  std::atomic<uint32_t> retryDelay_{0};
  uint32_t requestsInWindow_ = 0;
  uint32_t droppedBatches_ = 0;
  HttpRequest* request_ = nullptr;
  // Set by the worker once a request is on its way and cleared by the main thread when it ends: the
  // main thread polls the request only between the two, so the threads never share it.
  std::atomic<uint8_t> requestActive_{0};
  HttpResponseSink sink_;
  CoreString body_;
  EventBatch* current_ = nullptr;
  EventBatch own_;
  std::map<CoreString, uint32_t, CoreStringLess> attempts_;
  EventBatchQueue::Clock clock_;
};
