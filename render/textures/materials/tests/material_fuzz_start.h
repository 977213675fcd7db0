// What the material fuzz targets start with, once per process: reports dropped, the shader property
// names and the tag name map made, then the object system started.
#pragma once

#include "render/pipeline/shaders/shader_property_name.h"
#include "render/pipeline/shaders/tag_name_map.h"
#include "serialization/tests/fuzz_reading.h"

inline bool StartMaterialFuzzingOnce() {
  return StartQuietObjectSystemOnce([] {
    ShaderPropertyName::InitializeRegistry();
    NameToIdMap::Create();
  });
}
