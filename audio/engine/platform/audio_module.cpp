/*
 * Loads a shared library by its resolved path, looks up entries in it and unloads it. The module
 * pointer is the system's library handle itself, so addresses found through it must not be used
 * once it is freed.
 */
#include "audio/engine/platform/audio_module.h"

#include <limits.h>
#include <stdlib.h>

#include "audio/engine/core/audio_result.h"
#include "platform/dynamic_library/os_dynamic_library.h"

int32_t AudioLoadModule(const char* name, void** module) {
  if (name == nullptr || module == nullptr) return kAudioInvalidArgument;
  *module = nullptr;
  // The loader is given a resolved absolute path, so that no search can put another library in its place.
  char resolved[PATH_MAX];
  // Any failure to resolve the name ends here, a missing folder or file included; the loader's own
  // refusal gets a different code below.
  if (realpath(name, resolved) == nullptr) return kAudioPluginLoadFailed;
  OsLibraryHandle library = OsLoadLibrary(resolved, nullptr);
  if (library == nullptr) return kAudioFileNotFound;
  *module = library;
  return kAudioOk;
}

int32_t AudioGetModuleEntry(void* module, const char* entry, void** address) {
  if (module == nullptr || address == nullptr) return kAudioInvalidArgument;
  *address = entry != nullptr ? OsFindLibrarySymbol(module, entry) : nullptr;
  // A null entry name ends like an unknown one, with a null address.
  return *address != nullptr ? kAudioOk : kAudioReadFailed;
}

int32_t AudioFreeModule(void* module) {
  if (module == nullptr) return kAudioInvalidArgument;
  OsUnloadLibrary(module);
  return kAudioOk;
}
