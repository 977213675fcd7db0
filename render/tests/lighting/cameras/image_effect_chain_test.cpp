// The image-effect chain's two pooled targets: what Prepare takes from the pool and in which
// formats, the replacement of a target, and the choice between them.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "render/lighting/cameras/effects/image_effect_chain.h"
#include "render/textures/targets/render_target.h"
#include "render/textures/targets/render_target_pool.h"
#include "graphics/device/surface_target_map.h"
#include "render/textures/tests/texture_test_support.h"

namespace {

bool Camera320x200(int32_t* width, int32_t* height) {
  *width = 320;
  *height = 200;
  return true;
}

class ImageEffectChainTest : public TextureTest {
 protected:
  void SetUp() override {
    TextureTest::SetUp();
    ASSERT_TRUE(SurfaceTargetMap::Create());
    GraphicsCapabilities* caps = GetGraphicsCapabilities();
    caps->maxRenderTextureSize = 16384;
    std::memset(caps->renderTextureFormatSupported, 1, sizeof caps->renderTextureFormatSupported);
    device->ClearAnswer(kRenderDeviceOperationCanCreateRenderTarget);
    SetPoolCameraPixelSize(&Camera320x200);
    // The device's own default and HDR colour formats.
    device->SetAnswer(kRenderDeviceOperationGetDefaultColorFormat, 0);
    device->SetAnswer(kRenderDeviceOperationGetDefaultHDRFormat, 2);
  }
  void TearDown() override {
    chain.ReleaseTargets();
    chain.firstList.FreeStorage();
    chain.secondList.FreeStorage();
    DestroyRenderTargetPool();
    SetPoolCameraPixelSize(nullptr);
    TextureTest::TearDown();
  }
  ImageEffectChain chain;
};

TEST_F(ImageEffectChainTest, EmptyListsWithoutForceAcquireNothing) {
  chain.Prepare(false, true, 1);
  EXPECT_EQ(chain.firstTarget, nullptr);
  EXPECT_EQ(chain.secondTarget, nullptr);
  EXPECT_EQ(GetRenderTargetPool().GetInUseCount(), 0u);
  chain.Prepare(true, false, 1);
  EXPECT_NE(chain.firstTarget, nullptr);
  EXPECT_NE(chain.secondTarget, nullptr);
  EXPECT_EQ(GetRenderTargetPool().GetInUseCount(), 2u);
}

TEST_F(ImageEffectChainTest, AFormatSwitchGivesTheSecondTargetTheDefaultFormat) {
  chain.firstList.PushBack({nullptr, nullptr, 1, 1});
  chain.Prepare(false, true, 1);
  ASSERT_NE(chain.firstTarget, nullptr);
  ASSERT_NE(chain.secondTarget, nullptr);
  EXPECT_EQ(chain.firstTarget->format, 2);
  EXPECT_EQ(chain.secondTarget->format, 0);
  EXPECT_EQ(chain.secondTarget->width, 320);
  EXPECT_EQ(chain.firstTarget->depthMode, 2);
  EXPECT_EQ(chain.secondTarget->depthMode, 0);
  // Without the switch both keep the HDR format.
  chain.ReleaseTargets();
  chain.firstList[0].formatSwitch = 0;
  chain.Prepare(false, true, 1);
  ASSERT_NE(chain.secondTarget, nullptr);
  EXPECT_EQ(chain.secondTarget->format, 2);
}

TEST_F(ImageEffectChainTest, ReplaceAndChooseTargets) {
  chain.Prepare(true, false, 1);
  RenderTarget* first = chain.firstTarget;
  RenderTarget* fresh = chain.ReplaceTarget(first);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(chain.firstTarget, fresh);
  EXPECT_EQ(chain.ReplaceTarget(nullptr), nullptr);
  // Neither of the two: released, and the new one is returned without being stored.
  RenderTarget* loose = GetRenderTargetPool().Acquire(32, 32, 0, kRenderTargetFormatDeviceDefault, 0, 0, nullptr, 1);
  ASSERT_NE(loose, nullptr);
  RenderTarget* other = chain.ReplaceTarget(loose);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(chain.firstTarget, other);
  EXPECT_NE(chain.secondTarget, other);
  GetRenderTargetPool().Release(other);
  EXPECT_EQ(GetRenderTargetPool().GetInUseCount(), 2u);

  // An empty first list picks A; with a first stage only, a picks B.
  EXPECT_EQ(chain.ChooseTarget(true, false), chain.firstTarget);
  chain.firstList.PushBack({nullptr, nullptr, 0, 1});
  EXPECT_EQ(chain.ChooseTarget(false, false), chain.firstTarget);
  EXPECT_EQ(chain.ChooseTarget(true, false), chain.secondTarget);
  chain.secondList.PushBack({nullptr, nullptr, 0, 0});
  EXPECT_EQ(chain.ChooseTarget(false, true), chain.firstTarget);
  EXPECT_EQ(chain.ChooseTarget(false, false), chain.secondTarget);
}

}  // namespace
