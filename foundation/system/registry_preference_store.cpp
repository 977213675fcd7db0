/*
 * Maps each preference to a text value in a file-backed registry. Both methods first turn the key
 * path into a folder and fail when that comes back empty, before touching the registry. Nothing is
 * kept between calls.
 */
#include "foundation/system/registry_preference_store.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/reporting/report.h"
#include "platform/files/os_files.h"
#include "platform/registry/registry_store.h"

namespace {
constexpr size_t kKeyFolderCapacity = 4096;
}  // namespace

CoreString BuildUserPreferenceKeyFolder(const char* keyPath) {
  const std::string base = OsGetXdgFolder("XDG_CONFIG_HOME", ".config");
  if (base.empty() || keyPath == nullptr) return CoreString();
  const char* components[] = {kUserPreferenceFolderName, keyPath};
  char folder[kKeyFolderCapacity];
  if (!BuildRegistryKeyFolder(folder, sizeof folder, base.c_str(), components, 2)) return CoreString();
  return CoreString(folder);
}

bool RegistryPreferenceStore::WriteString(const char* keyPath, const char* name, const char* value) {
  const CoreString folder = BuildUserPreferenceKeyFolder(keyPath);
  if (folder.Empty() || name == nullptr) return false;
  // A null value is stored as an empty text, not as a removal.
  const char* text = value != nullptr ? value : "";
  // Stored with its terminating zero, as text values are.
  return RegistrySetValue(folder.CStr(), name, kRegistryTypeText, text, static_cast<uint32_t>(std::strlen(text) + 1)) ==
         kRegistryOk;
}

bool RegistryPreferenceStore::ReadString(const char* keyPath, const char* name, CoreString& value) {
  const CoreString folder = BuildUserPreferenceKeyFolder(keyPath);
  if (folder.Empty() || name == nullptr) return false;
  uint32_t type = 0, size = 0;
  // Passing no buffer asks for type and size alone; a value of another type counts as not found.
  if (RegistryQueryValue(folder.CStr(), name, &type, nullptr, &size) != kRegistryOk || type != kRegistryTypeText) {
    return false;
  }
  // The extra zeroed byte ends the text even if the stored bytes have no zero of their own.
  char* bytes = static_cast<char*>(std::calloc(size + 1, 1));
  if (bytes == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not read the user preference %s", name);
    return false;
  }
  uint32_t read = size;
  // The value may have changed since the size was asked, so the new size must still fit the
  // buffer. The caller's value is assigned only on success.
  const bool found = RegistryQueryValue(folder.CStr(), name, &type, bytes, &read) == kRegistryOk && read <= size;
  if (found) value = bytes;  // up to the first zero byte
  std::free(bytes);
  return found;
}
