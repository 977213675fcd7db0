// Shared libraries loaded by absolute path. Nothing is searched for: the caller resolves the path, so
// a library of the same name elsewhere on the system can never be loaded in its place.
#pragma once

#include <string>

using OsLibraryHandle = void*;

// Loads the library at path (which must be absolute) with every symbol bound now and kept local to
// it. Null on failure, with the loader's explanation in error when given.
OsLibraryHandle OsLoadLibrary(const char* path, std::string* error);
// The address of an exported symbol, or null.
void* OsFindLibrarySymbol(OsLibraryHandle library, const char* name);
// Drops one reference taken by OsLoadLibrary.
void OsUnloadLibrary(OsLibraryHandle library);
