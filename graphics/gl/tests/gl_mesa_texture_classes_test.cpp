// Volume, 2D array and cube array textures written on the CPU, uploaded through the device and
// copied on it, read back with plain OpenGL calls (each layer attached to a framebuffer) against the
// texels the test wrote.
#include <vector>

#include "graphics/device/render_device_registry.h"
#include "graphics/gl/gl_texture_records.h"
#include "graphics/gl/tests/gl_mesa_device_fixture.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "render/textures/cube_array_texture.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/texture2d_array.h"
#include "render/textures/texture3d.h"
#include "render/textures/texture_classes.h"
#include "render/textures/texture_copy.h"

namespace {

// Checks that texels written into a texture's CPU copy arrive on the device and survive a device
// copy. The fixture makes the device current, defines the texture classes and starts the object
// system before a texture exists, and undoes this in reverse. A test sets pixels, calls Apply on
// source and destination, copies, and compares layers fetched through a framebuffer with the
// formula in Texel. The object system owns the textures, so the tests themselves destroy none.
constexpr int32_t kSize = 4;

// The texel of layer z at (x, y), as the test writes it: every channel differs between texels.
ColorRGBA32 Texel(int32_t seed, int32_t x, int32_t y, int32_t z) {
  // The casts wrap modulo 256: layer 9 gives blue 9 * 40 + 7 = 367, stored as 111. Alpha stays
  // within 200 to 206 for this size, so a written texel can't be mistaken for opaque white.
  return {static_cast<uint8_t>(seed + x * 16), static_cast<uint8_t>(seed + y * 32), static_cast<uint8_t>(z * 40 + 7),
          static_cast<uint8_t>(200 + x + y)};
}

// x runs fastest, so texel (x, y) lands at y * kSize + x, the order in which glReadPixels returns
// it.
std::vector<ColorRGBA32> Layer(int32_t seed, int32_t z) {
  std::vector<ColorRGBA32> texels;
  for (int32_t y = 0; y < kSize; ++y) {
    for (int32_t x = 0; x < kSize; ++x) texels.push_back(Texel(seed, x, y, z));
  }
  return texels;
}

class GLMesaTextureClassesTest : public GLMesaDeviceTest {
 protected:
  void SetUp() override {
    GLMesaDeviceTest::SetUp();
    // A fatal failure in the base SetUp only leaves that function, so it has to be checked here
    // before the device is used.
    ASSERT_FALSE(HasFatalFailure());
    SetMainRenderDevice(device);
    SetCurrentRenderDevice(device);
    ASSERT_TRUE(DefineTextureClasses());
    ASSERT_TRUE(StartObjectSystem());
  }
  void TearDown() override {
    DynamicArray<Object*> objects;
    objects.tag = kMemoryTagDefault;
    // Collected into a list first, so destroying an object can't disturb the search. The textures
    // go while their device is still current and their classes are still defined.
    CollectObjectsOfClass(&Texture::typeInfo, objects, 0);
    for (Object* object : objects) DestroyObjectNow(object);
    objects.FreeStorage();
    StopObjectSystem();
    UndefineTextureClasses();
    SetCurrentRenderDevice(nullptr);
    SetMainRenderDevice(nullptr);
    GLMesaDeviceTest::TearDown();
  }
  template <class T>
  T* New() {
    return static_cast<T*>(CreateObjectOfType(&T::typeInfo, 0, kMemoryTagDefault, 0));
  }
  // Layer z of the texture's level 0, read with plain OpenGL calls.
  std::vector<ColorRGBA32> ReadLayer(const Texture& texture, int32_t z) {
    GLApi& api = device->GetApi();
    const GLTextureRecord* record = FindGLTextureRecord(texture.textureId);
    EXPECT_NE(record, nullptr);
    // EXPECT_NE does not leave the function. The empty vector then fails Same by its size.
    if (record == nullptr) return {};
    GLuint framebuffer = 0;
    api.glGenFramebuffers(1, &framebuffer);
    api.glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    // One call serves the three kinds: z is a depth slice, an array slice, or cube * 6 + face for
    // a cube array.
    api.glFramebufferTextureLayer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, record->name, 0, z);
    EXPECT_EQ(api.glCheckFramebufferStatus(GL_READ_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    std::vector<ColorRGBA32> texels(kSize * kSize);
    api.glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    api.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    api.glDeleteFramebuffers(1, &framebuffer);
    // The binds above went straight to OpenGL, so the device must forget the framebuffer state it
    // remembers.
    device->InvalidateState();
    return texels;
  }
  static bool Same(const std::vector<ColorRGBA32>& a, const std::vector<ColorRGBA32>& b) {
    // The size test comes first, so memcmp can't read past the shorter vector.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(ColorRGBA32)) == 0;
  }
};

TEST_F(GLMesaTextureClassesTest, AVolumeUploadedAndCopiedReadsBackItsTexels) {
  ASSERT_TRUE(GetGraphicsCapabilities()->supports3DTextures);
  Texture3D* source = New<Texture3D>();
  Texture3D* destination = New<Texture3D>();
  ASSERT_TRUE(source->Init(kSize, kSize, kSize, kPixelFormatRGBA32, false));
  ASSERT_TRUE(destination->Init(kSize, kSize, kSize, kPixelFormatRGBA32, false));
  std::vector<ColorRGBA32> all;
  for (int32_t z = 0; z < kSize; ++z) {
    const std::vector<ColorRGBA32> layer = Layer(10, z);
    all.insert(all.end(), layer.begin(), layer.end());
  }
  source->SetPixelsRGBA32(static_cast<int64_t>(all.size()), all.data(), 0);
  source->Apply(false);
  destination->Apply(false);
  // Checking the source first tells a failed upload from a failed copy.
  EXPECT_TRUE(Same(ReadLayer(*source, 2), Layer(10, 2)));
  ASSERT_TRUE(CopyTexture(source, destination));
  for (int32_t z = 0; z < kSize; ++z) EXPECT_TRUE(Same(ReadLayer(*destination, z), Layer(10, z))) << z;
}

TEST_F(GLMesaTextureClassesTest, AnArraySliceCopiedIntoAnotherArrayReadsBackItsTexels) {
  ASSERT_TRUE(GetGraphicsCapabilities()->supportsTextureArrays);
  Texture2DArray* source = New<Texture2DArray>();
  Texture2DArray* destination = New<Texture2DArray>();
  ASSERT_TRUE(source->Init(kSize, kSize, 3, kPixelFormatRGBA32, false));
  ASSERT_TRUE(destination->Init(kSize, kSize, 3, kPixelFormatRGBA32, false));
  for (int32_t slice = 0; slice < 3; ++slice) {
    const std::vector<ColorRGBA32> layer = Layer(30, slice);
    ASSERT_TRUE(source->SetPixelsRGBA32(static_cast<int64_t>(layer.size()), layer.data(), slice, 0));
  }
  source->Apply(false);
  destination->Apply(false);
  EXPECT_TRUE(Same(ReadLayer(*source, 1), Layer(30, 1)));
  // Slice 1 goes to slice 2, so the blue value must be 47; an ignored source index would show 7 or
  // 87.
  ASSERT_TRUE(CopyTextureElement(source, 1, 0, destination, 2, 0));
  EXPECT_TRUE(Same(ReadLayer(*destination, 2), Layer(30, 1)));
  // The CPU copy followed the device's.
  std::vector<ColorRGBA32> cpu(kSize * kSize);
  ASSERT_TRUE(destination->GetPixelsRGBA32(static_cast<int64_t>(cpu.size()), cpu.data(), 2, 0));
  EXPECT_TRUE(Same(cpu, Layer(30, 1)));
}

TEST_F(GLMesaTextureClassesTest, ACubeArrayFaceAndARegionCopyReadBackTheirTexels) {
  ASSERT_TRUE(GetGraphicsCapabilities()->supportsCubeMapArrays);
  CubeArrayTexture* source = New<CubeArrayTexture>();
  CubeArrayTexture* destination = New<CubeArrayTexture>();
  ASSERT_TRUE(source->Init(kSize, kSize, 2, kPixelFormatRGBA32, false));
  ASSERT_TRUE(destination->Init(kSize, kSize, 2, kPixelFormatRGBA32, false));
  const std::vector<ColorRGBA32> face = Layer(50, 9);
  ASSERT_TRUE(source->SetPixelsRGBA32(face.data(), static_cast<int64_t>(face.size()), 3, 1, 0));
  source->Apply(false);
  destination->Apply(false);
  // Face 3 of cube 1 is layer 9.
  EXPECT_TRUE(Same(ReadLayer(*source, 9), face));
  ASSERT_TRUE(CopyTextureRegion(source, 9, 0, 1, 1, 2, 2, destination, 4, 0, 0, 2));
  const std::vector<ColorRGBA32> read = ReadLayer(*destination, 4);
  const ColorRGBA32 white{255, 255, 255, 255};
  for (int32_t y = 0; y < kSize; ++y) {
    for (int32_t x = 0; x < kSize; ++x) {
      const bool copied = x < 2 && y >= 2;
      // Source corner (1, 1) lands at (0, 2), so destination (1, 3) expects source (2, 2). Outside
      // the 2 x 2 region the destination must still be white.
      const ColorRGBA32 expected = copied ? Texel(50, x + 1, y - 1, 9) : white;
      EXPECT_EQ(std::memcmp(&read[y * kSize + x], &expected, 4), 0) << x << "," << y;
    }
  }
}

}  // namespace
