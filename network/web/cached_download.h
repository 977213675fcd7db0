// CachedDownload: the stream a script's cached download is, over the asset download that prefers the
// content cache. An address whose archive of the same version is in the cache is served from there
// without a transfer; otherwise it is downloaded and stored in the cache on the way. It holds an
// object pack only, so it reports kind kStreamKindCachedDownload and no body. Main thread: the
// operation below is polled from IsDone.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/hashes/hash128.h"
#include "foundation/text/core_string.h"
#include "objects/interfaces/web_request_interface.h"

class CachedAssetDownloadOperation;

// The hash the cache keys an entry by: the given hash, or, when it is all zero, one made of the
// version number (its four bytes first, little-endian), so a script that versions by number alone
// still gets one entry per version.
Hash128 CachedDownloadVersionHash(const Hash128& hash, uint32_t version);

class CachedDownload final : public StreamBase {
 public:
  CachedDownload(const CoreString& url, const Hash128& hash, uint32_t version);
  CachedDownload(const CachedDownload&) = delete;
  CachedDownload& operator=(const CachedDownload&) = delete;

  void AddReference() override;
  void Release() override;
  void SetPriority(int32_t level) override;
  int32_t GetPriority() override;
  float GetProgress() override;
  float GetSecondaryProgress() override;
  // The inner request's error text (or the cache's), null while there is none.
  const char* GetErrorText() override;
  bool IsSucceeded() override;
  bool HasFailed() override;
  bool IsDone() override;
  // Waits for the inner request and the cache entry.
  void Wait() override;
  void Abort() override;
  GlobalObjectId GetLoadedArchiveId() override;
  CoreString GetAddressText() override;
  int32_t GetStreamKind() override { return kStreamKindCachedDownload; }
  // How many transfers the download started (0 when the cache served it).
  // entry point for tests' checks: how many transfers a cached download started; game has no reader.
  int32_t GetTransferCount() const;

 private:
  ~CachedDownload() override;

  CachedAssetDownloadOperation* operation_;
  CoreString errorText_;
  std::atomic<int32_t> referenceCount_{1};
};
