/*
 * Routes file operations to the io handler bound to an entry, and builds a self-contained accessor
 * on top. File holds its own copy of the entry and passes it with each call. FileAccessor
 * allocates an entry and a File together, keeps its own position, and reads and writes through the
 * handler's offset calls, so the handler's file position plays no part in its transfers. Its Close
 * frees both objects, and OpenEntry starts with Close so that an accessor can be reused.
 */
#include "foundation/files/file.h"

#include "foundation/files/file_system.h"
#include "foundation/files/file_system_handler.h"
#include "foundation/reporting/report.h"
#include "foundation/threads/thread.h"

namespace {
constexpr int kOpenRetryAttempts = 5;
double gOpenRetryDelaySeconds = 0.1;
}  // namespace

// Tests replace the retry pause here; `game` keeps the default.
void SetFileOpenRetryDelay(double seconds) { gOpenRetryDelaySeconds = seconds; }

// File.

void File::Construct() {
  entry_.Clear();
  open_ = false;
}

void File::Destroy() {
  // The close comes before the binding is released because the handler is given this entry to
  // close.
  if (open_ && entry_.ioHandler != nullptr) entry_.ioHandler->Close(entry_);
  open_ = false;
  entry_.ReleaseHandlerBinding();
}

bool File::Open(const FileEntry& entry, int32_t mode, uint32_t flags) {
  entry_.CopyFrom(entry);
  // CopyFrom ends by binding the entry to its handler, so this is cleared afterwards to start the
  // open from zero whatever the binding left.
  entry_.handlerData = 0;
  if (entry_.ioHandler == nullptr) return false;
  // Marked before the result is known, so Close and Destroy also call the handler's Close after a
  // failed open.
  open_ = true;
  return entry_.ioHandler->Open(entry_, mode, flags);
}

bool File::OpenPath(const char* path, int32_t mode, uint32_t flags) {
  ScopedFileEntry entry(path);
  return Open(*entry, mode, flags);
}

bool File::Close() {
  if (!open_) return true;
  return entry_.ioHandler != nullptr && entry_.ioHandler->Close(entry_);
}

// Expands to a whole return statement: without a handler the call is not evaluated and the failure
// value is returned.
#define FILE_IO_OR(failure, call) return entry_.ioHandler != nullptr ? entry_.ioHandler->call : (failure)

bool File::Read(uint64_t size, void* buffer, uint64_t* count) {
  if (count != nullptr) *count = 0;
  FILE_IO_OR(false, Read(entry_, size, buffer, count));
}
bool File::ReadAt(uint64_t offset, uint64_t size, void* buffer, uint64_t* count) {
  if (count != nullptr) *count = 0;
  FILE_IO_OR(false, ReadAt(entry_, offset, size, buffer, count));
}
bool File::Write(uint64_t size, const void* data, uint64_t* count) {
  if (count != nullptr) *count = 0;
  FILE_IO_OR(false, Write(entry_, size, data, count));
}
bool File::WriteAt(uint64_t offset, uint64_t size, const void* data, uint64_t* count) {
  if (count != nullptr) *count = 0;
  FILE_IO_OR(false, WriteAt(entry_, offset, size, data, count));
}
bool File::Seek(uint64_t offset, int32_t origin) { FILE_IO_OR(false, Seek(entry_, offset, origin)); }
uint64_t File::GetPosition() { FILE_IO_OR(0, GetPosition(entry_)); }
bool File::SetLength(uint64_t length) { FILE_IO_OR(false, SetLength(entry_, length)); }
uint64_t File::GetLength() { FILE_IO_OR(0, GetLength(entry_)); }

#undef FILE_IO_OR

// FileAccessor.

FileAccessor::FileAccessor() : entry_(nullptr), file_(nullptr), position_(0), status_(0) {}

FileAccessor::~FileAccessor() {
  Close();
  path.Reset();
}

bool FileAccessor::Open(const CoreString& filePath, int32_t mode, uint32_t flags) {
  CoreString resolved = ResolveFilePath(filePath);
  ScopedFileEntry entry(resolved.CStr());
  return OpenEntry(*entry, mode, flags);
}

bool FileAccessor::OpenEntry(const FileEntry& entry, int32_t mode, uint32_t flags) {
  // The entry passed in must not be this accessor's own, since that one is freed here before the
  // copy is made.
  Close();
  position_ = 0;
  entry_ = NewTagged<FileEntry>(kMemoryTagFileAccessor);
  file_ = NewTagged<File>(kMemoryTagFileAccessor);
  // Either allocation may have succeeded alone, so each is freed separately, and both pointers are
  // cleared to keep IsOpen false.
  if (entry_ == nullptr || file_ == nullptr) {
    ENGINE_ERROR("Cannot open '%s': out of memory", entry.path);
    if (entry_ != nullptr) DeleteTagged(entry_, kMemoryTagFileAccessor);
    if (file_ != nullptr) DeleteTagged(file_, kMemoryTagFileAccessor);
    entry_ = nullptr;
    file_ = nullptr;
    return false;
  }
  entry_->CopyConstruct(entry);
  int attempts = (flags & kFileOpenRetry) != 0 ? kOpenRetryAttempts : 1;
  for (int attempt = 1;; ++attempt) {
    // The caller's flags only select the number of attempts; the handler receives 0.
    if (file_->Open(*entry_, mode, 0)) {
      // The accessor writes at its own position: appending starts where the file ends.
      if (mode == kFileOpenAppend) position_ = file_->GetLength();
      return true;
    }
    if (attempt >= attempts) break;
    // Five attempts have four pauses between them, 0.4 seconds at the default delay, and the
    // calling thread sleeps through them.
    SleepSeconds(gOpenRetryDelaySeconds);
  }
  Close();
  return false;
}

// Returns true when nothing is open. The position is kept until the next OpenEntry resets it.
bool FileAccessor::Close() {
  bool result = true;
  if (file_ != nullptr) {
    result = file_->Close();
    if (!result) ENGINE_ERROR("Could not close the file '%s'", file_->GetEntry().path);
  }
  if (entry_ != nullptr) {
    entry_->ReleaseHandlerBinding();
    DeleteTagged(entry_, kMemoryTagFileAccessor);
    entry_ = nullptr;
  }
  if (file_ != nullptr) {
    DeleteTagged(file_, kMemoryTagFileAccessor);
    file_ = nullptr;
  }
  status_ = 0;
  return result;
}

uint64_t FileAccessor::GetLength() { return file_ != nullptr ? file_->GetLength() : 0; }

bool FileAccessor::Lock(int32_t operation) {
  return file_ != nullptr && file_->GetEntry().pathHandler != nullptr &&
         file_->GetEntry().pathHandler->Lock(file_->GetEntry(), operation);
}

uint32_t FileAccessor::Read(void* buffer, uint32_t size) {
  if (file_ == nullptr) return 0;
  uint64_t count = 0;
  // The handler's result is not passed on, so a failure shows only as a short count. From position
  // 100, a request for 50 bytes that yields 20 returns 20 and leaves the position at 120.
  file_->ReadAt(position_, size, buffer, &count);
  position_ += count;
  return static_cast<uint32_t>(count);
}

uint64_t FileAccessor::ReadAt(uint64_t offset, uint32_t size, void* buffer) {
  if (file_ == nullptr) return 0;
  uint64_t count = 0;
  file_->ReadAt(offset, size, buffer, &count);
  // A read that yields nothing still moves the position to offset.
  position_ = offset + count;
  return count;
}

bool FileAccessor::Write(const void* data, uint32_t size) {
  if (file_ == nullptr) return false;
  uint64_t count = 0;
  bool written = file_->WriteAt(position_, size, data, &count);
  // The position advances even when the write falls short: if 60 of 100 bytes are written, it
  // moves by 60 and the result is false, so repeating the whole call would write those 60 bytes
  // twice.
  position_ += count;
  return written && count == size;
}
