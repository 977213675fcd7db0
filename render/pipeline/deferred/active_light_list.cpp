/*
 * Turns a culling output into the list of lights that one camera draws, and gives that list back.
 * MakeEntry settles a light's shadow source: an entry found in the light shadow table wins, and a
 * map is prepared only without one, so an entry never holds both. The main light, when there is
 * one, is record 0 and stays out of the entries. The list holds one reference per prepared map
 * until ReleaseActiveLightList drops it, so a list needs that call also after a build that ran out
 * of memory.
 */
#include "render/pipeline/deferred/active_light_list.h"

#include "foundation/reporting/report.h"
#include "render/lighting/cameras/culling/culling_output.h"
#include "render/lighting/lights/light_shadow_table.h"
#include "render/lighting/lights/visible_light_list.h"
#include "render/pipeline/shadows/shadow_map_data.h"

namespace {
// Only x is compared: minimum.x 1 with maximum.x 0 is empty whatever y and z hold. A NaN in x
// fails the comparison and so counts as empty too.
bool IsEmpty(const MinMaxBox& box) { return !(box.minimum.x <= box.maximum.x); }

ActiveLight MakeEntry(const VisibleLightRecord& record, CullingOutput& output, LightShadowTable* cache,
                      const MinMaxBox* receivers, int32_t presetShadowMode) {
  ActiveLight entry{&record, nullptr, nullptr};
  const LightRenderData* light = record.lightData;
  if (light == nullptr) return entry;
  entry.cached = cache != nullptr ? LightShadowTable::Find(cache, light->ownerId) : nullptr;
  const bool castsShadows = light->shadows.type != 0 && record.shadowCandidate != 0;
  if (entry.cached == nullptr && castsShadows && presetShadowMode != 0 && receivers != nullptr &&
      !IsEmpty(*receivers)) {
    const FloatRect& rect = record.screenRects[0];
    const FloatRect& other = record.screenRects[1];
    const ShadowLightEntry shadowEntry{record.lightData, record.shadowRecordIndex,
                                       {{rect.width, rect.height}, {other.width, other.height}}};
    entry.casterData = PrepareShadowMap(output, shadowEntry, receivers);
  }
  return entry;
}
}  // namespace

bool BuildActiveLightList(ActiveLightList* out, CullingOutput& output, LightShadowTable* cache,
                          const MinMaxBox* receivers, int32_t presetShadowMode) {
  if (out == nullptr) return false;
  out->entries.tag = kMemoryTagThreadTemp;
  // Earlier entries are forgotten here, not released: a list that is used again must go through
  // ReleaseActiveLightList first, or its references to prepared maps are lost.
  out->entries.size = 0;
  out->hasMainLight = false;
  out->mainLight = ActiveLight{nullptr, nullptr, nullptr};
  const DynamicArray<VisibleLightRecord>& records = output.lights.records;
  size_t first = 0;
  if (output.lights.hasMainLight != 0 && records.size > 0) {
    out->mainLight = MakeEntry(records[0], output, cache, receivers, presetShadowMode);
    out->hasMainLight = true;
    first = 1;
  }
  for (size_t i = first; i < records.size; ++i) {
    if (records[i].activeInView == 0) continue;
    if (out->entries.PushBack(MakeEntry(records[i], output, cache, receivers, presetShadowMode)) == nullptr) {
      ENGINE_ERROR("No memory for the light list of %zu lights; the rest are not drawn", records.size);
      return false;
    }
  }
  return true;
}

void ReleaseActiveLightList(ActiveLightList* list) {
  if (list == nullptr) return;
  for (ActiveLight& entry : list->entries) {
    if (entry.casterData != nullptr) entry.casterData->ReleaseReference();
  }
  if (list->hasMainLight && list->mainLight.casterData != nullptr) list->mainLight.casterData->ReleaseReference();
  list->entries.FreeStorage();
  list->hasMainLight = false;
}
