/*
 * Paints a two-colour framed picture into a new RGBA image and has it stored as a texture,
 * reporting failure before anything reaches the writer.
 */
#include "tools/content/vr_splash_texture.h"

#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/texture_image_data.h"
#include "tools/content/stored_texture.h"

bool StoreVrSplashTexture(const char* name, int64_t localId, ObjectFileWriter& writer) {
  constexpr int32_t kWidth = kVrSplashTextureWidth;
  constexpr int32_t kHeight = kVrSplashTextureHeight;
  constexpr int32_t kFrame = kVrSplashTextureFrame;
  TextureImageData* image = TextureImageData::Create(kMemoryTagDefault, kWidth, kHeight, kPixelFormatRGBA32,
                                                     kWidth * kHeight * 4, 1, 1, false, true);
  if (image == nullptr || !image->HasPixels()) return false;
  uint8_t* pixels = image->GetImagePixels(0);
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      // With a frame of 2, columns 0, 1, 30 and 31 and rows 0, 1, 14 and 15 take the frame colour,
      // leaving a field of 28 by 12 texels.
      const bool frame = x < kFrame || y < kFrame || x >= kWidth - kFrame || y >= kHeight - kFrame;
      const uint8_t* color = frame ? kVrSplashTextureFrameColor : kVrSplashTextureFieldColor;
      for (int c = 0; c < 4; ++c) pixels[(y * kWidth + x) * 4 + c] = color[c];
    }
  }
  StoreTextureImage(name, localId, image, writer);
  return true;
}
