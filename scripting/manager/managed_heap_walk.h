// The script manager's walk of the managed heap for the unreferenced-object sweep: the managed
// instances of the script components the sweep marks are handed to the runtime's reference
// collector, which follows their fields and reports every managed object of the engine-object base
// class it reaches; the engine objects behind those wrappers are marked. Script components the sweep
// destroys get their destruction callbacks first. Main thread.
#pragma once

#include <cstdint>

#include "platform/script_runtime/script_runtime_entries.h"

class ObjectReferenceCollector;

// Marks the engine object of each managed wrapper of the array (null and unbound wrappers skipped).
void MarkManagedReferences(ManagedObject** objects, int32_t count, ObjectReferenceCollector& collector);

// Installs the walk into the sweep, and removes it.
void InstallManagedHeapWalk();
void UninstallManagedHeapWalk();
