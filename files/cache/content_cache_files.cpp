/*
 * Keeps the content cache's folders on disk: it writes and reads their info files, names entries,
 * adds up sizes, and moves or deletes folders. Info files are lines of text, read back through
 * ReadWholeFile, SplitLines and ParseDecimal, and results reach the caller only after the checks
 * have passed. New downloads get a path in a folder of their own under the root, MoveIntoCache
 * puts a finished one in its place, and CleanDownloadFolder removes leftovers. Deletion goes
 * through DeleteCacheFolder, which first checks that the item lies inside the root. The
 * replaceable clock is the only state kept between calls.
 */
#include "files/cache/content_cache_files.h"

#include <cerrno>
#include <cinttypes>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "foundation/files/file_entry.h"
#include "foundation/files/path_operations.h"
#include "foundation/reporting/report.h"
#include "foundation/system/digests.h"
#include "foundation/text/guid_text.h"
#include "foundation/text/path_text.h"
#include "foundation/text/string_utilities.h"
#include "foundation/threads/thread.h"
#include "platform/files/os_files.h"

const char* const kContentInfoFileName = "__info";
const char* const kContentLockFileName = "__lock";
const char* const kContentDownloadFolderName = "_dl_";

namespace {

// Null means the system time. Atomic, so that the clock can be exchanged while other threads ask
// for the time.
std::atomic<ContentCacheClock> gClock{nullptr};

// Info files are a few lines; anything larger is not one of ours.
constexpr uint64_t kMaximumInfoFileSize = 1 << 20;
// With the pause of 10 ms after a refused attempt, a file that stays in use holds the caller up
// for about 50 ms before the write fails.
constexpr int kOpenAttempts = 5;

bool WriteWholeFile(const CoreString& path, const std::string& text) {
  int32_t error = 0;
  int file = -1;
  for (int attempt = 0; attempt < kOpenAttempts && file < 0; ++attempt) {
    file = OsOpenFile(path.CStr(), kOsOpenWrite, &error);
    if (file < 0 && error != kOsFileErrorAccess) break;  // only a file in use is worth another try
    if (file < 0) SleepSeconds(0.01);
  }
  if (file < 0) return false;
  // Success means that all bytes were written; the attribute bits set afterwards do not change the
  // result.
  const bool written = OsWriteFile(file, text.data(), text.size(), &error) == static_cast<int64_t>(text.size());
  OsCloseFile(file, nullptr);
  if (!written) return false;
  uint32_t bits = 0;
  if (OsGetAttributeBits(path.CStr(), &bits, nullptr)) {
    OsSetAttributeBits(path.CStr(), bits | kContentInfoFileAttributes, nullptr);  // a volume may keep none
  }
  return true;
}

bool ReadWholeFile(const CoreString& path, std::string& out) {
  int file = OsOpenFile(path.CStr(), kOsOpenRead, nullptr);
  if (file < 0) return false;
  char buffer[4096];
  out.clear();
  bool ok = true;
  for (;;) {
    const int64_t count = OsReadFile(file, buffer, sizeof buffer, nullptr);
    if (count < 0) ok = false;
    if (count <= 0) break;
    out.append(buffer, static_cast<size_t>(count));
    // Checked after the chunk is appended: a file of exactly 1048576 bytes is still accepted, one
    // more byte is refused. On failure out holds what was read so far, so callers must not use it.
    if (out.size() > kMaximumInfoFileSize) {
      ok = false;
      break;
    }
    // Saves a last empty read for small files. A file of exactly 4096 bytes fills the buffer and
    // needs a second read, which returns 0.
    if (static_cast<size_t>(count) < sizeof buffer) break;  // a short read of a file is its end
  }
  OsCloseFile(file, nullptr);
  return ok;
}

// Splits at LF; the text must end with one.
bool SplitLines(const std::string& text, std::vector<std::string>& lines) {
  lines.clear();
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    // An unfinished last line marks a file whose writing was cut short: "1\n2" is refused, while
    // "1\n\n2\n" gives the lines "1", "" and "2". Empty text gives no lines and true, so callers
    // check the count themselves.
    if (end == std::string::npos) return false;
    lines.emplace_back(text, start, end - start);
    start = end + 1;
  }
  return true;
}

// A whole line of decimal digits with an optional minus sign, in the range of int64_t.
bool ParseDecimal(const std::string& line, int64_t* value) {
  // The longest value, -9223372036854775808, has 20 characters.
  if (line.empty() || line.size() > 20) return false;
  size_t at = line[0] == '-' ? 1 : 0;
  if (at == line.size()) return false;
  // strtoll alone would also accept leading blanks and a plus sign, so the characters are checked
  // first.
  for (size_t i = at; i < line.size(); ++i) {
    if (line[i] < '0' || line[i] > '9') return false;
  }
  // strtoll sets errno only on overflow, so an old ERANGE has to be cleared. 9223372036854775808
  // passes the length check with 19 digits and is caught by ERANGE.
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(line.c_str(), &end, 10);
  if (errno == ERANGE || end != line.c_str() + line.size()) return false;
  *value = parsed;
  return true;
}

bool IsInsideRoot(const CoreString& path, const CoreString& root) {
  char resolvedRoot[PATH_MAX];
  if (root.Empty() || realpath(root.CStr(), resolvedRoot) == nullptr) return false;
  // The item itself may be a link: resolve the folder that holds it, then add its name.
  const CoreString name = GetLastPathComponent(path);
  if (name.Empty() || name == "." || name == "..") return false;
  char resolvedParent[PATH_MAX];
  if (realpath(DeleteLastPathComponent(path).CStr(), resolvedParent) == nullptr) return false;
  const size_t rootLength = std::strlen(resolvedRoot);
  if (std::strncmp(resolvedParent, resolvedRoot, rootLength) != 0) return false;
  // The match must end at a folder boundary: for the root /c/cache, the parent /c/cache2 has the
  // same beginning but goes on with '2' and is refused. The root itself is refused too, as its
  // parent lies outside.
  return resolvedParent[rootLength] == '\0' || resolvedParent[rootLength] == '/';
}

// Declared ahead because DeleteTree and DeleteVisitedItem call each other, once for each folder
// level.
bool DeleteTree(const std::string& path, bool isFolder);

struct DeleteVisit {
  const std::string* folder;
  bool failed;
};

bool DeleteVisitedItem(void* user, const char* name, bool isFolder, bool isLink) {
  auto* visit = static_cast<DeleteVisit*>(user);
  // A link to a folder is passed on as a file, so the link goes and the folder it points to keeps
  // its contents. The first failure ends the listing.
  if (!DeleteTree(*visit->folder + "/" + name, isFolder && !isLink)) visit->failed = true;
  return !visit->failed;
}

// Links and files are unlinked; only real folders are descended into.
bool DeleteTree(const std::string& path, bool isFolder) {
  if (!isFolder) return OsRemoveFile(path.c_str(), nullptr);
  DeleteVisit visit{&path, false};
  // The contents must go first, since a folder has to be empty to be removed. After a failure the
  // tree stays partly deleted.
  if (!OsListFolder(path.c_str(), &DeleteVisitedItem, &visit, nullptr) || visit.failed) return false;
  return OsRemoveFolder(path.c_str(), nullptr);
}

struct SizeVisit {
  const std::string* folder;
  uint64_t total;
};

bool AddVisitedSize(void* user, const char* name, bool isFolder, bool isLink) {
  auto* visit = static_cast<SizeVisit*>(user);
  // Links add nothing, so files outside the folder are not counted and a link back to a parent
  // cannot make the recursion endless.
  if (isLink) return true;
  const std::string child = *visit->folder + "/" + name;
  if (isFolder) {
    visit->total += SumFolderFileSizes(child.c_str());
  } else {
    OsPathInfo info;
    if (OsGetPathInfo(child.c_str(), &info, nullptr)) visit->total += info.size;
  }
  return true;
}

}  // namespace

// Tests replace the clock here; `game` uses the system's.
void SetContentCacheClock(ContentCacheClock clock) { gClock.store(clock, std::memory_order_release); }

int64_t GetContentCacheTime() {
  // Loaded once into a local: if the clock is reset between the test and the call, the pointer
  // tested is still the one called.
  ContentCacheClock clock = gClock.load(std::memory_order_acquire);
  return clock != nullptr ? clock() : static_cast<int64_t>(std::time(nullptr));
}

bool WriteStoreInfo(const CoreString& storeFolder, const ContentStoreInfo& info) {
  // Three numbers of at most 20 characters, each with a line end, and the closing zero need 64
  // bytes. ReadStoreInfo expects the lines in this same order.
  char text[96];
  std::snprintf(text, sizeof text, "%" PRId64 "\n%" PRId64 "\n%" PRId64 "\n", info.expiryTime, info.format,
                info.oldestUse);
  return WriteWholeFile(AppendPathName(storeFolder, CoreString(kContentInfoFileName)), text);
}

bool ReadStoreInfo(const CoreString& storeFolder, ContentStoreInfo& out) {
  std::string text;
  std::vector<std::string> lines;
  if (!ReadWholeFile(AppendPathName(storeFolder, CoreString(kContentInfoFileName)), text) ||
      !SplitLines(text, lines) || lines.size() < 3) {
    return false;
  }
  // Parsed into a local, so out is unchanged when a line is bad or the format is below 1. Lines
  // after the third are ignored.
  ContentStoreInfo info;
  if (!ParseDecimal(lines[0], &info.expiryTime) || !ParseDecimal(lines[1], &info.format) ||
      !ParseDecimal(lines[2], &info.oldestUse) || info.format < 1) {
    return false;
  }
  out = info;
  return true;
}

// Returns the size of the text written, or 0 on failure; the text is never empty, so 0 is
// unambiguous. A last use of 1700 with files a and b gives "-1\n1700\n2\na\nb\n", which is 14
// bytes.
uint64_t WriteEntryInfo(const CoreString& entryFolder, const std::vector<CoreString>& fileNames, int64_t lastUse) {
  std::string text = "-1\n" + std::to_string(lastUse) + "\n" + std::to_string(fileNames.size()) + "\n";
  for (const CoreString& name : fileNames) {
    if (std::memchr(name.CStr(), '\n', name.Size()) != nullptr) return 0;  // one name a line
    text.append(name.CStr(), name.Size());
    text += '\n';
  }
  return WriteWholeFile(AppendPathName(entryFolder, CoreString(kContentInfoFileName)), text) ? text.size() : 0;
}

bool ReadEntryInfo(const CoreString& entryFolder, int64_t* lastUse, std::vector<CoreString>* fileNames) {
  std::string text;
  std::vector<std::string> lines;
  if (!ReadWholeFile(AppendPathName(entryFolder, CoreString(kContentInfoFileName)), text) ||
      !SplitLines(text, lines) || lines.size() < 3) {
    return false;
  }
  int64_t marker = 0;
  int64_t used = 0;
  int64_t count = 0;
  // The first line must be negative, as WriteEntryInfo writes it. The count may not exceed the
  // lines that follow: with five lines, 2 is accepted and 3 is refused, which keeps the loop below
  // inside the array. Either output pointer may be null.
  if (!ParseDecimal(lines[0], &marker) || marker >= 0 || !ParseDecimal(lines[1], &used) ||
      !ParseDecimal(lines[2], &count) || count < 0 || static_cast<uint64_t>(count) > lines.size() - 3) {
    return false;
  }
  if (lastUse != nullptr) *lastUse = used;
  if (fileNames != nullptr) {
    fileNames->clear();
    for (int64_t i = 0; i < count; ++i) fileNames->emplace_back(lines[3 + static_cast<size_t>(i)].c_str());
  }
  return true;
}

// Only the last part of the URL counts, so the same file name from another host gives the same
// entry if application and version hash agree. A zero hash adds nothing to the text. SHA-1 turns
// it into 40 hexadecimal digits, a valid folder name whatever the URL held. Changing how the text
// is built would make existing entries unfindable.
CoreString MakeContentEntryName(const CoreString& url, const Hash128& versionHash, const char* applicationId) {
  CoreString text = GetLastPathComponent(url);
  const size_t query = text.Find(kContentUrlQuerySeparator);
  if (query != CoreString::kNotFound) text = CoreString(text.CStr(), query);
  if (applicationId != nullptr) text.Append(applicationId);
  if (!versionHash.IsZero()) {
    text.Append("#");
    text.Append(GuidToHexString(versionHash.bytes));
    text.Append("#");
  }
  return ComputeSha1Hex(text.CStr(), text.Size());
}

// Calls itself through AddVisitedSize for subfolders. Whatever cannot be listed or queried adds 0,
// so the sum may be too low but never fails.
uint64_t SumFolderFileSizes(const char* folder) {
  const std::string path(folder);
  SizeVisit visit{&path, 0};
  OsListFolder(folder, &AddVisitedSize, &visit, nullptr);
  return visit.total;
}

bool IsSingleCacheFolderName(const CoreString& name) {
  const char* chars = name.CStr();
  const size_t size = name.Size();
  if (size == 0 || (size == 1 && chars[0] == '.') || (size == 2 && chars[0] == '.' && chars[1] == '.')) return false;
  for (size_t i = 0; i < size; ++i) {
    // A zero byte inside the name would cut it short for functions that take C strings, so it is
    // refused along with both kinds of separator.
    if (chars[i] == '/' || chars[i] == '\\' || chars[i] == 0) return false;
  }
  return true;
}

bool DeleteCacheFolder(const CoreString& path, const CoreString& root) {
  if (!IsInsideRoot(path, root)) {
    ENGINE_ERROR("Refusing to delete '%s': it is not inside the content cache '%s'", path.CStr(), root.CStr());
    return false;
  }
  OsPathInfo info;
  // A path that does not exist returns false without a report, unlike one outside the root.
  if (!OsGetPathInfo(path.CStr(), &info, nullptr)) return false;
  return DeleteTree(path.CStr(), info.isFolder && !info.isLink);
}

CoreString MakeTemporaryDownloadPath(const CoreString& root) {
  const CoreString folder = AppendPathName(root, CoreString(kContentDownloadFolderName));
  OsPathInfo info;
  if (root.Empty() || ((!OsGetPathInfo(folder.CStr(), &info, nullptr) || !info.isFolder) &&
                       !CreateDirectoryRecursive(folder))) {
    ENGINE_ERROR("Could not create the download folder '%s'", folder.CStr());
    return CoreString();
  }
  CoreString prefix = folder;
  // The slash makes the unique part a name inside the download folder; without it the path would
  // be a sibling of that folder.
  prefix.Append("/");
  return MakeUniquePathWithGuid(prefix, 100);
}

void CleanDownloadFolder(const CoreString& root) {
  const CoreString folder = AppendPathName(root, CoreString(kContentDownloadFolderName));
  struct Collect {
    static bool Visit(void* user, const char* name, bool isFolder, bool isLink) {
      // Names are only collected here and deleted after the listing, so the folder does not change
      // while it is walked. Plain files lying directly in it are left alone.
      if (isFolder || isLink) static_cast<std::vector<std::string>*>(user)->push_back(name);
      return true;
    }
  };
  std::vector<std::string> names;
  if (!OsListFolder(folder.CStr(), &Collect::Visit, &names, nullptr)) return;
  for (const std::string& name : names) {
    const CoreString item = AppendPathName(folder, CoreString(name.c_str()));
    const CoreString lock = AppendPathName(item, CoreString(kContentLockFileName));
    OsPathInfo info;
    // The lock file's presence is not enough to keep a download: one left behind by a process that
    // has ended is no longer locked, and its folder is removed.
    if (OsGetPathInfo(lock.CStr(), &info, nullptr) && OsIsFileLocked(lock.CStr())) continue;  // still written
    DeleteCacheFolder(item, root);
  }
}

bool MoveIntoCache(const CoreString& source, const CoreString& target) {
  OsPathInfo info;
  // An existing target is never replaced or merged, and the source then stays where it was for the
  // caller to deal with.
  if (OsGetPathInfo(target.CStr(), &info, nullptr)) {
    ENGINE_ERROR("Could not move '%s' into the content cache: '%s' exists", source.CStr(), target.CStr());
    return false;
  }
  int32_t error = 0;
  if (!OsMovePath(source.CStr(), target.CStr(), false, &error)) {
    ENGINE_ERROR("Could not move '%s' to '%s' (error %d)", source.CStr(), target.CStr(), error);
    return false;
  }
  // A download may carry the temporary attribute, which an item kept in the cache should not have.
  // Failing to clear it does not undo the move.
  uint32_t bits = 0;
  if (OsGetAttributeBits(target.CStr(), &bits, nullptr) && (bits & kFileAttributeTemporary) != 0) {
    OsSetAttributeBits(target.CStr(), bits & ~kFileAttributeTemporary, nullptr);
  }
  return true;
}
