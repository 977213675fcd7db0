// Shader property names received from managed code become property ids. Short ASCII names are
// narrowed on the stack with no allocation and no call into the runtime; others take the runtime's
// UTF-8 copy.
#pragma once

#include <cstdint>

#include "objects/interfaces/managed_string_ref.h"

// The longest name the stack path takes.
constexpr int32_t kShaderPropertyStackNameLength = 255;

// Writes the id of name into *id (-1 for a null string) and returns id.
// entry point for scripts' property id from a managed name (no binding row in game's tables): nothing in game calls it.
int32_t* ShaderPropertyIdFromManagedString(int32_t* id, ManagedStringRef name);
