#include <cstring>
#include <vector>

#include "files/tests/textures/crunch_test_encoder.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/tests/texture_test_support.h"

namespace {

// A crunched DXT1 file of 8 x 8 with its blocks, for faces faces of two levels.
struct CrunchedFixture {
  std::vector<uint8_t> file;
  std::vector<uint8_t> blocks;  // level after level, face after face within a level
};

CrunchedFixture MakeCrunched(uint32_t faces) {
  CrunchSource source;
  source.width = source.height = 8;
  source.faces = faces;
  source.format = 0;
  CrunchedFixture fixture;
  for (uint32_t level = 0; level < 2; ++level) {
    const uint32_t blocks = level == 0 ? 2 : 1;
    std::vector<std::vector<uint8_t>> perFace;
    for (uint32_t face = 0; face < faces; ++face) {
      perFace.push_back(MakeTestBlocks(blocks, blocks, 8, level * 7 + face));
    }
    source.levels.push_back(perFace);
  }
  // The decoder writes each face's chain in turn.
  for (uint32_t face = 0; face < faces; ++face) {
    for (const auto& level : source.levels) fixture.blocks.insert(fixture.blocks.end(), level[face].begin(), level[face].end());
  }
  fixture.file = EncodeCrunchedTexture(source);
  return fixture;
}

}  // namespace

TEST_F(TextureTest, CrunchedDataIsDecodedBeforeTheUploadAndLosesBitZero) {
  CrunchedFixture fixture = MakeCrunched(1);
  TextureUploadRecord record{7, fixture.file.data(), static_cast<int32_t>(fixture.file.size()), 8, 8, 2,
                             kPixelFormatDXT1Crunched, kUploadFlagDataStaysValid, 0, 0, 0, device};
  ASSERT_TRUE(UploadTexture2DData(record));
  std::vector<RecordedCall> uploads = device->Only(kRenderDeviceOperationUploadTexture2D);
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].numbers[5], kPixelFormatDXT1);
  EXPECT_EQ(uploads[0].numbers[7], 0);  // the decoded buffer does not outlive the call
  EXPECT_EQ(uploads[0].dataBytes, fixture.blocks);

  // Damaged data: reported, nothing uploaded; no pixels at all: nothing either, silently.
  std::vector<uint8_t> damaged(fixture.file.begin(), fixture.file.begin() + fixture.file.size() / 2);
  record.pixels = damaged.data();
  record.byteSize = static_cast<int32_t>(damaged.size());
  const size_t errors = ErrorCount();
  EXPECT_FALSE(UploadTexture2DData(record));
  EXPECT_GT(ErrorCount(), errors);
  record.pixels = nullptr;
  EXPECT_FALSE(UploadTexture2DData(record));
  EXPECT_EQ(device->Count(kRenderDeviceOperationUploadTexture2D), 1u);
}

TEST_F(TextureTest, CrunchedCubeIsDecodedIntoSixFaces) {
  CrunchedFixture fixture = MakeCrunched(6);
  CubeTexture* cube = NewCubeTexture();
  ASSERT_TRUE(cube->Init(8, 8, kPixelFormatDXT1Crunched, kTextureCreateMipChain, 0, 2, nullptr));
  // The stored form carries the crunched bytes as one image of all six faces.
  cube->imageData->ReleaseReference();
  cube->imageData = TextureImageData::Create(kMemoryTagTextureImageData, 8, 8, kPixelFormatDXT1Crunched,
                                             static_cast<int32_t>(fixture.file.size()), 6, 2, false, true);
  std::memcpy(cube->imageData->pixels.data, fixture.file.data(), fixture.file.size());
  cube->UploadToDevice();
  std::vector<RecordedCall> uploads = device->Only(kRenderDeviceOperationUploadTextureCube);
  ASSERT_EQ(uploads.size(), 1u);
  // texture, face bytes, total bytes, size, format, mips, flags
  EXPECT_EQ(uploads[0].numbers[2], static_cast<double>(fixture.blocks.size()));
  EXPECT_EQ(uploads[0].numbers[1], static_cast<double>(fixture.blocks.size() / 6));
  EXPECT_EQ(uploads[0].numbers[4], kPixelFormatDXT1);
  EXPECT_EQ(uploads[0].numbers[6], 0);
}
