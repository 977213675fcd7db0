/*
 * Builds the stored bytes of a state by hand, has WritePlainStateRows turn them into records, and
 * compares every part with values worked out from the same bytes. The stored form is a transition
 * count, 44 bytes for each transition, then 120 bytes for the track, the tree, its one leaf and
 * the state's closing fields. The writer's return value only says whether the processor can run
 * it; whether the state was plain and whether a destination passed the limit come back through two
 * flags. Each round ends by spoiling one count at a time, which must clear the plain flag.
 */
#include "animation/controller/plain_state_rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "animation/controller/controller_records.h"

namespace {

// Copies the word in the machine's own byte order. The buffer does not grow, so at + 4 must lie
// within it.
void PutWord(std::vector<uint8_t>& bytes, size_t at, uint32_t word) { std::memcpy(bytes.data() + at, &word, 4); }

// Every transition count the rows take, over stored bytes of every value (flags other than 0 and
// 1, padding other than 0, destinations on both sides of the limit), read back through the records.
TEST(PlainStateRows, GiveTheRecordsOfTheStoredState) {
  constexpr uint32_t kLimit = 40;
  for (uint32_t count = 0; count <= 16; ++count) {
    // Index of the one transition whose destination is kLimit or more. For 0 that is exactly 40,
    // the smallest value outside; 99 is never reached, so every destination stays inside.
    for (uint32_t outsideAt : {0u, 5u, 15u, 99u}) {
      // Offset of the part behind the transitions: for count 2 it is 4 + 88 = 92, and the buffer
      // is 212 bytes long.
      const size_t trees = 4 + 44 * size_t{count};
      std::vector<uint8_t> stored(trees + 120);
      // The factor 37 is odd, so a byte value repeats only after 256 positions, and a field read
      // from a nearby wrong offset shows up in the comparison.
      for (size_t k = 0; k < stored.size(); ++k) stored[k] = static_cast<uint8_t>(k * 37 + count * 11 + 1);
      PutWord(stored, 0, count);
      bool outsideExpected = false;
      for (uint32_t t = 0; t < count; ++t) {
        const size_t at = 4 + 44 * size_t{t};
        PutWord(stored, at, 0);  // no conditions
        const uint32_t destination = t == outsideAt ? kLimit + t : t % kLimit;
        PutWord(stored, at + 4, destination);
        outsideExpected = outsideExpected || destination >= kLimit;
        // Nonzero flags are stored as 0x80 or 2 rather than 1, so a writer that copies them
        // without turning them into 1 fails.
        stored[at + 32] = static_cast<uint8_t>(t % 3 == 0 ? 0 : 0x80);  // first flags
        stored[at + 41] = static_cast<uint8_t>(t % 2 == 0 ? 0 : 2);     // second flags
      }
      // One track naming tree 0, one tree of one leaf with every table empty.
      for (size_t k : {0u, 8u, 12u}) PutWord(stored, trees + k, 1);
      PutWord(stored, trees + 4, 0);
      // These eight words are the leaf's child count and the sizes of its tables, all empty.
      for (size_t k = 28; k < 60; k += 4) PutWord(stored, trees + k, 0);
      stored[trees + 60] = static_cast<uint8_t>(count % 2 == 0 ? 0 : 0x40);  // normalize
      stored[trees + 76] = static_cast<uint8_t>(count % 3 == 0 ? 0 : 3);     // mirror
      stored[trees + 116] = 0;                                               // the state's flags
      stored[trees + 117] = 0x90;

      // Each transition takes 52 bytes, a 4-byte slot and a 48-byte record. At count 16 everything
      // behind the transitions has to fit in the last 128.
      alignas(16) uint8_t memory[sizeof(StateDefinition) + 52 * 16 + 128];
      // A nonzero filling, so a field the writer leaves out cannot pass for a written zero.
      std::memset(memory, 0xCD, sizeof memory);
      auto* state = reinterpret_cast<StateDefinition*>(memory);
      bool outside = false;
      bool plain = false;
      if (!WritePlainStateRows(stored.data(), count, kLimit, memory, memory + sizeof(StateDefinition), &outside,
                               &plain)) {
        GTEST_SKIP() << "the processor lacks the wide registers";
      }
      EXPECT_TRUE(plain) << count;
      EXPECT_EQ(outside, outsideExpected) << count << " " << outsideAt;
      ASSERT_EQ(state->transitionCount, count);
      EXPECT_EQ(state->transitions.offset == 0, count == 0);
      for (uint32_t t = 0; t < count; ++t) {
        const uint8_t* in = stored.data() + 4 + 44 * size_t{t};
        // A record is the stored transition moved up by 4 bytes, behind 8 zero bytes for the empty
        // conditions. For t = 1 the stored byte 32 is 0x80 and the record's byte 36 becomes 1.
        // Padding is cleared, so whole records can be compared.
        uint8_t expected[48] = {};
        std::memcpy(expected + 8, in + 4, 40);
        for (int flag : {36, 37, 44, 45}) expected[flag] = in[flag - 4] != 0 ? 1 : 0;
        for (int padding : {38, 39, 46, 47}) expected[padding] = 0;
        const auto* record = RecordArrayElement<TransitionDefinition>(state->transitions, t);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(std::memcmp(record, expected, 48), 0) << count << " " << t;
      }
      ASSERT_EQ(state->motionTrackCount, 1u);
      EXPECT_EQ(state->blendTreeIndices.Get<int32_t>()[0], 0);
      ASSERT_EQ(state->blendTreeCount, 1u);
      const auto* tree = RecordArrayElement<BlendTreeDefinition>(state->blendTrees, 0);
      ASSERT_NE(tree, nullptr);
      ASSERT_EQ(tree->nodeCount, 1u);
      const auto* node = RecordArrayElement<BlendNodeDefinition>(tree->nodes, 0);
      ASSERT_NE(node, nullptr);
      const uint8_t* storedNode = stored.data() + trees + 16;
      EXPECT_EQ(std::memcmp(node, storedNode, 12), 0);
      EXPECT_EQ(node->childCount, 0u);
      EXPECT_EQ(node->childIndices.offset, 0);
      // Compares 12 bytes from clipIndex onwards, so the fields behind it must stay next to it in
      // the record.
      EXPECT_EQ(std::memcmp(&node->clipIndex, storedNode + 48, 12), 0);
      EXPECT_EQ(node->mirror, count % 3 == 0 ? 0 : 1);
      EXPECT_EQ(node->padding[0] | node->padding[1] | node->padding[2], 0);
      // Even a leaf without children gets all three data blocks, empty but present.
      const auto* oneD = node->data1d.Get<BlendNode1dData>();
      const auto* twoD = node->data2d.Get<BlendNode2dData>();
      const auto* direct = node->directData.Get<BlendNodeDirectData>();
      ASSERT_TRUE(oneD != nullptr && twoD != nullptr && direct != nullptr);
      const BlendNode1dData noThresholds{};
      const BlendNode2dData noTables{};
      EXPECT_EQ(std::memcmp(oneD, &noThresholds, sizeof noThresholds), 0);
      EXPECT_EQ(std::memcmp(twoD, &noTables, sizeof noTables), 0);
      EXPECT_EQ(direct->parameterCount, 0u);
      EXPECT_EQ(direct->parameterIds.offset, 0);
      EXPECT_EQ(direct->normalize, count % 2 == 0 ? 0 : 1);
      EXPECT_EQ(direct->padding[0] | direct->padding[1] | direct->padding[2], 0);
      const uint8_t* tail = stored.data() + trees + 80;
      // Any transition with conditions, or trees of another shape, and the state is not plain.
      std::vector<size_t> notPlain = {trees, trees + 4 * 2, trees + 4 * 3, trees + 16 + 12, trees + 16 + 36, trees + 16 + 40};
      for (uint32_t t = 0; t < count; ++t) notPlain.push_back(4 + 44 * size_t{t});
      for (size_t word : notPlain) {
        std::vector<uint8_t> changed = stored;
        // Sets the second byte of a count, so on a little-endian machine 1 becomes 257 and 0
        // becomes 256. A test of the low byte alone would miss it.
        changed[word + 1] = 1;
        // Written to separate memory, because the records of the unspoiled state are still read
        // after this loop.
        alignas(16) uint8_t scratch[sizeof memory];
        bool changedOutside = false;
        bool changedPlain = true;
        ASSERT_TRUE(WritePlainStateRows(changed.data(), count, kLimit, scratch, scratch + sizeof(StateDefinition),
                                        &changedOutside, &changedPlain));
        EXPECT_FALSE(changedPlain) << count << " " << word;
      }
      // The closing fields are 36 bytes copied as they are, then four flags, each brought to 0 or
      // 1.
      EXPECT_EQ(std::memcmp(&state->matchIdC, tail, 36), 0);
      EXPECT_EQ(state->outputFlag, 0);
      EXPECT_EQ(state->completeWithDefaults, 1);
      EXPECT_EQ(state->nodeFlag, tail[38] != 0 ? 1 : 0);
      EXPECT_EQ(state->mirror, tail[39] != 0 ? 1 : 0);
    }
  }
}

}  // namespace
