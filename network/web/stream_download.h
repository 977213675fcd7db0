// StreamDownload: one address fetched on a thread of its own into one growable buffer, the request
// the engine's stream interface hands out (StartWebRequest). libcurl follows redirects (http and
// https only), a body can be posted, and a body whose first bytes are a pack archive is fed into a
// StreamedArchiveLoad while it arrives. Readers on other threads take Lock/Unlock around the buffer,
// because growth reallocates it under that lock.
//
// The request-header map is byte-wise and case-sensitive, unlike WebRequestHeaderMap: headers are
// sent as given.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>

#include "foundation/text/core_string.h"
#include "foundation/threads/mutex.h"
#include "foundation/threads/thread.h"
#include "objects/interfaces/web_request_interface.h"

class Object;
class StreamedArchiveLoad;
struct curl_slist;

using StreamDownloadHeaderMap = std::map<CoreString, CoreString, CoreStringLess>;

// A length header larger than this reserves only this much; the buffer grows on demand beyond it.
constexpr uint64_t kStreamDownloadReserveLimit = uint64_t{64} << 20;
constexpr uint64_t kStreamDownloadDefaultMaximumSize = uint64_t{2} << 30;

// The largest body a download may receive; a transfer that would exceed it fails. A setting.
// Tests replace the limit here to reach it quickly; `game` uses kStreamDownloadDefaultMaximumSize.
void SetStreamDownloadMaximumSize(uint64_t bytes);
uint64_t GetStreamDownloadMaximumSize();

constexpr const char* kStreamDownloadBodyWithoutLengthText = "The request body was given with a length of 0";
constexpr const char* kStreamDownloadLengthWithoutBodyText = "A request body length was given without a body";
constexpr const char* kStreamDownloadAbortedText = "The download was aborted";

// The decimal value of at most 9 leading digits of text (0 without any); *digits (when given) gets
// how many were read.
// Whether a file:// address names an existing file inside the folder (after both are resolved, so
// neither ".." nor a link leads out of it); addresses with escapes or a host are refused.
bool IsFileAddressInsideFolder(const char* url, const char* folder);
uint32_t ReadHttpStatusDigits(const char* text, size_t length, size_t* digits);
// The status of a header text's first line when it starts with "HTTP/" and is 400 or more: the
// part after the first blank ("404 Not Found") goes to errorOut and the result is true.
bool CheckHttpStatusText(const char* headerText, size_t length, CoreString* errorOut);

class StreamDownload final : public StreamBase {
 public:
  // Starts at once (or is refused, see GetResult). A null body with length 0 means no body.
  StreamDownload(const char* url, const void* body, size_t bodyLength, const StreamDownloadHeaderMap& headers,
                 const WebRequestArchiveOptions& options);
  StreamDownload(const StreamDownload&) = delete;
  StreamDownload& operator=(const StreamDownload&) = delete;

  // The stream interface.
  void AddReference() override;
  void Release() override;
  void SetPriority(int32_t level) override;
  float GetProgress() override { return downloadProgress_.load(std::memory_order_relaxed); }
  float GetSecondaryProgress() override { return uploadProgress_.load(std::memory_order_relaxed); }
  const char* GetErrorText() override;
  bool IsSucceeded() override;
  bool HasFailed() override;
  bool IsRetryRequested() override;
  // The thread has ended and, for an archive body, the archive load is done.
  bool IsDone() override;
  // Joins the thread, then waits until the archive load has finished.
  void Wait() override;
  void Abort() override;
  int32_t GetResponseCode() override { return status_.load(std::memory_order_acquire); }
  const uint8_t* GetBody() override;
  size_t GetBodySize() override;
  GlobalObjectId GetLoadedArchiveId() override;
  CoreString GetResponseHeaderText() override;
  CoreString GetAddressText() override { return CoreString(url_ != nullptr ? url_ : ""); }
  int32_t GetPriority() override { return priority_.load(std::memory_order_relaxed); }
  void LockReceived() override { transferLock_.Lock(); }
  void UnlockReceived() override { transferLock_.Unlock(); }
  const uint8_t* GetReceivedData() override { return buffer_; }
  uint64_t GetReceivedSize() override { return size_; }
  double GetRemainingSeconds() override { return GetRemainingTime(); }

  // Under Lock/Unlock while the transfer runs.
  const uint8_t* GetData() const { return buffer_; }
  uint64_t GetSize() const { return size_; }
  uint64_t GetCapacity() const { return capacity_; }
  void Lock() { transferLock_.Lock(); }
  void Unlock() { transferLock_.Unlock(); }
  // The transfer thread has ended.
  bool IsTransferDone() const { return !thread_.IsRunning(); }
  void SetError(const char* text);
  const char* GetUrl() const { return url_; }
  StreamedArchiveLoad* GetArchiveNode() const { return archive_; }
  uint64_t GetExpectedSize() const { return expectedSize_.load(std::memory_order_relaxed); }
  double GetRemainingTime() const { return IsTransferDone() ? 0.0 : remainingTime_.load(std::memory_order_relaxed); }
  // libcurl's result; -1 when the start was refused, 1 without an easy handle.
  int32_t GetResult() const { return result_.load(std::memory_order_acquire); }
  // The buffer's capacity when the first body byte arrived (0 before).
  uint64_t GetCapacityAtFirstBody() const { return capacityAtFirstBody_.load(std::memory_order_acquire); }
  // Reports an error (and is false) when the download failed or has not finished.
  // entry point for tests' checks: whether a download finished well; game has no reader.
  bool CheckSuccess();
  // Reads the status line of the header text received so far (see CheckHttpStatusText).
  bool CheckHttpStatus();

 private:
  ~StreamDownload() override;
  static uint32_t RunStreamDownload(void* download);
  int32_t PerformStreamDownload();
  void FeedArchive(bool final);
  size_t Append(const char* data, size_t n);
  bool GrowBuffer(uint64_t capacity);
  bool IsAborted() const { return abort_.load(std::memory_order_acquire) != 0; }
  bool HasErrorText();
  static size_t WriteCallback(char* data, size_t size, size_t count, void* download);
  static size_t ReadCallback(char* buffer, size_t size, size_t count, void* download);
  static size_t HeaderCallback(char* data, size_t size, size_t count, void* download);
  static int ProgressCallback(void* download, int64_t totalDown, int64_t doneDown, int64_t totalUp, int64_t doneUp);

  // The base part: the archive node, its check, the error text under the stream lock.
  StreamedArchiveLoad* archive_ = nullptr;
  uint8_t archiveChecked_ = 0;
  std::atomic<uint8_t> finalFed_{0};
  uint64_t archiveFed_ = 0;
  CoreString errorText_;
  CoreString archiveErrorText_;
  Mutex streamLock_;
  WebRequestArchiveOptions options_;
  std::atomic<int32_t> priority_{kThreadPriorityNormal};
  CoreString responseHeaders_;
  std::atomic<int32_t> referenceCount_{1};

  uint64_t capacity_ = 0;
  curl_slist* headerList_ = nullptr;
  Mutex transferLock_;
  uint64_t size_ = 0;
  uint8_t* buffer_ = nullptr;
  std::atomic<uint8_t> abort_{0};
  std::atomic<float> downloadProgress_{0.0f};
  std::atomic<float> uploadProgress_{0.0f};
  std::atomic<uint64_t> expectedSize_{0};
  std::atomic<double> remainingTime_{0.0};
  double startTime_ = 0.0;
  uint8_t* body_ = nullptr;
  int64_t bodyLength_ = -1;
  uint64_t bodyPosition_ = 0;
  StreamDownloadHeaderMap headers_;
  Thread thread_;
  Mutex joinLock_;
  char* url_ = nullptr;
  // The address names a file inside the program's data folder: read through the file protocol.
  bool dataFolderFile_ = false;
  std::atomic<int32_t> result_{0};
  std::atomic<int32_t> status_{0};
  std::atomic<uint64_t> capacityAtFirstBody_{0};
  char errorBuffer_[256] = {};
};

// The reference-count entry points of the stream family.
void AcquireStreamReference(StreamBase* stream);
void ReleaseStreamReference(StreamBase* stream);
void AbortAndReleaseStream(StreamBase* stream);
// Deferred: the abort and release run as one job on the global job scheduler (at once without one).
void ReleaseStreamReferenceLater(StreamBase* stream, bool deferred);

using StreamDoneCallback = void (*)(Object* target, void* userData);
using StreamDoneCleanUp = void (*)(void* userData);
// Polls the stream on a repeating timed call of the target and runs callback(target, userData) once
// it is done; the record then goes, releasing its stream reference and calling cleanUp(userData).
// False (reported, cleanUp called, nothing scheduled) without a target or a timed-call scheduler:
// the scheduler would drop a call without a live target unrun.
// entry point for callers outside the engine that wait for a stream's end: nothing in game calls it.
bool WhenStreamDone(StreamBase* stream, StreamDoneCallback callback, Object* target, void* userData,
                    StreamDoneCleanUp cleanUp);

// The service StartWebRequest goes through once the web-request module has started.
class StreamDownloadService final : public WebRequestService {
 public:
  StreamBase* StartWebRequest(const CoreString& url, const void* body, size_t bodyLength,
                              const WebRequestHeaders& headers, const WebRequestArchiveOptions& options) override;
};
void InstallStreamDownloadService();
void RemoveStreamDownloadService();
