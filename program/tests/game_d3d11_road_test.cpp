// The program on Direct3D 11 (the in-memory layer beside it) with a window on the virtual X server
// this test runs on: the device it logs, the layer's counts per frame, the picture of frame 3 read
// back in each threading mode (the same bytes each time, every pixel the camera's clear: the layer
// checks and counts draws but rasterises none), the device's draw calls against the layer's and an
// OpenGL run's, and a half viewport whose clear is a quad.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "program/tests/layer_road_fixture.h"
#include "program/tests/run_output.h"

namespace {

class GameD3D11RoadTest : public LayerRoadTest {
 protected:
  GameD3D11RoadTest() : LayerRoadTest("-renderer-d3d11") {}
  void Make(const std::string& content) { LayerRoadTest::Make("game-d3d11", content); }
};

TEST_F(GameD3D11RoadTest, EveryThreadingModeReadsBackTheCamerasClearWithNothingRefused) {
  Make("");
  std::string first;
  int sceneDraws = -1;
  RunInEachThreadingMode(5, 3, [&](const std::string& path, const RunResult& run) {
    EXPECT_NE(run.output.find("graphics: Direct3D 11, renderer '"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("frame 3: captured 320 x 240 to " + path), std::string::npos) << run.output;
    // Every frame, the first (the splash screen and the warm-up, whose lit triangles read an empty
    // texture slot) as well as those that draw the scene, passes the layer's checks, and no view is
    // read while it is a target.
    const std::vector<std::string> frames = LinesStarting(run.output, "Direct3D 11 layer: frame ");
    ASSERT_GE(frames.size(), 2u) << run.output;
    EXPECT_EQ(frames[1].rfind("Direct3D 11 layer: frame 2: ", 0), 0u) << frames[1];
    for (const std::string& counts : frames) {
      EXPECT_NE(counts.find(" draws (0 rejected), "), std::string::npos) << counts;
      EXPECT_NE(counts.find(" copies, 0 hazards"), std::string::npos) << counts;
      EXPECT_EQ(counts.find(": 0 draws"), std::string::npos) << counts;
    }
    EXPECT_TRUE(LinesStarting(run.output, "Direct3D 11 layer: refused: ").empty()) << run.output;
    // The device's draw calls of the frame, fetched from the render worker by a recording device,
    // are the scene's: the layer counts one more, the picture drawn into the window's buffer at the
    // present.
    int layerDraws = -1;
    ASSERT_EQ(std::sscanf(frames.back().c_str(), "Direct3D 11 layer: frame %*d: %d draws", &layerDraws), 1)
        << frames.back();
    const int draws = LastFrameDrawCalls(run.output);
    EXPECT_GT(draws, 0) << run.output;
    EXPECT_EQ(layerDraws, draws + 1) << run.output;
    if (sceneDraws < 0) sceneDraws = draws;
    EXPECT_EQ(draws, sceneDraws) << "the draw calls differ from the ones the device made directly";
    EXPECT_EQ(run.output.find("outside the binding tables"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("was given for stage"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("No stored program block is for this renderer (kind 2)"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Direct3D 11 layer: 0 live objects after the device was released"), std::string::npos)
        << run.output;
    int width = 0, height = 0;
    std::string bytes, pixels;
    ASSERT_TRUE(ReadPpmPixels(path, &width, &height, &bytes, &pixels)) << path;
    ASSERT_EQ(width, 320);
    ASSERT_EQ(height, 240);
    ExpectClearPictureAsFirst(bytes, pixels, &first);
  });
}

TEST_F(GameD3D11RoadTest, AnOpenGLRunOfTheSampleLogsTheSameDrawCallsAsEveryModeOnDirect3D11) {
  Make("");
  std::vector<int> draws;
  for (const char* renderer : {"-renderer-d3d11", "-renderer-gl"}) {
    for (const char* mode : {"-graphics-threading-off", "-graphics-render-worker"}) {
      SCOPED_TRACE(std::string(renderer) + " " + mode);
      const RunResult run = Run(mode, folder_ + "/frame3.ppm", renderer);
      ASSERT_EQ(run.status, 0) << run.output;
      draws.push_back(LastFrameDrawCalls(run.output));
      EXPECT_GT(draws.back(), 0) << run.output;
      EXPECT_EQ(draws.back(), draws.front()) << run.output;
    }
  }
}

// The sky, the flare, the halo and the impostor cards have Direct3D 11 programs of their own: no
// shader goes without one, the layer refuses nothing, and the frame makes the draw calls an OpenGL
// run of the same scene makes.
TEST_F(GameD3D11RoadTest, TheSkyFlareHaloAndImpostorCardsDrawWithTheirOwnProgramsAsOnOpenGL) {
  Make(" --sky --flare --halo --impostors");
  std::vector<int> draws;
  for (const char* renderer : {"-renderer-d3d11", "-renderer-gl"}) {
    SCOPED_TRACE(renderer);
    const RunResult run = Run("-graphics-threading-off", folder_ + "/frame3.ppm", renderer);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("No stored program block is for this renderer"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("the default shader stands in"), std::string::npos) << run.output;
    EXPECT_TRUE(LinesStarting(run.output, "Direct3D 11 layer: refused: ").empty()) << run.output;
    draws.push_back(LastFrameDrawCalls(run.output));
  }
  EXPECT_GT(draws[0], 0);
  EXPECT_EQ(draws[0], draws[1]);
}

// The terrain (its material set's splat passes) and its ground cover (billboards, meshes and grass)
// draw with Direct3D 11 programs of their own: none of their shaders goes without one and the layer
// refuses none of their draws.
TEST_F(GameD3D11RoadTest, TheTerrainAndItsGroundCoverDrawWithTheirOwnPrograms) {
  Make(" --terrain");
  const RunResult run = Run("-graphics-threading-off", folder_ + "/frame3.ppm", "-renderer-d3d11");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("graphics: Direct3D 11, renderer '"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("ground-cover meshes of Hills"), std::string::npos) << run.output;
  // A shader without a program of the device's back-end is named under the notice of its fallback.
  EXPECT_NE(run.output.find(" patches of Hills at levels "), std::string::npos) << run.output;
  const size_t fallback = run.output.find("shader 'Terrain/");
  EXPECT_EQ(fallback, std::string::npos) << run.output.substr(fallback == std::string::npos ? 0 : fallback, 200);
  EXPECT_TRUE(LinesStarting(run.output, "Direct3D 11 layer: refused: ").empty()) << run.output;
  const std::vector<std::string> frames = LinesStarting(run.output, "Direct3D 11 layer: frame ");
  ASSERT_FALSE(frames.empty()) << run.output;
  for (const std::string& counts : frames) EXPECT_NE(counts.find(" draws (0 rejected), "), std::string::npos) << counts;
}

// The flat four-layer terrain near (its splat pass) and far (its base-map pass with the surface
// map): both draw with the terrain's own Direct3D 11 programs, the layer refusing none of the draws.
TEST_F(GameD3D11RoadTest, TheFourLayerTerrainsSplatAndBaseMapPassesDrawWithTheirOwnPrograms) {
  for (const char* far : {"", " --terrain-four-layers-far"}) {
    SCOPED_TRACE(far);
    Make(std::string(" --terrain-four-layers") + far);
    const RunResult run = Run("-graphics-threading-off", folder_ + "/frame3.ppm", "-renderer-d3d11");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(" patches of Hills at levels "), std::string::npos) << run.output;
    const size_t fallback = run.output.find("shader 'Terrain/");
    EXPECT_EQ(fallback, std::string::npos) << run.output.substr(fallback == std::string::npos ? 0 : fallback, 200);
    EXPECT_EQ(run.output.find("the default shader stands in"), std::string::npos) << run.output;
    EXPECT_TRUE(LinesStarting(run.output, "Direct3D 11 layer: refused: ").empty()) << run.output;
    const std::vector<std::string> frames = LinesStarting(run.output, "Direct3D 11 layer: frame ");
    ASSERT_FALSE(frames.empty()) << run.output;
    for (const std::string& counts : frames) {
      EXPECT_NE(counts.find(" draws (0 rejected), "), std::string::npos) << counts;
    }
    std::system(("rm -rf '" + folder_ + "'").c_str());
    folder_.clear();
  }
}

TEST_F(GameD3D11RoadTest, AHalfViewportsClearIsAQuadSoTheBackCamerasClearStaysEverywhere) {
  Make(" --half-viewport");
  const std::string path = folder_ + "/half.ppm";
  const RunResult run = Run("-graphics-threading-off", path);
  ASSERT_EQ(run.status, 0) << run.output;
  int width = 0, height = 0;
  std::string bytes, pixels;
  ASSERT_TRUE(ReadPpmPixels(path, &width, &height, &bytes, &pixels)) << path;
  // The back camera clears the whole target to (0.8, 0.1, 0.1); the main camera's clear of its half
  // is drawn as a quad, which the layer counts without rasterising.
  EXPECT_EQ(CountOther(pixels, UnitToByte(0.8), UnitToByte(0.1), UnitToByte(0.1)), 0u);
  // The two cameras' draws and the picture drawn into the window's buffer, none refused.
  EXPECT_NE(run.output.find("Direct3D 11 layer: frame 2: 4 draws (0 rejected)"), std::string::npos) << run.output;
}

}  // namespace
