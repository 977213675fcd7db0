#include "objects/core/object_system_lifecycle.h"

#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/core/object.h"
#include "objects/core/object_table.h"
#include "objects/core/type_registry.h"
#include "objects/entities/component_messages.h"
#include "objects/interfaces/global_slots.h"

bool StartObjectSystem(FurtherClassRegistration registerFurtherClasses) {
  InitializeObjectSystem();
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr) {
    ENGINE_ERROR("The object system cannot start: no memory for the type registry");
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
  ResetGlobalSlotTable();
  GetMessageRegistry().Clear();
  if (TypeRegistry* registry = GetTypeRegistry()) registry->CallCleanupClassCallbacks();
  ShutdownObjectSystem();
}
