// Value upload of a GLSL program with 50 plain uniforms on Mesa's software rasteriser, headless:
// ApplyProgramValues over a value stream against a plain loop of the same 50 glUniform calls with
// the same values, in one program. "changing" alternates two streams so that every value changes on
// every call; "unchanged" applies one stream again and again. The x_plain counter is the time ratio
// (goal: at most 1.2 changing, under 0.5 unchanged); "allocations" counts the engine allocator's
// calls and the C library's malloc calls during the timed calls (goal 0).
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/tests/memory/allocation_counter.h"
#include "graphics/device/texture_handle_map.h"
#include "graphics/gl/gl_program_values.h"
#include "graphics/gl/gl_render_device.h"
#include "graphics/gl/glsl_gpu_program.h"
#include "objects/interfaces/shader_property_names.h"
#include "platform/gl/os_gl.h"
#include "graphics/device/programs/gpu_program_parameters.h"

// Every malloc of the program, the driver's included, is counted while counting is on.
std::atomic<bool> gCountMallocs{false};
// The counter grows only while gCountMallocs is on, so set-up and the plain loop leave no trace in
// it.
std::atomic<size_t> gMallocs{0};
// glibc's own allocator entry. The malloc below replaces the library's symbol, so forwarding to
// malloc by name would recurse without end.
extern "C" void* __libc_malloc(size_t size);
extern "C" void* malloc(size_t size) {
  // Relaxed order is enough because the count guards no other data.
  if (gCountMallocs.load(std::memory_order_relaxed)) gMallocs.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}

namespace {

constexpr int kVectors = 20, kFloats = 10, kIntegers = 10, kFloat3s = 5, kMatrices = 5;
constexpr int kParameters = kVectors + kFloats + kIntegers + kFloat3s + kMatrices;
static_assert(kParameters == 50);

// Gives each distinct name a stable id, its position in the list plus one. The first name seen
// gets 1 and finds 1 again on later calls; 0 is never returned.
int32_t NameId(const char* name) {
  static std::vector<std::string> names;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<int32_t>(i) + 1;
  }
  names.emplace_back(name);
  return static_cast<int32_t>(names.size());
}

// Built once by SetUpScene and shared by both runs of the benchmark. A null program after ready is
// set means that set-up failed.
struct Scene {
  OpenGLRenderDevice* device = nullptr;
  GLSLGpuProgram* program = nullptr;
  std::vector<uint8_t> streams[2];
  bool ready = false;
};
Scene gScene;

// Declares the 50 uniforms and adds each into the output colour. A GLSL compiler may drop a
// uniform that has no effect, which would leave fewer than kParameters in the loose list.
std::string ProgramText() {
  std::string uniforms, sum = "vec4 s = vec4(0.0);\n";
  // The use text is a printf format with exactly one %s, which takes the uniform's name.
  auto add = [&](const char* type, const char* prefix, int count, const char* use) {
    for (int i = 0; i < count; ++i) {
      const std::string name = std::string(prefix) + std::to_string(i);
      uniforms += std::string("uniform ") + type + " " + name + ";\n";
      char line[160];
      std::snprintf(line, sizeof line, use, name.c_str());
      sum += line;
    }
  };
  add("vec4", "v", kVectors, "s += %s;\n");
  add("float", "f", kFloats, "s.x += %s;\n");
  add("int", "n", kIntegers, "s.y += float(%s);\n");
  add("vec3", "t", kFloat3s, "s.xyz += %s;\n");
  add("mat4", "m", kMatrices, "s += %s[1];\n");
  return "#version 330 core\n#ifdef VERTEX\nlayout(location = 0) in vec2 in_Position;\n"
         "void main() { gl_Position = vec4(in_Position, 0.0, 1.0); }\n#endif\n#ifdef FRAGMENT\n" +
         uniforms + "out vec4 color;\nvoid main() {\n" + sum + "color = s;\n}\n#endif\n";
}

// A stream of every loose parameter with values derived from seed; then no blocks, textures or buffers.
std::vector<uint8_t> MakeStream(const GpuProgramParameters& parameters, float seed) {
  std::vector<uint8_t> bytes;
  auto word = [&](uint32_t value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), p, p + 4);
  };
  auto value = [&](float v) {
    uint32_t w;
    std::memcpy(&w, &v, 4);
    word(w);
  };
  const ValueParameterList& list = parameters.GetLooseList();
  for (size_t i = 0; i < list.values.size; ++i) {
    const ValueParameter& parameter = list.values[i];
    // The parameter's index sits in the low 16 bits with 1 above it: index 3 gives 0x00010003.
    word(static_cast<uint32_t>(i) | 1u << 16);
    // A three-component vector still takes four words, and PlainUpload steps over entries by the
    // same sizes. Entries with their header word are 68 bytes for a matrix, 8 for a scalar and 20
    // for a vector.
    const int words = (parameter.flags & kValueParameterMatrix) != 0 ? 16 : parameter.columns == 1 ? 1 : 4;
    // With seed 1, word 2 of parameter 3 is 1 + 3 + 0.5 = 4.5. Seeds 1 and 2 therefore differ in
    // every word, and the first word is a whole number, so integer uniforms differ too.
    for (int k = 0; k < words; ++k) value(seed + static_cast<float>(i) + static_cast<float>(k) * 0.25f);
  }
  word(0xFFFF);
  // One end marker per constant buffer, so the stream's length follows the program's buffer count.
  for (int b = 0; b < parameters.GetConstantBufferCount(); ++b) word(0xFFFF);
  word(0);
  word(0xFFFFFFFFu);
  return bytes;
}

bool SetUpScene() {
  if (gScene.ready) return gScene.program != nullptr;
  // Set before the work, so a failed set-up is not tried again and later calls report the failure
  // from the null program.
  gScene.ready = true;
  if (!OpenOsGL(OsGLPlatform::kSurfaceless) || !TextureHandleMap::Create()) return false;
  SetShaderPropertyNameLookup(&NameId);
  gScene.device = CreateOpenGLDevice(kRendererOpenGLCore);
  if (gScene.device == nullptr) return false;
  const std::string text = ProgramText();
  gScene.program = new GLSLGpuProgram(gScene.device, text.c_str(), GLSLProgramDescription{"benchmark", nullptr});
  // Any other count would make the two paths upload something other than the 50 values being
  // compared.
  if (!gScene.program->IsValid() || gScene.program->parameters->GetLooseList().values.size != kParameters) {
    gScene.program = nullptr;
    return false;
  }
  gScene.streams[0] = MakeStream(*gScene.program->parameters, 1.0f);
  gScene.streams[1] = MakeStream(*gScene.program->parameters, 2.0f);
  return true;
}

// The same calls as plain OpenGL: each parameter's values straight to its uniform.
void PlainUpload(GLApi& api, const GpuProgramParameters& parameters, const uint8_t* stream) {
  const ValueParameterList& list = parameters.GetLooseList();
  const uint8_t* position = stream;
  for (size_t i = 0; i < list.values.size; ++i) {
    const ValueParameter& parameter = list.values[i];
    // The values start after the entry's 4-byte header word.
    const float* values = reinterpret_cast<const float*>(position + 4);
    const GLint location = parameter.registerOrOffset;
    if ((parameter.flags & kValueParameterMatrix) != 0) {
      api.glUniformMatrix4fv(location, 1, GL_FALSE, values);
      position += 4 + 64;
    } else if (parameter.columns == 1) {
      // A zero fourth marks a float. Otherwise the stream still holds a float, converted here
      // because OpenGL rejects glUniform1fv on an int uniform.
      if (parameter.fourth == 0) {
        api.glUniform1fv(location, 1, values);
      } else {
        const GLint integer = static_cast<GLint>(values[0]);
        api.glUniform1iv(location, 1, &integer);
      }
      position += 4 + 4;
    } else {
      if (parameter.columns == 4) {
        api.glUniform4fv(location, 1, values);
      } else {
        api.glUniform3fv(location, 1, values);
      }
      // A vec3 uploads 12 bytes but moves on by 16, matching the padded entry.
      position += 4 + 16;
    }
  }
}

void BM_ApplyProgramValues(benchmark::State& state) {
  if (!SetUpScene()) {
    state.SkipWithError("no OpenGL 4.5 device on the surfaceless platform");
    return;
  }
  const bool changing = state.range(0) != 0;
  GLApi& api = gScene.device->GetApi();
  GLSLGpuProgram& program = *gScene.program;
  const GpuProgramParameters& parameters = *program.parameters;
  // Plain glUniform calls write to the program in use, so it is set before either timed loop.
  SetDeviceProgram(api, program.glProgram, false, 0);
  constexpr int kCallsPerIteration = 200;
  PairedTimes times;
  size_t engineAllocations = 0, mallocs = 0;
  // Shared by both loops. Each makes an even 200 calls, so when changing, both start on stream 0
  // and end on stream 1, and the plain loop leaves the uniforms at the values the engine path last
  // applied.
  int turn = 0;
  for (auto _ : state) {
    const size_t engineBefore = GetEngineAllocationCount();
    gMallocs.store(0);
    gCountMallocs.store(true);
    times.engine += TimeNanoseconds([&] {
      for (int i = 0; i < kCallsPerIteration; ++i) {
        const std::vector<uint8_t>& stream = gScene.streams[changing ? (turn++ & 1) : 0];
        ApplyProgramValues(*gScene.device, program, parameters, stream.data(), stream.size());
      }
    });
    // Counting stops before the plain loop, so only the engine path's calls, driver included, are
    // charged.
    gCountMallocs.store(false);
    mallocs += gMallocs.load();
    engineAllocations += GetEngineAllocationCount() - engineBefore;
    times.peer += TimeNanoseconds([&] {
      for (int i = 0; i < kCallsPerIteration; ++i) {
        PlainUpload(api, parameters, gScene.streams[changing ? (turn++ & 1) : 0].data());
      }
    });
  }
  times.Report(state, "plain", kCallsPerIteration);
  // Turns totals over all iterations into per-call averages: 400 mallocs in 2 iterations would
  // give 400 / (2 * 200) = 1.
  const double calls = static_cast<double>(state.iterations()) * kCallsPerIteration;
  state.counters["engine_allocations_per_call"] = static_cast<double>(engineAllocations) / calls;
  state.counters["mallocs_per_call"] = static_cast<double>(mallocs) / calls;
}

// Argument 1 alternates the streams and 0 repeats stream 0. The library picks the iteration count,
// which is why the counters are divided per call.
BENCHMARK(BM_ApplyProgramValues)->ArgName("changing")->Arg(1)->Arg(0);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnSoftwareRasteriser(argc, argv); }
