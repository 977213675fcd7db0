// Headset cameras through the frame: the device's begin-frame hook moves every on-screen camera
// that renders to the headset to the centre eye, relative to where it stood, only while the world
// runs; deactivation and a scene load that replaces the scenes put the cameras back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/frame/frame_hooks.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "input/tests/vr/vr_test_support.h"
#include "input/vr/vr_descriptor_registry.h"
#include "input/vr/vr_device.h"
#include "input/vr/vr_device_manager.h"
#include "input/vr/vr_node_tracker.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_registry.h"

class LoadActivationQueue;

namespace {

// Both eyes at z = 2, half a unit either side: the centre eye is at (0, 0, 2).
float gEyeZ = 2.0f;
extern "C" bool ReportEyes(int32_t index, VrNodeRecord* record) {
  if (index > 1) return false;
  std::strcpy(record->name, GetVrNodeName(index));
  record->position[0] = index == 0 ? -0.5f : 0.5f;
  record->position[1] = 0.0f;
  record->position[2] = gEyeZ;
  record->rotation[0] = record->rotation[1] = record->rotation[2] = 0.0f;
  record->rotation[3] = 1.0f;
  return true;
}
extern "C" bool HeadsetPresent() { return true; }
extern "C" bool InitialiseTracked(VrDeviceTable* table) {
  table->createNodeTracker = 1;
  table->getNodePose = ReportEyes;
  return true;
}

class VrHeadsetCameraTest : public testing::Test {
 protected:
  void SetUp() override {
    gEyeZ = 2.0f;
    DefineCameraClass();
    ASSERT_TRUE(StartObjectSystem());
    CreateCameraRegistry();
    SetMainRenderDevice(&renderer_);
    VrDeviceDescriptor descriptor = MakeVrDescriptor("tracked");
    descriptor.initialise = InitialiseTracked;
    descriptor.isPresent = HeadsetPresent;
    ASSERT_TRUE(RegisterVrDescriptor(descriptor));
    manager_ = new VrDeviceManager();
    manager_->SelectDevice({CoreString("tracked")}, true);
    device_ = manager_->GetDevice();
    ASSERT_NE(device_, nullptr);
    ASSERT_NE(device_->GetNodeTracker(), nullptr);
    device_->SetEnabled(true);
    device_->Activate();
    ASSERT_TRUE(device_->IsActive());
  }
  void TearDown() override {
    delete manager_;
    for (Entity* entity : entities_) DestroyEntityHierarchy(entity);
    SetGlobalModeFlag(false);
    SetMainRenderDevice(nullptr);
    DestroyCameraRegistry();
    StopObjectSystem();
    UndefineCameraClass();
    ClearFrameHooks();
  }
  TransformComponent* NewCamera(Float3 position, uint32_t eyeMask) {
    Entity* entity = CreateEntityWithComponents(CoreString("eye camera"), "TransformComponent", "Camera", nullptr);
    EXPECT_NE(entity, nullptr);
    if (entity == nullptr) return nullptr;
    entities_.push_back(entity);
    auto* camera = static_cast<Camera*>(FindComponentOfType(entity, &Camera::typeInfo));
    camera->SetStereoEyeMask(eyeMask);
    TransformComponent* transform = GetTransformOfEntity(entity);
    transform->SetLocalPosition(position);
    return transform;
  }
  static void ExpectAt(const TransformComponent* transform, Float3 expected) {
    const Float3 position = transform->GetLocalPosition();
    EXPECT_NEAR(position.x, expected.x, 1e-5f);
    EXPECT_NEAR(position.y, expected.y, 1e-5f);
    EXPECT_NEAR(position.z, expected.z, 1e-5f);
  }

  VrProject project_{"tracked"};
  RecordingRenderDevice renderer_;
  VrDeviceManager* manager_ = nullptr;
  VrDevice* device_ = nullptr;
  std::vector<Entity*> entities_;
};

TEST_F(VrHeadsetCameraTest, HeadsetCamerasFollowTheCentreEyeWhileTheWorldRuns) {
  TransformComponent* headset = NewCamera({1, 0, 0}, 3);
  TransformComponent* flat = NewCamera({5, 0, 0}, 0);
  ASSERT_EQ(GetCameraRegistry()->onScreenCameras.size(), 2u);

  SetGlobalModeFlag(false);
  RunFramePipeline();
  ExpectAt(headset, {1, 0, 0});

  SetGlobalModeFlag(true);
  RunFramePipeline();
  ExpectAt(headset, {1, 0, 2});
  ExpectAt(flat, {5, 0, 0});
  // Relative to the start, not to the last frame's position.
  gEyeZ = 3.0f;
  RunFramePipeline();
  ExpectAt(headset, {1, 0, 3});

  device_->Deactivate();
  ExpectAt(headset, {1, 0, 0});
  EXPECT_EQ(device_->GetNodeTracker()->GetTrackedCameraCount(), 0u);
}

TEST_F(VrHeadsetCameraTest, ASceneLoadThatReplacesTheScenesRestoresTheCameras) {
  TransformComponent* headset = NewCamera({1, 0, 0}, 1);
  SetGlobalModeFlag(true);
  RunFramePipeline();
  ExpectAt(headset, {1, 0, 2});
  // An additive load keeps the tracking.
  InvokeAllWith3(GetEngineEventList(kEventListSceneActivating), 1, static_cast<LoadActivationQueue*>(nullptr), 1);
  ExpectAt(headset, {1, 0, 2});
  EXPECT_EQ(device_->GetNodeTracker()->GetTrackedCameraCount(), 1u);
  InvokeAllWith3(GetEngineEventList(kEventListSceneActivating), 1, static_cast<LoadActivationQueue*>(nullptr), 0);
  ExpectAt(headset, {1, 0, 0});
  EXPECT_EQ(device_->GetNodeTracker()->GetTrackedCameraCount(), 0u);
}

}  // namespace
