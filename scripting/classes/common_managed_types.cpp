#include "scripting/classes/common_managed_types.h"

#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/managed_method_call.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_strings.h"

namespace {
CommonManagedTypes gTypes{};
}  // namespace

const CommonManagedTypes& GetCommonManagedTypes() { return gTypes; }

void LoadCommonManagedTypes() {
  const char* space = kEngineNamespaces[0];
  gTypes.scriptRootClass = FindManagedClass(kEngineAssemblyName, space, kScriptRootClassName);
  ManagedClass* support = FindManagedClass(kEngineAssemblyName, space, kScriptSupportClassName);
  gTypes.exceptionTextMethod = FindMethodByName(support, kExceptionTextMethodName);
  gTypes.folderSettingMethod = FindMethodByName(support, kFolderSettingMethodName);
  gTypes.textProcessingMethod = FindMethodByName(support, kTextProcessingMethodName);
}

void ClearCommonManagedTypes() { gTypes = CommonManagedTypes{}; }

bool ProcessTextInManagedCode(const char* text, CoreString& out) {
  const ManagedMethodRef& method = gTypes.textProcessingMethod;
  if (!HasGlobalSlot(kSlotScriptManager) || method.IsEmpty()) return false;
  ManagedMethodCall call;
  call.Construct(method.method, method.IsInstance());
  call.logExceptions = 0;
  call.AddString(text);
  call.AddInt(1);
  ManagedObject* exception = nullptr;
  ManagedObject* result = call.Invoke(&exception, 0);
  if (exception != nullptr) return false;
  ManagedStringToCoreString(out, result);
  return true;
}
