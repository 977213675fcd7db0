// The operation-handle, machine-information and capability bindings called from C#.
#include <gtest/gtest.h>

#include "foundation/threads/background_operation_queue.h"
#include "graphics/device/graphics_capabilities.h"
#include "scripting/bindings/operation_handles.h"
#include "scripting/tests/bindings/support/binding_test_fixture.h"
#include "scripting/tests/bindings/support/managed_test_run.h"

namespace {

class CapabilityBindings : public BindingTest {
 protected:
  void SetUp() override {
    BindingTest::SetUp();
    GraphicsCapabilities& capabilities = *GetGraphicsCapabilities();
    std::copy(std::begin(capabilities.textureFormatSupported), std::end(capabilities.textureFormatSupported),
              std::begin(savedTextureFormats));
    std::copy(std::begin(capabilities.renderTextureFormatSupported),
              std::end(capabilities.renderTextureFormatSupported), std::begin(savedRenderFormats));
  }
  void TearDown() override {
    GraphicsCapabilities& capabilities = *GetGraphicsCapabilities();
    std::copy(std::begin(savedTextureFormats), std::end(savedTextureFormats),
              std::begin(capabilities.textureFormatSupported));
    std::copy(std::begin(savedRenderFormats), std::end(savedRenderFormats),
              std::begin(capabilities.renderTextureFormatSupported));
    BindingTest::TearDown();
  }

  uint8_t savedTextureFormats[kTextureFormatCount] = {};
  uint8_t savedRenderFormats[kRenderTextureFormatCount] = {};
};

TEST_F(CapabilityBindings, FormatQueriesRaiseOutsideTheirRanges) {
  EXPECT_TRUE(RunManaged("CapabilityTests:FormatQueriesCheckTheirRanges"));
}

TEST_F(CapabilityBindings, FormatQueriesReadTheSupportTable) {
  GraphicsCapabilities& capabilities = *GetGraphicsCapabilities();
  std::fill(std::begin(capabilities.textureFormatSupported), std::end(capabilities.textureFormatSupported), 0);
  std::fill(std::begin(capabilities.renderTextureFormatSupported),
            std::end(capabilities.renderTextureFormatSupported), 0);
  capabilities.textureFormatSupported[61] = 1;
  capabilities.renderTextureFormatSupported[22] = 1;
  EXPECT_TRUE(RunManaged("CapabilityTests:FormatQueriesReadTheTable"));
}

TEST_F(CapabilityBindings, MachineInformationFromTheSystem) {
  EXPECT_TRUE(RunManaged("CapabilityTests:MachineInformation"));
}

TEST_F(CapabilityBindings, ANegativeOperationPriorityIsReportedAndStoredAsZero) {
  auto* operation = new BackgroundOperation();
  operation->AddReference();  // the test's own, beside the handle's
  ManagedObject* handle = NewOperationHandle(operation);
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(RunManaged("CapabilityTests:NegativeOperationPriorityIsReportedAndZero", {handle}));
  EXPECT_EQ(0, operation->GetPriority());
  ClearOperationOfHandle(handle);
  operation->Release();
  operation->Release();
}

}  // namespace
