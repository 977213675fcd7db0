/*
 * Loads an asset archive from the content cache or, when it is not there, from the web.
 * CachedAssetDownloadOperation is a polled state machine: IsDone calls Update, which moves between
 * a cache load, a web request and a pause before a retry. The pointers cacheLoader and request and
 * the time retryAt_ tell which state it is in, and finished marks an end by failure or disposal. A
 * successful end leaves finished at 0 and keeps the loader or request, from which GetLoadedArchive
 * takes the package. Dispose unloads a cached archive that nobody took.
 */
#include "app/content/asset_download_operation.h"

#include <cmath>
#include <cstring>

#include "app/content/archive_unloading.h"
#include "app/content/streamed_archive_load.h"
#include "files/cache/content_store.h"
#include "files/content_cache.h"
#include "foundation/reporting/report.h"
#include "foundation/system/time_ticks.h"
#include "foundation/text/string_utilities.h"
#include "foundation/threads/background_operation_queue.h"
#include "foundation/threads/thread.h"
#include "objects/core/object.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/web_request_interface.h"
#include "serialization/content/content_package.h"
#include "serialization/content/content_package_load_operation.h"

namespace {

constexpr double kWaitPollSeconds = 0.001;
constexpr int32_t kWaitQueueBudgetMilliseconds = 10;
// What GetErrorText puts between a failed load's message and the url (six characters).
constexpr const char* kErrorUrlJoin = " from ";
// Six characters and the terminating zero. The literal is repeated here, so a change to
// kErrorUrlJoin has to be made in both places.
static_assert(sizeof(" from ") == 7);

double MonotonicSeconds() {
  return static_cast<double>(TicksToNanoseconds(GetTimeTicks())) / static_cast<double>(kNanosecondsPerSecond);
}

// Id 0, an id that does not resolve and an object of another type all give null. The type must
// match exactly, which is what makes the static_cast valid.
ContentPackage* AsPackage(GlobalObjectId id) {
  if (id == 0) return nullptr;
  Object* object = ResolveObjectReference(&id);
  return object != nullptr && object->GetTypeInfo() == &ContentPackage::typeInfo ? static_cast<ContentPackage*>(object)
                                                                                 : nullptr;
}

void RunBackgroundQueueOnce() {
  if (BackgroundOperationQueue* queue = GetBackgroundOperationQueue()) queue->Update(0, kWaitQueueBudgetMilliseconds);
}

}  // namespace

CoreString MakeLoggableUrl(const CoreString& url) {
  const char* text = url.CStr();
  const char* schemeEnd = std::strstr(text, "://");
  const char* authority = schemeEnd != nullptr ? schemeEnd + 3 : text;
  // The path starts at the first '/', '?' or '#' after the authority.
  const char* pathStart = authority + std::strcspn(authority, "/?#");
  const char* host = authority;
  // The search stops at pathStart, so an '@' inside the path is left alone.
  for (const char* at = authority; at < pathStart; ++at) {
    if (*at == '@') host = at + 1;  // the user information ends at the last '@'
  }
  const char* pathEnd = pathStart + std::strcspn(pathStart, "?#");
  CoreString out(text, static_cast<size_t>(authority - text));
  out.Append(host, static_cast<size_t>(pathStart - host));
  out.Append(pathStart, static_cast<size_t>(pathEnd - pathStart));
  return out;
}

// ---------------------------------------------------------------------------------------------
// AssetDownloadOperation

AssetDownloadOperation::AssetDownloadOperation(bool cache, const Hash128& hash, uint32_t crc)
    : useContentCache(cache ? 1 : 0), versionHash(hash), expectedCrc(crc) {}

AssetDownloadOperation::~AssetDownloadOperation() {
  if (streamedLoad != nullptr) streamedLoad->Release();
  streamedLoad = nullptr;
  if (request != nullptr) request->Release();
  request = nullptr;
}

void AssetDownloadOperation::Release() {
  // fetch_sub gives the count before the subtraction, so 1 means this was the last reference. The
  // acquire-release order makes the other threads' writes visible before the delete.
  if (referenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void AssetDownloadOperation::SetErrorText(const CoreString& text) {
  MutexLock guard(lock);
  errorText = text;
}

CoreString AssetDownloadOperation::GetErrorText() {
  MutexLock guard(lock);
  // A streamed load's error is put together on the first request and stored, so later calls return
  // the same text. It is written directly because SetErrorText would take the lock a second time.
  if (errorText.Empty() && streamedLoad != nullptr && streamedLoad->HasFailed()) {
    errorText = streamedLoad->GetErrorText();
    errorText.Append(kErrorUrlJoin);
    errorText.Append(MakeLoggableUrl(url));
  }
  return errorText;
}

const uint8_t* AssetDownloadOperation::GetDownloadedBytes(size_t* size) {
  // Zeroed first, so a caller that reads only the size sees an empty result.
  if (size != nullptr) *size = 0;
  ENGINE_ERROR("This download gives no bytes: it loads an asset archive");
  return nullptr;
}
const char* AssetDownloadOperation::GetDownloadedText() {
  ENGINE_ERROR("This download gives no text: it loads an asset archive");
  return nullptr;
}
Object* AssetDownloadOperation::GetDownloadedTexture() {
  ENGINE_ERROR("This download gives no texture: it loads an asset archive");
  return nullptr;
}
Object* AssetDownloadOperation::GetDownloadedAudioClip() {
  ENGINE_ERROR("This download gives no audio clip: it loads an asset archive");
  return nullptr;
}

// Replaces any earlier request. On failure it stores the error text but leaves finished alone;
// StartDownloadOrFail sets that.
bool AssetDownloadOperation::StartDownload(bool storeInCache) {
  if (request != nullptr) request->Release();
  request = nullptr;
  LogFormatted("Downloading %s\n", MakeLoggableUrl(url).CStr());
  WebRequestArchiveOptions options;
  options.storeInCache = storeInCache ? 1 : 0;
  options.versionHash = versionHash;
  options.expectedCrc = expectedCrc;
  request = StartWebRequest(url, nullptr, 0, WebRequestHeaders(), options);
  if (request == nullptr) {
    SetErrorText(FormatString("No web request could be made for %s", MakeLoggableUrl(url).CStr()));
    return false;
  }
  // Passes on a priority that was set before this request existed.
  request->SetPriority(priority);
  return true;
}

// ---------------------------------------------------------------------------------------------
// CachedAssetDownloadOperation

CachedAssetDownloadOperation::CachedAssetDownloadOperation(const CoreString& address, const Hash128& hash,
                                                           uint32_t crc)
    : AssetDownloadOperation(true, hash, crc) {
  // Must be set before either start below, since both read url.
  url = address;
  // Before the cache has been set up nothing can come from it or go into it.
  if (!FindContentCache()->IsInitialized()) {
    StartDownloadOrFail(false);
  } else {
    StartCacheLoader();
  }
}

CachedAssetDownloadOperation::~CachedAssetDownloadOperation() {
  // Runs before the base destructor. ReleaseRequest also nulls the pointer, so the base does not
  // release the request again.
  ReleaseCacheLoader();
  ReleaseRequest();
}

void CachedAssetDownloadOperation::StartCacheLoader() {
  // Overwrites the pointer without releasing it, so cacheLoader must be null here. The constructor
  // has none yet, and Update releases the loader before it starts a download that could lead back
  // here.
  cacheLoader = new CachedPackageLoadOperation(url, versionHash);
  cacheLoader->expectedCrc = expectedCrc;
  cacheLoader->SetPriority(priority);
  cacheLoader->Start();
}

void CachedAssetDownloadOperation::ReleaseCacheLoader() {
  if (cacheLoader != nullptr) cacheLoader->Release();
  cacheLoader = nullptr;
}

void CachedAssetDownloadOperation::ReleaseRequest() {
  if (request != nullptr) request->Release();
  request = nullptr;
}

void CachedAssetDownloadOperation::Fail(const CoreString& text) {
  SetErrorText(text);
  finished = 1;
}

void CachedAssetDownloadOperation::StartDownloadOrFail(bool storeInCache) {
  ++requestCount_;
  if (!StartDownload(storeInCache)) finished = 1;
}

// Advances the operation by at most one transition. True means the archive is ready; false means
// either still running or ended by failure, and finished tells the two apart.
bool CachedAssetDownloadOperation::Update() {
  if (finished != 0) return false;
  if (request == nullptr) {
    // retryAt_ is the time of the next attempt, with 0 for no pause pending. The repeated download
    // is started without storing in the cache.
    if (retryAt_ != 0) {
      if (MonotonicSeconds() < retryAt_) return false;
      retryAt_ = 0;
      StartDownloadOrFail(false);
      return false;
    }
    if (cacheLoader == nullptr || !cacheLoader->IsDone()) return false;
    const int32_t code = cacheLoader->GetErrorCode();
    // A load without an error but with package id 0 counts as a miss too.
    if (code != kPackageLoadNoError || cacheLoader->GetPackageId() == 0) {
      // These two codes end the operation with the loader's text; other outcomes fall through to a
      // download.
      if (code == kPackageLoadFileRejected || code == kPackageLoadFileAlreadyLoaded) {
        Fail(cacheLoader->GetErrorText());
      } else {
        ContentCache* cache = FindContentCache();
        // The result is stored only on the first pass, before any download has failed, and only
        // when the cache has a store whose scan is done.
        const bool store = downloadFailed == 0 && cache->store != nullptr && cache->store->IsScanDone();
        ReleaseCacheLoader();
        StartDownloadOrFail(store);
        return false;
      }
      // Released after Fail has copied the loader's error text.
      ReleaseCacheLoader();
      return false;
    }
    ContentPackage* package = AsPackage(cacheLoader->GetPackageId());
    if (package == nullptr || package->archive == nullptr) {
      Fail(FormatString("The archive of %s has no content", MakeLoggableUrl(url).CStr()));
      return false;
    }
    return true;
  }
  if (!request->IsDone()) return false;
  const char* message = request->GetErrorText();
  const bool hasMessage = message != nullptr && message[0] != '\0';
  // A failure without a message may be retried or sent to the cache; one with a message ends the
  // operation further down.
  if (request->HasFailed() && !hasMessage) {
    if (request->IsRetryRequested()) {
      ReleaseRequest();
      if (retries_ >= kMaximumDownloadRetries) {
        Fail(FormatString("The download of %s failed after %d retries", MakeLoggableUrl(url).CStr(), retries_));
        return false;
      }
      // The pause doubles each time: with retries_ at 0, 1 and 2 it is 1, 2 and 4 times
      // kFirstRetryPauseSeconds. The count is not reset by the fallback to the cache, so downloads
      // before and after it share one allowance.
      retryAt_ = MonotonicSeconds() + kFirstRetryPauseSeconds * std::ldexp(1.0, retries_);
      ++retries_;
      return false;
    }
    LogFormatted("The download of %s failed\n", MakeLoggableUrl(url).CStr());
    ReleaseRequest();
    if (downloadFailed != 0) {
      // After the one fallback to the cache, a second failure ends the operation.
      Fail(FormatString("The download of %s failed", MakeLoggableUrl(url).CStr()));
      return false;
    }
    downloadFailed = 1;
    // Tries the cache once more. If that misses as well, downloadFailed makes the next download
    // run without storing, and its failure is final.
    StartCacheLoader();
    return false;
  }
  if (hasMessage) {
    // The message comes from the request, so it is copied before the request is released.
    Fail(CoreString(message));
    ReleaseRequest();
    return false;
  }
  return true;
}

// Not a plain query: each call drives the operation, so a caller that stops polling stops its
// progress. After success Update runs again on each call and gives true again.
bool CachedAssetDownloadOperation::IsDone() { return finished != 0 || Update(); }

void CachedAssetDownloadOperation::SetPriority(int32_t value) {
  priority = value;
  if (cacheLoader != nullptr) cacheLoader->SetPriority(value);
  if (request != nullptr) request->SetPriority(value);
}

// Blocks the caller, so it runs the background queue itself while a cache load or retry pause is
// pending. Once request->Wait returns, the next IsDone judges the outcome and may begin a retry or
// fallback, which the loop then waits for too.
void CachedAssetDownloadOperation::WaitForCompletion() {
  while (!IsDone()) {
    if (request != nullptr) request->Wait();
    if (cacheLoader != nullptr || retryAt_ != 0) RunBackgroundQueueOnce();
    SleepSeconds(kWaitPollSeconds);
  }
}

// A failed download or an archive the cache loaded reads as complete.
bool CachedAssetDownloadOperation::IsProgressComplete() {
  if (downloadFailed != 0) return true;
  return cacheLoader != nullptr && cacheLoader->IsDone() && cacheLoader->GetErrorCode() == kPackageLoadNoError &&
         cacheLoader->GetPackageId() != 0;
}

float CachedAssetDownloadOperation::GetProgress() {
  if (IsProgressComplete()) return 1.0f;
  // Without a request, as during a cache load or a retry pause, this reads 0, so progress can drop
  // back between attempts.
  return request != nullptr ? request->GetProgress() : 0.0f;
}

float CachedAssetDownloadOperation::GetSecondaryProgress() {
  if (IsProgressComplete()) return 0.0f;
  return request != nullptr ? request->GetSecondaryProgress() : 0.0f;
}

CoreString CachedAssetDownloadOperation::GetErrorText() {
  MutexLock guard(lock);
  // A stored text wins over the request's message, and it outlives the request that Update
  // releases on failure.
  if (!errorText.Empty()) return errorText;
  const char* message = request != nullptr ? request->GetErrorText() : nullptr;
  return message != nullptr ? CoreString(message) : CoreString();
}

bool CachedAssetDownloadOperation::ReportErrorIfAny() {
  const CoreString text = GetErrorText();
  if (!text.Empty()) {
    ENGINE_ERROR("The asset archive download failed: %s", text.CStr());
    return false;
  }
  // With no text and no request the answer is true, which also covers a cache load still under
  // way; it does not show that the archive is ready.
  return request != nullptr ? request->IsSucceeded() : true;
}

ContentPackage* CachedAssetDownloadOperation::GetLoadedArchive() {
  WaitForCompletion();
  if (request != nullptr) return GetArchiveOfRequest(request);
  if (cacheLoader != nullptr) {
    // Tells Dispose that the caller now has the archive, so it stays loaded.
    objectTaken = 1;
    return AsPackage(cacheLoader->GetPackageId());
  }
  // Reached after a failure, when both the request and the loader are gone.
  return nullptr;
}

void CachedAssetDownloadOperation::Dispose() {
  if (request != nullptr) request->Abort();
  if (cacheLoader != nullptr && objectTaken == 0) {
    // The load is waited for instead of dropped, because an archive that arrived later would stay
    // loaded with nobody to unload it.
    while (!cacheLoader->IsDone()) {
      RunBackgroundQueueOnce();
      SleepSeconds(kWaitPollSeconds);
    }
    if (cacheLoader->GetErrorCode() == kPackageLoadNoError) {
      // An archive nobody took is unloaded with all its objects.
      if (ContentPackage* package = AsPackage(cacheLoader->GetPackageId())) UnloadArchiveObject(package, true);
    }
  }
  // From here Update does nothing and IsDone gives true. The request and loader themselves are
  // released by the destructor.
  finished = 1;
}

// Does not wait: a request still running gives null, as does a finished one whose id leads to no
// package.
ContentPackage* GetArchiveOfRequest(StreamBase* request) {
  return request != nullptr && request->IsDone() ? AsPackage(request->GetLoadedArchiveId()) : nullptr;
}

ContentPackage* GetArchiveOfDownload(CachedAssetDownloadOperation* download) {
  return download != nullptr ? download->GetLoadedArchive() : nullptr;
}
