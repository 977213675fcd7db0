// The engine's splash logo of the built-in resources file: a 64 x 32 picture of our own, a light
// frame of 4 texels around an orange left half and a blue right half, drawn texel for texel in the
// corner of splash frames.
#pragma once

#include <cstdint>

class ObjectFileWriter;

constexpr int32_t kSplashLogoWidth = 64;
constexpr int32_t kSplashLogoHeight = 32;

// The logo as the Texture2D of local id localId. False when its pixels cannot be had.
bool StoreSplashLogoTexture(const char* name, int64_t localId, ObjectFileWriter& writer);
