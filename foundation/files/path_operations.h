// One file-system job on a path in one call: existence tests, creating folders and files, reading
// and writing whole files or ranges, deleting, listing a folder, making a unique new folder. Each
// binds a temporary entry, asks its handler and releases it. The functions that say "resolved" turn
// the path into the handlers' form first (ResolveFilePath); the others bind it as given.
#pragma once

#include <cstdint>
#include <set>

#include "foundation/text/core_string.h"

// Resolved. False for an empty path.
bool PathExists(const CoreString& path);
// Resolved: an existing folder; an existing path that is not a folder.
bool IsDirectoryPath(const CoreString& path);
bool IsFilePath(const CoreString& path);
bool IsPathInUse(const CoreString& path);
// Resolved. 0 without a handler.
uint64_t GetFileSizeAtPath(const CoreString& path);
bool SetPathAttributes(const CoreString& path, uint32_t value, uint32_t mask);
// Resolved. An existing path: whether it is a folder (a file: whether it is not); else created.
bool EnsureFolderAtPath(const char* path);
bool EnsureFileAtPath(const char* path);
// Resolved. An existing path: whether it is a folder; else one level is created (a failure is
// logged with the path, the log folder and the current folder).
bool CreateDirectoryAtPath(const CoreString& path);
// Creates every missing level, the outermost first. False when a level is an existing file.
bool CreateDirectoryRecursive(const CoreString& path);
// Resolved, recursive.
bool DeletePath(const CoreString& path);
// Resolved. False when absent.
bool DeletePathIfPresent(const char* path, bool recursive);
// Resolved. The whole file (under 2 GiB); false with out unchanged when it cannot be opened, false
// with out emptied when the read fails.
bool ReadFileToString(CoreString& out, const CoreString& path);
// As given. True only when all size bytes were read.
bool ReadFileRange(const CoreString& path, void* buffer, uint64_t offset, uint32_t size);
// Resolved: the file is created or emptied and the bytes written.
bool WriteFileFromBuffer(const void* data, uint32_t size, const CoreString& path);

using CoreStringSet = std::set<CoreString, CoreStringLess>;
// Resolved. The items of a folder, each without the current folder at its start, into out; the
// listing's result.
bool ListDirectoryEntries(const CoreString& path, uint32_t flags, CoreStringSet& out);
bool ListDirectoryEntriesDefault(const CoreString& path, CoreStringSet& out);
// As given: prefix + 32 hexadecimal digits of a new GUID, created as a folder; up to attempts
// candidates, then the empty text.
CoreString MakeUniquePathWithGuid(const CoreString& prefix, uint32_t attempts);
