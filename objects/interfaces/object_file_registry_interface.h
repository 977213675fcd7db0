// What the object model asks of the object-file registry: loading objects of serialised files by id,
// forgetting an id, deferred resolution while reading, converting ids to file references, and the
// file-level loads that start-up runs for the global managers. The
// object-file layer installs its registry at start-up; until then the default answers that no id
// belongs to a file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "objects/core/object_ids.h"

class Object;

class ObjectFileRegistryInterface {
 public:
  virtual ~ObjectFileRegistryInterface() = default;

  // The live object of a positive id, loaded from its file when needed; null when it cannot be.
  virtual Object* LoadObjectById(GlobalObjectId id);
  // Drops the id's file mapping (with markUnloaded, also marks the object unloaded in its file).
  virtual void ForgetObject(GlobalObjectId id, bool markUnloaded);
  // The registered object, else the one being loaded, else one created for loading; null otherwise.
  // The default answers with the registered object only.
  virtual Object* ResolveDeferred(GlobalObjectId id);
  // True when the id maps to an object of a concrete class in a file.
  virtual bool CanLoadObject(GlobalObjectId id);
  // The object of the id among those created for a load and not yet integrated; loads nothing.
  virtual Object* FindObjectBeingLoaded(GlobalObjectId id);
  // Conversions between ids and the (file index, local id) pairs of the file being read or written.
  virtual GlobalObjectId FileReferenceToId(const ObjectFileReference& reference);
  virtual ObjectFileReference IdToFileReference(GlobalObjectId id);
  // The id of the object with localId in the file at path (opened or found by path); 0 when none.
  virtual GlobalObjectId GetIdOfFileObject(const char* path, int64_t localId);
  // Loads every listed object (ids of 0 are skipped).
  virtual void LoadObjectsById(const GlobalObjectId* ids, size_t count);
  // Loads every object of the file at path; non-zero means failure.
  virtual int32_t LoadFileByPath(const char* path);
};

// The installed registry, or the default one when none is installed. Installing null restores the
// default. The registry is installed at start-up, before other threads use the object table.
void SetObjectFileRegistryInterface(ObjectFileRegistryInterface* registry);
ObjectFileRegistryInterface& GetObjectFileRegistryInterface();
