// BC6H and BC7 decoding against an independent decoder: the OpenGL implementation's own, reached
// by uploading the same blocks as a compressed texture and reading the texture back.
#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <set>
#include <vector>

#include "graphics/pixel_formats/block_decoding.h"

namespace {

// Holds one display and one context for the whole suite, so both tests decode through the same
// implementation. Each test takes noise blocks, forces their mode bits, gets reference pixels from
// Decode, then runs the software decoder block by block against them.
class GlDecoder : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    ASSERT_NE(getDisplay, nullptr);
    // The surfaceless platform needs no window system; the tests only upload and read back
    // textures and never draw to a surface.
    display_ = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    ASSERT_TRUE(eglInitialize(display_, nullptr, nullptr));
    ASSERT_TRUE(eglBindAPI(EGL_OPENGL_API));
    const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    eglChooseConfig(display_, attributes, &config, 1, &count);
    context_ = eglCreateContext(display_, count > 0 ? config : nullptr, EGL_NO_CONTEXT, nullptr);
    ASSERT_NE(context_, EGL_NO_CONTEXT);
    ASSERT_TRUE(eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_));
  }
  static void TearDownTestSuite() {
    // The context is released from the thread first, because EGL puts off destroying a context
    // that is still current.
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
    eglTerminate(display_);
  }

  // The blocks of a (4 x count) x 4 image decoded by the implementation into type pixels (RGBA).
  template <typename T>
  static std::vector<T> Decode(GLenum internalFormat, GLenum type, const std::vector<uint8_t>& blocks) {
    // A block is 16 bytes and 4 pixels wide, and all blocks lie in a single row: 2048 blocks make
    // a texture 8192 pixels wide, which has to stay within the implementation's texture size
    // limit.
    const GLsizei width = static_cast<GLsizei>(blocks.size() / 16 * 4);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, 4, 0, static_cast<GLsizei>(blocks.size()),
                           blocks.data());
    // Four rows of four channels. T must be the C++ type that matches the type argument, since
    // glGetTexImage writes through a bare pointer.
    std::vector<T> pixels(static_cast<size_t>(width) * 4 * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, type, pixels.data());
    // Checks the upload and the readback together. It is an EXPECT because a fatal assertion
    // cannot return from a function that has a result.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glDeleteTextures(1, &texture);
    return pixels;
  }

  // count blocks of reproducible noise; the first byte chooses the mode through its lowest set bit.
  static std::vector<uint8_t> NoiseBlocks(int count, uint32_t seed) {
    std::vector<uint8_t> blocks(static_cast<size_t>(count) * 16);
    uint32_t state = seed;
    for (uint8_t& byte : blocks) {
      // A xorshift generator: the seed must not be zero, or the state and every byte would stay
      // zero.
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      byte = static_cast<uint8_t>(state >> 11);
    }
    return blocks;
  }

  static EGLDisplay display_;
  static EGLContext context_;
};
EGLDisplay GlDecoder::display_ = EGL_NO_DISPLAY;
EGLContext GlDecoder::context_ = EGL_NO_CONTEXT;

TEST_F(GlDecoder, Bc7BlocksOfEveryModeDecodeAlike) {
  constexpr int kBlocksPerMode = 256;
  std::vector<uint8_t> blocks = NoiseBlocks(8 * kBlocksPerMode, 0x12345678);
  for (int i = 0; i < 8 * kBlocksPerMode; ++i) {
    const int mode = i / kBlocksPerMode;
    uint8_t& first = blocks[16 * i];
    // Mode 2 shifts the noise left by 3 and sets bit 2, so the low bits read 100. Mode 7 shifts
    // all noise out and leaves 0x80.
    first = static_cast<uint8_t>(((first << (mode + 1)) | (1u << mode)) & 0xFF);  // mode bits, then noise
  }
  const std::vector<uint8_t> reference = Decode<uint8_t>(GL_COMPRESSED_RGBA_BPTC_UNORM, GL_UNSIGNED_BYTE, blocks);
  ASSERT_EQ(std::set<uint8_t>(reference.begin(), reference.end()).size(), 256u);  // a real decode, not a blank
  const int width = 8 * kBlocksPerMode * 4;
  int mismatches = 0;
  // The limit is tested between blocks only, so one bad block can still report up to 16 pixels.
  for (int i = 0; i < 8 * kBlocksPerMode && mismatches < 10; ++i) {
    ColorRGBAf decoded[16];
    DecodeBC7Block(&blocks[16 * i], decoded);
    for (int p = 0; p < 16; ++p) {
      // Rows span the whole texture, not one block: pixel 6 of block 1 is row 1, column 4 + 2, so
      // its bytes start at (width + 6) * 4.
      const uint8_t* expected = &reference[(static_cast<size_t>(p / 4) * width + i * 4 + p % 4) * 4];
      const float* channels = &decoded[p].r;
      for (int c = 0; c < 4; ++c) {
        // Adding one half rounds to the nearest byte; plain truncation could turn a tiny float
        // error into a difference of one.
        const uint8_t value = static_cast<uint8_t>(channels[c] * 255.0f + 0.5f);
        if (value != expected[c]) {
          ADD_FAILURE() << "mode " << i / kBlocksPerMode << " block " << i << " pixel " << p << " channel " << c
                        << ": " << int(value) << " != " << int(expected[c]);
          ++mismatches;
          break;
        }
      }
    }
  }
}

TEST_F(GlDecoder, Bc6hBlocksOfEveryModeDecodeAlike) {
  static constexpr uint8_t kModes[14] = {0x00, 0x01, 0x02, 0x06, 0x0A, 0x0E, 0x12,
                                         0x16, 0x1A, 0x1E, 0x03, 0x07, 0x0B, 0x0F};
  constexpr int kBlocksPerMode = 128;
  std::vector<uint8_t> blocks = NoiseBlocks(14 * kBlocksPerMode, 0x9E3779B9);
  for (int i = 0; i < 14 * kBlocksPerMode; ++i) {
    const uint8_t mode = kModes[i / kBlocksPerMode];
    uint8_t& first = blocks[16 * i];
    // Codes 0 and 1 are two bits long, so bits 2 to 4 stay noise; the others take five bits. A
    // first byte of 0xB7 becomes 0xB5 for mode 0x01 and 0xAA for mode 0x0A.
    first = mode < 2 ? static_cast<uint8_t>((first & ~3u) | mode) : static_cast<uint8_t>((first & ~31u) | mode);
  }
  const std::vector<float> reference = Decode<float>(GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, GL_FLOAT, blocks);
  ASSERT_GT(std::set<float>(reference.begin(), reference.end()).size(), 1000u);  // a real decode, not a blank
  const int width = 14 * kBlocksPerMode * 4;
  int mismatches = 0;
  for (int i = 0; i < 14 * kBlocksPerMode && mismatches < 10; ++i) {
    ColorRGBAf decoded[16];
    DecodeBC6HBlock(&blocks[16 * i], decoded);
    for (int p = 0; p < 16; ++p) {
      const float* expected = &reference[(static_cast<size_t>(p / 4) * width + i * 4 + p % 4) * 4];
      const float* channels = &decoded[p].r;
      // Twelve bytes are red, green and blue, compared bit for bit without tolerance; alpha is
      // left out.
      if (std::memcmp(channels, expected, 12) != 0) {
        ADD_FAILURE() << "mode 0x" << std::hex << int(kModes[i / kBlocksPerMode]) << std::dec << " block " << i
                      << " pixel " << p << ": " << channels[0] << "," << channels[1] << "," << channels[2] << " != "
                      << expected[0] << "," << expected[1] << "," << expected[2];
        ++mismatches;
        // Leaves the pixel loop, so a block reports its first differing pixel only.
        break;
      }
    }
  }
}

}  // namespace
