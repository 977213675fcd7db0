// The scene's lights as the GI manager collects them: by bake mode against a mask, and by id.
// A light in an asset file, a disabled light and one on an inactive entity are never collected.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "objects/core/object_ids.h"

class Light;

// The bake mode the collection tests: 2 for a type-3 light, else the light's baking mode.
int32_t GiLightBakeMode(const Light& light);
// Appends, in light-list order, each live light whose bake mode bits all lie in mask (every live
// light when takeAll is set); the number appended.
int32_t CollectLightsByBakeMask(DynamicArray<Light*>& lights, int32_t mask, bool takeAll);
int32_t CollectLightsMatchingMask(DynamicArray<Light*>& lights, int32_t mask);
// The registered object of id when its class is exactly Light (nothing is loaded); else null.
Light* FindLightById(GlobalObjectId id);
