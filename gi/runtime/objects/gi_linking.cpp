/*
 * Enters systems, volumes, table-3 objects, keyed data and probe blocks into the key tables and
 * resolves the keys they hold into pointers. Objects may arrive in either order: a new object
 * looks up the systems it names, and a new system is also written into the objects already present
 * that name its key. The Prepare functions fill in per-light entries and built blocks, then call
 * the Add functions, which insert first and link afterwards. HashObjectContent stands apart and
 * only chains a hash over content records.
 */
#include "gi/runtime/objects/gi_linking.h"

#include <cstring>
#include <new>

#include "gi/integration/gi_engine_services.h"
#include "gi/runtime/memory/gi_byte_order.h"
#include "gi/runtime/memory/gi_memory.h"

namespace {

GiSystem* FindSystem(const GiLinkTables& tables, const GiHashKey& key) {
  return static_cast<GiSystem*>(tables.Systems().Find(key));
}

}  // namespace

namespace {

// Per light of the first list: a value, a zero record and -1; per light of the second a zero value.
template <typename Object>
void AppendLightEntries(const GiLinkTables& tables, Object* object, uint32_t value) {
  // The three first-list arrays grow in step, so one index serves a light in each of them.
  // lightBuffers covers both lists: starting from empty arrays, 3 first and 2 second lights give
  // it 5 entries, with second light j at 3 + j.
  for (uint32_t i = 0; i < tables.firstLightCount; ++i) {
    object->lightValues.PushBack(value);
    object->lightRecords.PushBack(GiLightRecord{});
    object->lightMarks.PushBack(0xFFFFFFFFu);
    // Buffers are made when a light arrives; an object that arrives later starts without them.
    object->lightBuffers.PushBack(nullptr);
  }
  for (uint32_t i = 0; i < tables.secondLightCount; ++i) {
    object->secondLightValues.PushBack(0);
    object->lightBuffers.PushBack(nullptr);
  }
}

}  // namespace

// A key already in the table is accepted and its entry is left as it is; only a refused insertion
// returns false. Failing to get the compiled data does not fail the call: compiledData simply
// stays null.
bool InsertGiSystem(const GiLinkTables& tables, GiRuntimeSystem* system) {
  if (system == nullptr) return false;
  if (tables.Systems().Find(system->key) == nullptr && !tables.Systems().Insert(system->key, system)) return false;
  const GiEngineServices& services = GiGetEngineServices();
  // Built once, and only when both source records are there. The block is allocated here at 16
  // bytes alignment and filled by the engine service.
  if (system->data != nullptr && system->secondRecord != nullptr && system->compiledData == nullptr) {
    const uint32_t bytes = services.systemCompiledDataSize(system->data, system->secondRecord);
    void* block = bytes != 0 ? GiAllocate(bytes, 16, __FILE__, __LINE__, "InsertGiSystem") : nullptr;
    if (block != nullptr) {
      system->compiledData = services.buildSystemCompiledData(block, system->data, system->secondRecord);
      // A null result means no one took over the block, so it is returned here.
      if (system->compiledData == nullptr) GiFree(block, __FILE__, __LINE__, "InsertGiSystem");
    }
  }
  // First-list entries start with the system's own light value, where table-3 objects pass 0.
  AppendLightEntries(tables, system, system->LightValue(system->data));
  system->added = 1;
  system->flags |= kGiSystemFlagInserted;
  return true;
}

// The dirty flag is raised whatever the outcome, also for a volume that was already present. A
// null descriptorsDirty means the caller does not track it.
bool InsertGiVolume(const GiLinkTables& tables, GiRuntimeVolume* volume, uint8_t* descriptorsDirty) {
  if (volume == nullptr) return false;
  const bool ok = tables.Volumes().Find(volume->key) != nullptr || tables.Volumes().Insert(volume->key, volume);
  if (descriptorsDirty != nullptr) *descriptorsDirty = 1;
  return ok;
}

bool InsertGiTable3Object(const GiLinkTables& tables, GiRuntimeTable3Object* object) {
  if (object == nullptr) return false;
  if (tables.Table3().Find(object->key) == nullptr && !tables.Table3().Insert(object->key, object)) return false;
  object->added = 1;
  return true;
}

// Links in both directions: first this system's inputs to their sources, then every system, volume
// and table-3 object in the tables that names this system's key. The second half lets a reader
// that arrived before its source be completed now.
bool LinkSystemInputs(const GiLinkTables& tables, GiRuntimeSystem* system) {
  if (system == nullptr) return false;
  // Emptied without giving up the storage, so linking again starts from slot 0.
  system->inputSystems.end = system->inputSystems.begin;
  // With the room reserved, the PushBack calls below cannot fail. A negative inputCount turns into
  // a huge unsigned number, which Reserve refuses: -1 becomes 4294967295, above the 100000000
  // limit.
  if (!system->inputSystems.Reserve(static_cast<uint32_t>(system->inputCount))) return false;
  for (int32_t i = 0; i < system->inputCount; ++i) {
    GiSystemInput* input = system->inputs[i];
    GiSystem* source = input != nullptr && input->hasSourceKey != 0 ? FindSystem(tables, input->sourceKey) : nullptr;
    if (input != nullptr) input->source = source;
    // Null sources are pushed too, so that slot i of inputSystems belongs to inputs[i].
    system->inputSystems.PushBack(source);
  }
  const GuidObjectTable& systems = tables.Systems();
  for (uint32_t s = 0; s < systems.Size(); ++s) {
    auto* other = static_cast<GiSystem*>(systems.objects.begin[s]);
    // Systems without a current input are passed over, as is this one, whose inputs were resolved
    // above.
    if (other == nullptr || other == system || other->CurrentInput() == nullptr) continue;
    for (int32_t i = 0; i < other->inputCount; ++i) {
      GiSystemInput* input = other->inputs[i];
      if (input != nullptr && input->hasSourceKey != 0 && input->sourceKey == system->key) {
        input->source = system;
        // The other system's own list may still be shorter than its inputCount if it has not been
        // linked, hence the check of the index before writing.
        if (auto* runtimeOther = dynamic_cast<GiRuntimeSystem*>(other);
            runtimeOther != nullptr && static_cast<uint32_t>(i) < runtimeOther->inputSystems.Size()) {
          runtimeOther->inputSystems.begin[i] = system;
        }
      }
    }
  }
  const GuidObjectTable& volumes = tables.Volumes();
  for (uint32_t v = 0; v < volumes.Size(); ++v) {
    auto* volume = dynamic_cast<GiRuntimeVolume*>(static_cast<GiVolume*>(volumes.objects.begin[v]));
    if (volume == nullptr) continue;
    // Bounded by the fixed maximum as well as the count, so sources beyond kGiMaxVolumeSources are
    // ignored.
    for (int32_t i = 0; i < volume->sourceCount && i < kGiMaxVolumeSources; ++i) {
      if (volume->sourceKeys[i] == system->key) {
        volume->sourceSystems[i] = system;
        // Marked on every match, even when the pointer was already this system.
        volume->changed = 1;
      }
    }
  }
  const GuidObjectTable& table3 = tables.Table3();
  for (uint32_t t = 0; t < table3.Size(); ++t) {
    auto* object = dynamic_cast<GiRuntimeTable3Object*>(static_cast<GiTable3Object*>(table3.objects.begin[t]));
    if (object == nullptr) continue;
    for (int32_t i = 0; i < object->referenceCount && i < kGiMaxTable3References; ++i) {
      if (object->referenceKeys[i] == system->key) {
        object->references[i] = system;
        // The id is kept beside the pointer and has to change with it; LinkTable3References fills
        // the same pair.
        object->referenceIds[i] = system->id;
        object->flags |= kGiObjectFlagMarked;
      }
    }
  }
  return true;
}

// Resolves each reference key to a pointer and an id. A key without a system gives null and 0, to
// be filled when LinkSystemInputs runs for that system: with only the first of two sources
// present, having id 7, the ids become 7 and 0.
void LinkTable3References(const GiLinkTables& tables, GiRuntimeTable3Object* object) {
  for (int32_t i = 0; i < object->referenceCount && i < kGiMaxTable3References; ++i) {
    GiSystem* system = FindSystem(tables, object->referenceKeys[i]);
    object->references[i] = system;
    auto* runtime = dynamic_cast<GiRuntimeSystem*>(system);
    object->referenceIds[i] = runtime != nullptr ? runtime->id : 0;
  }
}

// Sources not yet in the table are stored as null; LinkSystemInputs writes them in later.
void LinkVolumeSources(const GiLinkTables& tables, GiRuntimeVolume* volume) {
  for (int32_t i = 0; i < volume->sourceCount && i < kGiMaxVolumeSources; ++i) {
    volume->sourceSystems[i] = FindSystem(tables, volume->sourceKeys[i]);
  }
}

bool AddOrRefreshGiSystem(const GiLinkTables& tables, GiRuntimeSystem* system) {
  if (system == nullptr) return false;
  // Asked before the insertion, because afterwards the key is always found and a first arrival
  // could not be told from a refresh.
  const bool qualified = system->CurrentInput() != nullptr && tables.Systems().Find(system->key) == nullptr;
  if (!InsertGiSystem(tables, system)) return false;
  if (system->data != nullptr) system->Refresh();
  // Linking happens only on the first arrival of a system with a current input; otherwise
  // insertion and refresh are enough for true.
  return !qualified || LinkSystemInputs(tables, system);
}

bool AddGiVolume(const GiLinkTables& tables, GiRuntimeVolume* volume, uint8_t* descriptorsDirty) {
  if (volume == nullptr) return false;
  // Read before inserting, for the same reason as in AddOrRefreshGiSystem.
  const bool wasPresent = tables.Volumes().Find(volume->key) != nullptr;
  if (!InsertGiVolume(tables, volume, descriptorsDirty)) return false;
  // A failure here comes after the insertion, so the volume is then in the table although the
  // result is false.
  if (!volume->AllocateTexelArrays()) return false;
  if (!wasPresent) LinkVolumeSources(tables, volume);
  return true;
}

bool AddGiTable3Object(const GiLinkTables& tables, GiRuntimeTable3Object* object) {
  if (object == nullptr) return false;
  const bool wasPresent = tables.Table3().Find(object->key) != nullptr;
  if (!InsertGiTable3Object(tables, object)) return false;
  // The first pointer stands for the whole set: once it is there, no array is allocated again.
  // Without references none are made.
  if (object->referenceCount > 0 && object->referenceWords[0] == nullptr) {
    for (uint32_t*& words : object->referenceWords) {
      // The loop variable is a reference to the pointer, so the array lands in the object itself.
      // These are counted arrays, which go back through GiFreeCountedArray and not GiFree.
      words = static_cast<uint32_t*>(GiAllocateCountedArray(uint32_t(object->referenceCount), 4, 4, __FILE__, __LINE__,
                                                            "AddGiTable3Object"));
      if (words != nullptr) std::memset(words, 0, size_t(object->referenceCount) * 4);
    }
  }
  if (!wasPresent) LinkTable3References(tables, object);
  return true;
}

// The holder owns its copy, and GiFree accepts the null left by a record without bytes.
GiKeyedDataHolder::~GiKeyedDataHolder() { GiFree(copy, __FILE__, __LINE__, "~GiKeyedDataHolder"); }

// Kind 2 decides first, whatever secondFlag says; the flag only splits the remaining kinds.
int GiKeyedDataTable(const GiKeyedDataRecord& record) {
  if (record.kind == 2) return kGiTableKeyedDataKind2;
  return record.secondFlag != 0 ? kGiTableKeyedDataFlagged : kGiTableKeyedDataOther;
}

bool InsertGiTable4Object(const GiLinkTables& tables, GiTable4Object* object) {
  if (object == nullptr || !tables.Table4().Insert(object->key, object)) return false;
  object->added = 1;
  return true;
}

// Stores a record's bytes under its key, reusing the present holder when it can. onPosition, which
// may be null, hears of each table index removed or inserted, except in the kGiTableKeyedDataOther
// table; a replacement is reported as a removal followed by an insertion.
bool StoreGiKeyedData(const GiLinkTables& tables, const GiKeyedDataRecord& record,
                      void (*onPosition)(void* context, int table, uint32_t index, bool inserted), void* context) {
  const int tableIndex = GiKeyedDataTable(record);
  GuidObjectTable& table = tables.tables[tableIndex];
  auto* holder = static_cast<GiKeyedDataHolder*>(table.Find(record.key));
  // A holder is reused when its kind matches and its room suffices: with capacity 100, a record of
  // 80 bytes is written in place and one of 120 bytes gets a new holder.
  if (holder == nullptr || holder->kind != record.kind || holder->capacity < record.byteCount) {
    void* block = GiAllocate(sizeof(GiKeyedDataHolder), 16, __FILE__, __LINE__, "StoreGiKeyedData");
    uint8_t* copy = record.byteCount != 0 ? static_cast<uint8_t*>(GiAllocate(record.byteCount, 16, __FILE__, __LINE__,
                                                                             "StoreGiKeyedData"))
                                          : nullptr;
    // Both blocks are obtained before the old holder is touched, so running out of memory here
    // leaves the stored data as it was. GiFree ignores whichever block is null.
    if (block == nullptr || (record.byteCount != 0 && copy == nullptr)) {
      GiFree(block, __FILE__, __LINE__, "StoreGiKeyedData");
      GiFree(copy, __FILE__, __LINE__, "StoreGiKeyedData");
      return false;
    }
    const bool positioned = onPosition != nullptr && tableIndex != kGiTableKeyedDataOther;
    if (holder != nullptr) {
      // Stays -1 unless Remove sets it, and then no removal is reported.
      int32_t removedAt = -1;
      table.Remove(record.key, &removedAt);
      holder->Release();
      if (positioned && removedAt >= 0) onPosition(context, tableIndex, static_cast<uint32_t>(removedAt), false);
    }
    holder = new (block) GiKeyedDataHolder();
    holder->kind = record.kind;
    holder->copy = copy;
    holder->capacity = record.byteCount;
    holder->changed = 1;
    if (!table.Insert(record.key, holder)) {
      holder->Release();
      return false;
    }
    // The index is looked up after the insertion, when the key is in its place.
    if (positioned) onPosition(context, tableIndex, table.LowerBound(record.key), true);
  }
  if (record.byteCount != 0 && record.bytes != nullptr) std::memcpy(holder->copy, record.bytes, record.byteCount);
  holder->counters[0] = record.counters[0];
  holder->counters[1] = record.counters[1];
  // Combined by OR, so a change not yet picked up survives a later record whose changeFlag is 0.
  holder->changed |= record.changeFlag;
  return true;
}

// Keeps one cube buffer per key and overwrites its texels in place. Null texels only make sure
// that a buffer of the right size exists. A face size of 8 copies 8 x 8 x 96 = 6144 bytes, which
// texels must then hold.
bool StoreGiProbeBlock(GuidObjectTable& probeBlocks, const GiHashKey& key, int32_t faceSize, const void* texels) {
  auto* buffer = static_cast<GiCubeTexelBuffer*>(probeBlocks.Find(key));
  // The buffer's size is fixed when it is made, so another face size needs a new one.
  if (buffer != nullptr && buffer->faceSize != faceSize) {
    probeBlocks.Remove(key);
    buffer->Release();
    buffer = nullptr;
  }
  if (buffer == nullptr) {
    buffer = NewGiCubeTexelBuffer(faceSize, 0);
    if (buffer == nullptr) return false;
    if (!probeBlocks.Insert(key, buffer)) {
      buffer->Release();
      return false;
    }
  }
  // Six faces of s x s texels of four floats: s x s x 96 bytes.
  if (texels != nullptr) std::memcpy(buffer->texels, texels, size_t(faceSize) * size_t(faceSize) * 96);
  return true;
}

bool PrepareGiSystem(const GiLinkTables& tables, GiRuntimeSystem* system, float systemScale) {
  if (system == nullptr) return false;
  // Scale and light bytes are set before AddOrRefreshGiSystem, which calls the system's Refresh.
  system->scale = systemScale;
  if (system->lightBytes.Size() >= 0) {
    system->lightBytes.Resize(system->lightBytes.Size() + static_cast<int32_t>(tables.firstLightCount), 0);
  }
  return AddOrRefreshGiSystem(tables, system);
}

void LinkTable3SecondaryReferences(const GiLinkTables& tables, GiRuntimeTable3Object* object) {
  // A negative count is treated as 0, which leaves both lists empty.
  const uint32_t count = static_cast<uint32_t>(object->secondaryCount > 0 ? object->secondaryCount : 0);
  object->secondarySystems.end = object->secondarySystems.begin;
  object->secondaryIds.end = object->secondaryIds.begin;
  // Both lists get their room before anything is pushed, so they stay the same length and index i
  // means the same reference in each.
  if (!object->secondarySystems.Reserve(count) || !object->secondaryIds.Reserve(count)) return;
  for (uint32_t i = 0; i < count && i < kGiMaxTable3References; ++i) {
    GiSystem* system = FindSystem(tables, object->secondaryKeys[i]);
    object->secondarySystems.PushBack(system);
    auto* runtime = dynamic_cast<GiRuntimeSystem*>(system);
    // The pair (object slot, system id) tells the tables who reads whom.
    object->secondaryPairs.PushBack(i);
    object->secondaryIds.PushBack(runtime != nullptr ? runtime->id : 0);
  }
}

// Completes the object's blocks and light entries, then inserts it. An object without data skips
// the preparation and is still added to the table.
bool PrepareGiTable3Object(const GiLinkTables& tables, GiRuntimeTable3Object* object) {
  if (object == nullptr) return false;
  if (object->data != nullptr) {
    const GiEngineServices& services = GiGetEngineServices();
    if (object->compiledData == nullptr) {
      object->compiledData = GiBuildBlock(services.table3CompiledData, object->data, 0, __LINE__);
    }
    AppendLightEntries(tables, object, 0);
    object->lightBytes.Resize(object->lightBytes.Size() + static_cast<int32_t>(tables.firstLightCount), 0);
    // Resolved only while the list is empty, and before the loop below, which reads the result.
    if (object->secondarySystems.Size() == 0) LinkTable3SecondaryReferences(tables, object);
    bool needsExtra = false;
    // The extra block is worth building only if at least one secondary key found its system; null
    // entries do not count.
    for (GiSystem** system = object->secondarySystems.begin; system != object->secondarySystems.end; ++system) {
      needsExtra = needsExtra || *system != nullptr;
    }
    if (needsExtra && object->extraBlock == nullptr) {
      object->extraBlock = GiBuildBlock(services.table3ExtraBlock, object->data, 0, __LINE__);
    }
  }
  return AddGiTable3Object(tables, object);
}

// Chains one hash through all records, so their order matters and a count of 0 returns the seed.
// Each record's bytes must hold a 32-byte head, hashed as two groups of four words, followed by
// dataBytes of data.
uint32_t HashObjectContent(const GiContentRecord* records, int32_t count, uint32_t seed) {
  uint32_t state = seed;
  for (int32_t r = 0; r < count; ++r) {
    const uint8_t* bytes = records[r].bytes;
    // Rounded up to whole words: 10 bytes count as 3 words.
    const uint32_t dataWords = (records[r].dataBytes + 3) / 4;
    uint32_t words[4];
    // Copied into a word array because the bytes need not be aligned for 32-bit reads.
    std::memcpy(words, bytes, 16);
    state = GiHashWords(words, 4, state);
    std::memcpy(words, bytes + 16, 16);
    state = GiHashWords(words, 4, state);
    // The data words a few at a time through one buffer, the tail zero-padded.
    uint32_t chunk[64];
    uint32_t done = 0;
    // Takes up to 64 words a pass, each hash seeding the next: 300 bytes are 75 words, hashed as
    // 64 and then 11. The chunk size is therefore part of the result, and changing it alters the
    // hash of longer data.
    while (done < dataWords) {
      const uint32_t n = dataWords - done < 64 ? dataWords - done : 64;
      std::memset(chunk, 0, sizeof chunk);
      const uint32_t available = records[r].dataBytes - done * 4;
      // Never reads past the record: for 10 bytes, 10 of the 12 chunk bytes are copied and the
      // last two stay zero.
      std::memcpy(chunk, bytes + 32 + done * 4, available < n * 4 ? available : n * 4);
      state = GiHashWords(chunk, n, state);
      done += n;
    }
  }
  return state;
}
