/*
 * Wraps the dl calls behind null checks: a failed load gives its reason through error, and a null
 * library yields no symbol and nothing to unload.
 */
#include "platform/dynamic_library/os_dynamic_library.h"

#include <dlfcn.h>

OsLibraryHandle OsLoadLibrary(const char* path, std::string* error) {
  if (path == nullptr || path[0] != '/') {
    if (error != nullptr) *error = "not an absolute path";
    return nullptr;
  }
  // Clears any earlier error, so the text read below belongs to this dlopen.
  dlerror();
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr && error != nullptr) {
    const char* text = dlerror();
    *error = text != nullptr ? text : "unknown loader error";
  }
  return library;
}

void* OsFindLibrarySymbol(OsLibraryHandle library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return dlsym(library, name);
}

void OsUnloadLibrary(OsLibraryHandle library) {
  if (library != nullptr) dlclose(library);
}
