/*
 * Looks up the managed classes the terrain bindings work with and shares them through one slot,
 * which is given the fill function as its builder and is read through the getter.
 */
#include "terrain/scripting/terrain_script_classes.h"

#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"

// The classes are only looked up here, not tested. Code that uses one checks it for null first.
void FillTerrainScriptClasses(TerrainScriptClasses& classes) {
  classes.detailKindClass = FindManagedClass(kEngineAssemblyName, "GameEngine", "DetailKind");
  classes.splatLayerClass = FindManagedClass(kEngineAssemblyName, "GameEngine", "SplatLayer");
  classes.terrainComponentClass = FindManagedClass(kEngineAssemblyName, "GameEngine", "TerrainComponent");
  classes.treeInstanceClass = FindManagedClass(kEngineAssemblyName, "GameEngine", "TreeInstance");
  classes.treeTemplateClass = FindManagedClass(kEngineAssemblyName, "GameEngine", "TreeTemplate");
  classes.probeWeightClass = FindManagedClass(kEngineAssemblyName, "GameEngine", "ReflectionProbeWeight");
}

TerrainScriptClasses* GetTerrainScriptClasses() { return TerrainScriptClassSlot::Get(); }

void RegisterTerrainScriptClasses() { TerrainScriptClassSlot::Register(); }
