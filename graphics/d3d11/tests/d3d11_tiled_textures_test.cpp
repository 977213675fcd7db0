// Sparse textures: tiles mapped into a pool that doubles when full, unmapped back to the default
// tile (reading as zeros), packed mips written whole, read back from the layer.
#include <cstring>

#include "foundation/tests/report_capture.h"
#include "graphics/d3d11/tests/d3d11_layer_fixture.h"

namespace {

constexpr TextureId kSparse = 5001;
constexpr int32_t kRgba = 4;  // engine RGBA32

// A test calls CreateDevice itself, after SetUp, so the tier set here is already in place when the
// device is made. Each test then creates kSparse under the one id that TearDown deletes.
class D3D11TiledTextures : public D3D11Test {
 protected:
  void SetUp() override {
    D3D11Test::SetUp();
    control->SetTiledResourcesTier(1);
  }
  void TearDown() override {
    // The sparse texture goes while the device still exists, before the base class tears down. The
    // null check covers a test that stopped before it had a device.
    if (device != nullptr) device->DeleteTexture(kSparse);
    D3D11Test::TearDown();
  }
  std::vector<uint8_t> Tile(uint8_t value) { return std::vector<uint8_t>(D3D11_TILE_BYTES, value); }
  // The row pitch of 512 is 128 texels of 4 bytes, and 128 such rows make up the 65,536 bytes of a
  // whole tile.
  void Put(int32_t x, int32_t y, const std::vector<uint8_t>& pixels) {
    device->UpdateSparseTextureTile(kSparse, x, y, 0, pixels.data(), static_cast<int32_t>(pixels.size()), 512);
  }
  // Byte 0 of texel (x, y) of a mip of the sparse texture.
  uint8_t Texel(uint32_t mip, uint32_t x, uint32_t y) {
    const uint8_t* bytes = nullptr;
    uint64_t size = 0;
    uint32_t pitch = 0;
    EXPECT_TRUE(control->GetSubresourceBytes(FindD3D11TextureRecord(kSparse)->texture, mip, &bytes, &size, &pitch));
    return bytes[size_t{y} * pitch + x * 4];
  }
};

TEST_F(D3D11TiledTextures, TheSixteenthNewTileDoublesThePoolBeforeItIsMapped) {
  CreateDevice();
  const TileSize size = device->CreateSparseTexture(kSparse, 1024, 1024, kRgba, 1, 0);
  EXPECT_EQ(size, (TileSize{128, 128}));
  const D3D11TiledTextureRecord* record = device->tiledTextures.Find(kSparse);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->capacity, 16);
  const std::vector<uint8_t> pixels = Tile(9);
  // Fills (0,0) to (7,0), then (0,1) to (6,1). Index 0 of the pool stays the default tile, so
  // these fifteen take 1 to 15 and a pool of 16 is exactly full without growing.
  for (int32_t i = 0; i < 15; ++i) Put(i % 8, i / 8, pixels);
  EXPECT_EQ(control->CountCalls("ResizeTilePool"), 0);
  EXPECT_EQ(record->used, 15);
  control->ClearLog();
  Put(7, 1, pixels);  // tile index 16
  const int32_t resize = control->FindCall("ResizeTilePool", 0);
  ASSERT_GE(resize, 0);
  // 32 tiles of 65,536 bytes are 2,097,152 bytes, twice the first capacity.
  EXPECT_NE(Entry(resize).find(",2097152)"), std::string::npos) << Entry(resize);
  const int32_t mapping = control->FindCall("UpdateTileMappings", 0);
  // The mapping names tile 16, which exists in the pool only once the resize has been done.
  EXPECT_GT(mapping, resize);
  EXPECT_NE(Entry(mapping).find(",0x4,16,0x1)"), std::string::npos) << Entry(mapping);
  EXPECT_EQ(record->capacity, 32);
  EXPECT_EQ(control->FindCall("Refused", 0), -1);
  // Texel (901, 131) is texel (5, 3) inside tile (7, 1), so the data reached the new tile.
  EXPECT_EQ(Texel(0, 7 * 128 + 5, 128 + 3), 9);
}

TEST_F(D3D11TiledTextures, AnUnmappedTileReadsAsZerosAndItsIndexIsReused) {
  CreateDevice();
  device->CreateSparseTexture(kSparse, 512, 512, kRgba, 1, 0);
  Put(1, 2, Tile(0x33));
  Put(3, 3, Tile(0x44));
  // Texel (130, 260) is 2 right and 4 down inside tile (1, 2), whose corner is (128, 256).
  EXPECT_EQ(Texel(0, 130, 260), 0x33);
  device->UpdateSparseTextureTile(kSparse, 1, 2, 0, nullptr, 0, 0);
  EXPECT_EQ(Texel(0, 130, 260), 0);
  EXPECT_EQ(Texel(0, 3 * 128, 3 * 128), 0x44);
  const D3D11TiledTextureRecord* record = device->tiledTextures.Find(kSparse);
  control->ClearLog();
  Put(0, 0, Tile(0x55));  // takes the freed index 1
  EXPECT_NE(Entry(control->FindCall("UpdateTileMappings", 0)).find(",0x4,1,0x1)"), std::string::npos);
  // Two tiles stay mapped, (3,3) and (0,0): the unmapping gave one back and the last write took it
  // again.
  EXPECT_EQ(record->used, 2);
  // Null pixels for a tile never mapped do nothing.
  control->ClearLog();
  device->UpdateSparseTextureTile(kSparse, 2, 2, 0, nullptr, 0, 0);
  EXPECT_EQ(control->GetLogSize(), 0);
}

TEST_F(D3D11TiledTextures, PackedMipsAreWrittenWholeAndShortDataIsRefused) {
  CreateDevice();
  device->CreateSparseTexture(kSparse, 256, 256, kRgba, 4, 0);  // mips 2 and 3 are smaller than a tile
  EXPECT_EQ(device->tiledTextures.Find(kSparse)->firstPackedMip, 2);
  std::vector<uint8_t> mip(64 * 64 * 4, 0x66);
  control->ClearLog();
  device->UpdateSparseTextureTile(kSparse, 0, 0, 2, mip.data(), static_cast<int32_t>(mip.size()), 256);
  EXPECT_EQ(control->CountCalls("UpdateSubresource"), 1);
  EXPECT_EQ(Texel(2, 63, 63), 0x66);
  ReportCapture reports;
  // Three refusals, one report each: 100 bytes for a mip of 16,384, 1,000 bytes for a tile of
  // 65,536, and an id that has no sparse texture. The call counts below show that none reached the
  // layer.
  device->UpdateSparseTextureTile(kSparse, 0, 0, 2, mip.data(), 100, 256);
  const std::vector<uint8_t> shortTile(1000, 1);
  device->UpdateSparseTextureTile(kSparse, 0, 0, 0, shortTile.data(), 1000, 512);
  device->UpdateSparseTextureTile(kSparse + 1, 0, 0, 0, shortTile.data(), 1000, 512);
  EXPECT_EQ(reports.reports.size(), 3u);
  EXPECT_EQ(control->CountCalls("UpdateSubresource"), 1);
  EXPECT_EQ(control->CountCalls("UpdateTiles"), 0);
  EXPECT_EQ(device->tiledTextures.Find(kSparse)->used, 0);  // nothing was mapped
}

}  // namespace
