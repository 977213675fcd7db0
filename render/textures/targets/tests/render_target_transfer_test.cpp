// The stored form of RenderTarget: one field list for every archive kind, exact in binary.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/textures/targets/render_target.h"
#include "render/textures/tests/texture_test_support.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"
#include "serialization/tests/stored_bytes.h"
#include "serialization/tests/stored_object.h"
#include "serialization/transfers/object_pointer_transfers.h"

namespace {

std::vector<uint8_t> Write(RenderTarget& target) { return WriteStoredBytes(target); }
template <class Reader>
bool Read(RenderTarget& target, const std::vector<uint8_t>& data) {
  return ReadStoredBytes<Reader>(target, data);
}

// The bytes are copied out with memcpy because an offset into a byte vector need not be aligned
// for an int32_t. The value comes back in the host's byte order, and the caller must make sure
// that at + 4 lies within the vector.
int32_t Get32(const std::vector<uint8_t>& bytes, size_t at) {
  int32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

class RenderTargetTransferTest : public TextureTest {
 protected:
  RenderTarget* NewTarget() {
    return static_cast<RenderTarget*>(CreateObjectOfType(&RenderTarget::typeInfo, 0, kMemoryTagDefault, 0));
  }
  RenderTarget* Sample() {
    RenderTarget* target = NewTarget();
    target->SetName("t");
    target->width = 640;
    target->height = 360;
    target->antiAliasing = 4;
    target->depthMode = 1;
    target->format = 2;
    target->mipMaps = true;
    // False stands between two true flags, so bytes 28..30 read 1, 0, 1 and a swap of neighbouring
    // flags shows up.
    target->autoMips = false;
    target->sRGB = true;
    target->settings.filterMode = 2;
    return target;
  }
};

// Layout of the target "t": name 0..7, width 8, height 12, antiAliasing 16, depthMode 20, format 24,
// the three flags 28..30 and a padding byte, settings 32..47.
TEST_F(RenderTargetTransferTest, BinaryLayoutIsExactAndReadsBackWithBothBinaryReaders) {
  RenderTarget* target = Sample();
  const std::vector<uint8_t> bytes = Write(*target);
  ASSERT_EQ(bytes.size(), 48u);
  EXPECT_EQ(Get32(bytes, 8), 640);
  EXPECT_EQ(Get32(bytes, 16), 4);
  EXPECT_EQ(Get32(bytes, 24), 2);
  EXPECT_EQ(bytes[28], 1);
  EXPECT_EQ(bytes[29], 0);
  EXPECT_EQ(bytes[30], 1);
  EXPECT_EQ(Get32(bytes, 32), 2);

  RenderTarget* copy = NewTarget();
  ASSERT_TRUE(Read<BinaryReader>(*copy, bytes));
  // Writing the copy again and comparing the bytes covers the whole stored form without a list of
  // fields here.
  EXPECT_EQ(Write(*copy), bytes);

  std::vector<uint8_t> swapped = bytes;
  // Reversing a word turns 640, stored as 80 02 00 00 on a little-endian host, into 00 00 02 80.
  // Words 4 and 28 hold single bytes, which have no byte order, so they stay as written.
  for (size_t i = 0; i + 4 <= swapped.size(); i += 4) {
    if (i == 4 || i == 28) continue;  // the name's characters and the flag bytes
    std::swap(swapped[i], swapped[i + 3]);
    std::swap(swapped[i + 1], swapped[i + 2]);
  }
  RenderTarget* fromSwapped = NewTarget();
  ASSERT_TRUE(Read<SwappedBinaryReader>(*fromSwapped, swapped));
  EXPECT_EQ(Write(*fromSwapped), bytes);

  RenderTarget* truncated = NewTarget();
  // Twenty bytes end right after antiAliasing, so the read runs out of data at depthMode.
  EXPECT_FALSE(Read<BinaryReader>(*truncated, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20)));
}

TEST_F(RenderTargetTransferTest, NamedFieldsReadBackTheSameTarget) {
  RenderTarget* target = Sample();
  StoredObject stored;
  stored.Store(*target, "RenderTarget");
  RenderTarget* copy = NewTarget();
  stored.ReadNamed(*copy, "RenderTarget");
  EXPECT_FALSE(stored.failed);
  // Both targets are compared through their binary form, so a field lost by the named reader shows
  // as differing bytes.
  EXPECT_EQ(Write(*copy), Write(*target));
}

}  // namespace
