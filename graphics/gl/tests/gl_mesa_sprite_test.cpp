// A sprite batch drawn through the OpenGL device on Mesa: the geometry jobs write the quad's
// world-space vertices into the device's mapped dynamic buffer on job threads, and one draw of the
// block covers a 64x64 render texture, which then holds the sprite texture's texels as plain OpenGL
// uploaded them, each on its 16x16 square.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/jobs/job_scheduler.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/gl/gl_texture_records.h"
#include "graphics/gl/tests/gl_mesa_device_fixture.h"
#include "graphics/gl/tests/gl_test_frame.h"
#include "graphics/gl/tests/gl_test_targets.h"
#include "graphics/device/geometry/vertex_layout_cache.h"
#include "render/pipeline/nodes/render_node_run.h"
#include "render/textures/sprites/sprite_drawing.h"

namespace {

constexpr int32_t kTexels = 4;
constexpr int32_t kTarget = 64;

constexpr const char* kSpriteProgram =
    "#version 330 core\n"
    "#ifdef VERTEX\n"
    "in vec3 in_Position;\n"
    "in vec4 in_Color;\n"
    "in vec2 in_TexCoord0;\n"
    "uniform mat4 _DrawModelViewProjection;\n"
    "out vec2 uv;\n"
    "out vec4 tint;\n"
    "void main() {\n"
    "  gl_Position = _DrawModelViewProjection * vec4(in_Position, 1.0);\n"
    "  uv = in_TexCoord0;\n"
    "  tint = in_Color;\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _MainTex;\n"
    "in vec2 uv;\n"
    "in vec4 tint;\n"
    "out vec4 color;\n"
    "void main() { color = texture(_MainTex, uv) * tint; }\n"
    "#endif\n";

// Every texel differs in every channel; memory order r, g, b, a.
uint32_t Texel(int32_t x, int32_t y) {
  return static_cast<uint32_t>(40 + 50 * x) | static_cast<uint32_t>(30 + 60 * y) << 8 |
         static_cast<uint32_t>(200 - 20 * x - 10 * y) << 16 | 0xFFu << 24;
}

TEST_F(GLMesaDeviceTest, ASpriteBatchDrawsItsTextureTexelByTexelIntoARenderTexture) {
  SetMainRenderDevice(device);
  SetCurrentRenderDevice(device);
  InstallVertexLayoutHooks();
  ResolvePredefinedVertexLayouts();
  ASSERT_TRUE(CreateGlobalJobScheduler("sprites", "sprites.worker", 2));

  // The texture, made with plain OpenGL calls, nearest filtering.
  GLApi& api = device->GetApi();
  const TextureId textureId = NextTextureId();
  GLTextureRecord* record = CreateGLTextureRecord(textureId);
  ASSERT_NE(record, nullptr);
  std::vector<uint32_t> texels;
  for (int32_t y = 0; y < kTexels; ++y) {
    for (int32_t x = 0; x < kTexels; ++x) texels.push_back(Texel(x, y));
  }
  api.glGenTextures(1, &record->name);
  api.glBindTexture(GL_TEXTURE_2D, record->name);
  api.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTexels, kTexels, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  api.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  api.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  api.glBindTexture(GL_TEXTURE_2D, 0);
  device->InvalidateState();
  record->width = record->height = kTexels;
  textures.push_back(textureId);

  // One white sprite whose quad spans clip space, its UVs the whole texture.
  SpriteMeshData* mesh = SpriteMeshData::Create();
  ASSERT_NE(mesh, nullptr);
  const SpriteVertex corners[4] = {{-1, 1, 0, 0, 1}, {1, 1, 0, 1, 1}, {-1, -1, 0, 0, 0}, {1, -1, 0, 1, 0}};
  for (const SpriteVertex& v : corners) mesh->vertices.PushBack(v);
  for (uint16_t i : {0, 1, 2, 2, 1, 3}) mesh->indices.PushBack(i);
  SpriteDrawRecord sprite{mesh, 0, 0, {1, 1, 1, 1}};
  RenderNode node{};
  node.block.worldMatrix.SetIdentity();
  node.customData = &sprite;
  const RenderNodeDrawRecord entry{0, 0};
  const RenderNodeRun run{&entry, 1, 1, nullptr};

  GLSLGpuProgram program(device, kSpriteProgram, GLSLProgramDescription{});
  ASSERT_TRUE(program.IsValid());
  RenderSurface* target = BeginBlackTextureFrame(*device, NextTextureId(), kTarget);
  ASSERT_NE(target, nullptr);
  GpuProgramBindings* programs[6] = {&program};
  device->SetGpuPrograms(programs, nullptr, 0);
  const TextureBinding binding = {0, -1, textureId};
  device->SetTextures(2, 1, &binding);
  const uint32_t channels = kSpriteBaseChannels;
  DrawSpriteBatch(&node, run, &channels);

  std::vector<uint32_t> pixels(static_cast<size_t>(kTarget * kTarget));
  ASSERT_TRUE(device->ReadPixelsRGBA32(0, 0, kTarget, kTarget, pixels.data()));
  int32_t wrong = 0;
  for (int32_t y = 0; y < kTarget; ++y) {
    for (int32_t x = 0; x < kTarget; ++x) {
      const uint32_t expected = Texel(x * kTexels / kTarget, y * kTexels / kTarget);
      if (pixels[static_cast<size_t>(y * kTarget + x)] != expected && wrong++ < 4) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << pixels[static_cast<size_t>(y * kTarget + x)]
                      << ", the texel " << expected;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(ENGINE_CHECK_GL_ERRORS(api, "sprite batch"));

  EndTextureFrame(*device, target);
  mesh->Release();
  DestroyGlobalJobScheduler();
  SetVertexDeclarationLookup(nullptr);
  SetCurrentRenderDevice(nullptr);
  SetMainRenderDevice(nullptr);
}

}  // namespace
