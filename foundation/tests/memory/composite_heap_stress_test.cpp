// Cross-thread traffic on a composite heap and on a frame heap. Composite: the main thread allocates
// blocks of every size and hands them to workers that free them (deferred for the main region), while
// the workers allocate blocks of their own and hand some back to the main thread to free or reallocate;
// the main thread drains through its allocations and a frame upkeep now and then. Frame heap: workers
// allocate and free at once in small blocks, so that blocks fill, switch, overflow to tag 3 and are
// adopted again, while the main thread advances the frames. Every block carries a pattern checked
// before its free; at the end every counter is back to zero. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "foundation/memory/bucket_heap.h"
#include "foundation/memory/composite_heap.h"
#include "foundation/memory/frame_heap.h"
#include "foundation/memory/region_heap.h"
#include "foundation/reporting/report.h"

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr int kRounds = 1500;
#else
constexpr int kRounds = 4000;
#endif
constexpr int kWorkers = 6;

struct Handed {
  unsigned char* block;
  size_t size;
  unsigned char mark;
};

void Mark(const Handed& handed) { std::memset(handed.block, handed.mark, handed.size < 64 ? handed.size : 64); }
bool Intact(const Handed& handed) {
  size_t checked = handed.size < 64 ? handed.size : 64;
  for (size_t i = 0; i < checked; ++i) {
    if (handed.block[i] != handed.mark) return false;
  }
  return true;
}

// A locked hand-over queue between threads.
class HandOver {
 public:
  void Put(const Handed& handed) {
    std::lock_guard<std::mutex> hold(lock_);
    items_.push_back(handed);
  }
  bool Take(Handed* handed) {
    std::lock_guard<std::mutex> hold(lock_);
    if (items_.empty()) return false;
    *handed = items_.back();
    items_.pop_back();
    return true;
  }

 private:
  std::mutex lock_;
  std::vector<Handed> items_;
};

size_t RandomSize(std::mt19937& random) {
  switch (random() % 4) {
    case 0: return 1 + random() % 128;      // bucket heap
    case 1: return 129 + random() % 2000;   // small region blocks
    case 2: return 2000 + random() % 30000;
    default: return 256 + random() % 256;
  }
}

TEST(CompositeHeapStress, WorkersFreeMainThreadBlocksAndTheMainThreadDrains) {
  BucketHeap bucket("Stress buckets", 16, 8, 0x100000, 1);
  RegionHeap mainRegion(0x100000, 0, false, "Stress main region");
  RegionHeap sharedRegion(0x100000, 0, true, "Stress shared region");
  CompositeHeap heap("Stress composite", &bucket, &mainRegion, &sharedRegion);

  HandOver toWorkers, toMain;
  std::atomic<bool> mainDone{false};
  std::atomic<int> corrupted{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      std::mt19937 random(w + 1);
      std::vector<Handed> own;
      auto step = [&] {
        Handed handed;
        while (toWorkers.Take(&handed)) {
          if (!Intact(handed)) ++corrupted;
          heap.Deallocate(handed.block);
        }
        if (own.size() < 32) {
          Handed mine{nullptr, RandomSize(random), static_cast<unsigned char>(0x40 + w)};
          mine.block = static_cast<unsigned char*>(heap.Allocate(mine.size, 16));
          if (mine.block == nullptr) return;
          Mark(mine);
          own.push_back(mine);
        } else {
          Handed mine = own[random() % own.size()];
          own.erase(std::find_if(own.begin(), own.end(), [&](const Handed& h) { return h.block == mine.block; }));
          if (!Intact(mine)) ++corrupted;
          if (random() % 3 == 0) {
            toMain.Put(mine);
          } else {
            heap.Deallocate(mine.block);
          }
        }
      };
      while (!mainDone.load(std::memory_order_acquire)) step();
      Handed handed;
      while (toWorkers.Take(&handed)) heap.Deallocate(handed.block);
      for (const Handed& mine : own) heap.Deallocate(mine.block);
    });
  }

  std::mt19937 random(99);
  for (int round = 0; round < kRounds; ++round) {
    Handed handed{nullptr, RandomSize(random), 0x11};
    handed.block = static_cast<unsigned char*>(heap.Allocate(handed.size, 16));
    ASSERT_NE(handed.block, nullptr);
    Mark(handed);
    toWorkers.Put(handed);
    Handed back;
    if (toMain.Take(&back)) {
      if (!Intact(back)) ++corrupted;
      if (round % 2 == 0) {
        // Moves into the main region (or stays in the bucket heap).
        size_t size = back.size + 100;
        auto* moved = static_cast<unsigned char*>(heap.Reallocate(back.block, size, 16));
        ASSERT_NE(moved, nullptr);
        back.block = moved;
        if (!Intact(back)) ++corrupted;
        heap.Deallocate(moved);
      } else {
        heap.Deallocate(back.block);
      }
    }
    if (round % 256 == 0) heap.FrameMaintenance(false);
  }
  mainDone.store(true, std::memory_order_release);
  for (std::thread& worker : workers) worker.join();
  Handed back;
  while (toMain.Take(&back)) heap.Deallocate(back.block);
  heap.FrameMaintenance(true);
  EXPECT_EQ(corrupted.load(), 0);
  EXPECT_EQ(heap.GetDeferredFrees(), nullptr);
  EXPECT_TRUE(heap.CheckIntegrity());
  EXPECT_EQ(mainRegion.GetUsedBytes(), 0u);
  EXPECT_EQ(sharedRegion.GetUsedBytes(), 0u);
  for (uint32_t c = 0; c < bucket.GetClassCount(); ++c) EXPECT_EQ(bucket.GetLiveCount(c), 0u) << c;
}

TEST(FrameHeapStress, ThreadsFillSwitchAndAdoptBlocksWhileFramesAdvance) {
  // Small blocks, few of them: switching, tag-3 overflow and adoption happen all the time.
  FrameHeap heap(0x10000, 4, "Stress frame heap");
  std::atomic<int> corrupted{0};
  // Allocations outliving four frames are expected here: their warnings are not printed.
  SetReportHandler([](const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {});
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      std::mt19937 random(w + 7);
      std::vector<Handed> live;
      for (int i = 0; i < 4 * kRounds; ++i) {
        if (live.size() < 24 && random() % 3 != 0) {
          size_t size = random() % 16 == 0 ? 0x10000 + random() % 1000 : 1 + random() % 3000;
          size_t alignment = size_t{16} << (random() % 3);
          Handed handed{static_cast<unsigned char*>(heap.Allocate(size, alignment)), size,
                        static_cast<unsigned char>(w + 1)};
          if (handed.block == nullptr || reinterpret_cast<uintptr_t>(handed.block) % alignment != 0) {
            ++corrupted;
            continue;
          }
          Mark(handed);
          live.push_back(handed);
        } else if (!live.empty()) {
          size_t index = random() % live.size();
          if (!Intact(live[index])) ++corrupted;
          heap.Deallocate(live[index].block);
          live.erase(live.begin() + static_cast<long>(index));
        }
      }
      for (const Handed& handed : live) heap.Deallocate(handed.block);
    });
  }
  int frameCalls = 0;
  while (frameCalls < 400) {
    heap.FrameMaintenance(false);
    ++frameCalls;
    std::this_thread::yield();
  }
  for (std::thread& worker : workers) worker.join();
  SetReportHandler(nullptr);
  EXPECT_EQ(corrupted.load(), 0);
  EXPECT_EQ(heap.GetFallbackCount(), 0u);
  for (uint32_t b = 0; b < heap.GetBlocksObtained(); ++b) EXPECT_EQ(heap.GetBlockLiveCount(b), 0u) << b;
  for (uint32_t f = 0; f < FrameHeap::kFrameCount; ++f) EXPECT_EQ(heap.GetFrameLiveCount(f), 0) << f;
  EXPECT_EQ(heap.GetUsedBytes(), 0u);
}

}  // namespace
