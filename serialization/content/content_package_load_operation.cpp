/*
 * Brings a content package from a file, from memory or from the content cache to a package object
 * in the registry. An archive that can be read in place is opened directly; other data goes
 * through a stream writer into a storage folder, is compared with the expected CRC, may be moved
 * into the cache and is then opened from there. Both ways leave the archive in archive_, and
 * Execute mounts it, registers its serialized files and finds or creates the package object. The
 * first error code set stays and makes later steps give up. The constructor takes a reference that
 * ExecuteAndRelease or EnqueueAndRelease gives back, so the operation must not be used after them
 * without a reference of one's own.
 */
#include "serialization/content/content_package_load_operation.h"

#include <cinttypes>
#include <cstring>

#include "foundation/files/file_system_handler.h"
#include "foundation/files/path_operations.h"
#include "foundation/hashes/crc32.h"
#include "foundation/jobs/background_job_queue.h"
#include "foundation/reporting/report.h"
#include "foundation/text/path_text.h"
#include "foundation/text/string_utilities.h"
#include "objects/core/object_table.h"
#include "serialization/content/content_package.h"
#include "serialization/content/content_package_registry.h"

const char* const kPackageCrcMismatchFormat =
    "The content package data does not match its expected CRC (expected %08" PRIx32 ", got %08" PRIx32 "): %s";
const char* const kMemoryPackageSourceName = "<memory package>";
const char* const kPackageArchiveFileName = "package.pack";
const char* const kStorageLockFileName = "__lock";
const char* const kDefaultStorageName = "package-storage-";
static_assert(sizeof("__lock") == 7 && sizeof("package-storage-") == 17);

namespace {

// Bounds the temporary memory of VerifyCrc; the CRC is carried from piece to piece, so the size
// does not change the result.
constexpr uint32_t kCrcPieceSize = 32768;
constexpr uint64_t kStreamChunkSize = 1u << 20;
// The two weights add up to 1, so that two fractions from 0 to 1 combine into one from 0 to 1.
constexpr float kReceiveWeight = 0.8f;
constexpr float kIntegrateWeight = 0.2f;
constexpr size_t kMaxPackageFileNameLength = 512;

// FormatErrorText passes the source as the only argument, so every text here needs exactly one %s.
// Codes without a case get the general text.
const char* ErrorFormat(int32_t code) {
  switch (code) {
    case kPackageLoadCrcMismatch: return "The content package data does not match its expected CRC: %s";
    case kPackageLoadNoStorage: return "No storage could be prepared for the content package %s";
    case kPackageLoadStreamHasNoFile: return "The streamed content package %s holds no serialized file";
    case kPackageLoadArchiveHasNoFile: return "The content package %s holds no serialized file";
    case kPackageLoadFileRejected: return "A serialized file of the content package %s could not be registered";
    case kPackageLoadFileAlreadyLoaded: return "A serialized file of the content package %s is already loaded";
    case kPackageLoadCannotOpen: return "The content package %s could not be opened";
    case kPackageLoadDataFailed: return "The content package %s could not be decompressed or written";
    default: return "The content package %s could not be loaded";
  }
}

}  // namespace

// Checks a name component by component before it becomes part of a path. "a/b.bin" passes; "a//b"
// fails on an empty component and "a/../b" on its second one, while "..a" passes because its size
// is 3.
bool IsSafePackageFileName(const char* name) {
  if (name == nullptr || name[0] == '\0' || name[0] == '/') return false;
  const size_t length = std::strlen(name);
  if (length > kMaxPackageFileNameLength || name[length - 1] == '/') return false;
  const char* component = name;
  for (const char* c = name;; ++c) {
    // The terminating zero ends a component just as a slash does, so the last component is checked
    // before the name is accepted.
    if (*c == '/' || *c == '\0') {
      const size_t size = static_cast<size_t>(c - component);
      if (size == 0 || (size == 1 && component[0] == '.') || (size == 2 && component[0] == '.' && component[1] == '.')) {
        return false;
      }
      if (*c == '\0') return true;
      component = c + 1;
      continue;
    }
    // Without the cast, UTF-8 bytes from 0x80 on would be negative where char is signed and would
    // be refused as control characters.
    const unsigned char byte = static_cast<unsigned char>(*c);
    if (byte < 0x20 || byte == 0x7F || *c == '\\' || *c == ':') return false;
  }
}

// ---------------------------------------------------------------------------------------------
// ContentPackageLoadOperation

ContentPackageLoadOperation::ContentPackageLoadOperation(const CoreString& source) : sourcePath(source) {
  // Keeps the operation alive while jobs and queues hold only a plain pointer to it.
  AddReference();
}

// The archive goes first because its file can lie in the storage folder. After a hand-over to the
// package archive_ is null and storagePath empty, so what the package owns now is left alone.
ContentPackageLoadOperation::~ContentPackageLoadOperation() {
  delete archive_;
  archive_ = nullptr;
  ReleasePackageStorage(storagePath, storedInCache != 0);
}

CoreString ContentPackageLoadOperation::FormatErrorText(int32_t code) const {
  return FormatString(ErrorFormat(code), sourcePath.CStr());
}

// Returns the code that stands after the call. Code 0 only reads it, and a null text stands for
// the general text of the code.
int32_t ContentPackageLoadOperation::SetError(int32_t code, const char* text) {
  int32_t expected = 0;
  if (code == 0) return errorCode_.load(std::memory_order_acquire);
  // Only the change from 0 succeeds. On failure the exchange writes the present code into
  // expected, so a later error returns the earlier one and leaves its text as it was.
  if (!errorCode_.compare_exchange_strong(expected, code, std::memory_order_acq_rel)) return expected;
  MutexLock lock(errorLock_);
  errorText_ = text != nullptr ? CoreString(text) : FormatErrorText(code);
  return code;
}

// Returns a copy made under the lock, since SetError can write the text on another thread.
CoreString ContentPackageLoadOperation::GetErrorText() {
  MutexLock lock(errorLock_);
  return errorText_;
}

// An abort is not logged as an error.
void ContentPackageLoadOperation::ReportError() {
  const int32_t code = GetErrorCode();
  if (code == kPackageLoadNoError || code == kPackageLoadAborted) return;
  MutexLock lock(errorLock_);
  ENGINE_ERROR("%s", errorText_.CStr());
}

// An error counts as done at once, even if the operation still has to pass through a job or the
// queue; true therefore does not mean that background work has ended.
bool ContentPackageLoadOperation::IsDone() {
  return GetErrorCode() != kPackageLoadNoError || GetStatus() == kBackgroundStatusCompleted;
}

// Only the id is kept, and each call resolves it and checks the type, so no pointer is left
// dangling here once the package is unloaded.
ContentPackage* ContentPackageLoadOperation::GetPackage() const {
  GlobalObjectId id = GetPackageId();
  if (id == 0) return nullptr;
  Object* object = ResolveObjectReference(&id);
  return object != nullptr && IsA(object, &ContentPackage::typeInfo) ? static_cast<ContentPackage*>(object) : nullptr;
}

// On kPackageArchiveOpened archive_ is set and its CRC has been accepted; on the other two results
// it is null. Missing directories and streamed blocks give kPackageArchiveMustStream, which is no
// error. A failure carries an error code only after a CRC mismatch, so callers add their own code
// when none is set.
int ContentPackageLoadOperation::OpenArchive(const CoreString& path, uint64_t offset) {
  ReleaseArchive();
  archive_ = GetContentPackageFileServices().OpenArchive(path, offset);
  if (archive_ == nullptr) return kPackageArchiveFailed;
  if (archive_->HasDirectory() && !archive_->HasStreamedBlocks()) {
    if (!VerifyCrc()) {
      ReleaseArchive();
      return kPackageArchiveFailed;
    }
    archive_->ReleaseReadCaches();
    return kPackageArchiveOpened;
  }
  ReleaseArchive();
  return kPackageArchiveMustStream;
}

void ContentPackageLoadOperation::ReleaseArchive() {
  delete archive_;
  archive_ = nullptr;
}

// Computes the CRC over the uncompressed data in pieces: 70000 bytes are read as 32768, 32768 and
// 4464. An expected value of 0 means that no check is wanted.
bool ContentPackageLoadOperation::VerifyCrc() {
  if (archive_ == nullptr) return false;
  if (expectedCrc == 0) return true;
  const uint64_t total = archive_->GetTotalUncompressedSize();
  uint8_t* piece = static_cast<uint8_t*>(AllocateTagged(kCrcPieceSize, 16, kMemoryTagThreadTemp, 0, __FILE__, __LINE__));
  uint32_t crc = 0xFFFFFFFFu;
  uint64_t position = 0;
  while (piece != nullptr && position < total) {
    const uint64_t wanted = total - position < kCrcPieceSize ? total - position : kCrcPieceSize;
    uint64_t count = 0;
    // A read can give less than wanted, so position moves by the real count. Stopping on a count
    // of 0 keeps the loop from running forever.
    if (!archive_->ReadUncompressed(position, wanted, piece, &count) || count == 0) break;
    crc = Crc32Update(crc, piece, static_cast<size_t>(count));
    position += count;
  }
  FreeTagged(piece, kMemoryTagThreadTemp);
  // If nothing was read, this inversion gives 0, which cannot equal the expected value because 0
  // returned early above. A failed allocation thus ends as a mismatch.
  crc = ~crc;
  if (crc == expectedCrc) return true;
  SetError(kPackageLoadCrcMismatch, FormatString(kPackageCrcMismatchFormat, expectedCrc, crc, sourcePath.CStr()).CStr());
  return false;
}

// Validates the names, then mounts and registers under the registry lock, then creates the package
// object. No archive and no error gives a silent false, which is how a cache miss ends. After a
// failure before the hand-over archive_ stays set and the destructor deletes it.
bool ContentPackageLoadOperation::IntegrateArchive() {
  if (GetErrorCode() != kPackageLoadNoError) {
    ReleaseArchive();
    return false;
  }
  if (archive_ == nullptr) return false;
  const size_t fileCount = archive_->GetFileCount();
  // The first name alone determines the archive name and the prefix that the paths of all
  // serialized files get.
  const char* firstName = fileCount > 0 ? archive_->GetFileName(0) : nullptr;
  std::vector<CoreString> paths;
  CoreString archiveName;
  if (firstName != nullptr) {
    DerivePackageArchiveName(archiveName, CoreString(firstName));
    CoreString prefix;
    DerivePackageFilePrefix(prefix, CoreString(firstName));
    for (size_t i = 0; i < fileCount; ++i) {
      const char* name = archive_->GetFileName(i);
      // Names from the package become paths: only plain relative names are taken.
      if (name == nullptr || !IsSafePackageFileName(name)) {
        SetError(kPackageLoadFileRejected,
                 FormatString("The content package %s names a file with an unusable path", sourcePath.CStr()).CStr());
        return false;
      }
      if ((archive_->GetFileFlags(i) & kPackageFileSerialized) != 0) paths.push_back(AppendPathName(prefix, CoreString(name)));
    }
  }
  if (paths.empty()) {
    SetError(kPackageLoadArchiveHasNoFile, nullptr);
    return false;
  }
  ContentPackageFileServices& files = GetContentPackageFileServices();
  // Held from the look-up to the last registration, so that two loads with the same file cannot
  // both find it unknown. Each return in between has to unlock.
  files.LockFileRegistry();
  // All paths are looked up before anything is mounted, so a duplicate leaves nothing to undo.
  for (const CoreString& path : paths) {
    if (files.IsFileKnown(path)) {
      files.UnlockFileRegistry();
      SetError(kPackageLoadFileAlreadyLoaded, nullptr);
      return false;
    }
  }
  // Has to come before AddSerializedFile, because the paths registered there lie inside this
  // archive.
  if (!files.MountArchive(archive_, archiveName)) {
    files.UnlockFileRegistry();
    SetError(kPackageLoadFileRejected, nullptr);
    return false;
  }
  CoreString text;
  bool accepted = true;
  for (const CoreString& path : paths) {
    if (!files.AddSerializedFile(path)) {
      SetError(kPackageLoadFileRejected, nullptr);
      accepted = false;
      break;
    }
  }
  if (accepted && checkCompatibility != 0) {
    for (const CoreString& path : paths) {
      if (!CheckPackageTypeHashes(path, sourcePath, text)) {
        SetError(kPackageLoadFileRejected, text.Empty() ? nullptr : text.CStr());
        accepted = false;
        break;
      }
    }
  }
  // The files are closed before the archive they are read from is unmounted. The list can include
  // paths that were not registered yet when the loop stopped.
  if (!accepted) {
    CloseFilesByPath(paths);
    files.UnmountArchive(archive_);
    files.UnlockFileRegistry();
    return false;
  }
  files.UnlockFileRegistry();
  return CreatePackageObject(paths);
}

// Looks only in the first serialized file, under local id 1 and then 2. A different type under 1
// leads on to 2, but a package type whose object id is 0 ends the search. Null makes
// CreatePackageObject start with a default package.
ContentPackage* ContentPackageLoadOperation::FindLoadedPackage(const std::vector<CoreString>& paths) {
  if (paths.empty()) return nullptr;
  ContentPackageFileServices& files = GetContentPackageFileServices();
  for (int64_t localId : {int64_t{1}, int64_t{2}}) {
    TypeInfo* type = files.GetStoredType(paths[0], localId);
    if (type != &ContentPackage::typeInfo) continue;
    GlobalObjectId id = files.GetObjectId(paths[0], localId);
    if (id == 0) return nullptr;
    Object* object = ResolveObjectReference(&id);
    return object != nullptr && IsA(object, &ContentPackage::typeInfo) ? static_cast<ContentPackage*>(object) : nullptr;
  }
  return nullptr;
}

// The hand-over of archive and storage divides the clean-up: before it, files and mount are undone
// here and the operation keeps the archive; after it, UnloadContentPackage takes everything down
// through the package.
bool ContentPackageLoadOperation::CreatePackageObject(const std::vector<CoreString>& paths) {
  ContentPackage* package = FindLoadedPackage(paths);
  if (package == nullptr) {
    Object* created = ContentPackage::Create(kMemoryTagPackageObject, kCreateRegisterLocked);
    if (created == nullptr || RegisterNewObject(created) == nullptr) {
      if (created != nullptr) DestroyObjectNow(created);
      SetError(kPackageLoadFileRejected, nullptr);
      CloseFilesByPath(paths);
      GetContentPackageFileServices().UnmountArchive(archive_);
      return false;
    }
    package = static_cast<ContentPackage*>(created);
    package->ResetToDefaults();
    package->CompleteSetup(kSetupCreatedAtRunTime);
    package->compatibility = 0;
  }
  package->archive = archive_;
  // The package owns the archive and the storage from here on. Without clearing these fields the
  // destructor would free both under a loaded package.
  archive_ = nullptr;
  package->storagePath = storagePath;
  package->storedInCache = storedInCache;
  storagePath = "";
  storedInCache = 0;
  CoreString text;
  // A package created above has compatibility 0, which this check refuses, so with
  // checkCompatibility set only a package object stored in the file gets through.
  if (checkCompatibility != 0 && !CheckPackageCompatibility(package, sourcePath, text)) {
    SetError(kPackageLoadFileRejected, text.CStr());
    UnloadContentPackage(package);
    return false;
  }
  if (requireMainAsset.load(std::memory_order_acquire) != 0 && package->mainEntry.asset == 0) {
    SetError(kPackageLoadFileRejected,
             FormatString("The content package %s has no main asset", sourcePath.CStr()).CStr());
    UnloadContentPackage(package);
    return false;
  }
  // The id is published last, since GetPackage and GetProgress take an id other than 0 as the sign
  // that the load succeeded.
  if (ContentPackageRegistry* registry = GetContentPackageRegistry()) registry->RegisterPackage(package);
  packageId_.store(package->GetObjectId(), std::memory_order_seq_cst);
  return true;
}

void ContentPackageLoadOperation::Execute() {
  if (!IntegrateArchive()) ReportError();
}

// Integrates on the calling thread and sets the final progress and states itself instead of going
// through the queue. Release can destroy the operation, so it has to stay the last step.
void ContentPackageLoadOperation::ExecuteAndRelease() {
  Execute();
  progress.store(kBackgroundProgressDone, std::memory_order_relaxed);
  SetStatus(kBackgroundStatusExecuted);
  SetStatus(kBackgroundStatusCompleted);
  Release();
}

// Used after errors and aborts too: IntegrateArchive then drops the archive and ReportError logs
// what is to be logged. Nothing may follow Release, which can destroy the operation.
void ContentPackageLoadOperation::EnqueueAndRelease() {
  GetBackgroundOperationQueue()->Enqueue(this);
  Release();
}

// ---------------------------------------------------------------------------------------------
// StreamedPackageLoadOperation

StreamedPackageLoadOperation::StreamedPackageLoadOperation(const CoreString& source)
    : ContentPackageLoadOperation(source) {}

// The writer goes before the lock on the folder it writes to. The base destructor runs afterwards
// and gives the folder back once the lock file is gone.
StreamedPackageLoadOperation::~StreamedPackageLoadOperation() {
  delete streamWriter_;
  streamWriter_ = nullptr;
  CloseLockFile();
}

// Runs before a move into the cache and again from the destructor, where a file already closed
// makes it return at once. The file is deleted after closing, as some platforms refuse to delete
// an open one.
void StreamedPackageLoadOperation::CloseLockFile() {
  if (!lockFile_.IsOpen()) return;
  lockFile_.Lock(kFileLockRelease);
  lockFile_.Close();
  DeletePathIfPresent(lockFile_.path.CStr(), false);
}

// The first call creates the writer, even with null or no bytes, and FinishData fails without one.
// Data is refused after an error and once an archive is open.
bool StreamedPackageLoadOperation::AppendData(const void* bytes, uint64_t count) {
  if (GetErrorCode() != kPackageLoadNoError || archive_ != nullptr) return false;
  if (streamWriter_ == nullptr) {
    streamWriter_ = GetContentPackageFileServices().CreateStreamWriter(this, decompressOnOwnThread != 0);
    if (streamWriter_ == nullptr) {
      SetError(kPackageLoadDataFailed, nullptr);
      return false;
    }
    // SetPriority reaches only an existing writer, so a priority set earlier has to be passed on
    // here.
    streamWriter_->SetPriority(GetPriority());
  }
  if (bytes != nullptr && count != 0 && streamWriter_->Feed(bytes, count) < 0) {
    SetError(kPackageLoadDataFailed, nullptr);
    return false;
  }
  receivedFraction_.store(streamWriter_->GetProgress(), std::memory_order_relaxed);
  return true;
}

// Checks every name in the directory and needs at least one serialized file. Both failures share
// one error code and differ in their text.
bool StreamedPackageLoadOperation::CheckDirectory(PackageDirectory& directory) {
  bool serialized = false;
  for (size_t i = 0; i < directory.GetFileCount(); ++i) {
    const char* name = directory.GetFileName(i);
    if (name == nullptr || !IsSafePackageFileName(name)) {
      SetError(kPackageLoadStreamHasNoFile,
               FormatString("The streamed content package %s names a file with an unusable path", sourcePath.CStr())
                   .CStr());
      return false;
    }
    if ((directory.GetFileFlags(i) & kPackageFileSerialized) != 0) serialized = true;
  }
  if (serialized) return true;
  SetError(kPackageLoadStreamHasNoFile, nullptr);
  return false;
}

// False means either that no cache entry is wanted or that none could be prepared; OpenOutput
// falls back to temporary storage in both cases.
bool StreamedPackageLoadOperation::PrepareCacheEntry() {
  if (cacheEntryPath.Empty()) return false;
  CoreString folder;
  const uint64_t size = streamWriter_ != nullptr ? streamWriter_->GetExpectedSize() : 0;
  if (!GetContentPackageFileServices().PrepareCacheFolder(cacheEntryPath, size, folder)) {
    ENGINE_WARNING("Could not prepare the content cache entry for %s", sourcePath.CStr());
    return false;
  }
  storagePath = folder;
  storedInCache = 1;
  return true;
}

bool StreamedPackageLoadOperation::PrepareTemporaryStorage() {
  // Forgetting the entry turns the later CommitToCache into a success without a move, so the
  // package still loads, only uncached.
  cacheEntryPath = "";
  CoreString root = GetPackageStorageRoot();
  if (!IsDirectoryPath(root) && !CreateDirectoryRecursive(root)) return false;
  // A fixed name and a GUID: names from the package never become folder names.
  CoreString folder = MakeUniquePathWithGuid(AppendPathName(root, CoreString(kDefaultStorageName)), 100);
  if (folder.Empty() || !CreateDirectoryAtPath(folder)) return false;
  // Set only once the folder exists, because the destructor gives back whatever this path names.
  storagePath = folder;
  storedInCache = 0;
  return true;
}

// Prepares storage, locks it, then creates the output file. After a failure the storage and the
// lock file stay with the operation, whose destructors clean them up. The writer must exist
// already, which AppendData sees to.
bool StreamedPackageLoadOperation::OpenOutput() {
  if (!PrepareCacheEntry() && !PrepareTemporaryStorage()) {
    SetError(kPackageLoadNoStorage, nullptr);
    return false;
  }
  lockFile_.path = AppendPathName(storagePath, CoreString(kStorageLockFileName));
  if (!lockFile_.Open(lockFile_.path, kFileOpenWrite, 0) || !lockFile_.Lock(kFileLockExclusive)) {
    SetError(kPackageLoadNoStorage, nullptr);
    return false;
  }
  if (streamWriter_ == nullptr ||
      !streamWriter_->CreateOutput(AppendPathName(storagePath, CoreString(kPackageArchiveFileName)))) {
    SetError(kPackageLoadDataFailed, nullptr);
    return false;
  }
  return true;
}

bool StreamedPackageLoadOperation::FinishData() {
  if (GetErrorCode() != kPackageLoadNoError || archive_ != nullptr) return false;
  if (FinalizeStream()) {
    receivedFraction_.store(1.0f, std::memory_order_relaxed);
    return true;
  }
  // Has no effect when FinalizeStream already set a more exact code, such as a CRC mismatch.
  SetError(kPackageLoadDataFailed, nullptr);
  return false;
}

// Ends the writer, checks the CRC, moves the folder into the cache if wanted and opens the stored
// archive. The writer is deleted on success and failure alike, before its output is opened or
// moved.
bool StreamedPackageLoadOperation::FinalizeStream() {
  if (streamWriter_ == nullptr) return false;
  uint32_t crc = 0;
  bool hasCrc = false;
  const bool finished = streamWriter_->Finish(&crc, &hasCrc);
  delete streamWriter_;
  streamWriter_ = nullptr;
  if (!finished || GetErrorCode() != kPackageLoadNoError || storagePath.Empty()) return false;
  const CoreString stored = AppendPathName(storagePath, CoreString(kPackageArchiveFileName));
  if (expectedCrc != 0) {
    if (hasCrc) {
      if (crc != expectedCrc) {
        SetError(kPackageLoadCrcMismatch,
                 FormatString(kPackageCrcMismatchFormat, expectedCrc, crc, sourcePath.CStr()).CStr());
        return false;
      }
    } else {
      // The writer delivered no CRC, so opening the stored archive makes VerifyCrc read it
      // through. It is released again because CommitToCache can move the folder.
      if (OpenArchive(stored, 0) != kPackageArchiveOpened) return false;
      ReleaseArchive();
    }
    // The check is done; 0 keeps the last OpenArchive from reading the whole archive a second
    // time.
    expectedCrc = 0;
  }
  if (!CommitToCache()) return false;
  // The path is built anew because CommitToCache can have changed storagePath.
  return OpenArchive(AppendPathName(storagePath, CoreString(kPackageArchiveFileName)), 0) == kPackageArchiveOpened;
}

// Without an entry path there is nothing to move and the storage stays as it is. On failure
// storagePath still names the old folder, which the destructor then gives back.
bool StreamedPackageLoadOperation::CommitToCache() {
  if (cacheEntryPath.Empty()) return true;
  const uint64_t size = GetFileSizeAtPath(AppendPathName(storagePath, CoreString(kPackageArchiveFileName)));
  if (size == 0) {
    ENGINE_WARNING("The content package %s left no archive to cache", sourcePath.CStr());
    return false;
  }
  // The lock file lies in the folder to be moved; left in place it would stay open during the move
  // and end up in the cache entry.
  CloseLockFile();
  CoreString entryFolder;
  if (!GetContentPackageFileServices().CommitCacheFolder(cacheEntryPath, storagePath, size, entryFolder)) {
    ENGINE_WARNING("Could not move '%s' into the content cache for %s", storagePath.CStr(), sourcePath.CStr());
    return false;
  }
  storagePath = entryFolder;
  storedInCache = 1;
  return true;
}

// On a hit the operation takes over the entry folder. An entry that does not open in place is
// released first and then removed, so that it is not tried again. A false result sets no error
// except for a CRC mismatch.
bool StreamedPackageLoadOperation::TryLoadFromCache() {
  if (cacheEntryPath.Empty()) return false;
  ContentPackageFileServices& files = GetContentPackageFileServices();
  CoreString folder;
  if (files.OpenCachedEntry(cacheEntryPath, folder)) {
    if (OpenArchive(AppendPathName(folder, CoreString(kPackageArchiveFileName)), 0) == kPackageArchiveOpened) {
      storagePath = folder;
      storedInCache = 1;
      return true;
    }
    files.ReleaseCacheEntry(folder);
  }
  files.RemoveCacheEntry(cacheEntryPath);
  return false;
}

// With all data received and the base progress at 0.5 this gives 0.8 + 0.1 = 0.9; the full 1 is
// certain once the package id is set.
float StreamedPackageLoadOperation::GetProgress() {
  if (GetPackageId() != 0) return 1.0f;
  return kReceiveWeight * receivedFraction_.load(std::memory_order_relaxed) +
         kIntegrateWeight * BackgroundOperation::GetProgress();
}

// Gives 0 before the first data and again after FinalizeStream, which deletes the writer.
uint64_t StreamedPackageLoadOperation::GetStreamedArchiveSize() {
  return streamWriter_ != nullptr ? streamWriter_->GetArchiveSize() : 0;
}

void StreamedPackageLoadOperation::SetPriority(int32_t value) {
  BackgroundOperation::SetPriority(value);
  if (streamWriter_ != nullptr) streamWriter_->SetPriority(value);
}

// ---------------------------------------------------------------------------------------------
// The variants

FilePackageLoadOperation::FilePackageLoadOperation(const CoreString& filePath, uint64_t fileOffset)
    : StreamedPackageLoadOperation(filePath), path(filePath), offset(fileOffset) {}

// Feeds the file from offset to its end in chunks. The first read without any bytes ends the data
// and leads to FinishData.
bool FilePackageLoadOperation::StreamFile() {
  File file;
  if (!file.OpenPath(path.CStr(), kFileOpenRead, 0)) {
    SetError(kPackageLoadCannotOpen, nullptr);
    return false;
  }
  const uint64_t length = file.GetLength();
  if (!file.Seek(offset, kFileSeekFromStart)) {
    SetError(kPackageLoadCannotOpen, nullptr);
    return false;
  }
  // A file of 5000 bytes gets a buffer of 5000, one of 3 MiB is read in chunks of 1 MiB, and an
  // empty one gets 1 byte so that the buffer size is not 0.
  const uint64_t chunk = length < kStreamChunkSize ? (length > 0 ? length : 1) : kStreamChunkSize;
  uint8_t* buffer = static_cast<uint8_t*>(AllocateTagged(chunk, 16, kMemoryTagThreadTemp, 0, __FILE__, __LINE__));
  bool result = buffer != nullptr;
  // Counts from the start of the file, not from offset, because it is compared with the length of
  // the whole file.
  uint64_t position = offset;
  while (result) {
    uint64_t count = 0;
    const bool read = file.Read(chunk, buffer, &count);
    if (!read && position < length) {
      // A read error is not the end of the file: a cut-short package must not be accepted.
      SetError(kPackageLoadDataFailed, nullptr);
      result = false;
      break;
    }
    position += count;
    if (count == 0) {
      result = FinishData();
      break;
    }
    if (!AppendData(buffer, count)) result = false;
  }
  FreeTagged(buffer, kMemoryTagThreadTemp);
  return result;
}

// Every outcome goes on to ExecuteAndRelease, which reports the error and gives back the
// reference; the result of StreamFile can be ignored because its errors are kept in the operation.
void FilePackageLoadOperation::RunSync() {
  const int opened = OpenArchive(path, offset);
  if (opened == kPackageArchiveFailed && GetErrorCode() == kPackageLoadNoError) SetError(kPackageLoadCannotOpen, nullptr);
  if (opened == kPackageArchiveMustStream) StreamFile();
  ExecuteAndRelease();
}

void FilePackageLoadOperation::StartAsync() { GetBackgroundJobQueue()->Schedule(&OpenJob, this); }

// Opens the archive in place if possible. Aborted, failed and opened operations go straight to the
// queue; only one that must be streamed gets a second job.
void FilePackageLoadOperation::OpenJob(void* data) {
  FilePackageLoadOperation* operation = static_cast<FilePackageLoadOperation*>(data);
  if (operation->GetErrorCode() == kPackageLoadAborted) {
    operation->EnqueueAndRelease();
    return;
  }
  const int opened = operation->OpenArchive(operation->path, operation->offset);
  if (opened != kPackageArchiveMustStream) {
    if (opened == kPackageArchiveFailed && operation->GetErrorCode() == kPackageLoadNoError) {
      operation->SetError(kPackageLoadCannotOpen, nullptr);
    }
    operation->EnqueueAndRelease();
    return;
  }
  // The reference passes to StreamJob, which can run and release the operation at once, so it must
  // not be touched after this call.
  GetBackgroundJobQueue()->Schedule(&StreamJob, operation);
}

void FilePackageLoadOperation::StreamJob(void* data) {
  FilePackageLoadOperation* operation = static_cast<FilePackageLoadOperation*>(data);
  if (operation->GetErrorCode() != kPackageLoadAborted) operation->StreamFile();
  operation->EnqueueAndRelease();
}

MemoryPackageLoadOperation::MemoryPackageLoadOperation() : StreamedPackageLoadOperation(CoreString(kMemoryPackageSourceName)) {
  // Has to be set before the first AppendData, which reads the flag only when it creates the
  // writer.
  decompressOnOwnThread = 1;
}

void MemoryPackageLoadOperation::RunSync(const void* bytes, uint64_t count) {
  if (AppendData(bytes, count)) FinishData();
  ExecuteAndRelease();
}

// All bytes are fed on the calling thread before this returns; only finishing and opening the
// archive are left to the job.
void MemoryPackageLoadOperation::StartAsync(const void* bytes, uint64_t count) {
  if (AppendData(bytes, count)) {
    GetBackgroundJobQueue()->Schedule(&FinishJob, this);
  } else {
    EnqueueAndRelease();
  }
}

void MemoryPackageLoadOperation::FinishJob(void* data) {
  MemoryPackageLoadOperation* operation = static_cast<MemoryPackageLoadOperation*>(data);
  if (operation->GetErrorCode() != kPackageLoadAborted) operation->FinishData();
  operation->EnqueueAndRelease();
}

CachedPackageLoadOperation::CachedPackageLoadOperation(const CoreString& address, const Hash128& key)
    : StreamedPackageLoadOperation(address), cacheKey(key), url(address) {
  decompressOnOwnThread = 1;
}

void CachedPackageLoadOperation::Start() {
  // Made before the job is scheduled, since TryLoadFromCache gives up on an empty entry path.
  cacheEntryPath = GetContentPackageFileServices().MakeCacheEntryPath(url, cacheKey);
  GetBackgroundJobQueue()->Schedule(&CacheJob, this);
}

// Tries the cache and nothing else. After a plain miss the operation completes with neither a
// package nor an error, which tells it apart from a failed load.
void CachedPackageLoadOperation::CacheJob(void* data) {
  CachedPackageLoadOperation* operation = static_cast<CachedPackageLoadOperation*>(data);
  if (operation->GetErrorCode() != kPackageLoadAborted) operation->TryLoadFromCache();
  operation->EnqueueAndRelease();
}
