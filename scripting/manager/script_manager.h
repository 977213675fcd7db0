// The script manager (class 116, global slot 5): the global manager of the script bridge, loaded
// from the global-managers file. It owns the list of the game's assembly files (entries 0 and 1 are
// the engine's own) and their loaded images, loads them into the runtime and keeps the type tables
// of its base part. The game's assemblies live in a child domain of the runtime, because the root
// domain can never unload an assembly: a full load unloads that domain, makes a new one and loads
// the engine assembly into it before the others.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"
#include "objects/core/bit_array.h"
#include "scripting/manager/script_manager_base.h"

constexpr ClassId kClassIdScriptManager = 116;
constexpr int16_t kScriptManagerTransferVersion = 2;

// The engine's two assemblies: the first one's name is also what version-1 data is upgraded to.
constexpr int32_t kEngineAssemblyCount = 2;
// The engine assembly's initialisation method, run once after an engine assembly was loaded.
constexpr const char* kEngineInitializationClassName = "EngineHooks";
constexpr const char* kEngineInitializationMethodName = "Initialize";
// Stored field names.
constexpr const char* kScriptManagerScriptsField = "scripts";
constexpr const char* kScriptManagerAssemblyNamesField = "assemblyNames";
// Version-1 data kept a set of further assembly names under this field.
constexpr const char* kScriptManagerOldAssemblySetField = "assemblySet";

// The result of UnloadAndLoadCore and LoadAssemblies when the first engine assembly failed.
constexpr int32_t kScriptLoadCoreFailed = 2;

// When a load started, for its log line.
struct ScriptLoadTiming {
  uint64_t startTicks = 0;
};

class ScriptManager final : public ScriptManagerBase {
 public:
  static constexpr int16_t kTransferVersion = kScriptManagerTransferVersion;

  // Installs the runtime's native-library callbacks (when the runtime runs) and keeps the plug-in
  // folder; empty lists.
  ScriptManager(MemoryTag memoryTag, int32_t creationMode);
  ~ScriptManager() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // Unregistering: the report path's managed stack traces end and the global slots forget it.
  void CleanupBeforeDestroy() override;
  // Any request loads the assemblies (LoadAssemblies); the argument is not used.
  void HandleRequest(int32_t request) override;

  // Loads the assemblies whose bits are set (bits past the name list are ignored); frees the set.
  // The answer is true when at least one assembly failed: callers read it through
  // LoadAssemblySetFailed, whose name says so.
  bool LoadAssemblySet(BitArray* bits, uint32_t bitCount);
  // Drops every managed object the engine holds, unloads the script domain, makes a new one and
  // loads the first engine assembly into it: 0, or kScriptLoadCoreFailed.
  int32_t UnloadAndLoadCore(ScriptLoadTiming& timing);
  // Loads the set, rebuilds the tables, runs the event list of a load: true when an assembly failed.
  bool LoadRemaining(BitArray* bits, ScriptLoadTiming& timing);
  // UnloadAndLoadCore, then the assemblies not loaded yet: kScriptLoadCoreFailed, 1 when a later
  // assembly failed, else 0.
  int32_t LoadAssemblies();

  // The class from the core library, a listed assembly (null when that one is not loaded) or an
  // assembly loaded by name; null without a report for anything missing. Names compare byte for
  // byte; nested names are split by FindManagedClass before they come here.
  ManagedClass* FindClassInAssembly(const CoreString& className, const CoreString& nameSpace,
                                    const CoreString& assemblyName) const;
  // The index of the image in images, or -1.
  int32_t IndexOfImage(ManagedImage* image) const;
  // One bit per assembly name: bit 0 when there is a name, bit i (i >= 2) when the managed-code
  // folder holds a file of name i. out is resized (its tag is the caller's, normally
  // kMemoryTagAssemblyBitSet); false when it could not be.
  bool CollectRemainingAssemblies(BitArray& out) const;

  // The loaded images and the assembly file names, index-aligned; null images are not loaded.
  DynamicArray<ManagedImage*> images;
  DynamicArray<CoreString> assemblyNames;
  uint8_t loading = 0;

  static TypeInfo typeInfo;
};

// LoadAssemblySet read the right way round.
inline bool LoadAssemblySetFailed(ScriptManager& manager, BitArray* bits, uint32_t bitCount) {
  return manager.LoadAssemblySet(bits, bitCount);
}

// A bit set of bitCount bits (tag kMemoryTagAssemblyBitSet) whose bits 0 to 31 come from word;
// null when it cannot be made. LoadAssemblySet frees it.
BitArray* NewAssemblyBitSet(uint32_t bitCount, uint32_t word);
void FreeAssemblyBitSet(BitArray* bits);

// Supplies the class to the object model (class 116 under GlobalManager); call before the core
// classes register.
bool DefineScriptManagerClass();
