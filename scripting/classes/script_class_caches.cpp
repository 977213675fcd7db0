/*
 * Runs the class caches of the engine modules through one build list and one free list, and fills
 * or zeroes the core class record alongside them. Modules register a pair of functions once, and
 * BuildCommonScriptClasses and FreeScriptClassCaches then run the matching list at each call, so
 * the registrations outlive the pointers they build.
 */
#include "scripting/classes/script_class_caches.h"

#include "scripting/classes/common_managed_types.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/script_runtime_api.h"

namespace {
constexpr const char* kCoreNamespaces[2] = {"System", "System.Collections"};
constexpr const char* kEnumeratorClassName = "IEnumerator";
}  // namespace

ScriptClassCacheRegistry& GetScriptClassCacheRegistry() {
  // Constructed at the first call, so a module may register during its own start-up, whatever the
  // initialisation order.
  static ScriptClassCacheRegistry registry;
  return registry;
}

void RegisterScriptClassCache(ScriptClassCacheFunction build, ScriptClassCacheFunction free) {
  ScriptClassCacheRegistry& registry = GetScriptClassCacheRegistry();
  registry.buildList.Add(ToCallbackFunction(build), nullptr, nullptr);
  registry.freeList.Add(ToCallbackFunction(free), nullptr, nullptr);
}

void BuildCommonScriptClasses(CoreScriptClasses& classes) {
  GetScriptClassCacheRegistry().buildList.InvokeAllWith<void>();
  ManagedClass* root = GetCommonManagedTypes().componentScriptBaseClass;
  // CheckMessageMethod searches this image for message argument classes; without the root class it
  // stays null and that search is skipped.
  classes.engineImage = root != nullptr ? gScriptRuntimeApi.RuntimeClassGetImage(root) : nullptr;
// The space number indexes kCoreNamespaces, so enumeratorClass with 1 is looked up as
// System.Collections.IEnumerator.
#define CORE_SCRIPT_CLASS_FIND(field, space, name) \
  classes.field = FindManagedClassOrReport(kCoreLibraryName, kCoreNamespaces[space], name);
  CORE_SCRIPT_CLASS_LOOKUPS(CORE_SCRIPT_CLASS_FIND)
#undef CORE_SCRIPT_CLASS_FIND
  classes.doubleClass = FindManagedClassOrReport(kCoreLibraryName, kCoreNamespaces[0], "Double");
  classes.enumeratorStepMethod = FindManagedMethod(kCoreLibraryName, kCoreNamespaces[1], kEnumeratorClassName, "MoveNext");
  classes.enumeratorCurrentMethod =
      FindManagedMethod(kCoreLibraryName, kCoreNamespaces[1], kEnumeratorClassName, "get_Current");
  classes.coreMethod3 = FindManagedMethod(kCoreLibraryName, kCoreNamespaces[1], kEnumeratorClassName, "Reset");
  classes.builtinClass = gScriptRuntimeApi.RuntimeGetBuiltinClass130();
  classes.singleArrayClass =
      classes.singleClass != nullptr ? gScriptRuntimeApi.RuntimeEntry088(classes.singleClass, 1) : nullptr;
}

void FreeScriptClassCaches(CoreScriptClasses& classes) {
  // The modules' free functions run while the core record is still filled.
  GetScriptClassCacheRegistry().freeList.InvokeAllWith<void>();
  classes = CoreScriptClasses{};
}
