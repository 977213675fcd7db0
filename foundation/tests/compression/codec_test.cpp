/*
 * Checks the LZ4 and LZMA codecs through their common interface: creation by kind, round trips,
 * refusal of bad input and decoding in pieces. Size arguments go in as what is available and come
 * back as what was used, so the tests set them again between calls. LZ4 blocks come from the
 * codec's own compressor, LZMA streams from the SDK's encoder. The handles destroy codecs at scope
 * end, while stream states are created and destroyed by hand.
 */
#include "foundation/compression/compression_codec.h"

#include <lz4.h>
#include <lzma/LzmaEnc.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/tests/compression/mixed_data.h"
#include "foundation/tests/report_capture.h"

namespace {

// Creation and Destroy are given the same tag throughout.
constexpr MemoryTag kTag = 9;

void* SdkAllocate(void*, size_t size) { return std::malloc(size); }
void SdkFree(void*, void* address) { std::free(address); }
ISzAlloc gSdkAllocator = {SdkAllocate, SdkFree};

// A stream as the LZMA SDK's encoder makes it: the 5-byte properties header, then the data with an
// end mark.
std::vector<uint8_t> LzmaEncodeWithSdk(const std::vector<uint8_t>& data, uint32_t dictionarySize = 1 << 20) {
  CLzmaEncProps properties;
  LzmaEncProps_Init(&properties);
  properties.level = 5;
  properties.dictSize = dictionarySize;
  // Room for data that does not shrink: 300000 bytes of input get 300000 + 150000 + 1024 = 451024.
  std::vector<uint8_t> out(data.size() + data.size() / 2 + 1024);
  SizeT propsSize = LZMA_PROPS_SIZE;
  SizeT size = out.size() - LZMA_PROPS_SIZE;
  // The properties go to the front of out and the data behind them, giving one contiguous stream.
  // The argument 1 after propsSize asks for the end mark, which the one-shot test relies on.
  SRes result = LzmaEncode(out.data() + LZMA_PROPS_SIZE, &size, data.data(), data.size(), &properties, out.data(),
                           &propsSize, 1, nullptr, &gSdkAllocator, &gSdkAllocator);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns a vector.
  EXPECT_EQ(result, SZ_OK);
  out.resize(LZMA_PROPS_SIZE + size);
  return out;
}

// Destroys the codec at scope end, also when a failed ASSERT leaves the test early. The codec is
// null for a kind that cannot be created. Do not copy a handle: both copies would destroy the same
// codec.
struct DecompressorHandle {
  Decompressor* codec;
  explicit DecompressorHandle(uint32_t kind) : codec(CreateDecompressor(kind, kTag)) {}
  ~DecompressorHandle() {
    if (codec != nullptr) codec->Destroy(kTag);
  }
};
struct CompressorHandle {
  Compressor* codec;
  explicit CompressorHandle(uint32_t kind) : codec(CreateCompressor(kind, kTag)) {}
  ~CompressorHandle() {
    if (codec != nullptr) codec->Destroy(kTag);
  }
};

TEST(CodecTest, KindsWithoutCodecAreReportedAndGiveNull) {
  ReportCapture reports;
  EXPECT_EQ(CreateDecompressor(kCompressionNone, kTag), nullptr);
  EXPECT_EQ(CreateCompressor(kCompressionNone, kTag), nullptr);
  EXPECT_EQ(reports.Count(), 0u);
  // The directions are listed apart because a kind may decode without being able to encode: 4 is
  // refused both ways, 1 and 3 are tried here only for compression.
  struct Case {
    bool decoder;
    uint32_t kind;
  } missing[] = {{true, 4}, {true, 200}, {false, 1}, {false, 3}, {false, 4}};
  for (const Case& c : missing) {
    // Clearing first makes the count of 1 below belong to this case alone.
    reports.Clear();
    if (c.decoder) {
      EXPECT_EQ(CreateDecompressor(c.kind, kTag), nullptr);
    } else {
      EXPECT_EQ(CreateCompressor(c.kind, kTag), nullptr);
    }
    // ASSERT, because the next checks read the last and the first report, which must exist.
    ASSERT_EQ(reports.Count(), 1u) << c.kind;
    EXPECT_NE(reports.Last().find(std::to_string(c.kind)), std::string::npos) << reports.Last();
    EXPECT_EQ(ReportCapture::Reports()[0].flags, kReportError);
  }
}

TEST(CodecTest, Lz4RoundTripsOneMebibyteThroughBothDecoderKindsAndBothEncoders) {
  std::vector<uint8_t> data = MixedData(1 << 20, 5);
  CompressorHandle compressor(kCompressionLz4);
  ASSERT_NE(compressor.codec, nullptr);
  void* highState = nullptr;
  // Level 9 state: passing it to Compress selects the high-compression encoder, passing null the
  // default one.
  ASSERT_TRUE(compressor.codec->CreateStreamState(&highState, 9));
  std::vector<uint8_t> packed[2];
  for (int variant = 0; variant < 2; ++variant) {
    // The bound is the worst-case packed size, so neither encoder can fail for lack of room.
    packed[variant].resize(compressor.codec->GetCompressBound(data.size()));
    size_t size = packed[variant].size();
    ASSERT_TRUE(compressor.codec->Compress(data.data(), data.size(), packed[variant].data(), &size,
                                           variant == 0 ? nullptr : highState));
    ASSERT_LT(size, data.size() / 2);
    packed[variant].resize(size);
  }
  compressor.codec->DestroyStreamState(highState);
  EXPECT_LT(packed[1].size(), packed[0].size());  // the high-compression encoder did run

  // Two decoder kinds times two blocks gives four decodes, showing that the decoder kind need not
  // match the encoder that made the block.
  for (uint32_t kind : {kCompressionLz4, kCompressionLz4HighCompression}) {
    DecompressorHandle decompressor(kind);
    ASSERT_NE(decompressor.codec, nullptr);
    for (const std::vector<uint8_t>& block : packed) {
      std::vector<uint8_t> out(data.size());
      size_t sourceSize = block.size();
      size_t destinationSize = out.size();
      ASSERT_TRUE(decompressor.codec->Decompress(block.data(), &sourceSize, out.data(), &destinationSize));
      EXPECT_EQ(destinationSize, data.size());
      EXPECT_TRUE(out == data) << "kind " << kind;
    }
  }
}

TEST(CodecTest, Lz4RefusesOversizedCountsShortDestinationsAndDamagedBlocks) {
  std::vector<uint8_t> data = MixedData(4096, 6);
  CompressorHandle compressor(kCompressionLz4);
  DecompressorHandle decompressor(kCompressionLz4);
  std::vector<uint8_t> block(compressor.codec->GetCompressBound(data.size()));
  size_t size = block.size();
  ASSERT_TRUE(compressor.codec->Compress(data.data(), data.size(), block.data(), &size, nullptr));
  block.resize(size);
  std::vector<uint8_t> out(data.size());

  // Each case spoils one size and keeps the other valid, so a refusal can only come from the named
  // cause.
  struct Case {
    const char* what;
    size_t sourceSize;
    size_t destinationSize;
  } cases[] = {
      {"source size at the limit", 0x7fffffff, out.size()},
      {"destination size at the limit", block.size(), 0x7fffffff},
      {"destination one byte short", block.size(), data.size() - 1},
      {"truncated block", block.size() / 2, out.size()},
      {"empty block", 0, out.size()},
  };
  for (const Case& c : cases) {
    // Decompress writes through its size pointers, so it gets copies and the table stays const.
    size_t sourceSize = c.sourceSize;
    size_t destinationSize = c.destinationSize;
    EXPECT_FALSE(decompressor.codec->Decompress(block.data(), &sourceSize, out.data(), &destinationSize)) << c.what;
  }
  size_t tooLarge = out.size();
  // Only 4096 bytes stand behind data, so the refusal must come from the count alone, before the
  // source is read.
  EXPECT_FALSE(compressor.codec->Compress(data.data(), 0x7fffffff, out.data(), &tooLarge, nullptr));
  size_t tooSmall = 8;
  EXPECT_FALSE(compressor.codec->Compress(data.data(), data.size(), out.data(), &tooSmall, nullptr));
}

TEST(CodecTest, LzmaOneShotDecodesAnSdkStreamExactly) {
  std::vector<uint8_t> data = MixedData(300000, 7);
  std::vector<uint8_t> stream = LzmaEncodeWithSdk(data);
  DecompressorHandle decompressor(kCompressionLzma);
  ASSERT_NE(decompressor.codec, nullptr);
  // With room to spare the decoder reads on to the end mark and reports the whole stream consumed.
  std::vector<uint8_t> out(data.size() + 100);
  size_t sourceSize = stream.size();
  size_t destinationSize = out.size();
  ASSERT_TRUE(decompressor.codec->Decompress(stream.data(), &sourceSize, out.data(), &destinationSize));
  EXPECT_EQ(destinationSize, data.size());
  EXPECT_EQ(sourceSize, stream.size());
  // Drops the 100 spare bytes, so out.size() is 300000 both for the comparison and as the exact
  // capacity of the next decode.
  out.resize(destinationSize);
  EXPECT_TRUE(out == data);
  // A destination of exactly the data's size stops there, before the end mark.
  sourceSize = stream.size();
  destinationSize = out.size();
  ASSERT_TRUE(decompressor.codec->Decompress(stream.data(), &sourceSize, out.data(), &destinationSize));
  EXPECT_EQ(destinationSize, data.size());
  EXPECT_LT(sourceSize, stream.size());
  EXPECT_TRUE(out == data);

  // Fewer than the 5 header bytes, a cut stream and a bad properties byte all fail.
  for (size_t cut : {size_t{0}, size_t{4}, stream.size() / 2}) {
    // Cuts of 0 and 4 end inside the header. Half the stream has a whole header, but its input
    // runs out before the destination is full or the end mark is reached.
    size_t shortSource = cut;
    size_t capacity = out.size();
    EXPECT_FALSE(decompressor.codec->Decompress(stream.data(), &shortSource, out.data(), &capacity)) << cut;
  }
  std::vector<uint8_t> badProperties = stream;
  // The largest valid byte is 8 + 9 * (4 + 5 * 4) = 224, so 225 is the first one out of range.
  badProperties[0] = 225;  // lc/lp/pb beyond 9 * 5 * 5
  size_t badSize = badProperties.size();
  size_t capacity = out.size();
  EXPECT_FALSE(decompressor.codec->Decompress(badProperties.data(), &badSize, out.data(), &capacity));
}

TEST(CodecTest, LzmaStreamingDecodesInPiecesAndAZeroByteDestinationTakesOnlyTheHeader) {
  std::vector<uint8_t> data = MixedData(200000, 8);
  std::vector<uint8_t> stream = LzmaEncodeWithSdk(data);
  DecompressorHandle decompressor(kCompressionLzma);
  Decompressor* codec = decompressor.codec;
  void* state = nullptr;
  ASSERT_TRUE(codec->CreateStreamState(&state));

  size_t sourceSize = stream.size();
  size_t destinationSize = 0;
  // Gives the call a real address to go with the capacity of 0.
  uint8_t nothing = 0;
  ASSERT_TRUE(codec->DecompressStream(state, stream.data(), &sourceSize, &nothing, &destinationSize, false));
  EXPECT_EQ(sourceSize, 5u);
  EXPECT_EQ(destinationSize, 0u);

  // The rest in uneven input and output pieces.
  std::mt19937 random(9);
  std::vector<uint8_t> out;
  // Decoding resumes just behind the 5 header bytes the first call consumed.
  size_t at = 5;
  // The guard ends the loop if the decoder stops making progress; the comparison after it then
  // fails instead of the test hanging.
  for (int guard = 0; guard < 100000 && out.size() < data.size(); ++guard) {
    // Between 1 and 3000 bytes, cut to what is left. This may become 0 while output is still
    // pending, and the call must then still succeed.
    size_t inPiece = std::min<size_t>(1 + random() % 3000, stream.size() - at);
    std::vector<uint8_t> piece(1 + random() % 5000);
    size_t consumed = inPiece;
    size_t produced = piece.size();
    ASSERT_TRUE(codec->DecompressStream(state, stream.data() + at, &consumed, piece.data(), &produced, false));
    // Only consumed bytes are passed over; input the decoder left untouched is offered again in
    // the next round.
    at += consumed;
    out.insert(out.end(), piece.begin(), piece.begin() + static_cast<ptrdiff_t>(produced));
  }
  EXPECT_TRUE(out == data);

  // A reset state starts a new stream: the header is expected again.
  ASSERT_TRUE(codec->CreateStreamState(&state));
  std::vector<uint8_t> whole(data.size());
  sourceSize = stream.size();
  destinationSize = whole.size();
  // The whole stream in one call on the reused state, this time with the last argument true.
  ASSERT_TRUE(codec->DecompressStream(state, stream.data(), &sourceSize, whole.data(), &destinationSize, true));
  EXPECT_EQ(destinationSize, data.size());
  EXPECT_TRUE(whole == data);
  codec->DestroyStreamState(state);

  // Without a state, with fewer than 5 header bytes, or with a header naming a huge dictionary.
  EXPECT_FALSE(codec->DecompressStream(nullptr, stream.data(), &sourceSize, whole.data(), &destinationSize, false));
  // The old state is destroyed, and CreateStreamState would take a non-null pointer as a state to
  // reset.
  state = nullptr;
  ASSERT_TRUE(codec->CreateStreamState(&state));
  size_t four = 4;
  destinationSize = whole.size();
  EXPECT_FALSE(codec->DecompressStream(state, stream.data(), &four, whole.data(), &destinationSize, false));
  std::vector<uint8_t> hugeDictionary = stream;
  // Bytes 1 to 4 of the header hold the dictionary size, little-endian; all 0xFF asks for
  // 4294967295 bytes.
  hugeDictionary[1] = hugeDictionary[2] = hugeDictionary[3] = hugeDictionary[4] = 0xFF;
  size_t hugeSize = hugeDictionary.size();
  EXPECT_FALSE(codec->DecompressStream(state, hugeDictionary.data(), &hugeSize, whole.data(), &destinationSize, false));
  codec->DestroyStreamState(state);
  // Destroying a null state must be accepted and do nothing.
  codec->DestroyStreamState(nullptr);
}

}  // namespace
