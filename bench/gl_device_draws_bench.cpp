// 10,000 draws a frame of one small mesh on Mesa's software rasteriser, headless, every other draw
// changing the program, the texture or the blend state in turn: through the OpenGL device's draw
// path (SetGpuPrograms, SetTextures, SetBlendState, DrawBuffers) against the same draws as plain
// OpenGL calls (glUseProgram, glBindTexture, glEnable/glDisable with glBlendFuncSeparate,
// glBindVertexArray, glDrawElements), in one program. x_plain is the frames' process CPU time ratio, device / plain
// (goal: at most 1.5); gl_calls_per_draw counts the driver calls of one frame each way through a
// recording table that forwards to the driver (goal: the device's no more than the plain path's).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>
#include <vector>

#include "bench/bench_support.h"
#include "graphics/device/texture_handle_map.h"
#include "graphics/gl/gl_render_device.h"
#include "graphics/gl/glsl_gpu_program.h"
#include "graphics/gl/tests/recording_gl_table.h"
#include "platform/gl/os_gl.h"
#include "graphics/vertex_channels/vertex_format.h"

namespace {

constexpr int kDrawsPerFrame = 10000;

constexpr const char* kVertexText =
    "#version 330 core\n"
    "in vec2 in_Position;\n"
    "void main() { gl_Position = vec4(in_Position, 0.0, 1.0); }\n";
constexpr const char* kFragmentTexts[2] = {
    "#version 330 core\nuniform sampler2D tex;\nout vec4 color;\n"
    "void main() { color = texture(tex, vec2(0.5)); }\n",
    "#version 330 core\nuniform sampler2D tex;\nout vec4 color;\n"
    "void main() { color = texture(tex, vec2(0.5)) * 0.5; }\n"};

struct Scene {
  OpenGLRenderDevice* device = nullptr;
  GLSLGpuProgram* programs[2] = {};
  GLuint plainPrograms[2] = {};
  TextureId textures[2] = {};
  GLuint textureNames[2] = {};
  const BlendState* blends[2] = {};
  DeviceBuffer* vertices = nullptr;
  DeviceBuffer* indices = nullptr;
  VertexLayoutEntry* layout = nullptr;
  GLuint plainVertexArray = 0;
  bool ready = false;
  bool usable = false;
};
Scene gScene;

GLuint PlainProgram(GLApi& api, const char* fragmentText) {
  auto compile = [&api](GLenum type, const char* text) {
    const GLuint shader = api.glCreateShader(type);
    api.glShaderSource(shader, 1, &text, nullptr);
    api.glCompileShader(shader);
    return shader;
  };
  const GLuint program = api.glCreateProgram();
  api.glAttachShader(program, compile(GL_VERTEX_SHADER, kVertexText));
  api.glAttachShader(program, compile(GL_FRAGMENT_SHADER, fragmentText));
  api.glBindAttribLocation(program, 0, "in_Position");
  api.glLinkProgram(program);
  return program;
}

bool SetUpScene() {
  if (gScene.ready) return gScene.usable;
  gScene.ready = true;
  if (!OpenOsGL(OsGLPlatform::kSurfaceless) || !TextureHandleMap::Create()) return false;
  OpenGLRenderDevice* device = CreateOpenGLDevice(kRendererOpenGLCore);
  if (device == nullptr) return false;
  gScene.device = device;
  GLApi& api = device->GetApi();
  for (int i = 0; i < 2; ++i) {
    const std::string text = std::string("#ifdef VERTEX\n") + kVertexText + "#endif\n#ifdef FRAGMENT\n" +
                             kFragmentTexts[i] + "#endif\n";
    gScene.programs[i] = new GLSLGpuProgram(device, text.c_str(), GLSLProgramDescription{"benchmark", nullptr});
    if (!gScene.programs[i]->IsValid()) return false;
    gScene.plainPrograms[i] = PlainProgram(api, kFragmentTexts[i]);
    // 1x1 textures of two colours, made once and used by both paths.
    const uint32_t pixel = i == 0 ? 0xFF00FF00u : 0xFF0000FFu;
    gScene.textures[i] = NextTextureId();
    GLTextureRecord* record = CreateGLTextureRecord(gScene.textures[i]);
    if (record == nullptr) return false;
    api.glGenTextures(1, &record->name);
    api.glBindTexture(GL_TEXTURE_2D, record->name);
    api.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
    api.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    record->width = record->height = 1;
    gScene.textureNames[i] = record->name;
  }
  BlendStateDesc opaque = {};
  for (TargetBlendDesc& target : opaque.targets) target = {0x0F, 1, 0, 1, 0, 0, 0, 0};
  BlendStateDesc blended = opaque;
  for (TargetBlendDesc& target : blended.targets) target = {0x0F, 5, 1, 1, 1, 0, 0, 0};
  gScene.blends[0] = device->CreateBlendState(&opaque);
  gScene.blends[1] = device->CreateBlendState(&blended);
  // A small triangle: a few dozen pixels per draw.
  const float triangle[6] = {-0.02f, -0.02f, 0.02f, -0.02f, 0.0f, 0.02f};
  const uint16_t indices[3] = {0, 1, 2};
  gScene.vertices = device->CreateVertexBuffer();
  gScene.indices = device->CreateIndexBuffer();
  device->UpdateBuffer(gScene.vertices, 0, 0, sizeof triangle, triangle, 0);
  device->UpdateBuffer(gScene.indices, 0, 0, sizeof indices, indices, 0);
  VertexLayoutKey key{};
  key.channels[0] = {0, 0, kVertexFormatFloat32, 2};
  gScene.layout = static_cast<VertexLayoutEntry*>(device->CreateVertexLayout(&key));
  // The plain path's own vertex array over the same buffers.
  api.glGenVertexArrays(1, &gScene.plainVertexArray);
  api.glBindVertexArray(gScene.plainVertexArray);
  api.glBindBuffer(GL_ARRAY_BUFFER, device->GetBufferNativeHandle(gScene.vertices));
  api.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
  api.glEnableVertexAttribArray(0);
  api.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, device->GetBufferNativeHandle(gScene.indices));
  // The device's reset clears the element buffer of the bound vertex array.
  api.glBindVertexArray(0);
  device->InvalidateState();
  device->SetViewport({0, 0, 32, 32});
  const float black[4] = {0, 0, 0, 1};
  device->Clear(1, black, 1.0f, 0);
  gScene.usable = gScene.layout != nullptr;
  return gScene.usable;
}

// Every other draw changes one of the three in turn; the changed one alternates its two values.
void DeviceFrame(OpenGLRenderDevice& device) {
  const VertexStream stream = {gScene.vertices, 8};
  const DrawRange range = {kTopologyTriangles, 0, 3, 0, 0, 3, 1, 0};
  int values[3] = {0, 0, 0};
  GpuProgramBindings* programs[6] = {gScene.programs[0]};
  device.SetGpuPrograms(programs, nullptr, 0);
  TextureBinding binding = {0, 0, gScene.textures[0]};
  device.SetTextures(0, 1, &binding);
  device.SetBlendState(gScene.blends[0]);
  for (int draw = 0; draw < kDrawsPerFrame; ++draw) {
    if (draw % 2 == 1) {
      const int kind = draw / 2 % 3;
      const int value = values[kind] ^= 1;
      if (kind == 0) {
        programs[0] = gScene.programs[value];
        device.SetGpuPrograms(programs, nullptr, 0);
      } else if (kind == 1) {
        binding.texture = gScene.textures[value];
        device.SetTextures(0, 1, &binding);
      } else {
        device.SetBlendState(gScene.blends[value]);
      }
    }
    device.DrawBuffers(gScene.indices, &stream, 1, &range, 1, gScene.layout, 1);
  }
  device.GetApi().Flush(1);
}

void PlainFrame(const GLFunctionTable& gl) {
  int values[3] = {0, 0, 0};
  gl.glUseProgram(gScene.plainPrograms[0]);
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glBindTexture(GL_TEXTURE_2D, gScene.textureNames[0]);
  gl.glDisable(GL_BLEND);
  for (int draw = 0; draw < kDrawsPerFrame; ++draw) {
    if (draw % 2 == 1) {
      const int kind = draw / 2 % 3;
      const int value = values[kind] ^= 1;
      if (kind == 0) {
        gl.glUseProgram(gScene.plainPrograms[value]);
      } else if (kind == 1) {
        gl.glBindTexture(GL_TEXTURE_2D, gScene.textureNames[value]);
      } else if (value == 0) {
        gl.glDisable(GL_BLEND);
      } else {
        gl.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ONE, GL_ONE);
        gl.glEnable(GL_BLEND);
      }
    }
    gl.glBindVertexArray(gScene.plainVertexArray);
    gl.glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr);
  }
  gl.glFinish();
  gl.glBindVertexArray(0);
}

// The two frames in turn in the same iterations (the order alternates), in process CPU time so
// that the rasteriser's work counts as well.
void BM_DeviceDrawsAgainstPlainCalls(benchmark::State& state) {
  if (!SetUpScene()) {
    state.SkipWithError("no OpenGL device on the surfaceless platform");
    return;
  }
  OpenGLRenderDevice& device = *gScene.device;
  PairedTimes times;
  bool deviceFirst = false;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool throughDevice = (turn == 0) == deviceFirst;
      const double start = ProcessCpuNanoseconds();
      if (throughDevice) {
        DeviceFrame(device);
      } else {
        PlainFrame(device.GetApi());
      }
      (throughDevice ? times.engine : times.peer) += ProcessCpuNanoseconds() - start;
      // The plain calls went past the device's caches.
      if (!throughDevice) device.InvalidateState();
    }
    deviceFirst = !deviceFirst;
  }
  times.Report(state, "plain", kDrawsPerFrame);
  state.counters["device_frame_ms"] = times.engine / 1e6 / static_cast<double>(state.iterations());
  state.counters["plain_frame_ms"] = times.peer / 1e6 / static_cast<double>(state.iterations());
}

// One frame each way with the device's entry points recording into a table that forwards to the
// driver.
void BM_GLCallsPerDraw(benchmark::State& state) {
  if (!SetUpScene()) {
    state.SkipWithError("no OpenGL device on the surfaceless platform");
    return;
  }
  OpenGLRenderDevice& device = *gScene.device;
  GLApi& api = device.GetApi();
  double calls[2] = {0, 0};
  for (auto _ : state) {
    {
      RecordingGLLayer layer(api);
      for (int way = 0; way < 2; ++way) {
        layer.Table().ClearCalls();
        if (way == 0) {
          DeviceFrame(device);
        } else {
          PlainFrame(api);
        }
        calls[way] = static_cast<double>(layer.Table().Calls().size()) / kDrawsPerFrame;
      }
    }
    device.InvalidateState();
  }
  state.counters["device_gl_calls_per_draw"] = calls[0];
  state.counters["plain_gl_calls_per_draw"] = calls[1];
}

BENCHMARK(BM_DeviceDrawsAgainstPlainCalls)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_GLCallsPerDraw)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnSoftwareRasteriser(argc, argv); }
