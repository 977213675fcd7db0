/*
 * Turns a loaded compute program into device objects and runs its kernels. AfterRead empties
 * variants that break the runtime limits; CompleteSetup then picks the variant for the current
 * device and builds one record per kernel and one block of constant bytes. The setters fill these
 * by name, BindKernel passes them to the device, and the dispatch calls run the kernel and clear
 * the dirty bits of the buffers it binds. Names stay in the variant while values live in the
 * records, and both use the same indices, so the two have to describe the same kernels.
 */
#include "render/pipeline/compute/compute_program.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/core/core_classes.h"

TypeInfo ComputeProgram::typeInfo;

namespace {

constexpr MemoryTag kMemoryTagComputeRuntime = 68;

bool IsOpenGLKind(int32_t kind) {
  return kind == kRendererOpenGLLegacy || kind == kRendererOpenGLEmbedded || kind == kRendererOpenGLCore;
}

// Caps a list length at the size of the fixed runtime tables, so loops that use the result stay
// inside them.
int32_t TableCount(size_t size) { return static_cast<int32_t>(std::min<size_t>(size, kComputeBindingLimit)); }

void FreeKernels(DynamicArray<ComputeKernel>& kernels) {
  for (ComputeKernel& kernel : kernels) kernel.FreeStorage();
  kernels.FreeStorage();
  kernels.size = 0;
}

void FreeConstantBuffers(DynamicArray<ComputeConstantBuffer>& buffers) {
  for (ComputeConstantBuffer& buffer : buffers) buffer.FreeStorage();
  buffers.FreeStorage();
  buffers.size = 0;
}

}  // namespace

// An array element takes a 16-byte slot, and so does each column of a matrix; a lone vector takes
// 4 bytes a column. Three columns in one row give 12 bytes, an array of 5 such vectors 80, a
// matrix of 4 columns 64 and an array of 3 such matrices 192.
int64_t ComputeConstantBuffer::ParameterByteSize(const ComputeConstantParameter& parameter) {
  const int64_t arraySize = parameter.arraySize;
  const int64_t columns = parameter.columnCount;
  if (parameter.rowCount <= 1) return arraySize > 0 ? arraySize * 16 : columns * 4;
  // Two stored 32-bit counts and the row size: the product of the counts fits, the last factor is
  // saturated.
  const int64_t rows = arraySize > 0 ? arraySize * columns : columns;
  int64_t bytes;
  // Saturating keeps the sign, so an oversized product still compares as too large instead of
  // wrapping to a small size that would pass.
  if (__builtin_mul_overflow(rows, int64_t{16}, &bytes)) return rows > 0 ? INT64_MAX : INT64_MIN;
  return bytes;
}

void ComputeProgramVariant::FreeStorage() {
  FreeKernels(kernels);
  FreeConstantBuffers(constantBuffers);
}

bool ComputeProgramVariant::FitsRuntimeTables(GlobalObjectId context) const {
  const size_t limit = static_cast<size_t>(kComputeBindingLimit);
  if (constantBuffers.size > limit) {
    ReportFormatted(kReportError, __FILE__, __LINE__, context,
                    "A compute program variant has %zu constant buffers (at most %d); it is loaded empty",
                    constantBuffers.size, kComputeBindingLimit);
    return false;
  }
  for (const ComputeConstantBuffer& buffer : constantBuffers) {
    if (buffer.byteSize > kComputeConstantBufferLimit) {
      ReportFormatted(kReportError, __FILE__, __LINE__, context,
                      "Compute constant buffer %s of %d bytes is larger than the %d bytes a device buffer holds; the "
                      "variant is loaded empty",
                      buffer.name.ToString(), buffer.byteSize, kComputeConstantBufferLimit);
      return false;
    }
    for (const ComputeConstantParameter& parameter : buffer.parameters) {
      const int64_t size = ComputeConstantBuffer::ParameterByteSize(parameter);
      // The offset is subtracted from the buffer size because adding it to a saturated size would
      // overflow. In a 64-byte buffer a 16-byte constant at offset 48 just fits; at offset 52 only
      // 12 bytes remain and it is refused.
      if (buffer.byteSize < 0 || parameter.offset < 0 || size < 0 ||
          size > static_cast<int64_t>(buffer.byteSize) - parameter.offset) {
        ReportFormatted(kReportError, __FILE__, __LINE__, context,
                        "Compute constant %s (offset %d, %lld bytes) lies outside its %d-byte buffer %s; the variant "
                        "is loaded empty",
                        parameter.name.ToString(), parameter.offset, static_cast<long long>(size), buffer.byteSize,
                        buffer.name.ToString());
        return false;
      }
    }
  }
  for (const ComputeKernel& kernel : kernels) {
    const size_t most = std::max({kernel.constantBufferBindings.size, kernel.textureBindings.size,
                                  kernel.samplerBindings.size, kernel.bufferBindings.size, kernel.outputBindings.size});
    if (most > limit) {
      ReportFormatted(kReportError, __FILE__, __LINE__, context,
                      "Compute kernel %s has %zu bindings of one kind (at most %d); the variant is loaded empty",
                      kernel.name.ToString(), most, kComputeBindingLimit);
      return false;
    }
  }
  return true;
}

ComputeProgram::ComputeProgram(MemoryTag memoryTag, int32_t creationMode) : AssetObject(memoryTag, creationMode) {
  variants_.tag = kMemoryTagDefault;
}

ComputeProgram::~ComputeProgram() {
  FreeRuntimeData();
  FreeVariants();
}

Object* ComputeProgram::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(ComputeProgram), memoryTag, 16, __FILE__, __LINE__);
  if (memory == nullptr) return nullptr;
  return new (memory) ComputeProgram(memoryTag, creationMode);
}

bool DefineComputeProgramClass() {
  return DefineCoreClass(kClassIdComputeProgram, {&ComputeProgram::typeInfo, &ComputeProgram::Create,
                                                  static_cast<int32_t>(sizeof(ComputeProgram)), nullptr, nullptr,
                                                  nullptr});
}

void UndefineComputeProgramClass() { UndefineCoreClass(kClassIdComputeProgram); }

void ComputeProgram::FreeVariants() {
  for (ComputeProgramVariant& variant : variants_) variant.FreeStorage();
  variants_.FreeStorage();
  variants_.size = 0;
}

// A variant that fails is emptied but stays in the list, so FindVariant can still return it and
// the program then simply has no kernels.
void ComputeProgram::AfterRead() {
  for (ComputeProgramVariant& variant : variants_) {
    if (!variant.FitsRuntimeTables(GetGlobalObjectIdOf(this))) {
      FreeKernels(variant.kernels);
      FreeConstantBuffers(variant.constantBuffers);
    }
  }
}

void ComputeProgram::CleanupBeforeDestroy() {
  ReleaseGpuResources();
  AssetObject::CleanupBeforeDestroy();
}

// Device objects go first, since ReleaseGpuResources needs the handles in the records that
// FreeRuntimeData throws away. Values and resources set before this call are lost.
void ComputeProgram::CompleteSetup(int32_t mode) {
  AssetObject::CompleteSetup(mode);
  ReleaseGpuResources();
  FreeRuntimeData();
  CreateGpuResources();
}

// With kRendererKindCurrent the kind comes from the current device, and for OpenGL the device's
// level replaces the argument; with an explicit OpenGL kind only an exact level matches. When
// nothing matches, an empty variant is added, so callers need no null check. The list may grow
// here, so do not keep the reference across calls.
ComputeProgramVariant& ComputeProgram::FindVariant(int32_t rendererKind, int32_t level) {
  bool exactOnly = true;
  bool lowBand = false;
  if (rendererKind == kRendererKindCurrent) {
    exactOnly = false;
    RenderDevice* device = GetCurrentRenderDevice();
    rendererKind = device != nullptr ? device->GetRendererKind() : 0;
    if (IsOpenGLKind(rendererKind)) {
      const GraphicsCapabilities* capabilities = GetGraphicsCapabilities();
      level = capabilities != nullptr ? capabilities->gl.glLevel : 0;
      lowBand = level >= 1 && level <= 4;
    }
  }
  if (IsOpenGLKind(rendererKind)) {
    ComputeProgramVariant* best = nullptr;
    for (ComputeProgramVariant& variant : variants_) {
      if (variant.rendererKind != rendererKind) continue;
      if (variant.level == level) return variant;
      if (exactOnly) continue;
      const bool inBand = lowBand ? (variant.level >= 1 && variant.level <= 4) : (variant.level >= 5 && variant.level <= 12);
      // Without an exact match the highest lower level in the device's band is used. At device
      // level 9, variants 3, 5 and 7 give 7, as 3 lies in the other band; at level 4 the same list
      // gives 3.
      if (inBand && variant.level < level && (best == nullptr || variant.level > best->level)) best = &variant;
    }
    if (best != nullptr) return *best;
  } else {
    for (ComputeProgramVariant& variant : variants_) {
      if (variant.rendererKind == rendererKind) return variant;
    }
  }
  // The new variant carries the kind and level asked for, so the next equal lookup finds it
  // instead of adding another.
  ComputeProgramVariant fresh;
  fresh.rendererKind = rendererKind;
  fresh.level = level;
  if (ComputeProgramVariant* added = variants_.PushBack(fresh)) return *added;
  // Without memory for the list: a variant without kernels that lives with the program.
  static thread_local ComputeProgramVariant empty;
  empty = ComputeProgramVariant{};
  empty.rendererKind = rendererKind;
  empty.level = level;
  ENGINE_REPORT(kReportMemoryError, "Out of memory for a compute program variant");
  return empty;
}

// Overwrites the handles and pointers it finds, so ReleaseGpuResources and FreeRuntimeData have to
// run first. Without a device nothing is built, and kernelCount_ stays 0 so that the setters and
// BindKernel refuse each index.
void ComputeProgram::CreateGpuResources() {
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return;
  ComputeProgramVariant& variant = FindVariant(kRendererKindCurrent, 0);
  // The OpenGL family has no constant buffers of its own: values reach kernels as uniform entries.
  if (IsOpenGLKind(device->GetRendererKind())) FreeConstantBuffers(variant.constantBuffers);
  const size_t kernels = variant.kernels.size;
  if (kernels != 0) {
    kernelRuntimes_ = static_cast<ComputeKernelRuntime*>(
        AllocateTagged(sizeof(ComputeKernelRuntime) * kernels, alignof(ComputeKernelRuntime), kMemoryTagComputeRuntime,
                       0, __FILE__, __LINE__));
    if (kernelRuntimes_ == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Out of memory for the %zu kernels of a compute program", kernels);
      return;
    }
    // The block is raw memory, so each record is constructed in place. kernelCount_ is set only
    // afterwards, because the release and free loops go by it and must not meet an unbuilt record.
    for (size_t k = 0; k < kernels; ++k) new (kernelRuntimes_ + k) ComputeKernelRuntime();
    kernelCount_ = static_cast<int32_t>(kernels);
  }
  for (size_t k = 0; k < kernels; ++k) {
    ComputeKernel& kernel = variant.kernels[k];
    ComputeKernelRuntime& record = kernelRuntimes_[k];
    record.uniformEntries.tag = kMemoryTagComputeRuntime;
    device->CreateComputeProgram(&record.program, kernel.code.data, static_cast<int32_t>(kernel.code.size));
    device->ResolveComputeKernel(&record.program, &kernel, &variant.constantBuffers, &record.uniformEntries,
                                 variant.deviceFlag);
    // The table follows the variant's buffer order, not the kernel's binding order, and -1 marks a
    // buffer this kernel does not use. With buffers A, B, C and a kernel that binds C at 0 and A
    // at 2, it becomes 2, -1, 0.
    for (int32_t& bindPoint : record.constantBufferBindPoints) bindPoint = -1;
    const int32_t buffers = TableCount(variant.constantBuffers.size);
    for (const ComputeResourceBinding& binding : kernel.constantBufferBindings) {
      for (int32_t i = 0; i < buffers; ++i) {
        if (variant.constantBuffers[i].name == binding.name) {
          record.constantBufferBindPoints[i] = binding.bindPoint;
          break;
        }
      }
    }
    // Slot i of each table below belongs to entry i of the kernel's binding list, which is how the
    // setters get from a name to a slot. Ids stay 0 until a setter fills them.
    record.textureCount = TableCount(kernel.textureBindings.size);
    for (int32_t i = 0; i < record.textureCount; ++i) {
      record.textureBindPoints[i] = kernel.textureBindings[i].bindPoint;
      record.textureIds[i] = 0;
      record.textureDimensions[i] = 2;
    }
    record.samplerCount = TableCount(kernel.samplerBindings.size);
    for (int32_t i = 0; i < record.samplerCount; ++i) {
      const ComputeSamplerBinding& sampler = kernel.samplerBindings[i];
      // The sampler state goes into the high 16 bits and the bind point into the low 16: state 3
      // at bind point 1 gives 0x00030001.
      record.samplerWords[i] = static_cast<uint32_t>(sampler.samplerState) << 16 | static_cast<uint32_t>(sampler.bindPoint);
    }
    record.bufferCount = TableCount(kernel.bufferBindings.size);
    for (int32_t i = 0; i < record.bufferCount; ++i) {
      record.bufferBindPoints[i] = kernel.bufferBindings[i].bindPoint;
      record.bufferAux[i] = {kernel.bufferBindings[i].aux.index, kernel.bufferBindings[i].aux.offset};
      record.bufferHandles[i] = 0;
    }
    record.outputCount = TableCount(kernel.outputBindings.size);
    for (int32_t i = 0; i < record.outputCount; ++i) {
      record.outputBindPoints[i] = static_cast<uint32_t>(kernel.outputBindings[i].bindPoint);
      record.outputAux[i] = {kernel.outputBindings[i].aux.index, kernel.outputBindings[i].aux.offset};
      record.outputBufferHandles[i] = 0;
      record.outputTextureIds[i] = 0;
      record.outputTextureDimensions[i] = 2;
    }
  }
  constantDataSize_ = 0;
  dirtyConstantBuffers_ = 0;
  constantBufferCount_ = TableCount(variant.constantBuffers.size);
  // The buffers lie end to end in one block: sizes 64, 16 and 32 get offsets 0, 64 and 80, with a
  // total of 112.
  for (int32_t i = 0; i < constantBufferCount_; ++i) {
    // A buffer without parameters can pass the load check with a negative size; counting it as 0
    // keeps later offsets from moving backwards.
    const int32_t size = std::max(variant.constantBuffers[i].byteSize, 0);
    constantBufferSizes_[i] = size;
    constantBufferOffsets_[i] = static_cast<int32_t>(constantDataSize_);
    constantDataSize_ += static_cast<uint32_t>(size);
  }
  // At least one byte is requested, so null can only mean that memory ran out, not that the
  // program has no constants.
  constantData_ = static_cast<uint8_t*>(
      AllocateTagged(std::max<size_t>(constantDataSize_, 1), 16, kMemoryTagComputeRuntime, 0, __FILE__, __LINE__));
  if (constantData_ == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Out of memory for %u bytes of compute constants", constantDataSize_);
    constantDataSize_ = 0;
  } else {
    std::memset(constantData_, 0, std::max<size_t>(constantDataSize_, 1));
  }
  DeviceHandleCell* cells[kComputeBindingLimit];
  for (int32_t i = 0; i < constantBufferCount_; ++i) {
    constantBufferCells_[i].handle = nullptr;
    cells[i] = &constantBufferCells_[i];
  }
  if (constantBufferCount_ > 0) device->CreateComputeConstantBuffers(constantBufferCount_, cells, constantBufferSizes_);
}

// Without a device the handles are only cleared. Null handles and a constant buffer count of 0
// keep a second call from destroying anything twice. The records stay allocated, so BindKernel
// still accepts the index but stops at the null handle.
void ComputeProgram::ReleaseGpuResources() {
  RenderDevice* device = GetCurrentRenderDevice();
  for (int32_t k = 0; k < kernelCount_; ++k) {
    ComputeKernelRuntime& record = kernelRuntimes_[k];
    if (device != nullptr && record.program.handle != nullptr) device->DestroyComputeProgram(&record.program);
    record.program.handle = nullptr;
    record.uniformEntries.Clear();
  }
  if (constantBufferCount_ > 0) {
    DeviceHandleCell* cells[kComputeBindingLimit];
    for (int32_t i = 0; i < constantBufferCount_; ++i) cells[i] = &constantBufferCells_[i];
    if (device != nullptr) device->DestroyComputeConstantBuffers(constantBufferCount_, cells);
    for (int32_t i = 0; i < constantBufferCount_; ++i) constantBufferCells_[i].handle = nullptr;
  }
  constantBufferCount_ = 0;
}

// Has to follow ReleaseGpuResources, since it drops the records without destroying their device
// programs. The entry lists are freed one by one because freeing the raw block runs no
// destructors.
void ComputeProgram::FreeRuntimeData() {
  for (int32_t k = 0; k < kernelCount_; ++k) kernelRuntimes_[k].uniformEntries.FreeStorage();
  FreeTagged(kernelRuntimes_, kMemoryTagComputeRuntime);
  FreeTagged(constantData_, kMemoryTagComputeRuntime);
  kernelRuntimes_ = nullptr;
  kernelCount_ = 0;
  constantData_ = nullptr;
  constantDataSize_ = 0;
  dirtyConstantBuffers_ = 0;
}

// The index is the position in the variant's kernel list, which the runtime records share, so it
// can go straight to the setters and Dispatch. HasKernel makes the same search without a report.
int32_t ComputeProgram::FindKernel(ShaderPropertyName name) {
  const ComputeProgramVariant& variant = FindVariant(kRendererKindCurrent, 0);
  for (size_t k = 0; k < variant.kernels.size; ++k) {
    if (variant.kernels[k].name == name) return static_cast<int32_t>(k);
  }
  ReportFormatted(kReportError, __FILE__, __LINE__, GetGlobalObjectIdOf(this), "Compute kernel %s not found",
                  name.ToString());
  return -1;
}

bool ComputeProgram::HasKernel(ShaderPropertyName name) {
  const ComputeProgramVariant& variant = FindVariant(kRendererKindCurrent, 0);
  for (const ComputeKernel& kernel : variant.kernels) {
    if (kernel.name == name) return true;
  }
  return false;
}

// Any output may be null, and an index out of range leaves all of them untouched.
bool ComputeProgram::GetKernelThreadGroupSize(uint32_t kernelIndex, uint32_t* x, uint32_t* y, uint32_t* z) {
  const ComputeProgramVariant& variant = FindVariant(kRendererKindCurrent, 0);
  if (kernelIndex >= variant.kernels.size) return false;
  const uint32_t* size = variant.kernels[kernelIndex].threadGroupSize;
  if (x != nullptr) *x = size[0];
  if (y != nullptr) *y = size[1];
  if (z != nullptr) *z = size[2];
  return true;
}

// The first constant of that name is written to the host copy and reaches the device at the next
// bind. Only a name found in no constant buffer goes to the kernels' uniform entries, and those
// are sent at once. The result is true even for an unknown name.
bool ComputeProgram::SetValue(ShaderPropertyName name, int32_t byteCount, const void* data) {
  if (data == nullptr || byteCount <= 0) byteCount = 0;
  const ComputeProgramVariant& variant = FindVariant(kRendererKindCurrent, 0);
  const int32_t buffers = std::min(TableCount(variant.constantBuffers.size), constantBufferCount_);
  for (int32_t i = 0; i < buffers; ++i) {
    const ComputeConstantBuffer& buffer = variant.constantBuffers[i];
    for (const ComputeConstantParameter& parameter : buffer.parameters) {
      if (!(parameter.name == name)) continue;
      // The copy never leaves the parameter's buffer, whatever the stored shape says.
      const int64_t room = std::max<int64_t>(static_cast<int64_t>(constantBufferSizes_[i]) - parameter.offset, 0);
      // With a 16-byte parameter at offset 16 of a 64-byte buffer and 12 bytes of data, the room
      // is 48 and 12 bytes are copied; the parameter's last 4 bytes keep their old value.
      const int64_t n = std::min({ComputeConstantBuffer::ParameterByteSize(parameter), static_cast<int64_t>(byteCount), room});
      if (constantData_ == nullptr || parameter.offset < 0) return true;
      dirtyConstantBuffers_ |= 1u << i;
      if (n > 0) {
        std::memcpy(constantData_ + constantBufferOffsets_[i] + parameter.offset, data, static_cast<size_t>(n));
      }
      return true;
    }
  }
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr || byteCount == 0) return true;
  for (int32_t k = 0; k < kernelCount_; ++k) {
    ComputeKernelRuntime& record = kernelRuntimes_[k];
    for (const ComputeUniformEntry& entry : record.uniformEntries) {
      if (entry.words[0] == name.id) device->SetComputeUniform(&record.program, &entry, byteCount, data);
    }
  }
  return true;
}

// An index out of range returns false without a report, unlike in SetBuffer. Every texture binding
// of the name is set, but only the first output.
bool ComputeProgram::SetTexture(uint32_t kernelIndex, ShaderPropertyName name, int32_t textureId, int32_t dimension) {
  if (kernelIndex >= static_cast<uint32_t>(kernelCount_)) return false;
  ComputeKernelRuntime& record = kernelRuntimes_[kernelIndex];
  const ComputeKernel& kernel = FindVariant(kRendererKindCurrent, 0).kernels[kernelIndex];
  for (int32_t i = 0; i < record.textureCount; ++i) {
    if (kernel.textureBindings[i].name == name) {
      record.textureIds[i] = textureId;
      record.textureDimensions[i] = dimension;
    }
  }
  for (int32_t i = 0; i < record.outputCount; ++i) {
    if (kernel.outputBindings[i].name == name) {
      record.outputTextureIds[i] = textureId;
      // An output slot takes a texture or a buffer, and this bit in its bind point tells which.
      // SetBuffer clears it, so the last call decides.
      record.outputBindPoints[i] |= kComputeOutputTextureBit;
      record.outputTextureDimensions[i] = dimension;
      break;
    }
  }
  return true;
}

void ComputeProgram::ReportKernelIndex(uint32_t kernelIndex) {
  ReportFormatted(kReportError, __FILE__, __LINE__, GetGlobalObjectIdOf(this),
                  "Compute kernel index %u is out of range (the program has %d kernels)", kernelIndex, kernelCount_);
}

bool ComputeProgram::SetBuffer(uint32_t kernelIndex, ShaderPropertyName name, uint32_t bufferId) {
  if (kernelIndex >= static_cast<uint32_t>(kernelCount_)) {
    ReportKernelIndex(kernelIndex);
    return false;
  }
  ComputeKernelRuntime& record = kernelRuntimes_[kernelIndex];
  const ComputeKernel& kernel = FindVariant(kRendererKindCurrent, 0).kernels[kernelIndex];
  for (int32_t i = 0; i < record.bufferCount; ++i) {
    if (kernel.bufferBindings[i].name == name) {
      record.bufferHandles[i] = bufferId;
      break;
    }
  }
  for (int32_t i = 0; i < record.outputCount; ++i) {
    if (kernel.outputBindings[i].name == name) {
      record.outputBufferHandles[i] = bufferId;
      record.outputBindPoints[i] &= ~kComputeOutputTextureBit;
      break;
    }
  }
  return true;
}

// All checks come before the first device call that binds something, so a refused kernel leaves
// the earlier bindings in place. The dirty bits are passed on but not cleared here; the dispatch
// calls do that.
bool ComputeProgram::BindKernel(uint32_t kernelIndex) {
  const GraphicsCapabilities* capabilities = GetGraphicsCapabilities();
  if (capabilities == nullptr || capabilities->supportsCompute == 0) {
    ReportFormatted(kReportError, __FILE__, __LINE__, GetGlobalObjectIdOf(this),
                    "Compute programs are not supported by this graphics device");
    return false;
  }
  if (kernelIndex >= static_cast<uint32_t>(kernelCount_)) {
    ReportKernelIndex(kernelIndex);
    return false;
  }
  ComputeKernelRuntime& record = kernelRuntimes_[kernelIndex];
  if (record.program.handle == nullptr) {
    ReportFormatted(kReportError, __FILE__, __LINE__, GetGlobalObjectIdOf(this),
                    "Compute kernel %u has no device program", kernelIndex);
    return false;
  }
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return false;
  device->SetComputeProgram(&record.program);
  DeviceHandleCell* cells[kComputeBindingLimit];
  for (int32_t i = 0; i < constantBufferCount_; ++i) cells[i] = &constantBufferCells_[i];
  device->SetComputeConstantBuffers(constantBufferCount_, cells, dirtyConstantBuffers_,
                                    static_cast<int32_t>(constantDataSize_), constantData_, constantBufferSizes_,
                                    constantBufferOffsets_, record.constantBufferBindPoints);
  // The aux pairs are passed as a flat run of int32 values through a pointer to the first index.
  // Padding or another field in the pair would shift every pair after the first, which this
  // assertion prevents.
  static_assert(sizeof(ComputeAuxPair) == 2 * sizeof(int32_t));
  ComputeResourceTables tables;
  tables.textureCount = record.textureCount;
  tables.textureIds = record.textureIds;
  tables.textureDimensions = record.textureDimensions;
  tables.textureBindPoints = record.textureBindPoints;
  tables.samplerCount = record.samplerCount;
  tables.samplerWords = record.samplerWords;
  tables.bufferCount = record.bufferCount;
  tables.bufferHandles = record.bufferHandles;
  tables.bufferBindPoints = record.bufferBindPoints;
  tables.bufferAux = &record.bufferAux[0].index;
  tables.outputCount = record.outputCount;
  tables.outputBufferHandles = record.outputBufferHandles;
  tables.outputTextureIds = record.outputTextureIds;
  tables.outputTextureDimensions = record.outputTextureDimensions;
  tables.outputBindPoints = record.outputBindPoints;
  tables.outputAux = &record.outputAux[0].index;
  device->SetComputeResources(&tables);
  return true;
}

// BindKernel has already checked the index and the device, so both are used without another test.
// After a failed bind the dirty bits stay set for the next attempt.
bool ComputeProgram::Dispatch(uint32_t kernelIndex, int32_t groupsX, int32_t groupsY, int32_t groupsZ) {
  if (!BindKernel(kernelIndex)) return false;
  GetCurrentRenderDevice()->DispatchCompute(&kernelRuntimes_[kernelIndex].program, groupsX, groupsY, groupsZ);
  MarkConstantBuffersUploaded(kernelIndex);
  return true;
}

bool ComputeProgram::DispatchIndirect(uint32_t kernelIndex, uint32_t argumentBufferId, int32_t byteOffset) {
  if (!BindKernel(kernelIndex)) return false;
  GetCurrentRenderDevice()->DispatchComputeIndirect(&kernelRuntimes_[kernelIndex].program,
                                                    static_cast<int32_t>(argumentBufferId), byteOffset);
  MarkConstantBuffersUploaded(kernelIndex);
  return true;
}

// Clears only the buffers this kernel binds. If buffers 0 and 2 are dirty and the kernel binds 0
// and 1, buffer 2 stays dirty for a later kernel that uses it.
void ComputeProgram::MarkConstantBuffersUploaded(uint32_t kernelIndex) {
  if (kernelIndex >= static_cast<uint32_t>(kernelCount_)) return;
  const ComputeKernelRuntime& record = kernelRuntimes_[kernelIndex];
  for (int32_t i = 0; i < constantBufferCount_; ++i) {
    if (record.constantBufferBindPoints[i] >= 0) dirtyConstantBuffers_ &= ~(1u << i);
  }
}
