/*
 * Checks texel buffers and key lists at the level of raw bytes: a 32-byte header that begins with
 * the key, then the texels. The first tests size and fill buffers and read header words back at
 * fixed offsets. The status test plants alpha values in one particular texel and looks at the
 * verdict for a single buffer and for a list. The last test feeds lists of keys to change
 * detectors that keep the previous hash in the caller's variable, so the order of its calls
 * matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gi/data/binding/gi_key_list.h"
#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_texel_buffer.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

// Goes through memcpy because reading the byte vector through a cast int32_t pointer would break
// the aliasing rules.
int32_t Word(const std::vector<uint8_t>& buffer, uint32_t offset) {
  int32_t value;
  std::memcpy(&value, buffer.data() + offset, 4);
  return value;
}

// A format without a texel size counts 0 bytes per texel, so 100 texels of format 2 leave just the
// 32-byte header, while format 1 gives 32 + 100 x 8 = 832. A cube of edge 1 stores 8 texels, not
// 6: 32 + 8 x 16 = 160.
TEST(GiTexelBufferTest, SizesFollowTheFormatsTexelBytes) {
  struct Case {
    uint64_t got, expected;
  } cases[] = {
      {BytesPerTexel(0), 16},          {BytesPerTexel(1), 8},
      {BytesPerTexel(2), 0},           {BytesPerTexel(-1), 0},
      {GiTexelBufferSize(100, 2), 32}, {GiTexelBufferSize(100, 1), 832},
      {GiCubeTexelBufferSize(1, 0), 160}, {GiCubeTexelBufferSize(4, 1), 1056},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(GiTexelBufferTest, InitialisersWriteTheHeaderAndZeroTexels) {
  // The 0xAB fill exposes any texel byte the initialiser fails to zero.
  std::vector<uint8_t> cube(GiCubeTexelBufferSize(4, 0), 0xAB);
  GiTexelBuffer::InitializeCube(cube.data(), 4, 0);
  EXPECT_EQ(GiTexelBuffer::Key(cube.data()), kGiCubeOutputKey);
  // Six faces of 4 x 4 give 96, whereas the byte size in the next word covers all 128 stored
  // texels: 32 + 128 x 16 = 2080.
  EXPECT_EQ(Word(cube, 16), 96);
  EXPECT_EQ(Word(cube, 20), 2080);
  EXPECT_EQ(Word(cube, 24), 0);
  for (size_t i = 32; i < cube.size(); ++i) ASSERT_EQ(cube[i], 0) << i;
  EXPECT_EQ(GiTexelBuffer::StoredTexelCount(cube.data()), 128u);
  const GiTexelRange range = GiTexelBuffer::GetTexelRange(cube.data());
  EXPECT_EQ(range.first, cube.data() + 32);
  EXPECT_EQ(range.end, cube.data() + cube.size());
  // A fresh buffer's status texel is zero: below any positive threshold.
  EXPECT_TRUE(GiTexelBuffer::IsStatusBelowThreshold(cube.data()));

  // Plain buffers: byte size 0, texels past the count untouched.
  std::vector<uint8_t> plain(GiTexelBufferSize(3, 1) + 8, 0xCD);
  GiTexelBuffer::Initialize(plain.data(), GiTestKey(7), 3, 1);
  EXPECT_EQ(Word(plain, 16), 3);
  EXPECT_EQ(Word(plain, 20), 0);
  EXPECT_EQ(Word(plain, 28), 1);
  for (size_t i = 32; i < 56; ++i) ASSERT_EQ(plain[i], 0);
  EXPECT_EQ(plain[56], 0xCD);
  // Dirties the 24 texel bytes and the word at 24 so that Clear has something to reset; the key
  // has to survive it.
  std::memset(plain.data() + 32, 0x11, 24);
  plain[24] = 1;
  GiTexelBuffer::Clear(plain.data());
  EXPECT_EQ(Word(plain, 24), 0);
  EXPECT_EQ(plain[32], 0);
  EXPECT_EQ(GiTexelBuffer::Key(plain.data()), GiTestKey(7));
}

TEST(GiTexelBufferTest, StatusTestReadsTheAlphaOfTheStatusTexel) {
  // Format 1: a half alpha of 1.0 (0x3C00) is above the threshold; format 0 the same with a float.
  std::vector<uint8_t> half(GiCubeTexelBufferSize(1, 1));
  GiTexelBuffer::InitializeCube(half.data(), 1, 1);
  // The status texel is the last but one: index 6 of the 8 stored here. Its alpha half sits at
  // byte 32 + 6 x 8 + 6 = 86, low byte first.
  const uint32_t status = GiTexelBuffer::StoredTexelCount(half.data()) - 2;
  half[32 + status * 8 + 6] = 0x00;
  half[32 + status * 8 + 7] = 0x3C;
  EXPECT_FALSE(GiTexelBuffer::IsStatusBelowThreshold(half.data()));
  // Halves on either side of the half threshold, and a subnormal, decoded as IEEE binary16.
  struct HalfCase {
    uint16_t bits;
    bool below;
  } halves[] = {{0x1420, false}, {0x1410, true}, {0x0001, true}, {0x7C00, false}, {0xBC00, true}};
  for (const HalfCase& c : halves) {
    // 0x1420 is 1.03125 x 2^-10 and 0x1410 is 1.015625 x 2^-10, neighbours of the threshold. An
    // expected value of 0 marks the cases whose position is not cross-checked.
    const float expected = c.bits == 0x1420 ? 0.0010070801f : c.bits == 0x1410 ? 0.00099182129f : 0.0f;
    if (expected != 0.0f) { EXPECT_EQ(c.below, kGiHalfStatusThreshold > expected); }  // the case sits where it claims
    half[32 + status * 8 + 6] = static_cast<uint8_t>(c.bits);
    half[32 + status * 8 + 7] = static_cast<uint8_t>(c.bits >> 8);
    EXPECT_EQ(GiTexelBuffer::IsStatusBelowThreshold(half.data()), c.below) << c.bits;
  }
  // Puts alpha back to 1.0, since this buffer serves below as the list entry above the threshold.
  half[32 + status * 8 + 6] = 0x00;
  half[32 + status * 8 + 7] = 0x3C;
  std::vector<uint8_t> full(GiCubeTexelBufferSize(1, 0));
  GiTexelBuffer::InitializeCube(full.data(), 1, 0);
  const float alpha = 1.0f;
  // The index taken from the format 1 cube still holds because both cubes have edge 1; a float
  // alpha lies 12 bytes into its 16-byte texel.
  std::memcpy(full.data() + 32 + status * 16 + 12, &alpha, 4);
  EXPECT_FALSE(GiTexelBuffer::IsStatusBelowThreshold(full.data()));

  std::vector<uint8_t> quiet(GiCubeTexelBufferSize(1, 0));
  GiTexelBuffer::InitializeCube(quiet.data(), 1, 0);
  // Null entries are skipped, and an empty list counts as below the threshold.
  const uint8_t* list[] = {quiet.data(), nullptr, quiet.data()};
  EXPECT_TRUE(AreTexelBuffersBelowThreshold(nullptr, 0, nullptr));
  EXPECT_TRUE(AreTexelBuffersBelowThreshold(list, 3, nullptr));
  EXPECT_FALSE(AreTexelBuffersBelowThreshold(list, 3, full.data()));  // the extra one last
  list[1] = half.data();
  EXPECT_FALSE(AreTexelBuffersBelowThreshold(list, 3, nullptr));
}

TEST(GiKeyListTest, KeysDecideButPointersCountForTheCandidateForm) {
  GiHashKey a = GiTestKey(1), b = GiTestKey(2), aAgain = GiTestKey(1);
  const void* list[] = {&a, nullptr, &b};
  int32_t keys = 0, candidates = 0;
  // The stored hash starts at 0, so the first call reports a change and saves the new hash, which
  // the repeated call then finds equal.
  EXPECT_TRUE(KeyListChanged(list, 3, &keys));
  EXPECT_FALSE(KeyListChanged(list, 3, &keys));
  EXPECT_TRUE(CandidateListChanged(list, 3, &candidates));
  EXPECT_FALSE(CandidateListChanged(list, 3, &candidates));
  // Another object with the same key: the keys are the same, the candidates are not.
  list[0] = &aAgain;
  EXPECT_FALSE(KeyListChanged(list, 3, &keys));
  EXPECT_TRUE(CandidateListChanged(list, 3, &candidates));
  // A null entry hashes as the invalid key.
  const GiHashKey invalid = kGiInvalidKey;
  const void* withNull[] = {nullptr};
  const void* withInvalid[] = {&invalid};
  EXPECT_EQ(HashKeyList(withNull, 1, kGiKeyListSeed), HashKeyList(withInvalid, 1, kGiKeyListSeed));
  // The solve's form is the same hash over its input buffers.
  uint32_t stored = static_cast<uint32_t>(keys);
  // The stored hash is that of key 1, null, key 2 from the calls above. Bare key bytes serve as
  // inputs because a buffer starts with its key.
  const uint8_t* inputs[] = {a.bytes, nullptr, b.bytes};
  EXPECT_FALSE(InputSetChanged(inputs, 3, &stored));
  inputs[2] = nullptr;
  EXPECT_TRUE(InputSetChanged(inputs, 3, &stored));
}

}  // namespace
