// The capability fill from the layer's capabilities, identifier and format probes, and the vendor
// rules.
#include <cstring>

#include "foundation/tests/report_capture.h"
#include "graphics/d3d9/d3d9_capabilities.h"
#include "graphics/d3d9/tests/d3d9_layer_fixture.h"
#include "graphics/device/graphics_capabilities.h"

namespace {

// Gives the in-memory layer invented adapters, capabilities and format support, then checks what
// the engine's capability record makes of them. Settings go in through control first; Fill then
// loads the layer, builds the texture format table and fills the record, in that order. A test
// that fills twice unloads the layer in between, so that the second load sees the changed
// settings. Two tests also pass a local record straight to ApplyD3D9DriverWorkarounds, to try
// vendor and driver versions without loading anything.
class D3D9Capabilities : public D3D9Test {
 protected:
  void SetAdapter(uint32_t vendor, uint32_t high, uint32_t low, const char* description = "Adapter X") {
    D3D9LayerAdapter adapter{};
    strcpy(adapter.identifier.Description, description);
    strcpy(adapter.identifier.Driver, "driver.dll");
    adapter.identifier.VendorId = vendor;
    adapter.identifier.DeviceId = 0x42;
    // The high half fills the upper 32 bits, and each half holds two 16-bit parts: 0x0006000E and
    // 0x000A0001 read as 6.14.10.1. The cast widens the value before the shift, since shifting a
    // 32-bit value by 32 is undefined.
    adapter.identifier.DriverVersion = static_cast<int64_t>(static_cast<uint64_t>(high) << 32 | low);
    adapter.desktop = D3DDISPLAYMODE{1920, 1080, 60, D3DFMT_X8R8G8B8};
    adapter.monitor = 1;
    control->SetAdapters(&adapter, 1);
  }
  // Loads the layer and fills the record as device creation does.
  GraphicsCapabilities& Fill(D3DDEVTYPE type = D3DDEVTYPE_HAL) {
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so can't be
    // used in a function that returns one. A failed load is recorded and the fill still goes on.
    EXPECT_TRUE(LoadDirect3D9(type));
    FillD3D9TextureFormatTable();
    GraphicsCapabilities& caps = *GetGraphicsCapabilities();
    FillD3D9Capabilities(caps);
    return caps;
  }
  void TearDown() override {
    // Also runs after tests that never loaded the layer, such as the one on the resolve
    // workaround, so unloading has to accept that nothing is loaded.
    UnloadDirect3D9();
    D3D9Test::TearDown();
  }
};

TEST_F(D3D9Capabilities, NamesVersionsAndLimitsComeFromTheAdapter) {
  SetAdapter(0x1002, 0x0006000E, 0x000A0001);
  control->EditCaps().MaxTextureWidth = 4096;
  control->EditCaps().MaxTextureHeight = 2048;
  control->EditCaps().MaxSimultaneousTextures = 16;
  GraphicsCapabilities& caps = Fill();
  EXPECT_STREQ(caps.rendererName.CStr(), "Adapter X");
  EXPECT_STREQ(caps.driverVersion.CStr(), "driver.dll 6.14.10.1");
  EXPECT_STREQ(caps.apiVersion.CStr(), "Direct3D 9.0c [driver.dll 6.14.10.1]");
  EXPECT_EQ(caps.vendorId, 0x1002);
  EXPECT_EQ(caps.deviceId, 0x42);
  // One number stands for both dimensions, so the smaller counts: 2048 out of 4096 x 2048.
  EXPECT_EQ(caps.maxTextureSize, 2048);
  EXPECT_EQ(caps.maxCubeMapSize, 2048);
  // The adapter offers 16 simultaneous textures, yet 8 are reported.
  EXPECT_EQ(caps.textureUnits, 8);
  EXPECT_EQ(caps.maxVSyncCount, 2);
  EXPECT_EQ(caps.shaderLevel, 30);
  EXPECT_EQ(caps.vertexChannelMask, 134u);
  EXPECT_EQ(caps.swapsColorBytes, 1);
  EXPECT_EQ(caps.supportsSignedByteVertices, 0);  // no declaration type reads them
  EXPECT_EQ(caps.nonPowerOfTwoSupport, 2);
  EXPECT_EQ(caps.backend.direct3D9.caps.PixelShaderVersion, D3DPS_VERSION(3, 0));
  EXPECT_EQ(caps.backend.direct3D9.atiAlphaToCoverage, 1);
  // An empty text means there is no objection to the device.
  EXPECT_TRUE(GetUnsupportedDeviceText(caps, kRendererDirect3D9).Empty());
}

TEST_F(D3D9Capabilities, AReferenceDeviceReports128MegabytesAndAPrefixedName) {
  SetAdapter(0x1AF4, 1, 1);
  GraphicsCapabilities& caps = Fill(D3DDEVTYPE_REF);
  EXPECT_EQ(caps.videoMemoryMegabytes, 128.0f);
  EXPECT_STREQ(caps.rendererName.CStr(), "Reference rasterizer: Adapter X");
}

TEST_F(D3D9Capabilities, RenderTargetsNeedIndependentBitDepths) {
  control->EditCaps().NumSimultaneousRTs = 4;
  // Four targets are offered, but without independent bit depths only one is reported. The offer
  // stays at 4 for the second fill, so the flag alone makes the difference.
  control->EditCaps().PrimitiveMiscCaps &= ~D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS;
  EXPECT_EQ(Fill().maxRenderTargets, 1);
  UnloadDirect3D9();
  control->EditCaps().PrimitiveMiscCaps |= D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS;
  EXPECT_EQ(Fill().maxRenderTargets, 4);
}

TEST_F(D3D9Capabilities, VendorFormatProbesFailUntilSwitchedOn) {
  GraphicsCapabilities& caps = Fill();
  const Direct3D9CapabilityArea& area = caps.backend.direct3D9;
  // Adding the five flags checks them all at once; the sum is 0 only while each is off.
  EXPECT_EQ(area.hasINTZDepthTexture + area.hasDF16DepthTexture + area.hasNullRenderTarget + area.hasRESZResolve +
                area.hasATOCAlphaToCoverage,
            0);
  EXPECT_EQ(caps.renderTextureFormatSupported[1], 0);
  UnloadDirect3D9();
  // Each probe is matched by format, usage and resource type together: INTZ as a depth-stencil
  // texture, ATOC as a plain surface and NULL as a render-target surface.
  control->SetFormatSupport(D3DFMT_INTZ, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, true);
  control->SetFormatSupport(D3DFMT_ATOC, 0, D3DRTYPE_SURFACE, true);
  control->SetFormatSupport(D3DFMT_NULL, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, true);
  GraphicsCapabilities& on = Fill();
  EXPECT_EQ(on.backend.direct3D9.hasINTZDepthTexture, 1);
  EXPECT_EQ(on.backend.direct3D9.hasATOCAlphaToCoverage, 1);
  EXPECT_EQ(on.backend.direct3D9.hasNullRenderTarget, 1);
  EXPECT_EQ(on.renderTextureFormatSupported[1], 1);
}

TEST_F(D3D9Capabilities, NvidiaBelowPixelShader3LosesDepthTexturesDespiteIntz) {
  SetAdapter(0x10DE, 0x0006000E, 0x000A23BC);
  control->EditCaps().PixelShaderVersion = D3DPS_VERSION(2, 0);
  control->SetFormatSupport(D3DFMT_INTZ, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, true);
  GraphicsCapabilities& caps = Fill();
  EXPECT_EQ(caps.backend.direct3D9.hasINTZDepthTexture, 1);
  // The INTZ probe passed, and in the previous test that switched this entry on. The pixel shader
  // version of 2.0 on this vendor overrides it.
  EXPECT_EQ(caps.renderTextureFormatSupported[1], 0);
  EXPECT_EQ(caps.renderTargets.shadowMapFormat, 0);
  EXPECT_EQ(caps.shaderLevel, 20);
  EXPECT_EQ(caps.forbidsFullScreenAntialiasing, 0);  // 6.14.10.9148
}

TEST_F(D3D9Capabilities, NvidiaDriversUpTo9147ForbidFullScreenAntialiasing) {
  struct Case {
    uint32_t vendor, pixelShader, high, low;
    bool forbids;
  };
  // The two halves compare as one number, high half first: 6.13 is forbidden even with the largest
  // low half, and 6.15 is allowed even with a low half of 0. The last two rows carry a forbidden
  // version but are let through, one for its pixel shader 3.0, the other for its vendor.
  const Case cases[] = {
      {0x10DE, D3DPS_VERSION(2, 0), 0x0006000E, 0x000A23BB, true},   // 6.14.10.9147
      {0x10DE, D3DPS_VERSION(2, 0), 0x0006000E, 0x000A23BC, false},  // 6.14.10.9148
      {0x10DE, D3DPS_VERSION(2, 0), 0x0006000D, 0xFFFFFFFF, true},
      {0x10DE, D3DPS_VERSION(2, 0), 0x0006000F, 0x00000000, false},
      {0x10DE, D3DPS_VERSION(3, 0), 0x0006000E, 0x000A23BB, false},
      {0x1002, D3DPS_VERSION(2, 0), 0x0006000E, 0x000A23BB, false},
  };
  for (const Case& c : cases) {
    // A new record per case, so a flag set by one row can't leak into the next.
    GraphicsCapabilities caps;
    caps.backend.direct3D9.caps.PixelShaderVersion = c.pixelShader;
    caps.videoMemoryMegabytes = 256.0f;
    ApplyD3D9DriverWorkarounds(caps, c.vendor, c.high, c.low);
    EXPECT_EQ(caps.forbidsFullScreenAntialiasing != 0, c.forbids) << std::hex << c.vendor << " " << c.high << " " << c.low;
  }
  SetAdapter(0x10DE, 0x0006000E, 0x000A23BB);
  control->EditCaps().PixelShaderVersion = D3DPS_VERSION(2, 0);
  EXPECT_EQ(Fill().forbidsFullScreenAntialiasing, 1);
  UnloadDirect3D9();
  SetAdapter(0x10DE, 0x0006000E, 0x000A23BC);  // the next device's driver is newer
  // The flag has to return to 0 here; a forbid left from the previous driver would otherwise take
  // antialiasing from the new one.
  EXPECT_EQ(Fill().forbidsFullScreenAntialiasing, 0);
}

TEST_F(D3D9Capabilities, AtiWithResolveProbeTakesTheResolveWorkaroundAndMemoryIsRaised) {
  GraphicsCapabilities caps;
  caps.backend.direct3D9.hasRESZResolve = 1;
  caps.videoMemoryMegabytes = 8.0f;
  ApplyD3D9DriverWorkarounds(caps, 0x1002, 0, 0);
  EXPECT_EQ(caps.backend.direct3D9.resolveThroughRESZ, 1);
  EXPECT_EQ(caps.videoMemoryMegabytes, kMinimumVideoMemoryMegabytes);
  // Same record, different vendor: the probe flag was set once at the top, so the result shows
  // that each call decides the workaround anew and can switch it off again.
  ApplyD3D9DriverWorkarounds(caps, 0x10DE, 0, 0);
  EXPECT_EQ(caps.backend.direct3D9.resolveThroughRESZ, 0);
}

TEST_F(D3D9Capabilities, TextureFormatEntriesFollowTheTableAndTheFallbacks) {
  control->SetFormatSupport(D3DFMT_A8, 0, D3DRTYPE_TEXTURE, false);
  control->SetFormatSupport(D3DFMT_A8L8, 0, D3DRTYPE_TEXTURE, false);
  control->SetFormatSupport(D3DFMT_DXT5, 0, D3DRTYPE_TEXTURE, false);
  Fill();
  struct Case {
    int32_t format;
    bool forceFallback;
    D3DFORMAT native;
    int32_t upload;
  };
  // Columns are the engine format, whether the fallback is forced, the expected native format and
  // the expected upload format. Rows that end in a 32-bit colour format expect 14, and the
  // compressed formats the layer accepts expect 0. The last row forces format 10 off DXT1,
  // although the layer supports it.
  const Case cases[] = {
      {1, false, D3DFMT_A8R8G8B8, 14},  // neither A8 nor A8L8 textures
      {4, false, D3DFMT_A8R8G8B8, 14},  {3, false, D3DFMT_X8R8G8B8, 14},  {7, false, D3DFMT_R5G6B5, 7},
      {10, false, D3DFMT_DXT1, 0},      {12, false, D3DFMT_A8R8G8B8, 14},  // DXT5 unsupported
      {27, false, D3DFMT_ATI2, 0},      {9, false, D3DFMT_L16, 0},       {22, false, D3DFMT_A8R8G8B8, 14},
      {10, true, D3DFMT_A8R8G8B8, 14},
  };
  for (const Case& c : cases) {
    const D3D9TextureFormatEntry entry = GetD3D9TextureFormatEntry(c.format, c.forceFallback);
    EXPECT_EQ(entry.format, c.native) << c.format;
    EXPECT_EQ(entry.uploadFormat, c.upload) << c.format;
  }
  // Format 12 has a working fallback in the table above but still counts as unsupported: the flag
  // speaks of the native format only.
  EXPECT_EQ(GetGraphicsCapabilities()->textureFormatSupported[12], 0);
  EXPECT_EQ(GetGraphicsCapabilities()->textureFormatSupported[10], 1);
  UnloadDirect3D9();
  control->SetFormatSupport(D3DFMT_A8L8, 0, D3DRTYPE_TEXTURE, true);
  Fill();
  // With A8L8 available again, format 1 stops there and no longer falls through to A8R8G8B8. The
  // entry changes because Fill rebuilds the table.
  EXPECT_EQ(GetD3D9TextureFormatEntry(1, false).format, D3DFMT_A8L8);
}

}  // namespace
