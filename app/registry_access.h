// The small general registry access the program uses for its own per-user texts: typed reads and
// text writes under a root, a sub-key path (components separated by '\') and a value name, kept in
// the file store of platform/registry under the per-user configuration folder. Each root has its own
// area there; there are no separate 32-bit and 64-bit views, so that flag changes nothing.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"

enum RegistryRoot : uint32_t {
  kRegistryClassesRoot = 0x80000000u,
  kRegistryCurrentUser = 0x80000001u,
  kRegistryLocalMachine = 0x80000002u,
};

constexpr const char* kRegistryAreaFolder = "game-registry";
// The longest text a read returns, in UTF-16 units, and the longest expansion.
constexpr uint32_t kRegistryStringBufferBytes = 4096;
constexpr uint32_t kRegistryExpandedCharacters = 2047;

// The key's folder in the store; empty when no configuration folder is known.
CoreString RegistryKeyFolder(RegistryRoot root, const char16_t* subKey);

bool ReadRegistryDword(RegistryRoot root, const char16_t* subKey, const char16_t* valueName, uint32_t* out,
                       bool use32BitView);
// A text value (plain, list or with %NAME% references, which are expanded); out holds the units
// without a terminator.
bool ReadRegistryString(RegistryRoot root, const char16_t* subKey, const char16_t* valueName,
                        DynamicArray<char16_t>& out, bool use32BitView);
bool WriteRegistryString(RegistryRoot root, const char16_t* subKey, const char16_t* valueName, const char16_t* text,
                         bool use32BitView);
// The current user's, then the machine's, then the classes root's value; else the default (empty for
// null).
void ReadRegistryStringAnyRoot(const char16_t* subKey, const char16_t* valueName, const char16_t* defaultValue,
                               bool use32BitView, DynamicArray<char16_t>& out);

// UTF-8 forms. Game keeps its settings through the preference functions instead.
// Entry point for callers outside the engine (these three): nothing in game calls them.
int32_t ReadRegistryInteger(const char* subKey, const char* valueName, int32_t defaultValue, bool use32BitView);
CoreString ReadRegistryText(const char* subKey, const char* valueName, const char* defaultValue, bool use32BitView);
bool WriteRegistryText(const char* subKey, const char* valueName, const char* text, bool use32BitView);
