/*
 * Creates counted objects under a memory tag, drops their references in different ways and checks
 * that the destructor runs exactly once, at the last release. An object starts with one reference
 * and is gone after the last, so results are read from a Probe on the test's stack, which must
 * outlive the objects. The later tests cover a counted base that is not at the start of the
 * storage, and two threads releasing the same objects.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "foundation/memory/memory_manager.h"
#include "foundation/memory/ref_counted.h"
#include "foundation/threads/thread.h"

namespace {

// Atomic because in the two-thread test either thread may run a destructor.
struct Probe {
  std::atomic<int> destroyed{0};
  std::atomic<int> payloadSeenAtDestruction{0};
};

class Shared : public RefCounted {
 public:
  explicit Shared(Probe* probe) : probe_(probe), payload_(0x5A5A5A5A) {}
  ~Shared() override {
    // Reads the object's own storage: it must still be there.
    probe_->payloadSeenAtDestruction.store(payload_, std::memory_order_relaxed);
    probe_->destroyed.fetch_add(1, std::memory_order_relaxed);
  }

 private:
  Probe* probe_;
  int payload_;
};

Shared* MakeShared(Probe* probe, MemoryTag tag) { return NewTagged<Shared>(tag, probe); }

TEST(RefCountedTest, LastReleaseDestroysOnceAndFrees) {
  Probe probe;
  Shared* object = MakeShared(&probe, 21);
  EXPECT_EQ(object->GetReferenceCount(), 1);
  object->AddReference();
  EXPECT_EQ(object->GetReferenceCount(), 2);

  ReleaseMaterialPropertyBlock(object);
  EXPECT_EQ(probe.destroyed.load(), 0);
  EXPECT_EQ(object->GetReferenceCount(), 1);

  // The count goes from 1 to 0 here, so the object must not be touched afterwards; only the probe
  // is read.
  ReleaseMaterialPropertyBlock(object);
  EXPECT_EQ(probe.destroyed.load(), 1);
  EXPECT_EQ(probe.payloadSeenAtDestruction.load(), 0x5A5A5A5A);
}

TEST(RefCountedTest, ReleasingSeveralAtOnceDestroysOnlyWithTheLast) {
  Probe probe;
  Shared* object = MakeShared(&probe, kMemoryTagDefault);
  // One initial reference plus four makes 5; dropping 3 leaves 2, and dropping those 2 destroys
  // the object.
  for (int i = 0; i < 4; ++i) object->AddReference();
  object->ReleaseReferences(kMemoryTagDefault, 0);  // nothing to drop
  EXPECT_EQ(object->GetReferenceCount(), 5);
  object->ReleaseReferences(kMemoryTagDefault, 3);
  EXPECT_EQ(probe.destroyed.load(), 0);
  EXPECT_EQ(object->GetReferenceCount(), 2);
  object->ReleaseReferences(kMemoryTagDefault, 2);
  EXPECT_EQ(probe.destroyed.load(), 1);
  EXPECT_EQ(probe.payloadSeenAtDestruction.load(), 0x5A5A5A5A);
}

TEST(RefCountedTest, ReleaseUnderAnotherTagStillFindsTheBlock) {
  // Tags 4 and above search for the owner when their own heap does not hold the block.
  Probe probe;
  Shared* object = MakeShared(&probe, kMemoryTagDefault);
  object->Release(kMemoryTagArchiveStream);
  EXPECT_EQ(probe.destroyed.load(), 1);
}

// RefCounted as the second base: its part starts inside the object, not at the storage's start.
struct OtherBase {
  virtual ~OtherBase() = default;
  char bytes[24] = {};
};
class SecondBase : public OtherBase, public RefCounted {
 public:
  explicit SecondBase(Probe* probe) : probe_(probe) {}
  ~SecondBase() override { probe_->destroyed.fetch_add(1, std::memory_order_relaxed); }

 private:
  Probe* probe_;
};

TEST(RefCountedTest, ReleaseFreesTheStorageOfTheWholeObject) {
  for (MemoryTag tag : {kMemoryTagDefault, kMemoryTagArchiveStream}) {
    Probe probe;
    SecondBase* object = NewTagged<SecondBase>(tag, &probe);
    RefCounted* counted = object;
    // The casts to void* matter: comparing the typed pointers would convert object to its
    // RefCounted base and find them equal. If the addresses matched, the test would prove nothing.
    ASSERT_NE(static_cast<void*>(counted), static_cast<void*>(object));
    // Freeing the RefCounted part's address instead would hand the heap an interior pointer.
    counted->Release(tag);
    EXPECT_EQ(probe.destroyed.load(), 1);
  }
}

// The vector is filled before the second thread starts and only read afterwards, so it needs no
// lock.
struct RaceState {
  std::vector<Shared*> objects;
  std::atomic<int> ready{0};
};

uint32_t ReleaseAll(void* userData) {
  auto* state = static_cast<RaceState*>(userData);
  // Both threads wait here for each other so that their releases overlap. A lone caller would spin
  // forever.
  state->ready.fetch_add(1);
  while (state->ready.load() < 2) {
  }
  for (Shared* object : state->objects) object->Release(kMemoryTagCommandStreamObject);
  return 0;
}

TEST(RefCountedTest, TwoThreadsDroppingTheLastTwoReferencesDestroyExactlyOnce) {
  constexpr int kObjects = 20000;
  Probe probe;
  RaceState state;
  for (int i = 0; i < kObjects; ++i) {
    Shared* object = MakeShared(&probe, kMemoryTagCommandStreamObject);
    object->AddReference();
    state.objects.push_back(object);
  }
  Thread other;
  // This must succeed before ReleaseAll() is called on this thread, which would otherwise wait for
  // a partner that never comes.
  ASSERT_TRUE(other.Run(ReleaseAll, &state));
  ReleaseAll(&state);
  other.Join();
  // Each object held two references, one per thread. A double destruction would push the total
  // above 20000, and a lost one would leave it below.
  EXPECT_EQ(probe.destroyed.load(), kObjects);
}

}  // namespace
