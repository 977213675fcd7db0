/*
 * Turns slot-by-slot binding calls into Vulkan descriptor sets. The Bind methods pack their
 * arguments into a DescriptorBinding and hand it to Bind, which records it and drops the slot's
 * set handle if the written set no longer matches. SetProgram supplies the layouts and decides
 * which written sets survive. FlushDescriptorSets then goes through the sets in order, keeps,
 * rebinds or rewrites each one through WriteSet, and issues the update before the bind commands. A
 * null set handle in a block means "write a new one", and the masks say which bindings count, so
 * old binding contents may stay behind a cleared bit.
 */
#include "graphics/vulkan/vulkan_descriptor_binding.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/vulkan/vulkan_constant_buffers.h"
#include "graphics/vulkan/vulkan_descriptor_pool_list.h"
#include "graphics/vulkan/vulkan_entry_points.h"

namespace {

// Stage bits map one to one, so vertex plus fragment gives 0x08 | 0x80 = 0x88. A word without
// stage bits stands for compute, which has no engine bit tested here.
uint32_t PipelineStages(uint32_t engineStages) {
  if (engineStages == 0) return VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
  uint32_t stages = 0;
  if ((engineStages & kEngineStageVertex) != 0) stages |= VK_PIPELINE_STAGE_VERTEX_SHADER_BIT;
  if ((engineStages & kEngineStageFragment) != 0) stages |= VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
  if ((engineStages & kEngineStageGeometry) != 0) stages |= VK_PIPELINE_STAGE_GEOMETRY_SHADER_BIT;
  if ((engineStages & kEngineStageHull) != 0) stages |= VK_PIPELINE_STAGE_TESSELLATION_CONTROL_SHADER_BIT;
  if ((engineStages & kEngineStageDomain) != 0) stages |= VK_PIPELINE_STAGE_TESSELLATION_EVALUATION_SHADER_BIT;
  return stages;
}

// Constant buffers are bound with the plain type while a layout may declare the dynamic one, so
// both count as uniform.
bool IsUniform(uint32_t type) {
  return type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER || type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
}

// What a descriptor type is written from: image information, a constant buffer or a storage buffer.
int32_t DescriptorClass(uint32_t type) {
  if (IsUniform(type)) return 1;
  if (type == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER || type == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC) return 2;
  // The image and sampler types end here, since each of them is written through pImageInfo.
  return 0;
}

}  // namespace

DescriptorBindingState::DescriptorBindingState(VkPipelineBindPoint point) : bindPoint(point) {
  // Zero bytes give null handles, empty masks and defined = 0, so the first SetProgram finds no
  // earlier definition to match and keeps no set.
  std::memset(sets, 0, sizeof sets);
}

namespace {
// Shared by every DescriptorBindingState, graphics and compute alike. The handles are only
// borrowed; nothing here destroys them.
VkImageView gFallbackView = VK_NULL_HANDLE;
VkImageView gFallbackCubeView = VK_NULL_HANDLE;
VkSampler gFallbackSampler = VK_NULL_HANDLE;
}  // namespace

// Only later writes see the new handles: a set that is already written keeps the view and sampler
// it was given.
void SetVulkanFallbackTexture(VkImageView view, VkSampler sampler, VkImageView cubeView) {
  gFallbackView = view;
  gFallbackCubeView = cubeView;
  gFallbackSampler = sampler;
}

bool DescriptorBindingState::NeedsFallback(const DescriptorSetBlock& block) const {
  if (gFallbackView == VK_NULL_HANDLE) return false;
  // Walks the slots the layout has but nobody bound, lowest first; mask &= mask - 1 removes the
  // lowest set bit. With layoutMask 0b0111 and bindingMask 0b0101 only 0b0010 is left, so only
  // binding 1 is looked at. A layoutMask of 0 never asks for a fallback.
  for (uint32_t mask = block.layoutMask & ~block.bindingMask; mask != 0; mask &= mask - 1) {
    if (LayoutType(block, static_cast<uint32_t>(__builtin_ctz(mask))) == VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER) {
      return true;
    }
  }
  return false;
}

namespace {

// Whether a written binding already holds what value binds. A constant buffer's placement is the
// flush's to check; the other kinds are their descriptor contents.
bool SameBinding(const DescriptorBinding& written, const DescriptorBinding& value) {
  // Objects are compared by address, and a changed stage mask alone is enough to count as a
  // different binding.
  if (written.type != value.type || written.stageMask != value.stageMask || written.object != value.object) {
    return false;
  }
  switch (value.type) {
    case VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER:
    case VK_DESCRIPTOR_TYPE_STORAGE_IMAGE:
    case VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE:
    case VK_DESCRIPTOR_TYPE_SAMPLER:
      return written.image.sampler == value.image.sampler && written.image.imageView == value.image.imageView &&
             written.image.imageLayout == value.image.imageLayout;
    case VK_DESCRIPTOR_TYPE_STORAGE_BUFFER:
      // For storage buffers writtenBuffer is filled at bind time, not by the flush, so both sides
      // are valid to compare here.
      return written.writtenBuffer == value.writtenBuffer && written.range == value.range;
    // Constant buffers end here: value carries no placement yet, so the same record is enough, and
    // FlushDescriptorSets checks later whether its buffer or offset moved.
    default: return true;
  }
}

// A binding of type for object at word, its descriptor contents still to be filled.
DescriptorBinding NewBinding(uint32_t word, uint32_t type, const void* object) {
  // Value-initialised, so fields a Bind method leaves alone are zero and not leftovers from the
  // slot's previous use.
  DescriptorBinding value{};
  value.type = type;
  value.stageMask = PipelineStages(BindingWordStages(word));
  value.object = object;
  return value;
}

}  // namespace

void DescriptorBindingState::Bind(uint32_t word, const DescriptorBinding& value) {
  const uint32_t s = BindingWordSet(word);
  const uint32_t b = BindingWordBinding(word);
  // Checked before any shift or array access; an out-of-range word is logged and leaves the state
  // untouched.
  if (s >= kVulkanMaxSets || b >= kVulkanMaxBindings) {
    ENGINE_ERROR("Vulkan: binding %u of set %u lies past the %d sets of %d bindings", b, s, kVulkanMaxSets,
                 kVulkanMaxBindings);
    return;
  }
  DescriptorSetBlock& block = sets[s];
  DescriptorBinding& binding = block.bindings[b];
  const uint32_t bit = 1u << b;
  usedSetMask |= 1u << s;
  // Lets a set be flushed even if no layout call has counted it: binding into set 2 raises a count
  // of 1 to 3. SetPipelineLayout later overwrites the count.
  if (s + 1 > setCount) setCount = s + 1;
  // Draws only: the compute state is not told when its command buffer changes.
  if (bindPoint == VK_PIPELINE_BIND_POINT_GRAPHICS && block.set != VK_NULL_HANDLE && (block.writtenMask & bit) != 0 &&
      SameBinding(binding, value)) {
    // The bit may have been cleared by ResetBindingsKeepingSets. The stored binding is
    // deliberately not overwritten: it holds the writtenBuffer, writtenOffset and dynamicOffset of
    // the last write, which value has as zeros for a constant buffer and which the flush compares
    // against.
    block.bindingMask |= bit;
    return;
  }
  // Dropping the handle makes the next flush allocate another set instead of updating this one.
  // Recorded commands may still refer to the old set, and Vulkan does not allow an ordinary set to
  // be updated while they do.
  block.set = VK_NULL_HANDLE;
  block.bindingMask |= bit;
  binding = value;
}

// Only the record is stored. Its buffer and offset are asked for at flush time, so the contents
// may be placed elsewhere between this call and the draw.
void DescriptorBindingState::BindUniformBuffer(uint32_t word, VulkanConstantBuffer* buffer) {
  Bind(word, NewBinding(word, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, buffer));
}

void DescriptorBindingState::BindTexture(uint32_t word, const void* texture, VkSampler sampler, VkImageView view,
                                         VkImageLayout layout) {
  DescriptorBinding value = NewBinding(word, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, texture);
  value.image = {sampler, view, layout};
  Bind(word, value);
}

void DescriptorBindingState::BindSampledImage(uint32_t word, const void* texture, VkImageView view,
                                              VkImageLayout layout) {
  DescriptorBinding value = NewBinding(word, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, texture);
  value.image = {VK_NULL_HANDLE, view, layout};
  Bind(word, value);
}

// The texture is stored as the object although only its sampler is written, so ForgetObject on the
// texture drops this binding together with the one for its view.
void DescriptorBindingState::BindSampler(uint32_t word, const void* texture, VkSampler sampler) {
  DescriptorBinding value = NewBinding(word, VK_DESCRIPTOR_TYPE_SAMPLER, texture);
  value.image = {sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
  Bind(word, value);
}

void DescriptorBindingState::BindStorageImage(uint32_t word, const void* image, VkImageView view,
                                              VkImageLayout layout) {
  DescriptorBinding value = NewBinding(word, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, image);
  value.image = {VK_NULL_HANDLE, view, layout};
  Bind(word, value);
}

// The range is counted from the start of the buffer; WriteSet writes storage buffers with offset
// 0.
void DescriptorBindingState::BindStorageBuffer(uint32_t word, const void* object, VkBuffer buffer, uint64_t range) {
  DescriptorBinding value = NewBinding(word, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, object);
  value.writtenBuffer = buffer;
  value.range = range;
  Bind(word, value);
}

// The two arrays are kept as pointers, not copied, so they must stay alive for as long as this
// layout is flushed. A different layout handle drops the written set; SetProgram overrides that
// decision with its own comparison.
void DescriptorBindingState::SetSetLayout(uint32_t set, VkDescriptorSetLayout layout, const uint32_t* bindingTypes,
                                          const uint32_t* descriptorCounts, uint32_t highestBinding,
                                          uint32_t layoutMask, uint32_t cubeMask) {
  if (set >= kVulkanMaxSets) return;
  DescriptorSetBlock& block = sets[set];
  if (block.layout != layout) block.set = VK_NULL_HANDLE;
  block.layout = layout;
  block.layoutMask = layoutMask;
  block.cubeMask = cubeMask;
  block.bindingTypes = bindingTypes;
  block.descriptorCounts = descriptorCounts;
  block.highestBinding = highestBinding;
}

// The count replaces whatever Bind raised it to, so sets past it are no longer flushed even if
// something is bound there.
void DescriptorBindingState::SetPipelineLayout(VkPipelineLayout layout, uint32_t count) {
  pipelineLayout = layout;
  setCount = count;
}

void DescriptorBindingState::SetProgram(const VulkanGpuProgram& program) {
  // A set bound under one pipeline layout stays usable under another while every set layout up to
  // it is defined alike (there are no push constants); binding a pipeline disturbs none of them. The
  // layouts are compared by definition, never by handle: a gone program's handles may be reused.
  bool alike = true;
  // Clamped for the array accesses below; the flush applies the same limit to setCount on its own.
  const uint32_t count = program.setCount < kVulkanMaxSets ? program.setCount : kVulkanMaxSets;
  for (uint32_t s = 0; s < count; ++s) {
    DescriptorSetBlock& block = sets[s];
    const uint32_t mask = program.bindingMasks[s];
    // A cube slot's stand-in is a cube, a flat slot's a 2D image: a set written for the one does not
    // serve the other.
    alike = alike && block.defined != 0 && block.layoutMask == mask && block.cubeMask == program.cubeMasks[s];
    for (uint32_t bits = mask; bits != 0 && alike; bits &= bits - 1) {
      const uint32_t b = static_cast<uint32_t>(__builtin_ctz(bits));
      alike = block.definedTypes[b] == program.bindingTypes[s][b] && block.definedStages[b] == program.bindingStages[s][b];
    }
    // Taken before SetSetLayout, which clears the handle when the layout handles differ even if
    // the definitions are the same. It is put back afterwards.
    const VkDescriptorSet kept = alike ? block.set : VK_NULL_HANDLE;
    SetSetLayout(s, program.setLayouts[s], program.GetBindingTypes(s), program.GetDescriptorCounts(s),
                 program.highestBinding[s], mask, program.cubeMasks[s]);
    block.set = kept;
    block.defined = 1;
    // Copies the definition for the next comparison. This runs for every set, matching or not,
    // since the next program is compared with this one.
    for (uint32_t bits = mask; bits != 0; bits &= bits - 1) {
      const uint32_t b = static_cast<uint32_t>(__builtin_ctz(bits));
      block.definedTypes[b] = program.bindingTypes[s][b];
      block.definedStages[b] = program.bindingStages[s][b];
    }
  }
  // Sets this program does not have lose their written handle but keep their bindings, so a later
  // program that uses them gets them written afresh.
  for (uint32_t s = count; s < kVulkanMaxSets; ++s) sets[s].set = VK_NULL_HANDLE;
  SetPipelineLayout(program.pipelineLayout, program.setCount);
}

// The binding contents stay in place, hidden by the cleared mask, and cannot be matched by Bind
// because the set handle is null.
void DescriptorBindingState::ClearSet(uint32_t set) {
  if (set >= kVulkanMaxSets) return;
  sets[set].set = VK_NULL_HANDLE;
  sets[set].bindingMask = 0;
  usedSetMask &= ~(1u << set);
}

void DescriptorBindingState::ForgetObject(const void* object) {
  // Bindings may have been made with a null object, and those must not all match here.
  if (object == nullptr) return;
  for (uint32_t s = 0; s < kVulkanMaxSets; ++s) {
    DescriptorSetBlock& block = sets[s];
    // The loop walks a copy of the mask, so clearing bits in the block does not disturb it.
    for (uint32_t mask = block.bindingMask; mask != 0; mask &= mask - 1) {
      const uint32_t b = static_cast<uint32_t>(__builtin_ctz(mask));
      if (block.bindings[b].object != object) continue;
      block.bindingMask &= ~(1u << b);
      block.set = VK_NULL_HANDLE;
    }
    if (block.bindingMask == 0) usedSetMask &= ~(1u << s);
  }
}

void DescriptorBindingState::ResetBindings() {
  for (uint32_t s = 0; s < kVulkanMaxSets; ++s) ClearSet(s);
  usedSetMask = 0;
}

// Leaves set, writtenMask and the binding contents, which Bind compares new values with. If a set
// was written with 0b11 and only binding 0 comes back, the flush sees 0b01 against 0b11 and writes
// a new set.
void DescriptorBindingState::ResetBindingsKeepingSets() {
  for (DescriptorSetBlock& block : sets) block.bindingMask = 0;
  usedSetMask = 0;
}

// The program's declaration wins, as it decides between plain and dynamic uniform buffers; without
// one the type used at bind time serves.
uint32_t DescriptorBindingState::LayoutType(const DescriptorSetBlock& block, uint32_t binding) const {
  if (block.bindingTypes != nullptr) return block.bindingTypes[binding];
  return block.bindings[binding].type;
}

// Does not advance writeCount_: the caller fills the info entry at the same index and increments
// afterwards. The arrays cannot overflow within a flush, because a binding is written at most
// once, either as bound or as fallback.
VkWriteDescriptorSet& DescriptorBindingState::NextWrite(VkDescriptorSet set, uint32_t binding, uint32_t type) {
  VkWriteDescriptorSet& write = writes_[writeCount_];
  write = {};
  write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
  write.dstSet = set;
  write.dstBinding = binding;
  write.dstArrayElement = 0;
  write.descriptorCount = 1;
  write.descriptorType = static_cast<VkDescriptorType>(type);
  return write;
}

bool DescriptorBindingState::WriteSet(uint32_t s, VulkanDescriptorPoolList& pools,
                                      VulkanConstantBufferManager& constantBuffers, VkCommandBuffer ringCommands) {
  DescriptorSetBlock& block = sets[s];
  static const uint32_t kNoRequest[kVulkanDescriptorTypeCount] = {};
  const VkDescriptorSet set =
      pools.AllocateSetOrFreshPool(block.layout, block.descriptorCounts != nullptr ? block.descriptorCounts : kNoRequest);
  // Returns before the block or the batch is touched, leaving the cleanup to the flush.
  if (set == VK_NULL_HANDLE) return false;
  block.set = set;
  // Fallback slots are left out of this mask, so binding something real to one of them later makes
  // Bind drop the set.
  block.writtenMask = block.bindingMask;
  SetEntry& entry = entries_[entryCount_++];
  entry = {set, 0, dynamicCount_};
  // Ascending order matters: Vulkan takes the dynamic offsets of a set in the order of its binding
  // numbers.
  for (uint32_t mask = block.bindingMask; mask != 0; mask &= mask - 1) {
    const uint32_t b = static_cast<uint32_t>(__builtin_ctz(mask));
    DescriptorBinding& binding = block.bindings[b];
    const uint32_t type = LayoutType(block, b);
    VkWriteDescriptorSet& write = NextWrite(set, b, type);
    if (binding.type == VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER || binding.type == VK_DESCRIPTOR_TYPE_STORAGE_IMAGE ||
        binding.type == VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE || binding.type == VK_DESCRIPTOR_TYPE_SAMPLER) {
      imageInfos_[writeCount_] = binding.image;
      write.pImageInfo = &imageInfos_[writeCount_];
    } else if (binding.type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER) {
      auto* record = static_cast<VulkanConstantBuffer*>(const_cast<void*>(binding.object));
      const VkDescriptorBufferInfo info = constantBuffers.GetBufferInfo(record, ringCommands);
      // Remembered so that the next flush can tell whether the record still lies in the same
      // buffer at the same offset.
      binding.writtenBuffer = info.buffer;
      binding.writtenOffset = info.offset;
      bufferInfos_[writeCount_] = info;
      // A dynamic descriptor points at the buffer's start and the offset is given at bind time.
      // With info.offset 512 the descriptor gets 0 and dynamicOffsets_ gets 512, so a later move
      // to 768 in the same buffer needs only a rebind. A plain uniform buffer has 512 written into
      // the descriptor itself.
      if (type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC) {
        bufferInfos_[writeCount_].offset = 0;
        binding.dynamicOffset = static_cast<uint32_t>(info.offset);
        dynamicOffsets_[dynamicCount_++] = binding.dynamicOffset;
        entry.dynamicCount += 1;
      }
      write.pBufferInfo = &bufferInfos_[writeCount_];
    } else {
      bufferInfos_[writeCount_] = {binding.writtenBuffer, 0, binding.range};
      write.pBufferInfo = &bufferInfos_[writeCount_];
    }
    ++writeCount_;
  }
  // Sampled bindings of the layout with nothing bound read the fallback image.
  const VkDescriptorImageInfo fallback = {gFallbackSampler, gFallbackView, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  // Without a cube view the flat view is used for cube slots too.
  const VkDescriptorImageInfo cubeFallback = {gFallbackSampler,
                                              gFallbackCubeView != VK_NULL_HANDLE ? gFallbackCubeView : gFallbackView,
                                              VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  for (uint32_t mask = block.layoutMask & ~block.bindingMask; mask != 0 && fallback.imageView != VK_NULL_HANDLE;
       mask &= mask - 1) {
    const uint32_t b = static_cast<uint32_t>(__builtin_ctz(mask));
    if (LayoutType(block, b) != VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER) continue;
    VkWriteDescriptorSet& write = NextWrite(set, b, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER);
    // The shift binds tighter than the &, so this tests bit b: cubeMask 0b100 with b = 2 gives 1
    // and picks the cube view.
    imageInfos_[writeCount_] = (block.cubeMask >> b & 1u) != 0 ? cubeFallback : fallback;
    write.pImageInfo = &imageInfos_[writeCount_];
    ++writeCount_;
  }
  return true;
}

// Each set ends in one of four ways: skipped as unused, kept as bound, bound again with new
// dynamic offsets, or newly written. Layouts must be in place before this call, as WriteSet
// allocates from block.layout and the bind commands use pipelineLayout.
bool DescriptorBindingState::FlushDescriptorSets(VkCommandBuffer commandBuffer, VulkanDescriptorPoolList& pools,
                                                 VulkanConstantBufferManager& constantBuffers,
                                                 VkCommandBuffer ringCommands) {
  writeCount_ = 0;
  dynamicCount_ = 0;
  entryCount_ = 0;
  firstSet_ = 0;
  for (uint32_t s = 0; s < setCount && s < kVulkanMaxSets; ++s) {
    DescriptorSetBlock& block = sets[s];
    if ((usedSetMask & (1u << s)) == 0 && !NeedsFallback(block)) {
      // Even a skipped set adds an entry, because the bind loop takes the set number from the
      // entry's index. Without this placeholder later sets would be bound one number too low.
      entries_[entryCount_++] = {VK_NULL_HANDLE, 0, dynamicCount_};
      continue;
    }
    // A set kept through ResetBindingsKeepingSets holds only if every binding it was written with is
    // bound again and no other one is.
    if (block.set != VK_NULL_HANDLE && block.bindingMask != block.writtenMask) block.set = VK_NULL_HANDLE;
    // The set can stay if its constant buffers still lie in the buffers it was written with; other
    // kinds of binding were already compared in Bind.
    if (block.set != VK_NULL_HANDLE) {
      bool rewrite = false;
      bool rebind = false;
      const uint32_t firstDynamic = dynamicCount_;
      for (uint32_t b = 0; b <= block.highestBinding && b < kVulkanMaxBindings && !rewrite; ++b) {
        DescriptorBinding& binding = block.bindings[b];
        if ((block.bindingMask & (1u << b)) == 0 || binding.type != VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER) continue;
        auto* record = static_cast<VulkanConstantBuffer*>(const_cast<void*>(binding.object));
        uint64_t offset = 0;
        if (!constantBuffers.GetBufferOffsetIfSameBuffer(record, binding.writtenBuffer, &offset, ringCommands)) {
          rewrite = true;
        } else if (LayoutType(block, b) == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC) {
          // Every dynamic offset is collected, moved or not, because a rebind must supply all of
          // them. If two bindings lie at 256 and 512 and the second moves to 1024, the set is
          // bound again with 256 and 1024.
          dynamicOffsets_[dynamicCount_++] = static_cast<uint32_t>(offset);
          if (offset != binding.dynamicOffset) {
            binding.dynamicOffset = static_cast<uint32_t>(offset);
            rebind = true;
          }
        } else if (offset != binding.writtenOffset) {
          // A plain uniform buffer has its offset inside the descriptor, so any move needs a new
          // set.
          rewrite = true;
        }
      }
      if (!rewrite) {
        // A null set here means the set is still bound with the right offsets, and the bind loop
        // issues nothing for it.
        entries_[entryCount_++] = {rebind ? block.set : VK_NULL_HANDLE, dynamicCount_ - firstDynamic, firstDynamic};
        continue;
      }
      // Takes back the offsets gathered above; WriteSet collects them again from the same
      // position.
      dynamicCount_ = firstDynamic;
    }
    // A binding of another class than the program declares there (a texture bound at a location
    // the program reads a constant buffer from) cannot be written.
    for (uint32_t mask = block.bindingMask & block.layoutMask; mask != 0; mask &= mask - 1) {
      const uint32_t b = static_cast<uint32_t>(__builtin_ctz(mask));
      // Classes are compared, not types, so a buffer bound as plain uniform passes where the
      // program declares a dynamic one.
      if (DescriptorClass(block.bindings[b].type) == DescriptorClass(LayoutType(block, b))) continue;
      ENGINE_ERROR("Vulkan: binding %u of set %u holds descriptor type %u where the program declares type %u; the "
                   "draw is skipped",
                   b, s, block.bindings[b].type, LayoutType(block, b));
      writeCount_ = 0;
      dynamicCount_ = 0;
      entryCount_ = 0;
      return false;
    }
    if (!WriteSet(s, pools, constantBuffers, ringCommands)) {
      ENGINE_ERROR("Vulkan: no descriptor set could be had for set %u; the draw is skipped", s);
      writeCount_ = 0;
      dynamicCount_ = 0;
      entryCount_ = 0;
      // Whatever was written for the earlier sets of this flush is written again next time.
      for (uint32_t k = 0; k <= s; ++k) sets[k].set = VK_NULL_HANDLE;
      return false;
    }
  }
  // One call covers the new sets and comes before any of them is bound, since updating a set after
  // binding it would invalidate the command buffer. When no set was rewritten there is nothing to
  // send.
  if (writeCount_ != 0) gVulkan.vkUpdateDescriptorSets(pools.device, writeCount_, writes_, 0, nullptr);
  for (uint32_t k = 0; k < entryCount_; ++k) {
    const SetEntry& entry = entries_[k];
    if (entry.set == VK_NULL_HANDLE) continue;
    // Sets are bound one at a time, so skipped entries between them leave the bindings at those
    // numbers undisturbed.
    gVulkan.vkCmdBindDescriptorSets(commandBuffer, bindPoint, pipelineLayout, firstSet_ + k, 1, &entry.set,
                                    entry.dynamicCount, entry.dynamicCount != 0 ? dynamicOffsets_ + entry.firstDynamic
                                                                                : nullptr);
  }
  writeCount_ = 0;
  dynamicCount_ = 0;
  entryCount_ = 0;
  return true;
}

// With bindings 0 and 1 holding constant buffers A and B, binding 2 a texture and a mask of
// 0b0111, passing A leaves 0b0101. A null object clears both buffer bits. The stored type is read
// whether or not the binding is currently in bindingMask.
void DescriptorBindingState::ClearDynamicBufferMasks(uint32_t (&masks)[kVulkanMaxSets], const void* object) const {
  for (uint32_t s = 0; s < kVulkanMaxSets; ++s) {
    for (uint32_t mask = masks[s]; mask != 0; mask &= mask - 1) {
      const uint32_t b = static_cast<uint32_t>(__builtin_ctz(mask));
      const DescriptorBinding& binding = sets[s].bindings[b];
      if (!IsUniform(binding.type)) continue;
      if (object != nullptr && binding.object == object) continue;
      masks[s] &= ~(1u << b);
    }
  }
}

// The counterpart: for the same bindings and a mask of 0b0111 the texture's bit goes and 0b0011
// remains.
void DescriptorBindingState::ClearNonBufferMasks(uint32_t (&masks)[kVulkanMaxSets]) const {
  for (uint32_t s = 0; s < kVulkanMaxSets; ++s) {
    for (uint32_t mask = masks[s]; mask != 0; mask &= mask - 1) {
      const uint32_t b = static_cast<uint32_t>(__builtin_ctz(mask));
      if (!IsUniform(sets[s].bindings[b].type)) masks[s] &= ~(1u << b);
    }
  }
}
