// The callbacks the script manager hands to the runtime for native libraries that managed code
// names, and the runtime's check whether an assembly file lies in one of the game's assembly
// folders. Native libraries resolve to a plug-in already loaded by that name, else to the data
// folder's plug-in folder, and are only ever loaded by absolute path after the architecture check.
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"

// Keeps a copy of the plug-in folder and installs the lookup, open, symbol and close callbacks and
// the assembly-folder check with the runtime.
void InstallNativeLibraryCallbacks();
// The plug-in folder the callbacks resolve names in (empty before installation).
const CoreString& GetScriptNativePluginFolder();

// The callbacks themselves, for the runtime and for tests.
void* LookUpLoadedNativePlugin(const char* name);
void* OpenScriptNativeLibrary(const char* name, int32_t flags, char** error, void* userData);
void* FindScriptNativeSymbol(void* library, const char* name, char** error, void* userData);
void* CloseScriptNativeLibrary(void* library, void* userData);
// 1 when the path's folder is one of the runtime's absolute assembly folders.
int32_t IsPathInAssemblyFolder(const char* path);
