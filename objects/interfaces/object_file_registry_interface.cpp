#include "objects/interfaces/object_file_registry_interface.h"

#include <atomic>

#include "objects/core/object_table.h"
#include "objects/core/load_activation_queue.h"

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

void ObjectFileRegistryInterface::LockRegistry() {}
void ObjectFileRegistryInterface::UnlockRegistry() {}
void ObjectFileRegistryInterface::LoadObjectsById(const GlobalObjectId*, size_t, LoadProgress&) {}
bool ObjectFileRegistryInterface::ListFileObjects(const char*, DynamicArray<int64_t>& localIds,
                                                  DynamicArray<TypeInfo*>& classes) {
  // Emptied even on failure, so a caller reusing its arrays cannot take an earlier file's entries
  // for this one's.
  localIds.Clear();
  classes.Clear();
  return false;
}
void ObjectFileRegistryInterface::LoadFileObjects(const char*, const int64_t*, int64_t, DynamicArray<Object*>*,
                                                  LoadProgress&) {}
CoreString ObjectFileRegistryInterface::CheckFileLoadable(const char* fileName) {
  CoreString message("The object file '");
  message.Append(fileName != nullptr ? fileName : "");
  message.Append("' is not known: no object-file registry is installed");
  return message;
}
void ObjectFileRegistryInterface::FlushAwaitingIntegration(ChunkedItemQueue&) {}
// Nothing is locked here; the caller may go straight on to IntegrateLoadedObject, which returns
// null and has no lock to release.
bool ObjectFileRegistryInterface::TryLockIntegration() { return true; }
Object* ObjectFileRegistryInterface::IntegrateLoadedObject(GlobalObjectId) { return nullptr; }
void ObjectFileRegistryInterface::QueueLoadedObjectsForActivation(Object* const* objects, size_t count,
                                                                  LoadActivationQueue& queue) {
  for (size_t i = 0; i < count; ++i) {
    // Null entries are skipped, so a list with failed loads can be passed as it is.
    if (objects[i] != nullptr) queue.Add(objects[i]);
  }
}
bool ObjectFileRegistryInterface::IsFileKeptOpen(const char*) { return false; }
void ObjectFileRegistryInterface::CloseFile(const char*, int32_t) {}
void ObjectFileRegistryInterface::CloseUnreferencedFiles() {}

void LoadProgress::CountLoadedObject(Object* object) {
  // Progress moves first, so a callback already sees this object counted.
  Advance(1.0f);
  CallCallbacks(object);
}

void LoadProgress::Advance(float step) {
  // Clamped so progress cannot pass endValue: with total 4, endValue 0.8 and loaded 1, a step of 1
  // gives loaded 2 and progress 0.4; a further step of 5 stops at 4 and 0.8.
  loaded = loaded + step < total ? loaded + step : total;
  // With nothing to load the load counts as complete.
  if (progress != nullptr) progress->store(total > 0.0f ? endValue * loaded / total : endValue);
}

void LoadProgress::CallCallbacks(Object* object) {
  for (const Callback& callback : callbacks) callback.function(object, callback.userData);
}

void SetObjectFileRegistryInterface(ObjectFileRegistryInterface* registry) {
  // The release store pairs with the getter's acquire load, so a thread that sees the pointer also
  // sees the registry's prior construction. The previous registry is not destroyed here.
  gInstalledFileRegistry.store(registry, std::memory_order_release);
}

ObjectFileRegistryInterface& GetObjectFileRegistryInterface() {
  // Loaded once, so the null test and the dereference use the same pointer even if another is
  // installed meanwhile.
  ObjectFileRegistryInterface* registry = gInstalledFileRegistry.load(std::memory_order_acquire);
  return registry != nullptr ? *registry : gNoFileRegistry;
}
