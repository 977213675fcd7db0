/*
 * Runs SparseTexture against a fake device that hands out fixed 128 x 64 tiles and records the
 * tile updates it receives. Comparing that record with the error count tells an accepted call from
 * a rejected one. The fixture turns the tiled-resources capability on and makes the fake the main
 * device before a test, then undoes both. Tile calls need a successful Create first, and a device
 * unload ends that until the next one.
 */
#include "render/textures/sparse_texture.h"

#include <vector>

#include "graphics/device/render_device_registry.h"
#include "objects/core/object_table.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/tests/texture_test_support.h"

namespace {

// A device with sparse textures of 128 x 64 pixel tiles that keeps every tile update.
class TiledDevice final : public NullRenderDevice {
 public:
  struct Update {
    int32_t x, y, mip;
    bool loaded;
    int32_t size, rowBytes;
    std::vector<uint8_t> bytes;
  };
  TileSize CreateSparseTexture(TextureId, int32_t, int32_t, int32_t, int32_t mipCount, int32_t) override {
    lastMipCount = mipCount;
    return {128, 64};
  }
  void UpdateSparseTextureTile(TextureId, int32_t x, int32_t y, int32_t mip, const void* pixels, int32_t dataSize,
                               int32_t rowPitch) override {
    const uint8_t* bytes = static_cast<const uint8_t*>(pixels);
    // The bytes are copied because the caller only lends its pixels for the call. A null pointer
    // is an unload, kept with loaded false and no bytes.
    updates.push_back({x, y, mip, pixels != nullptr, dataSize, rowPitch,
                       pixels != nullptr ? std::vector<uint8_t>(bytes, bytes + dataSize) : std::vector<uint8_t>()});
  }
  std::vector<Update> updates;
  int32_t lastMipCount = 0;
};

class SparseTextureTest : public TextureTest {
 protected:
  void SetUp() override {
    TextureTest::SetUp();
    GetGraphicsCapabilities()->tiledResourcesTier = 1;
    SetMainRenderDevice(&tiled);
  }
  void TearDown() override {
    // The fake is a member of the fixture, so the main device must stop pointing at it before the
    // fixture is destroyed.
    SetMainRenderDevice(device);
    GetGraphicsCapabilities()->tiledResourcesTier = 0;
    TextureTest::TearDown();
  }
  SparseTexture* New() {
    return static_cast<SparseTexture*>(CreateObjectOfType(&SparseTexture::typeInfo, 0, kMemoryTagDefault, 0));
  }
  TiledDevice tiled;
};

TEST_F(SparseTextureTest, CreateLimitsAndMipCounts) {
  SparseTexture* texture = New();
  EXPECT_TRUE(texture->Create(16384, 16384, kPixelFormatRGBA32, 1, true));
  EXPECT_TRUE(texture->created);
  EXPECT_EQ(texture->tileWidth, 128);
  EXPECT_EQ(texture->tileHeight, 64);
  EXPECT_EQ(texture->colorSpace, 0);
  const size_t errors = ErrorCount();
  // One past the accepted 16384, a zero height and an unknown format: each is refused, and
  // together they add three errors.
  EXPECT_FALSE(texture->Create(16385, 16, kPixelFormatRGBA32, 1, true));
  EXPECT_FALSE(texture->Create(16, 0, kPixelFormatRGBA32, 1, true));
  EXPECT_FALSE(texture->Create(16, 16, 999, 1, true));
  EXPECT_EQ(ErrorCount(), errors + 3);

  struct Case {
    int32_t requested, stored;
  };
  // A full chain for 1024 x 512 has 11 levels, from 1024 halved ten times down to 1. Negative and
  // oversized requests both become 11, and 0 becomes 1.
  for (const Case& c : {Case{0, 1}, Case{-1, 11}, Case{100, 11}, Case{3, 3}}) {
    ASSERT_TRUE(texture->Create(1024, 512, kPixelFormatRGBA32, c.requested, false));
    EXPECT_EQ(texture->GetMipCount(), c.stored) << c.requested;
    EXPECT_EQ(tiled.lastMipCount, c.stored);
  }
  EXPECT_EQ(texture->colorSpace, 1);

  GetGraphicsCapabilities()->tiledResourcesTier = 0;
  EXPECT_FALSE(New()->Create(64, 64, kPixelFormatRGBA32, 1, true));
  EXPECT_EQ(ErrorCount(), errors + 4);
}

TEST_F(SparseTextureTest, TilesShrinkToSmallLevelsAndAreChecked) {
  SparseTexture* texture = New();
  ASSERT_TRUE(texture->Create(1024, 512, kPixelFormatARGB32, -1, true));
  int32_t w = 0, h = 0;
  texture->GetMipTileSize(0, &w, &h);
  EXPECT_EQ(w, 128);
  EXPECT_EQ(h, 64);
  texture->GetMipTileSize(4, &w, &h);  // 64 x 32
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 32);
  // Level 10 shifts 512 down to 0, so the height is raised to 1.
  texture->GetMipTileSize(10, &w, &h);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 1);

  // The last level takes one 32-bit colour, converted to the texture's format.
  const ColorRGBA32 color{1, 2, 3, 4};
  texture->UpdateTile32(0, 0, 10, &color, 1);
  ASSERT_EQ(tiled.updates.size(), 1u);
  EXPECT_EQ(tiled.updates[0].bytes, (std::vector<uint8_t>{4, 1, 2, 3}));
  EXPECT_EQ(tiled.updates[0].rowBytes, 4);
  // 1024 x 512 in 128 x 64 tiles gives 8 columns and 8 rows, so (7, 7) is the last valid tile.
  texture->UpdateTile32(7, 7, 0, nullptr, 0);
  ASSERT_EQ(tiled.updates.size(), 2u);
  EXPECT_FALSE(tiled.updates[1].loaded);

  const size_t errors = ErrorCount();
  // One byte short of a full tile: 32767 instead of 32768.
  std::vector<uint8_t> tile(128 * 64 * 4 - 1);
  texture->UpdateTileRaw(0, 0, 0, tile.data(), static_cast<int32_t>(tile.size()));
  // Column 8, row 8 and level 11 each lie one past the end, and are refused even for an unload.
  texture->UpdateTileRaw(8, 0, 0, nullptr, 0);
  texture->UpdateTileRaw(0, 8, 0, nullptr, 0);
  texture->UpdateTileRaw(0, 0, 11, nullptr, 0);
  texture->UpdateTile32(0, 0, 10, &color, 0);
  EXPECT_EQ(ErrorCount(), errors + 5);
  EXPECT_EQ(tiled.updates.size(), 2u);

  // After a device unload every tile operation reports until Create runs again.
  texture->UnloadFromDevice(true);
  texture->UnloadTile(0, 0, 0);
  EXPECT_EQ(ErrorCount(), errors + 6);
  EXPECT_EQ(tiled.updates.size(), 2u);
}

}  // namespace
