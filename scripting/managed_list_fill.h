// Filling a managed generic list in place from native code: its items array is replaced only when
// it is shorter than needed, then its size is set and its version moves on, so the script's
// enumerators over the old contents notice the change. The list class's fields are found by name
// once per class and forgotten with the managed classes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "objects/interfaces/script_runtime_interface.h"

struct ManagedClass;

// The list's items array with room for count elements of elementClass (a new array, stored in the
// list, when the old one is shorter); null, reported, when the object is no list or the array cannot
// be made. The list is unchanged then.
ManagedObject* PrepareManagedListItems(ManagedObject* list, ManagedClass* elementClass, size_t elementSize,
                                       size_t count);
// Size = count and version + 1, after the items were written.
void FinishManagedListFill(ManagedObject* list, size_t count);

// What a binding that reads a list takes of it: its items array and its size (the size capped at
// the array's length). False, nothing written, when the object is no list.
bool ReadManagedListItems(ManagedObject* list, ManagedObject** items, size_t* count);
