// What the material fuzz targets make before the object system starts (once per process, through
// TakeFuzzInput): the shader property names and the tag name map.
#pragma once

#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/tag_name_map.h"
#include "render/tests/fuzz_entry.h"

inline void SetUpMaterialFuzzing() {
  ShaderPropertyName::InitializeRegistry();
  NameToIdMap::Create();
}
