// Arbitrary bytes read as a stored compute program by the binary, the byte-swapping and the named
// reader: every variant that stays loaded fits the run-time tables, and building it on the null
// device and writing every stored parameter with a large value stays inside the constant data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/null_render_device.h"
#include "graphics/device/render_device_registry.h"
#include "render/pipeline/compute/compute_program.h"
#include "graphics/device/programs/shader_property_name.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

void Check(ComputeProgram& program) {
  for (ComputeProgramVariant& variant : program.GetVariants()) {
    if (variant.constantBuffers.size > static_cast<size_t>(kComputeBindingLimit)) std::abort();
    for (const ComputeKernel& kernel : variant.kernels) {
      if (kernel.textureBindings.size > static_cast<size_t>(kComputeBindingLimit) ||
          kernel.outputBindings.size > static_cast<size_t>(kComputeBindingLimit)) {
        std::abort();
      }
    }
  }
  program.CompleteSetup(0);
  static const std::vector<uint8_t> value(4096, 0x5A);
  const ComputeProgramVariant& current = program.FindVariant(kRendererKindCurrent, 0);
  for (const ComputeConstantBuffer& buffer : current.constantBuffers) {
    for (const ComputeConstantParameter& parameter : buffer.parameters) {
      program.SetValue(parameter.name, static_cast<int32_t>(value.size()), value.data());
    }
  }
  for (int32_t k = 0; k < program.GetKernelCount(); ++k) program.Dispatch(static_cast<uint32_t>(k), 1, 1, 1);
  program.ReleaseGpuResources();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  static NullRenderDevice* device = [] {
    auto* made = new NullRenderDevice();
    SetMainRenderDevice(made);
    GetGraphicsCapabilities()->supportsCompute = 1;
    return made;
  }();
  (void)device;
  if (!StartQuietObjectSystemOnce([] {
        ShaderPropertyName::InitializeRegistry();
        DefineComputeProgramClass();
      })) {
    std::abort();
  }
  ReadInEveryForm<ComputeProgram>(data, size, "ComputeProgram", Check);
  return 0;
}
