/*
 * Routes each path to a handler and owns the handlers it creates. A lookup walks the mounted
 * handlers from newest to oldest, then falls back to the default: the platform handler alone, or a
 * composite of platform and pack once a pack is mounted. The constructor reads the factories and
 * the memory root from globals, so they must be set before CreateFileSystem. A read-write lock
 * guards the mounted list, and a separate mutex guards the count of memory handler users.
 */
#include "foundation/files/file_system.h"

#include <cstring>

#include "foundation/files/file_entry.h"
#include "foundation/files/platform_file_handler.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/text/path_text.h"

namespace {

FileSystem* gFileSystem = nullptr;
MemoryFileHandlerFactory gMemoryFactory = nullptr;
PackFileHandlerFactory gPackFactory = nullptr;

CoreString& MemoryFileRoot() {
  static CoreString root;
  return root;
}

// Read and write holds of the mount lock for one scope.
using MountReadHold = ReadLockHold;
using MountWriteHold = WriteLockHold;

// Takes the pointer by reference and nulls it. A null pointer passes through, which lets failure
// paths and the teardown of a partly built front end call it too.
template <typename T>
void DeleteHandler(T*& handler) {
  if (handler != nullptr) DeleteTagged(handler, kMemoryTagFileSystem);
  handler = nullptr;
}

}  // namespace

bool MemoryFileHandler::Serves(const char* path) {
  return !root_.Empty() && std::strncmp(path, root_.CStr(), root_.Size()) == 0;
}

void SetMemoryFileHandlerFactory(MemoryFileHandlerFactory factory) { gMemoryFactory = factory; }
void SetPackFileHandlerFactory(PackFileHandlerFactory factory) { gPackFactory = factory; }
void SetMemoryFileRoot(const CoreString& rootText) { MemoryFileRoot() = rootText; }

FileSystem::FileSystem()
    : defaultHandler_(nullptr), platformHandler_(nullptr), packHandler_(nullptr), memoryHandler_(nullptr),
      compositeHandler_(nullptr), memoryHandlerUsers_(0) {
  mountedHandlers_.tag = kMemoryTagFileSystem;
  platformHandler_ = NewTagged<PlatformFileHandler>(kMemoryTagFileSystem);
  defaultHandler_ = platformHandler_;
  memoryHandler_ = gMemoryFactory != nullptr ? gMemoryFactory(MemoryFileRoot())
                                             : NewTagged<MemoryFileHandler>(kMemoryTagFileSystem, MemoryFileRoot());
}

// Frees the handlers held in members. Of the mounted list only the pointer array is freed, so a
// handler mounted from outside stays its owner's to free.
FileSystem::~FileSystem() {
  DeleteHandler(memoryHandler_);
  DeleteHandler(packHandler_);
  DeleteHandler(platformHandler_);
  DeleteHandler(compositeHandler_);
  mountedHandlers_.FreeStorage();
}

FileSystemHandler* FileSystem::FindHandlerForPath(const char* path) {
  {
    // The hold covers the search only, not the use of the returned handler, so a handler must stay
    // alive after unmounting until no one who looked it up still uses it.
    MountReadHold hold(mountLock_);
    // With A then B mounted and both serving the path, i starts at 2 and B is returned. Counting
    // down to 1 and indexing i - 1 keeps the unsigned index from wrapping on an empty list.
    for (size_t i = mountedHandlers_.size; i > 0; --i) {
      if (mountedHandlers_[i - 1]->Serves(path)) return mountedHandlers_[i - 1];
    }
  }
  return defaultHandler_;
}

void FileSystem::ResolvePath(CoreString& out, const char* path) {
  {
    MountReadHold hold(mountLock_);
    for (size_t i = mountedHandlers_.size; i > 0; --i) {
      if (mountedHandlers_[i - 1]->OwnsPath(path)) {
        out = path;
        return;
      }
    }
  }
  platformHandler_->ResolvePath(out, path);
}

bool FileSystem::OwnsPath(const char* path) {
  {
    MountReadHold hold(mountLock_);
    for (size_t i = mountedHandlers_.size; i > 0; --i) {
      if (mountedHandlers_[i - 1]->OwnsPath(path)) return true;
    }
  }
  return platformHandler_->OwnsPath(path);
}

bool FileSystem::MountHandler(FileSystemHandler* handler) {
  if (handler == nullptr) return false;
  MountWriteHold hold(mountLock_);
  for (FileSystemHandler* mounted : mountedHandlers_) {
    if (mounted == handler) return false;
  }
  return mountedHandlers_.PushBack(handler) != nullptr;
}

bool FileSystem::UnmountHandler(FileSystemHandler* handler) {
  MountWriteHold hold(mountLock_);
  for (size_t i = 0; i < mountedHandlers_.size; ++i) {
    if (mountedHandlers_[i] != handler) continue;
    // Closes the gap and keeps the mount order, which decides precedence: removing index 1 of 3
    // moves 3 - 1 - 1 = 1 pointer, and removing the last moves none.
    std::memmove(static_cast<void*>(mountedHandlers_.data + i), mountedHandlers_.data + i + 1,
                 (mountedHandlers_.size - i - 1) * sizeof(FileSystemHandler*));
    --mountedHandlers_.size;
    return true;
  }
  return false;
}

size_t FileSystem::GetMountedHandlerCount() {
  MountReadHold hold(mountLock_);
  return mountedHandlers_.size;
}

MemoryFileHandler* FileSystem::AcquireMemoryFileHandler() {
  MutexLock hold(memoryHandlerLock_);
  // Tests the count before adding: 0 mounts and becomes 1, while 1 becomes 2 without mounting. The
  // mutex stays held through the mount so that count and mounted state change together.
  if (memoryHandlerUsers_++ <= 0) MountHandler(memoryHandler_);
  return memoryHandler_;
}

void FileSystem::ReleaseMemoryFileHandler() {
  MutexLock hold(memoryHandlerLock_);
  // Tests the count before subtracting: 2 becomes 1 and stays mounted, 1 becomes 0 and unmounts.
  if (memoryHandlerUsers_-- == 1) UnmountHandler(memoryHandler_);
}

int32_t FileSystem::GetMemoryHandlerUsers() {
  MutexLock hold(memoryHandlerLock_);
  return memoryHandlerUsers_;
}

void FileSystem::MountPackFile(const CoreString& mountPoint, const CoreString& packPath) {
  ScopedFileEntry entry(packPath.CStr());
  if (!entry->IsBound() || !entry->Exists()) return;
  if (packHandler_ != nullptr) {
    LogFormatted("Pack '%s' not mounted: a pack is mounted already\n", packPath.CStr());
    return;
  }
  PackFileHandler* pack = gPackFactory != nullptr ? gPackFactory(mountPoint) : nullptr;
  if (pack == nullptr || !pack->OpenPack(packPath.CStr())) {
    LogFormatted("Pack '%s' could not be opened\n", packPath.CStr());
    DeleteHandler(pack);
    return;
  }
  auto* composite = NewTagged<CompositeFileHandler>(kMemoryTagFileSystem);
  if (composite == nullptr || !composite->AddHandler(platformHandler_) || !composite->AddHandler(pack)) {
    LogFormatted("Pack '%s' not mounted: out of memory\n", packPath.CStr());
    DeleteHandler(composite);
    DeleteHandler(pack);
    return;
  }
  // The members change only after every step has succeeded, so a failed mount leaves the platform
  // handler as the default and a later call can try again.
  packHandler_ = pack;
  compositeHandler_ = composite;
  defaultHandler_ = composite;
}

bool FileSystem::EnumerateFolder(const char* path, FileList& items, uintptr_t argument, uint32_t flags) {
  size_t length = std::strlen(path);
  // A path of 1039 characters plus its zero fills the 1040-byte buffer exactly; a longer one is
  // refused before the copy below.
  if (length > kFilePathMaxLength) return false;
  FileEntry entry;
  entry.Clear();
  std::memcpy(entry.path, path, length + 1);
  FileSystemHandler* handler = FindHandlerForPath(path);
  handler->Bind(entry);
  size_t count = 0;
  bool listed = handler->ListFolder(entry, items, argument, &count, flags);
  entry.ReleaseHandlerBinding();
  return listed;
}

bool FileSystem::DeletePath(const char* path, bool recursive) {
  ScopedFileEntry entry(path);
  if (!entry->IsBound()) return false;
  return entry->pathHandler->Delete(*entry, recursive);
}

CoreString FileSystem::SetCurrentFolder(const CoreString& path) {
  CoreString previous = GetCurrentFolderPath();
  SetCurrentFolderPath(path);
  return previous;
}

bool FileSystem::GetFreeSpace(const char* path, uint64_t* bytes) { return platformHandler_->GetFreeSpace(path, bytes); }

FileSystem* CreateFileSystem() {
  if (gFileSystem != nullptr) return gFileSystem;
  FileSystem* fileSystem = NewTagged<FileSystem>(kMemoryTagFileSystem);
  // The constructor cannot return a failure, so missing handlers are detected here; the methods
  // above use platformHandler_ without a null test.
  if (fileSystem != nullptr && (fileSystem->GetPlatformHandler() == nullptr || fileSystem->GetMemoryHandler() == nullptr)) {
    DeleteTagged(fileSystem, kMemoryTagFileSystem);
    fileSystem = nullptr;
  }
  if (fileSystem == nullptr) ENGINE_ERROR("The file system could not be created: out of memory");
  gFileSystem = fileSystem;
  return gFileSystem;
}

FileSystem* GetFileSystem() { return gFileSystem; }
bool HasFileSystem() { return gFileSystem != nullptr; }

void DestroyFileSystem() {
  FileSystem* fileSystem = gFileSystem;
  // Cleared before the deletion, so the free functions here already see no front end while the
  // destructor runs.
  gFileSystem = nullptr;
  if (fileSystem != nullptr) DeleteTagged(fileSystem, kMemoryTagFileSystem);
}

CoreString ResolveFilePath(const CoreString& path) {
  CoreString out;
  if (gFileSystem != nullptr) {
    gFileSystem->ResolvePath(out, path.CStr());
  } else {
    out = AppendPathName(GetCurrentFolderPath(), path);
  }
  return out;
}

bool IsOwnedPath(const CoreString& path) { return gFileSystem != nullptr && gFileSystem->OwnsPath(path.CStr()); }

CoreString GetFileSystemStandardFolder() {
  CoreString out;
  if (gFileSystem != nullptr) gFileSystem->GetPlatformHandler()->GetStandardFolder(out);
  return out;
}

CoreString GetFileSystemStandardFolderB() {
  CoreString out;
  if (gFileSystem != nullptr) gFileSystem->GetPlatformHandler()->GetStandardFolderB(out);
  return out;
}
