/*
 * Carries out single HTTP exchanges with libcurl and hands their data to the upload and download
 * handlers. SetUp joins the counted library and makes one easy handle, Perform runs one hop on it,
 * and TearDown frees the handle before it leaves the library. During a hop libcurl calls the
 * static callbacks with the transfer as their user data; they stop the exchange when the abort
 * flag is set, and pass on body bytes, header lines and the content length. The first user of the
 * library creates a share object that the handles attach to, and the last one drops it. Redirects
 * are not followed here: Perform returns after each response, and the caller starts the next hop.
 */
#include "network/web/web_request_transfer.h"

#include <curl/curl.h>

#include "foundation/reporting/report.h"
#include "foundation/threads/mutex.h"
#include "network/web/web_request_handlers.h"
#include "network/web/web_request_headers.h"

namespace {

// Atomic so that GetWebRequestLibraryUsers can read it without the lock; changes happen under
// gLibraryLock.
std::atomic<int32_t> gLibraryUsers{0};
// Changed under gLibraryLock.
WebRequestLibraryCycles gLibraryCycles;
// The first user's set-up and the last user's clean-up run one at a time: without it a request
// starting while the last one ends would make its share just before the clean-up drops it.
Mutex gLibraryLock;

// The requests share libcurl's connection cache, name resolutions and TLS sessions, so that a
// request to a server another one has just used reuses its connection instead of opening one.
CURLSH* gShare = nullptr;
// One mutex for each kind of shared data. libcurl names the kind in every lock call, so a transfer
// looking up a host name does not wait for one that reads TLS sessions.
Mutex gShareLocks[CURL_LOCK_DATA_LAST];

// The access argument, shared or single, is ignored: readers exclude each other too.
void LockShare(CURL*, curl_lock_data data, curl_lock_access, void*) { gShareLocks[data].Lock(); }
void UnlockShare(CURL*, curl_lock_data data, void*) { gShareLocks[data].Unlock(); }

void CreateShare() {
  gShare = curl_share_init();
  // Without a share the transfers still work; SetUp then leaves the option out and each handle
  // keeps its own caches.
  if (gShare == nullptr) return;
  // The lock functions go in before any kind of data is shared, so no shared access happens
  // without them.
  curl_share_setopt(gShare, CURLSHOPT_LOCKFUNC, &LockShare);
  curl_share_setopt(gShare, CURLSHOPT_UNLOCKFUNC, &UnlockShare);
  curl_share_setopt(gShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(gShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(gShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

// libcurl's total counts as known above this.
constexpr double kKnownLengthThreshold = 0.0;

CURL* Easy(void* handle) { return static_cast<CURL*>(handle); }

}  // namespace

void AcquireWebRequestLibrary() {
  MutexLock hold(gLibraryLock);
  // Only the step from 0 to 1 sets the library up. With two transfers the count goes 0, 1, 2 and
  // back 1, 0: set-up runs at the first 1 and clean-up at the last 0.
  if (gLibraryUsers.fetch_add(1, std::memory_order_acq_rel) + 1 == 1) {
    CURLcode code = curl_global_init(CURL_GLOBAL_SSL);
    ++gLibraryCycles.initialisations;
    // A failure is reported but the count stays taken, so each acquire still needs its release.
    if (code != CURLE_OK) ENGINE_REPORT(kReportError | 0x10, "The web library did not initialise (%d)", static_cast<int>(code));
    CreateShare();
  }
}

void ReleaseWebRequestLibrary() {
  MutexLock hold(gLibraryLock);
  if (gLibraryUsers.fetch_sub(1, std::memory_order_acq_rel) - 1 != 0) return;
  // Every easy handle is gone by now: each drops its count after its clean-up.
  if (gShare != nullptr) curl_share_cleanup(gShare);
  gShare = nullptr;
  curl_global_cleanup();
  ++gLibraryCycles.cleanups;
}

int32_t GetWebRequestLibraryUsers() { return gLibraryUsers.load(std::memory_order_acquire); }

WebRequestLibraryCycles GetWebRequestLibraryCycles() {
  // The lock keeps the two counters consistent with each other while they are copied.
  MutexLock hold(gLibraryLock);
  return gLibraryCycles;
}

// The text belongs to libcurl and must not be freed.
const char* GetWebRequestLibraryVersion() { return curl_version_info(CURLVERSION_NOW)->version; }

// Must be paired with TearDown even when no handle could be made, because the library count is
// taken either way.
void WebRequestTransfer::SetUp() {
  // An abort requested before this point is forgotten. Perform does not clear the flag, so one
  // requested later holds for all following hops.
  abort_.store(0, std::memory_order_relaxed);
  handle_ = nullptr;
  contentLengthReported_ = 0;
  headerList_ = nullptr;
  response_ = nullptr;
  upload_ = nullptr;
  download_ = nullptr;
  AcquireWebRequestLibrary();
  // Made after the library is acquired, since the set-up and the share must exist first.
  handle_ = curl_easy_init();
  if (handle_ != nullptr && gShare != nullptr) {
    curl_easy_setopt(Easy(handle_), CURLOPT_SHARE, gShare);
    // The shared cache keeps as many idle connections as the workers can use at once.
    curl_easy_setopt(Easy(handle_), CURLOPT_MAXCONNECTS, 64L);
  }
  // Without a handle the count stays taken until TearDown's release below.
}

void WebRequestTransfer::TearDown() {
  EndHop();
  // The easy handle goes before the library count: the last release cleans up the share, which
  // libcurl refuses while a handle still uses it.
  if (handle_ != nullptr) {
    curl_easy_cleanup(Easy(handle_));
    handle_ = nullptr;
  }
  ReleaseWebRequestLibrary();
}

// Frees the header list of the last hop. libcurl does not copy that list, so this may run only
// when no transfer is under way. Clearing the pointer lets Perform and TearDown both call it
// without freeing twice.
int32_t WebRequestTransfer::EndHop() {
  if (headerList_ != nullptr) curl_slist_free_all(headerList_);
  headerList_ = nullptr;
  return 0;
}

int32_t WebRequestTransfer::GetResponseCode() const {
  // libcurl writes a long here, so the variable must be one. It stays 0 without a handle, and
  // libcurl also gives 0 before a status line has arrived.
  long status = 0;
  if (handle_ != nullptr) curl_easy_getinfo(Easy(handle_), CURLINFO_RESPONSE_CODE, &status);
  return static_cast<int32_t>(status);
}

int WebRequestTransfer::ProgressCallback(void* data, int64_t downloadTotal, int64_t, int64_t, int64_t) {
  WebRequestTransfer* transfer = static_cast<WebRequestTransfer*>(data);
  // A value other than 0 makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK, which
  // MapCurlResult turns into kWebRequestAborted. libcurl also calls this while no data flows, so a
  // stalled transfer notices the abort as well.
  if (transfer->IsAborted()) return 1;
  // The total is 0 while the length is unknown. The first positive total is reported and the flag
  // then blocks further reports until the next Perform.
  if (transfer->contentLengthReported_ == 0 && transfer->download_ != nullptr &&
      static_cast<double>(downloadTotal) > kKnownLengthThreshold) {
    transfer->download_->ReceiveContentLength(static_cast<uint64_t>(downloadTotal));
    transfer->contentLengthReported_ = 1;
  }
  return 0;
}

size_t WebRequestTransfer::WriteCallback(char* data, size_t size, size_t count, void* object) {
  WebRequestTransfer* transfer = static_cast<WebRequestTransfer*>(object);
  // Taking fewer bytes than were delivered makes libcurl stop the transfer with a write error.
  if (transfer->IsAborted()) return 0;
  size_t length = size * count;
  // The body of a redirect that is followed is dropped.
  if (!IsWebRedirectStatus(transfer->GetResponseCode()) && transfer->download_ != nullptr) {
    // The handler's count goes straight back to libcurl, so a handler ends the download by
    // returning less than length. A dropped redirect body returns the full length below and the
    // transfer goes on: 200 bytes sent with a 302 count as 200 taken.
    return transfer->download_->ReceiveData(reinterpret_cast<const uint8_t*>(data), length);
  }
  return length;
}

size_t WebRequestTransfer::ReadCallback(char* buffer, size_t size, size_t count, void* object) {
  WebRequestTransfer* transfer = static_cast<WebRequestTransfer*>(object);
  // Starts as a refusal, so an aborted transfer or a missing upload handler stops the upload.
  size_t n = CURL_READFUNC_ABORT;
  if (!transfer->IsAborted() && transfer->upload_ != nullptr) {
    n = transfer->upload_->Read(buffer, size, count);
    if (n == UploadHandler::kAbortMarker) n = CURL_READFUNC_ABORT;
  }
  // libcurl reports a refused read as aborted by a callback; the request reports it as a read error.
  if (n == CURL_READFUNC_ABORT) transfer->readRefused_ = 1;
  return n;
}

// libcurl hands over one complete header line per call, the status line and the closing blank line
// included. The whole length is returned whatever the parser made of the line, since any other
// count would end the transfer.
size_t WebRequestTransfer::HeaderCallback(char* data, size_t size, size_t count, void* object) {
  WebRequestTransfer* transfer = static_cast<WebRequestTransfer*>(object);
  size_t length = size * count;
  if (length == 0) return 0;
  if (transfer->response_ != nullptr) ParseHttpHeaderBlock(transfer->response_->GetHeaders(), data, length);
  return length;
}

// Runs one request and blocks until it ends. The url, headers, handlers and response must stay
// alive during the call. A result of kWebRequestOk means the exchange finished, not that the
// server agreed: a 404 also gives it, and the status is read with GetResponseCode.
WebRequestError WebRequestTransfer::Perform(const CoreString& url, int32_t timeoutMilliseconds, int32_t method,
                                            const CoreString& customVerb, bool chunked, bool useContinue,
                                            const WebRequestHeaderMap& headers, UploadHandler* upload,
                                            DownloadHandler* download, WebRequestResponse* response) {
  if (IsAborted()) return kWebRequestAborted;
  if (handle_ == nullptr) return kWebRequestNoTransferHandle;
  CURL* easy = Easy(handle_);
  upload_ = upload;
  download_ = download;
  contentLengthReported_ = 0;
  // The handler gets the address of this transfer's own flag, so the transfer must outlive the
  // handler's use of it.
  if (download != nullptr) download->AttachAbortFlag(&abort_);

  using ProgressFunction = int (*)(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  // ProgressCallback is declared with int64_t and cast to libcurl's function type below, so both
  // integer types must have the same width.
  static_assert(sizeof(curl_off_t) == sizeof(int64_t));
  curl_easy_setopt(easy, CURLOPT_URL, url.CStr());
  // libcurl leaves the progress callback out by default; without this line it would neither see
  // aborts nor report the content length.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, reinterpret_cast<ProgressFunction>(&ProgressCallback));
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WriteCallback);
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  // Keeps a 3xx answer as the result of this hop, so that the caller can check the redirect and
  // count it.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // Redirects are followed by the request itself; libcurl only ever speaks http and https.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  // Transfers run on worker threads, and libcurl must not use signals for its timeouts there.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, kWebUserAgent);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HeaderCallback);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  if (timeoutMilliseconds > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMilliseconds));

  // Drops the list of the previous hop before a new one is built. The reused handle still points
  // to the old one until CURLOPT_HTTPHEADER is set again below, so nothing may be performed in
  // between.
  EndHop();
  uint64_t bodySize = 0;
  // Options of an earlier hop stay on the reused handle: each branch sets what it depends on.
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
  switch (method) {
    case kWebMethodGet:
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
      break;
    case kWebMethodPost:
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      // Null fields make libcurl fetch the body through ReadCallback instead of from a memory
      // block.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
      curl_easy_setopt(easy, CURLOPT_READFUNCTION, &ReadCallback);
      curl_easy_setopt(easy, CURLOPT_READDATA, this);
      if (upload != nullptr) bodySize = upload->GetSize();
      // Chunked coding only carries a body; an empty one goes with its Content-Length of 0.
      headerList_ = curl_slist_append(headerList_, chunked && bodySize != 0 ? "Transfer-Encoding: chunked"
                                                                            : "Transfer-Encoding:");
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodySize));
      break;
    case kWebMethodHead:
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
      break;
    case kWebMethodCustom:
      if (customVerb.Size() == 0) return kWebRequestBadMethod;
      // Replaces only the verb on the request line; the exchange itself runs as the upload set up
      // by the PUT case.
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, customVerb.CStr());
      [[fallthrough]];
    case kWebMethodPut:
      curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(easy, CURLOPT_READFUNCTION, &ReadCallback);
      curl_easy_setopt(easy, CURLOPT_READDATA, this);
      if (upload != nullptr) bodySize = upload->GetSize();
      // Without an upload handler the size is 0, so the request announces an empty body.
      curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bodySize));
      break;
    default:
      return kWebRequestBadMethod;
  }
  // A header name with nothing after the colon takes libcurl's own header out. Waiting for the
  // server's consent makes no sense without a body, so with useContinue set and a bodySize of 0
  // the header is still removed.
  if (!useContinue || bodySize == 0) headerList_ = curl_slist_append(headerList_, "Expect:");
  for (const auto& entry : headers.GetEntries()) {
    CoreString line(entry.first);
    line.Append(": ");
    line.Append(entry.second);
    // Appending copies the text, so line may go out of scope. On failure libcurl returns null and
    // leaves the old list intact; headerList_ keeps it for the next EndHop.
    curl_slist* grown = curl_slist_append(headerList_, line.CStr());
    if (grown == nullptr) return kWebRequestOutOfMemory;
    headerList_ = grown;
  }
  // Set once the list is complete, because the first append decides the head pointer that libcurl
  // is given.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList_);
  // Catches an abort that came in during the preparation, before a connection is opened.
  if (IsAborted()) return kWebRequestAborted;

  response_ = response;
  readRefused_ = 0;
  CURLcode code = curl_easy_perform(easy);
  // HeaderCallback stays installed on the handle, so the pointer is cleared as soon as the call is
  // over and no later callback can write into a response the caller has dropped.
  response_ = nullptr;
  if (code == CURLE_ABORTED_BY_CALLBACK && readRefused_ != 0) code = CURLE_READ_ERROR;
  return MapCurlResult(code);
}

// Folds libcurl's codes into the request's own errors, several to one where the distinction is not
// kept. An ftp address, for example, fails the protocol list set in Perform and comes out as
// kWebRequestMalformedAddress. Codes without a case become kWebRequestUnknownTransferError.
WebRequestError MapCurlResult(int32_t curlCode) {
  switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_OK: return kWebRequestOk;
    case CURLE_FAILED_INIT: return kWebRequestNoTransferHandle;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return kWebRequestMalformedAddress;
    case CURLE_COULDNT_RESOLVE_PROXY: return kWebRequestProxyNotResolved;
    case CURLE_COULDNT_RESOLVE_HOST: return kWebRequestHostNotResolved;
    case CURLE_COULDNT_CONNECT: return kWebRequestCouldNotConnect;
    case CURLE_REMOTE_ACCESS_DENIED: return kWebRequestAccessDenied;
    case CURLE_HTTP_RETURNED_ERROR: return kWebRequestServerError;
    case CURLE_WRITE_ERROR: return kWebRequestWriteError;
    case CURLE_READ_ERROR: return kWebRequestReadError;
    case CURLE_OUT_OF_MEMORY: return kWebRequestOutOfMemory;
    case CURLE_OPERATION_TIMEDOUT: return kWebRequestTimedOut;
    case CURLE_HTTP_POST_ERROR: return kWebRequestPostError;
    case CURLE_SSL_CONNECT_ERROR: return kWebRequestTlsConnectError;
    case CURLE_ABORTED_BY_CALLBACK: return kWebRequestAborted;
    case CURLE_TOO_MANY_REDIRECTS: return kWebRequestTooManyRedirects;
    case CURLE_GOT_NOTHING: return kWebRequestEmptyReply;
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED: return kWebRequestTlsEngineError;
    case CURLE_SEND_ERROR: return kWebRequestSendError;
    case CURLE_RECV_ERROR: return kWebRequestReceiveError;
    case CURLE_SSL_CERTPROBLEM: return kWebRequestLocalCertificateError;
    case CURLE_SSL_CIPHER: return kWebRequestCipherError;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE: return kWebRequestPeerNotVerified;
    case CURLE_BAD_CONTENT_ENCODING: return kWebRequestBadContentEncoding;
    case CURLE_LOGIN_DENIED: return kWebRequestLoginDenied;
    case CURLE_SSL_SHUTDOWN_FAILED: return kWebRequestTlsShutdownFailed;
    default: return kWebRequestUnknownTransferError;
  }
}
