/*
 * Passes preference reads and writes to the one installed store, asking it on each call which key
 * path applies. Booleans travel as words through the string functions, so they share the handling
 * of a missing store.
 */
#include "foundation/system/user_preferences.h"

#include <cstring>

namespace {
// Not owned: replacing or removing the store deletes nothing, so it must outlive its installation.
UserPreferenceStore* gStore = nullptr;  // installed and removed on the main thread

const char* KeyPath(UserPreferenceStore& store) {
  return store.IsLowTrustProcess() ? kLowTrustUserPreferenceKeyPath : kUserPreferenceKeyPath;
}
}  // namespace

void SetUserPreferenceStore(UserPreferenceStore* store) { gStore = store; }
UserPreferenceStore* GetUserPreferenceStore() { return gStore; }

bool WriteUserPreferenceString(const char* name, const char* value) {
  if (gStore == nullptr) return false;
  return gStore->WriteString(KeyPath(*gStore), name, value != nullptr ? value : "");
}

CoreString ReadUserPreferenceString(const char* name) {
  CoreString value;
  // Reset also discards whatever a failed read left in value.
  if (gStore == nullptr || !gStore->ReadString(KeyPath(*gStore), name, value)) value.Reset();
  return value;
}

bool WriteUserPreferenceBool(const char* name, bool value) {
  return WriteUserPreferenceString(name, value ? kUserPreferenceTrueWord : kUserPreferenceFalseWord);
}

bool ReadUserPreferenceBool(const char* name, bool defaultValue) {
  CoreString text = ReadUserPreferenceString(name);
  // The match is exact, so "YES" or "1" gives defaultValue.
  if (std::strcmp(text.CStr(), kUserPreferenceTrueWord) == 0) return true;
  if (std::strcmp(text.CStr(), kUserPreferenceFalseWord) == 0) return false;
  return defaultValue;
}
