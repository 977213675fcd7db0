// The program on Direct3D 9 (the in-memory layer beside it) with a window on the virtual X server
// this test runs on: the device it logs, the layer's counts per frame, the picture of frame 3 read
// back in each threading mode (the same bytes each time, every pixel the camera's clear: the layer
// checks and counts draws but rasterises none), the terrain and a reflection probe's cube-map passes
// drawn with programs of their own, a half viewport cleared for real inside the viewport over the
// camera behind it, a resolution change that resets the device for the new size, and a run whose
// device is lost at a present and reset.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "program/tests/layer_road_fixture.h"
#include "program/tests/run_output.h"

namespace {

class GameD3D9RoadTest : public LayerRoadTest {
 protected:
  GameD3D9RoadTest() : LayerRoadTest("-renderer-d3d9") {}
  void Make(const std::string& content) { LayerRoadTest::Make("game-d3d9", content); }
  void TearDown() override {
    unsetenv("ENGINE_D3D9_LOSE_AT_PRESENT");
    LayerRoadTest::TearDown();
  }
  // The captured picture at path, kWidth x kHeight.
  static std::string Picture(const std::string& path, std::string* bytes = nullptr) {
    int width = 0, height = 0;
    std::string all, pixels;
    EXPECT_TRUE(ReadPpmPixels(path, &width, &height, &all, &pixels)) << path;
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    if (bytes != nullptr) *bytes = all;
    return pixels;
  }
  // What every run on the layer shows: the device, frames passing the layer's checks, no program
  // refused and no block missing, nothing of the layer left at the end.
  // A run in the first threading mode that ExpectCleanLayerRun passes and whose last frame makes the
  // draw calls an OpenGL run of the same scene makes; its output.
  std::string RunCleanAsOnOpenGL() const {
    const RunResult run = Run("-graphics-threading-off", folder_ + "/frame3.ppm");
    EXPECT_EQ(run.status, 0) << run.output;
    ExpectCleanLayerRun(run);
    const RunResult gl = Run("-graphics-threading-off", folder_ + "/frame3.ppm", "-renderer-gl");
    EXPECT_EQ(gl.status, 0) << gl.output;
    EXPECT_GT(LastFrameDrawCalls(run.output), 0);
    EXPECT_EQ(LastFrameDrawCalls(run.output), LastFrameDrawCalls(gl.output));
    return run.output;
  }
  static void ExpectCleanLayerRun(const RunResult& run) {
    EXPECT_NE(run.output.find("graphics: Direct3D 9 on the in-memory layer"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("graphics: Direct3D 9, renderer '"), std::string::npos) << run.output;
    const std::vector<std::string> frames = LinesStarting(run.output, "Direct3D 9 layer: frame ");
    EXPECT_FALSE(frames.empty()) << run.output;
    for (const std::string& counts : frames) {
      EXPECT_NE(counts.find(" draws (0 rejected), "), std::string::npos) << counts;
      EXPECT_EQ(counts.find(": 0 draws"), std::string::npos) << counts;
    }
    EXPECT_EQ(run.output.find("No stored program block is for this renderer (kind 1)"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("program refused"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("shader creation failed"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("vertex declaration refused"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Direct3D 9 layer: 0 live objects after the device was released"), std::string::npos)
        << run.output;
  }
};

TEST_F(GameD3D9RoadTest, EveryThreadingModeReadsBackTheCamerasClearWithNothingRefused) {
  Make("");
  std::string first;
  int sceneDraws = -1;
  RunInEachThreadingMode(5, 3, [&](const std::string& path, const RunResult& run) {
    ExpectCleanLayerRun(run);
    EXPECT_NE(run.output.find("frame 3: captured 320 x 240 to " + path), std::string::npos) << run.output;
    // The device's draw calls of the frame are the scene's, the same in each mode, and the layer
    // accepts each of them (the picture reaches the window's buffer as a copy, not a draw).
    const std::vector<std::string> frames = LinesStarting(run.output, "Direct3D 9 layer: frame ");
    ASSERT_FALSE(frames.empty());
    int layerDraws = -1;
    ASSERT_EQ(std::sscanf(frames.back().c_str(), "Direct3D 9 layer: frame %*d: %d draws", &layerDraws), 1)
        << frames.back();
    const int draws = LastFrameDrawCalls(run.output);
    EXPECT_GT(draws, 0) << run.output;
    EXPECT_EQ(layerDraws, draws) << run.output;
    if (sceneDraws < 0) sceneDraws = draws;
    EXPECT_EQ(draws, sceneDraws) << "the draw calls differ from the ones the device made directly";
    std::string bytes;
    const std::string pixels = Picture(path, &bytes);
    ExpectClearPictureAsFirst(bytes, pixels, &first);
  });
}

// The sky, the flare, the halo and the impostor cards have Direct3D 9 programs of their own: the run
// is clean (no block missing, no program refused) and the frame makes the draw calls an OpenGL run
// of the same scene makes.
TEST_F(GameD3D9RoadTest, TheSkyFlareHaloAndImpostorCardsDrawWithTheirOwnProgramsAsOnOpenGL) {
  Make(" --sky --flare --halo --impostors");
  const std::string output = RunCleanAsOnOpenGL();
  EXPECT_EQ(output.find("the default shader stands in"), std::string::npos) << output;
}

// The terrain (its material set's passes) and its ground cover (billboards, meshes and grass) draw
// with Direct3D 9 programs of their own: none of their shaders goes without one, and the frame
// makes the draw calls an OpenGL run of the same scene makes.
TEST_F(GameD3D9RoadTest, TheTerrainAndItsGroundCoverDrawWithTheirOwnProgramsAsOnOpenGL) {
  Make(" --terrain");
  const std::string output = RunCleanAsOnOpenGL();
  EXPECT_NE(output.find(" patches of Hills at levels "), std::string::npos) << output;
  EXPECT_NE(output.find("ground-cover meshes of Hills"), std::string::npos) << output;
  // A shader without a program of the device's back-end is named under the notice of its fallback.
  const size_t fallback = output.find("shader 'Terrain/");
  EXPECT_EQ(fallback, std::string::npos) << output.substr(fallback == std::string::npos ? 0 : fallback, 200);
}

// The flat four-layer terrain near (its splat pass) and far (its base-map pass with the surface
// map): both draw with the terrain's own Direct3D 9 programs and make the draw calls of OpenGL.
TEST_F(GameD3D9RoadTest, TheFourLayerTerrainsSplatAndBaseMapPassesDrawWithTheirOwnProgramsAsOnOpenGL) {
  for (const char* far : {"", " --terrain-four-layers-far"}) {
    SCOPED_TRACE(far);
    Make(std::string(" --terrain-four-layers") + far);
    const std::string output = RunCleanAsOnOpenGL();
    EXPECT_NE(output.find(" patches of Hills at levels "), std::string::npos) << output;
    const size_t fallback = output.find("shader 'Terrain/");
    EXPECT_EQ(fallback, std::string::npos) << output.substr(fallback == std::string::npos ? 0 : fallback, 200);
    std::system(("rm -rf '" + folder_ + "'").c_str());
    folder_.clear();
  }
}

// A reflection probe captured before the display cameras: its cube-map passes (model-3 programs of
// their own) filter the capture between frames, each draw inside a scene the device opens for it.
TEST_F(GameD3D9RoadTest, AReflectionProbesCubePassesDrawWithTheirOwnProgramsInsideAScene) {
  Make(" --sky --reflection-probe");
  for (const char* mode : {"-graphics-threading-off", "-graphics-render-worker"}) {
    SCOPED_TRACE(mode);
    const RunResult run = Run(mode, folder_ + "/frame3.ppm");
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectCleanLayerRun(run);
    EXPECT_NE(run.output.find("reflection probe: Reflection Probe captured"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("cube maps are not filtered or blended"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("the default shader stands in"), std::string::npos) << run.output;
  }
}

TEST_F(GameD3D9RoadTest, AHalfViewportIsClearedInsideTheViewportOverTheCameraBehindIt) {
  Make(" --half-viewport");
  const std::string path = folder_ + "/half.ppm", glPath = folder_ + "/half-gl.ppm";
  const RunResult run = Run("-graphics-threading-off", path);
  ASSERT_EQ(run.status, 0) << run.output;
  ExpectCleanLayerRun(run);
  const RunResult gl = Run("-graphics-threading-off", glPath, "-renderer-gl");
  ASSERT_EQ(gl.status, 0) << gl.output;
  const std::string pixels = Picture(path), glPixels = Picture(glPath);
  ASSERT_EQ(pixels.size(), glPixels.size());
  // The camera behind clears the whole target to (0.8, 0.1, 0.1): the left half shows it as the
  // OpenGL run's does; the main camera's clear of the right half is a clear of its viewport (the
  // cubes over it are counted, not rasterised).
  std::string left, glLeft, right;
  for (int y = 0; y < kHeight; ++y) {
    const size_t row = static_cast<size_t>(y) * kWidth * 3;
    left.append(pixels, row, kWidth / 2 * 3);
    glLeft.append(glPixels, row, kWidth / 2 * 3);
    right.append(pixels, row + kWidth / 2 * 3, kWidth / 2 * 3);
  }
  EXPECT_EQ(CountOther(glLeft, UnitToByte(0.8), UnitToByte(0.1), UnitToByte(0.1), 2), 0u);
  EXPECT_EQ(CountOther(left, UnitToByte(0.8), UnitToByte(0.1), UnitToByte(0.1), 2), 0u);
  size_t apart = 0;
  for (size_t i = 0; i < left.size(); ++i) {
    if (std::abs(static_cast<unsigned char>(left[i]) - static_cast<unsigned char>(glLeft[i])) > 2) ++apart;
  }
  EXPECT_EQ(apart, 0u) << "the left half differs from the OpenGL run's";
  EXPECT_EQ(CountOther(right, UnitToByte(0.2), UnitToByte(0.3), UnitToByte(0.5)), 0u);
}

TEST_F(GameD3D9RoadTest, AResolutionChangeResetsTheDeviceForTheNewSize) {
  Make("");
  for (const char* mode : {"-graphics-threading-off", "-graphics-render-worker"}) {
    SCOPED_TRACE(mode);
    // The screen mode the frame asks for reaches the device as a reset: the next frame's picture
    // has the new size, all of it the clear colour.
    const std::string path = folder_ + "/resized" + mode + ".ppm";
    const RunResult run = RunGame({folder_ + "/game", "-start-width", "320", "-start-height", "240", "-renderer-d3d9",
                                   mode, "-quit-after-frames", "4", "-resolution-at-frame", "2", "400", "300",
                                   "-capture-frame", "3", path});
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectCleanLayerRun(run);
    EXPECT_EQ(run.output.find("Could not switch"), std::string::npos) << run.output;
    int width = 0, height = 0;
    std::string bytes, pixels;
    ASSERT_TRUE(ReadPpmPixels(path, &width, &height, &bytes, &pixels)) << run.output;
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 300);
    EXPECT_EQ(CountOther(pixels, UnitToByte(0.2), UnitToByte(0.3), UnitToByte(0.5)), 0u);
  }
}

TEST_F(GameD3D9RoadTest, ADeviceLostAtAPresentIsResetAndTheRunGoesOnInEveryThreadingMode) {
  Make("");
  setenv("ENGINE_D3D9_LOSE_AT_PRESENT", "4", 1);
  RunInEachThreadingMode(10, 8, [&](const std::string& path, const RunResult& run) {
    ExpectCleanLayerRun(run);
    // The present that loses the device, the waits until it can be reset, the reset, and the frames
    // after it drawn and shown again.
    const size_t lost = run.output.find("Direct3D 9: the device was lost at a present");
    ASSERT_NE(lost, std::string::npos) << run.output;
    const size_t reset = run.output.find("Direct3D 9: resetting the device", lost);
    ASSERT_NE(reset, std::string::npos) << run.output;
    const size_t usable = run.output.find("Direct3D 9: the device is usable again", reset);
    ASSERT_NE(usable, std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("device reset failed"), std::string::npos) << run.output;
    const size_t captured = run.output.find("frame 8: captured 320 x 240 to " + path);
    ASSERT_NE(captured, std::string::npos) << run.output;
    EXPECT_LT(usable, captured);
    EXPECT_NE(run.output.find("main loop ended after 10 frames"), std::string::npos) << run.output;
    EXPECT_EQ(CountOther(Picture(path), UnitToByte(0.2), UnitToByte(0.3), UnitToByte(0.5)), 0u);
  });
}

}  // namespace
