/*
 * Keeps the live lights in an intrusive ring and answers selection questions by walking it. The
 * links sit in the lights themselves, so linking allocates nothing and a light can be in the ring
 * only once. A light must be removed before its memory goes, or later walks would follow a dead
 * link. The selection functions read render data and leave the ring unchanged.
 */
#include "render/lighting/lights/light_list.h"

#include "render/lighting/lights/light_constants.h"

namespace {

LightListNode gSentinel = {&gSentinel, &gSentinel, nullptr};

void Unlink(LightListNode& node) {
  // A null next marks an unlinked node, since in a ring even a lone light has the sentinel on both
  // sides; a second removal does nothing.
  if (node.next == nullptr) return;
  node.previous->next = node.next;
  node.next->previous = node.previous;
  node.previous = node.next = nullptr;
}

}  // namespace

LightListNode& GetLightList() { return gSentinel; }

void LightList::Append(Light& light) {
  LightListNode& node = light.GetListNode();
  Unlink(node);
  node.light = &light;
  // The old tail is read from the sentinel before the sentinel's own link is overwritten below;
  // reversed, it would be lost.
  node.previous = gSentinel.previous;
  node.next = &gSentinel;
  gSentinel.previous->next = &node;
  gSentinel.previous = &node;
}

void LightList::Remove(Light& light) { Unlink(light.GetListNode()); }

int32_t LightList::Count() {
  int32_t count = 0;
  for (LightListNode* node = gSentinel.next; node != &gSentinel; node = node->next) ++count;
  return count;
}

bool IsLightExtentRenderable(const LightRenderData& light) {
  if (light.type == kLightTypeSpot) return light.range >= kMinSpotLightExtent && light.spotAngle >= kMinSpotLightExtent;
  if (light.type == kLightTypePoint) return light.range >= kMinPointLightRange;
  return true;
}

bool IsLightRelevant(const LightRenderData& light, uint32_t cullingMask) {
  if (light.type == kLightTypeArea) return false;
  if (light.bakeIndex >= 0 && light.bakingMode != kLightBakingRealtimeAndBaked) return false;
  if ((light.cullingMask & cullingMask) == 0) return false;
  if (light.intensity < kMinLightIntensity) return false;
  return IsLightExtentRenderable(light);
}

float ComputeLightBrightness(const LightRenderData& light) {
  return (light.color.g * kBrightnessWeightGreen + light.color.r * kBrightnessWeightRed +
          light.color.b * kBrightnessWeightBlue) *
         light.intensity;
}

int32_t FindBrightestLight(const LightRenderData* const* lights, int32_t count) {
  // Starting below zero lets a black light of brightness 0 still be chosen. A shadowed light of
  // 0.1 counts as 1.6 and beats an unshadowed 1.5.
  float best = kMainLightThreshold;
  int32_t result = -1;
  for (int32_t i = 0; i < count; ++i) {
    float brightness = ComputeLightBrightness(*lights[i]);
    if (lights[i]->shadows.type != 0) brightness *= kShadowBrightnessBonus;
    if (lights[i]->renderMode != 2 && brightness > best) {
      best = brightness;
      result = i;
    }
  }
  return result;
}

Light* FindSunLightFallback(bool requireRelevant) {
  std::vector<Light*> candidates;
  std::vector<const LightRenderData*> records;
  for (LightListNode* node = gSentinel.next; node != &gSentinel; node = node->next) {
    const LightRenderData& data = *node->light->GetRenderData();
    if (data.type != kLightTypeDirectional) continue;
    // With all mask bits set, the layer test fails only a light whose own mask is empty.
    if (requireRelevant && !IsLightRelevant(data, ~0u)) continue;
    candidates.push_back(node->light);
    records.push_back(&data);
  }
  const int32_t index = FindBrightestLight(records.data(), static_cast<int32_t>(records.size()));
  return index >= 0 ? candidates[static_cast<size_t>(index)] : nullptr;
}

std::vector<Light*> CollectLightsOfTypeInLayer(int32_t type, int32_t layer) {
  std::vector<Light*> lights;
  // Shifting by a negative count or by 32 and more is undefined, so such a layer gets no bit and
  // matches no light.
  const uint32_t bit = layer >= 0 && layer < 32 ? 1u << layer : 0u;
  for (LightListNode* node = gSentinel.next; node != &gSentinel; node = node->next) {
    const LightRenderData& data = *node->light->GetRenderData();
    if (data.type == type && (data.cullingMask & bit) != 0) lights.push_back(node->light);
  }
  return lights;
}
