// The fixture of the recording-table tests: a GLApi loading from a recording table, with its own
// capability records as the test fills them (the set-up is the fixed one), initialised for a level.
#pragma once

#include <gtest/gtest.h>

#include "foundation/system/command_line.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/gl/gl_api.h"
#include "graphics/gl/gl_capabilities.h"
#include "graphics/gl/tests/recording_gl_table.h"

class RecordedGLApiTest : public ::testing::Test {
 protected:
  RecordedGLApiTest() {
    table.Install(api);
    api.SetCapabilityRecords(&capabilities, &glCapabilities);
    SetGLCapabilitySetup(&GetFixedGLCapabilitySetup());
  }
  ~RecordedGLApiTest() override {
    UseCommandLine({});
    SetGLCapabilitySetup(nullptr);
  }

  void Initialize(int32_t level) {
    int32_t settled = level;
    ASSERT_TRUE(api.Initialize(&settled));
    ASSERT_EQ(settled, level);
  }
  // The program's arguments (the program path first is added).
  // The stored command line keeps pointing at the array, so it lives as long as the program.
  static void UseCommandLine(std::vector<const char*> options) {
    static std::vector<const char*> arguments;
    StoreCommandLine(0, nullptr);
    arguments = {"test"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    StoreCommandLine(static_cast<int32_t>(arguments.size()), arguments.data());
  }

  RecordingGLTable table;
  GraphicsCapabilities capabilities;
  GLCapabilities glCapabilities{};
  GLApi api;
};
