/*
 * Answers bounds queries for an entity through two installed function pointers. A null entity, an
 * uninstalled hook, a hook that returns false and a box of zero extent all end the same way, with
 * the zero box written and false returned.
 */
#include "render/geometry/renderers/renderer_bounds.h"

#include "render/geometry/bounds/bounds_math.h"

namespace {
RendererLocalBoundsHook gLocalBounds = nullptr;
RendererWorldBoxHook gWorldBox = nullptr;

// Equal to zero in all three components; a NaN component counts as different.
bool IsZeroExtent(const Float3& extent) { return extent.x == 0.0f && extent.y == 0.0f && extent.z == 0.0f; }
constexpr AABB kZeroBox = {{0, 0, 0}, {0, 0, 0}};
}  // namespace

void SetRendererBoundsHooks(RendererLocalBoundsHook local, RendererWorldBoxHook world) {
  gLocalBounds = local;
  gWorldBox = world;
}

bool GetRendererLocalBounds(Entity* entity, AABB* out) {
  AABB bounds = kZeroBox;
  // A box flat on one axis, such as extent (2, 0, 2), still passes.
  if (entity == nullptr || gLocalBounds == nullptr || !gLocalBounds(entity, &bounds) || IsZeroExtent(bounds.extent)) {
    *out = kZeroBox;
    return false;
  }
  *out = bounds;
  return true;
}

AABB GetRendererLocalBounds(Entity* entity) {
  AABB bounds;
  GetRendererLocalBounds(entity, &bounds);
  return bounds;
}

bool GetRendererWorldAABB(Entity* entity, AABB* out) {
  AABB box = kZeroBox;
  Matrix44 boxToWorld;
  // The extent is tested before the transform, and boxToWorld is used only after the hook
  // succeeded.
  if (entity == nullptr || gWorldBox == nullptr || !gWorldBox(entity, &box, &boxToWorld) || IsZeroExtent(box.extent)) {
    *out = kZeroBox;
    return false;
  }
  *out = TransformAABB(box, boxToWorld);
  return true;
}
