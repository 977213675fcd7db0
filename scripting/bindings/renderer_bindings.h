// The renderer bindings' work beyond one accessor call: own material copies and the material slots,
// the world bounds a script sees, and the lightmap setters with their reports.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"
#include "objects/core/object.h"
#include "render/pipeline/nodes/renderer.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/textures/materials/material.h"

// The renderer's own copy of the material in the slot (the default material stands in for an empty
// or missing slot); stored in the slot when it is new. Null only when no material can be had.
Material* OwnMaterialCopy(Renderer& renderer, int32_t slot);
// Slot 0 takes the material (0 for none); a renderer without slots gets one.
void SetFirstMaterialSlot(Renderer& renderer, GlobalObjectId material);
// The world bounds of the entity's renderer; zero centre and extent when it has none or its extent
// is the zero vector.
AABB RendererWorldBounds(Renderer& renderer);
// -1 stores none; above 65535, or negative other than -1, stores none with one error report.
void SetRendererLightmapIndex(Renderer& renderer, int32_t slot, int32_t value);
// Written only when a component differs; the first vector warns on a renderer drawn from a
// combined mesh, whose scale and offset come from the combination.
void SetRendererLightmapScaleOffset(Renderer& renderer, int32_t slot, const Float4& value);

// The renderer's own values into the sheet: a copy of them, or the sheet emptied (buffers kept)
// when the renderer has none.
void CopyRendererPropertySheet(const Renderer& renderer, ShaderValueSheet& sheet);

// A managed (cube probe, weight) record: the probe's wrapper, then the weight.
constexpr size_t kCubeProbeWeightRecordSize = 2 * sizeof(void*);
