// The GLApi on Mesa's software rasteriser, headless through EGL's surfaceless platform: loading at a
// desktop level and an ES level, a clear read back, and a triangle drawn through the cache.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "graphics/device/graphics_capabilities.h"
#include "graphics/gl/gl_api.h"
#include "graphics/gl/gl_capabilities.h"
#include "platform/gl/os_gl.h"

namespace {

constexpr int32_t kSize = 32;

struct MesaCase {
  const char* name;
  OsGLApi api;
  int32_t major, minor, profile;
  int32_t level;
  const char* versionMark;  // part of GL_VERSION
  const char* vertexShader;
  const char* fragmentShader;
};

const MesaCase kCases[] = {
    // Level 1 reads the extensions from the one list text.
    {"Es20", OsGLApi::kES2, 2, 0, kOsGLProfileES, kGLLevelES2, "OpenGL ES",
     "#version 100\nattribute vec2 position;\nvoid main() { gl_Position = vec4(position, 0.0, 1.0); }\n",
     "#version 100\nprecision mediump float;\nvoid main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n"},
    {"Desktop45Core", OsGLApi::kDesktop, 4, 5, 1, kGLLevelCore45, "4.5",
     "#version 330 core\nlayout(location = 0) in vec2 position;\n"
     "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n",
     "#version 330 core\nout vec4 color;\nvoid main() { color = vec4(1.0, 0.0, 0.0, 1.0); }\n"},
    {"Es32", OsGLApi::kES3, 3, 2, kOsGLProfileES, kGLLevelES32, "OpenGL ES 3.2",
     "#version 300 es\nlayout(location = 0) in vec2 position;\n"
     "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n",
     "#version 300 es\nprecision mediump float;\nout vec4 color;\nvoid main() { color = vec4(1.0, 0.0, 0.0, 1.0); }\n"},
};

class GLMesaTest : public ::testing::TestWithParam<MesaCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenOsGL(OsGLPlatform::kSurfaceless));
    const MesaCase& c = GetParam();
    OsGLConfig config = nullptr;
    const OsGLConfigRequest request = {false, 8, 8, 8, 8, 0, 0, false, c.api};
    ASSERT_GT(ChooseOsGLConfigs(request, &config, 1), 0);
    surface_ = CreateOsGLPbuffer(config, kSize, kSize);
    ASSERT_NE(surface_, nullptr);
    context_ = CreateOsGLContext(config, nullptr, c.major, c.minor, c.profile);
    ASSERT_NE(context_, nullptr);
    ASSERT_TRUE(MakeOsGLCurrent(surface_, context_));
    ResetGLCapabilities();
  }
  void TearDown() override {
    MakeOsGLCurrent(nullptr, nullptr);
    DestroyOsGLContext(context_);
    DestroyOsGLSurface(surface_);
    CloseOsGL();
  }

  // The pixel at (x, y) as 0xRRGGBBAA.
  uint32_t ReadPixel(GLApi& api, int32_t x, int32_t y) {
    api.Flush(1);
    unsigned char rgba[4] = {};
    api.glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return uint32_t{rgba[0]} << 24 | uint32_t{rgba[1]} << 16 | uint32_t{rgba[2]} << 8 | rgba[3];
  }

  GLuint Compile(GLApi& api, GLenum type, const char* source) {
    const GLuint shader = api.glCreateShader(type);
    api.glShaderSource(shader, 1, &source, nullptr);
    api.glCompileShader(shader);
    GLint compiled = 0;
    api.glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    EXPECT_EQ(compiled, GL_TRUE);
    return shader;
  }

  OsGLSurface surface_ = nullptr;
  OsGLContext context_ = nullptr;
};

TEST_P(GLMesaTest, InitializeLoadsClearsReadBackAndATriangleCoversTheCentre) {
  const MesaCase& c = GetParam();
  GLApi api;
  int32_t level = c.level;
  ASSERT_TRUE(api.Initialize(&level));
  EXPECT_EQ(level, c.level);
  EXPECT_EQ(api.GetContextHandle(), reinterpret_cast<GLContextHandle>(context_));
  ASSERT_NE(api.glGetString, nullptr);
  ASSERT_NE(api.GetString(2), nullptr);
  EXPECT_NE(std::strstr(api.GetString(2), c.versionMark), nullptr) << api.GetString(2);
  // The driver lists extensions through the indexed query at these levels.
  EXPECT_FALSE(api.GetExtensionsString().Empty());
  EXPECT_TRUE(api.HasExtension(c.api == OsGLApi::kDesktop ? "GL_ARB_texture_storage" : "GL_EXT_texture_format_BGRA8888"));
  EXPECT_FALSE(api.HasExtension("GL_no_such_extension"));
  api.ResetState();
  EXPECT_TRUE(CheckGLErrors(api, "reset", __FILE__, __LINE__));

  const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  api.Clear(kGLClearColor, color, false, 1.0f, 0);
  const uint32_t cleared = ReadPixel(api, 3, 3);
  const int expected[4] = {64, 128, 191, 255};
  for (int i = 0; i < 4; ++i) {
    const int channel = static_cast<int>((cleared >> (24 - 8 * i)) & 0xFF);
    EXPECT_LE(std::abs(channel - expected[i]), 1) << "channel " << i;
  }

  const GLuint program = api.glCreateProgram();
  const GLuint vertex = Compile(api, GL_VERTEX_SHADER, c.vertexShader);
  const GLuint fragment = Compile(api, GL_FRAGMENT_SHADER, c.fragmentShader);
  api.glAttachShader(program, vertex);
  api.glAttachShader(program, fragment);
  api.glLinkProgram(program);
  GLint linked = 0;
  api.glGetProgramiv(program, GL_LINK_STATUS, &linked);
  ASSERT_EQ(linked, GL_TRUE);
  // Clockwise, the front faces of the reset state (back faces are culled).
  const float triangle[6] = {-0.5f, -0.5f, 0.0f, 0.5f, 0.5f, -0.5f};
  GLuint vertexArray = 0, buffer = 0;
  // OpenGL ES 2.0 draws from the default vertex array; core profiles need one of their own.
  if (c.level != kGLLevelES2) {
    api.glGenVertexArrays(1, &vertexArray);
    api.glBindVertexArray(vertexArray);
  } else {
    api.glBindAttribLocation(program, 0, "position");
    api.glLinkProgram(program);
  }
  api.glGenBuffers(1, &buffer);
  api.BindBuffer(kGLArraySlot, buffer);
  api.glBufferData(GL_ARRAY_BUFFER, sizeof(triangle), triangle, GL_STATIC_DRAW);
  api.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  api.glEnableVertexAttribArray(0);
  api.UseProgram(program, false);
  api.DrawArrays(kTopologyTriangles, 0, 3, 1);
  EXPECT_EQ(ReadPixel(api, kSize / 2, kSize / 2), 0xFF0000FFu);
  EXPECT_EQ(ReadPixel(api, 1, 1), cleared);
  EXPECT_TRUE(CheckGLErrors(api, "triangle", __FILE__, __LINE__));

  api.UseProgram(0, false);
  // The vertex array goes with the context.
  api.glDeleteBuffers(1, &buffer);
  api.glDeleteProgram(program);
  api.glDeleteShader(vertex);
  api.glDeleteShader(fragment);
}

INSTANTIATE_TEST_SUITE_P(Levels, GLMesaTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MesaCase>& info) { return std::string(info.param.name); });

}  // namespace
