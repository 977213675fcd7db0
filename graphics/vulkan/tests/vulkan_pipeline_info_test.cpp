// Graphics-pipeline construction inspected in its create-info block (no driver needed), the lookup
// tables' reversed depth, and the state tracker's setters.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/tests/report_capture.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/vulkan/vulkan_channel_layout.h"
#include "graphics/vulkan/vulkan_gpu_program.h"
#include "graphics/vulkan/vulkan_graphics_pipeline.h"
#include "graphics/vulkan/vulkan_pipeline_tables.h"
#include "graphics/vulkan/vulkan_render_surface.h"
#include "graphics/vulkan/vulkan_state_tracker.h"

namespace {

// A program with made-up module handles (an empty program destroys none of them).
class FakeProgram : public VulkanGpuProgram {
 public:
  // Each set bit of stageMask fills one module slot: the default 3 gives slots 0 and 1, and 0x1F
  // gives all of slots 0 to 4. Bit j of reads says that the program reads vertex channel j.
  explicit FakeProgram(uint32_t stageMask = 3, uint32_t reads = 0) {
    for (int slot = 0; slot < kVulkanStageCount; ++slot) {
      if ((stageMask & (1u << slot)) == 0) continue;
      // The handles differ per slot (0x100, 0x101 and so on), so a test can tell which module
      // landed in which stage. They point at nothing and must not reach a driver.
      shaderModules[slot] = reinterpret_cast<VkShaderModule>(uintptr_t{0x100} + slot);
      stageInfos[slot].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
      stageInfos[slot].module = shaderModules[slot];
    }
    inputMask = reads;
    // A channel that is read gets shader location 10 + j, so channel 2 sits at location 12, and -1
    // marks a channel that is not read. The offset of 10 keeps a location from being mistaken for
    // a channel index in the expectations.
    for (int j = 0; j < 8; ++j) slots[j] = (reads & (1u << j)) != 0 ? 10 + j : -1;
  }
};

// The key borrows the program's address, so the program must outlive the key and every Build made
// from it. The first byte of the render pass key carries the number of colour targets, which comes
// back as the blend state's attachmentCount.
GraphicsPipelineKey KeyFor(const VulkanGpuProgram& program, int colorTargets) {
  GraphicsPipelineKey key;
  ResetGraphicsPipelineKey(key);
  key.program = &program;
  key.renderPassKey.bytes[0] = static_cast<uint8_t>(colorTargets);
  return key;
}

// The result of one Build. Pointers such as info.pStages lead into the block they were built in,
// so a copy of the block would still point at the one it was copied from. complete is false when a
// channel has no Vulkan format.
struct Built {
  GraphicsPipelineBlock block;
  bool complete;
};
// The block is zeroed before building, so a field that the builder leaves alone reads as zero or
// null and not as leftover stack contents. The states that the key points to are read during this
// call, so a test may change one and build again with the same key.
Built Build(const GraphicsPipelineKey& key) {
  Built built;
  std::memset(&built.block, 0, sizeof built.block);
  built.complete = BuildGraphicsPipelineInfo(built.block, key, nullptr);
  return built;
}

// Position in the list is the channel number: the first entry is channel 0, the second channel 1.
// Channels past the list stay zeroed, and dimension 0 means that the mesh does not have them. The
// list must not be longer than the layout's channel array.
VulkanChannelLayout Layout(std::initializer_list<VertexChannelInfo> channels) {
  VertexLayoutKey layout{};
  int i = 0;
  for (const VertexChannelInfo& channel : channels) layout.channels[i++] = channel;
  return MakeVulkanChannelLayout(layout);
}

// Forces two capability flags for a scope.
class ForcedFeatures {
 public:
  // The flags are shared by the whole process, so the old values are saved before they are
  // overwritten. A pipeline has to be built inside the scope to see the forced values.
  ForcedFeatures(uint8_t independentBlend, uint8_t logicOps) {
    uint8_t* flags = GetGraphicsCapabilities()->featureFlags;
    saved_[0] = flags[kFeatureIndependentBlend];
    saved_[1] = flags[kFeatureLogicOperations];
    flags[kFeatureIndependentBlend] = independentBlend;
    flags[kFeatureLogicOperations] = logicOps;
  }
  // This also runs when a failed ASSERT returns early from a test, so forced flags don't leak into
  // the tests that follow.
  ~ForcedFeatures() {
    uint8_t* flags = GetGraphicsCapabilities()->featureFlags;
    flags[kFeatureIndependentBlend] = saved_[0];
    flags[kFeatureLogicOperations] = saved_[1];
  }

 private:
  uint8_t saved_[2];
};

// With no colour target and flags 0 the fragment module is dropped and one stage remains. A colour
// target, or either of the program's flag values 1 and 2, brings it back as the second stage.
TEST(VulkanPipelineInfo, FragmentStageOnlyWithColourTargetsOrTheProgramsFlags) {
  FakeProgram program;
  struct Case {
    int colorTargets;
    uint32_t flags;
    uint32_t stages;
  };
  for (const Case& c : {Case{0, 0, 1}, Case{1, 0, 2}, Case{0, 1, 2}, Case{0, 2, 2}}) {
    // The flags can change after the program is made because the key refers to the program and the
    // builder reads them afresh for each case.
    program.flags = c.flags;
    const Built built = Build(KeyFor(program, c.colorTargets));
    ASSERT_EQ(built.block.info.stageCount, c.stages) << c.colorTargets << " " << c.flags;
    EXPECT_EQ(built.block.stages[0].module, program.shaderModules[0]);
    if (c.stages == 2) {
      EXPECT_EQ(built.block.stages[1].module, program.shaderModules[1]);
    }
    EXPECT_EQ(built.block.info.renderPass, VK_NULL_HANDLE);
    EXPECT_EQ(built.block.info.basePipelineIndex, -1);
    EXPECT_EQ(built.block.colorBlend.attachmentCount, static_cast<uint32_t>(c.colorTargets));
  }
  // The block points into itself, and three states stay dynamic.
  const Built built = Build(KeyFor(program, 1));
  EXPECT_EQ(built.block.info.pStages, built.block.stages);
  EXPECT_EQ(built.block.info.pDynamicState, &built.block.dynamic);
  EXPECT_EQ(built.block.dynamic.dynamicStateCount, 3u);
  EXPECT_EQ(built.block.info.pTessellationState, nullptr);
  EXPECT_EQ(built.block.multisample.rasterizationSamples, VK_SAMPLE_COUNT_1_BIT);
}

// Channels 0 and 1 are three floats each in stream 0, at offsets 0 and 12, which makes the stride
// 24. Channel 2 is read by the program but absent from the mesh, so it must be fed from an extra
// binding.
TEST(VulkanPipelineInfo, MissingChannelsReadTheDefaultValuesBindingAfterTheStreams) {
  FakeProgram program(3, 0x7);  // position, normal, colour
  const VulkanChannelLayout mesh = Layout({{0, 0, kVertexFormatFloat32, 3}, {0, 12, kVertexFormatFloat32, 3}});
  GraphicsPipelineKey key = KeyFor(program, 1);
  key.channelLayout = &mesh;
  key.streamStrides[0] = 24;
  const Built built = Build(key);
  // Checked first, as the description arrays below are reached through pointers that the builder
  // fills in.
  ASSERT_TRUE(built.complete);
  const VkPipelineVertexInputStateCreateInfo& input = built.block.vertexInput;
  ASSERT_EQ(input.vertexBindingDescriptionCount, 2u);
  EXPECT_EQ(input.pVertexBindingDescriptions[0].stride, 24u);
  EXPECT_EQ(input.pVertexBindingDescriptions[0].inputRate, VK_VERTEX_INPUT_RATE_VERTEX);
  EXPECT_EQ(input.pVertexBindingDescriptions[1].binding, 1u);
  // With stride 0 each vertex fetches the same bytes, so one stored default value serves a draw of
  // whatever length.
  EXPECT_EQ(input.pVertexBindingDescriptions[1].stride, 0u);
  EXPECT_EQ(input.pVertexBindingDescriptions[1].inputRate, VK_VERTEX_INPUT_RATE_INSTANCE);
  ASSERT_EQ(input.vertexAttributeDescriptionCount, 3u);
  EXPECT_EQ(input.pVertexAttributeDescriptions[1].offset, 12u);
  EXPECT_EQ(input.pVertexAttributeDescriptions[1].format, VK_FORMAT_R32G32B32_SFLOAT);
  // Channel 2 takes location 10 + 2 = 12 and reads four floats from binding 1, the first binding
  // after the mesh's single stream.
  const VkVertexInputAttributeDescription& colour = input.pVertexAttributeDescriptions[2];
  EXPECT_EQ(colour.location, 12u);
  EXPECT_EQ(colour.binding, 1u);
  EXPECT_EQ(colour.offset, 0u);
  EXPECT_EQ(colour.format, VK_FORMAT_R32G32B32A32_SFLOAT);
}

// Two meshes are crossed with two read masks. Just one of the four pairs, the mesh lacking channel
// 7 with a program reading it, needs the defaults and so a ninth binding.
TEST(VulkanPipelineInfo, EightStreamsGiveEightBindingsAndANinthOnlyForAMissingChannel) {
  VertexLayoutKey layout{};
  for (int j = 0; j < 8; ++j) layout.channels[j] = {static_cast<uint8_t>(j), 0, kVertexFormatFloat32, 4};
  const VulkanChannelLayout full = MakeVulkanChannelLayout(layout);
  // Dimension 0 is what makes a channel count as absent. The layout made before this line still
  // has all eight.
  layout.channels[7].dimension = 0;
  const VulkanChannelLayout lacking = MakeVulkanChannelLayout(layout);
  for (uint32_t reads : {0xFFu, 0x7Fu}) {
    FakeProgram program(3, reads);
    for (const VulkanChannelLayout* mesh : {&full, &lacking}) {
      GraphicsPipelineKey key = KeyFor(program, 1);
      key.channelLayout = mesh;
      for (uint16_t& stride : key.streamStrides) stride = 16;
      const Built built = Build(key);
      const bool missing = mesh == &lacking && reads == 0xFF;
      EXPECT_EQ(built.block.vertexInput.vertexBindingDescriptionCount, missing ? 9u : 8u) << reads;
      // The attribute count follows what the program reads and not what the mesh has: with mask
      // 0xFF the lacking mesh still gets eight attributes, the last one from the default values.
      EXPECT_EQ(built.block.vertexInput.vertexAttributeDescriptionCount, reads == 0xFF ? 8u : 7u);
    }
  }
}

TEST(VulkanPipelineInfo, RasterBiasCullAndWinding) {
  FakeProgram program;
  RasterState raster{};
  // Cull mode 1 (front), constant bias 2 and slope bias 0.25. The key adds its own biases to these
  // two.
  raster.desc = {1, 2, 0.25f};
  GraphicsPipelineKey key = KeyFor(program, 1);
  key.rasterState = &raster;
  key.depthBias = 0.5f;
  key.slopeDepthBias = 1.0f;
  Built built = Build(key);
  // State and key biases are summed and then negated to suit the reversed depth: -(2 + 0.5) = -2.5
  // here, and -(0.25 + 1) = -1.25 for the slope.
  EXPECT_EQ(built.block.rasterization.depthBiasConstantFactor, -2.5f);
  EXPECT_EQ(built.block.rasterization.depthBiasSlopeFactor, -1.25f);
  EXPECT_EQ(built.block.rasterization.depthBiasEnable, VK_TRUE);
  EXPECT_EQ(built.block.rasterization.cullMode, VK_CULL_MODE_FRONT_BIT);
  key.cullOverride = 2;
  EXPECT_EQ(Build(key).block.rasterization.cullMode, VK_CULL_MODE_BACK_BIT);
  // An override of 0 is a real choice, no culling, and beats the state's front culling. That is
  // why "no override" has to be a separate value, the -1 that the tracker test expects.
  key.cullOverride = 0;
  EXPECT_EQ(Build(key).block.rasterization.cullMode, VK_CULL_MODE_NONE);
  // Winding: bit 1 turns it counter-clockwise, bits 0 and 2 each invert it; bit 3 draws lines.
  struct Case {
    uint32_t flags;
    VkFrontFace face;
  };
  // Traced: flags 3 turn the winding counter-clockwise with bit 1 and bit 0 inverts it back to
  // clockwise, while in flags 5 the inversions of bits 0 and 2 cancel each other.
  for (const Case& c : {Case{0, VK_FRONT_FACE_CLOCKWISE}, Case{2, VK_FRONT_FACE_COUNTER_CLOCKWISE},
                        Case{1, VK_FRONT_FACE_COUNTER_CLOCKWISE}, Case{3, VK_FRONT_FACE_CLOCKWISE},
                        Case{5, VK_FRONT_FACE_CLOCKWISE}, Case{4, VK_FRONT_FACE_COUNTER_CLOCKWISE}}) {
    key.flags = c.flags;
    EXPECT_EQ(Build(key).block.rasterization.frontFace, c.face) << c.flags;
  }
  key.flags = kPipelineKeyWireframe;
  EXPECT_EQ(Build(key).block.rasterization.polygonMode, VK_POLYGON_MODE_LINE);
  // Without a raster state: no culling, no bias.
  key.rasterState = nullptr;
  // The key still holds the constant bias 0.5 and the wireframe flag from above. Without a raster
  // state neither takes effect, hence the 0 and the fill mode expected below.
  built = Build(key);
  EXPECT_EQ(built.block.rasterization.cullMode, VK_CULL_MODE_NONE);
  EXPECT_EQ(built.block.rasterization.depthBiasConstantFactor, 0.0f);
  EXPECT_EQ(built.block.rasterization.polygonMode, VK_POLYGON_MODE_FILL);
}

TEST(VulkanPipelineInfo, LogicOperationsNeedTheFeatureElseTheyBlend) {
  FakeProgram program;
  BlendState blend{};
  // Write mask 0xA comes out as red and blue, factors 5 and 10 as source alpha and one minus
  // source alpha, and colour operation 12 is a logic operation.
  for (TargetBlendDesc& target : blend.desc.targets) target = {0xA, 5, 10, 1, 0, 12, 0, 0};
  // Entry 1 differs in mask, factors and operation, so the results show which entry a target was
  // built from.
  blend.desc.targets[1] = {0xF, 1, 0, 1, 0, 1, 1, 0};
  // Bit 0 asks for separate blending per target. It counts only together with the
  // independent-blend feature, which the first scope below switches off.
  blend.desc.flags = 1;
  GraphicsPipelineKey key = KeyFor(program, 2);
  key.blendState = &blend;
  {
    // With neither feature, operation 12 goes through the blend operation table and blending stays
    // enabled, and entry 1 is ignored in spite of flag bit 0.
    ForcedFeatures features(0, 0);
    const Built built = Build(key);
    EXPECT_EQ(built.block.colorBlend.logicOpEnable, VK_FALSE);
    EXPECT_EQ(built.block.colorBlend.logicOp, VK_LOGIC_OP_NO_OP);
    // Without separate blending both targets use entry 0.
    for (int i = 0; i < 2; ++i) {
      const VkPipelineColorBlendAttachmentState& a = built.block.blendAttachments[i];
      EXPECT_EQ(a.blendEnable, VK_TRUE);
      EXPECT_EQ(a.srcColorBlendFactor, VK_BLEND_FACTOR_SRC_ALPHA);
      EXPECT_EQ(a.dstColorBlendFactor, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA);
      EXPECT_EQ(a.colorBlendOp, VulkanBlendOp(12));
      EXPECT_EQ(a.colorWriteMask, VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_B_BIT);
    }
    EXPECT_EQ(built.block.colorBlend.blendConstants[3], 1.0f);
  }
  {
    ForcedFeatures features(1, 1);
    const Built built = Build(key);
    // Entry 1 is last and replaces: it decides the logic operation of the whole state.
    EXPECT_EQ(built.block.colorBlend.logicOpEnable, VK_FALSE);
    EXPECT_EQ(built.block.blendAttachments[1].blendEnable, VK_FALSE);
    EXPECT_EQ(built.block.blendAttachments[1].colorBlendOp, VK_BLEND_OP_SUBTRACT);
    // With the bit cleared both targets share entry 0, so its operation 12 now decides and the
    // logic operation is switched on. Blending is off for the attachment because Vulkan does not
    // blend while a logic operation is enabled.
    blend.desc.flags = 0;
    const Built shared = Build(key);
    EXPECT_EQ(shared.block.colorBlend.logicOpEnable, VK_TRUE);
    EXPECT_EQ(shared.block.colorBlend.logicOp, VK_LOGIC_OP_NAND);  // operation 12, as on OpenGL
    EXPECT_EQ(shared.block.blendAttachments[0].blendEnable, VK_FALSE);
    EXPECT_EQ(shared.block.blendAttachments[0].colorWriteMask, VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_B_BIT);
  }
  // Alpha to coverage from flag bit 1.
  blend.desc.flags = 2;
  EXPECT_EQ(Build(key).block.multisample.alphaToCoverageEnable, VK_TRUE);
}

TEST(VulkanPipelineInfo, DepthComparesAreReversedAndStencilKeepsItsOwn) {
  FakeProgram program;
  DepthState depth{};
  depth.desc = {1, 4};  // less-equal, written
  StencilState stencil{};
  // Enabled, read mask 0xF0, write mask 0x0F, then compare, pass, fail and depth-fail for the
  // front (4, 2, 1, 3) and for the back (2, 6, 7, 5). Both faces share the two masks.
  stencil.desc = {1, 0xF0, 0x0F, 0, 4, 2, 1, 3, 2, 6, 7, 5};
  GraphicsPipelineKey key = KeyFor(program, 1);
  key.depthState = &depth;
  key.stencilState = &stencil;
  const Built built = Build(key);
  const VkPipelineDepthStencilStateCreateInfo& ds = built.block.depthStencil;
  EXPECT_EQ(ds.depthTestEnable, VK_TRUE);
  EXPECT_EQ(ds.depthWriteEnable, VK_TRUE);
  EXPECT_EQ(ds.depthCompareOp, VK_COMPARE_OP_GREATER_OR_EQUAL);
  EXPECT_EQ(ds.maxDepthBounds, 1.0f);
  EXPECT_EQ(ds.stencilTestEnable, VK_TRUE);
  EXPECT_EQ(ds.front.compareOp, VK_COMPARE_OP_LESS_OR_EQUAL);
  EXPECT_EQ(ds.front.passOp, VK_STENCIL_OP_REPLACE);
  EXPECT_EQ(ds.front.failOp, VK_STENCIL_OP_ZERO);
  EXPECT_EQ(ds.front.depthFailOp, VK_STENCIL_OP_INCREMENT_AND_CLAMP);
  EXPECT_EQ(ds.back.compareOp, VK_COMPARE_OP_LESS);
  EXPECT_EQ(ds.back.passOp, VK_STENCIL_OP_INCREMENT_AND_WRAP);
  EXPECT_EQ(ds.back.failOp, VK_STENCIL_OP_DECREMENT_AND_WRAP);
  EXPECT_EQ(ds.back.depthFailOp, VK_STENCIL_OP_INVERT);
  EXPECT_EQ(ds.front.compareMask, 0xF0u);
  EXPECT_EQ(ds.back.writeMask, 0x0Fu);
  // The block's reference stays 0. The tracker keeps the reference to draw with in its requested
  // state, next to the pipeline key and not inside it.
  EXPECT_EQ(ds.front.reference, 0u);
  // Every compare function: depth is the stencil table with less and greater exchanged.
  const VkCompareOp swapped[] = {VK_COMPARE_OP_ALWAYS,  VK_COMPARE_OP_NEVER,    VK_COMPARE_OP_GREATER,
                                 VK_COMPARE_OP_EQUAL,   VK_COMPARE_OP_GREATER_OR_EQUAL, VK_COMPARE_OP_LESS,
                                 VK_COMPARE_OP_NOT_EQUAL, VK_COMPARE_OP_LESS_OR_EQUAL, VK_COMPARE_OP_ALWAYS};
  // Functions 2 and 5 trade places, as do 4 and 7. Never, equal and not-equal are unchanged, and
  // both 0 and 8 mean always.
  for (int f = 0; f < 9; ++f) EXPECT_EQ(VulkanDepthCompare(f), swapped[f]) << f;
  EXPECT_EQ(VulkanStencilCompare(2), VK_COMPARE_OP_LESS);
  // Values outside the tables get the neutral entry.
  EXPECT_EQ(VulkanDepthCompare(-3), VK_COMPARE_OP_ALWAYS);
  EXPECT_EQ(VulkanStencilOp(99), VK_STENCIL_OP_KEEP);
  EXPECT_EQ(VulkanTopology(17), VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST);
  // Without states: no test, always, default stencil faces.
  key.depthState = nullptr;
  key.stencilState = nullptr;
  const Built none = Build(key);
  EXPECT_EQ(none.block.depthStencil.depthTestEnable, VK_FALSE);
  EXPECT_EQ(none.block.depthStencil.depthCompareOp, VK_COMPARE_OP_ALWAYS);
  EXPECT_EQ(none.block.depthStencil.front.compareOp, VK_COMPARE_OP_ALWAYS);
}

// Mask 0x1F fills the tessellation slots as well. The key's topology then sets the patch size and
// no longer the primitive type: quads become patches of four control points.
TEST(VulkanPipelineInfo, TessellationDrawsPatchesOfTheTopologysSize) {
  FakeProgram program(0x1F);
  GraphicsPipelineKey key = KeyFor(program, 1);
  key.topology = 2;  // quads
  const Built built = Build(key);
  EXPECT_EQ(built.block.info.stageCount, 5u);
  EXPECT_EQ(built.block.inputAssembly.topology, VK_PRIMITIVE_TOPOLOGY_PATCH_LIST);
  // The pointer is set just for programs with tessellation stages. The first test expects null for
  // a plain one.
  ASSERT_EQ(built.block.info.pTessellationState, &built.block.tessellation);
  EXPECT_EQ(built.block.tessellation.patchControlPoints, 4u);
  FakeProgram plain;
  GraphicsPipelineKey lines = KeyFor(plain, 1);
  lines.topology = 4;
  EXPECT_EQ(Build(lines).block.inputAssembly.topology, VK_PRIMITIVE_TOPOLOGY_LINE_STRIP);
}

TEST(VulkanPipelineInfo, ChannelWithoutVulkanFormatIsReportedAndMakesNoPipeline) {
  struct Case {
    uint32_t dimension, format;
    VkFormat expected;
  };
  // Vulkan's format may be wider than the channel: three or even one 8-bit component map to a
  // four-component format. 32-bit types keep their exact component count.
  for (const Case& c : {Case{1, 0, VK_FORMAT_R32_SFLOAT}, Case{4, 0, VK_FORMAT_R32G32B32A32_SFLOAT},
                        Case{2, 1, VK_FORMAT_R16G16_SFLOAT}, Case{4, 1, VK_FORMAT_R16G16B16A16_SFLOAT},
                        Case{3, 2, VK_FORMAT_R8G8B8A8_UNORM}, Case{1, 3, VK_FORMAT_R8G8B8A8_SNORM},
                        Case{3, 4, VK_FORMAT_R32G32B32_UINT}}) {
    EXPECT_EQ(VertexFormatToVkFormat(c.dimension, c.format, 0), c.expected) << c.dimension << " " << c.format;
  }
  // The capture must exist before the build so that it receives the report.
  ReportCapture capture;
  FakeProgram program(3, 0x3);
  // Channel 1 is a single 16-bit float, which has no entry in the format table. The program's read
  // mask 0x3 includes it, so the builder has to look its format up.
  const VulkanChannelLayout mesh = Layout({{0, 0, kVertexFormatFloat32, 3}, {0, 12, kVertexFormatFloat16, 1}});
  GraphicsPipelineKey key = KeyFor(program, 1);
  key.channelLayout = &mesh;
  key.streamStrides[0] = 16;
  EXPECT_FALSE(Build(key).complete);
  // Counted before the same key is handed to CreateGraphicsPipeline below, so the single report is
  // known to come from this one Build.
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_NE(capture.Last().find("channel 1"), std::string::npos) << capture.Last();
  EXPECT_NE(capture.Last().find("format 1, dimension 1"), std::string::npos) << capture.Last();
  // The driver is never asked (no entry point is loaded here).
  EXPECT_EQ(CreateGraphicsPipeline(VK_NULL_HANDLE, nullptr, key), VK_NULL_HANDLE);
  // Three 16-bit floats, dimensions 0 and 5 outside the range of 1 to 4, and the unknown format 9
  // all answer undefined.
  for (const Case& c : {Case{3, 1, VK_FORMAT_UNDEFINED}, Case{0, 0, VK_FORMAT_UNDEFINED}, Case{5, 0, VK_FORMAT_UNDEFINED},
                        Case{2, 9, VK_FORMAT_UNDEFINED}}) {
    EXPECT_EQ(VertexFormatToVkFormat(c.dimension, c.format, 2), VK_FORMAT_UNDEFINED);
  }
}

// The tracker against a back-buffer surface of the given height.
class TrackerTest : public ::testing::Test {
 protected:
  // Both surfaces have the same size, so a difference in the rectangles can come only from the
  // backBuffer flag. The fields are set after InitVulkanRenderSurface so that it cannot reset
  // them.
  void SetUp() override {
    InitVulkanRenderSurface(backBuffer_, true);
    backBuffer_.backBuffer = 1;
    backBuffer_.width = 64;
    backBuffer_.height = 100;
    InitVulkanRenderSurface(texture_, true);
    texture_.width = 64;
    texture_.height = 100;
  }
  // The tracker goes on using the surface itself after this call: the flip test changes the height
  // later and expects it to count without binding again.
  void Bind(VulkanRenderSurface& surface) {
    RenderTargetSetup setup;
    std::memset(&setup, 0, sizeof setup);
    setup.color[0] = &surface;
    setup.colorCount = 1;
    tracker_.SetRenderTargets(setup);
  }
  VulkanRenderSurface backBuffer_;
  VulkanRenderSurface texture_;
  // Declared after the surfaces, so it is destroyed before the surfaces it refers to.
  VulkanStateTracker tracker_;
};

TEST_F(TrackerTest, ScissorFollowsTheViewportUntilItIsEnabled) {
  Bind(texture_);
  tracker_.SetViewport({1, 2, 30, 40});
  EXPECT_EQ(tracker_.requested.scissor, (RectInt{1, 2, 30, 40}));
  tracker_.SetScissor({5, 6, 7, 8});
  // An explicit scissor survives a change of viewport, so from here on the two rectangles differ.
  tracker_.SetViewport({0, 0, 10, 20});
  EXPECT_EQ(tracker_.requested.viewport, (RectInt{0, 0, 10, 20}));
  EXPECT_EQ(tracker_.requested.scissor, (RectInt{5, 6, 7, 8}));
  EXPECT_EQ(tracker_.GetRecordFlags() & kVulkanRecordScissorEnabled, kVulkanRecordScissorEnabled);
  // Disabling falls back to the viewport in force now, {0, 0, 10, 20}, and not to the one that was
  // set when the scissor was enabled.
  tracker_.DisableScissor();
  EXPECT_EQ(tracker_.requested.scissor, (RectInt{0, 0, 10, 20}));
  EXPECT_EQ(tracker_.GetRecordFlags() & kVulkanRecordScissorEnabled, 0u);
}

TEST_F(TrackerTest, BackBufferRectanglesFlipAgainstTheCurrentHeight) {
  Bind(backBuffer_);
  tracker_.SetViewport({0, 10, 50, 20});
  // The flipped y is height - y - rectangle height: 100 - 10 - 20 = 70. Width, height and x are
  // kept.
  EXPECT_EQ(tracker_.requested.viewport, (RectInt{0, 70, 50, 20}));
  // The rectangle as the caller gave it is stored beside the flipped one. Without it a change of
  // height could not be worked out again.
  EXPECT_EQ(tracker_.userViewport, (RectInt{0, 10, 50, 20}));
  tracker_.SetScissor({4, 0, 8, 30});
  EXPECT_EQ(tracker_.requested.scissor, (RectInt{4, 70, 8, 30}));
  // The window grows: the stored user rectangles flip against the new height.
  backBuffer_.height = 200;
  // Flipping starts from the stored rectangles, giving 200 - 10 - 20 = 170 and 200 - 0 - 30 = 170.
  // Starting from the already flipped 70 would give a wrong place.
  tracker_.ReapplyViewportAndScissor();
  EXPECT_EQ(tracker_.requested.viewport, (RectInt{0, 170, 50, 20}));
  EXPECT_EQ(tracker_.requested.scissor, (RectInt{4, 170, 8, 30}));
  // Render textures are not flipped.
  Bind(texture_);
  tracker_.SetViewport({0, 10, 50, 20});
  EXPECT_EQ(tracker_.requested.viewport, (RectInt{0, 10, 50, 20}));
}

TEST_F(TrackerTest, KeyFieldsStreamsAndStages) {
  const VertexStream streams[3] = {{nullptr, 12}, {nullptr, 8}, {nullptr, 4}};
  // Stale strides are planted in all the entries, so the zeros expected past the third stream
  // prove that SetVertexStreams clears what it does not set.
  for (uint16_t& stride : tracker_.requested.pipelineKey.streamStrides) stride = 99;
  const VulkanChannelLayout layout{};
  tracker_.SetVertexStreams(streams, 3, &layout);
  // A reference to the tracker's live key, so the effects of the setters below show through it
  // without fetching it again.
  const GraphicsPipelineKey& key = tracker_.requested.pipelineKey;
  EXPECT_EQ(key.streamStrides[0], 12);
  EXPECT_EQ(key.streamStrides[2], 4);
  for (int i = 3; i < 8; ++i) EXPECT_EQ(key.streamStrides[i], 0) << i;
  EXPECT_EQ(key.channelLayout, &layout);
  EXPECT_EQ(key.cullOverride, -1);
  tracker_.SetCullOverride(2);
  tracker_.SetWindingInversion1(true);
  tracker_.SetWireframe(true);
  tracker_.SetDepthBias(0.5f, 2.0f);
  // The reference 3 is kept even though the stencil state is null.
  tracker_.SetStencilState(nullptr, 3);
  EXPECT_EQ(key.cullOverride, 2);
  EXPECT_EQ(key.flags, kPipelineKeyCounterClockwise | kPipelineKeyWireframe);
  EXPECT_EQ(key.slopeDepthBias, 2.0f);
  EXPECT_EQ(tracker_.requested.stencilRef, 3);
  // Clears its own bit and leaves the winding flag set.
  tracker_.SetWireframe(false);
  EXPECT_EQ(key.flags, kPipelineKeyCounterClockwise);
  // Besides the key this resets the stencil reference to -1, a value that no 8-bit reference can
  // have.
  ResetPipelineKeyState(tracker_.requested);
  EXPECT_EQ(key.cullOverride, -1);
  EXPECT_EQ(tracker_.requested.stencilRef, -1);

  // Engine stages by module slot: 2 asks slot 1 (fragment), 3 slot 4 (geometry).
  EXPECT_FALSE(tracker_.ProgramHasStage(1));
  FakeProgram fragmentOnly(0x2);
  FakeProgram geometryOnly(0x10);
  tracker_.program = &fragmentOnly;
  EXPECT_TRUE(tracker_.ProgramHasStage(2));
  EXPECT_FALSE(tracker_.ProgramHasStage(3));
  EXPECT_FALSE(tracker_.ProgramHasStage(1));
  EXPECT_FALSE(tracker_.ProgramHasStage(0));
  tracker_.program = &geometryOnly;
  EXPECT_TRUE(tracker_.ProgramHasStage(3));
  EXPECT_FALSE(tracker_.ProgramHasStage(2));
  // Mask 0xC fills slots 2 and 3, the pair that engine stages 4 and 5 ask for.
  FakeProgram tessellation(0xC);
  tracker_.program = &tessellation;
  EXPECT_TRUE(tracker_.ProgramHasStage(4));
  EXPECT_TRUE(tracker_.ProgramHasStage(5));
  // The fake programs are locals and die before the fixture's tracker, so the tracker must not
  // keep pointing at one.
  tracker_.program = nullptr;
}

}  // namespace
