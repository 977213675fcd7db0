// One animatable property of a particle module: who owns it, its index in the module's property
// list, its value type (kAnimatedPropertyBool or kAnimatedPropertyFloat) and its name.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"

struct ParticleAnimatedProperty {
  const void* owner;
  int32_t index;
  int32_t valueType;
  const char* name;
};
using ParticlePropertyList = DynamicArray<ParticleAnimatedProperty>;
