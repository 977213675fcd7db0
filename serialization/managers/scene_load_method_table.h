// SceneLoadMethodTable (class 300, global slot 19): static methods of the game's managed code that
// run when a scene has loaded, named by assembly, namespace, class and method, in four lists of
// method indices: two just before the loaded objects are activated and two just after. Loaded from
// the global-managers file and only read at run time.
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"
#include "objects/core/load_activation_queue.h"
#include "objects/core/manager_object.h"
#include "serialization/transfers/record_array.h"

constexpr ClassId kClassIdSceneLoadMethodTable = 300;
constexpr int32_t kSceneLoadMethodTableSlot = 19;
constexpr MemoryTag kMemoryTagSceneLoadMethods = 12;

struct ManagedClassEntry {
  int32_t assemblyIndex = 0;
  int32_t namespaceIndex = 0;
  CoreString className;
  int32_t auxiliaryA = 0;  // stored and read, not used
  int32_t auxiliaryB = 0;
  uint8_t auxiliaryFlag = 0;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};

struct ManagedMethodEntry {
  int32_t classIndex = 0;
  CoreString methodName;
  int32_t auxiliary = 0;  // stored and read, not used

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};

class SceneLoadMethodTable : public GlobalManager {
 public:
  SceneLoadMethodTable(MemoryTag memoryTag, int32_t creationMode);
  ~SceneLoadMethodTable() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static constexpr int16_t kTransferVersion = 1;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // The scene loader's handlers (event lists 5 and 6): only loads of mode 2 or 4 run the methods.
  static void RunBeforeActivation(int32_t scene, LoadActivationQueue* queue, int32_t mode);
  static void RunAfterActivation(int32_t scene, LoadActivationQueue* queue, int32_t mode);
  // Calls the methods of the indices in order, on a copy of the list (a method may change the table).
  // Indices outside their lists skip the entry with a warning; a class or method the runtime does
  // not know is skipped silently.
  void RunMethods(const RecordArray<int32_t>& list) const;

  RecordArray<CoreString> assemblyNames{kMemoryTagSceneLoadMethods};
  RecordArray<CoreString> namespaceNames{kMemoryTagSceneLoadMethods};
  RecordArray<ManagedClassEntry> classEntries{kMemoryTagSceneLoadMethods};
  RecordArray<ManagedMethodEntry> methodEntries{kMemoryTagSceneLoadMethods};
  RecordArray<int32_t> beforeListA{kMemoryTagSceneLoadMethods};
  RecordArray<int32_t> afterListA{kMemoryTagSceneLoadMethods};
  RecordArray<int32_t> beforeListB{kMemoryTagSceneLoadMethods};
  RecordArray<int32_t> afterListB{kMemoryTagSceneLoadMethods};

  static TypeInfo typeInfo;
};

// The table of global slot 19, or null.
SceneLoadMethodTable* GetSceneLoadMethodTable();
// Supplies the class (with its event-list subscriptions) to the object model; call before the core
// classes register.
bool DefineSceneLoadMethodTableClass();
