// The sample's compute program in `game` on the virtual X server this test runs on: on its first
// frame the program dispatches the kernel through OpenGL and through Vulkan, reads the output back
// and compares it with its own plain loop; the log says it agreed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "program/tests/game_child.h"

namespace {

TEST(GameComputeKernel, TheSampleKernelsOutputEqualsAPlainLoopOnOpenGLAndVulkan) {
  const std::string folder = MakeGameFolder("game-compute", 0, "--first-frame --compute-kernel");
  setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
  const struct {
    std::vector<std::string> options;
    const char* device;
  } runs[] = {{{}, "graphics: OpenGL core"}, {{"-renderer-vulkan"}, "graphics: Vulkan"}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.device);
    std::vector<std::string> arguments = {folder + "/game", "-start-width", "160", "-start-height", "120",
                                          "-quit-after-frames", "2"};
    arguments.insert(arguments.end(), run.options.begin(), run.options.end());
    const RunResult result = RunGame(arguments);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find(run.device), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("compute: Sample Kernel kernel ScaleValues over 256 values in 4 groups: all equal a "
                                 "plain loop"),
              std::string::npos)
        << result.output;
  }
  unsetenv("XDG_CONFIG_HOME");
  std::system(("rm -rf '" + folder + "'").c_str());
}

}  // namespace
