// The fixture of the Mesa tests: a headless context of Mesa's software rasteriser through EGL's
// surfaceless platform, for one context level per test parameter.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "graphics/device/graphics_capabilities.h"
#include "graphics/gl/gl_api.h"
#include "graphics/gl/gl_capabilities.h"
#include "graphics/gl/tests/gl_test_cache_folder.h"
#include "platform/gl/os_gl.h"


// Gives each parameterised test a GL context of its own, described by the MesaCase it runs with,
// and a 32 by 32 pbuffer to draw into. SetUp goes from platform to config, surface, context and
// current binding, since each step needs the handle before it. The tests then work through a GLApi
// of their own, which they pass to the helpers for compiling a shader and reading a pixel.
// TearDown walks the same chain backwards.
inline constexpr int32_t kSize = 32;

struct MesaCase {
  const char* name;
  OsGLApi api;
  int32_t major, minor, profile;
  int32_t level;
  const char* versionMark;  // part of GL_VERSION
  const char* vertexShader;
  const char* fragmentShader;
};

inline const MesaCase kCases[] = {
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
  TestCacheFolder cacheFolder_;

  // GoogleTest still runs TearDown after a failed assertion here, though it skips the test body,
  // so the handles of steps not reached arrive there as null.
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
    // EGL puts off destroying a context or surface that is still current, so both are released
    // first.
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
    // Each byte is widened before its shift, because a byte promoted to int would overflow at 24
    // bits. Opaque red, 255, 0, 0, 255, becomes 0xFF0000FF.
    return uint32_t{rgba[0]} << 24 | uint32_t{rgba[1]} << 16 | uint32_t{rgba[2]} << 8 | rgba[3];
  }

  GLuint Compile(GLApi& api, GLenum type, const char* source) {
    const GLuint shader = api.glCreateShader(type);
    api.glShaderSource(shader, 1, &source, nullptr);
    api.glCompileShader(shader);
    GLint compiled = 0;
    api.glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    // A failed compile is recorded but does not stop the test, and the caller still gets the
    // shader name to delete.
    EXPECT_EQ(compiled, GL_TRUE);
    return shader;
  }

  OsGLSurface surface_ = nullptr;
  OsGLContext context_ = nullptr;
};
