// MemoryFileStore: the in-memory file system, the front end's memory handler. Files and folders
// live in memory under the root path and behave like disk files through the front end: created,
// opened through File, listed, copied, moved and deleted. Lookups ignore the case of A to Z;
// listings show a path as it was first given. A file's bytes are a ChunkedMemoryStream shared by
// reference count: a copy shares them until one side is opened for writing.
#pragma once

#include "files/streams/byte_stream.h"
#include "files/streams/open_file_object.h"
#include "foundation/files/file_system.h"
#include "foundation/threads/mutex.h"

struct MemoryFileRecord {
  ByteStream* data;  // null for a folder
  FileModificationTime lastWriteTime;
  uint32_t state;  // kMemoryFileIdle, kMemoryFileReading, kMemoryFileWriting
  uint32_t attributes;
  bool shared;  // data is shared with another record by a copy
  CoreString displayName;  // the path as first given, when it differs from the key
};

// The root of the program's in-memory files.
constexpr char kMemoryFileRootText[] = "memory:";

constexpr uint32_t kMemoryFileReading = 1;
constexpr uint32_t kMemoryFileWriting = 2;
constexpr uint32_t kMemoryFileIdle = 8;
constexpr uint32_t kMemoryFileHiddenAttribute = kFileAttributeHidden;

class MemoryFileStore final : public OpenFileForwarding<MemoryFileHandler> {
 public:
  // The root without one trailing '/'; the root folder exists from the start.
  explicit MemoryFileStore(const CoreString& root);
  ~MemoryFileStore() override;

  // The root occurs anywhere in the path.
  bool Serves(const char* path) override;
  bool OwnsPath(const char* path) override;
  void ResolvePath(CoreString& out, const char* path) override;

  // Mode 0 reads (a folder opens as an empty file); 1 empties, 2 writes from the start, 3 appends.
  // One writer at a time, and no reader while it writes.
  bool Open(FileEntry& entry, int32_t mode, uint32_t flags) override;
  bool Close(FileEntry& entry) override;
  uint64_t GetLength(FileEntry& entry) override;

  bool Exists(FileEntry& entry) override;
  bool IsFolder(FileEntry& entry) override;
  bool IsHidden(FileEntry& entry) override;
  bool IsInUse(FileEntry& entry) override;
  void GetModificationTime(FileModificationTime& out, FileEntry& entry) override;
  bool SetAttributes(FileEntry& entry, uint32_t value, uint32_t mask) override;
  bool CreateFile(FileEntry& entry) override;
  bool CreateFolder(FileEntry& entry) override;
  bool Delete(FileEntry& entry, bool recursive) override;
  // The target shares the source's bytes.
  bool CopyNative(FileEntry& source, FileEntry& target) override;
  // Refused onto an existing folder, onto the source itself or below it, and while a moved file
  // is being written.
  bool MoveNative(FileEntry& source, FileEntry& target) override;
  // argument non-zero lists recursively; flags filter as ExcludeFromFileList.
  bool ListFolder(FileEntry& entry, FileList& items, uintptr_t argument, size_t* count, uint32_t flags) override;
  bool ParentFolderExists(const char* path, CoreString& parentOut);

  // The key of a path: the part after the root (and the separators after it), without one
  // trailing separator, with A to Z in lower case.
  CoreString MakeKey(const char* path) const;

 private:
  struct Slot {
    CoreString key;
    MemoryFileRecord* record;
  };
  size_t LowerBound(const CoreString& key, bool* found) const;
  MemoryFileRecord* FindRecord(const char* path);
  MemoryFileRecord* FindOrCreateRecord(const char* path, bool asFolder);
  void EraseAt(size_t index);
  // Keys of the records below the folder key, in order (descendants only).
  bool IsDescendant(const CoreString& key, const CoreString& folder) const;

  CoreString root_;
  DynamicArray<Slot> records_;  // ordered byte-wise by key
  Mutex lock_;                  // guards records_ and every record
};

// The maker the front end calls for its memory handler; SetMemoryFileHandlerFactory takes it.
MemoryFileHandler* CreateMemoryFileStore(const CoreString& root);
