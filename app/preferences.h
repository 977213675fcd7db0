// Per-user preferences: named integer, float and text values kept between runs in one key per
// product (organization and product names of the application settings), stored through the file
// store of platform/registry. No layer in memory: every call opens the key, reads or writes, and is
// done, so each write is on disk when it returns. Every operation fails while no settings exist.
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"

// The key path prefixes under the per-user configuration folder, and the text between a preference
// key and its hash digits.
constexpr const char* kPreferencesKeyPrefix = "game-preferences";
constexpr const char* kLowTrustPreferencesKeyPrefix = "game-preferences-sandboxed";
constexpr const char* kPreferenceHashSeparator = "_h";

// The per-user configuration folder: $XDG_CONFIG_HOME, else $HOME/.config; empty when neither is set.
CoreString GetUserConfigFolder();
// The key folder of organization and product (product may be empty); empty when no folder is known.
CoreString BuildPreferencesKeyPath(const char* organization, const char* product);
// The stored name of a key: the key, the separator and the decimal digits of its hash.
CoreString PreferenceValueName(const char* key);
uint32_t PreferenceKeyHash(const char* key);

bool WritePreferenceInt(const char* key, int32_t value);
bool WritePreferenceFloat(const char* key, float value);
bool WritePreferenceString(const char* value, const char* key);
bool ReadPreferenceInt(int32_t defaultValue, const char* key, int32_t& value);
bool ReadPreferenceFloat(float& value, const char* key, float defaultValue);
CoreString ReadPreferenceString(const char* defaultValue, const char* key);
bool HasPreference(const char* key);
void DeletePreference(const char* key);
void DeleteAllPreferences();
