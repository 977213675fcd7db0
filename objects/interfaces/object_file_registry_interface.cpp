#include "objects/interfaces/object_file_registry_interface.h"

#include <atomic>

#include "objects/core/object_table.h"

namespace {
ObjectFileRegistryInterface gNoFileRegistry;
std::atomic<ObjectFileRegistryInterface*> gInstalledFileRegistry{nullptr};
}  // namespace

Object* ObjectFileRegistryInterface::LoadObjectById(GlobalObjectId) { return nullptr; }
void ObjectFileRegistryInterface::ForgetObject(GlobalObjectId, bool) {}
Object* ObjectFileRegistryInterface::ResolveDeferred(GlobalObjectId id) { return ResolveObjectIdLocked(id, 1); }
bool ObjectFileRegistryInterface::CanLoadObject(GlobalObjectId) { return false; }
Object* ObjectFileRegistryInterface::FindObjectBeingLoaded(GlobalObjectId) { return nullptr; }
GlobalObjectId ObjectFileRegistryInterface::FileReferenceToId(const ObjectFileReference&) { return 0; }
ObjectFileReference ObjectFileRegistryInterface::IdToFileReference(GlobalObjectId) { return {0, 0}; }
GlobalObjectId ObjectFileRegistryInterface::GetIdOfFileObject(const char*, int64_t) { return 0; }
void ObjectFileRegistryInterface::LoadObjectsById(const GlobalObjectId*, size_t) {}
// Without a registry no file can be loaded.
int32_t ObjectFileRegistryInterface::LoadFileByPath(const char*) { return 1; }

void SetObjectFileRegistryInterface(ObjectFileRegistryInterface* registry) {
  gInstalledFileRegistry.store(registry, std::memory_order_release);
}

ObjectFileRegistryInterface& GetObjectFileRegistryInterface() {
  ObjectFileRegistryInterface* registry = gInstalledFileRegistry.load(std::memory_order_acquire);
  return registry != nullptr ? *registry : gNoFileRegistry;
}
