// What the render-preset rows of the script bindings reach: the preset table of global slot 11 (when
// there is one) and the current device's frame-queue setting.
#pragma once

#include <cstdint>

#include "foundation/math/gradient.h"
#include "render/lighting/settings/render_preset_table.h"

// The current preset; without a table (or with an empty one) the built-in first preset.
const RenderPreset& CurrentScriptPreset();
// The current index; 0 without a table.
int32_t ScriptPresetIndex();
// Selects the preset nearest to index (nothing without a table).
void SelectScriptPreset(int32_t index, bool applyExpensive);
// Runs change on the table; nothing without one.
template <class Change>
void WithScriptPresetTable(Change change) {
  if (RenderPresetTable* table = GetRenderPresetTable()) change(*table);
}
// The most frames the current device lets the CPU run ahead (0 without a device), and its setter.
int32_t GetScriptFrameQueueSetting();
void SetScriptFrameQueueSetting(int32_t value);
