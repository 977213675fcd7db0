// The table of the engine's built-in resources (default shaders, materials, meshes, textures): fixed
// names mapped to the objects that provide them, loaded with the other global managers into global
// slot 4. Stored as object-to-name pairs (one name per object); the name index is derived after
// every read. A name that finds nothing is tried once more under its current name from a fixed table
// of renames, since resource names changed over time.
#pragma once

#include <cstdint>
#include <vector>

#include "objects/core/manager_object.h"
#include "serialization/transfers/container_transfers.h"
#include "serialization/transfers/record_array.h"

class Shader;

constexpr ClassId kClassIdBuiltinResourceRegistry = 94;
constexpr int32_t kBuiltinResourceRegistrySlot = 4;
constexpr int32_t kBuiltinResourceRenameCount = 78;
// An object with all of these flag bits is taken only when nothing later of its name replaces it.
constexpr uint32_t kBuiltinResourceKeepFirstMask = 0x7A000;

// One stored entry: the object and its name.
struct BuiltinResourcePair {
  GlobalObjectId object = 0;
  CoreString name;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};

struct BuiltinResourceEntries {
  // Ordered by object id (signed), one pair per object: the first stored pair of an object wins.
  RecordArray<BuiltinResourcePair> objectNames;
  // The pairs by name; rebuilt after every read, never stored.
  StringReferenceMap objectsByName;

  // Adds a pair unless the object has one; false when the storage cannot grow.
  bool Insert(GlobalObjectId object, const char* name);
  void RebuildNameIndex();

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};

class BuiltinResourceRegistry : public GlobalManager {
 public:
  BuiltinResourceRegistry(MemoryTag memoryTag, int32_t creationMode);
  ~BuiltinResourceRegistry() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // Adds an entry for an object that has none (names are ordered by bytes; equal names keep the
  // order of their objects). False when the table cannot grow.
  bool Add(const char* name, GlobalObjectId object);
  // The object of the name, else of its current name; null when neither resolves.
  Object* FindByName(const char* name) const;
  const StringReferenceMap& GetEntries() const { return entries.objectsByName; }

  static TypeInfo typeInfo;

  // Set: the entries are transferred also by archives with kArchiveOmitEmptyOptional.
  uint8_t forceEntryTransfer = 0;
  BuiltinResourceEntries entries;

 private:
  Object* LookUp(const char* name) const;
};

// The registry of global slot 4, or null.
BuiltinResourceRegistry* GetBuiltinResourceRegistry();
// The current name of the first rename whose old name is name, or null.
const char* FindRenamedResourceName(const char* name);
// The shader a shader refers to by name: with listOnly, only among shaderIds (by name, or by the
// current name of an old one); otherwise the registry's shader of that name, whose id is then added
// to shaderIds once. A shader marked for a rebuild is built before it is returned; null when none.
Shader* LookUpShaderByName(const char* name, std::vector<GlobalObjectId>& shaderIds, bool listOnly);
// Supplies the class to the object model; call before the core classes register.
bool DefineBuiltinResourceRegistryClass();
