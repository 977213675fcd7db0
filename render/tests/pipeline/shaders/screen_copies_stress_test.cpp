// Draws recorded on several job threads at once reach one prepared named copy: exactly one of them
// copies, however the threads interleave (run under ThreadSanitizer with the stress tests).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "graphics/device/null_render_device.h"
#include "graphics/device/render_device_registry.h"
#include "render/pipeline/shaders/screen_copies.h"

namespace {

// Counts the copies asked of it and performs none, so the surfaces passed in may be null.
class CountingDevice final : public NullRenderDevice {
 public:
  void GrabIntoRenderSurface(RenderSurface*, RenderSurface*, int32_t, int32_t, int32_t, int32_t) override {
    grabs.fetch_add(1, std::memory_order_relaxed);
  }
  std::atomic<int32_t> grabs{0};
};

TEST(ScreenCopiesStress, ThreadsSharingANamedEntryCopyItOnce) {
  constexpr int32_t kName = 77;
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  std::vector<CountingDevice> devices(kThreads);
  for (int round = 0; round < kRounds; ++round) {
    ScreenCopyMap map{};
    map.Construct(kMemoryTagDefault);
    ScreenCopyEntry* entry = ScreenCopyEntry::Construct(kMemoryTagDefault);
    ASSERT_NE(entry, nullptr);
    // Width and height of 4 give the entry an area that isn't empty.
    entry->rect[2] = entry->rect[3] = 4;
    ASSERT_TRUE(map.Insert(kName, entry));
    for (CountingDevice& device : devices) device.grabs.store(0);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        SetCurrentRenderDevice(&devices[static_cast<size_t>(t)]);
        // Each thread announces itself and then spins until all eight have arrived, so the calls
        // below overlap. Without this, an early thread could finish its copy before the last one
        // had even started.
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        ApplyPreparedScreenCopy(kName, nullptr, &map);
        SetCurrentRenderDevice(nullptr);
      });
    }
    for (std::thread& thread : threads) thread.join();
    // Summed only after the joins, when no thread can still count. Each thread had a device of its
    // own, so the sum shows a second copy whichever thread made it.
    int32_t total = 0;
    for (CountingDevice& device : devices) total += device.grabs.load();
    ASSERT_EQ(total, 1) << "round " << round;
    EXPECT_NE(entry->flags.load() & kScreenCopyDone, 0);
    map.Destroy();
  }
}

}  // namespace
