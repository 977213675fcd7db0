// The audio system manager's list of known effect types: one handle per effect name that the loaded
// native plug-ins export, refreshed whenever a caller needs it so that plug-ins loaded later appear
// and those that stop exporting a definition disappear. Without a manager there is no list. Main
// thread.
#pragma once

#include <cstdint>

#include "audio/system/effect_plugin_type.h"
#include "foundation/containers/dynamic_array.h"

// Where the refresh asks for plug-ins and their definitions: the native plug-in loader by default;
// tests put a table of their own in its place (null restores the loader).
struct EffectPluginSource {
  uint32_t (*pluginCount)();
  // Points *definitions at the plug-in's array of EffectPluginDefinition pointers; returns the count.
  int32_t (*pluginEffects)(uint32_t plugin, void** definitions);
};
// Tests replace the plug-in source here; `game` reads the effects of the loaded native plug-ins (the loader's
// source).
void SetEffectPluginSource(const EffectPluginSource* source);

// Brings the manager's list in step with the plug-ins and returns it (null when empty or without a
// manager), its length in *count.
EffectPluginHandle** RefreshEffectPluginTypes(uint32_t* count);
// Appends every refreshed handle whose definition is a spatializer.
// entry point for callers outside the engine that list the spatializer plug-ins: nothing in game calls it.
void CollectSpatializerPlugins(DynamicArray<EffectPluginHandle*>& handles);
// Entry (typeNumber - 1000) of a table of consecutive zero-terminated names of tableSize bytes, looked
// up among the refreshed handles by definition name; null when the entry lies outside the table or no
// handle has that name.
EffectPluginHandle* FindEffectPluginByNameIndex(const char* nameTable, uint32_t tableSize, int32_t typeNumber);
// The name entry index of such a table, or null when it lies outside (no byte past tableSize is read).
const char* FindNameTableEntry(const char* nameTable, uint32_t tableSize, uint32_t index);
// Releases every handle of a list (units made from them keep their types) and empties it.
void ReleaseEffectPluginHandles(DynamicArray<EffectPluginHandle*>& handles);
