// The start-up and shutdown of the whole object system, in one place for the program and the tests:
// the registry with the root class, the core classes (and any further classes), the class tree
// numbered once, the message registry, the global slots' expected classes, the class callbacks and
// the matrix of handled messages. Main thread only.
#pragma once

// Registers classes beyond the core ones; runs after the core classes, before the class tree is
// numbered.
using FurtherClassRegistration = void (*)();

// In order: InitializeObjectSystem, the object-deletion thread and the (empty) component rule tables,
// RegisterCoreClasses, the further classes, TypeRegistry::Finalize,
// MessageRegistry::Initialize, InitializeGlobalSlotTypes, the initialise class callbacks, and
// MessageRegistry::BuildHandledMatrix (so the handlers the callbacks registered are in the matrix).
// False (reported) when the type registry could not be created; nothing else is started then.
bool StartObjectSystem(FurtherClassRegistration registerFurtherClasses = nullptr);
// The reverse: the object-deletion thread drained and stopped, the global slots emptied, the message registry cleared, the cleanup class callbacks,
// the rule tables freed, then ShutdownObjectSystem. Every object must have been destroyed before.
void StopObjectSystem();
