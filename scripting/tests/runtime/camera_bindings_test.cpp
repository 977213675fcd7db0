// The camera bindings called from C#: a new depth moves only a registered camera, the pixel
// rectangle divides by the target's size and leaves the viewport alone for an empty target, the
// array of every camera is filled or refused by its length, the texture-generation flags add bit 0
// to bit 2 with one warning, the event and eye indexes are compared unsigned, the 2D ray finds
// nothing without the 2D module, the 3D ray asks the module with the normalised direction and the
// culling AND event layers and answers the hit entity, the stored settings, stereo arrays, frustum
// corners and configuration warnings reach scripts, and the oblique projection follows its four
// steps while the camera keeps its own projection.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/math/matrix44.h"
#include "graphics/device/view/device_view.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/module_interfaces.h"
#include "objects/tests/entities/tracked_entities.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_registry.h"
#include "render/lighting/settings/graphics_config.h"
#include "render/pipeline/loop/command_buffer.h"
#include "scripting/bindings/operation_handles.h"
#include "scripting/tests/bindings/support/binding_test_fixture.h"
#include "scripting/tests/bindings/support/managed_test_run.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

bool Display800x600(int32_t* width, int32_t* height) {
  *width = 800;
  *height = 600;
  return true;
}

class CameraBindings : public BindingTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineCameraClass());
    ASSERT_TRUE(DefineGraphicsConfigClass());
    BindingTest::SetUp();
    ASSERT_NE(GetCameraRegistry(), nullptr);
    SetDisplaySizeSource(&Display800x600);
    a = NewCamera("A", 0);
    b = NewCamera("B", 1);
    c = NewCamera("C", 2);
    c->SetEnabled(false);
    GetCameraRegistry()->ProcessPendingChanges();
  }
  void TearDown() override {
    for (Entity* entity : entities) DestroyEntityHierarchy(entity);
    SetDisplaySizeSource(nullptr);
    BindingTest::TearDown();
    UndefineGraphicsConfigClass();
    UndefineCameraClass();
  }
  Camera* NewCamera(const char* name, float depth) {
    auto* camera = NewTrackedEntityComponent<Camera>(entities, name, "Camera");
    camera->SetDepth(depth);
    return camera;
  }
  std::vector<float> Floats(const char* method) {
    std::istringstream text(InvokeStaticText("CameraTests", method));
    std::vector<float> values;
    float value;
    while (text >> value) values.push_back(value);
    return values;
  }

  std::vector<Entity*> entities;
  Camera* a = nullptr;
  Camera* b = nullptr;
  Camera* c = nullptr;
};

TEST_F(CameraBindings, ANewDepthMovesOnlyARegisteredCamera) {
  EXPECT_TRUE(RunManaged("CameraTests:DepthReordersOnlyARegisteredCamera",
                         {GetOrCreateScriptObject(a), GetOrCreateScriptObject(b), GetOrCreateScriptObject(c)}));
  EXPECT_EQ(c->GetDepth(), -5.0f);
}

TEST_F(CameraBindings, TheArrayOfEveryCameraIsFilledOrRefusedByItsLength) {
  EXPECT_TRUE(RunManaged("CameraTests:AllCamerasInto", {GetOrCreateScriptObject(a)}));
}

TEST_F(CameraBindings, ThePixelRectangleIsTakenOverTheTargetsSize) {
  EXPECT_TRUE(RunManaged("CameraTests:PixelRectOnASizedTarget", {GetOrCreateScriptObject(a)}));
  SetDisplaySizeSource(nullptr);  // an empty display
  EXPECT_TRUE(RunManaged("CameraTests:PixelRectOnAnEmptyTarget", {GetOrCreateScriptObject(b)}));
}

TEST_F(CameraBindings, FlagsSettingsAndUnsignedIndexes) {
  CommandBuffer* buffer = CommandBuffer::Construct(kMemoryTagCommandBuffer);
  ASSERT_NE(buffer, nullptr);
  buffer->AddReference();  // the test's own; the script releases the handle's
  ManagedObject* handle = NewNativePointerHandle(FindEngineManagedClass("CommandBuffer"), "native", buffer);
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(RunManaged("CameraTests:SettingsFlagsAndIndexes", {GetOrCreateScriptObject(a), handle}));
  EXPECT_EQ(a->GetAuxiliaryTextureFlags(), 5u);
  EXPECT_EQ(a->GetFieldOfView(), 30.0f);
  EXPECT_EQ(buffer->GetReferenceCount(), 1) << "the events hold no reference to the buffer any more";
  buffer->Release();
}

TEST_F(CameraBindings, MatricesCopiesAndTheListOfCameras) {
  EXPECT_TRUE(RunManaged("CameraTests:MatricesCopiesAndTheListOfCameras",
                         {GetOrCreateScriptObject(a), GetOrCreateScriptObject(b)}));
  EXPECT_EQ(a->GetFieldOfView(), 75.0f);
}

TEST_F(CameraBindings, TheRayInto2DPhysicsFindsNothingWithoutTheModule) {
  EXPECT_TRUE(RunManaged("CameraTests:RaysWithoutA2DModule", {GetOrCreateScriptObject(a)}));
}

// What the installed 3D ray query was asked, and the entity it answers.
struct RecordedRay {
  int calls = 0;
  Float3 origin{};
  Float3 direction{};
  float distance = 0;
  uint32_t mask = 0;
  int32_t queryMode = -1;
  Entity* hit = nullptr;
};
RecordedRay gRecordedRay;

Entity* RecordRay(const Float3& origin, const Float3& direction, float distance, uint32_t layerMask,
                  int32_t queryMode) {
  RecordedRay& r = gRecordedRay;
  ++r.calls;
  r.origin = origin;
  r.direction = direction;
  r.distance = distance;
  r.mask = layerMask;
  r.queryMode = queryMode;
  return r.hit;
}

TEST_F(CameraBindings, TheRayInto3DPhysicsAsksTheModuleAndAnswersTheHitEntity) {
  EXPECT_TRUE(RunManaged("CameraTests:RaysWithoutA3DModule", {GetOrCreateScriptObject(a)}));
  gRecordedRay = RecordedRay{};
  gRecordedRay.hit = b->GetOwner();
  SetPhysicsRaycastEntityHook(&RecordRay);
  const bool ran = RunManaged("CameraTests:RaysInto3DPhysics",
                              {GetOrCreateScriptObject(a), GetOrCreateScriptObject(b->GetOwner())});
  SetPhysicsRaycastEntityHook(nullptr);
  EXPECT_TRUE(ran);
  EXPECT_EQ(gRecordedRay.calls, 1) << "neither the zero direction nor the empty ray reaches the module";
  EXPECT_EQ(gRecordedRay.mask, 0x08u) << "culling 0x0F AND event 0x3C, layer 2 left out";
  EXPECT_EQ(gRecordedRay.queryMode, 2);
  EXPECT_EQ(gRecordedRay.distance, 50.0f);
  EXPECT_EQ(gRecordedRay.origin.y, 2.0f);
  EXPECT_FLOAT_EQ(gRecordedRay.direction.z, 1.0f) << "the direction is normalised";
}

TEST_F(CameraBindings, StoredSettingsStereoArraysCornersAndTheCurrentCamera) {
  EXPECT_TRUE(RunManaged("CameraTests:StoredSettingsAndStereoArrays", {GetOrCreateScriptObject(a)}));
  EXPECT_EQ(a->GetRenderOptionOverride(), 1);
  EXPECT_EQ(a->GetObjectSortMode(), 2);
  EXPECT_EQ(a->GetStereoEyeMask(), 1u);
  EXPECT_STREQ(a->settings.overrideShaderTag.CStr(), "Opaque");
  EXPECT_TRUE(RunManaged("CameraTests:MakeCurrentAndClear", {GetOrCreateScriptObject(b)}));
  EXPECT_EQ(GetCameraRegistry()->GetCurrentCamera(), nullptr);
}

TEST_F(CameraBindings, ConfigurationWarningsAreTheCamerasNotes) {
  a->SetRenderingPath(3);
  ASSERT_TRUE(RunManaged("CameraTests:ConfigurationWarnings", {GetOrCreateScriptObject(a)}));
  CameraNote notes[kMaxCameraNotes];
  const int32_t count = a->GetConfigurationNotes(notes);
  ASSERT_GT(count, 0) << "a deferred camera on a device without deferred shading has a note";
  std::string expected;
  for (int32_t i = 0; i < count; ++i) expected += std::string(i > 0 ? "|" : "") + notes[i].text;
  EXPECT_EQ(InvokeStaticText("CameraTests", "WarningsText"), expected);
}

TEST_F(CameraBindings, TheObliqueProjectionFollowsItsFourSteps) {
  ASSERT_TRUE(RunManaged("CameraTests:ObliqueProjection", {GetOrCreateScriptObject(a)}));
  const std::vector<float> oblique = Floats("ObliqueText");
  const std::vector<float> projection = Floats("ProjectionText");
  ASSERT_EQ(oblique.size(), 16u);
  ASSERT_EQ(projection.size(), 16u);
  // The perspective matrix of 60 degrees, aspect 1, near 0.3 and far 100, and its inverse written
  // out by hand (column-major: element [column * 4 + row]).
  const double n = 0.3, f = 100, cot = 1.0 / std::tan(30.0 * M_PI / 180.0);
  double p[4][4] = {{cot, 0, 0, 0}, {0, cot, 0, 0}, {0, 0, (f + n) / (n - f), 2 * f * n / (n - f)}, {0, 0, -1, 0}};
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      EXPECT_NEAR(projection[column * 4 + row], p[row][column], 1e-5) << "the camera keeps its projection";
    }
  }
  const double inverse[4][4] = {{1 / cot, 0, 0, 0},
                                {0, 1 / cot, 0, 0},
                                {0, 0, 0, -1},
                                {0, 0, 1 / p[2][3], p[2][2] / p[2][3]}};
  // Step 1: the corner of clip space opposite the plane, by the signs of the plane's x and y.
  const double plane[4] = {0.3, -0.4, -0.8, 2};
  const double clip[4] = {1, -1, 1, 1};
  double corner[4] = {0, 0, 0, 0};
  for (int row = 0; row < 4; ++row) {
    for (int k = 0; k < 4; ++k) corner[row] += inverse[row][k] * clip[k];
  }
  // Steps 2 to 4: the plane scaled by 2 / (plane . corner), the third row the scaled plane less
  // the fourth.
  double dot = 0;
  for (int i = 0; i < 4; ++i) dot += plane[i] * corner[i];
  for (int column = 0; column < 4; ++column) p[2][column] = plane[column] * (2 / dot) - p[3][column];
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      EXPECT_NEAR(oblique[column * 4 + row], p[row][column], 1e-5) << "row " << row << " column " << column;
    }
  }
}

}  // namespace
