// The handler over the operating system's files: every path that no mounted handler claims. Open
// files keep their descriptor (plus one, so that 0 means none) in the entry's handlerData, and every
// operation stores the engine code of its outcome in the entry's errorCode. Recursive deletes and
// folder listings never follow symbolic links, moves never replace an existing target, and a
// reader shares the file with other readers while a writer shares it with nobody.
#pragma once

#include <cstdint>

#include "foundation/files/file_list_filter.h"
#include "foundation/files/file_system_handler.h"
#include "foundation/threads/mutex.h"
#include "foundation/text/core_string.h"


class PlatformFileHandler : public FileSystemHandler {
 public:
  PlatformFileHandler() = default;

  // Modes 0 read, 1 write (new or emptied), 2 read and write, 3 append; other modes succeed
  // without opening. An entry that holds a file already stays as it is.
  bool Open(FileEntry& entry, int32_t mode, uint32_t flags) override;
  // True only when at least one byte was read.
  bool Read(FileEntry& entry, uint64_t size, void* buffer, uint64_t* count) override;
  bool ReadAt(FileEntry& entry, uint64_t offset, uint64_t size, void* buffer, uint64_t* count) override;
  // True only when every byte was written.
  bool Write(FileEntry& entry, uint64_t size, const void* data, uint64_t* count) override;
  bool WriteAt(FileEntry& entry, uint64_t offset, uint64_t size, const void* data, uint64_t* count) override;
  // An entry without a file closes successfully.
  bool Close(FileEntry& entry) override;
  // Origins: 2 from the current position, 3 from the end, any other from the start.
  bool Seek(FileEntry& entry, uint64_t offset, int32_t origin) override;
  uint64_t GetPosition(FileEntry& entry) override;
  // Keeps the position.
  bool SetLength(FileEntry& entry, uint64_t length) override;
  // Of the open file, else of the file at the path (a link's target); 0 when unknown.
  uint64_t GetLength(FileEntry& entry) override;

  // Absolute paths are in this handler's form; others are resolved against the current folder.
  bool OwnsPath(const char* path) override { return path != nullptr && path[0] == '/'; }

  bool Exists(FileEntry& entry) override;
  // The path or the folder a link at the path names.
  bool IsFolder(FileEntry& entry) override;
  // A last component that begins with '.'.
  bool IsHidden(FileEntry& entry) override;
  bool IsLink(FileEntry& entry) override;
  void GetModificationTime(FileModificationTime& out, FileEntry& entry) override;
  // A file is in use while another open file holds its lock; a folder while any file below it is.
  bool IsInUse(FileEntry& entry) override;
  // Temporary, not-indexed and hidden have no meaning here: true when the path exists.
  // The engine attribute bits live in a user extended attribute of the item; hidden is also any name
  // that begins with '.'.
  bool SetAttributes(FileEntry& entry, uint32_t value, uint32_t mask) override;
  // The same device and inode: two names of one file (a link is an item of its own).
  bool IsSameItem(FileEntry& first, FileEntry& second) override;
  // Fails when the path exists.
  bool CreateFile(FileEntry& entry) override;
  // One level; true at once for an existing folder.
  bool CreateFolder(FileEntry& entry) override;
  // A link is removed, never its target. A folder needs recursive unless empty. Retries a few times
  // while the path is in use or read-only.
  bool Delete(FileEntry& entry, bool recursive) override;
  bool Lock(FileEntry& entry, int32_t operation) override;
  // Fails when the target exists; a link is copied as a link.
  bool CopyNative(FileEntry& source, FileEntry& target) override;
  // Fails when the target exists, and with kFileErrorCrossDevice across volumes.
  bool MoveNative(FileEntry& source, FileEntry& target) override;
  // Appends the folder's items but "." and "..", with full paths; false when the folder cannot be
  // read to its end or an item's path would exceed kFilePathMaxLength.
  // argument non-zero lists the folders below too (never through a link); flags filter as
  // ExcludeFromFileList.
  bool ListFolder(FileEntry& entry, FileList& items, uintptr_t argument, size_t* count, uint32_t flags) override;

  // The roaming data folder (created), a data-library folder and a log folder under it (created
  // when its parent is not empty).
  void GetStandardFolder(CoreString& out);
  void GetStandardFolderB(CoreString& out);
  void GetStandardFolderC(CoreString& out);
  bool GetFreeSpace(const char* path, uint64_t* bytes);
  // The running program, and the folder holding it.
  CoreString GetExecutablePath();
  CoreString GetExecutableFolder();
  // Sets the modification time to now.
  bool Touch(FileEntry& entry);
  // Closes the entry's file; unless mode is 8, opens it again for writing (emptied).
  bool Reopen(FileEntry& entry, int32_t mode);
  // Moves, replacing an existing target, and copies then deletes across volumes.
  // entry point for callers outside the engine that move a file across devices: nothing in game calls it.
  bool MoveAllowingCopy(FileEntry& source, FileEntry& target);
  // Moves the path into the user's trash (the freedesktop layout, on the volume of the user's data
  // folder); elsewhere, or when that fails, deletes it. True when the path is gone afterwards.
  // entry point for callers outside the engine that put a file in the recycle bin: nothing in game calls it.
  bool MoveToRecycleBin(FileEntry& entry);
  // The lexical form: no "." components, ".." applied, no doubled separators. False when ".." would
  // leave the root or the result would not fit an entry.
  // entry point for callers outside the engine that canonicalise a path: nothing in game calls it.
  static bool Canonicalize(const char* path, FileEntry& out);
  // The part after the last '/', else after the last '', else the whole path.
  static const char* GetFileName(const char* path);
  static bool IsAbsolutePath(const char* path);

  // The pause between the attempts of Delete and MoveNative.
  // Tests replace the pause here to keep retries short; `game` waits the default 50 ms.
  static void SetRetryPause(double seconds);

 private:
  Mutex cacheLock_;  // guards the two cached paths
  CoreString executablePath_;
  CoreString roamingDataFolder_;
};

// The modification-time record of a POSIX time.
FileModificationTime UnixTimeToFileTime(int64_t seconds, uint32_t nanoseconds);
