/*
 * Gives scripts the preset table and the current device's queue setting, looking each up on every
 * call so that a missing one yields a default or is skipped.
 */
#include "scripting/bindings/render_preset_bindings.h"

#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"

const RenderPreset& CurrentScriptPreset() {
  // Static, so the returned reference outlives the call. It serves both a missing table and a
  // table without a current preset.
  static const RenderPreset kFirstBuiltinPreset;
  const RenderPresetTable* table = GetRenderPresetTable();
  const RenderPreset* current = table != nullptr ? table->GetCurrent() : nullptr;
  return current != nullptr ? *current : kFirstBuiltinPreset;
}

int32_t ScriptPresetIndex() {
  const RenderPresetTable* table = GetRenderPresetTable();
  return table != nullptr ? table->GetCurrentIndex() : 0;
}

void SelectScriptPreset(int32_t index, bool applyExpensive) {
  if (RenderPresetTable* table = GetRenderPresetTable()) table->SetCurrent(index, applyExpensive);
}

int32_t GetScriptFrameQueueSetting() {
  const RenderDevice* device = GetCurrentRenderDevice();
  return device != nullptr ? device->maxQueuedFrames : 0;
}

void SetScriptFrameQueueSetting(int32_t value) {
  if (RenderDevice* device = GetCurrentRenderDevice()) device->maxQueuedFrames = value;
}
