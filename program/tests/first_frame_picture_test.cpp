// The program's first frames on the virtual X server, through OpenGL: `game` on a data folder the
// content tool made with the first-frame scene reads frame 3's back buffer back into a picture
// file, and the picture is compared with the same scene drawn by the tests' own plain-GL program.
// Also: the three ways of driving the device give the same bytes, a camera with a viewport draws
// only its part over the camera behind it, a line strip shows its gradient over the background, and bad content in one cube leaves the rest of the
// frame as it should be.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "program/reference/first_frame_reference.h"
#include "program/reference/first_frame_scene_numbers.h"
#include "program/tests/game_child.h"
#include "program/tests/managed_game_child.h"
#include "tools/content/sample_terrain.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kTolerance = 8;

// A binary PPM (P6, 8-bit): rows from the top. False when the file is not one.
bool ReadPicture(const std::string& path, ReferencePicture* out) {
  std::ifstream file(path, std::ios::binary);
  std::string magic;
  int maximum = 0;
  if (!(file >> magic >> out->width >> out->height >> maximum) || magic != "P6" || maximum != 255) return false;
  file.get();  // the one white-space character before the pixels
  out->rgb.assign(static_cast<size_t>(out->width) * static_cast<size_t>(out->height) * 3, 0);
  file.read(reinterpret_cast<char*>(out->rgb.data()), static_cast<std::streamsize>(out->rgb.size()));
  return file.gcount() == static_cast<std::streamsize>(out->rgb.size());
}

const uint8_t* Pixel(const ReferencePicture& picture, int x, int y) {
  return &picture.rgb[(static_cast<size_t>(y) * static_cast<size_t>(picture.width) + static_cast<size_t>(x)) * 3];
}

bool Near(const uint8_t* a, const uint8_t* b, int tolerance = kTolerance) {
  for (int c = 0; c < 3; ++c) {
    if (std::abs(static_cast<int>(a[c]) - static_cast<int>(b[c])) > tolerance) return false;
  }
  return true;
}

bool NearColour(const uint8_t* pixel, float r, float g, float b) {
  const uint8_t colour[3] = {static_cast<uint8_t>(r * 255.0f + 0.5f), static_cast<uint8_t>(g * 255.0f + 0.5f),
                             static_cast<uint8_t>(b * 255.0f + 0.5f)};
  return Near(pixel, colour);
}

// The share of pixels in columns [left, right) within the tolerance of the reference's.
double MatchingShare(const ReferencePicture& picture, const ReferencePicture& reference, int left, int right) {
  size_t matching = 0, total = 0;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = left; x < right; ++x) {
      ++total;
      if (Near(Pixel(picture, x, y), Pixel(reference, x, y))) ++matching;
    }
  }
  return total == 0 ? 0.0 : static_cast<double>(matching) / static_cast<double>(total);
}

ReferencePicture Reference(const ReferenceScene& scene) {
  ReferencePicture picture;
  std::string error;
  EXPECT_TRUE(DrawReferencePicture(scene, &picture, &error)) << error;
  return picture;
}

class FirstFramePictureTest : public testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& folder : folders_) std::system(("rm -rf '" + folder + "'").c_str());
    unsetenv("XDG_CONFIG_HOME");
  }
  // Runs the program on a data folder with the first-frame scene and the content-tool flags given;
  // the picture of frame 3 read back from its back buffer. The device is the direct one unless the
  // options name another threading mode; the run ends after 5 frames unless they name a count.
  ReferencePicture Run(const std::string& contentFlags, const std::vector<std::string>& options, std::string* output,
                       int frame = 3) {
    const std::string folder = MakeGameFolder("first-frame", 0, "--first-frame " + contentFlags);
    folders_.push_back(folder);
    lastFolder_ = folder;
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    const std::string path = folder + "/frame" + std::to_string(frame) + ".ppm";
    std::vector<std::string> arguments = {folder + "/game", "-start-width", std::to_string(kWidth), "-start-height",
                                          std::to_string(kHeight), "-capture-frame", std::to_string(frame), path};
    if (std::find(options.begin(), options.end(), "-quit-after-frames") == options.end()) {
      arguments.insert(arguments.end(), {"-quit-after-frames", std::to_string(frame + 2)});
    }
    if (options.empty()) arguments.push_back("-graphics-threading-off");
    arguments.insert(arguments.end(), options.begin(), options.end());
    if (managed_) { EXPECT_TRUE(AddManagedRuntime(folder)); }
    const RunResult run = managed_ ? WaitForChild(SpawnWithManagedRuntime(arguments)) : RunGame(arguments);
    EXPECT_EQ(run.status, 0) << run.output;
    *output = run.output;
    ReferencePicture picture;
    EXPECT_TRUE(ReadPicture(path, &picture)) << "no picture of frame 3 at " << path << "\n" << run.output;
    return picture;
  }
  // A batch run of that many frames on a fresh folder of the first-frame scene with the content flags.
  RunResult RunBatch(const std::string& contentFlags, int frames = 4) {
    const std::string folder = MakeGameFolder("first-frame-batch", 0, "--first-frame " + contentFlags);
    folders_.push_back(folder);
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    return RunGame({folder + "/game", "-batchmode", "-quit-after-frames", std::to_string(frames)});
  }
  // The GI scene with the GI debug view showing the image of the kind, the view's texture dumped
  // into *texture: the picture of frame 3, and false (with the reason in *output) when the view was
  // not shown or its texture not written.
  bool RunGiDebugView(const char* kind, ReferencePicture* picture, ReferencePicture* texture, std::string* output) {
    const std::string dumpFolder = TemporaryFolder("gi-debug-view");
    folders_.push_back(dumpFolder);
    const std::string dump = dumpFolder + "/texture.ppm";
    *picture = Run("--gi",
                   {"-graphics-threading-off", "-gi-synchronous", "-gi-debug-view", "-gi-debug-view-kind", kind,
                    "-gi-debug-view-dump", dump},
                   output);
    return picture->width == kWidth &&
           output->find("GI debug view: shown, 2 candidates, object ") != std::string::npos &&
           ReadPicture(dump, texture);
  }
  // The scene run with the content flags, its picture then checked against the plain-GL picture of the
  // scene without them: check(picture, reference, output).
  template <typename Check>
  void CheckAgainstReference(const std::string& contentFlags, Check check) {
    std::string output;
    const ReferencePicture picture = Run(contentFlags, {}, &output);
    ASSERT_EQ(picture.width, kWidth) << output;
    check(picture, Reference({}), output);
  }
  // The scene run with the base flags and with the variant flags: the mean red and the mean of
  // channel `other` over the faces turned from the light (UnlitFaceMeans) in each picture; output
  // holds the variant run's log.
  void RunUnlitFacePair(const std::string& baseFlags, const std::string& variantFlags, int other, double base[2],
                        double variant[2], std::string* output);
  std::vector<std::string> folders_;
  std::string lastFolder_;  // the data folder of the last Run
  bool managed_ = false;    // Run starts the program with the managed runtime in its data folder
};

// The first-frame picture against the plain-GL reference: nearly every pixel, the clear colour in
// the corners, and lit faces clearly brighter than unlit ones.
void ExpectFirstFramePicture(const ReferencePicture& picture, const ReferencePicture& reference) {
  ASSERT_EQ(reference.rgb.size(), picture.rgb.size());
  EXPECT_GE(MatchingShare(picture, reference, 0, kWidth), 0.99);
  for (int x : {0, kWidth - 1}) {
    for (int y : {0, kHeight - 1}) EXPECT_TRUE(NearColour(Pixel(picture, x, y), 0.2f, 0.3f, 0.5f)) << x << ", " << y;
  }
  // Lit and unlit faces told apart by the reference: a face turned away from the light is the
  // texture times the ambient 0.2, its channels at most 230 x 0.2 = 46. Where the light adds to the
  // reference, the program's picture must be clearly brighter.
  double litSum = 0, unlitSum = 0;
  size_t litCount = 0, unlitCount = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* ref = Pixel(reference, x, y);
      if (NearColour(ref, 0.2f, 0.3f, 0.5f)) continue;  // background
      const uint8_t* own = Pixel(picture, x, y);
      const int brightness = own[0] + own[1] + own[2];
      const bool unlit = ref[0] <= 47 && ref[1] <= 47 && ref[2] <= 47;
      if (unlit) {
        unlitSum += brightness;
        ++unlitCount;
      } else {
        litSum += brightness;
        ++litCount;
      }
    }
  }
  ASSERT_GT(litCount, 100u);
  ASSERT_GT(unlitCount, 100u);
  EXPECT_GT(litSum / static_cast<double>(litCount), 2.0 * unlitSum / static_cast<double>(unlitCount));
}

TEST_F(FirstFramePictureTest, FrameThreeMatchesThePlainGLPictureOfTheScene) {
  std::string output;
  const ReferencePicture picture = Run("", {}, &output);
  ASSERT_EQ(picture.width, kWidth) << output;
  ASSERT_EQ(picture.height, kHeight);
  EXPECT_NE(output.find("OpenGL"), std::string::npos) << output;
  ExpectFirstFramePicture(picture, Reference({}));
  // The scene's baked visibility culled the camera: the gate is open, both cubes are seen.
  EXPECT_NE(output.find("visibility kit: Main Camera: 2 of 2 static objects visible"), std::string::npos) << output;
}

// The gate between the scene's two visibility cells stored closed: cube B, in the far cell, is
// culled, so where it stands the clear colour shows, and cube A is drawn as the reference draws it.
TEST_F(FirstFramePictureTest, AClosedVisibilityGateHidesCubeB) {
  std::string output;
  const ReferencePicture picture = Run("--visibility-gate-closed", {}, &output);
  ASSERT_EQ(picture.width, kWidth) << output;
  EXPECT_NE(output.find("visibility kit: Main Camera: 1 of 2 static objects visible"), std::string::npos) << output;
  const ReferencePicture both = Reference({});
  ReferenceScene onlyA;
  onlyA.cubeB = false;
  const ReferencePicture withoutB = Reference(onlyA);
  ASSERT_EQ(both.rgb.size(), picture.rgb.size());
  size_t cubeB = 0, cubeA = 0, cubeBCleared = 0, cubeAMatching = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool inBoth = !NearColour(Pixel(both, x, y), 0.2f, 0.3f, 0.5f);
      const bool inA = !NearColour(Pixel(withoutB, x, y), 0.2f, 0.3f, 0.5f);
      if (inBoth && !inA) {
        ++cubeB;
        if (NearColour(Pixel(picture, x, y), 0.2f, 0.3f, 0.5f)) ++cubeBCleared;
      } else if (inA) {
        ++cubeA;
        if (Near(Pixel(picture, x, y), Pixel(withoutB, x, y))) ++cubeAMatching;
      }
    }
  }
  ASSERT_GT(cubeB, 500u);
  ASSERT_GT(cubeA, 500u);
  EXPECT_GE(static_cast<double>(cubeBCleared), 0.99 * static_cast<double>(cubeB));
  EXPECT_GE(static_cast<double>(cubeAMatching), 0.99 * static_cast<double>(cubeA));
}

// Without a window the log shows the kit's counts too.
TEST_F(FirstFramePictureTest, ABatchRunLogsTheKitsCounts) {
  const RunResult run = RunBatch("");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("visibility kit: Main Camera: 2 of 2 static objects visible"), std::string::npos)
      << run.output;
}


// ---- The GI scene's light on cube B's face turned towards cube A, computed from the GI data the
// content tool wrote: the gather of the emission image into the pair output, the transfer's
// compact-weight sums over it, and the shared-exponent rounding of the output texels.

uint32_t Field(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b.at(at + static_cast<size_t>(i));
  return v;
}
size_t Up(size_t v, size_t a) { return (v + a - 1) / a * a; }

// The bytes of the one file under folder whose name ends in extension; empty unless there is one.
std::vector<uint8_t> ReadDataFile(const std::string& folder, const std::string& extension) {
  std::vector<uint8_t> bytes;
  int found = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().string();
    if (name.size() <= extension.size() || name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
      continue;
    ++found;
    std::ifstream file(name, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  return found == 1 ? bytes : std::vector<uint8_t>{};
}

// The nearest binary16 value (ties to even) of a value in its normal range, or 0.
double RoundToHalf(double v) {
  if (v == 0.0) return 0.0;
  int e = 0;
  const double m = std::frexp(v, &e);  // v = m x 2^e, m in [0.5, 1): 11 significant bits kept
  return std::ldexp(std::nearbyint(std::ldexp(m, 11)), e - 11);
}

// A colour stored as a shared-exponent texel (three 9-bit mantissas, one exponent) and decoded.
std::array<double, 3> RoundTripSharedExponent(const std::array<double, 3>& colour) {
  float c[3];
  for (int i = 0; i < 3; ++i) c[i] = std::min(std::max(static_cast<float>(colour[i]), 0.0f), 65408.0f);
  const float peak = std::max({c[0], c[1], c[2]});
  int e = -15;
  if (peak > 0.0f) std::frexp(peak, &e);  // the smallest e with peak < 2^e
  e = std::max(e, -15);
  uint32_t m[3];
  for (int i = 0; i < 3; ++i) m[i] = static_cast<uint32_t>(c[i] * std::ldexp(1.0f, 9 - e) + 0.5f);
  if (m[0] >= 512 || m[1] >= 512 || m[2] >= 512) {
    ++e;
    for (uint32_t& v : m) v >>= 1;
  }
  return {std::ldexp(double(m[0]), e - 9), std::ldexp(double(m[1]), e - 9), std::ldexp(double(m[2]), e - 9)};
}

// Whether input-image texel (x, y) (half the output's edge) lies wholly inside a chart of cube A.
bool InsideCubeAChart(uint32_t x, uint32_t y) {
  const float edge = static_cast<float>(first_frame_scene::kGiAtlasEdge / 2);
  for (int face = 0; face < 6; ++face) {
    float chart[4];
    first_frame_scene::GiChart(0, face, chart);
    if (float(x) / edge >= chart[0] && float(x + 1) / edge <= chart[2] && float(y) / edge >= chart[1] &&
        float(y + 1) / edge <= chart[3])
      return true;
  }
  return false;
}

// Element 0 of the pair output from the gather object file (a mark, version and key, then slots of
// kind, word, byte count and bytes; slot 0 the gather table): the weighted mean of its first
// element's samples over the emission image, positions shifted right by 1 to the input image's. The
// image holds cube A's emission (alpha 1, scale 1) in texels wholly inside cube A's charts; a sample
// elsewhere would read a rasterised edge, which this model does not know, and fails.
bool GatherEmission(const std::vector<uint8_t>& file, std::array<double, 3>* out, std::string* error) {
  if (file.size() < 32) return *error = "no gather file", false;
  const std::vector<uint8_t> t(file.begin() + 32, file.begin() + 32 + Field(file, 28, 4));
  const size_t counts = Field(t, 20, 4), references = Field(t, 24, 4), positions = Field(t, 28, 4);
  const size_t weights = Field(t, 32, 4);
  double sum[3] = {0, 0, 0}, total = 0;
  size_t sample = 0;
  for (uint32_t r = 0; r < Field(t, counts, 2); ++r) {
    const uint32_t w = Field(t, references + 4 * r, 2);
    for (uint32_t acc = 0; w > 0 && acc < w; ++sample) {
      const uint32_t sw = Field(t, weights + 2 * sample, 2);
      const uint32_t x = Field(t, positions + 4 * sample, 2) >> 1, y = Field(t, positions + 4 * sample + 2, 2) >> 1;
      if (!InsideCubeAChart(x, y)) return *error = "a gather sample outside cube A's charts", false;
      for (int c = 0; c < 3; ++c) sum[c] += sw * first_frame_scene::kGiEmission[c];
      acc += sw;
    }
    total += w;
  }
  if (total == 0) return *error = "the gather's element has no samples", false;
  for (int c = 0; c < 3; ++c) (*out)[c] = RoundToHalf(sum[c] / total);
  return true;
}

// The output texels of the transfer blob file (its byte count, then the blob), by index x + y x
// width: each texel of a block the sum over the block's inputs of (4-bit weight)^2 / 225 x scale /
// 4096 x the input's element, negative sums 0, then the block's copies. Source 1 is the pair output,
// its element 0 pair; the word output (source 0) has four-byte entries, which the solve reads as no
// elements, so its inputs add nothing.
bool SolveTransfer(const std::vector<uint8_t>& file, const std::array<double, 3>& pair,
                   std::map<uint32_t, std::array<double, 3>>* texels, std::string* error) {
  if (file.size() < 36) return *error = "no transfer file", false;
  const std::vector<uint8_t> b(file.begin() + 4, file.end());
  const uint32_t blocks = Field(b, 8, 4), sources = Field(b, 12, 4), width = Field(b, 16, 2);
  if (sources != 2 || width != uint32_t(first_frame_scene::kGiAtlasEdge))
    return *error = "the transfer is not over the two outputs and the texture", false;
  for (uint32_t block = 0; block < blocks; ++block) {
    const size_t d = 32 + 32 * block;
    const uint32_t k = Field(b, d, 2), directional = Field(b, d + 2, 2), j = Field(b, d + 4, 2);
    const uint32_t n = Field(b, d + 8, 2), countWords = Field(b, d + 12, 2);
    if (b.at(d + 10) != 1) return *error = "not a transfer of 4-bit weights", false;
    const size_t data = d + static_cast<int32_t>(Field(b, d + 16, 4));
    const size_t elements = Up(data + 2 * n, 4), counts = elements + 4 * n;
    const size_t rows = Up(counts + 4 * countWords, 16) + directional * n, rowBytes = (n + 1) / 2;
    const size_t xs = Up(rows + k * rowBytes, 4), ys = xs + 2 * k, copies = xs + 4 * k;
    std::vector<uint32_t> sourceOf;
    for (uint32_t s = 0; s < sources; ++s) sourceOf.insert(sourceOf.end(), Field(b, counts + 2 * s, 2), s);
    for (uint32_t r = 0; r < k; ++r) {
      std::array<double, 3> colour = {0, 0, 0};
      for (uint32_t i = 0; i < n && i < sourceOf.size(); ++i) {
        if (sourceOf[i] != 1) continue;
        if (Field(b, elements + 4 * i, 4) != 0) return *error = "an input past the pair output's element", false;
        const uint32_t nibble = (b.at(rows + r * rowBytes + i / 2) >> (4 * (i % 2))) & 0xF;
        const double share = double(nibble * nibble) / 225.0 * Field(b, data + 2 * i, 2) / 4096.0;
        for (int c = 0; c < 3; ++c) colour[c] += share * pair[c];
      }
      for (double& c : colour) c = std::max(c, 0.0);
      (*texels)[Field(b, xs + 2 * r, 2) + Field(b, ys + 2 * r, 2) * width] = RoundTripSharedExponent(colour);
    }
    for (uint32_t c = 0; c < j; ++c) {
      const uint32_t dst = Field(b, copies + 2 * c, 2) + Field(b, copies + 2 * (j + c), 2) * width;
      const uint32_t src = Field(b, copies + 2 * (2 * j + c), 2) + Field(b, copies + 2 * (3 * j + c), 2) * width;
      (*texels)[dst] = texels->count(src) != 0 ? (*texels)[src] : std::array<double, 3>{0, 0, 0};
    }
  }
  return true;
}

// The light the GI data of the game folder puts on cube B's face turned towards cube A (its -x face,
// face 1): every texel its fragments fetch (the chart's atlas coordinates times the edge, rounded
// down) holds the same colour, and the texels of every other chart of both cubes hold none.
bool FacingLight(const std::string& folder, float light[3], std::string* error) {
  std::array<double, 3> pair;
  std::map<uint32_t, std::array<double, 3>> texels;
  if (!GatherEmission(ReadDataFile(folder, ".gig"), &pair, error) ||
      !SolveTransfer(ReadDataFile(folder, ".gib"), pair, &texels, error))
    return false;
  const int edge = first_frame_scene::kGiAtlasEdge;
  const auto at = [&](int x, int y) {
    auto found = texels.find(uint32_t(x + y * edge));
    return found != texels.end() ? found->second : std::array<double, 3>{0, 0, 0};
  };
  bool first = true;
  std::array<double, 3> faceValue = {0, 0, 0};
  for (int cube = 0; cube < 2; ++cube) {
    for (int face = 0; face < 6; ++face) {
      float chart[4];
      first_frame_scene::GiChart(cube, face, chart);
      const auto texel = [&](float v) { return std::min(static_cast<int>(std::floor(v * float(edge))), edge - 1); };
      const bool facing = cube == 1 && face == 1;
      for (int y = texel(chart[1]); y <= texel(chart[3]); ++y) {
        for (int x = texel(chart[0]); x <= texel(chart[2]); ++x) {
          const std::array<double, 3> value = at(x, y);
          if (!facing && (value[0] != 0 || value[1] != 0 || value[2] != 0))
            return *error = "light on texel (" + std::to_string(x) + ", " + std::to_string(y) + ") of another face", false;
          if (facing && !first && value != faceValue) return *error = "the face's texels differ", false;
          if (facing) faceValue = value, first = false;
        }
      }
    }
  }
  for (int c = 0; c < 3; ++c) light[c] = static_cast<float>(faceValue[c]);
  return true;
}

// The GI scene: the reload loads its one system and its probe set, the input images are drawn
// through the lit shader's GI input pass (cube A's red emission reaches no forward pass), the
// runtime solves the system's transfer into the output texture and the probe set from the same
// gathered emission (red light only), and in frame 3 cube B's face turned towards cube A shows the
// share of cube A's emission the GI data gives it, everything else as the plain scene.
TEST_F(FirstFramePictureTest, TheGiSceneLightsCubeBsFaceTowardsCubeAWithCubeAsEmission) {
  std::string output;
  const ReferencePicture picture = Run("--gi", {"-graphics-threading-off", "-gi-synchronous"}, &output);
  ASSERT_EQ(picture.width, kWidth) << output;
  EXPECT_NE(output.find("GI: GI/scene0: 1 systems, 1 probe sets"), std::string::npos) << output;
  EXPECT_NE(output.find(" 1 input batches"), std::string::npos) << output;
  const size_t probes = output.find(" solved: 8 probes, the first's constant terms ");
  ASSERT_NE(probes, std::string::npos) << output;
  float dc[3] = {0, 0, 0};
  ASSERT_EQ(std::sscanf(output.c_str() + probes, " solved: 8 probes, the first's constant terms %f %f %f", &dc[0],
                        &dc[1], &dc[2]),
            3);
  EXPECT_GT(dc[0], 0.0f);
  EXPECT_EQ(dc[1], 0.0f);
  EXPECT_EQ(dc[2], 0.0f);
  EXPECT_NE(output.find("solves its transfer of 1 blocks into its output texture"), std::string::npos) << output;
  // The input images (16 x 16, half the 32 x 32 output texture) drawn through the material's pass:
  // cube A lies in atlas v 0 to 0.5 (rows 0 to 7), cube B above it (rows 8 to 15). Only cube A emits,
  // red; both leave albedo.
  const size_t line = output.find("GI: inputs of system ");
  ASSERT_NE(line, std::string::npos) << output;
  int w = 0, h = 0, albedo = 0, albedoFirst = 0, albedoLast = 0, emission = 0, emissionFirst = 0, emissionLast = 0;
  double red = 0;
  ASSERT_EQ(std::sscanf(output.c_str() + output.find('(', line),
                        "(%d x %d): albedo %d texels in rows %d to %d, emission %d texels in rows %d to %d, mean red %lf",
                        &w, &h, &albedo, &albedoFirst, &albedoLast, &emission, &emissionFirst, &emissionLast, &red),
            9)
      << output.substr(line, 200);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 16);
  EXPECT_LE(albedoFirst, 7);
  EXPECT_GE(albedoLast, 8);
  EXPECT_GT(emission, 0);
  EXPECT_GE(emissionFirst, 0);
  // The second, wireframe drawing outlines cube A's charts; the outline of the upper charts, half a
  // texel below the halves' boundary, may reach row 8.
  EXPECT_LE(emissionLast, 8);
  EXPECT_GT(red, 200.0);
  for (const char* fault : {"could not be loaded", "cannot be rendered", "has no realtime lightmap", "no GI input pass",
                            "GI transfer data", "could not create the outputs"}) {
    EXPECT_EQ(output.find(fault), std::string::npos) << fault << "\n" << output;
  }

  ReferenceScene lit;
  std::string error;
  ASSERT_TRUE(FacingLight(lastFolder_ + "/game_Data/GI", lit.cubeBFacingLight, &error)) << error;
  EXPECT_GT(lit.cubeBFacingLight[0], 0.1f);
  EXPECT_EQ(lit.cubeBFacingLight[1], 0.0f);
  EXPECT_EQ(lit.cubeBFacingLight[2], 0.0f);
  const ReferencePicture plain = Reference({}), withLight = Reference(lit);
  ASSERT_EQ(withLight.rgb.size(), picture.rgb.size());
  EXPECT_GE(MatchingShare(picture, withLight, 0, kWidth), 0.99);
  // The face: where the light changes the reference. Its red rises; every other pixel is the plain
  // scene's.
  double faceRed = 0, plainRed = 0;
  size_t face = 0, others = 0, othersPlain = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (Pixel(withLight, x, y)[0] != Pixel(plain, x, y)[0]) {
        ++face;
        faceRed += Pixel(picture, x, y)[0];
        plainRed += Pixel(plain, x, y)[0];
      } else {
        ++others;
        if (Near(Pixel(picture, x, y), Pixel(plain, x, y))) ++othersPlain;
      }
    }
  }
  ASSERT_GT(face, 300u);
  EXPECT_GT((faceRed - plainRed) / static_cast<double>(face), 10.0);
  EXPECT_GE(static_cast<double>(othersPlain), 0.99 * static_cast<double>(others));
}

// What `tools/run.sh --gi --window` shows, as it runs it (the default threading, the GI solved on its
// own thread): at frame 30 cube B's face turned towards cube A is clearly redder than the same face
// in the same scene with cube A's emission black. The face is where the reference's GI light
// changes the plain reference.
TEST_F(FirstFramePictureTest, AtFrameThirtyCubeAsEmissionReddensCubeBsFacingFaceAgainstTheSceneWithItOff) {
  const std::vector<std::string> windowRun = {"-quit-after-frames", "32"};
  std::string output, darkOutput, error;
  const ReferencePicture lit = Run("--gi", windowRun, &output, 30);
  ASSERT_EQ(lit.width, kWidth) << output;
  ReferenceScene scene;
  ASSERT_TRUE(FacingLight(lastFolder_ + "/game_Data/GI", scene.cubeBFacingLight, &error)) << error;
  const ReferencePicture dark = Run("--gi --gi-emission-off", windowRun, &darkOutput, 30);
  ASSERT_EQ(dark.width, kWidth) << darkOutput;
  const ReferencePicture plain = Reference({}), withLight = Reference(scene);
  ASSERT_EQ(withLight.rgb.size(), lit.rgb.size());
  double litRed = 0, darkRed = 0;
  size_t face = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (Pixel(withLight, x, y)[0] == Pixel(plain, x, y)[0]) continue;
      ++face;
      litRed += Pixel(lit, x, y)[0];
      darkRed += Pixel(dark, x, y)[0];
    }
  }
  ASSERT_GT(face, 300u);
  // The system's output was changed by the solve that took its inputs.
  EXPECT_NE(output.find("GI: 1 of 1 systems had their output changed by a solve, "), std::string::npos) << output;
  EXPECT_GE((litRed - darkRed) / static_cast<double>(face), 20.0)
      << "mean red " << litRed / double(face) << " against " << darkRed / double(face) << "\n"
      << output;
}

// The GI scene with its cube map drawn (what `tools/run.sh --gi --window` shows): its script sets a
// box shape around cube B that lets half the light through (level 0.5):
// the runtime stamps it onto the sample bytes of cube B's cube map, whose sampling pass then blends
// each sample of cube B's face turned towards cube A half with the point it sees through (cube A's
// unlit point element, black), and cube B's shader takes its GI light from that cube map. So the
// face shows the GI data's light on it times the share the shape's byte lets through, 1 - trunc(0.5
// x 255) / 255, and without the script (--gi-shape-off) the whole light: each picture against the
// plain-GL reference given that light, and the face's added red in the ratio of the two.
TEST_F(FirstFramePictureTest, AGiShapeAroundCubeBLetsThroughItsShareOfTheCubeMapsLightOnTheFacingFace) {
  managed_ = true;
  const std::vector<std::string> options = {"-graphics-threading-off", "-gi-synchronous"};
  std::string output, withoutOutput, error;
  const ReferencePicture shaped = Run("--gi --gi-cube-map", options, &output);
  ASSERT_EQ(shaped.width, kWidth) << output;
  ReferenceScene whole;
  ASSERT_TRUE(FacingLight(lastFolder_ + "/game_Data/GI", whole.cubeBFacingLight, &error)) << error;
  const ReferencePicture unshaped = Run("--gi --gi-cube-map --gi-shape-off", options, &withoutOutput);
  ASSERT_EQ(unshaped.width, kWidth) << withoutOutput;
  EXPECT_NE(output.find("SampleGiShape: box around cube B set True"), std::string::npos) << output;
  EXPECT_NE(output.find("GI shapes: 1 shapes stamped onto 1 point states and 1 cube maps"), std::string::npos) << output;
  EXPECT_EQ(withoutOutput.find("SampleGiShape"), std::string::npos) << withoutOutput;
  for (const std::string* log : {&output, &withoutOutput}) {
    EXPECT_NE(log->find("GI: the cube map of system d1d2d3d4 samples its lightmap: 64 samples on 8 x 8 faces"),
              std::string::npos)
        << *log;
    EXPECT_EQ(log->find(" 0 cube-map passes"), std::string::npos) << *log;
    EXPECT_EQ(log->find("is refused"), std::string::npos) << *log;
  }

  constexpr double kShapeLevel = 0.5;
  const double letThrough = 1.0 - std::trunc(kShapeLevel * 255.0) / 255.0;
  ReferenceScene shadedScene = whole;
  for (float& c : shadedScene.cubeBFacingLight) c = static_cast<float>(c * letThrough);
  const ReferencePicture plain = Reference({}), wholeLight = Reference(whole), shadedLight = Reference(shadedScene);
  ASSERT_EQ(wholeLight.rgb.size(), shaped.rgb.size());
  EXPECT_GE(MatchingShare(unshaped, wholeLight, 0, kWidth), 0.99);
  EXPECT_GE(MatchingShare(shaped, shadedLight, 0, kWidth), 0.99);
  double shapedAdded = 0, unshapedAdded = 0;
  size_t face = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (Pixel(wholeLight, x, y)[0] == Pixel(plain, x, y)[0]) continue;
      ++face;
      shapedAdded += Pixel(shaped, x, y)[0] - Pixel(plain, x, y)[0];
      unshapedAdded += Pixel(unshaped, x, y)[0] - Pixel(plain, x, y)[0];
    }
  }
  ASSERT_GT(face, 300u);
  ASSERT_GT(unshapedAdded / static_cast<double>(face), 10.0);
  EXPECT_NEAR(shapedAdded / unshapedAdded, letThrough, 0.06)
      << "added red " << shapedAdded / double(face) << " against " << unshapedAdded / double(face);
}

// The recording device (the default threading) replays the input pass it recorded for the albedo
// image when it draws the emission image: the replay must bind the emission request, or cube A's
// emission image holds its albedo (blue) and cube B is not tinted red.
TEST_F(FirstFramePictureTest, TheRecordingDeviceDrawsCubeAsEmissionIntoTheGiEmissionImage) {
  std::string output;
  const ReferencePicture picture = Run("--gi", {"-gi-synchronous"}, &output);
  ASSERT_EQ(picture.width, kWidth) << output;
  const size_t line = output.find("GI: inputs of system ");
  ASSERT_NE(line, std::string::npos) << output;
  const size_t at = output.find(", mean red ", line);
  ASSERT_NE(at, std::string::npos) << output.substr(line, 200);
  double red = 0;
  ASSERT_EQ(std::sscanf(output.c_str() + at, ", mean red %lf", &red), 1) << output.substr(line, 200);
  EXPECT_GT(red, 200.0) << output.substr(line, 200);
  const size_t mean = output.find("output texels its transfer writes");
  ASSERT_NE(mean, std::string::npos) << output;
  float colour[3] = {0, 0, 0};
  const size_t open = output.rfind("mean colour (", mean);
  ASSERT_NE(open, std::string::npos) << output;
  ASSERT_EQ(std::sscanf(output.c_str() + open, "mean colour (%f, %f, %f)", &colour[0], &colour[1], &colour[2]), 3);
  EXPECT_GT(colour[0], colour[1]);
  EXPECT_GT(colour[0], colour[2]);
}

// The GI debug view over the GI scene: after the camera rendered, the preview of the selected
// cube's system (kind 0, the realtime lightmap as it is) fills the inner rectangle of the corner
// preview, each pixel the nearest texel of the texture the view was given; its charts are drawn
// over it in wireframe, so a few pixels differ.
TEST_F(FirstFramePictureTest, TheGiDebugViewShowsTheTexelsOfItsTextureInThePreview) {
  std::string output;
  ReferencePicture picture, texture;
  ASSERT_TRUE(RunGiDebugView("0", &picture, &texture, &output)) << output;
  ASSERT_EQ(texture.width, 32);
  ASSERT_EQ(texture.height, 32);
  // The inner rectangle at zoom 1: the free height (240 less twice the margin of 4 and the border
  // of 1), the width by the square texture's aspect, 5 pixels from the top-left corner.
  const int size = std::min(int((kHeight - 10) + 0.5f), int(float(int((kWidth - 10) + 0.5f)) * 1.0f));
  const int left = 5, top = 5;
  size_t matching = 0, total = 0, lit = 0, litMatching = 0;
  for (int j = 0; j < size; ++j) {
    for (int i = 0; i < size; ++i) {
      // Texture row 0 is drawn at the top; the dump's rows run from the texture's last.
      const int tx = (2 * i + 1) * texture.width / (2 * size), ty = (2 * j + 1) * texture.height / (2 * size);
      const uint8_t* texel = Pixel(texture, tx, texture.height - 1 - ty);
      const bool same = Near(Pixel(picture, left + i, top + j), texel);
      ++total;
      matching += same ? 1 : 0;
      if (texel[0] + texel[1] + texel[2] > 30) {
        ++lit;
        litMatching += same ? 1 : 0;
      }
    }
  }
  EXPECT_GE(double(matching), 0.9 * double(total));
  ASSERT_GT(lit, 100u);  // cube A's red reaches cube B's texels
  EXPECT_GE(double(litMatching), 0.9 * double(lit));
  // The border in the zoomed colour, and the scene outside it.
  EXPECT_TRUE(NearColour(Pixel(picture, 4, 120), 0.5f, 0.5f, 0.5f));
  EXPECT_TRUE(NearColour(Pixel(picture, kWidth - 1, 0), 0.2f, 0.3f, 0.5f));
}

// The GI debug view's image of kind 7 over the GI scene: the system's points, each answered by the
// runtime's point query (QueryPoints), one texel per point, row by row, the rest black. The sample's
// four points lie on cube A's face turned towards cube B (normal (cos 30, 0, -sin 30)), so each
// holds the sun's white light times the cosine between that normal and the way towards the sun.
TEST_F(FirstFramePictureTest, TheGiDebugViewsPointImageHoldsTheSunsLightOnEachPointOfTheSystem) {
  std::string output;
  ReferencePicture picture, points;
  ASSERT_TRUE(RunGiDebugView("7", &picture, &points, &output)) << output;
  EXPECT_EQ(output.find("point query of system"), std::string::npos) << output;
  // Four points: two a row (the square root), rows for four and one more.
  ASSERT_EQ(points.width, 2);
  ASSERT_EQ(points.height, 3);
  float towards[3], colour[3], ambient[3];
  first_frame_scene::Lighting(towards, colour, ambient);
  const double turn = 30.0 * 3.14159265358979 / 180.0;
  const double cosine = std::cos(turn) * towards[0] - std::sin(turn) * towards[2];
  ASSERT_GT(cosine, 0.3);
  for (int i = 0; i < points.width * points.height; ++i) {
    // Texture row 0 is the dump's last.
    const int x = i % points.width, ty = i / points.width;
    const uint8_t* texel = Pixel(points, x, points.height - 1 - ty);
    for (int c = 0; c < 3; ++c) {
      const double expected = i < 4 ? 255.0 * cosine * colour[c] : 0.0;
      EXPECT_NEAR(texel[c], expected, 3.0) << "texel " << i << " channel " << c;
    }
  }
}

// The GI scene with the sample terrain in its system over the upper half of the output texture:
// the input rendering draws the terrain with its base-map material's GI input pass, placed by the
// scale-offset the terrain module names. The debug view's albedo image (kind 1, the 16 x 16 input
// image, its rows from atlas v = 0) holds the base map's grass under the terrain: rows 8 to 15 are
// covered, half of them or more green over blue, where the default material's pass, the fallback,
// would leave its plain colour and cube B its checker; cube A's half below keeps its checker.
// The GI debug view's dump of the albedo input image of the sample's GI system with the terrain as
// its third entry, over the upper half of the output texture: every texel there covered, at least a
// quarter of the texture grass (green over blue, as the terrain picture test counts it), and none of
// the grass in the first cubeRows rows of cube A's half, whose checker is blue over green.
void ExpectTheTerrainInTheGiAlbedoImage(const std::string& dump, const std::string& output, int cubeRows = 8) {
  EXPECT_EQ(output.find("no GI input pass"), std::string::npos) << output;
  ReferencePicture albedo;
  ASSERT_TRUE(ReadPicture(dump, &albedo)) << output;
  ASSERT_EQ(albedo.width, 16);
  ASSERT_EQ(albedo.height, 16);
  // Texture row ty is the dump's row 15 - ty.
  auto texel = [&](int x, int ty) { return Pixel(albedo, x, albedo.height - 1 - ty); };
  size_t grass = 0, covered = 0, cubeGrass = 0;
  for (int ty = 0; ty < 16; ++ty) {
    for (int x = 0; x < 16; ++x) {
      const uint8_t* t = texel(x, ty);
      const bool isGrass = t[1] > t[2];
      if (ty >= 8) {
        grass += isGrass ? 1 : 0;
        covered += t[0] + t[1] + t[2] > 30 ? 1 : 0;
      } else if (ty < cubeRows) {
        cubeGrass += isGrass ? 1 : 0;
      }
    }
  }
  // The texels as a map (G grass, o other covered, . empty), rows from the texture's top, for the
  // failure message.
  std::string map;
  for (int ty = 15; ty >= 0; --ty) {
    for (int x = 0; x < 16; ++x) {
      const uint8_t* t = texel(x, ty);
      map += t[1] > t[2] ? 'G' : (t[0] + t[1] + t[2] > 30 ? 'o' : '.');
    }
    map += '\n';
  }
  EXPECT_EQ(covered, 128u) << map << output;
  EXPECT_GE(grass, 64u) << map << output;
  EXPECT_EQ(cubeGrass, 0u) << map;
}

const std::vector<std::string> kGiAlbedoDumpOptions = {"-gi-synchronous", "-gi-debug-view", "-gi-debug-view-kind",
                                                       "1", "-gi-debug-view-dump"};

TEST_F(FirstFramePictureTest, TheGiInputImagesDrawTheTerrainThroughItsBaseMapPass) {
  const std::string dumpFolder = TemporaryFolder("gi-terrain-albedo");
  folders_.push_back(dumpFolder);
  const std::string dump = dumpFolder + "/albedo.ppm";
  std::vector<std::string> options = {"-graphics-threading-off"};
  options.insert(options.end(), kGiAlbedoDumpOptions.begin(), kGiAlbedoDumpOptions.end());
  options.push_back(dump);
  std::string output;
  const ReferencePicture picture = Run("--gi --terrain", options, &output);
  ASSERT_EQ(picture.width, kWidth) << output;
  ExpectTheTerrainInTheGiAlbedoImage(dump, output);
}

// The same scene without a window: the input rendering refuses on the null device with one error,
// and the runtime's steps are counted at shutdown.
TEST_F(FirstFramePictureTest, ABatchRunOfTheGiSceneReportsItsInputsOnceOnTheNullDevice) {
  const RunResult run = RunBatch("--gi", 12);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("GI: GI/scene0: 1 systems, 1 probe sets"), std::string::npos) << run.output;
  const std::string refusal = "GI: the albedo of a system cannot be rendered without a graphics device";
  const size_t first = run.output.find(refusal);
  EXPECT_NE(first, std::string::npos) << run.output;
  if (first != std::string::npos) {
    EXPECT_EQ(run.output.find(refusal, first + 1), std::string::npos) << run.output;
  }
  // No inputs reach the runtime, so the system's bound transfer is tried when it is added and bound
  // and then left alone: its output is not flagged changed every frame.
  const size_t counts = run.output.find(" runtime updates, 0 input batches, ");
  ASSERT_NE(counts, std::string::npos) << run.output;
  unsigned changes = 0;
  unsigned probeSolves = 0;
  ASSERT_EQ(std::sscanf(run.output.c_str() + counts, " runtime updates, 0 input batches, %u output changes, %u probe set solves",
                        &changes, &probeSolves),
            2);
  EXPECT_LE(changes, 2u);
  // Nor does the probe set find the inputs it reads: it stays unsolved.
  EXPECT_EQ(probeSolves, 0u);
  // The system's one solve that changes its output is its first: the scene holds still, its one
  // light reached the runtime before the first step, and no input ever arrives. Said once, at the
  // shutdown, before the engine stops.
  const std::string systems = "GI: 1 of 1 systems had their output changed by a solve, 0 again after their first solve\n";
  const size_t line = run.output.find(systems);
  EXPECT_NE(line, std::string::npos) << run.output;
  EXPECT_EQ(run.output.find(" again after their first solve", line + systems.size()), std::string::npos) << run.output;
  EXPECT_LT(line, run.output.find("quit: engine stopped")) << run.output;
}

// The camera on the light pre-pass path (2) and the deferred shading path (3): our built-in path
// shaders and the sample shader's path passes draw the picture the plain-GL reference draws, by the
// measure of the forward picture, through the direct device and the render worker; the paths run
// (the log names no missing path shader and nothing drawn forward in their place).
TEST_F(FirstFramePictureTest, TheDeferredPathsDrawThePlainGLPictureOfTheScene) {
  const ReferencePicture reference = Reference({});
  struct Case {
    const char* path;
    std::vector<std::string> options;
  } cases[] = {{"3", {}}, {"2", {}}, {"3", {"-quit-after-frames", "5"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("rendering path ") + c.path + (c.options.empty() ? ", direct device" : ", render worker"));
    std::string output;
    const ReferencePicture picture = Run(std::string("--rendering-path ") + c.path, c.options, &output);
    ASSERT_EQ(picture.width, kWidth) << output;
    ExpectFirstFramePicture(picture, reference);
    EXPECT_EQ(output.find("has no deferred shading shader"), std::string::npos) << output;
    EXPECT_EQ(output.find("drawn forward"), std::string::npos) << output;
    EXPECT_EQ(output.find("no OpenGL format"), std::string::npos) << output;
  }
}

// A point light before cube A and a spot light over cube B, pixel lights beside the sun: the forward
// path's extra-light passes and the two deferred paths' light passes all draw the plain-GL
// reference's picture of their attenuation and cone; without them (the picture of the plain scene)
// the lit patches would not match.
// The plain-GL reference of the local-lights scene and the pixels where its local lights add
// clearly to the reference of the plain scene.
void LocalLightsReference(ReferencePicture* reference, std::vector<size_t>* litByLocal) {
  ReferenceScene lit;
  lit.localLights = true;
  *reference = Reference(lit);
  const ReferencePicture plain = Reference({});
  ASSERT_EQ(reference->rgb.size(), plain.rgb.size());
  for (size_t i = 0; i < reference->rgb.size() / 3; ++i) {
    if (!Near(&reference->rgb[3 * i], &plain.rgb[3 * i], 3 * kTolerance)) litByLocal->push_back(i);
  }
  ASSERT_GT(litByLocal->size(), 800u);
}

// A picture of the local-lights scene against that reference: nearly every pixel, and the pixels
// the local lights add to as well.
void ExpectLocalLightsPicture(const ReferencePicture& picture, const ReferencePicture& reference,
                              const std::vector<size_t>& litByLocal, const std::string& output) {
  ASSERT_EQ(picture.rgb.size(), reference.rgb.size()) << output;
  EXPECT_GE(MatchingShare(picture, reference, 0, kWidth), 0.98) << output;
  size_t matching = 0;
  for (size_t i : litByLocal) matching += Near(&picture.rgb[3 * i], &reference.rgb[3 * i]) ? 1 : 0;
  EXPECT_GE(static_cast<double>(matching), 0.95 * static_cast<double>(litByLocal.size()));
}

// The local-lights scene on the forward, light pre-pass and deferred paths (1, 3 and 2): check is
// given each path's content flags, the plain-GL reference and the pixels the local lights light.
template <typename Check>
void ForEachLocalLightsPath(Check check) {
  ReferencePicture reference;
  std::vector<size_t> litByLocal;
  ASSERT_NO_FATAL_FAILURE(LocalLightsReference(&reference, &litByLocal));
  for (const char* path : {"1", "3", "2"}) {
    SCOPED_TRACE(std::string("rendering path ") + path);
    check(std::string("--local-lights --rendering-path ") + path, reference, litByLocal);
  }
}

TEST_F(FirstFramePictureTest, PointAndSpotLightsLightTheForwardAndDeferredPathsAlike) {
  ForEachLocalLightsPath([&](const std::string& flags, const ReferencePicture& reference,
                             const std::vector<size_t>& litByLocal) {
    std::string output;
    const ReferencePicture picture = Run(flags, {}, &output);
    ExpectLocalLightsPicture(picture, reference, litByLocal, output);
    EXPECT_EQ(output.find("drawn forward"), std::string::npos) << output;
  });
}

// The same lights on Direct3D 12 (the translation layer on lavapipe): the paths' own Direct3D
// programs (the extra-light passes, the G-buffer, light, pre-pass and final passes) draw what
// OpenGL draws; with the default shader standing in, the deferred frame is black and the pre-pass
// cubes unlit.
TEST_F(FirstFramePictureTest, PointAndSpotLightsLightEveryRenderingPathOnDirect3D12AsOnOpenGL) {
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  ForEachLocalLightsPath([&](const std::string& flags, const ReferencePicture& reference,
                             const std::vector<size_t>& litByLocal) {
    std::string output;
    const ReferencePicture picture = Run(flags, {"-renderer-d3d12", "-graphics-threading-off"}, &output);
    EXPECT_NE(output.find("(Direct3D 12)"), std::string::npos) << output;
    ExpectLocalLightsPicture(picture, reference, litByLocal, output);
    EXPECT_EQ(output.find("the default shader stands in"), std::string::npos) << output;
    EXPECT_EQ(output.find("drawn forward"), std::string::npos) << output;
  });
}

// The main camera's image effect, the sample's SampleImageInvert script drawing through the
// built-in invert shader, turns the frame to its complement: frame 3 is the plain-GL reference with
// every channel c made 255 - c (the plain frame matches the reference itself, as the first test
// shows), on the direct device and through the render worker.
TEST_F(FirstFramePictureTest, TheCamerasImageEffectTurnsTheFrameToItsComplement) {
  ReferencePicture expected = Reference({});
  for (uint8_t& channel : expected.rgb) channel = static_cast<uint8_t>(255 - channel);
  managed_ = true;
  for (const std::vector<std::string>& options : {std::vector<std::string>{},
                                                  std::vector<std::string>{"-quit-after-frames", "5"}}) {
    SCOPED_TRACE(options.empty() ? "direct device" : "render worker");
    std::string output;
    const ReferencePicture picture = Run("--image-effect", options, &output);
    ASSERT_EQ(picture.rgb.size(), expected.rgb.size()) << output;
    EXPECT_GE(MatchingShare(picture, expected, 0, kWidth), 0.99) << output;
    EXPECT_NE(output.find("SampleImageInvert: first image inverted into the back buffer"), std::string::npos)
        << output;
  }
}

// The spot light with a striped cookie (alpha bands over its radial falloff): the deferred paths
// light it through the cookie as the forward path does, and the cookie shows: of the pixels the
// spot adds to in the cookie-less reference (the right half, over cube B), many keep the plain
// scene's colour (a dark band) and many the cookie-less spot's (a bright band's middle).
TEST_F(FirstFramePictureTest, ASpotLightsCookieLightsTheDeferredPathsAsTheForwardPath) {
  ReferencePicture localReference;
  std::vector<size_t> litByLocal;
  ASSERT_NO_FATAL_FAILURE(LocalLightsReference(&localReference, &litByLocal));
  const ReferencePicture plain = Reference({});
  std::vector<size_t> litBySpot;
  for (size_t i : litByLocal) {
    if (static_cast<int>(i % kWidth) >= kWidth / 2) litBySpot.push_back(i);
  }
  ASSERT_GT(litBySpot.size(), 300u);
  std::string forwardOutput;
  const ReferencePicture forward = Run("--local-lights --spot-cookie --rendering-path 1", {}, &forwardOutput);
  ASSERT_EQ(forward.rgb.size(), plain.rgb.size()) << forwardOutput;
  size_t dark = 0, bright = 0;
  for (size_t i : litBySpot) {
    dark += Near(&forward.rgb[3 * i], &plain.rgb[3 * i]) ? 1 : 0;
    bright += Near(&forward.rgb[3 * i], &localReference.rgb[3 * i], 3 * kTolerance) ? 1 : 0;
  }
  EXPECT_GE(static_cast<double>(dark), 0.2 * static_cast<double>(litBySpot.size())) << forwardOutput;
  EXPECT_GE(static_cast<double>(bright), 0.1 * static_cast<double>(litBySpot.size())) << forwardOutput;
  // The point light, without a cookie, is as in the reference.
  EXPECT_GE(MatchingShare(forward, localReference, 0, kWidth / 3), 0.98);
  for (const char* path : {"3", "2"}) {
    SCOPED_TRACE(std::string("rendering path ") + path);
    std::string output;
    const ReferencePicture picture = Run(std::string("--local-lights --spot-cookie --rendering-path ") + path, {}, &output);
    ASSERT_EQ(picture.rgb.size(), forward.rgb.size()) << output;
    EXPECT_GE(MatchingShare(picture, forward, 0, kWidth), 0.98) << output;
    size_t matching = 0;
    for (size_t i : litBySpot) matching += Near(&picture.rgb[3 * i], &forward.rgb[3 * i]) ? 1 : 0;
    EXPECT_GE(static_cast<double>(matching), 0.95 * static_cast<double>(litBySpot.size()));
    EXPECT_EQ(output.find("drawn forward"), std::string::npos) << output;
  }
}

// The probes variant: faces turned from the light show the probes' red ambient where the scene's
// flat grey ambient shows them without a tint. Unlit faces are told apart by the plain-GL reference
// of the scene (its channels at most 47 there).
// The mean red and the mean of channel `other` of the picture over the pixels that are dark faces
// (turned from the light) in the plain-GL reference of the flat-ambient scene.
void UnlitFaceMeans(const ReferencePicture& reference, const ReferencePicture& picture, int other, double* red,
                    double* otherMean) {
  double r = 0, o = 0;
  size_t count = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* ref = Pixel(reference, x, y);
      if (NearColour(ref, 0.2f, 0.3f, 0.5f) || ref[0] > 47 || ref[1] > 47 || ref[2] > 47) continue;
      r += Pixel(picture, x, y)[0];
      o += Pixel(picture, x, y)[other];
      ++count;
    }
  }
  ASSERT_GT(count, 100u);
  *red = r / static_cast<double>(count);
  *otherMean = o / static_cast<double>(count);
}

void FirstFramePictureTest::RunUnlitFacePair(const std::string& baseFlags, const std::string& variantFlags,
                                             int other, double base[2], double variant[2], std::string* output) {
  const ReferencePicture reference = Reference({});
  const ReferencePicture basePicture = Run(baseFlags, {}, output);
  ASSERT_EQ(basePicture.rgb.size(), reference.rgb.size()) << *output;
  const ReferencePicture variantPicture = Run(variantFlags, {}, output);
  ASSERT_EQ(variantPicture.rgb.size(), reference.rgb.size()) << *output;
  UnlitFaceMeans(reference, basePicture, other, &base[0], &base[1]);
  UnlitFaceMeans(reference, variantPicture, other, &variant[0], &variant[1]);
}

TEST_F(FirstFramePictureTest, LightProbesTintTheFacesTurnedFromTheLightRed) {
  std::string output;
  double flat[2] = {}, probes[2] = {};
  ASSERT_NO_FATAL_FAILURE(RunUnlitFacePair("", "--probes", 1, flat, probes, &output));
  const double flatRed = flat[0], flatGreen = flat[1], probeRed = probes[0], probeGreen = probes[1];
  EXPECT_LT(flatRed, 1.3 * flatGreen);  // the checker is nearly grey
  EXPECT_GT(probeRed, 2.0 * probeGreen) << output;
  EXPECT_GT(probeRed, flatRed + 10.0) << output;
  RecordProperty("unlit_red_green", std::to_string(probeRed) + " " + std::to_string(probeGreen));
}

// With the ambient captured from the orange sky, the faces turned from the light (dark in the
// plain-GL picture of the flat-ambient scene) turn orange: red well above blue, and redder than the
// same faces under the sky without its ambient.
TEST_F(FirstFramePictureTest, TheSkysAmbientTintsTheFacesTurnedFromTheLight) {
  std::string output;
  double plain[2] = {}, sky[2] = {};
  ASSERT_NO_FATAL_FAILURE(RunUnlitFacePair("--sky", "--sky --ambient-sky", 2, plain, sky, &output));
  EXPECT_NE(output.find("scene ambient: captured from the sky material"), std::string::npos) << output;
  const double plainRed = plain[0], skyRed = sky[0], skyBlue = sky[1];
  EXPECT_GT(skyRed, 1.5 * skyBlue) << output;
  EXPECT_GT(skyRed, plainRed + 10.0) << output;
  RecordProperty("unlit_red_blue", std::to_string(skyRed) + " " + std::to_string(skyBlue));
}

// The reflection-probe variant, captured at frame 5: the real-time probe between the cubes captured
// its surroundings (within its short clip range, only its clear colour) in the off-screen pass before
// the display cameras, and both cubes show the plain-GL picture with that capture reflected: the lit
// colour plus half the probe's clear colour. Without the probe the cubes show none (the first test).
TEST_F(FirstFramePictureTest, TheReflectionProbesCaptureIsReflectedOnTheCubes) {
  const std::string folder = MakeGameFolder("first-frame", 0, "--first-frame --reflection-probe");
  folders_.push_back(folder);
  setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
  const std::string path = folder + "/frame5.ppm";
  const RunResult run = RunGame({folder + "/game", "-start-width", std::to_string(kWidth), "-start-height",
                                 std::to_string(kHeight), "-capture-frame", "5", path, "-quit-after-frames", "7",
                                 "-graphics-threading-off"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("reflection probe: Reflection Probe captured 32 x 32 in the off-screen pass of frame"),
            std::string::npos)
      << run.output;
  ReferencePicture picture;
  ASSERT_TRUE(ReadPicture(path, &picture)) << run.output;
  ReferenceScene reflective;
  // The probe's clear colour (0.1, 0.6, 0.3) at the sample shader's reflection strength 0.5.
  reflective.reflection[0] = 0.05f;
  reflective.reflection[1] = 0.3f;
  reflective.reflection[2] = 0.15f;
  const ReferencePicture expected = Reference(reflective);
  const ReferencePicture plain = Reference({});
  ASSERT_EQ(picture.rgb.size(), expected.rgb.size());
  EXPECT_GE(MatchingShare(picture, expected, 0, kWidth), 0.99) << run.output;
  // On the cubes the picture is clearly not the plain one.
  size_t cube = 0, unchanged = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (NearColour(Pixel(plain, x, y), 0.2f, 0.3f, 0.5f)) continue;
      ++cube;
      if (Near(Pixel(picture, x, y), Pixel(plain, x, y))) ++unchanged;
    }
  }
  ASSERT_GT(cube, 1000u);
  EXPECT_LT(unchanged, cube / 20) << run.output;
}

// The generated-material variant: cube A wears a generated material. Its images are made on the
// generator worker and uploaded from frame 3 at the earliest (the build is handed over in frame 1,
// its run in frame 2), so frame 2 shows what the texture keeps: the stored green checker, or, with
// the stored image removed, the 1 x 1 blue placeholder texel. Cube B is drawn as in the plain scene.
TEST_F(FirstFramePictureTest, AGeneratedMaterialShowsItsStoredImageOrTheBluePlaceholderBeforeItsImagesArrive) {
  const ReferencePicture reference = Reference({});
  // Mean colour of the scene's pixels in the left part of the frame, where only cube A stands.
  auto cubeAMean = [&](const ReferencePicture& picture, double mean[3]) {
    double sum[3] = {0, 0, 0};
    size_t count = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth * 2 / 5; ++x) {
        if (NearColour(Pixel(reference, x, y), 0.2f, 0.3f, 0.5f)) continue;
        for (int c = 0; c < 3; ++c) sum[c] += Pixel(picture, x, y)[c];
        ++count;
      }
    }
    ASSERT_GT(count, 500u);
    for (int c = 0; c < 3; ++c) mean[c] = sum[c] / static_cast<double>(count);
  };
  std::string output;
  const ReferencePicture stored = Run("--generated", {}, &output, 2);
  ASSERT_EQ(stored.rgb.size(), reference.rgb.size()) << output;
  EXPECT_NE(output.find("generated textures:"), std::string::npos) << output;
  EXPECT_NE(output.find("generator worker: running"), std::string::npos) << output;
  double mean[3];
  cubeAMean(stored, mean);
  EXPECT_GT(mean[1], 1.8 * mean[0]) << output;
  EXPECT_GT(mean[1], 1.8 * mean[2]) << output;
  EXPECT_GE(MatchingShare(stored, reference, kWidth * 3 / 5, kWidth), 0.99);
  RecordProperty("stored_mean", std::to_string(mean[0]) + " " + std::to_string(mean[1]) + " " + std::to_string(mean[2]));

  const ReferencePicture placeholder = Run("--generated-no-image", {}, &output, 2);
  ASSERT_EQ(placeholder.rgb.size(), reference.rgb.size()) << output;
  cubeAMean(placeholder, mean);
  EXPECT_GT(mean[2], 2.0 * mean[0]) << output;
  EXPECT_GT(mean[2], 2.0 * mean[1]) << output;
  EXPECT_GE(MatchingShare(placeholder, reference, kWidth * 3 / 5, kWidth), 0.99);

}

// Once its images arrive, cube A shows what the sample's graph makes: the "level" input (0.8) times
// the graph's constant orange (1, 0.5, 0.125, 1) in every texel of the 8 x 8 colour output, written
// out again here and drawn by the plain-GL reference on cube A. With frames waiting for the
// generator, the build (frame 1) and its run (frame 2) are uploaded in frame 3, over the placeholder.
TEST_F(FirstFramePictureTest, AGeneratedMaterialShowsTheImageItsGraphMakesOnceItArrives) {
  constexpr int kSize = 8;
  constexpr float kLevel = 0.8f;
  constexpr float kConstant[4] = {1.0f, 0.5f, 0.125f, 1.0f};
  ReferenceScene scene;
  scene.cubeAImageSize = kSize;
  for (int texel = 0; texel < kSize * kSize; ++texel) {
    for (float channel : kConstant) {
      const float value = std::clamp(kLevel * channel, 0.0f, 1.0f);
      scene.cubeAImage.push_back(static_cast<uint8_t>(std::lround(value * 255.0f)));
    }
  }
  const ReferencePicture expected = Reference(scene);
  std::string output;
  const ReferencePicture picture =
      Run("--generated-no-image", {"-graphics-threading-off", "-generated-textures-wait"}, &output, 3);
  ASSERT_EQ(picture.rgb.size(), expected.rgb.size()) << output;
  EXPECT_NE(output.find("frames wait for generated textures"), std::string::npos) << output;
  EXPECT_NE(output.find("generated material 'Generated Lit': "), std::string::npos) << output;
  EXPECT_GE(MatchingShare(picture, expected, 0, kWidth), 0.99) << output;
  // Cube A is clearly not the checker of the plain scene any more.
  const ReferencePicture plain = Reference({});
  size_t cube = 0, unchanged = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth * 2 / 5; ++x) {
      if (NearColour(Pixel(plain, x, y), 0.2f, 0.3f, 0.5f)) continue;
      ++cube;
      if (Near(Pixel(picture, x, y), Pixel(plain, x, y))) ++unchanged;
    }
  }
  ASSERT_GT(cube, 500u);
  EXPECT_LT(unchanged, cube / 10) << output;
}

// Frames drawn into an off-screen surface of the window's size (the first-frame benchmark's road)
// show the scene as the window does, and the same bytes on the direct device and through the render
// worker. (Against the window's own surface a handful of edge pixels may differ by one: the two
// surfaces are rasterised apart.)
TEST_F(FirstFramePictureTest, AnOffscreenSurfaceShowsTheSceneOnEveryDevice) {
  std::string output;
  const ReferencePicture direct = Run("", {"-graphics-threading-off", "-gl-offscreen-surface"}, &output);
  ASSERT_EQ(direct.width, kWidth) << output;
  ASSERT_EQ(direct.height, kHeight);
  EXPECT_NE(output.find("window frames drawn off-screen, 320 x 240"), std::string::npos) << output;
  const ReferencePicture reference = Reference({});
  EXPECT_GE(MatchingShare(direct, reference, 0, kWidth), 0.99);
  const ReferencePicture worker = Run("", {"-graphics-render-worker", "-gl-offscreen-surface"}, &output);
  EXPECT_TRUE(worker.rgb == direct.rgb) << output;
}

TEST_F(FirstFramePictureTest, TheDirectAndTheRecordingDevicesGiveTheSameBytes) {
  std::string output;
  const ReferencePicture direct = Run("", {}, &output);
  ASSERT_FALSE(direct.rgb.empty()) << output;
  for (const char* mode : {"-graphics-record-only", "-graphics-render-worker"}) {
    SCOPED_TRACE(mode);
    const ReferencePicture other = Run("", {mode}, &output);
    EXPECT_TRUE(other.rgb == direct.rgb) << output;
  }
}

// The half-viewport camera's picture: the camera behind it (red) in the left half, the reference's
// right half.
void ExpectHalfViewportHalves(const ReferencePicture& picture) {
  ReferenceScene scene;
  scene.halfViewport = true;
  const ReferencePicture reference = Reference(scene);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth / 2; ++x) {
      ASSERT_TRUE(NearColour(Pixel(picture, x, y), 0.8f, 0.1f, 0.1f)) << x << ", " << y;
    }
  }
  EXPECT_GE(MatchingShare(picture, reference, kWidth / 2, kWidth), 0.99);
}

// Those halves, and the clear colour in the top-right corner.
void ExpectHalfViewportPicture(const ReferencePicture& picture) {
  ASSERT_NO_FATAL_FAILURE(ExpectHalfViewportHalves(picture));
  EXPECT_TRUE(NearColour(Pixel(picture, kWidth - 1, 0), 0.2f, 0.3f, 0.5f));
}

TEST_F(FirstFramePictureTest, AHalfViewportCameraDrawsTheRightHalfOverTheCameraBehindIt) {
  std::string output;
  const ReferencePicture picture = Run("--half-viewport", {}, &output);
  ASSERT_EQ(picture.width, kWidth) << output;
  ExpectHalfViewportPicture(picture);
}

// Direct3D 12 over the translation layer on lavapipe draws the plain-GL picture, with the queue
// worker off and on alike, and with graphics jobs recording the items in parallel.
TEST_F(FirstFramePictureTest, Direct3D12DrawsThePlainGLPictureInEitherThreadingMode) {
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  std::string output;
  const ReferencePicture direct = Run("", {"-renderer-d3d12", "-graphics-threading-off"}, &output);
  ASSERT_EQ(direct.width, kWidth) << output;
  ASSERT_EQ(direct.height, kHeight);
  EXPECT_NE(output.find("graphics device: created renderer kind 18 (Direct3D 12)"), std::string::npos) << output;
  EXPECT_NE(output.find("llvmpipe"), std::string::npos) << output;
  // The scene's small textures sit in the small-texture heaps.
  EXPECT_NE(output.find("Direct3D 12: textures of 64 KiB or less are placed in small-texture heaps"), std::string::npos)
      << output;
  ExpectFirstFramePicture(direct, Reference({}));
  const ReferencePicture worker = Run("", {"-renderer-d3d12"}, &output);
  EXPECT_NE(output.find("Direct3D 12: queue commands run on the queue worker thread"), std::string::npos) << output;
  EXPECT_TRUE(worker.rgb == direct.rgb) << output;
  const ReferencePicture jobs = Run("", {"-renderer-d3d12", "-graphics-jobs"}, &output);
  EXPECT_NE(output.find("items recorded in parallel by jobs on context devices"), std::string::npos) << output;
  EXPECT_TRUE(jobs.rgb == direct.rgb) << output;
}

TEST_F(FirstFramePictureTest, Direct3D12DrawsTheHalfViewportCameraAsOpenGL) {
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  std::string output;
  const ReferencePicture picture = Run("--half-viewport", {"-renderer-d3d12", "-graphics-threading-off"}, &output);
  ASSERT_EQ(picture.width, kWidth) << output;
  ExpectHalfViewportPicture(picture);
}

// A picture at the 400 x 300 asked for at frame 2: the clear colour in two corners and the scene
// drawn over a part of it.
void ExpectResizedScenePicture(const ReferencePicture& picture) {
  ASSERT_EQ(picture.width, 400);
  ASSERT_EQ(picture.height, 300);
  EXPECT_TRUE(NearColour(Pixel(picture, 399, 299), 0.2f, 0.3f, 0.5f));
  EXPECT_TRUE(NearColour(Pixel(picture, 0, 0), 0.2f, 0.3f, 0.5f));
  size_t drawn = 0;
  for (int y = 0; y < 300; ++y) {
    for (int x = 0; x < 400; ++x) drawn += NearColour(Pixel(picture, x, y), 0.2f, 0.3f, 0.5f) ? 0 : 1;
  }
  EXPECT_GT(drawn, 2000u) << "the cubes are missing from the picture at the new size";
}

// A resolution asked for at frame 2 resizes the Direct3D 12 window buffers: frame 3 is 400 x 300
// and still shows the scene.
TEST_F(FirstFramePictureTest, Direct3D12ResizesItsBuffersForANewResolution) {
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  std::string output;
  const ReferencePicture picture = Run(
      "", {"-renderer-d3d12", "-graphics-threading-off", "-resolution-at-frame", "2", "400", "300"}, &output);
  ASSERT_EQ(picture.width, 400) << output;
  ExpectResizedScenePicture(picture);
}

// Without a Vulkan driver the layer has no device: the program falls back to OpenGL, says so once,
// and draws the same picture there.
TEST_F(FirstFramePictureTest, WithoutAVulkanDriverDirect3D12FallsBackToOpenGL) {
  const char* saved = getenv("VK_ICD_FILENAMES");
  const std::string kept = saved != nullptr ? saved : "";
  setenv("VK_ICD_FILENAMES", "/nonexistent/no_driver.json", 1);
  setenv("VK_DRIVER_FILES", "/nonexistent/no_driver.json", 1);
  std::string output;
  const ReferencePicture picture = Run("", {"-renderer-d3d12", "-graphics-threading-off"}, &output);
  if (saved != nullptr) {
    setenv("VK_ICD_FILENAMES", kept.c_str(), 1);
  } else {
    unsetenv("VK_ICD_FILENAMES");
  }
  unsetenv("VK_DRIVER_FILES");
  EXPECT_EQ(output.find("graphics device: created renderer kind 18"), std::string::npos) << output;
  const std::string fallback = "graphics device: Direct3D 12 (kind 18) could not be created; the allowed renderers are tried";
  const size_t said = output.find(fallback);
  EXPECT_NE(said, std::string::npos) << output;
  EXPECT_EQ(output.find(fallback, said + 1), std::string::npos) << "said more than once\n" << output;
  EXPECT_NE(output.find("OpenGL renderer: llvmpipe"), std::string::npos) << output;
  ASSERT_EQ(picture.width, kWidth) << output;
  ExpectFirstFramePicture(picture, Reference({}));
}

// Bad content in cube B on Direct3D 12: each kind is reported, the broken program by the failed
// pipeline creation's result and only once, and cube A's half is the reference's.
TEST_F(FirstFramePictureTest, Direct3D12ReportsBadContentAndRendersTheRestOfTheFrame) {
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  struct Case {
    const char* flag;
    const char* reported;
  };
  const ReferencePicture reference = Reference({});
  for (const char* mode : {"-graphics-threading-off", "-graphics-render-worker"}) {
    for (const Case& test : {Case{"--bad-mesh", "Broken Cube"}, Case{"--bad-texture", "Broken Checker"},
                             Case{"--missing-shader", "'Checker Lit B': its shader is missing"},
                             Case{"--bad-glsl", "Direct3D 12: a graphics pipeline state could not be created (0x80070057)"}}) {
      SCOPED_TRACE(std::string(mode) + " " + test.flag);
      std::string output;
      const ReferencePicture picture = Run(test.flag, {"-renderer-d3d12", mode}, &output);
      ASSERT_EQ(picture.width, kWidth) << output;
      const size_t said = output.find(test.reported);
      EXPECT_NE(said, std::string::npos) << output;
      if (said != std::string::npos) {
        EXPECT_EQ(output.find(test.reported, said + 1), std::string::npos) << output;
      }
      EXPECT_GE(MatchingShare(picture, reference, 0, kWidth / 2), 0.99) << output;
      EXPECT_TRUE(NearColour(Pixel(picture, 0, 0), 0.2f, 0.3f, 0.5f));
      EXPECT_TRUE(NearColour(Pixel(picture, kWidth - 1, kHeight - 1), 0.2f, 0.3f, 0.5f));
    }
  }
}

// The sky and a screen element over the scene: where the plain-GL picture has the clear colour the
// program's has the sky's, the element's rectangle shows the checker texel for texel, and the rest
// is the reference's.
void ExpectSkyAndScreenElement(const ReferencePicture& picture, const ReferencePicture& reference,
                               const std::string& /*output*/) {
  constexpr int kLeft = 32, kBottom = 144, kSize = 64;  // the content tool's element, from the bottom
  const uint8_t light[3] = {230, 230, 230}, dark[3] = {40, 90, 200};
  size_t skyPixels = 0, elementPixels = 0, others = 0, otherMatches = 0;
  for (int row = 0; row < kHeight; ++row) {
    const int y = kHeight - 1 - row;
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* own = Pixel(picture, x, row);
      if (x >= kLeft && x < kLeft + kSize && y >= kBottom && y < kBottom + kSize) {
        const int tx = x - kLeft, ty = y - kBottom;
        const bool isLight = ((tx / 8) + (ty / 8)) % 2 == 0;
        ASSERT_TRUE(Near(own, isLight ? light : dark)) << "element texel " << tx << ", " << ty;
        ++elementPixels;
      } else if (NearColour(Pixel(reference, x, row), 0.2f, 0.3f, 0.5f)) {
        ASSERT_TRUE(NearColour(own, 0.85f, 0.55f, 0.25f)) << "sky at " << x << ", " << row;
        ++skyPixels;
      } else {
        ++others;
        if (Near(own, Pixel(reference, x, row))) ++otherMatches;
      }
    }
  }
  EXPECT_EQ(elementPixels, static_cast<size_t>(kSize * kSize));
  EXPECT_GT(skyPixels, 10000u);
  ASSERT_GT(others, 1000u);
  EXPECT_GE(static_cast<double>(otherMatches) / static_cast<double>(others), 0.99);
}

TEST_F(FirstFramePictureTest, TheSkyAndAScreenElementShowOverTheScene) {
  CheckAgainstReference("--sky --screen-element", ExpectSkyAndScreenElement);
}

// The text "game" as FreeType renders it at 32 pixels, unhinted as the built-in font asks, composed by a plain loop: each glyph's
// coverage at its pen position (advances rounded to whole pixels, as the layout rounds them), white
// over the picture below. Coverage per pixel of a width x height block, rows from the top; the
// baseline is ascent rows below the block's top.
struct ComposedText {
  int width = 0, height = 0;
  std::vector<uint8_t> coverage;
};

bool ComposeText(const char* text, int pixelSize, ComposedText* out) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return false;
  FT_Face face = nullptr;
  bool ok = FT_New_Face(library, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face) == 0 &&
            FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) == 0;
  constexpr int kMargin = 8;
  const int ascent = pixelSize + kMargin;
  out->width = static_cast<int>(std::strlen(text)) * pixelSize + 2 * kMargin;
  out->height = 2 * pixelSize + 2 * kMargin;
  out->coverage.assign(static_cast<size_t>(out->width) * static_cast<size_t>(out->height), 0);
  int pen = kMargin;
  for (const char* c = text; ok && *c != 0; ++c) {
    ok = FT_Load_Char(face, static_cast<FT_ULong>(*c), FT_LOAD_NO_HINTING | FT_LOAD_RENDER) == 0;
    if (!ok) break;
    const FT_GlyphSlot glyph = face->glyph;
    for (unsigned row = 0; row < glyph->bitmap.rows; ++row) {
      for (unsigned column = 0; column < glyph->bitmap.width; ++column) {
        const int x = pen + glyph->bitmap_left + static_cast<int>(column);
        const int y = ascent - glyph->bitmap_top + static_cast<int>(row);
        if (x < 0 || y < 0 || x >= out->width || y >= out->height) continue;
        uint8_t& cell = out->coverage[static_cast<size_t>(y) * static_cast<size_t>(out->width) + static_cast<size_t>(x)];
        cell = std::max(cell, glyph->bitmap.buffer[static_cast<long>(row) * glyph->bitmap.pitch + column]);
      }
    }
    pen += static_cast<int>((glyph->advance.x + 32) >> 6);
  }
  if (face != nullptr) FT_Done_Face(face);
  FT_Done_FreeType(library);
  return ok;
}

// The ink's bounding box: the first and last columns and rows holding any coverage.
struct InkBox {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

// Screen text over the scene: inside the text's rectangle the picture is FreeType's composition of
// "game" blended white over the plain-GL reference, elsewhere the reference itself. The composition
// is placed where the picture's ink starts, which must be horizontally centred (anchor 7 at x 0.5)
// and in the lower tenth of the frame.
void ExpectScreenText(const ReferencePicture& picture, const ReferencePicture& reference,
                      const std::string& output) {
  ComposedText text;
  ASSERT_TRUE(ComposeText("game", 32, &text));
  InkBox composed, drawn;
  for (int y = 0; y < text.height; ++y) {
    for (int x = 0; x < text.width; ++x) {
      if (text.coverage[static_cast<size_t>(y) * static_cast<size_t>(text.width) + static_cast<size_t>(x)] == 0) continue;
      composed = {std::min(composed.left, x), std::min(composed.top, y), std::max(composed.right, x),
                  std::max(composed.bottom, y)};
    }
  }
  // The text lies in the lower third, below the cubes, whose edges may differ a little.
  for (int y = kHeight * 2 / 3; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (Near(Pixel(picture, x, y), Pixel(reference, x, y), 24)) continue;
      drawn = {std::min(drawn.left, x), std::min(drawn.top, y), std::max(drawn.right, x), std::max(drawn.bottom, y)};
    }
  }
  ASSERT_GE(drawn.right, drawn.left) << "no text drawn\n" << output;
  // The same ink extent, within a pixel (a faint edge may fall under the detection threshold).
  EXPECT_NEAR(drawn.right - drawn.left, composed.right - composed.left, 1);
  EXPECT_NEAR(drawn.bottom - drawn.top, composed.bottom - composed.top, 1);
  EXPECT_NEAR((drawn.left + drawn.right + 1) / 2.0, kWidth / 2.0, 2.0);
  EXPECT_GE(drawn.bottom, kHeight * 9 / 10 - 40);
  // Place the composition at the offset that matches best around the ink's corner, then compare.
  size_t bestMatches = 0, bestTotal = 1;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const int offsetX = drawn.left - composed.left + dx, offsetY = drawn.top - composed.top + dy;
      size_t matches = 0, total = 0;
      for (int y = 0; y < text.height; ++y) {
        for (int x = 0; x < text.width; ++x) {
          const int px = x + offsetX, py = y + offsetY;
          if (px < 0 || py < 0 || px >= kWidth || py >= kHeight) continue;
          const int a = text.coverage[static_cast<size_t>(y) * static_cast<size_t>(text.width) + static_cast<size_t>(x)];
          const uint8_t* under = Pixel(reference, px, py);
          uint8_t expected[3];
          for (int c = 0; c < 3; ++c) expected[c] = static_cast<uint8_t>((255 * a + under[c] * (255 - a) + 127) / 255);
          ++total;
          if (Near(Pixel(picture, px, py), expected)) ++matches;
        }
      }
      if (matches * bestTotal > bestMatches * total) {
        bestMatches = matches;
        bestTotal = total;
      }
    }
  }
  EXPECT_GE(static_cast<double>(bestMatches) / static_cast<double>(bestTotal), 0.995);
  // Outside the text's rows the frame is the first-frame picture.
  size_t others = 0, otherMatches = 0;
  for (int y = 0; y < kHeight; ++y) {
    if (y >= drawn.top - 2 && y <= drawn.bottom + 2) continue;
    for (int x = 0; x < kWidth; ++x) {
      ++others;
      if (Near(Pixel(picture, x, y), Pixel(reference, x, y))) ++otherMatches;
    }
  }
  EXPECT_GE(static_cast<double>(otherMatches) / static_cast<double>(others), 0.99);
}

TEST_F(FirstFramePictureTest, ScreenTextShowsFreeTypesGlyphsOverTheScene) {
  CheckAgainstReference("--text", ExpectScreenText);
}

// An overlay UI root over the scene: the panel element covers exactly its rectangle (columns 10 to
// 109, rows 150 to 219 from the bottom) in its vertex colours, red at the bottom to blue at the top,
// interpolated across the rows; the label "UI" shows white in its corner; the rest is the reference.
// Both elements draw with the default materials and take their textures from their own batches.
void ExpectUiPanelAndLabel(const ReferencePicture& picture, const ReferencePicture& reference,
                           const std::string& /*output*/) {
  constexpr int kLeft = 10, kRight = 110, kBottom = 150, kTop = 220;  // from the content tool's root-local numbers
  const float bottom[3] = {0.9f, 0.2f, 0.2f}, top[3] = {0.2f, 0.2f, 0.9f};
  size_t others = 0, otherMatches = 0, labelInk = 0;
  for (int row = 0; row < kHeight; ++row) {
    const int y = kHeight - 1 - row;
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* own = Pixel(picture, x, row);
      if (x >= kLeft && x < kRight && y >= kBottom && y < kTop) {
        const float t = (static_cast<float>(y - kBottom) + 0.5f) / static_cast<float>(kTop - kBottom);
        ASSERT_TRUE(NearColour(own, bottom[0] + (top[0] - bottom[0]) * t, bottom[1] + (top[1] - bottom[1]) * t,
                               bottom[2] + (top[2] - bottom[2]) * t))
            << "panel pixel " << x << ", " << y << ": " << int{own[0]} << " " << int{own[1]} << " " << int{own[2]};
      } else if (x >= 215 && x < 285 && row >= 10 && row < 60) {
        if (own[0] > 200 && own[1] > 200 && own[2] > 200) ++labelInk;  // the label's corner
      } else {
        ++others;
        if (Near(own, Pixel(reference, x, row))) ++otherMatches;
      }
    }
  }
  EXPECT_GT(labelInk, 80u);
  EXPECT_GE(static_cast<double>(otherMatches) / static_cast<double>(others), 0.99);
  // Just outside the panel the frame is the clear colour.
  EXPECT_TRUE(NearColour(Pixel(picture, kLeft - 1, kHeight - 1 - (kBottom + 10)), 0.2f, 0.3f, 0.5f));
  EXPECT_TRUE(NearColour(Pixel(picture, kRight, kHeight - 1 - (kBottom + 10)), 0.2f, 0.3f, 0.5f));
  EXPECT_TRUE(NearColour(Pixel(picture, kLeft + 10, kHeight - 1 - kTop), 0.2f, 0.3f, 0.5f));
  EXPECT_TRUE(NearColour(Pixel(picture, kLeft + 10, kHeight - kBottom), 0.2f, 0.3f, 0.5f));
}

TEST_F(FirstFramePictureTest, AUiPanelAndLabelShowOverTheScene) {
  std::string output;
  const ReferencePicture picture = Run("--ui", {}, &output);
  ASSERT_EQ(picture.width, kWidth) << output;
  EXPECT_NE(output.find("UI sample: panel, label"), std::string::npos) << output;
  // Each class joins the object model once.
  EXPECT_EQ(output.find("is already registered"), std::string::npos) << output;
  const ReferencePicture reference = Reference({});
  ExpectUiPanelAndLabel(picture, reference, output);
  // The UI's vertices are written by a geometry job: recorded here and run on the render worker,
  // it fills and draws the same picture.
  const ReferencePicture worker = Run("--ui", {"-graphics-render-worker"}, &output);
  EXPECT_TRUE(worker.rgb == picture.rgb) << output;
}

// The scene's camera written out again (at (0, 3, -6), turned down by atan2(3, 6) about x, a vertical
// field of 60 degrees over 320 x 240): a world point's pixel, columns from the left, rows from the top.
void ProjectToPixel(const double point[3], double* column, double* row) {
  const double tilt = std::atan2(3.0, 6.0);
  const double relative[3] = {point[0], point[1] - 3.0, point[2] + 6.0};
  const double depth = relative[1] * -std::sin(tilt) + relative[2] * std::cos(tilt);
  const double up = relative[1] * std::cos(tilt) + relative[2] * std::sin(tilt);
  const double tangent = std::tan(30.0 * 3.14159265358979323846 / 180.0);
  const double x = relative[0] / (depth * tangent * kWidth / kHeight);
  const double y = up / (depth * tangent);
  *column = (1.0 + x) / 2.0 * kWidth;
  *row = (1.0 - y) / 2.0 * kHeight;
}

double DistanceToSegment(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  const double length = dx * dx + dy * dy;
  const double t = length > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / length, 0.0, 1.0) : 0.0;
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// Cube A's detail-level group lists the cube, then a flat box, with heights that make the main
// camera's distance pick the flat box: the picture is the reference's with cube A squashed, and the
// log names the level shown. Without the option the cube shows (the plain test above).
TEST_F(FirstFramePictureTest, ADetailLevelGroupShowsTheFlatBoxInPlaceOfTheLeftCube) {
  std::string output;
  const ReferencePicture picture = Run("--detail-levels", {}, &output);
  ASSERT_EQ(picture.width, kWidth) << output;
  ReferenceScene flat;
  flat.cubeAHeight = 0.25f;
  const ReferencePicture flatReference = Reference(flat);
  const ReferencePicture cubeReference = Reference({});
  ASSERT_EQ(flatReference.rgb.size(), picture.rgb.size());
  EXPECT_GE(MatchingShare(picture, flatReference, 0, kWidth), 0.99);
  // The left half is clearly not the cube's picture, the right half still is.
  EXPECT_LT(MatchingShare(picture, cubeReference, 0, kWidth / 2), 0.97);
  EXPECT_GE(MatchingShare(picture, cubeReference, kWidth / 2, kWidth), 0.99);
  EXPECT_NE(output.find("detail levels: Cube A shows level 1 of 2 (entry 1)"), std::string::npos) << output;
}

// The terrain's layer surfaces (--terrain-surface, on the terrain without trees or cover): the grass
// layer's normal map leans every normal away from the sun, so where grass shows below the cubes the
// sun's Lambert term is gone and only the ambient light is left; the rock layer's white highlight
// brightens the slopes where rock shows. Both against the plain terrain, pixel by pixel where it
// shows, and the splat and base-map programs build.
TEST_F(FirstFramePictureTest, TheTerrainsLayerNormalMapsAndHighlightsChangeItsLight) {
  std::string plainOutput, output;
  const ReferencePicture plain = Run("--terrain --terrain-bare", {}, &plainOutput);
  const ReferencePicture surface = Run("--terrain --terrain-bare --terrain-surface", {}, &output);
  ASSERT_EQ(plain.width, kWidth) << plainOutput;
  ASSERT_EQ(surface.width, kWidth) << output;
  const ReferencePicture background = Reference({});
  // Grass-coloured pixels are the grass layer's, the others mostly rock.
  size_t darker = 0, grassBrighter = 0, brighter = 0;
  for (int y = 120; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (!NearColour(Pixel(background, x, y), 0.2f, 0.3f, 0.5f)) continue;
      const uint8_t* before = Pixel(plain, x, y);
      const uint8_t* after = Pixel(surface, x, y);
      if (NearColour(before, 0.2f, 0.3f, 0.5f)) continue;
      const int sumBefore = before[0] + before[1] + before[2], sumAfter = after[0] + after[1] + after[2];
      if (before[1] > before[0] + 30) {
        darker += sumAfter < sumBefore * 0.8 ? 1 : 0;
        grassBrighter += sumAfter > sumBefore + 15 ? 1 : 0;
      } else {
        brighter += sumAfter > sumBefore + 15 ? 1 : 0;
      }
    }
  }
  EXPECT_GT(darker, 4000u);
  EXPECT_LT(grassBrighter * 20, darker);
  EXPECT_GT(brighter, 300u);
  for (const std::string* log : {&plainOutput, &output}) {
    EXPECT_EQ(log->find("could not be built"), std::string::npos) << *log;
    EXPECT_EQ(log->find("failed to compile"), std::string::npos) << *log;
  }
}

// The sample terrain in front of the cubes (--terrain, as tools/run.sh --window shows it): below
// the cubes (rows 160 to 199, where the plain scene shows the background) its two splat layers
// show, grass (green over blue) in two checker shades, lit, with the sample's small green trees
// standing on it.
TEST_F(FirstFramePictureTest, TheSampleTerrainShowsItsLitSplatLayersInFrontOfTheCubes) {
  std::string output;
  const ReferencePicture picture = Run("--terrain", {}, &output);
  ASSERT_EQ(picture.width, kWidth) << output;
  const ReferencePicture plain = Reference({});
  size_t background = 0, covered = 0, grass = 0;
  int darkest = 255 * 3, brightest = 0;
  for (int y = 160; y < 200; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (!NearColour(Pixel(plain, x, y), 0.2f, 0.3f, 0.5f)) continue;
      ++background;
      const uint8_t* own = Pixel(picture, x, y);
      if (NearColour(own, 0.2f, 0.3f, 0.5f)) continue;
      ++covered;
      if (own[1] > own[2] + 10) ++grass;
      darkest = std::min(darkest, own[0] + own[1] + own[2]);
      brightest = std::max(brightest, own[0] + own[1] + own[2]);
    }
  }
  ASSERT_GT(background, 1000u);
  EXPECT_GE(static_cast<double>(covered) / background, 0.95);
  EXPECT_GE(static_cast<double>(grass) / background, 0.5);
  EXPECT_GT(brightest - darkest, 30) << "the layer texture's checker shows";
  EXPECT_NE(output.find("terrain: Main Camera draws"), std::string::npos) << output;
  // The trees on it: the camera's tree line counts the near mesh trees and, from 7 units off, the
  // billboards of the far ones; both prototypes were prepared, the batch shader is the built-in one
  // and the leaves' shader finds its built-in billboard pass. From the camera's second cull on, the
  // group trees' drawables arrive in its visible tree list, each group tree with its wind record,
  // which their materials' wind switch has them refresh.
  constexpr char kTreeLine[] =
      "terrain: Main Camera draws the trees of Hills as %d batches, %d mesh trees and %d billboards";
  const size_t trees = output.find("terrain: Main Camera draws the trees of Hills as ");
  ASSERT_NE(trees, std::string::npos) << output;
  int batches = -1, meshTrees = -1, billboards = -1;
  ASSERT_EQ(std::sscanf(output.c_str() + trees, kTreeLine, &batches, &meshTrees, &billboards), 3)
      << output.substr(trees, 120);
  EXPECT_GT(meshTrees, 0);
  EXPECT_GT(batches, 0);
  EXPECT_GT(billboards, 0);
  // The wind zone over the terrain's middle: the records it reaches take simulated wind from the
  // response manager's pool.
  constexpr char kGroupLine[] =
      "terrain: Main Camera sees %d group tree drawables of Hills and refreshed %d of %d wind records, %d of them "
      "with simulated wind";
  int mostGroupDrawables = 0, mostRefreshed = 0, windRecords = 0, mostSimulated = 0;
  for (size_t at = output.find("terrain: Main Camera sees "); at != std::string::npos;
       at = output.find("terrain: Main Camera sees ", at + 1)) {
    int drawables = -1, refreshed = -1, records = -1, simulated = -1;
    ASSERT_EQ(std::sscanf(output.c_str() + at, kGroupLine, &drawables, &refreshed, &records, &simulated), 4)
        << output.substr(at, 160);
    EXPECT_LE(refreshed, records) << "a record refreshes at most once per cull";
    EXPECT_LE(simulated, refreshed);
    mostGroupDrawables = std::max(mostGroupDrawables, drawables);
    mostRefreshed = std::max(mostRefreshed, refreshed);
    mostSimulated = std::max(mostSimulated, simulated);
    windRecords = records;
  }
  EXPECT_GT(mostGroupDrawables, 0) << output;
  EXPECT_GT(mostRefreshed, 0) << output;
  EXPECT_GT(mostSimulated, 0) << output;
  EXPECT_EQ(windRecords, 1000) << "one wind record per group tree";
  for (const char* refusal : {"The tree prototype", "The tree billboard batch shader is missing", "which is missing",
                              "A ground-cover shader is missing", "is not a built-in asset"}) {
    EXPECT_EQ(output.find(refusal), std::string::npos) << refusal << "\n" << output;
  }
}

// The sample terrain's patch of grass cover (--terrain-cover-only: the terrain without its trees),
// on OpenGL, Vulkan and Direct3D 12: against the bare terrain on the same back-end, the picture
// differs only inside the patch's place on screen (its square of cover cells, 40 to 63 of the 128
// along each side, projected with the blades' height above the terrain's height range, by the
// scene's camera) and there on enough pixels, most of them the blades' light green: the detail
// renderer drew the patch's meshes with their texture.
TEST_F(FirstFramePictureTest, TheGrassPatchCoversItsPlaceOnTheTerrainWithGreenBlades) {
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  // The patch's box in world space, the blades (at most 0.18 tall) above the terrain's heights.
  const SampleTerrainPlacement& place = kFirstFrameSampleTerrain;
  const float u0 = 40.0f / 128.0f, u1 = 64.0f / 128.0f;
  const float x[2] = {place.origin[0] + u0 * place.size[0], place.origin[0] + u1 * place.size[0]};
  const float y[2] = {place.origin[1], place.origin[1] + place.size[1] + 0.2f};
  const float z[2] = {place.origin[2] + u0 * place.size[2], place.origin[2] + u1 * place.size[2]};
  const first_frame_scene::Matrix clip = first_frame_scene::ClipFromWorld(static_cast<float>(kWidth) / kHeight);
  float left = kWidth, right = 0, top = kHeight, bottom = 0;
  for (int corner = 0; corner < 8; ++corner) {
    const float p[4] = {x[corner & 1], y[(corner >> 1) & 1], z[corner >> 2], 1.0f};
    float c[4] = {0, 0, 0, 0};
    for (int row = 0; row < 4; ++row) {
      for (int k = 0; k < 4; ++k) c[row] += clip.m[k * 4 + row] * p[k];
    }
    const float sx = (c[0] / c[3] * 0.5f + 0.5f) * kWidth, sy = (0.5f - c[1] / c[3] * 0.5f) * kHeight;
    left = std::min(left, sx);
    right = std::max(right, sx);
    top = std::min(top, sy);
    bottom = std::max(bottom, sy);
  }
  const struct {
    std::vector<std::string> options;
    const char* device;  // what the log says of the device
  } backEnds[] = {{{}, "graphics: OpenGL"},
                  {{"-renderer-vulkan", "-start-fullscreen", "0", "-graphics-threading-off"}, "graphics: Vulkan"},
                  {{"-renderer-d3d12", "-graphics-threading-off"}, "created renderer kind 18 (Direct3D 12)"}};
  for (const auto& backEnd : backEnds) {
    SCOPED_TRACE(backEnd.device);
    std::string bareOutput, output;
    const ReferencePicture bare = Run("--terrain --terrain-bare", backEnd.options, &bareOutput);
    const ReferencePicture cover = Run("--terrain --terrain-cover-only", backEnd.options, &output);
    ASSERT_EQ(bare.width, kWidth) << bareOutput;
    ASSERT_EQ(cover.width, kWidth) << output;
    EXPECT_NE(output.find(backEnd.device), std::string::npos) << output;
    EXPECT_NE(output.find("ground-cover meshes of Hills"), std::string::npos) << output;
    EXPECT_EQ(output.find("the default shader stands in"), std::string::npos) << output;
    size_t inside = 0, outside = 0, green = 0;
    for (int py = 0; py < kHeight; ++py) {
      for (int px = 0; px < kWidth; ++px) {
        const uint8_t* own = Pixel(cover, px, py);
        if (Near(own, Pixel(bare, px, py))) continue;
        if (px + 2 < left || px - 2 > right || py + 2 < top || py - 2 > bottom) {
          ++outside;
          continue;
        }
        ++inside;
        green += own[1] > own[0] + 30 && own[1] > own[2] + 60 ? 1 : 0;
      }
    }
    EXPECT_EQ(outside, 0u) << "the patch's place: x " << left << " to " << right << ", y " << top << " to " << bottom;
    EXPECT_GT(inside, 500u);
    EXPECT_GE(static_cast<double>(green), 0.8 * static_cast<double>(inside));
  }
}

// The terrain's pair of mesh trees (--terrain-tree-pair, on the flat ground of --terrain-flat), the
// left of scale 2, the right of scale 1, under the shadow-casting sun: the trees are the only
// shadow casters (the cubes' and the ground's shaders have no caster pass), so every texel of the
// captured shadow map nearer than the cleared depth is a tree's. Each tree's footprint in the main
// frame (the pixels that differ from the same scene without the trees) and in every cascade of the
// map that holds both trees is the box of its unit cube (about its foot) scaled by its scale,
// projected by the camera (the half above the ground, which hides the rest) and by the light's
// captured matrices (all of it): a pass that drew a tree at another size (the shadow casters
// without the instance scale, say) misses it by many pixels.
struct FootprintRect {
  double left = 1e30, right = -1e30, top = 1e30, bottom = -1e30;  // pixel-centre extents
  int count = 0;
  void Add(double x, double y) {
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
    ++count;
  }
  double Width() const { return right - left; }
};

// A 16-bit binary PGM: its samples, rows from the top.
bool ReadDepthPicture(const std::string& path, int* width, int* height, std::vector<uint16_t>* samples) {
  std::ifstream file(path, std::ios::binary);
  std::string magic;
  int maximum = 0;
  if (!(file >> magic >> *width >> *height >> maximum) || magic != "P5" || maximum != 65535) return false;
  file.get();
  std::vector<unsigned char> bytes(static_cast<size_t>(*width) * static_cast<size_t>(*height) * 2);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (file.gcount() != static_cast<std::streamsize>(bytes.size())) return false;
  samples->resize(bytes.size() / 2);
  for (size_t i = 0; i < samples->size(); ++i) (*samples)[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  return true;
}

struct ShadowView {
  int tile[4] = {0, 0, 0, 0};  // x from the left, y from the top, width, height
  first_frame_scene::Matrix view, projection;
};

// The text beside the map: "views N", then per view "tile x y w h", "view m0..m15", "projection ...".
std::vector<ShadowView> ReadShadowViews(const std::string& path) {
  std::ifstream file(path);
  std::vector<ShadowView> views;
  for (std::string word; file >> word;) {
    if (word == "tile") {
      views.emplace_back();
      for (int& value : views.back().tile) file >> value;
    } else if ((word == "view" || word == "projection") && !views.empty()) {
      first_frame_scene::Matrix& matrix = word == "view" ? views.back().view : views.back().projection;
      for (float& value : matrix.m) file >> value;
    }
  }
  return views;
}

// The projected box of a tree: the rectangle of its eight corners (x right, y down) through clip
// (column-major, GL's clip space), placed in tile. Without its buried half the box ends at the foot.
FootprintRect ProjectTreeBox(const first_frame_scene::Matrix& clip, const float foot[3], float scale, const int tile[4],
                             bool buriedHalf) {
  FootprintRect rect;
  const float low = buriedHalf ? -0.5f : 0.0f;
  for (int corner = 0; corner < 8; ++corner) {
    const float p[4] = {foot[0] + ((corner & 1) ? 0.5f : -0.5f) * scale, foot[1] + ((corner & 2) ? 0.5f : low) * scale,
                        foot[2] + ((corner & 4) ? 0.5f : -0.5f) * scale, 1.0f};
    float c[4];
    for (int r = 0; r < 4; ++r) c[r] = clip.m[r] * p[0] + clip.m[4 + r] * p[1] + clip.m[8 + r] * p[2] + clip.m[12 + r] * p[3];
    // Pixel centres sit at half-integers: the covered centres run from the edge's ceiling.
    rect.Add(tile[0] + (c[0] / c[3] * 0.5 + 0.5) * tile[2] - 0.5, tile[1] + (0.5 - c[1] / c[3] * 0.5) * tile[3] - 0.5);
  }
  return rect;
}

void ExpectFootprint(const FootprintRect& measured, const FootprintRect& expected, const std::string& what) {
  constexpr double kSlack = 1.5;  // rasterisation rounds each edge to the next pixel centre
  ASSERT_GT(measured.count, 0) << what << ": no pixel of the tree";
  EXPECT_NEAR(measured.left, expected.left, kSlack) << what;
  EXPECT_NEAR(measured.right, expected.right, kSlack) << what;
  EXPECT_NEAR(measured.top, expected.top, kSlack) << what;
  EXPECT_NEAR(measured.bottom, expected.bottom, kSlack) << what;
}

TEST_F(FirstFramePictureTest, AMeshTreeOfScaleTwoCoversItsScaledBoxInTheMainPassAndInTheShadowMap) {
  const std::string captures = TemporaryFolder("tree-shadow");
  folders_.push_back(captures);
  const std::string shadowPath = captures + "/shadow.pgm";
  std::string output, bareOutput;
  const ReferencePicture trees =
      Run("--terrain --terrain-flat --terrain-tree-pair", {"-graphics-threading-off", "-capture-shadow-map", "3", shadowPath},
          &output);
  const ReferencePicture bare = Run("--terrain --terrain-flat --terrain-bare --shadow-light", {}, &bareOutput);
  ASSERT_EQ(trees.rgb.size(), bare.rgb.size());
  EXPECT_NE(output.find("terrain: Main Camera draws the trees of Hills as 0 batches, 2 mesh trees and 0 billboards"),
            std::string::npos)
      << output;

  // Each tree's foot on the flat ground, as the terrain places it.
  const SampleTerrainPlacement& ground = kFlatFirstFrameSampleTerrain;
  float feet[2][3];
  for (int t = 0; t < 2; ++t) {
    feet[t][0] = ground.origin[0] + kSampleTreePair[t].u * ground.size[0];
    feet[t][1] = ground.origin[1];
    feet[t][2] = ground.origin[2] + kSampleTreePair[t].v * ground.size[2];
  }
  ASSERT_EQ(kSampleTreePair[0].scale, 2.0f);
  ASSERT_EQ(kSampleTreePair[1].scale, 1.0f);

  // The main pass: the pixels the trees change, the left tree's in the left half.
  const int screen[4] = {0, 0, kWidth, kHeight};
  const first_frame_scene::Matrix camera = first_frame_scene::ClipFromWorld(static_cast<float>(kWidth) / kHeight);
  FootprintRect drawn[2];
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (!Near(Pixel(trees, x, y), Pixel(bare, x, y), 12)) drawn[x < kWidth / 2 ? 0 : 1].Add(x, y);
    }
  }
  for (int t = 0; t < 2; ++t) {
    const FootprintRect expected = ProjectTreeBox(camera, feet[t], kSampleTreePair[t].scale, screen, false);
    ASSERT_GT(expected.left, 0.0);
    ASSERT_LT(expected.right, kWidth - 1.0);
    ExpectFootprint(drawn[t], expected, "main pass, tree of scale " + std::to_string(kSampleTreePair[t].scale));
  }
  EXPECT_NEAR(drawn[0].Width() / drawn[1].Width(), 2.0, 0.35) << "perspective makes the ratio only near 2";

  // The shadow map: per cascade that holds both boxes whole, the texels nearer than the clear.
  int width = 0, height = 0;
  std::vector<uint16_t> depth;
  ASSERT_TRUE(ReadDepthPicture(shadowPath, &width, &height, &depth)) << output;
  const std::vector<ShadowView> views = ReadShadowViews(shadowPath + ".txt");
  ASSERT_FALSE(views.empty()) << output;
  int checked = 0;
  for (size_t k = 0; k < views.size(); ++k) {
    const ShadowView& view = views[k];
    const first_frame_scene::Matrix light = first_frame_scene::Multiply(view.projection, view.view);
    FootprintRect expected[2];
    bool inside = true;
    for (int t = 0; t < 2; ++t) {
      expected[t] = ProjectTreeBox(light, feet[t], kSampleTreePair[t].scale, view.tile, true);
      inside = inside && expected[t].left > view.tile[0] + 2 && expected[t].right < view.tile[0] + view.tile[2] - 3 &&
               expected[t].top > view.tile[1] + 2 && expected[t].bottom < view.tile[1] + view.tile[3] - 3;
    }
    // Small cascades hold the trees in a few texels: only those where a tree spans at least 8.
    if (!inside || expected[1].Width() < 8.0) continue;
    ++checked;
    FootprintRect cast[2];
    for (int y = view.tile[1]; y < view.tile[1] + view.tile[3]; ++y) {
      for (int x = view.tile[0]; x < view.tile[0] + view.tile[2]; ++x) {
        if (depth[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] == 65535) continue;
        // Each caster texel goes to the tree whose box centre is nearer.
        const auto distance = [&](const FootprintRect& r) {
          return std::hypot(x - 0.5 * (r.left + r.right), y - 0.5 * (r.top + r.bottom));
        };
        cast[distance(expected[0]) <= distance(expected[1]) ? 0 : 1].Add(x, y);
      }
    }
    for (int t = 0; t < 2; ++t) {
      ExpectFootprint(cast[t], expected[t],
                      "shadow cascade " + std::to_string(k) + ", tree of scale " + std::to_string(kSampleTreePair[t].scale));
    }
    // An orthographic light: the scale-2 tree's footprint is twice the other's, to a texel or two.
    EXPECT_NEAR(cast[0].Width(), 2.0 * cast[1].Width(), 2.5) << "cascade " << k;
  }
  EXPECT_GE(checked, 1) << "no cascade held both trees";
  EXPECT_NE(output.find("frame 3: shadow map of " + std::to_string(width) + " x " + std::to_string(height)),
            std::string::npos)
      << output;

  // Through the recording device and its render worker the read-back gives the same depths.
  const std::string workerPath = captures + "/shadow-worker.pgm";
  std::string workerOutput;
  Run("--terrain --terrain-flat --terrain-tree-pair", {"-graphics-render-worker", "-capture-shadow-map", "3", workerPath},
      &workerOutput);
  int workerWidth = 0, workerHeight = 0;
  std::vector<uint16_t> workerDepth;
  ASSERT_TRUE(ReadDepthPicture(workerPath, &workerWidth, &workerHeight, &workerDepth)) << workerOutput;
  EXPECT_TRUE(workerDepth == depth) << workerOutput;
}

// A frame that draws no shadow map (the first-frame sun casts none) and a malformed request: each
// is reported, nothing is written, and the frame is captured as ever.
TEST_F(FirstFramePictureTest, AShadowMapCaptureWithoutAMapOrWithBadArgumentsIsReported) {
  const std::string captures = TemporaryFolder("no-shadow");
  folders_.push_back(captures);
  const std::string shadowPath = captures + "/shadow.pgm";
  std::string output;
  const ReferencePicture picture =
      Run("", {"-graphics-threading-off", "-capture-shadow-map", "3", shadowPath}, &output);
  EXPECT_EQ(picture.width, kWidth);
  EXPECT_NE(output.find("frame 3 drew no shadow map that could be read back; none is captured"), std::string::npos)
      << output;
  EXPECT_FALSE(std::filesystem::exists(shadowPath));
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"-capture-shadow-map", "0", shadowPath},
                                             std::vector<std::string>{"-capture-shadow-map", "three", shadowPath}}) {
    std::vector<std::string> options = {"-graphics-threading-off"};
    options.insert(options.end(), bad.begin(), bad.end());
    Run("", options, &output);
    EXPECT_NE(output.find("-capture-shadow-map takes a frame number from 1 and a file path"), std::string::npos)
        << output;
    EXPECT_FALSE(std::filesystem::exists(shadowPath));
  }
}

// One white particle at (0, 1, 0) drawn camera-facing by an additive material (--particle-quad)
// against the plain-GL reference's white square of the particle's size at that place, added over
// the scene from the scene's numbers alone.
TEST_F(FirstFramePictureTest, OneParticleIsTheCameraFacingSquareOfItsSize) {
  std::string output;
  const ReferencePicture picture = Run("--particle-quad", {}, &output);
  ASSERT_EQ(picture.width, kWidth) << output;
  ReferenceScene scene;
  scene.particleQuad = true;
  const ReferencePicture reference = Reference(scene);
  EXPECT_GE(MatchingShare(picture, reference, 0, kWidth), 0.99);
  // Where the square changes the plain scene (a few hundred pixels, too few for the share above),
  // the program's picture is the reference's too.
  const ReferencePicture plain = Reference({});
  size_t square = 0, matching = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (Near(Pixel(reference, x, y), Pixel(plain, x, y))) continue;
      ++square;
      if (Near(Pixel(picture, x, y), Pixel(reference, x, y))) ++matching;
    }
  }
  ASSERT_GT(square, 200u);
  EXPECT_GE(static_cast<double>(matching) / static_cast<double>(square), 0.95) << matching << " of " << square;
}

// The first-frame scene's own "Primitive Maker" entity (--primitives, as tools/run.sh --window shows
// it) stands 3 units behind the cubes and 1.5 above their centres, at x 6; its script makes one
// shape of each kind at its first frame, 1.5 units apart along -x. By frame 3 each shape covers the
// pixels about its centre (none of them the clear colour), and the cubes' pixels are those of the
// plain scene, which knows nothing of the shapes.
TEST_F(FirstFramePictureTest, OneShapeOfEachKindStandsInARowBehindTheCubes) {
  managed_ = true;
  std::string output;
  const ReferencePicture picture = Run("--primitives", {}, &output);
  ASSERT_EQ(picture.width, kWidth) << output;
  for (int kind = 0; kind < 6; ++kind) {
    EXPECT_NE(output.find("PrimitiveMaker: kind " + std::to_string(kind) + ": mesh "), std::string::npos) << output;
  }
  const uint8_t clear[3] = {static_cast<uint8_t>(0.2f * 255.0f + 0.5f), static_cast<uint8_t>(0.3f * 255.0f + 0.5f),
                            static_cast<uint8_t>(0.5f * 255.0f + 0.5f)};
  const char* names[] = {"sphere", "capsule", "cylinder", "cube", "plane", "quad"};
  for (int kind = 0; kind < 6; ++kind) {
    SCOPED_TRACE(names[kind]);
    const double centre[3] = {6.0 - 1.5 * kind, 1.5, 3.0};
    double column = 0, row = 0;
    ProjectToPixel(centre, &column, &row);
    ASSERT_GT(column, 2.0);
    ASSERT_LT(column, kWidth - 3.0);
    // The plane is seen nearly edge on: a few rows tall, so only its centre row is asked of it.
    const int rows = kind == 4 ? 0 : 1;
    for (int dy = -rows; dy <= rows; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const int x = static_cast<int>(column) + dx, y = static_cast<int>(row) + dy;
        EXPECT_FALSE(Near(Pixel(picture, x, y), clear)) << x << ", " << y;
      }
    }
  }
  // The cubes: every pixel the plain scene draws other than the clear colour.
  const ReferencePicture plain = Reference({});
  size_t cubes = 0, matching = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (Near(Pixel(plain, x, y), clear)) continue;
      ++cubes;
      if (Near(Pixel(picture, x, y), Pixel(plain, x, y))) ++matching;
    }
  }
  ASSERT_GT(cubes, 1000u);
  EXPECT_GE(static_cast<double>(matching) / static_cast<double>(cubes), 0.98) << matching << " of " << cubes;
}

// The sample particle system "Sparks" between the cubes (--particles, as tools/run.sh --window shows
// it), 0.4 s in: outside the screen rectangle of its world bounds (which a batch run of the same
// scene logs at its last frame, projected by the scene's own camera numbers) the picture is the
// plain scene's; inside it the additive dots make pixels clearly brighter.
TEST_F(FirstFramePictureTest, TheSampleSparksShowBetweenTheCubesAndNowhereElse) {
  std::string output;
  const ReferencePicture picture = Run("--particles", {"-graphics-threading-off", "-capture-frame-rate", "25"}, &output, 10);
  ASSERT_EQ(picture.width, kWidth) << output;
  const std::string folder = MakeGameFolder("first-frame-batch", 0, "--first-frame --particles");
  folders_.push_back(folder);
  const RunResult batch = RunGame({folder + "/game", "-batchmode", "-quit-after-frames", "10", "-capture-frame-rate", "25"});
  ASSERT_EQ(batch.status, 0) << batch.output;
  const size_t line = batch.output.find("particles: frame 10: 'Sparks'");
  ASSERT_NE(line, std::string::npos) << batch.output;
  float centre[3], extent[3];
  int count = 0;
  ASSERT_EQ(std::sscanf(batch.output.c_str() + line,
                        "particles: frame 10: 'Sparks' %d particles, bounds centre (%f, %f, %f) extent (%f, %f, %f)",
                        &count, &centre[0], &centre[1], &centre[2], &extent[0], &extent[1], &extent[2]),
            7);
  const first_frame_scene::Matrix clip = first_frame_scene::ClipFromWorld(static_cast<float>(kWidth) / kHeight);
  float left = kWidth, right = 0, top = kHeight, bottom = 0;
  for (int corner = 0; corner < 8; ++corner) {
    float p[4] = {0, 0, 0, 1}, q[4] = {0, 0, 0, 0};
    for (int a = 0; a < 3; ++a) p[a] = centre[a] + (((corner >> a) & 1) != 0 ? extent[a] : -extent[a]);
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) q[r] += clip.m[c * 4 + r] * p[c];
    }
    ASSERT_GT(q[3], 0.0f) << "the bounds lie in front of the camera";
    const float x = (q[0] / q[3] * 0.5f + 0.5f) * kWidth, y = (0.5f - q[1] / q[3] * 0.5f) * kHeight;
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  const ReferencePicture plain = Reference({});
  size_t outside = 0, outsideMatching = 0, brighter = 0, tinted = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* own = Pixel(picture, x, y);
      const uint8_t* ref = Pixel(plain, x, y);
      // One pixel of margin for the rasteriser's edge rule.
      const bool inside = x + 1 >= left && x <= right + 1 && y + 1 >= top && y <= bottom + 1;
      if (!inside) {
        ++outside;
        if (Near(own, ref)) ++outsideMatching;
      } else if (own[0] + own[1] + own[2] >= ref[0] + ref[1] + ref[2] + 30) {
        ++brighter;
        // The dots are the soft dot texture times the warm colour added over the scene: the blue
        // channel stays short of full where they overlap nothing bright.
        if (own[2] < 250) ++tinted;
      }
    }
  }
  ASSERT_GT(outside, 0u);
  EXPECT_GE(static_cast<double>(outsideMatching) / static_cast<double>(outside), 0.99);
  EXPECT_GE(brighter, 50u) << "rectangle " << left << ".." << right << " x " << top << ".." << bottom;
  EXPECT_GE(tinted, brighter / 4) << "the dots are flat white squares";
}

// The content tool's top view (--terrain-top-view): the sample terrain's 129 x 129 heights (their
// function and the plateau written out again here), 16 x 4 x 12, drawn in normalised height as grey
// by an orthographic camera straight down whose picture the terrain fills, screen up along +z, over
// a magenta clear.
constexpr int kHillsSamples = 129;
constexpr uint8_t kTopViewClear[3] = {255, 0, 255};

// Sample (x, z) as the heightmap keeps it: rounded to 1 / 32766, as the grid stores it.
double HillsSample(int x, int z) {
  double h = 0.5;
  if (x < 56 || x >= 73 || z < 56 || z >= 73) {
    const double u = x / 128.0, v = z / 128.0;
    h = 0.35 + 0.25 * std::sin(6.0 * u + 0.4) * std::cos(4.0 * v - 0.3) + 0.15 * u * u - 0.1 * v;
    h = std::min(1.0, std::max(0.0, h));
  }
  return std::min(32766.0, std::floor(h * 32766.0 + 0.5)) / 32766.0;
}

// The raster: each pixel centre's height by the triangle rule (cells split from (x, z) to
// (x + 1, z + 1)), as grey.
ReferencePicture TopViewHeightRaster() {
  ReferencePicture raster;
  raster.width = kWidth;
  raster.height = kHeight;
  raster.rgb.assign(static_cast<size_t>(kWidth) * kHeight * 3, 0);
  std::vector<double> samples(static_cast<size_t>(kHillsSamples) * kHillsSamples);
  for (int x = 0; x < kHillsSamples; ++x) {
    for (int z = 0; z < kHillsSamples; ++z) samples[static_cast<size_t>(x) * kHillsSamples + z] = HillsSample(x, z);
  }
  auto at = [&](int x, int z) { return samples[static_cast<size_t>(x) * kHillsSamples + z]; };
  for (int row = 0; row < kHeight; ++row) {
    for (int column = 0; column < kWidth; ++column) {
      const double fx = (column + 0.5) / kWidth * (kHillsSamples - 1);
      const double fz = (1.0 - (row + 0.5) / kHeight) * (kHillsSamples - 1);
      const int x = std::min(static_cast<int>(fx), kHillsSamples - 2);
      const int z = std::min(static_cast<int>(fz), kHillsSamples - 2);
      const double tx = fx - x, tz = fz - z;
      const double h00 = at(x, z), h10 = at(x + 1, z), h01 = at(x, z + 1), h11 = at(x + 1, z + 1);
      const double h = tx > tz ? h00 + (h10 - h00) * tx + (h11 - h10) * tz : h00 + (h01 - h00) * tz + (h11 - h01) * tx;
      uint8_t* pixel = &raster.rgb[(static_cast<size_t>(row) * kWidth + column) * 3];
      pixel[0] = pixel[1] = pixel[2] = static_cast<uint8_t>(h * 255.0 + 0.5);
    }
  }
  return raster;
}

// With a tolerance small enough that every patch is drawn at level 0, the picture is the heights'
// raster; the clear colour shows nowhere.
TEST_F(FirstFramePictureTest, TheTopViewOfTheHeightGreyTerrainIsTheRasterOfItsHeights) {
  std::string output;
  const ReferencePicture picture = Run("--terrain-top-view 0.0001", {}, &output);
  ASSERT_EQ(picture.width, kWidth) << output;
  const ReferencePicture raster = TopViewHeightRaster();
  ASSERT_EQ(picture.rgb.size(), raster.rgb.size());
  size_t matching = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) matching += Near(Pixel(picture, x, y), Pixel(raster, x, y), 2) ? 1 : 0;
  }
  EXPECT_GE(static_cast<double>(matching) / (kWidth * kHeight), 0.99) << output;
  EXPECT_NE(output.find("terrain: Top Camera draws 64 patches of Hills at levels 0\n"), std::string::npos) << output;
}

// With a coarse tolerance patches of two levels meet, stitched, without cracks: no pixel of the
// terrain's rectangle (the whole picture) shows the clear colour.
TEST_F(FirstFramePictureTest, ACoarseTopViewOfTheTerrainShowsNoCracks) {
  std::string output;
  const ReferencePicture picture = Run("--terrain-top-view 3", {}, &output);
  ASSERT_EQ(picture.width, kWidth) << output;
  const size_t at = output.find("terrain: Top Camera draws ");
  ASSERT_NE(at, std::string::npos) << output;
  const std::string line = output.substr(at, output.find('\n', at) - at);
  EXPECT_NE(line.find(", "), std::string::npos) << "more than one level drawn: " << line;
  int cracks = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) cracks += Near(Pixel(picture, x, y), kTopViewClear, 8) ? 1 : 0;
  }
  EXPECT_EQ(cracks, 0) << line;
}

// The sample terrain's checkered layers on Direct3D 12, in either threading mode: each layer
// texture filtered by its own sampler (bilinear, mipmapped) as on OpenGL, pixel for pixel where the
// terrain shows below the cubes; one sampler standing in for all of them would draw the checkers'
// far cells sharp, or blurred, where OpenGL draws them otherwise.
TEST_F(FirstFramePictureTest, Direct3D12FiltersTheTerrainsLayerTexturesAsOpenGL) {
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  const char* flags = "--terrain --terrain-bare --terrain-surface";
  std::string glOutput;
  const ReferencePicture gl = Run(flags, {}, &glOutput);
  ASSERT_EQ(gl.width, kWidth) << glOutput;
  const ReferencePicture background = Reference({});
  for (const char* mode : {"-graphics-threading-off", "-graphics-render-worker"}) {
    SCOPED_TRACE(mode);
    std::string output;
    const ReferencePicture picture = Run(flags, {"-renderer-d3d12", mode}, &output);
    ASSERT_EQ(picture.rgb.size(), gl.rgb.size()) << output;
    EXPECT_NE(output.find("graphics device: created renderer kind 18 (Direct3D 12)"), std::string::npos) << output;
    size_t terrain = 0, matching = 0;
    for (int y = 120; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        if (!NearColour(Pixel(background, x, y), 0.2f, 0.3f, 0.5f) || NearColour(Pixel(gl, x, y), 0.2f, 0.3f, 0.5f)) {
          continue;
        }
        ++terrain;
        matching += Near(Pixel(picture, x, y), Pixel(gl, x, y)) ? 1 : 0;
      }
    }
    ASSERT_GT(terrain, 15000u);
    EXPECT_GE(static_cast<double>(matching), 0.98 * static_cast<double>(terrain));
  }
}

// ---- The flat four-layer terrain under the top view (--terrain-four-layers): every pixel is
// computed here from the terrain's layers and weights, the scene's sun and ambient and the camera,
// by the splat pass's formula: per layer its weight (the alpha map's red, green, blue, alpha) of
// its texture's colour at its tiling, of its normal map's bend (a layer without one keeps the surface normal) and
// of its highlight (its layer colour times its w, as sharp as its texture's alpha); or, far
// (--terrain-four-layers-far), by the base-map pass's: the layers' blended colour lit, its highlight
// as strong as the blended w (the surface map) and as sharp as the blended alpha.
using Vec3 = std::array<double, 3>;
Vec3 Normalised(const Vec3& a) {
  const double length = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  return {a[0] / length, a[1] / length, a[2] / length};
}
double Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The four-layer picture: the expected colour of every pixel well inside a region of the alpha map
// (3 alpha-map texels off its borders, where the weights blend between regions) and inside a cell
// of its layers' checkers, and the region each such pixel lies in (-1 elsewhere).
struct FourLayerReference {
  std::vector<std::array<double, 3>> expected;
  std::vector<int> region;
};

FourLayerReference FourLayerPicture(bool baseMap) {
  const SampleTerrainPlacement& place = kTopViewSampleTerrain;
  float towards[3], lightColour[3], ambient[3];
  first_frame_scene::Lighting(towards, lightColour, ambient);
  const Vec3 l = Normalised({towards[0], towards[1], towards[2]});
  const Vec3 camera = {place.origin[0] + 0.5 * place.size[0], place.origin[1] + kTopViewCameraHeight,
                       place.origin[2] + 0.5 * place.size[2]};
  const Vec3 up = {0.0, 1.0, 0.0};
  // The relief as the normal map's bytes decode it.
  Vec3 relief;
  for (int c = 0; c < 3; ++c) {
    const double byte = std::floor((kSampleReliefNormal[c] + 1.0) * 127.5 + 0.5);
    relief[c] = byte / 255.0 * 2.0 - 1.0;
  }
  const double margin = 3.0 / 64.0;
  FourLayerReference out;
  out.expected.assign(static_cast<size_t>(kWidth) * kHeight, {0.0, 0.0, 0.0});
  out.region.assign(static_cast<size_t>(kWidth) * kHeight, -1);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Screen right is world +x, screen up +z; the terrain fills the picture.
      const double u = (x + 0.5) / kWidth, v = 1.0 - (y + 0.5) / kHeight;
      const double cu = u * kSampleFourLayerColumns, cv = v * kSampleFourLayerRows;
      const int column = static_cast<int>(cu), row = static_cast<int>(cv);
      const double du = std::min(cu - column, column + 1 - cu) / kSampleFourLayerColumns;
      const double dv = std::min(cv - row, row + 1 - cv) / kSampleFourLayerRows;
      if (du < margin || dv < margin) continue;
      const uint8_t* bytes = kSampleFourLayerRegions[row][column];
      Vec3 albedo{}, bend{}, tint{};
      double sharpness = 0.0, alpha = 0.0, grey = 0.0;
      bool nearCellEdge = false;
      for (int k = 0; k < 4; ++k) {
        const SampleFourLayer& layer = kSampleFourLayers[k];
        const double weight = bytes[k] / 255.0;
        const Vec3 b = layer.relief ? relief : Vec3{0.0, 0.0, 1.0};
        // The layer's texel at its tiling: scale = size / tile size, offset = tile offset / size x
        // scale; the checker's cell there, kept only 1.5 texels or more inside it.
        const double scale[2] = {place.size[0] / layer.tileSize[0], place.size[2] / layer.tileSize[1]};
        const double tiled[2] = {u * scale[0] + layer.tileOffset[0] / place.size[0] * scale[0],
                                 v * scale[1] + layer.tileOffset[1] / place.size[2] * scale[1]};
        int cells = 0;
        for (int a = 0; a < 2; ++a) {
          const double texel = (tiled[a] - std::floor(tiled[a])) * kSampleFourLayerTextureSize;
          const double inCell = std::fmod(texel, kSampleFourLayerCell);
          nearCellEdge = nearCellEdge || (weight > 0.0 && std::min(inCell, kSampleFourLayerCell - inCell) < 1.5);
          cells += static_cast<int>(texel / kSampleFourLayerCell);
        }
        const uint8_t* colour = (cells & 1) != 0 ? layer.checker : layer.texel;
        for (int c = 0; c < 3; ++c) {
          albedo[c] += weight * colour[c] / 255.0;
          bend[c] += weight * b[c];
          tint[c] += weight * layer.color[3] * layer.color[c];
        }
        // The textures have an alpha channel: the layer's scalar is 1 and the alpha is the sharpness.
        sharpness += weight * layer.texel[3] / 255.0;
        alpha += weight * layer.texel[3] / 255.0;
        grey += weight * layer.color[3];
      }
      if (nearCellEdge) continue;
      // Flat ground: the tangent along x, the bitangent x cross up (+z), the normal up.
      const Vec3 n = baseMap ? up : Normalised({bend[0], bend[2], bend[1]});
      const Vec3 world = {place.origin[0] + u * place.size[0], place.origin[1], place.origin[2] + v * place.size[2]};
      const Vec3 view = Normalised({camera[0] - world[0], camera[1] - world[1], camera[2] - world[2]});
      const Vec3 h = Normalised({l[0] + view[0], l[1] + view[1], l[2] + view[2]});
      const double facing = Dot(n, l) >= 0.0 ? 1.0 : 0.0;
      const double power = std::pow(std::max(0.0, Dot(n, h)), 2.0 + 126.0 * std::min(1.0, baseMap ? alpha : sharpness));
      const size_t pixel = static_cast<size_t>(y) * kWidth + x;
      for (int c = 0; c < 3; ++c) {
        const double light = ambient[c] + lightColour[c] * std::max(0.0, Dot(n, l));
        const double shine = lightColour[c] * (baseMap ? grey : tint[c]) * facing * power;
        out.expected[pixel][c] = std::min(1.0, albedo[c] * light + shine) * 255.0;
      }
      out.region[pixel] = row * kSampleFourLayerColumns + column;
    }
  }
  return out;
}

// The picture against the four-layer reference, region by region: nearly every pixel well inside a
// region within the tolerance (a region drawn without one of its layers' parts, its fourth weight
// or its surface map fails by itself); and the terrain's shaders drew it, none standing in.
void ExpectFourLayerPicture(const ReferencePicture& picture, const std::string& output, bool baseMap) {
  ASSERT_EQ(picture.width, kWidth) << output;
  ASSERT_EQ(picture.height, kHeight) << output;
  for (const char* notice : {"the default shader stands in", "A terrain shader is missing", "could not be built",
                             "failed to compile"}) {
    const size_t at = output.find(notice);
    EXPECT_EQ(at, std::string::npos) << output.substr(at == std::string::npos ? 0 : at, 300);
  }
  const FourLayerReference reference = FourLayerPicture(baseMap);
  constexpr int kRegions = kSampleFourLayerRows * kSampleFourLayerColumns;
  size_t total[kRegions] = {}, matching[kRegions] = {};
  std::string firstMiss[kRegions];
  for (size_t i = 0; i < reference.region.size(); ++i) {
    const int region = reference.region[i];
    if (region < 0) continue;
    ++total[region];
    const uint8_t* own = &picture.rgb[3 * i];
    bool near = true;
    for (int c = 0; c < 3; ++c) near = near && std::fabs(own[c] - reference.expected[i][c]) <= 6.0;
    if (near) {
      ++matching[region];
    } else if (firstMiss[region].empty()) {
      char text[160];
      std::snprintf(text, sizeof text, "pixel (%zu, %zu): %d %d %d, expected %.1f %.1f %.1f", i % kWidth, i / kWidth,
                    own[0], own[1], own[2], reference.expected[i][0], reference.expected[i][1],
                    reference.expected[i][2]);
      firstMiss[region] = text;
    }
  }
  for (int region = 0; region < kRegions; ++region) {
    SCOPED_TRACE("region row " + std::to_string(region / kSampleFourLayerColumns) + ", column " +
                 std::to_string(region % kSampleFourLayerColumns));
    ASSERT_GT(total[region], 1000u);
    EXPECT_GE(static_cast<double>(matching[region]), 0.99 * static_cast<double>(total[region])) << firstMiss[region];
  }
}

// The near terrain's splat pass and the far terrain's base-map pass on OpenGL.
TEST_F(FirstFramePictureTest, TheFourLayerTerrainShowsItsLayersWeightsReliefAndHighlights) {
  for (bool far : {false, true}) {
    SCOPED_TRACE(far ? "base map" : "splat");
    std::string output;
    const ReferencePicture picture =
        Run(far ? "--terrain-four-layers --terrain-four-layers-far" : "--terrain-four-layers", {}, &output);
    ExpectFourLayerPicture(picture, output, far);
  }
}

// The same on Direct3D 12 over the translation layer: the Direct3D 11 programs' stages and their
// value layouts, run by the driver.
TEST_F(FirstFramePictureTest, Direct3D12DrawsTheFourLayerTerrainsLayersWeightsReliefAndHighlights) {
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  for (bool far : {false, true}) {
    SCOPED_TRACE(far ? "base map" : "splat");
    std::string output;
    const ReferencePicture picture =
        Run(far ? "--terrain-four-layers --terrain-four-layers-far" : "--terrain-four-layers",
            {"-renderer-d3d12", "-graphics-threading-off"}, &output);
    EXPECT_NE(output.find("graphics device: created renderer kind 18 (Direct3D 12)"), std::string::npos) << output;
    ExpectFourLayerPicture(picture, output, far);
  }
}

// The two impostor cards behind the cubes, one asset (their numbers written out again in the
// reference): each stands facing the camera and shows the one of its four generated views that the
// camera's heading plus the card's own turn picks, each view a colour of its own. The heading is
// three quarters of a turn: the near card, turned a quarter more, shows the first view's blue at its
// centre, the far one, not turned, the fourth view's yellow. The log names both cards.
void ExpectImpostorCardPicture(const ReferencePicture& picture, const std::string& output) {
  ReferenceScene withCards;
  withCards.impostor = true;
  const ReferencePicture reference = Reference(withCards);
  const ReferencePicture plain = Reference({});
  struct Card {
    double centre[3];
    float colour[3];
    const char* line;
  };
  const Card cards[2] = {
      {{0.0, 0.2, 1.0}, {0.1f, 0.1f, 0.9f}, "impostors: Impostor Card stands with 4 views at angle 1.571"},
      {{0.0, 0.2, 4.0}, {0.9f, 0.9f, 0.1f}, "impostors: Impostor Card Far stands with 4 views at angle 0.000"}};
  ASSERT_EQ(picture.width, kWidth) << output;
  ASSERT_EQ(reference.rgb.size(), picture.rgb.size());
  EXPECT_GE(MatchingShare(picture, reference, 0, kWidth), 0.99);
  for (int c = 0; c < 2; ++c) {
    double column = 0, row = 0;
    ProjectToPixel(cards[c].centre, &column, &row);
    const float* colour = cards[c].colour;
    ASSERT_TRUE(NearColour(Pixel(reference, static_cast<int>(column), static_cast<int>(row)), colour[0], colour[1],
                           colour[2]))
        << c;
    // Where the card stands the plain scene shows the background.
    EXPECT_TRUE(NearColour(Pixel(plain, static_cast<int>(column), static_cast<int>(row)), 0.2f, 0.3f, 0.5f)) << c;
    const uint8_t* middle = Pixel(picture, static_cast<int>(column), static_cast<int>(row));
    EXPECT_TRUE(NearColour(middle, colour[0], colour[1], colour[2]))
        << c << ": " << int{middle[0]} << " " << int{middle[1]} << " " << int{middle[2]};
    EXPECT_NE(output.find(cards[c].line), std::string::npos) << output;
  }
}

// The cards, whether drawn on the device's thread or through the render worker.
TEST_F(FirstFramePictureTest, ImpostorCardsFaceTheCameraInTheViewsTheirHeadingsPick) {
  for (const char* mode : {"-graphics-threading-off", "-graphics-render-worker"}) {
    SCOPED_TRACE(mode);
    std::string output;
    const ReferencePicture picture = Run("--impostors", {mode}, &output);
    ExpectImpostorCardPicture(picture, output);
  }
}

// The line strip around the cubes (the content tool's five world points, 0.3 wide, rounded): at
// each point the picture shows the gradient's colour at that point's share of the strip's length,
// red at the start and blue at the end, over the background; away from the strip the frame is the
// reference's.
TEST_F(FirstFramePictureTest, ALineStripShowsItsRedAndBlueEndsOverTheBackground) {
  const ReferencePicture reference = Reference({});
  const double points[5][3] = {{-2.8, 0, -1.5}, {-2.8, 0, 1.6}, {0, 0, 2.6}, {2.8, 0, 1.6}, {2.8, 0, -1.5}};
  double lengths[5] = {0, 0, 0, 0, 0};
  double columns[5], rows[5];
  for (int i = 0; i < 5; ++i) {
    if (i > 0) {
      lengths[i] = lengths[i - 1] + std::hypot(points[i][0] - points[i - 1][0], points[i][1] - points[i - 1][1],
                                               points[i][2] - points[i - 1][2]);
    }
    ProjectToPixel(points[i], &columns[i], &rows[i]);
  }
  // The strip's geometry jobs run on the device's own thread and through the render worker alike.
  for (const char* mode : {"-graphics-threading-off", "-graphics-render-worker"}) {
    SCOPED_TRACE(mode);
    std::string output;
    const ReferencePicture picture = Run("--line-strip", {mode}, &output);
    ASSERT_EQ(picture.width, kWidth) << output;
    ASSERT_EQ(picture.height, kHeight);
    for (int i = 0; i < 5; ++i) {
      const float t = static_cast<float>(lengths[i] / lengths[4]);
      const uint8_t* own = Pixel(picture, static_cast<int>(columns[i]), static_cast<int>(rows[i]));
      EXPECT_TRUE(NearColour(own, 1.0f - t, 0.0f, t)) << "point " << i << " at " << columns[i] << ", " << rows[i]
                                                     << ": " << int{own[0]} << " " << int{own[1]} << " "
                                                     << int{own[2]};
    }
    // The ends lie over the background: beyond each cap (the strip's end, 12 pixels further out) the
    // clear colour, as in the reference there.
    for (int end : {0, 4}) {
      const int x = static_cast<int>(columns[end]) + (end == 0 ? -12 : 12);
      const int y = static_cast<int>(rows[end]);
      EXPECT_TRUE(NearColour(Pixel(picture, x, y), 0.2f, 0.3f, 0.5f)) << x << ", " << y;
      EXPECT_TRUE(NearColour(Pixel(reference, static_cast<int>(columns[end]), y), 0.2f, 0.3f, 0.5f));
    }
    // Away from the strip's path everything is the reference's.
    size_t others = 0, otherMatches = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        double nearest = 1e9;
        for (int i = 1; i < 5; ++i) {
          nearest =
              std::min(nearest, DistanceToSegment(x + 0.5, y + 0.5, columns[i - 1], rows[i - 1], columns[i], rows[i]));
        }
        if (nearest < 12.0) continue;
        ++others;
        if (Near(Pixel(picture, x, y), Pixel(reference, x, y))) ++otherMatches;
      }
    }
    EXPECT_GT(others, static_cast<size_t>(kWidth * kHeight / 2));
    EXPECT_GE(static_cast<double>(otherMatches) / static_cast<double>(others), 0.99);
  }
}

// The flare and halo variant: a glow entity between the cubes with a halo and a flare, the camera
// with a flare switch. Around the glow's pixel the halo and the flare's first element add light;
// past the screen centre on the flare line its third element does. With the switch stored disabled no
// flare is drawn: the picture is the plain scene's.
TEST_F(FirstFramePictureTest, AFlareAndAHaloBrightenTheGlowAndTheFlareLineOnlyWithTheCamerasSwitch) {
  std::string output;
  const ReferencePicture plain = Run("", {}, &output);
  const double point[3] = {0.0, 0.8, 0.0};
  double column = 0, row = 0;
  ProjectToPixel(point, &column, &row);
  auto brightness = [](const ReferencePicture& picture, double x, double y) {
    int sum = 0;
    for (int dy = -2; dy <= 2; ++dy) {
      for (int dx = -2; dx <= 2; ++dx) {
        const uint8_t* p = Pixel(picture, static_cast<int>(x) + dx, static_cast<int>(y) + dy);
        sum += p[0] + p[1] + p[2];
      }
    }
    return sum / 25.0;
  };
  // The geometry jobs run on the device's own thread and through the render worker alike.
  for (const char* mode : {"-graphics-threading-off", "-graphics-render-worker"}) {
    SCOPED_TRACE(mode);
    const ReferencePicture glow = Run("--flare --halo", {mode}, &output);
    ASSERT_EQ(glow.width, kWidth) << output;
    ASSERT_EQ(plain.width, kWidth);
    EXPECT_GT(brightness(glow, column, row), brightness(plain, column, row) + 60.0) << output;
    // The third element lies on the line through the screen centre, 1.4 of the way from the flare.
    const double lineX = column + 1.4 * (kWidth / 2.0 - column), lineY = row + 1.4 * (kHeight / 2.0 - row);
    EXPECT_GT(brightness(glow, lineX, lineY), brightness(plain, lineX, lineY) + 30.0);
    // Far from the glow and the flare line (the top corners) nothing changes.
    EXPECT_NEAR(brightness(glow, 4, 4), brightness(plain, 4, 4), 6.0);
  }

  const ReferencePicture switchedOff = Run("--flare --flare-switch-off", {}, &output);
  ASSERT_EQ(switchedOff.width, kWidth) << output;
  EXPECT_GE(MatchingShare(switchedOff, plain, 0, kWidth), 0.995) << "no flare without an enabled switch";
}

// Each kind of bad content is in cube B's objects only (cube B is on the right, cube A on the
// left): the program reports it, keeps running, and the left half is the reference's. Both with
// the direct device and through the render worker, whose recorded command lists once replayed the
// destruction of a failed program's variants.
TEST_F(FirstFramePictureTest, BadContentIsReportedAndTheRestOfTheFrameRenders) {
  struct Case {
    const char* flag;
    const char* reported;  // a text of the report
  };
  const ReferencePicture reference = Reference({});
  for (const char* mode : {"-graphics-threading-off", "-graphics-render-worker"}) {
    for (const Case& test : {Case{"--bad-mesh", "Broken Cube"}, Case{"--bad-texture", "Broken Checker"},
                             Case{"--missing-shader", "'Checker Lit B': its shader is missing"},
                             Case{"--bad-glsl", "`undeclaredValue' undeclared"}}) {
      SCOPED_TRACE(std::string(mode) + " " + test.flag);
      std::string output;
      const ReferencePicture picture = Run(test.flag, {mode}, &output);
      ASSERT_EQ(picture.width, kWidth) << output;
      EXPECT_NE(output.find(test.reported), std::string::npos) << output;
      EXPECT_GE(MatchingShare(picture, reference, 0, kWidth / 2), 0.99) << output;
      EXPECT_TRUE(NearColour(Pixel(picture, 0, 0), 0.2f, 0.3f, 0.5f));
      EXPECT_TRUE(NearColour(Pixel(picture, kWidth - 1, kHeight - 1), 0.2f, 0.3f, 0.5f));
    }
  }
  // The compiler's log comes once, however many frames try to draw with the shader.
  std::string output;
  Run("--bad-glsl", {}, &output);
  const std::string log = "`undeclaredValue' undeclared";
  size_t count = 0;
  for (size_t at = output.find(log); at != std::string::npos; at = output.find(log, at + 1)) ++count;
  EXPECT_EQ(count, 1u) << output;
}


// ---- The same frames through Vulkan, on the software driver ----

// The software driver's manifest, or null when the machine has none.
const char* LavapipeManifest() {
  static const char* const kPath = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
  return access(kPath, R_OK) == 0 ? kPath : nullptr;
}

// Whether the loader lists a layer (the test asks the loader itself, as the validation run needs).
bool LoaderListsLayer(const char* name) {
  void* loader = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
  if (loader == nullptr) return false;
  using Enumerate = int32_t (*)(uint32_t*, void*);
  auto enumerate = reinterpret_cast<Enumerate>(dlsym(loader, "vkEnumerateInstanceLayerProperties"));
  bool found = false;
  uint32_t count = 0;
  if (enumerate != nullptr && enumerate(&count, nullptr) == 0 && count > 0) {
    // VkLayerProperties: a 256-byte name, two versions and a 256-byte description.
    constexpr size_t kRecord = 256 + 4 + 4 + 256;
    std::vector<char> records(kRecord * count);
    if (enumerate(&count, records.data()) == 0) {
      for (uint32_t i = 0; i < count && !found; ++i) found = std::strcmp(records.data() + kRecord * i, name) == 0;
    }
  }
  dlclose(loader);
  return found;
}

class FirstFrameVulkanPictureTest : public FirstFramePictureTest {
 protected:
  void SetUp() override {
    if (LavapipeManifest() == nullptr) GTEST_SKIP() << "no Vulkan driver on this machine";
    setenv("VK_ICD_FILENAMES", LavapipeManifest(), 1);
    setenv("VK_DRIVER_FILES", LavapipeManifest(), 1);
  }
  void TearDown() override {
    unsetenv("VK_INSTANCE_LAYERS");
    FirstFramePictureTest::TearDown();
  }
  // Vulkan is asked for in a window of the first frame's size; mode is the device's threading.
  ReferencePicture RunVulkan(const std::string& contentFlags, const char* mode, std::string* output,
                             std::vector<std::string> more = {}) {
    more.insert(more.begin(), {"-renderer-vulkan", "-start-fullscreen", "0", mode});
    return Run(contentFlags, more, output);
  }
};

constexpr const char* kVulkanModes[] = {"-graphics-threading-off", "-graphics-render-worker", "-graphics-jobs"};

TEST_F(FirstFrameVulkanPictureTest, FrameThreeMatchesThePlainGLPictureInEveryThreadingMode) {
  const ReferencePicture reference = Reference({});
  std::vector<uint8_t> first;
  for (const char* mode : kVulkanModes) {
    SCOPED_TRACE(mode);
    std::string output;
    const ReferencePicture picture = RunVulkan("", mode, &output);
    ASSERT_EQ(picture.width, kWidth) << output;
    ASSERT_EQ(picture.height, kHeight);
    EXPECT_NE(output.find("graphics: Vulkan, renderer 'llvmpipe"), std::string::npos) << output;
    ExpectFirstFramePicture(picture, reference);
    if (first.empty()) {
      first = picture.rgb;
    } else {
      EXPECT_TRUE(picture.rgb == first) << "the bytes differ from the direct device's";
    }
  }
}

TEST_F(FirstFrameVulkanPictureTest, AHalfViewportCameraDrawsTheRightHalfOverTheCameraBehindIt) {
  std::string output;
  const ReferencePicture picture = RunVulkan("--half-viewport", "-graphics-threading-off", &output);
  ASSERT_EQ(picture.width, kWidth) << output;
  ExpectHalfViewportHalves(picture);
}

TEST_F(FirstFrameVulkanPictureTest, BadContentIsReportedAndTheRestOfTheFrameRenders) {
  struct Case {
    const char* flag;
    const char* reported;
  };
  const ReferencePicture reference = Reference({});
  for (const Case& test : {Case{"--bad-mesh", "Broken Cube"}, Case{"--bad-texture", "Broken Checker"},
                           Case{"--missing-shader", "'Checker Lit B': its shader is missing"},
                           Case{"--bad-glsl", "Vulkan: the fragment stage code of a program"}}) {
    SCOPED_TRACE(test.flag);
    std::string output;
    const ReferencePicture picture = RunVulkan(test.flag, "-graphics-threading-off", &output);
    ASSERT_EQ(picture.width, kWidth) << output;
    EXPECT_NE(output.find(test.reported), std::string::npos) << output;
    EXPECT_GE(MatchingShare(picture, reference, 0, kWidth / 2), 0.99) << output;
    EXPECT_TRUE(NearColour(Pixel(picture, kWidth - 1, kHeight - 1), 0.2f, 0.3f, 0.5f));
  }
}

// The frames above once more under the validation layer (which the program never enables itself):
// no line of it may report a misuse. The light pre-pass run samples render textures (the G-buffer's
// normals, the light buffer, the depth copy) in the layout their passes leave them in.
TEST_F(FirstFrameVulkanPictureTest, TheValidationLayerReportsNoErrorOnTheFirstFrames) {
  if (!LoaderListsLayer("VK_LAYER_KHRONOS_validation")) {
    GTEST_SKIP() << "the loader lists no validation layer; the validation run is skipped";
  }
  setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
  const ReferencePicture reference = Reference({});
  for (const char* mode : kVulkanModes) {
    for (const char* content : {"", "--half-viewport", "--ui", "--local-lights --rendering-path 2"}) {
      SCOPED_TRACE(std::string(mode) + " " + content);
      std::string output;
      const ReferencePicture picture = RunVulkan(content, mode, &output);
      ASSERT_EQ(picture.width, kWidth) << output;
      EXPECT_EQ(output.find("Validation Error"), std::string::npos) << output;
      EXPECT_EQ(output.find("VUID-"), std::string::npos) << output;
      if (content[0] == 0) {
        EXPECT_GE(MatchingShare(picture, reference, 0, kWidth), 0.99);
      }
    }
  }
  // The deferred path's reflections pass samples a cube where no probe gives one: the binding reads
  // the cube fallback, not the 2D one (once, on the device's own thread: the binding is the same in
  // every mode).
  std::string output;
  const ReferencePicture deferred = RunVulkan("--local-lights --rendering-path 3", "-graphics-threading-off", &output);
  ASSERT_EQ(deferred.width, kWidth) << output;
  EXPECT_EQ(output.find("Validation Error"), std::string::npos) << output;
  EXPECT_EQ(output.find("VUID-"), std::string::npos) << output;
}

// The passes that sample what an earlier pass drew (the deferred path's light passes reading the
// G-buffer, its final pass reading the lights, the copy to the back buffer) see the finished
// attachment writes: the validation layer's synchronisation checks find no read-after-write hazard.
TEST_F(FirstFrameVulkanPictureTest, PassesThatSampleAnEarlierPassesTargetsFollowItsWrites) {
  if (!LoaderListsLayer("VK_LAYER_KHRONOS_validation")) {
    GTEST_SKIP() << "the loader lists no validation layer; the synchronisation run is skipped";
  }
  setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
  setenv("VK_LAYER_ENABLES", "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT", 1);
  std::string output;
  const ReferencePicture picture = RunVulkan("--local-lights --rendering-path 2", "-graphics-threading-off", &output);
  unsetenv("VK_LAYER_ENABLES");
  ASSERT_EQ(picture.width, kWidth) << output;
  EXPECT_EQ(output.find("SYNC-HAZARD"), std::string::npos) << output;
  EXPECT_EQ(output.find("Validation Error"), std::string::npos) << output;
}

TEST_F(FirstFrameVulkanPictureTest, AResolutionRequestRecreatesTheSwapChainAtTheNewSize) {
  for (const char* mode : {"-graphics-threading-off", "-graphics-render-worker"}) {
    SCOPED_TRACE(mode);
    std::string output;
    const ReferencePicture picture =
        RunVulkan("", mode, &output, {"-resolution-at-frame", "2", "400", "300"});
    ASSERT_EQ(picture.width, 400) << output;
    ExpectResizedScenePicture(picture);
  }
}

// Full screen on the 1024 x 768 virtual screen: both back-ends cover the monitor with the window and
// keep the picture at the size asked for, so the captures agree in size, and the Vulkan one still
// shows the scene.
TEST_F(FirstFrameVulkanPictureTest, AFullScreenRequestGivesTheSameSizeAsOnOpenGL) {
  std::string glOutput, vulkanOutput;
  const ReferencePicture gl = Run("", {"-graphics-threading-off", "-start-fullscreen", "1"}, &glOutput);
  const ReferencePicture vulkan =
      Run("", {"-renderer-vulkan", "-graphics-threading-off", "-start-fullscreen", "1"}, &vulkanOutput);
  EXPECT_NE(vulkanOutput.find("graphics: Vulkan"), std::string::npos) << vulkanOutput;
  EXPECT_EQ(gl.width, kWidth) << glOutput;
  EXPECT_EQ(gl.height, kHeight);
  ASSERT_EQ(vulkan.width, gl.width) << vulkanOutput;
  ASSERT_EQ(vulkan.height, gl.height);
  for (const std::string* output : {&glOutput, &vulkanOutput}) {
    EXPECT_NE(output->find("screen: 320 x 240, full screen"), std::string::npos) << *output;
  }
  ExpectFirstFramePicture(vulkan, Reference({}));
}

// The main camera's image effect on Vulkan: the invert shader's own Vulkan program turns frame 3 to
// the complement of the plain-GL reference, as it does on OpenGL.
TEST_F(FirstFrameVulkanPictureTest, TheCamerasImageEffectTurnsTheFrameToItsComplement) {
  ReferencePicture expected = Reference({});
  for (uint8_t& channel : expected.rgb) channel = static_cast<uint8_t>(255 - channel);
  managed_ = true;
  std::string output;
  const ReferencePicture picture = RunVulkan("--image-effect", "-graphics-threading-off", &output);
  ASSERT_EQ(picture.rgb.size(), expected.rgb.size()) << output;
  EXPECT_NE(output.find("graphics: Vulkan"), std::string::npos) << output;
  EXPECT_GE(MatchingShare(picture, expected, 0, kWidth), 0.99) << output;
  EXPECT_NE(output.find("SampleImageInvert: first image inverted into the back buffer"), std::string::npos) << output;
  EXPECT_EQ(output.find("No stored program block is for this renderer"), std::string::npos) << output;
}

// Without a driver the Vulkan device cannot be had: the program says so once and runs on OpenGL.
TEST_F(FirstFrameVulkanPictureTest, WithoutADriverTheProgramFallsBackToOpenGL) {
  setenv("VK_ICD_FILENAMES", "/nonexistent/vulkan_icd.json", 1);
  setenv("VK_DRIVER_FILES", "/nonexistent/vulkan_icd.json", 1);
  std::string output;
  const ReferencePicture picture = RunVulkan("", "-graphics-threading-off", &output);
  ASSERT_EQ(picture.width, kWidth) << output;
  EXPECT_NE(output.find("graphics: OpenGL"), std::string::npos) << output;
  const std::string notice = "Vulkan (kind 21) could not be created";
  const size_t at = output.find(notice);
  EXPECT_NE(at, std::string::npos) << output;
  EXPECT_EQ(output.find(notice, at + 1), std::string::npos) << output;
  ExpectFirstFramePicture(picture, Reference({}));
}


// Three hundred frames, then shutdown: the device has destroyed every image, buffer, pipeline and
// framebuffer it made before it goes.
// The GI input rendering on Vulkan: the terrain's base-map pass draws it into the albedo input image
// as on OpenGL, through its own Vulkan program (no default shader stands in for a terrain shader).
// The rendering draws each object's outline after its triangles; the terrain's lower edge lies on
// the border between texel rows 7 and 8, and the two interfaces' line rules may put it on either
// side, so row 7 is left out of the check of cube A's half.
TEST_F(FirstFrameVulkanPictureTest, TheGiInputImagesDrawTheTerrainThroughItsBaseMapPass) {
  const std::string dumpFolder = TemporaryFolder("gi-terrain-albedo-vulkan");
  folders_.push_back(dumpFolder);
  const std::string dump = dumpFolder + "/albedo.ppm";
  std::vector<std::string> more = kGiAlbedoDumpOptions;
  more.push_back(dump);
  std::string output;
  const ReferencePicture picture = RunVulkan("--gi --terrain --terrain-bare", "-graphics-threading-off", &output, more);
  ASSERT_EQ(picture.width, kWidth) << output;
  EXPECT_NE(output.find("graphics: Vulkan"), std::string::npos) << output;
  const std::string standIn = "the default shader stands in\n  shader ";
  for (size_t at = output.find(standIn); at != std::string::npos; at = output.find(standIn, at + 1)) {
    const size_t start = at + standIn.size();
    const std::string name = output.substr(start, output.find('\n', start) - start);
    EXPECT_TRUE(name.rfind("Terrain/", 0) != 0 || name.rfind("Terrain/Details/", 0) == 0) << name;
  }
  ExpectTheTerrainInTheGiAlbedoImage(dump, output, 7);
}

// Vulkan's program of cube B reads the cube map as OpenGL's does: under the shape around cube B the
// picture is the plain-GL reference given the share of the GI data's light the shape lets through,
// and the facing face is OpenGL's (a program reading the lightmap shows the whole light there).
TEST_F(FirstFrameVulkanPictureTest, CubeBReadsItsGiCubeMapUnderTheShapeAsOnOpenGL) {
  managed_ = true;
  std::string output, glOutput, error;
  const ReferencePicture picture =
      RunVulkan("--gi --gi-cube-map", "-graphics-threading-off", &output, {"-gi-synchronous"});
  ASSERT_EQ(picture.width, kWidth) << output;
  EXPECT_NE(output.find("graphics: Vulkan"), std::string::npos) << output;
  EXPECT_NE(output.find("SampleGiShape: box around cube B set True"), std::string::npos) << output;
  ReferenceScene whole;
  ASSERT_TRUE(FacingLight(lastFolder_ + "/game_Data/GI", whole.cubeBFacingLight, &error)) << error;
  ReferenceScene shaded = whole;
  const double letThrough = 1.0 - std::trunc(0.5 * 255.0) / 255.0;
  for (float& c : shaded.cubeBFacingLight) c = static_cast<float>(c * letThrough);
  const ReferencePicture plain = Reference({}), wholeLight = Reference(whole), shadedLight = Reference(shaded);
  ASSERT_EQ(shadedLight.rgb.size(), picture.rgb.size());
  EXPECT_GE(MatchingShare(picture, shadedLight, 0, kWidth), 0.99);
  unsetenv("VK_ICD_FILENAMES");
  unsetenv("VK_DRIVER_FILES");
  const ReferencePicture gl = Run("--gi --gi-cube-map", {"-graphics-threading-off", "-gi-synchronous"}, &glOutput);
  ASSERT_EQ(gl.rgb.size(), picture.rgb.size()) << glOutput;
  size_t face = 0, alike = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (Pixel(wholeLight, x, y)[0] == Pixel(plain, x, y)[0]) continue;
      ++face;
      if (Near(Pixel(picture, x, y), Pixel(gl, x, y))) ++alike;
    }
  }
  ASSERT_GT(face, 300u);
  EXPECT_GE(static_cast<double>(alike), 0.9 * static_cast<double>(face));
}

TEST_F(FirstFrameVulkanPictureTest, ShutdownAfterThreeHundredFramesLeavesNoVulkanObjects) {
  for (const char* mode : kVulkanModes) {
    SCOPED_TRACE(mode);
    std::string output;
    const ReferencePicture picture = RunVulkan("", mode, &output, {"-quit-after-frames", "300"});
    ASSERT_EQ(picture.width, kWidth) << output;
    EXPECT_NE(output.find("quit: 300 frames run"), std::string::npos) << output;
    EXPECT_NE(output.find("Vulkan: live at shutdown: 0 images, 0 buffers, 0 pipelines, 0 framebuffers"),
              std::string::npos)
        << output;
  }
}


// Screen text, and the sky with a screen element, through Vulkan: the font, sky and screen-texture
// shaders draw with their own Vulkan programs (no default stands in), the pictures pass the OpenGL
// cases' checks against the plain-GL reference, and the program ends with no Vulkan object left.
TEST_F(FirstFrameVulkanPictureTest, ScreenTextAndAScreenElementShowAsOnOpenGL) {
  using Check = void (*)(const ReferencePicture&, const ReferencePicture&, const std::string&);
  struct Case {
    const char* flags;
    Check check;
  };
  const ReferencePicture reference = Reference({});
  for (const Case& test :
       {Case{"--text", &ExpectScreenText}, Case{"--sky --screen-element", &ExpectSkyAndScreenElement}}) {
    SCOPED_TRACE(test.flags);
    std::string output;
    const ReferencePicture picture = RunVulkan(test.flags, "-graphics-threading-off", &output);
    ASSERT_EQ(picture.width, kWidth) << output;
    EXPECT_EQ(output.find("the default shader stands in"), std::string::npos) << output;
    EXPECT_NE(output.find("Vulkan: live at shutdown: 0 images, 0 buffers, 0 pipelines, 0 framebuffers"),
              std::string::npos)
        << output;
    test.check(picture, reference, output);
  }
}


// The sample terrain with its layer surfaces on Vulkan: the splat and base-map passes draw with
// their own Vulkan programs (no default stands in for them), and the terrain below the cubes shows
// as on OpenGL, the grass's relief and the rock's highlight included.
TEST_F(FirstFrameVulkanPictureTest, TheTerrainAndItsLayerSurfacesDrawAsOnOpenGL) {
  const char* flags = "--terrain --terrain-bare --terrain-surface";
  std::string glOutput, vulkanOutput;
  const ReferencePicture gl = Run(flags, {}, &glOutput);
  const ReferencePicture vulkan = RunVulkan(flags, "-graphics-threading-off", &vulkanOutput);
  ASSERT_EQ(gl.rgb.size(), vulkan.rgb.size()) << glOutput << vulkanOutput;
  // (The ground-cover shaders, which this terrain does not use, have no Vulkan programs yet.)
  EXPECT_EQ(vulkanOutput.find("the default shader stands in\n  shader Terrain/Plain"), std::string::npos)
      << vulkanOutput;
  EXPECT_NE(vulkanOutput.find("graphics: Vulkan"), std::string::npos) << vulkanOutput;
  EXPECT_NE(vulkanOutput.find("terrain: Main Camera draws"), std::string::npos) << vulkanOutput;
  const ReferencePicture background = Reference({});
  size_t terrain = 0, matching = 0;
  for (int y = 160; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (!NearColour(Pixel(background, x, y), 0.2f, 0.3f, 0.5f) ||
          NearColour(Pixel(gl, x, y), 0.2f, 0.3f, 0.5f)) {
        continue;
      }
      ++terrain;
      matching += Near(Pixel(vulkan, x, y), Pixel(gl, x, y)) ? 1 : 0;
    }
  }
  ASSERT_GT(terrain, 15000u);
  EXPECT_GE(static_cast<double>(matching), 0.95 * static_cast<double>(terrain));
  EXPECT_GE(MatchingShare(vulkan, gl, 0, kWidth), 0.98);
}

// The four-layer terrain on Vulkan, near (the splat pass) and far (the base-map pass).
TEST_F(FirstFrameVulkanPictureTest, TheFourLayerTerrainShowsItsLayersWeightsReliefAndHighlights) {
  for (bool far : {false, true}) {
    SCOPED_TRACE(far ? "base map" : "splat");
    std::string output;
    const ReferencePicture picture = RunVulkan(
        far ? "--terrain-four-layers --terrain-four-layers-far" : "--terrain-four-layers", "-graphics-threading-off",
        &output);
    EXPECT_NE(output.find("graphics: Vulkan"), std::string::npos) << output;
    ExpectFourLayerPicture(picture, output, far);
  }
}

// The sky, the flare and the halo draw with their own Vulkan programs (no default stands in for
// them), and the frame Vulkan captures is the one OpenGL captures: over the whole picture and
// around the glow, where the flare's first element and the halo add their light.
TEST_F(FirstFrameVulkanPictureTest, TheSkyAFlareAndAHaloDrawAsOnOpenGL) {
  const double glow[3] = {0.0, 0.8, 0.0};
  double column = 0, row = 0;
  ProjectToPixel(glow, &column, &row);
  for (const char* flags : {"--sky", "--flare --halo"}) {
    SCOPED_TRACE(flags);
    std::string glOutput, vulkanOutput;
    const ReferencePicture gl = Run(flags, {}, &glOutput);
    const ReferencePicture vulkan = RunVulkan(flags, "-graphics-threading-off", &vulkanOutput);
    ASSERT_EQ(gl.rgb.size(), vulkan.rgb.size()) << glOutput << vulkanOutput;
    EXPECT_EQ(vulkanOutput.find("the default shader stands in"), std::string::npos) << vulkanOutput;
    EXPECT_NE(vulkanOutput.find("graphics: Vulkan"), std::string::npos) << vulkanOutput;
    EXPECT_GE(MatchingShare(vulkan, gl, 0, kWidth), 0.98);
    size_t near = 0, matching = 0;
    for (int y = static_cast<int>(row) - 12; y <= static_cast<int>(row) + 12; ++y) {
      for (int x = static_cast<int>(column) - 12; x <= static_cast<int>(column) + 12; ++x) {
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) continue;
        ++near;
        matching += Near(Pixel(vulkan, x, y), Pixel(gl, x, y)) ? 1 : 0;
      }
    }
    ASSERT_GT(near, 400u);
    EXPECT_GE(static_cast<double>(matching), 0.95 * static_cast<double>(near));
  }
}

// The point and spot lights of the local-lights scene on Vulkan, on the forward, deferred and light
// pre-pass paths: each path's own Vulkan programs (the extra-light passes, the G-buffer, light,
// pre-pass and final passes) draw the patches the local lights add to the plain-GL reference as
// OpenGL does. The deferred paths reach the frame through their camera target's full-screen final
// pass and its copy to the back buffer, both drawn from immediate vertices; without those (or
// with the light passes sampling the depth they test against) the picture is the clear colour or
// lacks the local lights.
TEST_F(FirstFrameVulkanPictureTest, PointAndSpotLightsLightEveryRenderingPathAsOnOpenGL) {
  ForEachLocalLightsPath([&](const std::string& flags, const ReferencePicture& reference,
                             const std::vector<size_t>& litByLocal) {
    std::string output;
    const ReferencePicture picture = RunVulkan(flags, "-graphics-threading-off", &output);
    EXPECT_NE(output.find("graphics: Vulkan"), std::string::npos) << output;
    ExpectLocalLightsPicture(picture, reference, litByLocal, output);
    EXPECT_EQ(output.find("the default shader stands in"), std::string::npos) << output;
    EXPECT_EQ(output.find("drawn forward"), std::string::npos) << output;
  });
}

// The impostor cards on Vulkan: the impostor shader's own Vulkan program (no default stands in)
// stands them up and picks their views as on OpenGL.
TEST_F(FirstFrameVulkanPictureTest, ImpostorCardsDrawWithTheirOwnProgramAsOnOpenGL) {
  std::string output;
  const ReferencePicture picture = RunVulkan("--impostors", "-graphics-threading-off", &output);
  EXPECT_NE(output.find("graphics: Vulkan"), std::string::npos) << output;
  EXPECT_EQ(output.find("the default shader stands in"), std::string::npos) << output;
  ExpectImpostorCardPicture(picture, output);
}

// The UI shaders draw with their own Vulkan programs too (no default stands in for them), and the
// program ends with no Vulkan object left.
TEST_F(FirstFrameVulkanPictureTest, TheUiShadersHaveVulkanProgramsAndTheProgramShutsDownCleanly) {
  std::string output;
  const ReferencePicture picture = RunVulkan("--ui", "-graphics-threading-off", &output);
  ASSERT_EQ(picture.width, kWidth) << output;
  EXPECT_NE(output.find("UI sample: panel, label"), std::string::npos) << output;
  EXPECT_EQ(output.find("the default shader stands in"), std::string::npos) << output;
  EXPECT_NE(output.find("Vulkan: live at shutdown: 0 images, 0 buffers, 0 pipelines, 0 framebuffers"),
            std::string::npos)
      << output;
  EXPECT_TRUE(NearColour(Pixel(picture, kWidth - 1, 0), 0.2f, 0.3f, 0.5f));
  // The batches' own sheets (their textures) reach the draws as on OpenGL.
  ExpectUiPanelAndLabel(picture, Reference({}), output);
}

}  // namespace

// The splash screen's first frame: the engine's logo sits flush in the bottom-right corner at its
// pixel size, texel for texel, over the splash background, which fills everything else.
TEST(SplashFramePicture, TheEngineLogoSitsTexelForTexelInTheBottomRightCornerOfTheFirstSplashFrame) {
  const std::string folder = MakeGameFolder("splash-frame", 0, "--first-frame");
  setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
  const std::string path = folder + "/splash1.ppm";
  const RunResult run = RunGame({folder + "/game", "-start-width", std::to_string(kWidth), "-start-height",
                                 std::to_string(kHeight), "-capture-splash-frame", "1", path, "-quit-after-frames", "2",
                                 "-graphics-threading-off"});
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(run.status, 0) << run.output;
  ReferencePicture picture;
  ASSERT_TRUE(ReadPicture(path, &picture)) << run.output;
  ASSERT_EQ(picture.width, kWidth);
  ASSERT_EQ(picture.height, kHeight);
  // The content tool's logo: 64 x 32, a light frame of 4 texels round an orange and a blue half.
  constexpr int kLogoWidth = 64, kLogoHeight = 32, kFrame = 4;
  const uint8_t frame[3] = {250, 250, 250}, left[3] = {240, 140, 20}, right[3] = {30, 90, 200};
  const uint8_t* background = Pixel(picture, 0, 0);
  size_t logoMismatches = 0, backgroundMismatches = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int lx = x - (kWidth - kLogoWidth), ly = y - (kHeight - kLogoHeight);
      const uint8_t* own = Pixel(picture, x, y);
      if (lx < 0 || ly < 0) {
        if (!Near(own, background, 2)) ++backgroundMismatches;
        continue;
      }
      // The picture's rows run from the top; so do the texture's, as the logo stands upright.
      const bool onFrame = lx < kFrame || ly < kFrame || lx >= kLogoWidth - kFrame || ly >= kLogoHeight - kFrame;
      const uint8_t* expected = onFrame ? frame : lx < kLogoWidth / 2 ? left : right;
      if (!Near(own, expected, 2)) ++logoMismatches;
    }
  }
  EXPECT_EQ(logoMismatches, 0u) << run.output;
  EXPECT_EQ(backgroundMismatches, 0u);
  EXPECT_FALSE(Near(background, frame, 40)) << "the background must differ from the logo's frame";
  std::system(("rm -rf '" + folder + "'").c_str());
}
