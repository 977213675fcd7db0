// The probe manager on the recording device: registration through activation, the packed data and
// its rebuild, the sky entry, the per-view copy the renderer blends from and the anchor look-up; the
// capture requests spread over updates, the preset's switch, reflection bounces, the size clamp, the
// pooled capture contexts, refused requests and the capture run from the off-screen camera pass.
#include <cmath>
#include <vector>

#include "app/frame_clock.h"
#include "files/builtin_resource_registry.h"
#include "foundation/tests/report_capture.h"
#include "objects/interfaces/module_interfaces.h"
#include "objects/interfaces/terrain_module_interface.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"
#include "render/lighting/cameras/camera_registry.h"
#include "render/lighting/cameras/effects/material_blits.h"
#include "render/lighting/cameras/culling/culling_output.h"
#include "render/lighting/lights/forward_light_assignment.h"
#include "render/lighting/probes/cube_face_passes.h"
#include "render/lighting/probes/cube_probe.h"
#include "render/lighting/probes/cube_probe_manager.h"
#include "render/lighting/probes/probe_render_hooks.h"
#include "render/lighting/scene/scene_render_settings.h"
#include "render/lighting/settings/render_preset_table.h"
#include "render/pipeline/deferred/reflection_probe_order.h"
#include "render/tests/pipeline/loop/render_loop_test_support.h"
#include "render/textures/builtin_textures.h"
#include "render/textures/materials/material.h"
#include "render/textures/targets/render_target.h"

namespace {

// Counts the faces the capture camera renders (one opaque stage per face).
class FaceCountingHooks : public RecordingLoopHooks {
 public:
  // Only one event of a face's sequence is counted, so a face adds exactly one. The event still
  // goes on to the base class, so its recording is the same as without the counter.
  void FireCameraEvent(Camera& camera, int32_t event, RenderNodeQueue* nodes) override {
    if (event == kEventBeforeForwardOpaque) ++faces;
    RecordingLoopHooks::FireCameraEvent(camera, event, nodes);
  }
  int32_t faces = 0;
};

class CubeProbeManagerTest : public RenderLoopTest {
 protected:
  // The probe, preset, settings and clock classes are defined before anything is created from
  // their type information. The manager comes before any probe, as activating a probe registers it
  // there.
  void SetUp() override {
    ASSERT_TRUE(DefineBuiltinResourceRegistryClass());
    ASSERT_TRUE(DefineCubeProbeClass());
    DefineRenderPresetTableClass();
    DefineSceneRenderSettingsClass();
    DefineFrameClockClass();
    RenderLoopTest::SetUp();
    // Comes after the base SetUp, so that no hooks set there can replace the counting ones.
    SetRenderLoopHooks(&counting);
    CreateCameraRegistry();
    ASSERT_TRUE(CubeProbeManager::Create());
    manager = GetCubeProbeManager();
    // Starts with no remembered cube pass materials, so that this test's materials come from the
    // shaders registered below and not from those of an earlier test.
    ForgetCubePassMaterials();
    registry = static_cast<BuiltinResourceRegistry*>(
        CreateObjectOfType(&BuiltinResourceRegistry::typeInfo, 0, kMemoryTagDefault, 0));
    SetGlobalSlot(kBuiltinResourceRegistrySlot, registry);
    for (const char* name : {kCubeDownsampleShaderName, kCubeCopyShaderName, kCubeBlendShaderName, kBlitCopyShaderName}) {
      ASSERT_TRUE(registry->Add(name, MakeShader({kLightModeAlways})->GetObjectId()));
    }
    presets = static_cast<RenderPresetTable*>(CreateObjectOfType(&RenderPresetTable::typeInfo, 0, kMemoryTagDefault, 0));
    presets->ResetToDefaults();
    // Every preset is switched, so the tests don't depend on which one is current.
    for (RenderPreset& preset : presets->presets) preset.realtimeProbesEnabled = true;
    SetGlobalSlot(kSlotRenderPresetTable, presets);
    clock = static_cast<FrameClock*>(CreateObjectOfType(&FrameClock::typeInfo, 0, kMemoryTagDefault, 0));
    // Request numbers are taken from this count, so a start of 100 keeps them well apart from zero
    // and from the -1 that stands for no request.
    clock->frameCount = 100;
    SetGlobalSlot(kFrameClockGlobalSlot, clock);
  }
  void TearDown() override {
    // Entities go first, while the manager still exists, because a probe that is deactivated has
    // to be taken off the manager's list.
    for (Entity* entity : probeEntities) DestroyEntityHierarchy(entity);
    {
      // Takes in whatever the material getters report during the clean-up; nothing checks its
      // count.
      ReportCapture quiet;
      // The materials are collected before the forget calls below, since afterwards the getters
      // could no longer hand them out. They are destroyed with the other loose objects.
      for (int32_t slot = 0; slot < 3; ++slot) {
        if (Material* made = GetCubePassMaterial(slot)) loose.push_back(made);
      }
      // A cube capture copies through the built-in blit material, which lives until it is forgotten.
      if (Material* blit = GetBuiltinBlitMaterialA()) loose.push_back(blit);
    }
    ForgetCubePassMaterials();
    ForgetBuiltinBlitMaterials();
    CubeProbeManager::Destroy();
    // The slots are emptied before their objects are destroyed further down, so that no global
    // slot is left pointing at a dead object for the next test.
    SetGlobalSlot(kBuiltinResourceRegistrySlot, nullptr);
    SetGlobalSlot(kSlotRenderPresetTable, nullptr);
    SetGlobalSlot(kFrameClockGlobalSlot, nullptr);
    SetGlobalSlot(kSlotSceneRenderSettings, nullptr);
    loose.push_back(registry);
    loose.push_back(presets);
    loose.push_back(clock);
    for (Object* object : loose) DestroyObjectNow(object);
    DestroyCameraRegistry();
    RenderLoopTest::TearDown();
    UndefineCubeProbeClass();
  }

  // A live probe of the mode at position; real-time probes refresh by script only unless asked.
  CubeProbe* NewProbe(int32_t mode, const Float3& position, int32_t refresh = kProbeRefreshScriptOnly) {
    // The entity starts inactive, which leaves time to set the probe up before it registers.
    Entity* entity = CreateEntityWithFlags(CoreString("probe"), false, 0, "TransformComponent", nullptr);
    probeEntities.push_back(entity);
    GetTransformOfEntity(entity)->SetLocalPosition(position);
    auto* probe = static_cast<CubeProbe*>(AddNewComponentOfClass(entity, kClassIdCubeProbe));
    // Has to come before the assignments below, which it would otherwise overwrite.
    probe->ResetToDefaults();
    probe->probeMode = mode;
    probe->refreshMode = refresh;
    probe->resolution = 16;
    // Activation is last because it registers the probe, and for a real-time probe that also
    // queues a first complete capture. Fields that a test changes after this call still count for
    // that capture, as it runs only in the next update.
    entity->Activate();
    return probe;
  }
  // Puts a settings object with the given bounce count into the global slot. Tests that don't call
  // this expect one pass of six faces for each complete cube capture. The object goes to loose, so
  // TearDown destroys it after the slot is emptied.
  void SetBounces(int32_t bounces) {
    auto* settings =
        static_cast<SceneRenderSettings*>(CreateObjectOfType(&SceneRenderSettings::typeInfo, 0, kMemoryTagDefault, 0));
    settings->reflectionBounces = bounces;
    SetGlobalSlot(kSlotSceneRenderSettings, settings);
    loose.push_back(settings);
  }
  // One frame's update, the frame count one further.
  bool Step() {
    // The count moves before the update, so a probe finished in this step is stamped with the new
    // frame. The tests take a true result to mean that a capture was completed, not just that some
    // faces were drawn.
    ++clock->frameCount;
    return manager->Update();
  }

  FaceCountingHooks counting;
  CubeProbeManager* manager = nullptr;
  BuiltinResourceRegistry* registry = nullptr;
  RenderPresetTable* presets = nullptr;
  FrameClock* clock = nullptr;
  // Holds the plain anchor entities as well as those with probes; TearDown destroys each with its
  // hierarchy.
  std::vector<Entity*> probeEntities;
  // Objects without an entity that the test must destroy itself, such as textures, settings and
  // capture targets.
  std::vector<Object*> loose;
};

TEST_F(CubeProbeManagerTest, ActivationRegistersAndTheRebuildPacksCubeAndPlanarProbesInTheirOwnSlots) {
  CubeProbe* a = NewProbe(kProbeModeBaked, {1, 2, 3});
  CubeProbe* planar = NewProbe(kProbeModeBaked, {0, 0, 0});
  planar->probeType = kProbeTypePlanar;
  CubeProbe* other = NewProbe(kProbeModeBaked, {0, 0, 0});
  other->probeType = 2;
  CubeProbe* b = NewProbe(kProbeModeBaked, {-4, 0, 0});
  // The box is centred on the position plus the offset, and its half size is half the absolute
  // size. For x that is 1 + 1 = 2 and |-2| / 2 = 1, and for z the half size is 6 / 2 = 3.
  a->boxSize = {-2, 4, 6};
  a->boxOffset = {1, 0, 0};
  a->boxProjection = true;
  a->importance = 3;
  ASSERT_EQ(manager->probes.size, 4u);
  // The fields above were written directly, after registration, so the test asks for the rebuild
  // itself before it reads the packed arrays.
  manager->RebuildProbeData();
  EXPECT_EQ(manager->cubeBoxes.size, 2u);
  EXPECT_EQ(manager->planarFrames.size, 1u);
  EXPECT_EQ(a->dataSlot, 0);
  EXPECT_EQ(b->dataSlot, 1);
  // Planar probes are numbered on their own from 0, so a slot means something only together with
  // the probe's type. The probe of type 2 is in neither array and still reads 0.
  EXPECT_EQ(planar->dataSlot, 0);
  EXPECT_EQ(other->dataSlot, 0);
  const ProbeBox& box = manager->cubeBoxes[0];
  EXPECT_EQ(box.centre.x, 2.0f);
  EXPECT_EQ(box.halfSize.x, 1.0f);
  EXPECT_EQ(box.halfSize.z, 3.0f);
  const CubeProbeSample& sample = manager->cubeSamples[0];
  // The sample keeps the probe's own position, while the box centre above includes the offset.
  EXPECT_EQ(sample.position.y, 2.0f);
  EXPECT_EQ(sample.boxProjection, 1.0f);
  EXPECT_EQ(sample.importance, 3);
  EXPECT_EQ(sample.texture, GetDefaultTextureIdForDimension(kTextureDimensionCube)) << "the default stands in";
  // The deferred reflections pass sees the same two cube probes, the planar one left out.
  DeferredReflectionProbe listed[4] = {};
  ASSERT_EQ(GetSceneReflectionProbes(listed, 1), 2) << "the count is the scene's, the copy the capacity's";
  EXPECT_EQ(listed[0].importance, 3);
  EXPECT_EQ(listed[0].centre.x, 2.0f);
  EXPECT_EQ(listed[0].extent.z, 3.0f);
  EXPECT_EQ(listed[0].boxProjection, 1);
  EXPECT_EQ(listed[0].cubeTexture, static_cast<uint32_t>(sample.texture));
  EXPECT_EQ(listed[1].importance, 0) << "beyond the capacity nothing is written";

  // Deactivation takes a probe out; the last one moves into its place.
  a->GetOwner()->SetActive(false);
  EXPECT_EQ(manager->probes.size, 3u);
  EXPECT_FALSE(manager->IsRegistered(a));
  EXPECT_EQ(a->requestFrame, -1);
}

// Follows one render node through three states: no probes at all, an anchor that forces one probe,
// and a free choice between two. At each probe stage the blend record and the list from
// GetProbesAffecting must agree.
TEST_F(CubeProbeManagerTest, TheViewCopyGivesTheSkyWithoutProbesAndAnAnchorUsesOnlyItsProbe) {
  ForwardLightingHooks hooks;
  ProbeNodeServices services;
  RenderNode node{};
  node.block.flags = 1u << kRenderableReflectionProbeShift;  // mode 1
  node.reflectionBox = {{0, 0, 0}, {0.5f, 0.5f, 0.5f}};
  node.reflectionProbeIndices[0] = node.reflectionProbeIndices[1] = -1;
  ViewRenderData view{};
  ProbeBlendRecord out{};
  // The blend reads the view's copy and not the manager, so the copy has to be taken again after
  // each rebuild, as is done further down.
  ASSERT_TRUE(manager->CopyProbeData(&view.probes));
  hooks.BlendReflectionProbes(&view, node, &out);
  EXPECT_FALSE(out.Differs(manager->defaultBlend));
  EXPECT_EQ(out.blendFactor, 0.0f);

  // Two probes over the object; an anchor on the second's entity makes it the only one.
  CubeProbe* near = NewProbe(kProbeModeBaked, {0, 0, 0});
  CubeProbe* far = NewProbe(kProbeModeBaked, {3, 0, 0});
  near->importance = far->importance = 1;
  // Both probes need their data slots before the anchor look-up, which answers with a slot.
  manager->RebuildProbeData();
  AABB box{};
  int16_t indices[2];
  services.LookUpProbeAnchor(far->GetOwner(), node.reflectionBox, &box, indices);
  EXPECT_EQ(indices[0], far->dataSlot);
  EXPECT_EQ(indices[1], 1);
  // The look-up's two results go into the node unchanged. A first index of 0 or more makes the
  // blend use that slot alone, while -1 lets it search.
  node.reflectionProbeIndices[0] = indices[0];
  node.reflectionProbeIndices[1] = indices[1];
  ASSERT_TRUE(manager->CopyProbeData(&view.probes));
  hooks.BlendReflectionProbes(&view, node, &out);
  // The probe at x = 3 wins although the other is centred on the object, so the anchor overrides
  // the usual choice.
  EXPECT_EQ(out.entries[0].box.centre.x, 3.0f);
  EXPECT_EQ(out.blendFactor, 1.0f);
  DynamicArray<ProbeWeight> list;
  list.tag = kMemoryTagDefault;
  manager->GetProbesAffecting(node.reflectionBox, far->GetOwner(), 1, &list);
  ASSERT_EQ(list.size, 1u);
  EXPECT_EQ(list[0].probe, far);
  EXPECT_EQ(list[0].weight, 1.0f);

  // Without the anchor both count, the nearer box centre first, and the weights follow the record's.
  node.reflectionProbeIndices[0] = node.reflectionProbeIndices[1] = -1;
  hooks.BlendReflectionProbes(&view, node, &out);
  // The list still holds the one entry from the call above. A size of 2 shows that the call starts
  // the list anew, as appending would give 3.
  manager->GetProbesAffecting(node.reflectionBox, nullptr, 1, &list);
  ASSERT_EQ(list.size, 2u);
  EXPECT_EQ(list[0].probe, near);
  EXPECT_EQ(out.entries[0].box.centre.x, 0.0f);
  EXPECT_FLOAT_EQ(list[0].weight, out.blendFactor);
  EXPECT_FLOAT_EQ(list[1].weight, 1.0f - out.blendFactor);
  // An anchor without a probe moves the look-up to its position.
  services.LookUpProbeAnchor(probeEntities[0], {{9, 9, 9}, {1, 1, 1}}, &box, indices);
  EXPECT_EQ(indices[0], near->dataSlot);
  Entity* plain = CreateEntityWithFlags(CoreString("plain"), true, 0, "TransformComponent", nullptr);
  probeEntities.push_back(plain);
  GetTransformOfEntity(plain)->SetLocalPosition({7, 0, 0});
  services.LookUpProbeAnchor(plain, {{9, 9, 9}, {1, 2, 3}}, &box, indices);
  // The anchor has no probe, so no slot is forced. Only the centre of the box that was passed in
  // is replaced: x goes from 9 to 7, while the extent {1, 2, 3} is kept.
  EXPECT_EQ(indices[0], -1);
  EXPECT_EQ(box.center.x, 7.0f);
  EXPECT_EQ(box.extent.z, 3.0f);
  list.FreeStorage();
  view.probes.cubeBoxes.FreeStorage();
  view.probes.cubeSamples.FreeStorage();
}

// Answers a box for one anchor, as the terrain module does for a terrain's entity.
class BoxedTerrain final : public TerrainModuleInterface {
 public:
  void* GetHeightField(Object*) override { return nullptr; }
  Float3 GetTerrainSize(Object*) override { return {0, 0, 0}; }
  bool DescribeTerrain(Object*, TerrainCollisionSource&) override { return false; }
  // Any other anchor gets false and leaves out untouched. The box is centre and extent, so it
  // spans 0 to 100 in x and z and 0 to 10 in y.
  bool GetTerrainBounds(AABB& out, Object* anchor) override {
    if (anchor != terrain) return false;
    out = {{50, 5, 50}, {50, 5, 50}};
    return true;
  }
  Object* terrain = nullptr;
};

TEST_F(CubeProbeManagerTest, ATerrainAnchorLooksUpProbesWithTheTerrainsBox) {
  Entity* ground = CreateEntityWithFlags(CoreString("ground"), true, 0, "TransformComponent", nullptr);
  probeEntities.push_back(ground);
  // Set apart from the terrain box's centre of 50, so the result tells which of the two sources
  // was used.
  GetTransformOfEntity(ground)->SetLocalPosition({7, 0, 0});
  BoxedTerrain terrain;
  terrain.terrain = ground;
  SetTerrainModuleInterface(&terrain);
  AABB box{};
  int32_t slot = 0, importance = 0;
  // The result is null and the slot -1 because the entity carries no probe; the box is still
  // filled in for the search that follows.
  EXPECT_EQ(ResolveProbeAnchor(ground, {{9, 9, 9}, {1, 1, 1}}, &box, &slot, &importance), nullptr);
  EXPECT_EQ(box.center.x, 50.0f) << "the terrain's box, not the entity's position";
  EXPECT_EQ(box.extent.y, 5.0f);
  EXPECT_EQ(slot, -1);
  // Does two jobs: it sets up the second half of the test, and it withdraws the pointer to a local
  // object before that object goes out of scope.
  SetTerrainModuleInterface(nullptr);
  ResolveProbeAnchor(ground, {{9, 9, 9}, {1, 1, 1}}, &box, &slot, &importance);
  EXPECT_EQ(box.center.x, 7.0f) << "without the module the anchor stands for its position";
}

TEST_F(CubeProbeManagerTest, TheSkyReflectionFillsBothDefaultEntries) {
  RenderTarget* sky =
      static_cast<RenderTarget*>(CreateObjectOfType(&RenderTarget::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  sky->dimension = kTextureDimensionCube;
  loose.push_back(sky);
  manager->SetSkyReflection(sky->GetObjectId(), 0.5f);
  const uint32_t id = DescribeTextureForSheet(*sky).currentId;
  float decode[4];
  GetProbeTextureDecodeValues(sky, 0.5f, decode);
  // Both entries hold the same sky, so the result is the sky whatever the blend factor. Box
  // projection is off in both.
  for (const ProbeBlendEntry& entry : manager->defaultBlend.entries) {
    EXPECT_EQ(entry.texture, id);
    EXPECT_EQ(entry.decode[0], decode[0]);
    EXPECT_EQ(entry.boxProjection, 0.0f);
  }
  EXPECT_EQ(manager->defaultBlend.blendFactor, 0.0f);
}

// A request sliced by face is queued as eight steps, six faces and then two filter steps, and each
// update takes one.
TEST_F(CubeProbeManagerTest, AScriptRequestSlicedByFaceFinishesInItsEighthUpdate) {
  CubeProbe* probe = NewProbe(kProbeModeRealtime, {0, 1, 0});
  // Set after activation, and it doesn't slice the registration's capture, which still draws its
  // six faces in one update.
  probe->timeSlicing = 1;
  // Registration marked the probe dirty: its complete capture runs first, all at once.
  ASSERT_TRUE(probe->renderPending);
  EXPECT_TRUE(Step());
  EXPECT_EQ(counting.faces, 6);
  EXPECT_FALSE(probe->renderPending);
  EXPECT_FALSE(probe->dirty);

  // The complete capture finished in frame 101. A request counts as finished once the probe's last
  // finished frame has reached its number, so the count moves to 102 first; a request numbered 101
  // would look finished before any of its steps ran.
  ++clock->frameCount;
  const int32_t request = probe->RenderProbe(0);
  EXPECT_EQ(request, clock->frameCount);
  EXPECT_EQ(manager->queuedRequests.size, 8u);
  EXPECT_EQ(probe->RenderProbe(0), request) << "a pending request is not made again";
  EXPECT_EQ(manager->queuedRequests.size, 8u);
  for (int32_t update = 1; update <= 8; ++update) {
    SCOPED_TRACE(update);
    counting.faces = 0;
    const bool finished = Step();
    // Updates 1 to 6 draw one face each. Updates 7 and 8 run the filter steps, which draw none,
    // and only the last one finishes the request.
    EXPECT_EQ(counting.faces, update <= 6 ? 1 : 0);
    EXPECT_EQ(finished, update == 8);
    EXPECT_EQ(probe->IsFinishedRendering(request), update == 8);
  }
  EXPECT_TRUE(manager->queuedRequests.size == 0);
  EXPECT_TRUE(probe->hasRealtimeTexture);
  ASSERT_NE(probe->realtimeTexture, nullptr);
  // The packed sample takes up the captured texture at the rebuild, in place of the default cube.
  manager->RebuildProbeData();
  EXPECT_EQ(manager->cubeSamples[0].texture, DescribeTextureForSheet(*probe->realtimeTexture).currentId);
}

TEST_F(CubeProbeManagerTest, WhileThePresetForbidsRealtimeProbesNothingIsProcessedOrDropped) {
  CubeProbe* probe = NewProbe(kProbeModeRealtime, {0, 0, 0});
  // With 0 all six faces are one step, so a request is queued as three: the faces and two filter
  // steps.
  probe->timeSlicing = 0;
  ASSERT_TRUE(Step());
  probe->RenderProbe(0);
  ASSERT_EQ(manager->queuedRequests.size, 3u);
  for (RenderPreset& preset : presets->presets) preset.realtimeProbesEnabled = false;
  // Clears the six faces of the registration's capture, so that the counts below belong to the
  // waiting requests alone.
  counting.faces = 0;
  probe->MarkDirty();  // an immediate request waits as well
  for (int32_t i = 0; i < 3; ++i) EXPECT_FALSE(Step());
  EXPECT_EQ(manager->cachedRealtimeAllowed, 0);
  EXPECT_EQ(counting.faces, 0);
  EXPECT_EQ(manager->queuedRequests.size, 3u);
  EXPECT_EQ(manager->immediateRequests.size, 1u);
  for (RenderPreset& preset : presets->presets) preset.realtimeProbesEnabled = true;
  Step();
  EXPECT_EQ(manager->cachedRealtimeAllowed, 1);
  // One update runs the immediate capture (6 faces) and then a single queued step (6 more). That
  // leaves 3 - 1 = 2 queued.
  EXPECT_EQ(counting.faces, 12) << "the complete capture and the next queued step (all six faces)";
  EXPECT_EQ(manager->queuedRequests.size, 2u);
}

TEST_F(CubeProbeManagerTest, ThreeBouncesCaptureAndFinishTheProbeThreeTimesInOneUpdate) {
  SetBounces(3);
  CubeProbe* probe = NewProbe(kProbeModeRealtime, {0, 0, 0});
  counting.faces = 0;
  probe->MarkDirty();  // deduplicated against the one registration queued
  EXPECT_EQ(manager->immediateRequests.size, 1u);
  EXPECT_TRUE(Step());
  // Each bounce draws the whole cube again: 3 * 6 = 18. The update still counts as one, so the
  // finished frame is the current one.
  EXPECT_EQ(counting.faces, 18);
  EXPECT_EQ(probe->lastFinishedFrame, clock->frameCount);
  EXPECT_EQ(manager->immediateRequests.size, 0u);
}

TEST_F(CubeProbeManagerTest, CaptureSizesAreClampedAndEqualSettingsShareOneContext) {
  CubeProbe* big = NewProbe(kProbeModeRealtime, {0, 0, 0});
  // Twice the largest size allowed. The target is made at 2048, and the clamp is reported once.
  big->resolution = 4096;
  {
    ReportCapture reports;
    RenderTarget* target = manager->CreateCaptureTarget(big, false);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->width, 2048);
    EXPECT_EQ(target->dimension, kTextureDimensionCube);
    EXPECT_EQ(reports.Count(), 1u);
    // The target was asked for directly and not through a capture, so the test has to destroy it.
    loose.push_back(target);
  }
  big->resolution = 16;
  CubeProbe* twin = NewProbe(kProbeModeRealtime, {5, 0, 0});
  ASSERT_TRUE(Step());
  // Both registrations are captured in the same update, 2 * 6 faces. The first gives its context
  // back before the second needs one.
  EXPECT_EQ(counting.faces, 12);
  EXPECT_EQ(manager->captureContexts.size, 1u) << "the second capture reuses the first's free context";
  EXPECT_TRUE(manager->captureContexts[0]->free);
  // A probe with other settings needs a context of its own.
  twin->hdr = false;
  // Both probes are marked, so both capture again: big finds the existing context, and twin, which
  // now differs in hdr, adds the second.
  twin->MarkDirty();
  big->MarkDirty();
  Step();
  EXPECT_EQ(manager->captureContexts.size, 2u);
  // The active scene's change releases the contexts and their targets.
  InvokeAllWith2(GetEngineEventList(kEventListActiveSceneChanged), static_cast<SceneRecord*>(nullptr),
                 static_cast<SceneRecord*>(nullptr));
  EXPECT_EQ(manager->captureContexts.size, 0u);
  // The probe's own pointer is cleared too; otherwise it would point at a released context.
  EXPECT_EQ(big->captureContext, nullptr);
}

TEST_F(CubeProbeManagerTest, AnInactiveProbesRequestIsRefusedAndLeavesLaterRequestsWorking) {
  CubeProbe* live = NewProbe(kProbeModeRealtime, {0, 0, 0});
  Step();
  CubeProbe* idle = NewProbe(kProbeModeRealtime, {2, 0, 0});
  // The probe stays a valid object but is no longer registered, which is the state in which a
  // request must be turned down.
  idle->GetOwner()->SetActive(false);
  {
    ReportCapture reports;
    EXPECT_EQ(idle->RenderProbe(0), -1);
    EXPECT_EQ(reports.Count(), 1u);
  }
  // A refused request must not stay marked as pending, since a pending probe doesn't accept a new
  // one.
  EXPECT_FALSE(idle->renderPending);
  EXPECT_EQ(manager->queuedRequests.size, 0u);
  live->timeSlicing = 0;
  const int32_t request = live->RenderProbe(0);
  // With no slicing a request is three steps, and each update takes one.
  for (int32_t i = 0; i < 3; ++i) Step();
  EXPECT_TRUE(live->IsFinishedRendering(request));
  // A probe that leaves takes its queued steps with it.
  live->RenderProbe(0);
  live->GetOwner()->SetActive(false);
  EXPECT_EQ(manager->queuedRequests.size, 0u);
}

TEST_F(CubeProbeManagerTest, APlanarProbeRendersOnceOrthographicallyFromItsPlaneIntoAFlatTarget) {
  CubeProbe* planar = NewProbe(kProbeModeRealtime, {0, 2, 0});
  // Changed after activation but before the first update, so the capture already queued at
  // registration is the planar one.
  planar->probeType = kProbeTypePlanar;
  planar->nearClip = 0.5f;
  GetTransformOfEntity(planar->GetOwner())->SetLocalScale({4, 2, 1});
  counting.faces = 0;
  ASSERT_TRUE(Step());
  EXPECT_EQ(counting.faces, 1) << "one render, not six faces";
  // The camera keeps the settings of its last capture, so they can be read after the update.
  Camera* camera = manager->GetCaptureCamera();
  ASSERT_NE(camera, nullptr);
  EXPECT_FALSE(camera->GetEnabled()) << "it never renders by itself";
  EXPECT_TRUE(camera->IsOrthographic());
  EXPECT_EQ(camera->GetOrthographicSize(), 2.0f);
  // The entity's scale sets the view: 4 / 2 in x and y gives the aspect of 2, and the orthographic
  // size equals the y scale here.
  EXPECT_FLOAT_EQ(camera->GetAspect(), 2.0f);
  // In front of the plane by the near distance, along the entity's z axis.
  const Float3 position = GetTransformOfEntity(camera->GetOwner())->GetWorldPosition();
  EXPECT_NEAR(position.z, 0.5f, 1e-5f);
  EXPECT_NEAR(position.y, 2.0f, 1e-5f);
  ASSERT_NE(planar->realtimeTexture, nullptr);
  EXPECT_EQ(planar->realtimeTexture->dimension, kTextureDimension2D);
  // The capture depth is back at 0 once the render is over.
  EXPECT_EQ(GetProbeCaptureDepth(), 0);
}

TEST_F(CubeProbeManagerTest, TheOffScreenCameraPassRunsTheUpdate) {
  CubeProbe* probe = NewProbe(kProbeModeRealtime, {0, 0, 0}, kProbeRefreshEveryFrame);
  probe->timeSlicing = 0;
  // Goes through the camera registry and not through Step, so the frame count stands still in this
  // test.
  GetCameraRegistry()->RenderOffscreenCameras();
  EXPECT_FALSE(probe->dirty) << "the registration's complete capture ran";
  EXPECT_EQ(counting.faces, 6);
  EXPECT_FALSE(probe->renderPending);
  // Every-frame probes ask again in each update unless a request is pending.
  GetCameraRegistry()->RenderOffscreenCameras();
  // The second pass queues three steps and runs the first at once: 6 + 6 = 12 faces, with 3 - 1 =
  // 2 steps left over.
  EXPECT_EQ(counting.faces, 12);
  EXPECT_TRUE(probe->renderPending);
  EXPECT_EQ(manager->queuedRequests.size, 2u) << "its faces ran, the two filter steps wait";
}

}  // namespace
