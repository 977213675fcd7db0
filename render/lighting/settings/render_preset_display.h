// What a screen-mode change takes from the current render preset: its vertical-sync count and its
// anti-aliasing count, halved until the multisampled surfaces fit the video memory.
#pragma once

#include <cstdint>

// The display manager's render-preset query. Without a preset table or a current preset the
// counts stay as the caller set them.
void RenderPresetForDisplay(int32_t width, int32_t height, int32_t* vsyncCount, int32_t* samples);
