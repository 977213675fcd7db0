// What the render-device rows of the script bindings reach beyond single device calls: procedural
// draws with their capability test, the render target and surface records, and clears. Without a
// current device every call does nothing and the queries answer empty records.
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "scripting/bindings/script_surface_record.h"

// The fixed limit the device answers scripts.
constexpr int32_t kScriptDeviceFixedValue = 1023;

// Instance counts of 2 or more need the instancing capability: without it an error is reported and
// nothing is drawn. While the device counts statistics, vertices times instances are counted.
void DrawScriptProcedural(int32_t topology, int32_t vertexCount, int32_t instanceCount);
// No render target is active any more: the back buffer is drawn to.
void ResetScriptRenderTarget();
// The colour surfaces of the records (at most 8 are taken) with the targets that own them, and the
// depth surface, become the device's active surfaces.
void ActivateScriptSurfaceRecords(int32_t count, const ScriptSurfaceRecord* colors, const ScriptSurfaceRecord& depth,
                                  int32_t mip, int32_t face, int32_t slice);
// The active render target's id (0 for the back buffer) and the device's active colour or depth
// surface.
ScriptSurfaceRecord ActiveScriptSurfaceRecord(bool color);
// The current target cleared: colour with clearColor, depth and stencil with clearDepth.
void ClearScriptRenderTarget(bool clearDepth, bool clearColor, const FloatColor& color, float depth);
