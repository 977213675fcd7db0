/*
 * Turns handler calls into single jobs on a path that report plain results. ResolvedEntry does the
 * shared part: it resolves the path, hands it to the entry and keeps the text for messages. File
 * contents go through a File, while DeletePath and folder listing go straight to the file system
 * and fail when there is none. CreateDirectoryRecursive builds on the one-level functions, which
 * resolve the path anew for each level.
 */
#include "foundation/files/path_operations.h"

#include <cstring>

#include "foundation/files/file.h"
#include "foundation/files/file_entry.h"
#include "foundation/files/file_system.h"
#include "foundation/files/platform_file_handler.h"
#include "foundation/reporting/report.h"
#include "foundation/text/guid_text.h"
#include "foundation/text/path_text.h"

namespace {
constexpr uint64_t kMaxStringFileLength = 0x7fffffff;

// An entry bound to the resolved form of a path.
struct ResolvedEntry : ScopedFileEntry {
  // The base is constructed before the member resolved exists, so the resolved path can be handed
  // to the entry only in the body.
  explicit ResolvedEntry(const CoreString& path) : ScopedFileEntry(""), resolved(ResolveFilePath(path)) {
    entry.SetPath(resolved.CStr());
  }
  CoreString resolved;
};
}  // namespace

bool PathExists(const CoreString& path) {
  if (path.Empty()) return false;
  ResolvedEntry entry(path);
  return entry->Exists();
}

bool IsDirectoryPath(const CoreString& path) {
  ResolvedEntry entry(path);
  return entry->IsFolder() && entry->Exists();
}

bool IsFilePath(const CoreString& path) {
  ResolvedEntry entry(path);
  // Not the opposite of IsDirectoryPath: for an absent path both are false, which is why Exists is
  // needed beside the folder test.
  return entry->Exists() && !entry->IsFolder();
}

bool IsPathInUse(const CoreString& path) {
  ScopedFileEntry entry(path.CStr());
  return entry->IsInUse();
}

uint64_t GetFileSizeAtPath(const CoreString& path) {
  ResolvedEntry entry(path);
  return entry->GetLength();
}

bool SetPathAttributes(const CoreString& path, uint32_t value, uint32_t mask) {
  ResolvedEntry entry(path);
  return entry->SetAttributes(value, mask);
}

bool EnsureFolderAtPath(const char* path) {
  // The braces matter: with parentheses around CoreString(path) this line would declare a function
  // instead of an entry.
  ResolvedEntry entry{CoreString(path)};
  if (entry->Exists()) return entry->IsFolder();
  return entry->CreateFolder();
}

bool EnsureFileAtPath(const char* path) {
  ResolvedEntry entry{CoreString(path)};
  if (entry->Exists()) return !entry->IsFolder();
  return entry->CreateFile();
}

bool CreateDirectoryAtPath(const CoreString& path) {
  ResolvedEntry entry(path);
  if (entry->Exists()) return entry->IsFolder();
  if (entry->CreateFolder()) return true;
  CoreString logFolder;
  // Without a file system logFolder stays empty, and the message is still written.
  if (FileSystem* fileSystem = GetFileSystem()) fileSystem->GetPlatformHandler()->GetStandardFolderC(logFolder);
  LogFormatted("Could not create the folder '%s' (error %d; log folder '%s', current folder '%s')",
               entry.resolved.CStr(), entry->errorCode, logFolder.CStr(), GetCurrentFolderPath().CStr());
  return false;
}

bool CreateDirectoryRecursive(const CoreString& path) {
  // The loop below would make no step for an empty path and report success.
  if (path.Empty()) return CreateDirectoryAtPath(path);
  // Level by level from the outermost, so that each step either finds a folder, creates one or
  // stops: a level that cannot be resolved to a folder never leads back to itself.
  size_t size = path.Size();
  for (size_t end = 1; end <= size; ++end) {
    if (end < size && path[end] != '/') continue;
    // For "/a//b" the levels tried are "/a" and "/a//b"; the end after the second slash is skipped
    // here. A trailing slash is skipped the same way, so "a/b/" ends with the level "a/b".
    if (path[end - 1] == '/') continue;  // the root, or a doubled separator
    CoreString level(path.CStr(), end);
    if (IsDirectoryPath(level)) continue;
    // Levels created before a failure are left in place.
    if (IsFilePath(level) || !CreateDirectoryAtPath(level)) return false;
  }
  return true;
}

bool DeletePath(const CoreString& path) {
  FileSystem* fileSystem = GetFileSystem();
  if (fileSystem == nullptr) return false;
  CoreString resolved = ResolveFilePath(path);
  return fileSystem->DeletePath(resolved.CStr(), true);
}

bool DeletePathIfPresent(const char* path, bool recursive) {
  ResolvedEntry entry{CoreString(path)};
  if (!entry->Exists()) return false;
  return entry->Delete(recursive);
}

bool ReadFileToString(CoreString& out, const CoreString& path) {
  ResolvedEntry entry(path);
  uint64_t length = entry->GetLength();
  File file;
  if (!file.Open(*entry, kFileOpenRead, 0) || length >= kMaxStringFileLength) return false;
  if (!out.Resize(length)) {
    ENGINE_ERROR("Cannot read '%s': out of memory for %llu bytes", entry.resolved.CStr(),
                 static_cast<unsigned long long>(length));
    return false;
  }
  if (length == 0) return true;
  uint64_t count = 0;
  // The length was taken before opening, so a file that has shrunk since then gives a short count
  // and fails. Emptying out keeps a partial text from the caller.
  if (!file.Read(length, out.Data(), &count) || count != length) {
    out.Reset();
    return false;
  }
  return true;
}

bool ReadFileRange(const CoreString& path, void* buffer, uint64_t offset, uint32_t size) {
  File file;
  if (!file.OpenPath(path.CStr(), kFileOpenRead, 0)) return false;
  // Tested after opening, so an empty range still reports a file that cannot be opened.
  if (size == 0) return true;
  uint64_t count = 0;
  return file.ReadAt(offset, size, buffer, &count) && count == size;
}

bool WriteFileFromBuffer(const void* data, uint32_t size, const CoreString& path) {
  ResolvedEntry entry(path);
  File file;
  if (!file.Open(*entry, kFileOpenWrite, 0)) return false;
  uint64_t count = 0;
  bool written = size == 0 || (file.Write(size, data, &count) && count == size);
  // Close comes first in the expression so that it runs even after a failed write, and its own
  // failure also makes the result false.
  return file.Close() && written;
}

bool ListDirectoryEntries(const CoreString& path, uint32_t flags, CoreStringSet& out) {
  FileSystem* fileSystem = GetFileSystem();
  if (fileSystem == nullptr) return false;
  CoreString resolved = ResolveFilePath(path);
  FileList items;
  items.tag = kMemoryTagFileListItems;
  bool listed = fileSystem->EnumerateFolder(resolved.CStr(), items, 0, flags);
  CoreString current = GetCurrentFolderPath();
  // Items gathered by a listing that failed are still added, and what out already held stays. The
  // set merges equal paths.
  for (const FileListItem& item : items) {
    // With no current folder every path is kept whole (an empty prefix would strip a leading '/').
    out.insert(CoreString(current.Empty() ? item.path : SkipPathPrefix(item.path, current.CStr(), current.Size(), true)));
  }
  items.FreeStorage();
  return listed;
}

bool ListDirectoryEntriesDefault(const CoreString& path, CoreStringSet& out) { return ListDirectoryEntries(path, 0, out); }

CoreString MakeUniquePathWithGuid(const CoreString& prefix, uint32_t attempts) {
  for (uint32_t i = 0; i < attempts; ++i) {
    uint32_t words[4];
    CreateGuid(reinterpret_cast<uint8_t*>(words));
    CoreString candidate = prefix;
    candidate.Append(Uint128ToHexString(words));
    ScopedFileEntry entry(candidate.CStr());
    // An existing folder must not be returned as new, so it is ruled out before CreateFolder. Both
    // kinds of failure use up one attempt.
    if (entry->Exists()) {
      ENGINE_WARNING("'%s' exists already; trying another name", candidate.CStr());
      continue;
    }
    if (entry->CreateFolder()) return candidate;
    ENGINE_WARNING("Could not create the folder '%s'; trying another name", candidate.CStr());
  }
  return CoreString();
}
