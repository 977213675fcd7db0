/*
 * Paints the logo into a newly created RGBA32 image, one byte per channel, and hands the finished
 * image to StoreTextureImage under the caller's name and local id.
 */
#include "tools/content/splash_logo_texture.h"

#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/texture_image_data.h"
#include "tools/content/stored_texture.h"

namespace {

constexpr int32_t kFrame = 4;
constexpr uint8_t kFrameColor[4] = {250, 250, 250, 255};
constexpr uint8_t kLeftColor[4] = {240, 140, 20, 255};
constexpr uint8_t kRightColor[4] = {30, 90, 200, 255};

}  // namespace

bool StoreSplashLogoTexture(const char* name, int64_t localId, ObjectFileWriter& writer) {
  constexpr int32_t kBytes = kSplashLogoWidth * kSplashLogoHeight * 4;
  TextureImageData* image = TextureImageData::Create(kMemoryTagDefault, kSplashLogoWidth, kSplashLogoHeight,
                                                     kPixelFormatRGBA32, kBytes, 1, 1, false, true);
  // Leaves before the writer is used, so a failure adds nothing to the file.
  if (image == nullptr || !image->HasPixels()) return false;
  uint8_t* pixels = image->GetImagePixels(0);
  for (int32_t y = 0; y < kSplashLogoHeight; ++y) {
    for (int32_t x = 0; x < kSplashLogoWidth; ++x) {
      const bool frame = x < kFrame || y < kFrame || x >= kSplashLogoWidth - kFrame || y >= kSplashLogoHeight - kFrame;
      // The frame test wins over the halves: in row 10, x 0-3 is frame, 4-31 left colour, 32-59
      // right colour and 60-63 frame again.
      const uint8_t* color = frame ? kFrameColor : x < kSplashLogoWidth / 2 ? kLeftColor : kRightColor;
      for (int c = 0; c < 4; ++c) pixels[(y * kSplashLogoWidth + x) * 4 + c] = color[c];
    }
  }
  StoreTextureImage(name, localId, image, writer);
  return true;
}
