// The global light list: every live light in the order it became live, as a circular doubly linked
// list around one sentinel node. Walks run from the sentinel's next node forward to the sentinel.
// Touched on the main thread only. The selection rules that read it (relevance, brightness, the main
// light, the sun fallback, the lights of a type in a layer) are here too.
#pragma once

#include <cstdint>
#include <vector>

#include "render/lighting/lights/light.h"

// The sentinel; an empty list's sentinel points to itself.
LightListNode& GetLightList();

namespace LightList {
// Links a light at the end, unlinking it first when it is linked.
void Append(Light& light);
// Unlinks a light when it is linked.
void Remove(Light& light);
int32_t Count();
}  // namespace LightList

// Whether a light's range (and a spot light's angle) is large enough to draw anything.
bool IsLightExtentRenderable(const LightRenderData& light);
// Not an area light, not baked away, sharing a layer with mask, bright enough and renderable.
bool IsLightRelevant(const LightRenderData& light, uint32_t cullingMask);
// Weighted colour sum times intensity, of the colour as set (not linearised).
float ComputeLightBrightness(const LightRenderData& light);
// The main-light candidate: brightest above the threshold (shadowed lights weighted up), never one
// in render mode 2; ties keep the earlier light. -1 when none.
int32_t FindBrightestLight(const LightRenderData* const* lights, int32_t count);
// The brightest directional light of the list (only relevant ones when asked), null when none.
Light* FindSunLightFallback(bool requireRelevant);
// Lights of one type whose culling mask holds the layer's bit, in list order.
std::vector<Light*> CollectLightsOfTypeInLayer(int32_t type, int32_t layer);
