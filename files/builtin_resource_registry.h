// The table of the engine's built-in resources (default shaders, materials, meshes, textures): fixed
// names mapped to the objects that provide them, loaded with the other global managers into global
// slot 4. A name that finds nothing is tried once more under its current name from a fixed table of
// renames, since resource names changed over time.
#pragma once

#include <cstdint>

#include "objects/core/manager_object.h"
#include "serialization/transfers/container_transfers.h"

constexpr ClassId kClassIdBuiltinResourceRegistry = 94;
constexpr int32_t kBuiltinResourceRegistrySlot = 4;
constexpr int32_t kBuiltinResourceRenameCount = 78;
// An object with all of these flag bits is taken only when nothing later of its name replaces it.
constexpr uint32_t kBuiltinResourceKeepFirstMask = 0x7A000;
extern const char* const kBuiltinResourcesFieldName;

class BuiltinResourceRegistry : public GlobalManager {
 public:
  BuiltinResourceRegistry(MemoryTag memoryTag, int32_t creationMode);
  ~BuiltinResourceRegistry() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // Adds an entry after those of the same name (names are ordered by bytes; equal names keep the
  // order they were added in). False when the table cannot grow.
  bool Add(const char* name, GlobalObjectId object);
  // The object of the name, else of its current name; null when neither resolves.
  Object* FindByName(const char* name) const;
  const StringReferenceMap& GetEntries() const { return resources_; }

  static TypeInfo typeInfo;

 private:
  Object* LookUp(const char* name) const;

  StringReferenceMap resources_;
};

// The registry of global slot 4, or null.
BuiltinResourceRegistry* GetBuiltinResourceRegistry();
// The current name of the first rename whose old name is name, or null.
const char* FindRenamedResourceName(const char* name);
// Supplies the class to the object model; call before the core classes register.
bool DefineBuiltinResourceRegistryClass();
