// The camera object: its defaults, the consistency check, property rules, registry membership,
// targets (with the fallback when a target texture goes away), CopyFrom, and its stored form in
// every archive kind, including older layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/render_surface.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/transforms/transform.h"
#include "render/lighting/cameras/camera.h"
#include "render/pipeline/nodes/scene_renderer_set.h"
#include "render/lighting/cameras/camera_constants.h"
#include "render/pipeline/loop/command_buffer_event_table.h"
#include "render/tests/lighting/stored_component_head.h"
#include "render/tests/loose_objects.h"
#include "render/tests/named_read_back.h"
#include "render/tests/remapped_references.h"
#include "serialization/tests/stored_object.h"
#include "serialization/tests/stored_words.h"
#include "serialization/tests/version_one_bit_mask.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "serialization/transfers/value_array_elements.h"
#include "serialization/transfers/value_transfers.h"

namespace {

// The renderer's side as a test sees it: registry calls are logged, and one render texture is known.
class RecordingServices : public CameraServices {
 public:
  // Answers for the single id held in textureId and hands the rest to the base class. The test for
  // zero is needed because textureId starts at zero; without it, a camera with no target would be
  // given this texture.
  bool ResolveTargetTexture(GlobalObjectId id, CameraTargetTexture* out) override {
    // The RenderTarget pointer is just the address of textureColor under another type, so it may
    // be compared but not read through.
    if (id == 0 || id != textureId) return CameraServices::ResolveTargetTexture(id, out);
    *out = {reinterpret_cast<RenderTarget*>(&textureColor), &textureColor, &textureDepth, 64, 32};
    return true;
  }
  void AddCamera(Camera& camera) override { log.push_back({'+', &camera}); }
  // Also forgets the current camera when that is the one leaving, so GetCurrentCamera can't return
  // a camera that has been removed.
  void RemoveCamera(Camera& camera) override {
    log.push_back({'-', &camera});
    if (current == &camera) current = nullptr;
  }
  Camera* GetCurrentCamera() override { return current; }
  void SetCurrentCamera(Camera* camera) override { current = camera; }

  struct Entry {
    char kind;
    Camera* camera;
  };
  // Calls in the order they arrive: '+' for an add, '-' for a remove. Creating a live camera
  // writes entries too, so a test clears the log just before the step it measures.
  std::vector<Entry> log;
  Camera* current = nullptr;
  // Zero means no texture is known. A test sets this before it makes a camera look up its target.
  GlobalObjectId textureId = 0;
  RenderSurface textureColor{};
  RenderSurface textureDepth{};
};

class CameraTest : public ::testing::Test {
 protected:
  // Each step leans on the one before: the camera class is defined before the object system
  // starts, and the device and services are in place before a test creates its first camera.
  void SetUp() override {
    DefineCameraClass();
    ASSERT_TRUE(StartObjectSystem());
    device = new RecordingRenderDevice();
    SetMainRenderDevice(device);
    // The size must agree with the 64 by 32 that ResolveTargetTexture reports, since the target
    // tests expect that size and an aspect of 2.
    services.textureColor = {1, 64, 32, 1, 1, 0, 2, {0, 0}, 1, 0};
    services.textureDepth = {1, 64, 32, 1, 1, 0, 2, {0, 0}, 0, 0};
    SetCameraServices(&services);
  }
  // Objects go first, while the services, the object system and the device are still there to take
  // the calls that destruction makes. The device is deleted last, after both global device
  // pointers have been cleared.
  void TearDown() override {
    for (Entity* entity : entities) DestroyEntityHierarchy(entity);
    for (Object* object : loose) DestroyObjectNow(object);
    SetCameraServices(nullptr);
    StopObjectSystem();
    UndefineCameraClass();
    SetMainRenderDevice(nullptr);
    SetCurrentRenderDevice(nullptr);
    delete device;
  }

  // A camera of its own, not on an Entity, after Reset.
  Camera* NewCamera() {
    // The camera is entered in loose, which TearDown empties with DestroyObjectNow, so a test must
    // not destroy it itself.
    return NewLooseObject<Camera>(loose);
  }
  // A camera on an active Entity with a transform.
  Camera* NewLiveCamera() {
    // The component names form a variable argument list that ends at the null pointer. The camera
    // belongs to the Entity and goes with its hierarchy in TearDown, so it must not be put in
    // loose as well.
    Entity* entity = CreateEntityWithComponents("camera", "TransformComponent", "Camera", nullptr);
    entities.push_back(entity);
    return static_cast<Camera*>(FindComponentOfType(entity, &Camera::typeInfo));
  }
  // Counts the entries of one kind since the log was last cleared.
  size_t RegistryCalls(char kind) const {
    size_t n = 0;
    for (const auto& entry : services.log) n += entry.kind == kind ? 1 : 0;
    return n;
  }

  RecordingRenderDevice* device = nullptr;
  RecordingServices services;
  std::vector<Entity*> entities;
  std::vector<Object*> loose;
};

}  // namespace

TEST_F(CameraTest, ResetGivesTheUserDefaultsAndAbsentServicesLeaveAValidCamera) {
  SetCameraServices(nullptr);  // nothing of the renderer is there
  Camera* camera = NewCamera();
  // A reference, not a copy: the clip distance checks at the end of the test see the settings as
  // they are after the calls in between.
  const CameraSettings& s = camera->settings;
  EXPECT_EQ(s.normalizedViewportRect.x, 0.0f);
  EXPECT_EQ(s.normalizedViewportRect.y, 0.0f);
  EXPECT_EQ(s.normalizedViewportRect.width, 1.0f);
  EXPECT_EQ(s.normalizedViewportRect.height, 1.0f);
  EXPECT_EQ(s.depth, 0.0f);
  // -1 is also the lowest path that CheckConsistency lets through.
  EXPECT_EQ(s.renderingPath, -1);
  EXPECT_EQ(s.clearFlags, 1);
  EXPECT_EQ(s.backgroundColor.a, 0.0f);
  EXPECT_EQ(s.backgroundColor.b, kDefaultBackgroundBlue);
  EXPECT_EQ(s.stereoEyeMask, 3u);
  EXPECT_EQ(s.fieldOfView, kDefaultFieldOfView);
  EXPECT_EQ(s.nearClip, kDefaultNearClip);
  EXPECT_EQ(s.farClip, kDefaultFarClip);
  EXPECT_EQ(s.cullingMask.bits, ~0u);
  EXPECT_EQ(s.secondaryLayerMask, ~0u);
  EXPECT_EQ(s.colorSurfaceCount, 1);
  EXPECT_TRUE(s.occlusionCulling);
  EXPECT_EQ(s.cameraKind, 1u);
  // A tolerance of zero asks for an exact identity matrix.
  EXPECT_TRUE(s.worldToClipMatrix.IsIdentity(0.0f));
  EXPECT_EQ(camera->rawProjectionInRenderLoop, 1);
  // Every camera gets its render loop, its lights' shadow table, its command-buffer event table and
  // its one-frame renderer list.
  EXPECT_NE(camera->renderLoop, nullptr);
  EXPECT_NE(camera->lightShadowTable, nullptr) << "every camera keeps its lights' shadows between passes";
  ASSERT_NE(camera->commandBufferEvents, nullptr);
  EXPECT_EQ(camera->commandBufferEvents->count, kCameraCommandBufferEventCount);
  ASSERT_NE(camera->temporaryRenderers, nullptr);
  EXPECT_EQ(camera->temporaryRenderers->renderers.size, 0u);
  // The calls that reach the absent parts do nothing.
  camera->ReleaseCommandBuffers();
  camera->ClearTemporaryRenderers(0);
  camera->SetTargetTexture(nullptr);
  EXPECT_EQ(camera->GetTargetTexture(), nullptr);
  // The default camera is valid for rendering.
  EXPECT_GE(s.nearClip, kMinNearClip);
  EXPECT_GE(s.farClip, s.nearClip + kMinClipRange);
}

TEST_F(CameraTest, ConsistencyCheckClampsPathAndClipDistances) {
  // The first two rows clamp the path into -1 to 3: 7 becomes 3 and -5 becomes -1. The next three
  // show that a near distance of 0 is raised to kMinNearClip for a perspective camera only, while
  // an orthographic one keeps 0 and even -4. In the last two the far distance is not beyond the
  // near one, so it becomes near plus kMinClipRange: with near 5, both far 5 and far 1 end at 5 +
  // kMinClipRange.
  const struct {
    int32_t path;
    bool orthographic;
    float nearClip, farClip;
    int32_t expectedPath;
    float expectedNear, expectedFar;
  } cases[] = {
      {7, false, 1, 100, 3, 1, 100},
      {-5, false, 1, 100, -1, 1, 100},
      {2, false, 0.0f, 100, 2, kMinNearClip, 100},
      {2, true, 0.0f, 100, 2, 0.0f, 100},
      {2, true, -4.0f, 100, 2, -4.0f, 100},
      {2, false, 5, 5, 2, 5, 5 + kMinClipRange},
      {2, true, 5, 1, 2, 5, 5 + kMinClipRange},
  };
  // A new camera for each row keeps one row's clamped values out of the next.
  for (const auto& c : cases) {
    Camera* camera = NewCamera();
    camera->settings.renderingPath = c.path;
    camera->settings.orthographic = c.orthographic;
    camera->settings.nearClip = c.nearClip;
    camera->settings.farClip = c.farClip;
    camera->CheckConsistency();
    EXPECT_EQ(camera->settings.renderingPath, c.expectedPath);
    EXPECT_EQ(camera->settings.nearClip, c.expectedNear);
    // The far distance can be the result of a sum, so it is compared with a tolerance for
    // rounding; the path and the near distance are compared exactly.
    EXPECT_FLOAT_EQ(camera->settings.farClip, c.expectedFar);
  }
}

TEST_F(CameraTest, FrameHistoryBringsTheDepthTextureWithOneWarning) {
  Camera* camera = NewCamera();
  ReportCapture capture;
  // Frame history needs the depth texture. Asking for both satisfies that, so nothing is reported.
  camera->SetAuxiliaryTextureFlags(kCameraDepthTexture | kCameraFrameHistory);
  EXPECT_EQ(capture.Count(), 0u);
  // Frame history alone: the camera adds the depth flag itself and warns. The result, 5, is the
  // two flag bits 1 and 4 together.
  camera->SetAuxiliaryTextureFlags(kCameraFrameHistory);
  EXPECT_EQ(camera->GetAuxiliaryTextureFlags(), 5u);
  // The capture covers both calls, so a count of one belongs to the second call alone.
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_NE(capture.reports[0].flags & kReportWarning, 0u);
  EXPECT_EQ(capture.reports[0].contextObjectId, camera->GetObjectId());
}

TEST_F(CameraTest, PropertiesMarkCachesAndFieldOfViewResetDoesNot) {
  Camera* camera = NewCamera();
  // A new camera may start with its caches marked, so the marks are cleared first; otherwise a
  // mark found later would not show which call set it.
  camera->settings.projectionDirty = camera->settings.worldToClipDirty = camera->settings.nonObliqueProjectionDirty = 0;
  // Resetting only notes that the field of view is implicit again and leaves the projection cache
  // unmarked. Setting a value, below, does the opposite: it marks both projection caches and
  // clears the implicit flag.
  camera->ResetFieldOfView();
  EXPECT_EQ(camera->settings.projectionDirty, 0);
  EXPECT_EQ(camera->settings.implicitFieldOfView, 1);
  camera->SetFieldOfView(30);
  EXPECT_EQ(camera->settings.projectionDirty, 1);
  EXPECT_EQ(camera->settings.nonObliqueProjectionDirty, 1);
  EXPECT_EQ(camera->settings.implicitFieldOfView, 0);
  camera->SetAspect(2);
  EXPECT_EQ(camera->settings.implicitAspect, 0);
  camera->settings.worldToCameraDirty = 0;
  camera->OnTransformChanged();
  EXPECT_EQ(camera->settings.worldToCameraDirty, 1);
  // The settings keep the shader as an object id, so the camera itself can stand in for a shader
  // here.
  camera->SetOverrideShader(camera, "RenderType");
  EXPECT_EQ(camera->settings.overrideShader, camera->GetObjectId());
  // The id and the tag are cleared together, so no tag is left without its shader.
  camera->ResetOverrideShader();
  EXPECT_EQ(camera->settings.overrideShader, 0);
  EXPECT_TRUE(camera->settings.overrideShaderTag.Empty());
  // A pixel rect of no height gives aspect 1.
  camera->SetNormalizedViewportRect({0, 0, 1, 0});
  // Width over height would divide by zero for this rect, hence the fixed result of 1.
  camera->ResetAspect();
  EXPECT_EQ(camera->GetAspect(), 1.0f);
}

TEST_F(CameraTest, DepthAndTargetChangesResortOnlyLiveCameras) {
  Camera* idle = NewCamera();
  services.log.clear();
  // A camera without an Entity is not in the registry, so a new depth is stored and no registry
  // call is made.
  idle->SetDepth(4);
  EXPECT_EQ(idle->GetDepth(), 4.0f);
  EXPECT_TRUE(services.log.empty());

  Camera* live = NewLiveCamera();
  ASSERT_NE(live, nullptr);
  ASSERT_TRUE(live->IsActiveAndEnabled());
  EXPECT_GE(RegistryCalls('+'), 1u);
  services.log.clear();
  // A re-sort is a remove followed by an add, so the camera is entered again with its new depth.
  // The order matters: an add before the remove would end with the camera out of the registry.
  live->SetDepth(-1);
  ASSERT_EQ(services.log.size(), 2u);
  EXPECT_EQ(services.log[0].kind, '-');
  EXPECT_EQ(services.log[1].kind, '+');

  RenderSurface color{}, depth{};
  RenderSurface* colors[1] = {&color};
  services.log.clear();
  // New target buffers re-sort a live camera just as a new depth does, which gives the same two
  // calls.
  live->SetTargetBuffers(0, 1, colors, &depth, nullptr);
  EXPECT_EQ(services.log.size(), 2u);
  services.log.clear();
  live->SetTargetBuffers(0, 1, colors, &depth, nullptr);  // the same buffers again
  EXPECT_TRUE(services.log.empty());

  // The log is known to be empty here, so the single remove comes from deactivating the owner.
  live->GetOwner()->SetActive(false);
  EXPECT_EQ(RegistryCalls('-'), 1u);
}

TEST_F(CameraTest, DestroyedTargetTextureFallsBackToTheBackBuffer) {
  Camera* live = NewLiveCamera();
  Camera* target = NewCamera();  // any object stands for the render texture's id
  // This has to come before SetTargetTexture: the services recognise no other id, and the surfaces
  // checked below come from that lookup.
  services.textureId = target->GetObjectId();
  live->SetTargetTexture(target);
  EXPECT_EQ(live->settings.targetTexture, target->GetObjectId());
  EXPECT_EQ(live->settings.colorSurfaces[0], &services.textureColor);
  EXPECT_EQ(live->settings.depthSurface, &services.textureDepth);
  EXPECT_EQ(live->GetTargetTexture(), target);
  EXPECT_EQ(live->GetTargetSize().width, 64.0f);
  // 64 / 32 = 2, the aspect of the texture and not of the display.
  EXPECT_FLOAT_EQ(live->GetAspect(), 2.0f);

  services.log.clear();
  ReportCapture capture;
  // Called directly, with the target object still alive: the camera decides by comparing the id
  // with the one in its settings.
  live->OnTargetTextureDestroyed(target->GetObjectId());
  EXPECT_EQ(live->settings.targetTexture, 0);
  EXPECT_EQ(live->settings.colorSurfaces[0], device->backBufferColor);
  EXPECT_EQ(live->settings.colorSurfaceTextures[0], nullptr);
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_NE(capture.reports[0].flags & kReportError, 0u);
  EXPECT_EQ(capture.reports[0].contextObjectId, live->GetObjectId());
  // Still registered: re-sorted, never only removed.
  EXPECT_EQ(RegistryCalls('-'), RegistryCalls('+'));
  EXPECT_TRUE(live->IsActiveAndEnabled());

  // Another texture going away leaves the camera alone.
  live->OnTargetTextureDestroyed(target->GetObjectId() + 1);
  EXPECT_EQ(capture.Count(), 1u);
}

TEST_F(CameraTest, ReleasedSurfacesAreDroppedAndScriptBuffersMustMatch) {
  Camera* camera = NewCamera();
  RenderSurface color{0, 16, 16, 1, 1, 0, 2, {0, 0}, 1, 0};
  RenderSurface depth{0, 16, 16, 1, 1, 0, 2, {0, 0}, 0, 0};
  RenderSurface small{0, 8, 8, 1, 1, 0, 2, {0, 0}, 1, 0};
  const CameraBufferRecord screen[1] = {{0, &color}};
  // A record pairs a texture id with a surface, and id 0 stands for a buffer of the display. One
  // colour and one depth buffer, both of the display and both 16 by 16, are accepted.
  ASSERT_TRUE(camera->SetTargetBuffersFromRecords(1, screen, {0, &depth}));
  EXPECT_EQ(camera->settings.colorSurfaces[0], &color);

  ReportCapture capture;
  // Makes the camera's own id name a known texture for the records below.
  services.textureId = camera->GetObjectId();
  // One colour buffer of the display next to one of a texture: a set must not mix the two.
  const CameraBufferRecord mixed[2] = {{0, &color}, {camera->GetObjectId(), &color}};
  EXPECT_FALSE(camera->SetTargetBuffersFromRecords(2, mixed, {0, &depth}));
  // Both are display buffers, but 16 by 16 beside 8 by 8: the sizes of a set must agree.
  const CameraBufferRecord sizes[2] = {{0, &color}, {0, &small}};
  EXPECT_FALSE(camera->SetTargetBuffersFromRecords(2, sizes, {0, &depth}));
  const CameraBufferRecord textured[1] = {{camera->GetObjectId(), &color}};
  EXPECT_FALSE(camera->SetTargetBuffersFromRecords(1, textured, {0, &depth}));  // depth on the display
  // One report for each refusal. A refused set changes nothing, so the buffers accepted earlier
  // are still in place and the count is still 1.
  EXPECT_EQ(capture.Count(), 3u);
  EXPECT_EQ(camera->settings.colorSurfaces[0], &color);
  EXPECT_EQ(camera->settings.colorSurfaceCount, 1);

  capture.Clear();
  // small was only part of a refused set, so the camera doesn't hold it and its release is
  // ignored.
  camera->OnSurfaceReleased(&small, 0);  // not one of its buffers
  EXPECT_EQ(camera->settings.depthSurface, &depth);
  // Losing one buffer drops the whole set: releasing the depth surface clears the colour pointer
  // as well, with a single report for both.
  camera->OnSurfaceReleased(&depth, 0);
  EXPECT_EQ(camera->settings.depthSurface, nullptr);
  EXPECT_EQ(camera->settings.colorSurfaces[0], nullptr);
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_EQ(capture.reports[0].contextObjectId, camera->GetObjectId());
}

TEST_F(CameraTest, CopyFromTakesTheSettingsBlockAndPose) {
  Camera* source = NewLiveCamera();
  Camera* copy = NewLiveCamera();
  source->SetFieldOfView(33);
  source->SetCullingMask(0x0F);
  source->SetOverrideShader(source, "Opaque");
  // renderGuard is a member of the camera itself, outside the settings block, so CopyFrom must
  // leave the copy's value at 0.
  source->renderGuard = 1;
  GetTransformOfEntity(source->GetOwner())->SetWorldPosition({1, 2, 3});
  source->GetOwner()->SetLayer(5);
  copy->CopyFrom(source);
  EXPECT_EQ(copy->GetFieldOfView(), 33.0f);
  EXPECT_EQ(copy->GetCullingMask(), 0x0Fu);
  EXPECT_STREQ(copy->settings.overrideShaderTag.CStr(), "Opaque");
  // Equal text at different addresses: the copy has its own string and doesn't depend on the
  // source's.
  EXPECT_NE(copy->settings.overrideShaderTag.CStr(), source->settings.overrideShaderTag.CStr());
  EXPECT_EQ(copy->renderGuard, 0);  // run-time state stays
  EXPECT_EQ(GetTransformOfEntity(copy->GetOwner())->GetWorldPosition().z, 3.0f);
  EXPECT_EQ(copy->GetOwner()->GetLayer(), 5);
  // Moving the transform reaches the camera as the transform-changed message.
  copy->settings.worldToCameraDirty = copy->settings.worldToClipDirty = 0;
  GetTransformOfEntity(copy->GetOwner())->SetWorldPosition({4, 5, 6});
  EXPECT_EQ(copy->settings.worldToCameraDirty, 1);
  EXPECT_EQ(copy->settings.worldToClipDirty, 1);

  ReportCapture capture;
  // A null source is reported once and leaves the earlier copy untouched, so the field of view is
  // still 33.
  copy->CopyFrom(nullptr);
  EXPECT_EQ(capture.Count(), 1u);
  EXPECT_EQ(copy->GetFieldOfView(), 33.0f);
}

namespace {

// The camera's nineteen stored fields after the base part, written out by hand.
std::vector<uint8_t> HandBuiltStream(GlobalObjectId target) {
  // Built without the camera's own transfer code, so a change to the order, width or padding of a
  // stored field shows up as a difference. A field added to the camera has to be added here too.
  // The head takes 16 bytes and the whole stream 117.
  std::vector<uint8_t> bytes;
  PutWord(bytes, 0);  // owner: file index, then the 8-byte object index
  PutWord(bytes, 0);
  PutWord(bytes, 0);
  PutByte(bytes, 1);  // enabled
  PutPadding(bytes);
  PutWord(bytes, 2);  // 1 clear flags
  for (float v : {0.5f, 0.25f, 0.125f, 1.0f}) PutFloat(bytes, v);  // 2 background
  for (float v : {0.0f, 0.5f, 1.0f, 0.5f}) PutFloat(bytes, v);     // 3 viewport
  PutFloat(bytes, 0.5f);                                            // 4 near
  PutFloat(bytes, 250.0f);                                          // 5 far
  PutFloat(bytes, 45.0f);                                           // 6 field of view
  PutByte(bytes, 1);                                                // 7 orthographic
  PutPadding(bytes);
  PutFloat(bytes, 7.0f);        // 8 orthographic size
  PutFloat(bytes, -2.0f);       // 9 depth
  PutWord(bytes, 0x0000FF01u);  // 10 culling mask
  PutWord(bytes, 3);            // 11 rendering path
  // The reference has the same shape as the owner's: the id goes into the 4-byte file index, and
  // the 8-byte object index that follows is zero.
  PutWord(bytes, static_cast<uint32_t>(target));  // 12 target texture
  PutWord(bytes, 0);
  PutWord(bytes, 0);
  PutWord(bytes, 2);    // 13 target display
  PutWord(bytes, 1);    // 14 eye mask
  PutByte(bytes, 1);    // 15 high dynamic range
  PutByte(bytes, 0);    // 16 occlusion culling
  PutPadding(bytes);
  PutFloat(bytes, 12.0f);   // 17 convergence
  PutFloat(bytes, 0.07f);   // 18 separation
  // This byte lies at offset 116 and ends the stream, so the total is not a multiple of four. The
  // byte-swapping loop in the stored form test relies on that.
  PutByte(bytes, 1);        // 19 single eye, no padding after it
  return bytes;
}

void ExpectStoredFields(const Camera& camera, GlobalObjectId target) {
  const CameraSettings& s = camera.settings;
  // The expected values differ from the defaults where Reset's are known, such as clear flags 2
  // against 1 and occlusion culling off against on, so a field that a reader skipped is noticed.
  EXPECT_EQ(s.clearFlags, 2);
  EXPECT_EQ(s.backgroundColor.g, 0.25f);
  EXPECT_EQ(s.backgroundColor.a, 1.0f);
  EXPECT_EQ(s.normalizedViewportRect.y, 0.5f);
  EXPECT_EQ(s.normalizedViewportRect.height, 0.5f);
  EXPECT_EQ(s.nearClip, 0.5f);
  EXPECT_EQ(s.farClip, 250.0f);
  EXPECT_EQ(s.fieldOfView, 45.0f);
  EXPECT_TRUE(s.orthographic);
  EXPECT_EQ(s.orthographicSize, 7.0f);
  EXPECT_EQ(s.depth, -2.0f);
  EXPECT_EQ(s.cullingMask.bits, 0x0000FF01u);
  EXPECT_EQ(s.renderingPath, 3);
  EXPECT_EQ(s.targetTexture, target);
  EXPECT_EQ(s.targetDisplay, 2);
  EXPECT_EQ(s.stereoEyeMask, 1u);
  EXPECT_TRUE(s.hdrRequested);
  EXPECT_FALSE(s.occlusionCulling);
  EXPECT_EQ(s.stereoConvergence, 12.0f);
  // 0.07 has no exact binary form, yet exact comparison works because the same four bytes are
  // written and read back.
  EXPECT_EQ(s.stereoSeparation, 0.07f);
  EXPECT_TRUE(s.stereoSingleEye);
  // Not stored: they keep their values.
  EXPECT_EQ(s.secondaryLayerMask, 0x1234u);
  EXPECT_EQ(s.objectSortMode, 2);
  EXPECT_EQ(s.layerCullDistances[3], 9.0f);
  EXPECT_TRUE(s.worldToCameraMatrix.IsIdentity(0.0f));
}

// Gives fields outside the stored form recognisable values before a read. They must match the last
// checks in ExpectStoredFields, which prove that reading didn't reset them.
void PrepareUnstoredFields(Camera& camera) {
  camera.settings.secondaryLayerMask = 0x1234u;
  camera.settings.objectSortMode = 2;
  camera.settings.layerCullDistances[3] = 9.0f;
}

}  // namespace

TEST_F(CameraTest, StoredFormIsExactAndEveryReaderGivesTheSameCamera) {
  // Just a number, with no object made for it: the stored form and the checks deal in ids only.
  constexpr GlobalObjectId kTarget = 0x1234;
  Camera* camera = NewCamera();
  const std::vector<uint8_t> expected = HandBuiltStream(kTarget);
  camera->settings.clearFlags = 2;
  camera->settings.backgroundColor = {0.5f, 0.25f, 0.125f, 1.0f};
  camera->settings.normalizedViewportRect = {0.0f, 0.5f, 1.0f, 0.5f};
  camera->settings.nearClip = 0.5f;
  camera->settings.farClip = 250.0f;
  camera->settings.fieldOfView = 45.0f;
  camera->settings.orthographic = true;
  camera->settings.orthographicSize = 7.0f;
  camera->settings.depth = -2.0f;
  camera->settings.cullingMask.bits = 0x0000FF01u;
  camera->settings.renderingPath = 3;
  camera->settings.targetTexture = kTarget;
  camera->settings.targetDisplay = 2;
  camera->settings.stereoEyeMask = 1;
  camera->settings.hdrRequested = true;
  camera->settings.occlusionCulling = false;
  camera->settings.stereoConvergence = 12.0f;
  camera->settings.stereoSeparation = 0.07f;
  camera->settings.stereoSingleEye = true;
  StoredObject stored;
  stored.Store(*camera, "Camera");
  // The sizes are compared first, and a mismatch ends the test before the byte comparison.
  ASSERT_EQ(stored.Size(), expected.size());
  EXPECT_EQ(stored.Bytes(), expected);

  // The other byte order: every 4-byte value reversed (single bytes and padding stay).
  std::vector<uint8_t> swapped = expected;
  // The owner reference is three words at 0, 4 and 8. Offset 12 is left out because it holds the
  // enabled byte and its padding.
  for (size_t at : {0, 4, 8}) ReverseRange(swapped, at, 4);
  // Runs over the fields after the head in steps of four. The last full word starts at 112; the
  // single byte at 116 fails the bound and stays as it is. The target's 8-byte object index is
  // reversed as two halves, which gives the right bytes only because it is zero.
  for (size_t at = 16; at + 4 <= swapped.size(); at += 4) {
    // The two groups of single bytes: offset 64 holds the orthographic flag, and 64 + 40 = 104
    // holds the high dynamic range and occlusion flags. Reversing either would move a flag into
    // the padding. A change to the stored layout means changing these sums.
    const bool bytes = at == 16 + 4 + 16 + 16 + 12 || at == 16 + 4 + 16 + 16 + 12 + 4 + 4 + 4 + 4 + 4 + 12 + 4 + 4;
    if (!bytes) ReverseRange(swapped, at, 4);
  }
  // The first callback supplies a camera that already carries the unstored values, and the second
  // checks what was read into it.
  ReadStoredByEveryReader(
      stored, "Camera", swapped,
      [&] {
        Camera* camera = NewCamera();
        PrepareUnstoredFields(*camera);
        return camera;
      },
      [&](const Camera& read) { ExpectStoredFields(read, kTarget); });

  // Cut short: the reader fails and reads zeros, without going past the data.
  std::vector<uint8_t> truncated(expected.begin(), expected.begin() + 40);
  // 40 bytes end inside the viewport rect: 16 for the head, 4 for the clear flags, 16 for the
  // background and 4 for the rect's x.
  stored.SetBytes(truncated);
  Camera* cut = NewCamera();
  stored.ReadBinary<BinaryReader>(*cut);
  EXPECT_TRUE(stored.failed);
}

TEST_F(CameraTest, RemapperVisitsTheOwnerThenTheTargetTexture) {
  Camera* live = NewLiveCamera();
  live->settings.targetTexture = 55;
  Entity* owner = live->GetOwner();
  // The pass without writing back comes first, because the other one replaces the target id and
  // the visit could no longer report 55.
  for (bool writeBack : {false, true}) {
    const std::vector<GlobalObjectId> seen = RemapReferencesBy(*live, 100, writeBack);
    // The owner and the target texture are the only references visited, in that order. A new
    // reference in the camera raises this count.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], owner->GetObjectId());
    EXPECT_EQ(seen[1], 55);
    // Each id is mapped to itself plus 100, so 55 becomes 155, but only when the result is written
    // back.
    EXPECT_EQ(live->settings.targetTexture, writeBack ? 155 : 55);
    live->SetOwner(owner);  // written back, an id that names nothing leaves the owner null
  }
}

namespace {

// A camera as an older layout stored it: the orthographic flag under its former name and a
// version 1 culling mask, nothing else of the camera.
struct OldCamera {
  // The head comes first, as in the current layout, so the owner and the enabled flag are read in
  // the usual way.
  StoredComponentHead head;
  bool orthographic = true;
  BitMask32 mask{0x20u};

  template <class Archive>
  void Transfer(Archive& archive) {
    head.Transfer(archive);
    archive.Transfer(orthographic, kCameraOrthographicFormerFieldName, kFieldBool);
    // The flag takes one byte, so the stream is brought back to its alignment before the mask.
    archive.Align();
    TransferVersionOneBitMask(archive, mask, "cullingMask");
  }
};

}  // namespace

TEST_F(CameraTest, OlderLayoutsUpgradeTheMaskAndFindTheRenamedFlag) {
  OldCamera old;
  StoredObject stored;
  // Stored under the class name Camera, so that the named reader below takes it for one.
  stored.Store(old, "Camera");
  Camera* camera = NewCamera();
  // Differs from the default of all bits set, so the check below shows that upgrading the culling
  // mask doesn't touch this mask.
  camera->settings.secondaryLayerMask = 7;
  // Fields are found by name here, which lets the former name lead to the orthographic flag and
  // lets absent fields keep the values from Reset.
  stored.ReadNamed(*camera, "Camera");
  EXPECT_FALSE(stored.failed);
  EXPECT_TRUE(camera->IsOrthographic());
  // A version 1 mask contributes its low 16 bits and the upgrade sets the upper 16: 0x0020 becomes
  // 0xFFFF0020.
  EXPECT_EQ(camera->GetCullingMask(), 0xFFFF0020u);
  EXPECT_EQ(camera->settings.secondaryLayerMask, 7u);
  EXPECT_EQ(camera->GetFieldOfView(), kDefaultFieldOfView);  // absent: kept
}
