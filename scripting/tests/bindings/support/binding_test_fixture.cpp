/*
 * Surrounds each managed binding test with loaded assemblies, null output devices and the test
 * hooks, and takes them down in reverse order around the base fixture.
 */
#include "scripting/tests/bindings/support/binding_test_fixture.h"

#include "graphics/device/null_render_device.h"
#include "graphics/device/render_device_registry.h"
#include "platform/audio_out/null_pcm_device.h"
#include "scripting/tests/bindings/test_hook_bodies.h"
#include "scripting_probe_bindings.gen.h"

namespace {

// Sound in the binding tests plays on the clock and is heard by no one.
PcmDevice* MakeSilentPlaybackDevice() {
  PcmStreamFormat format;
  format.rate = 48000;
  format.channels = 2;
  format.kind = kPcmFloat;
  return new NullPcmDevice(format, kBindingTestPlaybackDeviceName);
}

}  // namespace

BindingTest::BindingTest() = default;
// Defined here, where NullRenderDevice is complete: the header only declares it, and unique_ptr
// needs the full type to delete it.
BindingTest::~BindingTest() = default;

void BindingTest::SetUp() {
  ScriptManagerTest::SetUp();
  ListAssemblies();
  LoadAll();
  device_ = std::make_unique<NullRenderDevice>();
  SetMainRenderDevice(device_.get());
  SetPlaybackPcmDeviceFactory(&MakeSilentPlaybackDevice);
  RegisterBindingTestHooks();
}

void BindingTest::TearDown() {
  EndTestHooks();
  SetPlaybackPcmDeviceFactory(nullptr);
  // The registry must let go of the device before it is freed.
  SetMainRenderDevice(nullptr);
  device_.reset();
  ScriptManagerTest::TearDown();
}
