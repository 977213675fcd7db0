/*
 * Assembles one ComputeProgram from two OpenGL variants sharing the same GLSL text and a Vulkan
 * variant with SPIR-V code and explicit bindings, then stores it. Names become registry ids, so
 * the registry has to run before the first Name call. The SPIR-V is read before anything is added,
 * so a failed read leaves the writer untouched.
 */
#include "tools/content/sample_compute_kernel.h"

#include <vector>

#include "graphics/device/graphics_capabilities.h"
#include "graphics/vulkan/vulkan_stage_code.h"
#include "render/pipeline/compute/compute_program.h"
#include "graphics/device/programs/shader_property_name.h"
#include "tools/content/stored_record.h"
#include "tools/content/vulkan_programs.h"

using namespace content_tools;

namespace {

// With scale 3 and offset 5, a source value of 7 becomes 26. Each group handles 64 elements, so
// both buffers need 64 elements per dispatched group. The block names must stay equal to the names
// bound in the Vulkan variant.
constexpr const char* kKernelSource =
    "#version 430\n"
    "layout(local_size_x = 64) in;\n"
    "layout(std430, binding = 0) readonly buffer Source { uint source[]; };\n"
    "layout(std430, binding = 1) buffer Target { uint target[]; };\n"
    "layout(std140) uniform KernelConstants { uint scale; uint offset; };\n"
    "void main() {\n"
    "  uint i = gl_GlobalInvocationID.x;\n"
    "  target[i] = source[i] * scale + offset;\n"
    "}\n";

ShaderPropertyName Name(const char* text) { return ShaderPropertyName{ShaderPropertyName::IdFromString(text)}; }

ComputeResourceBinding Binding(const char* name, uint32_t bindPoint) {
  ComputeResourceBinding binding;
  binding.name = Name(name);
  binding.secondaryName = Name(name);
  // The packed binding word is unsigned, while the field that holds it is signed.
  binding.bindPoint = static_cast<int32_t>(bindPoint);
  return binding;
}

// Copies the code byte by byte, so the caller's buffer need not outlive the kernel.
ComputeKernel Kernel(const uint8_t* code, size_t size) {
  ComputeKernel kernel;
  kernel.name = Name("ScaleValues");
  for (size_t i = 0; i < size; ++i) kernel.code.PushBack(code[i]);
  // Repeats local_size_x from the source, where y and z are left out and so default to 1; change
  // them together.
  kernel.threadGroupSize[0] = 64;
  kernel.threadGroupSize[1] = 1;
  kernel.threadGroupSize[2] = 1;
  return kernel;
}

}  // namespace

bool AddSampleComputeKernel(ObjectFileWriter& writer, int64_t localId, bool bigEndian) {
  // Started only if it is not running yet, so a caller that has already set it up keeps its names.
  if (!ShaderPropertyName::IsRegistryStarted()) ShaderPropertyName::InitializeRegistry();
  std::vector<uint32_t> spirv;
  if (!ReadVulkanStage("sample_kernel.comp", spirv)) return false;
  ComputeProgram program(kMemoryTagDefault, 0);
  program.SetName("Sample Kernel");
  // OpenGL core: the lowest level of each band, so that every device level finds one.
  const std::vector<uint8_t> source(kKernelSource, kKernelSource + std::char_traits<char>::length(kKernelSource));
  for (int32_t level : {1, 5}) {
    ComputeProgramVariant variant;
    variant.rendererKind = kRendererOpenGLCore;
    variant.level = level;
    // The text goes in without its terminating zero, because the length counts up to it.
    variant.kernels.PushBack(Kernel(source.data(), source.size()));
    program.GetVariants().PushBack(variant);
  }
  // Vulkan: the buffers in set 0 (the source read, the target written), the constants in set 1.
  ComputeProgramVariant vulkan;
  vulkan.rendererKind = kRendererVulkan;
  // SPIR-V comes as 32-bit words, so the byte count is four times the word count.
  ComputeKernel kernel = Kernel(reinterpret_cast<const uint8_t*>(spirv.data()), spirv.size() * 4);
  // The first argument is the binding and the second the set: Source and KernelConstants both have
  // binding 0 and differ by set. The numbers must match the compiled stage.
  kernel.bufferBindings.PushBack(Binding("Source", MakeBindingWord(0, 0, 0)));
  kernel.outputBindings.PushBack(Binding("Target", MakeBindingWord(1, 0, 0)));
  kernel.constantBufferBindings.PushBack(Binding("KernelConstants", MakeBindingWord(0, 1, 0)));
  vulkan.kernels.PushBack(kernel);
  ComputeConstantBuffer constants;
  constants.name = Name("KernelConstants");
  // Two uints fill 8 bytes; std140 rounds the block up to 16.
  constants.byteSize = 16;
  for (const auto& [name, offset] : {std::pair{"scale", 0}, std::pair{"offset", 4}}) {
    ComputeConstantParameter parameter;
    parameter.name = Name(name);
    parameter.offset = offset;
    constants.parameters.PushBack(parameter);
  }
  vulkan.constantBuffers.PushBack(constants);
  program.GetVariants().PushBack(vulkan);
  writer.AddStored(StoreWithLocalReferences(program, "ComputeProgram", kClassIdComputeProgram, localId, bigEndian));
  return true;
}
