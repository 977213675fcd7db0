// FileEntry: a path bound to the file-system handlers that serve it. Every path operation and every
// file read or write of the engine goes through the handlers an entry names. The record is fixed
// size (a 1040-byte path buffer) so that binding or copying an entry allocates nothing; callers keep
// temporary entries on the stack. Also the copy and move of files and folders across handlers,
// which a handler cannot do alone.
#pragma once

#include <cstddef>
#include <cstdint>

class FileSystemHandler;

// Bytes of every path buffer of the file layer: at most 1039 characters and the terminating zero.
constexpr size_t kFilePathBufferSize = 1040;
constexpr size_t kFilePathMaxLength = kFilePathBufferSize - 1;

// Error codes stored in an entry.
constexpr int32_t kFileErrorNone = 0;
constexpr int32_t kFileErrorNotFound = 2;
constexpr int32_t kFileErrorAccess = 9;        // access denied, or the file is in use
constexpr int32_t kFileErrorCrossDevice = 10;  // the operation needs both entries on one handler pair
constexpr int32_t kFileErrorOther = 14;
constexpr int32_t kFileErrorNotSupported = 15; // the handler does not offer the operation

// Copy and move flags: replace the target by deleting it first; replace an existing target but keep
// it aside until the move succeeded (only without the first).
constexpr uint32_t kFileReplaceTarget = 1;
constexpr uint32_t kFileKeepTargetAside = 2;
// Attribute bits of SetAttributes; a folder keeps no temporary bit.
constexpr uint32_t kFileAttributeTemporary = 1;
constexpr uint32_t kFileAttributeNotIndexed = 2;
constexpr uint32_t kFileAttributeHidden = 4;
constexpr uint32_t kFileAttributesAll = 7;

struct FileLockRecord;

struct FileEntry {
  char path[kFilePathBufferSize];   // zero-terminated, '/' as separator
  FileSystemHandler* pathHandler;   // answers the path operations (exists, folder, create, delete, list)
  FileSystemHandler* ioHandler;     // performs the file operations (open, read, write, seek, close)
  uint32_t handlerWord;             // belongs to the handler; cleared when the entry is copied
  uintptr_t handlerData;            // belongs to the handler (an open file's handle, a stream object)
  int32_t errorCode;                // last error of a handler operation on this entry

  // An empty entry, then SetPath.
  void Construct(const char* text);
  // Empty path, no handlers, words 0; nothing is released.
  void Clear();
  // Releases the current binding, stores the path with every '\' turned into '/', and binds the
  // handler the front end chooses for the text as given. A path longer than kFilePathMaxLength is
  // refused: the entry stays unbound (every operation fails) with kFileErrorNotSupported, so that
  // no operation ever acts on a cut, different path.
  void SetPath(const char* text);
  // Copies path and handlers, clears the handler's words and the error, and binds through the new
  // path handler. CopyFrom releases its own binding first; from itself it does nothing.
  void CopyConstruct(const FileEntry& other);
  void CopyFrom(const FileEntry& other);
  void ReleaseHandlerBinding();
  bool IsBound() const { return pathHandler != nullptr; }

  // The path handler's operations on this entry; false or 0 without a handler.
  bool Exists();
  bool IsFolder();
  // entry point for callers outside the engine that test for a folder: nothing in game calls it.
  bool IsExistingFolder();
  bool IsLink();
  bool CreateFile();
  bool CreateFolder();
  bool Delete(bool recursive);
  bool IsInUse();
  bool SetAttributes(uint32_t value, uint32_t mask);
  uint64_t GetLength();
  // On success, when record is given, its entry becomes a copy of this one (its handler data
  // included).
  bool Lock(int32_t operation, FileLockRecord* record);

  // The path handler's move, on the same handler pair only (else kFileErrorCrossDevice). Never
  // replaces an existing target.
  bool Rename(FileEntry& target);
  // This entry is the source. Folders are copied item by item; symbolic links inside a folder are
  // copied as links and never followed.
  bool CopyTo(FileEntry& target, uint32_t flags);
  // CopyTo, then the source deleted. A failed copy removes only what the copy created.
  bool MoveByCopying(FileEntry& target, uint32_t flags);
  // The handler's move, else copy and delete. An existing target is replaced only when a flag asks
  // for it: kFileReplaceTarget deletes it first, kFileKeepTargetAside keeps it under a backup name
  // until the move succeeded and restores it when the move fails; with neither the move fails.
  // entry point for callers outside the engine that move a file entry: nothing in game calls it.
  bool MoveTo(FileEntry& target, uint32_t flags);
};

// What FileEntry::Lock stores on success: a word of the caller's, then a copy of the locked entry.
struct FileLockRecord {
  uintptr_t word;
  FileEntry entry;
};

// An entry bound for one scope: Construct on creation, ReleaseHandlerBinding at the end.
class ScopedFileEntry {
 public:
  explicit ScopedFileEntry(const char* text) { entry.Construct(text); }
  ~ScopedFileEntry() { entry.ReleaseHandlerBinding(); }
  ScopedFileEntry(const ScopedFileEntry&) = delete;
  ScopedFileEntry& operator=(const ScopedFileEntry&) = delete;
  FileEntry* operator->() { return &entry; }
  FileEntry& operator*() { return entry; }

  FileEntry entry;
};
