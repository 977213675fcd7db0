// One HTTP exchange that scripts configure, send and observe. Sending hands the request to one job
// on the web-request module's scheduler; the job runs the transfers (following redirects itself),
// completes the download handler, settles the result and state, and queues the completion of the
// operation object scripts wait on. The module keeps a registry of live requests so that its stop
// can abort every transfer in flight.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/jobs/job_scheduler.h"
#include "foundation/text/core_string.h"
#include "network/web/web_request_errors.h"
#include "network/web/web_request_headers.h"
#include "network/web/web_request_transfer.h"
#include "objects/core/object_ids.h"

class DownloadHandler;
class UploadHandler;
class Object;
class WebRequestOperation;

constexpr int32_t kWebRequestStateCreated = 1;
constexpr int32_t kWebRequestStateSending = 2;
constexpr int32_t kWebRequestStateDone = 3;
constexpr int32_t kWebRequestStateFailed = 4;

// Set on every request without validation (replacing a script's value).
constexpr const char* kWebDefaultHeaderName = "X-Game-Runtime";
constexpr const char* kWebDefaultHeaderValue = "1";

class WebRequest {
 public:
  // Null (reported) before the module starts or when memory runs out.
  static WebRequest* Create();
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;

  void AddReference() { referenceCount_.fetch_add(1, std::memory_order_relaxed); }
  // At zero the transfer is aborted and the request destroyed.
  void Release();

  virtual float GetUploadProgress() const;
  virtual uint64_t GetUploadedBytes() const;
  virtual float GetDownloadProgress() const;
  virtual uint64_t GetDownloadedBytes() const;

  // Setters: 31 unless the request is still in state 1.
  WebRequestError SetUrl(const char* url);
  WebRequestError SetMethod(int32_t method);
  WebRequestError SetCustomMethod(const char* verb);
  WebRequestError SetRedirectLimit(int32_t limit);
  WebRequestError SetChunkedTransfer(bool chunked);
  WebRequestError SetUseContinue(bool useContinue);
  // Tests replace the time-out here to bound a transfer; `game` runs requests without one, as no script row sets it.
  WebRequestError SetTimeout(int32_t milliseconds);
  WebRequestError SetRequestHeader(const char* name, const char* value);
  WebRequestError SetUploadHandler(UploadHandler* handler);
  WebRequestError SetDownloadHandler(DownloadHandler* handler);
  // The operation completed when the request finishes (takes a reference on it).
  WebRequestError SetOperation(WebRequestOperation* operation);

  // 35 unless in state 1; schedules the transfer job.
  WebRequestError Send();
  void Abort() { transfer_.SetAbort(); }
  bool IsAbortRequested() const { return transfer_.IsAborted(); }

  int32_t GetState() const { return state_.load(std::memory_order_acquire); }
  bool IsFinished() const { return GetState() >= kWebRequestStateDone; }
  WebRequestError GetResult() const { return result_.load(std::memory_order_acquire); }
  int32_t GetMethod() const { return method_; }
  const CoreString& GetCustomMethod() const { return customMethod_; }
  const CoreString& GetUrl() const { return url_; }
  int32_t GetRedirectLimit() const { return redirects_.limit; }
  uint32_t GetRedirectsFollowed() const { return redirects_.count; }
  bool GetChunkedTransfer() const { return chunked_ != 0; }
  bool GetUseContinue() const { return useContinue_ != 0; }
  int32_t GetTimeout() const { return timeout_; }
  // -1 until done; 0 without a response; else the last response's status.
  int64_t GetResponseCode() const;
  const WebRequestHeaderMap& GetRequestHeaders() const { return headers_; }
  // The last response's headers (null without one); read once the request is done.
  const WebRequestHeaderMap* GetResponseHeaders() const;
  const std::vector<WebRequestResponse>& GetResponses() const { return responses_; }
  DownloadHandler* GetDownloadHandler() const { return download_; }
  UploadHandler* GetUploadHandler() const { return upload_; }

 protected:
  WebRequest();
  virtual ~WebRequest();

 private:
  friend class WebRequestSystem;
  static void RunJob(void* request);
  void RunTransfers();
  WebRequestError PrepareTransfers();
  WebRequestError PerformTransfer();
  WebRequestError AfterTransfer();
  void Finish();
  bool Modifiable() const { return GetState() == kWebRequestStateCreated; }

  std::atomic<int32_t> referenceCount_{1};
  WebRequestTransfer transfer_;
  WebRequestRedirectCounter redirects_;
  WebRequestHeaderMap headers_;
  std::vector<WebRequestResponse> responses_;
  DownloadHandler* download_ = nullptr;
  UploadHandler* upload_ = nullptr;
  CoreString url_;
  int32_t method_ = kWebMethodGet;
  CoreString customMethod_;
  std::atomic<WebRequestError> result_{0};
  std::atomic<int32_t> state_{kWebRequestStateCreated};
  WebRequestOperation* operation_ = nullptr;
  int32_t timeout_ = 0;
  uint8_t chunked_ = 1;
  uint8_t useContinue_ = 1;
  JobHandle job_;
  bool registered_ = false;
};

// What the send binding hands to scripts: done with the request, its progress, and the callbacks
// run once on the global job scheduler when the request finishes.
class WebRequestOperation {
 public:
  using CompletionCallback = void (*)(Object* target, void* userData);
  using CleanUpCallback = void (*)(void* userData);

  // Takes a reference on the request; null (reported) when memory runs out.
  static WebRequestOperation* Create(WebRequest* request);
  WebRequestOperation(const WebRequestOperation&) = delete;
  WebRequestOperation& operator=(const WebRequestOperation&) = delete;

  void AddReference() { referenceCount_.fetch_add(1, std::memory_order_relaxed); }
  void Release();
  bool IsDone() const { return request_->IsFinished(); }
  float GetProgress() const;
  WebRequest* GetRequest() const { return request_; }

  CompletionCallback completion = nullptr;
  CleanUpCallback cleanUp = nullptr;
  void* userData = nullptr;
  GlobalObjectId target = 0;

 private:
  friend class WebRequest;
  explicit WebRequestOperation(WebRequest* request);
  ~WebRequestOperation();
  static void CompleteJob(void* operation);

  std::atomic<int32_t> referenceCount_{1};
  WebRequest* request_;
};

constexpr int32_t kWebRequestWorkerCount = 16;
constexpr uint32_t kWebRequestWorkerHeapSize = 32 * 1024;

// The module-wide state: libcurl's count, the scheduler (made when engine event list 12 fires), the
// registry of live requests under its lock.
class WebRequestSystem {
 public:
  static void Initialize();
  static void CreateJobScheduler();
  // Aborts every request in flight, stops the script handlers' drains, and destroys the scheduler
  // (its workers finish their transfers first).
  static void Stop();
  static bool IsInitialized();
  static JobScheduler* GetScheduler();
  // entry point for tests' checks: how many web requests are alive; game has no reader.
  static uint32_t GetLiveRequestCount();
  // Requests in state 2.
  static uint32_t GetRequestsInFlight();
  // The module's frame step: pumps the script download handlers.
  static void PumpFrame();

 private:
  friend class WebRequest;
  static void Register(WebRequest* request);
  static void Unregister(WebRequest* request);
};
