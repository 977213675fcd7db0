// ContentPackageLoadOperation: the background operation behind every way of loading a content
// package (a file, possibly at an offset; bytes in memory; a download; the content cache). It owns
// the opened package archive until the package exists, checks the package data against an
// expected CRC-32, registers the archive's serialized files, finds or creates the ContentPackage and
// registers it. The outcome is the package's id or an error code with a message; the first error
// wins, and a failed load leaves nothing registered or mounted.
//
// A package stored as one compressed stream is first decompressed by a stream writer into a stored
// archive in a storage folder: a content cache entry, or a temporary folder under the per-user
// cache folder, kept locked by a lock file while it is written.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/files/file.h"
#include "foundation/hashes/hash128.h"
#include "foundation/text/core_string.h"
#include "foundation/threads/background_operation_queue.h"
#include "foundation/threads/mutex.h"
#include "objects/core/object_ids.h"
#include "serialization/content/content_package_services.h"

class ContentPackage;

// Error codes.
constexpr int32_t kPackageLoadNoError = 0;
constexpr int32_t kPackageLoadAborted = 1;  // by the requester; never reported
constexpr int32_t kPackageLoadCrcMismatch = 2;
constexpr int32_t kPackageLoadNoStorage = 3;
constexpr int32_t kPackageLoadStreamHasNoFile = 4;
constexpr int32_t kPackageLoadArchiveHasNoFile = 5;
constexpr int32_t kPackageLoadFileRejected = 6;
constexpr int32_t kPackageLoadFileAlreadyLoaded = 7;
constexpr int32_t kPackageLoadCannotOpen = 8;
constexpr int32_t kPackageLoadDataFailed = 9;

extern const char* const kPackageCrcMismatchFormat;  // expected, actual (%08x), source path
extern const char* const kMemoryPackageSourceName;
extern const char* const kPackageArchiveFileName;
extern const char* const kStorageLockFileName;  // 6 characters
extern const char* const kDefaultStorageName;   // 16 characters

// OpenArchive results.
constexpr int kPackageArchiveFailed = -1;
constexpr int kPackageArchiveOpened = 0;
constexpr int kPackageArchiveMustStream = 1;

class ContentPackageLoadOperation : public BackgroundOperation {
 public:
  // The reference count starts at 2: the creator's and the one of whoever runs the operation.
  explicit ContentPackageLoadOperation(const CoreString& sourcePath);
  ~ContentPackageLoadOperation() override;

  // The first error wins: a later call returns the code already set and changes nothing. A null
  // text takes the code's own message.
  int32_t SetError(int32_t code, const char* text);
  int32_t GetErrorCode() const { return errorCode_.load(std::memory_order_acquire); }
  CoreString GetErrorText();
  void ReportError();
  bool IsDone() override;
  // The loaded package's id; 0 until the load succeeded.
  GlobalObjectId GetPackageId() const { return packageId_.load(std::memory_order_acquire); }
  // entry point for tests' checks: the package a load made; game takes it through the request's result.
  ContentPackage* GetPackage() const;

  int OpenArchive(const CoreString& path, uint64_t offset);
  bool VerifyCrc();
  void ReleaseArchive();
  bool IntegrateArchive();
  ContentPackage* FindLoadedPackage(const std::vector<CoreString>& paths);
  bool CreatePackageObject(const std::vector<CoreString>& paths);

  void Execute() override;
  void ExecuteAndRelease();
  void EnqueueAndRelease();

  CoreString storagePath;
  uint8_t storedInCache = 0;
  uint32_t expectedCrc = 0;  // 0: no check
  CoreString sourcePath;
  uint8_t checkCompatibility = 1;
  // Set: a package without a main asset fails (kPackageLoadFileRejected) and is unloaded. Scripts may
  // clear it while the load is under way.
  std::atomic<uint8_t> requireMainAsset{0};

 protected:
  CoreString FormatErrorText(int32_t code) const;

  PackageArchive* archive_ = nullptr;

 private:
  std::atomic<GlobalObjectId> packageId_{0};
  std::atomic<int32_t> errorCode_{0};
  CoreString errorText_;
  Mutex errorLock_;
};

// A package whose bytes arrive piece by piece; a streamed archive is decompressed into storage.
class StreamedPackageLoadOperation : public ContentPackageLoadOperation, public PackageStreamClient {
 public:
  explicit StreamedPackageLoadOperation(const CoreString& sourcePath);
  ~StreamedPackageLoadOperation() override;

  bool AppendData(const void* bytes, uint64_t count);
  bool FinishData();
  bool TryLoadFromCache();
  float GetProgress() override;
  uint64_t GetStreamedArchiveSize();
  void SetPriority(int32_t value) override;

  bool CheckDirectory(PackageDirectory& directory) override;
  bool OpenOutput() override;

  CoreString cacheEntryPath;  // empty: not cached
  uint8_t decompressOnOwnThread = 0;

 private:
  bool PrepareCacheEntry();
  bool PrepareTemporaryStorage();
  bool FinalizeStream();
  bool CommitToCache();
  void CloseLockFile();

  PackageStreamWriter* streamWriter_ = nullptr;
  std::atomic<float> receivedFraction_{0.0f};
  FileAccessor lockFile_;
};

class FilePackageLoadOperation : public StreamedPackageLoadOperation {
 public:
  FilePackageLoadOperation(const CoreString& filePath, uint64_t fileOffset);
  // Opens (streaming first when needed) and integrates on the calling thread; drops one reference.
  void RunSync();
  // The open and streaming steps run as background jobs, then the operation queue integrates.
  void StartAsync();

  CoreString path;
  uint64_t offset;

 private:
  bool StreamFile();
  static void OpenJob(void* operation);
  static void StreamJob(void* operation);
};

class MemoryPackageLoadOperation : public StreamedPackageLoadOperation {
 public:
  MemoryPackageLoadOperation();
  void RunSync(const void* bytes, uint64_t count);
  // The bytes are copied on the calling thread.
  void StartAsync(const void* bytes, uint64_t count);

 private:
  static void FinishJob(void* operation);
};

class CachedPackageLoadOperation : public StreamedPackageLoadOperation {
 public:
  CachedPackageLoadOperation(const CoreString& url, const Hash128& cacheKey);
  void Start();

  Hash128 cacheKey;
  CoreString url;

 private:
  static void CacheJob(void* operation);
};

// Whether a directory name from a package may become part of a path: relative, plain components
// only (no '.', '..', empty component, backslash, colon or control character), within a limit.
bool IsSafePackageFileName(const char* name);
