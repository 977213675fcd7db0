// Start-up and shutdown of the shader runtime's global tables: the keyword names, the tag name map,
// the registry of loaded shaders and the global maximum level of detail. Run once before any shader
// loads; shutdown undoes it in reverse.
#pragma once

#include <cstdint>

bool InitializeShaderSystem();
void ShutdownShaderSystem();
bool IsShaderSystemStarted();

// The maximum shader level of detail every shader is limited to (all levels until set).
int32_t GetGlobalMaximumLod();
void SetGlobalMaximumLod(int32_t lod);
