/*
 * Works out the per-user data, temporary and cache folders from environment variables and the
 * application's organization and product names. The base folders are read from the environment
 * once and kept in function-local statics, while the names are read again on each call. For a
 * folder below a base, several spellings of the names are tried and the first existing one is
 * used; if there is none, the last spelling is created. An empty string means that no folder could
 * be found or made, and callers have to check for it.
 */
#include "files/application_folders.h"

#include <cstdlib>

#include "foundation/files/path_operations.h"
#include "foundation/system/application_info.h"
#include "foundation/text/path_text.h"
#include "foundation/threads/mutex.h"

namespace {

// Accepts ASCII letters, digits and white space. The parameter is unsigned so that bytes of
// multi-byte UTF-8 characters compare above 0x7F and are refused, each byte separately.
bool IsPlainCharacter(unsigned char c) {
  bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  bool white = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  return c != 0 && c <= 0x7F && (alphanumeric || white);
}

bool IsReservedCharacter(char c) {
  switch (c) {
    case 0: case '"': case '%': case '*': case '.': case '/': case ':': case '<': case '>': case '?': case '\\':
    case '|':
      return true;
    default:
      return false;
  }
}

const char* SettingsText(ApplicationSettingsText which) {
  const char* text = GetApplicationSettingsText(which);
  return text != nullptr ? text : "";
}

// Values that do not start with a slash are ignored, as if unset. With XDG_DATA_HOME=data and
// HOME=/home/u the data folder becomes /home/u/.local/share.
CoreString FromEnvironment(const char* variable, const char* homeRelative, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return CoreString(value);
  if (homeRelative != nullptr) {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return AppendPathName(CoreString(home), CoreString(homeRelative));
  }
  return CoreString(fallback);
}

// Guards the creation of folders below the cache root; made on first use.
Mutex& FolderCreationLock() {
  static Mutex lock;
  return lock;
}

// An empty base is refused first, since names appended to it would no longer lie below a user
// folder. When the search fails, folder already holds the path to create.
CoreString FolderUnder(const CoreString& base) {
  if (base.Empty()) return CoreString();
  CoreString folder;
  if (FindOrganizationProductFolder(base, folder)) return folder;
  return CreateDirectoryRecursive(folder) ? folder : CoreString();
}

}  // namespace

const CoreString& GetLocalAppDataFolder() {
  static const CoreString folder = FromEnvironment("XDG_DATA_HOME", ".local/share", "");
  return folder;
}

const CoreString& GetTemporaryFolder() {
  // There is no HOME step and the fallback is a real path, so this base is never empty, unlike the
  // other two.
  static const CoreString folder = FromEnvironment("TMPDIR", nullptr, "/tmp");
  return folder;
}

CoreString MakeFolderNameVariant(const char* name, int variant, bool isProduct) {
  CoreString text(name != nullptr ? name : "");
  size_t size = text.Size();
  switch (variant) {
    case 0:
      // From the last character to the first: an offending character marks the one after it.
      for (size_t p = size; p-- > 0;) {
        // Going backwards, each character is tested before its own place can be overwritten:
        // "a-bc" becomes "a-_c". Going forwards, the written underscore would itself count as
        // offending and spread to the end.
        if (p + 1 < size && !IsPlainCharacter(static_cast<unsigned char>(text[p]))) text[p + 1] = '_';
      }
      break;
    case 1:
      for (size_t p = 0; p < size; ++p) {
        if (!IsPlainCharacter(static_cast<unsigned char>(text[p]))) text[p] = '_';
      }
      break;
    case 2:
      // Variant 2 cleans the organization only: "A.B" and "P.1" give "A_B" and "P.1", while
      // variant 3 gives "A_B" and "P_1".
      if (isProduct) break;
      [[fallthrough]];
    case 3:
      for (size_t p = 0; p < size; ++p) {
        if (IsReservedCharacter(text[p])) text[p] = '_';
      }
      break;
    default:
      break;
  }
  return text;
}

CoreString GetOrganizationProductPath(int variant) {
  return AppendPathName(MakeFolderNameVariant(SettingsText(kApplicationOrganizationName), variant, false),
                        MakeFolderNameVariant(SettingsText(kApplicationProductName), variant, true));
}

bool FindOrganizationProductFolder(const CoreString& base, CoreString& output) {
  for (int variant = 0; variant < kFolderNameVariantCount; ++variant) {
    output = AppendPathName(base, GetOrganizationProductPath(variant));
    // Stops at the first spelling that exists, so the order of the variants decides which folder
    // wins when several are present.
    if (IsDirectoryPath(output)) return true;
  }
  return false;  // output holds the variant-3 path
}

CoreString GetPersistentDataFolder() { return FolderUnder(GetLocalAppDataFolder()); }
CoreString GetTemporaryDataFolder() { return FolderUnder(GetTemporaryFolder()); }

const CoreString& GetUserCacheFolder() {
  static const CoreString folder = FromEnvironment("XDG_CACHE_HOME", ".cache", "");
  return folder;
}

CoreString GetCacheDataFolder() { return FolderUnder(GetUserCacheFolder()); }

CoreString BuildOrganizationProductName(int variant) {
  CoreString name = MakeFolderNameVariant(SettingsText(kApplicationOrganizationName), variant, false);
  name.Append(kOrganizationProductSeparator);
  name.Append(MakeFolderNameVariant(SettingsText(kApplicationProductName), variant, true));
  return name;
}

CoreString GetDefaultContentStoreName() {
  // Variant 2 is not tried here, and the variant 3 name is returned without looking whether it
  // exists.
  for (int variant : {0, 1}) {
    CoreString name = BuildOrganizationProductName(variant);
    if (IsDirectoryPath(name)) return name;
  }
  return BuildOrganizationProductName(3);
}

CoreString GetContentCacheRoot() {
  const CoreString& base = GetLocalAppDataFolder();
  if (base.Empty()) return CoreString();
  CoreString root = AppendPathName(base, CoreString(kCacheRootFolder));
  CoreString current = AppendPathName(root, CoreString(kCacheFolderName));
  if (IsDirectoryPath(current)) return current;
  CoreString earlier = AppendPathName(root, CoreString(kEarlierCacheFolderName));
  // The earlier folder is used only while it exists and the current one does not. With neither
  // present the current path is returned, though nothing is there yet.
  return IsDirectoryPath(earlier) ? earlier : current;
}

CoreString ResolveContentCachePath(const CoreString& relative, bool create) {
  CoreString root = GetContentCacheRoot();
  // Asking for the root itself without creation returns it unchecked, and it may be empty.
  if (relative.Empty() && !create) return root;
  if (root.Empty()) return CoreString();
  CoreString path = AppendPathName(root, relative);
  // Existing folders are answered before the lock is taken, so threads wait for each other only
  // when something has to be created.
  if (!create || IsDirectoryPath(path)) return path;
  MutexLock lock(FolderCreationLock());
  return CreateDirectoryRecursive(path) ? path : CoreString();
}

CoreString GetDataFolderSubfolder(const CoreString& dataFolder) {
  return AppendPathName(dataFolder, CoreString(kDataSubfolderName));
}
