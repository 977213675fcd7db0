#include "objects/core/object_system_lifecycle.h"

#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/core/object.h"
#include "objects/core/object_table.h"
#include "objects/core/type_registry.h"
#include "objects/destruction/object_deletion_thread.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/component_requirements.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/global_slots.h"

bool StartObjectSystem(FurtherClassRegistration registerFurtherClasses) {
  InitializeObjectSystem();
  // Before any class is registered: class callbacks may already destroy objects.
  StartObjectDeletionThread();
  CreateComponentRequirementTables();
  SetConflictingComponentClassesFunction(&GetConflictingComponentClasses);
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr) {
    ENGINE_ERROR("The object system cannot start: no memory for the type registry");
    StopObjectDeletionThread();
    SetConflictingComponentClassesFunction(nullptr);
    DestroyComponentRequirementTables();
    ShutdownObjectSystem();
    return false;
  }
  RegisterCoreClasses();
  if (registerFurtherClasses != nullptr) registerFurtherClasses();
  registry->Finalize();
  GetMessageRegistry().Initialize(&GetRuntimeTypeTable(), Object::GetRootTypeInfo());
  InitializeGlobalSlotTypes();
  registry->CallInitializeClassCallbacks();
  GetMessageRegistry().BuildHandledMatrix();
  return true;
}

void StopObjectSystem() {
  // Every batch queued so far is destroyed before the thread ends.
  StopObjectDeletionThread();
  ResetGlobalSlotTable();
  GetMessageRegistry().Clear();
  TypeRegistry* registry = GetTypeRegistry();
  if (registry != nullptr) registry->CallCleanupClassCallbacks();
  SetConflictingComponentClassesFunction(nullptr);
  DestroyComponentRequirementTables();
  // The class records are the classes' statics: a start after this one may leave some out.
  if (registry != nullptr) registry->UnnumberClasses();
  ShutdownObjectSystem();
}
