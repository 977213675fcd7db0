// One frame of VR tracking: the node tracker reading 16 node poses and 12 controllers from a
// runtime, against a plain loop storing the same records into a std::map of name to pose. Prints
// the engine allocations made after the first frame (the goal is none).
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "bench/bench_support.h"
#include "foundation/tests/memory/allocation_counter.h"
#include "input/vr/vr_node_tracker.h"

namespace {

// Feeds fixed node and controller records through two callbacks that stand for the VR runtime, and
// times how the engine's tracker and a map-based loop consume them. FillRecords must run before
// either side reads, which the Engine constructor sees to. The tracker hands its results to kSink,
// whose global sums keep the reported values in use. Engine also adds up the allocations of the
// frames it counts.
constexpr int32_t kNodes = 16;
constexpr int kFramesPerRun = 100;

VrNodeRecord gNodeRecords[kNodes];
VrControllerRecord gControllerRecords[kVrControllerRecordCount];
float gAxisSum = 0.0f;
int32_t gButtonCount = 0;

extern "C" bool ReportNode(int32_t index, VrNodeRecord* record) {
  // The false return past the last node is what ends the loop in MapLoop::Frame.
  if (index >= kNodes) return false;
  *record = gNodeRecords[index];
  return true;
}
extern "C" void ReportControllers(VrControllerRecord* records, int32_t count) {
  for (int32_t i = 0; i < count && i < kVrControllerRecordCount; ++i) records[i] = gControllerRecords[i];
}

// The id comes from the sixth character of the name, so "hand-a" gives 0 and "hand-c" gives 2.
// This relies on the name format used in FillRecords.
const VrControllerSink kSink = {[](const char* name) { return static_cast<int32_t>(name[5] - 'a'); },
                                [](int32_t, int32_t, bool down) { gButtonCount += down ? 1 : 0; },
                                [](int32_t, int32_t, float value) { gAxisSum += value; },
                                [](const char*, bool) {}};

void FillRecords() {
  for (int32_t i = 0; i < kNodes; ++i) {
    VrNodeRecord& record = gNodeRecords[i];
    std::memset(static_cast<void*>(&record), 0, sizeof(record));
    if (i < 3) {
      std::strcpy(record.name, GetVrNodeName(i));
    } else {
      std::snprintf(record.name, sizeof(record.name), "tracked-%02d", i);
    }
    record.position[0] = 0.1f * static_cast<float>(i);
    record.rotation[3] = 1.0f;
  }
  for (int32_t i = 0; i < kVrControllerRecordCount; ++i) {
    VrControllerRecord& record = gControllerRecords[i];
    std::snprintf(record.name, sizeof(record.name), "hand-%c", 'a' + i);
    // Axes 0 to 5 report 0.5 and the others count as not reported, so both the reported and the
    // unreported case occur if there are more than six axes.
    for (int32_t a = 0; a < kVrControllerAxisCount; ++a) record.axes[a] = a < 6 ? 0.5f : kVrAxisNotReported;
    for (int32_t b = 0; b < kVrControllerButtonCount; ++b) record.buttons[b] = static_cast<uint8_t>(b % 2);
  }
}

struct Pose {
  float position[3];
  float rotation[4];
};

// The peer: the same runtime calls, every record copied into an ordered map by name.
struct MapLoop {
  std::map<std::string, Pose> nodes;
  std::map<std::string, std::map<int32_t, float>> controllers;
  VrNodeRecord record;
  VrControllerRecord states[kVrControllerRecordCount];

  void Frame() {
    for (int32_t index = 0; ReportNode(index, &record); ++index) {
      Pose& pose = nodes[record.name];
      std::memcpy(pose.position, record.position, sizeof(pose.position));
      std::memcpy(pose.rotation, record.rotation, sizeof(pose.rotation));
    }
    ReportControllers(states, kVrControllerRecordCount);
    for (const VrControllerRecord& state : states) {
      std::map<int32_t, float>& values = controllers[state.name];
      for (int32_t b = 0; b < kVrControllerButtonCount; ++b) {
        // Buttons and axes share one map per controller. The offset keeps their keys apart: button
        // 2 is stored under 102, axis 2 under 2.
        if (state.buttons[b] != kVrButtonNotReported) values[b + 100] = state.buttons[b];
      }
      for (int32_t a = 0; a < kVrControllerAxisCount; ++a) {
        if (state.axes[a] < kVrAxisNotReported) values[a] = state.axes[a];
      }
    }
  }
};

struct Engine {
  VrDeviceTable table{};
  VrNodeTracker* tracker = nullptr;
  size_t allocations = 0;

  Engine() {
    FillRecords();
    // Both callbacks are in place before the tracker is made and the first frame runs. The tracker
    // gets the address of this member table, so the Engine stays at one place on the heap.
    table.getNodePose = ReportNode;
    table.getControllerStates = ReportControllers;
    tracker = new VrNodeTracker(&table, &kSink);
    Frame();  // the first frame makes the records
  }
  void Frame() {
    tracker->UpdatePoses();
    tracker->UpdateControllers();
  }
  void CountedFrame() {
    // Only the difference across the frame is added, so allocations made between counted frames,
    // such as those of the map loop, stay out of the total.
    const size_t before = GetEngineAllocationCount();
    Frame();
    allocations += GetEngineAllocationCount() - before;
  }
};

Engine& GetEngine() {
  static Engine* engine = new Engine();
  return *engine;
}

void BM_TrackingFrameAgainstMapLoop(benchmark::State& state) {
  Engine& engine = GetEngine();
  static MapLoop* loop = new MapLoop();
  RunPaired(state, "map_loop", 1, [&] { engine.CountedFrame(); }, [&] { loop->Frame(); }, kFramesPerRun);
  benchmark::DoNotOptimize(gAxisSum);
}
BENCHMARK(BM_TrackingFrameAgainstMapLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  // Makes the engine, and with it the first frame, after the heaps are set up and before the
  // benchmark library starts timing.
  GetEngine();
  int result = RunWithRatios(argc, argv);
  std::printf("Allocations during tracking frames after the first: %zu\n", GetEngine().allocations);
  return result;
}
