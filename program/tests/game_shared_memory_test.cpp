// `game` driven through the shared-memory channel by the host test program, on the virtual X server:
// the host's size and the picture at that size against the plain-GL reference, key events and the
// input reset, hostile values in the block, and the lock kept from the program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "program/reference/first_frame_reference.h"
#include "program/tests/game_child.h"

namespace {

// Largest difference per colour channel, out of 255, at which a pixel still counts as matching the
// reference: 8 passes, 9 does not.
constexpr int kTolerance = 8;

// One run of the host supplies everything checked here: it gets the game's command line after
// "--", its log shows the exchange through the block, and the picture it writes is compared with a
// reference drawn in this process.
TEST(GameSharedMemoryTest, HostDrivesTheProgramThroughTheBlock) {
  const std::string folder = MakeGameFolder("shared-memory", 0, "--first-frame");
  setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
  const std::string picturePath = folder + "/channel.ppm";
  // The remainder keeps the id to at most five digits while still varying between test processes:
  // process 1234567 uses 34567.
  const int id = static_cast<int>(getpid() % 100000);
  // The game starts at 320 x 240, so a 1280 x 720 picture shows that the host's size took effect.
  const RunResult run = RunGame({CHANNEL_HOST_PATH, std::to_string(id), picturePath, "--", folder + "/game",
                                 "-start-width", "320", "-start-height", "240", "-graphics-threading-off"});
  // Cleared before the first ASSERT, which returns on failure and would leave the variable set for
  // later tests in this process.
  unsetenv("XDG_CONFIG_HOME");
  ASSERT_EQ(run.status, 0) << run.output;
  // 1280 x 720 is 921600 pixels, and four bytes for each make 3686400.
  EXPECT_NE(run.output.find("host: picture 3686400 bytes, 921600 of 921600 pixels opaque"), std::string::npos);
  EXPECT_NE(run.output.find("shared-memory channel " + std::to_string(id) + ": joined the host's block"),
            std::string::npos);
  EXPECT_NE(run.output.find("the host asks for 1280 x 720"), std::string::npos);
  EXPECT_NE(run.output.find("the host asks for 4096 x 4096, which the picture area cannot hold"), std::string::npos);
  EXPECT_NE(run.output.find("host: after the reset the button action reads 2"), std::string::npos);

  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(ReadPpmPicture(picturePath, &width, &height, &rgb));
  ASSERT_EQ(width, 1280);
  ASSERT_EQ(height, 720);
  ReferenceScene scene;
  scene.width = 1280;
  scene.height = 720;
  ReferencePicture reference;
  std::string error;
  ASSERT_TRUE(DrawReferencePicture(scene, &reference, &error)) << error;
  // The loop below indexes both pictures with one offset, so their sizes must agree first.
  ASSERT_EQ(reference.rgb.size(), rgb.size());
  size_t matching = 0;
  for (size_t i = 0; i < rgb.size(); i += 3) {
    bool near = true;
    for (int c = 0; c < 3; ++c) near = near && std::abs(int(rgb[i + c]) - int(reference.rgb[i + c])) <= kTolerance;
    matching += near ? 1 : 0;
  }
  const size_t centre = (360 * 1280 + 640) * 3;
  // More than 912384 of the 921600 pixels must match, which leaves room for at most 9215 that
  // differ.
  EXPECT_GT(static_cast<double>(matching) / (rgb.size() / 3), 0.99)
      << "centre " << int(rgb[centre]) << " " << int(rgb[centre + 1]) << " " << int(rgb[centre + 2]) << " against "
      << int(reference.rgb[centre]) << " " << int(reference.rgb[centre + 1]) << " " << int(reference.rgb[centre + 2])
      << "; corner " << int(rgb[0]) << " " << int(rgb[1]) << " " << int(rgb[2]) << " against " << int(reference.rgb[0])
      << " " << int(reference.rgb[1]) << " " << int(reference.rgb[2]) << "\n"
      << run.output;
  std::system(("rm -rf '" + folder + "'").c_str());
}

}  // namespace
