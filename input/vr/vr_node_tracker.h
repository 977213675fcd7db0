// The poses of the named nodes a VR runtime reports (eyes, head and further devices) and the feed of
// its controllers into the input manager as joysticks. Node names are shared with the runtimes:
// GetVrNodeName maps a node kind to its name. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "foundation/math/vector_math.h"
#include "input/vr/vr_device_layout.h"

// Node kinds: 0 left eye, 1 right eye, 2 centre eye, 3 head (the centre eye's node), 4 and 5 the
// first and second hand.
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

class VrNodeTracker {
 public:
  explicit VrNodeTracker(VrDeviceTable* table, const VrControllerSink* sink = nullptr);

  // Forgets every node but the default ones and tells the runtime.
  void Reset();
  // Reads every node the runtime reports, derives the centre eye and drops nodes not reported.
  void UpdatePoses();
  // Reads the controllers and feeds their buttons and axes to the sink.
  void UpdateControllers();
  // The node's record, made with an identity pose when absent.
  VrNodePose& GetNodePose(const char* name);
  const VrNodePose* FindNode(const char* name) const;
  size_t GetNodeCount() const { return nodes_.size(); }
  // The distance along x between the two eyes, each in its own rotated frame.
  float GetEyeSeparation();

 private:
  VrDeviceTable* table_;
  const VrControllerSink* sink_;
  std::map<std::string, VrNodePose, std::less<>> nodes_;
  std::map<std::string, bool, std::less<>> controllers_;  // seen this frame
  VrNodeRecord record_;
  VrControllerRecord controllerRecords_[kVrControllerRecordCount];
};
