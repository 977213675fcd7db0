// The device command stream: SetWorldMatrix + DrawBuffers pairs from the main thread through the
// worker ring to a null back-end, against a mutex-guarded std::deque carrying the same bytes to a
// consumer thread; and a 64 MiB upload through the ring (chunked) against a memcpy of it. Each pair
// in turn in every iteration.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/math/matrix44.h"
#include "graphics/device/null_render_device.h"
#include "graphics/device/threaded/render_worker.h"
#include "graphics/device/threaded/threaded_render_device.h"

namespace {

constexpr int kPairsPerIteration = 10000;

class SinkDevice final : public NullRenderDevice {
 public:
  void SetWorldMatrix(const Matrix44& matrix) override { checksum += matrix.m[12]; }
  void DrawBuffers(DeviceBuffer*, const VertexStream*, int32_t, const DrawRange* ranges, int32_t, VertexLayoutEntry*,
                   uint32_t) override {
    checksum += static_cast<float>(ranges[0].indexCount);
  }
  void UploadTexture2D(TextureId, int32_t, const void* data, int32_t dataSize, int32_t, int32_t, int32_t, int32_t,
                       uint32_t, int32_t, int32_t) override {
    checksum += static_cast<const uint8_t*>(data)[dataSize - 1];
  }
  float checksum = 0;
};

struct WorkerRun {
  SinkDevice backend;
  RenderWorker worker;
  ThreadedRenderDevice* device = nullptr;
  WorkerRun() {
    worker.Start([](void* data) -> RenderDevice* { return static_cast<SinkDevice*>(data); }, &backend, false);
    device = new ThreadedRenderDevice(&worker);
  }
  ~WorkerRun() {
    device->WriteQuit();
    worker.Join();
    delete device;
  }
};

// The peer: the same records (id, matrix; id, draw payload) as byte vectors through a locked deque
// to a consumer thread.
struct DequeRun {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::vector<uint8_t>> queue;
  bool stop = false;
  std::atomic<int64_t> consumed{0};
  int64_t produced = 0;
  float checksum = 0;
  std::thread consumer;
  DequeRun() {
    consumer = std::thread([this] {
      for (;;) {
        std::vector<uint8_t> record;
        {
          std::unique_lock<std::mutex> lock(mutex);
          ready.wait(lock, [&] { return stop || !queue.empty(); });
          if (queue.empty()) return;
          record = std::move(queue.front());
          queue.pop_front();
        }
        checksum += record[4];
        consumed.fetch_add(1, std::memory_order_release);
      }
    });
  }
  ~DequeRun() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    ready.notify_one();
    consumer.join();
    benchmark::DoNotOptimize(checksum);
  }
  // kPairsPerIteration pairs, returning once the consumer has taken them all.
  void SendPairs() {
    Matrix44 matrix;
    matrix.SetIdentity();
    DrawRange range{0, 0, 6, 0, 0, 4, 1, 0};
    for (int i = 0; i < kPairsPerIteration; ++i) {
      matrix.m[12] = static_cast<float>(i);
      std::vector<uint8_t> first(4 + sizeof(Matrix44));
      std::memcpy(first.data() + 4, &matrix, sizeof(Matrix44));
      std::vector<uint8_t> second(4 + 8 + 4 * 4 + sizeof(DrawRange));
      std::memcpy(second.data() + 4 + 8 + 16, &range, sizeof(DrawRange));
      {
        std::lock_guard<std::mutex> lock(mutex);
        queue.push_back(std::move(first));
        queue.push_back(std::move(second));
      }
      ready.notify_one();
      produced += 2;
    }
    while (consumed.load(std::memory_order_acquire) < produced) std::this_thread::yield();
  }
};

// The ring and the locked deque in turn in every iteration, each until its consumer has all pairs.
void BM_CommandRingPairs(benchmark::State& state) {
  WorkerRun run;
  DequeRun peer;
  Matrix44 matrix;
  matrix.SetIdentity();
  DrawRange range{0, 0, 6, 0, 0, 4, 1, 0};
  RunPaired(
      state, "mutex_deque", kPairsPerIteration,
      [&] {
        for (int i = 0; i < kPairsPerIteration; ++i) {
          matrix.m[12] = static_cast<float>(i);
          run.device->SetWorldMatrix(matrix);
          run.device->DrawBuffers(nullptr, nullptr, 0, &range, 1, nullptr, 0);
        }
        run.device->WaitForFence(run.device->InsertFence());
      },
      [&] { peer.SendPairs(); });
  state.SetItemsProcessed(state.iterations() * kPairsPerIteration);
}

constexpr size_t kUploadBytes = size_t{64} << 20;

// The chunked upload through the ring and a memcpy of the same bytes in turn in every iteration.
void BM_ChunkedUpload64MiB(benchmark::State& state) {
  WorkerRun run;
  std::vector<uint8_t> pixels(kUploadBytes, 0x5a);
  std::vector<uint8_t> destination(kUploadBytes);
  RunPaired(
      state, "memcpy", static_cast<double>(kUploadBytes),
      [&] {
        run.device->UploadTexture2D(1, 2, pixels.data(), static_cast<int32_t>(pixels.size()), 4096, 4096, 4, 1, 0, 0,
                                    0);
        run.device->WaitForFence(run.device->InsertFence());
      },
      [&] {
        std::memcpy(destination.data(), pixels.data(), pixels.size());
        benchmark::ClobberMemory();
      });
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kUploadBytes));
}

BENCHMARK(BM_CommandRingPairs)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ChunkedUpload64MiB)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
