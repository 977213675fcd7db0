// A Texture2D of the content tool's own pixels, stored as one object of a file being written.
#pragma once

#include <cstdint>

class ObjectFileWriter;
class TextureImageData;

// Stores a texture holding image (the texture takes the image's reference) as localId, drawn texel
// for texel: never through anisotropic taps.
void StoreTextureImage(const char* name, int64_t localId, TextureImageData* image, ObjectFileWriter& writer);
// The same, sampled bilinearly with the wrap mode given, in linear colour space.
void StoreBilinearTexture(const char* name, int64_t localId, TextureImageData* image, int32_t wrapMode,
                          ObjectFileWriter& writer);
