/*
 * Turns the id and surface pointer of a script's record into a live render target and one of that
 * target's own surfaces.
 */
#include "scripting/bindings/script_surface_record.h"

#include "objects/core/object_table.h"
#include "render/textures/targets/render_target.h"

RenderTarget* TargetOfSurfaceRecord(const ScriptSurfaceRecord& record) {
  GlobalObjectId id = record.targetId;
  Object* owner = id != 0 ? ResolveObjectReference(&id) : nullptr;
  return owner != nullptr && IsA(owner, &RenderTarget::typeInfo) ? static_cast<RenderTarget*>(owner) : nullptr;
}

RenderSurface* SurfaceOfSurfaceRecord(const ScriptSurfaceRecord& record, RenderTarget* target, bool color) {
  if (target == nullptr) return nullptr;
  // The record's pointer is only compared, never dereferenced, so a stale one matches nothing and
  // falls through to the target's colour or depth surface.
  if (record.surface != nullptr && (record.surface == target->colorSurface || record.surface == target->depthSurface ||
                                    record.surface == target->resolveSurface)) {
    return record.surface;
  }
  return color ? target->colorSurface : target->depthSurface;
}
