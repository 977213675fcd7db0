// Render surfaces, framebuffers, render passes and the render-target binder on the software driver:
// the commands recorded (through the recording wrapper, with the render-pass, clear and begin
// commands captured) and the pixels read back, compared with values computed here.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/vulkan/tests/vulkan_call_recorder.h"
#include "graphics/vulkan/tests/vulkan_lavapipe_fixture.h"
#include "graphics/vulkan/tests/vulkan_render_pass_capture.h"
#include "graphics/vulkan/vulkan_framebuffer_cache.h"
#include "graphics/vulkan/vulkan_image.h"
#include "graphics/vulkan/vulkan_render_pass.h"
#include "graphics/vulkan/vulkan_render_surface.h"
#include "graphics/vulkan/vulkan_draw_state.h"
#include "graphics/vulkan/vulkan_render_target_binder.h"
#include "graphics/vulkan/vulkan_texture.h"

// One pointer shared by all fixtures derived from LavapipeResources, null at program start.
VulkanContext* LavapipeResources::context_ = nullptr;

namespace {
// RGBA8 bytes of a float colour, rounded as the format's conversion rounds.
std::vector<uint8_t> Rgba8(const float color[4], size_t pixels) {
  std::vector<uint8_t> bytes;
  for (size_t p = 0; p < pixels; ++p) {
    // Adding 0.5 before the truncating cast rounds to the nearest byte, which holds for channels
    // from 0 to 1: 0.2 becomes 51 and 0.6 becomes 153.
    for (int c = 0; c < 4; ++c) bytes.push_back(static_cast<uint8_t>(color[c] * 255.0f + 0.5f));
  }
  return bytes;
}

// Four different channel values, so a swapped or dropped channel changes the bytes read back.
constexpr float kBlue[4] = {0.2f, 0.6f, 1.0f, 0.0f};
constexpr float kRed[4] = {1.0f, 0.0f, 0.0f, 1.0f};
// A side of 16 gives a full chain of five mips: 16, 8, 4, 2 and 1.
constexpr int32_t kSide = 16;
}  // namespace

// Gives each test its own framebuffer cache, pass cache and binder. As the pass cache starts
// empty, a pass first needed while a RenderPassCapture lives is created through the hook and can
// be found by FindCreated.
class LavapipeRenderTargets : public LavapipeResources {
 protected:
  void SetUp() override {
    LavapipeResources::SetUp();
    framebuffers_ = new VulkanFramebufferCache(Device());
    // The manager and the binder share one cache, so framebuffers made for the binder can be
    // dropped when an image they use is destroyed.
    manager_->framebufferCache = framebuffers_;
    passes_ = new RenderPassCache(Device());
    // The viewport starts out covering the whole 16 by 16 target, so a clear counts as full unless
    // a test narrows it.
    dynamic_.viewport = {0, 0, kSide, kSide};
    // The binder gets the address of dynamic_, so a test can change the viewport later and the
    // next clear sees it.
    binder_ = new VulkanRenderTargetBinder(&dynamic_, framebuffers_, passes_);
  }
  // The order matters: the GPU must finish before the surfaces are released, and the queue is
  // drained while the caches still exist. The binder goes before the pass cache it points to, and
  // the framebuffer cache goes last because the manager holds its pointer until the base class has
  // torn down.
  void TearDown() override {
    device_->FlushAndWait();
    for (VulkanRenderSurface* surface : surfaces_) {
      ReleaseSurface(*surface);
      delete surface;
    }
    device_->queue_.Drain();
    delete binder_;
    delete passes_;
    LavapipeResources::TearDown();
    delete framebuffers_;
  }
  // Texture 0 means a surface without a render texture. The surface is added to surfaces_, so
  // TearDown releases and deletes it and tests must not.
  VulkanRenderSurface* MakeColor(TextureId texture, int32_t samples, uint32_t flags = 0,
                                 int32_t dimension = kVulkanImage2D, int32_t side = kSide) {
    VulkanRenderSurface* surface = new VulkanRenderSurface;
    InitVulkanRenderSurface(*surface, true);
    surface->textureId = texture;
    surface->width = side;
    surface->height = side;
    surface->depth = 1;
    surface->samples = samples;
    surface->flags = flags;
    surface->dimension = dimension;
    // Creation also records commands, the surface's first clear among them. Tests that count
    // commands therefore make their surfaces before the recorder.
    EXPECT_TRUE(CreateColorSurface(*surface, Commands(), *manager_, 0));
    surfaces_.push_back(surface);
    return surface;
  }
  VulkanRenderSurface* MakeDepth(int32_t samples) {
    VulkanRenderSurface* surface = new VulkanRenderSurface;
    InitVulkanRenderSurface(*surface, false);
    surface->width = kSide;
    surface->height = kSide;
    surface->samples = samples;
    EXPECT_TRUE(CreateDepthSurface(*surface, Commands(), *manager_, 2));
    surfaces_.push_back(surface);
    return surface;
  }
  // Zeroing the whole record selects mip 0, cube face 0, load action Load and store action Store,
  // so a test sets only what differs. A null colour gives a setup with no colour targets.
  static RenderTargetSetup Targets(VulkanRenderSurface* color, VulkanRenderSurface* depth = nullptr) {
    RenderTargetSetup setup;
    std::memset(&setup, 0, sizeof setup);
    setup.color[0] = color;
    setup.colorCount = color != nullptr ? 1 : 0;
    setup.depth = depth;
    return setup;
  }
  std::vector<uint8_t> Read(VulkanImage& image, int32_t mip) {
    const VkExtent3D extent = GetMipExtent(image.extent, image.format, mip);
    // Four bytes a texel, so this suits only formats of that size: mip 2 of a 16 by 16 image is 4
    // * 4 * 4 = 64 bytes.
    return ReadMip(image, mip, extent.width * extent.height * 4);
  }

  VulkanFramebufferCache* framebuffers_ = nullptr;
  RenderPassCache* passes_ = nullptr;
  DrawStateRecord dynamic_;  // the device's dynamic state: its viewport measures clears
  VulkanRenderTargetBinder* binder_ = nullptr;
  std::vector<VulkanRenderSurface*> surfaces_;
};

TEST(VulkanRenderSurfaces, SampleCountsRoundUpToPowersOfTwoUpTo64) {
  // Zero and negative counts become 1, counts between powers go up (5 to 8, 33 to 64), and 100
  // stops at 64 instead of reaching 128.
  const int32_t cases[][2] = {{0, 1}, {1, 1}, {-3, 1}, {2, 2}, {3, 4}, {5, 8}, {8, 8}, {33, 64}, {64, 64}, {100, 64}};
  for (const auto& c : cases) EXPECT_EQ(RoundSampleCount(c[0]), c[1]) << c[0];
}

TEST_F(LavapipeRenderTargets, SurfacesGetOwnImagesWhereTheyRenderOffTheirTexture) {
  // A 4-sample render texture renders into a 4-sample image of its own and resolves into the texture.
  VulkanRenderSurface* multisampled = MakeColor(41, 4);
  ASSERT_NE(multisampled->ownImage, nullptr);
  ASSERT_NE(multisampled->texture, nullptr);
  ASSERT_NE(multisampled->texture->image, nullptr);
  EXPECT_TRUE(NeedsResolve(*multisampled));
  EXPECT_EQ(multisampled->texture->image->layout, VK_IMAGE_LAYOUT_GENERAL);
  // The two views must differ: samples are rendered into the surface's own image and resolved into
  // the texture's.
  EXPECT_EQ(GetResolveView(*multisampled, Commands(), -1, -1, -1, 0), multisampled->texture->image->defaultView);
  EXPECT_EQ(GetSurfaceView(*multisampled, Commands(), -1, -1, -1, 0), multisampled->ownImage->defaultView);
  EXPECT_EQ(GetSurfaceImage(*multisampled, -1), multisampled->ownImage);
  // No texture and one sample: still an image of its own, nothing to resolve.
  VulkanRenderSurface* plain = MakeColor(0, 1);
  ASSERT_NE(plain->ownImage, nullptr);
  EXPECT_EQ(plain->texture, nullptr);
  EXPECT_FALSE(NeedsResolve(*plain));
  EXPECT_EQ(GetResolveView(*plain, Commands(), -1, -1, -1, 0), VK_NULL_HANDLE);
  // A one-sample render texture renders into its texture.
  VulkanRenderSurface* texture = MakeColor(42, 1);
  EXPECT_EQ(texture->ownImage, nullptr);
  EXPECT_FALSE(NeedsResolve(*texture));
  EXPECT_EQ(GetSurfaceImage(*texture, -1), texture->texture->image);
  EXPECT_EQ(GetSurfaceFormat(*texture), VK_FORMAT_R8G8B8A8_UNORM);

  // Every new surface is cleared once: the texture reads back transparent black.
  std::vector<uint8_t> expected(kSide * kSide * 4, 0);
  EXPECT_EQ(Read(*texture->texture->image, 0), expected);

  // Layers and extents by dimension.
  VulkanRenderSurface cube;
  InitVulkanRenderSurface(cube, true);
  cube.width = cube.height = 8;
  // A depth of 5 is set on the cube to show that it is ignored there: six layers, depth 1. The
  // same record read as a 3D image turns it into the extent's depth, with one layer.
  cube.depth = 5;
  cube.dimension = kVulkanImageCube;
  VkExtent3D extent;
  int32_t layers;
  GetSurfaceExtent(cube, &extent, &layers);
  EXPECT_EQ(layers, 6);
  EXPECT_EQ(extent.depth, 1u);
  cube.dimension = kVulkanImage3D;
  GetSurfaceExtent(cube, &extent, &layers);
  EXPECT_EQ(layers, 1);
  EXPECT_EQ(extent.depth, 5u);

  // A depth format on a colour surface and a surface without storage make nothing.
  VulkanRenderSurface none;
  InitVulkanRenderSurface(none, true);
  none.width = none.height = 4;
  // Success is returned although nothing is made, so the return value does not prove storage;
  // HasSurfaceStorage does.
  EXPECT_TRUE(CreateColorSurface(none, Commands(), *manager_, kVulkanRenderTextureDepthFormat));
  none.flags = kVulkanSurfaceNoStorage;
  EXPECT_TRUE(CreateColorSurface(none, Commands(), *manager_, 0));
  EXPECT_FALSE(HasSurfaceStorage(none));
}

TEST_F(LavapipeRenderTargets, DeviceSurfacesAreVulkanRecordsWithTheirImages) {
  // The record size reported for a surface must be that of the Vulkan record, since
  // AsVulkanSurface reads the generic pointer as one.
  EXPECT_EQ(device_->GetRenderSurfaceRecordSize(true), static_cast<int32_t>(sizeof(VulkanRenderSurface)));
  RenderSurface* color = nullptr;
  ASSERT_TRUE(device_->CreateColorSurface(&color, 0, 8, 8, 4, 1, kVulkanImage2D, 0, 0));
  ASSERT_NE(color, nullptr);
  // The failure flag has to be checked apart from the return value: the call with format 1000
  // below returns true as well.
  EXPECT_EQ(color->flags & kRenderSurfaceCreationFailed, 0u);
  VulkanRenderSurface* vulkan = AsVulkanSurface(color);
  ASSERT_NE(vulkan->ownImage, nullptr);
  EXPECT_EQ(vulkan->ownImage->extent.width, 8u);
  RenderSurface* depth = nullptr;
  ASSERT_TRUE(device_->CreateDepthSurface(&depth, 0, 8, 8, 1, kVulkanImage2D, 2, 0));
  ASSERT_NE(AsVulkanSurface(depth)->ownImage, nullptr);
  EXPECT_NE(GetSurfaceFormat(*AsVulkanSurface(depth)), VK_FORMAT_UNDEFINED);
  // A format without a Vulkan counterpart leaves the surface marked as failed, and nothing made.
  RenderSurface* failed = nullptr;
  ASSERT_TRUE(device_->CreateColorSurface(&failed, 0, 8, 8, 1, 1, kVulkanImage2D, 1000, 0));
  EXPECT_NE(failed->flags & kRenderSurfaceCreationFailed, 0u);
  EXPECT_FALSE(HasSurfaceStorage(*AsVulkanSurface(failed)));
  // Releasing takes the address of the pointer and sets it to null; it must also accept the failed
  // surface, which has no image.
  for (RenderSurface** surface : {&color, &depth, &failed}) device_->ReleaseRenderSurface(surface);
  EXPECT_EQ(color, nullptr);
}

TEST_F(LavapipeRenderTargets, FullViewportClearFoldsIntoTheLoadOperation) {
  VulkanRenderSurface* target = MakeColor(0, 1);
  // The recorder is built before the capture, so the capture's hooks lie over the recorder's
  // wrapper. Locals are destroyed in reverse, which puts the table back in matching order.
  VulkanCallRecorder recorder;
  RenderPassCapture capture;
  binder_->SetRenderTargets(*set_, Targets(target));
  // False means that no clear command was recorded: the clear waits as the load operation of a
  // pass that has not begun.
  EXPECT_FALSE(binder_->Clear(*set_, kVulkanClearColor, kBlue, 0.0f, 0));
  // No draw follows, so the load operation alone has to colour the target.
  binder_->BeginIfPending(*set_);
  binder_->EndPass(*set_, kVulkanNoDepthStore, kVulkanPassEndKeep);
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkCmdClearAttachments), 0u);
  ASSERT_EQ(capture.Begun().size(), 1u);
  const VkAttachmentDescription* color = capture.FindCreated(binder_->renderPass, 0);
  ASSERT_NE(color, nullptr);
  EXPECT_EQ(color->loadOp, VK_ATTACHMENT_LOAD_OP_CLEAR);
  ASSERT_EQ(capture.Begun()[0].values.size(), 1u);
  EXPECT_EQ(std::memcmp(capture.Begun()[0].values[0].color.float32, kBlue, sizeof kBlue), 0);
  // (The captured begin is not counted by the recorder.)
  EXPECT_EQ(recorder.Sequence({kVulkanEntry_vkCmdExecuteCommands, kVulkanEntry_vkCmdEndRenderPass}),
            (std::vector<VulkanEntryPointIndex>{kVulkanEntry_vkCmdExecuteCommands, kVulkanEntry_vkCmdEndRenderPass}));
  EXPECT_EQ(Read(*target->ownImage, 0), Rgba8(kBlue, kSide * kSide));
}

TEST_F(LavapipeRenderTargets, SubRectangleClearIsRecordedInsideThePass) {
  VulkanRenderSurface* target = MakeColor(0, 1);
  VulkanCallRecorder recorder;
  RenderPassCapture capture;
  binder_->SetRenderTargets(*set_, Targets(target));
  // An 8 by 6 viewport at (4, 2) covers only part of the target. A load operation would clear the
  // pass's whole render area, so this clear needs a command of its own.
  dynamic_.viewport = {4, 2, 8, 6};
  // True means the clear was recorded. vkCmdClearAttachments is only valid inside a render pass,
  // so Clear has to open the pending pass itself; the test never calls BeginIfPending.
  EXPECT_TRUE(binder_->Clear(*set_, kVulkanClearColor, kRed, 0.0f, 0));
  binder_->EndPass(*set_, kVulkanNoDepthStore, kVulkanPassEndKeep);
  ASSERT_EQ(capture.ClearRects().size(), 1u);
  EXPECT_EQ(capture.ClearCounts()[0], 1u);
  EXPECT_EQ(capture.ClearRects()[0].rect.offset.x, 4);
  EXPECT_EQ(capture.ClearRects()[0].rect.offset.y, 2);
  EXPECT_EQ(capture.ClearRects()[0].rect.extent.width, 8u);
  EXPECT_EQ(capture.ClearRects()[0].rect.extent.height, 6u);
  EXPECT_EQ(capture.ClearRects()[0].layerCount, 1u);
  // Red inside the rectangle, the surface's first clear (transparent black) outside.
  std::vector<uint8_t> expected(kSide * kSide * 4, 0);
  // Rows 2 to 7 (2 + 6 = 8) and columns 4 to 11 (4 + 8 = 12): 48 red pixels, with the y offset
  // counted from the first row of the image.
  for (int y = 2; y < 8; ++y) {
    for (int x = 4; x < 12; ++x) {
      // No rounding is needed here, as the channels of kRed are exactly 0 or 1.
      for (int c = 0; c < 4; ++c) expected[(y * kSide + x) * 4 + c] = static_cast<uint8_t>(kRed[c] * 255.0f);
    }
  }
  EXPECT_EQ(Read(*target->ownImage, 0), expected);
}

TEST_F(LavapipeRenderTargets, FoldedClearRunsWhenOtherTargetsAreBoundWithoutADraw) {
  VulkanRenderSurface* first = MakeColor(0, 1);
  VulkanRenderSurface* second = MakeColor(0, 1);
  VulkanCallRecorder recorder;
  RenderPassCapture capture;
  binder_->SetRenderTargets(*set_, Targets(first));
  EXPECT_FALSE(binder_->Clear(*set_, kVulkanClearColor, kBlue, 0.0f, 0));
  // Binding other targets must not lose the folded clear, which so far exists only as a load
  // action. The binder opens a pass on the first target just to run it.
  binder_->SetRenderTargets(*set_, Targets(second));
  EXPECT_EQ(binder_->open, 1);  // the empty pass of the clear, still recording
  binder_->BeginIfPending(*set_);
  binder_->EndPass(*set_, kVulkanNoDepthStore, kVulkanPassEndKeep);
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkCmdClearAttachments), 0u);
  // One pass for the clear of the first target and one for the second, which must stay untouched
  // by the blue.
  ASSERT_EQ(capture.Begun().size(), 2u);
  EXPECT_EQ(Read(*first->ownImage, 0), Rgba8(kBlue, kSide * kSide));
  EXPECT_EQ(Read(*second->ownImage, 0), std::vector<uint8_t>(kSide * kSide * 4, 0));
}

TEST_F(LavapipeRenderTargets, SameTargetsBoundAgainMergeTheirActionsWithoutEnding) {
  VulkanRenderSurface* target = MakeColor(0, 1);
  VulkanRenderSurface* depth = MakeDepth(1);
  VulkanCallRecorder recorder;
  RenderTargetSetup setup = Targets(target, depth);
  // The clear is left pending, as nothing begins the pass before the second binding.
  setup.colorPendingFirst[0] = kVulkanLoadActionClear;
  binder_->SetRenderTargets(*set_, setup);
  RenderTargetSetup again = Targets(target, depth);
  again.colorPendingFirst[0] = kVulkanLoadActionLoad;  // 0 keeps the clear
  again.depthPending[0] = kVulkanLoadActionDontCare;
  again.colorPendingSecond[0] = kVulkanStoreActionDontCare;
  // With the same targets the new actions merge into the pending setup: a load action of 0 leaves
  // the earlier one, any other replaces it, and store actions are taken over as given.
  binder_->SetRenderTargets(*set_, again);
  EXPECT_EQ(binder_->pending, 1);
  EXPECT_EQ(binder_->setup.colorPendingFirst[0], kVulkanLoadActionClear);
  EXPECT_EQ(binder_->setup.depthPending[0], kVulkanLoadActionDontCare);
  EXPECT_EQ(binder_->setup.colorPendingSecond[0], kVulkanStoreActionDontCare);
  // Nothing may have begun or ended, or the pending clear would have been spent on an empty pass.
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkCmdBeginRenderPass) + recorder.Count(kVulkanEntry_vkCmdEndRenderPass), 0u);
  // A new store action of 0 stores again.
  binder_->SetRenderTargets(*set_, Targets(target, depth));
  EXPECT_EQ(binder_->setup.colorPendingSecond[0], kVulkanStoreActionStore);
}

TEST_F(LavapipeRenderTargets, KeysOrderAndCubeFacesMakeSeparatePasses) {
  VulkanRenderSurface* cube = MakeColor(0, 1, 0, kVulkanImageCube);
  RenderTargetSetup face0 = Targets(cube);
  RenderTargetSetup face1 = Targets(cube);
  face1.cubeFace = 1;
  // The second argument holds the clear bits to fold in; 0 leaves the load actions to the setup.
  const RenderPassKey key0 = BuildRenderPassKey(face0, 0);
  const RenderPassKey key1 = BuildRenderPassKey(face1, 0);
  EXPECT_NE(CompareRenderPassKeys(key0, key1), 0);
  const VkRenderPass pass0 = passes_->GetOrCreate(key0);
  const VkRenderPass pass1 = passes_->GetOrCreate(key1);
  EXPECT_NE(pass0, VK_NULL_HANDLE);
  EXPECT_NE(pass1, VK_NULL_HANDLE);
  EXPECT_NE(pass0, pass1);
  EXPECT_EQ(passes_->GetOrCreate(key0), pass0);
  // Two keys were requested three times, and the repeated one adds no pass.
  EXPECT_EQ(passes_->Size(), 2u);
  // A key without attachments has no pass.
  RenderPassKey empty;
  std::memset(&empty, 0, sizeof empty);
  EXPECT_EQ(passes_->GetOrCreate(empty), VK_NULL_HANDLE);
  // Order: attachment count, then depth absence before presence, then slice, then face.
  RenderPassKey a = key0;
  RenderPassKey b = key0;
  // Byte 0 holds the attachment count together with the depth bit; here it is 2 against 1.
  b.bytes[0] = 2;
  EXPECT_LT(CompareRenderPassKeys(a, b), 0);
  b = key0;
  b.bytes[0] |= kRenderPassHasDepth;
  b.bytes[1] = 0;
  // Byte 1 is made larger in the key without depth, which must still sort first: the depth bit
  // outranks it.
  a.bytes[1] = 9;
  EXPECT_LT(CompareRenderPassKeys(a, b), 0);
  b = a;
  // Byte 2 outranks byte 1: a holds 0 there and 9 in byte 1, b holds 1 and 0, and a still sorts
  // first.
  b.bytes[2] = 1;
  b.bytes[1] = 0;
  EXPECT_LT(CompareRenderPassKeys(a, b), 0);
  // The entry: format, log2 samples with the resolve and render-texture bits, the operations.
  VulkanRenderSurface* multisampled = MakeColor(43, 4);
  RenderTargetSetup stored = Targets(multisampled);
  stored.colorPendingFirst[0] = kVulkanLoadActionDontCare;
  stored.colorPendingSecond[0] = kVulkanStoreActionDontCare;
  const RenderPassKey key = BuildRenderPassKey(stored, 0);
  // The resolve target is not counted as an attachment here; it shows only as a bit in the entry.
  EXPECT_EQ(key.bytes[0], 1);
  EXPECT_EQ(key.Entry(0)[0], VK_FORMAT_R8G8B8A8_UNORM);
  // The 2 is the base-2 logarithm of 4 samples.
  EXPECT_EQ(key.Entry(0)[1], 2 | kRenderPassResolved | kRenderPassRenderTexture);
  EXPECT_EQ(key.Entry(0)[2], VK_ATTACHMENT_LOAD_OP_DONT_CARE | kRenderPassStoreDontCare);
  // A folded clear overrides the DontCare load action but leaves the store bit as it was.
  EXPECT_EQ(BuildRenderPassKey(stored, kVulkanClearColor).Entry(0)[2],
            VK_ATTACHMENT_LOAD_OP_CLEAR | kRenderPassStoreDontCare);
}

TEST_F(LavapipeRenderTargets, AutomaticMipsAreMadeRightAfterThePassEnds) {
  VulkanRenderSurface* target = MakeColor(44, 1, kVulkanSurfaceMipMapped | kVulkanSurfaceAutoMips);
  VulkanImage* image = target->texture->image;
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->mips, 5);
  VulkanCallRecorder recorder;
  binder_->SetRenderTargets(*set_, Targets(target));
  binder_->Clear(*set_, kVulkanClearColor, kRed, 0.0f, 0);
  binder_->BeginIfPending(*set_);
  // Beginning the pass only queues the image. vkCmdBlitImage is not allowed inside a render pass,
  // so no blit may appear before EndPass.
  EXPECT_EQ(binder_->mipQueue.size, 1u);
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkCmdBlitImage), 0u);
  binder_->EndPass(*set_, kVulkanNoDepthStore, kVulkanPassEndKeep);
  const std::vector<VulkanEntryPointIndex> order =
      recorder.Sequence({kVulkanEntry_vkCmdEndRenderPass, kVulkanEntry_vkCmdBlitImage});
  // One end command and four blits, one for each mip below the first; the end must come first.
  ASSERT_EQ(order.size(), 5u);
  EXPECT_EQ(order[0], kVulkanEntry_vkCmdEndRenderPass);
  EXPECT_EQ(binder_->mipQueue.size, 0u);
  // Mip 2 is 4 by 4, and averaging a uniform red gives the same red, so the expected bytes do not
  // depend on the filter.
  EXPECT_EQ(Read(*image, 2), Rgba8(kRed, 4 * 4));
  // Outside a pass the mips are made at once; an image of one mip has none to make.
  recorder.Reset();
  binder_->DeferMipGeneration(*set_, *image);
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkCmdBlitImage), 4u);
  VulkanRenderSurface* single = MakeColor(0, 1);
  recorder.Reset();
  binder_->DeferMipGeneration(*set_, *single->ownImage);
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkCmdBlitImage), 0u);
}

TEST_F(LavapipeRenderTargets, EndKindsChooseWhatIsStored) {
  VulkanRenderSurface* target = MakeColor(45, 4);
  VulkanRenderSurface* depth = MakeDepth(4);
  VulkanCallRecorder recorder;
  RenderPassCapture capture;
  // One way of ending a pass, with the store operations expected for attachment 0 (samples), 1
  // (resolve target) and 2 (depth).
  struct Case {
    VulkanPassEnd end;
    int32_t depthStore;
    VkAttachmentStoreOp samples, resolve, depth;
  };
  // Present keeps the resolved image and drops the samples. Suspend does the reverse, because the
  // pass will go on and needs its samples, while the resolve can wait for the final end.
  const Case cases[] = {
      {kVulkanPassEndPresent, kVulkanStoreActionDontCare, VK_ATTACHMENT_STORE_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_STORE,
       VK_ATTACHMENT_STORE_OP_DONT_CARE},
      {kVulkanPassEndStoreAll, kVulkanStoreActionStore, VK_ATTACHMENT_STORE_OP_STORE, VK_ATTACHMENT_STORE_OP_STORE,
       VK_ATTACHMENT_STORE_OP_STORE},
      {kVulkanPassEndSuspend, kVulkanStoreActionStore, VK_ATTACHMENT_STORE_OP_STORE, VK_ATTACHMENT_STORE_OP_DONT_CARE,
       VK_ATTACHMENT_STORE_OP_STORE},
      {kVulkanPassEndDiscard, kVulkanStoreActionDontCare, VK_ATTACHMENT_STORE_OP_DONT_CARE,
       VK_ATTACHMENT_STORE_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_DONT_CARE},
  };
  for (const Case& c : cases) {
    // Only the begun passes are cleared. A pass already in the cache is not created again, so the
    // Created list has to keep those of earlier cases.
    capture.Begun().clear();
    binder_->SetRenderTargets(*set_, Targets(target, depth));
    // Sets the load actions to Load, so that the cases differ only in how they end.
    binder_->ResetLoadActions(kVulkanLoadActionLoad);
    binder_->BeginIfPending(*set_);
    // Store operations are part of the render pass object, so the pass to begin can only be chosen
    // once the end kind is known. The begin command is therefore captured during this call.
    binder_->EndPass(*set_, c.depthStore, c.end);
    ASSERT_EQ(capture.Begun().size(), 1u);
    const VkRenderPass ended = capture.Begun()[0].pass;
    // Finding attachment 2 implies that 0 and 1 exist too, so the pointers below can be used
    // without further checks.
    ASSERT_NE(capture.FindCreated(ended, 2), nullptr) << c.end;
    EXPECT_EQ(capture.FindCreated(ended, 0)->storeOp, c.samples) << c.end;
    EXPECT_EQ(capture.FindCreated(ended, 0)->samples, VK_SAMPLE_COUNT_4_BIT);
    EXPECT_EQ(capture.FindCreated(ended, 1)->storeOp, c.resolve) << c.end;
    EXPECT_EQ(capture.FindCreated(ended, 1)->samples, VK_SAMPLE_COUNT_1_BIT);
    EXPECT_EQ(capture.FindCreated(ended, 2)->storeOp, c.depth) << c.end;
    // One clear value for each attachment is passed even though nothing is cleared.
    EXPECT_EQ(capture.Begun()[0].values.size(), 3u);
    // Unbinds the targets, so the next case makes a new binding and does not merge into this one.
    binder_->SetRenderTargets(*set_, Targets(nullptr));
  }
}

TEST_F(LavapipeRenderTargets, OutsideRenderPassScopeSuspendsAndResumesWithLoad) {
  VulkanRenderSurface* target = MakeColor(47, 4);
  RenderPassCapture capture;
  binder_->SetRenderTargets(*set_, Targets(target));
  // Sets image index 3 and a DontCare load action; both must have changed once the scope below has
  // run.
  binder_->ResetForNewImage(3, kVulkanLoadActionDontCare);
  EXPECT_EQ(binder_->imageIndex, 3);
  binder_->BeginIfPending(*set_);
  {
    // Not resumable after an end: the scope does nothing.
    VulkanRenderTargetBinder other(&dynamic_, framebuffers_, passes_);
    OutsideRenderPassScope idle(other, *set_, 0, true);
    EXPECT_FALSE(idle.IsActive());
  }
  {
    // The constructor suspends the open pass, and the destructor makes it pending again with image
    // index 5.
    OutsideRenderPassScope scope(*binder_, *set_, 5, true);
    ASSERT_TRUE(scope.IsActive());
    EXPECT_EQ(binder_->open, 0);
    ASSERT_EQ(capture.Begun().size(), 1u);
    // Suspended: the multisample image is kept, the resolve target is not written.
    const VkRenderPass ended = capture.Begun()[0].pass;
    ASSERT_NE(RenderPassCapture::FindCreated(ended, 1), nullptr);
    EXPECT_EQ(RenderPassCapture::FindCreated(ended, 0)->storeOp, VK_ATTACHMENT_STORE_OP_STORE);
    EXPECT_EQ(RenderPassCapture::FindCreated(ended, 1)->storeOp, VK_ATTACHMENT_STORE_OP_DONT_CARE);
  }
  EXPECT_EQ(binder_->pending, 1);
  EXPECT_EQ(binder_->resumable, 1);
  EXPECT_EQ(binder_->imageIndex, 5);
  // The samples stored at suspension must be loaded on resuming. Had the DontCare from the reset
  // survived, what was drawn before the scope could be lost.
  EXPECT_EQ(binder_->setup.colorPendingFirst[0], kVulkanLoadActionLoad);
  EXPECT_NE(binder_->flags & kVulkanBinderActionsReset, 0u);
  // A copy for parallel recording takes the targets, pending and resumable.
  VulkanRenderTargetBinder copy(&dynamic_, framebuffers_, passes_);
  copy.CopyFrom(*binder_);
  // The copy takes over the targets and state but not the caches, which it got from its own
  // constructor.
  EXPECT_TRUE(SameTargets(copy.setup, binder_->setup));
  EXPECT_EQ(copy.imageIndex, 5);
  EXPECT_EQ(copy.pending, 1);
  EXPECT_EQ(copy.resumable, 1);
}

TEST_F(LavapipeRenderTargets, ClearDepthIsStoredReversed) {
  VulkanRenderSurface* target = MakeColor(0, 1);
  VulkanRenderSurface* depth = MakeDepth(1);
  VulkanCallRecorder recorder;
  RenderPassCapture capture;
  binder_->SetRenderTargets(*set_, Targets(target, depth));
  // Only the depth and stencil bits are set, so the colour passed here is not used.
  EXPECT_FALSE(binder_->Clear(*set_, kVulkanClearDepth | kVulkanClearStencil, kRed, 0.25f, 7));
  // A second full clear keeps what the first folded.
  EXPECT_FALSE(binder_->Clear(*set_, kVulkanClearColor, kRed, 0.0f, 0));
  // EndPass runs the pending clears without a BeginIfPending before it.
  binder_->EndPass(*set_, kVulkanNoDepthStore, kVulkanPassEndKeep);
  ASSERT_EQ(capture.Begun().size(), 1u);
  ASSERT_EQ(capture.Begun()[0].values.size(), 2u);
  // Depth is stored as 1 - 0.25 = 0.75, exact in binary, so equality can be tested. The 0.0 passed
  // to the second clear must not get in, as that call had no depth bit. Stencil stays 7.
  EXPECT_EQ(capture.Begun()[0].values[1].depthStencil.depth, 0.75f);
  EXPECT_EQ(capture.Begun()[0].values[1].depthStencil.stencil, 7u);
  EXPECT_EQ(capture.FindCreated(capture.Begun()[0].pass, 0)->loadOp, VK_ATTACHMENT_LOAD_OP_CLEAR);
  EXPECT_EQ(capture.FindCreated(capture.Begun()[0].pass, 1)->loadOp, VK_ATTACHMENT_LOAD_OP_CLEAR);
  // Vulkan gives stencil a load operation of its own, so it is checked apart from depth.
  EXPECT_EQ(capture.FindCreated(capture.Begun()[0].pass, 1)->stencilLoadOp, VK_ATTACHMENT_LOAD_OP_CLEAR);
}

TEST_F(LavapipeRenderTargets, FramebuffersFollowMipsLayersAndTheirViews) {
  VulkanRenderSurface* chain = MakeColor(0, 1, kVulkanSurfaceMipMapped);
  RenderTargetSetup setup = Targets(chain);
  const VkRenderPass pass = passes_->GetOrCreate(BuildRenderPassKey(setup, 0));
  const VulkanFramebuffer full = framebuffers_->GetFramebuffer(Commands(), setup, pass, -1);
  // The same surface and pass at mip 1 need another framebuffer: a different view, and 16 halved
  // to 8.
  setup.mipLevel = 1;
  const VulkanFramebuffer half = framebuffers_->GetFramebuffer(Commands(), setup, pass, -1);
  EXPECT_NE(full.framebuffer, VK_NULL_HANDLE);
  EXPECT_NE(half.framebuffer, full.framebuffer);
  EXPECT_EQ(full.width, 16u);
  EXPECT_EQ(half.width, 8u);
  EXPECT_EQ(half.height, 8u);
  // Asking again with the same setup must find the cached framebuffer and not make another.
  EXPECT_EQ(framebuffers_->GetFramebuffer(Commands(), setup, pass, -1).framebuffer, half.framebuffer);

  // A cube bound at face -1 renders all six layers.
  VulkanRenderSurface* cube = MakeColor(0, 1, 0, kVulkanImageCube);
  RenderTargetSetup all = Targets(cube);
  all.cubeFace = -1;
  const VkRenderPass cubePass = passes_->GetOrCreate(BuildRenderPassKey(all, 0));
  const VulkanFramebufferKey cubeKey = BuildVulkanFramebufferKey(Commands(), all, cubePass, -1);
  EXPECT_EQ(cubeKey.layers, 6u);
  EXPECT_NE(framebuffers_->GetFramebuffer(cubeKey).framebuffer, VK_NULL_HANDLE);
  all.cubeFace = 2;
  // Only a key is built here, so the single face adds no framebuffer to the count below.
  EXPECT_EQ(BuildVulkanFramebufferKey(Commands(), all, cubePass, -1).layers, 1u);

  // Destroying a resolve target destroys exactly the framebuffers that list its view.
  VulkanRenderSurface* multisampled = MakeColor(46, 4);
  const RenderTargetSetup resolved = Targets(multisampled);
  const VkRenderPass resolvePass = passes_->GetOrCreate(BuildRenderPassKey(resolved, 0));
  const VulkanFramebufferKey resolvedKey = BuildVulkanFramebufferKey(Commands(), resolved, resolvePass, -1);
  // The surface's own image and the texture it resolves into; the resolve view comes second.
  EXPECT_EQ(resolvedKey.attachmentCount, 2u);
  EXPECT_EQ(resolvedKey.views[1], multisampled->texture->image->defaultView);
  ASSERT_NE(framebuffers_->GetFramebuffer(resolvedKey).framebuffer, VK_NULL_HANDLE);
  const size_t before = framebuffers_->Size();
  // The full chain's mip 0, its mip 1, the six-layer cube and the resolved surface.
  ASSERT_EQ(before, 4u);
  VulkanCallRecorder recorder;
  // The waits come before the release, so that no unfinished work keeps the image alive.
  device_->FlushAndWait();
  device_->FlushAndWait();
  device_->FlushAndWait();
  multisampled->texture->Release();  // its image goes now: the GPU is done with it
  device_->queue_.Drain();
  // Only the resolved surface's framebuffer lists the destroyed view; the other three must stay.
  EXPECT_EQ(framebuffers_->Size(), before - 1);
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkDestroyFramebuffer), 1u);
}
