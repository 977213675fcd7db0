// 10,000 draws a frame with state churn (half of the changes ask for the value already set) on
// Mesa's software rasteriser, headless: through the GLApi's cache against the same sequence as plain
// OpenGL calls without a cache, in one program. A recording table forwarding to the driver counts the
// redundant calls each way. x_plain is the frames' process CPU time ratio, cached / plain (at most 1:
// the cache costs nothing).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "bench/bench_support.h"
#include "bench/gl_bench_context.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/gl/gl_api.h"
#include "graphics/gl/gl_capabilities.h"
#include "graphics/gl/tests/recording_gl_table.h"
#include "platform/gl/os_gl.h"

namespace {

constexpr int kDrawsPerFrame = 10000;
constexpr int kChangesPerDraw = 3;
constexpr int32_t kTargetSize = 64;

// One state change of the sequence: a capability on or off, a cull mode or a program.
enum ChangeKind : uint8_t { kBlend, kDepthTest, kScissor, kCull, kProgram, kKindCount };
struct Change {
  ChangeKind kind;
  uint8_t value;
};

struct Scene {
  OsGLSurface surface = nullptr;
  OsGLContext context = nullptr;
  GLApi* api = nullptr;
  GLuint programs[2] = {};
  GLuint vertexArray = 0;
  std::vector<Change> changes;  // kChangesPerDraw before each draw
  bool ready = false;
};
Scene gScene;

GLuint Compile(GLApi& api, GLenum type, const char* source) {
  const GLuint shader = api.glCreateShader(type);
  api.glShaderSource(shader, 1, &source, nullptr);
  api.glCompileShader(shader);
  return shader;
}

GLuint MakeProgram(GLApi& api, float red) {
  const char* vertex =
      "#version 330 core\nlayout(location = 0) in vec2 position;\n"
      "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n";
  char fragment[160];
  std::snprintf(fragment, sizeof(fragment),
                "#version 330 core\nout vec4 color;\nvoid main() { color = vec4(%.2f, 0.0, 0.0, 1.0); }\n", red);
  const GLuint program = api.glCreateProgram();
  api.glAttachShader(program, Compile(api, GL_VERTEX_SHADER, vertex));
  api.glAttachShader(program, Compile(api, GL_FRAGMENT_SHADER, fragment));
  api.glLinkProgram(program);
  return program;
}

// The churn: each change asks for the current value with probability one half.
std::vector<Change> MakeChanges() {
  uint8_t current[kKindCount] = {0, 1, 0, 2, 0};  // the reset state; program 0 stands for "none yet"
  const uint8_t values[kKindCount] = {2, 2, 2, 3, 2};
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  std::vector<Change> changes;
  changes.reserve(kDrawsPerFrame * kChangesPerDraw);
  for (int i = 0; i < kDrawsPerFrame * kChangesPerDraw; ++i) {
    const ChangeKind kind = static_cast<ChangeKind>(next() % kKindCount);
    uint8_t value = current[kind];
    if (next() % 2 == 0) value = static_cast<uint8_t>((value + 1 + next() % (values[kind] - 1)) % values[kind]);
    current[kind] = value;
    changes.push_back({kind, value});
  }
  return changes;
}

bool SetUpScene() {
  if (gScene.ready) return true;
  BenchGLContext made;
  if (!MakeBenchGLContext(kTargetSize, &made)) return false;
  gScene.surface = made.surface;
  gScene.context = made.context;
  gScene.api = made.api;
  GLApi& api = *gScene.api;
  gScene.programs[0] = MakeProgram(api, 1.0f);
  gScene.programs[1] = MakeProgram(api, 0.5f);
  // A small clockwise triangle: a few dozen pixels per draw.
  const float triangle[6] = {-0.01f, -0.01f, 0.0f, 0.01f, 0.01f, -0.01f};
  GLuint buffer = 0;
  api.glGenVertexArrays(1, &gScene.vertexArray);
  api.glBindVertexArray(gScene.vertexArray);
  api.glGenBuffers(1, &buffer);
  api.BindBuffer(kGLArraySlot, buffer);
  api.glBufferData(GL_ARRAY_BUFFER, sizeof(triangle), triangle, GL_STATIC_DRAW);
  api.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  api.glEnableVertexAttribArray(0);
  gScene.changes = MakeChanges();
  gScene.ready = true;
  return true;
}

void SetCapability(GLApi& api, int32_t capability, bool on) {
  if (on) {
    api.EnableCapability(capability);
  } else {
    api.DisableCapability(capability);
  }
}

void CachedFrame(GLApi& api, GLsizei vertices = 3) {
  const Change* change = gScene.changes.data();
  for (int draw = 0; draw < kDrawsPerFrame; ++draw) {
    for (int i = 0; i < kChangesPerDraw; ++i, ++change) {
      switch (change->kind) {
        case kBlend: SetCapability(api, kGLBlend, change->value != 0); break;
        case kDepthTest: SetCapability(api, kGLDepthTest, change->value != 0); break;
        case kScissor: SetCapability(api, kGLScissorTest, change->value != 0); break;
        case kCull: api.SetCullMode(change->value); break;
        case kProgram: api.UseProgram(gScene.programs[change->value], false); break;
        case kKindCount: break;
      }
    }
    api.DrawArrays(kTopologyTriangles, 0, vertices, 1);
  }
  api.Flush(1);
}

void SetPlain(const GLFunctionTable& gl, GLenum capability, bool on) {
  if (on) {
    gl.glEnable(capability);
  } else {
    gl.glDisable(capability);
  }
}

// The same sequence as the driver calls a renderer without a cache makes.
void PlainFrame(const GLFunctionTable& gl, GLsizei vertices = 3) {
  const Change* change = gScene.changes.data();
  for (int draw = 0; draw < kDrawsPerFrame; ++draw) {
    for (int i = 0; i < kChangesPerDraw; ++i, ++change) {
      switch (change->kind) {
        case kBlend: SetPlain(gl, GL_BLEND, change->value != 0); break;
        case kDepthTest: SetPlain(gl, GL_DEPTH_TEST, change->value != 0); break;
        case kScissor: SetPlain(gl, GL_SCISSOR_TEST, change->value != 0); break;
        case kCull:
          if (change->value == 0) {
            gl.glDisable(GL_CULL_FACE);
          } else {
            gl.glCullFace(change->value == 1 ? GL_FRONT : GL_BACK);
            gl.glEnable(GL_CULL_FACE);
          }
          break;
        case kProgram: gl.glUseProgram(gScene.programs[change->value]); break;
        case kKindCount: break;
      }
    }
    gl.glDrawArrays(GL_TRIANGLES, 0, vertices);
  }
  gl.glFinish();
}

// One frame each way through a recording table that forwards to the driver: redundant calls.
void CountRedundantCalls(benchmark::State& state, bool cached) {
  RecordingGLTable table;
  table.SetForward(gScene.api);
  GLApi counted;
  table.Install(counted);
  table.SetCurrentContext(reinterpret_cast<GLContextHandle>(gScene.context));
  int32_t level = kGLLevelCore45;
  counted.Initialize(&level);
  counted.ResetState();
  table.ClearCalls();
  if (cached) {
    CachedFrame(counted);
  } else {
    PlainFrame(counted);
  }
  state.counters["redundant_calls"] = RecordingGLTable::CountRedundantStateCalls(table.Calls());
  state.counters["gl_calls"] = static_cast<double>(table.Calls().size());
  SetActiveGLApi(gScene.api);
  gScene.api->ResetState();
}

// The two frames in turn in the same iterations (the order alternates), each timed in process CPU
// time so that the rasteriser's work counts as well. The argument is the vertex count of each draw:
// 3 draws the triangle, 0 leaves the driver only the state calls and an empty draw.
void BM_CachedAgainstPlainFrame(benchmark::State& state) {
  if (!SetUpScene()) {
    state.SkipWithError("no OpenGL 4.5 context on the surfaceless platform");
    return;
  }
  GLApi& api = *gScene.api;
  const GLsizei vertices = static_cast<GLsizei>(state.range(0));
  api.ResetState();
  PairedTimes times;
  double fastest[2] = {1e300, 1e300};  // cached, plain: the least disturbed frame of each
  bool cachedFirst = false;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool cached = (turn == 0) == cachedFirst;
      const double start = ProcessCpuNanoseconds();
      if (cached) {
        CachedFrame(api, vertices);
      } else {
        PlainFrame(api, vertices);
      }
      const double spent = ProcessCpuNanoseconds() - start;
      // The plain calls went past the cache.
      if (!cached) api.ResetState();
      (cached ? times.engine : times.peer) += spent;
      double& least = fastest[cached ? 0 : 1];
      if (spent < least) least = spent;
    }
    cachedFirst = !cachedFirst;
  }
  times.Report(state, "plain", kDrawsPerFrame);
  state.counters["cached_frame_ms"] = times.engine / 1e6 / static_cast<double>(state.iterations());
  state.counters["plain_frame_ms"] = times.peer / 1e6 / static_cast<double>(state.iterations());
  state.counters["x_plain_fastest"] = fastest[0] / fastest[1];
}

void BM_RedundantCallsCached(benchmark::State& state) {
  if (!SetUpScene()) {
    state.SkipWithError("no OpenGL 4.5 context on the surfaceless platform");
    return;
  }
  for (auto _ : state) CountRedundantCalls(state, true);
}

void BM_RedundantCallsPlain(benchmark::State& state) {
  if (!SetUpScene()) {
    state.SkipWithError("no OpenGL 4.5 context on the surfaceless platform");
    return;
  }
  for (auto _ : state) CountRedundantCalls(state, false);
}

BENCHMARK(BM_CachedAgainstPlainFrame)->Unit(benchmark::kMillisecond)->Arg(3)->Arg(0)->Iterations(100);
BENCHMARK(BM_RedundantCallsCached)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RedundantCallsPlain)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnSoftwareRasteriser(argc, argv); }
