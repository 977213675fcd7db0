// The render-state cache read through the layer's log, and clears read through the layer's bytes.
#include <cstring>

#include "graphics/d3d9/tests/d3d9_layer_fixture.h"
#include "graphics/device/graphics_capabilities.h"

namespace {

using D3D9RenderState = D3D9Test;

// Builds the exact text the layer logs for one call, so State(27, 1) gives "SetRenderState(27,
// 1)". Tests that must match whatever value was sent write the text by hand and stop after the
// comma, which also keeps 19 from matching 195.
std::string State(uint32_t state, uint32_t value) {
  return "SetRenderState(" + std::to_string(state) + ", " + std::to_string(value) + ")";
}

// Uses one factor pair and one operation for both colour and alpha. The default mask 0x0F writes
// all four channels; the bits run the other way from Direct3D's, since 0x8 here comes out as
// D3DCOLORWRITEENABLE_RED, which is 1.
BlendStateDesc Blend(uint8_t source, uint8_t destination, uint8_t operation, uint8_t mask = 0x0F) {
  BlendStateDesc desc{};
  // Every target gets the same values, which is why a test can look for the mask in
  // D3DRS_COLORWRITEENABLE3 as well as in the first target's state.
  for (TargetBlendDesc& target : desc.targets) {
    target = TargetBlendDesc{mask, source, destination, source, destination, operation, operation, 0};
  }
  return desc;
}

TEST_F(D3D9RenderState, TheSameBlendHandleTwiceSendsNothingTheSecondTime) {
  CreateDevice();
  const BlendStateDesc desc = Blend(5, 10, 0);  // source alpha, inverse source alpha, add
  const BlendState* handle = device->CreateBlendState(&desc);
  // Equal descriptions share one handle, so callers may create a state again without defeating a
  // comparison by pointer.
  EXPECT_EQ(device->CreateBlendState(&desc), handle);
  device->SetBlendState(handle);
  // The total after the first bind is the baseline for the second. It must be above zero, or the
  // equality at the end would hold even if nothing was ever sent.
  const int32_t sent = control->CountCalls("SetRenderState");
  EXPECT_GT(sent, 0);
  EXPECT_EQ(control->CountEntries(State(D3DRS_ALPHABLENDENABLE, 1).c_str()), 1);
  EXPECT_EQ(control->CountEntries(State(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA).c_str()), 1);
  EXPECT_EQ(control->CountEntries(State(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA).c_str()), 1);
  device->SetBlendState(handle);
  EXPECT_EQ(control->CountCalls("SetRenderState"), sent);
}

TEST_F(D3D9RenderState, OpaqueBlendingSendsAlphaBlendOffOnceThenNothing) {
  CreateDevice();
  const BlendStateDesc opaque = Blend(1, 0, 0);
  // Differs from opaque only in the mask, so the second bind has nothing but the colour write
  // states to send.
  const BlendStateDesc redOnly = Blend(1, 0, 0, 0x8);
  device->SetBlendState(device->CreateBlendState(&opaque));
  EXPECT_EQ(control->CountEntries(State(D3DRS_ALPHABLENDENABLE, 0).c_str()), 1);
  EXPECT_EQ(control->CountEntries("SetRenderState(19,"), 0);  // no factors for blending that is off
  control->ClearLog();
  device->SetBlendState(device->CreateBlendState(&redOnly));
  // State 27 is D3DRS_ALPHABLENDENABLE. It already holds 0 from the first bind, so a different
  // handle with the same value must not send it again.
  EXPECT_EQ(control->CountEntries("SetRenderState(27,"), 0);
  EXPECT_EQ(control->CountEntries(State(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED).c_str()), 1);
  EXPECT_EQ(control->CountEntries(State(D3DRS_COLORWRITEENABLE3, D3DCOLORWRITEENABLE_RED).c_str()), 1);
}

TEST_F(D3D9RenderState, MinMaxWithoutTheBlendOperationCapLeavesTheOperationAlone) {
  // The cap is removed before CreateDevice so that the device starts on an adapter without it.
  control->EditCaps().PrimitiveMiscCaps &= ~D3DPMISCCAPS_BLENDOP;
  CreateDevice();
  const BlendStateDesc minimum = Blend(1, 1, 3);
  device->SetBlendState(device->CreateBlendState(&minimum));
  // State 171 is D3DRS_BLENDOP. Only the operation is held back: blending itself is still switched
  // on, with the factors from the description.
  EXPECT_EQ(control->CountEntries("SetRenderState(171,"), 0);
  EXPECT_EQ(control->CountEntries(State(D3DRS_ALPHABLENDENABLE, 1).c_str()), 1);
  // Subtraction is refused the same way; addition is always allowed.
  const BlendStateDesc adding = Blend(2, 1, 0);
  // No operation was sent for the minimum state, so this is the first D3DRS_BLENDOP entry in the
  // log and the count is exactly one.
  device->SetBlendState(device->CreateBlendState(&adding));
  EXPECT_EQ(control->CountEntries(State(D3DRS_BLENDOP, D3DBLENDOP_ADD).c_str()), 1);
}

// The flag is changed after both states are bound, and neither is bound again.
// SetObjectInvertCulling therefore has to work out the cull mode and the stencil faces anew from
// the states that are current.
TEST_F(D3D9RenderState, ObjectInvertedCullingAloneFlipsBackFaceCullingAndTheStencilFaces) {
  CreateDevice();
  // The run 3, 2, 1, 7 describes front faces and 8, 0, 0, 0 back faces. The four front values all
  // differ, so mixing up two of them, or the two faces, fails one of the checks below.
  StencilStateDesc stencil{1, 0xFF, 0x0F, 0, 3, 2, 1, 7, 8, 0, 0, 0};
  device->SetStencilState(device->CreateStencilState(&stencil), 5);
  const RasterStateDesc back{2, 0, 0.0f};
  device->SetRasterState(device->CreateRasterState(&back));
  // Direct3D 9 names the winding that is removed. With clockwise front faces, culling the back
  // means D3DCULL_CCW.
  EXPECT_EQ(control->CountEntries(State(D3DRS_CULLMODE, D3DCULL_CCW).c_str()), 1);
  control->ClearLog();
  device->SetObjectInvertCulling(true);
  // Back faces are the clockwise ones now.
  EXPECT_EQ(control->CountEntries(State(D3DRS_CULLMODE, D3DCULL_CW).c_str()), 1);
  // Front: equal, replace on pass, zero on fail, decrement on depth fail; back: always, keep.
  EXPECT_EQ(control->CountEntries(State(D3DRS_CCW_STENCILFUNC, D3DCMP_EQUAL).c_str()), 1);
  EXPECT_EQ(control->CountEntries(State(D3DRS_CCW_STENCILPASS, D3DSTENCILOP_REPLACE).c_str()), 1);
  EXPECT_EQ(control->CountEntries(State(D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_ZERO).c_str()), 1);
  EXPECT_EQ(control->CountEntries(State(D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_DECR).c_str()), 1);
  EXPECT_EQ(control->CountEntries(State(D3DRS_STENCILFUNC, D3DCMP_ALWAYS).c_str()), 1);
  EXPECT_EQ(control->CountEntries(State(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP).c_str()), 1);
  // State 56 is D3DRS_STENCILFUNC, the first of the eight face states to be sent, so the slice of
  // the log starts there.
  const std::vector<std::string> order = EntriesFrom(control->FindEntry("SetRenderState(56,", 0));
  // Stops the test here if the log is too short, because the loop below indexes eight entries
  // without a check.
  ASSERT_GE(order.size(), 8u);
  // The clockwise face goes first and the counter-clockwise one second, each as function, fail,
  // depth fail, pass. Changing the sending order in the device breaks this test even when the
  // final values are right.
  const uint32_t expected[8] = {D3DRS_STENCILFUNC,     D3DRS_STENCILFAIL,     D3DRS_STENCILZFAIL,
                                D3DRS_STENCILPASS,     D3DRS_CCW_STENCILFUNC, D3DRS_CCW_STENCILFAIL,
                                D3DRS_CCW_STENCILZFAIL, D3DRS_CCW_STENCILPASS};
  // rfind with position 0 is a starts-with test. The text ends at the comma, so only the state
  // number is compared; the values were checked above.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(order[i].rfind("SetRenderState(" + std::to_string(expected[i]) + ",", 0), 0u);
  // Inverted culling as well: the two cancel and back faces are counter-clockwise again.
  control->ClearLog();
  device->SetInvertCulling(true);
  EXPECT_EQ(control->CountEntries(State(D3DRS_CULLMODE, D3DCULL_CCW).c_str()), 1);
}

// The counterpart of the inverted case: with no flag set, the front function (3, equal) lands in
// D3DRS_STENCILFUNC rather than in D3DRS_CCW_STENCILFUNC.
TEST_F(D3D9RenderState, WithoutFlagsFrontStencilValuesGoToTheClockwiseStates) {
  CreateDevice();
  StencilStateDesc stencil{1, 0xFF, 0xFF, 0, 3, 3, 2, 7, 8, 1, 1, 1};
  const StencilState* handle = device->CreateStencilState(&stencil);
  device->SetStencilState(handle, 1);
  EXPECT_EQ(control->CountEntries(State(D3DRS_STENCILFUNC, D3DCMP_EQUAL).c_str()), 1);
  EXPECT_EQ(control->CountEntries(State(D3DRS_TWOSIDEDSTENCILMODE, 1).c_str()), 1);
  EXPECT_EQ(control->CountEntries(State(D3DRS_STENCILREF, 1).c_str()), 1);
  const int32_t sent = control->CountCalls("SetRenderState");
  device->SetStencilState(handle, 1);
  EXPECT_EQ(control->CountCalls("SetRenderState"), sent);
  // The handle is unchanged and only the reference moves from 1 to 2. An early return that
  // compares the handle alone would lose this update.
  device->SetStencilState(handle, 2);
  EXPECT_EQ(control->CountEntries(State(D3DRS_STENCILREF, 2).c_str()), 1);
}

TEST_F(D3D9RenderState, DepthStatesSendOnlyWhatChanged) {
  CreateDevice();
  // The first field is the write switch and the second the comparison, where 2 becomes
  // D3DCMP_LESS.
  const DepthStateDesc lessWrite{1, 2};
  const DepthStateDesc lessNoWrite{0, 2};
  device->SetDepthState(device->CreateDepthState(&lessWrite));
  EXPECT_EQ(control->CountEntries(State(D3DRS_ZFUNC, D3DCMP_LESS).c_str()), 1);
  EXPECT_EQ(control->CountEntries(State(D3DRS_ZWRITEENABLE, 1).c_str()), 1);
  control->ClearLog();
  device->SetDepthState(device->CreateDepthState(&lessNoWrite));
  // State 23 is D3DRS_ZFUNC. Both descriptions compare with less, so switching between two
  // distinct handles sends the write switch without the function.
  EXPECT_EQ(control->CountEntries("SetRenderState(23,"), 0);
  EXPECT_EQ(control->CountEntries(State(D3DRS_ZWRITEENABLE, 0).c_str()), 1);
}

TEST_F(D3D9RenderState, RasterBiasIsScaledAndSentOnlyWhenItChanges) {
  CreateDevice();
  const RasterStateDesc biased{0, 2, 1.5f};
  const RasterState* handle = device->CreateRasterState(&biased);
  device->SetRasterState(handle);
  EXPECT_EQ(control->CountEntries(State(D3DRS_CULLMODE, D3DCULL_NONE).c_str()), 1);
  // State 195 is D3DRS_DEPTHBIAS. Only its being sent once is checked here, not the number it
  // carries.
  EXPECT_EQ(control->CountEntries("SetRenderState(195,"), 1);
  float slope = 1.5f;
  uint32_t bits;
  // Direct3D 9 takes float states as the raw bits in a DWORD, so the log shows 1.5 as 0x3FC00000,
  // printed as 1069547520. A numeric cast would give 1 instead.
  memcpy(&bits, &slope, 4);
  EXPECT_EQ(control->CountEntries(State(D3DRS_SLOPESCALEDEPTHBIAS, bits).c_str()), 1);
  control->ClearLog();
  device->SetRasterState(handle);
  EXPECT_EQ(control->CountCalls("SetRenderState"), 0);
}

TEST_F(D3D9RenderState, AlphaToCoverageWritesTheVendorCodes) {
  // Support for the ATOC format is how this path is chosen, so it has to be in place before
  // CreateDevice.
  control->SetFormatSupport(D3DFMT_ATOC, 0, D3DRTYPE_SURFACE, true);
  CreateDevice();
  BlendStateDesc coverage = Blend(1, 0, 0);
  // Flag 0x2 asks for alpha to coverage. It is the only difference from the plain state below, so
  // whatever the second bind sends comes from dropping it.
  coverage.flags = 0x2;
  const BlendStateDesc plain = Blend(1, 0, 0);
  device->SetBlendState(device->CreateBlendState(&coverage));
  EXPECT_EQ(control->CountEntries(State(D3DRS_ADAPTIVETESS_Y, D3DFMT_ATOC).c_str()), 1);
  EXPECT_EQ(control->CountEntries(State(D3DRS_ALPHATESTENABLE, 1).c_str()), 1);
  device->SetBlendState(device->CreateBlendState(&plain));
  // Leaving coverage has to write 0 explicitly; otherwise the code would stay in the state and
  // affect later draws.
  EXPECT_EQ(control->CountEntries(State(D3DRS_ADAPTIVETESS_Y, 0).c_str()), 1);
  EXPECT_EQ(control->CountEntries("SetRenderState(154,"), 0);  // not the ATI path
}

TEST_F(D3D9RenderState, OnAtiAdaptersAlphaToCoverageGoesThroughThePointSize) {
  D3D9LayerAdapter adapter{};
  strcpy(adapter.identifier.Description, "Adapter");
  // The vendor id selects the point size path. The adapter list is replaced before CreateDevice so
  // that the device sees this id from the start.
  adapter.identifier.VendorId = 0x1002;
  adapter.desktop = D3DDISPLAYMODE{1920, 1080, 60, D3DFMT_X8R8G8B8};
  control->SetAdapters(&adapter, 1);
  CreateDevice();
  BlendStateDesc coverage = Blend(1, 0, 0);
  coverage.flags = 0x2;
  const BlendStateDesc plain = Blend(1, 0, 0);
  device->SetBlendState(device->CreateBlendState(&coverage));
  EXPECT_EQ(control->CountEntries(State(D3DRS_POINTSIZE, kFourCCA2M1).c_str()), 1);
  // State 181 is D3DRS_ADAPTIVETESS_Y, the one the ATOC path writes.
  EXPECT_EQ(control->CountEntries("SetRenderState(181,"), 0);  // no ATOC probe
  device->SetBlendState(device->CreateBlendState(&plain));
  // This path is switched off by a code of its own, not by writing 0 as the ATOC path does.
  EXPECT_EQ(control->CountEntries(State(D3DRS_POINTSIZE, kFourCCA2M0).c_str()), 1);
}

TEST_F(D3D9RenderState, ClearWithDepthAndStencilOnASixteenBitDepthClearsDepthOnly) {
  // With these three formats refused the device settles on D3DFMT_D16, which has no stencil bits.
  // The assertion after CreateDevice guards the two-byte read at the end.
  for (D3DFORMAT format : {D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D24X4S4}) {
    control->SetFormatSupport(format, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, false);
  }
  CreateDevice();
  ASSERT_EQ(GetD3D9Globals().depthFormat, D3DFMT_D16);
  const float color[4] = {0, 0, 0, 0};
  device->Clear(6, color, 0.5f, 3);
  ASSERT_EQ(control->CountCalls("Clear"), 1);
  // The call asked for 6, depth and stencil, but only 2, D3DCLEAR_ZBUFFER, may arrive. Direct3D 9
  // fails the whole clear when stencil is requested on a buffer without any, so passing the bit on
  // would lose the depth clear too.
  EXPECT_EQ(Entry(control->FindEntry("Clear(", 0)).rfind("Clear(0, 2,", 0), 0u) << Entry(0);
  const uint8_t* bytes = nullptr;
  uint32_t pitch = 0;
  ASSERT_TRUE(control->GetSurfaceBytes(device->mainDepth.surface, &bytes, &pitch));
  uint16_t depth;
  // Reads the pixel at column 100, row 100, with two bytes per pixel.
  memcpy(&depth, bytes + pitch * 100 + 2 * 100, 2);
  EXPECT_EQ(depth, 32768);  // 0.5 of 65,535, rounded
}

TEST_F(D3D9RenderState, AViewportClearWritesItsHalfOfAnX8R8G8B8TargetInTheTargetsFormat) {
  AllowWindowedBackBuffers({D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5});
  CreateDevice(320, 240);
  D3DSURFACE_DESC desc{};
  device->mainColor.surface->GetDesc(&desc);
  // The loop below reads four bytes per pixel and 320 columns, so another format or size must end
  // the test here.
  ASSERT_EQ(desc.Format, D3DFMT_X8R8G8B8);
  ASSERT_EQ(desc.Width, 320u);
  device->SetViewport(RectInt{0, 0, 160, 240});
  const float color[4] = {0.8f, 0.1f, 0.1f, 1.0f};
  device->Clear(1, color, 1.0f, 0);
  const uint8_t* bytes = nullptr;
  uint32_t pitch = 0;
  ASSERT_TRUE(control->GetSurfaceBytes(device->mainColor.surface, &bytes, &pitch));
  // The expected word from the bytes themselves: 0.8 and 0.1 of 255, rounded, in A, R, G, B order.
  const uint32_t expected = 0xFFu << 24 | static_cast<uint32_t>(0.8 * 255 + 0.5) << 16 |
                            static_cast<uint32_t>(0.1 * 255 + 0.5) << 8 | static_cast<uint32_t>(0.1 * 255 + 0.5);
  // Pins the arithmetic: 0.8 * 255 + 0.5 is 204.5, cut to 204 or 0xCC, and 0.1 * 255 + 0.5 is 26
  // or 0x1A.
  ASSERT_EQ(expected, 0xFFCC1A1Au);
  int32_t left = 0, right = 0;
  for (uint32_t y = 0; y < 240; ++y) {
    for (uint32_t x = 0; x < 320; ++x) {
      uint32_t word;
      memcpy(&word, bytes + y * pitch + x * 4, 4);
      // Left pixels must hold the clear colour and right ones must still be zero. Counting them
      // reports one wrong total of 38,400 instead of thousands of failed pixels.
      if (x < 160) left += word == expected ? 1 : 0;
      if (x >= 160) right += word == 0 ? 1 : 0;
    }
  }
  EXPECT_EQ(left, 160 * 240);
  EXPECT_EQ(right, 160 * 240);
  // The viewport also moved positions by half a pixel through register 255.
  float correction[4] = {};
  ASSERT_EQ(GetD3D9Device()->GetVertexShaderConstantF(255, correction, 1), S_OK);
  // Clip space is 2 wide, so half a pixel of a 160 pixel viewport is 1/160, and 1/240 for the
  // height. The divisor is the viewport's size, not the 320 pixel target's.
  EXPECT_FLOAT_EQ(correction[0], -1.0f / 160.0f);
  EXPECT_FLOAT_EQ(correction[1], 1.0f / 240.0f);
}

TEST_F(D3D9RenderState, TheScissorRectangleBoundsAClearToo) {
  AllowWindowedBackBuffers({D3DFMT_X8R8G8B8});
  CreateDevice(64, 64);
  device->SetViewport(RectInt{0, 0, 64, 64});
  // Bottom-left origin: rows 48 to 63 of the surface.
  device->SetScissorRect(RectInt{8, 0, 8, 16});
  // Setting a rectangle turns the scissor test on by itself; there is no separate enable call.
  EXPECT_TRUE(device->IsScissorEnabled());
  const float white[4] = {1, 1, 1, 1};
  device->Clear(1, white, 1.0f, 0);
  const uint8_t* bytes = nullptr;
  uint32_t pitch = 0;
  ASSERT_TRUE(control->GetSurfaceBytes(device->mainColor.surface, &bytes, &pitch));
  int32_t written = 0;
  for (uint32_t y = 0; y < 64; ++y) {
    for (uint32_t x = 0; x < 64; ++x) {
      uint32_t word;
      memcpy(&word, bytes + y * pitch + x * 4, 4);
      // The rectangle starts at y 0 with height 16, so its top row on the 64 row surface is 64 - 0
      // - 16 = 48.
      const bool inside = x >= 8 && x < 16 && y >= 48;
      EXPECT_EQ(word, inside ? 0xFFFFFFFFu : 0u) << x << " " << y;
      written += inside ? 1 : 0;
    }
    // One bad row is enough to diagnose, and stopping here avoids up to 4,096 messages.
    if (HasFailure()) break;
  }
  EXPECT_EQ(written, 8 * 16);
  device->DisableScissor();
  EXPECT_FALSE(device->IsScissorEnabled());
  EXPECT_EQ(control->CountEntries(State(D3DRS_SCISSORTESTENABLE, 0).c_str()), 1);
}

TEST_F(D3D9RenderState, WireframeSrgbAndTheResetOfTheCache) {
  CreateDevice();
  device->SetWireframe(true);
  EXPECT_TRUE(device->GetWireframe());
  EXPECT_EQ(control->CountEntries(State(D3DRS_FILLMODE, D3DFILL_WIREFRAME).c_str()), 1);
  device->SetSRGBWrite(true);
  // The repeated call must be absorbed by the cache, as the single log entry below shows.
  device->SetSRGBWrite(true);
  EXPECT_TRUE(device->GetSRGBWrite());
  EXPECT_EQ(control->CountEntries(State(D3DRS_SRGBWRITEENABLE, 1).c_str()), 1);
  const BlendStateDesc opaque = Blend(1, 0, 0);
  const BlendState* handle = device->CreateBlendState(&opaque);
  device->SetBlendState(handle);
  control->ClearLog();
  // Makes the cache forget what it believes the device holds, as is needed when native states may
  // have changed behind it. The call also sends some states of its own, checked next.
  device->InvalidateState();
  EXPECT_EQ(control->CountCalls("SetVertexShader"), 1);
  EXPECT_EQ(control->CountEntries(State(D3DRS_LOCALVIEWER, 1).c_str()), 1);
  // This same handle would send nothing if the cache were intact. Now alpha blending off must
  // appear again, exactly once over the invalidation and this bind together.
  device->SetBlendState(handle);
  EXPECT_EQ(control->CountEntries(State(D3DRS_ALPHABLENDENABLE, 0).c_str()), 1);
}

TEST_F(D3D9RenderState, TheLayerRefusesUnknownStatesAndSamplers) {
  CreateDevice();
  // These calls bypass the cache and go straight to the layer, to show that it rejects bad
  // arguments as the tests above rely on.
  IDirect3DDevice9* native = GetD3D9Device();
  // Direct3D 9 render states run from 7 to 209, so 3 and 210 lie just outside either end.
  EXPECT_EQ(native->SetRenderState(static_cast<D3DRENDERSTATETYPE>(3), 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(native->SetRenderState(static_cast<D3DRENDERSTATETYPE>(210), 1), D3DERR_INVALIDCALL);
  // Pixel samplers are 0 to 15 and vertex samplers 257 to 260. The refused 16 and 261 are the
  // first numbers past each range, and 260 is the last one accepted.
  EXPECT_EQ(native->SetSamplerState(16, D3DSAMP_MINFILTER, 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(native->SetSamplerState(261, D3DSAMP_MINFILTER, 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(native->SetSamplerState(260, D3DSAMP_MINFILTER, 2), S_OK);
  uint32_t value = 0;
  EXPECT_EQ(native->GetSamplerState(260, D3DSAMP_MINFILTER, &value), S_OK);
  EXPECT_EQ(value, 2u);
  // The state is valid even though the value is a format code, so the layer has to store it
  // unchanged for the coverage tests to see it.
  EXPECT_EQ(native->SetRenderState(D3DRS_ADAPTIVETESS_Y, D3DFMT_ATOC), S_OK);
  EXPECT_TRUE(control->GetStoredRenderState(native, D3DRS_ADAPTIVETESS_Y, &value));
  EXPECT_EQ(value, static_cast<uint32_t>(D3DFMT_ATOC));
  // Clears without the surfaces they name.
  native->SetDepthStencilSurface(nullptr);
  EXPECT_EQ(native->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
  // A rectangle count of 1 with a null rectangle pointer is refused whatever surface is bound.
  EXPECT_EQ(native->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
}

}  // namespace
