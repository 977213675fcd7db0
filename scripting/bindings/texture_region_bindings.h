// The texture region bindings' work beyond one engine call: the checked creation of a region, its
// mesh as managed arrays and the replacement of that mesh.
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"
#include "render/textures/sprites/sprite.h"
#include "render/textures/sprites/sprite_render_component.h"
#include "render/textures/texture2d.h"

// The region's flag that it was packed into an atlas.
constexpr uint32_t kTextureRegionPackedBit = 0x1;
