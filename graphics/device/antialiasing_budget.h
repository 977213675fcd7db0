// The automatic multisample count of back buffers and OpenGL pixel formats: the requested count,
// halved until the multisampled surfaces fit a budget taken from the device's video memory.
#pragma once

#include <cstdint>

class GraphicsCapabilities;

// Bytes per pixel: of the multisampled colour format, of the resolved display format and of the
// multisampled depth format. Returns the sample count, 0 for no multisampling.
int32_t ClampAntialiasingToMemory(int32_t width, int32_t height, int32_t backBufferBytes, int32_t displayBytes,
                                  int32_t depthBytes, int32_t requestedSamples);
// The same against an explicit capability record.
int32_t ClampAntialiasingToMemory(const GraphicsCapabilities& capabilities, int32_t width, int32_t height,
                                  int32_t backBufferBytes, int32_t displayBytes, int32_t depthBytes,
                                  int32_t requestedSamples);

// The budget in KiB: min(V - 16384, 262144, V / 2) with V the video memory in KiB.
int64_t GetAntialiasingBudgetKiB(const GraphicsCapabilities& capabilities);
// The estimated KiB of the surfaces at `samples` samples (at least 1 counted).
int64_t EstimateAntialiasingMemoryKiB(int32_t width, int32_t height, int32_t backBufferBytes, int32_t displayBytes,
                                      int32_t depthBytes, int32_t samples);

// What the record itself does not say. Both answer "absent" by default: automatic multisampling is
// allowed, and no VR runtime presents the frames. A VR module or a back-end that forbids automatic
// multisampling installs its query (null restores the default).
using AntialiasingQuery = bool (*)(const GraphicsCapabilities& capabilities);
// Tests replace the query here; every back-end of `game` allows automatic multisampling.
void SetAutomaticMultisamplingAllowedQuery(AntialiasingQuery query);
// Tests replace the query here; `game`'s VR device leaves presenting to the engine (no pacing query).
void SetVrPresentingQuery(AntialiasingQuery query);
// The installed VR query's answer for the process's capability record; false without one.
bool IsVrPresenting();
