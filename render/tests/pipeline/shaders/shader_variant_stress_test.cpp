// Eight threads select variants of one program for the same 64 keyword sets at once, each on a device
// of its own kind: every variant keeps exactly one device program (a thread that loses the creation
// race destroys its own), every set is remembered once, and ThreadSanitizer sees no race.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "graphics/device/null_render_device.h"
#include "graphics/device/render_device_registry.h"
#include "render/pipeline/shaders/shader_program.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_system.h"

namespace {

// Counts the device programs made and destroyed and leaves the work to the null device. The worker
// threads share one instance, so the counters are atomic.
class CountingProgramDevice final : public NullRenderDevice {
 public:
  CountingProgramDevice() { rendererKind = 17; }
  GpuProgramBindings* CreateGpuProgram(int32_t type, const DynamicArray<uint8_t, 4>& source, int32_t extra) override {
    // Relaxed order is enough: the totals are read only after the threads have been joined, and
    // the join orders them.
    created.fetch_add(1, std::memory_order_relaxed);
    return NullRenderDevice::CreateGpuProgram(type, source, extra);
  }
  void DestroyGpuProgram(GpuProgramBindings* program) override {
    // Null is not counted, which keeps the two totals comparable.
    if (program != nullptr) destroyed.fetch_add(1, std::memory_order_relaxed);
    NullRenderDevice::DestroyGpuProgram(program);
  }
  std::atomic<int> created{0};
  std::atomic<int> destroyed{0};
};

TEST(ShaderVariantStress, EightThreadsKeepOneDeviceProgramPerVariantAndRememberEachSetOnce) {
  ShaderPropertyName::InitializeRegistry();
  ASSERT_TRUE(InitializeShaderSystem());
  CountingProgramDevice device;
  RenderDevice* previous = GetCurrentRenderDevice();
  SetCurrentRenderDevice(&device);

  constexpr int kSets = 64;
  constexpr int kThreads = 8;
  std::mt19937 random(51);
  std::vector<ShaderKeywordSet> sets;
  // Repeats are dropped because the test needs exactly 64 different sets, one for each variant.
  // The fixed seed makes the sets the same in each run.
  while (sets.size() < kSets) {
    ShaderKeywordSet set;
    // Combining two random words with AND leaves about a quarter of the bits set.
    for (uint32_t& word : set.words) word = random() & random();
    if (std::find(sets.begin(), sets.end(), set) == sets.end()) sets.push_back(set);
  }
  auto* program = new ShaderProgram(kSets, 1);
  for (const ShaderKeywordSet& set : sets) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(set.words);
    program->AddVariant(new ShaderVariant("stress", 2, bytes, sizeof set.words, nullptr, set));
  }

  std::atomic<int> ready{0};
  // Sized before the threads start. Each thread writes only its own row, so the table needs no
  // lock.
  std::vector<std::vector<ShaderVariant*>> found(kThreads, std::vector<ShaderVariant*>(kSets, nullptr));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      SetCurrentRenderDevice(&device);
      std::vector<int> order(kSets);
      for (int i = 0; i < kSets; ++i) order[i] = i;
      // Seeded by the thread number, so the threads walk the sets in different but repeatable
      // orders.
      std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<uint32_t>(t)));
      // All threads start together, so that they miss and create at the same time.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      // The first round may create; the later ones have to return the same variant again.
      for (int round = 0; round < 4; ++round) {
        for (int i : order) {
          // A value other than success, so a call that leaves the status unset fails the check.
          int32_t status = -1;
          ShaderVariant* variant = program->FindVariant(nullptr, nullptr, sets[i], 2, nullptr, &status);
          EXPECT_EQ(status, kVariantFound);
          if (found[t][i] == nullptr) found[t][i] = variant;
          EXPECT_EQ(found[t][i], variant);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (int i = 0; i < kSets; ++i) {
    ASSERT_NE(found[0][i], nullptr);
    EXPECT_EQ(found[0][i]->keywords, sets[i]) << "an exact set wins";
    EXPECT_NE(found[0][i]->GetDeviceProgram(), nullptr);
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(found[t][i], found[0][i]);
  }
  EXPECT_EQ(program->GetRememberedCount(), static_cast<uint32_t>(kSets));
  // Threads that race may create more than 64 programs, so only the difference is fixed.
  EXPECT_EQ(device.created.load() - device.destroyed.load(), kSets) << "one device program kept per variant";

  // Released while the counting device is still current, so that the kept programs are destroyed
  // through it and the totals meet.
  program->Release();
  EXPECT_EQ(device.created.load(), device.destroyed.load());
  // The device is a local object, so it must not stay current after the test returns.
  SetCurrentRenderDevice(previous);
  ShutdownShaderSystem();
}

}  // namespace
