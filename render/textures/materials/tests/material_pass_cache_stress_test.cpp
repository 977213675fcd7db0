// Draw chunks of one list record at once and share their materials: several threads, each with its
// own recording device and render state, apply one material's pass with more keyword sets than the
// cache has slots, so that look-ups, replays and replacing stores meet on the same cache.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "graphics/device/render_device_registry.h"
#include "render/textures/materials/tests/material_test_support.h"

namespace {

class MaterialPassCacheStress : public MaterialTest {};

TEST_F(MaterialPassCacheStress, ChunksRecordingAtOnceShareOnePassCache) {
  const int32_t x = Id("_X");
  Material* material = NewMaterial(MakeShader(MakeData([=](ShaderValueSheet& sheet) { sheet.SetFloat(x, 1.0f); })));
  device.recordCommandLists = true;
  material->ApplyPass(0, &state);  // the properties are built once, on this thread
  constexpr int kThreads = 4;
  constexpr int kApplications = 400;
  std::vector<std::unique_ptr<RecordingRenderDevice>> devices;
  for (int t = 0; t < kThreads; ++t) {
    devices.push_back(std::make_unique<RecordingRenderDevice>(8));
    devices.back()->recordCommandLists = true;
  }
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      SetCurrentRenderDevice(devices[static_cast<size_t>(t)].get());
      ShaderRenderState own;
      own.Construct();
      own.CopyFrom(state);
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int i = 0; i < kApplications; ++i) {
        own.keywords.ClearAll();
        own.keywords.Set((i + t) % 6);  // six sets over four slots: entries are replaced all along
        material->ApplyPass(0, &own);
      }
      own.DestroyStorage();
      SetCurrentRenderDevice(nullptr);
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Every application either ran the pass (and recorded it) or replayed a recorded list.
  for (const auto& each : devices) {
    const size_t ran = each->Count(kRenderDeviceOperationBeginPassSetup);
    EXPECT_EQ(ran + static_cast<size_t>(each->commandListReplays), static_cast<size_t>(kApplications));
    EXPECT_EQ(each->Count(kRenderDeviceOperationBeginCommandListRecording), ran);
  }
  EXPECT_EQ(material->GetBlock()->PassCacheCount(), 1u);
  material->GetBlock()->ClearPassCaches();
}

}  // namespace
