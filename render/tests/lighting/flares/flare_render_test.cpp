// Drawing flares and halos for a camera on the recording device, with the job system running the
// geometry jobs: the runs of equal textures, the skipped flares, the halo blocks of 64 and the halo
// strip against a plain loop, and the near fade of halo colours.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "objects/interfaces/global_slots.h"
#include "objects/tests/core/tracked_objects.h"
#include "render/lighting/cameras/camera_registry.h"
#include "render/lighting/flares/flare_asset.h"
#include "render/lighting/flares/flare_component.h"
#include "render/lighting/flares/flare_constants.h"
#include "render/lighting/flares/flare_geometry.h"
#include "render/lighting/flares/flare_registry.h"
#include "render/lighting/flares/halo_registry.h"
#include "render/lighting/flares/light_halo.h"
#include "graphics/device/geometry/vertex_layout_cache.h"
#include "render/lighting/cameras/camera_render_services.h"
#include "render/tests/lighting/flares/flare_test_classes.h"
#include "render/tests/pipeline/loop/render_loop_test_support.h"
#include "render/textures/texture2d.h"

namespace {

// Draws flares and halos for one camera on a recording device, then checks the recorded calls
// instead of pixels. A test fills a registry, clears the device's call list, renders, and reads
// back how many geometry jobs and draws were made and over which vertices. The fixture supplies
// what every render here leans on: the graphics configuration in its global slot, the current
// camera and the mode flag switched off. Tests with a FlareRegistry of their own must destroy its
// material themselves, because the teardown only reaches the shared registry's.
class FlareRenderTest : public RenderLoopTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineFlareTestClasses());
    RenderLoopTest::SetUp();
    ResolvePredefinedVertexLayouts();
    config = static_cast<GraphicsConfig*>(CreateObjectOfType(&GraphicsConfig::typeInfo, 0, kMemoryTagDefault, 0));
    ASSERT_NE(config, nullptr);
    config->ResetToDefaults();
    SetGlobalSlot(kSlotGraphicsConfig, config);
    config->GetBuiltinShaderSetting(6)->shader = MakeShader({kLightModeAlways})->GetObjectId();
    config->GetBuiltinShaderSetting(7)->shader = MakeShader({kLightModeAlways})->GetObjectId();
    camera = NewCamera();
    ASSERT_NE(GetCameraRegistry(), nullptr);
    GetCameraRegistry()->SetCurrentCamera(camera);
    // With the flag off a flare's fade moves by its whole fade speed in one render, so a test can
    // expect an exact value after a single call.
    SetGlobalModeFlag(false);
  }
  // Teardown runs roughly backwards through the setup. The slot is cleared before the
  // configuration is destroyed, so it never points to a dead object, and the classes are undefined
  // last, once the objects made from them are gone.
  void TearDown() override {
    SetGlobalModeFlag(true);
    // Both materials may be null, as in a test that draws no halo, so each is checked before it is
    // destroyed.
    if (Material* material = GetHaloMaterial()) DestroyObjectNow(material);
    if (Material* material = FlareRegistry::Get()->GetMaterial()) DestroyObjectNow(material);
    // Entities go before the tracked objects, because a flare component on an entity may still
    // refer to an asset in that list.
    for (Entity* entity : entities) DestroyEntityHierarchy(entity);
    for (Object* object : objects) DestroyObjectNow(object);
    SetGlobalSlot(kSlotGraphicsConfig, nullptr);
    DestroyObjectNow(config);
    device->DestroyDynamicVertexBuffer();
    RenderLoopTest::TearDown();
    UndefineFlareTestClasses();
  }
  template <class T>
  T* New() {
    return NewTrackedObject<T>(objects);
  }
  FlareAsset* NewAsset(Texture* texture, size_t elements) {
    auto* asset = New<FlareAsset>();
    asset->ResetToDefaults();
    // Id 0 stands for no texture, which makes the asset one that the registry has to skip.
    asset->texture = texture != nullptr ? texture->GetObjectId() : 0;
    // EXPECT is used because a gtest ASSERT returns without a value and so cannot stand in a
    // function that returns a pointer.
    EXPECT_TRUE(asset->ResizeElements(elements));
    return asset;
  }
  // The result is a snapshot, so it has to be fetched again after each later render.
  std::vector<RecordedCall> Draws() const { return device->Only(kRenderDeviceOperationDrawBuffers); }

  GraphicsConfig* config = nullptr;
  Camera* camera = nullptr;
  std::vector<Object*> objects;
  std::vector<Entity*> entities;
};

TEST_F(FlareRenderTest, ConsecutiveFlaresOfOneTextureShareADrawAndUnusableOnesAreSkipped) {
  Texture2D* first = New<Texture2D>();
  Texture2D* second = New<Texture2D>();
  FlareAsset* a = NewAsset(first, 2);
  FlareAsset* b = NewAsset(second, 1);
  FlareAsset* noTexture = NewAsset(nullptr, 1);
  FlareRegistry registry;
  registry.AddCamera(camera);
  // Slots 1 and 3 are the unusable ones: no flare, and a flare without a texture. The last a comes
  // after b, so it cannot join the first a's draw even though the texture is the same.
  const GlobalObjectId flares[] = {a->GetObjectId(), 0, b->GetObjectId(), noTexture->GetObjectId(), a->GetObjectId()};
  for (GlobalObjectId flare : flares) {
    const int32_t slot = registry.AddFlare();
    registry.UpdateFlare(slot, flare, {0, 0, 5}, false, 1, {1, 1, 1, 1}, kFlareDefaultFadeSpeed, 1, 6);
  }
  device->calls.clear();
  registry.Render(camera->GetWorldToCameraMatrix());
  EXPECT_EQ(device->Count(kRenderDeviceOperationScheduleDynamicGeometryJob), 1u);
  const std::vector<RecordedCall> draws = Draws();
  ASSERT_EQ(draws.size(), 3u) << "a, then b, then a again";
  // An element is one quad of 4 vertices and 6 indices. Asset a has two elements, so 8 vertices
  // and 12 indices; b has one, so 4 and 6.
  const int32_t vertices[3] = {8, 4, 8};
  for (int d = 0; d < 3; ++d) {
    ASSERT_EQ(draws[d].ranges.size(), 1u);
    EXPECT_EQ(draws[d].ranges[0].indexCount, vertices[d] / 4 * 6);
  }
  EXPECT_EQ(draws[1].ranges[0].baseVertex, 8) << "b's quads follow a's";
  // 8 vertices of the first a plus 4 of b; the skipped flares take no room in the buffer.
  EXPECT_EQ(draws[2].ranges[0].baseVertex, 12);
  const DynamicArray<float>& fades = *registry.GetFades(camera);
  EXPECT_EQ(fades.data[0], 1.0f) << "outside the running world a flare fades in by its whole speed";
  DestroyObjectNow(registry.GetMaterial());
}

TEST_F(FlareRenderTest, AVisibleFlareWithoutElementsDrawsNothingAndWithoutASwitchNothingRuns) {
  FlareAsset* empty = NewAsset(New<Texture2D>(), 0);
  FlareRegistry registry;
  const int32_t slot = registry.AddFlare();
  registry.UpdateFlare(slot, empty->GetObjectId(), {0, 0, 5}, false, 1, {1, 1, 1, 1}, 1, 1, 6);
  device->calls.clear();
  registry.Render(camera->GetWorldToCameraMatrix());
  EXPECT_EQ(device->Count(kRenderDeviceOperationScheduleDynamicGeometryJob), 0u) << "the camera has no fade list";
  registry.AddCamera(camera);
  registry.Render(camera->GetWorldToCameraMatrix());
  // The calls are not cleared between the two renders, so this is a total: none from the first and
  // one from the second. The job is scheduled before it is known that there is nothing to draw.
  EXPECT_EQ(device->Count(kRenderDeviceOperationScheduleDynamicGeometryJob), 1u);
  EXPECT_TRUE(Draws().empty());
  DestroyObjectNow(registry.GetMaterial());
}

TEST_F(FlareRenderTest, TheCameraSwitchRegistersItsCameraAndTheComponentFollowsItsEntity) {
  Entity* eye = camera->GetOwner();
  // The component is looked up by its registered name, which differs from the C++ type it is cast
  // to.
  auto* flareSwitch = static_cast<CameraFlareSwitch*>(AddComponentByName(eye, "HaloLayer", nullptr));
  ASSERT_NE(flareSwitch, nullptr);
  FlareRegistry* registry = FlareRegistry::Get();
  EXPECT_NE(registry->GetFades(camera), nullptr);
  EXPECT_TRUE(GetCameraRenderServices().HasEnabledFlareSwitch(*camera));
  flareSwitch->SetEnabled(false);
  // Disabling the switch drops the camera's fade list, and without that list a render schedules
  // nothing for the camera.
  EXPECT_EQ(registry->GetFades(camera), nullptr);
  EXPECT_FALSE(GetCameraRenderServices().HasEnabledFlareSwitch(*camera));

  Entity* owner = CreateEntityWithComponents("flare", "TransformComponent", nullptr);
  entities.push_back(owner);
  FlareAsset* asset = NewAsset(New<Texture2D>(), 1);
  auto* first = static_cast<FlareComponent*>(AddComponentByName(owner, "FlareComponent", nullptr));
  ASSERT_NE(first, nullptr);
  first->ResetToDefaults();
  first->SetFlare(asset);
  ASSERT_GE(first->slot, 0);
  EXPECT_EQ(registry->GetSlot(first->slot).flare, asset->GetObjectId());
  EXPECT_EQ(registry->GetSlot(first->slot).ignoreMask, kFlareDefaultIgnoreLayers);
  const int32_t taken = first->slot;
  first->SetEnabled(false);
  EXPECT_EQ(first->slot, -1);
  first->brightness = 0.25f;
  // Completing the setup of a disabled component must not take a slot.
  first->CompleteSetup(kFlareActivationAfterLoading);
  EXPECT_EQ(first->slot, -1);
  first->SetEnabled(true);
  EXPECT_EQ(first->slot, taken) << "the lowest free slot is reused";
  // The brightness was changed while the component had no slot, so enabling has to write the whole
  // record, not just claim the slot.
  EXPECT_EQ(registry->GetSlot(taken).brightness, 0.25f);
  // Activation right after loading leaves the record alone; a later one refreshes it.
  first->brightness = 0.5f;
  first->CompleteSetup(kFlareActivationAfterLoading);
  EXPECT_EQ(registry->GetSlot(taken).brightness, 0.25f);
  first->CompleteSetup(0);
  EXPECT_EQ(registry->GetSlot(taken).brightness, 0.5f);
  first->SetEnabled(false);
}

// The strip of one halo as the fill is to write it, from the halo's numbers alone.
std::vector<FlareVertex> ReferenceHalo(const Float3& p, float size, uint32_t color, const Float3& eye) {
  // The camera-facing axes by hand, in double: forward to the eye, side = up x forward, then
  // forward x side.
  const double fx = eye.x - p.x, fy = eye.y - p.y, fz = eye.z - p.z;
  // The halo must not lie at the eye, or this length is zero and the divisions below fail.
  const double fl = std::sqrt(fx * fx + fy * fy + fz * fz);
  const double f0 = fx / fl, f1 = fy / fl, f2 = fz / fl;
  // With up = (0, 1, 0), up x forward is (f2, 0, -f0). Its length is zero when the eye is straight
  // above or below the halo, so such positions cannot be used here.
  const double sl = std::sqrt(f2 * f2 + f0 * f0);
  const double x0 = f2 / sl, x1 = 0.0, x2 = -f0 / sl;
  const double y0 = f1 * x2 - f2 * x1, y1 = f2 * x0 - f0 * x2, y2 = f0 * x1 - f1 * x0;
  auto scaled = [](double a, double b, double c, double k) {
    return Float3{static_cast<float>(a * k), static_cast<float>(b * k), static_cast<float>(c * k)};
  };
  const Float3 r = scaled(x0, x1, x2, size);
  const Float3 u = scaled(y0, y1, y2, size);
  const Float3 f = scaled(f0, f1, f2, size * kHaloCentreDepth);
  auto at = [&](float a, float b) { return Float3{p.x + a * r.x + b * u.x, p.y + a * r.y + b * u.y, p.z + a * r.z + b * u.z}; };
  const float m = kFlareDefaultElementSize;
  // Forward points to the eye, so subtracting it moves the centre away from the eye for a positive
  // depth, off the plane of the ring.
  const Float3 c{p.x - f.x, p.y - f.y, p.z - f.z};
  struct Corner {
    float a, b, u, v;
  };
  // The ring walks round the square from the middle of one side. Texture coordinates follow the
  // position: -1 gives 0, 0 gives m and 1 gives 1.
  const Corner ring[8] = {{-1, 0, 0, m}, {-1, -1, 0, 0}, {0, -1, m, 0}, {1, -1, 1, 0},
                          {1, 0, 1, m},  {1, 1, 1, 1},   {0, 1, m, 1},  {-1, 1, 0, 1}};
  std::vector<FlareVertex> strip;
  auto centre = [&] { strip.push_back({c.x, c.y, c.z, color, m, m}); };
  auto corner = [&](int i) {
    const Float3 q = at(ring[i].a, ring[i].b);
    strip.push_back({q.x, q.y, q.z, color, ring[i].u, ring[i].v});
  };
  centre();
  // Putting the centre between neighbouring corners turns the strip into a fan: corner i, centre,
  // corner i + 1 is a visible triangle, and the triangles in between use the centre twice and have
  // no area.
  for (int i = 0; i < 8; ++i) centre(), corner(i);
  // Corner 0 again closes the ring. The doubled centre at the end lets the next halo follow in the
  // same strip through triangles without area. In all 1 + 16 + 4 = 21 vertices.
  centre(), corner(0), centre(), centre();
  return strip;
}

TEST_F(FlareRenderTest, HalosAreDrawnAsOneStripInBlocksOf64) {
  HaloRegistry* halos = GetHaloRegistry();
  ASSERT_NE(halos, nullptr);
  for (int i = 0; i < 65; ++i) {
    const int32_t id = halos->AddHalo();
    halos->UpdateHalo(id, {0.01f * static_cast<float>(i), 0, 5}, 0xFF204080u, 0.5f, 1);
  }
  // Behind the camera, closer than its size, or on a layer the camera leaves out: not drawn.
  halos->UpdateHalo(halos->AddHalo(), {0, 0, -5}, 0xFFFFFFFFu, 0.5f, 1);
  halos->UpdateHalo(halos->AddHalo(), {0, 0, 0.4f}, 0xFFFFFFFFu, 0.5f, 1);
  // Every layer but bit 2 stays visible, so only the halo added next is left out by the mask.
  camera->SetCullingMask(~2u);
  halos->UpdateHalo(halos->AddHalo(), {0, 0, 5}, 0xFFFFFFFFu, 0.5f, 2);
  device->calls.clear();
  ShaderRenderState& state = *GetGlobalShaderRenderState();
  halos->Render(nullptr, state, camera->GetWorldToCameraMatrix());
  const std::vector<RecordedCall> schedules = device->Only(kRenderDeviceOperationScheduleDynamicGeometryJob);
  ASSERT_EQ(schedules.size(), 1u);
  std::vector<RecordedCall> draws = Draws();
  ASSERT_EQ(draws.size(), 1u);
  // 64 halos of 21 vertices fill the first block with 1344, and the 65th adds 21. Both blocks
  // still go out in one draw.
  EXPECT_EQ(draws[0].ranges[0].vertexCount, 1344 + 21);
  ASSERT_EQ(draws[0].streamBytes.size() >= 1, true);
  // Guards the raw read below, which reaches up to the last vertex of the 65th halo.
  ASSERT_GE(draws[0].streamBytes[0].size(), (1344u + 21u) * sizeof(FlareVertex));
  // The last kept halo opens the second block; it is drawn as the plain loop says.
  const auto* drawn = reinterpret_cast<const FlareVertex*>(draws[0].streamBytes[0].data()) + 1344;
  const std::vector<FlareVertex> expected = ReferenceHalo({0.64f, 0, 5}, 0.5f, 0xFF204080u, {0, 0, 0});
  for (int v = 0; v < 21; ++v) {
    SCOPED_TRACE(v);
    EXPECT_NEAR(drawn[v].x, expected[v].x, 1e-5f);
    EXPECT_NEAR(drawn[v].y, expected[v].y, 1e-5f);
    EXPECT_NEAR(drawn[v].z, expected[v].z, 1e-5f);
    EXPECT_EQ(drawn[v].color, expected[v].color) << "five sizes away the colour is kept";
    EXPECT_EQ(drawn[v].u, expected[v].u);
    EXPECT_EQ(drawn[v].v, expected[v].v);
  }

  // 64 halos are one full block.
  camera->SetCullingMask(~0u);
  // The kept halos have ids 1 to 65 and the three undrawn ones 66 to 68, so these calls leave
  // exactly 64.
  halos->RemoveHalo(65);
  halos->RemoveHalo(66);
  halos->RemoveHalo(67);
  halos->RemoveHalo(68);
  device->calls.clear();
  halos->Render(nullptr, state, camera->GetWorldToCameraMatrix());
  draws = Draws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].ranges[0].vertexCount, 1344);
}

TEST_F(FlareRenderTest, HaloIdsFollowTheLastRecordAndNothingIsDrawnWithoutHalos) {
  HaloRegistry* halos = GetHaloRegistry();
  device->calls.clear();
  halos->Render(nullptr, *GetGlobalShaderRenderState(), camera->GetWorldToCameraMatrix());
  EXPECT_TRUE(device->calls.empty()) << "no halos: the device is not touched";
  EXPECT_EQ(halos->AddHalo(), 1);
  EXPECT_EQ(halos->AddHalo(), 2);
  EXPECT_EQ(halos->AddHalo(), 3);
  halos->RemoveHalo(2);
  // A new id is the last record's id plus one: the records are now 1 and 3, which gives 4.
  EXPECT_EQ(halos->AddHalo(), 4) << "removing a middle halo changes no later id";
  halos->RemoveHalo(4);
  EXPECT_EQ(halos->AddHalo(), 4) << "removing the last and adding gives the same id";
  EXPECT_EQ(halos->GetRecords().data[0].color, 0xFF000000u) << "opaque black until its owner updates it";
  // An unknown id is ignored, and the records 1, 3 and 4 stay.
  halos->RemoveHalo(99);
  EXPECT_EQ(halos->GetRecords().size, 3u);

  // A halo component keeps one record while it is active.
  Entity* owner = CreateEntityWithComponents("halo", "TransformComponent", nullptr);
  entities.push_back(owner);
  auto* halo = static_cast<LightHalo*>(AddComponentByName(owner, "LightHalo", nullptr));
  ASSERT_NE(halo, nullptr);
  halo->ResetToDefaults();
  halo->CompleteSetup(0);
  ASSERT_NE(halo->haloId, 0);
  EXPECT_EQ(halos->GetRecords().data[halos->GetRecords().size - 1].color, 0xFF808080u);
  halo->SetEnabled(false);
  EXPECT_EQ(halo->haloId, 0);
  // Back to the three records from before, so the component held just one, although it was both
  // added and set up.
  EXPECT_EQ(halos->GetRecords().size, 3u);
}

TEST(HaloFade, ColoursFadeFromOneSizeAwayToFullAtTheExtentMultiple) {
  const uint32_t color = 0xFF8040C0u;
  // The distance is negative in front of the camera. At one size away the level is 0.5, cut to n =
  // 0, and c x 1 >> 8 is 0 for any byte.
  EXPECT_EQ(FadeHaloColor(color, -1.0f, 1.0f), 0u) << "n = 0: every channel c >> 8";
  EXPECT_EQ(FadeHaloColor(color, -kSizeFromExtent, 1.0f), color);
  EXPECT_EQ(FadeHaloColor(color, -10.0f, 1.0f), color);
  // Half-way: level = Q x 1.5 - Q + H, channel (c x (n + 1)) >> 8.
  const int32_t n = static_cast<int32_t>(kFlareColorScale * 1.5f - kFlareColorScale + kFlareSplit);
  const uint32_t faded = FadeHaloColor(color, -1.5f, 1.0f);
  const uint32_t channels[4] = {0xC0, 0x40, 0x80, 0xFF};
  for (int i = 0; i < 4; ++i) {
    // Alpha fades like the colour channels. The n + 1 lets a full level of 255 return c x 256 >>
    // 8, which is c unchanged.
    EXPECT_EQ((faded >> (8 * i)) & 0xFFu, (channels[i] * static_cast<uint32_t>(n + 1)) >> 8) << "channel " << i;
  }
}

}  // namespace
