// The script view of a character capsule's hit: a new managed hit object holding the character's
// and the touched collider's wrappers and the contact (point, normal, the move's direction and
// length), built field by field with each reference stored through the collector's barrier. Null
// while no script runtime has loaded the class. Main thread only.
#pragma once

#include <cstdint>

struct ManagedObject;

ManagedObject* MakeCharacterHitScriptObject(intptr_t record);
// Installs the conversion into the script messages (cleared by the physics module's stop).
void InstallCharacterHitScriptView();
