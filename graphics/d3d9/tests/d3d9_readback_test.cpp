// Reading the Direct3D 9 render target back on the in-memory layer: the rectangle locked in the
// system-memory copy, rows turned over into the engine's bottom-up order, the channel conversions,
// rectangles outside the target, and the sample count an adapter takes.
#include <cstring>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "graphics/d3d9/d3d9_readback.h"
#include "graphics/d3d9/tests/d3d9_layer_fixture.h"

namespace {

// Adds direct access to the pixels of the bound target, so a test can fill them without a draw and
// without a lock showing up in the log.
class D3D9Readback : public D3D9Test {
 protected:
  // The bytes of the bound colour target, to be filled by the test.
  uint8_t* TargetBytes(uint32_t* pitch, D3DSURFACE_DESC* desc) {
    // GetRenderTarget adds a reference, so the Release below is needed for the live-object check
    // in TearDown. The bytes stay usable afterwards because the device still holds its target.
    IDirect3DSurface9* target = nullptr;
    EXPECT_EQ(GetD3D9Device()->GetRenderTarget(0, &target), S_OK);
    const uint8_t* bytes = nullptr;
    EXPECT_TRUE(control->GetSurfaceBytes(target, &bytes, pitch));
    target->GetDesc(desc);
    target->Release();
    return const_cast<uint8_t*>(bytes);
  }
};

TEST_F(D3D9Readback, TenRowsAtTheOriginComeFromTheBottomOfTheTargetTurnedOver) {
  // Leaves one back-buffer format, so the byte order written and expected below is fixed.
  AllowWindowedBackBuffers({D3DFMT_X8R8G8B8});
  CreateDevice(160, 100);
  uint32_t pitch = 0;
  D3DSURFACE_DESC desc{};
  uint8_t* bytes = TargetBytes(&pitch, &desc);
  ASSERT_EQ(desc.Format, D3DFMT_X8R8G8B8);
  ASSERT_EQ(desc.Height, 100u);
  // Surface pixel (column c, row r from the top): B = c, G = r, R = 200, X = 255.
  for (uint32_t r = 0; r < desc.Height; ++r) {
    // Column and row both fit in a byte at this size, 160 by 100, so each pixel tells where it
    // came from.
    for (uint32_t c = 0; c < desc.Width; ++c) {
      uint8_t* pixel = bytes + r * pitch + c * 4;
      pixel[0] = static_cast<uint8_t>(c);
      pixel[1] = static_cast<uint8_t>(r);
      pixel[2] = 200;
      pixel[3] = 255;
    }
  }
  uint32_t out[100];
  ASSERT_TRUE(device->ReadPixelsRGBA32(0, 0, 10, 10, out));
  EXPECT_EQ(control->CountEntries("Surface::LockRect"), 1);
  EXPECT_GE(control->FindEntry("GetRenderTargetData(", 0), 0);
  // GetRenderTargetData copies only into a system-memory surface of the same size and format: 22
  // is D3DFMT_X8R8G8B8 and 2 is D3DPOOL_SYSTEMMEM.
  EXPECT_GE(control->FindEntry("CreateOffscreenPlainSurface(160, 100, 22, 2)", 0), 0);
  const int32_t lock = control->FindEntry("Surface::LockRect", 0);
  ASSERT_GE(lock, 0);
  // The engine counts y from the bottom and the surface from the top, so y = 0 with height 10
  // starts at row 100 - 0 - 10 = 90. The last number is the read-only lock flag.
  EXPECT_NE(Entry(lock).find(", 0, 90, 10, 100, 16)"), std::string::npos) << Entry(lock);
  for (int32_t row = 0; row < 10; ++row) {
    for (int32_t column = 0; column < 10; ++column) {
      // Output row 9 is the first locked row (surface row 90); red and blue exchanged.
      const uint8_t expected[4] = {200, static_cast<uint8_t>(99 - row), static_cast<uint8_t>(column), 255};
      uint8_t got[4];
      memcpy(got, &out[row * 10 + column], 4);
      EXPECT_EQ(memcmp(got, expected, 4), 0) << row << " " << column;
    }
  }
  // Everything the read made is gone again.
  EXPECT_EQ(control->GetLiveResources(D3DPOOL_SYSTEMMEM), 0);
}

TEST_F(D3D9Readback, ARectangleOutsideTheTargetIsAnErrorAndWritesNothing) {
  CreateDevice(160, 100);
  // One rectangle for each way to miss a 160 by 100 target: 155 + 10 = 165 and 95 + 10 = 105 run
  // over, two start below zero, two are empty and one is a pixel too wide.
  const struct {
    int32_t x, y, width, height;
  } cases[] = {{155, 0, 10, 10}, {0, 95, 10, 10}, {-1, 0, 10, 10}, {0, -1, 10, 10}, {0, 0, 0, 10}, {0, 0, 10, 0},
               {0, 0, 161, 1}};
  for (const auto& c : cases) {
    // Filled with a pattern, so a write to any word shows. The 200 words have room for the largest
    // case, 161 pixels.
    std::vector<uint32_t> out(200, 0xA5A5A5A5u);
    ReportCapture reports;
    EXPECT_FALSE(device->ReadPixelsRGBA32(c.x, c.y, c.width, c.height, out.data())) << c.x << " " << c.y;
    EXPECT_EQ(reports.Count(), 1u) << c.x << " " << c.y;
    for (uint32_t word : out) EXPECT_EQ(word, 0xA5A5A5A5u);
  }
  // The rectangle is checked before the surface is locked.
  EXPECT_EQ(control->CountCalls("Surface::LockRect"), 0);
}

TEST(D3D9ReadbackRows, ChannelsAreShiftedAndPlacedByFormat) {
  const uint16_t rgb565 = static_cast<uint16_t>(0x1F << 11 | 0x21 << 5 | 0x01);  // r 31, g 33, b 1
  // Alpha bit set, r 16, g 31, b 3, which shift by 3 to 128, 248 and 24; the set bit becomes 255.
  const uint16_t argb1555 = static_cast<uint16_t>(0x8000 | 0x10 << 10 | 0x1F << 5 | 0x03);
  const uint16_t xrgb1555 = static_cast<uint16_t>(0x01 << 10 | 0x02 << 5 | 0x04);  // bit 15 clear
  // Memory order is blue, green, red, then the unused byte, which comes out as alpha (40) and is
  // not replaced by 255.
  const uint8_t bgrx[4] = {10, 20, 30, 40};
  // The length of the expected bytes is the size of one destination pixel; only that many are
  // compared.
  const struct {
    D3DFORMAT source;
    const void* in;
    TextureFormat destination;
    std::vector<uint8_t> expected;
  } cases[] = {
      {D3DFMT_X8R8G8B8, bgrx, kPixelFormatRGBA32, {30, 20, 10, 40}},
      {D3DFMT_A8R8G8B8, bgrx, kPixelFormatRGB24, {30, 20, 10}},
      {D3DFMT_A8R8G8B8, bgrx, kPixelFormatARGB32, {40, 30, 20, 10}},
      // Shifted, not replicated: 31 << 3 = 248, 33 << 2 = 132, 1 << 3 = 8.
      {D3DFMT_R5G6B5, &rgb565, kPixelFormatRGBA32, {248, 132, 8, 255}},
      {D3DFMT_R5G6B5, &rgb565, kPixelFormatARGB32, {255, 248, 132, 8}},
      {D3DFMT_A1R5G5B5, &argb1555, kPixelFormatRGBA32, {128, 248, 24, 255}},
      {D3DFMT_X1R5G5B5, &xrgb1555, kPixelFormatRGB24, {8, 16, 32}},
      {D3DFMT_X1R5G5B5, &xrgb1555, kPixelFormatRGBA32, {8, 16, 32, 0}},
  };
  for (const auto& c : cases) {
    // Stops at a pairing the table does not have, since the conversion is only meant for those it
    // accepts.
    ASSERT_TRUE(CanConvertD3D9Readback(c.source, c.destination)) << c.source << " " << c.destination;
    uint8_t out[16] = {};
    ConvertD3D9ReadbackRow(c.source, static_cast<const uint8_t*>(c.in), 1, c.destination, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + c.expected.size()), c.expected) << c.source << " " << c.destination;
  }
  // Floats: R, G, B, A in memory; the A-first format moves alpha ahead; halves of 1.0 are 0x3C00.
  const float floats[4] = {0.25f, 0.5f, 1.0f, 2.0f};
  // Comes out as 2, 0.25, 0.5, 1: alpha first, then the colours in order.
  float argb[4];
  ConvertD3D9ReadbackRow(D3DFMT_A32B32G32R32F, reinterpret_cast<const uint8_t*>(floats), 1, kPixelFormatARGBFloat,
                         reinterpret_cast<uint8_t*>(argb));
  EXPECT_EQ(argb[0], 2.0f);
  EXPECT_EQ(argb[1], 0.25f);
  EXPECT_EQ(argb[3], 1.0f);
  uint16_t halves[4];
  ConvertD3D9ReadbackRow(D3DFMT_A32B32G32R32F, reinterpret_cast<const uint8_t*>(floats), 1, kPixelFormatRGBAHalf,
                         reinterpret_cast<uint8_t*>(halves));
  EXPECT_EQ(halves[2], 0x3C00);
  EXPECT_EQ(halves[3], 0x4000);
  float back[4];
  // Back from halves to floats. The comparison can be exact because 0.25, 0.5, 1 and 2 are powers
  // of two and lose nothing as halves.
  ConvertD3D9ReadbackRow(D3DFMT_A16B16G16R16F, reinterpret_cast<const uint8_t*>(halves), 1, kPixelFormatRGBAFloat,
                         reinterpret_cast<uint8_t*>(back));
  EXPECT_EQ(memcmp(back, floats, sizeof floats), 0);
  // Pairings outside the table.
  EXPECT_FALSE(CanConvertD3D9Readback(D3DFMT_A16B16G16R16F, kPixelFormatRGBA32));
  EXPECT_FALSE(CanConvertD3D9Readback(D3DFMT_X8R8G8B8, kPixelFormatRGBAFloat));
  EXPECT_FALSE(CanConvertD3D9Readback(D3DFMT_A2R10G10B10, kPixelFormatRGBA32));
  // Half floats convert to floats, as above, but a read into their own format has no entry.
  EXPECT_FALSE(CanConvertD3D9Readback(D3DFMT_A16B16G16R16F, kPixelFormatRGBAHalf));
}

TEST_F(D3D9Readback, AnImageReadPlacesTheRowsAtItsOffset) {
  AllowWindowedBackBuffers({D3DFMT_X8R8G8B8});
  CreateDevice(64, 32);
  const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  // One colour everywhere, so this test checks where the rows land, not their order.
  device->Clear(1, blue, 1.0f, 0);
  // The 7 marks bytes the read must leave alone.
  std::vector<uint8_t> pixels(8 * 8 * 3, 7);
  ImageView image;
  image.Init(8, 8, 8 * 3, kPixelFormatRGB24, pixels.data());
  ASSERT_TRUE(device->ReadPixels(&image, 0, 0, 4, 4, 2, 3));
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      // Columns 2 to 5 and rows 3 to 6: the 4 by 4 block at offset (2, 3).
      const bool inside = x >= 2 && x < 6 && y >= 3 && y < 7;
      const uint8_t* p = &pixels[(y * 8 + x) * 3];
      // The image is red, green, blue, so the cleared blue shows in the third byte and the first
      // is 0.
      EXPECT_EQ(p[0], inside ? 0 : 7) << x << " " << y;
      EXPECT_EQ(p[2], inside ? 255 : 7) << x << " " << y;
    }
  }
  // An image format without a conversion from the target's format reads nothing.
  std::vector<uint8_t> floats(4 * 4 * 16, 0);
  ImageView floatImage;
  floatImage.Init(4, 4, 4 * 16, kPixelFormatRGBAFloat, floats.data());
  EXPECT_FALSE(device->ReadPixels(&floatImage, 0, 0, 4, 4, 0, 0));
}

TEST_F(D3D9Readback, AMultisampledTargetIsResolvedBeforeItIsRead) {
  AllowWindowedBackBuffers({D3DFMT_X8R8G8B8});
  CreateDevice(64, 32);
  int32_t colorBytes, displayBytes, depthBytes, multisample;
  // Resets the single-sampled device to four samples; the format check below makes sure the
  // adapter gave them.
  ASSERT_TRUE(CreateOrResetD3D9Device(device, window, 64, 32, 64, 32, 0, false, 0, 4, &colorBytes, &displayBytes,
                                      &depthBytes, &multisample));
  uint32_t pitch = 0;
  D3DSURFACE_DESC desc{};
  // Fetched after the reset, which replaces the back buffers and with them their bytes.
  uint8_t* bytes = TargetBytes(&pitch, &desc);
  ASSERT_EQ(desc.MultiSampleType, static_cast<D3DMULTISAMPLE_TYPE>(4));
  // The samples follow each other as planes; the bottom-left pixel's blue differs in each.
  const uint8_t blues[4] = {9, 20, 31, 44};
  // Each plane is 32 rows long, so sample 2 begins at row 64 and its bottom-left pixel is in row
  // 64 + 31 = 95.
  for (uint32_t sample = 0; sample < 4; ++sample) bytes[sample * 32 * pitch + 31 * pitch] = blues[sample];
  uint32_t sum = 0;
  for (uint8_t blue : blues) sum += blue;
  control->ClearLog();
  uint32_t out[4];
  ASSERT_TRUE(device->ReadPixelsRGBA32(0, 0, 2, 2, out));
  // GetRenderTargetData does not take a multisampled source, so the read first resolves into a
  // plain target of the same size and format.
  EXPECT_EQ(control->CountEntries("CreateRenderTarget(64, 32, 22, 0)"), 1);
  EXPECT_EQ(control->CountCalls("StretchRect"), 1);
  uint8_t first[4];
  memcpy(first, &out[0], 4);
  // The blues add up to 104, so the byte is (104 + 2) / 4 = 26. Blue is the third byte of the
  // output.
  EXPECT_EQ(first[2], (sum + 2) / 4);  // the samples' average, rounded
  EXPECT_EQ(control->GetLiveResources(D3DPOOL_SYSTEMMEM), 0);
}

// Checks the layer's own StretchRect, on which the multisampled read above depends, for each kind
// of channel: bytes, packed fields, floats and halves.
TEST_F(D3D9Readback, TheLayerResolvesSamplesToTheirAverage) {
  CreateDevice();
  IDirect3DDevice9* native = GetD3D9Device();
  struct Case {
    D3DFORMAT format;
    uint32_t bytes;
    // The number of entries is also the sample count of the surface made for the case.
    std::vector<std::vector<uint8_t>> samples;  // one pixel per sample
    std::vector<uint8_t> expected;
  };
  const auto floatBytes = [](std::vector<float> values) {
    std::vector<uint8_t> out(values.size() * 4);
    memcpy(out.data(), values.data(), out.size());
    return out;
  };
  // Low byte first, as the 16-bit pixel lies in memory.
  const auto word = [](uint16_t value) { return std::vector<uint8_t>{uint8_t(value & 0xFF), uint8_t(value >> 8)}; };
  const auto halves = [](std::vector<uint16_t> values) {
    std::vector<uint8_t> out(values.size() * 2);
    memcpy(out.data(), values.data(), out.size());
    return out;
  };
  const Case cases[] = {
      // Byte channels: (10 + 20 + 31 + 40 + 2) / 4 = 25, and so on.
      {D3DFMT_A8R8G8B8, 4, {{10, 0, 255, 1}, {20, 0, 255, 2}, {31, 0, 0, 3}, {40, 1, 0, 4}}, {25, 0, 128, 3}},
      // Packed fields averaged each on its own: blue 1, 3 -> 2; green 10, 20 -> 15; red 31, 1 -> 16.
      {D3DFMT_R5G6B5, 2, {word(31 << 11 | 10 << 5 | 1), word(1 << 11 | 20 << 5 | 3)}, word(16 << 11 | 15 << 5 | 2)},
      {D3DFMT_A32B32G32R32F, 16, {floatBytes({0.5f, 1.0f, 0.0f, 1.0f}), floatBytes({1.5f, 0.0f, 0.0f, 1.0f})},
       floatBytes({1.0f, 0.5f, 0.0f, 1.0f})},
      // Halves: 1 and 0 give 0.5 (0x3800).
      {D3DFMT_A16B16G16R16F, 8, {halves({0x3C00, 0x4000, 0, 0x3C00}), halves({0, 0x4000, 0, 0x3C00})},
       halves({0x3800, 0x4000, 0, 0x3C00})},
  };
  for (const Case& c : cases) {
    // The cast works because the Direct3D values for 2 and 4 samples are 2 and 4.
    const auto samples = static_cast<D3DMULTISAMPLE_TYPE>(c.samples.size());
    IDirect3DSurface9* multisampled = nullptr;
    IDirect3DSurface9* single = nullptr;
    ASSERT_EQ(native->CreateRenderTarget(2, 2, c.format, samples, 0, 0, &multisampled, nullptr), S_OK) << c.format;
    ASSERT_EQ(native->CreateRenderTarget(2, 2, c.format, D3DMULTISAMPLE_NONE, 0, 0, &single, nullptr), S_OK);
    const uint8_t* bytes = nullptr;
    uint32_t pitch = 0;
    ASSERT_TRUE(control->GetSurfaceBytes(multisampled, &bytes, &pitch));
    for (size_t sample = 0; sample < c.samples.size(); ++sample) {
      for (uint32_t pixel = 0; pixel < 4; ++pixel) {
        // A plane is two rows high, so sample 1 starts at 2 * pitch. All four pixels get the same
        // value.
        uint8_t* at = const_cast<uint8_t*>(bytes) + sample * 2 * pitch + (pixel / 2) * pitch + (pixel % 2) * c.bytes;
        memcpy(at, c.samples[sample].data(), c.bytes);
      }
    }
    EXPECT_EQ(native->StretchRect(multisampled, nullptr, single, nullptr, D3DTEXF_NONE), S_OK);
    // Both variables now describe the resolved surface, whose pitch need not match the other's.
    ASSERT_TRUE(control->GetSurfaceBytes(single, &bytes, &pitch));
    // Looks at the first pixel of the second row, so a resolve that handled only the first row
    // would fail.
    EXPECT_EQ(std::vector<uint8_t>(bytes + pitch, bytes + pitch + c.bytes), c.expected) << c.format;
    multisampled->Release();
    single->Release();
  }
}

TEST_F(D3D9Readback, TheSampleCountFallsToTheLargestTheAdapterTakes) {
  CreateDevice();
  // Bit n of the mask allows n samples, so only 2 are taken here: a request for 4 falls to 2.
  control->SetMultiSampleTypes(D3DFMT_A8R8G8B8, 1u << 2);
  EXPECT_EQ(FindSupportedSampleCount(4, D3DFMT_A8R8G8B8), D3DMULTISAMPLE_2_SAMPLES);
  // A request for one sample stays without multisampling even though 2 are available.
  EXPECT_EQ(FindSupportedSampleCount(1, D3DFMT_A8R8G8B8), D3DMULTISAMPLE_NONE);
  control->SetMultiSampleTypes(D3DFMT_A8R8G8B8, 0);
  // With no count allowed the search ends at no multisampling, not at an error.
  EXPECT_EQ(FindSupportedSampleCount(8, D3DFMT_A8R8G8B8), D3DMULTISAMPLE_NONE);
}

}  // namespace
