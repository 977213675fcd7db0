// Insertion of runtime objects into the scheduler's keyed tables (0 systems, 2 volumes, 3 table-3
// objects) and the linking that turns the keys objects refer to each other by into pointers once both
// sides are present. Runs on the scheduler's worker thread; takes no lock.
#pragma once
#include <cstdint>

#include "gi/runtime/manager/guid_object_table.h"
#include "gi/runtime/objects/gi_objects.h"

constexpr int kGiTableSystems = 0;
constexpr int kGiTableAuxiliary = 1;  // overrides, pre-update hooks and probe blocks, by key
constexpr int kGiTableVolumes = 2;
constexpr int kGiTableTable3 = 3;
constexpr int kGiTableTable4 = 4;
constexpr int kGiTableKeyedDataKind2 = 5;
constexpr int kGiTableKeyedDataFlagged = 6;
constexpr int kGiTableKeyedDataOther = 7;
constexpr uint32_t kGiSystemFlagInserted = 0x10;

// The scheduler's keyed tables (at least four).
struct GiLinkTables {
  GuidObjectTable* tables = nullptr;
  GuidObjectTable& Systems() const { return tables[kGiTableSystems]; }
  GuidObjectTable& Volumes() const { return tables[kGiTableVolumes]; }
  GuidObjectTable& Table3() const { return tables[kGiTableTable3]; }
  GuidObjectTable& Table4() const { return tables[kGiTableTable4]; }
  // The lengths of the scheduler's two per-light lists (what per-light arrays are sized for).
  uint32_t firstLightCount = 0;
  uint32_t secondLightCount = 0;
};

// A keyed data record handed to the scheduler.
struct GiKeyedDataRecord {
  GiHashKey key;
  int32_t kind = 0;
  uint8_t secondFlag = 0;
  const void* bytes = nullptr;
  uint32_t byteCount = 0;
  uint32_t counters[2] = {};
  uint8_t changeFlag = 0;
};

// What a keyed data record is kept in: its kind, a copy of its bytes, its counters and change flag.
class GiKeyedDataHolder : public GiRuntimeObject {
 public:
  ~GiKeyedDataHolder() override;
  void Release() override { GiDestroyAndFree(this); }
  int32_t kind = 0;
  uint8_t* copy = nullptr;
  uint32_t capacity = 0;
  uint32_t counters[2] = {};
  uint8_t changed = 0;
  // Lights: the group and mask the per-object light flags test.
  int32_t group = 0;
  uint32_t mask = 0xFFFFFFFFu;
};

// The table a keyed data record belongs in: kind 2 -> 5; else 6 with the second flag, 7 without.
int GiKeyedDataTable(const GiKeyedDataRecord& record);

// Inserts when the key is not present; marks the system added and sets flag bit 4. False when the
// table cannot grow.
bool InsertGiSystem(const GiLinkTables& tables, GiRuntimeSystem* system);
// Inserts when not present; always sets *descriptorsDirty.
bool InsertGiVolume(const GiLinkTables& tables, GiRuntimeVolume* volume, uint8_t* descriptorsDirty);
bool InsertGiTable3Object(const GiLinkTables& tables, GiRuntimeTable3Object* object);

// Inserts into table 4 without a presence test; marks the object added.
bool InsertGiTable4Object(const GiLinkTables& tables, GiTable4Object* object);
// Reuses the holder of the key when its kind matches, else replaces it; then copies the record in.
// For tables 5 and 6 onPosition hears of the replaced holder's former position (inserted false) and
// of the new holder's position (inserted true). False when a block is refused.
bool StoreGiKeyedData(const GiLinkTables& tables, const GiKeyedDataRecord& record,
                      void (*onPosition)(void* context, int table, uint32_t index, bool inserted), void* context);
// The cube buffer of the key: the texels copied into one of the same face size, or a new one.
bool StoreGiProbeBlock(GuidObjectTable& probeBlocks, const GiHashKey& key, int32_t faceSize, const void* texels);
// Stores the scale and one zero byte per light of the first list, then AddOrRefreshGiSystem.
bool PrepareGiSystem(const GiLinkTables& tables, GiRuntimeSystem* system, float systemScale);
// With valid data: the compiled data, the per-light arrays, the secondary references and the extra
// block; then AddGiTable3Object.
bool PrepareGiTable3Object(const GiLinkTables& tables, GiRuntimeTable3Object* object);
// Sizes the secondary arrays, resolves each key in table 0 and copies the system's id.
void LinkTable3SecondaryReferences(const GiLinkTables& tables, GiRuntimeTable3Object* object);
// A hash over an object's records: per record its first 16 bytes, its next 16 and its data words,
// each chained through the state.
struct GiContentRecord {
  const uint8_t* bytes;
  uint32_t dataBytes;  // past the two 16-byte parts; rounded up to words (the tail zero-padded)
};
// Entry point for callers hashing an object's content records: no part of game calls it.
uint32_t HashObjectContent(const GiContentRecord* records, int32_t count, uint32_t seed);

// Resolves the system's inputs into its input-system vector (null where absent), then points every
// input of other systems, every volume and every table-3 object that reference this system's key at
// it (volumes get their changed byte, table-3 objects flag bit 0 and the system's id).
bool LinkSystemInputs(const GiLinkTables& tables, GiRuntimeSystem* system);
// Resolves a table-3 object's references in table 0 and copies the systems' ids.
void LinkTable3References(const GiLinkTables& tables, GiRuntimeTable3Object* object);
// Resolves a volume's source keys in table 0.
void LinkVolumeSources(const GiLinkTables& tables, GiRuntimeVolume* volume);

// Notes whether the system qualifies (a valid current input, not yet present), inserts it and links
// its inputs when it qualified.
bool AddOrRefreshGiSystem(const GiLinkTables& tables, GiRuntimeSystem* system);
// Inserts a volume and links it when it was not present before.
bool AddGiVolume(const GiLinkTables& tables, GiRuntimeVolume* volume, uint8_t* descriptorsDirty);
// Inserts a table-3 object and links it when newly present.
bool AddGiTable3Object(const GiLinkTables& tables, GiRuntimeTable3Object* object);
