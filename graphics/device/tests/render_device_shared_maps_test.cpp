// The shared vertex-declaration maps: one declaration per layout across threads, lock-free lookups
// after a publish, and one release per declaration at shutdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "graphics/device/geometry/vertex_layout_cache.h"
#include "graphics/device/render_device_shared_maps.h"

namespace {

struct CountedDeclaration {
  VertexLayoutKey layout;
};

class CountingMaps : public RenderDeviceSharedMaps {
 public:
  ~CountingMaps() override = default;
  std::atomic<int> created{0};
  std::mutex releasedLock;
  std::map<void*, int> released;

 protected:
  void* CreateDeclaration(const VertexLayoutKey& layout) override {
    created.fetch_add(1);
    return new CountedDeclaration{layout};
  }
  void ReleaseDeclaration(void* declaration) override {
    std::lock_guard<std::mutex> hold(releasedLock);
    ++released[declaration];
    delete static_cast<CountedDeclaration*>(declaration);
  }
};

VertexLayoutKey Layout(uint32_t n) {
  VertexLayoutKey key{};
  key.channels[0].stream = 0;
  key.channels[0].offset = static_cast<uint8_t>(n);
  key.channels[3].format = static_cast<uint8_t>(n >> 8);
  key.channels[7].dimension = 4;
  return key;
}

TEST(RenderDeviceSharedMapsTest, ManyThreadsGetOneDeclarationPerLayoutAndLookupsAfterPublishTakeNoLock) {
  CountingMaps maps;
  // 1,000 requests: 500 layouts, each asked for twice; every thread asks in its own order.
  std::vector<uint32_t> requests;
  for (uint32_t i = 0; i < 500; ++i) requests.insert(requests.end(), {i, i});
  constexpr int kThreads = 8;
  std::vector<std::vector<void*>> answers(kThreads, std::vector<void*>(500, nullptr));
  std::atomic<bool> mismatch{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<uint32_t> order = requests;
      std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<uint32_t>(t)));
      for (size_t k = 0; k < order.size(); ++k) {
        // One publish in the middle of the traffic, as a frame end would do.
        if (t == 0 && k == order.size() / 2) maps.PublishPending();
        void* declaration = maps.GetOrCreate(Layout(order[k]));
        void*& seen = answers[static_cast<size_t>(t)][order[k]];
        if (seen != nullptr && seen != declaration) mismatch = true;
        seen = declaration;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(mismatch);
  EXPECT_EQ(maps.created.load(), 500);
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(answers[static_cast<size_t>(t)], answers[0]);

  maps.PublishPending();
  EXPECT_EQ(maps.GetPublishedCount(), 500u);
  const uint64_t locks = maps.GetLockAcquisitions();
  for (uint32_t i = 0; i < 500; ++i) ASSERT_EQ(maps.GetOrCreate(Layout(i)), answers[0][i]);
  EXPECT_EQ(maps.GetLockAcquisitions(), locks);

  // A layout new after the publish waits in the pending map, under the lock, until the next one.
  void* late = maps.GetOrCreate(Layout(900));
  EXPECT_EQ(maps.GetLockAcquisitions(), locks + 1);
  EXPECT_EQ(maps.GetOrCreate(Layout(900)), late);
  EXPECT_EQ(maps.GetPendingCount(), 1u);

  maps.ClearRegisteredObjectMap();
  EXPECT_EQ(maps.released.size(), 501u);
  for (const auto& entry : maps.released) EXPECT_EQ(entry.second, 1);
  EXPECT_EQ(maps.GetPublishedCount(), 0u);
}

TEST(RenderDeviceSharedMapsTest, LayoutsDifferingInAnyByteAreDifferentKeys) {
  CountingMaps maps;
  VertexLayoutKey a = Layout(1);
  VertexLayoutKey b = a;
  // A channel no stream feeds still counts: the key is all 32 bytes.
  b.channels[6].offset = 12;
  EXPECT_NE(maps.GetOrCreate(a), maps.GetOrCreate(b));
  EXPECT_EQ(maps.GetOrCreate(a), maps.GetOrCreate(VertexLayoutKey(a)));
  EXPECT_EQ(maps.created.load(), 2);
  maps.ClearRegisteredObjectMap();
  EXPECT_EQ(maps.released.size(), 2u);
}

class NullMaps : public RenderDeviceSharedMaps {
 public:
  int created = 0;
  int released = 0;

 protected:
  void* CreateDeclaration(const VertexLayoutKey&) override {
    ++created;
    return nullptr;
  }
  void ReleaseDeclaration(void* declaration) override {
    EXPECT_EQ(declaration, nullptr);
    ++released;
  }
};

TEST(RenderDeviceSharedMapsTest, ANullDeclarationIsKeptAndNeverAskedForAgain) {
  NullMaps maps;
  EXPECT_EQ(maps.GetOrCreate(Layout(3)), nullptr);
  EXPECT_EQ(maps.GetOrCreate(Layout(3)), nullptr);
  maps.PublishPending();
  EXPECT_EQ(maps.GetOrCreate(Layout(3)), nullptr);
  EXPECT_EQ(maps.created, 1);
  maps.ClearRegisteredObjectMap();
  EXPECT_EQ(maps.released, 1);
}

}  // namespace

namespace {

bool SameLayout(const void* declaration, const VertexLayoutKey& layout) {
  return declaration != nullptr &&
         std::memcmp(&static_cast<const CountedDeclaration*>(declaration)->layout, &layout, sizeof layout) == 0;
}

TEST(RenderDeviceSharedMapsTest, AReaderHoldingASnapshotKeepsItThroughAnyNumberOfPublishes) {
  CountingMaps maps;
  void* first = maps.GetOrCreate(Layout(1));
  maps.PublishPending();
  {
    // A reader preempted between loading the snapshot and searching it.
    RenderDeviceSharedMaps::ReadScope held(maps);
    for (uint32_t k = 2; k < 5; ++k) {
      maps.GetOrCreate(Layout(k));
      maps.PublishPending();
    }
    EXPECT_EQ(maps.GetRetiredCount(), 3u);
    bool found = false;
    EXPECT_EQ(held.Find(Layout(1), &found), first);
    EXPECT_TRUE(found);
    held.Find(Layout(4), &found);
    EXPECT_FALSE(found);
  }
  // Once the reader has gone, the next publish frees what it kept, with or without new layouts.
  maps.PublishPending();
  EXPECT_EQ(maps.GetRetiredCount(), 0u);
  EXPECT_EQ(maps.GetPublishedCount(), 4u);
  maps.ClearRegisteredObjectMap();
  EXPECT_EQ(maps.released.size(), 4u);
}

// Lookups on several threads while another thread publishes as fast as it can: every lookup must
// answer its own layout's declaration, never one read from a snapshot freed under it.
TEST(RenderDeviceSharedMapsTest, LookupsDuringBackToBackPublishesNeverReadAFreedSnapshot) {
  CountingMaps maps;
  constexpr uint32_t kKnown = 64;
  std::vector<void*> known(kKnown);
  for (uint32_t i = 0; i < kKnown; ++i) known[i] = maps.GetOrCreate(Layout(i));
  maps.PublishPending();

  std::atomic<bool> stop{false};
  std::atomic<uint64_t> wrong{0};
  std::atomic<uint64_t> lookups{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 6; ++t) {
    readers.emplace_back([&, t] {
      uint32_t i = static_cast<uint32_t>(t);
      uint64_t done = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        i = (i * 1103515245u + 12345u);
        const uint32_t n = (i >> 8) % kKnown;
        void* declaration = maps.GetOrCreate(Layout(n));
        if (declaration != known[n] || !SameLayout(declaration, Layout(n))) wrong.fetch_add(1);
        ++done;
      }
      lookups.fetch_add(done);
    });
  }
  // Each publish adds a layout, so each one replaces the snapshot the readers are searching.
  for (uint32_t k = 0; k < 4000; ++k) {
    maps.GetOrCreate(Layout(kKnown + k));
    maps.PublishPending();
  }
  stop = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0u) << "of " << lookups.load() << " lookups";
  EXPECT_GT(lookups.load(), 0u);
  // With the readers gone, one publish frees every snapshot they might have held.
  maps.PublishPending();
  EXPECT_EQ(maps.GetRetiredCount(), 0u);
  maps.ClearRegisteredObjectMap();
  EXPECT_EQ(maps.released.size(), kKnown + 4000u);
}

// Two devices alive at once (a recording device in front of its back-end): the one that goes takes
// only its own objects out of the layout cache, those made before its last publish and after it.
TEST(RenderDeviceSharedMapsTest, ClearingHasTheLayoutCacheForgetOnlyItsOwnObjects) {
  CountingMaps staying, going;
  VertexLayoutKey keys[3] = {Layout(0xE01), Layout(0xE02), Layout(0xE03)};
  VertexLayoutEntry* entries[3];
  for (int i = 0; i < 3; ++i) {
    entries[i] = GetVertexLayoutCache()->GetEntry(keys[i]);
    ASSERT_NE(entries[i], nullptr);
  }
  void* kept = staying.GetOrCreate(keys[0]);
  entries[0]->deviceDeclaration.store(kept);
  entries[1]->deviceDeclaration.store(going.GetOrCreate(keys[1]));
  going.PublishPending();
  entries[2]->deviceDeclaration.store(going.GetOrCreate(keys[2]));  // still pending
  // An object of the going device's for another layout than the entry's is not the entry's.
  EXPECT_FALSE(going.Holds(keys[0], entries[1]->deviceDeclaration.load()));

  going.ClearRegisteredObjectMap();
  EXPECT_EQ(going.released.size(), 2u);
  EXPECT_EQ(entries[0]->deviceDeclaration.load(), kept);
  EXPECT_EQ(entries[1]->deviceDeclaration.load(), nullptr);
  EXPECT_EQ(entries[2]->deviceDeclaration.load(), nullptr);
  staying.ClearRegisteredObjectMap();
  EXPECT_EQ(entries[0]->deviceDeclaration.load(), nullptr);
}

}  // namespace
