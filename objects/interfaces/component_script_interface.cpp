/*
 * Supplies the script bridge's default answers and holds the pointer to the installed bridge.
 * Callers go through GetComponentScriptInterface, which falls back to the default object, so they
 * need no null check.
 */
#include "objects/interfaces/component_script_interface.h"

ManagedClass* ComponentScriptInterface::GetComponentScriptClass(const Component*) { return nullptr; }
bool ComponentScriptInterface::IsScriptComponentInTeardown(const Component*) { return false; }
Object* ComponentScriptInterface::FindScriptAssetOfClass(ManagedClass*) { return nullptr; }
Object* ComponentScriptInterface::FindScriptAssetByClassName(const char*) { return nullptr; }
ManagedClass* ComponentScriptInterface::GetScriptAssetClass(Object*) { return nullptr; }
// The default status is the usable one, so it raises no objection to an asset.
int32_t ComponentScriptInterface::GetScriptAssetStatus(Object*) { return kScriptAssetUsable; }
bool ComponentScriptInterface::GetScriptAssetFlag(Object*) { return false; }
ManagedClass* ComponentScriptInterface::GetSingleInstanceBase(ManagedClass*) { return nullptr; }
void ComponentScriptInterface::CollectRequiredTypes(ManagedClass*, DynamicArray<ManagedClass*>&) {}
// Without knowledge of base classes only identity can be confirmed; two nulls give false.
bool ComponentScriptInterface::IsSameOrSubclass(ManagedClass* managedClass, ManagedClass* base) {
  return managedClass != nullptr && managedClass == base;
}
ManagedClass* ComponentScriptInterface::GetManagedClassOfEngineClass(uint32_t) { return nullptr; }
bool ComponentScriptInterface::IsEngineType(ManagedClass*) { return false; }
// An empty text instead of null, so that callers can print it.
const char* ComponentScriptInterface::GetManagedClassName(ManagedClass*) { return ""; }
bool ComponentScriptInterface::AssignScript(Component*, Object*, ManagedClass*) { return false; }
void ComponentScriptInterface::CopyScriptToClone(Object*, Object*) {}
void ComponentScriptInterface::JoinNewCameraImageEffects(Component*) {}

namespace {
ComponentScriptInterface gDefaultBridge;
ComponentScriptInterface* gBridge = nullptr;
}  // namespace

// Only the pointer is kept, so the bridge must stay alive until another one or null is installed.
void SetComponentScriptInterface(ComponentScriptInterface* bridge) { gBridge = bridge; }
ComponentScriptInterface& GetComponentScriptInterface() { return gBridge != nullptr ? *gBridge : gDefaultBridge; }
