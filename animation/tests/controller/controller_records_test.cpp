// The controller blob records: the bytes of every new record, and record-array navigation.
#include "animation/controller/controller_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "animation/clips/page_allocator.h"
#include "animation/controller/controller_blob_builder.h"
#include "animation/tests/controller/ring_controllers.h"
#include "animation/tests/blob_test_allocator.h"

namespace {

// The bytes of a new record of T.
template <class T>
std::vector<uint8_t> NewRecordBytes() {
  TestBlobAllocator blobs;
  T* record = NewControllerRecord<T>(blobs);
  EXPECT_NE(record, nullptr);
  // Copies the raw bytes, padding included, so that the record can be freed before the comparison.
  std::vector<uint8_t> bytes(sizeof(T));
  std::memcpy(bytes.data(), record, sizeof(T));
  blobs.Free(record);
  return bytes;
}

// A record image: zero but for the given words and bytes.
struct Expected {
  // The expected sizeof of the record. Vectors of different length are unequal, so a record that
  // grows or shrinks fails even if all its defaults are right.
  size_t size;
  std::vector<std::pair<size_t, uint32_t>> words;
  std::vector<std::pair<size_t, uint8_t>> bytes;

  std::vector<uint8_t> Image() const {
    std::vector<uint8_t> image(size, 0);
    // Each pair is a byte offset and a value. Words are copied in the byte order of the machine,
    // as the record itself stores them.
    for (auto [at, word] : words) std::memcpy(image.data() + at, &word, 4);
    for (auto [at, byte] : bytes) image[at] = byte;
    return image;
  }
};

// Gives the stored pattern of a float, for example 0x3F800000 for 1.0, because the images are
// built from integers.
uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}

// Since whole images are compared, a new record must have its entire memory cleared before its
// defaults are set. Clearing only the fields would leave random bytes in the padding.
TEST(ControllerRecords, NewRecordsCarryTheirDefaultsAndZeroPadding) {
  EXPECT_EQ(NewRecordBytes<ControllerDefinition>(), (Expected{24, {}, {}}.Image()));
  // 40 bytes, all zero but for a 1 in the byte at offset 36.
  EXPECT_EQ(NewRecordBytes<LayerDefinition>(), (Expected{40, {}, {{36, 1}}}.Image()));
  EXPECT_EQ(NewRecordBytes<StateMachineDefinition>(), (Expected{32, {}, {}}.Image()));
  EXPECT_EQ(NewRecordBytes<StateDefinition>(), (Expected{64, {{52, FloatBits(1.0f)}}, {{60, 1}, {61, 1}}}.Image()));
  EXPECT_EQ(NewRecordBytes<TransitionDefinition>(),
            (Expected{48, {{32, FloatBits(kTransitionExitPointDefault)}}, {{44, 1}}}.Image()));
  EXPECT_EQ(NewRecordBytes<ConditionDefinition>(), (Expected{16, {{0, 1}}, {}}.Image()));
  EXPECT_EQ(NewRecordBytes<SelectorDefinition>(), (Expected{16, {}, {}}.Image()));
  EXPECT_EQ(NewRecordBytes<SelectorTransitionDefinition>(), (Expected{12, {}, {}}.Image()));
  EXPECT_EQ(NewRecordBytes<BlendTreeDefinition>(), (Expected{8, {}, {}}.Image()));
  EXPECT_EQ(NewRecordBytes<BlendNodeDefinition>(),
            (Expected{48, {{4, 0xFFFFFFFFu}, {8, 0xFFFFFFFFu}, {32, 0xFFFFFFFFu}}, {}}.Image()));
  EXPECT_EQ(NewRecordBytes<BlendNode2dData>(), (Expected{40, {}, {}}.Image()));
  EXPECT_EQ(NewRecordBytes<BlendNodeDirectData>(), (Expected{12, {}, {}}.Image()));
  EXPECT_EQ(NewRecordBytes<SkeletonMask>(), (Expected{8, {}, {}}.Image()));
  // The interrupt-list choice is at 40.
  EXPECT_EQ(offsetof(TransitionDefinition, interruptLists), 40u);
}

TEST(ControllerRecords, RecordArrayElementsAreTheirSlotsPlusTheSlotValues) {
  PageAllocator pages;
  // Three states with two transitions each. Transition k of state i leads to (i + 1 + k) % 3, so
  // state 2 leads to 0 and 1.
  ControllerDefinition* root = BuildRing(pages, 3, 2);
  ASSERT_NE(root, nullptr);
  const StateMachineDefinition* machine = RecordArrayElement<StateMachineDefinition>(root->stateMachines, 0);
  ASSERT_EQ(machine->stateCount, 3u);
  const auto* slots = machine->states.Get<RelativeOffset>();
  for (uint32_t i = 0; i < 3; ++i) {
    // The offset counts from the address of its own slot, not from the start of the array, so a
    // slot copied elsewhere would lead to a wrong address.
    const auto* expected =
        reinterpret_cast<const StateDefinition*>(reinterpret_cast<const char*>(&slots[i]) + slots[i].offset);
    EXPECT_EQ(RecordArrayElement<StateDefinition>(machine->states, i), expected);
    const StateDefinition* state = expected;
    ASSERT_EQ(state->transitionCount, 2u);
    EXPECT_EQ(RecordArrayElement<TransitionDefinition>(state->transitions, 0)->destination, (i + 1) % 3);
    EXPECT_EQ(RecordArrayElement<TransitionDefinition>(state->transitions, 1)->destination, (i + 2) % 3);
  }
  // An empty array has a null offset.
  const ValueBindingSet* bindings = root->valueBindings.Get<ValueBindingSet>();
  // The binding set itself exists even when it is empty. Only the array inside it is null.
  ASSERT_NE(bindings, nullptr);
  EXPECT_EQ(bindings->count, 0u);
  EXPECT_TRUE(bindings->bindings.IsNull());
  EXPECT_TRUE(machine->selectors.IsNull());
}

}  // namespace
