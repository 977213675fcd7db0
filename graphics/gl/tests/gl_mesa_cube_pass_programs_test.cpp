// Our three cube-pass programs on Mesa with plain OpenGL calls: each face quad drawn as the engine
// draws it (the unit square, the face's corner directions of kCubeFaceCorners as the texture
// coordinate) into every face of a cube texture, read back and compared with a plain loop over the
// source texels: the copy keeps each texel, the down-sampler averages each 2 x 2 block of the level
// above, the blend mixes two cube maps by its factor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/gl/gl_types.h"
#include "graphics/gl/tests/gl_mesa_device_fixture.h"
#include "render/lighting/probes/cube_face_passes.h"
#include "tools/content/cube_pass_programs.h"

namespace {

// Every texel differs from its neighbours and from the other faces' and textures' in some channel.
uint32_t SourceTexel(int which, int face, int x, int y) {
  // With x and y up to 7, face up to 5 and which 0 or 1, the largest values are 192, 201 and 235.
  // All fit in a byte, so no channel spills into the next.
  const uint32_t r = static_cast<uint32_t>(10 + 25 * x + 7 * which);
  const uint32_t g = static_cast<uint32_t>(12 + 27 * y);
  const uint32_t b = static_cast<uint32_t>(20 + 35 * face + 40 * which);
  // Red is in the lowest byte, which is the order of GL_RGBA bytes in memory on a little-endian
  // machine. Alpha is always 255.
  return r | g << 8 | b << 16 | 0xFFu << 24;
}

// Channel 0 is red and 3 is alpha. Texel (1, 0) of face 0 in the first cube is 0xFF140C23, so
// channel 1 is 0x0C, or 12.
uint8_t Channel(uint32_t texel, int c) { return static_cast<uint8_t>(texel >> (8 * c)); }

// Works with direct OpenGL calls on the device's context. Cubes and programs are noted in the two
// lists as they are made, and TearDown deletes what is in them.
class CubePassProgramTest : public GLMesaDeviceTest {
 protected:
  void SetUp() override {
    GLMesaDeviceTest::SetUp();
    gl = &device->GetApi();
    gl->glGenVertexArrays(1, &vertexArray);
    // A core profile accepts attribute pointers and draws only while a vertex array is bound, so
    // this one stays bound for the whole test.
    gl->glBindVertexArray(vertexArray);
    gl->glGenBuffers(1, &buffer);
    gl->glGenFramebuffers(1, &framebuffer);
  }
  void TearDown() override {
    gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl->glDeleteFramebuffers(1, &framebuffer);
    gl->glDeleteBuffers(1, &buffer);
    for (GLuint texture : cubes) gl->glDeleteTextures(1, &texture);
    for (GLuint program : programs) gl->glDeleteProgram(program);
    // The direct calls changed bindings, the current program and switches without the device
    // knowing. What it remembers must be dropped before the base class goes on using it.
    device->InvalidateState();
    GLMesaDeviceTest::TearDown();
  }

  // The combined program's two stages, each with its section's define after the version line.
  GLuint Build(const char* text) {
    const std::string source(text);
    // The version directive has to stay the first line, so the define is put in right after its
    // newline.
    const size_t lineEnd = source.find('\n') + 1;
    const GLuint program = gl->glCreateProgram();
    for (const auto& [kind, define] : {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, "#define VERTEX\n"},
                                       std::pair<GLenum, const char*>{GL_FRAGMENT_SHADER, "#define FRAGMENT\n"}}) {
      const std::string stage = source.substr(0, lineEnd) + define + source.substr(lineEnd);
      const char* pointer = stage.c_str();
      const GLuint shader = gl->glCreateShader(kind);
      gl->glShaderSource(shader, 1, &pointer, nullptr);
      gl->glCompileShader(shader);
      GLint done = 0;
      gl->glGetShaderiv(shader, GL_COMPILE_STATUS, &done);
      if (done == 0) {
        char log[1024] = {};
        gl->glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        // A failed compile is reported with its log but does not stop the build; the link check
        // below then fails too.
        ADD_FAILURE() << log;
      }
      gl->glAttachShader(program, shader);
      // The shader is only marked here. It lives on while it is attached to the program and goes
      // when the program is deleted.
      gl->glDeleteShader(shader);
    }
    // Attribute locations take effect at linking, so they are bound before it. Slots 0 and 1 are
    // the ones DrawFaces fills.
    gl->glBindAttribLocation(program, 0, "in_Position");
    gl->glBindAttribLocation(program, 1, "in_TexCoord0");
    gl->glLinkProgram(program);
    GLint linked = 0;
    gl->glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_NE(linked, 0);
    programs.push_back(program);
    // The program stays current on return, and callers rely on that: glUniform calls write to the
    // current program, whatever program the location came from.
    gl->glUseProgram(program);
    // The unit square onto the whole target.
    const float unitOrtho[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
    // The matrix is stored by columns: it scales x and y by 2 and moves them by -1, so 0 lands on
    // -1 and 1 on +1. The depth of 0.5 passes unchanged.
    gl->glUniformMatrix4fv(gl->glGetUniformLocation(program, "_DrawModelViewProjection"), 1, GL_FALSE, unitOrtho);
    return program;
  }

  // A size x size cube texture, one level, filled from SourceTexel (or left empty), nearest filtering.
  GLuint MakeCube(int size, int which, bool fill) {
    GLuint texture = 0;
    gl->glGenTextures(1, &texture);
    gl->glBindTexture(GL_TEXTURE_CUBE_MAP, texture);
    for (int face = 0; face < kCubeFaceCount; ++face) {
      std::vector<uint32_t> texels;
      for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) texels.push_back(fill ? SourceTexel(which, face, x, y) : 0u);
      }
      // The six face targets are consecutive values from POSITIVE_X, so adding the face index
      // selects the face.
      gl->glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA8, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                       texels.data());
    }
    // The default minifying filter needs a full mipmap chain. With one level the texture would be
    // incomplete and would not sample its texels.
    gl->glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, 0);
    cubes.push_back(texture);
    return texture;
  }

  // Every face of target drawn with the current program: the engine's quad, corner c at (u, v).
  void DrawFaces(GLuint target, int size) {
    gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl->glViewport(0, 0, size, size);
    // The device may have left these switched on, and depth testing, blending or culling could
    // drop or mix the pixels that are compared later.
    gl->glDisable(GL_DEPTH_TEST);
    gl->glDisable(GL_BLEND);
    gl->glDisable(GL_CULL_FACE);
    // The positions run (0,0), (0,1), (1,1), (1,0) while the corner table runs the other way
    // round, so position (0,1) takes corner 3 and (1,0) takes corner 1. In table order the face
    // would come out mirrored across its diagonal.
    static constexpr int kCornerOrder[4] = {0, 3, 2, 1};
    static constexpr float kPositions[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (int face = 0; face < kCubeFaceCount; ++face) {
      gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, target, 0);
      // A failed assertion leaves only this function. The test goes on to the comparison, which
      // then reports the faces that were not drawn.
      ASSERT_EQ(gl->glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
      std::vector<float> vertices;
      for (int i = 0; i < 4; ++i) {
        const Float3& d = kCubeFaceCorners[face][kCornerOrder[i]];
        // Six floats per vertex, a position and a direction, so the stride below is 24 bytes and
        // the direction starts at byte 12.
        vertices.insert(vertices.end(), {kPositions[i][0], kPositions[i][1], 0.5f, d.x, d.y, d.z});
      }
      gl->glBindBuffer(GL_ARRAY_BUFFER, buffer);
      gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                       GL_STREAM_DRAW);
      gl->glEnableVertexAttribArray(0);
      gl->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
      gl->glEnableVertexAttribArray(1);
      gl->glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), reinterpret_cast<void*>(3 * sizeof(float)));
      // The four corners as a fan make two triangles that share the diagonal from (0,0) to (1,1).
      gl->glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    }
  }

  std::vector<uint32_t> ReadFace(GLuint target, int face, int size) {
    gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, target, 0);
    std::vector<uint32_t> texels(static_cast<size_t>(size * size));
    // Row 0 read back is row 0 of the face, the same order in which MakeCube uploads it, so the
    // index y * size + x fits both.
    gl->glReadPixels(0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    return texels;
  }

  // Counts (and shows the first few of) the texels further than tolerance from expected(face, x, y).
  template <class Expected>
  int CountWrong(GLuint target, int size, Expected expected, int tolerance) {
    int wrong = 0;
    for (int face = 0; face < kCubeFaceCount; ++face) {
      const std::vector<uint32_t> texels = ReadFace(target, face, size);
      for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
          const uint32_t got = texels[static_cast<size_t>(y * size + x)];
          const float* want = nullptr;
          float values[4];
          expected(face, x, y, values);
          want = values;
          bool near = true;
          // The expected value is rounded to the nearest whole number first: 22.5 becomes 23, and
          // a tolerance of 1 then accepts 22 to 24.
          for (int c = 0; c < 4; ++c) near = near && std::abs(Channel(got, c) - static_cast<int>(want[c] + 0.5f)) <= tolerance;
          // The count goes up for every wrong texel, but only the first four are reported. The
          // coordinates print in decimal and the texel in hexadecimal.
          if (!near && wrong++ < 4) {
            ADD_FAILURE() << "face " << face << " texel (" << x << ", " << y << ") is " << std::hex << got;
          }
        }
      }
    }
    return wrong;
  }

  // The source cube on unit 0, read by the program from its level 0.
  void BindCubeSource(GLuint program, GLuint source) {
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_CUBE_MAP, source);
    // The program must be current here, as it is straight after Build.
    gl->glUniform1i(gl->glGetUniformLocation(program, "_CubeSource"), 0);
    SetFloat(program, "_CubeSourceLevel", 0.0f);
  }
  void SetFloat(GLuint program, const char* name, float value) {
    // A name the program does not use has location -1, and OpenGL ignores a value set there.
    gl->glUniform1fv(gl->glGetUniformLocation(program, name), 1, &value);
  }

  GLApi* gl = nullptr;
  GLuint vertexArray = 0, buffer = 0, framebuffer = 0;
  std::vector<GLuint> cubes, programs;
};

TEST_F(CubePassProgramTest, TheCopyKeepsEveryTexelOfEveryFace) {
  constexpr int kSize = 4;
  const GLuint source = MakeCube(kSize, 0, true);
  // The target starts as zeros, alpha included, so a face that is never drawn cannot pass for a
  // copied one.
  const GLuint target = MakeCube(kSize, 0, false);
  const GLuint program = Build(kCubeCopyProgram);
  BindCubeSource(program, source);
  DrawFaces(target, kSize);
  EXPECT_EQ(CountWrong(target, kSize,
                       [](int face, int x, int y, float out[4]) {
                         for (int c = 0; c < 4; ++c) out[c] = Channel(SourceTexel(0, face, x, y), c);
                       },
                       0),
            0);
}

TEST_F(CubePassProgramTest, TheDownsamplerAveragesEachTwoByTwoBlockOfTheLevelAbove) {
  constexpr int kSource = 8, kTarget = 4;
  const GLuint source = MakeCube(kSource, 0, true);
  const GLuint target = MakeCube(kTarget, 0, false);
  const GLuint program = Build(kCubeDownsampleProgram);
  BindCubeSource(program, source);
  // As the filtering pass sets them for a 4-texel level: one target texel of the unit face.
  SetFloat(program, "_CubeTexelSize", 1.0f / kTarget);
  SetFloat(program, "_CubeFilterWeight", 1.0f);
  SetFloat(program, "_CubeFilterParameter", kCubeFilterParameter);
  DrawFaces(target, kTarget);
  EXPECT_EQ(CountWrong(target, kTarget,
                       [](int face, int x, int y, float out[4]) {
                         for (int c = 0; c < 4; ++c) {
                           float sum = 0;
                           for (int dy = 0; dy < 2; ++dy) {
                             // The block for target texel (x, y) starts at source texel (2x, 2y):
                             // target (3, 1) averages columns 6 and 7 of rows 2 and 3.
                             for (int dx = 0; dx < 2; ++dx) sum += Channel(SourceTexel(0, face, 2 * x + dx, 2 * y + dy), c);
                           }
                           // For texel (0, 0) the reds are 10, 35, 10 and 35, which average to
                           // 22.5. Such halves may round either way, so the comparison allows a
                           // difference of 1.
                           out[c] = sum / 4.0f;
                         }
                       },
                       1),
            0);
}

TEST_F(CubePassProgramTest, TheBlendMixesTwoCubeMapsByItsFactor) {
  constexpr int kSize = 4;
  constexpr float kFactor = 0.25f;
  const GLuint first = MakeCube(kSize, 0, true);
  // Filled with which set to 1, so red is 7 and blue 40 higher than in the first cube.
  const GLuint second = MakeCube(kSize, 1, true);
  const GLuint target = MakeCube(kSize, 0, false);
  const GLuint program = Build(kCubeBlendProgram);
  gl->glActiveTexture(GL_TEXTURE0);
  gl->glBindTexture(GL_TEXTURE_CUBE_MAP, first);
  gl->glActiveTexture(GL_TEXTURE1);
  gl->glBindTexture(GL_TEXTURE_CUBE_MAP, second);
  gl->glUniform1i(gl->glGetUniformLocation(program, "_CubeBlendFirst"), 0);
  gl->glUniform1i(gl->glGetUniformLocation(program, "_CubeBlendSecond"), 1);
  SetFloat(program, "_CubeBlendFactor", kFactor);
  SetFloat(program, "_CubeSourceLevel", 0.0f);
  DrawFaces(target, kSize);
  EXPECT_EQ(CountWrong(target, kSize,
                       [](int face, int x, int y, float out[4]) {
                         for (int c = 0; c < 4; ++c) {
                           const float a = Channel(SourceTexel(0, face, x, y), c);
                           const float b = Channel(SourceTexel(1, face, x, y), c);
                           // Blue of texel (0, 0) on face 0 is 20 in the first cube and 60 in the
                           // second, giving 20 + 40 * 0.25 = 30. With the two cubes swapped it
                           // would be 50, far outside the tolerance.
                           out[c] = a + (b - a) * kFactor;
                         }
                       },
                       1),
            0);
}

}  // namespace
