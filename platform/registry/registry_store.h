// Typed values kept in files in place of a registry: a key is a folder, its values are one file of
// (name, type, bytes) records in it, rewritten whole and atomically (temporary file, fsync, rename)
// under an exclusive lock on a lock file beside it, and read fresh, under a shared lock, by every call.
// Nothing is cached, so a write is on disk when the call returns and a read sees what is there.
#pragma once

#include <cstddef>
#include <cstdint>

// The value types, numbered as the engine stores them.
constexpr uint32_t kRegistryTypeText = 1;        // zero-terminated characters
constexpr uint32_t kRegistryTypeExpandText = 2;  // text with %NAME% environment references
constexpr uint32_t kRegistryTypeBinary = 3;
constexpr uint32_t kRegistryTypeWord = 4;        // 32-bit word; the preferences also store 8-byte doubles so typed
constexpr uint32_t kRegistryTypeTextList = 7;

enum RegistryStatus : int32_t {
  kRegistryOk = 0,
  kRegistryNotFound = 2,   // no such key or value
  kRegistryAccessDenied = 5,
  kRegistryMoreData = 234,  // the buffer is smaller than the value
  kRegistryFailed = 1,     // the files could not be read or written
};

// The folder of a key: base / each component, each component made safe as a folder name (characters
// a path gives meaning to become '_', and "." or ".." cannot arise). False when the result would
// not fit capacity.
bool BuildRegistryKeyFolder(char* out, size_t capacity, const char* base, const char* const* components, int count);

// Reads a value: with data null only type and size are given; otherwise up to *size bytes are copied
// and *size is the value's size (kRegistryMoreData when it did not fit).
RegistryStatus RegistryQueryValue(const char* keyFolder, const char* name, uint32_t* type, void* data, uint32_t* size);
// Writes a value, creating the key's folders when needed.
RegistryStatus RegistrySetValue(const char* keyFolder, const char* name, uint32_t type, const void* data, uint32_t size);
RegistryStatus RegistryDeleteValue(const char* keyFolder, const char* name);
bool RegistryKeyExists(const char* keyFolder);
// Removes a key with its values and sub-keys; links inside are removed, never followed.
RegistryStatus RegistryDeleteKey(const char* keyFolder);
