// Render targets on the recording device: creation against size refusals and sample masks, the
// binding rules (flags, pending actions, resolves, viewport) and the pool of temporary targets.
#include <gtest/gtest.h>

#include <cstring>

#include "app/window/display_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/device_resource_events.h"
#include "graphics/device/render_target_registry.h"
#include "graphics/device/surface_target_map.h"
#include "graphics/device/view/device_view.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/engine_event_lists.h"
#include "render/pipeline/shaders/saved_material_properties.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/lighting/cameras/camera_services.h"
#include "render/tests/fixed_pixel_size.h"
#include "render/textures/targets/render_target.h"
#include "render/textures/targets/render_target_pool.h"
#include "render/textures/tests/texture_test_support.h"

namespace {

// Gives the tests a device that accepts the formats and sample counts they ask for; a test then
// narrows one capability to reach the refusal it is about.
class RenderTargetTest : public TextureTest {
 protected:
  void SetUp() override {
    TextureTest::SetUp();
    ASSERT_TRUE(AllowRenderTargetsOfEveryFormat());
    GraphicsCapabilities* caps = GetGraphicsCapabilities();
    caps->renderTargets = {};
    // Bit n stands for n samples: 0x2, 0x4, 0x10 and 0x100 allow 1, 2, 4 and 8.
    for (int32_t& mask : caps->renderTextureSampleMasks) mask = 0x2 | 0x4 | 0x10 | 0x100;
    for (int32_t& mask : caps->srgbRenderTextureSampleMasks) mask = 0x2 | 0x4 | 0x10 | 0x100;
    for (int32_t& mask : caps->depthSampleMasks) mask = 0x2 | 0x4 | 0x10 | 0x100;
    caps->renderTargets.multisampledRenderTargets = 1;
    device->ClearAnswer(kRenderDeviceOperationCanCreateRenderTarget);
  }
  void TearDown() override {
    // The pool goes before the base fixture is torn down, because emptying it looks its targets up
    // by id and destroys them as objects.
    DestroyRenderTargetPool();
    TextureTest::TearDown();
    SurfaceTargetMap::Destroy();
  }
  // Stops short of Create, so a test can still change settings such as anti-aliasing; the setters
  // refuse once surfaces exist.
  RenderTarget* NewTarget(int32_t width, int32_t height) {
    auto* target = static_cast<RenderTarget*>(CreateObjectOfType(&RenderTarget::typeInfo, 0, kMemoryTagDefault, 0));
    target->SetWidth(width);
    target->SetHeight(height);
    target->CompleteSetup(0);
    return target;
  }
  // With no viewport recorded it returns a rectangle of -1 values, which equals none of the
  // expected ones and so fails the comparison without reading an empty list.
  RectInt LastViewport() const { return device->viewports.empty() ? RectInt{-1, -1, -1, -1} : device->viewports.back(); }
  // Counts from the start of the recording, so tests compare it with an earlier reading.
  size_t Resolves() const { return device->Count(kRenderDeviceOperationResolveRenderSurface); }
};

// Covers three outcomes of a refused size: one halving that succeeds, a refusal without halving,
// and halving that runs out.
TEST_F(RenderTargetTest, RefusedSizesHalveOnlyForPowersOfTwoAndTheHalvingEnds) {
  GetGraphicsCapabilities()->maxRenderTextureSize = 512;
  RenderTarget* big = NewTarget(1024, 1024);
  EXPECT_TRUE(big->Create());
  EXPECT_EQ(big->width, 512);
  EXPECT_EQ(big->height, 512);
  // Both surfaces must lead back to their target, since the map is how a surface handle is turned
  // into its owner.
  EXPECT_EQ(FindSurfaceTarget(big->colorSurface), big);
  EXPECT_EQ(FindSurfaceTarget(big->depthSurface), big);

  RenderTarget* odd = NewTarget(300, 200);
  GetGraphicsCapabilities()->maxRenderTextureSize = 128;
  // Read after the first target was made, so the difference counts what this one asks. Exactly one
  // question shows that 300 by 200, not being powers of two, is given up without a smaller
  // attempt.
  const size_t asked = device->Count(kRenderDeviceOperationCanCreateRenderTarget);
  EXPECT_FALSE(odd->Create());
  EXPECT_EQ(device->Count(kRenderDeviceOperationCanCreateRenderTarget), asked + 1);
  EXPECT_EQ(odd->width, 300);
  EXPECT_FALSE(odd->IsCreated());

  // The device now refuses whatever the size, so 64 is halved through 32, 16 and 8 and the
  // attempts end at 4. One error is reported for the whole run, not one for each attempt.
  device->SetAnswer(kRenderDeviceOperationCanCreateRenderTarget, 0);
  RenderTarget* never = NewTarget(64, 64);
  const size_t errors = ErrorCount();
  EXPECT_FALSE(never->Create());
  EXPECT_EQ(never->width, 4);
  EXPECT_EQ(ErrorCount(), errors + 1);
  EXPECT_FALSE(never->IsCreated());
}

TEST_F(RenderTargetTest, EightSamplesFallBackToFourWithAResolveSurfaceHoldingTheTexture) {
  GraphicsCapabilities* caps = GetGraphicsCapabilities();
  // Leaves out 0x100, the bit for 8 samples, so the highest count still allowed is 4.
  for (int32_t& mask : caps->renderTextureSampleMasks) mask = 0x2 | 0x4 | 0x10;
  RenderTarget* target = NewTarget(256, 256);
  target->SetMipMaps(true);
  target->SetAntiAliasing(8);
  ASSERT_TRUE(target->Create());
  ASSERT_NE(target->resolveSurface, nullptr);
  EXPECT_EQ(target->colorSurface->samples, 4);
  EXPECT_EQ(target->resolveSurface->samples, 1);
  // The texture id sits on the single-sample resolve surface, and the multisampled colour surface
  // carries 0. Sampling the target therefore reads resolved pixels.
  EXPECT_EQ(target->resolveSurface->textureId, target->textureId);
  EXPECT_EQ(target->colorSurface->textureId, 0);
  EXPECT_EQ(target->colorSurface->flags & 0x2u, 0u);
  // Mipmaps were asked for above, yet the multisampled target ends with a single level.
  EXPECT_EQ(target->mipCount, 1);

  // A device that resolves by itself gets no resolve surface.
  caps->renderTargets.implicitMultisampleResolve = 1;
  RenderTarget* implicit = NewTarget(64, 64);
  implicit->SetAntiAliasing(4);
  ASSERT_TRUE(implicit->Create());
  EXPECT_EQ(implicit->resolveSurface, nullptr);
  EXPECT_EQ(implicit->colorSurface->textureId, implicit->textureId);
}

// Size is fixed while surfaces exist: a refused setter reports an error and leaves the old value,
// and releasing the surfaces makes the setter work again.
TEST_F(RenderTargetTest, SettersRefuseACreatedTargetAndWorkAgainAfterRelease) {
  RenderTarget* target = NewTarget(64, 64);
  ASSERT_TRUE(target->Create());
  const size_t errors = ErrorCount();
  target->SetWidth(32);
  EXPECT_EQ(target->width, 64);
  EXPECT_EQ(ErrorCount(), errors + 1);
  // Kept from before the release as a lookup key for the surface map; the test does not read
  // through it afterwards.
  const RenderSurface* color = target->colorSurface;
  target->Release();
  EXPECT_EQ(FindSurfaceTarget(color), nullptr);
  EXPECT_EQ(device->renderTargetMemory, 0);
  target->SetWidth(32);
  EXPECT_EQ(target->width, 32);
}

// Checks what a binding hands to the device: translated flags, load and store actions that are
// used up by one binding, and a viewport that follows the mip level.
TEST_F(RenderTargetTest, BindingTranslatesFlagsUsesPendingActionsOnceAndSetsTheViewport) {
  const struct {
    uint32_t caller;
    uint32_t setup;
  } kFlags[] = {{0x4, 0x1}, {0x8, 0x2}, {0x2, 0x8}, {0x10, 0x10}, {0x20, 0x20}, {0x1, 0x0}};
  // The two flag sets number their bits differently, and caller flag 0x1 has no counterpart in the
  // setup, so it becomes 0.
  for (const auto& row : kFlags) EXPECT_EQ(TranslateBindFlags(row.caller), row.setup) << row.caller;

  RenderTarget* target = NewTarget(256, 128);
  target->SetMipMaps(true);
  ASSERT_TRUE(target->Create());
  // Distinct values for the two slots, so a swap between them would show in the recorded setup.
  target->colorSurface->pending[0] = 1;
  target->colorSurface->pending[1] = 3;
  RenderTarget::SetActive(target, 2, -1, 0, 0);
  // The same binding again: the device still gets a second setup, but the pending actions were
  // cleared by the first, so both slots read 0.
  RenderTarget::SetActive(target, 2, -1, 0, 0);
  ASSERT_EQ(device->targetSetups.size(), 2u);
  EXPECT_EQ(device->targetSetups[0].colorPendingFirst[0], 1);
  EXPECT_EQ(device->targetSetups[0].colorPendingSecond[0], 3);
  EXPECT_EQ(device->targetSetups[1].colorPendingFirst[0], 0);
  EXPECT_EQ(device->targetSetups[1].colorPendingSecond[0], 0);
  EXPECT_EQ(device->targetSetups[1].mipLevel, 2);
  // Mip level 2 halves the size twice: 256 by 128 becomes 64 by 32.
  EXPECT_EQ(LastViewport(), (RectInt{0, 0, 64, 32}));
  EXPECT_EQ(GetActiveRenderTarget(*device, 0), target);

  // Caller flag 4 asks the colour contents not to be loaded.
  RenderTarget::SetActive(target, 0, -1, 0, 0x4);
  EXPECT_EQ(device->targetSetups.back().colorPendingFirst[0], kLoadActionDontCare);
  EXPECT_EQ(device->targetSetups.back().flags, 0x1u);
  RenderTarget::SetActive(nullptr, 0, -1, 0, 0);
  EXPECT_EQ(GetActiveRenderTarget(*device, 0), nullptr);
}

// The camera's size differs from the display's 800 by 600 and the target's 200 by 100, so the
// resulting viewport tells which source was used.
bool CameraAt1280x720(RectInt* out) {
  *out = {0, 0, 1280, 720};
  return true;
}
// Normalised rectangles: eye 0 takes the left half and eye 1 the right half, both a quarter of the
// height up and half of it tall.
bool RightHalfEye(int32_t eye, float* x, float* y, float* w, float* h) {
  *x = eye == 0 ? 0.0f : 0.5f;
  *y = 0.25f;
  *w = 0.5f;
  *h = 0.5f;
  return true;
}

// Walks through the sources of the viewport in turn: the target's own size, the display's size for
// the back buffer, and the current camera's rectangle once there is one. The services set here are
// global, so they are put back on the way.
TEST_F(RenderTargetTest, ScreenLikeBindingsTakeTheCameraRectangleAndTargetsFlipTheProjection) {
  RenderTarget* screen = NewTarget(200, 100);
  screen->SetActsAsScreen(true);
  ASSERT_TRUE(screen->Create());
  RenderTarget::SetActive(screen, 0, -1, 0, 0);
  EXPECT_EQ(LastViewport(), (RectInt{0, 0, 200, 100}));  // no current camera
  SetDisplaySizeSource(&FixedPixelSize<800, 600>);
  RenderTarget::SetActive(nullptr, 0, -1, 0, 0);
  EXPECT_EQ(LastViewport(), (RectInt{0, 0, 800, 600}));
  SetDisplaySizeSource(nullptr);
  GetRenderTargetViewServices().currentCameraPixelRect = &CameraAt1280x720;
  RenderTarget::SetActive(nullptr, 0, -1, 0, 0);
  EXPECT_EQ(LastViewport(), (RectInt{0, 0, 1280, 720}));
  EXPECT_FALSE(device->invertProjection);
  const size_t viewports = device->viewports.size();
  // With the keep flag the device must get no new viewport, which is why the count is compared and
  // not the last rectangle. The projection is flipped all the same, even for a target that acts as
  // the screen.
  RenderTarget::SetActive(screen, 0, -1, 0, kBindKeepViewport);
  EXPECT_EQ(device->viewports.size(), viewports);
  EXPECT_TRUE(device->invertProjection);

  // Per-eye viewports from the VR module's normalised rectangles, on the target's size.
  device->stereoMode = 1;
  GetRenderTargetViewServices().eyeViewport = &RightHalfEye;
  RenderTarget* eyes = NewTarget(256, 128);
  RenderTarget::SetActive(eyes, 0, -1, 0, 0);
  ASSERT_EQ(device->eyeViewports.size(), 2u);
  // Eye 1 on 256 by 128: x is 0.5 * 256 = 128, y is 0.25 * 128 = 32, the width is 128 and the
  // height 64.
  EXPECT_EQ(device->eyeViewports[1].second, (RectInt{128, 32, 128, 64}));
  device->stereoMode = 0;
  // The service table would otherwise keep pointing at this test's camera and eye functions in
  // later tests.
  ResetRenderTargetViewServices();
  RenderTarget::SetActive(nullptr, 0, -1, 0, 0);
}

// Counts the resolves over a series of bindings. A plain rebinding adds none, a rebinding with the
// flag adds one, leaving for another target adds one, and leaving that single-sample target adds
// none.
TEST_F(RenderTargetTest, LeavingAMultisampledTargetResolvesItOnceAndRebindingOnlyWithFlagTwo) {
  RenderTarget* msaa = NewTarget(64, 64);
  msaa->SetAntiAliasing(4);
  ASSERT_TRUE(msaa->Create());
  RenderTarget* other = NewTarget(64, 64);
  ASSERT_TRUE(other->Create());

  RenderTarget::SetActive(msaa, 0, -1, 0, 0);
  // Taken once the multisampled target is bound, so whatever the first binding did is left out of
  // the count.
  const size_t before = Resolves();
  RenderTarget::SetActive(msaa, 0, -1, 0, 0);
  EXPECT_EQ(Resolves(), before);
  RenderTarget::SetActive(msaa, 0, -1, 0, kBindResolveEvenIfBound);
  EXPECT_EQ(Resolves(), before + 1);
  RenderTarget::SetActive(other, 0, -1, 0, 0);
  EXPECT_EQ(Resolves(), before + 2);
  const RecordedCall last = device->Only(kRenderDeviceOperationResolveRenderSurface).back();
  // The order of the two handles matters: the multisampled colour surface is the source and the
  // resolve surface the destination.
  EXPECT_EQ(last.pointers[0], msaa->colorSurface);
  EXPECT_EQ(last.pointers[1], msaa->resolveSurface);
  RenderTarget::SetActive(nullptr, 0, -1, 0, 0);
  EXPECT_EQ(Resolves(), before + 2);
}

// The surfaces go but the target objects stay, so a released target can be created again. The
// active target is among those released, and afterwards none may be active.
TEST_F(RenderTargetTest, ReleaseAllLetsEveryRegisteredTargetGo) {
  RenderTarget* a = NewTarget(32, 32);
  RenderTarget* b = NewTarget(32, 32);
  ASSERT_TRUE(a->Create());
  ASSERT_TRUE(b->Create());
  RenderTarget::SetActive(a, 0, -1, 0, 0);
  RenderTarget::ReleaseAll();
  EXPECT_FALSE(a->IsCreated());
  EXPECT_FALSE(b->IsCreated());
  EXPECT_EQ(GetActiveRenderTarget(*device, 0), nullptr);
  DestroyObjectNow(a);
  // Destroying a target takes it out of the registry, so the latest entry must now belong to the
  // one that is left.
  EXPECT_EQ(RenderTargetRegistry::GetLatest()->owner, b);
  // A device loss lets them go the same way.
  ASSERT_TRUE(b->Create());
  // The target was created again just above; without that the check would pass even if the
  // callback did nothing.
  GetDeviceResourcesLostCallbacks().InvokeAll();
  EXPECT_FALSE(b->IsCreated());
  // And so does a change of the screen mode.
  ASSERT_TRUE(b->Create());
  GetScreenModeChangeCallbacks().InvokeAll();
  EXPECT_FALSE(b->IsCreated());
}

TEST_F(RenderTargetTest, ACameraReachesItsTargetTextureWithItsSurfaces) {
  RenderTarget* target = NewTarget(128, 32);
  CameraTargetTexture resolved;
  // Create was not called on this target, so finding a colour surface afterwards shows that
  // resolving brings the surfaces into being.
  ASSERT_TRUE(GetCameraServices().ResolveTargetTexture(target->GetObjectId(), &resolved));
  EXPECT_EQ(resolved.target, target);
  EXPECT_NE(resolved.colorSurface, nullptr);
  EXPECT_EQ(resolved.colorSurface, target->colorSurface);
  EXPECT_EQ(resolved.depthSurface, target->depthSurface);
  EXPECT_EQ(resolved.width, 128);
  EXPECT_EQ(resolved.height, 32);
  GetCameraServices().ReleaseTargetSurfaces(target->GetObjectId());
  EXPECT_FALSE(target->IsCreated());
  // An id of a texture that is no render target is refused. The same result struct is used again
  // on purpose: it still held the earlier target, and the refusal must clear it.
  EXPECT_FALSE(GetCameraServices().ResolveTargetTexture(NewTexture2D()->GetObjectId(), &resolved));
  EXPECT_EQ(resolved.target, nullptr);
}

// Clipping moves a negative origin to 0 and takes the overhang off the size, and a rectangle
// wholly outside ends with size 0, not a negative one.
TEST_F(RenderTargetTest, GrabRectanglesAreClippedToTheDestination) {
  const struct {
    int32_t x, y, w, h, ex, ey, ew, eh;
  } kCases[] = {{-8, -4, 40, 40, 0, 0, 32, 32}, {20, 10, 64, 64, 20, 10, 12, 22}, {40, 0, 8, 8, 40, 0, 0, 8}};
  for (const auto& c : kCases) {
    int32_t x = c.x, y = c.y, w = c.w, h = c.h;
    ClampGrabRect(32, 32, &x, &y, &w, &h);
    EXPECT_EQ((RectInt{x, y, w, h}), (RectInt{c.ex, c.ey, c.ew, c.eh}));
  }
}

// A released target must come back for an equal request, not for one that differs in a single
// property, and must be destroyed once it has waited too long.
TEST_F(RenderTargetTest, PoolReusesOnlyAnExactMatchAndAgesReleasedTargets) {
  RenderTargetPool& pool = GetRenderTargetPool();
  RenderTarget* first = pool.Acquire(128, 64, 2, 0, 0, 0, nullptr, 1);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->IsCreated());
  pool.Release(first);
  EXPECT_EQ(pool.Acquire(128, 64, 2, 0, 0, 0, nullptr, 1), first);
  pool.Release(first);
  // The first target lies in the free list during these requests, and each differs from it in one
  // value: width, depth mode, format, depth surface flag or sample count. A comparison that missed
  // a field would hand it out again.
  RenderTarget* different[] = {pool.Acquire(64, 64, 2, 0, 0, 0, nullptr, 1),
                               pool.Acquire(128, 64, 1, 0, 0, 0, nullptr, 1),
                               pool.Acquire(128, 64, 2, 2, 0, 0, nullptr, 1),
                               pool.Acquire(128, 64, 2, 0, kPoolDepthSurfaceFlag, 0, nullptr, 1),
                               pool.Acquire(128, 64, 2, 0, 0, 0, nullptr, 2)};
  for (RenderTarget* target : different) {
    EXPECT_NE(target, nullptr);
    EXPECT_NE(target, first);
    pool.Release(target);
  }
  // The id is kept because the pointer is invalid once the pool destroys the target; looking up
  // the id shows whether the object still exists.
  const GlobalObjectId id = first->GetObjectId();
  // The target was released at frame 0, so its age after these calls is 1 to 15, within the limit.
  // The next call makes it 16 and destroys it, together with the five others released in the same
  // frame.
  for (int frame = 1; frame <= 15; ++frame) {
    pool.ReleaseUnused(kPoolMaximumAge);
    ASSERT_NE(FindRegisteredObjectById(id), nullptr) << frame;
  }
  pool.ReleaseUnused(kPoolMaximumAge);
  EXPECT_EQ(FindRegisteredObjectById(id), nullptr);
  EXPECT_EQ(pool.GetFreeCount(), 0u);
}

// Refused requests return null, and releasing a target that is no longer in use is reported
// without changing the lists.
TEST_F(RenderTargetTest, PoolRefusesBadRequestsAndReportsASecondRelease) {
  RenderTargetPool& pool = GetRenderTargetPool();
  // A cube needs equal sides that are powers of two; 256 and 128 are both powers of two but
  // differ.
  EXPECT_EQ(pool.Acquire(256, 128, 2, 0, kPoolCube, 0, nullptr, 1), nullptr);
  // Negative sizes are fractions of the camera's size, and without a current camera there is
  // nothing to divide.
  EXPECT_EQ(pool.Acquire(-2, -2, 2, 0, 0, 0, nullptr, 1), nullptr);
  EXPECT_EQ(pool.Acquire(64, 64, 2, 0, 0, 0, nullptr, 3), nullptr);
  RenderTarget* transient = pool.Acquire(64, 64, 2, 0, kPoolTransient, 0, nullptr, 1);
  ASSERT_NE(transient, nullptr);
  // The transient flag makes the pool skip Create, so the target arrives without surfaces.
  EXPECT_FALSE(transient->IsCreated());
  pool.Release(transient);
  const size_t errors = ErrorCount();
  pool.Release(transient);
  EXPECT_EQ(ErrorCount(), errors + 1);
  // Had the second release added the entry again, the count would be 2 and one target could be
  // handed to two users.
  EXPECT_EQ(pool.GetFreeCount(), 1u);
}

// Surfaces handed in from outside are wrapped, a missing one is created as usual, and a failed
// wrap leaves the target empty.
TEST_F(RenderTargetTest, OutsideNativeSurfacesAreWrappedInsteadOfCreated) {
  // Only the addresses of these two matter: they serve as distinct native handles that can be
  // recognised in the device's record.
  int nativeColor = 0, nativeDepth = 0;
  device->wrapNativeSurfaces = true;
  device->nativeSurfaceSize[0] = device->nativeSurfaceSize[1] = 64;
  RenderTarget* target = NewTarget(64, 64);
  ASSERT_TRUE(target->CreateSurfaces(&nativeColor, &nativeDepth));
  EXPECT_EQ(device->Count(kRenderDeviceOperationCreateColorSurface), 0u);
  EXPECT_EQ(device->Count(kRenderDeviceOperationCreateDepthSurface), 0u);
  EXPECT_EQ(device->wrappedNativeSurfaces.at(target->colorSurface), &nativeColor);
  EXPECT_EQ(device->wrappedNativeSurfaces.at(target->depthSurface), &nativeDepth);
  // Tells the two kinds apart: the field is 1 on a colour surface and 0 on a depth surface.
  EXPECT_EQ(target->colorSurface->color, 1);
  EXPECT_EQ(target->depthSurface->color, 0);
  EXPECT_EQ(FindSurfaceTarget(target->colorSurface), target);
  target->Release();

  // Only the colour surface from outside: the depth surface is made as usual.
  RenderTarget* half = NewTarget(32, 32);
  ASSERT_TRUE(half->CreateSurfaces(&nativeColor, nullptr));
  EXPECT_EQ(device->wrappedNativeSurfaces.count(half->depthSurface), 0u);
  // The count runs over the whole test. The first target wrapped both of its surfaces, so this is
  // the first depth surface the device was asked to create.
  EXPECT_EQ(device->Count(kRenderDeviceOperationCreateDepthSurface), 1u);
  half->Release();

  // A device that cannot wrap: the target fails, reported, and holds nothing.
  device->wrapNativeSurfaces = false;
  RenderTarget* refused = NewTarget(32, 32);
  const size_t errors = ErrorCount();
  EXPECT_FALSE(refused->CreateSurfaces(&nativeColor, nullptr));
  EXPECT_EQ(ErrorCount(), errors + 1);
  EXPECT_FALSE(refused->IsCreated());
  EXPECT_EQ(refused->depthSurface, nullptr);
  // The earlier targets were released, so a remainder here would come from the failed one.
  EXPECT_EQ(device->renderTargetMemory, 0);
}

// Two separate rules: which texture id a native pointer query uses, and what happens to a sheet
// entry when a target is set as a global texture.
TEST_F(RenderTargetTest, TheNativeTextureIsTheBoundDepthTexturesAndTheGlobalSheetTakesTheTarget) {
  RenderTarget* plain = NewTarget(32, 32);
  ASSERT_TRUE(plain->Create());
  ASSERT_FALSE(plain->depthTextureBound);
  GetGraphicsCapabilities()->renderTargets.depthTextureOfColorTarget = 1;
  RenderTarget* withDepth = NewTarget(32, 32);
  // Set before Create, which is where the depth texture gets bound; the capability above has to be
  // on by then.
  withDepth->depthTextureId = 4242;
  ASSERT_TRUE(withDepth->Create());
  ASSERT_TRUE(withDepth->depthTextureBound);
  for (RenderTarget* target : {plain, withDepth}) {
    // Cleared for each target, so that the one query expected below belongs to this target.
    device->calls.clear();
    target->GetNativeTexturePointer();
    const auto asked = device->Only(kRenderDeviceOperationGetNativeTexture);
    ASSERT_EQ(asked.size(), 1u);
    // The recorder keeps arguments as doubles, hence the cast of the texture id.
    EXPECT_EQ(asked[0].numbers.at(0), target == withDepth ? 4242.0 : static_cast<double>(target->textureId));
  }

  // Remembers whether the global state was already there, so the test removes only what it made
  // itself.
  const bool ownState = GetGlobalShaderRenderState() == nullptr;
  if (ownState) {
    ASSERT_TRUE(CreateGlobalShaderRenderState());
  }
  ShaderValueSheet& global = GetGlobalShaderRenderState()->globalValues;
  // The name needs a real id: a sheet takes no entry for a name without one.
  const bool ownNames = !ShaderPropertyName::IsRegistryStarted();
  if (ownNames) ShaderPropertyName::InitializeRegistry();
  const int32_t name = ShaderPropertyName::IdFromString("_GrabbedTarget");
  // Fills in a scale and offset that differ from the defaults, so the later check shows that
  // setting the target replaces them with scale 1 and offset 0.
  global.SetTextureDerivedVector(name, 3.0f, 3.0f, 0.5f, 0.5f);
  plain->SetAsGlobalTexture(name);
  const int32_t index = global.Find(kSheetTexture, name);
  // A fatal check, because the index is used to read the sheet's memory on the next lines.
  ASSERT_GE(index, 0);
  EXPECT_EQ(reinterpret_cast<const ShaderTextureValue*>(global.ValueAt(index))->binding.textureId,
            static_cast<uint32_t>(plain->textureId));
  const ShaderVector scaleOffset = TextureScaleOffsetAt(global, index);
  EXPECT_EQ((std::vector<float>{scaleOffset.x, scaleOffset.y, scaleOffset.z, scaleOffset.w}),
            (std::vector<float>{1.0f, 1.0f, 0.0f, 0.0f}));
  if (ownState) DestroyGlobalShaderRenderState();
  if (ownNames) ShaderPropertyName::ReleaseRegistry();
}

// Checks which surfaces each operation passes to the device and in which order, for a multisampled
// target, for one without surfaces and for the back buffer.
TEST_F(RenderTargetTest, DiscardsRestoreMarksSurfaceModesAndGrabsReachTheDevice) {
  RenderTarget* target = NewTarget(64, 64);
  target->SetAntiAliasing(4);
  target->transientSurfaces = true;
  ASSERT_TRUE(target->Create());
  ASSERT_NE(target->resolveSurface, nullptr);
  const auto modes = device->Only(kRenderDeviceOperationSetRenderSurfaceMode);
  // Two mode calls, colour and then depth, although the target also has a resolve surface.
  ASSERT_EQ(modes.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(modes[i].pointers[0], i == 0 ? target->colorSurface : target->depthSurface);
    EXPECT_EQ(modes[i].numbers, (std::vector<double>{2, -4}));
  }
  // Collects the first handle of each recorded call of one kind. The record keeps growing, so a
  // check either compares the whole list or looks at its last entry.
  auto surfacesOf = [&](int32_t operation) {
    std::vector<const void*> out;
    for (const RecordedCall& call : device->Only(operation)) out.push_back(call.pointers.at(0));
    return out;
  };
  target->DiscardContents(true, false);
  // Discarding colour covers the resolve surface too, since the target's colour lives in both; the
  // depth surface is left out.
  EXPECT_EQ(surfacesOf(kRenderDeviceOperationDiscardRenderSurface),
            (std::vector<const void*>{target->colorSurface, target->resolveSurface}));
  target->DiscardContents(false, true);
  EXPECT_EQ(surfacesOf(kRenderDeviceOperationDiscardRenderSurface).back(), target->depthSurface);
  target->MarkRestoreExpected();
  EXPECT_EQ(surfacesOf(kRenderDeviceOperationMarkRenderSurfaceRestoreExpected),
            (std::vector<const void*>{target->colorSurface, target->depthSurface, target->resolveSurface}));

  target->GrabFromActiveTarget(-8, 10, 100, 100);
  const auto grabs = device->Only(kRenderDeviceOperationGrabIntoRenderSurface);
  ASSERT_EQ(grabs.size(), 1u);
  EXPECT_EQ(grabs[0].pointers, (std::vector<const void*>{target->resolveSurface, target->depthSurface}))
      << "a multisampled target grabs into its resolve surface";
  // Clipped to 64 by 64: x from -8 becomes 0 and the width ends at 64, while from y 10 there
  // remain 64 - 10 = 54 rows.
  EXPECT_EQ(grabs[0].numbers, (std::vector<double>{0, 10, 64, 54}));

  // A target without surfaces marks null handles, in the same order, and discards nothing.
  target->Release();
  // Empties the record, so the counts below hold nothing from the time when the target had
  // surfaces.
  device->calls.clear();
  target->MarkRestoreExpected();
  EXPECT_EQ(surfacesOf(kRenderDeviceOperationMarkRenderSurfaceRestoreExpected),
            (std::vector<const void*>{nullptr, nullptr, nullptr}));
  target->DiscardContents();
  EXPECT_EQ(device->Count(kRenderDeviceOperationDiscardRenderSurface), 0u);
  // No target: the back buffer's surfaces.
  RenderSurface* back[2] = {nullptr, nullptr};
  device->GetBackBufferColorSurface(&back[0]);
  device->GetBackBufferDepthSurface(&back[1]);
  ASSERT_TRUE(back[0] != nullptr && back[1] != nullptr);
  RenderTarget::DiscardContents(nullptr, true, true);
  // The record was cleared above and the released target added no discard, so the whole list is
  // the back buffer's colour and depth surfaces.
  EXPECT_EQ(surfacesOf(kRenderDeviceOperationDiscardRenderSurface), (std::vector<const void*>{back[0], back[1]}));
}

// Follows the engine's order of ending: the event empties the pool while objects still exist, the
// pool can serve again after that, and stopping it destroys whatever it made since.
TEST_F(RenderTargetTest, TheEnginesPoolGoesWithItsTargetsBeforeTheObjects) {
  ASSERT_TRUE(StartRenderTargetPool());
  RenderTargetPool& pool = GetRenderTargetPool();
  RenderTarget* held = pool.Acquire(32, 32, 2, 0, 0, 0, nullptr, 1);
  RenderTarget* released = pool.Acquire(64, 32, 2, 0, 0, 0, nullptr, 1);
  ASSERT_NE(held, nullptr);
  ASSERT_NE(released, nullptr);
  // One target stays in use and the other goes to the free list, so both lists have an entry when
  // the event is raised.
  pool.Release(released);
  const GlobalObjectId ids[] = {held->GetObjectId(), released->GetObjectId()};
  GetEngineEventList(kEventListBeforeDestroyAllObjects).InvokeAll();
  for (GlobalObjectId id : ids) EXPECT_EQ(FindRegisteredObjectById(id), nullptr);
  // The reference is still valid here, because the event destroys the targets and not the pool
  // object.
  EXPECT_EQ(pool.GetFreeCount() + pool.GetInUseCount(), 0u);

  RenderTarget* later = GetRenderTargetPool().Acquire(32, 32, 2, 0, 0, 0, nullptr, 1);
  ASSERT_NE(later, nullptr);
  const GlobalObjectId laterId = later->GetObjectId();
  // The later target was not given back, which shows that stopping destroys targets in use as
  // well.
  StopRenderTargetPool();
  EXPECT_EQ(FindRegisteredObjectById(laterId), nullptr) << "the pool's end takes its targets";
  GetEngineEventList(kEventListBeforeDestroyAllObjects).InvokeAll();  // no longer subscribed: nothing to do
}

}  // namespace
