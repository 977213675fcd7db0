// Managed-field serialisation: the transfer program of a managed class for one archive kind (a flat
// list of script field commands, built once by walking the class and its bases field by field), the
// per-class cache of programs owned by the class's ScriptClassRecord, the registry through which
// other modules add programs of their own archive kinds, and the entry points the script
// component's transfers call for its managed instance.
#pragma once

#include <cstdint>

#include "objects/interfaces/script_runtime_interface.h"
#include "platform/script_runtime/script_runtime_entries.h"
#include "serialization/archives/archives.h"
#include "serialization/script/script_field_commands.h"

struct ScriptClassRecord;
struct ManagedFieldNode;
struct CommonManagedTypes;

// The archive kind of a program: the low byte names the kind, the high byte marks a program that
// keeps only the commands that can meet an engine object reference.
using ArchiveKey = uint16_t;
constexpr ArchiveKey kArchiveKeyBinaryRead = 1;
constexpr ArchiveKey kArchiveKeyBinaryReadSwapped = 2;
constexpr ArchiveKey kArchiveKeyBinaryWrite = 3;
constexpr ArchiveKey kArchiveKeyNamedRead = 5;
constexpr ArchiveKey kArchiveKeyDescribe = 6;
constexpr ArchiveKey kArchiveKeyRemap = 0x107;
constexpr ArchiveKey kArchiveKeyJsonWrite = 8;
constexpr ArchiveKey kArchiveKeyJsonRead = 9;
constexpr MemoryTag kMemoryTagTransferProgramCache = 47;
constexpr int32_t kTransferProgramCacheSlots = 9;

// The archive kind a key's programs run with (the JSON keys have none here).
ArchiveKind ArchiveKindOfKey(ArchiveKey key);
inline bool IsReferencesOnlyKey(ArchiveKey key) { return (key & 0xFF00) != 0; }

// A program under construction and whether its build gave the depth warning.
struct TransferProgram {
  ScriptFieldCommandList commands;
  uint8_t depthWarningGiven = 0;
};

// The programs of one managed class.
struct TransferProgramCache {
  struct Slot {
    ArchiveKey key;
    ScriptFieldCommandList commands;
  };
  int32_t count = 0;
  Slot slots[kTransferProgramCacheSlots];

  const ScriptFieldCommandList* FindProgram(ArchiveKey key) const;
  // Moves the program into the next free slot; false (reported, the program left as it is) when
  // every slot is taken.
  bool StoreProgram(ArchiveKey key, ScriptFieldCommandList& program);
};

// Builds a class's program of a kind: the before hook, the fields of the bases (most basic first)
// and of the class, the after hook (no hooks for a base walked for its fields).
void BuildTransferProgram(ManagedClass* klass, const CommonManagedTypes* commonTypes, int32_t depth, ArchiveKey key,
                          TransferProgram& program, bool isBaseClass, const ManagedFieldNode* parent);
void BuildAndStoreProgram(ManagedClass* klass, TransferProgramCache& cache, ArchiveKey key, uint8_t* depthFlag);
// Null when the cache cannot be allocated (reported).
TransferProgramCache* BuildTransferProgramCache(ManagedClass* klass, uint8_t* depthFlag);
void DestroyTransferProgramCache(void* cache);
// The record's program of the key (its cache built and installed on first use); null for a null
// record or a key the cache does not hold.
const ScriptFieldCommandList* GetCachedTransferProgram(ScriptClassRecord* record, ArchiveKey key, uint8_t* depthFlag);

// Other modules' program builders, called in registration order when a cache is built.
using TransferProgramBuilder = void (*)(ManagedClass* klass, TransferProgramCache& cache, uint8_t* depthFlag);
void RegisterTransferProgramBuilder(TransferProgramBuilder builder);
void UnregisterTransferProgramBuilder(TransferProgramBuilder builder);

// Runs the program of the archive's kind over the managed instance of the script class; the record
// may be null (a program is then built for the call). One entry point per kind, from one list:
// X(name, archive, program key, cached); an uncached program is built at every call.
#define ENGINE_MANAGED_TRANSFER_ENTRY_POINTS(X)                              \
  X(BinaryWrite, BinaryWriter, kArchiveKeyBinaryWrite, true)                 \
  X(Remap, ReferenceRemapper, kArchiveKeyRemap, true)                        \
  X(Describe, LayoutTreeBuilder, kArchiveKeyDescribe, true)                  \
  X(BinaryRead, BinaryReader, kArchiveKeyBinaryRead, true)                   \
  X(NamedRead, NamedFieldReader, kArchiveKeyNamedRead, true)                 \
  X(BinaryReadSwapped, SwappedBinaryReader, kArchiveKeyBinaryReadSwapped, false)
#define ENGINE_DECLARE_MANAGED_TRANSFER(name, Archive, key, cached)                                 \
  void TransferManagedObject##name(Archive& archive, ManagedObject* instance, ManagedClass* scriptClass, \
                                   ScriptClassRecord* record);
ENGINE_MANAGED_TRANSFER_ENTRY_POINTS(ENGINE_DECLARE_MANAGED_TRANSFER)
#undef ENGINE_DECLARE_MANAGED_TRANSFER
// The entry point of an archive type.
template <class Archive>
void TransferManagedObject(Archive& archive, ManagedObject* instance, ManagedClass* scriptClass,
                           ScriptClassRecord* record) {
  constexpr ArchiveKind kKind = Archive::kKind;
  if constexpr (kKind == ArchiveKind::kBinaryWriter) {
    TransferManagedObjectBinaryWrite(archive, instance, scriptClass, record);
  } else if constexpr (kKind == ArchiveKind::kReferenceRemapper) {
    TransferManagedObjectRemap(archive, instance, scriptClass, record);
  } else if constexpr (kKind == ArchiveKind::kLayoutTreeBuilder) {
    TransferManagedObjectDescribe(archive, instance, scriptClass, record);
  } else if constexpr (kKind == ArchiveKind::kBinaryReader) {
    TransferManagedObjectBinaryRead(archive, instance, scriptClass, record);
  } else if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
    TransferManagedObjectNamedRead(archive, instance, scriptClass, record);
  } else if constexpr (kKind == ArchiveKind::kSwappedBinaryReader) {
    TransferManagedObjectBinaryReadSwapped(archive, instance, scriptClass, record);
  }
}

// Installs the runtime the script field commands use and the record's cache release (once the
// runtime runs).
void InstallManagedFieldSerialization();
