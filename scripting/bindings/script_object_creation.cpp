/*
 * Makes standalone script objects from a type object, from a class name, or for a managed object
 * that exists already. Each route first finds the managed class and then ends in
 * CreateStandaloneScriptObject; only the last route passes its own object along as well. A type
 * that gives no class yields null silently, while a class name that cannot be used is logged
 * before null is returned.
 */
#include "scripting/bindings/script_object_creation.h"

#include "foundation/reporting/report.h"
#include "scripting/assets/script_asset.h"
#include "scripting/classes/script_class_record.h"
#include "scripting/components/script_component.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/script_runtime_api.h"
#include "scripting/wrappers/script_object_wrappers.h"

ManagedObject* CreateScriptObjectOfType(ManagedObject* type) {
  ManagedClass* scriptClass = type != nullptr ? GetClassOfTypeObject(type) : nullptr;
  return scriptClass != nullptr ? CreateStandaloneScriptObject(scriptClass, true) : nullptr;
}

ManagedObject* CreateScriptObjectByName(const CoreString& className) {
  ScriptAsset* asset = FindScriptAssetByClassName(className.CStr());
  if (asset == nullptr) {
    ENGINE_ERROR("No script class named %s was found", className.CStr());
    return nullptr;
  }
  ManagedClass* scriptClass = asset->GetManagedClass();
  // Finding the asset is not enough: one of another kind, or one without a managed class, is
  // refused here with its own message.
  if (asset->GetKind() != kScriptClassStandalone || scriptClass == nullptr) {
    ENGINE_ERROR("The class %s is not a standalone script class, so no instance of it can be made", className.CStr());
    return nullptr;
  }
  return CreateStandaloneScriptObject(scriptClass, true);
}

void CreateNativeForScriptObject(ManagedObject* object) {
  // This test comes before the warning, so an object that has its native object already causes no
  // report.
  if (object == nullptr || GetNativeObjectOfWrapper(object) != nullptr) return;
  ManagedClass* scriptClass = gScriptRuntimeApi.RuntimeObjectGetClass(object);
  if (scriptClass == nullptr) return;
  const char* nameSpace = gScriptRuntimeApi.RuntimeClassGetNamespace(scriptClass);
  const char* name = gScriptRuntimeApi.RuntimeClassGetName(scriptClass);
  // A class Door in namespace Game is printed as Game.Door; with a null or empty namespace the dot
  // is dropped too, leaving Door.
  const bool qualified = nameSpace != nullptr && nameSpace[0] != '\0';
  ReportFormatted(kReportWarning, __FILE__, __LINE__, 0,
                  "%s%s%s objects are made through ScriptObject.CreateInstanceOfType, not with new",
                  qualified ? nameSpace : "", qualified ? "." : "", name != nullptr ? name : "");
  CreateStandaloneScriptObject(scriptClass, true, object);
}
