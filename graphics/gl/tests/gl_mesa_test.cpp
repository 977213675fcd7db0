// The GLApi on Mesa's software rasteriser, headless through EGL's surfaceless platform: loading at a
// desktop level and an ES level, a clear read back, and a triangle drawn through the cache.
#include "graphics/gl/tests/gl_mesa_fixture.h"

namespace {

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
