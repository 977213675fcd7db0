#include "foundation/files/file_entry.h"

#include <cstdio>
#include <cstring>

#include "foundation/files/file.h"
#include "foundation/files/file_system.h"
#include "foundation/files/file_system_handler.h"
#include "foundation/files/path_operations.h"
#include "foundation/reporting/report.h"
#include "foundation/text/path_text.h"

namespace {

constexpr size_t kCopyChunkSize = 65536;
// What a moved folder's source is renamed to before it is deleted, and what an existing target is
// kept as during a move; both are siblings ("name.old"), never children.
constexpr char kAsideName[] = "old";
constexpr char kBackupName[] = "bak";
constexpr uint32_t kBackupNameAttempts = 100;
constexpr uint32_t kReportFlagsError = kReportError;
constexpr uint32_t kReportFlagsLostData = kReportDataError;

// The text after the last '/', else after the last '\', else the whole path.
const char* LastComponent(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash != nullptr) return slash + 1;
  const char* backslash = std::strrchr(path, '\\');
  return backslash != nullptr ? backslash + 1 : path;
}

bool SamePair(const FileEntry& a, const FileEntry& b) {
  return a.pathHandler == b.pathHandler && a.ioHandler == b.ioHandler;
}

// Copies a file's bytes through two open files, in steps of at most kCopyChunkSize bytes.
bool CopyBytes(FileEntry& source, FileEntry& target, bool* targetOpened) {
  File in;
  File out;
  if (!in.Open(source, kFileOpenRead, 0) || !out.Open(target, kFileOpenWrite, 0)) return false;
  *targetOpened = true;
  uint64_t length = in.GetLength();
  if (length == 0) return true;
  uint64_t chunk = length < kCopyChunkSize ? length : kCopyChunkSize;
  void* buffer = AllocateTagged(chunk, 16, kMemoryTagFileAccessor, 0, __FILE__, __LINE__);
  if (buffer == nullptr) {
    ENGINE_ERROR("Cannot copy '%s': out of memory for the copy buffer", source.path);
    return false;
  }
  uint64_t total = 0;
  bool failed = false;
  while (total < length) {
    uint64_t got = 0;
    if (!in.Read(chunk, buffer, &got) || got == 0) break;
    uint64_t put = 0;
    if (!out.Write(got, buffer, &put)) {
      failed = true;
      break;
    }
    total += got;
  }
  FreeTagged(buffer, kMemoryTagFileAccessor);
  if (!out.Close()) return false;
  return !failed && total == length;
}

// A failed copy removes the target it emptied or created, so that no partial file is left behind.
bool CopyFileContents(FileEntry& source, FileEntry& target) {
  bool targetOpened = false;
  if (CopyBytes(source, target, &targetOpened)) return true;
  if (targetOpened) target.Delete(false);
  return false;
}

// The name an existing target is kept under during a move: "name.bak", or "name.bak.N" while a
// stale backup of an earlier move holds that name.
bool FindFreeBackupName(const FileEntry& target, CoreString& out) {
  CoreString base = AppendPathNameWithSeparator(CoreString(target.path), CoreString(kBackupName));
  for (uint32_t attempt = 0; attempt < kBackupNameAttempts; ++attempt) {
    out = base;
    if (attempt > 0) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, ".%u", attempt);
      out.Append(suffix);
    }
    ScopedFileEntry candidate(out.CStr());
    if (!candidate->Exists()) return true;
  }
  return false;
}

// The paths below a folder, every level (links are items, never followed).
bool ListTree(FileEntry& folder, CoreStringSet& out) {
  FileList items;
  items.tag = kMemoryTagFileListItems;
  size_t count = 0;
  bool listed = folder.pathHandler != nullptr && folder.pathHandler->ListFolder(folder, items, 1, &count, 0);
  for (const FileListItem& item : items) out.insert(CoreString(item.path));
  items.FreeStorage();
  return listed;
}

// Removes what a failed merge into an existing folder added to it; what was there stays.
bool RemoveAddedItems(FileEntry& folder, const CoreStringSet& before) {
  CoreStringSet after;
  ListTree(folder, after);
  bool removed = true;
  for (const CoreString& path : after) {
    if (before.count(path) != 0) continue;
    ScopedFileEntry added(path.CStr());
    // Items below an added folder went with it.
    if (added->Exists() && !added->Delete(true)) removed = false;
  }
  return removed;
}

}  // namespace

void FileEntry::Clear() {
  path[0] = '\0';
  pathHandler = nullptr;
  ioHandler = nullptr;
  handlerWord = 0;
  handlerData = 0;
  errorCode = 0;
}

void FileEntry::Construct(const char* text) {
  Clear();
  SetPath(text);
}

void FileEntry::SetPath(const char* text) {
  ReleaseHandlerBinding();
  if (text == nullptr) text = "";
  size_t length = std::strlen(text);
  if (length > kFilePathMaxLength) {
    path[0] = '\0';
    pathHandler = nullptr;
    ioHandler = nullptr;
    errorCode = kFileErrorNotSupported;
    ReportFormatted(kReportError, __FILE__, __LINE__, 0, "Path of %zu characters refused (at most %zu): %.64s...",
                    length, kFilePathMaxLength, text);
    return;
  }
  std::memmove(path, text, length + 1);  // the text may be this entry's own path
  ConvertBackslashesToSlashes(path);
  FileSystem* fileSystem = GetFileSystem();
  if (fileSystem == nullptr) return;
  fileSystem->FindHandlerForPath(text)->Bind(*this);
}

void FileEntry::CopyConstruct(const FileEntry& other) {
  Clear();
  CopyFrom(other);
}

void FileEntry::CopyFrom(const FileEntry& other) {
  if (&other == this) return;
  ReleaseHandlerBinding();
  std::memcpy(path, other.path, std::strlen(other.path) + 1);
  pathHandler = other.pathHandler;
  ioHandler = other.ioHandler;
  handlerWord = 0;
  handlerData = 0;
  errorCode = 0;
  if (pathHandler != nullptr) pathHandler->Bind(*this);
}

void FileEntry::ReleaseHandlerBinding() {
  if (pathHandler != nullptr) pathHandler->ReleaseEntry(*this);
}

bool FileEntry::Exists() { return pathHandler != nullptr && pathHandler->Exists(*this); }
bool FileEntry::IsFolder() { return pathHandler != nullptr && pathHandler->IsFolder(*this); }
bool FileEntry::IsExistingFolder() { return Exists() && IsFolder(); }
bool FileEntry::IsLink() { return pathHandler != nullptr && pathHandler->IsLink(*this); }
bool FileEntry::CreateFile() { return pathHandler != nullptr && pathHandler->CreateFile(*this); }
bool FileEntry::CreateFolder() { return pathHandler != nullptr && pathHandler->CreateFolder(*this); }
bool FileEntry::Delete(bool recursive) { return pathHandler != nullptr && pathHandler->Delete(*this, recursive); }
bool FileEntry::IsInUse() { return pathHandler != nullptr && pathHandler->IsInUse(*this); }
bool FileEntry::SetAttributes(uint32_t value, uint32_t mask) {
  return pathHandler != nullptr && pathHandler->SetAttributes(*this, value, mask);
}
uint64_t FileEntry::GetLength() { return ioHandler != nullptr ? ioHandler->GetLength(*this) : 0; }

bool FileEntry::Lock(int32_t operation, FileLockRecord* record) {
  if (pathHandler == nullptr || !pathHandler->Lock(*this, operation)) return false;
  if (record != nullptr) record->entry = *this;
  return true;
}

bool FileEntry::Rename(FileEntry& target) {
  if (!SamePair(*this, target) || pathHandler == nullptr) {
    errorCode = kFileErrorCrossDevice;
    return false;
  }
  return pathHandler->MoveNative(*this, target);
}

bool FileEntry::CopyTo(FileEntry& target, uint32_t flags) {
  if (pathHandler == nullptr || target.pathHandler == nullptr) return false;
  if ((flags & kFileReplaceTarget) != 0) target.pathHandler->Delete(target, true);
  // A link is copied as an item of its own and never descended into.
  if (IsFolder() && !IsLink()) {
    FileList items;
    items.tag = kMemoryTagFileListItems;
    size_t count = 0;
    if (!pathHandler->ListFolder(*this, items, 0, &count, 0)) {
      items.FreeStorage();
      return false;
    }
    target.CreateFolder();
    bool copied = true;
    for (const FileListItem& item : items) {
      CoreString itemTarget = AppendPathName(CoreString(target.path), CoreString(LastComponent(item.path)));
      ScopedFileEntry from(item.path);
      ScopedFileEntry to(itemTarget.CStr());
      // Items are never replaced: a folder that was there keeps its files (the whole copy fails
      // instead), and a replaced target was deleted above.
      if (!from->CopyTo(*to, 0)) {
        copied = false;
        break;
      }
    }
    items.FreeStorage();
    return copied;
  }
  if (SamePair(*this, target)) return pathHandler->CopyNative(*this, target);
  // Like the native copy, never onto a file that is there: only a replace request removes it.
  if (target.Exists()) {
    errorCode = kFileErrorOther;
    return false;
  }
  return CopyFileContents(*this, target);
}

bool FileEntry::MoveByCopying(FileEntry& target, uint32_t flags) {
  // What the copy may remove again on failure: the target only when this copy created it (or was
  // asked to replace it). A file or folder that was there before keeps what it held.
  bool targetExisted = (flags & kFileReplaceTarget) == 0 && target.Exists();
  bool targetWasFolder = targetExisted && target.IsFolder();
  bool wasFolder = IsFolder() && !IsLink();
  CoreStringSet targetItems;
  if (targetWasFolder && !ListTree(target, targetItems)) {
    errorCode = target.errorCode;
    ReportFormatted(kReportFlagsError, __FILE__, __LINE__, 0,
                    "Cannot move '%s' into the folder '%s': its items cannot be listed", path, target.path);
    return false;
  }
  if (!CopyTo(target, flags)) {
    if (targetWasFolder) {
      if (!RemoveAddedItems(target, targetItems)) {
        ReportFormatted(kReportFlagsError, __FILE__, __LINE__, 0,
                        "Moving '%s' into the existing folder '%s' stopped part way and some copies remain", path,
                        target.path);
      }
    } else if (!targetExisted && target.Exists() && !target.Delete(true)) {
      ReportFormatted(kReportFlagsError, __FILE__, __LINE__, 0, "Moving '%s' to '%s' failed and '%s' remains", path,
                      target.path, target.path);
    }
    return false;
  }
  if (wasFolder) {
    CoreString asidePath = AppendPathNameWithSeparator(CoreString(path), CoreString(kAsideName));
    ScopedFileEntry aside(asidePath.CStr());
    if (!Rename(*aside)) {
      if (errorCode != kFileErrorCrossDevice && errorCode != kFileErrorNotSupported) {
        if (!target.Delete(true)) {
          ReportFormatted(kReportFlagsError, __FILE__, __LINE__, 0, "Moving '%s' to '%s' failed and the copy remains",
                          path, target.path);
        }
        return false;
      }
      aside->CopyFrom(*this);
    }
    if (aside->Delete(true)) return true;
    errorCode = aside->errorCode;
    if (!target.CopyTo(*this, 0)) {
      ReportFormatted(kReportFlagsLostData, __FILE__, __LINE__, 0,
                      "Moving '%s' to '%s' failed part way; the source could not be restored", path, target.path);
    }
    return false;
  }
  if (Delete(false)) return true;
  if (!target.Delete(false)) {
    ReportFormatted(kReportFlagsError, __FILE__, __LINE__, 0, "Moving '%s' to '%s' failed and both copies remain", path,
                    target.path);
  }
  return false;
}

bool FileEntry::MoveTo(FileEntry& target, uint32_t flags) {
  if (pathHandler == nullptr || target.pathHandler == nullptr) return false;
  bool replace = (flags & kFileReplaceTarget) != 0;
  bool keepAside = !replace && (flags & kFileKeepTargetAside) != 0;
  // An existing target is replaced only on request; the handlers' moves never replace one.
  bool backup = false;
  CoreString backupPath;
  ScopedFileEntry backupEntry("");
  if (target.Exists()) {
    // Onto itself (one path, or two names of one file) there is nothing to move, and deleting the
    // target would delete the source.
    if (std::strcmp(path, target.path) == 0 || (SamePair(*this, target) && pathHandler->IsSameItem(*this, target))) {
      errorCode = kFileErrorNone;
      return true;
    }
    if (replace) {
      if (!target.Delete(true)) return false;
    } else if (keepAside) {
      if (!FindFreeBackupName(target, backupPath)) {
        errorCode = kFileErrorOther;
        ReportFormatted(kReportFlagsError, __FILE__, __LINE__, 0,
                        "Cannot move '%s' to '%s': no free name to keep the old target under", path, target.path);
        return false;
      }
      backupEntry->SetPath(backupPath.CStr());
      if (!target.Rename(*backupEntry)) {
        errorCode = target.errorCode;
        ReportFormatted(kReportFlagsError, __FILE__, __LINE__, 0,
                        "Cannot move '%s' to '%s': the old target could not be kept as '%s' (error %d)", path,
                        target.path, backupPath.CStr(), target.errorCode);
        return false;
      }
      backupEntry->SetAttributes(11, 3);
      backup = true;
    } else {
      errorCode = kFileErrorOther;
      return false;
    }
  }
  bool moved = false;
  if (SamePair(*this, target)) {
    moved = pathHandler->MoveNative(*this, target);
  } else {
    errorCode = kFileErrorCrossDevice;
  }
  if (!moved && (errorCode == kFileErrorCrossDevice || errorCode == kFileErrorNotSupported)) {
    moved = MoveByCopying(target, flags);
  }
  if (moved) {
    if (backup && !backupEntry->Delete(true)) {
      ReportFormatted(kReportFlagsError, __FILE__, __LINE__, 0, "Moved '%s' to '%s' but could not remove '%s'", path,
                      target.path, backupPath.CStr());
    }
    return true;
  }
  if (backup && !backupEntry->Rename(target)) {
    ReportFormatted(kReportFlagsLostData, __FILE__, __LINE__, 0,
                    "Moving '%s' to '%s' failed and the old target stays at '%s'", path, target.path,
                    backupPath.CStr());
  }
  return false;
}
