/*
 * Reads the version, pixels and objects of the current OpenGL context for tests on a real driver.
 * Each OpenGL function is looked up by name through Proc at the time of use. The calls act on
 * whichever context is current, so a caller needs one first;
 * ExpectMasterContextAtNewestCoreVersion makes one and leaves it current.
 */
#include "app/tests/window/gl_draw_check.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include "app/window/gl_context.h"
#include "platform/gl/os_gl.h"

namespace {
// Nothing checks the type against the function found, so it must match that function's real
// signature.
template <typename Function>
Function Proc(const char* name) {
  return reinterpret_cast<Function>(GetOsGLProc(name));
}
constexpr GLenum kContextProfileMask = 0x9126, kMajorVersion = 0x821B, kMinorVersion = 0x821C;
}  // namespace

GLVersionSeen ReadCurrentGLVersion() {
  auto getIntegerv = Proc<void (*)(GLenum, GLint*)>("glGetIntegerv");
  auto getString = Proc<const GLubyte* (*)(GLenum)>("glGetString");
  GLint major = 0, minor = 0, profile = 0;
  getIntegerv(kMajorVersion, &major);
  getIntegerv(kMinorVersion, &minor);
  getIntegerv(kContextProfileMask, &profile);
  // Bit 0 of the profile mask marks a core profile.
  return {major, minor, (profile & 1) != 0, reinterpret_cast<const char*>(getString(GL_RENDERER))};
}

uint32_t ReadPixel(int32_t x, int32_t y) {
  auto readPixels = Proc<void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>("glReadPixels");
  auto finish = Proc<void (*)()>("glFinish");
  finish();
  unsigned char rgba[4] = {};
  readPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  // Red goes into the top byte and alpha into the lowest, so bytes 40, 80, BF, FF read as
  // 0x4080BFFF.
  return uint32_t{rgba[0]} << 24 | uint32_t{rgba[1]} << 16 | uint32_t{rgba[2]} << 8 | rgba[3];
}

uint32_t ClearAndReadPixel(float red, float green, float blue, float alpha, int32_t x, int32_t y) {
  Proc<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor")(red, green, blue, alpha);
  Proc<void (*)(GLbitfield)>("glClear")(GL_COLOR_BUFFER_BIT);
  return ReadPixel(x, y);
}

uint32_t MakeTexture() {
  GLuint name = 0;
  Proc<void (*)(GLsizei, GLuint*)>("glGenTextures")(1, &name);
  // Generating only reserves the name. It becomes a texture, and glIsTexture reports it as one,
  // once it has been bound.
  Proc<void (*)(GLenum, GLuint)>("glBindTexture")(GL_TEXTURE_2D, name);
  Proc<void (*)()>("glFinish")();
  return name;
}

bool IsTexture(uint32_t name) { return Proc<GLboolean (*)(GLuint)>("glIsTexture")(name) == GL_TRUE; }

// A failed ASSERT only leaves this function, so the caller has to check HasFailure before it goes
// on drawing.
void ExpectMasterContextAtNewestCoreVersion() {
  ASSERT_EQ(CreateMasterContext(kHighestContextLevel), kHighestContextLevel);
  ASSERT_TRUE(MakeMasterContextCurrent());
  const GLVersionSeen version = ReadCurrentGLVersion();
  EXPECT_EQ(version.major * 10 + version.minor, 45);
  EXPECT_TRUE(version.core);
  EXPECT_NE(version.renderer, nullptr);
}
