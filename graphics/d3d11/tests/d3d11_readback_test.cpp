// Reads of the current target into images and words (rows flipped, channels converted, rectangles
// checked), the resolve cache, texture copies checked by format family and compute-buffer reads.
#include <cstring>

#include "foundation/tests/report_capture.h"
#include "graphics/d3d11/tests/d3d11_layer_fixture.h"

namespace {

// Checks how the device reads the current target and copies textures, by writing known bytes
// straight into the layer's storage and comparing what comes back. BindTarget creates, fills and
// binds a small target, the tests read or copy it through the device, and the control object
// supplies the stored bytes and the log of D3D11 calls. Each test calls CreateDevice first,
// because the helpers use the device without checking for it. The target is kept in a member so
// that TearDown can bind the back buffer again before releasing it. D3D11TargetCopy adds a second
// surface for copies out of the target.
class D3D11Readback : public D3D11Test {
 protected:
  // A bound 4 x 4 colour target whose texel (x, y) (top-down) holds bytes (x, y, 10 * x + y, 200).
  RenderSurface* BindTarget(int32_t format, int32_t samples = 1, TextureId texture = 0) {
    EXPECT_TRUE(device->CreateColorSurface(&target, texture, 4, 4, samples, 1, 2, format, 0));
    auto* color = static_cast<D3D11ColorSurface*>(target);
    const uint8_t* bytes = nullptr;
    uint64_t size = 0;
    uint32_t pitch = 0;
    EXPECT_TRUE(control->GetSubresourceBytes(color->texture, 0, &bytes, &size, &pitch));

    // The texels are written in place through the layer's own pointer, so no upload call is
    // involved and none appears in the log.
    auto* writable = const_cast<uint8_t*>(bytes);
    for (uint64_t s = 0; s < static_cast<uint64_t>(samples); ++s) {
      for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
          // Samples lie one after another as whole 4-row planes: sample 1 of texel (1, 2) starts
          // at 4 * pitch + 2 * pitch + 4. Every sample gets the same bytes, so averaging them in a
          // resolve gives the single-sample values back.
          uint8_t* texel = writable + s * pitch * 4 + y * pitch + x * 4;
          texel[0] = static_cast<uint8_t>(x);
          texel[1] = static_cast<uint8_t>(y);
          texel[2] = static_cast<uint8_t>(10 * x + y);
          texel[3] = 200;
        }
      }
    }
    RenderTargetSetup setup{};
    setup.color[0] = target;
    setup.colorCount = 1;
    setup.cubeFace = -1;
    device->SetRenderTargets(setup);
    return target;
  }
  // The back buffer is bound first so that the target is no longer current when it is released.
  // The base TearDown comes last because both steps still need the device.
  void TearDown() override {
    if (device != nullptr && target != nullptr) {
      RenderTargetSetup setup{};
      setup.color[0] = device->backBufferColor;
      setup.depth = device->backBufferDepth;
      setup.colorCount = 1;
      setup.cubeFace = -1;
      device->SetRenderTargets(setup);
      device->ReleaseRenderSurface(&target);
    }
    D3D11Test::TearDown();
  }
  // A registered 8 x 8 texture of a DXGI format.
  TextureId MakeTexture(TextureId id, DXGI_FORMAT format) {
    D3D11_TEXTURE2D_DESC desc{8, 8, 1, 1, format, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    ID3D11Texture2D* texture = nullptr;
    EXPECT_EQ(GetD3D11Device()->CreateTexture2D(&desc, nullptr, &texture), S_OK);
    // The texture is made on the native device, so the wrapper knows it only through this
    // registration; the copy calls name textures by id.
    EXPECT_NE(RegisterDeviceTexture(id, texture, nullptr, nullptr, format, false), nullptr);
    textures.push_back(id);
    return id;
  }
  // TearDown does not delete these textures, so a test that calls MakeTexture has to call this
  // itself.
  void DeleteTextures() {
    for (TextureId id : textures) device->DeleteTexture(id);
    textures.clear();
  }
  RenderSurface* target = nullptr;
  std::vector<TextureId> textures;
};

TEST_F(D3D11Readback, ATwoByTwoReadTakesTheBottomRowsAndStoresThemBottomUp) {
  CreateDevice();
  BindTarget(0);
  ImageView image;
  ASSERT_TRUE(image.Allocate(4, 4, kPixelFormatRGBA32));
  // The 0xEE fill marks bytes the read did not touch; the target holds no such value, its bytes
  // being 0 to 33 and 200.
  memset(image.pixels, 0xEE, static_cast<size_t>(image.rowBytes) * 4);
  // The arguments are the source corner, the size, then the image corner. Source y counts from the
  // bottom, so y = 0 with height 2 means top-down rows 3 and 2, and they land in image rows 1 and
  // 2.
  ASSERT_TRUE(device->ReadPixels(&image, 0, 0, 2, 2, 1, 1));
  // Target rows 2 and 3 (top-down) land in image rows dy + 1 and dy, from column dx.
  for (int32_t x = 0; x < 2; ++x) {
    const uint8_t* upper = image.Row(2) + (1 + x) * 4;
    const uint8_t* lower = image.Row(1) + (1 + x) * 4;
    EXPECT_EQ(upper[0], x);
    EXPECT_EQ(upper[1], 2);
    // Byte 2 combines both coordinates, so a swapped row or column shows up: texel (1, 2) must
    // read 12.
    EXPECT_EQ(upper[2], 10 * x + 2);
    EXPECT_EQ(lower[1], 3);
    EXPECT_EQ(lower[3], 200);
  }
  // Column 1 of row 0 lies just below the written square, and column 0 of row 1 just to its left.
  EXPECT_EQ(image.Row(0)[4], 0xEE);  // nothing outside the rectangle
  EXPECT_EQ(image.Row(1)[0], 0xEE);
  image.Free();
}

TEST_F(D3D11Readback, ABgraTargetIntoAnRgbaImageExchangesRedAndBlue) {
  CreateDevice();
  BindTarget(0);
  // The same bytes in a B8G8R8A8 texture (byte 0 blue, byte 2 red) bound in its place.
  D3D11_TEXTURE2D_DESC desc{4, 4, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                            D3D11_BIND_RENDER_TARGET, 0, 0};
  ID3D11Texture2D* bgra = nullptr;
  ASSERT_EQ(GetD3D11Device()->CreateTexture2D(&desc, nullptr, &bgra), S_OK);
  const uint8_t* from = nullptr;
  const uint8_t* to = nullptr;
  uint64_t size = 0;
  uint64_t toSize = 0;
  ASSERT_TRUE(control->GetSubresourceBytes(static_cast<D3D11ColorSurface*>(target)->texture, 0, &from, &size, nullptr));
  ASSERT_TRUE(control->GetSubresourceBytes(bgra, 0, &to, &toSize, nullptr));
  // Equal sizes are what allow one memcpy without looking at the row pitch; both textures are 4 x
  // 4 with four bytes per texel.
  ASSERT_EQ(size, toSize);
  memcpy(const_cast<uint8_t*>(to), from, size);
  ID3D11RenderTargetView* view = nullptr;
  ASSERT_EQ(GetD3D11Device()->CreateRenderTargetView(bgra, nullptr, &view), S_OK);
  // The view goes straight to the context, not through SetRenderTargets. The device's own surface
  // still holds the same bytes as RGBA, so the exchanged channels expected below appear only if
  // the read follows what the context has bound.
  GetD3D11ImmediateContext()->OMSetRenderTargets(1, &view, nullptr);
  // The context keeps its own reference to the bound view and the view keeps one to the texture,
  // so both outlive these releases.
  view->Release();
  bgra->Release();
  ImageView image;
  ASSERT_TRUE(image.Allocate(4, 4, kPixelFormatRGBA32));
  ASSERT_TRUE(device->ReadPixels(&image, 0, 0, 4, 4, 0, 0));
  // Image row 0 is target row 3.
  const uint8_t* pixel = image.Row(0) + 2 * 4;
  // The pixel is texel (2, 3), stored as bytes 2, 3, 23, 200. Read as BGRA, byte 2 is red, so the
  // RGBA image starts with 23.
  EXPECT_EQ(pixel[0], 10 * 2 + 3);  // red came from byte 2
  EXPECT_EQ(pixel[1], 3);
  EXPECT_EQ(pixel[2], 2);  // blue came from byte 0
  EXPECT_EQ(pixel[3], 200);
  image.Free();
  uint32_t words[16] = {};
  ASSERT_TRUE(device->ReadPixelsRGBA32(0, 0, 4, 4, words));
  uint8_t bytes[4];
  // The word is copied out to compare its bytes in memory order, red first, whatever the byte
  // order of the machine. Index 2 is column 2 of the first row, the same texel (2, 3) as above.
  memcpy(bytes, &words[2], 4);  // row 0 of the words is target row 3
  EXPECT_EQ(bytes[0], 23);
  EXPECT_EQ(bytes[2], 2);
}

TEST_F(D3D11Readback, RectanglesOutsideTheTargetAreRefusedByBothReads) {
  CreateDevice();
  BindTarget(0);
  ImageView image;
  // The image and the word array hold 8 x 8 pixels, more than the target, so a case such as 5 x 1
  // would fit the destination and is refused because of the target's width of 4.
  ASSERT_TRUE(image.Allocate(8, 8, kPixelFormatRGBA32));
  uint32_t words[64] = {};
  struct Case {
    int32_t x, y, w, h;
  };
  // The cases are a negative x, a negative y, a right edge at 3 + 2 = 5, a top edge at 3 + 2 = 5,
  // a width of 5, and a width for which x + w does not fit in 32 bits. The last would pass a
  // bounds check whose sum wrapped to a negative number.
  const Case cases[] = {{-1, 0, 2, 2}, {0, -1, 2, 2}, {3, 0, 2, 2}, {0, 3, 1, 2}, {0, 0, 5, 1}, {1, 1, INT32_MAX, 1}};
  for (const Case& c : cases) {
    // The capture is made anew for each case, so the count of two covers just this case's two
    // refused reads.
    ReportCapture reports;
    EXPECT_FALSE(device->ReadPixels(&image, c.x, c.y, c.w, c.h, 0, 0)) << c.x << "," << c.y;
    EXPECT_FALSE(device->ReadPixelsRGBA32(c.x, c.y, c.w, c.h, words)) << c.x << "," << c.y;
    EXPECT_EQ(reports.reports.size(), 2u);
  }
  image.Free();
}

TEST_F(D3D11Readback, AMultisampledTargetIsReadThroughTheResolveCache) {
  CreateDevice();
  BindTarget(0, 4);
  uint32_t words[16] = {};
  ASSERT_TRUE(device->ReadPixelsRGBA32(0, 0, 4, 4, words));
  // A multisampled texture cannot be copied into a single-sample one, so the read resolves first,
  // and one resolve serves the whole rectangle.
  EXPECT_EQ(control->CountCalls("ResolveSubresource"), 1);
  uint8_t bytes[4];
  memcpy(bytes, &words[4 + 1], 4);  // words row 1 is target row 2; column 1
  // Texel (1, 2) keeps its bytes through the averaging because BindTarget gave all four samples
  // the same values.
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1], 2);
  // The first request fills slot 0, sized like the target.
  EXPECT_EQ(device->resolveCache.Entry(0).width, 4);
}

TEST_F(D3D11Readback, AClearOfAMultisampledTargetReachesEverySample) {
  CreateDevice();
  BindTarget(0, 4);
  const float color[4] = {0.2f, 0.4f, 0.6f, 1.0f};
  // The target already holds the pattern from BindTarget, with 200 in byte 3. Had one of the four
  // samples missed the clear, alpha would average (3 * 255 + 200) / 4, about 241, instead of 255.
  device->Clear(1, color, 1.0f, 0);
  uint32_t words[16] = {};
  ASSERT_TRUE(device->ReadPixelsRGBA32(0, 0, 4, 4, words));
  // The average of four cleared samples is the clear colour, rounded to bytes: 51, 102, 153, 255.
  for (uint32_t word : words) {
    uint8_t bytes[4];
    memcpy(bytes, &word, 4);
    EXPECT_EQ(bytes[0], 51);
    EXPECT_EQ(bytes[1], 102);
    EXPECT_EQ(bytes[2], 153);
    EXPECT_EQ(bytes[3], 255);
  }
}

TEST_F(D3D11Readback, AResolveBetweenUnlikeSurfacesWarnsOncePerMismatchAndCopiesNothing) {
  CreateDevice();
  RenderSurface* source = nullptr;
  RenderSurface* destination = nullptr;
  ASSERT_TRUE(device->CreateColorSurface(&source, 0, 4, 4, 4, 1, 2, 0, 0));
  // The destination differs from the source in both width (8 against 4) and format (2 against 0),
  // so one call meets both mismatches.
  ASSERT_TRUE(device->CreateColorSurface(&destination, 0, 8, 4, 1, 1, 2, 2, 0));
  // Plain copies and resolves are added together so that work done by either route would change
  // the total.
  const int32_t copies = control->CountCalls("CopyResource") + control->CountCalls("ResolveSubresource");
  {
    ReportCapture reports;
    device->ResolveRenderSurface(source, destination);
    ASSERT_EQ(reports.Count(), 2u);
    // The order matters here: the format check reports first, and the size check still runs after
    // it.
    EXPECT_NE(ReportCapture::Reports()[0].text.find("formats differ"), std::string::npos);
    EXPECT_NE(ReportCapture::Reports()[1].text.find("sizes differ"), std::string::npos);
  }
  EXPECT_EQ(control->CountCalls("CopyResource") + control->CountCalls("ResolveSubresource"), copies);
  device->ReleaseRenderSurface(&source);
  device->ReleaseRenderSurface(&destination);
}

TEST_F(D3D11Readback, TheNinthResolveSizeReplacesTheLeastRecentlyUsedEntry) {
  CreateDevice();
  // Sizes 1 to 8 fill slots 0 to 7 in order, so size n sits in slot n - 1.
  for (int32_t size = 1; size <= 8; ++size) ASSERT_NE(device->resolveCache.Acquire(size, size, 0, false), nullptr);
  ASSERT_NE(device->resolveCache.Acquire(1, 1, 0, false), nullptr);  // size 2 is now the oldest
  const ResolveTextureEntry* replaced = device->resolveCache.Acquire(9, 9, 0, false);
  ASSERT_NE(replaced, nullptr);
  // Size 1 was just used again, which leaves size 2 in slot 1 as the oldest. Slots are reused in
  // place, so a pointer from an earlier Acquire can come to describe another size after a later
  // one.
  EXPECT_EQ(replaced, &device->resolveCache.Entry(1));
  int32_t sizes = 0;
  for (int32_t i = 0; i < D3D11ResolveCache::kEntries; ++i) sizes += device->resolveCache.Entry(i).width;
  // The widths add up to 43: size 2 is gone, 9 has come in, and the other seven are untouched.
  EXPECT_EQ(sizes, 1 + 3 + 4 + 5 + 6 + 7 + 8 + 9);
  // An equal request is served without a new texture.
  const int32_t creations = control->CountCalls("CreateTexture2D");
  EXPECT_EQ(device->resolveCache.Acquire(9, 9, 0, false), replaced);
  EXPECT_EQ(control->CountCalls("CreateTexture2D"), creations);
  // The last argument is part of the key, so the same size with a different flag gets an entry of
  // its own.
  EXPECT_NE(device->resolveCache.Acquire(9, 9, 0, true), replaced);
}

TEST_F(D3D11Readback, TextureCopiesAreCheckedByFormatFamily) {
  CreateDevice();
  const TextureId linear = MakeTexture(901, DXGI_FORMAT_R8G8B8A8_UNORM);
  const TextureId srgb = MakeTexture(902, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB);
  const TextureId bgra = MakeTexture(903, DXGI_FORMAT_B8G8R8A8_UNORM);
  // The log is emptied after the textures are made, so the counts below cover the copies alone.
  control->ClearLog();
  {
    ReportCapture reports;
    // The UNORM and SRGB formats belong to one R8G8B8A8 family. D3D11 copies between them bit for
    // bit without conversion, so both directions go through without a report.
    device->CopyTexture(linear, srgb);
    device->CopyTexture(srgb, linear);
    EXPECT_TRUE(reports.reports.empty());
  }
  EXPECT_EQ(control->CountCalls("CopyResource"), 2);
  {
    ReportCapture reports;
    // Three refusals follow: a whole copy and a rectangle copy between RGBA and BGRA, which are
    // different families despite equal texel sizes, and a copy to an id that was not registered.
    // Each gives one report and no D3D11 call.
    device->CopyTexture(linear, bgra);
    device->CopyTextureRect(bgra, 0, 0, 0, 0, 2, 2, linear, 0, 0, 0, 0, 0, 0);
    device->CopyTexture(linear, 999);
    EXPECT_EQ(reports.reports.size(), 3u);
  }
  EXPECT_EQ(control->CountCalls("CopyResource"), 2);
  EXPECT_EQ(control->CountCalls("CopySubresourceRegion"), 0);
  // A 3 x 4 rectangle from (1, 2) goes to (5, 4) and ends exactly at the 8 x 8 edge, 5 + 3 and 4 +
  // 4, which must be accepted. The log shows y = 4 passed on as given; a flip would have made it 8
  // - 4 - 4 = 0.
  device->CopyTextureRect(linear, 0, 0, 1, 2, 3, 4, srgb, 0, 0, 5, 4, 0, 0);
  EXPECT_NE(Entry(control->FindCall("CopySubresourceRegion", 0)).find("5,4,0"), std::string::npos);
  DeleteTextures();
}

TEST_F(D3D11Readback, ComputeBufferReadsPastTheWidthAreRefused) {
  CreateDevice();
  D3D11_BUFFER_DESC desc{16, D3D11_USAGE_DEFAULT, D3D11_BIND_UNORDERED_ACCESS, 0, 0, 0};
  uint8_t initial[16];
  // The bytes run from 1 to 16, so none can be mistaken for the zeroes in the output array.
  for (int i = 0; i < 16; ++i) initial[i] = static_cast<uint8_t>(i + 1);
  D3D11_SUBRESOURCE_DATA data{initial, 16, 0};
  ID3D11Buffer* buffer = nullptr;
  ASSERT_EQ(GetD3D11Device()->CreateBuffer(&desc, &data, &buffer), S_OK);
  device->resources.AddComputeBuffer(77, D3D11ComputeBufferEntry{buffer, nullptr, nullptr, 0});
  uint8_t out[32] = {};
  device->ReadComputeBufferData(77, out, 16);
  EXPECT_EQ(memcmp(out, initial, 16), 0);
  memset(out, 0, sizeof out);
  {
    ReportCapture reports;
    // The output array has 32 bytes, so 17 would fit there; the limit being checked is the
    // buffer's width of 16.
    device->ReadComputeBufferData(77, out, 17);
    EXPECT_EQ(reports.reports.size(), 1u);
  }
  // The request is refused whole, not shortened to 16 bytes: a partial copy would have put 1 here.
  EXPECT_EQ(out[0], 0);
  // The entry goes before the reference is released, so the table does not go on naming a buffer
  // that is gone.
  device->resources.RemoveComputeBuffer(77);
  buffer->Release();
}

}  // namespace

namespace {

// Mip generation averages sRGB texels as light and linear ones as bytes.
TEST_F(D3D11Readback, MipsOfAnSrgbViewAreAveragedAsLight) {
  CreateDevice();
  for (const bool srgb : {true, false}) {
    // The texture is typeless so that the same storage can be seen through either an sRGB or a
    // linear view. D3D11 allows mip generation only with both bind flags present.
    D3D11_TEXTURE2D_DESC desc{2, 2, 2, 1, DXGI_FORMAT_R8G8B8A8_TYPELESS, {1, 0}, D3D11_USAGE_DEFAULT,
                              D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0,
                              D3D11_RESOURCE_MISC_GENERATE_MIPS};
    ID3D11Texture2D* texture = nullptr;
    ASSERT_EQ(GetD3D11Device()->CreateTexture2D(&desc, nullptr, &texture), S_OK);
    const uint8_t* bytes = nullptr;
    uint64_t size = 0;
    uint32_t pitch = 0;
    ASSERT_TRUE(control->GetSubresourceBytes(texture, 0, &bytes, &size, &pitch));
    auto* texels = const_cast<uint8_t*>(bytes);
    for (uint32_t y = 0; y < 2; ++y) {
      for (uint32_t x = 0; x < 2; ++x) {
        uint8_t* texel = texels + y * pitch + x * 4;
        // A checkerboard of 0 and 255 makes two of the four texels white, so the average is
        // exactly half.
        texel[0] = texel[1] = texel[2] = (x + y) % 2 == 0 ? 0 : 255;
        texel[3] = (x + y) % 2 == 0 ? 0 : 255;
      }
    }
    D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{
        srgb ? DXGI_FORMAT_R8G8B8A8_UNORM_SRGB : DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_SRV_DIMENSION_TEXTURE2D,
        {0, 2, 0, 1}, 0};
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(GetD3D11Device()->CreateShaderResourceView(texture, &viewDesc, &view), S_OK);
    GetD3D11ImmediateContext()->GenerateMips(view);
    // Level 1 is a single texel, so its four bytes are the whole result.
    ASSERT_TRUE(control->GetSubresourceBytes(texture, 1, &bytes, &size, &pitch));
    // Half the light of white is 188 in sRGB (0.5 encoded); alpha averages as bytes.
    EXPECT_EQ(bytes[0], srgb ? 188 : 128) << srgb;
    // The sRGB curve does not apply to alpha, so both views give (0 + 255 + 255 + 0) / 4 = 127.5,
    // rounded to 128.
    EXPECT_EQ(bytes[3], 128) << srgb;
    view->Release();
    texture->Release();
  }
}

// Holds the surface a target is copied into, next to the target inherited from the base fixture.
class D3D11TargetCopy : public D3D11Readback {
 protected:
  // The destination is released before the base TearDown runs, while the device is still there to
  // do it.
  void TearDown() override {
    if (device != nullptr && destination != nullptr) device->ReleaseRenderSurface(&destination);
    D3D11Readback::TearDown();
  }
  RenderSurface* destination = nullptr;
};

TEST_F(D3D11TargetCopy, EqualPixelSizesCopyTheFlippedRectangle) {
  CreateDevice();
  BindTarget(0);
  ASSERT_TRUE(device->CreateColorSurface(&destination, 950, 4, 4, 1, 1, 2, 7, 0));
  control->ClearLog();
  // The y argument counts from the bottom: 4 - 0 - 2 = 2 is the first top-down row taken. Formats
  // 0 and 7 have texels of equal size, so a region copy is enough and no draw is needed.
  device->CopyTargetToTexture(destination, nullptr, 1, 0, 2, 2);
  EXPECT_EQ(control->CountCalls("CopySubresourceRegion"), 1);
  EXPECT_EQ(control->CountCalls("Draw") + control->CountCalls("DrawIndexed"), 0);
  const uint8_t* bytes = nullptr;
  uint64_t size = 0;
  uint32_t pitch = 0;
  ASSERT_TRUE(control->GetSubresourceBytes(static_cast<D3D11ColorSurface*>(destination)->texture, 0, &bytes, &size,
                                           &pitch));
  // Bottom-left (1, 0) + 2 x 2 is top-down rows 2 and 3, columns 1 and 2, placed at the corner.
  for (uint32_t row = 0; row < 2; ++row) {
    for (uint32_t column = 0; column < 2; ++column) {
      const uint8_t* texel = bytes + row * pitch + column * 4;
      EXPECT_EQ(texel[0], column + 1);
      EXPECT_EQ(texel[1], row + 2);
      // The bytes arrive unchanged and the rows keep their top-down order: destination texel (1,
      // 1) is source texel (2, 3), with 23 in byte 2.
      EXPECT_EQ(texel[2], 10 * (column + 1) + row + 2);
    }
  }
  ReportCapture reports;
  device->CopyTargetToTexture(destination, nullptr, 3, 3, 2, 2);
  EXPECT_EQ(reports.Count(), 1u);
  // The rectangle at (3, 3) would end at 5 in a target of 4, so it is reported and not copied. The
  // log was not emptied, and the one call is still the earlier copy.
  EXPECT_EQ(control->CountCalls("CopySubresourceRegion"), 1);
}

TEST_F(D3D11TargetCopy, OtherPixelSizesDrawABlitAndPutTheTargetBack) {
  CreateDevice();
  RenderSurface* source = BindTarget(0, 1, 953);
  ASSERT_TRUE(device->CreateColorSurface(&destination, 951, 8, 8, 1, 1, 2, 2, 0));
  // The viewport and scissor get unusual values so that the checks after the blit can tell
  // restored state from what the blit sets for itself.
  device->SetViewport({1, 1, 2, 3});
  device->SetScissorRect({0, 1, 2, 2});
  // The first pass has to create the shaders, and the second has to find them and start from the
  // state the first one put back.
  for (int pass = 0; pass < 2; ++pass) {
    control->BeginFrame();
    control->ClearLog();
    device->CopyTargetToTexture(destination, nullptr, 0, 0, 4, 4);
    const D3D11LayerDrawCounters counts = control->GetDrawCounters();
    EXPECT_EQ(counts.draws, 1) << control->GetRejectedDraw(0);
    EXPECT_EQ(counts.rejectedDraws, 0);
    // A texture may not be bound as target and shader input at once in D3D11, so the blit must
    // take the source off the output before sampling it.
    EXPECT_EQ(counts.hazards, 0);
    EXPECT_EQ(control->CountCalls("CopySubresourceRegion"), 0);
    // The shaders are made once and kept.
    EXPECT_EQ(control->CountCalls("CreateVertexShader"), pass == 0 ? 1 : 0);
    // The source view is bound for the draw and unbound after it.
    const int32_t bind = control->FindCall("PSSetShaderResources", 0);
    ASSERT_GE(bind, 0);
    EXPECT_EQ(std::string(control->GetLogEntry(bind)).find("null"), std::string::npos);
    // FindCall gives a negative index when nothing more is found, so the loop walks on to the last
    // binding in the log.
    int32_t last = bind;
    while (control->FindCall("PSSetShaderResources", last + 1) >= 0) last = control->FindCall("PSSetShaderResources", last + 1);
    // The blit may be drawn with or without indices, so the position is taken from whichever call
    // was logged.
    EXPECT_GT(last, control->FindCall("Draw", 0) >= 0 ? control->FindCall("Draw", 0) : control->FindCall("DrawIndexed", 0));
    EXPECT_NE(std::string(control->GetLogEntry(last)).find("null"), std::string::npos);
    RenderSurface* active = nullptr;
    device->GetActiveColorSurface(&active, 0);
    EXPECT_EQ(active, source);
    RectInt viewport{};
    device->GetViewport(&viewport);
    EXPECT_EQ(viewport.x, 1);
    EXPECT_EQ(viewport.height, 3);
    EXPECT_TRUE(device->IsScissorEnabled());
    RectInt scissor{};
    device->GetScissorRect(&scissor);
    EXPECT_EQ(scissor.y, 1);
  }
}

TEST_F(D3D11TargetCopy, AMissingDestinationOrTargetCopiesNothing) {
  CreateDevice();
  ASSERT_TRUE(device->CreateColorSurface(&destination, 952, 4, 4, 1, 1, 2, 7, 0));
  control->ClearLog();
  device->CopyTargetToTexture(nullptr, nullptr, 0, 0, 1, 1);
  // This copies the surface's base part with its texture id cleared, which is enough for a call
  // that must refuse it.
  RenderSurface unregistered = *destination;
  unregistered.textureId = 0;
  // With a target now bound, the missing texture id is what is left to stop the second copy.
  BindTarget(0);
  device->CopyTargetToTexture(&unregistered, nullptr, 0, 0, 1, 1);
  EXPECT_EQ(control->CountCalls("CopySubresourceRegion"), 0);
  EXPECT_EQ(control->CountCalls("Draw") + control->CountCalls("DrawIndexed"), 0);
}

}  // namespace
