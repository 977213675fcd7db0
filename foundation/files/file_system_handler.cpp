/*
 * Supplies fallbacks that refuse file operations, so a handler overrides just those it can do, and
 * a composite that passes calls on to its children. Binding an entry to the composite puts it into
 * both handler fields; a successful Open then redirects ioHandler to the child, so reads, writes
 * and Close skip the chain while path questions still go through it. Walks over the children hold
 * a read lock, and adding a child takes the write lock. Relative paths are joined to a
 * process-wide current folder with its own lock.
 */
#include "foundation/files/file_system_handler.h"

#include <cstring>

#include "foundation/threads/mutex.h"
#include "foundation/text/path_text.h"

namespace {

constexpr uint64_t kFileTicksPerSecond = 10000000;
// 369 years with 89 leap days make 134774 days, and 134774 * 86400 gives this number of seconds.
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

bool Unsupported(FileEntry& entry) {
  entry.errorCode = kFileErrorNotSupported;
  return false;
}

// The current folder outlives the file-system front end; the lock makes a change safe against
// readers on loading threads.
struct CurrentFolder {
  Mutex lock;
  char path[kFilePathBufferSize] = {};
};
CurrentFolder& GetCurrentFolder() {
  static CurrentFolder folder;
  return folder;
}

}  // namespace

bool operator==(const FileModificationTime& a, const FileModificationTime& b) {
  return a.secondsHigh == b.secondsHigh && a.fraction == b.fraction && a.secondsLow == b.secondsLow;
}

// Ticks 116444736010000005 are 11644473601 whole seconds and 5 ticks, which gives secondsHigh 0,
// secondsLow 1 and fraction 5. A time before 1970 gives a negative count in two's complement: -1
// becomes secondsHigh 0xFFFF and secondsLow 0xFFFFFFFF.
FileModificationTime FileTimeToUnixTime(uint64_t ticks) {
  uint64_t secondsSince1601 = ticks / kFileTicksPerSecond;
  int64_t seconds = static_cast<int64_t>(secondsSince1601) - kSecondsFrom1601To1970;
  FileModificationTime time;
  time.secondsHigh = static_cast<uint16_t>(static_cast<uint64_t>(seconds) >> 32);
  // The remainder can reach 9999999, which needs 24 bits, so the cast drops the upper ones:
  // 9999999 is stored as 38527.
  time.fraction = static_cast<uint16_t>(ticks - secondsSince1601 * kFileTicksPerSecond);
  time.secondsLow = static_cast<uint32_t>(static_cast<uint64_t>(seconds));
  return time;
}

// Defaults: the operation is not supported.

bool FileSystemHandler::Open(FileEntry& entry, int32_t, uint32_t) { return Unsupported(entry); }
bool FileSystemHandler::Read(FileEntry& entry, uint64_t, void*, uint64_t* count) {
  // The count is cleared even on refusal, so a caller that looks at the count alone sees that
  // nothing was moved. A null count is allowed. ReadAt, Write, WriteAt and ListFolder follow the
  // same rule.
  if (count != nullptr) *count = 0;
  return Unsupported(entry);
}
bool FileSystemHandler::ReadAt(FileEntry& entry, uint64_t, uint64_t, void*, uint64_t* count) {
  if (count != nullptr) *count = 0;
  return Unsupported(entry);
}
bool FileSystemHandler::Write(FileEntry& entry, uint64_t, const void*, uint64_t* count) {
  if (count != nullptr) *count = 0;
  return Unsupported(entry);
}
bool FileSystemHandler::WriteAt(FileEntry& entry, uint64_t, uint64_t, const void*, uint64_t* count) {
  if (count != nullptr) *count = 0;
  return Unsupported(entry);
}
bool FileSystemHandler::Close(FileEntry& entry) { return Unsupported(entry); }
bool FileSystemHandler::Seek(FileEntry& entry, uint64_t, int32_t) { return Unsupported(entry); }
uint64_t FileSystemHandler::GetPosition(FileEntry& entry) {
  Unsupported(entry);
  return 0;
}
bool FileSystemHandler::SetLength(FileEntry& entry, uint64_t) { return Unsupported(entry); }
uint64_t FileSystemHandler::GetLength(FileEntry& entry) {
  Unsupported(entry);
  return 0;
}
bool FileSystemHandler::Serves(const char*) { return false; }
void FileSystemHandler::ResolvePath(CoreString& out, const char* path) { ResolveAgainstCurrentFolder(out, path); }
bool FileSystemHandler::OwnsPath(const char*) { return false; }

void FileSystemHandler::Bind(FileEntry& entry) {
  entry.pathHandler = this;
  entry.ioHandler = this;
}

// Both fields are cleared whatever they hold, since after a composite's Open the ioHandler is a
// child and no longer this handler.
void FileSystemHandler::ReleaseEntry(FileEntry& entry) {
  entry.pathHandler = nullptr;
  entry.ioHandler = nullptr;
}

void FileSystemHandler::ReservedOperation17() {}
bool FileSystemHandler::ReservedOperation18(FileEntry& entry, uintptr_t) { return Unsupported(entry); }
uint32_t FileSystemHandler::ReservedOperation19(FileEntry&) { return 0; }
// In a question such as this one, false can mean either no or not supported; the second also
// leaves kFileErrorNotSupported in the entry.
bool FileSystemHandler::IsFolder(FileEntry& entry) { return Unsupported(entry); }
bool FileSystemHandler::IsHidden(FileEntry& entry) { return Unsupported(entry); }
bool FileSystemHandler::IsLink(FileEntry& entry) { return Unsupported(entry); }
void FileSystemHandler::GetModificationTime(FileModificationTime& out, FileEntry& entry) {
  out = FileModificationTime{};
  Unsupported(entry);
}
bool FileSystemHandler::IsInUse(FileEntry& entry) { return Unsupported(entry); }
bool FileSystemHandler::ReservedOperation25(FileEntry& entry, uintptr_t) { return Unsupported(entry); }
bool FileSystemHandler::SetAttributes(FileEntry& entry, uint32_t, uint32_t) { return Unsupported(entry); }
bool FileSystemHandler::CreateFile(FileEntry& entry) { return Unsupported(entry); }
bool FileSystemHandler::CreateFolder(FileEntry& entry) { return Unsupported(entry); }
bool FileSystemHandler::Delete(FileEntry& entry, bool) { return Unsupported(entry); }
void FileSystemHandler::ReservedOperation30() {}
bool FileSystemHandler::ReservedOperation31(FileEntry& entry, uintptr_t) { return Unsupported(entry); }
bool FileSystemHandler::Lock(FileEntry& entry, int32_t) { return Unsupported(entry); }
bool FileSystemHandler::CopyNative(FileEntry& source, FileEntry&) { return Unsupported(source); }
bool FileSystemHandler::MoveNative(FileEntry& source, FileEntry&) { return Unsupported(source); }
FileHandlerRecord& FileSystemHandler::ReservedOperation35(FileHandlerRecord& out, FileEntry& entry) {
  out = FileHandlerRecord{};
  Unsupported(entry);
  return out;
}
bool FileSystemHandler::ReservedOperation36(FileEntry& entry, uintptr_t) { return Unsupported(entry); }
bool FileSystemHandler::ListFolder(FileEntry& entry, FileList&, uintptr_t, size_t* count, uint32_t) {
  if (count != nullptr) *count = 0;
  return Unsupported(entry);
}
void FileSystemHandler::ReservedOperation38() {}
bool FileSystemHandler::Exists(FileEntry& entry) { return Unsupported(entry); }
bool FileSystemHandler::IsSameItem(FileEntry& first, FileEntry& second) {
  // The paths must match byte for byte, so two spellings of one path count as different. Exists is
  // virtual, so a derived handler's own test decides, and equal names of an absent item give
  // false.
  return std::strcmp(first.path, second.path) == 0 && Exists(first);
}

void FileSystemHandler::ResolveAgainstCurrentFolder(CoreString& out, const char* path) {
  // OwnsPath is virtual and its default accepts nothing, so a handler that does not override it
  // gets its paths joined to the current folder.
  if (OwnsPath(path)) {
    out = path;
    return;
  }
  out = AppendPathName(GetCurrentFolderPath(), CoreString(path));
}

// Composite.

CompositeFileHandler::CompositeFileHandler() { children_.tag = kMemoryTagFileSystem; }

// Gives back the list's storage and leaves the handlers alone. No lock is taken, so other threads
// must have stopped using the composite.
CompositeFileHandler::~CompositeFileHandler() { children_.FreeStorage(); }

namespace {
using ChildrenReadHold = ReadLockHold;
}  // namespace

bool CompositeFileHandler::AddHandler(FileSystemHandler* handler) {
  // Null is refused here so that the walks can call children without a test. Duplicates are not
  // looked for: a handler added twice can be asked twice, and ListFolder asks it twice. A handler
  // must outlive its use here, as none can be taken out again.
  if (handler == nullptr) return false;
  // Waits for running walks to end, so a child must not call this on the same composite from
  // inside a walk: it would wait for its own caller.
  childrenLock_.LockWrite();
  bool added = children_.PushBack(handler) != nullptr;
  childrenLock_.UnlockWrite();
  return added;
}

size_t CompositeFileHandler::GetHandlerCount() {
  ChildrenReadHold hold(childrenLock_);
  return children_.size;
}

// Visits the children from the last added to the first; stops at the first true answer.
#define COMPOSITE_FIRST_TRUE(call)                              \
  ChildrenReadHold hold(childrenLock_);                         \
  for (size_t i = children_.size; i > 0; --i) {                 \
    if (children_[i - 1]->call) return true;                    \
  }                                                             \
  return false

bool CompositeFileHandler::Open(FileEntry& entry, int32_t mode, uint32_t flags) {
  ChildrenReadHold hold(childrenLock_);
  for (size_t i = children_.size; i > 0; --i) {
    FileSystemHandler* child = children_[i - 1];
    if (child->Open(entry, mode, flags)) {
      // pathHandler stays with the composite. Without this line Read, Write and Close on the entry
      // would reach the refusing defaults above.
      entry.ioHandler = child;
      return true;
    }
  }
  return false;
}

// The read hold lasts through the child calls, so a slow child delays AddHandler. With no children
// the answer is false and no errorCode is set.
bool CompositeFileHandler::Serves(const char* path) { COMPOSITE_FIRST_TRUE(Serves(path)); }
bool CompositeFileHandler::OwnsPath(const char* path) { COMPOSITE_FIRST_TRUE(OwnsPath(path)); }
bool CompositeFileHandler::Exists(FileEntry& entry) { COMPOSITE_FIRST_TRUE(Exists(entry)); }
bool CompositeFileHandler::IsInUse(FileEntry& entry) { COMPOSITE_FIRST_TRUE(IsInUse(entry)); }
bool CompositeFileHandler::SetAttributes(FileEntry& entry, uint32_t value, uint32_t mask) {
  COMPOSITE_FIRST_TRUE(SetAttributes(entry, value, mask));
}
bool CompositeFileHandler::CreateFile(FileEntry& entry) { COMPOSITE_FIRST_TRUE(CreateFile(entry)); }
bool CompositeFileHandler::CreateFolder(FileEntry& entry) { COMPOSITE_FIRST_TRUE(CreateFolder(entry)); }
bool CompositeFileHandler::Delete(FileEntry& entry, bool recursive) { COMPOSITE_FIRST_TRUE(Delete(entry, recursive)); }
bool CompositeFileHandler::Lock(FileEntry& entry, int32_t operation) { COMPOSITE_FIRST_TRUE(Lock(entry, operation)); }
bool CompositeFileHandler::CopyNative(FileEntry& source, FileEntry& target) {
  COMPOSITE_FIRST_TRUE(CopyNative(source, target));
}
bool CompositeFileHandler::MoveNative(FileEntry& source, FileEntry& target) {
  COMPOSITE_FIRST_TRUE(MoveNative(source, target));
}
bool CompositeFileHandler::ReservedOperation18(FileEntry& entry, uintptr_t argument) {
  COMPOSITE_FIRST_TRUE(ReservedOperation18(entry, argument));
}
bool CompositeFileHandler::ReservedOperation25(FileEntry& entry, uintptr_t argument) {
  COMPOSITE_FIRST_TRUE(ReservedOperation25(entry, argument));
}
bool CompositeFileHandler::ReservedOperation31(FileEntry& entry, uintptr_t argument) {
  COMPOSITE_FIRST_TRUE(ReservedOperation31(entry, argument));
}
bool CompositeFileHandler::ReservedOperation36(FileEntry& entry, uintptr_t argument) {
  COMPOSITE_FIRST_TRUE(ReservedOperation36(entry, argument));
}

#undef COMPOSITE_FIRST_TRUE

uint32_t CompositeFileHandler::ReservedOperation19(FileEntry& entry) {
  ChildrenReadHold hold(childrenLock_);
  for (size_t i = children_.size; i > 0; --i) {
    uint32_t code = children_[i - 1]->ReservedOperation19(entry);
    if (code != 0) return code;
  }
  return 0;
}

FileHandlerRecord& CompositeFileHandler::ReservedOperation35(FileHandlerRecord& out, FileEntry& entry) {
  static constexpr FileHandlerRecord kZero{};
  ChildrenReadHold hold(childrenLock_);
  for (size_t i = children_.size; i > 0; --i) {
    FileHandlerRecord record{};
    children_[i - 1]->ReservedOperation35(record, entry);
    if (std::memcmp(record.bytes, kZero.bytes, sizeof record.bytes) != 0) {
      out = record;
      return out;
    }
  }
  out = kZero;
  return out;
}

bool CompositeFileHandler::ListFolder(FileEntry& entry, FileList& items, uintptr_t argument, size_t* count,
                                      uint32_t flags) {
  ChildrenReadHold hold(childrenLock_);
  bool listed = false;
  size_t total = 0;
  for (size_t i = children_.size; i > 0; --i) {
    size_t added = 0;
    listed |= children_[i - 1]->ListFolder(entry, items, argument, &added, flags);
    // What a child reports is counted even when it answers false: 3 items from one child and 2
    // from the next give 5. Nothing merges a path that two children list.
    total += added;
  }
  if (count != nullptr) *count = total;
  return listed;
}

// The hold ends on return, and the caller then uses the child unlocked. That works because
// children are never removed and the pointer is copied out, so a growing list does not affect it.
FileSystemHandler* CompositeFileHandler::FindExistingChild(FileEntry& entry) {
  ChildrenReadHold hold(childrenLock_);
  for (size_t i = children_.size; i > 0; --i) {
    if (children_[i - 1]->Exists(entry)) return children_[i - 1];
  }
  return nullptr;
}

bool CompositeFileHandler::IsSameItem(FileEntry& first, FileEntry& second) {
  FileSystemHandler* child = FindExistingChild(first);
  return child != nullptr && child->IsSameItem(first, second);
}

bool CompositeFileHandler::IsFolder(FileEntry& entry) {
  FileSystemHandler* child = FindExistingChild(entry);
  return child != nullptr && child->IsFolder(entry);
}

bool CompositeFileHandler::IsHidden(FileEntry& entry) {
  FileSystemHandler* child = FindExistingChild(entry);
  return child != nullptr && child->IsHidden(entry);
}

bool CompositeFileHandler::IsLink(FileEntry& entry) {
  FileSystemHandler* child = FindExistingChild(entry);
  return child != nullptr && child->IsLink(entry);
}

void CompositeFileHandler::GetModificationTime(FileModificationTime& out, FileEntry& entry) {
  FileSystemHandler* child = FindExistingChild(entry);
  if (child == nullptr) {
    out = FileModificationTime{};
    return;
  }
  child->GetModificationTime(out, entry);
}

// The length may be asked while ioHandler is still the composite, as ReadFileToString does before
// it opens the file. 0 stands for a missing file as well as an empty one.
uint64_t CompositeFileHandler::GetLength(FileEntry& entry) {
  FileSystemHandler* child = FindExistingChild(entry);
  return child != nullptr ? child->GetLength(entry) : 0;
}

void CompositeFileHandler::ResolvePath(CoreString& out, const char* path) {
  ChildrenReadHold hold(childrenLock_);
  size_t length = std::strlen(path);
  for (size_t i = children_.size; i > 0; --i) {
    CoreString resolved;
    children_[i - 1]->ResolvePath(resolved, path);
    // The sizes are compared first, so memcmp never reads past a shorter result. For the path
    // "a.txt", a child that gives back "a.txt" is passed over, and one that gives "/data/a.txt"
    // ends the walk.
    if (resolved.Size() != length || std::memcmp(resolved.CStr(), path, length) != 0) {
      out = static_cast<CoreString&&>(resolved);
      return;
    }
  }
  out = path;
}

// Current folder.

CoreString GetCurrentFolderPath() {
  CurrentFolder& folder = GetCurrentFolder();
  MutexLock hold(folder.lock);
  // The returned text is built before the lock is released, so a change on another thread cannot
  // mix old and new characters.
  return CoreString(folder.path);
}

void SetCurrentFolderPath(const CoreString& path) {
  CurrentFolder& folder = GetCurrentFolder();
  MutexLock hold(folder.lock);
  // The terminator lands at index kFilePathMaxLength at the latest, so kFilePathBufferSize must be
  // larger than that.
  size_t length = path.Size() < kFilePathMaxLength ? path.Size() : kFilePathMaxLength;
  std::memcpy(folder.path, path.CStr(), length);
  folder.path[length] = '\0';
}

void ResetCurrentFolderPath() {
  CurrentFolder& folder = GetCurrentFolder();
  MutexLock hold(folder.lock);
  folder.path[0] = '\0';
}
