// Render state on the layer: interned handles and blend objects, the blending and logical paths,
// depth-stencil and rasterizer objects resolved at the draw from the handles and the device-wide
// modifiers, reversed depth, face swapping, and failed creations that are reported and retried.
#include <cstring>

#include "foundation/tests/report_capture.h"
#include "graphics/d3d11/tests/d3d11_layer_fixture.h"
#include "graphics/device/graphics_capabilities.h"

namespace {

// Checks how engine state descriptions become D3D11 state objects, by reading the objects back and
// counting calls in the layer's log. Blend builds a description whose eight targets all replace
// the destination, then puts the case under test in target 0. Create calls return handles and Set
// calls select them. Blend objects are made and bound by those calls, whereas depth-stencil and
// rasterizer objects wait for ApplyPendingState, which combines the handles with device-wide
// modifiers. A test therefore has to apply before it looks at a resolved object.
BlendStateDesc Blend(TargetBlendDesc first, uint32_t flags = 0) {
  BlendStateDesc desc;
  memset(&desc, 0, sizeof desc);
  for (TargetBlendDesc& target : desc.targets) target = TargetBlendDesc{15, 1, 0, 1, 0, 0, 0, 0};
  desc.targets[0] = first;
  desc.flags = flags;
  return desc;
}

// SetUp creates the device, so the tests can use it at once. The three readers turn native objects
// back into descriptions to compare.
class D3D11RenderState : public D3D11Test {
 protected:
  void SetUp() override {
    D3D11Test::SetUp();
    CreateDevice();
  }
  // The state must already have its native object: after a failed creation backendHandle is null,
  // and this does not check for it.
  D3D11_BLEND_DESC1 BlendObjectDesc(const BlendState* state) {
    D3D11_BLEND_DESC1 out{};
    static_cast<ID3D11BlendState1*>(state->backendHandle)->GetDesc1(&out);
    return out;
  }
  // Gives the object chosen by the last ApplyPendingState, so changes set since then do not show.
  // With no object the expectation fails and a zeroed description comes back, which lets the test
  // run on without using a null pointer.
  D3D11_DEPTH_STENCIL_DESC BoundDepthStencil() {
    D3D11_DEPTH_STENCIL_DESC out{};
    EXPECT_NE(device->states.resolvedDepthStencil, nullptr);
    if (device->states.resolvedDepthStencil != nullptr) device->states.resolvedDepthStencil->GetDesc(&out);
    return out;
  }
  D3D11_RASTERIZER_DESC BoundRaster() {
    D3D11_RASTERIZER_DESC out{};
    EXPECT_NE(device->states.resolvedRaster, nullptr);
    if (device->states.resolvedRaster != nullptr) device->states.resolvedRaster->GetDesc(&out);
    return out;
  }
};

TEST_F(D3D11RenderState, EqualBlendDescriptionsShareAHandleAndOneObject) {
  const BlendStateDesc desc = Blend({15, 5, 10, 1, 0, 0, 0, 0});
  const BlendState* a = device->CreateBlendState(&desc);
  const BlendState* b = device->CreateBlendState(&desc);
  // Handles are interned, so equal descriptions can be compared by pointer.
  EXPECT_EQ(a, b);
  EXPECT_EQ(control->CountCalls("CreateBlendState"), 1);
  BlendStateDesc reserved = desc;
  reserved.targets[0].reserved = 1;
  // The reserved field counts in the comparison too: a description differing there alone gets its
  // own handle and its own object.
  EXPECT_NE(device->CreateBlendState(&reserved), a);
  EXPECT_EQ(control->CountCalls("CreateBlendState"), 2);
  // Bound once however often it is set.
  device->SetBlendState(a);
  device->SetBlendState(a);
  ASSERT_EQ(control->CountCalls("OMSetBlendState"), 1);
  // No ApplyPendingState is needed for the blend state to reach the context. It is bound with no
  // blend factor and with all sample bits set.
  EXPECT_EQ(Entry(control->FindCall("OMSetBlendState", 0)),
            "OMSetBlendState(" + Label("blend", static_cast<ID3D11BlendState*>(a->backendHandle)) + ",null,0xffffffff)");
}

TEST_F(D3D11RenderState, OnlyTheReplacingTargetLeavesBlendingOff) {
  const struct {
    TargetBlendDesc target;
    int32_t enabled;
  } cases[] = {
      {{15, 1, 0, 1, 0, 0, 0, 0}, 0}, {{15, 5, 0, 1, 0, 0, 0, 0}, 1}, {{15, 1, 1, 1, 0, 0, 0, 0}, 1},
      {{15, 1, 0, 5, 0, 0, 0, 0}, 1}, {{15, 1, 0, 1, 10, 0, 0, 0}, 1}, {{15, 1, 0, 1, 0, 1, 0, 0}, 1},
      {{15, 1, 0, 1, 0, 0, 3, 0}, 1},
  };
  for (const auto& c : cases) {
    const BlendStateDesc desc = Blend(c.target);
    // Each case after the first changes one field of the replacing description (factors 1 and 0
    // for colour and alpha, both operations 0), which shows that any one of them is enough to turn
    // blending on.
    const D3D11_BLEND_DESC1 d = BlendObjectDesc(device->CreateBlendState(&desc));
    EXPECT_EQ(d.RenderTarget[0].BlendEnable, c.enabled) << int(c.target.sourceColor) << int(c.target.alphaOperation);
  }
  // Factors, operations and the write mask by bits: engine 0b1000 is red.
  const BlendStateDesc alpha = Blend({8 | 1, 5, 10, 3, 2, 1, 2, 0});
  const D3D11_BLEND_DESC1 d = BlendObjectDesc(device->CreateBlendState(&alpha));
  EXPECT_EQ(d.RenderTarget[0].SrcBlend, D3D11_BLEND_SRC_ALPHA);
  EXPECT_EQ(d.RenderTarget[0].DestBlend, D3D11_BLEND_INV_SRC_ALPHA);
  // Factors 3 and 2 are the source and destination colour, which D3D11 does not accept in the
  // alpha slots, so they become the source and destination alpha there.
  EXPECT_EQ(d.RenderTarget[0].SrcBlendAlpha, D3D11_BLEND_SRC_ALPHA);
  EXPECT_EQ(d.RenderTarget[0].DestBlendAlpha, D3D11_BLEND_DEST_ALPHA);
  EXPECT_EQ(d.RenderTarget[0].BlendOp, D3D11_BLEND_OP_SUBTRACT);
  EXPECT_EQ(d.RenderTarget[0].BlendOpAlpha, D3D11_BLEND_OP_REV_SUBTRACT);
  EXPECT_EQ(d.RenderTarget[0].RenderTargetWriteMask, D3D11_COLOR_WRITE_ENABLE_RED | D3D11_COLOR_WRITE_ENABLE_ALPHA);
  // With flags at 0, target 0 speaks for all eight targets.
  EXPECT_EQ(d.IndependentBlendEnable, 0);
}

TEST_F(D3D11RenderState, LogicalOperationsGoThroughTheSecondDeviceInterface) {
  // The logical path is taken only where the device reports the capability, so the test stops here
  // if it does not.
  ASSERT_NE(GetGraphicsCapabilities()->featureFlags[kFeatureLogicOperations], 0);
  const BlendStateDesc logical = Blend({15, 1, 0, 1, 0, 7, 0, 0});
  const D3D11_BLEND_DESC1 d = BlendObjectDesc(device->CreateBlendState(&logical));
  EXPECT_EQ(control->CountCalls("CreateBlendState1"), 1);
  EXPECT_EQ(d.RenderTarget[0].LogicOpEnable, 1);
  // D3D11 does not allow blending and a logical operation on the same target, so blending is off
  // although the operation is not 0.
  EXPECT_EQ(d.RenderTarget[0].BlendEnable, 0);
  EXPECT_EQ(d.RenderTarget[0].LogicOp, D3D11_LOGIC_OP_COPY);
  // Separate blending per target takes the ordinary path, with all eight targets at this level.
  const BlendStateDesc separate = Blend({15, 1, 0, 1, 0, 7, 0, 0}, 1);
  const D3D11_BLEND_DESC1 e = BlendObjectDesc(device->CreateBlendState(&separate));
  // D3D11 also rules out logical operations with independent blending, so the same operation 7
  // with the separate flag is made through the older call and its logical part is dropped. The
  // count of 1 is left from the first object.
  EXPECT_EQ(control->CountCalls("CreateBlendState1"), 1);
  EXPECT_EQ(control->CountCalls("CreateBlendState"), 1);
  EXPECT_EQ(e.RenderTarget[0].LogicOpEnable, 0);
  EXPECT_EQ(e.IndependentBlendEnable, 1);
}

TEST_F(D3D11RenderState, TheLayerRefusesColourFactorsInAlphaAndLogicWithoutTheSecondInterface) {
  ID3D11Device* native = GetD3D11Device();
  D3D11_BLEND_DESC d{};
  d.RenderTarget[0] = {1, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_BLEND_SRC_COLOR,
                       D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, 15};
  ID3D11BlendState* state = nullptr;
  // Blend objects cannot take a colour factor for alpha, and SRC_COLOR is the one such value here.
  // The output pointer stays null on failure.
  EXPECT_EQ(native->CreateBlendState(&d, &state), E_INVALIDARG);
  EXPECT_EQ(state, nullptr);
  // The alpha factor is made valid first, so that operation 9, beyond the D3D11 range of 1 to 5,
  // is the sole reason for the second refusal.
  d.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_SRC_ALPHA;
  d.RenderTarget[0].BlendOp = static_cast<D3D11_BLEND_OP>(9);
  EXPECT_EQ(native->CreateBlendState(&d, &state), E_INVALIDARG);
  D3D11_BLEND_DESC1 logic{};
  logic.RenderTarget[0].LogicOpEnable = 1;
  logic.RenderTarget[0].LogicOp = D3D11_LOGIC_OP_XOR;
  ID3D11BlendState1* state1 = nullptr;
  // The same description is refused with the support switched off and accepted once it is back, so
  // the refusal comes from the support and not from the description.
  control->SetLogicOperations(false);
  EXPECT_EQ(GetD3D11Device1()->CreateBlendState1(&logic, &state1), E_INVALIDARG);
  control->SetLogicOperations(true);
  ASSERT_EQ(GetD3D11Device1()->CreateBlendState1(&logic, &state1), S_OK);
  state1->Release();
}

TEST_F(D3D11RenderState, ReversedDepthSwapsTheComparisonAndTurnsTheBiases) {
  ASSERT_NE(GetGraphicsCapabilities()->reversedDepth, 0);
  // Reversed depth puts near at 1 and far at 0, so less becomes greater and the other way round,
  // with the equal part kept. Equal and always do not depend on direction and stay as they are.
  const struct {
    uint8_t engine;
    D3D11_COMPARISON_FUNC expected;
  } cases[] = {{2, D3D11_COMPARISON_GREATER},       {4, D3D11_COMPARISON_GREATER_EQUAL},
               {5, D3D11_COMPARISON_LESS},          {7, D3D11_COMPARISON_LESS_EQUAL},
               {3, D3D11_COMPARISON_EQUAL},         {8, D3D11_COMPARISON_ALWAYS}};
  for (const auto& c : cases) {
    const DepthStateDesc desc{1, c.engine};
    device->SetDepthState(device->CreateDepthState(&desc));
    // The native object is looked up only here, so each case has to apply before reading it.
    device->ApplyPendingState();
    const D3D11_DEPTH_STENCIL_DESC d = BoundDepthStencil();
    EXPECT_EQ(d.DepthEnable, 1);
    EXPECT_EQ(d.DepthWriteMask, D3D11_DEPTH_WRITE_MASK_ALL);
    EXPECT_EQ(d.DepthFunc, c.expected) << int(c.engine);
  }
  const RasterStateDesc raster{2, 2, 1.5f};
  device->SetRasterState(device->CreateRasterState(&raster));
  device->ApplyPendingState();
  D3D11_RASTERIZER_DESC r = BoundRaster();
  // A bias that pushed a surface away must now lower its depth, so 2 becomes -2 and the slope 1.5
  // becomes -1.5.
  EXPECT_EQ(r.DepthBias, -2);
  EXPECT_EQ(r.SlopeScaledDepthBias, -1.5f);
  EXPECT_EQ(r.CullMode, D3D11_CULL_BACK);
  EXPECT_EQ(r.FillMode, D3D11_FILL_SOLID);
  EXPECT_EQ(r.DepthClipEnable, 1);
  EXPECT_EQ(r.MultisampleEnable, 1);
  // The global offsets are added first (the constant one truncated), then turned.
  device->SetGlobalDepthBias(1.75f, 0.25f);
  // No raster state is set again; the changed global bias alone is enough to have the object
  // resolved anew.
  device->ApplyPendingState();
  r = BoundRaster();
  // 1.75 is cut to 1, then 2 + 1 = 3 is negated. Rounding would have given -4. The slope keeps its
  // fraction: 1.5 + 0.25 = 1.75, negated.
  EXPECT_EQ(r.DepthBias, -3);
  EXPECT_EQ(r.SlopeScaledDepthBias, -1.75f);
}

TEST_F(D3D11RenderState, CullingFollowsTheTwoInversionFlags) {
  const RasterStateDesc front{1, 0, 0.0f};
  device->SetRasterState(device->CreateRasterState(&front));
  const struct {
    bool invert;
    bool objectInvert;
    D3D11_CULL_MODE expected;
  } cases[] = {{false, false, D3D11_CULL_FRONT},
               {true, false, D3D11_CULL_BACK},
               {false, true, D3D11_CULL_BACK},
               {true, true, D3D11_CULL_FRONT}};
  // The flags cancel each other: faces swap when exactly one is set. Four combinations therefore
  // need just two objects, one culling front and one culling back.
  for (const auto& c : cases) {
    device->SetInvertCulling(c.invert);
    device->SetObjectInvertCulling(c.objectInvert);
    device->ApplyPendingState();
    EXPECT_EQ(BoundRaster().CullMode, c.expected) << c.invert << c.objectInvert;
  }
  // Back to the first flags: the cached objects again, bound again, nothing made.
  EXPECT_EQ(device->states.RasterObjectCount(), 2u);
  device->SetObjectInvertCulling(false);
  device->SetInvertCulling(false);
  // The loop ended with both flags set. They are cleared and applied before the log is emptied, so
  // the counts below belong to the two switches that follow.
  device->ApplyPendingState();
  control->ClearLog();
  device->SetInvertCulling(true);
  device->ApplyPendingState();
  device->SetInvertCulling(false);
  device->ApplyPendingState();
  EXPECT_EQ(control->CountCalls("CreateRasterizerState"), 0);
  EXPECT_EQ(control->CountCalls("RSSetState"), 2);
  // With culling off the flags leave the key alone.
  const RasterStateDesc none{0, 0, 0.0f};
  device->SetRasterState(device->CreateRasterState(&none));
  device->ApplyPendingState();
  const size_t before = device->states.RasterObjectCount();
  device->SetInvertCulling(true);
  device->ApplyPendingState();
  // The flags act by changing the cull mode rather than by entering the key themselves, so with
  // nothing culled there is no difference and no second object.
  EXPECT_EQ(device->states.RasterObjectCount(), before);
  EXPECT_EQ(BoundRaster().CullMode, D3D11_CULL_NONE);
  // Forced cull mode, wireframe and inverted projection enter the key.
  device->SetForcedCullMode(2);
  device->SetWireframe(true);
  device->SetInvertProjectionMatrix(true);
  device->ApplyPendingState();
  const D3D11_RASTERIZER_DESC r = BoundRaster();
  // Forced mode 2 replaces the state's mode 0, and the culling inversion set above is still on, so
  // back turns into front. The inverted projection reverses the winding instead of swapping the
  // mode again.
  EXPECT_EQ(r.CullMode, D3D11_CULL_FRONT);  // back faces, swapped
  EXPECT_EQ(r.FillMode, D3D11_FILL_WIREFRAME);
  EXPECT_EQ(r.FrontCounterClockwise, 1);
  EXPECT_TRUE(device->GetWireframe());
  device->SetInvertProjectionMatrix(false);
}

TEST_F(D3D11RenderState, StencilFacesSwapAndANewReferenceOnlyRebinds) {
  // After the enable flag and the two masks, each face lists its comparison, then its operations
  // for pass, stencil fail and depth fail: 3, 2, 1, 0 for the front and 6, 5, 4, 7 for the back.
  const StencilStateDesc desc{1, 0xF0, 0x0F, 0, 3, 2, 1, 0, 6, 5, 4, 7};
  const StencilState* stencil = device->CreateStencilState(&desc);
  device->SetStencilState(stencil, 7);
  device->ApplyPendingState();
  D3D11_DEPTH_STENCIL_DESC d = BoundDepthStencil();
  // No depth state has been set, so the depth test is off, yet the stencil part is complete: one
  // D3D11 object carries both.
  EXPECT_EQ(d.DepthEnable, 0);
  EXPECT_EQ(d.StencilEnable, 1);
  EXPECT_EQ(d.StencilReadMask, 0xF0);
  EXPECT_EQ(d.StencilWriteMask, 0x0F);
  EXPECT_EQ(d.FrontFace.StencilFunc, D3D11_COMPARISON_EQUAL);
  EXPECT_EQ(d.FrontFace.StencilPassOp, D3D11_STENCIL_OP_REPLACE);
  EXPECT_EQ(d.FrontFace.StencilFailOp, D3D11_STENCIL_OP_ZERO);
  EXPECT_EQ(d.FrontFace.StencilDepthFailOp, D3D11_STENCIL_OP_KEEP);
  EXPECT_EQ(d.BackFace.StencilFunc, D3D11_COMPARISON_NOT_EQUAL);
  EXPECT_EQ(d.BackFace.StencilDepthFailOp, D3D11_STENCIL_OP_DECR);

  control->ClearLog();
  // The reference is an argument of the bind call and not part of the object, so going from 7 to 9
  // needs a new bind but no new object. The second apply finds nothing changed and makes no call.
  device->SetStencilState(stencil, 9);
  device->ApplyPendingState();
  device->ApplyPendingState();
  EXPECT_EQ(control->CountCalls("CreateDepthStencilState"), 0);
  ASSERT_EQ(control->CountCalls("OMSetDepthStencilState"), 1);
  EXPECT_EQ(Entry(control->FindCall("OMSetDepthStencilState", 0)),
            "OMSetDepthStencilState(" + Label("dss", device->states.resolvedDepthStencil) + ",9)");

  device->SetObjectInvertCulling(true);
  device->ApplyPendingState();
  d = BoundDepthStencil();
  // Inverting the culling exchanges front and back, and the stencil faces must follow or each side
  // would use the other's rules.
  EXPECT_EQ(d.FrontFace.StencilFunc, D3D11_COMPARISON_NOT_EQUAL);
  EXPECT_EQ(d.BackFace.StencilFunc, D3D11_COMPARISON_EQUAL);
  // The swapped faces make a second object, cached beside the first.
  EXPECT_EQ(device->states.DepthStencilObjectCount(), 2u);
}

TEST_F(D3D11RenderState, AFailedCreationIsReportedOnceAndTriedAgain) {
  ReportCapture reports;
  const DepthStateDesc depth{0, 4};
  device->SetDepthState(device->CreateDepthState(&depth));
  // The next two creations fail, one for each of the two applies below.
  control->FailCreations(2);
  device->ApplyPendingState();
  device->ApplyPendingState();
  EXPECT_EQ(device->states.resolvedDepthStencil, nullptr);
  // A failure is not cached. That leaves the state pending, so the next apply tries again.
  EXPECT_EQ(device->states.DepthStencilObjectCount(), 0u);
  EXPECT_EQ(reports.Count(), 1u);  // once, though it failed twice
  device->ApplyPendingState();
  EXPECT_NE(device->states.resolvedDepthStencil, nullptr);
  // Two failed attempts and the one that worked are all in the log.
  EXPECT_EQ(control->CountCalls("CreateDepthStencilState"), 3);

  control->FailCreations(1);
  const BlendStateDesc blend = Blend({15, 5, 10, 5, 10, 0, 0, 0});
  const BlendState* state = device->CreateBlendState(&blend);
  // The handle is returned even when its object could not be made; the null backendHandle marks it
  // as still to be created, and setting the state tries again.
  EXPECT_EQ(state->backendHandle, nullptr);
  device->SetBlendState(state);  // made now
  EXPECT_NE(state->backendHandle, nullptr);

  // A cull mode that does not exist is an error and no object.
  const RasterStateDesc bad{5, 0, 0.0f};
  device->SetRasterState(device->CreateRasterState(&bad));
  device->ApplyPendingState();
  EXPECT_EQ(device->states.resolvedRaster, nullptr);
  // Zero also shows that the earlier applies made no rasterizer object, as no raster state had
  // been set by then.
  EXPECT_EQ(device->states.RasterObjectCount(), 0u);
  size_t cullReports = 0;
  // The capture has been open since the start and holds the earlier failure as well, so the
  // reports are picked out by their text.
  for (const auto& report : reports.Reports()) cullReports += report.text.find("cull mode 5") != std::string::npos;
  EXPECT_EQ(cullReports, 1u);
}

}  // namespace
