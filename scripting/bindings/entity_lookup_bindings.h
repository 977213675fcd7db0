// The class and entity look-ups of scripts.
#pragma once

#include <cstdint>

class Entity;
struct ManagedObject;

// The type object of the managed class registered for the engine class, or null.
ManagedObject* ManagedTypeOfClassId(int32_t classId);
// The first entity, in the order they became active, whose tag is the named tag's value; null when
// none is, and for the name of no tag (reported).
Entity* FindFirstEntityWithTag(ManagedObject* tag);
