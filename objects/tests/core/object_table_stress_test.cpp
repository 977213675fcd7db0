// Sixteen threads create, register, resolve and destroy objects at once. No object may be lost, no
// id given twice, and no look-up may return an object that is being or has been freed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "objects/core/object.h"
#include "objects/core/object_table.h"
#include "objects/tests/test_classes.h"

namespace {

// Each thread makes 3000 objects, so a full run makes 48000, the total that the event and
// destructor counts are compared with.
constexpr int kThreads = 16;
constexpr int kIterations = 3000;
constexpr int kRecentIds = 1024;

std::atomic<int> gDestroyEvents{0};
void CountDestroyEvent(void*, Object*, int32_t eventCode) {
  if (eventCode == kObjectEventDestroyed) gDestroyEvents.fetch_add(1);
}

// The only state the workers share. recentIds is a ring of published ids, and wrongLookUps counts
// failed creations and registrations as well as bad look-ups, so a single zero check at the end
// covers them all.
struct Shared {
  std::atomic<GlobalObjectId> recentIds[kRecentIds] = {};
  std::atomic<int> nextSlot{0};
  std::atomic<int> created{0};
  std::atomic<int> wrongLookUps{0};
};

void RunWorker(int worker, Shared& shared, std::vector<GlobalObjectId>& givenIds) {
  // The seed differs per worker (worker 0 gets 1, worker 2 gets 15839), so the threads draw
  // different sequences, while each thread draws the same one in every run.
  std::mt19937 random(static_cast<uint32_t>(worker) * 7919u + 1u);
  std::vector<Thing*> live;
  std::vector<GlobalObjectId> destroyed;
  // File ids come from a separate range per worker: worker 2 starts at 2000001 and uses at most
  // 3000, far short of worker 3's 3000001. Without the gap, two threads could ask for the same id
  // and registration would rightly fail.
  GlobalObjectId nextFileId = 1 + worker * 1000000;
  for (int i = 0; i < kIterations; ++i) {
    // Create: mostly run-time objects, some with file ids registered after creation.
    Thing* thing = nullptr;
    if (random() % 4 == 0) {
      thing = static_cast<Thing*>(CreateObjectOfType(&Thing::typeInfo, nextFileId++, kTestObjectTag,
                                                     kCreateCallerRegisters));
      if (thing != nullptr && !RegisterObjectWithId(thing)) shared.wrongLookUps.fetch_add(1);
    } else {
      thing = static_cast<Thing*>(CreateObjectOfType(&Gadget::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked));
    }
    if (thing == nullptr) {
      shared.wrongLookUps.fetch_add(1);
      continue;
    }
    {
      // Readers on other threads look at the payload under the table lock.
      MutexLock lock(GetObjectTableLock());
      // The object is already in the table here, so another thread may find it before this write.
      // Such a reader sees payload 0, which the probe below accepts.
      thing->payload = thing->GetObjectId();
    }
    thing->AddEventCallback(&CountDestroyEvent, nullptr);
    live.push_back(thing);
    givenIds.push_back(thing->GetObjectId());
    shared.created.fetch_add(1);
    // The slot number wraps, so publication 1024 overwrites slot 0 again. An id stays in the ring
    // after its object is destroyed, which gives the probes stale ids to try.
    shared.recentIds[shared.nextSlot.fetch_add(1) % kRecentIds].store(thing->GetObjectId());

    // Own objects resolve to themselves.
    Thing* own = live[random() % live.size()];
    // No lock is needed to read the object, because only the worker that made it destroys it.
    const GlobalObjectId ownId = own->GetObjectId();
    if (ResolveObjectReference(&ownId) != own) shared.wrongLookUps.fetch_add(1);

    // Other threads' objects: under the table lock a resolved object is whole.
    for (int probe = 0; probe < 4; ++probe) {
      const GlobalObjectId id = shared.recentIds[random() % kRecentIds].load();
      // The lock must cover both the look-up and the reads that follow. If it were dropped in
      // between, the owner could destroy the object before its id and payload are read. A null
      // result is no error, as the slot may be unfilled or its object gone.
      MutexLock lock(GetObjectTableLock());
      Object* object = ResolveObjectReference(&id);
      const int64_t payload = object != nullptr ? static_cast<Thing*>(object)->payload : 0;
      if (object != nullptr && (object->GetObjectId() != id || (payload != 0 && payload != id))) {
        shared.wrongLookUps.fetch_add(1);
      }
    }

    // Destroyed ids stay unresolved.
    if (!destroyed.empty()) {
      const GlobalObjectId id = destroyed[random() % destroyed.size()];
      if (ResolveObjectReference(&id) != nullptr) shared.wrongLookUps.fetch_add(1);
    }

    if (i % 64 == 0) {
      DynamicArray<GlobalObjectId> ids;
      ids.tag = kMemoryTagDefault;
      CollectObjectIdsOfClass(&Thing::typeInfo, ids, 1);
      // Other threads add and remove objects all the time, so the contents cannot be predicted and
      // only the order is checked.
      if (!std::is_sorted(ids.begin(), ids.end())) shared.wrongLookUps.fetch_add(1);
      ids.FreeStorage();
    }

    // Destroy about as often as we create, keeping a few objects alive.
    while (live.size() > 8 || (!live.empty() && random() % 3 == 0)) {
      const size_t index = random() % live.size();
      Thing* victim = live[index];
      live[index] = live.back();
      live.pop_back();
      // The id has to be read before the object is destroyed, since it is needed afterwards for
      // the list of dead ids.
      const GlobalObjectId id = victim->GetObjectId();
      if (random() % 2 == 0) {
        DestroyObjectNow(victim);
      } else {
        DestroyObjectById(id);
      }
      destroyed.push_back(id);
    }
  }
  for (Thing* thing : live) DestroyObjectNow(thing);
}

using ObjectTableStressTest = ObjectSystemTest;

TEST_F(ObjectTableStressTest, SixteenThreadsCreateRegisterResolveAndDestroy) {
  Shared shared;
  gDestroyEvents.store(0);
  // The counter is static and keeps the destructions of earlier tests, so only the difference
  // counts.
  const int destroyedBefore = Thing::destroyedCount.load();
  std::vector<std::vector<GlobalObjectId>> givenIds(kThreads);
  std::vector<std::thread> threads;
  for (int worker = 0; worker < kThreads; ++worker) {
    // The worker number is captured by value because the loop variable changes. Each thread
    // appends to its own inner vector, and the outer one is already at full size, so no lock is
    // needed.
    threads.emplace_back([&, worker] { RunWorker(worker, shared, givenIds[worker]); });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(shared.wrongLookUps.load(), 0);
  const int created = shared.created.load();
  EXPECT_EQ(created, kThreads * kIterations);
  EXPECT_EQ(GetRegisteredObjectCount(), 0u);
  EXPECT_EQ(gDestroyEvents.load(), created);
  EXPECT_EQ(Thing::destroyedCount.load() - destroyedBefore, created);
  EXPECT_EQ(GetEventCallbackNodesInUse(), 0);

  std::vector<GlobalObjectId> all;
  for (const auto& ids : givenIds) all.insert(all.end(), ids.begin(), ids.end());
  // Sorting brings equal ids together, so comparing neighbours finds an id given twice by
  // whichever threads.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "an id was given twice";
}

}  // namespace
