// GameEngine.Light: the hand bodies of the light block, with the layer names and the render
// preset's light limit it carries.
#include "scripting/bindings/light_bindings.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/reporting/report.h"
#include "objects/tags/tag_and_layer_registry.h"
#include "render/lighting/lights/light_list.h"
#include "render/lighting/settings/render_preset_table.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/managed_strings.h"
#include "scripting/manager/script_manager_base.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "scripting_bindings.gen.h"

namespace {

constexpr uint32_t kObjectLayerCount = 32;

// The record's table once the record is the light's own; null (nothing to change) otherwise.
CommandBufferEventTable* OwnBufferTable(Light& light) {
  // The table is fetched only after this call, since making the record unique may replace it; a
  // table pointer taken earlier could belong to a record shared with other lights.
  if (!light.MakeRenderDataUnique()) return nullptr;
  return light.GetRenderData()->commandBuffers;
}

RenderPreset* CurrentPreset() {
  RenderPresetTable* table = GetRenderPresetTable();
  // The sign is tested before the cast to size_t, which would turn a negative index into a huge
  // one. With three presets, indices 0 to 2 pass while -1 and 3 give null.
  if (table == nullptr || table->currentIndex < 0 ||
      static_cast<size_t>(table->currentIndex) >= table->presets.size) {
    return nullptr;
  }
  // Points into the table itself, so a write through it changes the stored preset and not a copy.
  return &table->presets[static_cast<size_t>(table->currentIndex)];
}

}  // namespace

void AddLightBuffer(Light& light, int32_t event, CommandBuffer* buffer) {
  if (CommandBufferEventTable* table = OwnBufferTable(light)) table->Add(event, buffer);
}

void RemoveLightBuffer(Light& light, int32_t event, CommandBuffer* buffer) {
  if (CommandBufferEventTable* table = OwnBufferTable(light)) table->Remove(event, buffer);
}

void RemoveLightEventBuffers(Light& light, int32_t event) {
  if (CommandBufferEventTable* table = OwnBufferTable(light)) table->RemoveAllAt(event);
}

// Works on the record and not on its table, yet needs the same step first, or the buffers of a
// shared record would be released for its other users too.
void RemoveAllLightBuffers(Light& light) {
  if (light.MakeRenderDataUnique()) light.GetRenderData()->ReleaseCommandBuffers();
}

// Reading leaves the record shared: no unique copy is made just to count, and a record without a
// table counts as 0.
int32_t LightBufferCount(const Light& light) {
  const CommandBufferEventTable* table = light.GetRenderData()->commandBuffers;
  return table != nullptr ? table->GetTotalCount() : 0;
}

int32_t LayerIndexOfName(const CoreString& name) {
  const TagAndLayerRegistry* registry = GetTagAndLayerRegistry();
  return registry != nullptr ? registry->LayerNameToIndex(name.CStr()) : -1;
}

int32_t CurrentPresetLightLimit() {
  const RenderPreset* preset = CurrentPreset();
  return preset != nullptr ? preset->forwardLightLimit : 0;
}

// Without a current preset the value is dropped silently, and the getter goes on answering 0.
void SetCurrentPresetLightLimit(int32_t value) {
  if (RenderPreset* preset = CurrentPreset()) preset->forwardLightLimit = value;
}

void Body_Light_SetShadowWeight(Light& native, float value) {
  // NaN is caught first because clamping works by comparisons, which NaN fails, so it would not be
  // brought into range; it becomes full weight instead.
  const float clamped = std::isnan(value) ? 1.0f : std::clamp(value, 0.0f, 1.0f);
  // Written as a negated equality so that NaN, which equals nothing, warns as well: 0.5 is stored
  // silently, 1.5 warns and stores 1, NaN warns and stores 1.
  if (!(clamped == value)) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, native.GetObjectId(),
                    "Light '%s': the shadow weight %g is outside 0..1; %g is stored", native.GetName(),
                    static_cast<double>(value), static_cast<double>(clamped));
  }
  native.SetShadowStrength(clamped);
}

ManagedObject* Body_Light_GetLightsOfType(int32_t type, int32_t layer) {
  // The mask keeps the layer within 0 to 31 by wrapping, not by refusing: 33 selects layer 1 and
  // -1 selects layer 31.
  const std::vector<Light*> lights = CollectLightsOfTypeInLayer(type, layer & 31);
  // The elements are object references, hence the pointer size. When no light matches, the script
  // gets an array of length 0; null means the array could not be made.
  ManagedObject* array = NewManagedArray(GetRegisteredScriptClass(&Light::typeInfo), sizeof(void*), lights.size());
  if (array == nullptr) return nullptr;
  // The fill takes Object pointers, so each Light pointer is converted one by one; the vector's
  // storage cannot simply be reinterpreted as the other pointer type.
  std::vector<Object*> objects(lights.begin(), lights.end());
  FillManagedArrayFromObjects(array, objects.data(), objects.size(), 0);
  return array;
}

// The element size is three packed floats, 12 bytes, and the length is 0.
ManagedObject* Body_Light_GetEmptyPositionList() {
  return NewManagedArray(FindEngineManagedClass("Float3"), 3 * sizeof(float), 0);
}

ManagedObject* Body_TagAndLayerRegistry_GetLayerName(int32_t layer) {
  const TagAndLayerRegistry* registry = GetTagAndLayerRegistry();
  // The unsigned cast lets one comparison refuse both ends, as -1 becomes 4294967295. A bad layer
  // is reported even without a registry, whereas a missing registry alone gives the empty string
  // without a report.
  if (static_cast<uint32_t>(layer) >= kObjectLayerCount) {
    ENGINE_ERROR("The layer %d is not between 0 and 31", layer);
    return NewManagedStringFromCString("");
  }
  return NewManagedStringFromCString(registry != nullptr ? registry->GetLayerName(layer).CStr() : "");
}
