// TextureHandleMap: the process-wide map from texture id to the back-end's native texture record.
// Back-ends enter every texture they create; deleting a texture id removes it. Created with the main
// device and destroyed with it; every operation is a no-op (Find answers null) while it does not exist.
#pragma once

#include "graphics/device/device_types.h"

namespace TextureHandleMap {
// False (reported) when the map cannot be allocated.
bool Create();
void Destroy();
bool Exists();
// Updates the value of a present id, else inserts it; false (reported) when the map cannot grow.
bool Set(TextureId texture, void* nativeTexture);
void Remove(TextureId texture);
void* Find(TextureId texture);
}  // namespace TextureHandleMap
