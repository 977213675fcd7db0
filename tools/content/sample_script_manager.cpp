/*
 * Builds a script manager object whose assembly list starts with the engine's assembly.
 */
#include "tools/content/sample_script_manager.h"

#include "objects/core/object_table.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/manager/script_manager.h"

void DefineSampleScriptManagerClass() { DefineScriptManagerClass(); }

Object* NewSampleScriptManager() {
  auto* manager = static_cast<ScriptManager*>(
      CreateObjectOfType(&ScriptManager::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  if (manager == nullptr) return nullptr;
  if (manager->assemblyNames.PushBack(CoreString(kEngineAssemblyName)) == nullptr) {
    // The manager is already registered, so it has to be destroyed rather than just dropped.
    DestroyObjectNow(manager);
    return nullptr;
  }
  return manager;
}
