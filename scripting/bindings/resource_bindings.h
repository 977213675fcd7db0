// The resource-folder look-ups of scripts: a path normalised (backslashes to slashes; a path with an
// embedded NUL or invalid UTF-16 names nothing), the asset of a managed type at a path, and every
// asset of the type under a folder. Both wait for the procedural-texture worker before answering, so
// a generated texture is complete when scripts get it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/text/core_string.h"
#include "objects/interfaces/script_runtime_interface.h"

// Copies the UTF-8 path with every '\' made '/'. False (out empty) for a path with a NUL byte.
bool NormalizeResourcePath(const char* path, size_t size, CoreString& out);
// Whether the lower-case entry name lies in the folder: equal to it, or continuing after it with
// '/', or anything after a folder given with its trailing '/' (an empty folder holds everything).
bool IsResourceInFolder(const char* entry, size_t entrySize, const char* folder, size_t folderSize);

// The first asset at the path (any letter case) whose wrapper is of the type, or the component of
// the type of an entity there; null when none is.
ManagedObject* LoadResourceByPath(ManagedObject* path, ManagedObject* type);
// Every such asset under the folder, as an array of engine objects in index order.
ManagedObject* LoadResourcesInFolder(ManagedObject* path, ManagedObject* type);
// Starts loading the asset at the path (and what lies under it) in the background; the request
// handle keeps the operation, the path and the type. Null for a path that names nothing (null, a NUL
// or invalid UTF-16) or when no load could be started (reported).
ManagedObject* LoadResourceAsyncByPath(ManagedObject* path, ManagedObject* type);
