#include "render/lighting/settings/render_preset_display.h"

#include <algorithm>

#include "graphics/device/antialiasing_budget.h"
#include "render/lighting/settings/render_preset_table.h"

namespace {
// Bytes per pixel of the multisampled colour, the resolved display and the multisampled depth
// surfaces of a window.
constexpr int32_t kWindowColorBytes = 4;
constexpr int32_t kWindowDisplayBytes = 4;
constexpr int32_t kWindowDepthBytes = 4;
}  // namespace

void RenderPresetForDisplay(int32_t width, int32_t height, int32_t* vsyncCount, int32_t* samples) {
  const RenderPresetTable* table = GetRenderPresetTable();
  const RenderPreset* preset = table != nullptr ? table->GetCurrent() : nullptr;
  if (preset == nullptr) return;
  if (vsyncCount != nullptr) *vsyncCount = preset->vsyncCount;
  if (samples != nullptr) {
    const int32_t chosen = ClampAntialiasingToMemory(width, height, kWindowColorBytes, kWindowDisplayBytes,
                                                     kWindowDepthBytes, preset->antiAliasingSamples);
    // The display manager counts one sample for a surface without multisampling.
    *samples = std::max(chosen, 1);
  }
}
