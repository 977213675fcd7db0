/*
 * Tries a compute kernel from upload to read-back: squares go into one buffer, the kernel fills
 * another, and the result is compared with the same arithmetic done on the CPU.
 * RunSceneComputeKernels walks the scene's programs once and RunScaleKernel treats each by itself,
 * so a program that is skipped or fails does not keep the next from its turn.
 */
#include "program/compute_kernel_run.h"

#include <cstdint>
#include <vector>

#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "program/logged_objects.h"
#include "render/pipeline/compute/compute_data_buffer.h"
#include "render/pipeline/compute/compute_program.h"
#include "graphics/device/programs/shader_property_name.h"

namespace {

constexpr uint32_t kValueCount = 256;
constexpr uint32_t kScale = 3;
constexpr uint32_t kOffset = 7;

ShaderPropertyName Name(const char* text) { return ShaderPropertyName{ShaderPropertyName::IdFromString(text)}; }

void RunScaleKernel(ComputeProgram& program) {
  const char* name = program.GetName();
  const ShaderPropertyName kernelName = Name("ScaleValues");
  // A program without this kernel is passed over without a log line; the later exits each log a
  // reason.
  if (!program.HasKernel(kernelName)) return;
  const GraphicsCapabilities* capabilities = GetGraphicsCapabilities();
  if (capabilities == nullptr || capabilities->supportsCompute == 0) {
    LogFormatted("compute: %s kernel ScaleValues not run: the device has no compute\n", name);
    return;
  }
  const int32_t kernel = program.FindKernel(kernelName);
  uint32_t groupSize = 0;
  // The group count below divides by groupSize, so a size of 0 has to end the run here.
  if (!program.GetKernelThreadGroupSize(static_cast<uint32_t>(kernel), &groupSize, nullptr, nullptr) ||
      groupSize == 0) {
    LogFormatted("compute: %s kernel ScaleValues not run: it has no thread-group size\n", name);
    return;
  }
  ComputeDataBuffer source, target;
  if (!source.Construct(kValueCount, 4, 0) || !target.Construct(kValueCount, 4, 0)) {
    LogFormatted("compute: %s kernel ScaleValues not run: no buffers\n", name);
    // The source may already be made when the target fails, so it is released on this path too.
    source.Release();
    return;
  }
  // The read-back starts as zeros while the first expected value is 0 * 3 + 7 = 7, so a kernel
  // that writes nothing is noticed at value 0.
  std::vector<uint32_t> values(kValueCount), read(kValueCount, 0);
  for (uint32_t i = 0; i < kValueCount; ++i) values[i] = i * i;
  source.SetData(values.data(), kValueCount * 4);
  program.SetValue(Name("scale"), 4, &kScale);
  program.SetValue(Name("offset"), 4, &kOffset);
  program.SetBuffer(static_cast<uint32_t>(kernel), Name("Source"), source.handle);
  program.SetBuffer(static_cast<uint32_t>(kernel), Name("Target"), target.handle);
  // Rounded up so that the last values are covered: a group size of 64 gives 319 / 64 = 4 groups,
  // and 100 gives 355 / 100 = 3.
  const int32_t groups = static_cast<int32_t>((kValueCount + groupSize - 1) / groupSize);
  const bool dispatched = program.Dispatch(static_cast<uint32_t>(kernel), groups, 1, 1);
  if (dispatched) target.GetData(read.data(), kValueCount * 4);
  // Both buffers are released before the dispatch result is looked at, so the refused path needs
  // no release of its own.
  source.Release();
  target.Release();
  if (!dispatched) {
    LogFormatted("compute: %s kernel ScaleValues not run: the dispatch was refused\n", name);
    return;
  }
  for (uint32_t i = 0; i < kValueCount; ++i) {
    // For i = 5 this is 25 * 3 + 7 = 82. The largest, for i = 255, is 195082, well inside 32 bits.
    const uint32_t expected = values[i] * kScale + kOffset;
    if (read[i] != expected) {
      LogFormatted("compute: %s kernel ScaleValues over %u values: value %u is %u, a plain loop gives %u\n", name,
                   kValueCount, i, read[i], expected);
      return;
    }
  }
  LogFormatted("compute: %s kernel ScaleValues over %u values in %d groups: all equal a plain loop\n", name,
               kValueCount, groups);
}

}  // namespace

void RunSceneComputeKernels(uint64_t frame) {
  if (frame != 1) return;
  static LoggedObjects programs(&ComputeProgram::typeInfo);
  for (Object* object : programs.Get()) RunScaleKernel(*static_cast<ComputeProgram*>(object));
}
