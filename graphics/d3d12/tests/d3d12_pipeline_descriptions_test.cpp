// The pipeline descriptions from plain keys and records: topology type and render-target count,
// winding, biases, fill mode, write mask, depth and stencil comparisons, the blend paths with and
// without the capabilities, the topology tables and the blit vertex.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/d3d12/d3d12_pipeline_descriptions.h"
#include "graphics/device/graphics_capabilities.h"

namespace {

// Each test starts from a freshly reset key and hands the Fill functions a description that they
// must write completely. The capabilities are shared by the whole process, so whatever a test sets
// through SetCapabilities is put back in TearDown; otherwise the blend results of later tests
// would depend on the order they run in.
class D3D12PipelineDescriptions : public ::testing::Test {
 protected:
  void SetUp() override {
    savedLogic_ = GetGraphicsCapabilities()->backend.direct3D12.logicOperations;
    savedPerTarget_ = GetGraphicsCapabilities()->perTargetBlending;
    ResetD3D12GraphicsPipelineKey(&key);
  }
  void TearDown() override {
    GetGraphicsCapabilities()->backend.direct3D12.logicOperations = savedLogic_;
    GetGraphicsCapabilities()->perTargetBlending = savedPerTarget_;
  }

  void SetCapabilities(bool logicOperations, bool perTarget) {
    GetGraphicsCapabilities()->backend.direct3D12.logicOperations = logicOperations ? 1 : 0;
    GetGraphicsCapabilities()->perTargetBlending = perTarget ? 1 : 0;
  }

  // Builds the state that amounts to no blending: source factors one, and by the memset
  // destination factors and operations zero, so source * 1 + destination * 0 gives back the
  // source. Tests change single fields of it and expect exactly the changed targets to be blended.
  static BlendState IdentityBlend() {
    BlendState state;
    memset(&state, 0, sizeof state);
    for (TargetBlendDesc& target : state.desc.targets) {
      target.writeMask = 0xF;
      target.sourceColor = 1;
      target.sourceAlpha = 1;
    }
    return state;
  }

  // Has no initial value of its own; SetUp fills it before the test body runs. The key holds
  // pointers to bytecode, layouts and records, so what a test points it at must live until the
  // last Fill call.
  D3D12GraphicsPipelineKey key;
  uint8_t savedLogic_ = 0;
  uint8_t savedPerTarget_ = 0;
};

TEST_F(D3D12PipelineDescriptions, KeysFillTopologyTargetsAndStages) {
  static const uint8_t kBytes[4] = {1, 2, 3, 4};
  const D3D12ShaderBytecode domain{kBytes, 4};
  const D3D12ShaderBytecode hull{kBytes, 3};
  D3D12_GRAPHICS_PIPELINE_STATE_DESC desc;
  // A domain stage without a hull stage is tessellated all the same; so is a hull without a domain.
  key.stages[kD3D12StageDomain] = &domain;
  // The topology stays at lines through the next three fills. The patch type must win while either
  // tessellation stage is set, and the line type must return once both are null, which shows that
  // nothing of the earlier result survives in desc.
  key.topology = 3;  // lines
  FillGraphicsPipelineDesc(key, &desc);
  EXPECT_EQ(desc.PrimitiveTopologyType, D3D12_PRIMITIVE_TOPOLOGY_TYPE_PATCH);
  EXPECT_EQ(desc.DS.pShaderBytecode, kBytes);
  EXPECT_EQ(desc.DS.BytecodeLength, 4u);
  EXPECT_EQ(desc.HS.pShaderBytecode, nullptr);
  key.stages[kD3D12StageDomain] = nullptr;
  key.stages[kD3D12StageHull] = &hull;
  FillGraphicsPipelineDesc(key, &desc);
  EXPECT_EQ(desc.PrimitiveTopologyType, D3D12_PRIMITIVE_TOPOLOGY_TYPE_PATCH);
  key.stages[kD3D12StageHull] = nullptr;
  FillGraphicsPipelineDesc(key, &desc);
  EXPECT_EQ(desc.PrimitiveTopologyType, D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE);

  // Gaps among the targets: only the non-zero formats count, and all are copied as given.
  const uint32_t formats[4] = {0, 28, 0, 29};
  memcpy(key.renderTargetFormats, formats, sizeof formats);
  key.depthStencilFormat = 20;
  key.sampleCount = 4;
  FillGraphicsPipelineDesc(key, &desc);
  // Two formats are non-zero, so the count is 2 although the last one used sits in slot 3. The
  // count is therefore not the highest slot plus one, and the gaps are not closed up.
  EXPECT_EQ(desc.NumRenderTargets, 2u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(static_cast<uint32_t>(desc.RTVFormats[i]), i < 4 ? formats[i] : 0u) << i;
  EXPECT_EQ(desc.DSVFormat, 20);
  EXPECT_EQ(desc.SampleDesc.Count, 4u);
  EXPECT_EQ(desc.SampleDesc.Quality, 0u);
  EXPECT_EQ(desc.SampleMask, 0xFFFFFFFFu);
  EXPECT_EQ(desc.IBStripCutValue, D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED);
  EXPECT_EQ(desc.InputLayout.NumElements, 0u);

  // The layout variant comes from flag bits 4 to 6.
  static const D3D12_INPUT_ELEMENT_DESC kElements[2] = {};
  D3D12VertexLayout layout{};
  // Only variant 5 is filled, so a wrong shift or mask would pick an empty layout and fail the
  // checks below. The flags become 5 << 4 = 0x50.
  layout.variants[5] = D3D12InputLayout{kElements, 2};
  key.vertexLayout = &layout;
  key.flags = 5u << kD3D12KeyLayoutVariantShift;
  FillGraphicsPipelineDesc(key, &desc);
  EXPECT_EQ(desc.InputLayout.pInputElementDescs, kElements);
  EXPECT_EQ(desc.InputLayout.NumElements, 2u);
}

TEST_F(D3D12PipelineDescriptions, RasterizerTurnsWindingBiasesCullingAndFillFromKeyAndRecord) {
  D3D12_RASTERIZER_DESC desc;
  FillRasterizerDesc(key, &desc);  // no record
  EXPECT_EQ(desc.FillMode, D3D12_FILL_MODE_SOLID);
  EXPECT_EQ(desc.CullMode, D3D12_CULL_MODE_NONE);
  EXPECT_EQ(desc.FrontCounterClockwise, FALSE);
  EXPECT_EQ(desc.DepthBias, 0);
  EXPECT_EQ(desc.DepthClipEnable, TRUE);
  EXPECT_EQ(desc.MultisampleEnable, FALSE);

  RasterState raster{{2, 0, 0.0f}, nullptr};
  key.rasterState = &raster;
  // One case of winding: the expected result follows the parity of the low three flag bits. 0x5
  // has two bits set and they cancel out, 0x2 has one and 0x7 three, so both turn the winding.
  // With cull mode 0 the winding stays clockwise even for the odd value 0x1.
  struct Winding {
    int32_t cull;
    uint32_t flags;
    BOOL frontCounterClockwise;
  };
  for (const Winding& item : {Winding{2, 0x5, FALSE}, Winding{2, 0x2, TRUE}, Winding{2, 0x7, TRUE},
                              Winding{0, 0x1, FALSE}, Winding{1, 0x0, FALSE}}) {
    raster.desc.cullMode = item.cull;
    key.flags = item.flags;
    FillRasterizerDesc(key, &desc);
    EXPECT_EQ(desc.FrontCounterClockwise, item.frontCounterClockwise) << item.cull << " " << item.flags;
  }

  // Record and key values are added, then negated because depth is reversed. 3 + -1 = 2 gives -2,
  // and the slopes 1.5 + 0.5 = 2 give -2.0. The second case fixes the conversion to an integer: 1
  // + 0.6 = 1.6 becomes -1, cut towards zero, where rounding would give -2.
  struct Bias {
    int32_t recordBias;
    float keyBias;
    float recordSlope;
    float keySlope;
    INT depthBias;
    float slope;
  };
  key.flags = 0;
  for (const Bias& item : {Bias{3, -1.0f, 1.5f, 0.5f, -2, -2.0f}, Bias{1, 0.6f, 0.0f, 0.0f, -1, 0.0f}}) {
    raster.desc.depthBias = item.recordBias;
    raster.desc.slopeScaledDepthBias = item.recordSlope;
    key.depthBias = item.keyBias;
    key.slopeBias = item.keySlope;
    FillRasterizerDesc(key, &desc);
    EXPECT_EQ(desc.DepthBias, item.depthBias) << item.recordBias << " " << item.keyBias;
    EXPECT_FLOAT_EQ(desc.SlopeScaledDepthBias, item.slope);
    // Multisampling follows from having a record: it was off without one above, and the key's
    // sample count has not been touched in between.
    EXPECT_EQ(desc.MultisampleEnable, TRUE);
  }

  // The cull override replaces the record's mode; wireframe comes from flag bit 3.
  raster.desc.cullMode = 2;
  // Record modes 0, 1 and 2 are none, front and back, each one below its D3D12 value. The reset
  // key carries no override yet, so the record's 2 comes through as back.
  FillRasterizerDesc(key, &desc);
  EXPECT_EQ(desc.CullMode, D3D12_CULL_MODE_BACK);
  EXPECT_EQ(desc.FillMode, D3D12_FILL_MODE_SOLID);
  // Zero is a real override meaning no culling, so the marker for "no override" has to be another
  // value. The record still says 2 here, which shows that the key wins.
  key.cullOverride = 0;
  key.flags = kD3D12KeyWireframe;
  FillRasterizerDesc(key, &desc);
  EXPECT_EQ(desc.CullMode, D3D12_CULL_MODE_NONE);
  EXPECT_EQ(desc.FillMode, 2);
  key.cullOverride = 1;
  FillRasterizerDesc(key, &desc);
  EXPECT_EQ(desc.CullMode, D3D12_CULL_MODE_FRONT);
}

TEST_F(D3D12PipelineDescriptions, DepthComparisonsAreReversedAndStencilOnesKept) {
  D3D12_DEPTH_STENCIL_DESC desc;
  // Without records the depth test is off and the comparison is plain less: the reversal applies
  // to a record's comparison, not to this default.
  FillDepthStencilDesc(nullptr, nullptr, &desc);
  EXPECT_EQ(desc.DepthEnable, FALSE);
  EXPECT_EQ(desc.DepthWriteMask, D3D12_DEPTH_WRITE_MASK_ALL);
  EXPECT_EQ(desc.DepthFunc, D3D12_COMPARISON_FUNC_LESS);
  EXPECT_EQ(desc.StencilEnable, FALSE);
  EXPECT_EQ(desc.StencilReadMask, 0xFF);
  EXPECT_EQ(desc.StencilWriteMask, 0xFF);
  EXPECT_EQ(desc.FrontFace.StencilFunc, D3D12_COMPARISON_FUNC_ALWAYS);
  EXPECT_EQ(desc.BackFace.StencilPassOp, D3D12_STENCIL_OP_KEEP);

  const DepthState depth{{0, 4}, nullptr};  // no writes, less-or-equal
  StencilState stencil;
  memset(&stencil, 0, sizeof stencil);
  // The last eight values are comparison, pass, fail and depth-fail operation, first for the front
  // face and then for the back. Comparisons already carry D3D12 numbers, so 4 stays 4. Operations
  // count from zero where D3D12 counts from one: 2 becomes replace (3), 6 becomes increment (7)
  // and 0 becomes keep (1).
  stencil.desc = StencilStateDesc{1, 0x0F, 0xF0, 0, 4, 2, 1, 6, 5, 7, 3, 0};
  FillDepthStencilDesc(&depth, &stencil, &desc);
  EXPECT_EQ(desc.DepthEnable, TRUE);
  EXPECT_EQ(desc.DepthWriteMask, D3D12_DEPTH_WRITE_MASK_ZERO);
  EXPECT_EQ(desc.DepthFunc, 7);  // greater-or-equal under reversed depth
  EXPECT_EQ(desc.StencilEnable, TRUE);
  EXPECT_EQ(desc.StencilReadMask, 0x0F);
  EXPECT_EQ(desc.StencilWriteMask, 0xF0);
  EXPECT_EQ(desc.FrontFace.StencilFunc, 4);  // less-or-equal as given
  EXPECT_EQ(desc.FrontFace.StencilPassOp, D3D12_STENCIL_OP_REPLACE);
  EXPECT_EQ(desc.FrontFace.StencilFailOp, D3D12_STENCIL_OP_ZERO);
  EXPECT_EQ(desc.FrontFace.StencilDepthFailOp, D3D12_STENCIL_OP_INCR);
  EXPECT_EQ(desc.BackFace.StencilFunc, D3D12_COMPARISON_FUNC_GREATER);
  EXPECT_EQ(desc.BackFace.StencilPassOp, D3D12_STENCIL_OP_DECR);
  EXPECT_EQ(desc.BackFace.StencilFailOp, D3D12_STENCIL_OP_INCR_SAT);
  EXPECT_EQ(desc.BackFace.StencilDepthFailOp, D3D12_STENCIL_OP_KEEP);

  const DepthState written{{1, 2}, nullptr};
  // The same desc is filled again without a stencil record, so the stencil enabled by the previous
  // call must be switched off. Less (2) is reversed to greater (5).
  FillDepthStencilDesc(&written, nullptr, &desc);
  EXPECT_EQ(desc.DepthWriteMask, D3D12_DEPTH_WRITE_MASK_ALL);
  EXPECT_EQ(desc.DepthFunc, D3D12_COMPARISON_FUNC_GREATER);
  EXPECT_EQ(desc.StencilEnable, FALSE);
}

TEST_F(D3D12PipelineDescriptions, BlendTakesTheLogicPathOnlyWithTheCapability) {
  D3D12_BLEND_DESC desc;
  BlendState blend = IdentityBlend();
  blend.desc.targets[0].colorOperation = 7;  // logical copy
  // Record masks run the other way from D3D12's: bit 3 is red and bit 0 alpha, while D3D12 has red
  // at bit 0 and alpha at bit 3. So 0xA (binary 1010) becomes 5 (binary 0101), and 0x8 further
  // down becomes 1.
  blend.desc.targets[0].writeMask = 0xA;     // red and blue
  SetCapabilities(true, true);
  FillBlendDesc(&blend, &desc);
  // Stays off although the capability is there, since the record does not ask for separate
  // blending. D3D12 also requires this for logic operations, and forbids blending and a logic
  // operation on the same target.
  EXPECT_EQ(desc.IndependentBlendEnable, FALSE);
  EXPECT_EQ(desc.RenderTarget[0].LogicOpEnable, TRUE);
  EXPECT_EQ(desc.RenderTarget[0].BlendEnable, FALSE);
  EXPECT_EQ(desc.RenderTarget[0].LogicOp, D3D12_LOGIC_OP_COPY);
  EXPECT_EQ(desc.RenderTarget[0].RenderTargetWriteMask, 5);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(desc.RenderTarget[i].LogicOpEnable, FALSE) << i;

  // Without the capability the operation blends (it adds), not the identity any more.
  SetCapabilities(false, true);
  FillBlendDesc(&blend, &desc);
  EXPECT_EQ(desc.RenderTarget[0].LogicOpEnable, FALSE);
  EXPECT_EQ(desc.RenderTarget[0].BlendEnable, TRUE);
  EXPECT_EQ(desc.RenderTarget[0].BlendOp, D3D12_BLEND_OP_ADD);
  EXPECT_EQ(desc.RenderTarget[0].RenderTargetWriteMask, 5);

  // Separate blending fills eight targets with the capability and one without; identity entries
  // stay unblended either way.
  blend = IdentityBlend();
  blend.desc.flags = 1 | 2;
  // The fields in order are write mask, source and destination colour factor, source and
  // destination alpha factor, colour operation and alpha operation. Target 3 alone differs from
  // the identity, so it is the one entry expected to blend.
  blend.desc.targets[3] = TargetBlendDesc{0x8, 5, 10, 2, 0, 1, 3, 0};
  SetCapabilities(true, true);
  FillBlendDesc(&blend, &desc);
  EXPECT_EQ(desc.AlphaToCoverageEnable, TRUE);
  EXPECT_EQ(desc.IndependentBlendEnable, TRUE);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(desc.RenderTarget[i].BlendEnable, i == 3 ? TRUE : FALSE) << i;
    EXPECT_EQ(desc.RenderTarget[i].RenderTargetWriteMask, i == 3 ? 1 : 0xF) << i;
  }
  const D3D12_RENDER_TARGET_BLEND_DESC& third = desc.RenderTarget[3];
  EXPECT_EQ(third.SrcBlend, D3D12_BLEND_SRC_ALPHA);
  EXPECT_EQ(third.DestBlend, D3D12_BLEND_INV_SRC_ALPHA);
  // D3D12 accepts no colour factors in the alpha equation, so factor 2 must be mapped to its alpha
  // form here; passed on unchanged it would make pipeline creation fail.
  EXPECT_EQ(third.SrcBlendAlpha, D3D12_BLEND_DEST_ALPHA);  // destination colour as its alpha counterpart
  EXPECT_EQ(third.DestBlendAlpha, D3D12_BLEND_ZERO);
  EXPECT_EQ(third.BlendOp, D3D12_BLEND_OP_SUBTRACT);
  EXPECT_EQ(third.BlendOpAlpha, D3D12_BLEND_OP_MIN);
  // With independent blending off D3D12 reads entry 0 for all targets. Entry 0 is the identity, so
  // the settings of target 3 have no effect, and the entries after the first keep a zero write
  // mask.
  SetCapabilities(true, false);
  FillBlendDesc(&blend, &desc);
  EXPECT_EQ(desc.IndependentBlendEnable, FALSE);
  EXPECT_EQ(desc.RenderTarget[0].RenderTargetWriteMask, 0xF);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(desc.RenderTarget[i].RenderTargetWriteMask, 0) << i;

  // No record: the default description.
  FillBlendDesc(nullptr, &desc);
  for (const D3D12_RENDER_TARGET_BLEND_DESC& target : desc.RenderTarget) {
    EXPECT_EQ(target.BlendEnable, FALSE);
    EXPECT_EQ(target.SrcBlend, D3D12_BLEND_ONE);
    EXPECT_EQ(target.DestBlend, D3D12_BLEND_ZERO);
    EXPECT_EQ(target.LogicOp, D3D12_LOGIC_OP_NOOP);
    EXPECT_EQ(target.RenderTargetWriteMask, D3D12_COLOR_WRITE_ENABLE_ALL);
  }
  EXPECT_EQ(desc.AlphaToCoverageEnable, FALSE);
}

TEST_F(D3D12PipelineDescriptions, TopologyTablesAndTheBlitVertex) {
  // One topology's expected answers: the type stored in the pipeline, the topology set for drawing
  // without and with tessellation, and the class. The pipeline type and the drawn topology have to
  // agree, or D3D12 rejects the draw.
  struct Row {
    D3D12_PRIMITIVE_TOPOLOGY_TYPE type;
    D3D_PRIMITIVE_TOPOLOGY drawn;
    D3D_PRIMITIVE_TOPOLOGY patches;
    D3D_PRIMITIVE_TOPOLOGY kind;
  };
  // Indexed by the key's topology number, so the order of rows matters. Strips keep their form
  // when drawn, but their class is the matching list. Row 2 is drawn as a triangle list, yet its
  // patches have four control points instead of three. If the count grows, a missing row is
  // zero-filled and compared as such.
  const Row rows[kD3D12TopologyCount] = {
      {D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE, D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
       D3D_PRIMITIVE_TOPOLOGY_3_CONTROL_POINT_PATCHLIST, D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST},
      {D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE, D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP,
       D3D_PRIMITIVE_TOPOLOGY_3_CONTROL_POINT_PATCHLIST, D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST},
      {D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE, D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
       D3D_PRIMITIVE_TOPOLOGY_4_CONTROL_POINT_PATCHLIST, D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST},
      {D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE, D3D_PRIMITIVE_TOPOLOGY_LINELIST,
       D3D_PRIMITIVE_TOPOLOGY_2_CONTROL_POINT_PATCHLIST, D3D_PRIMITIVE_TOPOLOGY_LINELIST},
      {D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE, D3D_PRIMITIVE_TOPOLOGY_LINESTRIP,
       D3D_PRIMITIVE_TOPOLOGY_2_CONTROL_POINT_PATCHLIST, D3D_PRIMITIVE_TOPOLOGY_LINELIST},
      {D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT, D3D_PRIMITIVE_TOPOLOGY_POINTLIST,
       D3D_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST, D3D_PRIMITIVE_TOPOLOGY_POINTLIST},
  };
  for (int32_t t = 0; t < kD3D12TopologyCount; ++t) {
    EXPECT_EQ(GetD3D12TopologyType(t), rows[t].type) << t;
    EXPECT_EQ(GetD3D12PrimitiveTopology(t, false), rows[t].drawn) << t;
    EXPECT_EQ(GetD3D12PrimitiveTopology(t, true), rows[t].patches) << t;
    EXPECT_EQ(GetD3D12TopologyClass(t), rows[t].kind) << t;
  }

  VertexChannelInfo channels[kVertexChannelCount];
  // The pattern makes an unwritten channel visible: the unused ones must come back as all zeros,
  // so the function has to write them too. The returned 20 is the vertex size, three floats at
  // offset 0 (12 bytes) plus two at offset 12 (8 bytes).
  memset(channels, 0xAB, sizeof channels);
  EXPECT_EQ(GetBlitVertexChannels(channels), 20u);
  EXPECT_EQ(channels[0], (VertexChannelInfo{0, 0, kVertexFormatFloat32, 3}));
  EXPECT_EQ(channels[3], (VertexChannelInfo{0, 12, kVertexFormatFloat32, 2}));
  for (int c : {1, 2, 4, 5, 6, 7}) EXPECT_EQ(channels[c], (VertexChannelInfo{0, 0, 0, 0})) << c;
}

TEST_F(D3D12PipelineDescriptions, KeysAreZeroFilledSoEqualFieldsAreEqualBytes) {
  D3D12GraphicsPipelineKey a;
  D3D12GraphicsPipelineKey b;
  // Different fill patterns stand for different leftover memory. memcmp also sees padding between
  // fields, so a reset that assigned field by field would leave 0x5A against 0xC3 in the holes and
  // the comparison would fail.
  memset(&a, 0x5A, sizeof a);
  memset(&b, 0xC3, sizeof b);
  ResetD3D12GraphicsPipelineKey(&a);
  ResetD3D12GraphicsPipelineKey(&b);
  EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);
  EXPECT_EQ(a.cullOverride, kD3D12NoCullOverride);

  // The compute key has holes after the node mask and the flags: built in different memory, equal
  // fields still give equal bytes.
  static const uint8_t kCode[8] = {};
  ComputePipelineKey first;
  ComputePipelineKey second;
  memset(&first, 0x11, sizeof first);
  memset(&second, 0xEE, sizeof second);
  // Both keys get the same code pointer and size; two copies of the code could differ in a stored
  // address, and the test would then no longer be about the padding.
  ResetD3D12ComputePipelineKey(&first, nullptr, kCode, sizeof kCode);
  ResetD3D12ComputePipelineKey(&second, nullptr, kCode, sizeof kCode);
  EXPECT_EQ(memcmp(&first, &second, sizeof first), 0);
}

}  // namespace
