// The headset's start-up splash over a fake clock: the synchronous load's hand-over, the quad's size
// factors, and the lazy follow that never rolls the quad.
#include "input/vr/vr_splash_screen.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/frame/frame_hooks.h"
#include "foundation/math/quaternion.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "input/tests/vr/vr_test_support.h"
#include "input/vr/vr_device.h"
#include "foundation/math/rotation.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "render/lighting/cameras/camera.h"
#include "render/textures/texture.h"

namespace {

// VrSplashScreen, and the VrDevice that begins one, run here on services that read a hand-set
// clock and count their calls. With a synchronous load, Update works in steps: the first call
// starts the splash, a call past the minimum time removes the quad, and the next one loads and
// answers false. The tests advance gNow themselves, so the elapsed time is known at each step.
// SetUp defines the camera class, starts the object system and publishes the services, and
// TearDown undoes these in reverse order.
double gNow = 0.0;
int gLoads = 0;
int gQuads = 0;
Texture* gImage = nullptr;
double Now() { return gNow; }
Texture* Image() { return gImage; }
bool Load() {
  ++gLoads;
  return true;
}
bool NoPlace(Texture*, Float3, Float2) { return false; }
// Builds nothing and answers null for the material; the quad entity exists all the same, and the
// follow test reads its transform.
Material* CountQuad(Entity*, Texture*, Float3, Float2) {
  ++gQuads;
  return nullptr;
}

class VrSplashScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    gNow = 10.0;
    gLoads = gQuads = 0;
    DefineCameraClass();
    ASSERT_TRUE(StartObjectSystem());
    services_ = {Now, Image, Load, NoPlace, CountQuad, nullptr};
    SetVrSplashServices(&services_);
  }
  void TearDown() override {
    SetVrSplashServices(nullptr);
    StopObjectSystem();
    UndefineCameraClass();
  }
  VrSplashServices services_;
};

TEST_F(VrSplashScreenTest, WithNoMinimumTimeASynchronousLoadHandsOverAfterTheQuadIsGone) {
  VrSplashParameters parameters = GetDefaultVrSplashParameters();
  parameters.loadAsync = 0;
  parameters.minDuration = 0.0f;
  VrSplashScreen splash(parameters);
  // The camera entity is there from construction, before the first Update.
  ASSERT_NE(splash.GetCameraEntity(), nullptr);
  EXPECT_TRUE(splash.Update(nullptr));  // starts
  // Even with a minimum time of 0 the first update doesn't load.
  EXPECT_EQ(gLoads, 0);
  EXPECT_TRUE(splash.Update(nullptr));  // the quad goes
  EXPECT_FALSE(splash.IsFollowing());
  EXPECT_EQ(splash.GetQuadEntity(), nullptr);
  // The quad goes one update before the load, so a load that blocks doesn't begin in the same
  // update that removes it.
  EXPECT_EQ(gLoads, 0);
  EXPECT_FALSE(splash.Update(nullptr));  // the scene loads and the splash ends
  EXPECT_EQ(gLoads, 1);
  EXPECT_EQ(splash.GetCameraEntity(), nullptr);
  // An ended splash keeps answering false and must not load a second time.
  EXPECT_FALSE(splash.Update(nullptr));
  EXPECT_EQ(gLoads, 1);
}

TEST_F(VrSplashScreenTest, TheMinimumTimeKeepsTheSplash) {
  VrSplashParameters parameters = GetDefaultVrSplashParameters();
  parameters.loadAsync = 0;
  parameters.minDuration = 2.0f;
  VrSplashScreen splash(parameters);
  EXPECT_TRUE(splash.Update(nullptr));
  // One second has passed since the start, below the minimum of 2, so the quad stays.
  gNow += 1.0;
  EXPECT_TRUE(splash.Update(nullptr));
  EXPECT_TRUE(splash.IsFollowing());
  // Now 1.0 + 1.5 = 2.5 seconds have passed, beyond the minimum of 2: the next update removes the
  // quad and the one after it loads.
  gNow += 1.5;
  EXPECT_TRUE(splash.Update(nullptr));
  EXPECT_FALSE(splash.Update(nullptr));
  EXPECT_EQ(gLoads, 1);
}

TEST_F(VrSplashScreenTest, EntitiesDestroyedElsewhereEndTheSplashWithoutTouchingThem) {
  VrSplashParameters parameters = GetDefaultVrSplashParameters();
  // The long minimum time rules out an end by the clock, so only the destroyed entities can
  // explain the false answer below.
  parameters.minDuration = 100.0f;
  // On the heap, so that the destructor runs at a chosen point after the entities have gone.
  auto* splash = new VrSplashScreen(parameters);
  EXPECT_TRUE(splash->Update(nullptr));
  DestroyEntityHierarchy(splash->GetCameraEntity());
  DestroyEntityHierarchy(splash->GetQuadEntity());
  EXPECT_FALSE(splash->Update(nullptr));
  delete splash;  // nothing destroyed twice
}

int gFactoryCalls = 0;
// Counts the call and hands on to the default factory, so the device still gets a real splash.
VrSplashScreen* CountingFactory() {
  ++gFactoryCalls;
  return CreateDefaultVrSplash();
}
// Makes its offer inside the initialise callback, which is when the device takes one up.
extern "C" bool OfferingInitialise(VrDeviceTable*) {
  OfferVrSplashFactory(CountingFactory);
  return true;
}
extern "C" bool PlainInitialise(VrDeviceTable*) { return true; }

// The factory a runtime offers while it initialises the device creates the splash; a device whose
// runtime offered none makes the default one, and an offer left from elsewhere is not taken.
TEST_F(VrSplashScreenTest, TheSplashComesFromTheFactoryTheRuntimeOffered) {
  gFactoryCalls = 0;
  RecordingRenderDevice renderer;
  SetMainRenderDevice(&renderer);
  VrDeviceDescriptor offering = MakeVrDescriptor("offering");
  offering.initialise = OfferingInitialise;
  VrDeviceDescriptor plain = MakeVrDescriptor("plain");
  plain.initialise = PlainInitialise;
  {
    VrDevice device(&offering);
    ASSERT_TRUE(device.Initialize(true));
    EXPECT_TRUE(device.HasSplashFactory());
    device.BeginStartupSplash();
    // The second call finds a splash already there and must not ask the factory again.
    device.BeginStartupSplash();
    EXPECT_EQ(gFactoryCalls, 1) << "one splash at a time";
    EXPECT_NE(device.GetSplash(), nullptr);
  }
  ClearFrameHooks();
  // This offer is made outside any initialise callback. The count staying at 1 below shows that
  // the plain device made its splash without it.
  OfferVrSplashFactory(CountingFactory);
  {
    VrDevice device(&plain);
    ASSERT_TRUE(device.Initialize(true));
    EXPECT_FALSE(device.HasSplashFactory());
    device.BeginStartupSplash();
    EXPECT_NE(device.GetSplash(), nullptr);
    EXPECT_EQ(gFactoryCalls, 1);
  }
  ClearFrameHooks();
  // The renderer is a local, so its pointer leaves the registry before the test returns.
  SetMainRenderDevice(nullptr);
}

extern "C" bool SplashDevicePresent() { return true; }
bool gShowFlag = false;
bool ShowFlag() { return gShowFlag; }

// The settings' show-VR-splash flag alone asks for the splash, as an image of it does; an inactive
// device never has one.
TEST_F(VrSplashScreenTest, TheShowFlagOrAnImageAsksForTheSplash) {
  RecordingRenderDevice renderer;
  SetMainRenderDevice(&renderer);
  VrDeviceDescriptor plain = MakeVrDescriptor("plain");
  plain.initialise = PlainInitialise;
  plain.isPresent = SplashDevicePresent;
  alignas(Texture) unsigned char imageStorage[sizeof(void*)] = {};  // only its address is asked for
  struct Case {
    bool flag, image, expected;
  };
  const Case cases[] = {{false, false, false}, {true, false, true}, {false, true, true}, {true, true, true}};
  {
    VrDevice device(&plain);
    EXPECT_FALSE(device.HasStartupSplash()) << "not active";
    ASSERT_TRUE(device.Initialize(true));
    device.Activate();
    ASSERT_TRUE(device.IsActive());
    // The services were published by pointer, so a field changed here reaches the running device
    // without publishing them again.
    services_.showSplash = ShowFlag;
    for (const Case& c : cases) {
      gShowFlag = c.flag;
      gImage = c.image ? reinterpret_cast<Texture*>(imageStorage) : nullptr;
      EXPECT_EQ(device.HasStartupSplash(), c.expected) << c.flag << c.image;
    }
    gImage = nullptr;
    // With no callback in the record the flag can't be asked, so gShowFlag being true changes
    // nothing; the image is null too, which leaves no other reason for a splash.
    services_.showSplash = nullptr;
    gShowFlag = true;
    EXPECT_FALSE(device.HasStartupSplash()) << "a record without the flag answers false";
  }
  ClearFrameHooks();
  SetMainRenderDevice(nullptr);
}

// The scale goes to the longer side: 200 by 100 at scale 1 gives 1 by 100 / 200 = 0.5, and 100 by
// 200 at scale 2 gives 2 * 100 / 200 = 1 by 2.
TEST(VrSplashQuad, SizeFactorsKeepTheTexturesAspect) {
  struct Case {
    int32_t width, height;
    float scale, x, y;
  };
  const Case cases[] = {{64, 64, 1.5f, 1.5f, 1.5f}, {200, 100, 1.0f, 1.0f, 0.5f}, {100, 200, 2.0f, 1.0f, 2.0f}};
  for (const Case& c : cases) {
    const Float2 size = VrSplashQuadSize(c.width, c.height, c.scale);
    EXPECT_FLOAT_EQ(size.x, c.x) << c.width << "x" << c.height;
    EXPECT_FLOAT_EQ(size.y, c.y) << c.width << "x" << c.height;
  }
}

Float3 gOffsets[2];
int gCalls = 0;
void RecordFollow(const Quat&, const Float3& offset, const Float3& velocity) {
  gOffsets[0] = offset;
  gOffsets[1] = velocity;
  ++gCalls;
}

TEST_F(VrSplashScreenTest, TheQuadFollowsTheHeadLazilyAndNeverRolls) {
  VrSplashParameters parameters = GetDefaultVrSplashParameters();
  parameters.minDuration = 100.0f;
  parameters.distance = 2.0f;
  VrSplashScreen splash(parameters);
  TransformComponent* head = GetTransformOfEntity(splash.GetCameraEntity());
  TransformComponent* quad = GetTransformOfEntity(splash.GetQuadEntity());
  ASSERT_NE(head, nullptr);
  ASSERT_NE(quad, nullptr);
  // Yawed, pitched and rolled.
  const Quat tilted = EulerToQuaternion(Float3{0.3f, 0.6f, 0.5f}, kRotationOrderZXY);
  head->SetLocalRotation(tilted);
  gCalls = 0;
  for (int step = 0; step < 20; ++step) {
    // Twenty steps of 0.05 add up to one second of following.
    gNow += 0.05;
    splash.Follow(RecordFollow);
    // The angles are taken apart in the same order the head's were put together in, so z is the
    // roll alone and must stay 0 although the head's own is 0.5.
    const Float3 euler = QuaternionToEuler(quad->GetWorldRotation(), kRotationOrderZXY);
    ASSERT_NEAR(euler.z, 0.0f, 1e-4f) << step;
    const Float3 offset = quad->GetWorldPosition() - head->GetWorldPosition();
    // The distance has to hold at each step, also while the quad is still catching up. Blending
    // two positions along a straight line would cut inside the sphere of radius 2 and fail here.
    ASSERT_NEAR(std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z), 2.0f, 1e-4f);
  }
  EXPECT_EQ(gCalls, 20);
  // Turning the head: the quad trails it at first rather than jumping.
  head->SetLocalRotation(EulerToQuaternion(Float3{0.0f, 1.2f, 0.0f}, kRotationOrderZXY));
  const Quat before = quad->GetWorldRotation();
  // The head's y angle has just gone from 0.6 to 1.2. A quad that had caught up and then copied
  // the head would turn by 0.6 or more in this one short step, above the limit of 0.5.
  gNow += 0.01;
  splash.Follow(RecordFollow);
  EXPECT_LT(QuaternionAngleBetween(before, quad->GetWorldRotation()), 0.5f);
}

}  // namespace
