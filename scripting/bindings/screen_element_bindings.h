// The screen element bindings' work beyond one engine call: the pixel rectangle elements are placed
// in, the border arithmetic of EdgeOffsets and the native records those managed objects own.
#pragma once

#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"
#include "render/lighting/cameras/camera.h"
#include "render/pipeline/immediate/immediate_texture_drawing.h"
#include "render/pipeline/immediate/screen_element.h"
#include "render/pipeline/immediate/screen_element_registry.h"
#include "render/pipeline/immediate/screen_texture_element.h"

struct ManagedObject;

// The camera's pixel rectangle clipped to its target; the whole display without a camera.
FloatRect PixelRectForScreenElements(Camera* camera);
// The rectangle grown by the borders on each side, and shrunk by them.
FloatRect GrowRectByBorders(const TextureBorders& borders, const FloatRect& rect);
FloatRect ShrinkRectByBorders(const TextureBorders& borders, const FloatRect& rect);

// A zeroed record in the object's native word; the engine exception is made pending without memory.
void ConstructEdgeOffsetsForScript(ManagedObject* self);
// Empties the native word, then frees the record.
void DestroyEdgeOffsetsOfScript(ManagedObject* self, TextureBorders* record);
// A new managed EdgeOffsets owning a copy of the borders (null when none can be made).
ManagedObject* NewEdgeOffsetsForScript(const TextureBorders& borders);
