// The shader property names of the render pipeline as the lower layers reach them: the id of a
// property name. The pipeline installs its name table when it starts; until then no name has an id.
#pragma once

#include <cstdint>

constexpr int32_t kNoShaderPropertyId = -1;

using ShaderPropertyNameLookup = int32_t (*)(const char* name);
void SetShaderPropertyNameLookup(ShaderPropertyNameLookup lookup);
// ShaderPropertyName::FromString as the lower layers call it: -1 without a name table.
int32_t ShaderPropertyIdFromString(const char* name);
