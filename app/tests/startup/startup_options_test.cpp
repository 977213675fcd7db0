/*
 * Turns command lines into start-up options and looks up the data folder beside a program. The
 * option tests store a command line for the process and parse it at once into a fresh record, so a
 * value out of range shows as an untouched default. The folder tests build real directories and
 * add candidates in rising priority, so that a later one has to displace the one found before.
 */
#include "app/startup/startup_options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/startup/data_folder.h"
#include "foundation/files/file_system.h"
#include "foundation/system/command_line.h"

namespace {

// Puts a program name in front, since the first argument is not an option, and replaces the stored
// command line, so no option carries over from an earlier call.
StartupOptions Parse(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "game");
  StoreCommandLine(static_cast<int32_t>(arguments.size()), arguments.data());
  StartupOptions options;
  EXPECT_TRUE(ParseWindowOptions(&options));
  return options;
}

// The value -1 means that an option was not given, and a value out of range leaves it so. The
// lower limits are included: a width of 300 and a height of 200 are taken, 299 and 199 are not.
TEST(StartupOptions, OverridesAreTakenOnlyInsideTheirRanges) {
  const struct {
    std::vector<const char*> arguments;
    int32_t width, height, quality, fullScreen;
  } cases[] = {
      {{}, -1, -1, -1, -1},
      {{"-start-width", "299", "-start-height", "199"}, -1, -1, -1, -1},
      {{"-start-width", "300", "-start-height", "200"}, 300, 200, -1, -1},
      {{"-START-WIDTH", "1920"}, 1920, -1, -1, -1},  // option names ignore case
      {{"-start-quality", "0"}, -1, -1, -1, -1},
      {{"-start-quality", "3"}, -1, -1, 3, -1},
      {{"-start-fullscreen", "5"}, -1, -1, -1, 5},  // any value
      {{"-start-fullscreen", "0"}, -1, -1, -1, 0},
  };
  for (const auto& c : cases) {
    const StartupOptions options = Parse(c.arguments);
    const std::string text = c.arguments.empty() ? "(none)" : std::string(c.arguments[0]);
    EXPECT_EQ(options.startWidth, c.width) << text;
    EXPECT_EQ(options.startHeight, c.height) << text;
    EXPECT_EQ(options.startQuality, c.quality) << text;
    EXPECT_EQ(options.startFullScreen, c.fullScreen) << text;
  }
}

TEST(StartupOptions, WindowAndRunOptions) {
  StartupOptions options = Parse({"-setup-display", "2", "-display", "1", "-borderless", "-quit-after-frames", "12"});
  // The set-up display is counted from 1 on the command line and stored from 0, so 2 becomes 1.
  // The plain display option is stored as given.
  EXPECT_EQ(options.setupDisplay, 1);
  EXPECT_EQ(options.displayIndex, 1);
  EXPECT_TRUE(options.borderless);
  EXPECT_EQ(options.quitAfterFrames, 12u);
  EXPECT_FALSE(options.hideWindow);
  EXPECT_FALSE(options.batchMode);
  // Only the text NO-PARENT hides the window; a window handle in its place does not.
  EXPECT_TRUE(Parse({"-parent-window", "NO-PARENT"}).hideWindow);
  EXPECT_FALSE(Parse({"-parent-window", "0x1234"}).hideWindow);
  EXPECT_TRUE(Parse({"-hide-window"}).hideWindow);
  EXPECT_TRUE(Parse({"-batchmode"}).batchMode);
  // A negative count becomes 0 and does not wrap to a huge unsigned number.
  EXPECT_EQ(Parse({"-quit-after-frames", "-5"}).quitAfterFrames, 0u);
}

class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateFileSystem();
    const char* base = std::getenv("TMPDIR");
    // The process number keeps test runs at the same time apart. The folder is still removed
    // first, because an earlier process with the same number may have left one.
    root_ = std::string(base != nullptr ? base : "/tmp") + "/data-folder-test-" + std::to_string(getpid());
    std::system(("rm -rf '" + root_ + "' && mkdir -p '" + root_ + "'").c_str());
  }
  void TearDown() override {
    std::system(("rm -rf '" + root_ + "'").c_str());
    DestroyFileSystem();
  }
  void MakeDataFolder(const std::string& name, const char* file) {
    mkdir((root_ + "/" + name).c_str(), 0755);
    std::ofstream(root_ + "/" + name + "/" + file) << "x";
  }
  std::string root_;
};

TEST_F(DataFolderTest, TheFolderNamedAfterTheProgramWinsOverTheFallbacks) {
  // The program file is never created: the lookup works from the path alone. The extension is
  // dropped, so game.bin leads to game_Data.
  const std::string executable = root_ + "/game.bin";
  EXPECT_TRUE(LocateDataFolder(executable.c_str()).Empty());
  MakeDataFolder("data", kMainArchiveName);  // an archive alone qualifies
  EXPECT_EQ(std::string(LocateDataFolder(executable.c_str()).CStr()), root_ + "/data");
  MakeDataFolder("Data", kGlobalManagersFileName);
  EXPECT_EQ(std::string(LocateDataFolder(executable.c_str()).CStr()), root_ + "/Data");
  MakeDataFolder("game_Data", kGlobalManagersFileName);
  EXPECT_EQ(std::string(LocateDataFolder(executable.c_str()).CStr()), root_ + "/game_Data");
  // A folder named after the program but holding neither file does not count.
  mkdir((root_ + "/other_Data").c_str(), 0755);
  EXPECT_EQ(std::string(LocateDataFolder((root_ + "/other").c_str()).CStr()), root_ + "/Data");
}

}  // namespace
