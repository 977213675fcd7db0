// A compute program whose run-time records cannot be had, on the real heaps so that the system
// allocator's failure hook is reached: the build is reported, no kernel is usable, and a later build
// with memory works.
#include <gtest/gtest.h>

#include <string>

#include "foundation/memory/memory_manager.h"
#include "foundation/tests/report_capture.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/null_render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "render/pipeline/compute/compute_program.h"
#include "graphics/device/programs/shader_property_name.h"

namespace {

constexpr size_t kLimit = 64u << 20;

class KindDevice final : public NullRenderDevice {
 public:
  KindDevice() { rendererKind = kRendererVulkan; }
};

TEST(ComputeProgramMemory, FailedRuntimeRecordsLeaveNoUsableKernel) {
  ShaderPropertyName::InitializeRegistry();
  DefineComputeProgramClass();
  ASSERT_TRUE(StartObjectSystem());
  KindDevice device;
  SetMainRenderDevice(&device);
  GetGraphicsCapabilities()->supportsCompute = 1;
  auto* program = static_cast<ComputeProgram*>(CreateObjectOfType(&ComputeProgram::typeInfo, 0, kMemoryTagDefault, 0));
  ASSERT_NE(program, nullptr);
  ComputeProgramVariant variant;
  variant.rendererKind = kRendererVulkan;
  // Enough kernels that their run-time records (about 1 KiB each) pass the limit.
  ASSERT_TRUE(variant.kernels.ReserveElements(80000));
  for (int i = 0; i < 80000; ++i) variant.kernels.PushBack(ComputeKernel());
  ASSERT_NE(program->GetVariants().PushBack(variant), nullptr);
  ReportCapture reports;
  {
    FailAllocationsAbove failing(kLimit);
    program->CompleteSetup(0);
  }
  ASSERT_GE(reports.Count(), 1u);
  EXPECT_NE(reports.Last().find("Out of memory"), std::string::npos);
  EXPECT_EQ(program->GetKernelCount(), 0);
  EXPECT_EQ(program->GetKernelRuntimes(), nullptr);
  EXPECT_FALSE(program->Dispatch(0, 1, 1, 1));
  program->CompleteSetup(0);
  EXPECT_EQ(program->GetKernelCount(), 80000);
  DestroyObjectNow(program);
  StopObjectSystem();
  UndefineComputeProgramClass();
  SetMainRenderDevice(nullptr);
  SetCurrentRenderDevice(nullptr);
}

}  // namespace
