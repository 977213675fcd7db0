// The lights the deferred shading and light pre-pass paths draw for one camera: every visible light
// of the culling output with its shadow, which is either the map the camera's light shadow table
// already holds for it or the caster data prepared here (against the bounds of the objects that
// receive shadows) for the light pass to draw. The main light is kept apart: it is drawn last.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/min_max_box.h"

class ShadowMapData;
struct CullingOutput;
struct LightShadowEntry;
struct LightShadowTable;
struct VisibleLightRecord;

struct ActiveLight {
  const VisibleLightRecord* light;
  ShadowMapData* casterData;      // one reference, or null
  const LightShadowEntry* cached;  // the table's entry, or null
};

struct ActiveLightList {
  DynamicArray<ActiveLight> entries;
  ActiveLight mainLight;
  bool hasMainLight;
};

// receivers must stay alive until the list is released: the caster data keep a pointer to it. An
// empty box prepares no caster data. False (reported) when the list cannot grow; what was built is
// kept.
bool BuildActiveLightList(ActiveLightList* out, CullingOutput& output, LightShadowTable* cache,
                          const MinMaxBox* receivers, int32_t presetShadowMode);
void ReleaseActiveLightList(ActiveLightList* list);
