// The fixture of the managed binding tests: the script manager's engine (object model and type
// registry started afresh per test, a temporary data folder, the runtime started once per process
// through the bridge's own start-up, so the real registration ran) with the engine and test
// assemblies loaded, the null render device as the main device, the null sound device as the
// playback device of every audio output (silent, played on the clock), and the test hooks
// registered and ended with each test.
#pragma once

#include <memory>

#include "scripting/tests/runtime/script_manager_fixture.h"

class NullRenderDevice;

// The name the silent playback device lists.
constexpr const char* kBindingTestPlaybackDeviceName = "null:binding tests";

class BindingTest : public ScriptManagerTest {
 public:
  BindingTest();
  ~BindingTest() override;

 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  std::unique_ptr<NullRenderDevice> device_;
};
