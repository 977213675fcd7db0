/*
 * Skins meshes on the GPU with a compute kernel shared by the whole process. UpdateSkinBones turns
 * matrices into palette rows in a mapped buffer; SkinMesh then checks the mesh's buffers against
 * the vertex and influence layouts and records one dispatch through RecordVulkanSkinning. The
 * palette must be filled before SkinMesh is called, or the mesh is reported and left alone. The
 * kernel is made lazily by GetKernel under gKernelMutex and stays until
 * DestroyVulkanSkinningKernel or a change of device.
 */
#include "graphics/vulkan/vulkan_skinning.h"

#include <cstring>
#include <mutex>

#include "foundation/math/matrix44.h"
#include "foundation/reporting/report.h"
#include "foundation/memory/memory_manager.h"
#include "graphics/vulkan/vulkan_buffer.h"
#include "graphics/vulkan/vulkan_buffer_resource.h"
#include "graphics/vulkan/vulkan_command_buffers.h"
#include "graphics/vulkan/vulkan_compute_program.h"
#include "graphics/vulkan/vulkan_descriptor_pool_list.h"
#include "graphics/vulkan/vulkan_draw_state.h"
#include "graphics/vulkan/vulkan_entry_points.h"
#include "graphics/vulkan/vulkan_gpu_program.h"
#include "graphics/vulkan/vulkan_render_device.h"
#include "graphics/vulkan/vulkan_resource.h"

namespace {

constexpr uint32_t kSkinBindingCount = 4;
// Each row is four floats, so a bone takes 48 bytes in the palette.
constexpr uint32_t kRowsPerBone = 3;

// Pushed to the kernel byte for byte as push constants: six 32-bit words, 24 bytes. Field order
// and types are part of the shader interface, so a change here needs the same change in the
// shader.
struct SkinParameters {
  uint32_t vertexCount;
  uint32_t strideWords;
  uint32_t bonesPerVertex;
  uint32_t boneCount;
  uint32_t normalWord;
  uint32_t tangentWord;
};

// One kernel per process: the back-end has one device.
struct SkinningKernel {
  VkDevice device = VK_NULL_HANDLE;
  VkShaderModule module = VK_NULL_HANDLE;
  VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
  VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
  VkPipeline pipeline = VK_NULL_HANDLE;
};
SkinningKernel gKernel;
// Held while gKernel is looked up, built or torn down, so two threads recording their first
// skinning cannot both build it.
std::mutex gKernelMutex;

// Copes with a half-built kernel by testing each handle, which is how GetKernel cleans up after a
// failed build. The final reset clears the device too, so a second call returns at once.
void DestroyKernelObjects(SkinningKernel& kernel) {
  if (kernel.device == VK_NULL_HANDLE) return;
  if (kernel.pipeline != VK_NULL_HANDLE) gVulkan.vkDestroyPipeline(kernel.device, kernel.pipeline, nullptr);
  if (kernel.pipelineLayout != VK_NULL_HANDLE) {
    gVulkan.vkDestroyPipelineLayout(kernel.device, kernel.pipelineLayout, nullptr);
  }
  if (kernel.setLayout != VK_NULL_HANDLE) gVulkan.vkDestroyDescriptorSetLayout(kernel.device, kernel.setLayout, nullptr);
  if (kernel.module != VK_NULL_HANDLE) gVulkan.vkDestroyShaderModule(kernel.device, kernel.module, nullptr);
  kernel = SkinningKernel{};
}

// On failure the objects made so far stay in kernel for the caller to destroy. The device is
// stored first because DestroyKernelObjects does nothing without it.
bool CreateKernelObjects(SkinningKernel& kernel, VkDevice device) {
  kernel.device = device;
  // The size is passed in bytes, hence four per SPIR-V word.
  kernel.module = CreateVulkanShaderModule(device, kVulkanSkinVerticesSpirv, kVulkanSkinVerticesSpirvWordCount * 4);
  if (kernel.module == VK_NULL_HANDLE) return false;
  VkDescriptorSetLayoutBinding bindings[kSkinBindingCount] = {};
  for (uint32_t b = 0; b < kSkinBindingCount; ++b) {
    bindings[b].binding = b;
    bindings[b].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    bindings[b].descriptorCount = 1;
    bindings[b].stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
  }
  VkDescriptorSetLayoutCreateInfo setInfo = {};
  setInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  setInfo.bindingCount = kSkinBindingCount;
  setInfo.pBindings = bindings;
  VkResult result = gVulkan.vkCreateDescriptorSetLayout(device, &setInfo, nullptr, &kernel.setLayout);
  if (result != VK_SUCCESS) {
    VULKAN_REPORT_FAILURE(result, "vkCreateDescriptorSetLayout");
    // The handle is set back to null so that the cleanup does not destroy something that was never
    // created.
    kernel.setLayout = VK_NULL_HANDLE;
    return false;
  }
  VkPushConstantRange range = {VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(SkinParameters)};
  VkPipelineLayoutCreateInfo layoutInfo = {};
  layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  layoutInfo.setLayoutCount = 1;
  layoutInfo.pSetLayouts = &kernel.setLayout;
  layoutInfo.pushConstantRangeCount = 1;
  layoutInfo.pPushConstantRanges = &range;
  result = gVulkan.vkCreatePipelineLayout(device, &layoutInfo, nullptr, &kernel.pipelineLayout);
  if (result != VK_SUCCESS) {
    VULKAN_REPORT_FAILURE(result, "vkCreatePipelineLayout");
    kernel.pipelineLayout = VK_NULL_HANDLE;
    return false;
  }
  kernel.pipeline = CreateVulkanComputePipeline(device, kernel.module, kernel.pipelineLayout);
  return kernel.pipeline != VK_NULL_HANDLE;
}

// The kernel for the shader device, made when there is none (or it was made for another device).
const SkinningKernel* GetKernel() {
  const VkDevice device = GetVulkanShaderDevice();
  if (device == VK_NULL_HANDLE) return nullptr;
  std::lock_guard<std::mutex> lock(gKernelMutex);
  // The pipeline is the last object built, so a pipeline that is not null means the whole kernel
  // is there.
  if (gKernel.device == device && gKernel.pipeline != VK_NULL_HANDLE) return &gKernel;
  // Clears out a kernel of another device before its handles are overwritten; with an empty
  // gKernel this does nothing.
  DestroyKernelObjects(gKernel);
  if (!CreateKernelObjects(gKernel, device)) {
    ENGINE_ERROR("Vulkan: the skinning kernel cannot be made; skinned meshes are not skinned on the GPU");
    // Leaves gKernel empty, so the next call tries the build again and reports again if it fails.
    DestroyKernelObjects(gKernel);
    return nullptr;
  }
  LogFormatted("Vulkan: skinned meshes are skinned on the GPU by the skinning kernel\n");
  return &gKernel;
}

// Records a global memory barrier. It names no buffer, so it covers the palette, influence and
// vertex buffers at once, whichever they are.
void MemoryBarrier(VkCommandBuffer commandBuffer, VkPipelineStageFlags sourceStages, VkAccessFlags sourceAccess,
                   VkPipelineStageFlags destinationStages, VkAccessFlags destinationAccess) {
  VkMemoryBarrier barrier = {};
  barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
  barrier.srcAccessMask = sourceAccess;
  barrier.dstAccessMask = destinationAccess;
  gVulkan.vkCmdPipelineBarrier(commandBuffer, sourceStages, destinationStages, 0, 1, &barrier, 0, nullptr, 0, nullptr);
}

}  // namespace

// Offsets count 32-bit words from the start of the vertex. At stride 40 the position fills words
// 0-2, the normal 3-5 and the tangent 6-9; at stride 28 there is no normal, so the tangent moves
// up to word 3. An unknown stride leaves out untouched.
bool GetVulkanSkinLayout(int32_t stride, VulkanSkinLayout* out) {
  switch (stride) {
    case 12: *out = {3, kVulkanNoSkinAttribute, kVulkanNoSkinAttribute}; return true;
    case 24: *out = {6, 3, kVulkanNoSkinAttribute}; return true;
    case 28: *out = {7, kVulkanNoSkinAttribute, 3}; return true;
    case 40: *out = {10, 3, 6}; return true;
    default: return false;
  }
}

// The 0 for an unsupported count, three included, is what SkinMesh tests before it records
// anything.
uint32_t GetVulkanSkinInfluenceStride(int32_t bonesPerVertex) {
  switch (bonesPerVertex) {
    case 1: return 4;
    case 2: return 16;
    case 4: return 32;
    default: return 0;
  }
}

bool UploadVulkanSkinPalette(VulkanSkinPalette& palette, const Matrix44* matrices, int32_t count,
                             VulkanBufferFactory& factory) {
  if (matrices == nullptr || count <= 0) return false;
  // Computed in 64 bits so that a huge count is caught below instead of wrapping. 100 bones need
  // 4800 bytes; the 32-bit size passed to CreateBuffer allows at most 89478485 bones.
  const uint64_t bytes = static_cast<uint64_t>(count) * kRowsPerBone * 4 * sizeof(float);
  if (bytes > 0xFFFFFFFFu) {
    ENGINE_ERROR("Vulkan: a bone palette of %d bones is too large", count);
    return false;
  }
  // The GPU may still read the rows of an earlier dispatch of this frame: those stay untouched.
  if (palette.rows != nullptr && (palette.boneCount != count || palette.rows->IsInUse())) {
    // This also sets rows to null, which sends the code into the creation branch below.
    ReleaseVulkanSkinPalette(palette);
  }
  if (palette.rows == nullptr) {
    palette.rows = factory.CreateBuffer(static_cast<uint32_t>(bytes), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true, false);
    if (palette.rows == nullptr) {
      ENGINE_ERROR("Vulkan: no buffer for a bone palette of %d bones", count);
      palette.boneCount = 0;
      return false;
    }
    // Set once the buffer exists, so the count matches the rows that SkinMesh passes on.
    palette.boneCount = count;
  }
  auto* rows = static_cast<float*>(palette.rows->Map(kVulkanMapWrite));
  if (rows == nullptr) {
    // Without its buffer the palette counts as empty, and SkinMesh reports it instead of skinning
    // with rows that were never written.
    ReleaseVulkanSkinPalette(palette);
    return false;
  }
  static_assert(sizeof(Matrix44) == 16 * sizeof(float), "a matrix is sixteen column-major floats");
  for (int32_t b = 0; b < count; ++b) {
    const auto* m = reinterpret_cast<const float*>(&matrices[b]);
    float* out = rows + static_cast<size_t>(b) * kRowsPerBone * 4;
    // Transposes while copying, as the source is column-major and the palette is stored by rows.
    // Row 1 takes m[1], m[5], m[9] and m[13], so a translation of (5, 6, 7) ends up as the last
    // float of rows 0, 1 and 2. The fourth row, m[3], m[7], m[11] and m[15], is dropped, so the
    // matrices must be affine.
    for (uint32_t r = 0; r < kRowsPerBone; ++r) {
      out[r * 4 + 0] = m[r];
      out[r * 4 + 1] = m[4 + r];
      out[r * 4 + 2] = m[8 + r];
      out[r * 4 + 3] = m[12 + r];
    }
  }
  palette.rows->Unmap(kVulkanMapWrite);
  return true;
}

// Leaves an empty palette that can be filled again, and does no harm to one that is already empty.
void ReleaseVulkanSkinPalette(VulkanSkinPalette& palette) {
  if (palette.rows != nullptr) ReleaseResource(palette.rows);
  palette.rows = nullptr;
  palette.boneCount = 0;
}

// Both failures return before the first command is recorded, so false leaves commandBuffer as it
// was. The caller must be outside a render pass, since Vulkan allows no dispatch inside one.
bool RecordVulkanSkinning(VkCommandBuffer commandBuffer, VulkanDescriptorPoolList& pools, const VulkanSkinBuffers& buffers,
                          const VulkanSkinDispatch& dispatch) {
  const SkinningKernel* kernel = GetKernel();
  if (kernel == nullptr) return false;
  // Indexed by descriptor type; the types the kernel does not use stay at zero.
  uint32_t request[kVulkanPoolDescriptorTypeCount] = {};
  request[VK_DESCRIPTOR_TYPE_STORAGE_BUFFER] = kSkinBindingCount;
  const VkDescriptorSet set = pools.AllocateSetOrFreshPool(kernel->setLayout, request);
  if (set == VK_NULL_HANDLE) {
    ENGINE_ERROR("Vulkan: no descriptor set for a skinning dispatch; the mesh is not skinned");
    return false;
  }
  // The position in this array is the binding number: 0 source, 1 influences, 2 palette rows, 3
  // destination. The order has to agree with the kernel's bindings.
  const VkBuffer handles[kSkinBindingCount] = {buffers.source, buffers.influences, buffers.rows, buffers.destination};
  VkDescriptorBufferInfo infos[kSkinBindingCount] = {};
  VkWriteDescriptorSet writes[kSkinBindingCount] = {};
  for (uint32_t b = 0; b < kSkinBindingCount; ++b) {
    // The whole buffer is bound, so the descriptor does not limit the kernel to the mesh's
    // vertices; SkinMesh compares the sizes beforehand.
    infos[b] = {handles[b], 0, VK_WHOLE_SIZE};
    writes[b].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    writes[b].dstSet = set;
    writes[b].dstBinding = b;
    writes[b].descriptorCount = 1;
    writes[b].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    writes[b].pBufferInfo = &infos[b];
  }
  // The set is written before it is bound, as updating it after the bind is recorded would
  // invalidate the command buffer.
  gVulkan.vkUpdateDescriptorSets(kernel->device, kSkinBindingCount, writes, 0, nullptr);

  // The inputs' uploads (copies and host writes) land first, and draws that read the destination
  // before are done with it.
  MemoryBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_HOST_BIT | VK_PIPELINE_STAGE_VERTEX_INPUT_BIT,
                VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_HOST_WRITE_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);
  // Follows the field order of SkinParameters, which differs from that of VulkanSkinDispatch.
  const SkinParameters parameters = {dispatch.vertexCount,        dispatch.layout.strideWords, dispatch.bonesPerVertex,
                                     dispatch.boneCount,          dispatch.layout.normalWord,  dispatch.layout.tangentWord};
  gVulkan.vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_COMPUTE, kernel->pipeline);
  gVulkan.vkCmdBindDescriptorSets(commandBuffer, VK_PIPELINE_BIND_POINT_COMPUTE, kernel->pipelineLayout, 0, 1, &set, 0,
                                  nullptr);
  gVulkan.vkCmdPushConstants(commandBuffer, kernel->pipelineLayout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof parameters,
                             &parameters);
  // Rounds up to whole groups: 64 vertices take one group, 65 or 100 take two. With 100 vertices
  // the last 28 invocations lie past the mesh, whose end the kernel learns from the pushed
  // vertexCount.
  gVulkan.vkCmdDispatch(commandBuffer, (dispatch.vertexCount + kVulkanSkinGroupSize - 1) / kVulkanSkinGroupSize, 1, 1);
  // The skinned vertices are read as vertex input, by shaders, by copies and on the host.
  MemoryBarrier(commandBuffer, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT,
                VK_PIPELINE_STAGE_VERTEX_INPUT_BIT | VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT |
                    VK_PIPELINE_STAGE_HOST_BIT,
                VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_TRANSFER_READ_BIT |
                    VK_ACCESS_HOST_READ_BIT);
  return true;
}

// The device must still exist here, and the GPU must be done with the pipeline. A later GetKernel
// would build the kernel anew.
void DestroyVulkanSkinningKernel() {
  std::lock_guard<std::mutex> lock(gKernelMutex);
  DestroyKernelObjects(gKernel);
}

// The device's skinning operations.

SkinBuffer* VulkanRenderDevice::CreateSkinBuffer() {
  // The SkinBuffer handed out is really a VulkanSkinPalette, and the methods below cast it back.
  // It starts with no rows, so the first UpdateSkinBones creates the buffer.
  VulkanSkinPalette* palette = NewTagged<VulkanSkinPalette>(kMemoryTagDeviceObject);
  if (palette == nullptr) ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for a bone palette");
  return reinterpret_cast<SkinBuffer*>(palette);
}

void VulkanRenderDevice::DeleteSkinBuffer(SkinBuffer* skin) {
  auto* palette = reinterpret_cast<VulkanSkinPalette*>(skin);
  if (palette == nullptr) return;
  // The rows go first, since the palette holds the pointer needed to release them.
  ReleaseVulkanSkinPalette(*palette);
  DeleteTagged(palette, kMemoryTagDeviceObject);
}

void VulkanRenderDevice::UpdateSkinBones(SkinBuffer* skin, const Matrix44* matrices, int32_t count) {
  if (skin == nullptr || bufferFactory == nullptr) return;
  // Checked here for the sake of the message, as UploadVulkanSkinPalette returns false for these
  // without a report.
  if (matrices == nullptr || count <= 0) {
    ENGINE_ERROR("Vulkan: a bone palette needs at least one matrix (%d given)", count);
    return;
  }
  UploadVulkanSkinPalette(*reinterpret_cast<VulkanSkinPalette*>(skin), matrices, count, *bufferFactory);
}

// Here boneCount means influences per vertex (1, 2 or 4), while palette->boneCount is the number
// of bones in the palette. Null arguments and a vertexCount of zero or less are skipped silently;
// the mismatches found after that are reported.
void VulkanRenderDevice::SkinMesh(DeviceBuffer* source, DeviceBuffer* destination, SkinBuffer* skin,
                                  DeviceBuffer* weights, int32_t vertexCount, int32_t boneCount, int32_t stride, bool) {
  auto* palette = reinterpret_cast<VulkanSkinPalette*>(skin);
  auto* from = static_cast<VulkanBufferResource*>(source);
  auto* to = static_cast<VulkanBufferResource*>(destination);
  auto* influences = static_cast<VulkanBufferResource*>(weights);
  if (from == nullptr || to == nullptr || influences == nullptr || palette == nullptr || vertexCount <= 0) return;
  VulkanSkinLayout layout{};
  const uint32_t influenceStride = GetVulkanSkinInfluenceStride(boneCount);
  if (!GetVulkanSkinLayout(stride, &layout) || influenceStride == 0) {
    ENGINE_ERROR("Vulkan: no skinning for a stride of %d bytes with %d bones per vertex", stride, boneCount);
    return;
  }
  if (palette->rows == nullptr || palette->boneCount <= 0) {
    ENGINE_ERROR("Vulkan: a mesh is skinned with a bone palette that holds no bones");
    return;
  }
  // Sizes are compared in 64 bits so that large meshes cannot wrap. 1000 vertices of stride 40
  // with four bones need 40000 bytes in both source and destination, and 32000 bytes of
  // influences.
  const uint64_t vertices = static_cast<uint64_t>(vertexCount);
  const uint64_t vertexBytes = vertices * static_cast<uint64_t>(stride);
  if (from->current == nullptr || to->current == nullptr || influences->current == nullptr ||
      from->current->size < vertexBytes || to->current->size < vertexBytes ||
      influences->current->size < vertices * influenceStride) {
    ENGINE_ERROR("Vulkan: the buffers of a skinning of %d vertices are missing or too small", vertexCount);
    return;
  }
  // Asked for after the checks, so a rejected call does not touch command recording.
  VulkanCommandBufferSet* set = CurrentSetOutsidePass();
  if (set == nullptr) return;
  const VulkanSkinBuffers buffers = {from->GetVkBuffer(), influences->GetVkBuffer(), palette->rows->buffer,
                                     to->GetVkBuffer()};
  // Lets UploadVulkanSkinPalette see through IsInUse that the rows are taken. Without it a second
  // update could overwrite bones this dispatch has yet to read.
  palette->rows->MarkUsed();
  // The per-vertex count comes before the palette's count; both are uint32_t, so a swap would
  // compile unnoticed.
  const VulkanSkinDispatch dispatch = {static_cast<uint32_t>(vertexCount), static_cast<uint32_t>(boneCount),
                                       static_cast<uint32_t>(palette->boneCount), layout};
  RecordVulkanSkinning(set->current, set->descriptorPools, buffers, dispatch);
  // The skinning bound its own pipeline layout and set at the compute bind point: the next kernel
  // binds its sets again.
  ForgetDescriptorSets(computeBindings);
}
