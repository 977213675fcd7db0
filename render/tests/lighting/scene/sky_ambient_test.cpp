// The sky's ambient harmonics: a uniform sky projected face by face against the analytic integral
// of the constant basis (and no linear band), the 8-bit faces read as the float ones, and the capture
// on the recording device: the six-pass sky's pass for each face, the 8-bit target without float
// render targets, and the scene settings taking the captured harmonics in sky mode.
#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/device/null_render_device.h"
#include "render/lighting/cameras/saved_render_context.h"
#include "render/lighting/scene/sky_ambient.h"
#include "render/pipeline/sky/sky_geometry.h"
#include "render/tests/pipeline/loop/render_loop_test_support.h"
#include "graphics/pixel_formats/image_view.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/materials/material.h"
#include "render/textures/targets/render_target_pool.h"

namespace {

constexpr float kPi = 3.14159265358979f;
// The integral of the constant basis function over the sphere times the band-0 convolution (pi)
// and the radiance scale (1 / pi): what a uniform sky of radiance 1 gives coefficient 0.
const float kUniformL0 = 0.282094792f * 4.0f * kPi;

ImageView UniformFace(int32_t n, bool floats, const float rgb[3]) {
  ImageView image;
  EXPECT_TRUE(image.Allocate(n, n, floats ? kPixelFormatARGBFloat : kPixelFormatARGB32));
  for (int32_t y = 0; y < n; ++y) {
    for (int32_t x = 0; x < n; ++x) {
      uint8_t* texel = image.pixels + static_cast<size_t>(y) * image.rowBytes + static_cast<size_t>(x) * (floats ? 16 : 4);
      if (floats) {
        const float argb[4] = {1.0f, rgb[0], rgb[1], rgb[2]};
        std::memcpy(texel, argb, sizeof argb);
      } else {
        texel[0] = 255;
        for (int32_t c = 0; c < 3; ++c) texel[c + 1] = static_cast<uint8_t>(std::lround(rgb[c] * 255.0f));
      }
    }
  }
  return image;
}

SphericalHarmonicsL2 ProjectUniformSky(bool floats, const float rgb[3]) {
  SphericalHarmonicsL2 sh;
  sh.Clear();
  for (const CubeFace& face : kCubeFaceTable) {
    ImageView image = UniformFace(16, floats, rgb);
    const Float3 centre{-face.back.x, -face.back.y, -face.back.z};
    if (floats) {
      ProjectCubeFaceToSphericalHarmonics(image, face.right, face.up, centre, 1.0f, false, sh);
    } else {
      ProjectCubeFaceToSphericalHarmonics8(image, face.right, face.up, centre, 1.0f / 255.0f, false, sh);
    }
    image.Free();
  }
  return sh;
}

TEST(SkyAmbientProjection, AUniformSkyHasOnlyItsConstantTermProportionalToItsColour) {
  const float rgb[3] = {0.2f, 0.4f, 0.8f};
  for (const bool floats : {true, false}) {
    SCOPED_TRACE(floats);
    const SphericalHarmonicsL2 sh = ProjectUniformSky(floats, rgb);
    for (int32_t c = 0; c < 3; ++c) {
      const float l0 = sh.coefficients[c * 9];
      EXPECT_NEAR(l0, rgb[c] * kUniformL0, rgb[c] * kUniformL0 * 2e-3f);
      for (int32_t k = 1; k <= 3; ++k) EXPECT_LT(std::fabs(sh.coefficients[c * 9 + k]), 1e-4f * l0) << c << " " << k;
    }
  }
}

TEST(SkyAmbientProjection, TheBrightFaceShowsInTheLinearBandWithTheStandardSign) {
  // Only the +Y face lit: the y coefficient (basis -0.4886 y) turns negative, x and z stay zero.
  SphericalHarmonicsL2 sh;
  sh.Clear();
  const float white[3] = {1.0f, 1.0f, 1.0f};
  const float black[3] = {0.0f, 0.0f, 0.0f};
  for (int32_t i = 0; i < 6; ++i) {
    const CubeFace& face = kCubeFaceTable[i];
    ImageView image = UniformFace(8, true, i == 2 ? white : black);
    ProjectCubeFaceToSphericalHarmonics(image, face.right, face.up, {-face.back.x, -face.back.y, -face.back.z}, 1.0f,
                                        false, sh);
    image.Free();
  }
  EXPECT_LT(sh.coefficients[1], -1e-3f);
  EXPECT_NEAR(sh.coefficients[2], 0.0f, 1e-5f);
  EXPECT_NEAR(sh.coefficients[3], 0.0f, 1e-5f);
}

class SkyCaptureTest : public RenderLoopTest {
 protected:
  void TearDown() override {
    for (Object* object : objects) DestroyObjectNow(object);
    RenderLoopTest::TearDown();
  }
  Material* NewSky(int32_t passes) {
    Material* material = Material::CreateForShader(MakeShader(std::vector<int32_t>(passes, kLightModeAlways)));
    objects.push_back(material);
    return material;
  }
  // The sky face (first vertex / 6) each draw of the capture used.
  std::vector<int32_t> DrawnFaces() const {
    std::vector<int32_t> faces;
    for (const RecordedCall& call : device->Only(kRenderDeviceOperationDrawBuffers)) {
      faces.push_back(call.ranges.empty() ? -1 : call.ranges[0].firstVertex / 6);
    }
    return faces;
  }
  std::vector<Object*> objects;
};

// A device that counts the vertex buffers it makes.
class CountingBufferDevice final : public NullRenderDevice {
 public:
  DeviceBuffer* CreateVertexBuffer() override {
    ++created;
    return NullRenderDevice::CreateVertexBuffer();
  }
  int created = 0;
};

// The fixture's life as gtest drives it, so that what it leaves for the next fixture is seen.
class SkyCaptureFixtureLife : public SkyCaptureTest {
 public:
  void TestBody() override {}
  void Begin() { SetUp(); }
  void End() { TearDown(); }
  using SkyCaptureTest::NewSky;
};

TEST(SkyCaptureFixture, TheNextDeviceMakesItsOwnSkyBuffer) {
  {
    SkyCaptureFixtureLife life;
    life.Begin();
    SphericalHarmonicsL2 sh;
    sh.Clear();
    bool floatTarget = false;
    ASSERT_TRUE(ComputeAmbientFromSky(*life.NewSky(6), 8, sh, &floatTarget));
    life.End();
  }
  CountingBufferDevice next;
  SetCurrentRenderDevice(&next);
  EXPECT_NE(GetSkyFaceBuffer(), nullptr);
  EXPECT_EQ(next.created, 1) << "the sky kept a buffer of a device that is gone";
  ReleaseSkyBuffers();
  SetCurrentRenderDevice(nullptr);
}

TEST_F(SkyCaptureTest, ASixPassSkyDrawsOnePassPerFaceInTheCaptureOrder) {
  SphericalHarmonicsL2 sh;
  sh.Clear();
  bool floatTarget = false;
  ASSERT_TRUE(ComputeAmbientFromSky(*NewSky(6), 8, sh, &floatTarget));
  EXPECT_TRUE(floatTarget);
  EXPECT_EQ(DrawnFaces(), (std::vector<int32_t>{2, 3, 4, 5, 0, 1}));
  EXPECT_EQ(device->Count(kRenderDeviceOperationReadPixels), 6u);
  EXPECT_EQ(GetRenderTargetPool().GetInUseCount(), 0u);
}

TEST_F(SkyCaptureTest, WithoutFloatTargetsTheCaptureIsEightBit) {
  GetGraphicsCapabilities()->renderTextureFormatSupported[2] = 0;
  SphericalHarmonicsL2 sh;
  sh.Clear();
  bool floatTarget = true;
  std::vector<int32_t> formats;
  device->inspect = [&](RecordedCall& call) {
    if (call.operation == kRenderDeviceOperationReadPixels && !call.pointers.empty()) {
      formats.push_back(static_cast<const ImageView*>(call.pointers[0])->format);
    }
  };
  ASSERT_TRUE(ComputeAmbientFromSky(*NewSky(1), 8, sh, &floatTarget));
  device->inspect = nullptr;
  EXPECT_FALSE(floatTarget);
  EXPECT_EQ(formats, std::vector<int32_t>(6, kPixelFormatARGB32));
  // Any other pass count draws the whole sky on every face.
  EXPECT_EQ(device->Count(kRenderDeviceOperationReadPixels), 6u);
  // Without a material nothing is captured.
  EXPECT_FALSE(ComputeSkyAmbient(nullptr, sh));
}

}  // namespace
