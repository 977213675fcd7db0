/*
 * Writes and reads RTEX textures as chunked forms, through memory streams and real files, and
 * checks the exact bytes as well as the values that come back. Form and Body build input by hand,
 * with sizes computed apart from the writer, so that a mistake shared by writer and reader still
 * shows. The fixture reads such bytes into one texture while a counting allocator records each
 * request, which lets tests bound allocations for damaged input and find leaks. Texels lent to a
 * texture for writing are detached again before it is reused or destroyed.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "gi/runtime/streams/chunk_stream.h"
#include "gi/runtime/streams/gi_file_stream.h"
#include "gi/runtime/streams/gi_memory_stream.h"
#include "gi/runtime/streams/rtex_texture.h"
#include "gi_test_support.h"

namespace {

std::vector<uint8_t> Bytes(const GiMemoryStream& stream) { return {stream.Data(), stream.Data() + stream.Size()}; }

void Append32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Byte by byte: GCC 12 misreads a range insert of a literal's four bytes as an overflow.
void AppendTag(std::vector<uint8_t>& b, const char* tag) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(tag[i]));
}

// A FORM of RTEX holding the given chunks after VERS (version v), sizes computed here.
std::vector<uint8_t> Form(uint32_t version, const std::vector<uint8_t>& chunks, const char* type = "RTEX") {
  std::vector<uint8_t> b;
  AppendTag(b, "FORM");
  // A form's size leaves out its own tag and size field: 4 bytes for the type, 12 for the VERS
  // chunk, then the rest. A one-texel BODY of 28 bytes gives 44, the 0x2C of the exact form below.
  Append32(b, static_cast<uint32_t>(4 + 12 + chunks.size()));
  AppendTag(b, type);
  AppendTag(b, "VERS");
  Append32(b, 4);
  Append32(b, version);
  b.insert(b.end(), chunks.begin(), chunks.end());
  return b;
}

// The dimensions, the number of texels stored and the claimed size are independent, so that a body
// can contradict itself. A claimed size of 0 means the true one, 16 + 4 per texel. Texel i repeats
// the byte i + 1, so the second is 0x02020202.
std::vector<uint8_t> Body(int32_t width, int32_t height, uint32_t texelCount, uint32_t claimedSize = 0) {
  std::vector<uint8_t> b;
  AppendTag(b, "BODY");
  Append32(b, claimedSize != 0 ? claimedSize : 16 + 4 * texelCount);
  Append32(b, static_cast<uint32_t>(width));
  Append32(b, static_cast<uint32_t>(height));
  Append32(b, 1);
  Append32(b, 2);
  for (uint32_t i = 0; i < texelCount; ++i) Append32(b, 0x01010101u * (i + 1));
  return b;
}

class RtexStreamTest : public ::testing::Test {
 protected:
  // Declared before the texture, so it is constructed first and destroyed last, and the texture's
  // memory is released while the counting is still in place.
  ScopedCountingAllocator counting;
  RtexTexture texture;
  bool Read(const std::vector<uint8_t>& bytes) {
    GiMemoryStream stream(bytes.data(), bytes.size());
    return ReadRtexForm(texture, stream);
  }
  // Covers all requests since the fixture was made, not just the last read.
  uint32_t LargestAllocation() const {
    uint32_t largest = 0;
    for (const GiAllocationCall& call : counting.allocator.allocations) largest = call.size > largest ? call.size : largest;
    return largest;
  }
};

TEST_F(RtexStreamTest, AOneTexelTextureWritesTheExactFormAndReadsBack) {
  texture.width = 1;
  texture.height = 1;
  texture.values[0] = 7;
  texture.values[1] = 9;
  uint32_t texel = 0xAABBCCDDu;
  texture.texels = &texel;
  GiMemoryStream stream;
  EXPECT_TRUE(WriteRtexForm(texture, stream));
  // The texel is a local variable without the array header that texels from a read carry, so the
  // texture must let go of it.
  texture.texels = nullptr;
  const uint8_t expected[52] = {'F', 'O', 'R', 'M', 0x2C, 0, 0, 0, 'R', 'T', 'E', 'X', 'V', 'E', 'R', 'S', 4, 0, 0, 0,
                                1,   0,   0,   0,   'B',  'O', 'D', 'Y', 0x14, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0,
                                9,   0,   0,   0,   0xDD, 0xCC, 0xBB, 0xAA};
  const std::vector<uint8_t> want(expected, expected + 52);
  EXPECT_EQ(Bytes(stream), want);

  RtexTexture back;
  // Writing left the position at the end of the stream.
  ASSERT_TRUE(stream.Seek(0, 0));
  EXPECT_TRUE(ReadRtexForm(back, stream));
  EXPECT_EQ(back.width, 1);
  EXPECT_EQ(back.height, 1);
  EXPECT_EQ(back.values[0], 7u);
  EXPECT_EQ(back.values[1], 9u);
  ASSERT_NE(back.texels, nullptr);
  EXPECT_EQ(back.texels[0], 0xAABBCCDDu);
  // The array header lies directly before the first texel, so one step back from the pointer
  // reaches it.
  const auto* header = reinterpret_cast<const GiArrayHeader*>(back.texels) - 1;
  EXPECT_EQ(header->magic, kGiArrayMagic);
  EXPECT_EQ(header->count, 1u);
  EXPECT_EQ(header->elementSize, 4u);
}

TEST_F(RtexStreamTest, AnOddPayloadGetsOnePadByteCountedInItsSize) {
  GiMemoryStream stream;
  {
    ChunkWriter writer(stream);
    EXPECT_TRUE(writer.BeginChunk(GiChunkTag('O', 'D', 'D', 'S')));
    const uint8_t three[3] = {1, 2, 3};
    writer.Write(three, 1, 3);
    EXPECT_TRUE(writer.EndChunk());
  }
  // Three payload bytes are stored with size 4, so a reader can step by the size alone, without
  // rounding it up.
  const std::vector<uint8_t> want = {'O', 'D', 'D', 'S', 4, 0, 0, 0, 1, 2, 3, 0};
  EXPECT_EQ(Bytes(stream), want);
  // The writer closes what is left open when it goes.
  GiMemoryStream open;
  { ChunkWriter(open).WriteFormHeader(kRtexFormType, 1); }
  // The temporary writer is gone by the end of its statement, and only closing the form can settle
  // its size, here 16.
  EXPECT_EQ(Bytes(open), Form(1, {}));
}

TEST_F(RtexStreamTest, UnknownChunksAreLoggedOnceAndSkippedAndOtherVersionsRead) {
  std::vector<uint8_t> chunks;
  AppendTag(chunks, "XY\x01Z");
  // The size is the only guide past an unknown chunk: skipping exactly two bytes lands on BODY.
  Append32(chunks, 2);
  chunks.push_back(0x55);
  chunks.push_back(0x66);
  const std::vector<uint8_t> body = Body(2, 1, 2);
  chunks.insert(chunks.end(), body.begin(), body.end());
  LogLineCapture log;
  ASSERT_TRUE(Read(Form(2, chunks)));
  EXPECT_EQ(texture.width, 2);
  ASSERT_NE(texture.texels, nullptr);
  EXPECT_EQ(texture.texels[1], 0x02020202u);
  ASSERT_EQ(LogLineCapture::Lines().size(), 1u);
  // The tag's unprintable byte has to appear escaped in the log line.
  EXPECT_EQ(log.CountContaining("XY\\x01Z"), 1u) << LogLineCapture::Lines()[0];
}

TEST_F(RtexStreamTest, DamagedOrEmptyFormsAnswerAsTheyShould) {
  // An empty form: only VERS.
  EXPECT_TRUE(Read(Form(1, {})));
  // Success does not promise texels; a form without BODY leaves the pointer null.
  EXPECT_EQ(texture.texels, nullptr);
  // A file cut inside the BODY header.
  std::vector<uint8_t> cut = Form(1, Body(1, 1, 1));
  // Of 52 bytes 42 remain: 24 up to the end of VERS, 8 for BODY's tag and size, and 10 of its 16
  // fixed bytes.
  cut.resize(28 + 8 + 6);
  EXPECT_FALSE(Read(cut));
  // Another form type is reported.
  ScopedReportCapture reports;
  EXPECT_FALSE(Read(Form(1, Body(1, 1, 1), "ATEX")));
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
  // Not a form at all.
  EXPECT_FALSE(Read({'J', 'U', 'N', 'K', 0, 0, 0, 0}));
}

TEST_F(RtexStreamTest, BodiesClaimingMoreTexelsThanTheyHoldAreRefusedBeforeAnyLargeAllocation) {
  struct Case {
    const char* what;
    int32_t width, height;
    uint32_t texels, claimed;
  };
  // The first and last rows both multiply to 2^32 texels, which is 0 in 32 bits, so a check done
  // in that width would let them through.
  const Case cases[] = {
      {"65536 x 65536", 65536, 65536, 1, 0xFFFFFFF0u},
      {"negative width", -4, 2, 2, 0},
      {"zero height", 4, 0, 0, 0},
      {"more texels than bytes", 4, 4, 3, 0},
      {"32-bit wrap", 0x40000000, 4, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(Read(Form(1, Body(c.width, c.height, c.texels, c.claimed)))) << c.what;
    EXPECT_EQ(texture.texels, nullptr) << c.what;
    EXPECT_LT(LargestAllocation(), 4096u) << c.what;
  }
}

TEST_F(RtexStreamTest, FilesRoundTripAndReadWhole) {
  // mkstemp writes the final name over the X characters, so this has to be a writable array.
  char path[] = "/tmp/rtex_stream_testXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::vector<uint32_t> texels(300 * 5);
  // An odd multiplier modulo 2^32 gives each index a different texel, so shifted or swapped data
  // cannot compare equal.
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint32_t>(i * 2654435761u);
  texture.width = 300;
  texture.height = 5;
  texture.texels = texels.data();
  {
    // The inner scope closes the file before it is opened again for reading.
    GiFileStream file(path, GiFileStream::Mode::kWrite);
    ASSERT_TRUE(file.IsGood());
    EXPECT_TRUE(texture.Write(file));
  }
  texture.texels = nullptr;
  RtexTexture* back = CreateRtexTexture();
  ASSERT_NE(back, nullptr);
  {
    GiFileStream file(path, GiFileStream::Mode::kRead);
    EXPECT_TRUE(back->Read(file));
  }
  ASSERT_NE(back->texels, nullptr);
  EXPECT_EQ(std::memcmp(back->texels, texels.data(), texels.size() * 4), 0);
  back->Destroy(true);
  {
    GiFileStream file(path, GiFileStream::Mode::kRead);
    GiByteVector whole;
    ASSERT_TRUE(ReadWholeStream(file, whole));
    // Everything but the texels takes 48 bytes; 1500 texels add 6000.
    EXPECT_EQ(whole.Size(), 52 - 4 + static_cast<int32_t>(texels.size() * 4));
    EXPECT_EQ(std::memcmp(whole.begin, "FORM", 4), 0);
    whole.Release();
  }
  GiFileStream missing("/nonexistent-folder/x.rtex", GiFileStream::Mode::kRead);
  EXPECT_FALSE(missing.IsGood());
  EXPECT_FALSE(ReadRtexForm(texture, missing));
  std::remove(path);
  // Holds only because the texture from CreateRtexTexture was destroyed and the byte vector
  // released by hand above.
  EXPECT_EQ(counting.allocator.Live(), 0u);
}

}  // namespace
