/*
 * Defines the type records of the manager classes and empties a manager's global slots before root
 * cleanup.
 */
#include "objects/core/manager_object.h"

#include "objects/interfaces/global_slots.h"

TypeInfo ManagerObject::typeInfo;
TypeInfo GlobalManager::typeInfo;
TypeInfo PerSceneManager::typeInfo;

void ManagerObject::CleanupBeforeDestroy() {
  ClearGlobalSlotsHolding(this);
  Object::CleanupBeforeDestroy();
}
