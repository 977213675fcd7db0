// `game` with the signed test headset in its plug-in folder on the virtual X server: start-up
// loads the device, the sample camera renders both eyes into the eye textures and the mirror shows
// the left eye in the window, pixel for pixel the plain-GL picture; with the eyes apart the
// left eye's picture moves. An unsigned runtime is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "program/reference/first_frame_reference.h"
#include "program/tests/game_child.h"
#include "tools/content/vr_splash_texture.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

bool ReadPicture(const std::string& path, ReferencePicture* out) {
  std::ifstream file(path, std::ios::binary);
  std::string magic;
  int maximum = 0;
  if (!(file >> magic >> out->width >> out->height >> maximum) || magic != "P6" || maximum != 255) return false;
  file.get();
  out->rgb.assign(static_cast<size_t>(out->width) * static_cast<size_t>(out->height) * 3, 0);
  file.read(reinterpret_cast<char*>(out->rgb.data()), static_cast<std::streamsize>(out->rgb.size()));
  return file.gcount() == static_cast<std::streamsize>(out->rgb.size());
}

double MatchingShare(const ReferencePicture& a, const ReferencePicture& b) {
  if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 0.0;
  size_t matching = 0;
  const size_t pixels = a.rgb.size() / 3;
  for (size_t i = 0; i < pixels; ++i) {
    bool near = true;
    for (int c = 0; c < 3; ++c) near = near && std::abs(int(a.rgb[i * 3 + c]) - int(b.rgb[i * 3 + c])) <= 8;
    matching += near ? 1 : 0;
  }
  return static_cast<double>(matching) / static_cast<double>(pixels);
}

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

class GameVrStereoTest : public testing::Test {
 protected:
  void SetUp() override {
    // The content tool puts the signed headset into the sample's plug-in folder and its trust apart.
    trust_ = TemporaryFolder("vr-stereo-trust");
    folder_ = MakeGameFolder("vr-stereo", 0, "--first-frame --vr-headset '" VR_TEST_RUNTIME_FULL "' '" + trust_ + "'");
    setenv("XDG_CONFIG_HOME", (folder_ + "/config").c_str(), 1);
  }
  void TearDown() override {
    Shell("rm -rf '" + folder_ + "' '" + trust_ + "'");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("VR_TEST_HEADSET_EYE_SEPARATION");
  }
  void RemoveSignature() { ASSERT_TRUE(Shell("rm '" + folder_ + "/game_Data/Plug/headset_runtime.so.sig'")); }
  ReferencePicture Run(std::string* output, int frame = 3) {
    const std::string path = folder_ + "/frame.ppm";
    std::remove(path.c_str());
    const RunResult run = RunGame({folder_ + "/game", "-start-width", std::to_string(kWidth), "-start-height",
                                   std::to_string(kHeight), "-capture-frame", std::to_string(frame), path,
                                   "-quit-after-frames", "5",
                                   "-graphics-threading-off", "-vr-devices", "signed-headset", "-vr-runtime-anchors",
                                   trust_ + "/anchors.pem", "-vr-runtime-signers", trust_ + "/signers.txt"});
    EXPECT_EQ(run.status, 0) << run.output;
    *output = run.output;
    ReferencePicture picture;
    EXPECT_TRUE(ReadPicture(path, &picture)) << run.output;
    return picture;
  }

  std::string folder_;
  std::string trust_;
};

// The eyes render into the eye textures only: what the window shows is the mirror of the left eye,
// which with the eyes together and the camera's own field of view is the plain-GL picture but for
// the headset's hidden area.
TEST_F(GameVrStereoTest, TheSignedHeadsetMirrorsTheLeftEyeAndSeparatedEyesMoveIt) {
  std::string output;
  const ReferencePicture picture = Run(&output);
  EXPECT_NE(output.find("Loaded VR device 'signed-headset'."), std::string::npos) << output;
  EXPECT_NE(output.find("VR eye textures: 1 per eye, 320 x 240"), std::string::npos) << output;
  EXPECT_NE(output.find("VR runtime: test headset: graphics started"), std::string::npos) << output;
  ReferencePicture reference;
  std::string error;
  ASSERT_TRUE(DrawReferencePicture(ReferenceScene{}, &reference, &error)) << error;
  ASSERT_EQ(picture.width, kWidth);
  ASSERT_EQ(picture.rgb.size(), reference.rgb.size());
  EXPECT_GE(MatchingShare(picture, reference), 0.99);
  // The headset masks a triangle in the left eye's outer lower corner (a tenth of each side): black
  // there, the background just beyond it.
  auto pixel = [&](int x, int y) {
    const size_t at = (static_cast<size_t>(y) * kWidth + x) * 3;
    return std::vector<int>{picture.rgb[at], picture.rgb[at + 1], picture.rgb[at + 2]};
  };
  EXPECT_EQ(pixel(0, kHeight - 1), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(pixel(kWidth / 20, kHeight - 1 - kHeight / 40), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(pixel(kWidth / 10 + 2, kHeight - 1), (std::vector<int>{reference.rgb[0], reference.rgb[1], reference.rgb[2]}));

  setenv("VR_TEST_HEADSET_EYE_SEPARATION", "0.064", 1);
  const ReferencePicture apart = Run(&output);
  EXPECT_LT(MatchingShare(apart, picture), 0.99) << "the left eye stands 32 mm to the left";
}

// The second runtime, by its plain name from the plug-in folder, is handed both eyes every frame:
// the eye textures' OpenGL names, kept for it when the back-end made their storage.
TEST_F(GameVrStereoTest, TheSecondRuntimeIsSubmittedBothEyesOpenGlTexturesEachFrame) {
  const std::string plug = folder_ + "/game_Data/Plug";
  ASSERT_TRUE(Shell("mkdir -p '" + plug + "' && cp '" VR_TEST_RUNTIME_SECOND "' '" + plug + "/second_headset_runtime.so'"));
  // Behind a render worker the back-end makes the eye textures' storage on its own thread.
  for (const char* threading : {"-graphics-threading-off", "-graphics-render-worker"}) {
    SCOPED_TRACE(threading);
    const RunResult run = RunGame({folder_ + "/game", "-start-width", std::to_string(kWidth), "-start-height",
                                   std::to_string(kHeight), "-quit-after-frames", "5", threading, "-vr-devices",
                                   "second-headset"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Loaded VR device 'second-headset'."), std::string::npos) << run.output;
    const size_t at = run.output.find("second test runtime: ");
    ASSERT_NE(at, std::string::npos) << run.output;
    int submits = 0, eye = -1, api = 0;
    void* texture = nullptr;
    ASSERT_EQ(std::sscanf(run.output.c_str() + at,
                          "second test runtime: %d submits, last eye %d, texture %p of interface %d", &submits, &eye,
                          &texture, &api),
              4)
        << run.output;
    EXPECT_EQ(submits, 10) << "two eyes in each of 5 frames";
    EXPECT_EQ(eye, 1);
    EXPECT_NE(texture, nullptr);
    EXPECT_EQ(api, 1) << "an OpenGL texture name";
  }
}

// On Direct3D 11 the second runtime's output adapter index is turned into its DXGI adapter's LUID,
// which the device is then made on, and the device's GPU thread is raised to the highest priority.
TEST_F(GameVrStereoTest, OnDirect3D11TheSecondRuntimeGetsItsDxgiAdapterAndARaisedGpuThread) {
  const std::string plug = folder_ + "/game_Data/Plug";
  ASSERT_TRUE(Shell("mkdir -p '" + plug + "' && cp '" VR_TEST_RUNTIME_SECOND "' '" + plug + "/second_headset_runtime.so'"));
  setenv("VR_TEST_SECOND_ADAPTER_INDEX", "0", 1);
  const RunResult run = RunGame({folder_ + "/game", "-start-width", std::to_string(kWidth), "-start-height",
                                 std::to_string(kHeight), "-renderer-d3d11", "-quit-after-frames", "2",
                                 "-graphics-threading-off", "-vr-devices", "second-headset"});
  unsetenv("VR_TEST_SECOND_ADAPTER_INDEX");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("The second VR runtime renders on adapter 0 (LUID "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("created renderer kind 2"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("GPU thread runs at priority 7"), std::string::npos) << run.output;
}

// The built-in split view mirrors both eyes' separate textures side by side: each half of the
// window shows one eye, so the halves show the same cubes (the eyes stand close together).
TEST_F(GameVrStereoTest, SplitViewMirrorsEachEyeIntoItsHalfOfTheWindow) {
  const std::string path = folder_ + "/split.ppm";
  const RunResult run = RunGame({folder_ + "/game", "-start-width", std::to_string(kWidth), "-start-height",
                                 std::to_string(kHeight), "-capture-frame", "3", path, "-quit-after-frames", "5",
                                 "-graphics-threading-off", "-vr-devices", "split-view"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Loaded VR device 'split-view'."), std::string::npos) << run.output;
  ReferencePicture picture;
  ASSERT_TRUE(ReadPicture(path, &picture)) << run.output;
  ASSERT_EQ(picture.width, kWidth);
  const uint8_t* clear = &picture.rgb[0];
  size_t drawn[2] = {0, 0};
  size_t same = 0;
  auto near = [](const uint8_t* a, const uint8_t* b) {
    return std::abs(int(a[0]) - int(b[0])) <= 8 && std::abs(int(a[1]) - int(b[1])) <= 8 &&
           std::abs(int(a[2]) - int(b[2])) <= 8;
  };
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth / 2; ++x) {
      const uint8_t* left = &picture.rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
      const uint8_t* right = left + (kWidth / 2) * 3;
      drawn[0] += near(left, clear) ? 0 : 1;
      drawn[1] += near(right, clear) ? 0 : 1;
      same += near(left, right) ? 1 : 0;
    }
  }
  EXPECT_GT(drawn[0], 1000u);
  EXPECT_NEAR(static_cast<double>(drawn[1]), static_cast<double>(drawn[0]), drawn[0] * 0.1);
  EXPECT_GE(static_cast<double>(same) / (kWidth / 2 * kHeight), 0.85);
}

TEST_F(GameVrStereoTest, AnUnsignedRuntimeIsRefusedAndTheGameRunsWithoutIt) {
  RemoveSignature();
  std::string output;
  const ReferencePicture picture = Run(&output);
  EXPECT_NE(output.find("failed the signature check"), std::string::npos) << output;
  EXPECT_EQ(output.find("Loaded VR device"), std::string::npos) << output;
  EXPECT_EQ(picture.width, kWidth);
}

// With the settings naming the built-in splash image the headset starts with its splash: the first
// frame shows only the splash camera, clearing to transparent black, and the quad a metre ahead,
// one metre wide and half as high (the image is 32 x 16), drawn with the image's own colours.
TEST_F(GameVrStereoTest, TheSplashShowsTheBuiltInImageOnAQuadAheadOfTheViewer) {
  Shell("rm -rf '" + folder_ + "'");
  folder_ = MakeGameFolder("vr-splash", 0, "--first-frame --vr-splash --vr-headset '" VR_TEST_RUNTIME_FULL "' '" + trust_ + "'");
  std::string output;
  // The splash's first update shows the quad before the first frame renders; it stays at least two
  // seconds, so the first frame is the one certain to show it.
  const ReferencePicture picture = Run(&output, 1);
  EXPECT_NE(output.find("VR splash: quad 1.000 x 0.500 at 1.000 showing a 32 x 16 image"), std::string::npos) << output;
  ASSERT_EQ(picture.width, kWidth);
  ASSERT_EQ(picture.height, kHeight);
  // The splash camera's own projection: the default vertical field of view of 60 degrees at the eye's
  // aspect. The quad's half extents in pixels follow from its size at its distance.
  const double tanHalf = std::tan(60.0 * 3.14159265358979 / 360.0);
  const double aspect = static_cast<double>(kWidth) / kHeight;
  const double halfWidth = 0.5 / (tanHalf * aspect) * (kWidth / 2.0);
  const double halfHeight = 0.25 / tanHalf * (kHeight / 2.0);
  // The image's light frame, a few of its rows.
  const double frame = static_cast<double>(kVrSplashTextureFrame) / kVrSplashTextureHeight * (2.0 * halfHeight);
  auto pixel = [&](int x, int y) {
    const size_t at = (static_cast<size_t>(y) * kWidth + x) * 3;
    return std::vector<int>{picture.rgb[at], picture.rgb[at + 1], picture.rgb[at + 2]};
  };
  auto near = [](const std::vector<int>& a, const std::vector<int>& b) {
    for (int c = 0; c < 3; ++c) {
      if (std::abs(a[c] - b[c]) > 8) return false;
    }
    return true;
  };
  const std::vector<int> field = {kVrSplashTextureFieldColor[0], kVrSplashTextureFieldColor[1], kVrSplashTextureFieldColor[2]};
  const std::vector<int> black = {0, 0, 0};
  const double cx = kWidth / 2.0, cy = kHeight / 2.0;
  size_t inside = 0, insideField = 0, outside = 0, outsideBlack = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double dx = std::abs(x + 0.5 - cx), dy = std::abs(y + 0.5 - cy);
      if (dx < halfWidth - frame - 3 && dy < halfHeight - frame - 3) {
        ++inside;
        insideField += near(pixel(x, y), field) ? 1 : 0;
      } else if (dx > halfWidth + 3 || dy > halfHeight + 3) {
        ++outside;
        outsideBlack += near(pixel(x, y), black) ? 1 : 0;
      }
    }
  }
  ASSERT_GT(inside, 1000u);
  EXPECT_EQ(insideField, inside) << "the image's field fills the quad's middle";
  EXPECT_EQ(outsideBlack, outside) << "nothing but the clear colour beyond the quad";
}

}  // namespace
