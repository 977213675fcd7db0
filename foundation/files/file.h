// File: an open file on an entry. FileAccessor: an entry and its open file owned together, for
// callers that read or write a file sequentially or at offsets (the asynchronous file worker,
// streams, caches).
#pragma once

#include <cstdint>

#include "foundation/files/file_entry.h"
#include "foundation/files/file_system_handler.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/text/core_string.h"

// The accessor's entry and file.
constexpr MemoryTag kMemoryTagFileAccessor = 51;

// FileAccessor::OpenEntry flag: try five times, a short pause apart, before giving up.
constexpr uint32_t kFileOpenRetry = 2;

class File {
 public:
  File() { Construct(); }
  virtual ~File() { Destroy(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  void Construct();
  // Closes when marked open, then releases the entry.
  void Destroy();
  // Copies entry into the file's own entry and opens it through the entry's io handler (mode 0
  // reads, 1 writes). An entry without handler fails.
  bool Open(const FileEntry& entry, int32_t mode, uint32_t flags);
  bool OpenPath(const char* path, int32_t mode, uint32_t flags);
  // True when never opened. The open mark stays set, so Destroy closes once more: handlers accept a
  // second close.
  bool Close();

  bool Read(uint64_t size, void* buffer, uint64_t* count);
  bool ReadAt(uint64_t offset, uint64_t size, void* buffer, uint64_t* count);
  bool Write(uint64_t size, const void* data, uint64_t* count);
  bool WriteAt(uint64_t offset, uint64_t size, const void* data, uint64_t* count);
  bool Seek(uint64_t offset, int32_t origin);
  uint64_t GetPosition();
  bool SetLength(uint64_t length);
  uint64_t GetLength();

  FileEntry& GetEntry() { return entry_; }
  bool IsMarkedOpen() const { return open_; }

 private:
  FileEntry entry_;
  bool open_;
};

class FileAccessor {
 public:
  FileAccessor();
  ~FileAccessor();
  FileAccessor(const FileAccessor&) = delete;
  FileAccessor& operator=(const FileAccessor&) = delete;

  // Resolves the path through the front end, then OpenEntry.
  bool Open(const CoreString& path, int32_t mode, uint32_t flags);
  // Drops what was open, then opens a copy of entry; kFileOpenRetry in flags allows five attempts.
  // A failed allocation is reported and fails before anything is opened.
  bool OpenEntry(const FileEntry& entry, int32_t mode, uint32_t flags);
  // A failed close is reported with the path; both parts are freed either way.
  bool Close();
  bool IsOpen() const { return entry_ != nullptr && file_ != nullptr; }
  uint64_t GetLength();
  bool Lock(int32_t operation);

  // At the current position; the position advances by the count.
  uint32_t Read(void* buffer, uint32_t size);
  // The position becomes offset + count.
  uint64_t ReadAt(uint64_t offset, uint32_t size, void* buffer);
  // True only when the handler succeeded and wrote all size bytes.
  bool Write(const void* data, uint32_t size);

  uint64_t GetPosition() const { return position_; }
  FileEntry* GetEntry() { return entry_; }

  CoreString path;  // filled and read by the accessor's users

 private:
  FileEntry* entry_;
  File* file_;
  uint64_t position_;
  uint32_t status_;
};

// The pause between open attempts of FileAccessor::OpenEntry; tests shorten it.
void SetFileOpenRetryDelay(double seconds);
