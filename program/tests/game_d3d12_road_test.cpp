// The program on Direct3D 12 (the translation layer beside it, on the Vulkan driver) with a window on
// the virtual X server this test runs on: the factory makes the device when the command line names
// it, the device layer uses it as it is (no recording device) in either threading mode, the queue
// worker runs only when threading is on, every frame ends on the device, the render states are
// interned in its caches and the run shuts down cleanly.
#include <string>

#include "program/tests/layer_road_fixture.h"

namespace {

class GameD3D12RoadTest : public LayerRoadTest {
 protected:
  GameD3D12RoadTest() : LayerRoadTest("-renderer-d3d12") {}
};

TEST_F(GameD3D12RoadTest, TheCommandLineChoosesTheDeviceWhichRunsItsFramesInEitherThreadingMode) {
  Make("game-d3d12", "");
  struct Case {
    const char* mode;
    const char* queue;
  } const cases[] = {
      {"-graphics-threading-off", "Direct3D 12: queue commands run on the calling thread (threading off)"},
      {"-graphics-render-worker", "Direct3D 12: queue commands run on the queue worker thread"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const RunResult run = RunGame({folder_ + "/game", "-start-width", std::to_string(kWidth), "-start-height",
                                   std::to_string(kHeight), renderer_, c.mode, "-quit-after-frames", "5"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("graphics device: created renderer kind 18 (Direct3D 12)"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(c.queue), std::string::npos) << run.output;
    // Its own queue worker takes the place of a recording device.
    EXPECT_NE(run.output.find("threading: direct (no recording device)"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("recording device for Direct3D 12"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("screen: 320 x 240"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Direct3D 12: shutting down after 5 frames"), std::string::npos) << run.output;
    // Nothing of ours holds the device or any object of the layer once it is released.
    EXPECT_NE(run.output.find("Direct3D 12: released, device references 0, live objects 0"), std::string::npos)
        << run.output;
    // The render states the engine asked for were interned in the device's caches, and freed.
    EXPECT_NE(run.output.find("Direct3D 12: freeing "), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Direct3D 12: freeing 0 blend"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("shutdown: engine, devices and threads stopped in order"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("presenting failed"), std::string::npos) << run.output;
  }
}

// A longer run recycles every frame slot many times over; nothing of ours is left holding the
// device or any object of the layer afterwards, in either threading mode.
TEST_F(GameD3D12RoadTest, AfterThreeHundredFramesNothingHoldsTheDeviceOrTheLayersObjects) {
  Make("game-d3d12-long", "");
  for (const char* mode : {"-graphics-threading-off", "-graphics-render-worker"}) {
    SCOPED_TRACE(mode);
    const RunResult run = RunGame({folder_ + "/game", "-start-width", std::to_string(kWidth), "-start-height",
                                   std::to_string(kHeight), renderer_, mode, "-quit-after-frames", "300"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Direct3D 12: shutting down after 300 frames"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Direct3D 12: released, device references 0, live objects 0"), std::string::npos)
        << run.output;
  }
}

// The terrain's GI input drawing makes the terrain's ground quad on first use; its buffers go when
// the terrain does its other drawing, before the device, so nothing is left holding the device.
TEST_F(GameD3D12RoadTest, ATerrainDrawnIntoTheGiInputsLeavesNothingHoldingTheDevice) {
  Make("game-d3d12-terrain-gi", " --terrain --gi");
  const RunResult run = RunGame({folder_ + "/game", "-start-width", std::to_string(kWidth), "-start-height",
                                 std::to_string(kHeight), renderer_, "-graphics-threading-off", "-quit-after-frames",
                                 "5"});
  ASSERT_EQ(run.status, 0) << run.output;
  // The GI inputs were drawn, the terrain among them.
  EXPECT_NE(run.output.find("GI: inputs of system"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("terrain: asset Hills"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Direct3D 12: released, device references 0, live objects 0"), std::string::npos)
      << run.output;
}

}  // namespace
