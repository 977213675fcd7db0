/*
 * Finds a managed class and its static method once per load of the assemblies and calls that
 * method on request. Two callbacks registered with the class caches open and close the period in
 * which a lookup is allowed, so registration has to come before the caches are built.
 */
#include "ui/tree/ui_script_classes.h"

#include "objects/interfaces/managed_method_call.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/classes/script_class_caches.h"

namespace {

UiScriptClasses gClasses{};
bool gLookedUp = false;
// Set between the class caches' build and free: only then may the engine assembly be searched.
bool gAssembliesLoaded = false;

void MarkAssembliesLoaded() { gAssembliesLoaded = true; }
void ForgetClasses() {
  gAssembliesLoaded = false;
  ReleaseUiScriptClasses();
}

}  // namespace

const UiScriptClasses* GetUiBindingClassCache() {
  if (!gAssembliesLoaded) return nullptr;
  if (!gLookedUp) {
    // Set before the search, so a failed lookup is not repeated on each call until the classes are
    // released.
    gLookedUp = true;
    gClasses.frameEvents =
        FindManagedClassOrReport(kEngineAssemblyName, kEngineManagedNamespace, kUiFrameEventsClassName);
    gClasses.raiseBeforeBatches =
        gClasses.frameEvents != nullptr ? FindMethodByName(gClasses.frameEvents, kUiRaiseBeforeBatchesName).method
                                        : nullptr;
  }
  // A class found without its method also gives null, so callers need not test the method.
  return gClasses.raiseBeforeBatches != nullptr ? &gClasses : nullptr;
}

void RegisterUiScriptClasses() {
  static bool registered = false;
  if (registered) return;
  RegisterScriptClassCache(&MarkAssembliesLoaded, &ForgetClasses);
  registered = true;
}

void ReleaseUiScriptClasses() {
  gClasses = {};
  gLookedUp = false;
}

void CallUiManagedPreRender() {
  const UiScriptClasses* classes = GetUiBindingClassCache();
  if (classes == nullptr) return;
  ManagedMethodCall call;
  call.Construct(classes->raiseBeforeBatches, false);
  call.logExceptions = 1;
  // The exception is received here and not passed on.
  ManagedObject* exception = nullptr;
  call.Invoke(&exception);
}
