// FileSystemHandler: the table of operations every source of files implements (the operating
// system's folders, a mounted pack archive, the in-memory file store), the calling conventions
// shared by all handlers, and CompositeFileHandler, which chains several handlers behind one.
// Also the current folder against which relative paths resolve, and the modification-time record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/text/core_string.h"
#include "foundation/containers/dynamic_array.h"
#include "foundation/files/file_entry.h"
#include "foundation/threads/read_write_lock.h"

// Memory tags: folder listings, and the file layer's own objects (handlers and their child lists).
constexpr MemoryTag kMemoryTagFileListItems = 68;
constexpr MemoryTag kMemoryTagFileSystem = 54;

// Open modes.
constexpr int32_t kFileOpenRead = 0;
constexpr int32_t kFileOpenWrite = 1;
constexpr int32_t kFileOpenReadWrite = 2;
constexpr int32_t kFileOpenAppend = 3;  // writes go to the end
// Seek origins.
constexpr int32_t kFileSeekFromStart = 1;
constexpr int32_t kFileSeekFromCurrent = 2;
constexpr int32_t kFileSeekFromEnd = 3;
// Lock operations.
constexpr int32_t kFileLockExclusive = 2;
constexpr int32_t kFileLockRelease = 8;

// A file's modification time: seconds since 1970-01-01 (signed 64-bit) split into its bits 32 to 47
// and its low 32 bits, and the low 16 bits of the sub-second 100-nanosecond ticks. Consumers compare
// whole records; all zero means "no time".
struct FileModificationTime {
  uint16_t secondsHigh;
  uint16_t fraction;
  uint32_t secondsLow;
};
bool operator==(const FileModificationTime& a, const FileModificationTime& b);

// 100-nanosecond ticks since 1601-01-01 as a modification-time record.
FileModificationTime FileTimeToUnixTime(uint64_t ticks);

// One item of a folder listing: the item's full path, then fields that belong to the handler.
struct FileListItem {
  char path[kFilePathBufferSize];
  uintptr_t handlerFields[2];
};
using FileList = DynamicArray<FileListItem>;

// The 16-byte record of the handlers' operation 35.
struct FileHandlerRecord {
  uint8_t bytes[16];
};

// Every operation has a default: an operation the handler does not support sets the entry's
// errorCode to kFileErrorNotSupported and answers false, zero or an empty result. Booleans are true
// on success. Handlers are called from any thread that uses files; each guards its own state.
class FileSystemHandler {
 public:
  FileSystemHandler() = default;
  FileSystemHandler(const FileSystemHandler&) = delete;
  FileSystemHandler& operator=(const FileSystemHandler&) = delete;
  virtual ~FileSystemHandler() = default;

  // File operations, reached through an entry's ioHandler.
  virtual bool Open(FileEntry& entry, int32_t mode, uint32_t flags);
  virtual bool Read(FileEntry& entry, uint64_t size, void* buffer, uint64_t* count);
  virtual bool ReadAt(FileEntry& entry, uint64_t offset, uint64_t size, void* buffer, uint64_t* count);
  virtual bool Write(FileEntry& entry, uint64_t size, const void* data, uint64_t* count);
  virtual bool WriteAt(FileEntry& entry, uint64_t offset, uint64_t size, const void* data, uint64_t* count);
  virtual bool Close(FileEntry& entry);
  virtual bool Seek(FileEntry& entry, uint64_t offset, int32_t origin);
  virtual uint64_t GetPosition(FileEntry& entry);
  virtual bool SetLength(FileEntry& entry, uint64_t length);
  virtual uint64_t GetLength(FileEntry& entry);

  // Path selection, asked by the file-system front end.
  virtual bool Serves(const char* path);
  // The path in the handler's own form; the default is ResolveAgainstCurrentFolder.
  virtual void ResolvePath(CoreString& out, const char* path);
  // The path is already in this handler's form.
  virtual bool OwnsPath(const char* path);

  // Stores this handler as the entry's pathHandler and ioHandler; ReleaseEntry undoes it. Every Bind
  // is matched by one ReleaseEntry.
  virtual void Bind(FileEntry& entry);
  virtual void ReleaseEntry(FileEntry& entry);

  // Operations 17 to 19, which the foundation does not call; their owners give them a meaning.
  virtual void ReservedOperation17();
  virtual bool ReservedOperation18(FileEntry& entry, uintptr_t argument);
  virtual uint32_t ReservedOperation19(FileEntry& entry);  // an error code, 0 for none

  // Path operations, reached through an entry's pathHandler.
  virtual bool IsFolder(FileEntry& entry);
  virtual bool IsHidden(FileEntry& entry);
  virtual bool IsLink(FileEntry& entry);
  virtual void GetModificationTime(FileModificationTime& out, FileEntry& entry);
  // True keeps the content cache from deleting the path.
  virtual bool IsInUse(FileEntry& entry);
  virtual bool ReservedOperation25(FileEntry& entry, uintptr_t argument);
  virtual bool SetAttributes(FileEntry& entry, uint32_t value, uint32_t mask);
  virtual bool CreateFile(FileEntry& entry);
  virtual bool CreateFolder(FileEntry& entry);
  virtual bool Delete(FileEntry& entry, bool recursive);
  virtual void ReservedOperation30();
  virtual bool ReservedOperation31(FileEntry& entry, uintptr_t argument);
  // kFileLockExclusive takes an exclusive lock, kFileLockRelease releases it.
  virtual bool Lock(FileEntry& entry, int32_t operation);
  virtual bool CopyNative(FileEntry& source, FileEntry& target);
  virtual bool MoveNative(FileEntry& source, FileEntry& target);
  virtual FileHandlerRecord& ReservedOperation35(FileHandlerRecord& out, FileEntry& entry);
  virtual bool ReservedOperation36(FileEntry& entry, uintptr_t argument);
  // Appends the items of the entry's folder to items; *count receives how many this call appended.
  virtual bool ListFolder(FileEntry& entry, FileList& items, uintptr_t argument, size_t* count, uint32_t flags);
  virtual void ReservedOperation38();
  virtual bool Exists(FileEntry& entry);
  // True when both entries name one existing item; the default compares the paths.
  virtual bool IsSameItem(FileEntry& first, FileEntry& second);

  // The path unchanged when OwnsPath accepts it, else the current folder joined with the path.
  void ResolveAgainstCurrentFolder(CoreString& out, const char* path);
};

// A chain of handlers behind one: the children are asked from the last added to the first. Open,
// Serves, OwnsPath, Exists, IsInUse, SetAttributes, CreateFile, CreateFolder, Delete, Lock,
// CopyNative, MoveNative and operations 18, 25, 31 and 36 answer true as soon as one child does;
// operation 19 gives the first non-zero code and 35 the first record that is not all zero;
// ListFolder asks every child and ORs the results; IsFolder, IsHidden, IsLink, GetModificationTime
// GetLength and IsSameItem are answered by the first child whose Exists is true; ResolvePath gives the first
// child result that differs from the path. The composite does not own its children. Children may be
// added while other threads use the composite: the list is read and grown under a lock.
class CompositeFileHandler : public FileSystemHandler {
 public:
  CompositeFileHandler();
  ~CompositeFileHandler() override;

  // False when the list could not grow or the handler is null.
  bool AddHandler(FileSystemHandler* handler);
  // entry point for tests' checks: how many handlers a composite holds; game has no reader.
  size_t GetHandlerCount();

  // The child that opens the entry becomes its ioHandler, so that the file operations that follow
  // reach the handler holding the open file.
  bool Open(FileEntry& entry, int32_t mode, uint32_t flags) override;
  uint64_t GetLength(FileEntry& entry) override;
  bool Serves(const char* path) override;
  void ResolvePath(CoreString& out, const char* path) override;
  bool OwnsPath(const char* path) override;
  bool ReservedOperation18(FileEntry& entry, uintptr_t argument) override;
  uint32_t ReservedOperation19(FileEntry& entry) override;
  bool IsFolder(FileEntry& entry) override;
  bool IsHidden(FileEntry& entry) override;
  bool IsLink(FileEntry& entry) override;
  void GetModificationTime(FileModificationTime& out, FileEntry& entry) override;
  bool IsInUse(FileEntry& entry) override;
  bool ReservedOperation25(FileEntry& entry, uintptr_t argument) override;
  bool SetAttributes(FileEntry& entry, uint32_t value, uint32_t mask) override;
  bool CreateFile(FileEntry& entry) override;
  bool CreateFolder(FileEntry& entry) override;
  bool Delete(FileEntry& entry, bool recursive) override;
  bool ReservedOperation31(FileEntry& entry, uintptr_t argument) override;
  bool Lock(FileEntry& entry, int32_t operation) override;
  bool CopyNative(FileEntry& source, FileEntry& target) override;
  bool MoveNative(FileEntry& source, FileEntry& target) override;
  FileHandlerRecord& ReservedOperation35(FileHandlerRecord& out, FileEntry& entry) override;
  bool ReservedOperation36(FileEntry& entry, uintptr_t argument) override;
  bool ListFolder(FileEntry& entry, FileList& items, uintptr_t argument, size_t* count, uint32_t flags) override;
  bool Exists(FileEntry& entry) override;
  bool IsSameItem(FileEntry& first, FileEntry& second) override;

 private:
  // The child that answers for an existing path, or null.
  FileSystemHandler* FindExistingChild(FileEntry& entry);

  DynamicArray<FileSystemHandler*> children_;
  ReadWriteLock childrenLock_;  // guards children_
};

// The current folder: the root of relative paths (the data folder after start-up). A process-wide
// buffer of at most kFilePathMaxLength characters; longer texts are cut.
CoreString GetCurrentFolderPath();
void SetCurrentFolderPath(const CoreString& path);
void ResetCurrentFolderPath();
