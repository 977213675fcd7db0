// The poses of the named nodes a VR runtime reports (eyes, head and further devices) and the feed of
// its controllers into the input manager as joysticks. Node names are shared with the runtimes:
// GetVrNodeName maps a node kind to its name. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "foundation/math/matrix44.h"
#include "foundation/math/vector_math.h"
#include "input/vr/vr_device_layout.h"
#include "objects/core/object_ids.h"

// Node kinds: 0 left eye, 1 right eye, 2 centre eye, 3 head (the centre eye's node), 4 and 5 the
// first and second hand.
constexpr int32_t kVrNodeKindCentreEye = 2;
constexpr int32_t kVrNodeKindCount = 6;
// The node's name, or "" outside 0..5.
const char* GetVrNodeName(int32_t kind);
// The nodes every reset starts with (identity poses).
constexpr int32_t kVrDefaultNodeCount = 3;
extern const char* const kVrDefaultNodeNames[kVrDefaultNodeCount];

constexpr int32_t kVrControllerRecordCount = 12;

struct VrNodePose {
  Float3 position;
  Quat rotation;
  bool updated;
};

// Where the controllers' buttons and axes go; the defaults are the input manager and the joystick
// name registry of the application.
struct VrControllerSink {
  int32_t (*findOrAddJoystick)(const char* name);
  // Row 0 is the any-joystick row, a joystick's row is its number plus one.
  void (*setButton)(int32_t row, int32_t button, bool down);
  void (*setAxis)(int32_t row, int32_t axis, float value);
  void (*setConnected)(const char* name, bool connected);
};
const VrControllerSink& GetDefaultVrControllerSink();

// A camera transform that follows the headset: its local pose when tracking began, and the inverse
// of that pose, so that node poses can be given relative to where the camera stood.
struct VrTrackedCameraRecord {
  GlobalObjectId transformId;
  Float3 initialPosition;
  Quat initialRotation;
  Matrix44 matrix;
};

class VrNodeTracker {
 public:
  explicit VrNodeTracker(VrDeviceTable* table, const VrControllerSink* sink = nullptr);

  // Forgets every tracked camera and every node but the default ones, and tells the runtime.
  void Reset();
  // Puts every tracked camera transform that still exists back to its initial local pose, then Reset.
  void RestoreCameras();
  // Starts tracking the transform (once): records its local pose and tells the runtime.
  void TrackCamera(GlobalObjectId transformId);
  size_t GetTrackedCameraCount() const { return cameraRecords_.size(); }
  // Reads every node the runtime reports, derives the centre eye and drops nodes not reported.
  void UpdatePoses();
  // Reads the controllers and feeds their buttons and axes to the sink.
  void UpdateControllers();
  // The node's record, made with an identity pose when absent.
  VrNodePose& GetNodePose(const char* name);
  const VrNodePose* FindNode(const char* name) const;
  // The node's pose, relative to the initial pose of a tracked transform when transformId names one;
  // the origin and the identity for an unknown node.
  Float3 GetNodePosition(const char* name, GlobalObjectId transformId) const;
  Quat GetNodeRotation(const char* name, GlobalObjectId transformId) const;
  // The node's view matrix (looking down -z), carried through the tracked transform's initial pose
  // and its parent's world-to-local when the transform has one.
  Matrix44 GetNodeViewMatrix(const char* name, GlobalObjectId transformId) const;
  size_t GetNodeCount() const { return nodes_.size(); }
  // The distance along x between the two eyes, each in its own rotated frame.
  float GetEyeSeparation();

 private:
  VrDeviceTable* table_;
  const VrControllerSink* sink_;
  const VrTrackedCameraRecord* FindCamera(GlobalObjectId transformId) const;

  std::map<GlobalObjectId, VrTrackedCameraRecord> cameraRecords_;
  std::map<std::string, VrNodePose, std::less<>> nodes_;
  std::map<std::string, bool, std::less<>> controllers_;  // seen this frame
  VrNodeRecord record_;
  VrControllerRecord controllerRecords_[kVrControllerRecordCount];
};
