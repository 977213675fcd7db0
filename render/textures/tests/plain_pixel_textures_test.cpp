// Volume, 2D array and cube array textures: initialisation limits, pixel access by level, uploads
// and the stored forms, with stored pixel blocks that disagree with their dimensions.
#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/device/render_device_operations.h"
#include "objects/core/object_table.h"
#include "render/textures/cube_array_texture.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/tests/texture_test_support.h"
#include "render/textures/texture2d_array.h"
#include "render/textures/texture3d.h"
#include "serialization/tests/stored_object.h"
#include "serialization/transfers/object_pointer_transfers.h"

namespace {

class PlainPixelTextureTest : public TextureTest {
 protected:
  // The capabilities are shared by the whole process, so what is raised here has to be put back in
  // TearDown. The limit of 2048 slices is also what the array test runs into with 2049.
  void SetUp() override {
    TextureTest::SetUp();
    GraphicsCapabilities* caps = GetGraphicsCapabilities();
    caps->supports3DTextures = 1;
    caps->supportsTextureArrays = 1;
    caps->supportsCubeMapArrays = 1;
    caps->maxTextureArraySlices = 2048;
  }
  void TearDown() override {
    // The values are written out, not restored from a saved copy, so a capability newly raised in
    // SetUp needs its own line here.
    GraphicsCapabilities* caps = GetGraphicsCapabilities();
    caps->supports3DTextures = 0;
    caps->supportsTextureArrays = 0;
    caps->supportsCubeMapArrays = 0;
    caps->maxTextureArraySlices = 1;
    TextureTest::TearDown();
  }
  template <class T>
  T* New() {
    return static_cast<T*>(CreateObjectOfType(&T::typeInfo, 0, kMemoryTagDefault, 0));
  }
  // Looks at the latest report alone, so it has to be called straight after the refused call.
  // Without reports the answer is false.
  bool LastErrorHas(const char* text) const {
    return !reports.empty() && reports.back().text.find(text) != std::string::npos;
  }
};

bool AllBytes(const TexturePixelBlock& block, uint8_t value) {
  for (uint32_t i = 0; i < block.size; ++i) {
    if (block.data[i] != value) return false;
  }
  // An empty block skips the loop, so the pointer decides: a block that was released does not
  // count as filled. The loop itself relies on size being 0 when data is null.
  return block.data != nullptr;
}

TEST_F(PlainPixelTextureTest, VolumeInitLimitsAndLevels) {
  Texture3D* texture = New<Texture3D>();
  ASSERT_TRUE(texture->Init(32, 32, 32, kPixelFormatRGBA32, true));
  EXPECT_EQ(texture->GetMipCount(), 6);
  // Six levels from 32 down to 1 hold 32768 + 4096 + 512 + 64 + 8 + 1 = 37449 texels, at 4 bytes
  // each 149796 bytes.
  EXPECT_EQ(texture->pixelData.size, 149796u);
  EXPECT_TRUE(AllBytes(texture->pixelData, 0xCD));
  uint8_t* kept = texture->pixelData.data;

  const size_t errors = ErrorCount();
  // 2048 x 2048 x 2048 texels of 4 bytes come to 2^35 bytes, more than a 32-bit size can express.
  // The next three calls are small in bytes and are refused for other reasons: a side of 4096, a
  // block-compressed format and a side that is not a power of two.
  EXPECT_FALSE(texture->Init(2048, 2048, 2048, kPixelFormatRGBA32, false));
  EXPECT_TRUE(LastErrorHas("more than a texture can hold"));
  EXPECT_FALSE(texture->Init(4096, 1, 1, kPixelFormatRGBA32, false));
  EXPECT_FALSE(texture->Init(4, 4, 4, kPixelFormatDXT1, false));
  EXPECT_FALSE(texture->Init(3, 4, 4, kPixelFormatRGBA32, false));
  EXPECT_EQ(ErrorCount(), errors + 4);
  // Refusals keep the pixels.
  EXPECT_EQ(texture->pixelData.data, kept);

  ASSERT_TRUE(texture->Init(4, 4, 4, kPixelFormatRGBA32, true));
  std::vector<ColorRGBA32> colors(8, ColorRGBA32{10, 20, 30, 40});
  // Level 1 of a 4 x 4 x 4 volume is 2 x 2 x 2, or 8 texels. Seven colours are refused with one
  // error, the fifth after the four refused Init calls, and eight are taken without another.
  texture->SetPixelsRGBA32(7, colors.data(), 1);
  EXPECT_EQ(ErrorCount(), errors + 5);
  texture->SetPixelsRGBA32(8, colors.data(), 1);
  EXPECT_EQ(ErrorCount(), errors + 5);
  std::vector<ColorRGBA32> level(8);
  ASSERT_TRUE(texture->GetPixelsRGBA32(level.data(), 1));
  EXPECT_EQ(level[7].b, 30);
  // Level 1 starts after the 64 texels of level 0; level 0 is untouched.
  EXPECT_EQ(texture->pixelData.data[64 * 4 - 1], 0xCD);
  EXPECT_EQ(texture->pixelData.data[64 * 4], 10);
  // A volume of side 4 has the levels 0, 1 and 2, so level 3 is one past the last.
  EXPECT_FALSE(texture->GetPixelsRGBA32(level.data(), 3));
}

TEST_F(PlainPixelTextureTest, VolumeUploadDropsPixelsOfUnreadableTextures) {
  Texture3D* texture = New<Texture3D>();
  ASSERT_TRUE(texture->Init(8, 8, 8, kPixelFormatRGBA32, false));
  GetGraphicsCapabilities()->supports3DTextures = 0;
  // Without device support nothing is sent and the pixels stay. The second Apply below uploads,
  // and as the texture is no longer readable by then, it releases the pixels afterwards.
  texture->Apply(false);
  EXPECT_EQ(device->Count(kRenderDeviceOperationUploadTexture3D), 0u);
  EXPECT_NE(texture->pixelData.data, nullptr);
  GetGraphicsCapabilities()->supports3DTextures = 1;
  texture->readable = false;
  texture->Apply(false);
  const std::vector<RecordedCall> uploads = device->Only(kRenderDeviceOperationUploadTexture3D);
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].numbers[1], 8.0 * 8 * 8 * 4);
  EXPECT_EQ(texture->pixelData.data, nullptr);
  EXPECT_TRUE(texture->uploaded);
  // Without pixels and without a file there is nothing to reload from.
  EXPECT_FALSE(texture->HasReloadableData());
}

TEST_F(PlainPixelTextureTest, ArrayInitLimitsAndSlices) {
  Texture2DArray* texture = New<Texture2DArray>();
  ASSERT_TRUE(texture->Init(256, 128, 4, kPixelFormatRGBA32, true));
  EXPECT_EQ(texture->GetMipCount(), 9);
  // One slice holds its whole mip chain: 32768 + 8192 + 2048 + 512 + 128 + 32 + 8 + 2 + 1 = 43691
  // texels, or 174764 bytes. The shorter side stays at 1 while the longer goes on halving, which
  // gives nine levels. Four slices make 699056 bytes.
  EXPECT_EQ(texture->bytesPerSlice, 174764);
  EXPECT_EQ(texture->pixelData.size, 699056u);
  EXPECT_TRUE(AllBytes(texture->pixelData, 0xFF));

  const size_t errors = ErrorCount();
  // Three separate limits: a width that is not a power of two, no slices at all, and one slice
  // more than the device's 2048. The last message has to name that limit.
  EXPECT_FALSE(texture->Init(100, 128, 4, kPixelFormatRGBA32, true));
  EXPECT_FALSE(texture->Init(256, 128, 0, kPixelFormatRGBA32, true));
  EXPECT_FALSE(texture->Init(256, 128, 2049, kPixelFormatRGBA32, true));
  EXPECT_TRUE(LastErrorHas("2048"));
  EXPECT_EQ(ErrorCount(), errors + 3);
  EXPECT_EQ(texture->pixelData.size, 699056u);

  // Slice 2, level 1 (128 x 64): a count one short is refused, the full count reads it.
  std::vector<ColorRGBA32> colors(128 * 64, ColorRGBA32{1, 2, 3, 4});
  ASSERT_TRUE(texture->SetPixelsRGBA32(128 * 64, colors.data(), 2, 1));
  std::vector<ColorRGBAf> read(128 * 64);
  EXPECT_FALSE(texture->GetPixels(128 * 64 - 1, read.data(), 2, 1));
  EXPECT_EQ(ErrorCount(), errors + 4);
  ASSERT_TRUE(texture->GetPixels(128 * 64, read.data(), 2, 1));
  EXPECT_FLOAT_EQ(read.back().a, 4.0f / 255.0f);
  EXPECT_FALSE(texture->GetPixels(10, read.data(), 4, 0));
  // Slices follow one another with their full chains, so level 1 of slice 2 begins at 2 * 174764 +
  // 131072 = 480600. The byte before it is the last of level 0 and keeps the fill; the byte at it
  // is the red value 1.
  EXPECT_EQ(texture->pixelData.data[2 * 174764 + 256 * 128 * 4 - 1], 0xFF);
  EXPECT_EQ(texture->pixelData.data[2 * 174764 + 256 * 128 * 4], 1);

  texture->Apply(false);
  const std::vector<RecordedCall> uploads = device->Only(kRenderDeviceOperationUploadTexture2DArray);
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].numbers[1], 174764.0);
  EXPECT_EQ(uploads[0].numbers[4], 4.0);
  EXPECT_NE(texture->pixelData.data, nullptr);
}

TEST_F(PlainPixelTextureTest, CubeArrayInitFacesAndAccessChecks) {
  CubeArrayTexture* texture = New<CubeArrayTexture>();
  ASSERT_TRUE(texture->Init(64, 64, 2, kPixelFormatARGB32, true));
  EXPECT_EQ(texture->GetMipCount(), 7);
  EXPECT_EQ(texture->GetDataDepth(), 12);
  // Seven levels of a 64 x 64 face hold 5461 texels, or 21844 bytes. Two cubes have 12 faces,
  // which makes 262128 bytes.
  EXPECT_EQ(texture->faceBytes, 21844u);
  EXPECT_EQ(texture->pixelData.size, 262128u);
  EXPECT_TRUE(AllBytes(texture->pixelData, 0xFF));

  const size_t errors = ErrorCount();
  std::vector<ColorRGBA32> colors(64 * 64, ColorRGBA32{9, 8, 7, 6});
  // One argument is wrong at a time: faces 6 and -1, cube 2 of two, 3969 colours for 4096 texels,
  // and 4096 colours for level 1, which holds 1024. The last shows that the count must match
  // exactly; too many colours are refused as well.
  for (int32_t face : {6, -1}) EXPECT_FALSE(texture->SetPixelsRGBA32(colors.data(), 64 * 64, face, 0, 0));
  EXPECT_FALSE(texture->SetPixelsRGBA32(colors.data(), 64 * 64, 0, 2, 0));
  EXPECT_FALSE(texture->SetPixelsRGBA32(colors.data(), 63 * 63, 0, 0, 0));
  EXPECT_FALSE(texture->SetPixelsRGBA32(colors.data(), 64 * 64, 0, 0, 1));
  EXPECT_EQ(ErrorCount(), errors + 5);
  EXPECT_TRUE(AllBytes(texture->pixelData, 0xFF));
  // Face 3 of cube 1 at level 1.
  ASSERT_TRUE(texture->SetPixelsRGBA32(colors.data(), 32 * 32, 3, 1, 1));
  // Faces are numbered through the cubes, so face 3 of cube 1 is face 9. Its chain starts at 9 *
  // 21844 = 196596, and level 1 follows the 16384 bytes of level 0, at 212980.
  const uint32_t at = (3 + 6) * 21844 + 64 * 64 * 4;
  EXPECT_EQ(texture->pixelData.data[at - 1], 0xFF);
  EXPECT_EQ(texture->pixelData.data[at + 1], 9);  // ARGB: red is the second byte

  GetGraphicsCapabilities()->supportsCubeMapArrays = 0;
  CubeArrayTexture* other = New<CubeArrayTexture>();
  EXPECT_FALSE(other->Init(64, 64, 2, kPixelFormatARGB32, true));
  EXPECT_TRUE(LastErrorHas("no cube array"));
}

// Each class written and read back by the binary, swapped-order and named readers, and each with a
// stored block that does not match its dimensions.
template <class T>
void Damage(T& texture);
// The field is changed directly, without Init, so the pixel block keeps its old size and the two
// contradict each other when stored. A 4 x 4 x 4 volume with its levels has 292 bytes, while level
// 0 of 4 x 4 x 8 alone would need 512.
template <>
void Damage(Texture3D& texture) {
  texture.depth = 8;
}
template <>
void Damage(Texture2DArray& texture) {
  // InitSmall made two slices of 84 bytes, 168 in total; three would need 252.
  texture.depth = 3;
}
template <>
void Damage(CubeArrayTexture& texture) {
  // One cube has 6 * 84 = 504 bytes; three would need 1512.
  texture.cubeCount = 3;
}

// Maps the class to the device operation that uploads it, so that the typed test can count uploads
// without knowing which class it runs for.
template <class T>
int32_t UploadOperation();
template <>
int32_t UploadOperation<Texture3D>() {
  return kRenderDeviceOperationUploadTexture3D;
}
template <>
int32_t UploadOperation<Texture2DArray>() {
  return kRenderDeviceOperationUploadTexture2DArray;
}
template <>
int32_t UploadOperation<CubeArrayTexture>() {
  return kRenderDeviceOperationUploadTextureCubeArray;
}

// The third size means depth for the volume, slices for the 2D array and cubes for the cube array,
// hence one specialisation per class.
template <class T>
bool InitSmall(T& texture);
template <>
bool InitSmall(Texture3D& texture) {
  return texture.Init(4, 4, 4, kPixelFormatRGBA32, true);
}
template <>
bool InitSmall(Texture2DArray& texture) {
  return texture.Init(4, 4, 2, kPixelFormatRGBA32, true);
}
template <>
bool InitSmall(CubeArrayTexture& texture) {
  return texture.Init(4, 4, 1, kPixelFormatRGBA32, true);
}

template <class T>
class StoredPlainTextureTest : public PlainPixelTextureTest {};
using PlainTextureClasses = ::testing::Types<Texture3D, Texture2DArray, CubeArrayTexture>;
TYPED_TEST_SUITE(StoredPlainTextureTest, PlainTextureClasses);

TYPED_TEST(StoredPlainTextureTest, StoredFormRoundTripsAndRejectsMismatchedPixels) {
  // The base class depends on the type parameter, so its members are reached through this, and the
  // template keyword tells the compiler that the angle bracket opens a template argument.
  TypeParam* texture = this->template New<TypeParam>();
  texture->SetName("stored");
  ASSERT_TRUE(InitSmall(*texture));
  // Because 7 is odd, the byte pattern repeats only after 256 bytes, so pixels shifted by a few
  // bytes do not compare equal.
  for (uint32_t i = 0; i < texture->pixelData.size; ++i) texture->pixelData.data[i] = static_cast<uint8_t>(i * 7);
  texture->settings.wrapMode = kWrapClamp;
  const char* className = texture->GetTypeInfo()->className;
  StoredObject stored;
  stored.Store(*texture, className);
  const std::vector<uint8_t> original(texture->pixelData.data, texture->pixelData.data + texture->pixelData.size);

  TypeParam* binary = this->template New<TypeParam>();
  stored.ReadBinary<BinaryReader>(*binary);
  EXPECT_FALSE(stored.failed);
  ASSERT_EQ(binary->pixelData.size, original.size());
  EXPECT_EQ(std::memcmp(binary->pixelData.data, original.data(), original.size()), 0);
  EXPECT_EQ(binary->GetMipCount(), texture->GetMipCount());
  EXPECT_EQ(binary->settings.wrapMode, kWrapClamp);
  // A file of the other byte order: every 4-byte word reversed except the name's characters, the
  // readable byte's word and the pixels, which the swapping reader takes as they are.
  std::vector<uint8_t> other = stored.Bytes();
  // The pixels are the last thing stored, so their start is found by counting back from the end.
  const size_t pixelStart = other.size() - original.size();
  for (size_t at = 0; at + 4 <= pixelStart; at += 4) {
    // Word 0 is the name's length and is reversed. The six characters of "stored" are padded to
    // bytes 4..11, so a name of another length would need other bounds here. The readable byte's
    // word lies 8 bytes before the pixels, and the word after it is reversed like the others.
    if ((at >= 4 && at < 12) || at == pixelStart - 8) continue;
    std::reverse(other.begin() + static_cast<std::ptrdiff_t>(at), other.begin() + static_cast<std::ptrdiff_t>(at + 4));
  }
  StoredObject swappedStore;
  swappedStore.SetBytes(other);
  TypeParam* swapped = this->template New<TypeParam>();
  swappedStore.ReadBinary<SwappedBinaryReader>(*swapped, kArchiveSwapBytes);
  EXPECT_FALSE(swappedStore.failed);
  ASSERT_EQ(swapped->pixelData.size, original.size());
  EXPECT_EQ(std::memcmp(swapped->pixelData.data, original.data(), original.size()), 0);
  EXPECT_EQ(swapped->GetMipCount(), texture->GetMipCount());
  EXPECT_EQ(swapped->settings.wrapMode, kWrapClamp);
  TypeParam* named = this->template New<TypeParam>();
  stored.ReadNamed(*named, className);
  EXPECT_FALSE(stored.failed);
  ASSERT_EQ(named->pixelData.size, original.size());
  EXPECT_EQ(std::memcmp(named->pixelData.data, original.data(), original.size()), 0);
  EXPECT_STREQ(named->GetName(), "stored");

  // The stored count disagrees with the dimensions: no pixels, an error, nothing uploaded.
  Damage(*texture);
  StoredObject damaged;
  damaged.Store(*texture, className);
  for (int32_t reader = 0; reader < 2; ++reader) {
    TypeParam* read = this->template New<TypeParam>();
    const size_t errors = this->ErrorCount();
    if (reader == 0) {
      damaged.ReadBinary<BinaryReader>(*read);
    } else {
      damaged.ReadNamed(*read, className);
    }
    EXPECT_EQ(read->pixelData.data, nullptr);
    // Exactly one error per read: the mismatch is reported once, whichever reader found it.
    EXPECT_EQ(this->ErrorCount(), errors + 1);
    const size_t uploads = this->device->Count(UploadOperation<TypeParam>());
    // Setup after loading is the step that could upload, so the count is taken just before it and
    // must not have moved after it.
    read->CompleteSetup(kSetupLoadedFromFile);
    EXPECT_EQ(this->device->Count(UploadOperation<TypeParam>()), uploads);
  }
  // Truncated: the reader fails and keeps nothing.
  std::vector<uint8_t> bytes = stored.Bytes();
  // The cut takes the last 8 bytes of the pixels. The dimensions and the count before them are
  // intact and agree, so it is the missing data that makes this read fail, not the mismatch tested
  // above.
  bytes.resize(bytes.size() - 8);
  StoredObject truncated;
  truncated.SetBytes(bytes);
  TypeParam* cut = this->template New<TypeParam>();
  truncated.ReadBinary<BinaryReader>(*cut);
  EXPECT_EQ(cut->pixelData.data, nullptr);
}

}  // namespace
