// The Vulkan device's compute bindings: a kernel's constant buffers (standalone records of the
// constant-buffer table, bound as uniform buffers), its textures, fixed samplers, read buffers and
// outputs (storage buffers or storage images), and the current compute program. Binding words of
// buffers and outputs are the back-end's (binding, set, stages); a texture or sampler register
// holds the binding in its low 8 bits and the set in the next 8.
#include <algorithm>
#include <cstdint>

#include "foundation/reporting/report.h"
#include "graphics/device/compute_resource_tables.h"
#include "graphics/vulkan/vulkan_command_buffers.h"
#include "graphics/vulkan/vulkan_compute_buffer.h"
#include "graphics/vulkan/vulkan_compute_program.h"
#include "graphics/vulkan/vulkan_compute_values.h"
#include "graphics/vulkan/vulkan_constant_buffers.h"
#include "graphics/vulkan/vulkan_descriptor_binding.h"
#include "graphics/vulkan/vulkan_image.h"
#include "graphics/vulkan/vulkan_image_manager.h"
#include "graphics/vulkan/vulkan_render_device.h"
#include "graphics/vulkan/vulkan_sampler.h"
#include "graphics/vulkan/vulkan_stage_code.h"
#include "graphics/vulkan/vulkan_texture.h"

namespace {

constexpr uint32_t kNoSamplerRegister = 0xFFFF;

uint32_t RegisterWord(uint32_t reg) { return MakeBindingWord(reg & 0xFF, (reg >> 8) & 0xFF, 0); }

}  // namespace

void VulkanRenderDevice::CreateComputeConstantBuffers(int32_t count, DeviceHandleCell* const* cells,
                                                      const int32_t* sizes) {
  if (cells == nullptr || sizes == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    if (cells[i] == nullptr) continue;
    cells[i]->handle = nullptr;
    if (sizes[i] <= 0) continue;
    cells[i]->handle = constantBuffers.CreateStandalone(static_cast<uint32_t>(sizes[i]));
  }
}

void VulkanRenderDevice::DestroyComputeConstantBuffers(int32_t count, DeviceHandleCell* const* cells) {
  if (cells == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    if (cells[i] == nullptr || cells[i]->handle == nullptr) continue;
    auto* record = static_cast<VulkanConstantBuffer*>(cells[i]->handle);
    computeBindings.ForgetObject(record);
    constantBuffers.DestroyStandalone(record);
    cells[i]->handle = nullptr;
  }
}

// A dirty buffer takes its bytes from the caller's block first (a range outside the block is
// refused); every buffer with a bind point is then bound as a uniform buffer at it.
void VulkanRenderDevice::SetComputeConstantBuffers(int32_t count, DeviceHandleCell* const* cells, uint32_t dirtyMask,
                                                   int32_t dataSize, const void* data, const int32_t* sizes,
                                                   const int32_t* offsets, const int32_t* bindPoints) {
  if (cells == nullptr || sizes == nullptr || offsets == nullptr || bindPoints == nullptr) {
    return;
  }
  const uint8_t* base = static_cast<const uint8_t*>(data);
  for (int32_t i = 0; i < count; ++i) {
    if (bindPoints[i] < 0 || cells[i] == nullptr || cells[i]->handle == nullptr) continue;
    auto* record = static_cast<VulkanConstantBuffer*>(cells[i]->handle);
    if (i < 32 && (dirtyMask >> i & 1u) != 0) {
      const int64_t end = int64_t{offsets[i]} + sizes[i];
      if (base == nullptr || offsets[i] < 0 || sizes[i] < 0 || end > dataSize) {
        ENGINE_ERROR("Vulkan: compute constants %d: %d bytes at %d lie outside the %d bytes given", i, sizes[i],
                     offsets[i], dataSize);
        continue;
      }
      const uint32_t bytes = std::min(static_cast<uint32_t>(sizes[i]), record->shadow->size);
      ConstantBufferWriteContext context = constantBuffers.OpenWriteContext(record, false);
      constantBuffers.WriteValues(context, base + offsets[i], bytes, 0);
      constantBuffers.CloseWriteContext(context);
    }
    computeBindings.BindUniformBuffer(static_cast<uint32_t>(bindPoints[i]), record);
  }
}

void VulkanRenderDevice::ResolveComputeKernel(DeviceHandleCell* program, ComputeKernel*,
                                              DynamicArray<ComputeConstantBuffer, 8>*,
                                              DynamicArray<ComputeUniformEntry, 4>* uniformEntries, uint8_t) {
  if (program == nullptr || program->handle == nullptr || uniformEntries == nullptr) return;
  auto& compute = *static_cast<VulkanComputeProgram*>(program->handle);
  ForgetComputeValues(compute);
  uniformEntries->Clear();
  const VulkanKernelValues values =
      ReflectKernelValues(reinterpret_cast<const uint32_t*>(compute.code.data), compute.code.size / 4, *uniformEntries);
  if (values.byteSize == 0) return;
  compute.values = constantBuffers.CreateStandalone(values.byteSize);
  compute.valuesWord = values.bindingWord;
  if (compute.values == nullptr) uniformEntries->Clear();
}

// The entry's bytes (at most its member's size) at its offset of the kernel's values.
void VulkanRenderDevice::SetComputeUniform(DeviceHandleCell* program, const ComputeUniformEntry* entry, int32_t size,
                                           const void* data) {
  if (program == nullptr || program->handle == nullptr || entry == nullptr || data == nullptr || size <= 0) return;
  auto& compute = *static_cast<VulkanComputeProgram*>(program->handle);
  if (compute.values == nullptr || entry->words[2] < 0 || entry->words[3] <= 0) return;
  const uint32_t bytes = static_cast<uint32_t>(std::min(size, entry->words[3]));
  ConstantBufferWriteContext context = constantBuffers.OpenWriteContext(compute.values, false);
  constantBuffers.WriteValues(context, data, bytes, static_cast<uint32_t>(entry->words[2]));
  constantBuffers.CloseWriteContext(context);
}

void VulkanRenderDevice::BindComputeValues(VulkanComputeProgram& program) {
  if (program.values != nullptr) computeBindings.BindUniformBuffer(program.valuesWord, program.values);
}

void VulkanRenderDevice::ForgetComputeValues(VulkanComputeProgram& program) {
  if (program.values == nullptr) return;
  computeBindings.ForgetObject(program.values);
  constantBuffers.DestroyStandalone(program.values);
  program.values = nullptr;
}

// A kernel's bindings start afresh: what an earlier kernel bound would otherwise join the layout of
// this kernel's first dispatch.
void VulkanRenderDevice::SetComputeProgram(DeviceHandleCell* program) {
  computeBindings.ResetBindings();
  currentComputeProgram = program != nullptr && program->handle != nullptr ? program : nullptr;
}

// Reads a texture at its register: with the sampler register 0xFFFF as a combined image and
// sampler (the texture's own sampler), otherwise the image there and the texture's sampler at the
// sampler register. A written image is moved to the read layout first, outside any pass.
bool VulkanRenderDevice::BindComputeTexture(TextureId textureId, uint32_t bindPoint) {
  VulkanTexture* texture = resourceTable->FindTexture(textureId);
  if (texture == nullptr || texture->image == nullptr) return false;
  VulkanImage* image = texture->image;
  if (image->layout != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) {
    VulkanCommandBufferSet* set = CurrentSetOutsidePass();
    if (set == nullptr) return false;
    image->TransitionTo(set->current, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  }
  const VkSampler sampler = texture->sampler != nullptr ? texture->sampler->sampler : VK_NULL_HANDLE;
  const uint32_t samplerRegister = bindPoint >> 16;
  if (samplerRegister == kNoSamplerRegister) {
    computeBindings.BindTexture(RegisterWord(bindPoint & 0xFFFF), texture, sampler, image->defaultView,
                                VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  } else {
    computeBindings.BindSampledImage(RegisterWord(bindPoint & 0xFFFF), texture, image->defaultView,
                                     VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    computeBindings.BindSampler(RegisterWord(samplerRegister), texture, sampler);
  }
  image->MarkUsed();
  return true;
}

// An image output: a texture made for random writes, bound as a storage image in the GENERAL
// layout. A texture without storage use cannot be written and is refused with a report.
bool VulkanRenderDevice::BindComputeImage(TextureId textureId, uint32_t bindingWord) {
  VulkanTexture* texture = resourceTable->FindTexture(textureId);
  if (texture == nullptr || texture->image == nullptr) return false;
  VulkanImage* image = texture->image;
  if ((image->usage & VK_IMAGE_USAGE_STORAGE_BIT) == 0) {
    ENGINE_ERROR("Vulkan: texture %d was not made for random writes and cannot be a kernel's output", textureId);
    return false;
  }
  if (image->layout != VK_IMAGE_LAYOUT_GENERAL) {
    VulkanCommandBufferSet* set = CurrentSetOutsidePass();
    if (set == nullptr) return false;
    image->TransitionTo(set->current, VK_IMAGE_LAYOUT_GENERAL);
  }
  computeBindings.BindStorageImage(bindingWord, image, image->defaultView, VK_IMAGE_LAYOUT_GENERAL);
  image->MarkUsed();
  return true;
}

// Fixed samplers are the device's built-in samplers, whose order follows the state code's bits
// (kComputeSamplerLinear, kComputeSamplerRepeat); other codes bind nothing.
void VulkanRenderDevice::SetComputeResources(const ComputeResourceTables* tables) {
  if (tables == nullptr || resourceTable == nullptr) return;
  const auto count = [](int32_t n) { return std::clamp(n, 0, kComputeResourceTableSize); };
  for (int32_t i = 0; i < count(tables->textureCount); ++i) {
    BindComputeTexture(tables->textureIds[i], static_cast<uint32_t>(tables->textureBindPoints[i]));
  }
  for (int32_t i = 0; i < count(tables->samplerCount); ++i) {
    const uint32_t word = tables->samplerWords[i];
    const uint32_t state = word >> 16;
    if (state >= static_cast<uint32_t>(kVulkanBuiltinSamplerCount) || builtinSamplers[state] == nullptr) continue;
    builtinSamplers[state]->MarkUsed();
    computeBindings.BindSampler(RegisterWord(word & 0xFFFF), builtinSamplers[state], builtinSamplers[state]->sampler);
  }
  for (int32_t i = 0; i < count(tables->bufferCount); ++i) {
    BindComputeBuffer(static_cast<uint32_t>(tables->bufferBindPoints[i]), static_cast<int32_t>(tables->bufferHandles[i]));
  }
  for (int32_t i = 0; i < count(tables->outputCount); ++i) {
    const uint32_t bindPoint = tables->outputBindPoints[i];
    if ((bindPoint & kComputeOutputTextureBit) != 0) {
      BindComputeImage(tables->outputTextureIds[i], bindPoint & ~kComputeOutputTextureBit);
    } else {
      BindComputeBuffer(bindPoint, static_cast<int32_t>(tables->outputBufferHandles[i]));
    }
  }
}
