// The bounds of an entity's renderer: its cached local bounds and its box in world space. The
// renderer component answers through two hooks it installs when it starts; until then an entity has
// no renderer and both answers are the zero box and false. A box of zero extent counts as none.
#pragma once

#include "foundation/math/matrix44.h"
#include "foundation/math/small_value_types.h"

class Entity;

// The entity's renderer's cached local bounds (recomputed first when stale); false without one.
using RendererLocalBoundsHook = bool (*)(Entity* entity, AABB* localBounds);
// The box kept in the renderer's bounds record beside its local bounds and the matrix that takes it
// into world space (the transform's matrix times the record's own), after the record recomputed
// itself and cleared its stale flags; false without a renderer.
using RendererWorldBoxHook = bool (*)(Entity* entity, AABB* box, Matrix44* boxToWorld);
void SetRendererBoundsHooks(RendererLocalBoundsHook local, RendererWorldBoxHook world);

bool GetRendererLocalBounds(Entity* entity, AABB* out);
AABB GetRendererLocalBounds(Entity* entity);
bool GetRendererWorldAABB(Entity* entity, AABB* out);
