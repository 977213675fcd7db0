#include "input/vr/vr_node_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "objects/core/object_system_lifecycle.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/transforms/transform.h"

namespace {

// What the fake runtime reports this frame.
std::vector<VrNodeRecord> gNodes;
std::vector<VrControllerRecord> gControllers;

extern "C" bool ReportNode(int32_t index, VrNodeRecord* record) {
  if (index >= static_cast<int32_t>(gNodes.size())) return false;
  *record = gNodes[static_cast<size_t>(index)];
  return true;
}
extern "C" void ReportControllers(VrControllerRecord* records, int32_t count) {
  for (size_t i = 0; i < gControllers.size() && static_cast<int32_t>(i) < count; ++i) {
    // The runtime fills only what it has; the rest keeps the "not reported" marks.
    std::strcpy(records[i].name, gControllers[i].name);
    for (int32_t b = 0; b < kVrControllerButtonCount; ++b) {
      if (gControllers[i].buttons[b] != 0xFF) records[i].buttons[b] = gControllers[i].buttons[b];
    }
    for (int32_t a = 0; a < kVrControllerAxisCount; ++a) {
      if (gControllers[i].axes[a] < 255.0f) records[i].axes[a] = gControllers[i].axes[a];
    }
  }
}

VrNodeRecord Node(const char* name, Float3 position, Quat rotation) {
  VrNodeRecord record{};
  std::strcpy(record.name, name);
  record.position[0] = position.x, record.position[1] = position.y, record.position[2] = position.z;
  record.rotation[0] = rotation.x, record.rotation[1] = rotation.y, record.rotation[2] = rotation.z;
  record.rotation[3] = rotation.w;
  return record;
}

VrControllerRecord Controller(const char* name) {
  VrControllerRecord record{};
  std::strcpy(record.name, name);
  std::memset(record.buttons, 0xFF, sizeof(record.buttons));
  for (float& axis : record.axes) axis = 255.0f;
  return record;
}

// The input manager as the tracker feeds it.
std::map<std::string, int32_t> gJoysticks;
std::map<std::pair<int32_t, int32_t>, bool> gKeys;
std::map<std::pair<int32_t, int32_t>, float> gAxes;
std::map<std::string, bool> gConnected;
const VrControllerSink kSink = {
    [](const char* name) { return gJoysticks.emplace(name, static_cast<int32_t>(gJoysticks.size())).first->second; },
    [](int32_t row, int32_t button, bool down) { gKeys[{row, button}] = down; },
    [](int32_t row, int32_t axis, float value) { gAxes[{row, axis}] = value; },
    [](const char* name, bool connected) { gConnected[name] = connected; }};

class VrNodeTrackerTest : public testing::Test {
 protected:
  void SetUp() override {
    gNodes.clear();
    gControllers.clear();
    gJoysticks.clear();
    gKeys.clear();
    gAxes.clear();
    gConnected.clear();
    table_.getNodePose = ReportNode;
    table_.getControllerStates = ReportControllers;
  }
  VrDeviceTable table_{};
};

void ExpectPose(const VrNodePose* pose, Float3 position, Quat rotation) {
  ASSERT_NE(pose, nullptr);
  EXPECT_NEAR(pose->position.x, position.x, 1e-6f);
  EXPECT_NEAR(pose->position.y, position.y, 1e-6f);
  EXPECT_NEAR(pose->position.z, position.z, 1e-6f);
  EXPECT_NEAR(pose->rotation.x, rotation.x, 1e-6f);
  EXPECT_NEAR(pose->rotation.y, rotation.y, 1e-6f);
  EXPECT_NEAR(pose->rotation.z, rotation.z, 1e-6f);
  EXPECT_NEAR(pose->rotation.w, rotation.w, 1e-6f);
}

TEST_F(VrNodeTrackerTest, NodeNamesAreFixedPerKind) {
  EXPECT_EQ(std::strlen(GetVrNodeName(0)), 12u);
  EXPECT_EQ(std::strlen(GetVrNodeName(1)), 13u);
  EXPECT_EQ(std::strlen(GetVrNodeName(2)), 14u);
  EXPECT_STREQ(GetVrNodeName(3), GetVrNodeName(2));
  EXPECT_STRNE(GetVrNodeName(4), GetVrNodeName(5));
  EXPECT_STREQ(GetVrNodeName(6), "");
  EXPECT_STREQ(GetVrNodeName(-1), "");
}

TEST_F(VrNodeTrackerTest, WithoutReportedNodesTheEyesAreIdentityAndOlderNodesGo) {
  VrNodeTracker tracker(&table_, &kSink);
  gNodes = {Node(GetVrNodeName(0), {-1, 0, 0}, {0, 0, 0, 1}), Node(GetVrNodeName(1), {1, 0, 0}, {0, 0, 0, 1}),
            Node("tracker-puck", {5, 5, 5}, {0, 0, 0, 1})};
  tracker.UpdatePoses();
  EXPECT_NE(tracker.FindNode("tracker-puck"), nullptr);
  gNodes.clear();
  tracker.UpdatePoses();
  EXPECT_EQ(tracker.FindNode("tracker-puck"), nullptr);
  // The eyes keep their last poses; a reset brings back the identity.
  tracker.Reset();
  tracker.UpdatePoses();
  EXPECT_EQ(tracker.GetNodeCount(), 3u);
  for (int32_t kind : {0, 1, 2}) ExpectPose(tracker.FindNode(GetVrNodeName(kind)), {0, 0, 0}, {0, 0, 0, 1});
}

TEST_F(VrNodeTrackerTest, TheCentreEyeIgnoresTheSignOfTheRightEyesRotation) {
  const float s = std::sqrt(0.5f);
  const Quat left = {0, 0, 0, 1};
  const Quat right = {0, s, 0, s};
  VrNodeTracker tracker(&table_, &kSink);
  gNodes = {Node(GetVrNodeName(0), {-1, 2, 0}, left), Node(GetVrNodeName(1), {1, 2, 4}, right)};
  tracker.UpdatePoses();
  const VrNodePose same = *tracker.FindNode(GetVrNodeName(2));
  gNodes[1] = Node(GetVrNodeName(1), {1, 2, 4}, {0, -s, 0, -s});
  tracker.UpdatePoses();
  // Halfway between the two, independently: normalise((left + right) / 2).
  const float length = std::sqrt(0.25f * s * s + (0.5f + 0.5f * s) * (0.5f + 0.5f * s));
  const Quat expected = {0, 0.5f * s / length, 0, (0.5f + 0.5f * s) / length};
  ExpectPose(&same, {0, 2, 2}, expected);
  ExpectPose(tracker.FindNode(GetVrNodeName(2)), {0, 2, 2}, expected);
}

TEST_F(VrNodeTrackerTest, TheEyeSeparationIsPositiveWhicheverEyeIsFurtherAlongX) {
  for (float sign : {1.0f, -1.0f}) {
    VrNodeTracker tracker(&table_, &kSink);
    gNodes = {Node(GetVrNodeName(0), {-0.03f * sign, 0, 0}, {0, 0, 0, 1}),
              Node(GetVrNodeName(1), {0.035f * sign, 0, 0}, {0, 0, 0, 1})};
    tracker.UpdatePoses();
    EXPECT_NEAR(tracker.GetEyeSeparation(), 0.065f, 1e-6f) << sign;
  }
}

TEST_F(VrNodeTrackerTest, ControllersFeedTheirButtonsAndAxesAndAMissingOneIsDisconnected) {
  VrNodeTracker tracker(&table_, &kSink);
  VrControllerRecord first = Controller("hand-first");
  first.buttons[0] = 1;
  first.buttons[1] = 0;
  first.axes[3] = 0.25f;
  VrControllerRecord second = Controller("hand-second");
  second.buttons[0] = 0;
  gControllers = {first, second};
  tracker.UpdateControllers();
  const int32_t firstRow = gJoysticks.at("hand-first") + 1;
  const int32_t secondRow = gJoysticks.at("hand-second") + 1;
  EXPECT_TRUE(gKeys.at({firstRow, 0}));
  EXPECT_FALSE(gKeys.at({firstRow, 1}));
  EXPECT_FALSE(gKeys.at({secondRow, 0}));
  // Unreported buttons leave their keys alone; the any-joystick row merges the reported ones.
  EXPECT_EQ(gKeys.count({firstRow, 2}), 0u);
  EXPECT_TRUE(gKeys.at({0, 0}));
  EXPECT_FALSE(gKeys.at({0, 1}));
  EXPECT_EQ(gKeys.count({0, 2}), 0u);
  EXPECT_EQ(gAxes.at({firstRow, 3}), 0.25f);
  EXPECT_EQ(gAxes.size(), 1u);
  EXPECT_TRUE(gConnected.at("hand-first"));
  EXPECT_TRUE(gConnected.at("hand-second"));

  gKeys.clear();
  gControllers = {second};
  tracker.UpdateControllers();
  EXPECT_FALSE(gConnected.at("hand-first"));
  EXPECT_TRUE(gConnected.at("hand-second"));
  EXPECT_EQ(gKeys.count({firstRow, 0}), 0u);
}

// What the runtime is told about tracked cameras.
std::vector<std::string> gTracked;
int32_t gResets = 0;
extern "C" void RecordTracked(int32_t id, const float* position, const float* rotation) {
  gTracked.push_back(std::to_string(id) + " " + std::to_string(position[0]) + " " + std::to_string(rotation[3]));
}
extern "C" void RecordReset() { ++gResets; }

class VrCameraTrackingTest : public VrNodeTrackerTest {
 protected:
  void SetUp() override {
    VrNodeTrackerTest::SetUp();
    gTracked.clear();
    gResets = 0;
    table_.cameraTracked = RecordTracked;
    table_.trackingReset = RecordReset;
    ASSERT_TRUE(StartObjectSystem());
  }
  void TearDown() override {
    for (Entity* entity : entities_) {
      if (entity != nullptr) DestroyEntityHierarchy(entity);
    }
    StopObjectSystem();
  }
  TransformComponent* NewTransform(Float3 position, TransformComponent* parent = nullptr) {
    Entity* entity = CreateEntityWithComponents(CoreString("camera"), "TransformComponent", nullptr);
    EXPECT_NE(entity, nullptr);
    if (entity == nullptr) return nullptr;
    entities_.push_back(parent == nullptr ? entity : nullptr);
    TransformComponent* transform = GetTransformOfEntity(entity);
    if (parent != nullptr) transform->SetParent(parent, 0);
    transform->SetLocalPosition(position);
    return transform;
  }
  std::vector<Entity*> entities_;
};

TEST_F(VrCameraTrackingTest, TrackedCamerasFollowNodesRelativeToTheirStartAndAreRestored) {
  VrNodeTracker tracker(&table_, &kSink);
  const float s = std::sqrt(0.5f);
  TransformComponent* kept = NewTransform({1, 0, 0});
  kept->SetLocalRotation({0, s, 0, s});  // a quarter turn about y
  TransformComponent* lost = NewTransform({0, 3, 0});
  const GlobalObjectId keptId = kept->GetObjectId();
  const GlobalObjectId lostId = lost->GetObjectId();
  tracker.TrackCamera(keptId);
  tracker.TrackCamera(keptId);
  tracker.TrackCamera(lostId);
  tracker.TrackCamera(0);
  EXPECT_EQ(tracker.GetTrackedCameraCount(), 2u);
  ASSERT_EQ(gTracked.size(), 2u);
  EXPECT_EQ(gTracked[0], std::to_string(keptId) + " 1.000000 " + std::to_string(s));

  gNodes = {Node(GetVrNodeName(0), {-1, 0, 2}, {0, 0, 0, 1}), Node(GetVrNodeName(1), {1, 0, 2}, {0, 0, 0, 1})};
  tracker.UpdatePoses();
  const char* centre = GetVrNodeName(2);
  // The centre eye (0, 0, 2) turned a quarter about y is (2, 0, 0), added to the start at (1, 0, 0).
  const Float3 position = tracker.GetNodePosition(centre, keptId);
  EXPECT_NEAR(position.x, 3.0f, 1e-5f);
  EXPECT_NEAR(position.y, 0.0f, 1e-5f);
  EXPECT_NEAR(position.z, 0.0f, 1e-5f);
  const Quat rotation = tracker.GetNodeRotation(centre, keptId);
  EXPECT_NEAR(rotation.y, s, 1e-5f);
  EXPECT_NEAR(rotation.w, s, 1e-5f);
  // Untracked transforms and unknown nodes.
  EXPECT_EQ(tracker.GetNodePosition(centre, 0).z, 2.0f);
  EXPECT_EQ(tracker.GetNodePosition("no-such-node", keptId).x, 0.0f);
  EXPECT_EQ(tracker.GetNodeRotation("no-such-node", keptId).w, 1.0f);

  kept->SetLocalPosition(position);
  kept->SetLocalRotation({0, 0, 0, 1});
  lost->SetLocalPosition({9, 9, 9});
  DestroyEntityHierarchy(entities_[1]);
  entities_[1] = nullptr;
  const int32_t resetsBefore = gResets;
  tracker.RestoreCameras();
  const Float3 restored = kept->GetLocalPosition();
  EXPECT_EQ(restored.x, 1.0f);
  EXPECT_NEAR(kept->GetLocalRotation().y, s, 1e-6f);
  EXPECT_EQ(tracker.GetTrackedCameraCount(), 0u);
  EXPECT_EQ(gResets, resetsBefore + 1);
}

TEST_F(VrCameraTrackingTest, TheViewMatrixCarriesThroughTheStartPoseAndTheParent) {
  VrNodeTracker tracker(&table_, &kSink);
  TransformComponent* parent = NewTransform({0, 0, 5});
  parent->SetLocalScale({2, 2, 2});
  TransformComponent* camera = NewTransform({1, 0, 0}, parent);
  gNodes = {Node(GetVrNodeName(0), {0, 1, 0}, {0, 0, 0, 1}), Node(GetVrNodeName(1), {0, 1, 0}, {0, 0, 0, 1})};
  tracker.UpdatePoses();
  const char* centre = GetVrNodeName(2);
  // Without a tracked transform: z flipped, the node's position taken off.
  const Float3 plain = tracker.GetNodeViewMatrix(centre, 0).MultiplyPoint3({0, 1, -4});
  EXPECT_NEAR(plain.x, 0.0f, 1e-5f);
  EXPECT_NEAR(plain.y, 0.0f, 1e-5f);
  EXPECT_NEAR(plain.z, 4.0f, 1e-5f);
  tracker.TrackCamera(camera->GetObjectId());
  // By hand: x -> flip(x - parent) + scale x flip(-start - node) = (x - 2, y - 2, 5 - z).
  const Matrix44 view = tracker.GetNodeViewMatrix(centre, camera->GetObjectId());
  for (const Float3& point : {Float3{0, 0, 5}, Float3{1, 1, 6}, Float3{-3, 4, 0}}) {
    const Float3 seen = view.MultiplyPoint3(point);
    EXPECT_NEAR(seen.x, point.x - 2.0f, 1e-5f);
    EXPECT_NEAR(seen.y, point.y - 2.0f, 1e-5f);
    EXPECT_NEAR(seen.z, 5.0f - point.z, 1e-5f);
  }
}

}  // namespace
