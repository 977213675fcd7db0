// The operation-handle, machine-information and capability bindings called from C#.
#include <gtest/gtest.h>

#include "app/application_settings.h"
#include "foundation/reporting/report.h"
#include "foundation/threads/background_operation_queue.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device_registry.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "scripting/bindings/native_handle_record.h"
#include "scripting/bindings/operation_handles.h"
#include "scripting/bindings/wrapper_record_word.h"
#include "scripting/manager/script_manager_base.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/tests/runtime/runtime_test_support.h"
#include "scripting/tests/bindings/support/binding_test_fixture.h"
#include "scripting/tests/bindings/support/managed_test_run.h"

namespace {

// Prepares native state, runs a named C# method through RunManaged, which answers whether the
// managed checks passed, and then inspects or restores the native side. The graphics capabilities
// are shared between tests, so the fixture copies the two format tables in SetUp and writes them
// back in TearDown. It saves no other capability field: the build feature test changes several and
// restores them itself. The derived fixture wraps these steps in the definition and removal of the
// settings class.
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

  // These arrays need the same lengths as the capability tables, because std::copy takes its
  // length from the source and does not check the destination.
  uint8_t savedTextureFormats[kTextureFormatCount] = {};
  uint8_t savedRenderFormats[kRenderTextureFormatCount] = {};
};

TEST_F(CapabilityBindings, FormatQueriesRaiseOutsideTheirRanges) {
  EXPECT_TRUE(RunManaged("CapabilityTests:FormatQueriesCheckTheirRanges"));
}

TEST_F(CapabilityBindings, FormatQueriesReadTheSupportTable) {
  GraphicsCapabilities& capabilities = *GetGraphicsCapabilities();
  // Clearing both tables first leaves exactly one supported format in each, so a query that reads
  // a neighbouring entry or the other table gives a different answer.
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
  // The handle is emptied before the references go, so it no longer points at the operation once
  // that is gone. The two releases then drop the handle's reference and the one added above.
  ClearOperationOfHandle(handle);
  operation->Release();
  operation->Release();
}

// With the application settings' class in the object model.
class BuildFeatureBindings : public CapabilityBindings {
 protected:
  // The class is defined before the base set-up and removed only after the base tear-down, so it
  // exists for as long as the binding environment does.
  void SetUp() override {
    ASSERT_TRUE(DefineApplicationSettingsClass());
    CapabilityBindings::SetUp();
  }
  void TearDown() override {
    CapabilityBindings::TearDown();
    UndefineCoreClass(kClassIdApplicationSettings);
  }
};

TEST_F(BuildFeatureBindings, TheBuildFeatureNeedsTheSettingAndEveryDeviceCapability) {
  auto* settings = static_cast<ApplicationSettings*>(
      CreateObjectOfType(&ApplicationSettings::typeInfo, 0, kMemoryTagDefault, 0));
  ASSERT_NE(settings, nullptr);
  SetGlobalSlot(kApplicationSettingsSlot, settings);
  GraphicsCapabilities& caps = *GetGraphicsCapabilities();
  const uint8_t compute = caps.supportsCompute, indirect = caps.supportsIndirectArguments,
                skinning = caps.supportsGpuSkinning;
  const int32_t writeTargets = caps.maxRandomWriteTargets;
  const int32_t threading = GetDeviceThreadingState();
  // The managed method answers with five digits. In these rows the third follows indirect, the
  // fourth is 1 when writeTargets is above zero, and the fifth is 1 only for threading 1. The
  // first needs jobs, compute, indirect and a write target together, but not skinning: the last
  // row has skinning 0 and still starts with 1, while its second digit is 0.
  struct Case {
    bool jobs;
    uint8_t compute, indirect;
    int32_t writeTargets;
    uint8_t skinning;
    int32_t threading;
    const char* expected;
  } const cases[] = {
      {true, 1, 1, 1, 1, 1, "11111"},  {false, 1, 1, 1, 1, 2, "00110"}, {true, 0, 1, 1, 1, 0, "00110"},
      {true, 1, 0, 8, 0, 1, "00011"},  {true, 1, 1, 0, 1, 1, "00101"}, {true, 1, 1, 4, 0, 2, "10110"},
  };
  for (const Case& c : cases) {
    // A row sets all six inputs, so its result does not depend on the row before it.
    settings->graphicsJobs = c.jobs;
    caps.supportsCompute = c.compute;
    caps.supportsIndirectArguments = c.indirect;
    caps.maxRandomWriteTargets = c.writeTargets;
    caps.supportsGpuSkinning = c.skinning;
    SetDeviceThreadingState(c.threading);
    EXPECT_TRUE(RunManaged("CapabilityTests:BuildFeatureAnswers", {NewManagedStringFromCString(c.expected)}))
        << c.expected;
  }
  // The expectations in the loop do not leave the test when they fail, so this restoring still
  // runs after a wrong row.
  SetDeviceThreadingState(threading);
  caps.supportsCompute = compute;
  caps.supportsIndirectArguments = indirect;
  caps.supportsGpuSkinning = skinning;
  caps.maxRandomWriteTargets = writeTargets;
  // The slot is emptied before the object is destroyed, so it never holds a dangling pointer.
  SetGlobalSlot(kApplicationSettingsSlot, nullptr);
  DestroyObjectNow(settings);
}

TEST_F(CapabilityBindings, AHandleRecordIsKeptWhileInUseAndReportedWhenFreedHoldingSomething) {
  ManagedClass* handleClass = FindEngineManagedClass("NativeHandle");
  ASSERT_NE(handleClass, nullptr);
  ManagedObject* handle = gScriptRuntimeApi.RuntimeObjectNew(gScriptRuntimeApi.RuntimeDomainGetCurrent(), handleClass);
  ASSERT_NE(handle, nullptr);
  NativeHandleRecord* record = CreateNativeHandleRecord();
  ASSERT_NE(record, nullptr);
  // Marked as in use, the record must survive the managed release: the wrapper lets go of it and
  // ownership is cleared, but the memory stays valid for the reads below.
  record->inUse = 1;
  WriteWrapperRecord(handle, record);
  EXPECT_TRUE(RunManaged("CapabilityTests:ReleaseTheHandleTwice", {handle}));
  EXPECT_EQ(ReadWrapperRecord<NativeHandleRecord>(handle), nullptr);
  EXPECT_EQ(record->owned, 0) << "disowned, kept for its user";
  ReleaseNativeHandleRecord(record);  // not owned any more: nothing
  EXPECT_EQ(record->inUse, 1);
  // Release leaves a disowned record alone, so the test has to free it explicitly.
  FreeNativeHandleRecord(record);

  // Owned, not in use, still holding something: freed with one error.
  int held = 0;
  for (void* holding : {static_cast<void*>(nullptr), static_cast<void*>(&held)}) {
    NativeHandleRecord* owned = CreateNativeHandleRecord();
    ASSERT_NE(owned, nullptr);
    owned->held = holding;
    // A new counter for each pass keeps the counts apart: 0 errors for the null pointer, 1 for the
    // address of held.
    ReportCounter reports;
    ReleaseNativeHandleRecord(owned);  // freed: the address sanitizer sees any later use
    EXPECT_EQ(reports.Count(kReportError), holding != nullptr ? 1 : 0);
  }
}

}  // namespace
