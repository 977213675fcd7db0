// The faces of a cube map, in the order the device numbers them (+x, -x, +y, -y, +z, -z).
#pragma once

#include <cstdint>

constexpr int32_t kCubeFaceCount = 6;
