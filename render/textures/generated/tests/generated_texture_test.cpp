// Generated textures: what reaches the device after loading and per generated image, the format
// rules, the kept image of materials that generate every output, and the stored form.
#include <cstring>

#include "render/tests/named_read_back.h"
#include "render/textures/generated/tests/generated_test_support.h"
#include "graphics/pixel_formats/texture_format.h"
#include "serialization/tests/stored_bytes.h"

namespace {

// Positions in RecordedCall::numbers for an upload, counted from 0, so the order here must match
// the order in which the device records the values.
enum UploadNumber { kId, kDimension, kBytes, kWidth, kHeight, kFormat, kMips, kFlags, kUsage, kColor };

class GeneratedTextureTest : public GeneratedTest {
 protected:
  std::vector<RecordedCall> Uploads() { return device.Only(kRenderDeviceOperationUploadTexture2D); }
  // The device operations in order, only uploads and deletions.
  std::vector<int32_t> UploadsAndDeletes() {
    // Order matters to the callers: a replaced texture shows as a deletion followed by an upload,
    // an updated one as an upload alone.
    std::vector<int32_t> order;
    for (const RecordedCall& call : device.calls) {
      if (call.operation == kRenderDeviceOperationUploadTexture2D || call.operation == kRenderDeviceOperationDeleteTexture) {
        order.push_back(call.operation);
      }
    }
    return order;
  }
  // width x height RGBA32 pixels, each byte its index.
  static std::vector<uint8_t> Pixels(size_t bytes) {
    std::vector<uint8_t> pixels(bytes);
    // The value is i * 7 + 1 cut to eight bits: byte 0 is 1, byte 36 is 253 and byte 37 wraps from
    // 260 to 4. As 7 is odd, no value repeats within 256 bytes, so shifted or misplaced data fails
    // a comparison.
    for (size_t i = 0; i < bytes; ++i) pixels[i] = static_cast<uint8_t>(i * 7 + 1);
    return pixels;
  }
  // Gives the texture an image as if it had been read from storage. The byte count is not checked
  // against the shape, so callers must pass a matching chain. A failed ASSERT leaves only this
  // helper, not the test that called it.
  static void Store(GeneratedTexture& texture, int32_t width, int32_t height, int32_t mips, const std::vector<uint8_t>& pixels) {
    ASSERT_TRUE(texture.storedImageData.ReserveElements(pixels.size()));
    std::memcpy(texture.storedImageData.data, pixels.data(), pixels.size());
    texture.storedImageData.size = pixels.size();
    texture.storedImage = {width, height, mips, kPixelFormatRGBA32};
  }
};

TEST_F(GeneratedTextureTest, LoadedWithoutAStoredImageItShowsTheBluePlaceholder) {
  GeneratedTexture* texture = NewTexture();
  device.calls.clear();
  texture->CompleteSetup(0);
  const std::vector<RecordedCall> uploads = Uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].numbers[kWidth], 1);
  EXPECT_EQ(uploads[0].numbers[kHeight], 1);
  EXPECT_EQ(uploads[0].numbers[kFormat], kPixelFormatARGB32);
  EXPECT_EQ(uploads[0].numbers[kBytes], 4);
  // In ARGB byte order this is alpha 255, red 0, green 0, blue 255: one opaque blue pixel.
  EXPECT_EQ(uploads[0].dataBytes, (std::vector<uint8_t>{0xFF, 0x00, 0x00, 0xFF}));
  EXPECT_EQ(texture->outputDesc.textureDataState, kGenTexturePlaceholder);
  // The device id is the object id once activated; until then it is 0, which NewMaterial uses to
  // tell whether a texture still needs CompleteSetup.
  EXPECT_EQ(texture->outputDesc.textureId, texture->GetObjectId());
  // A second activation keeps what the device holds.
  texture->CompleteSetup(0);
  // The calls were not cleared in between, so a count of 1 means the second activation uploaded
  // nothing.
  EXPECT_EQ(Uploads().size(), 1u);
}

TEST_F(GeneratedTextureTest, AStoredImageIsUploadedAndLetGo) {
  GeneratedTexture* texture = NewTexture();
  const std::vector<uint8_t> pixels = Pixels(4 * 2 * 4);
  Store(*texture, 4, 2, 1, pixels);
  device.calls.clear();
  texture->CompleteSetup(0);
  const std::vector<RecordedCall> uploads = Uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].numbers[kWidth], 4);
  EXPECT_EQ(uploads[0].numbers[kHeight], 2);
  EXPECT_EQ(uploads[0].numbers[kFormat], kPixelFormatRGBA32);
  EXPECT_EQ(uploads[0].dataBytes, pixels);
  EXPECT_EQ(texture->outputDesc.textureDataState, kGenTextureStored);
  // The upload is the last use of the stored bytes here, since this texture has no owner material
  // that asks to keep them.
  EXPECT_EQ(texture->storedImageData.size, 0u);
  EXPECT_EQ(texture->GetUploadedWidth(), 4);
  EXPECT_FALSE(texture->HasMipMap());
}

TEST_F(GeneratedTextureTest, AnImageOfTheSameShapeUpdatesAndAnotherShapeReplaces) {
  GeneratedTexture* texture = NewTexture();
  texture->CompleteSetup(0);
  // The levels are 8, 4, 2 and 1 pixels a side, so the chain takes 256 + 64 + 16 + 4 = 340 bytes.
  const std::vector<uint8_t> pixels = Pixels(CalculateMipChainSize(8, 8, kPixelFormatRGBA32, 4));
  GeneratorImageDesc desc{};
  // The descriptor only points at the pixels, so the vector has to outlive each ReceiveImage call
  // that uses it.
  desc.pixels = const_cast<uint8_t*>(pixels.data());
  desc.width = desc.height = 8;
  desc.format = kGenFormatRGBA8;
  desc.mipCount = 0;  // the whole chain
  device.calls.clear();
  texture->ReceiveImage(desc);
  // The placeholder's 1 x 1 differs: deleted first.
  EXPECT_EQ(UploadsAndDeletes(), (std::vector<int32_t>{kRenderDeviceOperationDeleteTexture,
                                                       kRenderDeviceOperationUploadTexture2D}));
  // The count of 0 was resolved from the size: 8 x 8 halves down to 1 x 1 in four levels.
  EXPECT_EQ(texture->GetMipCount(), 4);
  EXPECT_EQ(Uploads()[0].numbers[kBytes], pixels.size());
  EXPECT_EQ(texture->outputDesc.textureDataState, kGenTextureGenerated);
  device.calls.clear();
  texture->ReceiveImage(desc);
  EXPECT_EQ(UploadsAndDeletes(), (std::vector<int32_t>{kRenderDeviceOperationUploadTexture2D}));
  // An empty image changes nothing and is reported.
  GeneratorImageDesc empty = desc;
  empty.pixels = nullptr;
  device.calls.clear();
  texture->ReceiveImage(empty);
  EXPECT_TRUE(UploadsAndDeletes().empty());
  EXPECT_EQ(Reports(kReportError), 1u);
  EXPECT_EQ(texture->outputDesc.textureDataState, kGenTextureGenerated);
  // The plus sign turns each lambda into a plain function pointer. Without it the three would have
  // different types and could not share one braced list.
  for (auto change : {+[](GeneratorImageDesc& d) { d.width = 4; }, +[](GeneratorImageDesc& d) { d.mipCount = 1; },
                      +[](GeneratorImageDesc& d) { d.format = kGenFormatDXT5; }}) {
    GeneratorImageDesc other = desc;
    change(other);
    // Puts the base shape back first, so that each change is compared with the 8 x 8 RGBA chain
    // and not with the change before it. The calls are cleared afterwards to leave only the second
    // image's operations.
    texture->ReceiveImage(desc);
    device.calls.clear();
    texture->ReceiveImage(other);
    EXPECT_EQ(UploadsAndDeletes(), (std::vector<int32_t>{kRenderDeviceOperationDeleteTexture,
                                                         kRenderDeviceOperationUploadTexture2D}));
  }
}

TEST_F(GeneratedTextureTest, FormatRules) {
  struct Code {
    uint32_t code;
    TextureFormat format;
  };
  for (const Code& c : {Code{0, 4}, Code{1, 10}, Code{7, 33}, Code{11, 34}, Code{17, 12}}) {
    EXPECT_EQ(FormatCodeToTextureFormat(c.code), c.format) << c.code;
  }
  // Checked before the unknown code is tried, so the single error counted below can only come from
  // 99.
  EXPECT_EQ(Reports(kReportError), 0u);
  EXPECT_EQ(FormatCodeToTextureFormat(99), kPixelFormatRGBA32);
  ASSERT_EQ(Reports(kReportError), 1u);
  EXPECT_NE(reports[0].text.find("99"), std::string::npos);

  struct Choice {
    int32_t choice, usage;
    TextureFormat format;
  };
  GeneratedTexture* texture = NewTexture();
  // Usage matters for choice 2, which gives 10 with usage 0 but 12 with usage 3 or 4. Choice 1
  // gives 4 with usage 0 and with usage 3.
  for (const Choice& c : {Choice{0, 0, 12}, Choice{1, 0, 4}, Choice{2, 0, 10}, Choice{3, 0, 4}, Choice{2, 3, 12},
                          Choice{2, 4, 12}, Choice{1, 3, 4}}) {
    texture->outputDesc.formatChoice = c.choice;
    texture->outputDesc.usage = c.usage;
    texture->RefreshFormat();
    EXPECT_EQ(texture->outputDesc.textureFormat, c.format) << c.choice << " " << c.usage;
  }

  // A stored choice outside 0..3 reads as 0; the writer keeps the value and then applies the rule.
  texture->outputDesc.formatChoice = 7;
  const std::vector<uint8_t> bytes = WriteStoredBytes(*texture);
  // Writing changes the object itself: the 7 has gone into the bytes, and the field is 0 from then
  // on.
  EXPECT_EQ(texture->outputDesc.formatChoice, 0);
  GeneratedTexture* read = NewTexture("read");
  ASSERT_TRUE(ReadStoredBytes<BinaryReader>(*read, bytes));
  EXPECT_EQ(read->outputDesc.formatChoice, 0);
  // The reader turned the stored 7 into 0, so writing again cannot give the same bytes.
  EXPECT_NE(WriteStoredBytes(*read), bytes);
}

TEST_F(GeneratedTextureTest, MaterialsThatGenerateEveryOutputKeepTheWholeChain) {
  GeneratedTexture* texture = NewTexture();
  GeneratedMaterial* material = NewMaterial(NewPackage(FlatPackage()), {texture});
  material->state.flags |= kGenFlagGenerateAllOutputs;
  texture->ownerMaterial = material->GetObjectId();
  // A choice other than 0 is needed for CopyStoredPixels to succeed below; the end of the test
  // shows it refusing with 0.
  texture->outputDesc.formatChoice = 1;
  // Three levels of a 4 x 4 image take 64 + 16 + 4 = 84 bytes.
  const std::vector<uint8_t> pixels = Pixels(CalculateMipChainSize(4, 4, kPixelFormatRGBA32, 3));
  GeneratorImageDesc desc{};
  desc.pixels = const_cast<uint8_t*>(pixels.data());
  desc.width = desc.height = 4;
  desc.format = kGenFormatRGBA8;
  desc.mipCount = 3;
  texture->ReceiveImage(desc);
  ASSERT_EQ(texture->storedImageData.size, pixels.size());
  EXPECT_EQ(texture->storedImage.mipCount, 3);
  EXPECT_EQ(std::memcmp(texture->storedImageData.data, pixels.data(), pixels.size()), 0);
  // The kept image reads back as RGBA and survives a round trip that uploads it again.
  std::vector<uint8_t> level0(4 * 4 * 4);
  // With these zeros the call fills the whole first level, so the buffer must hold 4 * 4 * 4 = 64
  // bytes.
  EXPECT_TRUE(texture->CopyStoredPixels(0, 0, 0, 0, level0.data()));
  EXPECT_EQ(std::memcmp(level0.data(), pixels.data(), level0.size()), 0);
  GeneratedTexture* read = NewTexture("read");
  ASSERT_TRUE(ReadStoredBytes<BinaryReader>(*read, WriteStoredBytes(*texture)));
  device.calls.clear();
  read->CompleteSetup(2);
  ASSERT_EQ(Uploads().size(), 1u);
  EXPECT_EQ(Uploads()[0].numbers[kMips], 3);
  EXPECT_EQ(Uploads()[0].dataBytes, pixels);

  // Block-compressed images are not kept; without the material flag nothing is kept.
  GeneratedTexture* other = NewTexture("other");
  other->ownerMaterial = material->GetObjectId();
  // One DXT5 block covers 4 x 4 pixels in 16 bytes, which is the whole image at the size still set
  // in desc.
  std::vector<uint8_t> blocks(16);
  desc.pixels = blocks.data();
  desc.format = kGenFormatDXT5;
  desc.mipCount = 1;
  other->ReceiveImage(desc);
  EXPECT_EQ(other->storedImageData.size, 0u);
  // Pixels that cannot be read are a warning, not an error: without the material flag, and in
  // format mode 0.
  const size_t errors = Reports(kReportError);
  // Earlier steps may have reported something, so the counts are compared with these starting
  // values.
  const size_t warnings = Reports(kReportWarning);
  material->state.flags &= ~kGenFlagGenerateAllOutputs;
  EXPECT_FALSE(texture->CopyStoredPixels(0, 0, 0, 0, level0.data()));
  // Restored so that the format choice is the only reason left for the second refusal.
  material->state.flags |= kGenFlagGenerateAllOutputs;
  texture->outputDesc.formatChoice = 0;
  EXPECT_FALSE(texture->CopyStoredPixels(0, 0, 0, 0, level0.data()));
  EXPECT_EQ(Reports(kReportWarning), warnings + 2);
  EXPECT_EQ(Reports(kReportError), errors);
}

TEST_F(GeneratedTextureTest, StoredFormRoundTripsInEveryKindAndDropsAnImageThatIsNotItsShape) {
  GeneratedTexture* texture = NewTexture("stored");
  texture->ownerMaterial = 0;
  // The upper and lower halves differ, here and in alphaUid, so a form that swapped or lost one of
  // them would be noticed.
  texture->outputDesc.uid = 0x0000000700000003ull;
  texture->outputDesc.outputId = 11;
  texture->outputDesc.alphaSourceId = 12;
  texture->outputDesc.alphaUid = 0x0000000900000005ull;
  texture->outputDesc.alphaFromRed = 0;
  texture->outputDesc.invertAlpha = 1;
  texture->outputDesc.libraryParam = 77;
  texture->outputDesc.formatChoice = 2;
  texture->settings.wrapMode = 1;
  texture->usageMode = 3;
  texture->colorSpace = 1;
  // Two levels take 16 + 4 = 20 bytes, exactly what the shape calls for.
  Store(*texture, 2, 2, 2, Pixels(CalculateMipChainSize(2, 2, kPixelFormatRGBA32, 2)));
  const std::vector<uint8_t> bytes = WriteStoredBytes(*texture);

  GeneratedTexture* binary = NewTexture("x");
  ASSERT_TRUE(ReadStoredBytes<BinaryReader>(*binary, bytes));
  EXPECT_EQ(binary->outputDesc.uid, texture->outputDesc.uid);
  EXPECT_EQ(binary->outputDesc.alphaUid, texture->outputDesc.alphaUid);
  // Equal bytes also cover the fields not compared one by one, and the name, which reading changed
  // from "x" to "stored".
  EXPECT_EQ(WriteStoredBytes(*binary), bytes);

  GeneratedTexture* named = NewTexture("y");
  ExpectNamedReadWritesBytes(*texture, *named, "GeneratedTexture", bytes);

  // One byte short of the chain: the image goes, with an error.
  texture->storedImageData.size -= 1;
  // The writer stores the 19 bytes as they are beside a shape that needs 20; the mismatch is dealt
  // with on reading.
  const std::vector<uint8_t> damaged = WriteStoredBytes(*texture);
  GeneratedTexture* dropped = NewTexture("z");
  // Cleared after the damaged write, so the one error counted below comes from the read.
  reports.clear();
  ReadStoredBytes<BinaryReader>(*dropped, damaged);
  EXPECT_EQ(dropped->storedImageData.size, 0u);
  // The format is set to the limit value along with the emptied data, so the description no longer
  // claims an image.
  EXPECT_EQ(dropped->storedImage.format, kTextureFormatLimit);
  EXPECT_EQ(Reports(kReportError), 1u);
}

}  // namespace
