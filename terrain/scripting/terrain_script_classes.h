// The terrain bindings' class cache: the managed classes the bindings make arrays and objects of (the
// ground-cover kind struct, the splat layer, the terrain component's wrapper, the tree instance record
// the tree template and the probe weight), looked up quietly in the engine assembly. Built when the managed assemblies
// load (or on the first binding call) and freed before they unload; null while no managed runtime
// runs. Main thread.
#pragma once

#include "scripting/classes/script_class_caches.h"

struct TerrainScriptClasses {
  ManagedClass* detailKindClass;       // GameEngine.DetailKind (struct)
  ManagedClass* splatLayerClass;       // GameEngine.SplatLayer
  ManagedClass* terrainComponentClass; // GameEngine.TerrainComponent
  ManagedClass* treeInstanceClass;     // GameEngine.TreeInstance (40-byte record)
  ManagedClass* treeTemplateClass;     // GameEngine.TreeTemplate
  ManagedClass* probeWeightClass;      // GameEngine.ReflectionProbeWeight (16-byte record)
};

void FillTerrainScriptClasses(TerrainScriptClasses& classes);
using TerrainScriptClassSlot = ModuleScriptClassCache<TerrainScriptClasses, &FillTerrainScriptClasses>;

// The cache, or null while no managed runtime runs.
TerrainScriptClasses* GetTerrainScriptClasses();
// Registers the cache with the assembly loads without building it (the module's binding callback).
void RegisterTerrainScriptClasses();
