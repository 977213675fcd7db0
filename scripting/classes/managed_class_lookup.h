// Finding managed classes and methods by text: an assembly name, a namespace, a class name (nested
// classes written with '/') and a method name, with or without an error report when nothing is
// found, and the method searches along a class's bases.
#pragma once

#include <cstdint>

#include "objects/interfaces/script_runtime_interface.h"
#include "platform/script_runtime/script_runtime_entries.h"

// The class or null (no report). The namespace applies to the outermost class; each further
// '/'-separated segment names a nested class of the one before.
ManagedClass* FindManagedClass(const char* assemblyName, const char* nameSpace, const char* className);
// The same; a missing class is reported once, naming assembly, namespace and class.
ManagedClass* FindManagedClassOrReport(const char* assemblyName, const char* nameSpace, const char* className);

// The named method with any parameter count in the class or its bases; empty when the class or the
// method is missing. FindManagedMethod reports an empty result.
ManagedMethodRef FindManagedMethodQuiet(const char* assemblyName, const char* nameSpace, const char* className,
                                        const char* methodName);
ManagedMethodRef FindManagedMethod(const char* assemblyName, const char* nameSpace, const char* className,
                                   const char* methodName);

// Empty for a null class; else the method with any parameter count in the class or its bases.
ManagedMethodRef FindMethodByName(ManagedClass* klass, const char* methodName);
// The class without nested names, then FindMethodByName.
// Entry point for callers outside the engine: nothing in game calls it.
ManagedMethodRef FindMethodByQualifiedName(const char* assemblyName, const char* nameSpace, const char* className,
                                           const char* methodName);
// The search of the method-search flags (managed_class_helpers.h) on the class and, unless
// kMethodSearchThisClassOnly is set, each base in turn.
ManagedMethodRef FindManagedMethodInHierarchy(ManagedClass* klass, const char* methodName, int32_t searchFlags);
// The class alone, then each base in turn, stopping before stopClass (which is not searched).
ManagedMethodRef FindManagedMethodUpToBase(const char* methodName, ManagedClass* klass, ManagedClass* stopClass);
// From the class up its bases, the first class that is neither a delegate nor an array class; the
// stop class when the walk reaches it; null past the root.
ManagedClass* FindFirstUsableClass(ManagedClass* klass, ManagedClass* stopClass);
