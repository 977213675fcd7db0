/*
 * Holds the default shader names and the one current hook table, which starts as an all-null set,
 * so readers get a valid reference and need to test only the single hooks.
 */
#include "terrain/components/terrain_pass_hooks.h"

namespace {

constexpr TerrainShaderNames kShaderNameTables[3] = {
    {"Terrain/Lit/FirstPass", "Terrain/Lit/AddPass", "Terrain/Lit/BaseMap"},
    {"Terrain/Plain/FirstPass", "Terrain/Plain/AddPass", "Terrain/Plain/BaseMap"},
    {"Terrain/Glossy/FirstPass", "Terrain/Glossy/AddPass", "Terrain/Glossy/BaseMap"},
};

constexpr TerrainPassHooks kAbsentHooks{};
const TerrainPassHooks* gHooks = &kAbsentHooks;

}  // namespace

const TerrainShaderNames* GetTerrainShaderNames(int32_t materialKind) {
  if (materialKind == 0) return &kShaderNameTables[0];
  if (materialKind == 2) return &kShaderNameTables[2];
  return &kShaderNameTables[1];
}

// Null selects the empty set, so gHooks itself is never null.
void SetTerrainPassHooks(const TerrainPassHooks* hooks) { gHooks = hooks != nullptr ? hooks : &kAbsentHooks; }

const TerrainPassHooks& GetTerrainPassHooks() { return *gHooks; }
