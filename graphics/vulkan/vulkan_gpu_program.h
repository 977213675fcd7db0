// VulkanGpuProgram: the Vulkan form of a GPU program. The shader modules of up to five stages come
// from the program blob; the descriptor-set layouts and the pipeline layout come from the program's
// parameter description at its first application, when the binding words are known; every
// application writes the value stream into the program's constant buffers and hands the texture
// list on. A binding word holds the binding number (bits 0-15), the set number (bits 16-26) and the
// engine stage mask (bits 27-31: vertex, fragment, hull, domain, geometry).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/threads/mutex.h"
#include "graphics/device/programs/gpu_program_bindings.h"
#include "graphics/vulkan/vulkan_headers.h"
#include "graphics/vulkan/vulkan_stage_code.h"

class GpuProgramParameters;
class VulkanConstantBufferManager;
class VulkanRenderDevice;
struct ConstantBufferWriteContext;
struct ValueParameter;
struct VulkanConstantBuffer;

constexpr int kVulkanMaxSets = 8;
constexpr int kVulkanMaxBindings = 32;
constexpr int kVulkanDescriptorTypeCount = 11;
constexpr const char* kVulkanShaderEntryPoint = "main";
// Resources bound outside a program's parameters (random-write targets among them).
constexpr int kVulkanExtraBindingCount = 8;

// A random-write target of the parameter description (its binding's second value) is a buffer or an
// image.
constexpr int32_t kRandomWriteBuffer = 0;
constexpr int32_t kRandomWriteImage = 1;

// The key of a constant buffer in the device's table: its whole name id (high 32 bits) and its
// whole size in bytes (low 32 bits). Two buffers of one size whose names agree in their low bits
// keep records of their own.
int64_t ConstantBufferKey(int32_t name, int32_t size);

// The device shader modules are made on; written once before programs are made.
void SetVulkanShaderDevice(VkDevice device);
VkDevice GetVulkanShaderDevice();

class VulkanGpuProgram : public GpuProgramBindings {
 public:
  VulkanGpuProgram(VkDevice programDevice, const VkPipelineShaderStageCreateInfo (&infos)[kVulkanStageCount],
                   const VkShaderModule (&modules)[kVulkanStageCount], uint32_t header);
  VulkanGpuProgram();  // the empty program
  ~VulkanGpuProgram() override;

  // Layouts on first use, then the values of the stream into the constant buffers of the given
  // table (the records are looked up in it on each call: each recording device writes a table of its
  // own) and the texture list to the device. False (reported) when the stream does not fit the
  // description. Recording jobs apply one program at the same time: the layouts are built once,
  // under the program's lock, and the program itself is not written after that.
  bool ApplyParameters(VulkanRenderDevice& device, VulkanConstantBufferManager& constantBuffers,
                       const GpuProgramParameters& parameters, const uint8_t* stream, size_t streamSize);
  void SetShaderModuleNames(const char* name);

  const uint32_t* GetDescriptorCounts(uint32_t set) const { return descriptorCounts[set]; }
  const uint32_t* GetBindingTypes(uint32_t set) const { return bindingTypes[set]; }

  // The value writers: one-column values each at the start of a 16-byte row, and vectors of four.
  static bool WriteFloatArray(VulkanConstantBufferManager& manager, ConstantBufferWriteContext& context,
                              const ValueParameter& parameter, const uint8_t* values, int32_t count);
  static bool WriteVectorArray(VulkanConstantBufferManager& manager, ConstantBufferWriteContext& context,
                               const ValueParameter& parameter, const uint8_t* values, int32_t count);

  VkDevice device = VK_NULL_HANDLE;
  uint8_t isEmpty = 0;
  VkShaderModule shaderModules[kVulkanStageCount] = {};
  VkPipelineShaderStageCreateInfo stageInfos[kVulkanStageCount] = {};
  VkDescriptorSetLayout setLayouts[kVulkanMaxSets] = {};
  uint32_t bindingTypes[kVulkanMaxSets][kVulkanMaxBindings] = {};
  uint32_t descriptorCounts[kVulkanMaxSets][kVulkanDescriptorTypeCount] = {};
  uint32_t highestBinding[kVulkanMaxSets] = {};
  uint32_t bindingCounts[kVulkanMaxSets] = {};
  uint32_t bindingMasks[kVulkanMaxSets] = {};  // per set, bit b set when the layout has binding b
  uint32_t bindingStages[kVulkanMaxSets][kVulkanMaxBindings] = {};  // the shader stages of each binding
  uint32_t cubeMasks[kVulkanMaxSets] = {};     // per set, bit b set when binding b samples a cube
  uint32_t setCount = 0;
  VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
  std::atomic<uint8_t> layoutsBuilt{0};
  uint32_t inputMask = 0;
  uint32_t blobHeader = 0;
  // Bits 0-1: the fragment stage runs even without colour targets (its side effects are wanted).
  uint32_t flags = 0;
  // The binding words of the resources bound outside the parameters (SetExtraBuffer and
  // SetExtraTexture): those of the random-write targets, in their order, once the layouts are built;
  // 0 where the program has none.
  int32_t extraBindingSlots[kVulkanExtraBindingCount] = {};

 private:
  bool BuildLayouts(const GpuProgramParameters& parameters);
  Mutex layoutLock_;
};

// Null (reported) when a stage's code cannot be had or its module cannot be made; a blob below the
// stage table gives the empty program.
VulkanGpuProgram* CreateVulkanGpuProgram(const uint8_t* blob, size_t blobSize);
// A shader module of size bytes of SPIR-V; 0 when the driver refuses it.
VkShaderModule CreateVulkanShaderModule(VkDevice device, const void* code, size_t size);
// The program factory of the Vulkan renderer kind.
GpuProgramBindings* CreateVulkanProgramForType(int32_t type, const DynamicArray<uint8_t, 4>& source, int32_t extra);
