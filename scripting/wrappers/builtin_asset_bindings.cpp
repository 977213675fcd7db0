/*
 * Answers the asset table's questions about managed types by turning each type object into its
 * class and passing the work to the script runtime or the wrapper functions. One object without
 * state serves every call; it is put in place by the install function and taken out by the
 * uninstall function.
 */
#include "scripting/wrappers/builtin_asset_bindings.h"

#include "app/modules/builtin_asset_rows.h"
#include "objects/interfaces/managed_asset_lookup.h"
#include "objects/interfaces/managed_string_ref.h"
#include "scripting/exceptions/managed_exceptions.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/script_runtime_api.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

class RuntimeAssetLookup final : public ManagedAssetLookup {
 public:
  TypeInfo* FindNativeTypeForManagedType(ManagedObject* typeObject) override {
    ManagedClass* managedClass = typeObject != nullptr ? GetClassOfTypeObject(typeObject) : nullptr;
    return managedClass != nullptr ? FindNativeTypeForScriptClass(managedClass) : nullptr;
  }
  ManagedObject* GetOrCreateScriptObject(Object* object) override { return ::GetOrCreateScriptObject(object); }
  // A null wrapper, or a type object without a class, counts as no match before the runtime is
  // asked anything.
  bool IsInstanceOfManagedType(ManagedObject* wrapper, ManagedObject* typeObject) override {
    ManagedClass* requested = typeObject != nullptr ? GetClassOfTypeObject(typeObject) : nullptr;
    if (wrapper == nullptr || requested == nullptr) return false;
    ManagedClass* actual = gScriptRuntimeApi.RuntimeObjectGetClass(wrapper);
    return actual == requested || IsClassSubclassOf(actual, requested);
  }
  void RaiseArgumentException(const char* message) override { RaiseExceptionClassB("%s", message); }
};

RuntimeAssetLookup gLookup;

}  // namespace

void InstallBuiltinAssetLookup() { SetManagedAssetLookup(&gLookup); }

void UninstallBuiltinAssetLookup() {
  // Comparing addresses first leaves a look-up installed by other code in place.
  if (&GetManagedAssetLookup() == &gLookup) SetManagedAssetLookup(nullptr);
}
