// An input image drawn on the OpenGL device over Mesa's software rasteriser (EGL's surfaceless
// platform, no display): a quad placed off-centre by the lightmap scale-offset (0.25, 0.5, 0, 0.5),
// drawn red at 16 x 16 through the input capture (pooled target, unit-square projection, read-back,
// byte rotation), dilated once and halved. The covered texels are worked out here from the numbers:
// columns 0 and 1 and rows 4 to 7 of the 8 x 8 image, rows counted from atlas v = 0. A mid-grey
// quad shows the colour spaces: the albedo sRGB-encoded in a linear project, the emission never.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/device/graphics_capabilities.h"
#include "graphics/gl/gl_render_device.h"
#include "graphics/gl/glsl_gpu_program.h"
#include "graphics/gl/tests/gl_test_cache_folder.h"
#include "gi/integration/input/gi_input_rendering.h"
#include "foundation/math/gradient.h"
#include "graphics/gl/tests/headless_gl_render_device.h"
#include "render/textures/targets/render_target_pool.h"
#include "render/textures/tests/texture_test_support.h"

namespace {

// Both programs place the quad by the device's matrices and write one colour.
#define GI_QUAD_PROGRAM(colour) \
    "#version 330 core\n" \
    "#ifdef VERTEX\n" \
    "in vec3 in_Position;\n" \
    "uniform mat4 _DrawModelViewProjection;\n" \
    "void main() { gl_Position = _DrawModelViewProjection * vec4(in_Position, 1.0); }\n" \
    "#endif\n" \
    "#ifdef FRAGMENT\n" \
    "out vec4 color;\n" \
    "void main() { color = " colour "; }\n" \
    "#endif\n"

constexpr const char* kRedProgram = GI_QUAD_PROGRAM("vec4(1.0, 0.0, 0.0, 1.0)");
constexpr const char* kGreyProgram = GI_QUAD_PROGRAM("vec4(0.5, 0.5, 0.5, 1.0)");

int32_t gColorSpace = 0;
int ColorSpaceOfTest() { return gColorSpace; }

struct QuadDrawing {
  OpenGLRenderDevice* device;
  GLSLGpuProgram* program;
  float scaleOffset[4];
};

// The renderer's unit lightmap square placed by its scale-offset.
void DrawPlacedQuad(void* context, int32_t) {
  const QuadDrawing& q = *static_cast<const QuadDrawing*>(context);
  // Both windings drawn, no depth test: only the placement is under test.
  const RasterStateDesc raster = {0, 0, 0.0f};
  const DepthStateDesc depth = {0, 8};
  q.device->SetRasterState(q.device->CreateRasterState(&raster));
  q.device->SetDepthState(q.device->CreateDepthState(&depth));
  GpuProgramBindings* programs[6] = {q.program};
  q.device->SetGpuPrograms(programs, nullptr, 0);
  const float corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  const int32_t channels = 1;
  q.device->ImmediateBegin(kTopologyQuads, &channels);
  for (const auto& c : corners) {
    q.device->ImmediateVertex(c[0] * q.scaleOffset[0] + q.scaleOffset[2], c[1] * q.scaleOffset[1] + q.scaleOffset[3],
                              0.0f);
  }
  q.device->ImmediateEnd();
}

class GiInputRenderingGLTest : public TextureTest {
 protected:
  void SetUp() override {
    TextureTest::SetUp();
    gl = OpenHeadlessRenderDevice();
    ASSERT_NE(gl, nullptr);
    GraphicsCapabilities* caps = GetGraphicsCapabilities();
    caps->maxRenderTextureSize = 4096;
    caps->renderTextureFormatSupported[0] = 1;
  }
  void TearDown() override {
    ReleasePooledRenderTargets();
    CloseHeadlessRenderDevice(gl, device);
    TextureTest::TearDown();
  }
  TestCacheFolder cacheFolder;
  OpenGLRenderDevice* gl = nullptr;
};

TEST_F(GiInputRenderingGLTest, AnOffCentreRendererLandsWhereTheGatherSamplesItInBothImageKinds) {
  GLSLGpuProgram program(gl, kRedProgram, GLSLProgramDescription{});
  ASSERT_TRUE(program.IsValid());
  QuadDrawing drawing{gl, &program, {0.25f, 0.5f, 0.0f, 0.5f}};
  for (const int32_t kind : {kGiInputImageAlbedo, kGiInputImageEmission}) {
    SCOPED_TRACE(kind);
    std::vector<uint8_t> out(8 * 8 * 4, 0x77);
    ASSERT_TRUE(RenderInputImage(kind, 16, 16, &DrawPlacedQuad, &drawing, out.data(), 1, 1, true, nullptr));
    auto texel = [&](int32_t x, int32_t y) { return &out[(static_cast<size_t>(y) * 8 + x) * 4]; };
    for (int32_t y = 0; y < 8; ++y) {
      for (int32_t x = 0; x < 8; ++x) {
        const uint8_t* t = texel(x, y);
        if (x <= 1 && y >= 4) {
          EXPECT_GT(t[0], 200) << x << " " << y;
          EXPECT_LT(t[1], 50) << x << " " << y;
          EXPECT_GT(t[3], 0) << x << " " << y;
        } else if (x >= 3 || y <= 2) {
          // Two or more texels from the quad: the one dilation pass does not reach.
          EXPECT_EQ(t[3], 0) << x << " " << y;
        }
      }
    }
  }
  EXPECT_EQ(GetRenderTargetPool().GetInUseCount(), 0u);
}

TEST_F(GiInputRenderingGLTest, TheAlbedoIsWrittenInTheProjectsColourSpaceAndTheEmissionLinear) {
  GLSLGpuProgram program(gl, kGreyProgram, GLSLProgramDescription{});
  ASSERT_TRUE(program.IsValid());
  QuadDrawing drawing{gl, &program, {1.0f, 1.0f, 0.0f, 0.0f}};
  SetColorSpaceSettingSource(&ColorSpaceOfTest);
  // A linear project's albedo goes through the sRGB encoding of 0.5 (0.7354, byte 187.5).
  const struct {
    int32_t colorSpace;
    int32_t kind;
    double expected;
  } cases[] = {{0, kGiInputImageAlbedo, 127.5},
               {0, kGiInputImageEmission, 127.5},
               {1, kGiInputImageAlbedo, 187.5},
               {1, kGiInputImageEmission, 127.5}};
  for (const auto& c : cases) {
    gColorSpace = c.colorSpace;
    ReleasePooledRenderTargets();
    std::vector<uint8_t> out(4 * 4 * 4, 0);
    ASSERT_TRUE(RenderInputImage(c.kind, 8, 8, &DrawPlacedQuad, &drawing, out.data(), 1, 1, true, nullptr));
    EXPECT_NEAR(out[(1 * 4 + 1) * 4], c.expected, 1.0) << c.colorSpace << " " << c.kind;
    EXPECT_EQ(out[(1 * 4 + 1) * 4 + 3], 255);
  }
  SetColorSpaceSettingSource(nullptr);
}

}  // namespace
