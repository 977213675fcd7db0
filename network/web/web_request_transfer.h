// The libcurl side of a web request: one easy handle per request, reused for every hop of a
// redirect chain. Perform configures the handle for one exchange, runs it on the calling worker and
// connects libcurl's callbacks to the request's handlers and its current response record. The module
// counts the users of libcurl so that the library is set up once and cleaned up with its last user.
#pragma once

#include <atomic>
#include <cstdint>

#include "network/web/web_request_errors.h"

class DownloadHandler;
class UploadHandler;
class WebRequestHeaderMap;
class WebRequestResponse;
class CoreString;
struct curl_slist;

constexpr int32_t kWebMethodGet = 0;
constexpr int32_t kWebMethodPost = 1;
constexpr int32_t kWebMethodPut = 2;
constexpr int32_t kWebMethodHead = 3;
constexpr int32_t kWebMethodCustom = 4;

// The agent text every request sends.
constexpr const char* kWebUserAgent = "GameRuntime-WebRequest/1.0";

class WebRequestTransfer {
 public:
  WebRequestTransfer() = default;
  WebRequestTransfer(const WebRequestTransfer&) = delete;
  WebRequestTransfer& operator=(const WebRequestTransfer&) = delete;

  void SetUp();
  void TearDown();
  WebRequestError Perform(const CoreString& url, int32_t timeoutMilliseconds, int32_t method, const CoreString& customVerb,
                          bool chunked, bool useContinue, const WebRequestHeaderMap& headers, UploadHandler* upload,
                          DownloadHandler* download, WebRequestResponse* response);
  int32_t GetResponseCode() const;
  int32_t EndHop();

  void SetAbort() { abort_.store(1, std::memory_order_release); }
  bool IsAborted() const { return abort_.load(std::memory_order_acquire) != 0; }
  const std::atomic<uint8_t>* GetAbortFlag() const { return &abort_; }
  bool HasHandle() const { return handle_ != nullptr; }

 private:
  static int ProgressCallback(void* data, int64_t downloadTotal, int64_t downloaded, int64_t uploadTotal,
                              int64_t uploaded);
  static size_t WriteCallback(char* data, size_t size, size_t count, void* transfer);
  static size_t ReadCallback(char* buffer, size_t size, size_t count, void* transfer);
  static size_t HeaderCallback(char* data, size_t size, size_t count, void* transfer);

  std::atomic<uint8_t> abort_{0};
  void* handle_ = nullptr;
  uint8_t contentLengthReported_ = 0;
  uint8_t readRefused_ = 0;  // the read callback refused during this perform
  curl_slist* headerList_ = nullptr;
  WebRequestResponse* response_ = nullptr;
  UploadHandler* upload_ = nullptr;
  DownloadHandler* download_ = nullptr;
};

// libcurl result to request code.
WebRequestError MapCurlResult(int32_t curlCode);
// The module's count of libcurl users: the first initialises the library, the last cleans it up.
void AcquireWebRequestLibrary();
void ReleaseWebRequestLibrary();
// entry point for tests' checks: how many users hold the transfer library; game has no reader.
int32_t GetWebRequestLibraryUsers();
// How often the library was initialised and cleaned up since the program started.
struct WebRequestLibraryCycles {
  uint32_t initialisations = 0;
  uint32_t cleanups = 0;
};
// entry point for tests' checks: how often the transfer library was set up and cleaned up; game has no reader.
WebRequestLibraryCycles GetWebRequestLibraryCycles();
// The version text of the libcurl the program runs with.
const char* GetWebRequestLibraryVersion();
