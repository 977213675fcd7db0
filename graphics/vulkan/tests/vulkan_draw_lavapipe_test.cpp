// Draw recording on the software driver: the commands each draw records (through the recording
// wrapper, with the draw and bind arguments captured), the pipeline cache with the program releaser,
// BeforeDraw's built-in matrices, and pixels read back, compared with values computed here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/math/matrix44.h"
#include "foundation/tests/report_capture.h"
#include "graphics/vulkan/tests/vulkan_call_recorder.h"
#include "graphics/vulkan/tests/vulkan_lavapipe_fixture.h"
#include "graphics/vulkan/tests/vulkan_program_blob.h"
#include "graphics/vulkan/vulkan_buffer_resource.h"
#include "graphics/vulkan/vulkan_channel_layout.h"
#include "graphics/vulkan/vulkan_constant_buffers.h"
#include "graphics/vulkan/vulkan_draw_recording.h"
#include "graphics/vulkan/vulkan_framebuffer_cache.h"
#include "graphics/vulkan/vulkan_gpu_program.h"
#include "graphics/vulkan/vulkan_image.h"
#include "graphics/vulkan/vulkan_image_manager.h"
#include "graphics/vulkan/vulkan_pipeline_cache.h"
#include "graphics/vulkan/vulkan_render_pass.h"
#include "graphics/vulkan/vulkan_render_surface.h"
#include "graphics/vulkan/vulkan_draw_state.h"
#include "graphics/vulkan/vulkan_render_target_binder.h"
#include "graphics/vulkan/vulkan_sampler.h"
#include "graphics/device/interned_state_caches.h"
#include "graphics/vulkan/vulkan_state_tracker.h"
#include "graphics/device/programs/gpu_program_parameters.h"

// A static data member needs one definition in the program, and this is it.
VulkanContext* LavapipeResources::context_ = nullptr;

std::vector<uint8_t> ReadFixture(const char* name) { return ReadSpirvFixture(SPIRV_FIXTURE_DIR, name); }

namespace {

// Side of both targets in pixels. The middle pixel (16, 16) lies inside Triangle's shape and the
// corners lie outside it, which is what the pixel checks build on.
constexpr int32_t kSide = 32;

// The arguments of the draw and vertex-binding commands, captured in front of the driver's.
struct CapturedBind {
  uint32_t binding;
  VkBuffer buffer;
  VkDeviceSize offset;
};
// For an indexed draw count and first are in indices, otherwise in vertices. vertexOffset exists
// only for indexed draws and is stored as 0 for the others.
struct CapturedDraw {
  bool indexed;
  uint32_t count;
  uint32_t instances;
  uint32_t first;
  int32_t vertexOffset;
};
// Globals, because the capturing functions stand in for plain Vulkan function pointers and receive
// no context of their own.
std::vector<CapturedBind> gBinds;
std::vector<CapturedDraw> gDraws;
PFN_vkCmdBindVertexBuffers gSavedBind;
PFN_vkCmdDraw gSavedDraw;
PFN_vkCmdDrawIndexed gSavedDrawIndexed;
PFN_vkCreateGraphicsPipelines gSavedCreate;

void VKAPI_CALL CaptureBind(VkCommandBuffer commands, uint32_t first, uint32_t count, const VkBuffer* buffers,
                            const VkDeviceSize* offsets) {
  // Stores one entry per binding, not per command: a call with first 1 and count 2 gives entries
  // for bindings 1 and 2.
  for (uint32_t i = 0; i < count; ++i) gBinds.push_back({first + i, buffers[i], offsets[i]});
  gSavedBind(commands, first, count, buffers, offsets);
}
void VKAPI_CALL CaptureDraw(VkCommandBuffer commands, uint32_t count, uint32_t instances, uint32_t first,
                            uint32_t firstInstance) {
  gDraws.push_back({false, count, instances, first, 0});
  gSavedDraw(commands, count, instances, first, firstInstance);
}
void VKAPI_CALL CaptureDrawIndexed(VkCommandBuffer commands, uint32_t count, uint32_t instances, uint32_t first,
                                   int32_t vertexOffset, uint32_t firstInstance) {
  gDraws.push_back({true, count, instances, first, vertexOffset});
  gSavedDrawIndexed(commands, count, instances, first, vertexOffset, firstInstance);
}
int gRefusedCreates = 0;
// Takes the place of pipeline creation without forwarding to the driver. It counts its calls and
// leaves the output handles unwritten.
VkResult VKAPI_CALL RefusePipelines(VkDevice, VkPipelineCache, uint32_t, const VkGraphicsPipelineCreateInfo*,
                                    const VkAllocationCallbacks*, VkPipeline*) {
  ++gRefusedCreates;
  return VK_ERROR_OUT_OF_DEVICE_MEMORY;
}

// Puts the capturing functions into the table for its lifetime and clears what an earlier capture
// left. Made after a VulkanCallRecorder, it saves that recorder's wrappers, so a draw is captured,
// then counted, then run; as locals the two are undone in reverse order. Two alive at once would
// save the capturing functions as the originals, and these would call themselves.
class CapturedCommands {
 public:
  CapturedCommands() {
    gBinds.clear();
    gDraws.clear();
    gSavedBind = gVulkan.vkCmdBindVertexBuffers;
    gSavedDraw = gVulkan.vkCmdDraw;
    gSavedDrawIndexed = gVulkan.vkCmdDrawIndexed;
    gVulkan.vkCmdBindVertexBuffers = CaptureBind;
    gVulkan.vkCmdDraw = CaptureDraw;
    gVulkan.vkCmdDrawIndexed = CaptureDrawIndexed;
  }
  ~CapturedCommands() {
    gVulkan.vkCmdBindVertexBuffers = gSavedBind;
    gVulkan.vkCmdDraw = gSavedDraw;
    gVulkan.vkCmdDrawIndexed = gSavedDrawIndexed;
  }
  CapturedCommands(const CapturedCommands&) = delete;
  CapturedCommands& operator=(const CapturedCommands&) = delete;
};

// One vertex of the flat program: position, then an RGBA8 colour.
struct FlatVertex {
  float x, y, z;
  uint8_t rgba[4];
};
// The size doubles as the stream stride in Draw and as the unit of the expected bind offsets, so
// padding would break both.
static_assert(sizeof(FlatVertex) == 16);

// A triangle over the target's centre, away from its corners.
std::vector<FlatVertex> Triangle(float z, const uint8_t (&rgba)[4]) {
  // All three corners share one colour, so every covered pixel has exactly that colour and can be
  // compared without tolerance.
  return {{-0.5f, -0.5f, z, {rgba[0], rgba[1], rgba[2], rgba[3]}},
          {0.5f, -0.5f, z, {rgba[0], rgba[1], rgba[2], rgba[3]}},
          {0.0f, 0.6f, z, {rgba[0], rgba[1], rgba[2], rgba[3]}}};
}

constexpr uint8_t kGreen[4] = {0, 255, 0, 255};
constexpr uint8_t kBlue[4] = {0, 0, 255, 255};
constexpr float kRed[4] = {1.0f, 0.0f, 0.0f, 1.0f};

}  // namespace

// Builds the draw recorder with its tracker, binder, caches and two targets by hand. A test makes
// a program and buffers, calls BeginFrame, records with Draw and compares the pixels from
// EndAndRead. Programs, surfaces and buffers made through the helpers belong to the fixture.
class LavapipeDraws : public LavapipeResources {
 protected:
  void SetUp() override {
    // The base comes first: the device, manager_ and factory_ used below are ready only after it.
    LavapipeResources::SetUp();
    SetVulkanShaderDevice(Device());
    framebuffers_ = new VulkanFramebufferCache(Device());
    manager_->framebufferCache = framebuffers_;
    passes_ = new RenderPassCache(Device());
    dynamic_.viewport = {0, 0, kSide, kSide};
    binder_ = new VulkanRenderTargetBinder(&dynamic_, framebuffers_, passes_);
    device_->renderTargetBinder = binder_;
    constantBuffers_ = new VulkanConstantBufferManager(factory_);
    pipelines_ = new GraphicsPipelineCache(Device(), passes_);
    caches_ = new InternedStateCaches;
    // Sixteen bytes hold one vector of four floats, all 1: what a shader input reads when the mesh
    // has no such channel.
    defaultValues_ = factory_->CreateBuffer(16, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, true, true);
    ASSERT_NE(defaultValues_, nullptr);
    const float ones[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::memcpy(defaultValues_->Map(0), ones, sizeof ones);
    tracker_ = new VulkanStateTracker;
    recorder_ = new VulkanDrawRecorder(*device_, *tracker_, *pipelines_, *constantBuffers_, defaultValues_);
    color_ = MakeSurface(true);
    depth_ = MakeSurface(false);
    // Position (channel 0) at offset 0, colour (channel 2) at 12 as RGBA8.
    VertexLayoutKey layout{};
    // Three 32-bit floats fill bytes 0 to 11, so the colour starts at byte 12, as in FlatVertex.
    layout.channels[kChannelPosition] = {0, 0, kVertexFormatFloat32, 3};
    layout.channels[kChannelColor] = {0, 12, kVertexFormatUNorm8, 4};
    meshLayout_ = MakeVulkanChannelLayout(layout);
    // An empty entry takes the colour channel out, so draws with this second layout read the
    // colour from defaultValues_.
    layout.channels[kChannelColor] = {};
    positionsOnly_ = MakeVulkanChannelLayout(layout);
  }
  void TearDown() override {
    // Comes before every delete, since commands of the last frame may still use the buffers,
    // pipelines and surfaces.
    device_->FlushAndWait();
    for (VulkanBufferResource* buffer : buffers_) delete buffer;
    delete recorder_;
    delete tracker_;
    // The pipelines were built from the programs' shaders and layouts, so they go before the
    // programs do.
    pipelines_->DestroyAllPipelines();
    delete pipelines_;
    for (VulkanGpuProgram* program : programs_) delete program;
    delete caches_;
    ReleaseResource(defaultValues_);
    for (VulkanRenderSurface* surface : surfaces_) {
      ReleaseSurface(*surface);
      delete surface;
    }
    device_->queue_.Drain();
    delete constantBuffers_;
    delete binder_;
    delete passes_;
    // The device is still in use after the binder is gone, so its pointer to it must not remain.
    device_->renderTargetBinder = nullptr;
    SetVulkanShaderDevice(VK_NULL_HANDLE);
    LavapipeResources::TearDown();
    // Deleted after the base teardown because manager_ was given a pointer to it in SetUp.
    delete framebuffers_;
  }

  // The surface joins surfaces_ even when its creation fails, so TearDown frees it either way. The
  // check is an EXPECT because a fatal assertion cannot be used in a function that returns a
  // value.
  VulkanRenderSurface* MakeSurface(bool color) {
    VulkanRenderSurface* surface = new VulkanRenderSurface;
    InitVulkanRenderSurface(*surface, color);
    surface->width = kSide;
    surface->height = kSide;
    surface->depth = 1;
    surface->samples = 1;
    EXPECT_TRUE(color ? CreateColorSurface(*surface, Commands(), *manager_, 0)
                      : CreateDepthSurface(*surface, Commands(), *manager_, 2));
    surfaces_.push_back(surface);
    return surface;
  }
  // The flat program, its layouts built from an empty description; position at location 0 and
  // colour at 1. The procedural one reads no vertex input.
  VulkanGpuProgram* MakeFlat(bool procedural = false) {
    const std::vector<uint8_t> blob =
        MakeProgramBlob({ReadFixture(procedural ? "procedural.vert" : "flat.vert"), ReadFixture("flat.frag")});
    VulkanGpuProgram* program = CreateVulkanGpuProgram(blob.data(), blob.size());
    EXPECT_NE(program, nullptr);
    if (program == nullptr) return nullptr;
    programs_.push_back(program);
    if (!procedural) {
      program->slots[kChannelPosition] = 0;
      program->slots[kChannelColor] = 1;
    }
    // With no parameters and an empty value stream, the program needs no constant buffers or
    // textures, and the draws test vertex input and state alone.
    GpuProgramParameters none;
    const uint8_t stream[] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0};  // the empty value list, no textures
    EXPECT_TRUE(program->ApplyParameters(*device_, *constantBuffers_, none, stream, sizeof stream));
    return program;
  }
  // The buffer is owned by the fixture and lives until TearDown; tests only borrow the pointer.
  VulkanBufferResource* MakeVertices(const std::vector<FlatVertex>& vertices) {
    VulkanBufferResource* buffer = new VulkanBufferResource(factory_, false);
    buffers_.push_back(buffer);
    buffer->Update(kVulkanBufferDynamic, 0, static_cast<uint32_t>(vertices.size() * sizeof(FlatVertex)),
                   vertices.data(), VK_NULL_HANDLE);
    return buffer;
  }
  // The green triangle at vertices 100 to 102, after 100 empty ones.
  VulkanBufferResource* MakeGreenAt100() {
    // The zeroed vertices all lie at one point and cover no pixel, so a draw that lost its base
    // vertex of 100 would leave the clear colour in the middle.
    std::vector<FlatVertex> vertices(100, FlatVertex{0, 0, 0, {0, 0, 0, 0}});
    for (const FlatVertex& v : Triangle(0.5f, kGreen)) vertices.push_back(v);
    return MakeVertices(vertices);
  }
  VulkanBufferResource* MakeIndices(const std::vector<uint16_t>& indices) {
    VulkanBufferResource* buffer = new VulkanBufferResource(factory_, true);
    buffers_.push_back(buffer);
    // Indices are 16 bits wide, hence two bytes each.
    buffer->Update(kVulkanBufferDynamic, 0, static_cast<uint32_t>(indices.size() * 2), indices.data(), VK_NULL_HANDLE);
    return buffer;
  }
  // Binds colour and depth on binder and tracker, clears them (colour red, depth far), whole viewport,
  // the program and a less-equal depth state.
  void BeginFrame(VulkanGpuProgram* program, bool withDepth = true) {
    RenderTargetSetup setup;
    // Zeroed because only the first colour slot, the count and the depth surface are filled in
    // below.
    std::memset(&setup, 0, sizeof setup);
    setup.color[0] = color_;
    setup.colorCount = 1;
    setup.depth = withDepth ? depth_ : nullptr;
    binder_->SetRenderTargets(*set_, setup);
    // Binder and tracker each hold the targets: the binder opens the pass with them, the tracker
    // supplies them to the draws. With the tracker's missing, draws are skipped even inside an
    // open pass.
    tracker_->SetRenderTargets(setup);
    // State applied in an earlier command buffer does not carry over to a new one, so the recorder
    // must forget it or it would leave out binds the new frame needs.
    recorder_->ResetApplied();
    recorder_->Clear(kVulkanClearColor | (withDepth ? kVulkanClearDepth : 0), kRed, 1.0f, 0);
    tracker_->SetViewport({0, 0, kSide, kSide});
    tracker_->SetProgram(program, nullptr, *device_, *constantBuffers_);
    tracker_->SetDepthState(withDepth ? caches_->CreateDepthState(DepthStateDesc{1, 4}) : nullptr);
  }
  // The default mask 0x5 has bits 0 and 2 set, for the position and colour channels. The default
  // range is a plain draw of three vertices and one instance; indexed draws pass a range of their
  // own.
  void Draw(VulkanBufferResource* vertices, const VulkanChannelLayout& layout, uint32_t required = 0x5,
            DrawRange range = {0, 0, 0, 0, 0, 3, 1, 0}, VulkanBufferResource* indices = nullptr) {
    const VertexStream stream = {vertices, static_cast<int32_t>(sizeof(FlatVertex))};
    recorder_->DrawBuffers(indices, &stream, 1, &range, 1, &layout, required);
  }
  // The colour target's pixels, RGBA8.
  std::vector<uint8_t> EndAndRead() {
    // The pass must end before the read-back, since Vulkan does not allow image copies inside a
    // render pass.
    binder_->EndPass(*set_, kVulkanNoDepthStore, kVulkanPassEndKeep);
    return ReadMip(*color_->ownImage, 0, kSide * kSide * 4);
  }
  static std::vector<uint8_t> Pixel(const std::vector<uint8_t>& pixels, int x, int y) {
    // Rows are tightly packed, four bytes a pixel: pixel (16, 16) starts at byte (16 * 32 + 16) *
    // 4 = 2112.
    const size_t at = (static_cast<size_t>(y) * kSide + x) * 4;
    return std::vector<uint8_t>(pixels.begin() + at, pixels.begin() + at + 4);
  }
  static std::vector<uint8_t> Rgba(const uint8_t (&rgba)[4]) { return {rgba[0], rgba[1], rgba[2], rgba[3]}; }

  VulkanFramebufferCache* framebuffers_ = nullptr;
  RenderPassCache* passes_ = nullptr;
  DrawStateRecord dynamic_;  // the device's dynamic state: its viewport measures clears
  VulkanRenderTargetBinder* binder_ = nullptr;
  VulkanConstantBufferManager* constantBuffers_ = nullptr;
  GraphicsPipelineCache* pipelines_ = nullptr;
  InternedStateCaches* caches_ = nullptr;
  VulkanBuffer* defaultValues_ = nullptr;
  VulkanStateTracker* tracker_ = nullptr;
  VulkanDrawRecorder* recorder_ = nullptr;
  VulkanRenderSurface* color_ = nullptr;
  VulkanRenderSurface* depth_ = nullptr;
  VulkanChannelLayout meshLayout_;
  VulkanChannelLayout positionsOnly_;
  std::vector<VulkanRenderSurface*> surfaces_;
  // TearDown deletes each of these, so a test that releases a program itself must take it out of
  // the list first.
  std::vector<VulkanGpuProgram*> programs_;
  std::vector<VulkanBufferResource*> buffers_;
};

// The clear colour kRed as it is stored in the target: seen wherever no draw passed.
const std::vector<uint8_t> kRedPixel = {255, 0, 0, 255};

// The farther triangle is drawn last, so without a working depth test the middle would turn blue.
// The two corners show that the clear reached pixels no triangle covers.
TEST_F(LavapipeDraws, TriangleOverClearedTargetsPassesTheLessEqualDepthTest) {
  VulkanGpuProgram* program = MakeFlat();
  ASSERT_NE(program, nullptr);
  VulkanBufferResource* near = MakeVertices(Triangle(0.5f, kGreen));
  // Depth is reversed: a smaller value is farther, so this one fails against the first.
  VulkanBufferResource* far = MakeVertices(Triangle(0.25f, kBlue));
  BeginFrame(program);
  Draw(near, meshLayout_);
  Draw(far, meshLayout_);
  const std::vector<uint8_t> pixels = EndAndRead();
  EXPECT_EQ(Pixel(pixels, kSide / 2, kSide / 2), Rgba(kGreen));
  EXPECT_EQ(Pixel(pixels, 0, 0), kRedPixel);
  EXPECT_EQ(Pixel(pixels, kSide - 1, kSide - 1), kRedPixel);
  EXPECT_EQ(recorder_->skippedDraws, 0u);
}

TEST_F(LavapipeDraws, ASecondIdenticalDrawRecordsNoDynamicStateOrPipeline) {
  VulkanGpuProgram* program = MakeFlat();
  ASSERT_NE(program, nullptr);
  VulkanBufferResource* vertices = MakeVertices(Triangle(0.5f, kGreen));
  BeginFrame(program);
  // Sets the reference to 0 explicitly, so the change to 5 further down is a real difference.
  tracker_->SetStencilState(nullptr, 0);
  VulkanCallRecorder recorder;
  CapturedCommands captured;
  Draw(vertices, meshLayout_, 0x5, {0, 0, 0, 0, 0, 3, 0, 0});
  const std::vector<VulkanEntryPointIndex> first = recorder.Sequence(
      {kVulkanEntry_vkCmdSetViewport, kVulkanEntry_vkCmdSetScissor, kVulkanEntry_vkCmdSetStencilReference,
       kVulkanEntry_vkCmdBindPipeline, kVulkanEntry_vkCmdBindVertexBuffers, kVulkanEntry_vkCmdDraw});
  // The comparison covers order as well as presence: the dynamic state comes first, then the
  // pipeline, the vertex buffers and the draw.
  EXPECT_EQ(first, (std::vector<VulkanEntryPointIndex>{
                       kVulkanEntry_vkCmdSetScissor, kVulkanEntry_vkCmdSetViewport,
                       kVulkanEntry_vkCmdSetStencilReference, kVulkanEntry_vkCmdBindPipeline,
                       kVulkanEntry_vkCmdBindVertexBuffers, kVulkanEntry_vkCmdDraw}));
  // Instance count 0 draws one instance.
  ASSERT_EQ(gDraws.size(), 1u);
  EXPECT_EQ(gDraws[0].instances, 1u);
  EXPECT_EQ(gDraws[0].count, 3u);
  recorder.Reset();
  Draw(vertices, meshLayout_);
  // This sequence is unfiltered, so it proves that the second draw records no other command of the
  // table at all. Its instance count of 1 instead of 0 changes nothing recorded.
  EXPECT_EQ(recorder.Sequence(), (std::vector<VulkanEntryPointIndex>{kVulkanEntry_vkCmdDraw}));
  // A changed stencil reference records only that.
  recorder.Reset();
  tracker_->SetStencilState(nullptr, 5);
  Draw(vertices, meshLayout_);
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkCmdSetStencilReference), 1u);
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkCmdBindPipeline), 0u);
  EXPECT_EQ(Pixel(EndAndRead(), kSide / 2, kSide / 2), Rgba(kGreen));
}

// The vertex and index buffers a draw binds are recorded only where they differ from those the
// command buffer holds: by buffer, and for vertex streams by offset too (the base vertex one vendor's
// drivers take in the offsets); a new frame holds none.
TEST_F(LavapipeDraws, DrawsSharingBuffersRecordOneBindAndAChangedBufferOrOffsetAnother) {
  VulkanGpuProgram* program = MakeFlat();
  ASSERT_NE(program, nullptr);
  VulkanBufferResource* first = MakeGreenAt100();
  VulkanBufferResource* second = MakeVertices(Triangle(0.6f, kBlue));
  VulkanBufferResource* indices = MakeIndices({0, 1, 2});
  VulkanBufferResource* otherIndices = MakeIndices({2, 1, 0});
  // A reference into the capabilities that the whole program shares, so the value is saved here
  // and put back at the end.
  uint8_t& qualcomm = GetGraphicsCapabilities()->backend.vulkan.isVendorQualcomm;
  const uint8_t saved = qualcomm;
  qualcomm = 0;
  BeginFrame(program, false);  // no depth test: the last draw shows
  VulkanCallRecorder recorder;
  CapturedCommands captured;
  // Three indices from the start of the index buffer, with base vertex 100; each step below
  // replaces the base vertex.
  const DrawRange at100 = {0, 0, 3, 100, 0, 0, 1, 0};
  struct Step {
    VulkanBufferResource* vertices;
    VulkanBufferResource* indices;
    const VulkanChannelLayout* layout;
    uint8_t rebase;
    int32_t baseVertex;
    std::vector<CapturedBind> binds;  // buffer null: the step's vertex buffer; offset in vertices
    uint32_t indexBinds;
  };
  const VkBuffer defaults = defaultValues_->buffer;
  // Each step depends on what the one before left bound. Step 0 binds both buffers and step 1
  // neither; steps 2 and 3 change only the index or only the vertex buffer. Step 4 adds just the
  // default values at binding 1, as binding 0 already holds its buffer. From step 6 the base
  // vertex goes into the offset, so in steps 8 and 9 moving it to 0 and back to 100 rebinds the
  // same buffer.
  const std::vector<Step> steps = {
      {first, indices, &meshLayout_, 0, 100, {{0, VK_NULL_HANDLE, 0}}, 1},
      {first, indices, &meshLayout_, 0, 100, {}, 0},
      {first, otherIndices, &meshLayout_, 0, 100, {}, 1},
      {second, otherIndices, &meshLayout_, 0, 0, {{0, VK_NULL_HANDLE, 0}}, 0},
      {second, otherIndices, &positionsOnly_, 0, 0, {{1, defaults, 0}}, 0},
      {second, otherIndices, &positionsOnly_, 0, 0, {}, 0},
      {first, indices, &meshLayout_, 1, 100, {{0, VK_NULL_HANDLE, 100}}, 1},
      {first, indices, &meshLayout_, 1, 100, {}, 0},
      {first, indices, &meshLayout_, 1, 0, {{0, VK_NULL_HANDLE, 0}}, 0},
      {first, indices, &meshLayout_, 1, 100, {{0, VK_NULL_HANDLE, 100}}, 0},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    qualcomm = step.rebase;
    gBinds.clear();
    recorder.Reset();
    DrawRange range = at100;
    range.baseVertex = step.baseVertex;
    Draw(step.vertices, *step.layout, 0x5, range, step.indices);
    ASSERT_EQ(gBinds.size(), step.binds.size()) << "step " << i;
    for (size_t k = 0; k < step.binds.size(); ++k) {
      const CapturedBind& expected = step.binds[k];
      EXPECT_EQ(gBinds[k].binding, expected.binding) << "step " << i;
      EXPECT_EQ(gBinds[k].buffer, expected.buffer != VK_NULL_HANDLE ? expected.buffer : step.vertices->GetVkBuffer())
          << "step " << i;
      // Expected offsets are written in vertices and compared in bytes: 100 becomes 100 * 16 =
      // 1600.
      EXPECT_EQ(gBinds[k].offset, expected.offset * sizeof(FlatVertex)) << "step " << i;
    }
    EXPECT_EQ(recorder.Count(kVulkanEntry_vkCmdBindIndexBuffer), step.indexBinds) << "step " << i;
    // Checked at every step, since a skipped draw would also show no binds and pass the steps that
    // expect none.
    ASSERT_EQ(recorder.Count(kVulkanEntry_vkCmdDrawIndexed), 1u) << "step " << i;
  }
  // The last draws, their binds skipped, drew the green triangle of vertices 100 to 102.
  EXPECT_EQ(Pixel(EndAndRead(), kSide / 2, kSide / 2), Rgba(kGreen));
  // A new frame's command buffer holds nothing: both are bound again.
  qualcomm = 0;
  BeginFrame(program, false);
  gBinds.clear();
  recorder.Reset();
  Draw(first, meshLayout_, 0x5, at100, indices);
  EXPECT_EQ(gBinds.size(), 1u);
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkCmdBindIndexBuffer), 1u);
  EXPECT_EQ(Pixel(EndAndRead(), kSide / 2, kSide / 2), Rgba(kGreen));
  qualcomm = saved;
}

// A program change keeps the texture's written set bound while the next program's set layout is
// defined alike (another program's handles) and the same texture is bound again: nothing is written
// or bound for it. A layout defined otherwise (other shader stages), or another texture, writes and
// binds a set. The validation run checks that every kept set suits the pipeline it is drawn with.
TEST_F(LavapipeDraws, AProgramOfALayoutDefinedAlikeKeepsTheBoundTextureSet) {
  const std::vector<uint8_t> blob = MakeProgramBlob({ReadFixture("flat.vert"), ReadFixture("sampled.frag")});
  // Every call creates a separate program from the same shader blob; the stage mask in the binding
  // word is what makes its set layout alike or different. It returns null when creation or
  // ApplyParameters fails.
  const auto makeTextured = [&](uint32_t stages, GpuProgramParameters& parameters) -> VulkanGpuProgram* {
    parameters.AddTexture(301, static_cast<int32_t>(MakeBindingWord(0, 0, stages)), 0, 1, nullptr);
    parameters.Finalize();
    VulkanGpuProgram* program = CreateVulkanGpuProgram(blob.data(), blob.size());
    if (program == nullptr) return nullptr;
    programs_.push_back(program);
    program->slots[kChannelPosition] = 0;
    program->slots[kChannelColor] = 1;
    const uint8_t stream[] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    return program->ApplyParameters(*device_, *constantBuffers_, parameters, stream, sizeof stream) ? program : nullptr;
  };
  GpuProgramParameters parameters[3];
  VulkanGpuProgram* first = makeTextured(kEngineStageFragment, parameters[0]);
  VulkanGpuProgram* alike = makeTextured(kEngineStageFragment, parameters[1]);
  // The added vertex stage changes the definition of the layout, although the shaders and the
  // texture slot are the same.
  VulkanGpuProgram* otherwise = makeTextured(kEngineStageFragment | kEngineStageVertex, parameters[2]);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(alike, nullptr);
  ASSERT_NE(otherwise, nullptr);
  // Secures the premise: the handles differ, so a set can only be kept by comparing how the
  // layouts are defined.
  ASSERT_NE(first->setLayouts[0], alike->setLayouts[0]);
  // Two textures the program tells apart by their widths (4 draws green, 2 blue).
  VulkanSampler* sampler = manager_->CreateSampler(SamplerKey{0, 0.f});
  ASSERT_NE(sampler, nullptr);
  VulkanImage* textures[2] = {};
  for (int t = 0; t < 2; ++t) {
    const uint32_t side = t == 0 ? 4 : 2;
    textures[t] = manager_->CreateImage(kVulkanImage2D, 1, {side, side, 1}, VK_FORMAT_R8G8B8A8_UNORM, 1,
                                        VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                                        VK_SAMPLE_COUNT_1_BIT, false);
    ASSERT_NE(textures[t], nullptr);
    textures[t]->CreateViews(Device(), kVulkanImage2D, VkComponentMapping{});
    // No pixels are uploaded. The image only has to be in the layout the descriptor names, since
    // its width, not its content, decides the colour.
    textures[t]->TransitionTo(Commands(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  }
  const uint8_t white[4] = {255, 255, 255, 255};
  VulkanBufferResource* vertices = MakeVertices(Triangle(0.5f, white));
  BeginFrame(first, false);
  struct Step {
    VulkanGpuProgram* program;
    int texture;
    uint32_t writes;  // descriptor updates and set binds
  };
  // What counts is the set bound by the step before. The second program and the return to the
  // first keep it; the layout with other stages writes one, and so does going back from it. The
  // other texture then needs a new set, which the last step keeps under the alike program.
  const Step steps[] = {{first, 0, 1}, {alike, 0, 0}, {first, 0, 0}, {otherwise, 0, 1}, {first, 0, 1},
                        {first, 1, 1}, {alike, 1, 0}};
  VulkanCallRecorder recorder;
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    const Step& step = steps[i];
    tracker_->SetProgram(step.program, nullptr, *device_, *constantBuffers_);
    VulkanImage* texture = textures[step.texture];
    // The texture is requested again at every step, even when unchanged, so a step with no writes
    // shows that the draw itself recognised the bound set.
    tracker_->requested.bindings.BindTexture(MakeBindingWord(0, 0, kEngineStageFragment), texture, sampler->sampler,
                                             texture->defaultView, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    recorder.Reset();
    Draw(vertices, meshLayout_);
    EXPECT_EQ(recorder.Count(kVulkanEntry_vkUpdateDescriptorSets), step.writes) << "step " << i;
    EXPECT_EQ(recorder.Count(kVulkanEntry_vkCmdBindDescriptorSets), step.writes) << "step " << i;
    EXPECT_EQ(recorder.Count(kVulkanEntry_vkCmdDraw), 1u) << "step " << i;
  }
  // The last draw read the second texture through the set kept from the draw before.
  EXPECT_EQ(Pixel(EndAndRead(), kSide / 2, kSide / 2), Rgba(kBlue));
  EXPECT_EQ(recorder_->skippedDraws, 0u);
  // Released only after the read-back above, since the recorded draws sample these images.
  for (VulkanImage* texture : textures) ReleaseResource(texture);
  ReleaseResource(sampler);
}

// The stream's own colour is blue, so the white middle can only come from the default values.
TEST_F(LavapipeDraws, AMissingChannelReadsTheDefaultValuesAtTheBindingAfterTheStreams) {
  VulkanGpuProgram* program = MakeFlat();
  ASSERT_NE(program, nullptr);
  VulkanBufferResource* vertices = MakeVertices(Triangle(0.5f, kBlue));
  BeginFrame(program);
  CapturedCommands captured;
  Draw(vertices, positionsOnly_);
  // The single stream takes binding 0, so the default values get binding 1 and two entries are
  // captured.
  ASSERT_EQ(gBinds.size(), 2u);
  EXPECT_EQ(gBinds[0].binding, 0u);
  EXPECT_EQ(gBinds[1].binding, 1u);
  EXPECT_EQ(gBinds[1].buffer, defaultValues_->buffer);
  EXPECT_EQ(gBinds[1].offset, 0u);
  // The colour reads (1, 1, 1, 1).
  const std::vector<uint8_t> pixels = EndAndRead();
  EXPECT_EQ(Pixel(pixels, kSide / 2, kSide / 2), (std::vector<uint8_t>{255, 255, 255, 255}));
  EXPECT_EQ(Pixel(pixels, 0, 0), kRedPixel);
}

TEST_F(LavapipeDraws, OneVendorsBaseVertexGoesIntoTheStreamOffsets) {
  VulkanGpuProgram* program = MakeFlat();
  ASSERT_NE(program, nullptr);
  VulkanBufferResource* buffer = MakeGreenAt100();
  VulkanBufferResource* indices = MakeIndices({0, 1, 2});
  uint8_t& qualcomm = GetGraphicsCapabilities()->backend.vulkan.isVendorQualcomm;
  const uint8_t saved = qualcomm;
  for (uint8_t forced : {0, 1}) {
    qualcomm = forced;
    BeginFrame(program);
    // Made inside the loop, so each pass starts with empty lists and the table is restored before
    // the next.
    CapturedCommands captured;
    Draw(buffer, meshLayout_, 0x5, {0, 0, 3, 100, 0, 0, 1, 0}, indices);
    ASSERT_EQ(gDraws.size(), 1u);
    EXPECT_TRUE(gDraws[0].indexed);
    // The base vertex must appear in exactly one place. Unforced, the draw carries 100 and the
    // stream offset is 0; forced, the draw carries 0 and the offset is 1600 bytes. Adding it in
    // both would read from vertex 200.
    EXPECT_EQ(gDraws[0].vertexOffset, forced != 0 ? 0 : 100);
    const VkDeviceSize rebased = sizeof(FlatVertex) * 100;
    // The streams are bound once, at the base where one vendor's drivers need it.
    ASSERT_EQ(gBinds.size(), 1u);
    EXPECT_EQ(gBinds[0].offset, forced != 0 ? rebased : 0u);
    // Both ways the triangle at vertices 100 to 102 is drawn.
    EXPECT_EQ(Pixel(EndAndRead(), kSide / 2, kSide / 2), Rgba(kGreen)) << int(forced);
  }
  qualcomm = saved;
}

TEST_F(LavapipeDraws, ProceduralDrawsAndUnknownIndirectArguments) {
  VulkanGpuProgram* program = MakeFlat(true);
  ASSERT_NE(program, nullptr);
  BeginFrame(program);
  VulkanCallRecorder recorder;
  // No buffer was registered under either number, and both calls must return before recording a
  // single command.
  recorder_->DrawProceduralIndirect(0, 12345, 0);
  recorder_->DrawIndexedProceduralIndirect(0, nullptr, 777, 0);
  EXPECT_TRUE(recorder.Sequence().empty());
  CapturedCommands captured;
  recorder_->DrawProcedural(kTopologyTriangleStrip, 4, 2);
  ASSERT_EQ(gDraws.size(), 1u);
  EXPECT_EQ(gDraws[0].count, 4u);
  EXPECT_EQ(gDraws[0].instances, 2u);
  // The procedural program has no vertex inputs, so a draw with it binds no vertex buffer, not
  // even the default values.
  EXPECT_TRUE(gBinds.empty());
  // The strip covers the middle half of the target.
  const std::vector<uint8_t> pixels = EndAndRead();
  EXPECT_EQ(Pixel(pixels, kSide / 2, kSide / 2), Rgba(kGreen));
  EXPECT_EQ(Pixel(pixels, 2, 2), kRedPixel);
}

TEST_F(LavapipeDraws, AFailingPipelineIsCachedAsZeroReportedOnceAndItsDrawsSkipped) {
  VulkanGpuProgram* program = MakeFlat();
  ASSERT_NE(program, nullptr);
  VulkanBufferResource* vertices = MakeVertices(Triangle(0.5f, kGreen));
  BeginFrame(program);
  ReportCapture reports;
  VulkanCallRecorder recorder;
  gSavedCreate = gVulkan.vkCreateGraphicsPipelines;
  // Set over the recorder's wrapper without calling it, so refused creations show up in
  // gRefusedCreates and not in the recorder's count.
  gVulkan.vkCreateGraphicsPipelines = RefusePipelines;
  gRefusedCreates = 0;
  // Four draws in all. The first asks the driver and fails; the second finds the stored 0 before
  // the fold, and the two of the second round find it after the fold. All four are skipped.
  for (int frame = 0; frame < 2; ++frame) {
    Draw(vertices, meshLayout_);
    Draw(vertices, meshLayout_);
    pipelines_->FoldSideMap();
  }
  // Put back before the recorder goes out of scope.
  gVulkan.vkCreateGraphicsPipelines = gSavedCreate;
  // Asked once, across frames; the 0 is kept for the key.
  EXPECT_EQ(gRefusedCreates, 1);
  EXPECT_EQ(pipelines_->Entries().GetMainSize(), 1u);
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.Last().find("vkCreateGraphicsPipelines"), std::string::npos);
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkCmdBindPipeline), 0u);
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkCmdDraw), 0u);
  EXPECT_EQ(recorder_->skippedDraws, 4u);
  EXPECT_EQ(Pixel(EndAndRead(), kSide / 2, kSide / 2), kRedPixel);
}

TEST_F(LavapipeDraws, AChannelWithoutVulkanFormatSkipsItsDrawAndKeepsTheOthers) {
  VulkanGpuProgram* program = MakeFlat();
  ASSERT_NE(program, nullptr);
  VulkanBufferResource* vertices = MakeVertices(Triangle(0.5f, kGreen));
  VertexLayoutKey broken{};
  broken.channels[kChannelPosition] = {0, 0, kVertexFormatFloat32, 3};
  // A single 16-bit float has no Vulkan format in the layout mapping, so the channel cannot be
  // described to a pipeline. The report names it by its numbers: channel 2, format 1, dimension 1.
  broken.channels[kChannelColor] = {0, 12, kVertexFormatFloat16, 1};
  const VulkanChannelLayout brokenLayout = MakeVulkanChannelLayout(broken);
  BeginFrame(program);
  ReportCapture reports;
  VulkanCallRecorder recorder;
  Draw(vertices, brokenLayout);
  Draw(vertices, brokenLayout);
  // The layout is turned down before the driver is asked for a pipeline, and drawing with it a
  // second time adds no second report.
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkCreateGraphicsPipelines), 0u);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.Last().find("channel 2"), std::string::npos) << reports.Last();
  EXPECT_NE(reports.Last().find("format 1, dimension 1"), std::string::npos) << reports.Last();
  // A sound layout in the same pass still draws, so the skipped draws leave the recorder usable.
  Draw(vertices, meshLayout_);
  EXPECT_EQ(recorder_->skippedDraws, 2u);
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkCmdDraw), 1u);
  EXPECT_EQ(Pixel(EndAndRead(), kSide / 2, kSide / 2), Rgba(kGreen));
}

TEST_F(LavapipeDraws, ADrawWithNothingBoundToDrawIntoMakesNoPipelineAndIsSkipped) {
  VulkanGpuProgram* program = MakeFlat();
  ASSERT_NE(program, nullptr);
  VulkanBufferResource* vertices = MakeVertices(Triangle(0.5f, kGreen));
  BeginFrame(program);
  // The tracker forgets the targets (as before any camera binds one); the binder keeps its pass.
  RenderTargetSetup none;
  std::memset(&none, 0, sizeof none);
  tracker_->SetRenderTargets(none);
  VulkanCallRecorder recorder;
  Draw(vertices, meshLayout_);
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkCreateGraphicsPipelines), 0u);
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkCmdDraw), 0u);
  EXPECT_EQ(recorder_->skippedDraws, 1u);
  // With the targets given back to the tracker the same draw goes through, which shows that the
  // skip came from the missing targets and left nothing behind.
  RenderTargetSetup setup;
  std::memset(&setup, 0, sizeof setup);
  setup.color[0] = color_;
  setup.colorCount = 1;
  setup.depth = depth_;
  tracker_->SetRenderTargets(setup);
  Draw(vertices, meshLayout_);
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkCmdDraw), 1u);
  EXPECT_EQ(Pixel(EndAndRead(), kSide / 2, kSide / 2), Rgba(kGreen));
}

TEST_F(LavapipeDraws, ReleasingAProgramDestroysExactlyItsPipelinesOnceItsFrameCompleted) {
  VulkanGpuProgram* released = MakeFlat();
  VulkanGpuProgram* kept = MakeFlat();
  ASSERT_NE(released, nullptr);
  ASSERT_NE(kept, nullptr);
  VulkanBufferResource* vertices = MakeVertices(Triangle(0.5f, kGreen));
  BeginFrame(released);
  Draw(vertices, meshLayout_);
  tracker_->SetWireframe(true);  // a second pipeline of the released program
  Draw(vertices, meshLayout_);
  tracker_->SetWireframe(false);
  tracker_->SetProgram(kept, nullptr, *device_, *constantBuffers_);
  Draw(vertices, meshLayout_);
  // The pixels are ignored here; the call serves to end the first frame.
  EndAndRead();
  pipelines_->FoldSideMap();
  // Two pipelines of the released program, filled and wireframe, and one of the kept program.
  ASSERT_EQ(pipelines_->Entries().GetMainSize(), 3u);

  VulkanCallRecorder recorder;
  // The released program was made first, so it is the first entry. Taking it out prevents TearDown
  // from deleting it a second time.
  programs_.erase(programs_.begin());
  ASSERT_TRUE(ReleaseGpuProgram(released, pipelines_, device_->GetReleaseQueue()));
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkDestroyPipeline), 0u);  // its frame is still recording
  BeginFrame(kept);
  const uint64_t locks = pipelines_->Entries().GetLockAcquisitions();
  Draw(vertices, meshLayout_);
  EXPECT_EQ(pipelines_->Entries().GetLockAcquisitions(), locks);  // folded: found without the lock
  const std::vector<uint8_t> pixels = EndAndRead();  // completes the frame; the queue collects
  // Both pipelines of the released program are gone, and so are its two shader modules, vertex and
  // fragment. The kept program's pipeline remains as the only entry.
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkDestroyPipeline), 2u);
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkDestroyShaderModule), 2u);
  EXPECT_EQ(pipelines_->Entries().GetMainSize(), 1u);
  EXPECT_EQ(Pixel(pixels, kSide / 2, kSide / 2), Rgba(kGreen));
  // A null program is nothing to release.
  EXPECT_TRUE(ReleaseGpuProgram(nullptr, pipelines_, device_->GetReleaseQueue()));
}

namespace {
// Column-major products and transposes in plain loops.
Matrix44 Multiply(const Matrix44& a, const Matrix44& b) {
  Matrix44 out;
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      float sum = 0.0f;
      // Element (row, column) is stored at column * 4 + row, so this walks along row r of a and
      // down column c of b.
      for (int k = 0; k < 4; ++k) sum += a.m[k * 4 + r] * b.m[c * 4 + k];
      out.m[c * 4 + r] = sum;
    }
  }
  return out;
}
Matrix44 Transposed(const Matrix44& a) {
  Matrix44 out;
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) out.m[c * 4 + r] = a.m[r * 4 + c];
  }
  return out;
}
// Lets the matrices be written row by row as on paper while stored by column: the fourth value,
// index 3, is row 0 of column 3 and goes to m[12].
Matrix44 FromRows(std::initializer_list<float> rows) {
  Matrix44 out;
  int i = 0;
  for (float v : rows) {
    out.m[(i % 4) * 4 + i / 4] = v;
    ++i;
  }
  return out;
}
void ExpectNear(const float* actual, const Matrix44& expected, const char* what) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual[i], expected.m[i], 1e-4f) << what << " element " << i;
}
void ExpectIdentity(const Matrix44& m, const char* what) {
  // The diagonal sits at elements 0, 5, 10 and 15, the multiples of 5.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-4f) << what << " element " << i;
}
}  // namespace

TEST_F(LavapipeDraws, BeforeDrawWritesTheSixBuiltInMatricesAtTheirOffsets) {
  // A quarter turn about z, scaled by 2 and moved by (3, -1, 5). The scale makes the inverse
  // differ from the transpose, so mixing the two up would fail the checks.
  const Matrix44 world = FromRows({0, -2, 0, 3, 2, 0, 0, -1, 0, 0, 2, 5, 0, 0, 0, 1});
  const Matrix44 view = FromRows({1, 0, 0, 0, 0, 0.6f, -0.8f, 1, 0, 0.8f, 0.6f, -4, 0, 0, 0, 1});
  const Matrix44 projection = FromRows({1.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0.1f, 0.9f, 0, 0, 1, 0});
  device_->worldMatrix = world;
  device_->builtins.matrices[kBuiltinMatrixView] = view;
  device_->builtins.matrices[kBuiltinMatrixDeviceProjection] = projection;
  // BeforeDraw clears both flags, as the last check of this test expects.
  device_->transformDirty |= kTransformWorldDirty | kTransformViewDirty;
  VulkanConstantBuffer* record = constantBuffers_->FindOrCreate(ConstantBufferKey(7, 6 * 64), 6 * 64);
  ASSERT_NE(record, nullptr);
  VulkanProgramParameterBlock block;
  // Entry i is the byte offset of built-in matrix i. The order is shuffled, with the first matrix
  // at 320 and the second at 0, so a write placed by index instead of by offset would land in the
  // wrong slot.
  const int32_t offsets[6] = {320, 0, 64, 128, 192, 256};
  for (int i = 0; i < 6; ++i) block.builtinMatrices[i] = {offsets[i], record};

  // No program: nothing is written.
  recorder_->BeforeDraw();
  EXPECT_EQ(record->hasData, 0);
  VulkanGpuProgram empty;
  tracker_->program = &empty;
  tracker_->parameters = &block;
  recorder_->BeforeDraw();
  // The tracker outlives these two locals, so its pointers are cleared at once, before an
  // assertion can end the test early.
  tracker_->program = nullptr;
  tracker_->parameters = nullptr;
  ASSERT_NE(record->shadow, nullptr);
  // The offsets are in bytes and the pointer steps in floats, hence the divisions by 4: byte 320
  // is float 80.
  const float* values = reinterpret_cast<const float*>(record->shadow->data);
  const Matrix44 modelView = Multiply(view, world);
  ExpectNear(values + 320 / 4, Multiply(projection, modelView), "P x MV");
  ExpectNear(values + 0, modelView, "MV");
  ExpectNear(values + 64 / 4, world, "W");
  ExpectNear(values + 192 / 4, Transposed(modelView), "MV transposed");
  Matrix44 inverse;
  std::memcpy(inverse.m, values + 128 / 4, sizeof inverse.m);
  // The inverse is checked by multiplying it back to the identity, so the test needs no inversion
  // code of its own.
  ExpectIdentity(Multiply(inverse, world), "inverse W x W");
  std::memcpy(inverse.m, values + 256 / 4, sizeof inverse.m);
  // The stored matrix is the transpose of the inverse. Transposing it again gives the plain
  // inverse, whose product with the model-view matrix must be the identity.
  ExpectIdentity(Multiply(Transposed(inverse), modelView), "(inverse MV transposed) transposed x MV");
  EXPECT_EQ(device_->transformDirty & (kTransformWorldDirty | kTransformViewDirty), 0u);
}
