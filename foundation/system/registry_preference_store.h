// The per-user preference store `game` installs at start-up: each key path is a key of the file
// registry (platform/registry) in the user's configuration folder, under one folder of its own, and
// each preference a text value of it. Every call reads or writes the files anew.
#pragma once

#include "foundation/system/user_preferences.h"

// The folder in the configuration folder that holds the key paths.
constexpr const char* kUserPreferenceFolderName = "game-user";

class RegistryPreferenceStore : public UserPreferenceStore {
 public:
  bool WriteString(const char* keyPath, const char* name, const char* value) override;
  bool ReadString(const char* keyPath, const char* name, CoreString& value) override;
};

// The store's key folder of a key path: $XDG_CONFIG_HOME (else $HOME/.config), the store's folder,
// the key path; empty when no configuration folder is known or the path does not fit.
CoreString BuildUserPreferenceKeyFolder(const char* keyPath);
