// The form of paths the runtime is given: the engine's own form on this system (forward slashes).
// Every path handed to the runtime goes through this one function, so a system whose runtime wants
// another separator changes it here only.
#pragma once

#include "foundation/text/core_string.h"

inline void ConvertPathForScriptRuntime(CoreString&) {}
