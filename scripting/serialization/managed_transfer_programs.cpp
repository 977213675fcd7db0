/*
 * Builds, caches and runs the command lists that transfer managed objects, one list per class and
 * archive key. BuildTransferProgram walks a class from its base down and lets the field selection
 * and the converters append commands; the converters call back into it for nested classes. The
 * first cached transfer of a class builds a whole cache and hangs it on the class record with an
 * atomic exchange, and a key without a stored program gets a temporary one. Nothing here changes a
 * cache after it is published, so threads share it without a lock.
 */
#include "scripting/serialization/managed_transfer_programs.h"

#include <atomic>
#include <new>

#include "foundation/reporting/report.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/classes/script_class_record.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/script_runtime_api.h"
#include "scripting/serialization/managed_field_converters.h"
#include "scripting/serialization/managed_field_selection.h"

namespace {

DynamicArray<TransferProgramBuilder>& Builders() {
  static DynamicArray<TransferProgramBuilder> builders;
  return builders;
}

// The three engine base classes at which base-class walks stop.
bool IsEngineBaseClass(ManagedClass* klass, const CommonManagedTypes* types) {
  return types != nullptr && klass != nullptr &&
         (klass == types->engineObjectClass || klass == types->componentScriptBaseClass ||
          klass == types->standaloneScriptBaseClass || klass == types->componentClass);
}

// The before or after call of a class that implements the callback interface, resolved on a fresh
// instance (no constructor run).
void AddCallbackHook(ManagedClass* klass, ArchiveKey key, bool before, TransferProgram& program) {
  const ManagedSerializationClasses& classes = GetManagedSerializationClasses();
  ManagedMethod* interfaceMethod = before ? classes.beforeSerializeMethod : classes.afterDeserializeMethod;
  if (classes.callbackInterface == nullptr || interfaceMethod == nullptr) return;
  if (gScriptRuntimeApi.RuntimeClassIsSubclassOf(klass, classes.callbackInterface, 1) == 0) return;
  ManagedObject* probe = gScriptRuntimeApi.RuntimeObjectNew(gScriptRuntimeApi.RuntimeDomainGetCurrent(), klass);
  if (probe == nullptr) return;
  // The interface method is only a declaration; looking it up on an instance gives the class's own
  // or inherited implementation. The probe serves this look-up alone and is then left to the
  // collector.
  ManagedMethod* method = gScriptRuntimeApi.RuntimeObjectGetVirtualMethod(probe, interfaceMethod);
  if (method == nullptr) return;
  AddScriptHookCommand(ArchiveKindOfKey(key), MakeMethodRef(method), before, !before, program.commands);
}

// The key must belong to the kind of archive passed in, because the commands are picked by the key
// alone.
template <class Archive>
void RunProgram(Archive& archive, ManagedObject* instance, ManagedClass* scriptClass, ScriptClassRecord* record,
                ArchiveKey key, bool cached) {
  if (instance == nullptr || scriptClass == nullptr) return;
  uint8_t flag = 0;
  const ScriptFieldCommandList* program = cached ? GetCachedTransferProgram(record, key, &flag) : nullptr;
  // Declared outside the branch because program may point into it until the run below has ended.
  TransferProgram temporary;
  // Reached for uncached entry points, a null record, a failed cache allocation and a key with no
  // stored program.
  if (program == nullptr) {
    BuildTransferProgram(scriptClass, &GetCommonManagedTypes(), 0, key, temporary, false, nullptr);
    program = &temporary.commands;
  }
  RunScriptFieldCommandList(program->commands.data, program->commands.size, &archive, instance, scriptClass);
}

}  // namespace

ArchiveKind ArchiveKindOfKey(ArchiveKey key) {
  switch (key & 0xFF) {
    case kArchiveKeyBinaryRead: return ArchiveKind::kBinaryReader;
    case kArchiveKeyBinaryReadSwapped: return ArchiveKind::kSwappedBinaryReader;
    case kArchiveKeyBinaryWrite: return ArchiveKind::kBinaryWriter;
    case kArchiveKeyNamedRead: return ArchiveKind::kNamedFieldReader;
    case kArchiveKeyDescribe: return ArchiveKind::kLayoutTreeBuilder;
    // The switch looks at the low byte, so the remap key is cut down the same way; bits above that
    // byte would otherwise keep the case from matching.
    case kArchiveKeyRemap & 0xFF: return ArchiveKind::kReferenceRemapper;
    case kArchiveKeyJsonWrite: return ArchiveKind::kJsonWriter;
    default: return ArchiveKind::kJsonReader;
  }
}

const ScriptFieldCommandList* TransferProgramCache::FindProgram(ArchiveKey key) const {
  // The first match wins, and StoreProgram does not look for duplicates, so a second program under
  // the same key would never be found.
  for (int32_t i = 0; i < count; ++i) {
    if (slots[i].key == key) return &slots[i].commands;
  }
  return nullptr;
}

bool TransferProgramCache::StoreProgram(ArchiveKey key, ScriptFieldCommandList& program) {
  if (count >= kTransferProgramCacheSlots) {
    ENGINE_REPORT(kReportError, "A managed class holds at most %d transfer programs; the program of kind %u is refused",
                  kTransferProgramCacheSlots, static_cast<unsigned>(key));
    return false;
  }
  Slot& slot = slots[count++];
  slot.key = key;
  // The slot takes the program's storage.
  slot.commands.commands = program.commands;
  slot.commands.holdsReferences = program.holdsReferences;
  // The slot now owns the storage, so the source is given a fresh empty array, and its tag is set
  // again because the fresh one does not carry it over.
  program.commands = DynamicArray<ScriptFieldCommand>{};
  program.commands.tag = kMemoryTagScriptFieldCommands;
  return true;
}

void BuildTransferProgram(ManagedClass* klass, const CommonManagedTypes* commonTypes, int32_t depth, ArchiveKey key,
                          TransferProgram& program, bool isBaseClass, const ManagedFieldNode* parent) {
  if (klass == nullptr) return;
  // Hooks go around the whole object: before, inherited fields, own fields, after. A base class in
  // the walk adds none, so a callback is not repeated when a base class implements the interface
  // too.
  if (!isBaseClass) AddCallbackHook(klass, key, true, program);
  ManagedClass* parentClass = gScriptRuntimeApi.RuntimeClassGetParent(klass);
  if (parentClass != nullptr && !IsEngineBaseClass(parentClass, commonTypes) &&
      parentClass != gScriptRuntimeApi.RuntimeGetBuiltinClass130()) {
    // Inherited fields come first, and the depth is unchanged, so a long base chain does not use
    // up the nesting limit.
    BuildTransferProgram(parentClass, commonTypes, depth, key, program, true, nullptr);
  }
  DynamicArray<ManagedField*> fields;
  fields.tag = kMemoryTagThreadTemp;
  CollectFields(klass, fields);
  for (ManagedField* field : fields) {
    ManagedFieldNode node = MakeManagedFieldNode(field, key, depth, commonTypes, parent);
    if (SelectManagedField(program.depthWarningGiven, klass, depth, node, commonTypes)) AddFieldCommand(node, program);
  }
  fields.FreeStorage();
  if (!isBaseClass) AddCallbackHook(klass, key, false, program);
}

void BuildAndStoreProgram(ManagedClass* klass, TransferProgramCache& cache, ArchiveKey key, uint8_t* depthFlag) {
  TransferProgram program;
  program.depthWarningGiven = *depthFlag;
  BuildTransferProgram(klass, &GetCommonManagedTypes(), 0, key, program, false, nullptr);
  cache.StoreProgram(key, program.commands);
  *depthFlag |= program.depthWarningGiven;
}

TransferProgramCache* BuildTransferProgramCache(ManagedClass* klass, uint8_t* depthFlag) {
  void* memory = ENGINE_ALLOCATE_ALIGNED(sizeof(TransferProgramCache), 16, kMemoryTagTransferProgramCache);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "The transfer programs of a managed class could not be allocated");
    return nullptr;
  }
  auto* cache = new (memory) TransferProgramCache();
  // These programs go in before the registered builders run, so builders can fill only the slots
  // that are left.
  for (ArchiveKey key : {kArchiveKeyBinaryRead, kArchiveKeyBinaryWrite, kArchiveKeyDescribe, kArchiveKeyRemap,
                         kArchiveKeyNamedRead}) {
    BuildAndStoreProgram(klass, *cache, key, depthFlag);
  }
  DynamicArray<TransferProgramBuilder>& builders = Builders();
  // Builders run only while a cache is made; one registered later has no effect on classes that
  // already have a cache.
  for (size_t i = 0; i < builders.size; ++i) builders.data[i](klass, *cache, depthFlag);
  return cache;
}

void DestroyTransferProgramCache(void* memory) {
  if (memory == nullptr) return;
  auto* cache = static_cast<TransferProgramCache*>(memory);
  cache->~TransferProgramCache();
  ENGINE_FREE(memory, kMemoryTagTransferProgramCache);
}

const ScriptFieldCommandList* GetCachedTransferProgram(ScriptClassRecord* record, ArchiveKey key, uint8_t* depthFlag) {
  if (record == nullptr) return nullptr;
  std::atomic_ref<void*> slot(record->serializationCache);
  void* cache = slot.load(std::memory_order_acquire);
  if (cache == nullptr) {
    TransferProgramCache* built = BuildTransferProgramCache(record->scriptClass, depthFlag);
    if (built == nullptr) return nullptr;
    void* expected = nullptr;
    // Several threads may build the same cache at once, and one exchange wins. Its release half
    // makes the finished lists visible to a thread that loads the pointer; on failure expected
    // receives the winner's cache, which the loser uses after destroying its own.
    if (slot.compare_exchange_strong(expected, built, std::memory_order_acq_rel)) {
      cache = built;
    } else {
      // Another thread installed its cache first.
      DestroyTransferProgramCache(built);
      cache = expected;
    }
  }
  return static_cast<TransferProgramCache*>(cache)->FindProgram(key);
}

void RegisterTransferProgramBuilder(TransferProgramBuilder builder) {
  DynamicArray<TransferProgramBuilder>& builders = Builders();
  for (TransferProgramBuilder existing : builders) {
    // Ignoring a repeat keeps entries unique, which is why removal can stop at the first match.
    if (existing == builder) return;
  }
  if (builders.PushBack(builder) == nullptr) ENGINE_REPORT(kReportMemoryError, "A program builder could not be registered");
}

void UnregisterTransferProgramBuilder(TransferProgramBuilder builder) {
  DynamicArray<TransferProgramBuilder>& builders = Builders();
  for (size_t i = 0; i < builders.size; ++i) {
    if (builders.data[i] != builder) continue;
    // Later entries move down one place, which keeps the order of the rest: A, B, C without A
    // becomes B, C.
    for (size_t j = i + 1; j < builders.size; ++j) builders.data[j - 1] = builders.data[j];
    --builders.size;
    return;
  }
}

#define ENGINE_DEFINE_MANAGED_TRANSFER(name, Archive, key, cached)                                   \
  void TransferManagedObject##name(Archive& archive, ManagedObject* instance, ManagedClass* scriptClass, \
                                   ScriptClassRecord* record) {                                          \
    RunProgram(archive, instance, scriptClass, record, key, cached);                                      \
  }
ENGINE_MANAGED_TRANSFER_ENTRY_POINTS(ENGINE_DEFINE_MANAGED_TRANSFER)
#undef ENGINE_DEFINE_MANAGED_TRANSFER
