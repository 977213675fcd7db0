// The image-effect chain's two pooled targets: what Prepare takes from the pool and in which
// formats, the replacement of a target, and the choice between them; and the blits' building
// blocks: target surfaces with the shared-depth pairing, binding a blit destination, the stereo
// scope, the full-screen matrices and the immediate texture coordinates.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_surface.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "render/lighting/cameras/effects/image_effect_chain.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/tests/fixed_pixel_size.h"
#include "render/textures/targets/render_target.h"
#include "render/textures/targets/render_target_pool.h"
#include "graphics/device/surface_target_map.h"
#include "render/textures/tests/texture_test_support.h"

namespace {

// Checks on a recording device how an image-effect chain takes, replaces and picks its two pooled
// targets, and how the helpers beneath a blit bind surfaces, leave stereo and send coordinates.
// The fixture fixes the inputs these results depend on: a pool camera size of 320 x 200 and the
// device's answers for its two colour formats. Tests drive the chain directly through its lists
// and target fields. The pool, the capabilities and the shared-depth pairing are global, so a test
// that changes one of the last two puts it back, and TearDown destroys the pool.
class ImageEffectChainTest : public TextureTest {
 protected:
  void SetUp() override {
    TextureTest::SetUp();
    ASSERT_TRUE(AllowRenderTargetsOfEveryFormat());
    device->ClearAnswer(kRenderDeviceOperationCanCreateRenderTarget);
    SetPoolCameraPixelSize(&FixedPixelSize<320, 200>);
    // The device's own default and HDR colour formats.
    device->SetAnswer(kRenderDeviceOperationGetDefaultColorFormat, 0);
    // The two answers differ so that a target's format field tells which one it was made with: 2
    // for HDR, 0 for the default.
    device->SetAnswer(kRenderDeviceOperationGetDefaultHDRFormat, 2);
  }
  void TearDown() override {
    // The targets go back while the pool still exists; after DestroyRenderTargetPool the chain
    // would hold pointers to targets that are gone.
    chain.ReleaseTargets();
    chain.firstList.FreeStorage();
    chain.secondList.FreeStorage();
    DestroyRenderTargetPool();
    SetPoolCameraPixelSize(nullptr);
    TextureTest::TearDown();
  }
  ImageEffectChain chain;
};

// The first argument of Prepare forces the acquisition: with the same empty lists the in-use count
// stays 0 without it and becomes 2 with it.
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
  // Only the flag changes. The entry stays in the list, so Prepare still takes both targets
  // without being forced.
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
  // Null comes back as null and takes nothing from the pool, which the count of 2 below also
  // depends on.
  EXPECT_EQ(chain.ReplaceTarget(nullptr), nullptr);
  // Neither of the two: released, and the new one is returned without being stored.
  RenderTarget* loose = GetRenderTargetPool().Acquire(32, 32, 0, kRenderTargetFormatDeviceDefault, 0, 0, nullptr, 1);
  ASSERT_NE(loose, nullptr);
  RenderTarget* other = chain.ReplaceTarget(loose);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(chain.firstTarget, other);
  EXPECT_NE(chain.secondTarget, other);
  // The chain did not store this one, so the caller owns it and has to release it.
  GetRenderTargetPool().Release(other);
  EXPECT_EQ(GetRenderTargetPool().GetInUseCount(), 2u);

  // An empty first list picks A; with a first stage only, a picks B.
  EXPECT_EQ(chain.ChooseTarget(true, false), chain.firstTarget);
  // With an entry in the first list the first flag starts to matter: true, which gave the first
  // target a moment ago, now gives the second.
  chain.firstList.PushBack({nullptr, nullptr, 0, 1});
  EXPECT_EQ(chain.ChooseTarget(false, false), chain.firstTarget);
  EXPECT_EQ(chain.ChooseTarget(true, false), chain.secondTarget);
  // With both lists filled, (false, false) moves from the first target to the second, and the
  // second flag brings the first one back.
  chain.secondList.PushBack({nullptr, nullptr, 0, 0});
  EXPECT_EQ(chain.ChooseTarget(false, true), chain.firstTarget);
  EXPECT_EQ(chain.ChooseTarget(false, false), chain.secondTarget);
}

TEST_F(ImageEffectChainTest, TargetSurfacesFollowTheSharedDepthPairingOnlyForEqualSizes) {
  RenderTarget* color = GetRenderTargetPool().Acquire(64, 64, 2, kRenderTargetFormatDeviceDefault, 0, 0, nullptr, 1);
  RenderTarget* partner = GetRenderTargetPool().Acquire(64, 64, 2, kRenderTargetFormatDeviceDefault, 0, 0, nullptr, 1);
  RenderTarget* smaller = GetRenderTargetPool().Acquire(32, 32, 2, kRenderTargetFormatDeviceDefault, 0, 0, nullptr, 1);
  ASSERT_TRUE(color != nullptr && partner != nullptr && smaller != nullptr);
  RenderSurface* c = nullptr;
  RenderSurface* d = nullptr;
  // The call makes the surfaces when the target has none yet, so the target's fields are compared
  // only after it.
  ASSERT_TRUE(GetTargetSurfaces(color, c, d));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c, color->colorSurface);
  EXPECT_EQ(d, color->depthSurface);
  SharedDepthPairing& pairing = GetSharedDepthPairing();
  // A null expectedDepth means the partner's depth surface, which may not exist yet when the table
  // is built.
  struct Case {
    RenderTarget* depthPartner;
    uint8_t enabled;
    RenderSurface* expectedDepth;
  };
  // Row by row: 64 x 64 with 64 x 64 and enabled takes the partner's depth; a 32 x 32 partner or a
  // cleared flag leaves the target its own.
  const Case cases[] = {{partner, 1, nullptr}, {smaller, 1, color->depthSurface}, {partner, 0, color->depthSurface}};
  for (const Case& k : cases) {
    pairing = {color, k.depthPartner, k.enabled};
    ASSERT_TRUE(GetTargetSurfaces(color, c, d));
    EXPECT_EQ(c, color->colorSurface);
    // The partner's surfaces exist once it is used.
    EXPECT_EQ(d, k.expectedDepth != nullptr ? k.expectedDepth : partner->depthSurface);
    // Needed for the first row, where a null result would otherwise equal a partner depth surface
    // that was never made.
    EXPECT_NE(d, nullptr);
  }
  // Another target is not paired.
  pairing = {color, partner, 1};
  ASSERT_TRUE(GetTargetSurfaces(smaller, c, d));
  EXPECT_EQ(d, smaller->depthSurface);
  // The pairing is global and holds plain pointers, so it is emptied before its targets go back to
  // the pool.
  pairing = {nullptr, nullptr, 0};
  // No target: the back buffer's surfaces.
  RenderSurface* backColor = nullptr;
  RenderSurface* backDepth = nullptr;
  device->GetBackBufferColorSurface(&backColor);
  device->GetBackBufferDepthSurface(&backDepth);
  // Both start at an address that is neither back buffer surface, so an output the call left
  // unwritten fails the checks.
  c = d = reinterpret_cast<RenderSurface*>(&pairing);
  ASSERT_TRUE(GetTargetSurfaces(nullptr, c, d));
  EXPECT_EQ(c, backColor);
  EXPECT_EQ(d, backDepth);
  for (RenderTarget* target : {color, partner, smaller}) GetRenderTargetPool().Release(target);
}

TEST_F(ImageEffectChainTest, ABlitTargetIsBoundOnlyWhenAskedForOrAfterAMultisampledTarget) {
  RenderTarget* destination =
      GetRenderTargetPool().Acquire(64, 64, 2, kRenderTargetFormatDeviceDefault, 0, 0, nullptr, 1);
  ASSERT_NE(destination, nullptr);
  ASSERT_TRUE(destination->Create());
  const size_t before = device->targetSetups.size();
  SetBlitTarget(device, destination, 0, -1);
  EXPECT_EQ(device->targetSetups.size(), before);
  SetBlitTarget(device, destination, kBlitBindExplicitly, 3);
  ASSERT_EQ(device->targetSetups.size(), before + 1);
  // This refers into the device's list, which may move when the next setup is recorded, so it is
  // read only before the second bind.
  const RenderTargetSetup& setup = device->targetSetups.back();
  EXPECT_EQ(setup.colorCount, 1);
  EXPECT_EQ(setup.color[0], destination->colorSurface);
  EXPECT_EQ(setup.depth, destination->depthSurface);
  EXPECT_EQ(setup.cubeFace, 3);
  EXPECT_EQ(setup.mipLevel, 0);

  // A target whose surfaces cannot be made: the binding goes ahead with unset surfaces, which bind
  // the back buffer's.
  RenderSurface backColor{};
  backColor.color = 1;
  backColor.backBuffer = 1;
  // The device now points at a local variable; the pointer is cleared again before backColor goes
  // out of scope.
  device->backBufferColor = &backColor;
  // Dropping the surfaces forces the next use to make them again, and with every format marked
  // unsupported that fails.
  destination->ReleaseSurfaces();
  GraphicsCapabilities* caps = GetGraphicsCapabilities();
  std::memset(caps->renderTextureFormatSupported, 0, sizeof caps->renderTextureFormatSupported);
  RenderSurface* c = nullptr;
  RenderSurface* d = nullptr;
  EXPECT_FALSE(GetTargetSurfaces(destination, c, d));
  SetBlitTarget(device, destination, kBlitBindExplicitly, 0);
  // Support is restored ahead of the checks because the table is global and a failed ASSERT leaves
  // the test at once.
  std::memset(caps->renderTextureFormatSupported, 1, sizeof caps->renderTextureFormatSupported);
  ASSERT_EQ(device->targetSetups.size(), before + 2);
  EXPECT_EQ(device->targetSetups.back().color[0], &backColor);
  device->backBufferColor = nullptr;
  GetRenderTargetPool().Release(destination);
}

TEST_F(ImageEffectChainTest, StereoScopeFullScreenMatricesAndTextureCoordinates) {
  ShaderRenderState state;
  state.Construct();
  state.keywords.Set(kStereoBlitKeyword);
  device->stereoMode = 2;
  // A mono destination leaves stereo and clears the keyword; the caller restores the old mode.
  StereoBlitScope scope;
  scope.Begin(device, &state, nullptr);
  EXPECT_EQ(scope.stereo, 0);
  EXPECT_EQ(scope.previousMode, 2);
  EXPECT_EQ(scope.mode, 0);
  EXPECT_EQ(device->stereoMode, 0);
  EXPECT_FALSE(state.keywords.Has(kStereoBlitKeyword));
  // In mono the matrices go to the device as an orthographic projection over 0 to 1 in x and y and
  // an identity view, so a quad's corners can be given as 0 and 1.
  FullScreenOrthoMatrices(scope);
  Matrix44 expected;
  expected.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, kFullScreenOrthoNear, kFullScreenOrthoFar);
  EXPECT_TRUE(Matrix44::EqualsWithin(device->projectionMatrix, expected, 1e-6f));
  Matrix44 identity;
  identity.SetIdentity();
  EXPECT_TRUE(Matrix44::EqualsWithin(*device->GetViewMatrix(), identity, 1e-6f));
  // Mono to mono changes nothing.
  scope.Begin(device, &state, nullptr);
  // The second Begin overwrites the remembered mode, so the 2 from the first is gone. A caller has
  // to restore it before reusing the scope.
  EXPECT_EQ(scope.previousMode, 0);
  EXPECT_EQ(device->stereoMode, 0);
  state.DestroyStorage();

  const float pairs[3][2] = {{0.0f, 0.0f}, {1.0f, 0.5f}, {0.25f, 1.0f}};
  const size_t first = device->calls.size();
  SetImmediateTexCoords(device, 2.0f, 0.5f, 0.1f, 0.2f, true, 3, pairs);
  std::vector<std::vector<double>> sent;
  for (size_t i = first; i < device->calls.size(); ++i) {
    if (device->calls[i].operation == kRenderDeviceOperationImmediateTexCoordUnit) sent.push_back(device->calls[i].numbers);
  }
  ASSERT_EQ(sent.size(), 3u);
  // Each unit is the base (0.1, 0.2) moved by its pair times (2, 0.5), with v subtracted because
  // the flag is true. Pair (1, 0.5) gives u = 0.1 + 2 = 2.1 and v = 0.2 - 0.25 = -0.05.
  const float expectedUnits[3][3] = {{0.1f, 0.2f, 0}, {2.1f, -0.05f, 0}, {0.6f, -0.3f, 0}};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(sent[i].size(), 4u);
    EXPECT_EQ(sent[i][0], i);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(sent[i][k + 1], expectedUnits[i][k], 1e-6) << i << " " << k;
  }
}

}  // namespace
