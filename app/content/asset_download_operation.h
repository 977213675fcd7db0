// AssetDownloadOperation: the base of every fetch of an asset archive for scripts (the version hash
// and CRC the archive must match, whether to keep it in the content cache, the request priority, the
// url, an error text under a lock, a reference count, and the archive load a web request streams an
// archive body into). CachedAssetDownloadOperation prefers the copy kept in the content cache and
// downloads only when the cache cannot supply it; it is polled with Update until it is finished.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/hashes/hash128.h"
#include "foundation/text/core_string.h"
#include "foundation/threads/mutex.h"
#include "objects/core/object_ids.h"

class CachedPackageLoadOperation;
class Object;
class ContentPackage;
class StreamedArchiveLoad;
class StreamBase;

// The part of a url that may appear in the log: scheme, host (with port) and path; the user
// information, the query and the fragment are dropped.
CoreString MakeLoggableUrl(const CoreString& url);

class AssetDownloadOperation {
 public:
  AssetDownloadOperation(bool useContentCache, const Hash128& versionHash, uint32_t expectedCrc);
  virtual ~AssetDownloadOperation();
  AssetDownloadOperation(const AssetDownloadOperation&) = delete;
  AssetDownloadOperation& operator=(const AssetDownloadOperation&) = delete;

  void AddReference() { referenceCount.fetch_add(1, std::memory_order_relaxed); }
  // The last reference deletes the operation.
  void Release();
  void SetUserValue(int32_t value) { userValue = value; }
  void SetErrorText(const CoreString& text);
  // The operation's message; when it has none and its archive load failed, the load's message and
  // the url. Empty when there is no error.
  virtual CoreString GetErrorText();

  // What only some kinds of download provide: reported and absent here.
  virtual const uint8_t* GetDownloadedBytes(size_t* size);
  virtual const char* GetDownloadedText();
  virtual Object* GetDownloadedTexture();
  virtual Object* GetDownloadedAudioClip();

  StreamedArchiveLoad* streamedLoad = nullptr;  // one reference held
  uint8_t firstDataSeen = 0;
  uint32_t bytesConsumed = 0;
  int32_t userValue = 0;
  CoreString errorText;
  Mutex lock;  // guards errorText
  uint8_t useContentCache;
  Hash128 versionHash;
  uint32_t expectedCrc;
  int32_t priority = 2;
  CoreString url;
  std::atomic<int32_t> referenceCount{1};

 protected:
  // Replaces the running request with a new download of url; false (with the error text set) when no
  // request could be started.
  bool StartDownload(bool storeInCache);

  StreamBase* request = nullptr;
};

// Server-asked retries of one download, each after a longer pause.
constexpr int32_t kMaximumDownloadRetries = 3;
constexpr double kFirstRetryPauseSeconds = 0.25;

class CachedAssetDownloadOperation : public AssetDownloadOperation {
 public:
  CachedAssetDownloadOperation(const CoreString& url, const Hash128& versionHash, uint32_t expectedCrc);
  ~CachedAssetDownloadOperation() override;

  // One poll step; true once the archive is ready. A failed operation answers false with finished
  // set and its error text kept.
  bool Update();
  bool IsDone();
  bool IsFinished() const { return finished != 0; }
  const CoreString& GetUrl() const { return url; }
  void SetPriority(int32_t value);
  void WaitForCompletion();
  float GetProgress();
  float GetSecondaryProgress();
  CoreString GetErrorText() override;
  // Reports the error when there is one (false); else the request's success, or true.
  // Entry point for callers outside the engine: nothing in game calls this check.
  bool ReportErrorIfAny();
  // Waits, then the loaded package, or null.
  ContentPackage* GetLoadedArchive();
  // Aborts the request; an archive the cache produced and nobody took is unloaded with its objects.
  void Dispose();
  int32_t GetRequestCount() const { return requestCount_; }

  uint8_t downloadFailed = 0;
  uint8_t finished = 0;
  CachedPackageLoadOperation* cacheLoader = nullptr;
  uint8_t objectTaken = 0;

 private:
  void StartCacheLoader();
  void ReleaseCacheLoader();
  bool IsProgressComplete();
  void ReleaseRequest();
  void Fail(const CoreString& text);
  void StartDownloadOrFail(bool storeInCache);

  int32_t retries_ = 0;
  double retryAt_ = 0;  // monotonic seconds; 0: no retry waiting
  int32_t requestCount_ = 0;
};

// The archive a finished download produced (the cached operation's, or a web request's archive
// body), or null.
ContentPackage* GetArchiveOfDownload(CachedAssetDownloadOperation* download);
ContentPackage* GetArchiveOfRequest(StreamBase* request);
