/*
 * Forwards name-to-id and id-to-text queries to two function pointers that are installed
 * independently, so one direction can work while the other still gives its default.
 */
#include "objects/interfaces/shader_property_names.h"

#include <atomic>


namespace {
std::atomic<ShaderPropertyNameLookup> gLookup{nullptr};
}

void SetShaderPropertyNameLookup(ShaderPropertyNameLookup lookup) { gLookup.store(lookup, std::memory_order_release); }

int32_t ShaderPropertyIdFromString(const char* name) {
  ShaderPropertyNameLookup lookup = gLookup.load(std::memory_order_acquire);
  // The local copy keeps the null test and the call on the same pointer, even if another thread
  // replaces the lookup in between.
  return lookup != nullptr && name != nullptr ? lookup(name) : kNoShaderPropertyId;
}


namespace {
std::atomic<ShaderPropertyTextLookup> gTextLookup{nullptr};
}

void SetShaderPropertyTextLookup(ShaderPropertyTextLookup lookup) {
  gTextLookup.store(lookup, std::memory_order_release);
}

const char* ShaderPropertyIdToString(int32_t id) {
  ShaderPropertyTextLookup lookup = gTextLookup.load(std::memory_order_acquire);
  // An id of -1 never reaches the lookup; a null text from it becomes "" below, so callers never
  // get null.
  const char* text = lookup != nullptr && id != kNoShaderPropertyId ? lookup(id) : nullptr;
  return text != nullptr ? text : "";
}
