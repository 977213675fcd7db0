// Texture records, uploads with their conversions (checked against the layer's level bytes),
// binding with the sampler cache, sampler parameters and copies.
#include <cstring>

#include "foundation/tests/report_capture.h"
#include "graphics/d3d9/tests/d3d9_layer_fixture.h"
#include "graphics/device/graphics_capabilities.h"

namespace {

using D3D9Textures = D3D9Test;

// The pointer is the record's own and no reference is added, so it must not be used after the
// texture is deleted. Null can mean either no record or a record registered without a texture.
IDirect3DBaseTexture9* Native(TextureId texture) {
  D3D9TextureRecord* record = FindD3D9TextureRecord(texture);
  return record != nullptr ? record->native : nullptr;
}

// Byte i is i * 7 + seed, cut to eight bits: seed 3 gives 3, 10, 17. Neighbouring bytes differ, so
// a swapped or shifted copy shows up in a comparison. The sequence repeats after 256 bytes, so a
// shift by a multiple of 256 would not.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed);
  return bytes;
}

TEST_F(D3D9Textures, AnRgbaUploadLandsInBlueGreenRedAlphaOrder) {
  CreateDevice();
  const uint8_t pixels[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  device->UploadTexture2D(5, 2, pixels, sizeof(pixels), 2, 2, 4, 1, 0, 0, 0);
  IDirect3DBaseTexture9* native = Native(5);
  ASSERT_NE(native, nullptr);
  D3DSURFACE_DESC desc{};
  static_cast<IDirect3DTexture9*>(native)->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
  const uint8_t* bytes = nullptr;
  uint64_t size = 0;
  uint32_t pitch = 0;
  ASSERT_TRUE(control->GetTextureBytes(native, 0, 0, &bytes, &size, &pitch));
  ASSERT_EQ(pitch, 8u);
  // D3DFMT_A8R8G8B8 is a little-endian 32-bit word, so blue has the lowest address. The first
  // pixel 1, 2, 3, 4 must be stored as 3, 2, 1, 4. Rows are found through the pitch, not through
  // the width.
  for (int pixel = 0; pixel < 4; ++pixel) {
    const uint8_t* in = pixels + pixel * 4;
    const uint8_t* out = bytes + (pixel / 2) * pitch + (pixel % 2) * 4;
    EXPECT_EQ(out[0], in[2]);
    EXPECT_EQ(out[1], in[1]);
    EXPECT_EQ(out[2], in[0]);
    EXPECT_EQ(out[3], in[3]);
  }
  // The upload is the only managed resource here, so a count that returns to 0 shows that deleting
  // released the native texture and did not just drop the record.
  EXPECT_EQ(control->GetLiveResources(D3DPOOL_MANAGED), 1);
  device->DeleteTexture(5);
  EXPECT_EQ(control->GetLiveResources(D3DPOOL_MANAGED), 0);
  EXPECT_EQ(FindD3D9TextureRecord(5), nullptr);
}

TEST_F(D3D9Textures, ByteOrdersOfTheColourFormatsBecomeBlueGreenRedAlpha) {
  CreateDevice();
  struct Case {
    int32_t format;
    int32_t bytes;
    int32_t red, green, blue, alpha;  // byte positions in a source pixel; -1: opaque
  };
  // Each row holds the format, its bytes per pixel and the channel positions. Format 5 has alpha
  // first: its pattern starts 5, 12, 19, 26 and must be stored as 26, 19, 12, 5.
  const Case cases[] = {{3, 3, 0, 1, 2, -1}, {5, 4, 1, 2, 3, 0}, {8, 3, 2, 1, 0, -1}, {4, 4, 0, 1, 2, 3}};
  TextureId id = 20;
  for (const Case& c : cases) {
    // The image is 3 x 2 with tightly packed source rows, so a three-byte format has rows of 9
    // bytes. The destination has four bytes per pixel and a pitch of its own, which is why the two
    // offsets below are computed differently.
    const std::vector<uint8_t> pixels = Pattern(static_cast<size_t>(c.bytes) * 3 * 2, static_cast<uint32_t>(c.format));
    device->UploadTexture2D(id, 2, pixels.data(), static_cast<int32_t>(pixels.size()), 3, 2, c.format, 1, 0, 0, 0);
    const uint8_t* bytes = nullptr;
    uint64_t size = 0;
    uint32_t pitch = 0;
    ASSERT_TRUE(control->GetTextureBytes(Native(id), 0, 0, &bytes, &size, &pitch)) << c.format;
    for (int32_t pixel = 0; pixel < 6; ++pixel) {
      const uint8_t* in = pixels.data() + pixel * c.bytes;
      const uint8_t* out = bytes + (pixel / 3) * pitch + (pixel % 3) * 4;
      EXPECT_EQ(out[0], in[c.blue]) << c.format;
      EXPECT_EQ(out[1], in[c.green]) << c.format;
      EXPECT_EQ(out[2], in[c.red]) << c.format;
      // A source without alpha must come out opaque, so the fourth byte is 255 and not whatever
      // the level held before.
      EXPECT_EQ(out[3], c.alpha < 0 ? 255 : in[c.alpha]) << c.format;
    }
    ++id;
  }
}

TEST_F(D3D9Textures, MipsAndBlockRowsAreCopiedWithBothPitches) {
  CreateDevice();
  // DXT1 12 x 12: 3 x 3 blocks, then 6 x 6 (2 x 2) and 3 x 3 (1 x 1).
  const std::vector<uint8_t> data = Pattern(9 * 8 + 4 * 8 + 8, 3);
  // The data is 72 + 32 + 8 = 112 bytes for the three levels. A 3 x 3 level still takes a whole
  // 8-byte block, because block counts round up.
  device->UploadTexture2D(6, 2, data.data(), static_cast<int32_t>(data.size()), 12, 12, 10, 3, 0, 0, 0);
  IDirect3DBaseTexture9* native = Native(6);
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(native->GetLevelCount(), 3u);
  const uint8_t* bytes = nullptr;
  uint64_t size = 0;
  uint32_t pitch = 0;
  ASSERT_TRUE(control->GetTextureBytes(native, 0, 1, &bytes, &size, &pitch));
  ASSERT_EQ(size, 32u);
  // Level 1 starts after the nine blocks of level 0, at 9 * 8 = 72, and level 2 after four more,
  // at 72 + 32 = 104. A wrong block count in one level would shift all later ones.
  EXPECT_EQ(memcmp(bytes, data.data() + 72, 32), 0);
  ASSERT_TRUE(control->GetTextureBytes(native, 0, 2, &bytes, &size, &pitch));
  EXPECT_EQ(memcmp(bytes, data.data() + 104, 8), 0);
}

TEST_F(D3D9Textures, Ati2KeepsLevelsOfAtLeastFourAndSwapsTheBlockHalves) {
  CreateDevice();
  size_t bytes = 0;
  // Sums the 16-byte blocks of the whole chain down to 1 x 1: 256 + 64 + 16 + 4 + 1 + 1 + 1 = 343
  // blocks, or 5488 bytes. The upload is given all seven levels, even those that the texture will
  // not have.
  for (int32_t side = 64; side >= 1; side /= 2) bytes += static_cast<size_t>((side + 3) / 4) * ((side + 3) / 4) * 16;
  const std::vector<uint8_t> data = Pattern(bytes, 9);
  device->UploadTexture2D(7, 2, data.data(), static_cast<int32_t>(data.size()), 64, 64, 27, 7, 0, 0, 0);
  IDirect3DBaseTexture9* native = Native(7);
  ASSERT_NE(native, nullptr);
  // Sides 64, 32, 16, 8 and 4 remain; the levels of side 2 and 1 are dropped.
  EXPECT_EQ(native->GetLevelCount(), 5u);
  // The layer's log writes the format as a decimal number, so the expected text is built from the
  // constant.
  EXPECT_GE(control->FindEntry(("CreateTexture(64, 64, 5, 0, " + std::to_string(D3DFMT_ATI2)).c_str(), 0), 0);
  const uint8_t* level = nullptr;
  uint64_t size = 0;
  uint32_t pitch = 0;
  ASSERT_TRUE(control->GetTextureBytes(native, 0, 0, &level, &size, &pitch));
  // A block is two 8-byte halves, and the texture holds them in the opposite order from the
  // source: bytes 8 to 15 come first, then bytes 0 to 7.
  EXPECT_EQ(memcmp(level, data.data() + 8, 8), 0);
  EXPECT_EQ(memcmp(level + 8, data.data(), 8), 0);
}

TEST_F(D3D9Textures, SixteenBitLuminanceFallsBackToEightBitsAndToGrey) {
  // Support is withdrawn before CreateDevice, so the device never runs with the 16-bit format
  // available.
  control->SetFormatSupport(D3DFMT_L16, 0, D3DRTYPE_TEXTURE, false);
  CreateDevice();
  const uint16_t values[4] = {0x1234, 0xABCD, 0x00FF, 0xFF00};
  device->UploadTexture2D(8, 2, values, sizeof(values), 2, 2, 9, 1, 0, 0, 0);
  const uint8_t* bytes = nullptr;
  uint64_t size = 0;
  uint32_t pitch = 0;
  ASSERT_TRUE(control->GetTextureBytes(Native(8), 0, 0, &bytes, &size, &pitch));
  D3DSURFACE_DESC desc{};
  static_cast<IDirect3DTexture9*>(Native(8))->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Format, D3DFMT_L8);
  // Only the high byte of each value is kept, without rounding: 0x1234 becomes 0x12, and 0x00FF
  // becomes 0x00 although it is nearly 0x0100. The second row is read at the pitch, which may
  // exceed the two bytes used.
  EXPECT_EQ(bytes[0], 0x12);
  EXPECT_EQ(bytes[1], 0xAB);
  EXPECT_EQ(bytes[pitch], 0x00);
  EXPECT_EQ(bytes[pitch + 1], 0xFF);
}

TEST_F(D3D9Textures, CubeAndVolumeUploadsFillEveryFaceAndSlice) {
  CreateDevice();
  const std::vector<uint8_t> faces = Pattern(6 * (4 * 4 + 2 * 2 + 1) * 4, 1);
  // One face with its three levels is (16 + 4 + 1) * 4 = 84 bytes. The call takes that size as
  // well as the total of 504, and the faces follow one another, each with its full mip chain.
  device->UploadTextureCube(9, faces.data(), static_cast<int32_t>(faces.size() / 6), static_cast<int32_t>(faces.size()),
                            4, 4, 3, 0, 0);
  IDirect3DBaseTexture9* cube = Native(9);
  ASSERT_NE(cube, nullptr);
  ASSERT_EQ(cube->GetType(), D3DRTYPE_CUBETEXTURE);
  const uint8_t* bytes = nullptr;
  uint64_t size = 0;
  uint32_t pitch = 0;
  ASSERT_TRUE(control->GetTextureBytes(cube, 5, 2, &bytes, &size, &pitch));
  // Face 5, level 2 is at 5 * 84 + 20 * 4 = 500, the last pixel of the data. An error in the face
  // stride or in a level size would miss it.
  const uint8_t* source = faces.data() + 5 * (faces.size() / 6) + (16 + 4) * 4;
  EXPECT_EQ(bytes[0], source[2]);
  EXPECT_EQ(bytes[2], source[0]);

  const std::vector<uint8_t> volume = Pattern((4 * 4 * 4 + 2 * 2 * 2) * 4, 5);
  device->UploadTexture3D(10, volume.data(), static_cast<int32_t>(volume.size()), 4, 4, 4, 4, 2, 0);
  IDirect3DBaseTexture9* native = Native(10);
  ASSERT_NE(native, nullptr);
  ASSERT_TRUE(control->GetTextureBytes(native, 0, 0, &bytes, &size, &pitch));
  ASSERT_EQ(size, 4u * 4 * 4 * 4);
  // This is pixel 63 of level 0, so the end of the level is checked; a slice left out or misplaced
  // would show here.
  const uint8_t* last = volume.data() + (3 * 16 + 15) * 4;  // slice 3, last pixel
  EXPECT_EQ(bytes[size - 4], last[2]);
  EXPECT_EQ(bytes[size - 1], last[3]);
  ASSERT_TRUE(control->GetTextureBytes(native, 0, 1, &bytes, &size, &pitch));
  // Level 1 starts after 64 pixels, at byte 256. Green keeps its position in the conversion, so it
  // can be compared without swapping.
  EXPECT_EQ(bytes[1], volume[256 + 1]);
}

TEST_F(D3D9Textures, BadDataIsRefusedNamingTheTextureAndBothSizes) {
  CreateDevice();
  const std::vector<uint8_t> data(60);
  ReportCapture reports;
  // 4 x 4 pixels of four bytes need 64 bytes, and the call passes 60.
  device->UploadTexture2D(11, 2, data.data(), 60, 4, 4, 4, 1, 0, 0, 0);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.Last().find("Texture 11"), std::string::npos) << reports.Last();
  EXPECT_NE(reports.Last().find("60 bytes"), std::string::npos);
  EXPECT_NE(reports.Last().find("64 are needed"), std::string::npos);
  device->UploadTexture2D(11, 2, data.data(), 60, 2, 2, 70, 1, 0, 0, 0);
  EXPECT_NE(reports.Last().find("format 70"), std::string::npos);
  device->UploadTexture2D(11, 2, data.data(), 60, 2, 2, 4, 5, 0, 0, 0);  // more mips than the size has
  EXPECT_EQ(reports.Count(), 3u);
  device->UpdateTextureRegion(11, 0, 0, 0, 4, 4, 4, data.data(), 60, 0);  // no texture: nothing
  // The refusals must come before anything is created: no record is left under the id and the
  // layer saw no CreateTexture call.
  EXPECT_EQ(FindD3D9TextureRecord(11), nullptr);
  EXPECT_EQ(control->CountCalls("CreateTexture"), 0);
}

TEST_F(D3D9Textures, RegionUpdatesConvertIntoTheRectangleAndRefuseWhatDoesNotFit) {
  CreateDevice();
  const std::vector<uint8_t> base(8 * 8 * 4, 0);
  device->UploadTexture2D(12, 2, base.data(), static_cast<int32_t>(base.size()), 8, 8, 4, 1, 0, 0, 0);
  const uint8_t region[8] = {10, 20, 30, 40, 50, 60, 70, 80};
  // Writes a 2 x 1 rectangle at column 3, row 5 of level 0, so the first byte is expected at 5 *
  // pitch + 12.
  device->UpdateTextureRegion(12, 0, 3, 5, 2, 1, 4, region, sizeof(region), 0);
  const uint8_t* bytes = nullptr;
  uint64_t size = 0;
  uint32_t pitch = 0;
  ASSERT_TRUE(control->GetTextureBytes(Native(12), 0, 0, &bytes, &size, &pitch));
  const uint8_t* at = bytes + 5 * pitch + 3 * 4;
  EXPECT_EQ(at[0], 30);
  EXPECT_EQ(at[2], 10);
  EXPECT_EQ(at[7], 80);
  // The first byte right of the rectangle keeps the zero of the base image, so the update wrote no
  // more than two pixels.
  EXPECT_EQ(at[8], 0);
  ReportCapture reports;
  device->UpdateTextureRegion(12, 0, 7, 7, 2, 2, 4, region, sizeof(region), 0);  // short data
  // The 8 bytes are enough for 2 x 1 pixels, but columns 7 and 8 are asked for and the last column
  // is 7.
  device->UpdateTextureRegion(12, 0, 7, 7, 2, 1, 4, region, sizeof(region), 0);  // outside
  EXPECT_EQ(reports.Count(), 2u);
}

TEST_F(D3D9Textures, BindingTheSameIdTwiceSetsOnceAndParametersMakeItResend) {
  CreateDevice();
  const std::vector<uint8_t> pixels(4 * 4 * 4, 9);
  device->UploadTexture2D(13, 2, pixels.data(), static_cast<int32_t>(pixels.size()), 4, 4, 4, 1, 0, 0, 0);
  control->ClearLog();
  const TextureBinding binding{3, 3, 13};
  device->SetTextures(2, 1, &binding);
  // The id is already bound to this unit, so the second call must reach the layer with neither a
  // texture nor sampler states.
  device->SetTextures(2, 1, &binding);
  EXPECT_EQ(control->CountCalls("SetTexture"), 1);
  EXPECT_EQ(control->CountEntries("SetSamplerState(3, "), 9);  // with the lod bias
  // New parameters must invalidate the binding: the id has not changed, so without that the next
  // SetTextures would skip the unit and leave the old sampler states active.
  device->SetTextureParameters(13, 2, 1, 0, 0, 0, 1, 0.0f, 0);
  device->SetTextures(2, 1, &binding);
  EXPECT_EQ(control->CountCalls("SetTexture"), 2);
  EXPECT_EQ(control->CountEntries("SetSamplerState(3, 1, 1)"), 1);  // wrap
  // The vertex stage: sampler 257 + unit, no lod bias.
  control->ClearLog();
  const TextureBinding vertex{1, 1, 13};
  device->SetTextures(1, 1, &vertex);
  EXPECT_EQ(control->CountEntries("SetTexture(258, "), 1);
  // State 8 is D3DSAMP_MIPMAPLODBIAS, which the pixel stage is sent and the vertex stage is not.
  EXPECT_EQ(control->CountEntries("SetSamplerState(258, 8,"), 0);
  // Deleting unbinds it.
  device->DeleteTexture(13);
  // A Direct3D 9 device holds a reference to a bound texture, so deletion has to clear every
  // sampler that uses it, in both stages, or the texture would live on.
  EXPECT_EQ(control->CountEntries("SetTexture(3, null)"), 1);
  EXPECT_EQ(control->CountEntries("SetTexture(258, null)"), 1);
  // An unknown id sets no texture and is not remembered.
  control->ClearLog();
  device->SetTextures(2, 1, &binding);
  device->SetTextures(2, 1, &binding);
  // Both calls send null because the missing id is not cached. If it were, a texture created later
  // under id 13 would be taken as already bound and never set.
  EXPECT_EQ(control->CountEntries("SetTexture(3, null)"), 2);
}

TEST_F(D3D9Textures, TrilinearWithoutMipsSamplesBilinearly) {
  CreateDevice();
  const std::vector<uint8_t> pixels(4 * 4 * 4, 9);
  device->UploadTexture2D(14, 2, pixels.data(), static_cast<int32_t>(pixels.size()), 4, 4, 4, 1, 0, 0, 0);
  device->SetTextureParameters(14, 2, 2, 1, 1, 1, 1, 0.5f, 0);
  D3D9TextureRecord* record = FindD3D9TextureRecord(14);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->minFilter, D3DTEXF_LINEAR);
  EXPECT_EQ(record->magFilter, D3DTEXF_LINEAR);
  // With a single level there is nothing to blend between, so mode 2 gets a point mip filter here;
  // the three-level texture below gets a linear one from the same mode.
  EXPECT_EQ(record->mipFilter, D3DTEXF_POINT);
  EXPECT_EQ(record->address, D3DTADDRESS_CLAMP);
  const std::vector<uint8_t> chain(4 * 4 * 4 + 2 * 2 * 4 + 4, 9);
  device->UploadTexture2D(15, 2, chain.data(), static_cast<int32_t>(chain.size()), 4, 4, 4, 3, 0, 0, 0);
  device->SetTextureParameters(15, 2, 2, 0, 0, 0, 8, 0.0f, 0);
  record = FindD3D9TextureRecord(15);
  EXPECT_EQ(record->mipFilter, D3DTEXF_LINEAR);
  EXPECT_EQ(record->minFilter, D3DTEXF_ANISOTROPIC);  // anisotropy above 1
  EXPECT_EQ(record->magFilter, D3DTEXF_ANISOTROPIC);
  EXPECT_EQ(record->maxAnisotropy, 8u);
  // The same record is updated in place, so the pointer fetched above also shows the new values.
  device->SetTextureParameters(15, 3, 2, 0, 0, 0, 8, 0.0f, 0);  // volumes filter without anisotropy
  EXPECT_EQ(record->maxAnisotropy, 1u);
}

TEST_F(D3D9Textures, CopiesBetweenManagedTexturesAndTheirRefusals) {
  CreateDevice();
  const std::vector<uint8_t> a = Pattern(8 * 8 * 4 + 4 * 4 * 4, 1);
  const std::vector<uint8_t> b(a.size(), 0);
  device->UploadTexture2D(16, 2, a.data(), static_cast<int32_t>(a.size()), 8, 8, 4, 2, 0, 0, 0);
  device->UploadTexture2D(17, 2, b.data(), static_cast<int32_t>(b.size()), 8, 8, 4, 2, 0, 0, 0);
  device->CopyTexture(16, 17);
  const uint8_t *from = nullptr, *to = nullptr;
  uint64_t size = 0;
  uint32_t pitch = 0;
  // Level 1 is compared, so the copy must go beyond the first level. The target was uploaded as
  // zeros, so a match can only come from the copy.
  ASSERT_TRUE(control->GetTextureBytes(Native(16), 0, 1, &from, &size, &pitch));
  ASSERT_TRUE(control->GetTextureBytes(Native(17), 0, 1, &to, &size, &pitch));
  EXPECT_EQ(memcmp(from, to, size), 0);

  // A default-pool render-target texture is no managed texture's peer.
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(GetD3D9Device()->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                           nullptr),
            S_OK);
  // The texture is made directly on the native device; registering it under an id lets the copy
  // calls and DeleteTexture find it.
  ASSERT_NE(RegisterTextureRecord(18, target), nullptr);
  {
    ReportCapture reports;
    device->CopyTexture(16, 18);
    EXPECT_GE(reports.Count(), 1u);
    EXPECT_NE(reports.reports[0].text.find("pool"), std::string::npos) << reports.reports[0].text;
    device->CopyTextureRect(16, 0, 0, 0, 0, 8, 8, 18, 0, 0, 0, 0, 4, 0);
    EXPECT_FALSE(device->lastCopyCompatible);
  }
  // A copy between two managed textures sets the flag to true again, so it describes the latest
  // copy and does not stay false after a refusal.
  device->CopyTextureRect(16, 0, 0, 0, 0, 8, 8, 17, 0, 0, 0, 0, 4, 0);
  EXPECT_TRUE(device->lastCopyCompatible);
  // The test does not release the target itself: the record took over its reference, and deleting
  // the id gives it up.
  device->DeleteTexture(18);
  EXPECT_EQ(control->GetLiveResources(D3DPOOL_DEFAULT), 2);  // the main colour and depth surfaces
}

TEST_F(D3D9Textures, TheTwoHundredFiftySixthRecordStartsASecondBlock) {
  CreateDevice();
  D3D9TextureRecordPool& pool = GetD3D9TextureRecordPool();
  // Starts from an empty pool, so that the block counts below do not depend on records from
  // earlier use.
  pool.Clear();
  // A block holds 255 records. The native pointers may be null because only the records are
  // counted.
  for (TextureId id = 1; id <= 255; ++id) ASSERT_NE(RegisterTextureRecord(id, nullptr), nullptr);
  EXPECT_EQ(pool.GetBlockCount(), 1);
  ASSERT_NE(RegisterTextureRecord(256, nullptr), nullptr);
  EXPECT_EQ(pool.GetBlockCount(), 2);
  UnregisterTextureRecord(3);
  ASSERT_NE(RegisterTextureRecord(300, nullptr), nullptr);  // the freed record, no third block
  EXPECT_EQ(pool.GetBlockCount(), 2);
  // The range includes ids that have no record, such as 3 and 257 to 299, so unregistering an
  // unknown id must do nothing. The ids go before the pool is cleared for whatever runs next.
  for (TextureId id = 1; id <= 300; ++id) UnregisterTextureRecord(id);
  pool.Clear();
}

TEST_F(D3D9Textures, TheLayerChecksPoolsUsagesLevelsAndLocks) {
  CreateDevice();
  IDirect3DDevice9* native = GetD3D9Device();
  IDirect3DTexture9* texture = nullptr;
  // Direct3D 9 allows render-target and dynamic textures only outside the managed pool, so this
  // call and the next must fail.
  EXPECT_EQ(native->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(native->CreateTexture(8, 8, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
            D3DERR_INVALIDCALL);
  // An 8 x 8 texture has four levels, 8, 4, 2 and 1, so five are refused.
  EXPECT_EQ(native->CreateTexture(8, 8, 5, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(native->CreateTexture(16384, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
            D3DERR_INVALIDCALL);
  // A level count of 0 asks for the full chain.
  ASSERT_EQ(native->CreateTexture(8, 8, 0, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
            S_OK);
  EXPECT_EQ(texture->GetLevelCount(), 4u);
  D3DLOCKED_RECT locked{};
  EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);  // default pool
  IDirect3DSurface9* surface = nullptr;
  // GetSurfaceLevel adds a reference for the caller, which needs its own Release. After the
  // texture's Release below, this is the one that keeps the memory, so three default-pool
  // resources remain.
  ASSERT_EQ(texture->GetSurfaceLevel(1, &surface), S_OK);
  texture->Release();
  // The surface keeps its texture alive.
  EXPECT_EQ(control->GetLiveResources(D3DPOOL_DEFAULT), 3);
  D3DSURFACE_DESC desc{};
  surface->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 4u);
  surface->Release();
  EXPECT_EQ(control->GetLiveResources(D3DPOOL_DEFAULT), 2);
  ASSERT_EQ(native->CreateTexture(8, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), S_OK);
  EXPECT_EQ(locked.Pitch, 16);  // two blocks of eight bytes
  // Locks on a level do not nest; the refused call leaves the first lock in force, and one
  // UnlockRect ends it.
  EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
  EXPECT_EQ(texture->UnlockRect(0), S_OK);
  texture->Release();
}

}  // namespace
