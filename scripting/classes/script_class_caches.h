// The core managed classes and methods that the bridge uses everywhere (CoreScriptClasses, kept by
// the script manager), and the registry through which each engine module keeps its own cache of
// managed classes: a build function run after the assemblies are loaded and a free function run
// before they are unloaded. Between the two, class and method pointers held in caches are valid.
#pragma once

#include <new>

#include "foundation/containers/callback_list.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "objects/interfaces/script_runtime_interface.h"
#include "platform/script_runtime/script_runtime_entries.h"
#include "scripting/script_runtime_api.h"

// The classes looked up by name in the core library, in lookup order: (field, namespace index,
// class name). Namespace 0 is "System", 1 "System.Collections".
#define CORE_SCRIPT_CLASS_LOOKUPS(CORE_CLASS)               \
  CORE_CLASS(enumeratorClass, 1, "IEnumerator")             \
  CORE_CLASS(objectClass, 0, "Object")                      \
  CORE_CLASS(stringClass, 0, "String")                      \
  CORE_CLASS(arrayClass, 0, "Array")                        \
  CORE_CLASS(typeClass, 0, "Type")                          \
  CORE_CLASS(exceptionClass, 0, "Exception")                \
  CORE_CLASS(valueTypeClass, 0, "ValueType")                \
  CORE_CLASS(int32Class, 0, "Int32")                        \
  CORE_CLASS(int64Class, 0, "Int64")                        \
  CORE_CLASS(booleanClass, 0, "Boolean")                    \
  CORE_CLASS(nonSerializedClass, 0, "NonSerializedAttribute") \
  CORE_CLASS(byteClass, 0, "Byte")                          \
  CORE_CLASS(sbyteClass, 0, "SByte")                        \
  CORE_CLASS(int16Class, 0, "Int16")                        \
  CORE_CLASS(uint16Class, 0, "UInt16")                      \
  CORE_CLASS(uint32Class, 0, "UInt32")                      \
  CORE_CLASS(uint64Class, 0, "UInt64")                      \
  CORE_CLASS(charClass, 0, "Char")                          \
  CORE_CLASS(intPtrClass, 0, "IntPtr")                      \
  CORE_CLASS(attributeClass, 0, "Attribute")                \
  CORE_CLASS(singleClass, 0, "Single")

struct CoreScriptClasses {
  ManagedImage* engineImage;  // the image of the script root class
  ManagedClass* builtinClass;
#define CORE_SCRIPT_CLASS_FIELD(field, space, name) ManagedClass* field;
  CORE_SCRIPT_CLASS_LOOKUPS(CORE_SCRIPT_CLASS_FIELD)
#undef CORE_SCRIPT_CLASS_FIELD
  ManagedClass* singleArrayClass;
  ManagedClass* doubleClass;
  ManagedMethodRef enumeratorStepMethod;     // MoveNext
  ManagedMethodRef enumeratorCurrentMethod;  // the Current accessor
  ManagedMethodRef coreMethod3;              // Reset
};

using ScriptClassCacheFunction = void (*)();
struct ScriptClassCacheRegistry {
  CallbackList buildList;
  CallbackList freeList;
};
ScriptClassCacheRegistry& GetScriptClassCacheRegistry();

// Appends to both lists (a full list reports and takes no entry).
void RegisterScriptClassCache(ScriptClassCacheFunction build, ScriptClassCacheFunction free);
// Every build function in registration order, then the record (a missing class or method is
// reported and leaves its field empty).
void BuildCommonScriptClasses(CoreScriptClasses& classes);
// Every free function in registration order, then the record zeroed; the lists keep their entries.
void FreeScriptClassCaches(CoreScriptClasses& classes);

// A module's cache of managed classes behind one pointer: the first Get builds the record (label
// 76, alignment 16) and registers Build and Free once with RegisterScriptClassCache, so that every
// later load of the assemblies builds a new record and every unload frees it (the pointer null
// until the next build). Fill looks the classes up into the zeroed record. While no managed runtime
// is loaded there are no classes and no record: Get registers and answers null, as it does when the
// record could not be allocated (reported). Main thread only.
constexpr MemoryTag kMemoryTagModuleScriptClassCache = 76;

template <class Cache, void (*Fill)(Cache&)>
class ModuleScriptClassCache {
 public:
  static Cache* Get() {
    if (pointer_ != nullptr) return pointer_;
    Build();
    Register();
    return pointer_;
  }
  // Registers Build and Free without building: for a module's start-up, which runs before the
  // assemblies load, so that the first load builds the record and no lookup runs too early.
  static void Register() {
    if (registered_) return;
    registered_ = true;
    RegisterScriptClassCache(&Build, &Free);
  }
  // The record as it is (null when not built).
  static Cache* Current() { return pointer_; }
  static void Build() {
    Free();
    if (!IsScriptRuntimeLoaded()) return;
    void* block = AllocateTagged(sizeof(Cache), 16, kMemoryTagModuleScriptClassCache, 0, __FILE__, __LINE__);
    if (block == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "No memory for a cache of %zu bytes of managed classes", sizeof(Cache));
      return;
    }
    pointer_ = new (block) Cache{};
    Fill(*pointer_);
  }
  static void Free() {
    if (pointer_ == nullptr) return;
    FreeTagged(pointer_, kMemoryTagModuleScriptClassCache);
    pointer_ = nullptr;
  }

 private:
  static inline Cache* pointer_ = nullptr;
  static inline bool registered_ = false;
};
