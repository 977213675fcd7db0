// The content cache's files on disk: the store and entry info files (decimal text, LF line ends),
// entry names (40 lower-case hexadecimal digits of a SHA-1), the download folder under the cache
// root, the move of a finished download into a store, folder sizes, and deletes that never follow a
// link and never leave the cache root. Also the clock the cache reads, replaceable for tests.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/hashes/hash128.h"
#include "foundation/text/core_string.h"

// Fixed file and folder names inside the cache root.
extern const char* const kContentInfoFileName;
extern const char* const kContentLockFileName;
extern const char* const kContentDownloadFolderName;  // 4 characters
// What cuts a url's last component before it is hashed.
constexpr char kContentUrlQuerySeparator = '?';
// The store format number the store info file carries.
constexpr int64_t kContentStoreFormat = 1;
// 150 days: the default expiration delay and its upper limit.
constexpr uint32_t kMaximumContentExpirationDelay = 12960000;
// Attribute bits both info files get (engine attribute bits 1 and 3).
constexpr uint32_t kContentInfoFileAttributes = 10;

// Seconds since 1970. Tests install a clock of their own; null restores the system's.
using ContentCacheClock = int64_t (*)();
void SetContentCacheClock(ContentCacheClock clock);
int64_t GetContentCacheTime();

struct ContentStoreInfo {
  int64_t expiryTime = 0;
  int64_t format = kContentStoreFormat;
  int64_t oldestUse = 0;  // last use of the least recently used entry; 0 with none
};
// folder / info file name. Reading fails on a missing or malformed file, or a format below 1.
bool WriteStoreInfo(const CoreString& storeFolder, const ContentStoreInfo& info);
bool ReadStoreInfo(const CoreString& storeFolder, ContentStoreInfo& out);
// Bytes written, 0 on failure.
uint64_t WriteEntryInfo(const CoreString& entryFolder, const std::vector<CoreString>& fileNames, int64_t lastUse);
// Fails on a missing or malformed file; fileNames may be null.
bool ReadEntryInfo(const CoreString& entryFolder, int64_t* lastUse, std::vector<CoreString>* fileNames);

// SHA-1 of the url's last component (cut before the query separator), the application identifier
// when one is given, and the hash's 32 hexadecimal digits when the hash is not zero.
CoreString MakeContentEntryName(const CoreString& url, const Hash128& versionHash, const char* applicationId);

// The total byte size of the files below a folder (links are not followed and count nothing).
uint64_t SumFolderFileSizes(const char* folder);

// True for a name that stays inside the folder it is joined to: not empty, not "." or "..", and
// without '/', '\\' or a zero byte.
bool IsSingleCacheFolderName(const CoreString& name);

// Recursively deletes path, which must lie inside root (after resolving both); a link at path is
// unlinked and its target left alone, and so is every link below it. False when refused or failed.
bool DeleteCacheFolder(const CoreString& path, const CoreString& root);

// root / download folder (made when missing) / a unique name; empty with an error report when the
// folder cannot be made.
CoreString MakeTemporaryDownloadPath(const CoreString& root);
// Deletes every download subfolder that has no lock file or whose lock file nobody holds.
void CleanDownloadFolder(const CoreString& root);
// Moves a finished download onto target, which must not exist; the target loses the temporary
// attribute. Failures are reported naming both paths.
bool MoveIntoCache(const CoreString& source, const CoreString& target);
