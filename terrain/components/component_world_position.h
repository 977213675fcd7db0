// The world position of a component's entity, read from the entity's transform.
#pragma once

#include "foundation/math/vector_math.h"

class Component;

// (0, 0, 0) when the component has no entity or the entity no transform.
Float3 GetComponentWorldPosition(const Component& component);
