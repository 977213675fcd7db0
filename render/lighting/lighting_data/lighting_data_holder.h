// The per-scene lighting data holder's part that textures and renderers reach: its table and its
// settings block. The holder itself belongs to the scene's managers (a per-scene global slot); it
// registers its two records here while it exists. Until then both are absent (null) and the scene
// helpers do nothing.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "render/lighting/lighting_data/lighting_data_table.h"

class Object;

struct LightingDataSettings {
  float values[4];
  int32_t mode;
  uint8_t flagA;
  uint8_t flagB;

  void Init();
  bool IsEnabled() const { return flagB != 0 && (mode == 0 || flagA == 0); }
};

struct LightingDataHolderRecords {
  LightingDataTable* table;
  LightingDataSettings* settings;
};

// Null unregisters.
void SetLightingDataHolderRecords(const LightingDataHolderRecords* records);
LightingDataTable* GetLightingDataTable();
LightingDataSettings* GetLightingDataSettings();

// Scene loading: a scene's table appended as the group of owner, and that group removed again.
// False when there is no holder (or, for the removal, no group of owner).
// Entry point for callers outside the engine: no scene load of game appends lighting data yet.
bool AppendSceneLightingData(const void* owner, const LightingDataTable& sceneTable);
// Entry point for callers outside the engine: no scene unload of game removes lighting data yet.
bool RemoveSceneLightingData(const void* owner, LightingBlockShift* shift);

// Appends every live renderer that does not belong to an asset file, in collection order, to what
// out already holds. Nothing when the renderer class is not registered.
bool CollectSceneRenderers(DynamicArray<Object*>& out);
