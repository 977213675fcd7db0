// The pixel-format and context-level rules against a recorded driver.
#include "app/window/gl_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/system/command_line.h"

namespace {

struct FakeDriver {
  std::vector<std::string> extensions = {"EGL_KHR_create_context"};
  // One entry per pixel format the driver offers; the position in this vector identifies the
  // format.
  std::vector<int32_t> formatSamples = {0};
  bool stereoFormats = false;
  int32_t highestMajorMinor = 45;  // the newest version the driver grants, as major * 10 + minor
  std::vector<std::string> calls;
  int32_t contexts = 0;
} gDriver;

// Adds one so that format 0 doesn't become a null handle. The sample-count lambda subtracts it
// again, so the two must change together.
OsGLConfig ConfigAt(int32_t index) { return reinterpret_cast<OsGLConfig>(static_cast<intptr_t>(index + 1)); }

const GLDriverOps kFakeOps = {
    [](const char* name) {
      for (const std::string& extension : gDriver.extensions) {
        if (extension == name) return true;
      }
      return false;
    },
    [](const OsGLConfigRequest& request, OsGLConfig* configs, int32_t capacity) {
      gDriver.calls.push_back(request.stereo ? "choose stereo" : "choose");
      // The attempt is recorded before it is refused, so a test can see the stereo try as well as
      // the plain one after it.
      if (request.stereo && !gDriver.stereoFormats) return 0;
      int32_t count = 0;
      for (; count < static_cast<int32_t>(gDriver.formatSamples.size()) && count < capacity; ++count) {
        configs[count] = ConfigAt(count);
      }
      return count;
    },
    [](OsGLConfig config) { return gDriver.formatSamples[reinterpret_cast<intptr_t>(config) - 1]; },
    [](OsGLConfig) { return 33u; },
    [](OsGLConfig, OsGLContext, int32_t major, int32_t minor, int32_t profile) -> OsGLContext {
      // Major 0 stands for a context without a requested version. It is always granted and isn't
      // recorded, so calls holds versioned requests only.
      if (major != 0) {
        gDriver.calls.push_back(std::to_string(major) + "." + std::to_string(minor) +
                                (profile == kContextProfileCore ? " core" : " compatibility"));
        if (major * 10 + minor > gDriver.highestMajorMinor) return nullptr;
      }
      // The counter is raised first, so each context gets a distinct handle that isn't null.
      return reinterpret_cast<OsGLContext>(static_cast<intptr_t>(++gDriver.contexts));
    },
    [](OsGLContext) {},
    [](OsGLConfig, OsWindow, bool) { return reinterpret_cast<OsGLSurface>(intptr_t{100}); },
    [](OsGLConfig, int32_t, int32_t) { return reinterpret_cast<OsGLSurface>(intptr_t{200}); },
    [](OsGLSurface) {},
    [](OsGLSurface, OsGLContext) { return true; },
    [](OsGLSurface) { return true; },
    [](int32_t) { return true; },
};

class GLContextRules : public ::testing::Test {
 protected:
  // The driver state and the command line outlast a test. Both are set back here, so an option
  // such as -stereo doesn't carry over into the next one.
  void SetUp() override {
    gDriver = FakeDriver();
    SetGLDriverOps(&kFakeOps);
    const char* argv[] = {"game"};
    StoreCommandLine(1, argv);
  }
  void TearDown() override { SetGLDriverOps(nullptr); }
};

TEST_F(GLContextRules, SampleCountClosestToTargetEarlierWinsTies) {
  const int32_t twoFourEight[] = {2, 4, 8};
  EXPECT_EQ(ChooseClosestSampleFormat(twoFourEight, 3, 4), 1);
  const int32_t twoEight[] = {2, 8};
  // 2 and 8 are both 3 away from 5, so the earlier entry wins. With a count of zero there is
  // nothing to choose and the result is -1.
  EXPECT_EQ(ChooseClosestSampleFormat(twoEight, 2, 5), 0);
  EXPECT_EQ(ChooseClosestSampleFormat(twoEight, 0, 5), -1);
}

TEST_F(GLContextRules, PixelFormatChosenOncePerWindow) {
  gDriver.formatSamples = {2, 4, 8};
  bool stereo = false;
  int32_t samples = -1;
  OsGLConfig first = SetupPixelFormat(&stereo, 640, 480, 7, true, false, 4, &samples);
  EXPECT_EQ(first, ConfigAt(1));
  EXPECT_EQ(samples, 4);
  gDriver.calls.clear();
  stereo = true;
  // The window already has a format, so the request for 8 samples returns the first one, chosen
  // for 4. The sample count comes back as 0 and the driver isn't asked.
  EXPECT_EQ(SetupPixelFormat(&stereo, 640, 480, 7, true, false, 8, &samples), first);
  EXPECT_EQ(samples, 0);
  EXPECT_TRUE(stereo);  // untouched on the second request
  EXPECT_TRUE(gDriver.calls.empty());
}

TEST_F(GLContextRules, StereoDroppedWhenTheDriverHasNoStereoFormats) {
  const char* argv[] = {"game", "-stereo"};
  StoreCommandLine(2, argv);
  bool stereo = false;
  int32_t samples = 0;
  // Stereo comes from the command line here, as the caller passes false. The window differs from
  // the previous test's 7, because a window that already has its format would skip the driver
  // calls checked below.
  ASSERT_NE(SetupPixelFormat(&stereo, 640, 480, 8, true, false, 1, &samples), nullptr);
  EXPECT_FALSE(stereo);
  EXPECT_EQ(gDriver.calls, (std::vector<std::string>{"choose stereo", "choose"}));
}

TEST_F(GLContextRules, LevelsWalkDownUntilTheDriverAccepts) {
  gDriver.highestMajorMinor = 41;
  int32_t reached = -1;
  // Level 3 without the older-levels extension is asked for as level 12 and walks down.
  EXPECT_NE(CreateGLContext(ConfigAt(0), nullptr, nullptr, 3, &reached), nullptr);
  // Level 12 is 4.5 and each level below is one version older, so the fifth request, 4.1, is level
  // 8.
  EXPECT_EQ(reached, 8);
  EXPECT_EQ(gDriver.calls, (std::vector<std::string>{"4.5 core", "4.4 core", "4.3 core", "4.2 core", "4.1 core"}));

  // Nothing accepted: the default context stays and the asked-for level is reported.
  gDriver.calls.clear();
  gDriver.highestMajorMinor = 0;
  EXPECT_NE(CreateGLContext(ConfigAt(0), nullptr, nullptr, 6, &reached), nullptr);
  EXPECT_EQ(reached, 6);
  // Level 6 is 3.3 and level 5 is 3.2. The walk ends there, as the extension for older levels is
  // absent.
  EXPECT_EQ(gDriver.calls, (std::vector<std::string>{"3.3 core", "3.2 core"}));

  // Without the create-context extension there is no fallback to the default context: the result
  // is null and the level 0.
  gDriver.extensions.clear();
  EXPECT_EQ(CreateGLContext(ConfigAt(0), nullptr, nullptr, 9, &reached), nullptr);
  EXPECT_EQ(reached, 0);
}

TEST_F(GLContextRules, CompatibilityOptionAsksForTheNewestVersionOnly) {
  EXPECT_EQ(GetContextVersionEntryFor(7, false).major, 4);
  EXPECT_EQ(GetContextVersionEntryFor(7, false).minor, 0);
  EXPECT_EQ(GetContextVersionEntryFor(7, false).profile, kContextProfileCore);
  // With the compatibility option the level no longer matters: low, middle and highest all ask for
  // 4.5.
  for (int32_t level : {5, 9, 12}) {
    const GLContextVersion entry = GetContextVersionEntryFor(level, true);
    EXPECT_EQ(entry.major * 10 + entry.minor, 45);
    EXPECT_EQ(entry.profile, kContextProfileCompatibility);
  }
}

TEST_F(GLContextRules, MasterAndWindowContexts) {
  ASSERT_EQ(CreateMasterContext(12), 12);
  GLContextRecord* master = GetMasterContext();
  ASSERT_NE(master, nullptr);
  GLContextRecord* window = nullptr;
  int32_t samples = -1;
  uint8_t stereo = 0;
  CreateWindowContext(&window, 42, 640, 480, 1, &samples, &stereo);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(GetCurrentWindowContext(), window);
  EXPECT_EQ(samples, 0);
  // The call takes the address of a pointer and could clear it. Passing a copy keeps master intact
  // for the comparison after RestoreMasterContext.
  GLContextRecord* masterAlias = master;
  DeleteWindowContext(&masterAlias);  // refused
  EXPECT_EQ(masterAlias, master);
  RestoreMasterContext();
  EXPECT_EQ(GetCurrentWindowContext(), master);
  DestroyMasterContext();
  EXPECT_FALSE(HasMasterContext());
  EXPECT_FALSE(MakeMasterContextCurrent());
}

}  // namespace
