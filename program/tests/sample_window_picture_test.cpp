// The run script's window scene (the first-frame cubes with the text, the UI, the GUI, the animated
// arm and cube, the sparks and the fountain, the terrain "Hills" with its trees, GI, the local
// lights and the primitives) at a fixed capture rate of 25 frames a second, frame 30, on every
// back-end: OpenGL draws it the same twice, and Vulkan and Direct3D 12 draw the same picture as
// OpenGL, over the whole window and in each of the terrain, tree, particle and UI regions (so that
// one object drawn without its own program, state or texture fails by its region); under Direct3D 11 and 9 (the in-memory layers,
// which check draws without rasterising them) every draw has a program of that back-end. The sample
// game's window shows its player, agents, terrain and score label on OpenGL and Vulkan. The sample
// script's screenshot holds the frame it was taken in.
#include <gtest/gtest.h>

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "program/tests/game_child.h"
#include "program/tests/managed_game_child.h"
#include "program/tests/run_output.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFrame = 30;
constexpr int kTolerance = 8;

// The content-tool flags of the run script's window scene.
constexpr const char* kSceneFlags[] = {"--text",  "--ui", "--gui",          "--animation",  "--particles",
                                       "--particle-modules", "--terrain", "--gi", "--local-lights", "--spot-cookie",
                                       "--primitives"};

// What the log says when a shader has no program of the device's back-end and another stands in.
constexpr const char* kFallbackNotices[] = {"No stored program block is for this renderer",
                                            "the default shader stands in",
                                            "it lacks a vertex or a fragment program"};

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

bool Near(const Picture& a, const Picture& b, size_t pixel) {
  for (size_t c = 0; c < 3; ++c) {
    if (std::abs(static_cast<int>(a.rgb[3 * pixel + c]) - static_cast<int>(b.rgb[3 * pixel + c])) > kTolerance) {
      return false;
    }
  }
  return true;
}

// The pixels where two pictures differ by more than the tolerance: where an object of the one is
// missing from the other.
std::vector<bool> Differences(const Picture& a, const Picture& b) {
  std::vector<bool> mask(a.rgb.size() / 3, false);
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = !Near(a, b, i);
  return mask;
}

size_t Count(const std::vector<bool>& mask) {
  size_t count = 0;
  for (bool set : mask) count += set ? 1 : 0;
  return count;
}

// The share of the mask's pixels (every pixel without one) where the pictures agree.
double MatchingShare(const Picture& a, const Picture& b, const std::vector<bool>* mask = nullptr) {
  size_t matching = 0, total = 0;
  for (size_t i = 0; i < a.rgb.size() / 3; ++i) {
    if (mask != nullptr && !(*mask)[i]) continue;
    ++total;
    if (Near(a, b, i)) ++matching;
  }
  return total == 0 ? 0.0 : static_cast<double>(matching) / static_cast<double>(total);
}

const char* LavapipeManifest() {
  static const char* const kPath = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
  return access(kPath, R_OK) == 0 ? kPath : nullptr;
}

void ExpectNoFallback(const std::string& output) {
  for (const char* notice : kFallbackNotices) {
    const size_t at = output.find(notice);
    EXPECT_EQ(at, std::string::npos) << output.substr(at == std::string::npos ? 0 : at, 400);
  }
}

class SampleWindowPictureTest : public testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& folder : folders_) std::system(("rm -rf '" + folder + "'").c_str());
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("VK_ICD_FILENAMES");
    unsetenv("VK_DRIVER_FILES");
  }
  // The scene without the content flags left out and with the ones added, run in its window with the
  // renderer options given for frame 30 and a few more; the picture of frame 30.
  Picture Run(const std::vector<std::string>& leftOut, const std::vector<std::string>& added,
              const std::vector<std::string>& options, std::string* output) {
    return RunFolder(8, SceneFlags(leftOut, added), kFrame, options, output);
  }
  static std::string SceneFlags(const std::vector<std::string>& leftOut, const std::vector<std::string>& added) {
    std::string flags = "--first-frame";
    for (const char* flag : kSceneFlags) {
      bool out = false;
      for (const std::string& left : leftOut) out = out || left == flag;
      if (!out) flags += std::string(" ") + flag;
    }
    for (const std::string& flag : added) flags += " " + flag;
    return flags;
  }
  // RunFolder's picture on Vulkan (lavapipe), checked to come from Vulkan with no program standing
  // in for another.
  Picture RunOnVulkan(int entities, const std::string& flags, int frame, std::vector<std::string> options) {
    setenv("VK_ICD_FILENAMES", LavapipeManifest(), 1);
    setenv("VK_DRIVER_FILES", LavapipeManifest(), 1);
    options.insert(options.end(), {"-renderer-vulkan", "-start-fullscreen", "0"});
    std::string output;
    Picture picture = RunFolder(entities, flags, frame, options, &output);
    unsetenv("VK_ICD_FILENAMES");
    unsetenv("VK_DRIVER_FILES");
    EXPECT_NE(output.find("graphics: Vulkan"), std::string::npos) << output;
    ExpectNoFallback(output);
    return picture;
  }
  // The content tool's folder of the flags given (with the entities given), run in its window for
  // frame and a few more with the options given; the picture of that frame.
  Picture RunFolder(int entities, const std::string& flags, int frame, std::vector<std::string> options,
                    std::string* output) {
    const std::string folder = MakeGameFolder("sample-window", entities, flags);
    folders_.push_back(folder);
    EXPECT_TRUE(AddManagedRuntime(folder));
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    const std::string path = folder + "/frame.ppm";
    std::vector<std::string> arguments = {folder + "/game",         "-start-width",       std::to_string(kWidth),
                                          "-start-height",          std::to_string(kHeight), "-capture-frame-rate",
                                          "25",                     "-quit-after-frames",  std::to_string(frame + 5),
                                          "-capture-frame",         std::to_string(frame), path};
    for (std::string& option : options) {
      // The folder's own files are named relative to it.
      if (option.compare(0, 7, "FOLDER/") == 0) option = folder + option.substr(6);
    }
    arguments.insert(arguments.end(), options.begin(), options.end());
    const RunResult run = WaitForChild(SpawnWithManagedRuntime(arguments));
    EXPECT_EQ(run.status, 0) << run.output;
    *output = run.output;
    Picture picture;
    EXPECT_TRUE(ReadPpmPicture(path, &picture.width, &picture.height, &picture.rgb)) << run.output;
    return picture;
  }
  std::vector<std::string> folders_;
};

// A region of the window scene's OpenGL frame: where the scene without one of its objects differs.
struct Region {
  const char* name;
  std::vector<bool> mask;
  size_t least;  // pixels the region covers at the least
};

// The picture a back-end drew against the OpenGL one: over the whole window and in each region.
void ExpectAlike(const Picture& picture, const Picture& gl, const std::vector<Region>& regions, double whole,
                 double inRegion) {
  ASSERT_EQ(picture.rgb.size(), gl.rgb.size());
  EXPECT_GE(MatchingShare(picture, gl), whole);
  for (const Region& region : regions) {
    SCOPED_TRACE(region.name);
    EXPECT_GE(Count(region.mask), region.least);
    EXPECT_GE(MatchingShare(picture, gl, &region.mask), inRegion);
  }
}

class SampleWindowRegionsTest : public SampleWindowPictureTest {
 protected:
  // The OpenGL frame, checked to be the scene's (the same each run), and its regions: the trees
  // where the bare terrain (no trees or cover) differs, the terrain where the scene without a
  // terrain differs from the bare one, the particles and the UI where the scene without them
  // differs.
  void MakeGLRegions() {
    gl = Run({}, {}, {}, &glOutput);
    ASSERT_EQ(gl.width, kWidth) << glOutput;
    ASSERT_EQ(gl.height, kHeight);
    EXPECT_NE(glOutput.find("graphics: OpenGL"), std::string::npos) << glOutput;
    ExpectNoFallback(glOutput);
    // At a fixed capture rate the scene is the same each run: the picture is the scene's, not the
    // run's.
    std::string output;
    const Picture again = Run({}, {}, {}, &output);
    ASSERT_EQ(again.rgb.size(), gl.rgb.size()) << output;
    EXPECT_EQ(again.rgb, gl.rgb);
    std::string ignored;
    const Picture withoutTrees = Run({}, {"--terrain-bare"}, {}, &ignored);
    const Picture withoutTerrain = Run({"--terrain"}, {}, {}, &ignored);
    const Picture withoutParticles = Run({"--particles", "--particle-modules"}, {}, {}, &ignored);
    const Picture withoutUi = Run({"--text", "--ui", "--gui"}, {}, {}, &ignored);
    for (const Picture* picture : {&withoutTrees, &withoutTerrain, &withoutParticles, &withoutUi}) {
      ASSERT_EQ(picture->rgb.size(), gl.rgb.size());
    }
    const std::vector<bool> trees = Differences(gl, withoutTrees);
    std::vector<bool> terrain = Differences(withoutTrees, withoutTerrain);
    for (size_t i = 0; i < terrain.size(); ++i) terrain[i] = terrain[i] && !trees[i];
    regions = {{"terrain", terrain, 3000},
               {"trees", trees, 3000},
               {"particles", Differences(gl, withoutParticles), 30},
               {"UI", Differences(gl, withoutUi), 1000}};
  }
  Picture gl;
  std::string glOutput;  // the log of the OpenGL frame's run
  std::vector<Region> regions;
};

// The draw calls the run logged for one frame ("frame N: D draw calls"); -1 without that line.
int FrameDrawCalls(const std::string& output, int frame) {
  const std::vector<std::string> lines = LinesStarting(output, "frame " + std::to_string(frame) + ": ");
  for (const std::string& line : lines) {
    const size_t at = line.find(": ") + 2;
    const size_t end = line.find(" draw calls", at);
    if (end != std::string::npos && end > at) return std::atoi(line.substr(at, end - at).c_str());
  }
  return -1;
}

TEST_F(SampleWindowRegionsTest, VulkanDrawsTheSamePictureAsOpenGLInEveryRegion) {
  if (LavapipeManifest() == nullptr) GTEST_SKIP() << "no Vulkan driver on this machine";
  MakeGLRegions();
  const Picture vulkan = RunOnVulkan(8, SceneFlags({}, {}), kFrame, {});
  ExpectAlike(vulkan, gl, regions, 0.99, 0.99);
}

// Direct3D 12 over the translation layer on lavapipe draws the frame as OpenGL does, over the whole
// window and in each region (the UI panel and its texts with the GUI's clipped label, the sparks and
// the fountain, the terrain's filtered layers and the trees), with the queue worker off and on; its
// first frame records the draw calls OpenGL's does; the log says no texture of the scene lacks its
// format and ends every line of the back-end.
TEST_F(SampleWindowRegionsTest, Direct3D12DrawsTheSamePictureAsOpenGLInEveryRegion) {
  if (LavapipeManifest() == nullptr) GTEST_SKIP() << "no Vulkan driver on this machine";
  MakeGLRegions();
  setenv("VK_ICD_FILENAMES", LavapipeManifest(), 1);
  setenv("VK_DRIVER_FILES", LavapipeManifest(), 1);
  for (const char* mode : {"-graphics-threading-off", ""}) {
    SCOPED_TRACE(mode);
    std::vector<std::string> options = {"-renderer-d3d12", "-start-fullscreen", "0"};
    if (*mode != 0) options.push_back(mode);
    std::string output;
    const Picture picture = Run({}, {}, options, &output);
    EXPECT_NE(output.find("graphics device: created renderer kind 18 (Direct3D 12)"), std::string::npos) << output;
    ExpectNoFallback(output);
    for (const char* notice : {"has no mapping", "cannot be a texture on this device"}) {
      const size_t at = output.find(notice);
      EXPECT_EQ(at, std::string::npos) << output.substr(at == std::string::npos ? 0 : at - std::min<size_t>(at, 80), 200);
    }
    // Every message of the back-end ("Direct3D 12: ...") is a line of its own: none runs on into
    // the next.
    const std::string prefix = "Direct3D 12: ";
    for (size_t at = output.find(prefix); at != std::string::npos; at = output.find(prefix, at + 1)) {
      const size_t end = output.find('\n', at);
      const std::string line = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
      EXPECT_EQ(line.find(prefix, 1), std::string::npos) << line;
    }
    ExpectAlike(picture, gl, regions, 0.99, 0.97);
    const int firstFrameDraws = FrameDrawCalls(glOutput, 1);
    EXPECT_GT(firstFrameDraws, 1) << glOutput;
    EXPECT_EQ(FrameDrawCalls(output, 1), firstFrameDraws) << output;
  }
}

// The sample game (make_scene --game) in its window, played by the content tool's key events at a
// fixed capture rate, at frame 150 (after the third crate, the agents beside the player): the
// player, the agents, the terrain and the score label each cover a region (where the game without
// that object drawn differs), and Vulkan draws each region as OpenGL does.
TEST_F(SampleWindowPictureTest, TheGameShowsThePlayerTheAgentsTheTerrainAndTheLabelOnOpenGLAndVulkan) {
  if (LavapipeManifest() == nullptr) GTEST_SKIP() << "no Vulkan driver on this machine";
  constexpr int kGameFrame = 150;
  const std::vector<std::string> keys = {"-input-script", "FOLDER/game_Data/game_input.txt"};
  std::string output;
  const Picture gl = RunFolder(0, "--game", kGameFrame, keys, &output);
  ASSERT_EQ(gl.width, kWidth) << output;
  ASSERT_EQ(gl.height, kHeight);
  EXPECT_NE(output.find("graphics: OpenGL"), std::string::npos) << output;
  EXPECT_NE(output.find("label: asked 'Score 3', engine shows 'Score 3'"), std::string::npos) << output;
  ExpectNoFallback(output);
  const struct {
    const char* hidden;
    size_t least;  // pixels the region covers at the least
  } objects[] = {{"player", 300}, {"agents", 300}, {"terrain", 20000}, {"label", 300}};
  const Picture vulkan = RunOnVulkan(0, "--game", kGameFrame, keys);
  ASSERT_EQ(vulkan.rgb.size(), gl.rgb.size());
  EXPECT_GE(MatchingShare(vulkan, gl), 0.98);
  for (const auto& object : objects) {
    SCOPED_TRACE(object.hidden);
    std::string ignored;
    const Picture without = RunFolder(0, std::string("--game --game-hide ") + object.hidden, kGameFrame, keys, &ignored);
    ASSERT_EQ(without.rgb.size(), gl.rgb.size()) << ignored;
    const std::vector<bool> region = Differences(gl, without);
    EXPECT_GE(Count(region), object.least);
    EXPECT_GE(MatchingShare(vulkan, gl, &region), 0.98);
  }
}

// Under Direct3D 11 and 9 the scene draws with programs of the device's back-end only: no shader
// stands in on the default shader or misses a pass's program (nor falls on a program of another
// back-end's type), the device refuses no program, and each layer's counts of every frame show
// draws and none of them rejected.
TEST_F(SampleWindowPictureTest, EveryDrawUnderDirect3D11And9HasAProgramOfThatBackEnd) {
  const struct {
    const char* option;
    const char* device;
    const char* frames;
  } backEnds[] = {{"-renderer-d3d11", "graphics: Direct3D 11, renderer '", "Direct3D 11 layer: frame "},
                  {"-renderer-d3d9", "graphics: Direct3D 9, renderer '", "Direct3D 9 layer: frame "}};
  for (const auto& backEnd : backEnds) {
    SCOPED_TRACE(backEnd.option);
    std::string output;
    const Picture picture = Run({}, {}, {backEnd.option, "-start-fullscreen", "0"}, &output);
    EXPECT_EQ(picture.width, kWidth) << output;
    EXPECT_NE(output.find(backEnd.device), std::string::npos) << output;
    EXPECT_NE(output.find("ground-cover meshes of Hills"), std::string::npos) << output;
    ExpectNoFallback(output);
    for (const char* notice : {"has no program data", "unknown GPU program type", "program refused",
                               "Direct3D 11 layer: refused: "}) {
      const size_t at = output.find(notice);
      EXPECT_EQ(at, std::string::npos) << output.substr(at == std::string::npos ? 0 : at, 400);
    }
    const std::vector<std::string> frames = LinesStarting(output, backEnd.frames);
    ASSERT_GE(frames.size(), 2u) << output;
    for (const std::string& counts : frames) {
      EXPECT_NE(counts.find(" draws (0 rejected), "), std::string::npos) << counts;
      EXPECT_EQ(counts.find(": 0 draws"), std::string::npos) << counts;
    }
  }
}

// The frame in which the sample script's screenshot request (on its third frame) is taken.
constexpr int kScreenshotFrame = 3;

// A PNG file as RGB, read with plain libpng.
bool ReadPngPicture(const std::string& path, Picture* picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
  image.format = PNG_FORMAT_RGB;
  picture->width = static_cast<int>(image.width);
  picture->height = static_cast<int>(image.height);
  picture->rgb.assign(PNG_IMAGE_SIZE(image), 0);
  if (png_image_finish_read(&image, nullptr, picture->rgb.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return false;
  }
  return true;
}

// The sample script asks for a screenshot; the end of that frame writes it as a PNG of the window's
// size that holds the very picture the device read back of the same frame, with and without the
// render worker.
TEST_F(SampleWindowPictureTest, TheScriptsScreenshotHoldsTheFrameItWasTakenIn) {
  for (const char* threading : {"-graphics-threading-off", "-graphics-render-worker"}) {
    SCOPED_TRACE(threading);
    std::string output;
    const Picture frame =
        RunFolder(1, "--first-frame", kScreenshotFrame, {"-start-fullscreen", "0", threading}, &output);
    ASSERT_EQ(frame.width, kWidth) << output;
    const std::string requested = "SampleCounter: screenshot requested to '";
    const size_t at = output.find(requested);
    ASSERT_NE(at, std::string::npos) << output;
    const size_t start = at + requested.size();
    const std::string path = output.substr(start, output.find('\'', start) - start);
    EXPECT_NE(output.find("frame " + std::to_string(kScreenshotFrame) + ": screenshot taken for " + path),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("Could not"), std::string::npos) << output;
    Picture shot;
    ASSERT_TRUE(ReadPngPicture(path, &shot)) << path;
    ASSERT_EQ(shot.width, frame.width);
    ASSERT_EQ(shot.height, frame.height);
    size_t differentBytes = 0;
    for (size_t i = 0; i < shot.rgb.size(); ++i) differentBytes += shot.rgb[i] != frame.rgb[i] ? 1 : 0;
    EXPECT_EQ(differentBytes, 0u);
    // Not a blank picture: the cubes stand out from the clear colour of the corner.
    size_t unlikeTheCorner = 0;
    for (size_t i = 1; i < shot.rgb.size() / 3; ++i) {
      for (size_t c = 0; c < 3; ++c) {
        if (shot.rgb[3 * i + c] != shot.rgb[c]) {
          ++unlikeTheCorner;
          break;
        }
      }
    }
    EXPECT_GT(unlikeTheCorner, shot.rgb.size() / 3 / 100);
  }
}

// The README's pictures (tools/first_frame_picture.sh) show this scene at the window's size on
// every back-end that draws it: their PNG headers give the same width and height, 320 x 240.
TEST(SampleWindowReadmePictures, EveryPictureHasTheWindowsSize) {
  for (const char* name : {"first-frame.png", "first-frame-vulkan.png", "first-frame-d3d12.png"}) {
    SCOPED_TRACE(name);
    std::ifstream file(std::string(DOCS_FOLDER) + "/" + name, std::ios::binary);
    uint8_t header[24] = {};
    ASSERT_TRUE(file.read(reinterpret_cast<char*>(header), sizeof header));
    // The signature, then the first chunk's length and type: the image header's big-endian size.
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(header) + 12, 4), "IHDR");
    const auto word = [&](int at) {
      return static_cast<int>(header[at]) << 24 | static_cast<int>(header[at + 1]) << 16 |
             static_cast<int>(header[at + 2]) << 8 | static_cast<int>(header[at + 3]);
    };
    EXPECT_EQ(word(16), kWidth);
    EXPECT_EQ(word(20), kHeight);
  }
}

}  // namespace
