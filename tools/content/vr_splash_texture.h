// The headset splash's default image of the built-in resources file: a 32 x 16 picture of our own,
// a light frame of 2 texels around a teal field, shown on the splash quad when nothing else is set.
#pragma once

#include <cstdint>

class ObjectFileWriter;

constexpr int32_t kVrSplashTextureWidth = 32;
constexpr int32_t kVrSplashTextureHeight = 16;
constexpr int32_t kVrSplashTextureFrame = 2;
constexpr uint8_t kVrSplashTextureFrameColor[4] = {240, 240, 240, 255};
constexpr uint8_t kVrSplashTextureFieldColor[4] = {20, 170, 150, 255};

// The image as the Texture2D of local id localId. False when its pixels cannot be had.
bool StoreVrSplashTexture(const char* name, int64_t localId, ObjectFileWriter& writer);
