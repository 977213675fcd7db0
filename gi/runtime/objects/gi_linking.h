// Insertion of runtime objects into the scheduler's keyed tables (0 systems, 2 volumes, 3 table-3
// objects) and the linking that turns the keys objects refer to each other by into pointers once both
// sides are present. Runs on the scheduler's worker thread; takes no lock.
#pragma once
#include <cstdint>

#include "gi/runtime/manager/guid_object_table.h"
#include "gi/runtime/objects/gi_objects.h"

constexpr int kGiTableSystems = 0;
constexpr int kGiTableVolumes = 2;
constexpr int kGiTableTable3 = 3;
constexpr uint32_t kGiSystemFlagInserted = 0x10;

// The scheduler's keyed tables (at least four).
struct GiLinkTables {
  GuidObjectTable* tables = nullptr;
  GuidObjectTable& Systems() const { return tables[kGiTableSystems]; }
  GuidObjectTable& Volumes() const { return tables[kGiTableVolumes]; }
  GuidObjectTable& Table3() const { return tables[kGiTableTable3]; }
};

// Inserts when the key is not present; marks the system added and sets flag bit 4. False when the
// table cannot grow.
bool InsertGiSystem(const GiLinkTables& tables, GiRuntimeSystem* system);
// Inserts when not present; always sets *descriptorsDirty.
bool InsertGiVolume(const GiLinkTables& tables, GiRuntimeVolume* volume, uint8_t* descriptorsDirty);
bool InsertGiTable3Object(const GiLinkTables& tables, GiRuntimeTable3Object* object);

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
