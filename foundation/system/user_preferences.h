// Texts and booleans in the per-user preferences, through the preference store the application
// layer installs. Without one, writes are dropped and reads answer "absent".
#pragma once

#include "foundation/text/core_string.h"

// The two places preferences live: the normal one, and the one a sandboxed (low-trust) process may
// write to.
constexpr const char* kUserPreferenceKeyPath = "preferences";
constexpr const char* kLowTrustUserPreferenceKeyPath = "preferences-sandboxed";
// How a boolean is stored: exactly these words, anything else reads as the caller's default.
constexpr const char* kUserPreferenceTrueWord = "yes";
constexpr const char* kUserPreferenceFalseWord = "no";

class UserPreferenceStore {
 public:
  virtual ~UserPreferenceStore() = default;
  virtual bool WriteString(const char* keyPath, const char* name, const char* value) = 0;
  // False when the value is absent.
  virtual bool ReadString(const char* keyPath, const char* name, CoreString& value) = 0;
  // True when the process runs with the lowered trust that confines its preferences.
  virtual bool IsLowTrustProcess() { return false; }
};

// Installing null removes the store.
void SetUserPreferenceStore(UserPreferenceStore* store);
UserPreferenceStore* GetUserPreferenceStore();

bool WriteUserPreferenceString(const char* name, const char* value);
CoreString ReadUserPreferenceString(const char* name);
bool WriteUserPreferenceBool(const char* name, bool value);
bool ReadUserPreferenceBool(const char* name, bool defaultValue);
