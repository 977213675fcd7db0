// The OpenGL buffer pool on Mesa's software rasteriser, headless: 10,000 acquire and release calls a
// frame over sizes 64 B to 64 KiB for 1,000 frames, each frame ended as a presented frame ends
// (flush, then the pool's frame tick), against creating and deleting an OpenGL buffer per request
// with plain calls, in one program. Both sides give each request storage of its size and write
// nothing into it: what is measured is the cost of having a buffer. x_plain is the time ratio pool / plain (goal: at most 0.5); the
// counters give the pool's OpenGL storage at frame 100 and the most it held after frame 100 (goal:
// flat).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bench/bench_support.h"
#include "bench/gl_bench_context.h"
#include "graphics/gl/gl_api.h"
#include "graphics/gl/gl_buffer_pool.h"

namespace {

constexpr int kCallsPerFrame = 10000;
constexpr int kFrames = 1000;

struct Scene {
  GLApi* api = nullptr;
  std::vector<uint32_t> sizes;  // one per acquire
  bool ready = false;
};
Scene gScene;

bool SetUpScene() {
  if (gScene.ready) return true;
  BenchGLContext context;
  if (!MakeBenchGLContext(16, &context)) return false;
  gScene.api = context.api;
  // Sizes 64 << k for k = 0..10, in a fixed scrambled order.
  uint32_t seed = 12345;
  for (int i = 0; i < kCallsPerFrame / 2; ++i) {
    seed = seed * 1664525u + 1013904223u;
    gScene.sizes.push_back(64u << ((seed >> 16) % 11));
  }
  gScene.ready = true;
  return true;
}

// Each request keeps its buffer while the frame's next few requests are made, as draws do.
constexpr size_t kLive = 8;

double PoolFrames(GLApi& api, uint64_t* bytesAt100, uint64_t* mostAfter100) {
  GLBufferPool* pool = GetGLBufferPool();
  return TimeNanoseconds([&] {
    for (int frame = 0; frame < kFrames; ++frame) {
      GLPooledBuffer* live[kLive] = {};
      for (size_t i = 0; i < gScene.sizes.size(); ++i) {
        GLPooledBuffer*& slot = live[i % kLive];
        pool->Release(slot);
        slot = pool->Acquire(gScene.sizes[i], 2, false);
        slot->EnsureSize(gScene.sizes[i]);
        slot->MarkUsed();
      }
      for (GLPooledBuffer* buffer : live) pool->Release(buffer);
      api.glFlush();
      pool->EndFrame();
      if (frame == 100) *bytesAt100 = pool->GetStorageBytes();
      if (frame > 100) *mostAfter100 = std::max(*mostAfter100, pool->GetStorageBytes());
    }
    api.glFinish();
  });
}

double PlainFrames(GLApi& api) {
  return TimeNanoseconds([&] {
    for (int frame = 0; frame < kFrames; ++frame) {
      GLuint live[kLive] = {};
      for (size_t i = 0; i < gScene.sizes.size(); ++i) {
        GLuint& slot = live[i % kLive];
        if (slot != 0) api.glDeleteBuffers(1, &slot);
        api.glGenBuffers(1, &slot);
        api.glBindBuffer(GL_ARRAY_BUFFER, slot);
        api.glBufferData(GL_ARRAY_BUFFER, gScene.sizes[i], nullptr, GL_STREAM_DRAW);
      }
      api.glDeleteBuffers(static_cast<GLsizei>(kLive), live);
      api.glFlush();
    }
    api.glFinish();
  });
}

void BM_PoolAgainstPlainBuffers(benchmark::State& state) {
  if (!SetUpScene()) {
    state.SkipWithError("no OpenGL 4.5 context on the surfaceless platform");
    return;
  }
  PairedTimes times;
  uint64_t bytesAt100 = 0, mostAfter100 = 0;
  for (auto _ : state) {
    times.engine += PoolFrames(*gScene.api, &bytesAt100, &mostAfter100);
    times.peer += PlainFrames(*gScene.api);
  }
  times.Report(state, "plain", static_cast<double>(kFrames) * kCallsPerFrame);
  state.counters["pool_bytes_frame_100"] = static_cast<double>(bytesAt100);
  state.counters["pool_most_bytes_after_100"] = static_cast<double>(mostAfter100);
  DestroyGLBufferPool();
}

BENCHMARK(BM_PoolAgainstPlainBuffers)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnSoftwareRasteriser(argc, argv); }
