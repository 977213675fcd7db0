// What the back-ends read of the current quality preset when they make a swap chain or change the
// screen mode: its anti-aliasing count, and the vertical-sync and sample counts that fit a display.
// The presets belong to the render pipeline, above this layer: the program installs its query at
// start-up. Without one a swap chain takes one sample and a screen-mode change keeps the counts its
// caller set.
#pragma once

#include <cstdint>

struct QualityPresetQuery {
  // The current preset's anti-aliasing count (1 when there is none).
  int32_t (*antiAliasing)();
  // The current preset's vertical-sync count and its anti-aliasing count, halved until the
  // multisampled surfaces of a width x height window fit the video memory.
  void (*forDisplay)(int32_t width, int32_t height, int32_t* vsyncCount, int32_t* samples);
};

// The query stays the caller's; null removes it.
void SetQualityPresetQuery(const QualityPresetQuery* query);
int32_t QueryPresetAntiAliasing();
void QueryPresetForDisplay(int32_t width, int32_t height, int32_t* vsyncCount, int32_t* samples);
