/*
 * Downloads one address on a thread of its own with libcurl, gathering the body in a growing
 * buffer and, when the first bytes look like a pack archive, feeding the same bytes to an archive
 * load while they arrive. The constructor starts the thread; libcurl's callbacks then store
 * headers, body and progress, and the thread hands over the last archive piece only after a clean
 * transfer. Other threads poll atomics, or take a lock for the error text and the headers.
 * Completion calls are made by polling from the timed-call scheduler, and the service at the end
 * creates downloads for web requests.
 */
#include "network/web/stream_download.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <new>

#include "app/content/streamed_archive_load.h"
#include "app/startup/data_folder.h"
#include "files/archives/pack_format.h"
#include "foundation/jobs/job_scheduler.h"
#include "foundation/reporting/report.h"
#include "foundation/system/platform_services.h"
#include "network/web/web_proxy.h"
#include "network/web/web_request.h"
#include "network/web/web_request_transfer.h"
#include "objects/core/object.h"
#include "objects/updates/timed_call_scheduler.h"

namespace {

// Read again for each piece of body and each announced length, so a new limit also applies to
// downloads already running.
std::atomic<uint64_t> gMaximumSize{kStreamDownloadDefaultMaximumSize};

constexpr double kGrowthFactor = 1.5;
// Keeps the elapsed time above zero, so the rate in EstimateRemainingSeconds never divides by
// zero.
constexpr double kMinimumEstimateInterval = 0.001;
constexpr double kInitialRemainingTime = 1000000.0;
constexpr float kDonePollInterval = 0.05f;
constexpr const char* kStatusLinePrefix = "HTTP/";
constexpr const char* kHeaderLineSeparator = "\r\n";
constexpr const char* kAcceptedEncodings = "gzip, deflate";
constexpr const char* kAllowedProtocols = "http,https";
// Addresses of this prefix get the module's default header.
constexpr const char* kDefaultHeaderPrefix = "http";

StreamDownloadService gService;

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Uses the average rate since start. With 250 of 1000 bytes after 5 seconds the rate is 50 bytes a
// second, and the 750 left give 15 seconds. Before the first byte the rate is 0 and the large
// initial value is returned instead.
double EstimateRemainingSeconds(double done, double total, double start) {
  double remaining = std::max(total - done, 0.0);
  double elapsed = std::max(GetElapsedRealTime() - start, kMinimumEstimateInterval);
  double rate = done / elapsed;
  return rate > 0.0 ? remaining / rate : kInitialRemainingTime;
}

}  // namespace

void SetStreamDownloadMaximumSize(uint64_t bytes) { gMaximumSize.store(bytes, std::memory_order_relaxed); }
uint64_t GetStreamDownloadMaximumSize() { return gMaximumSize.load(std::memory_order_relaxed); }

// Stops at the first character that is no digit and tells through digits how many were read, which
// separates a real 0 from no number at all: "404 Not Found" gives 404 with 3 digits, "abc" gives 0
// with 0 digits.
uint32_t ReadHttpStatusDigits(const char* text, size_t length, size_t* digits) {
  uint32_t value = 0;
  size_t at = 0;
  // At most 9 digits: no overflow.
  while (at < length && at < 9 && text[at] >= '0' && text[at] <= '9') {
    value = value * 10 + static_cast<uint32_t>(text[at] - '0');
    ++at;
  }
  if (digits != nullptr) *digits = at;
  return value;
}

// True means an error status was found, not that the text is in order. "HTTP/1.1 404 Not Found"
// has its first blank at index 8, so the part from index 9 is read as 404 and "404 Not Found"
// becomes the error text. A status below 400 gives false and leaves errorOut alone.
bool CheckHttpStatusText(const char* headerText, size_t length, CoreString* errorOut) {
  const size_t prefixLength = std::strlen(kStatusLinePrefix);
  if (headerText == nullptr || length < prefixLength || std::memcmp(headerText, kStatusLinePrefix, prefixLength) != 0) {
    return false;
  }
  size_t lineEnd = 0;
  while (lineEnd < length && headerText[lineEnd] != '\r' && headerText[lineEnd] != '\n') ++lineEnd;
  // Searched only up to the line's end, so a blank in a later header cannot pass for the one
  // before the status.
  const void* blank = std::memchr(headerText, ' ', lineEnd);
  if (blank == nullptr) return false;
  const size_t partStart = static_cast<size_t>(static_cast<const char*>(blank) - headerText) + 1;
  size_t digits = 0;
  const uint32_t status = ReadHttpStatusDigits(headerText + partStart, lineEnd - partStart, &digits);
  if (digits == 0 || status < 400) return false;
  if (errorOut != nullptr) errorOut->Assign(headerText + partStart, lineEnd - partStart);
  return true;
}

// ---------------------------------------------------------------------------------------------

bool IsFileAddressInsideFolder(const char* url, const char* folder) {
  constexpr const char kPrefix[] = "file:///";
  if (url == nullptr || folder == nullptr || folder[0] == '\0') return false;
  // An address with an escape, a query or a fragment is refused because a URL parser would decode
  // or cut it, and the file opened would then differ from the path compared here.
  if (std::strncmp(url, kPrefix, sizeof kPrefix - 1) != 0 || std::strchr(url, '%') != nullptr ||
      std::strchr(url, '?') != nullptr || std::strchr(url, '#') != nullptr) {
    return false;
  }
  char file[PATH_MAX];
  char root[PATH_MAX];
  if (realpath(url + sizeof kPrefix - 2, file) == nullptr || realpath(folder, root) == nullptr) return false;
  const size_t rootLength = std::strlen(root);
  // The slash test rejects a sibling with the same beginning: for the root "/data/app", the file
  // "/data/app2/x" matches all 9 characters but has '2' at index 9. The folder itself is rejected
  // too, as its text ends there.
  return std::strncmp(file, root, rootLength) == 0 && file[rootLength] == '/';
}

StreamDownload::StreamDownload(const char* url, const void* body, size_t bodyLength,
                               const StreamDownloadHeaderMap& headers, const WebRequestArchiveOptions& options)
    : options_(options) {
  // Set before the thread exists, since the progress callback measures the transfer rate from it.
  startTime_ = GetElapsedRealTime();
  remainingTime_.store(kInitialRemainingTime, std::memory_order_relaxed);
  const size_t urlLength = std::strlen(url);
  dataFolderFile_ = IsFileAddressInsideFolder(url, GetDataFolderPath().CStr());
  url_ = static_cast<char*>(std::malloc(urlLength + 1));
  if (url_ == nullptr) {
    // A download that cannot start still becomes a complete object: it carries result -1, an error
    // text and full progress, so callers learn of the failure through the same queries as for a
    // broken transfer.
    result_.store(-1, std::memory_order_release);
    SetError("Out of memory for the download's address");
    downloadProgress_.store(1.0f, std::memory_order_relaxed);
    return;
  }
  std::memcpy(url_, url, urlLength + 1);
  const char* refusal = nullptr;
  // Body and length must come together: a pointer with length 0 and a length without a pointer are
  // both refused before anything is sent.
  if (body != nullptr && bodyLength == 0) refusal = kStreamDownloadBodyWithoutLengthText;
  if (body == nullptr && bodyLength > 0) refusal = kStreamDownloadLengthWithoutBodyText;
  if (refusal == nullptr && body != nullptr) {
    body_ = new (std::nothrow) uint8_t[bodyLength];
    if (body_ == nullptr || bodyLength > static_cast<uint64_t>(INT64_MAX)) {
      refusal = "Out of memory for the request body";
    } else {
      std::memcpy(body_, body, bodyLength);
      // Set only once the body has been copied. PerformStreamDownload takes a length of 0 or more
      // as the sign to send a POST.
      bodyLength_ = static_cast<int64_t>(bodyLength);
    }
  }
  if (refusal != nullptr) {
    result_.store(-1, std::memory_order_release);
    SetError(refusal);
    downloadProgress_.store(1.0f, std::memory_order_relaxed);
    return;
  }
  headers_ = headers;
  // Must come before Run: the thread stores its own result when it ends, and a 0 written after
  // that could hide a failure.
  result_.store(0, std::memory_order_release);
  if (!thread_.Run(&RunStreamDownload, this)) {
    result_.store(-1, std::memory_order_release);
    SetError("The download thread could not be started");
    downloadProgress_.store(1.0f, std::memory_order_relaxed);
  }
}

// The order matters. The abort flag makes the callbacks end the transfer, the join waits until the
// thread is gone, and only then are the buffer, body, header list and address freed, all of which
// the thread uses. A download refused in the constructor has no thread to join.
StreamDownload::~StreamDownload() {
  abort_.store(1, std::memory_order_release);
  {
    MutexLock guard(joinLock_);
    if (thread_.handle != 0) thread_.Join();
  }
  std::free(buffer_);
  delete[] body_;
  if (headerList_ != nullptr) curl_slist_free_all(headerList_);
  std::free(url_);
  headers_.clear();
  if (archive_ != nullptr) archive_->Release();
}

void StreamDownload::AddReference() { referenceCount_.fetch_add(1, std::memory_order_relaxed); }

void StreamDownload::Release() {
  // The acquire-release order makes the writes of other holders visible to the thread that drops
  // the last reference and deletes the object.
  if (referenceCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void StreamDownload::SetPriority(int32_t level) {
  // Stored as well as passed on, because FeedArchive reads it when it creates the archive load
  // later.
  priority_.store(level, std::memory_order_relaxed);
  if (archive_ != nullptr) archive_->SetPriority(level);
  if (thread_.IsRunning()) thread_.SetPriority(level);
}

// Replaces any earlier text. A text that is not empty also marks the download as failed and keeps
// RunStreamDownload from handing over the last archive piece.
void StreamDownload::SetError(const char* text) {
  MutexLock guard(streamLock_);
  errorText_ = text;
}

bool StreamDownload::HasErrorText() {
  MutexLock guard(streamLock_);
  return !errorText_.Empty();
}

// Looks for a text in three places: the download's own, then libcurl's message once the transfer
// is over, then the archive load's. Null means none of them has one. The pointer belongs to the
// download, so copy the text to keep it.
const char* StreamDownload::GetErrorText() {
  MutexLock guard(streamLock_);
  if (!errorText_.Empty()) return errorText_.CStr();
  // The error buffer is written by the transfer thread only.
  if (IsTransferDone() && errorBuffer_[0] != '\0') return errorBuffer_;
  if (archive_ != nullptr && archive_->HasFailed()) {
    // Held in a member so that the returned pointer stays valid after this call.
    archiveErrorText_ = archive_->GetErrorText();
    return archiveErrorText_.CStr();
  }
  return nullptr;
}

bool StreamDownload::IsDone() {
  if (!IsTransferDone()) return false;
  // The archive load is waited for only once it has its last piece; without that piece it would
  // never complete, and a broken download would never count as done.
  return archive_ == nullptr || finalFed_.load(std::memory_order_acquire) == 0 || archive_->IsDone();
}

// False while the download is running, so it does not mean success by itself; IsSucceeded asks
// both questions. An archive load that never got its last piece counts as a failure.
bool StreamDownload::HasFailed() {
  if (!IsDone()) return false;
  if (GetResult() != 0 || HasErrorText() || GetResponseCode() >= 400) return true;
  return archive_ != nullptr && (finalFed_.load(std::memory_order_acquire) == 0 || archive_->HasFailed());
}

bool StreamDownload::IsSucceeded() { return IsDone() && !HasFailed(); }

bool StreamDownload::IsRetryRequested() {
  if (!IsTransferDone() || GetResponseCode() != 503) return false;
  CoreString headers = GetResponseHeaderText();
  // HeaderCallback ends each stored line with "\r\n" and the status line comes first, so the
  // leading "\r\n" ties the match to the start of a header: "X-Retry-After:" is not found.
  return strcasestr(headers.CStr(), "\r\nRetry-After:") != nullptr;
}

void StreamDownload::Wait() {
  {
    // The thread is waited for first because it is the one that sets finalFed_; only after it has
    // ended does the flag tell whether there is an archive load to wait for.
    MutexLock guard(joinLock_);
    if (thread_.handle != 0) thread_.WaitForExit(true);
  }
  if (archive_ != nullptr && finalFed_.load(std::memory_order_acquire) != 0) archive_->WaitUntilComplete();
}

// Returns without waiting: the transfer ends when a callback next sees the flag. The text is set
// first, so a thread that is just finishing finds an error and withholds the last archive piece.
// Aborting a finished download still marks it as failed.
void StreamDownload::Abort() {
  SetError(kStreamDownloadAbortedText);
  if (thread_.IsRunning()) abort_.store(1, std::memory_order_release);
}

// Null until the transfer is over, because growing the buffer can move it. The bytes stay owned by
// the download.
const uint8_t* StreamDownload::GetBody() { return IsTransferDone() ? buffer_ : nullptr; }
size_t StreamDownload::GetBodySize() { return IsTransferDone() ? static_cast<size_t>(size_) : 0; }

GlobalObjectId StreamDownload::GetLoadedArchiveId() {
  return archive_ != nullptr && IsDone() ? archive_->GetLoadedObjectId() : 0;
}

CoreString StreamDownload::GetResponseHeaderText() {
  MutexLock guard(transferLock_);
  return responseHeaders_;
}

// Returns true when the stored status line is an error and then records its text, such as "404 Not
// Found", as the download's error.
bool StreamDownload::CheckHttpStatus() {
  CoreString headers = GetResponseHeaderText();
  CoreString error;
  if (!CheckHttpStatusText(headers.CStr(), headers.Size(), &error)) return false;
  SetError(error.CStr());
  return true;
}

// An error is reported even while the download is still running; only without one does an
// unfinished download get its own message.
bool StreamDownload::CheckSuccess() {
  const char* error = GetErrorText();
  if (error != nullptr) {
    ENGINE_ERROR("The download of %s failed: %s", url_ != nullptr ? url_ : "", error);
    return false;
  }
  if (IsDone()) return true;
  ENGINE_ERROR("The download of %s has not finished", url_ != nullptr ? url_ : "");
  return false;
}

uint32_t StreamDownload::RunStreamDownload(void* object) {
  StreamDownload* download = static_cast<StreamDownload*>(object);
  // Stored before the last feed, since the condition below reads it back.
  download->result_.store(download->PerformStreamDownload(), std::memory_order_release);
  // A broken transfer never hands the archive load its last piece: the load would open a cut archive.
  if (!download->IsAborted() && !download->HasErrorText() && download->GetResult() == 0) download->FeedArchive(true);
  return 0;
}

int32_t StreamDownload::PerformStreamDownload() {
  AcquireWebRequestLibrary();
  CURL* handle = curl_easy_init();
  // Stays 1 when libcurl gives no handle. Any value but 0 counts as failure, as libcurl itself
  // uses 0 for success.
  int32_t result = 1;
  if (handle != nullptr) {
    curl_easy_setopt(handle, CURLOPT_URL, url_);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &WriteCallback);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    // Keeps libcurl from using signals for its timeouts, which is unsuitable in a program with
    // several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // libcurl unpacks these encodings before WriteCallback sees the data, so the body can grow
    // larger than the announced Content-Length, which counts the packed bytes.
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, kAcceptedEncodings);
    // Redirects are followed by libcurl: neither the address nor a Location may leave http(s).
    // A file of the data folder is the one exception: read as a file, with nothing to redirect.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, dataFolderFile_ ? "file" : kAllowedProtocols);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
    if (bodyLength_ >= 0) {
      bodyPosition_ = 0;
      curl_easy_setopt(handle, CURLOPT_POST, 1L);
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodyLength_));
      curl_easy_setopt(handle, CURLOPT_READDATA, this);
      curl_easy_setopt(handle, CURLOPT_READFUNCTION, &ReadCallback);
      char length[32];
      std::snprintf(length, sizeof length, "%" PRId64, bodyLength_);
      headers_["Content-Length"] = length;
      // A blank value: libcurl sends no line for it and adds no "Expect: 100-continue" of its own.
      headers_["Expect"] = "";
    }
    if (headerList_ != nullptr) curl_slist_free_all(headerList_);
    headerList_ = nullptr;
    for (const auto& [name, value] : headers_) {
      CoreString line = name;
      line.Append(": ");
      line.Append(value);
      // The result goes into a separate variable because a failed append returns null and leaves
      // the old list intact; assigning it directly would lose the lines already added.
      curl_slist* list = curl_slist_append(headerList_, line.CStr());
      if (list == nullptr) break;
      headerList_ = list;
    }
    // libcurl keeps the pointer without copying the list, so the list is a member and is freed
    // only after the transfer.
    if (headerList_ != nullptr) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList_);
    // libcurl calls the progress function only with this set to 0. It is called even when no data
    // moves, which lets an abort take effect on a stalled connection.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &ProgressCallback);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, kWebUserAgent);
    // Limits the connecting phase only; the transfer itself has no time limit here.
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &HeaderCallback);
    ApplyProxySettings(handle, url_);
    result = static_cast<int32_t>(curl_easy_perform(handle));
    curl_easy_cleanup(handle);
  }
  ReleaseWebRequestLibrary();
  // Set after a failure too, so full progress means the transfer has ended and not that it worked.
  downloadProgress_.store(1.0f, std::memory_order_relaxed);
  uploadProgress_.store(1.0f, std::memory_order_relaxed);
  remainingTime_.store(0.0, std::memory_order_relaxed);
  return result;
}

// Both callers hold transferLock_, as the buffer can move. When realloc fails the old block is
// still valid, so buffer_ and capacity_ stay as they were and the bytes received so far are kept.
bool StreamDownload::GrowBuffer(uint64_t capacity) {
  void* grown = capacity <= SIZE_MAX ? std::realloc(buffer_, static_cast<size_t>(capacity)) : nullptr;
  if (grown == nullptr) {
    ENGINE_ERROR("The download of %s could not grow its buffer to %" PRIu64 " bytes", url_, capacity);
    return false;
  }
  buffer_ = static_cast<uint8_t*>(grown);
  capacity_ = capacity;
  return true;
}

size_t StreamDownload::Append(const char* data, size_t n) {
  const uint64_t maximum = GetStreamDownloadMaximumSize();
  // Testing n first keeps maximum - n from wrapping below zero. With a limit of 100 and 90 bytes
  // held, a piece of 20 is refused because 90 is more than 80.
  if (n > maximum || size_ > maximum - n) {
    ENGINE_ERROR("The download of %s exceeds the largest body allowed (%" PRIu64 " bytes)", url_, maximum);
    return 0;
  }
  if (size_ + n > capacity_) {
    MutexLock guard(transferLock_);
    uint64_t target = expectedSize_.load(std::memory_order_relaxed);
    if (target == 0 && archive_ != nullptr) target = archive_->GetExpectedSize();
    target = std::min(target, kStreamDownloadReserveLimit);
    uint64_t capacity = 0;
    // Goes straight to the expected size when the new bytes fit in it, otherwise grows by half
    // plus the piece. From 1000 bytes with a piece of 200, a target of 5000 gives 5000, and no
    // target gives 1700. Capping at the maximum below still leaves room, since the check at the
    // top has passed.
    if (capacity_ + n <= target) {
      capacity = target;
    } else {
      capacity = static_cast<uint64_t>(static_cast<double>(capacity_) * kGrowthFactor) + n;
    }
    capacity = std::min(capacity, maximum);
    if (!GrowBuffer(capacity)) return 0;
  }
  std::memcpy(buffer_ + size_, data, n);
  {
    // Readers copy under the lock; the size is published with the bytes.
    MutexLock guard(transferLock_);
    size_ += n;
  }
  return n;
}

size_t StreamDownload::WriteCallback(char* data, size_t size, size_t count, void* object) {
  StreamDownload* download = static_cast<StreamDownload*>(object);
  // Taking fewer bytes than offered makes libcurl end the transfer, so 0 serves both for an abort
  // and for a failed Append.
  if (download->IsAborted()) return 0;
  if (download->size_ == 0) {
    // Recorded before the first bytes are added and never below 1, even if no buffer has been
    // reserved yet.
    download->capacityAtFirstBody_.store(std::max<uint64_t>(download->capacity_, 1), std::memory_order_release);
  }
  size_t taken = download->Append(data, size * count);
  if (taken != 0) download->FeedArchive(false);
  return taken;
}

// Copies the next part of the body. For 100000 bytes and room for 65536, the calls return 65536,
// then 34464, then 0, which tells libcurl that the body is complete. An abort therefore needs its
// own return code.
size_t StreamDownload::ReadCallback(char* buffer, size_t size, size_t count, void* object) {
  StreamDownload* download = static_cast<StreamDownload*>(object);
  if (download->IsAborted()) return CURL_READFUNC_ABORT;
  const uint64_t left = static_cast<uint64_t>(download->bodyLength_) - download->bodyPosition_;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(left, size * count));
  std::memcpy(buffer, download->body_ + download->bodyPosition_, n);
  download->bodyPosition_ += n;
  return n;
}

int StreamDownload::ProgressCallback(void* object, int64_t totalDown, int64_t doneDown, int64_t totalUp,
                                     int64_t doneUp) {
  StreamDownload* download = static_cast<StreamDownload*>(object);
  // A result other than 0 makes libcurl end the transfer.
  if (download->IsAborted()) return 1;
  // The total is 0 while the size is unknown. Once a download size is known the upload counts as
  // finished, so only one of the two directions is updated per call.
  if (totalDown > 0) {
    download->downloadProgress_.store(static_cast<float>(static_cast<double>(doneDown) / static_cast<double>(totalDown)),
                                      std::memory_order_relaxed);
    download->expectedSize_.store(static_cast<uint64_t>(totalDown), std::memory_order_relaxed);
    download->remainingTime_.store(EstimateRemainingSeconds(static_cast<double>(doneDown), static_cast<double>(totalDown),
                                                            download->startTime_),
                                   std::memory_order_relaxed);
    download->uploadProgress_.store(1.0f, std::memory_order_relaxed);
  } else if (totalUp > 0) {
    download->uploadProgress_.store(static_cast<float>(static_cast<double>(doneUp) / static_cast<double>(totalUp)),
                                    std::memory_order_relaxed);
  }
  return 0;
}

// Gets one header line per call and must return its full length, because any other value ends the
// transfer. The blank line that closes the headers is accepted but not stored.
size_t StreamDownload::HeaderCallback(char* data, size_t size, size_t count, void* object) {
  StreamDownload* download = static_cast<StreamDownload*>(object);
  if (download->IsAborted()) return 0;
  const size_t length = size * count;
  size_t textLength = length;
  while (textLength > 0 && (data[textLength - 1] == '\r' || data[textLength - 1] == '\n')) --textLength;
  if (textLength == 0) return length;
  const bool statusLine = textLength >= 5 && std::memcmp(data, kStatusLinePrefix, 5) == 0;
  if (!statusLine && textLength > 15 && strncasecmp(data, "Content-Length:", 15) == 0) {
    const char* digits = data + 15;
    while (*digits == ' ' || *digits == '\t') ++digits;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(digits, &end, 10);
    if (end != digits) {
      const uint64_t maximum = GetStreamDownloadMaximumSize();
      // Refuses a body that is too large on its announced length, before any of it is received.
      // Append still checks the bytes that really arrive.
      if (value > maximum) {
        ENGINE_ERROR("The download of %s announces %llu bytes, more than the largest body allowed (%" PRIu64 " bytes)",
                     download->url_, value, maximum);
        return 0;
      }
      MutexLock guard(download->transferLock_);
      download->expectedSize_.store(value, std::memory_order_relaxed);
      // A hostile length must not decide the allocation: only a capped reservation is made ahead.
      const uint64_t reserve = std::min<uint64_t>(value, kStreamDownloadReserveLimit);
      if (reserve > download->capacity_ && !download->GrowBuffer(reserve)) return 0;
    }
  }
  {
    MutexLock guard(download->transferLock_);
    // Only the final response's headers are kept: a redirect or an interim answer starts again.
    if (statusLine) download->responseHeaders_.Reset();
    download->responseHeaders_.Append(data, textLength);
    download->responseHeaders_.Append(kHeaderLineSeparator);
  }
  if (statusLine) {
    int32_t status = 0;
    const char* blank = static_cast<const char*>(std::memchr(data, ' ', textLength));
    if (blank != nullptr) status = std::atoi(blank + 1);
    download->status_.store(status, std::memory_order_release);
    // Called after the line has been stored and the lock released, since it reads the headers back
    // through GetResponseHeaderText, which takes the same lock.
    download->CheckHttpStatus();
  }
  return length;
}

void StreamDownload::FeedArchive(bool final) {
  // Decided once, on the first bytes received; the answer then holds for the whole download.
  if (archiveChecked_ == 0) {
    archiveChecked_ = 1;
    bool isArchive = false;
    {
      MutexLock guard(transferLock_);
      isArchive = IsPackArchive(buffer_, size_);
    }
    if (isArchive) {
      StreamedArchiveLoad* load = CreateStreamedArchiveLoad(url_, options_.versionHash, options_.expectedCrc,
                                                            options_.storeInCache != 0);
      if (load != nullptr) {
        load->SetPriority(priority_.load(std::memory_order_relaxed));
        // This reference is given back in the destructor.
        load->AddReference();
        archive_ = load;
      }
    }
  }
  if (archive_ == nullptr) return;
  MutexLock guard(transferLock_);
  // The load takes pieces of at most 2^31 - 1 bytes.
  constexpr uint64_t kPiece = 0x40000000;
  // The second condition covers a last call with nothing left to feed: one piece of 0 bytes still
  // goes out to mark the end. For 2.5 GiB not yet fed, a final call sends 1, 1 and 0.5 GiB, and
  // only the third is marked last.
  while (archiveFed_ < size_ || (final && finalFed_.load(std::memory_order_relaxed) == 0)) {
    const uint64_t count = std::min(size_ - archiveFed_, kPiece);
    const bool last = final && archiveFed_ + count == size_;
    archive_->Feed(buffer_ + archiveFed_, static_cast<int32_t>(count), last);
    archiveFed_ += count;
    if (last) finalFed_.store(1, std::memory_order_release);
  }
}

// ---------------------------------------------------------------------------------------------

void AcquireStreamReference(StreamBase* stream) {
  if (stream != nullptr) stream->AddReference();
}

void ReleaseStreamReference(StreamBase* stream) {
  if (stream != nullptr) stream->Release();
}

void AbortAndReleaseStream(StreamBase* stream) {
  if (stream == nullptr) return;
  // The abort must come first, as the release may destroy the stream.
  stream->Abort();
  stream->Release();
}

namespace {

void AbortAndReleaseJob(void* stream) { AbortAndReleaseStream(static_cast<StreamBase*>(stream)); }

// Holds one reference to the stream and the duty to run cleanUp; FreeStreamDoneRecord settles
// both.
struct StreamDoneRecord {
  StreamBase* stream;
  StreamDoneCallback callback;
  void* userData;
  StreamDoneCleanUp cleanUp;
};

// Compares the record's address, so the cancel removes only this wait even if the same target
// waits for other streams.
bool IsSameRecord(void* userData, void* record) { return userData == record; }

void FreeStreamDoneRecord(void* data) {
  StreamDoneRecord* record = static_cast<StreamDoneRecord*>(data);
  ReleaseStreamReference(record->stream);
  if (record->cleanUp != nullptr) record->cleanUp(record->userData);
  delete record;
}

uint32_t PollStreamDone(Object* target, void* data) {
  StreamDoneRecord* record = static_cast<StreamDoneRecord*>(data);
  if (!record->stream->IsDone()) return 0;
  record->callback(target, record->userData);
  TimedCallScheduler* scheduler = GetTimedCallScheduler();
  if (scheduler != nullptr) {
    // Ends the repeated poll after its one callback. The scheduler was given FreeStreamDoneRecord
    // for this call, so the record is not touched afterwards.
    scheduler->Cancel(target != nullptr ? target->GetObjectId() : 0, &PollStreamDone, &IsSameRecord, record);
  }
  return 0;
}

}  // namespace

void ReleaseStreamReferenceLater(StreamBase* stream, bool deferred) {
  if (stream == nullptr) return;
  // Dropping the last reference joins the transfer thread, which can block; the deferred job moves
  // that wait away from the caller. The job also aborts the stream, while the direct path only
  // releases it. Without a scheduler the direct path is used.
  JobScheduler* scheduler = deferred ? GetJobScheduler() : nullptr;
  if (scheduler == nullptr) {
    ReleaseStreamReference(stream);
    return;
  }
  scheduler->ScheduleSingle(&AbortAndReleaseJob, stream, JobHandle{}, kJobModeDeferred);
}

// On every false return the callback will not run and cleanUp, if given, has already run, so the
// caller must not free userData again.
bool WhenStreamDone(StreamBase* stream, StreamDoneCallback callback, Object* target, void* userData,
                    StreamDoneCleanUp cleanUp) {
  // The scheduler drops a call whose target is not a live object without running it.
  if (target == nullptr || stream == nullptr) {
    ENGINE_ERROR("A download's completion call needs a stream and a live target object");
    if (cleanUp != nullptr) cleanUp(userData);
    return false;
  }
  StreamDoneRecord* record = new (std::nothrow) StreamDoneRecord{stream, callback, userData, cleanUp};
  if (record == nullptr) {
    ENGINE_ERROR("Out of memory for a download's completion record");
    if (cleanUp != nullptr) cleanUp(userData);
    return false;
  }
  // Taken before scheduling, so the stream outlives the caller's own reference while the poll is
  // waiting. FreeStreamDoneRecord gives it back, also when scheduling fails.
  AcquireStreamReference(stream);
  if (ScheduleTimedCall(&PollStreamDone, target->GetObjectId(), 0.0f, record, kDonePollInterval, &FreeStreamDoneRecord,
                        kTimedCallFramePhase | kTimedCallNotThisFrame) == nullptr) {
    FreeStreamDoneRecord(record);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------

StreamBase* StreamDownloadService::StartWebRequest(const CoreString& url, const void* body, size_t bodyLength,
                                                   const WebRequestHeaders& headers,
                                                   const WebRequestArchiveOptions& options) {
  StreamDownloadHeaderMap map;
  // Of two headers with the same name the later one wins, and the default header is set last, so
  // it replaces a value given by the caller. The "http" prefix also covers https addresses; file
  // addresses get no default header.
  for (const WebRequestHeader& header : headers) map[header.name] = header.value;
  if (url.Size() >= 4 && StartsWith(url.CStr(), kDefaultHeaderPrefix)) map[kWebDefaultHeaderName] = kWebDefaultHeaderValue;
  // Construction already starts the transfer. A refused request still returns an object that
  // carries its error; null comes back only when the object itself cannot be allocated.
  StreamDownload* download = new (std::nothrow) StreamDownload(url.CStr(), body, bodyLength, map, options);
  if (download == nullptr) ENGINE_ERROR("Out of memory for the download of %s", url.CStr());
  return download;
}

void InstallStreamDownloadService() { SetWebRequestService(&gService); }

void RemoveStreamDownloadService() {
  // Clears the service only while this one is installed, so another service set in the meantime
  // stays in place.
  if (&GetWebRequestService() == &gService) SetWebRequestService(nullptr);
}
