/*
 * Turns a preference key into a hashed value name inside the product's key folder and reads or
 * writes it through the registry store. Writes use the hashed name alone; reads try it first and
 * then fall back to the plain key, so values stored under plain names stay readable. An empty
 * folder string is the signal for "nowhere to store", and the operations test it before touching
 * the store. Nothing is cached between calls, so a changed environment or changed settings take
 * effect on the next call.
 */
#include "app/preferences.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/reporting/report.h"
#include "foundation/system/application_info.h"
#include "platform/registry/registry_store.h"

namespace {

constexpr size_t kPathCapacity = 4096;

// On Linux a process never runs with the lowered trust that selects the second prefix.
bool IsLowTrustProcess() { return false; }

// The product's key folder, or empty without settings.
CoreString ProductKeyFolder() {
  if (!HasApplicationSettingsTexts()) return CoreString();
  const char* organization = GetApplicationSettingsText(kApplicationOrganizationName);
  const char* product = GetApplicationSettingsText(kApplicationProductName);
  // A missing name is passed as an empty component, so the path can still be built.
  return BuildPreferencesKeyPath(organization != nullptr ? organization : "", product != nullptr ? product : "");
}

// Queries the hashed name, then the plain one; the second query's status decides.
RegistryStatus QueryPreference(const char* folder, const char* key, uint32_t* type, void* data, uint32_t* size) {
  CoreString hashed = PreferenceValueName(key);
  uint32_t room = size != nullptr ? *size : 0;
  RegistryStatus status = RegistryQueryValue(folder, hashed.CStr(), type, data, size);
  if (status == kRegistryOk) return status;
  // The size is both input and output: the first query may have overwritten it, so the caller's
  // buffer size is put back before the second.
  if (size != nullptr) *size = room;
  return RegistryQueryValue(folder, key, type, data, size);
}

// Reads a number of exactly wanted bytes, which must not exceed the 8-byte buffer. Integers and
// floats share a type, so the size tells them apart: asking for a 4-byte integer where a float's 8
// bytes are stored fails and leaves out untouched.
bool ReadFixedSize(const char* key, void* out, uint32_t wanted) {
  CoreString folder = ProductKeyFolder();
  if (folder.Empty() || key == nullptr) return false;
  uint8_t buffer[8] = {};
  uint32_t type = 0, size = sizeof buffer;
  if (QueryPreference(folder.CStr(), key, &type, buffer, &size) != kRegistryOk) return false;
  if ((type != kRegistryTypeBinary && type != kRegistryTypeWord) || size != wanted) return false;
  std::memcpy(out, buffer, wanted);
  return true;
}

bool Write(const char* key, uint32_t type, const void* data, uint32_t size) {
  CoreString folder = ProductKeyFolder();
  if (folder.Empty() || key == nullptr) return false;
  return RegistrySetValue(folder.CStr(), PreferenceValueName(key).CStr(), type, data, size) == kRegistryOk;
}

}  // namespace

CoreString GetUserConfigFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative path is ignored and HOME is used instead; HOME=/home/u gives /home/u/.config.
  if (config != nullptr && config[0] == '/') return CoreString(config);
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == 0) return CoreString();
  CoreString folder(home);
  folder.Append("/.config");
  return folder;
}

CoreString BuildPreferencesKeyPath(const char* organization, const char* product) {
  CoreString base = GetUserConfigFolder();
  if (base.Empty()) return CoreString();
  const char* components[] = {IsLowTrustProcess() ? kLowTrustPreferencesKeyPrefix : kPreferencesKeyPrefix,
                              organization, product};
  char path[kPathCapacity];
  if (!BuildRegistryKeyFolder(path, sizeof path, base.CStr(), components, 3)) return CoreString();
  return CoreString(path);
}

// Starts at 5381 and, for each byte, multiplies by 33 modulo 2^32 and xors the byte in. For "a":
// 5381 * 33 = 177573, xor 97 = 177604, so the stored name is "a_h177604". The result is part of
// the names on disk; changing the arithmetic would make existing values unreachable under their
// hashed names.
uint32_t PreferenceKeyHash(const char* key) {
  uint32_t h = 5381;
  for (const char* c = key; *c != 0; ++c) {
    // Bytes are taken as signed and widened with their sign.
    h = (h * 33) ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*c)));
  }
  return h;
}

CoreString PreferenceValueName(const char* key) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%u", PreferenceKeyHash(key));
  CoreString name(key);
  name.Append(kPreferenceHashSeparator);
  name.Append(digits);
  return name;
}

bool WritePreferenceInt(const char* key, int32_t value) { return Write(key, kRegistryTypeWord, &value, 4); }

bool WritePreferenceFloat(const char* key, float value) {
  // Stored as an 8-byte double, which holds any finite float exactly, so reading it back restores
  // the same value.
  double wide = value;
  return Write(key, kRegistryTypeWord, &wide, 8);
}

// The value comes first here, unlike in the other writers; both parameters are text, so the
// compiler accepts them swapped.
bool WritePreferenceString(const char* value, const char* key) {
  if (value == nullptr) value = "";
  // The terminating zero is stored too. An empty text therefore takes 1 byte and reads back as
  // empty, whereas a size of 0 would give the default.
  return Write(key, kRegistryTypeBinary, value, static_cast<uint32_t>(std::strlen(value) + 1));
}

bool ReadPreferenceInt(int32_t defaultValue, const char* key, int32_t& value) {
  // Set before anything can fail, so the caller has a usable value even when the answer is false.
  value = defaultValue;
  int32_t stored;
  if (!ReadFixedSize(key, &stored, 4)) return false;
  value = stored;
  return true;
}

bool ReadPreferenceFloat(float& value, const char* key, float defaultValue) {
  value = defaultValue;
  double stored;
  if (!ReadFixedSize(key, &stored, 8)) return false;
  value = static_cast<float>(stored);
  return true;
}

// Asks for the size first, then reads into a buffer of that size; a failure at any step returns
// the default.
CoreString ReadPreferenceString(const char* defaultValue, const char* key) {
  CoreString result(defaultValue != nullptr ? defaultValue : "");
  CoreString folder = ProductKeyFolder();
  if (folder.Empty() || key == nullptr) return result;
  uint32_t type = 0, size = 0;
  if (QueryPreference(folder.CStr(), key, &type, nullptr, &size) != kRegistryOk || size == 0) return result;
  // The extra zeroed byte ends the text even when the stored bytes have no terminator.
  char* bytes = static_cast<char*>(std::calloc(size + 1, 1));
  if (bytes == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not read the preference %s", key);
    return result;
  }
  uint32_t read = size;
  // The value may have changed between the two queries; one that has grown beyond the buffer is
  // not used.
  if (QueryPreference(folder.CStr(), key, &type, bytes, &read) == kRegistryOk && read <= size) {
    bool accepted = type == kRegistryTypeBinary;
    // Values of the text type are taken only when all their bytes are ASCII; one byte of 0x80 or
    // above gives the default.
    if (type == kRegistryTypeText) {
      accepted = true;
      for (uint32_t i = 0; i < read; ++i) {
        if (static_cast<uint8_t>(bytes[i]) >= 0x80) accepted = false;
      }
    }
    if (accepted) result = bytes;  // up to the first zero byte
  }
  std::free(bytes);
  return result;
}

// Looks at presence, not type or size, so a typed read can still fail for a key reported here.
bool HasPreference(const char* key) {
  CoreString folder = ProductKeyFolder();
  if (folder.Empty() || key == nullptr || !RegistryKeyExists(folder.CStr())) return false;
  uint32_t type, size;
  return RegistryQueryValue(folder.CStr(), PreferenceValueName(key).CStr(), &type, nullptr, &size) == kRegistryOk ||
         RegistryQueryValue(folder.CStr(), key, &type, nullptr, &size) == kRegistryOk;
}

void DeletePreference(const char* key) {
  CoreString folder = ProductKeyFolder();
  if (folder.Empty() || key == nullptr) return;
  // Both names go: with the hashed one alone removed, reads would fall back to an older plain
  // value.
  RegistryDeleteValue(folder.CStr(), PreferenceValueName(key).CStr());
  RegistryDeleteValue(folder.CStr(), key);
}

void DeleteAllPreferences() {
  if (!HasApplicationSettingsTexts()) return;
  const char* organization = GetApplicationSettingsText(kApplicationOrganizationName);
  const char* product = GetApplicationSettingsText(kApplicationProductName);
  CoreString organizationFolder = BuildPreferencesKeyPath(organization != nullptr ? organization : "", "");
  if (organizationFolder.Empty()) {
    ENGINE_ERROR("Could not find the preferences folder to delete");
    return;
  }
  // Only the product's key goes (the organization's own key when there is no product name); other
  // products of the organization keep theirs.
  CoreString productFolder = BuildPreferencesKeyPath(organization != nullptr ? organization : "",
                                                     product != nullptr ? product : "");
  if (!productFolder.Empty()) RegistryDeleteKey(productFolder.CStr());
}
