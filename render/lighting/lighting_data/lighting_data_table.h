// The table through which baked lighting is looked up: an entry per covered object (its scale-offset
// into the lighting maps and its data hash), the lighting systems that group the entries, the data
// blocks of the systems, objects spread over a grid of systems, one group per owner that appended
// data, and the entries indexed by object id. Additively loaded scenes append their table as a group
// and remove it again on unload; both keep every stored index consistent. No lock: each operation
// runs to completion on the calling thread.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/hashes/hash128.h"
#include "foundation/math/vector_math.h"

class Renderable;

constexpr MemoryTag kMemoryTagLightingData = 68;
// The extent of the whole texture-coordinate range.
constexpr double kTextureCoordinateExtent = 1.0;

struct LightingEntry {
  int32_t objectId;
  float scaleOffset[4];  // scale x, scale y, offset x, offset y
  int32_t systemIndex;
  Hash128 hash;
};

struct LightingSystem {
  int32_t firstEntry;
  int32_t entryCount;
  int32_t blockIndex;
  int32_t carried[3];
  Hash128 hash;
  Hash128 secondaryHash;
};

struct LightingGroup {
  uint8_t reserved[16];
  const void* owner;  // compared by identity only
  int32_t firstSystem;
  int32_t systemCount;
};

struct LightingBlock {
  int32_t carried[6];
  int32_t systemIndex;
  int32_t last;
};

// An object whose lighting spans columns x rows consecutive systems, row by row.
struct TiledSystemRef {
  int32_t firstSystem;
  int32_t columns;
  int32_t rows;
};

struct LightingEntryKey {
  int32_t objectId;
  int32_t entry;
};

// Where block numbers moved after a group was removed: every block numbered firstShiftedBlock or
// more before now is numbered blockShift (negative) lower; (-1, 0) when nothing moved.
struct LightingBlockShift {
  int32_t firstShiftedBlock;
  int32_t blockShift;
};

class LightingDataTable {
 public:
  LightingDataTable();
  ~LightingDataTable();
  LightingDataTable(const LightingDataTable&) = delete;
  LightingDataTable& operator=(const LightingDataTable&) = delete;

  // Lookups; a miss is null, -1, false or zero hashes, without a report.
  const LightingEntry* GetSystemFirstEntry(int32_t systemIndex) const;
  // Entry point for callers outside the engine: nothing in game calls it.
  int32_t GetSystemEntryCount(int32_t systemIndex) const;
  int32_t FindSystemIndex(const Hash128& hash) const;
  const LightingSystem* FindSystem(const Hash128& hash) const;
  const LightingBlock* GetSystemBlock(const LightingSystem* system) const;
  // Entry point for callers outside the engine: nothing in game calls it.
  const LightingBlock* FindBlockByHash(const Hash128& hash) const;
  const LightingEntry* FindEntry(int32_t objectId) const;
  Hash128 GetEntryHash(int32_t objectId) const;
  // Entry point for callers outside the engine: nothing in game calls it.
  Hash128 GetEntrySystemHash(int32_t objectId) const;
  Hash128 GetObjectHash(int32_t objectId) const;
  bool FindTiledObject(int32_t objectId, int32_t* outFirstSystem, int32_t* outColumns, int32_t* outRows) const;
  bool GetTileGrid(const Hash128& hash, int32_t* outColumns, int32_t* outRows) const;
  bool GetTileScaleOffset(int32_t objectId, const Hash128& systemHash, float outScaleOffset[4]) const;
  // Entry point for callers outside the engine: nothing in game calls it.
  bool CopySystemSecondaryHashes(DynamicArray<Hash128>& out) const;
  bool CopyHashes(DynamicArray<Hash128>& out) const;

  // Changes. AppendTable is false (the table unchanged, reported) when the arrays cannot grow.
  bool AppendTable(const void* owner, const LightingDataTable& other);
  LightingBlockShift RemoveGroup(int32_t groupIndex);
  // After entries changed by other means.
  bool RebuildEntryIndex();
  void ResetGroups(const void* owner);
  int32_t FindGroupByOwner(const void* owner) const;

  DynamicArray<LightingEntry> entries;
  DynamicArray<LightingSystem> systems;
  DynamicArray<Hash128> hashes;
  DynamicArray<LightingGroup> groups;
  DynamicArray<LightingBlock> blocks;
  DynamicArray<TiledSystemRef> tiledRefs;
  DynamicArray<LightingEntryKey> entryIndex;

 private:
  // The first system's first entry of a tiled ref, or null when the ref points nowhere.
  const LightingEntry* TiledObjectEntry(const TiledSystemRef& ref) const;
};

// Nothing when systemCount is 0; else groups becomes the one group {owner, 0, systemCount}.
bool ResetGroupsToSingle(const void* owner, int32_t systemCount, DynamicArray<LightingGroup>& groups);
bool AppendLightingGroup(const void* owner, int32_t firstSystem, int32_t systemCount,
                         DynamicArray<LightingGroup>& groups);
int32_t FindLightingGroupByOwner(const DynamicArray<LightingGroup>& groups, const void* owner);

// How a renderable with its own texture-coordinate scale-offset reports it (true and the four values);
// absent until renderers provide it, and then every entry's scale-offset is used as it is.
using LocalScaleOffsetQuery = bool (*)(const Renderable& renderable, Float4* out);
// Tests replace the query here; in `game` no renderer carries its own scale-offset, so none answers.
void SetLocalScaleOffsetQuery(LocalScaleOffsetQuery query);
// The entry's scale-offset, mapped through the renderable's own scale-offset when it has one.
Float4 ComposeEntryScaleOffset(const Renderable* renderable, const LightingEntry& entry);
