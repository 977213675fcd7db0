// A colour or depth surface as scripts pass it to the device: the render target's id and the device
// surface. On 64-bit the surface word is pointer-size, so the record is 16 bytes.
#pragma once

#include <cstdint>

class RenderSurface;
class RenderTarget;

struct ScriptSurfaceRecord {
  int32_t targetId;
  int32_t pad;
  RenderSurface* surface;
};
static_assert(sizeof(ScriptSurfaceRecord) == 16, "the managed surface record is 16 bytes on 64-bit");

// The render target a record names by its id; null for the back buffer or an id of no target.
RenderTarget* TargetOfSurfaceRecord(const ScriptSurfaceRecord& record);
// The surface a record names, taken only from its render target: the record's surface word when it
// is one of the target's surfaces, else the target's own (colour or depth) surface; null (the back
// buffer's) without a target. A word from script is never read as a surface by itself.
RenderSurface* SurfaceOfSurfaceRecord(const ScriptSurfaceRecord& record, RenderTarget* target, bool color);
