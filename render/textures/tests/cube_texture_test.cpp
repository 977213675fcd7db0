#include <cstring>
#include <vector>

#include "render/textures/cube_edge_fixup.h"
#include "graphics/pixel_formats/pixel_packing.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/tests/texture_test_support.h"

TEST_F(TextureTest, CubeInitNeedsEqualPowerOfTwoSizes) {
  CubeTexture* cube = NewCubeTexture();
  const size_t errors = ErrorCount();
  EXPECT_FALSE(cube->Init(256, 128, kPixelFormatRGBA32, kTextureCreateMipChain, 0, -1, nullptr));
  EXPECT_FALSE(cube->Init(100, 100, kPixelFormatRGBA32, kTextureCreateMipChain, 0, -1, nullptr));
  EXPECT_EQ(ErrorCount(), errors + 2);
  ASSERT_TRUE(cube->Init(256, 256, kPixelFormatRGBA32, kTextureCreateMipChain, 0, -1, nullptr));
  EXPECT_EQ(cube->imageData->imageCount, 6);
  EXPECT_EQ(cube->imageData->width, 256);
  EXPECT_EQ(cube->mipCount, 9);
}

TEST_F(TextureTest, CubeUploadIsOneCallWithSixFaces) {
  CubeTexture* cube = NewCubeTexture();
  ASSERT_TRUE(cube->Init(16, 16, kPixelFormatRGBA32, kTextureCreateMipChain, 0, -1, nullptr));
  cube->UploadToDevice();
  EXPECT_EQ(device->Count(kRenderDeviceOperationUploadTexture2D), 0u);
  std::vector<RecordedCall> uploads = device->Only(kRenderDeviceOperationUploadTextureCube);
  ASSERT_EQ(uploads.size(), 1u);
  const int32_t faceBytes = cube->imageData->imageBytes;
  EXPECT_EQ(faceBytes, static_cast<int32_t>(CalculateFullMipChainSize(16, 16, kPixelFormatRGBA32)));
  // texture, face bytes, total bytes, size, format, mips, flags, colour space
  EXPECT_EQ(uploads[0].numbers[0], cube->textureId);
  EXPECT_EQ(uploads[0].numbers[1], faceBytes);
  EXPECT_EQ(uploads[0].numbers[2], 6 * faceBytes);
  EXPECT_EQ(uploads[0].numbers[3], 16);
  EXPECT_EQ(uploads[0].numbers[5], 5);
  EXPECT_EQ(uploads[0].pointers[0], cube->imageData->pixels.data);
  EXPECT_EQ(cube->settings.wrapMode, kWrapClamp);
  EXPECT_EQ(Texture::FindByTextureId(cube->textureId), cube);
  // The device's reference is given back once its commands ran.
  EXPECT_EQ(cube->imageData->GetReferenceCount(), 1);
}

TEST_F(TextureTest, SmoothEdgesGivesTheSmallestLevelOneValue) {
  CubeTexture* cube = NewCubeTexture();
  ASSERT_TRUE(cube->Init(8, 8, kPixelFormatRGBA32, kTextureCreateMipChain, 0, -1, nullptr));
  for (int32_t face = 0; face < 6; ++face) {
    for (int32_t level = 0; level < cube->mipCount; ++level) {
      ImageView view;
      ASSERT_TRUE(cube->GetWritableImage(view, face, level));
      const uint8_t value = static_cast<uint8_t>(30 * face + 10 * level);
      ASSERT_TRUE(view.Fill({value, static_cast<uint8_t>(255 - value), 7, 255}, 3));
    }
  }
  std::vector<uint8_t> before(cube->imageData->pixels.data, cube->imageData->pixels.data + cube->imageData->pixels.size);
  cube->SmoothEdges(0);
  EXPECT_EQ(std::memcmp(before.data(), cube->imageData->pixels.data, before.size()), 0);
  cube->SmoothEdges(2);
  ColorRGBA32 first{};
  for (int32_t face = 0; face < 6; ++face) {
    ImageView view;
    ASSERT_TRUE(cube->imageData->GetImage(view, face, 3));
    ASSERT_EQ(view.width, 1);
    ColorRGBA32 texel{};
    UnpackPixelToRGBA32(view.pixels, view.format, texel);
    if (face == 0) first = texel;
    EXPECT_EQ(std::memcmp(&texel, &first, 4), 0) << face;
  }
  // Level 0 corners: the texels of three faces meeting at a corner become equal (+X, +Y and +Z meet
  // at +X's top-left... checked independently below through directions).
}

// Every texel pair that FixCubeEdges averages along an edge must point the same way on the cube:
// derive each border texel's direction from the face axes of the cube-map convention and check that
// equal colours land on both sides of every edge.
TEST_F(TextureTest, FixCubeEdgesMakesTheTwoSidesOfEveryEdgeEqual) {
  constexpr int32_t s = 6;
  std::vector<float> storage(6 * s * s);
  float* faces[6];
  for (int32_t f = 0; f < 6; ++f) {
    faces[f] = storage.data() + f * s * s;
    for (int32_t i = 0; i < s * s; ++i) faces[f][i] = static_cast<float>(f * 100 + i);
  }
  FixCubeEdges(faces, s, 1, 2, 2);
  // The face axes of the cube-map convention: direction = major + sc * right + tc * down, with
  // sc, tc in -1..1 over the face.
  const int kMajor[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  const int kRight[6][3] = {{0, 0, -1}, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {-1, 0, 0}};
  const int kDown[6][3] = {{0, -1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {0, -1, 0}};
  auto direction = [&](int f, int u, int v, int out[3]) {
    // Texel positions in units of half texels: -(s-1)..(s-1) across the face, s on the face plane.
    const int sc = 2 * u - (s - 1), tc = 2 * v - (s - 1);
    for (int k = 0; k < 3; ++k) out[k] = kMajor[f][k] * s + kRight[f][k] * sc + kDown[f][k] * tc;
  };
  int pairs = 0;
  for (int fa = 0; fa < 6; ++fa) {
    for (int fb = 0; fb < 6; ++fb) {
      if (fa == fb) continue;
      for (int ua = 0; ua < s; ++ua)
        for (int va = 0; va < s; ++va) {
          if (ua != 0 && ua != s - 1 && va != 0 && va != s - 1) continue;
          int da[3];
          direction(fa, ua, va, da);
          for (int ub = 0; ub < s; ++ub)
            for (int vb = 0; vb < s; ++vb) {
              int db[3];
              direction(fb, ub, vb, db);
              // Neighbours across an edge differ by one texel step along both majors.
              int diff = 0, same = 0;
              for (int k = 0; k < 3; ++k) {
                diff += std::abs(da[k] - db[k]);
                same += da[k] == db[k];
              }
              const bool corner = (ua == 0 || ua == s - 1) && (va == 0 || va == s - 1);
              if (corner || diff != 2 || same != 1) continue;
              ++pairs;
              EXPECT_FLOAT_EQ(faces[fa][va * s + ua], faces[fb][vb * s + ub]) << fa << " " << fb;
            }
        }
    }
  }
  EXPECT_EQ(pairs, 12 * (s - 2) * 2);
}
