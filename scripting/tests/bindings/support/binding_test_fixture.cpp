#include "scripting/tests/bindings/support/binding_test_fixture.h"

#include "graphics/device/null_render_device.h"
#include "graphics/device/render_device_registry.h"
#include "scripting/tests/bindings/test_hook_bodies.h"
#include "scripting_probe_bindings.gen.h"

BindingTest::BindingTest() = default;
BindingTest::~BindingTest() = default;

void BindingTest::SetUp() {
  ScriptManagerTest::SetUp();
  ListAssemblies();
  LoadAll();
  device_ = std::make_unique<NullRenderDevice>();
  SetMainRenderDevice(device_.get());
  RegisterBindingTestHooks();
}

void BindingTest::TearDown() {
  EndTestHooks();
  SetMainRenderDevice(nullptr);
  device_.reset();
  ScriptManagerTest::TearDown();
}
