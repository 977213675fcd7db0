// The container code on real compiled shaders and on containers built here: the checksum against
// the one the compiler stored, chunk lookup that never reads past the blob, containers rebuilt from
// chunks, and the level-9 partial-precision patch.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/d3d11/d3d11_shader_programs.h"
#include "graphics/d3d11/tests/d3d11_real_blobs.h"
#include "graphics/d3d11/tests/dxbc_test_chunks.h"
#include "platform/d3d11/dxbc_container.h"

namespace {

std::vector<uint8_t> Build(const std::vector<std::vector<uint8_t>>& chunks) {
  std::vector<const uint8_t*> pointers;
  for (const auto& chunk : chunks) pointers.push_back(chunk.data());
  const auto count = static_cast<uint32_t>(pointers.size());
  std::vector<uint8_t> out(BuildDxbcContainer(pointers.data(), count, nullptr, 0));
  EXPECT_EQ(BuildDxbcContainer(pointers.data(), count, out.data(), out.size()), out.size());
  return out;
}

uint32_t Word(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t value;
  memcpy(&value, bytes.data() + offset, 4);
  return value;
}

bool ChecksumHolds(const std::vector<uint8_t>& container) {
  uint8_t digest[16];
  ComputeDXBCChecksum(container.data() + 20, container.size() - 20, digest);
  return memcmp(digest, container.data() + 4, 16) == 0;
}

TEST(DxbcContainer, TheChecksumOfRealShadersIsTheOneTheyStore) {
  const std::vector<uint8_t> gears = FindDxbcBlob(kGearsProgram, kGearsVertexShaderSize);
  if (gears.empty()) GTEST_SKIP() << "vkd3d-demos is not installed";
  EXPECT_EQ(Word(gears, 24), 1232u);
  const uint8_t stored[16] = {0x52, 0x5a, 0x16, 0xb9, 0x29, 0x42, 0x71, 0xad,
                              0x2b, 0x35, 0xc7, 0x23, 0x1e, 0x32, 0x4e, 0x07};
  EXPECT_EQ(memcmp(gears.data() + 4, stored, 16), 0);
  uint8_t digest[16];
  ComputeDXBCChecksum(gears.data() + 20, gears.size() - 20, digest);  // 1,212 bytes: two final blocks
  EXPECT_EQ(memcmp(digest, stored, 16), 0);
  // Every blob of both programs, whose lengths after byte 20 end in 36 and 48 bytes (one final block).
  size_t checked = 0;
  for (const char* path : {kGearsProgram, kTriangleProgram}) {
    for (const std::vector<uint8_t>& blob : FindDxbcBlobsIn(path)) {
      EXPECT_TRUE(ChecksumHolds(blob)) << path << " blob of " << blob.size();
      ++checked;
    }
  }
  EXPECT_EQ(checked, 5u);
}

TEST(DxbcContainer, ABuiltContainerLaysOutItsChunksAndChecksumsItself) {
  const std::vector<uint8_t> first = MakeDxbcTestChunk("ISGN", {1, 2, 3});
  const std::vector<uint8_t> second = MakeDxbcTestChunk("SHDR", {4, 5, 6, 7, 8});
  const std::vector<uint8_t> container = Build({first, second});
  ASSERT_EQ(container.size(), 88u);
  EXPECT_EQ(Word(container, 0), kDxbcTag);
  EXPECT_EQ(Word(container, 20), 1u);
  EXPECT_EQ(Word(container, 24), 88u);
  EXPECT_EQ(Word(container, 28), 2u);
  EXPECT_EQ(Word(container, 32), 40u);
  EXPECT_EQ(Word(container, 36), 60u);
  EXPECT_EQ(memcmp(container.data() + 60, second.data(), second.size()), 0);
  EXPECT_TRUE(ChecksumHolds(container));
  const uint8_t* found = FindDxbcChunk(container.data(), container.size(), MakeDxbcTag('S', 'H', 'D', 'R'));
  ASSERT_EQ(found, container.data() + 60);
  EXPECT_EQ(GetDxbcChunkDataSize(found), 20u);
  EXPECT_EQ(FindDxbcChunk(container.data(), container.size(), MakeDxbcTag('O', 'S', 'G', 'N')), nullptr);
}

TEST(DxbcContainer, LookupsStopAtTheEndOfTheBlob) {
  std::vector<uint8_t> container = Build({MakeDxbcTestChunk("ISGN", {1, 2, 3}), MakeDxbcTestChunk("SHDR", {4})});
  const uint32_t tag = MakeDxbcTag('S', 'H', 'D', 'R');
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
  };
  const Case cases[] = {
      {"chunk count past the blob", 28, 1000000},
      {"chunk offset past the blob", 36, 4000},
      {"chunk offset leaving no room for its header", 36, static_cast<uint32_t>(container.size()) - 4},
      {"chunk size past the blob", 64, 400},
      {"no DXBC tag", 0, 0x12345678},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = container;
    memcpy(bad.data() + c.offset, &c.value, 4);
    EXPECT_EQ(FindDxbcChunk(bad.data(), bad.size(), tag), nullptr) << c.what;
  }
  EXPECT_EQ(FindDxbcChunk(container.data(), 31, tag), nullptr);
}

// A level-9 chunk: 12 bytes of header, the stream's start at data offset 12 (4 bytes before it), the
// tokens after.
std::vector<uint8_t> Aon9Container(const std::vector<uint32_t>& tokens) {
  std::vector<uint32_t> words = {0, 0, 0, 16, 0xFFFE0200};  // version token at data offset 16
  words.insert(words.end(), tokens.begin(), tokens.end());
  return Build({MakeDxbcTestChunk("Aon9", words), MakeDxbcTestChunk("SHDR", {0x10040, 2})});
}

TEST(DxbcContainer, ThePartialPrecisionPatchClearsDestinationsOnly) {
  constexpr uint32_t kBit = 0x200000;
  const std::vector<uint32_t> tokens = {
      0x02000001, 0x800F0000 | kBit, 0x90E40000 | kBit,  // mov: destination cleared, source kept
      0x0200001F, 0x80000000 | kBit, 0x900F0000 | kBit,  // dcl: its second parameter cleared
      0x05000051, 0xA00F0000 | kBit, 1, 2, 3,            // def: left alone
      0x0000FFFF};
  std::vector<uint8_t> container = Aon9Container(tokens);
  ASSERT_TRUE(StripPartialPrecisionAon9(container.data(), container.size()));
  const size_t stream = 40 + 8 + 20;  // first chunk's data + 16 + the version token
  const uint32_t expected[] = {0x02000001, 0x800F0000,         0x90E40000 | kBit, 0x0200001F, 0x80000000 | kBit,
                               0x900F0000, 0xA00F0000 | kBit};
  const size_t at[] = {0, 1, 2, 3, 4, 5, 7};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(Word(container, stream + 4 * at[i]), expected[i]) << "token " << at[i];
  EXPECT_TRUE(ChecksumHolds(container));

  // Without a level-9 chunk nothing changes.
  std::vector<uint8_t> plain = Build({MakeDxbcTestChunk("SHDR", {0x10040, 2})});
  const std::vector<uint8_t> before = plain;
  EXPECT_FALSE(StripPartialPrecisionAon9(plain.data(), plain.size()));
  EXPECT_EQ(plain, before);
}

TEST(DxbcContainer, APatchWhoseStreamStartsPastTheChunkWalksNothing) {
  std::vector<uint8_t> container = Build({MakeDxbcTestChunk("Aon9", {0, 0, 0, 4000, 0})});
  const std::vector<uint8_t> before = container;
  EXPECT_TRUE(StripPartialPrecisionAon9(container.data(), container.size()));
  EXPECT_EQ(container, before);
  // An instruction whose length runs past the stream reads nothing beyond it.
  std::vector<uint8_t> truncated = Aon9Container({0x0F000001});
  EXPECT_TRUE(StripPartialPrecisionAon9(truncated.data(), truncated.size()));
}

}  // namespace
