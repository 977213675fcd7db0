/*
 * Stores small textures as bytes and loads them back through the plain, the byte-swapping and the
 * field-name reader. The tests follow one path: build a texture, write it, perhaps edit bytes at
 * fixed offsets, read the result into a second texture, then check its fields or write it again
 * for comparison. The offsets hold for the name "t"; a name that takes more words would move every
 * field behind it. Where a test calls CompleteSetup, it follows the read and stands for the step
 * that uploads to the device.
 */
#include <cstring>
#include <vector>

#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/tests/texture_test_support.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"
#include "serialization/tests/stored_bytes.h"
#include "serialization/tests/stored_object.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "graphics/device/texture_size_rules.h"

namespace {

std::vector<uint8_t> Write(Texture2D& texture) { return WriteStoredBytes(texture); }
template <class Reader>
bool Read(Texture2D& texture, const std::vector<uint8_t>& data) {
  return ReadStoredBytes<Reader>(texture, data);
}

// memcpy checks no bounds, so at + 4 must stay within the vector. The value goes in with the
// host's byte order.
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

// The stored form of the texture "t" as a file of the other byte order writes it: each 4-byte word
// reversed except the name's characters (bytes 4-7), the readable byte's word (28) and the pixels.
std::vector<uint8_t> SwapWords(std::vector<uint8_t> bytes, size_t pixelCount) {
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    // The readable flag is a single byte at 28, so reversing its word would move it to 31. The
    // pixel count at 64 is reversed, but the pixels are not: with 16 pixel bytes the loop skips
    // 68, 72, 76 and 80 and resumes at 84.
    if (i == 4 || i == 28 || (i >= 68 && i < 68 + pixelCount)) continue;
    std::swap(bytes[i], bytes[i + 3]);
    std::swap(bytes[i + 1], bytes[i + 2]);
  }
  return bytes;
}

}  // namespace

// Layout of the 2x2 texture "t": name 8, fields 1-5 at 8..27, readable at 28, image count 32,
// dimension 36, settings 40..55, usage 56, colour space 60, pixel count 64, pixels 68..83, streamed
// data 84..95.
TEST_F(TextureTest, StoredFormIsExactAndReadsBackWithEveryBinaryReader) {
  Texture2D* texture = NewTexture2D();
  texture->SetName("t");
  ASSERT_TRUE(texture->InitTexture(2, 2, kPixelFormatRGBA32, 0, 1, -1, nullptr));
  for (int32_t i = 0; i < 16; ++i) texture->imageData->pixels.data[i] = static_cast<uint8_t>(i + 1);
  const std::vector<uint8_t> bytes = Write(*texture);
  // 68 bytes of fields, 16 of pixels and 12 of streamed data make 96.
  ASSERT_EQ(bytes.size(), 96u);
  uint32_t word;
  std::memcpy(&word, bytes.data() + 64, 4);
  EXPECT_EQ(word, 16u);
  // Offset 12 is the second field, the height.
  std::memcpy(&word, bytes.data() + 12, 4);
  EXPECT_EQ(word, 2u);

  Texture2D* copy = NewTexture2D();
  ASSERT_TRUE(Read<BinaryReader>(*copy, bytes));
  EXPECT_STREQ(copy->GetName(), "t");
  EXPECT_EQ(copy->width, 2);
  EXPECT_EQ(copy->deviceWidth, 2);
  EXPECT_TRUE(copy->readable);
  EXPECT_EQ(copy->storedDimension, 2);
  // Writing the copy again compares all stored fields at once, including those without a check of
  // their own above.
  EXPECT_EQ(Write(*copy), bytes);

  Texture2D* swapped = NewTexture2D();
  ASSERT_TRUE(Read<SwappedBinaryReader>(*swapped, SwapWords(bytes, 16)));
  // Both textures are written in the same order, so a correct swapped read gives the original
  // bytes, not the swapped ones.
  EXPECT_EQ(Write(*swapped), bytes);

  // The after-load step uploads, unless told not to.
  device->calls.clear();
  // The call that must not upload comes first; after the plain call the count would already be 1.
  copy->CompleteSetup(kAfterLoadNoUpload);
  EXPECT_EQ(device->Count(kRenderDeviceOperationUploadTexture2D), 0u);
  copy->CompleteSetup(0);
  EXPECT_EQ(device->Count(kRenderDeviceOperationUploadTexture2D), 1u);
}

TEST_F(TextureTest, SwappedReaderSwapsSixteenBitTexelsOnly) {
  // The 2x2 pixels take 8 bytes in RGB565 and 16 in RGBA32. Both are multiples of 4, so the
  // streamed data behind them stays on the word grid that SwapWords walks.
  for (int32_t format : {kPixelFormatRGB565, kPixelFormatRGBA32}) {
    Texture2D* texture = NewTexture2D();
    texture->SetName("t");
    ASSERT_TRUE(texture->InitTexture(2, 2, format, 0, 1, -1, nullptr));
    const int32_t count = 4 * GetBytesPerPixel(format);
    for (int32_t i = 0; i < count; ++i) texture->imageData->pixels.data[i] = static_cast<uint8_t>(i);
    std::vector<uint8_t> bytes = Write(*texture);
    Texture2D* read = NewTexture2D();
    ASSERT_TRUE(Read<SwappedBinaryReader>(*read, SwapWords(bytes, count)));
    for (int32_t i = 0; i < count; ++i) {
      // SwapWords leaves the pixels alone, so bytes found exchanged were exchanged by the reader:
      // i ^ 1 turns 0, 1, 2, 3 into 1, 0, 3, 2.
      const int32_t expected = format == kPixelFormatRGB565 ? (i ^ 1) : i;
      EXPECT_EQ(read->imageData->pixels.data[i], expected) << format << " " << i;
    }
  }
}

TEST_F(TextureTest, DamagedSizesAreRefusedWithoutPixels) {
  Texture2D* texture = NewTexture2D();
  texture->SetName("t");
  ASSERT_TRUE(texture->InitTexture(2, 2, kPixelFormatRGBA32, 0, 1, -1, nullptr));
  const std::vector<uint8_t> good = Write(*texture);
  // Each entry overwrites one word of a good store. One image of 16 bytes needs a pixel count of
  // 16, so 12 is refused, and so is an image count of 2, which would need 32. A 2x2 size has two
  // levels, so 5 is too many.
  struct Case {
    size_t at;
    uint32_t value;
  } cases[] = {
      {64, 12},          // byte count not image count x image bytes
      {16, 20},          // image bytes that disagree with the size
      {32, 2},           // two images for one image's pixels
      {8, 0x7FFFFFFF},   // width out of range
      {20, 99},          // not a format
      {24, 5},           // more levels than the size has
      {64, 0xFFFFFFF0},  // a count past the end of the stream
  };
  for (const Case& c : cases) {
    // Starting from the good bytes each time keeps one damaged word per case, so an error belongs
    // to that word alone.
    std::vector<uint8_t> bad = good;
    Put32(bad, c.at, c.value);
    Texture2D* read = NewTexture2D();
    const size_t errors = ErrorCount();
    // The result is ignored: a refusal is judged by the missing pixels and the new error report.
    // Having no store at all and having a store without pixels both count.
    Read<BinaryReader>(*read, bad);
    EXPECT_TRUE(read->imageData == nullptr || !read->imageData->HasPixels()) << c.at;
    EXPECT_GT(ErrorCount(), errors) << c.at;
    device->calls.clear();
    read->CompleteSetup(0);
    EXPECT_EQ(device->Count(kRenderDeviceOperationUploadTexture2D), 0u) << c.at;
  }
  // A streamed texture stores no pixels and keeps only its description when not readable.
  std::vector<uint8_t> empty(good.begin(), good.begin() + 68);
  // The 68 bytes kept end with the count at 64. Clearing it and appending the 12 bytes from 84
  // gives an 80-byte form with nothing between count and streamed data.
  Put32(empty, 64, 0);
  empty[28] = 0;
  empty.insert(empty.end(), good.begin() + 84, good.end());
  Texture2D* described = NewTexture2D();
  ASSERT_TRUE(Read<BinaryReader>(*described, empty));
  ASSERT_NE(described->imageData, nullptr);
  EXPECT_FALSE(described->imageData->HasPixels());
  EXPECT_EQ(described->imageData->width, 2);
}

namespace {

// A texture as the first stored layout had it: field 5 is a bool (has mip map), not a count.
struct FirstLayoutTexture2D {
  static constexpr int16_t kTransferVersion = 1;
  FirstLayoutTexture2D() { name.Reset(); }
  ~FirstLayoutTexture2D() { name.Release(); }
  SharedString name;
  int32_t width = 100, height = 60, completeImageBytes = 0, format = kPixelFormatRGBA32;
  bool hasMipMap = true;
  bool readable = true;
  int32_t imageCount = 1, dimension = 2;
  TextureSettings settings{1, 1, 0.0f, 0};
  int32_t usageMode = 0, colorSpace = 0;
  std::vector<uint8_t> pixels;
  StreamedDataLocation streamed;

  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(name, kAssetNameFieldName, kFieldCarried);
    archive.Transfer(width, "width");
    archive.Transfer(height, "height");
    archive.Transfer(completeImageBytes, "completeImageBytes");
    archive.Transfer(format, "format");
    // The bool goes out under the name mipCount, so a reader that matches names meets this field
    // with another type and has to turn the flag into a level count.
    archive.Transfer(hasMipMap, "mipCount");
    archive.Transfer(readable, "readable", kFieldBool);
    // The two bools do not fill a word; aligning puts imageCount back on a boundary.
    archive.Align();
    archive.Transfer(imageCount, "imageCount");
    archive.Transfer(dimension, "dimension");
    archive.Transfer(settings, "settings");
    archive.Transfer(usageMode, "usageMode");
    archive.Transfer(colorSpace, "colorSpace");
    // The layout builder receives descriptions, other archives the values. Both branches must
    // cover the same parts in the same order, or the layout would not describe the bytes written.
    if constexpr (Archive::kKind == ArchiveKind::kLayoutTreeBuilder) {
      DescribeByteBlock("pixels", 0, archive);
      streamed.Describe("streamData", archive);
    } else {
      WriteByteBlock(static_cast<uint32_t>(pixels.size()), pixels.data(), archive);
      streamed.Write(archive);
    }
  }
};

}  // namespace

TEST_F(TextureTest, NamedReaderReadsTheCurrentAndTheFirstLayout) {
  Texture2D* texture = NewTexture2D();
  texture->SetName("named");
  ASSERT_TRUE(texture->InitTexture(8, 4, kPixelFormatRGB565, kTextureCreateMipChain, 1, -1, nullptr));
  texture->SetWrapMode(kWrapClamp);
  for (size_t i = 0; i < texture->imageData->pixels.size; ++i) texture->imageData->pixels.data[i] = static_cast<uint8_t>(i);
  StoredObject stored;
  stored.Store(*texture, "Texture2D");
  Texture2D* copy = NewTexture2D();
  stored.ReadNamed(*copy, "Texture2D");
  EXPECT_FALSE(stored.failed);
  EXPECT_STREQ(copy->GetName(), "named");
  EXPECT_EQ(copy->mipCount, texture->mipCount);
  EXPECT_EQ(copy->settings.wrapMode, kWrapClamp);
  EXPECT_EQ(Write(*copy), Write(*texture));

  for (int32_t support : {1, 2}) {
    SetSupport(support);
    for (bool hasMipMap : {true, false}) {
      FirstLayoutTexture2D old;
      old.name.AssignText("old", kMemoryTagDefault);
      old.hasMipMap = hasMipMap;
      // 100 x 60 pads to 128 x 64, which has 8 levels. The stored byte size uses this count under
      // both support values.
      const int32_t levels =
          hasMipMap ? CalculateMipCount(GetPaddedTextureSize(100, true, 4), GetPaddedTextureSize(60, true, 4), 1) : 1;
      old.completeImageBytes = static_cast<int32_t>(CalculateMipChainSize(100, 60, kPixelFormatRGBA32, levels));
      old.pixels.assign(old.completeImageBytes, 0x42);
      StoredObject first;
      first.Store(old, "Texture2D");
      Texture2D* read = NewTexture2D();
      first.ReadNamed(*read, "Texture2D");
      // With support 1 the device size is padded and the levels run from 128 down to 1, which is
      // 8. With support 2 they follow the real width: 100, 50, 25, 12, 6, 3, 1, which is 7. A
      // false flag gives one level either way.
      EXPECT_EQ(read->mipCount, hasMipMap ? (support == 1 ? 8 : 7) : 1) << support << hasMipMap;
      ASSERT_NE(read->imageData, nullptr);
      EXPECT_TRUE(read->imageData->HasPixels());
      if (support == 1 && hasMipMap) {
        EXPECT_EQ(read->deviceWidth, 128);
      }
    }
  }
}
