// Guarded destruction: the one entry through which engine code and the script bindings destroy an
// object while the game runs. It decides by the object's class whether it may be destroyed now and
// refuses with an error report when not. A component is detached from its Entity and destroyed at
// once; an Entity is destroyed with its components and every Entity below its transform, its objects
// leaving the object table before the call returns and their destructors running later on the
// object-deletion thread; any other object is destroyed at once.
#pragma once

#include <cstdint>

class Object;
class Entity;

// Class ids this entry tests besides Entity and Component.
constexpr int32_t kClassIdNeverDestroyedHere = 142;

// skipRemovalCheck skips the test of whether other components still need a component.
void DestroyObject(Object* object, bool skipRemovalCheck);
// False, with an error report, when the object is destroy-protected.
bool CheckObjectDestroyable(Object* object);
// The hierarchy road of DestroyObject (called by it only; the checks of DestroyObject have passed).
void DestroyEntityHierarchy(Entity* entity);
