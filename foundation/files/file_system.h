// The file-system front end: the one process-wide object that decides which handler serves a path,
// turns paths into the handlers' own form and keeps the mounted handlers: the platform handler over
// the operating system's files, a pack archive mounted over it at start-up, the in-memory file store
// while it has users, and any handler another subsystem mounts. All file access asks it first.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/files/file_system_handler.h"
#include "foundation/threads/mutex.h"
#include "foundation/threads/read_write_lock.h"
#include "foundation/text/core_string.h"

class PlatformFileHandler;

// The in-memory file store as the front end sees it: a handler serving the paths under its root.
// The store itself installs a factory (SetMemoryFileHandlerFactory) that makes its own handler;
// without one the front end uses this base, which serves the root and holds no files.
class MemoryFileHandler : public FileSystemHandler {
 public:
  explicit MemoryFileHandler(const CoreString& rootText) : root_(rootText) {}
  // Paths that begin with the root, when the root is not empty.
  bool Serves(const char* path) override;
  bool OwnsPath(const char* path) override { return Serves(path); }
  const CoreString& GetRoot() const { return root_; }

 private:
  CoreString root_;
};

// A pack archive's handler: serves the files of one archive under its mount point.
class PackFileHandler : public FileSystemHandler {
 public:
  // Opens the archive file; true when it was opened.
  virtual bool OpenPack(const char* packPath) = 0;
};

// Makers of the two handlers that other subsystems provide. The pack factory may return null (no
// pack support); the memory factory's handler is freed by the front end under kMemoryTagFileSystem.
using MemoryFileHandlerFactory = MemoryFileHandler* (*)(const CoreString& rootText);
using PackFileHandlerFactory = PackFileHandler* (*)(const CoreString& mountPoint);
void SetMemoryFileHandlerFactory(MemoryFileHandlerFactory factory);
void SetPackFileHandlerFactory(PackFileHandlerFactory factory);
// The root text of in-memory files handed to the memory handler when the front end is created.
void SetMemoryFileRoot(const CoreString& rootText);

class FileSystem {
 public:
  FileSystem();
  ~FileSystem();
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  // The handler that serves the path: the last mounted handler that Serves it, else the default
  // handler. Never null; allocates nothing.
  FileSystemHandler* FindHandlerForPath(const char* path);
  // The path unchanged when a mounted handler owns it, else the platform handler's form.
  void ResolvePath(CoreString& out, const char* path);
  bool OwnsPath(const char* path);

  // False for null or a handler already mounted.
  bool MountHandler(FileSystemHandler* handler);
  // False when the handler was not mounted.
  bool UnmountHandler(FileSystemHandler* handler);
  // entry point for tests' checks: how many handlers are mounted; game has no reader.
  size_t GetMountedHandlerCount();

  // Counted mount of the memory handler: the first user mounts it, the last unmounts it.
  // entry point for callers outside the engine that use the memory file handler: nothing in game calls it.
  MemoryFileHandler* AcquireMemoryFileHandler();
  void ReleaseMemoryFileHandler();
  // entry point for tests' checks: how many users hold the memory handler; game has no reader.
  int32_t GetMemoryHandlerUsers();

  // Mounts the one pack archive; a second pack, or one that fails to open, is logged and ignored,
  // a missing pack file silently.
  void MountPackFile(const CoreString& mountPoint, const CoreString& packPath);

  // The handler's listing of a folder; the path is used as given (callers resolve first).
  bool EnumerateFolder(const char* path, FileList& items, uintptr_t argument, uint32_t flags);
  bool DeletePath(const char* path, bool recursive);

  // Sets the current folder and returns the previous one.
  CoreString SetCurrentFolder(const CoreString& path);

  bool GetFreeSpace(const char* path, uint64_t* bytes);

  FileSystemHandler* GetDefaultHandler() { return defaultHandler_; }
  PlatformFileHandler* GetPlatformHandler() { return platformHandler_; }
  FileSystemHandler* GetPackHandler() { return packHandler_; }
  MemoryFileHandler* GetMemoryHandler() { return memoryHandler_; }

 private:
  FileSystemHandler* defaultHandler_;
  PlatformFileHandler* platformHandler_;
  PackFileHandler* packHandler_;
  MemoryFileHandler* memoryHandler_;
  CompositeFileHandler* compositeHandler_;  // installed as the default handler with a pack
  DynamicArray<FileSystemHandler*> mountedHandlers_;
  ReadWriteLock mountLock_;  // guards mountedHandlers_
  Mutex memoryHandlerLock_;  // guards memoryHandlerUsers_; taken before mountLock_
  int32_t memoryHandlerUsers_;
};

// The one front end: created by the platform start-up, destroyed at shutdown. Creating it twice
// keeps the first. Null before creation, after destruction, or when the allocation failed.
FileSystem* CreateFileSystem();
FileSystem* GetFileSystem();
bool HasFileSystem();
void DestroyFileSystem();

// FileSystem::ResolvePath on a CoreString; without a front end the path against the current folder.
CoreString ResolveFilePath(const CoreString& path);
// FileSystem::OwnsPath; false without a front end.
bool IsOwnedPath(const CoreString& path);
// The platform handler's standard folders (empty without a front end).
CoreString GetFileSystemStandardFolder();
CoreString GetFileSystemStandardFolderB();
