// The second place a native plug-in may lie: the alternate plug-in folder of the data folder, or,
// where it exists, that folder's architecture-suffixed sibling instead.
#pragma once

#include "foundation/text/core_string.h"

// The alternate folder inside the data folder, and the suffix of the variant that replaces it.
constexpr char kAlternatePluginFolderName[] = "NativePlugins";
constexpr char kAlternatePluginFolderSuffix[] = "_x86_64";

// folder/name.so when that file exists (folder the suffixed one when it is a folder, else the plain
// one), otherwise a copy of name. The data folder is the plug-in services' one.
CoreString ResolveAlternateNativePluginPath(const char* name);
