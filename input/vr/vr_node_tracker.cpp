/*
 * Keeps the last reported pose of each named node and turns controller records into joystick
 * input. UpdatePoses refills the node map from the runtime's function table, and the position,
 * rotation and view getters combine a node with the pose a camera had when TrackCamera recorded
 * it. UpdateControllers works independently of the poses and writes to the sink. Table and sink
 * are held as plain pointers, so both must outlive the tracker, and the table must not be null
 * because the constructor already reads it through Reset.
 */
#include "input/vr/vr_node_tracker.h"

#include <cmath>
#include <cstring>

#include "app/input/input_config.h"
#include "app/input/joystick_name_registry.h"
#include "app/input/key_names.h"
#include "foundation/math/quaternion.h"
#include "objects/core/object_table.h"
#include "objects/transforms/transform.h"

namespace {

// Kinds 2 and 3 share one string, so the head and the centre eye are one entry in the node map.
const char* const kNodeNames[kVrNodeKindCount] = {"eye-left-pos", "eye-right-pos", "eye-centre-pos", "eye-centre-pos",
                                                   "hand-first", "hand-second"};
constexpr int32_t kLeftEye = 0;
constexpr int32_t kRightEye = 1;
constexpr int32_t kCentreEye = 2;

constexpr VrNodePose kIdentityPose = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, false};

TransformComponent* ResolveTransform(GlobalObjectId id) {
  Object* object = id != 0 ? ResolveObjectReference(&id) : nullptr;
  return object != nullptr && IsA(object, &TransformComponent::typeInfo) ? static_cast<TransformComponent*>(object) : nullptr;
}

void SetTrackedButton(int32_t row, int32_t button, bool down) {
  if (InputConfig* input = GetInputConfig()) input->SetKeyState(JoystickButtonKeyCode(row, button), down);
}
void SetAxis(int32_t row, int32_t axis, float value) {
  if (InputConfig* input = GetInputConfig()) input->SetJoystickAxis(row, axis, value);
}

const VrControllerSink kDefaultSink = {FindOrAddJoystick, SetTrackedButton, SetAxis, SetJoystickConnected};

}  // namespace

const char* const kVrDefaultNodeNames[kVrDefaultNodeCount] = {kNodeNames[kLeftEye], kNodeNames[kRightEye],
                                                              kNodeNames[kCentreEye]};

const char* GetVrNodeName(int32_t kind) { return kind >= 0 && kind < kVrNodeKindCount ? kNodeNames[kind] : ""; }

const VrControllerSink& GetDefaultVrControllerSink() { return kDefaultSink; }

VrNodeTracker::VrNodeTracker(VrDeviceTable* table, const VrControllerSink* sink)
    : table_(table), sink_(sink != nullptr ? sink : &kDefaultSink) {
  Reset();
}

// Leaves controllers_ alone, so a controller seen before the reset is still reported as
// disconnected if it is gone at the next UpdateControllers. The identity entries let the eyes be
// looked up before the first UpdatePoses.
void VrNodeTracker::Reset() {
  cameraRecords_.clear();
  nodes_.clear();
  for (const char* name : kVrDefaultNodeNames) nodes_.emplace(name, kIdentityPose);
  if (table_->trackingReset != nullptr) table_->trackingReset();
}

void VrNodeTracker::RestoreCameras() {
  // The transforms are written before Reset, which clears the records holding their initial poses.
  for (const auto& [id, record] : cameraRecords_) {
    TransformComponent* transform = ResolveTransform(id);
    if (transform == nullptr) continue;
    transform->SetLocalPosition(record.initialPosition);
    transform->SetLocalRotation(record.initialRotation);
  }
  Reset();
}

void VrNodeTracker::TrackCamera(GlobalObjectId transformId) {
  // A second call keeps the first pose even if the transform has moved since; an id that does not
  // resolve leaves no record, so it can be tried again later.
  if (cameraRecords_.count(transformId) != 0) return;
  TransformComponent* transform = ResolveTransform(transformId);
  if (transform == nullptr) return;
  VrTrackedCameraRecord record;
  record.transformId = transformId;
  record.initialPosition = transform->GetLocalPosition();
  record.initialRotation = transform->GetLocalRotation();
  record.matrix.SetInverseTR(record.initialPosition, record.initialRotation);
  const VrTrackedCameraRecord& stored = cameraRecords_.emplace(transformId, record).first->second;
  if (table_->cameraTracked != nullptr) {
    const float position[3] = {stored.initialPosition.x, stored.initialPosition.y, stored.initialPosition.z};
    const float rotation[4] = {stored.initialRotation.x, stored.initialRotation.y, stored.initialRotation.z,
                               stored.initialRotation.w};
    table_->cameraTracked(transformId, position, rotation);
  }
}

const VrTrackedCameraRecord* VrNodeTracker::FindCamera(GlobalObjectId transformId) const {
  auto found = cameraRecords_.find(transformId);
  return found != cameraRecords_.end() ? &found->second : nullptr;
}

Float3 VrNodeTracker::GetNodePosition(const char* name, GlobalObjectId transformId) const {
  const VrNodePose* node = FindNode(name);
  if (node == nullptr) return {0.0f, 0.0f, 0.0f};
  const VrTrackedCameraRecord* camera = FindCamera(transformId);
  if (camera == nullptr) return node->position;
  // The node's offset is turned by the camera's starting rotation, so the result lies in the space
  // of the camera's parent. With a start of (0, 1, 5), no rotation and a node at (0.1, 0.6, 0), it
  // is (0.1, 1.6, 5).
  const Float3 rotated = QuaternionRotateVector(camera->initialRotation, node->position);
  return {camera->initialPosition.x + rotated.x, camera->initialPosition.y + rotated.y,
          camera->initialPosition.z + rotated.z};
}

Quat VrNodeTracker::GetNodeRotation(const char* name, GlobalObjectId transformId) const {
  const VrNodePose* node = FindNode(name);
  if (node == nullptr) return {0.0f, 0.0f, 0.0f, 1.0f};
  const VrTrackedCameraRecord* camera = FindCamera(transformId);
  return camera != nullptr ? camera->initialRotation * node->rotation : node->rotation;
}

// Built from the view side outward: z flip, inverse node rotation, inverse node position, inverse
// starting pose of the camera, then the parent's world-to-local. An unknown node simply adds no
// factor.
Matrix44 VrNodeTracker::GetNodeViewMatrix(const char* name, GlobalObjectId transformId) const {
  Matrix44 view;
  view.SetScale({1.0f, 1.0f, -1.0f});
  if (const VrNodePose* node = FindNode(name)) {
    Matrix44 rotation;
    QuaternionToMatrix(QuaternionConjugate(node->rotation), rotation);
    view.MultiplyAssign(rotation);
    view.Translate({-node->position.x, -node->position.y, -node->position.z});
  }
  const VrTrackedCameraRecord* camera = FindCamera(transformId);
  if (camera == nullptr) return view;
  view.MultiplyAssign(camera->matrix);
  TransformComponent* transform = ResolveTransform(transformId);
  TransformComponent* parent = transform != nullptr ? transform->GetParent() : nullptr;
  if (parent != nullptr) {
    // The parent's matrix carries no scale, so the scale goes into the translation column: with a
    // parent scale of 2, an offset of -1.6 becomes -3.2. This has to precede the multiplication,
    // or the parent's own translation would be scaled as well.
    const Float3 scale = parent->GetApproximateWorldScale();
    view.Get(0, 3) *= scale.x;
    view.Get(1, 3) *= scale.y;
    view.Get(2, 3) *= scale.z;
    view.MultiplyAssign(parent->GetWorldToLocalMatrixNoScale());
  }
  return view;
}

VrNodePose& VrNodeTracker::GetNodePose(const char* name) {
  auto found = nodes_.find(std::string_view(name));
  if (found != nodes_.end()) return found->second;
  return nodes_.emplace(name, kIdentityPose).first->second;
}

const VrNodePose* VrNodeTracker::FindNode(const char* name) const {
  auto found = nodes_.find(std::string_view(name));
  return found != nodes_.end() ? &found->second : nullptr;
}

// Works as mark and sweep: reported nodes are flagged, the eyes and the centre are flagged
// regardless, and unflagged entries are erased. Without the runtime function the old poses stay.
void VrNodeTracker::UpdatePoses() {
  if (table_->getNodePose == nullptr) return;
  for (int32_t index = 0;; ++index) {
    std::memset(static_cast<void*>(&record_), 0, sizeof(record_));
    if (!table_->getNodePose(index, &record_)) break;
    record_.name[sizeof(record_.name) - 1] = '\0';
    VrNodePose& pose = GetNodePose(record_.name);
    pose.position = {record_.position[0], record_.position[1], record_.position[2]};
    pose.rotation = {record_.rotation[0], record_.rotation[1], record_.rotation[2], record_.rotation[3]};
    pose.updated = true;
  }
  // An eye the runtime did not report keeps its last pose. These references stay valid while
  // GetNodePose inserts other nodes, because std::map does not move its elements.
  VrNodePose& left = GetNodePose(kNodeNames[kLeftEye]);
  VrNodePose& right = GetNodePose(kNodeNames[kRightEye]);
  left.updated = right.updated = true;
  // q and -q are the same rotation, so the right eye's sign is matched to the left's before
  // averaging. For (0, 0, 0, 1) and (0, 0, 0, -1) the plain midpoint would be zero and could not
  // be normalised.
  const Quat facing = QuaternionDot(left.rotation, right.rotation) < 0.0f ? -right.rotation : right.rotation;
  VrNodePose& centre = GetNodePose(kNodeNames[kCentreEye]);
  centre.position = {(left.position.x + right.position.x) * 0.5f, (left.position.y + right.position.y) * 0.5f,
                     (left.position.z + right.position.z) * 0.5f};
  centre.rotation = QuaternionNormalize(left.rotation + (facing - left.rotation) * 0.5f);
  centre.updated = true;
  for (auto node = nodes_.begin(); node != nodes_.end();) {
    if (!node->second.updated) {
      node = nodes_.erase(node);
    } else {
      node->second.updated = false;
      ++node;
    }
  }
}

void VrNodeTracker::UpdateControllers() {
  if (table_->getControllerStates == nullptr) return;
  // The preset marks tell a value the runtime left unwritten from a real zero, so an unreported
  // button is not sent as released.
  for (VrControllerRecord& record : controllerRecords_) {
    record.name[0] = '\0';
    for (float& axis : record.axes) axis = kVrAxisNotReported;
    std::memset(record.buttons, kVrButtonNotReported, sizeof(record.buttons));
  }
  uint8_t global[kVrControllerButtonCount];
  std::memset(global, kVrButtonNotReported, sizeof(global));
  table_->getControllerStates(controllerRecords_, kVrControllerRecordCount);
  // Entries are never erased, so a controller that has vanished is reported as disconnected on
  // every later update until it returns.
  for (auto& controller : controllers_) controller.second = false;
  for (VrControllerRecord& record : controllerRecords_) {
    record.name[sizeof(record.name) - 1] = '\0';
    if (record.name[0] == '\0') break;
    // A result of -1 gives row 0, which belongs to all joysticks together, so the loops write only
    // rows above 0; such a controller still counts in the combined buttons.
    const int32_t row = sink_->findOrAddJoystick(record.name) + 1;
    auto seen = controllers_.find(std::string_view(record.name));
    if (seen == controllers_.end()) seen = controllers_.emplace(record.name, false).first;
    seen->second = true;
    for (int32_t button = 0; button < kVrControllerButtonCount; ++button) {
      const uint8_t value = record.buttons[button];
      if (value == kVrButtonNotReported) continue;
      if (row > 0) sink_->setButton(row, button, value != 0);
      // The first reported value replaces the mark and later ones are OR-ed in: 0 from one
      // controller and 1 from another leave the button down in row 0.
      global[button] = global[button] == kVrButtonNotReported ? value : static_cast<uint8_t>(global[button] | value);
    }
    for (int32_t axis = 0; axis < kVrControllerAxisCount; ++axis) {
      if (row > 0 && record.axes[axis] < kVrAxisNotReported) sink_->setAxis(row, axis, record.axes[axis]);
    }
  }
  for (int32_t button = 0; button < kVrControllerButtonCount; ++button) {
    if (global[button] != kVrButtonNotReported) sink_->setButton(0, button, global[button] != 0);
  }
  for (const auto& controller : controllers_) sink_->setConnected(controller.first.c_str(), controller.second);
}

float VrNodeTracker::GetEyeSeparation() {
  const VrNodePose& left = GetNodePose(kNodeNames[kLeftEye]);
  const VrNodePose& right = GetNodePose(kNodeNames[kRightEye]);
  // Undoing each eye's own rotation makes the result independent of where the head faces:
  // unrotated eyes at x -0.032 and 0.032 give 0.064, and so does the same pair after the whole
  // head turns about the origin.
  const float leftX = QuaternionRotateVector(QuaternionConjugate(left.rotation), left.position).x;
  const float rightX = QuaternionRotateVector(QuaternionConjugate(right.rotation), right.position).x;
  return std::fabs(rightX - leftX);
}
