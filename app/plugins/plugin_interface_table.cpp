#include "app/plugins/plugin_interface_table.h"

namespace {

struct InterfaceRegistry {
  Mutex mutex;
  std::map<PluginGuid, void*> interfaces;
};

InterfaceRegistry& GetRegistry() {
  // Never destroyed: plug-ins may still ask for interfaces while static destructors run.
  static InterfaceRegistry* registry = new InterfaceRegistry();
  return *registry;
}

void* TableGetInterface(PluginGuid id) { return GetPluginInterface(id); }
void TableRegisterInterface(PluginGuid id, void* pointer) { RegisterPluginInterface(id, pointer); }

PluginInterfaceTable gTable = {TableGetInterface, TableRegisterInterface};

}  // namespace

PluginInterfaceTable* GetPluginInterfaceTable() { return &gTable; }

void* GetPluginInterface(const PluginGuid& id) {
  InterfaceRegistry& registry = GetRegistry();
  MutexLock lock(registry.mutex);
  auto found = registry.interfaces.find(id);
  return found == registry.interfaces.end() ? nullptr : found->second;
}

void RegisterPluginInterface(const PluginGuid& id, void* pointer) {
  InterfaceRegistry& registry = GetRegistry();
  MutexLock lock(registry.mutex);
  if (pointer == nullptr) {
    registry.interfaces.erase(id);
  } else {
    registry.interfaces[id] = pointer;
  }
}
