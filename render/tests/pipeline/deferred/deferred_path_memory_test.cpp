// The deferred shading path on the real heaps with their regions taken: without room for its path
// context it reports, draws nothing and leaves its outputs cleared.
#include "objects/interfaces/global_slots.h"
#include "objects/tests/memory/exhausted_heaps.h"
#include "render/pipeline/deferred/deferred_shading_path.h"
#include "render/tests/fixed_pixel_size.h"
#include "render/tests/pipeline/loop/render_loop_test_support.h"
#include "render/textures/targets/render_target.h"

namespace {

// A class of its own gives these tests their own suite name on the shared loop set-up.
class DeferredPathMemoryTest : public RenderLoopTest {};
}  // namespace

TEST_F(DeferredPathMemoryTest, WithoutRoomForItsContextThePathReportsAndDrawsNothing) {
  auto* config = static_cast<GraphicsConfig*>(CreateObjectOfType(&GraphicsConfig::typeInfo, 0, kMemoryTagDefault, 0));
  ASSERT_NE(config, nullptr);
  config->ResetToDefaults();
  SetGlobalSlot(kSlotGraphicsConfig, config);
  config->GetBuiltinShaderSetting(kBuiltinShaderDeferredShading)->shader =
      MakeShader({kLightModeAlways, kLightModeAlways})->GetObjectId();
  // The material is made while memory is still available. Otherwise the path could stop for want
  // of its material and never reach the allocation under test.
  ASSERT_NE(EnsureBuiltinPathMaterial(kBuiltinShaderDeferredShading), nullptr);
  SetPoolCameraPixelSize(&FixedPixelSize<64, 48>);
  Camera* camera = NewCamera();
  RenderTarget* target = GetRenderTargetPool().Acquire(64, 48, 2, 0, 0, 0, nullptr, 1);
  ASSERT_NE(target, nullptr);
  camera->activeRenderTarget = target;
  CameraRenderLoop* loop = CameraRenderLoop::Create();
  ASSERT_TRUE(CameraRenderLoop::BeginFrame(camera, nullptr, loop));
  CullingOutput output;
  output.Construct();
  DynamicArray<RenderListEntry> forward;
  forward.tag = kMemoryTagFrame;
  // The outputs start out set, so the checks below can see that the path cleared them.
  RenderTarget* texture = target;
  RenderTarget* depthNormals = target;
  bool flag = true;
  // Counted after the frame has begun, so calls made by the set-up do not matter.
  const size_t callsBefore = device->calls.size();
  bool reported = false;
  {
    // The heaps are exhausted just inside this block, because the checks and the clean-up after it
    // may need memory. The reports are asked for while the object still exists.
    ExhaustedHeaps exhausted;
    RenderPathThree(loop->context, &loop->context->opaqueList, &forward, &output, &texture, &depthNormals, &flag);
    reported = exhausted.SawReportContaining("No frame memory for the deferred path");
  }
  EXPECT_TRUE(reported);
  EXPECT_EQ(texture, nullptr);
  EXPECT_EQ(depthNormals, nullptr);
  EXPECT_FALSE(flag);
  EXPECT_EQ(device->calls.size(), callsBefore);
  EXPECT_TRUE(hooks.events.empty());
  output.Destroy();
  // The loop ends its frame and goes before the target it drew into is returned to the pool.
  CameraRenderLoop::EndFrame(loop);
  CameraRenderLoop::Destroy(loop);
  camera->activeRenderTarget = nullptr;
  GetRenderTargetPool().Release(target);
  DestroyDeferredPathMaterials();
  SetPoolCameraPixelSize(nullptr);
  SetGlobalSlot(kSlotGraphicsConfig, nullptr);
  DestroyObjectNow(config);
}
