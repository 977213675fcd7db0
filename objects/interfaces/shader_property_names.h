// The shader property names of the render pipeline as the lower layers reach them: the id of a
// property name. The pipeline installs its name table when it starts; until then no name has an id.
#pragma once

#include <cstdint>

constexpr int32_t kNoShaderPropertyId = -1;

using ShaderPropertyNameLookup = int32_t (*)(const char* name);
void SetShaderPropertyNameLookup(ShaderPropertyNameLookup lookup);
// ShaderPropertyName::FromString as the lower layers call it: -1 without a name table.
int32_t ShaderPropertyIdFromString(const char* name);

// ShaderPropertyName::ToString as the lower layers call it: the text of an id, "" for -1 or without
// a name table.
using ShaderPropertyTextLookup = const char* (*)(int32_t id);
void SetShaderPropertyTextLookup(ShaderPropertyTextLookup lookup);
const char* ShaderPropertyIdToString(int32_t id);
