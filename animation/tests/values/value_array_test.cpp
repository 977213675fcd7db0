// Value arrays, masks and weights built from binding sets, their copies and flag operations, and the
// fixed binding-name hashes.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "animation/tests/blob_test_allocator.h"
#include "animation/values/animated_value_array.h"
#include "animation/values/binding_name_hashes.h"
#include "foundation/tests/report_capture.h"

namespace {

// A binding set over the given kinds, index i of each kind in order.
class Bindings {
 public:
  Bindings(std::initializer_list<uint32_t> kinds, TestBlobAllocator& allocator) : allocator_(allocator) {
    set_ = MakeValueBindingSet(kValueKindNone, static_cast<uint32_t>(kinds.size()), allocator);
    // Indexed by the kind itself, so the kinds passed in must stay below 16.
    uint32_t perKind[16] = {};
    uint32_t i = 0;
    for (uint32_t kind : kinds) {
      // Triggers live in the bool storage and share its counter: a bool followed by a trigger get
      // the indices 0 and 1. Separate counters would give both slot 0.
      const uint32_t slotKind = kind == kValueKindTrigger ? kValueKindBool : kind;
      set_->Bindings()[i] = ValueBinding{1000 + i, kind, perKind[slotKind]++};
      ++i;
    }
  }
  // The allocator is held by reference and used here, so it must outlive this object. Tests that
  // check for live blocks close an inner scope first, to let this run before the count.
  ~Bindings() { FreeValueBindingSet(set_, allocator_); }
  ValueBindingSet* get() const { return set_; }

 private:
  TestBlobAllocator& allocator_;
  ValueBindingSet* set_;
};

uint32_t Offset(const ValueArrayPart& part) { return static_cast<uint32_t>(part.data.offset); }

TEST(ValueArray, OneBindingOfEachKindIsOneBlockOf106Bytes) {
  TestBlobAllocator allocator;
  {
    // The last two kinds, 2 and 5, take no storage in the array, so seven of these nine bindings
    // own a slot.
    Bindings bindings({kValueKindFloat, kValueKindInt, kValueKindBool, kValueKindPosition, kValueKindRotation,
                       kValueKindScale, kValueKindTrigger, 2, 5},
                      allocator);
    // Read after the binding set was made, so the difference counts the blocks of the value array
    // alone.
    const int64_t before = allocator.allocations;
    AnimatedValueArray* values = BuildValueArray(bindings.get(), allocator);
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(allocator.allocations - before, 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(values) % 64, 0u);
    // 48 bytes of header, three vectors of 16, a float and an int of 4 each, and two one-byte
    // bools: 48 + 48 + 8 + 2 = 106.
    EXPECT_EQ(ValueArrayBytes(CountValueKinds(bindings.get())), 106u);
    EXPECT_EQ(values->positions.count, 1u);
    EXPECT_EQ(values->rotations.count, 1u);
    EXPECT_EQ(values->scales.count, 1u);
    EXPECT_EQ(values->floats.count, 1u);
    EXPECT_EQ(values->ints.count, 1u);
    // One slot for the bool and one for the trigger.
    EXPECT_EQ(values->bools.count, 2u);
    // The pieces follow the header in order, inside the 106 bytes.
    const uint8_t* base = reinterpret_cast<const uint8_t*>(values);
    // Larger elements come first, so no padding is needed between the pieces: 48, 64, 80, then 96,
    // 100 and 104.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(values->Positions()) - base, 48);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(values->Rotations()) - base, 64);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(values->Scales()) - base, 80);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(values->Floats()) - base, 96);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(values->Ints()) - base, 100);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(values->Bools()) - base, 104);
    const Vector4f r = values->Rotations()[0];
    const Vector4f s = values->Scales()[0];
    // A new rotation is the identity and a new scale is one, so an array nobody has written to is
    // a neutral pose. Zeroed memory alone would not give that.
    EXPECT_EQ((std::vector<float>{r.x, r.y, r.z, r.w}), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ((std::vector<float>{s.x, s.y, s.z}), (std::vector<float>{1, 1, 1}));
    EXPECT_EQ(values->Positions()[0].x, 0.0f);
    EXPECT_EQ(values->Floats()[0], 0.0f);
    EXPECT_EQ(values->Bools()[1], 0);

    ValueMask* mask = BuildValueMask(bindings.get(), allocator);
    ValueWeights* weights = BuildValueWeights(bindings.get(), allocator);
    ASSERT_NE(mask, nullptr);
    ASSERT_NE(weights, nullptr);
    // Storage order positions, rotations, scales, floats, ints for both; the weights' header holds
    // ints before floats.
    EXPECT_EQ(mask->Ints() - mask->Positions(), 4);
    EXPECT_EQ(mask->Floats() - mask->Positions(), 3);
    EXPECT_EQ(weights->Floats() - weights->Positions(), 3);
    EXPECT_EQ(weights->Ints() - weights->Positions(), 4);
    EXPECT_EQ(weights->ints.count, 1u);
    FreeValueArray(values, allocator);
    FreeValueMask(mask, allocator);
    FreeValueWeights(weights, allocator);
  }
  EXPECT_EQ(allocator.live, 0);
}

TEST(ValueArray, AnEmptySetGivesZeroHeadersAndNoStorage) {
  TestBlobAllocator allocator;
  Bindings bindings({2, 5}, allocator);
  AnimatedValueArray* values = BuildValueArray(bindings.get(), allocator);
  ValueMask* mask = BuildValueMask(bindings.get(), allocator);
  ValueWeights* weights = BuildValueWeights(bindings.get(), allocator);
  // A set with no bindings at all must end up like one whose kinds take no storage.
  ValueBindingSet empty{0, {0}};
  AnimatedValueArray* none = BuildValueArray(&empty, allocator);
  ASSERT_TRUE(values && mask && weights && none);
  const uint8_t zeros[48] = {};
  // Comparing the whole header shows that the offsets are zero too, not just the counts.
  EXPECT_EQ(std::memcmp(values, zeros, 48), 0);
  EXPECT_EQ(std::memcmp(none, zeros, 48), 0);
  // The header is 40 bytes here, one part of 8 less than the value array's 48, because masks and
  // weights have no part for bools.
  EXPECT_EQ(std::memcmp(mask, zeros, 40), 0);
  EXPECT_EQ(std::memcmp(weights, zeros, 40), 0);
  FreeValueArray(values, allocator);
  FreeValueArray(none, allocator);
  FreeValueMask(mask, allocator);
  FreeValueWeights(weights, allocator);
}

TEST(ValueArray, EmptyMaskPartsPointAtTheNextPart) {
  TestBlobAllocator allocator;
  Bindings bindings({kValueKindFloat, kValueKindInt}, allocator);
  ValueMask* mask = BuildValueMask(bindings.get(), allocator);
  ASSERT_NE(mask, nullptr);
  // No vectors: positions, rotations and scales all point at the storage start, where floats begin.
  EXPECT_EQ(mask->Positions(), mask->Floats());
  EXPECT_EQ(mask->Rotations(), mask->Floats());
  EXPECT_EQ(mask->Ints(), mask->Floats() + 1);
  // Other parts have storage here, so an empty part still has an offset. A nonzero offset
  // therefore doesn't mean that the part has elements; the count decides.
  EXPECT_NE(Offset(mask->positions), 0u);
  FreeValueMask(mask, allocator);
}

TEST(ValueArray, IdLookupAndCopiesHonourCountsKindsAndMasks) {
  TestBlobAllocator allocator;
  Bindings small({kValueKindFloat, kValueKindFloat, kValueKindPosition}, allocator);
  Bindings large({kValueKindFloat, kValueKindFloat, kValueKindFloat, kValueKindPosition}, allocator);
  // Both float bindings now have the id 1000, and the lookup has to return the first.
  small.get()->Bindings()[1].id = small.get()->Bindings()[0].id;
  EXPECT_EQ(BlobRecordArray::IndexOfId(small.get(), 1000), 0);
  EXPECT_EQ(BlobRecordArray::IndexOfId(small.get(), 77), -1);
  EXPECT_EQ(BlobRecordArray::IndexOfId(nullptr, 1000), -1);

  AnimatedValueArray* a = BuildValueArray(small.get(), allocator);
  AnimatedValueArray* b = BuildValueArray(large.get(), allocator);
  a->Floats()[0] = 1;
  a->Floats()[1] = 2;
  b->Floats()[2] = 9;
  // The source comes first. The sets differ in size, so the smaller count of each kind limits the
  // copy: two floats of three.
  CopyValues(a, b);
  EXPECT_EQ(b->Floats()[1], 2);
  EXPECT_EQ(b->Floats()[2], 9);  // beyond the smaller count: unchanged

  ValueMask* mask = BuildValueMask(large.get(), allocator);
  a->Floats()[0] = 5;
  b->Floats()[0] = 0;
  b->Floats()[1] = 0;
  mask->Floats()[1] = 1;
  // Just the flag of float 1 is set, so the 5 in float 0 must not arrive, while float 1 takes the
  // source's 2.
  CopyValuesMasked(a, b, mask);
  EXPECT_EQ(b->Floats()[0], 0);
  EXPECT_EQ(b->Floats()[1], 2);

  // Map entries: -1 skips, another kind leaves the value, an index outside the source set skips.
  a->Positions()[0] = Vector4f{1, 2, 3, 4};
  b->Floats()[0] = 7;
  // The map has one entry for each destination binding and names a source binding. Entry 0 leads
  // from a float to a position, so the 7 stays; entry 3 joins the two positions.
  const int32_t map[4] = {2, 1, -1, 2};
  PullBoundValues(small.get(), a, large.get(), b, map);
  EXPECT_EQ(b->Floats()[0], 7);  // source binding 2 is a position
  EXPECT_EQ(b->Floats()[1], 2);
  EXPECT_EQ(b->Positions()[0].y, 2);
  // Pushing turns the map round: one entry for each source binding, naming the destination. Entry
  // 1 sends source float 1, which is 2, to destination float 0.
  const int32_t pushMap[3] = {-1, 0, 3};
  b->Floats()[0] = 0;
  PushBoundValues(small.get(), a, large.get(), b, pushMap);
  EXPECT_EQ(b->Floats()[0], 2);
  FreeValueArray(a, allocator);
  FreeValueArray(b, allocator);
  FreeValueMask(mask, allocator);
}

TEST(ValueArray, MaskOperations) {
  TestBlobAllocator allocator;
  Bindings bindings({kValueKindPosition, kValueKindFloat, kValueKindInt, kValueKindBool}, allocator);
  ValueMask* a = BuildValueMask(bindings.get(), allocator);
  ValueMask* b = BuildValueMask(bindings.get(), allocator);
  ValueMask::Fill(a, 1);
  b->Floats()[0] = 1;
  // The result goes into the first mask. All ones and a single float flag leave (0, 1, 0), which
  // the inversion turns into (1, 0, 1).
  ValueMask::And(a, b);
  EXPECT_EQ((std::vector<int>{a->Positions()[0], a->Floats()[0], a->Ints()[0]}), (std::vector<int>{0, 1, 0}));
  ValueMask::Invert(a);
  EXPECT_EQ((std::vector<int>{a->Positions()[0], a->Floats()[0], a->Ints()[0]}), (std::vector<int>{1, 0, 1}));
  ValueMask::Invert(a);
  ValueMask::Invert(a);
  // The destination comes first here, the other way round from CopyValues.
  ValueMask::Copy(b, a);
  EXPECT_EQ((std::vector<int>{b->Positions()[0], b->Floats()[0], b->Ints()[0]}), (std::vector<int>{1, 0, 1}));
  ValueWeights* weights = BuildValueWeights(bindings.get(), allocator);
  ValueWeights::Fill(weights, 0x3F);
  // The byte 0x3F repeated four times is the float 0x3F3F3F3F, about 0.747, hence the bound of
  // 0.7.
  EXPECT_GT(weights->Ints()[0], 0.7f);
  ValueWeights::Fill(weights, 0);
  EXPECT_EQ(weights->Floats()[0], 0.0f);
  FreeValueMask(a, allocator);
  FreeValueMask(b, allocator);
  FreeValueWeights(weights, allocator);
}

TEST(ValueArray, RefusedAllocationsReturnNullAndLeaveNothing) {
  for (int64_t failAt = 0; failAt < 3; ++failAt) {
    TestBlobAllocator allocator;
    {
      Bindings bindings({kValueKindFloat, kValueKindPosition}, allocator);
      // Counted from the allocations already made, so that the binding set itself is not refused:
      // 0 hits the value array's one block, and larger numbers reach the calls after it.
      allocator.failAt = allocator.allocations + failAt;
      ReportCapture capture;
      AnimatedValueArray* values = BuildValueArray(bindings.get(), allocator);
      ValueMask* mask = BuildValueMask(bindings.get(), allocator);
      ValueBindingSet* copy = BlobBuilder::CopyRecordArray12(bindings.get(), allocator);
      EXPECT_GE(capture.Count(), 1u);
      if (failAt == 0) {
        EXPECT_EQ(values, nullptr);
      }
      // Whichever results failed are null, and the free functions have to accept that.
      FreeValueArray(values, allocator);
      FreeValueMask(mask, allocator);
      FreeValueBindingSet(copy, allocator);
      // No allocation has the number -1, which turns the refusals off again.
      allocator.failAt = -1;
    }
    EXPECT_EQ(allocator.live, 0) << failAt;
  }
}

TEST(ValueBindingSets, MadeCopiedAndLookedUp) {
  TestBlobAllocator allocator;
  ValueBindingSet* set = MakeValueBindingSet(kValueKindRotation, 3, allocator);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->count, 3u);
  EXPECT_EQ(set->Bindings()[2].index, 2u);
  EXPECT_EQ(set->Bindings()[2].kind, kValueKindRotation);
  set->Bindings()[2].id = 42;
  ValueBindingSet* copy = BlobBuilder::CopyRecordArray12(set, allocator);
  ASSERT_NE(copy, nullptr);
  // The copy has storage of its own; sharing it would make the two frees below release one block
  // twice.
  EXPECT_NE(copy->Bindings(), set->Bindings());
  EXPECT_EQ(BlobRecordArray::IndexOfId(copy, 42), 2);
  ValueBindingSet* none = MakeValueBindingSet(kValueKindFloat, 0, allocator);
  // Without bindings there is no storage to point at, and the offset stays 0.
  EXPECT_EQ(none->bindings.offset, 0);
  FreeValueBindingSet(set, allocator);
  FreeValueBindingSet(copy, allocator);
  FreeValueBindingSet(none, allocator);
  EXPECT_EQ(allocator.live, 0);
}

// An independent CRC-32 (reflected, polynomial 0xEDB88320, all-ones start and end).
uint32_t ReferenceCrc32(const char* text) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const char* c = text; *c != 0; ++c) {
    // The cast keeps a character above 127 from being sign-extended into the upper bits.
    crc ^= static_cast<uint8_t>(*c);
    // 0 - (crc & 1) is all ones when the lowest bit is set and 0 otherwise, so the polynomial is
    // mixed in just for a set bit, without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

TEST(BindingNameHashes, EveryEntryIsTheCrcOfItsNameFromEveryThread) {
  uint32_t fromThreads[4][kBindingNameCount];
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it. Each thread writes its own row,
    // so the rows need no lock. This test makes no Init call before the threads, so the lookup has
    // to work without one, even when several threads arrive together.
    threads.emplace_back([&fromThreads, t] {
      for (int i = 0; i < kBindingNameCount; ++i) fromThreads[t][i] = GetBindingNameHash(i);
    });
  }
  // The rows may be read only once their writers have finished.
  for (std::thread& thread : threads) thread.join();
  const BindingNameHash* table = InitBindingNameHashes();
  for (int i = 0; i < kBindingNameCount; ++i) {
    // Fatal, because the reference CRC reads through this pointer.
    ASSERT_NE(GetBindingName(i), nullptr);
    EXPECT_EQ(table[i].hash, ReferenceCrc32(GetBindingName(i))) << i;
    for (int t = 0; t < 4; ++t) EXPECT_EQ(fromThreads[t][i], table[i].hash);
    // Two names with the same hash could not be told apart by it.
    for (int j = 0; j < i; ++j) EXPECT_NE(table[i].hash, table[j].hash);
  }
  EXPECT_STREQ(GetBindingName(kMotionScaleBindingName), "Motion.Scale");
  EXPECT_EQ(GetBindingName(kBindingNameCount), nullptr);
}

}  // namespace
