// ScriptRuntimeApi: the table of the managed-runtime library's 216 entry points and its module
// handle. Every call into the runtime goes through it by entry name; callers do not test for null,
// so nothing of the bridge runs before LoadScriptRuntime has bound every slot.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"
#include "platform/script_runtime/script_runtime_entries.h"

struct ScriptRuntimeApi {
#define SCRIPT_RUNTIME_API_SLOT(slot, name, result, parameters) result(*name) parameters;
#define SCRIPT_RUNTIME_API_UNUSED_SLOT(slot, name) void (*name)();
  SCRIPT_RUNTIME_ENTRIES(SCRIPT_RUNTIME_API_SLOT, SCRIPT_RUNTIME_API_UNUSED_SLOT)
#undef SCRIPT_RUNTIME_API_SLOT
#undef SCRIPT_RUNTIME_API_UNUSED_SLOT
  void* moduleHandle;
};

// The process-wide table.
extern ScriptRuntimeApi gScriptRuntimeApi;

// The export name of a slot (0 to 215); null outside.
const char* GetScriptRuntimeEntryName(int32_t slot);

// Loads the runtime library at libraryPath, binds all 216 entries and starts the runtime
// (InitializeScriptRuntime). False when the library cannot be loaded, when any entry is missing
// (each missing entry is named in the error detail, in slot order) or when the start-up failed; the
// library is then unloaded and the table empty.
bool LoadScriptRuntime(const DynamicArray<CoreString>& assemblyFolders, const CoreString& configFolder,
                       const CoreString& libraryPath);
// Clears every slot and frees the library when one is loaded.
void UnloadScriptRuntime();
bool IsScriptRuntimeLoaded();
