#include "objects/interfaces/shader_property_names.h"

#include <atomic>


namespace {
std::atomic<ShaderPropertyNameLookup> gLookup{nullptr};
}

void SetShaderPropertyNameLookup(ShaderPropertyNameLookup lookup) { gLookup.store(lookup, std::memory_order_release); }

int32_t ShaderPropertyIdFromString(const char* name) {
  ShaderPropertyNameLookup lookup = gLookup.load(std::memory_order_acquire);
  return lookup != nullptr && name != nullptr ? lookup(name) : kNoShaderPropertyId;
}

