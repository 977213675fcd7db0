// A colour or depth surface as scripts pass it to the device: the render target's id and the device
// surface. On 64-bit the surface word is pointer-size, so the record is 16 bytes.
#pragma once

#include <cstdint>

class RenderSurface;

struct ScriptSurfaceRecord {
  int32_t targetId;
  int32_t pad;
  RenderSurface* surface;
};
static_assert(sizeof(ScriptSurfaceRecord) == 16, "the managed surface record is 16 bytes on 64-bit");
