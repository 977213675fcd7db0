/*
 * Turns a data object's key into a relative file name, joins that to a data folder and opens the
 * result, with a second try in a fallback folder. The path prefix that permits the second try is
 * the one piece of shared state, and a mutex guards it.
 */
#include "gi/integration/data/gi_data_file_names.h"

#include "foundation/files/file.h"
#include "foundation/files/file_entry.h"
#include "foundation/files/file_system.h"
#include "foundation/reporting/report.h"
#include "foundation/text/guid_text.h"
#include "foundation/text/path_text.h"
#include "foundation/text/string_utilities.h"
#include "foundation/threads/mutex.h"
#include "gi/integration/data/gi_data_file_constants.h"

namespace {

// Open flags of data files: read, and retry an open that fails for a moment.
constexpr uint32_t kGiDataOpenFlags = 3;

Mutex gPrefixLock;
CoreString gPrefix;

// Binds an entry to folder/relativePath and opens it for reading.
bool OpenAt(File& file, const CoreString& folder, const CoreString& relativePath) {
  const CoreString path = JoinGiDataPath(folder, relativePath);
  ScopedFileEntry entry(path.CStr());
  return file.Open(*entry, kFileOpenRead, kGiDataOpenFlags);
}

// The cast to a signed 16-bit value matters: a stored 0xFFFF becomes -1 and gets suffix B, where
// 65535 would fall to the default, D.
template <typename T>
const char* SuffixOfFirstSlot(const T* object) {
  return GetGiSuffixByFormat(object != nullptr ? static_cast<int16_t>(object->slots[0].word2) : 0);
}

}  // namespace

// A key whose first byte is 0xAB gives "ab/ab...": the subfolder's digits are repeated in the file
// name.
CoreString MakeGiDataFileName(const uint8_t key[16], const CoreString& extension) {
  const CoreString digits = GuidToHexString(key);
  CoreString name(digits.CStr(), 2);
  name.PushBack('/');
  name.Append(digits);
  return AppendPathNameWithSeparator(name, extension);
}

CoreString JoinGiDataPath(const CoreString& folder, const CoreString& relativePath) {
  const CoreString joined = AppendPathName(folder, relativePath);
  return IsOwnedPath(folder) ? joined : ResolveFilePath(joined);
}

void SetGiDataPathPrefix(const CoreString& prefix) {
  MutexLock hold(gPrefixLock);
  gPrefix = prefix;
}

// Returns a copy, so nothing refers to gPrefix once the lock is released.
CoreString GetGiDataPathPrefix() {
  MutexLock hold(gPrefixLock);
  return gPrefix;
}

bool OpenGiDataFile(File& file, const CoreString& folder, const CoreString& relativePath, bool quiet) {
  if (OpenAt(file, folder, relativePath)) return true;
  const CoreString prefix = GetGiDataPathPrefix();
  // The empty test is needed because every folder begins with an empty prefix.
  if (!prefix.Empty() && BeginsWith(folder.CStr(), prefix.CStr())) {
    // With the prefix "/data", the folder "/data/app/gi" loses "gi" and "app", and the second try
    // looks in "/data/GIFallbak".
    const CoreString fallback =
        AppendPathName(DeleteLastPathComponent(DeleteLastPathComponent(folder)), CoreString(kGiFallbackFolderName));
    if (OpenAt(file, fallback, relativePath)) return true;
  }
  if (!quiet) ENGINE_REPORT(kReportError, "GI data: no file %s in the data folder", relativePath.CStr());
  return false;
}

const char* GetGiSuffixByFormat(int32_t format) {
  switch (format) {
    case 0: return kGiSuffixA;
    case 1:
    case -1: return kGiSuffixB;
    case 5: return kGiSuffixC;
    default: return kGiSuffixD;
  }
}

const char* GetGiSuffixOfV12Object(const GiGatherObject* object) { return SuffixOfFirstSlot(object); }
const char* GetGiSuffixOfSgObject(const GiSgObject* object) { return SuffixOfFirstSlot(object); }
const char* GetGiSuffixOfShObject(const GiShObject* object) { return SuffixOfFirstSlot(object); }
