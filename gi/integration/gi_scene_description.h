// How the GI side reads the scene's GI description, the lighting data table: a system record is
// `systems` (runtime key `hash`, data key `secondaryHash`, placement `carried[0]` and `carried[1]`,
// output texture record `blockIndex`); a texture record is `blocks` (edge length `carried[0]`, atlas
// key in `carried[1..4]`); a renderer record is `entries` (`objectId`, `scaleOffset`, `systemIndex`,
// gather key `hash`); terrain grids are `tiledRefs`; the probe sets' data keys are `hashes`.
#pragma once

#include <cstring>

#include "gi/integration/gi_key_set.h"
#include "render/lighting/lighting_data/lighting_data_table.h"

inline GiHashKey GiKeyOfHash(const Hash128& hash) {
  GiHashKey key;
  std::memcpy(key.bytes, hash.bytes, 16);
  return key;
}

inline Hash128 GiHashOfKey(const GiHashKey& key) {
  Hash128 hash;
  std::memcpy(hash.bytes, key.bytes, 16);
  return hash;
}

inline GiHashKey GiSystemDataKey(const LightingSystem& system) { return GiKeyOfHash(system.secondaryHash); }
inline GiHashKey GiSystemRuntimeKey(const LightingSystem& system) { return GiKeyOfHash(system.hash); }
// The system's texture record, or null.
inline const LightingBlock* GiSystemTextureRecord(const LightingDataTable& table, const LightingSystem& system) {
  if (system.blockIndex < 0 || static_cast<size_t>(system.blockIndex) >= table.blocks.size) return nullptr;
  return &table.blocks[static_cast<size_t>(system.blockIndex)];
}
inline int32_t GiTextureRecordEdge(const LightingBlock& block) { return block.carried[0]; }
// The system record of a data key, or null.
inline const LightingSystem* GiFindSystemByDataKey(const LightingDataTable& table, const GiHashKey& dataKey) {
  for (const LightingSystem& system : table.systems) {
    if (GiSystemDataKey(system) == dataKey) return &system;
  }
  return nullptr;
}
// The renderer's system record, or null.
inline const LightingSystem* GiRendererSystem(const LightingDataTable& table, const LightingEntry& entry) {
  if (entry.systemIndex < 0 || static_cast<size_t>(entry.systemIndex) >= table.systems.size) return nullptr;
  return &table.systems[static_cast<size_t>(entry.systemIndex)];
}

// {data key, runtime key} of every system record, in list order (the set sorts itself on first read).
inline void GiCollectWantedSystems(const LightingDataTable& table, GiKeySet<GiKeyPairRecord>& wanted) {
  for (const LightingSystem& system : table.systems) wanted.Add({GiSystemDataKey(system), GiSystemRuntimeKey(system)});
}
// The probe sets' data keys; the runtime key is the probe data's own and is filled in once it loaded.
inline void GiCollectWantedProbeSets(const LightingDataTable& table, GiKeySet<GiKeyPairRecord>& wanted) {
  for (const Hash128& hash : table.hashes) wanted.Add({GiKeyOfHash(hash), GiHashKey{}});
}
