// The billboard writer over 100,000 camera-facing particles, for the default vertex mask 27 (36-byte
// vertices) and the full mask 16383 (176 bytes), against a single-core memcpy of the same byte count
// (the goal for mask 27: at least 0.3 of memcpy's rate, an engine-to-peer time ratio of at most 3.3).
// Prints the engine-to-peer time ratios.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "particles/core/particle_buffer.h"
#include "particles/rendering/particle_billboard_vertices.h"
#include "particles/rendering/particle_vertex_layout.h"

namespace {

// A scene object fills a particle buffer with steadily varying positions, sizes and rotations and
// sets up the render state for one vertex mask. The benchmark sizes its output from the scene's
// vertex stride, then pairs the billboard writer with a memcpy between two buffers of that size.
// The scene must report itself ready before its streams are used.
constexpr int32_t kParticles = 100000;

struct BillboardScene {
  ParticleBuffer buffer;
  std::vector<uint32_t> colors;
  std::vector<float> sizes;
  ParticleRenderScratch scratch{};
  ParticleRenderState state{};
  // Stays false when the buffer cannot be reserved or resized, as the constructor then returns
  // before filling anything.
  bool ready = false;

  explicit BillboardScene(uint32_t mask) : colors(kParticles + 4, 0xFFC08040u), sizes(kParticles + 4) {
    // The four spare elements leave room for the padding done after the fill.
    if (!buffer.Reserve(kParticles + 4) || !buffer.Resize(kParticles)) return;
    for (int32_t i = 0; i < kParticles; ++i) {
      const float f = static_cast<float>(i);
      buffer.positionX[i] = 0.001f * f;
      buffer.positionY[i] = 1.0f + 0.0001f * f;
      buffer.positionZ[i] = -5.0f;
      buffer.velocityX[i] = buffer.velocityY[i] = buffer.velocityZ[i] = 0.5f;
      buffer.moduleVelocityX[i] = buffer.moduleVelocityY[i] = buffer.moduleVelocityZ[i] = 0.0f;
      buffer.rotationZ[i] = 0.01f * f;
      // The product wraps modulo 2^32, and the odd multiplier keeps all seeds distinct: particle 1
      // gets 2654435761 and particle 2 gets 1013904226.
      buffer.randomSeed[i] = static_cast<uint32_t>(i) * 2654435761u;
      buffer.normalizedAge[i] = 0.5f;
      buffer.inverseLifetime[i] = 0.5f;
      sizes[i] = 0.1f + 0.00001f * f;
    }
    buffer.PadToMultipleOfFour();
    // These are raw pointers into the vectors, so neither vector may be resized afterwards. The
    // three size pointers share one array.
    scratch = {colors.data(), sizes.data(), sizes.data(), sizes.data(), nullptr, nullptr};
    for (Matrix44* m : {&state.viewToWorld, &state.worldToView, &state.localToWorld, &state.localToView,
                        &state.systemRotation}) {
      m->SetIdentity();
    }
    state.systemScale = {1.0f, 1.0f, 1.0f};
    state.depthPlane = {0.0f, 0.0f, -1.0f, 0.0f};
    state.maxSizeOffset = 1000.0f;
    state.baseNormal = {0.0f, 0.0f, -1.0f};
    state.normalBend = 0.5f;
    state.settings.layoutChannels = mask;
    // The stride has to come from the same mask as layoutChannels, because Bytes() sizes the
    // output buffer by it.
    state.settings.vertexStride = static_cast<uint16_t>(ComputeParticleVertexOffsets(mask, nullptr));
    ready = true;
  }
  // Four vertices per particle: a stride of 36 gives 36 * 4 * 100,000 = 14,400,000 bytes.
  size_t Bytes() const { return static_cast<size_t>(state.settings.vertexStride) * 4 * kParticles; }
};

void BM_BillboardVertices(benchmark::State& state) {
  BillboardScene scene(static_cast<uint32_t>(state.range(0)));
  if (!scene.ready) {
    state.SkipWithError("no particle memory");
    return;
  }
  const size_t bytes = scene.Bytes();
  std::vector<uint8_t> vertices(bytes);
  std::vector<uint8_t> source(bytes, 0x5A);
  std::vector<uint8_t> copy(bytes);
  // All entries are null, so the writer is given no particle modules.
  ParticleModule* modules[9] = {};
  RunPaired(
      state, "memcpy", static_cast<double>(bytes),
      [&] {
        WriteBillboardVertices(vertices.data(), scene.state, modules, scene.state.settings, scene.buffer,
                               scene.scratch);
        // Makes the compiler treat the written memory as observed, so the stores cannot be
        // dropped.
        benchmark::ClobberMemory();
      },
      [&] {
        std::memcpy(copy.data(), source.data(), bytes);
        benchmark::ClobberMemory();
      });
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_BillboardVertices)->Arg(27)->Arg(16383)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
