// The texture handle map and the surface-to-target map under concurrent writers and readers: every
// look-up sees either a complete entry or none, and the maps end as the writers left them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "graphics/device/render_surface.h"
#include "graphics/device/surface_target_map.h"
#include "graphics/device/texture_handle_map.h"

namespace {

constexpr int32_t kIds = 512;
constexpr int kRounds = 40;

// Gives each id its own non-null address, which the test compares and never dereferences: id 1
// gives 0x1010 and id 512 gives 0x3000.
void* RecordFor(int32_t id) { return reinterpret_cast<void*>(static_cast<uintptr_t>(id) * 16 + 0x1000); }

TEST(SurfaceMapsStressTest, HandleMapSetAndRemoveBesideRemoveAndFind) {
  ASSERT_TRUE(TextureHandleMap::Create());
  std::atomic<bool> wrong{false};
  std::thread device([&] {
    for (int round = 0; round < kRounds; ++round) {
      for (int32_t id = 1; id <= kIds; ++id) TextureHandleMap::Set(id, RecordFor(id));
      for (int32_t id = 1; id <= kIds; id += 2) TextureHandleMap::Remove(id);
    }
  });
  std::thread main([&] {
    for (int round = 0; round < kRounds; ++round) {
      for (int32_t id = 1; id <= kIds; ++id) {
        void* found = TextureHandleMap::Find(id);
        // Null is a fair answer, since the id may not be set yet or may be removed already;
        // another id's record would mean a torn or misplaced entry.
        if (found != nullptr && found != RecordFor(id)) wrong = true;
        // Ids such as 3 and 9 are removed by both threads, so Remove also meets ids that are
        // already gone.
        if (id % 3 == 0) TextureHandleMap::Remove(id);
      }
    }
  });
  device.join();
  main.join();
  EXPECT_FALSE(wrong.load());
  // The end state depends on timing: id 6 is gone if this thread's last removal came after the
  // last Set, and present otherwise. So both outcomes pass.
  for (int32_t id = 1; id <= kIds; ++id) {
    void* found = TextureHandleMap::Find(id);
    EXPECT_TRUE(found == nullptr || found == RecordFor(id)) << id;
  }
  TextureHandleMap::Destroy();
}

TEST(SurfaceMapsStressTest, EightReadersOfTheSurfaceMapBesideOneWriter) {
  ASSERT_TRUE(SurfaceTargetMap::Create());
  std::vector<RenderSurface> surfaces(kIds);
  // The + 1 keeps index 0 from mapping to null, which would look like a missing entry: index 0
  // gives 32, index 1 gives 64.
  auto targetOf = [&](size_t i) { return reinterpret_cast<RenderTarget*>(static_cast<uintptr_t>(i + 1) * 32); };
  std::atomic<bool> wrong{false};
  std::vector<std::thread> readers;
  // A fixed amount of reading each: readers that never stop could keep the writer out for good.
  for (int r = 0; r < 8; ++r) {
    readers.emplace_back([&] {
      for (int pass = 0; pass < kRounds / 4; ++pass) {
        for (size_t i = 0; i < surfaces.size(); ++i) {
          RenderTarget* found = FindSurfaceTarget(&surfaces[i]);
          if (found != nullptr && found != targetOf(i)) wrong = true;
        }
        std::this_thread::yield();
      }
    });
  }
  for (int round = 0; round < kRounds; ++round) {
    for (size_t i = 0; i < surfaces.size(); ++i) RegisterSurfaceTarget(&surfaces[i], targetOf(i));
    // Each round ends with the even indices removed, so after the last one index 0 has no target
    // and index 1 still has 64.
    for (size_t i = 0; i < surfaces.size(); i += 2) UnregisterSurfaceTarget(&surfaces[i]);
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_FALSE(wrong.load());
  for (size_t i = 0; i < surfaces.size(); ++i) {
    EXPECT_EQ(FindSurfaceTarget(&surfaces[i]), i % 2 == 0 ? nullptr : targetOf(i)) << i;
  }
  // A null surface must not become a key: the look-up below still finds nothing after this
  // registration.
  RegisterSurfaceTarget(nullptr, targetOf(0));
  EXPECT_EQ(FindSurfaceTarget(nullptr), nullptr);
  EXPECT_LT(GetSurfaceTargetMapAverageProbeLength(), 2.0);
  SurfaceTargetMap::Destroy();
}

}  // namespace
