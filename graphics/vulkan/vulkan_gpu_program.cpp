/*
 * Turns a program blob into shader modules, and later feeds the program's values to the device.
 * Creation extracts, checks and compiles each stage present, and gives up the whole program if one
 * fails. The layouts wait for the first application, because the binding words come with the
 * parameter description; they are built under a lock and published through an atomic flag. Each
 * application then walks one value stream front to back, in a fixed order: loose values, the list
 * of each constant buffer, the textures, the storage buffers. A list that cannot be stored must
 * still be read past, or everything after it would be misread.
 */
#include "graphics/vulkan/vulkan_gpu_program.h"

#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/programs/gpu_programs.h"
#include "graphics/vulkan/vulkan_constant_buffers.h"
#include "graphics/vulkan/vulkan_entry_points.h"
#include "graphics/vulkan/vulkan_render_device.h"
#include "graphics/vulkan/vulkan_image.h"
#include "graphics/device/programs/gpu_program_parameters.h"

namespace {

// Read when a program is created; the program keeps its own copy for building layouts and for its
// destruction.
VkDevice gShaderDevice = VK_NULL_HANDLE;

// Indexed by the stage number used in the blob, as is kStageNames, so both tables must keep the
// same order.
constexpr VkShaderStageFlagBits kStageBits[kVulkanStageCount] = {
    VK_SHADER_STAGE_VERTEX_BIT, VK_SHADER_STAGE_FRAGMENT_BIT, VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT,
    VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT, VK_SHADER_STAGE_GEOMETRY_BIT};
const char* const kStageNames[kVulkanStageCount] = {"vertex", "fragment", "hull", "domain", "geometry"};

// Translated bit by bit because Vulkan orders its stage bits differently: vertex and fragment
// together give 0x11, with the tessellation and geometry bits in between.
VkShaderStageFlags ShaderStages(uint32_t engineStages) {
  VkShaderStageFlags flags = 0;
  if ((engineStages & kEngineStageVertex) != 0) flags |= VK_SHADER_STAGE_VERTEX_BIT;
  if ((engineStages & kEngineStageFragment) != 0) flags |= VK_SHADER_STAGE_FRAGMENT_BIT;
  if ((engineStages & kEngineStageHull) != 0) flags |= VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT;
  if ((engineStages & kEngineStageDomain) != 0) flags |= VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT;
  if ((engineStages & kEngineStageGeometry) != 0) flags |= VK_SHADER_STAGE_GEOMETRY_BIT;
  return flags;
}

void DestroyModules(VkDevice device, const VkShaderModule (&modules)[kVulkanStageCount]) {
  for (VkShaderModule module : modules) {
    if (module != VK_NULL_HANDLE) gVulkan.vkDestroyShaderModule(device, module, nullptr);
  }
}

// Truncation toward zero; values outside the 32-bit range (and NaN) are clamped.
int32_t FloatToInteger(float value) {
  // The negated test also catches NaN, which fails every ordered comparison and becomes 0. The
  // bounds are powers of two that a float holds exactly; INT32_MAX is not one, so the upper test
  // compares with 2147483648.
  if (!(value > -2147483648.0f)) return value != value ? 0 : INT32_MIN;
  if (!(value < 2147483648.0f)) return INT32_MAX;
  return static_cast<int32_t>(value);
}

// A conversion buffer: on the stack for up to 125 rows, else from the thread's temporary heap.
class RowBuffer {
 public:
  static constexpr int32_t kStackRows = 125;
  // Up to 125 rows use the 2000 bytes on the stack; 126 rows take 2016 from the heap. If that
  // allocation fails, Data() returns null, so callers must test it before writing.
  explicit RowBuffer(int32_t rows) {
    data_ = stack_;
    if (rows > kStackRows) {
      heap_ = AllocateAligned(static_cast<size_t>(rows) * 16, kMemoryTagThreadTemp, 16, __FILE__, __LINE__);
      data_ = static_cast<uint8_t*>(heap_);
    }
  }
  ~RowBuffer() {
    if (heap_ != nullptr) FreeTagged(heap_, kMemoryTagThreadTemp);
  }
  RowBuffer(const RowBuffer&) = delete;
  RowBuffer& operator=(const RowBuffer&) = delete;
  uint8_t* Data() { return data_; }

 private:
  alignas(16) uint8_t stack_[kStackRows * 16];
  void* heap_ = nullptr;
  uint8_t* data_;
};

// Copies through memcpy because neither pointer has to be aligned. With integer set, the float is
// replaced by its truncated value in the same four bytes: 3.9 is stored as the integer 3.
void StoreWord(uint8_t* at, const uint8_t* value, bool integer) {
  if (!integer) {
    std::memcpy(at, value, 4);
    return;
  }
  float number;
  std::memcpy(&number, value, 4);
  const int32_t converted = FloatToInteger(number);
  std::memcpy(at, &converted, 4);
}

bool IsInteger(const ValueParameter& parameter) { return parameter.fourth != 0; }

// Writes one list of the stream into the context's record (no context: the values are skipped).
const uint8_t* WriteValueList(VulkanConstantBufferManager& manager, ConstantBufferWriteContext* context,
                              const ValueParameterList& list, const uint8_t* position, const uint8_t* end) {
  // Returns the position after the list, or null when the list does not fit. The results of the
  // writers are not passed on, so a failed write does not stop the reading. Matrices are copied as
  // they are, 64 bytes each.
  return ReadValueList(list, position, end,
                       [&](uint32_t, const ValueParameter& parameter, const uint8_t* values, int32_t count) {
                         if (context == nullptr) return;
                         if ((parameter.flags & kValueParameterMatrix) != 0) {
                           manager.WriteValues(*context, values, static_cast<uint32_t>(count) * 64,
                                               static_cast<uint32_t>(parameter.registerOrOffset));
                         } else if (parameter.columns == 1) {
                           VulkanGpuProgram::WriteFloatArray(manager, *context, parameter, values, count);
                         } else {
                           VulkanGpuProgram::WriteVectorArray(manager, *context, parameter, values, count);
                         }
                       });
}

}  // namespace

int64_t ConstantBufferKey(int32_t name, int32_t size) {
  // Both halves pass through uint32_t, so a negative size cannot spread its sign bits over the
  // name. Name 1 with size 256 gives 0x0000000100000100.
  return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(name)) << 32 | static_cast<uint32_t>(size));
}

void SetVulkanShaderDevice(VkDevice device) { gShaderDevice = device; }
VkDevice GetVulkanShaderDevice() { return gShaderDevice; }

// Takes over the modules: the destructor destroys them, so the caller must not.
VulkanGpuProgram::VulkanGpuProgram(VkDevice programDevice,
                                   const VkPipelineShaderStageCreateInfo (&infos)[kVulkanStageCount],
                                   const VkShaderModule (&modules)[kVulkanStageCount], uint32_t header)
    : device(programDevice), blobHeader(header) {
  std::memcpy(stageInfos, infos, sizeof stageInfos);
  std::memcpy(shaderModules, modules, sizeof shaderModules);
}

VulkanGpuProgram::VulkanGpuProgram() : isEmpty(1) {}

VulkanGpuProgram::~VulkanGpuProgram() {
  // An empty program has no device and made no Vulkan objects, so there is nothing to destroy.
  if (isEmpty != 0) return;
  DestroyModules(device, shaderModules);
  for (VkDescriptorSetLayout layout : setLayouts) {
    if (layout != VK_NULL_HANDLE) gVulkan.vkDestroyDescriptorSetLayout(device, layout, nullptr);
  }
  if (pipelineLayout != VK_NULL_HANDLE) gVulkan.vkDestroyPipelineLayout(device, pipelineLayout, nullptr);
}

// Runs under layoutLock_. First collects the bindings of all resources per set, then creates the
// set layouts, and last the pipeline layout that refers to them.
bool VulkanGpuProgram::BuildLayouts(const GpuProgramParameters& parameters) {
  VkDescriptorSetLayoutBinding bindings[kVulkanMaxSets][kVulkanMaxBindings];
  uint32_t counts[kVulkanMaxSets] = {};
  int32_t highestSet = -1;
  bool fits = true;
  // By the layout in the header, the word 0x18020003 means binding 3 of set 2 for the vertex and
  // fragment stages. It fills the next free element of bindings[2] and raises highestSet to at
  // least 2. A word out of range is reported and clears fits, but collecting goes on, so that
  // further misfits are reported too.
  auto add = [&](uint32_t word, VkDescriptorType type) {
    const uint32_t set = BindingWordSet(word);
    const uint32_t binding = BindingWordBinding(word);
    if (set >= kVulkanMaxSets || binding >= kVulkanMaxBindings || counts[set] >= kVulkanMaxBindings) {
      ENGINE_ERROR("Vulkan: binding %u of set %u lies past the %d sets of %d bindings", binding, set, kVulkanMaxSets,
                   kVulkanMaxBindings);
      fits = false;
      return;
    }
    bindings[set][counts[set]++] = {binding, type, 1, ShaderStages(BindingWordStages(word)), nullptr};
    if (binding > highestBinding[set]) highestBinding[set] = binding;
    if (static_cast<int32_t>(set) > highestSet) highestSet = static_cast<int32_t>(set);
  };
  // The choice is recorded in bindingTypes and descriptorCounts. Descriptors written for these
  // sets must have the same type, and a dynamic one also needs an offset when its set is bound.
  const VkDescriptorType uniformType = GetGraphicsCapabilities()->backend.vulkan.isVendorAmd != 0
                                           ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER
                                           : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
  for (int32_t b = 0; b < parameters.GetConstantBufferCount(); ++b) {
    const int32_t word = parameters.GetConstantBuffer(b).bindIndex;
    // A buffer with the index -1 gets no binding here, yet its values are still in the stream and
    // are read by ApplyParameters.
    if (word != -1) add(static_cast<uint32_t>(word), uniformType);
  }
  for (size_t k = 0; k < parameters.GetBufferCount(); ++k) {
    add(static_cast<uint32_t>(parameters.GetBuffer(k).registerIndex), VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
  }
  for (size_t k = 0; k < parameters.GetTextureCount(); ++k) {
    const TextureParameter& texture = parameters.GetTexture(k);
    const uint32_t word = static_cast<uint32_t>(texture.registerIndex);
    add(word, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER);
    // The texture dimensions number as the image kinds do (4 a cube).
    if (texture.dimension == kVulkanImageCube && BindingWordSet(word) < kVulkanMaxSets &&
        BindingWordBinding(word) < kVulkanMaxBindings) {
      // The bounds are tested again above because add only notes a misfit: a set past 7 would
      // write outside cubeMasks, and a shift by 32 or more is undefined.
      cubeMasks[BindingWordSet(word)] |= 1u << BindingWordBinding(word);
    }
  }
  for (size_t k = 0; k < parameters.GetBindingCount(); ++k) {
    const BindingParameter& target = parameters.GetBinding(k);
    // A target of any kind other than kRandomWriteImage is bound as a storage buffer.
    add(static_cast<uint32_t>(target.a),
        target.b == kRandomWriteImage ? VK_DESCRIPTOR_TYPE_STORAGE_IMAGE : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
    // The random-write target k is where the device's extra binding k (SetRandomWriteBuffer) goes.
    if (k < kVulkanExtraBindingCount) extraBindingSlots[k] = target.a;
  }
  // No Vulkan object has been made up to here, so leaving needs no cleanup.
  if (!fits) return false;
  bool built = true;
  for (int32_t set = 0; set <= highestSet; ++set) {
    // Sets without bindings below the highest get an empty layout: a pipeline layout takes no null one.
    VkDescriptorSetLayoutCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.bindingCount = counts[set];
    info.pBindings = counts[set] != 0 ? bindings[set] : nullptr;
    const VkResult result = gVulkan.vkCreateDescriptorSetLayout(device, &info, nullptr, &setLayouts[set]);
    if (result != VK_SUCCESS) {
      ENGINE_ERROR("Vulkan: vkCreateDescriptorSetLayout failed (%d)", static_cast<int>(result));
      setLayouts[set] = VK_NULL_HANDLE;
      // The loop goes on with the other sets, but the pipeline layout is then not made, since it
      // would have to refer to a null set layout.
      built = false;
      continue;
    }
    bindingCounts[set] = counts[set];
    for (uint32_t k = 0; k < counts[set]; ++k) {
      // The descriptor type serves as an index: the core Vulkan types are numbered 0 to 10, which
      // the eleven columns cover. Extension types have far larger numbers and must not get here.
      descriptorCounts[set][bindings[set][k].descriptorType] += 1;
      bindingTypes[set][bindings[set][k].binding] = bindings[set][k].descriptorType;
      bindingMasks[set] |= 1u << bindings[set][k].binding;
      bindingStages[set][bindings[set][k].binding] = bindings[set][k].stageFlags;
    }
  }
  // With set 2 as the highest this is 3, so sets 0 and 1 count even when unused. Without bindings
  // highestSet is still -1 and the count is 0, which a pipeline layout allows.
  setCount = static_cast<uint32_t>(highestSet + 1);
  if (built) {
    VkPipelineLayoutCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    info.setLayoutCount = setCount;
    info.pSetLayouts = setLayouts;
    const VkResult result = gVulkan.vkCreatePipelineLayout(device, &info, nullptr, &pipelineLayout);
    if (result != VK_SUCCESS) {
      ENGINE_ERROR("Vulkan: vkCreatePipelineLayout failed (%d)", static_cast<int>(result));
      pipelineLayout = VK_NULL_HANDLE;
    }
  }
  // Bit n is set when slots[n] is not negative: slots 0 and 3 in use give 9.
  inputMask = 0;
  for (int slot = 0; slot < kProgramBindingSlotCount; ++slot) {
    if (slots[slot] >= 0) inputMask |= 1u << slot;
  }
  // Must stay the last write: the release pairs with the acquire load in ApplyParameters, so a
  // thread that sees 1 also sees the layouts, masks and counts written above.
  layoutsBuilt.store(1, std::memory_order_release);
  return built;
}

bool VulkanGpuProgram::WriteFloatArray(VulkanConstantBufferManager& manager, ConstantBufferWriteContext& context,
                                       const ValueParameter& parameter, const uint8_t* values, int32_t count) {
  const uint32_t offset = static_cast<uint32_t>(parameter.registerOrOffset);
  const bool integer = IsInteger(parameter);
  // A single float needs no spreading and no conversion, so it is written straight from the
  // stream.
  if (count == 1 && !integer) return manager.WriteValues(context, values, 4, offset);
  RowBuffer rows(count);
  if (rows.Data() == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory converting %d values", count);
    return false;
  }
  // The three words after each value are cleared, because they are sent along with the values
  // between which they lie.
  std::memset(rows.Data(), 0, static_cast<size_t>(count) * 16);
  for (int32_t i = 0; i < count; ++i) StoreWord(rows.Data() + 16 * i, values + 4 * i, integer);
  // The length stops after the last value, not after its row, so what follows in the constant
  // buffer is left alone. Three values lie at 0, 16 and 32 and take 36 bytes. The count must be at
  // least 1.
  return manager.WriteValues(context, rows.Data(), static_cast<uint32_t>(16 * count - 12), offset);
}

bool VulkanGpuProgram::WriteVectorArray(VulkanConstantBufferManager& manager, ConstantBufferWriteContext& context,
                                        const ValueParameter& parameter, const uint8_t* values, int32_t count) {
  const uint32_t offset = static_cast<uint32_t>(parameter.registerOrOffset);
  // Full rows for all vectors but the last, which ends after its used columns: two vectors of
  // three columns take 16 + 12 = 28 bytes.
  const uint32_t length = static_cast<uint32_t>(16 * count - 16 + 4 * parameter.columns);
  if (!IsInteger(parameter)) return manager.WriteValues(context, values, length, offset);
  RowBuffer rows(count);
  if (rows.Data() == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory converting %d vectors", count);
    return false;
  }
  // The stream already holds four words per vector, so positions stay the same and only the number
  // format changes. Unused words of the last row are converted too, but lie beyond length.
  for (int32_t k = 0; k < 4 * count; ++k) StoreWord(rows.Data() + 4 * k, values + 4 * k, true);
  return manager.WriteValues(context, rows.Data(), length, offset);
}

// Works through the stream as it goes, so when it returns false because of a later part, the
// constant buffers, textures and storage buffers handled before that keep their new contents.
bool VulkanGpuProgram::ApplyParameters(VulkanRenderDevice& renderDevice, VulkanConstantBufferManager& constantBuffers,
                                       const GpuProgramParameters& parameters, const uint8_t* stream,
                                       size_t streamSize) {
  if (isEmpty != 0 || stream == nullptr) return false;
  if (layoutsBuilt.load(std::memory_order_acquire) == 0) {
    MutexLock lock(layoutLock_);
    // Tested again because another thread may have built the layouts while this one waited. The
    // lock already orders the memory, so a relaxed load is enough here.
    if (layoutsBuilt.load(std::memory_order_relaxed) == 0) BuildLayouts(parameters);
  }
  const size_t bufferCount = static_cast<size_t>(parameters.GetConstantBufferCount());
  const uint8_t* const end = stream + streamSize;
  // Loose values have no place on this back-end: every value lives in a constant buffer.
  const uint8_t* position = WriteValueList(constantBuffers, nullptr, parameters.GetLooseList(), stream, end);
  for (size_t b = 0; position != nullptr && b < bufferCount; ++b) {
    const ConstantBufferParameters& buffer = parameters.GetConstantBuffer(static_cast<int32_t>(b));
    VulkanConstantBuffer* record = constantBuffers.FindOrCreate(ConstantBufferKey(buffer.name, buffer.size),
                                                                static_cast<uint32_t>(buffer.size > 0 ? buffer.size : 0));
    // Without a record the values have nowhere to go, but the list is still read so that position
    // reaches the next buffer's values.
    if (record == nullptr) {
      position = WriteValueList(constantBuffers, nullptr, parameters.GetConstantBufferList(static_cast<int32_t>(b)),
                                position, end);
      continue;
    }
    ConstantBufferWriteContext context = constantBuffers.OpenWriteContext(record, false);
    position = WriteValueList(constantBuffers, &context, parameters.GetConstantBufferList(static_cast<int32_t>(b)),
                              position, end);
    // Closed even when the list did not fit and position is null; the loop condition then ends the
    // walk.
    constantBuffers.CloseWriteContext(context);
  }
  if (position == nullptr || end - position < 4) {
    ENGINE_ERROR("Vulkan: a value stream does not fit its program's parameters");
    return false;
  }
  uint32_t textureCount;
  std::memcpy(&textureCount, position, 4);
  // Dividing the bytes left, rather than multiplying the count, keeps a huge count from
  // overflowing and passing the test.
  if (static_cast<size_t>(end - position - 4) / sizeof(TextureBinding) < textureCount) {
    ENGINE_ERROR("Vulkan: a value stream's texture list is cut short");
    return false;
  }
  // Then the {buffer parameter, compute buffer} pairs up to -1 (a stream may end before them when it
  // names no buffer): each buffer is bound as storage at the binding word of its parameter.
  const uint8_t* pair = SubmitProgramBindingList(position, renderDevice, 2);
  // Two ends are accepted: the index -1, or fewer than four bytes left. An index whose buffer id
  // is missing is an error.
  while (end - pair >= 4) {
    int32_t index = -1;
    std::memcpy(&index, pair, 4);
    pair += 4;
    if (index == -1) break;
    int32_t bufferId = 0;
    if (end - pair < 4) {
      ENGINE_ERROR("Vulkan: a value stream's buffer list is cut short");
      return false;
    }
    std::memcpy(&bufferId, pair, 4);
    pair += 4;
    // The sign is tested before the cast, and the index is checked before GetBuffer is called with
    // it.
    if (index < 0 || static_cast<size_t>(index) >= parameters.GetBufferCount()) {
      ReportUnknownStreamParameter(static_cast<uint32_t>(index), parameters.GetBufferCount());
      return false;
    }
    renderDevice.BindDrawStorageBuffer(static_cast<uint32_t>(parameters.GetBuffer(static_cast<size_t>(index)).registerIndex),
                                       bufferId);
  }
  return true;
}

void VulkanGpuProgram::SetShaderModuleNames(const char* name) {
  for (VkShaderModule module : shaderModules) {
    if (module == VK_NULL_HANDLE) continue;
    // Filled as a debug marker would take it; no marker extension is called.
    VkDebugMarkerObjectNameInfoEXT info = {};
    info.sType = VK_STRUCTURE_TYPE_DEBUG_MARKER_OBJECT_NAME_INFO_EXT;
    info.objectType = VK_DEBUG_REPORT_OBJECT_TYPE_SHADER_MODULE_EXT;
    info.object = reinterpret_cast<uint64_t>(module);
    info.pObjectName = name;
    (void)info;
  }
}

// Three outcomes: the empty program for a missing or short blob, null on failure, or a program
// that owns its modules. The object is constructed in memory from OperatorNew, so it must be
// released to match.
VulkanGpuProgram* CreateVulkanGpuProgram(const uint8_t* blob, size_t blobSize) {
  if (blob == nullptr || blobSize < kVulkanProgramBlobHeaderSize) {
    void* memory = OperatorNew(sizeof(VulkanGpuProgram));
    if (memory == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for a program");
      return nullptr;
    }
    return new (memory) VulkanGpuProgram();
  }
  const VkDevice device = GetVulkanShaderDevice();
  VkShaderModule modules[kVulkanStageCount] = {};
  VkPipelineShaderStageCreateInfo infos[kVulkanStageCount] = {};
  DynamicArray<uint8_t> decoded;
  bool failed = false;
  for (int stage = 0; stage < kVulkanStageCount && !failed; ++stage) {
    const StageCode code = ExtractStageCode(blob, blobSize, stage, decoded);
    // An absent stage is no failure: its module stays null and its stage info stays zeroed.
    if (code.status == StageCodeStatus::kAbsent) continue;
    const char* problem = nullptr;
    switch (code.status) {
      case StageCodeStatus::kOutOfBlob: problem = "reaches past the program blob"; break;
      case StageCodeStatus::kDecodeFailed: problem = "does not decode"; break;
      case StageCodeStatus::kNoMemory: problem = "cannot be held (out of memory)"; break;
      default:
        // Checked before the driver sees the code, since vkCreateShaderModule expects valid SPIR-V
        // and need not detect anything else.
        if (!IsWholeSpirv(code.code, code.size)) problem = "is no SPIR-V";
        break;
    }
    if (problem == nullptr) {
      modules[stage] = CreateVulkanShaderModule(device, code.code, code.size);
      if (modules[stage] == VK_NULL_HANDLE) problem = "was refused by the driver";
    }
    // Freed only after the module is made, because the code may lie in this buffer. Vulkan does
    // not need the code once vkCreateShaderModule has returned.
    decoded.FreeStorage();
    if (problem != nullptr) {
      ENGINE_ERROR("Vulkan: the %s stage code of a program %s", kStageNames[stage], problem);
      failed = true;
      break;
    }
    infos[stage].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    infos[stage].stage = kStageBits[stage];
    infos[stage].module = modules[stage];
    infos[stage].pName = kVulkanShaderEntryPoint;
  }
  decoded.FreeStorage();
  // A failed stage and a failed allocation share the cleanup below. If the vertex module was made
  // and the fragment stage fails, the vertex module is destroyed there; the null ones are skipped.
  void* memory = failed ? nullptr : OperatorNew(sizeof(VulkanGpuProgram));
  if (memory == nullptr) {
    if (!failed) ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for a program");
    DestroyModules(device, modules);
    return nullptr;
  }
  uint32_t header;
  // Copied bytewise because the blob need not be aligned for a 32-bit read.
  std::memcpy(&header, blob, 4);
  return new (memory) VulkanGpuProgram(device, infos, modules, header);
}

// Null means either another program type or a failed creation. The last parameter is ignored.
GpuProgramBindings* CreateVulkanProgramForType(int32_t type, const DynamicArray<uint8_t, 4>& source, int32_t) {
  if (type != kProgramTypeVulkan) return nullptr;
  return CreateVulkanGpuProgram(source.data, source.size);
}

// Vulkan takes the size in bytes but reads whole 32-bit words, so size must be a multiple of 4 and
// code aligned to 4.
VkShaderModule CreateVulkanShaderModule(VkDevice device, const void* code, size_t size) {
  VkShaderModuleCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  info.codeSize = size;
  info.pCode = static_cast<const uint32_t*>(code);
  VkShaderModule module = VK_NULL_HANDLE;
  if (gVulkan.vkCreateShaderModule(device, &info, nullptr, &module) != VK_SUCCESS) return VK_NULL_HANDLE;
  return module;
}
