// ComputeProgram (class id 72): the asset that carries GPU compute kernels, one variant per graphics
// interface (and, for the OpenGL family, per feature level) it was built for. After loading it picks
// the current device's variant, creates one device program per kernel and the device's constant
// buffers, and keeps a CPU copy of the constant data. Script code finds kernels by name, writes
// constant values, binds textures and compute buffers by property name and dispatches. Every device
// call goes to the thread's current device. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "graphics/device/compute_resource_tables.h"
#include "graphics/device/device_types.h"
#include "objects/core/asset_object.h"
#include "graphics/device/programs/compute_kernel.h"

constexpr ClassId kClassIdComputeProgram = 72;
// The largest constant buffer a device holds (4096 four-float registers); larger stored sizes come
// only from damaged data.
constexpr int32_t kComputeConstantBufferLimit = 65536;
// The renderer kind that stands for the current device's kind.
constexpr int32_t kRendererKindCurrent = 22;

struct ComputeProgramVariant {
  int32_t rendererKind = 0;
  int32_t level = 0;  // OpenGL feature level; looked at for kinds 8, 11 and 17 only
  DynamicArray<ComputeKernel> kernels;
  DynamicArray<ComputeConstantBuffer> constantBuffers;  // at most kComputeBindingLimit
  uint8_t deviceFlag = 0;  // passed unchanged to the device when a kernel is resolved

  void FreeStorage();
  // Whether the tables of the run-time records can hold the variant: at most 16 constant buffers of
  // at most kComputeConstantBufferLimit bytes and 16 bindings of each kind, every parameter inside
  // its buffer. Reports the first problem.
  bool FitsRuntimeTables(GlobalObjectId context) const;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};

struct ComputeAuxPair {
  int32_t index = 0;
  int32_t offset = 0;
};

// One kernel's run-time record; entry i of a table belongs to element i of the kernel's list of
// that kind, except constantBufferBindPoints, indexed by the variant's constant-buffer number.
struct ComputeKernelRuntime {
  DeviceHandleCell program = {nullptr};  // the device program; none while its handle is null
  int32_t constantBufferBindPoints[kComputeBindingLimit];
  int32_t textureBindPoints[kComputeBindingLimit];
  int32_t textureIds[kComputeBindingLimit];
  int32_t textureDimensions[kComputeBindingLimit];
  uint32_t samplerWords[kComputeBindingLimit];
  int32_t bufferBindPoints[kComputeBindingLimit];
  ComputeAuxPair bufferAux[kComputeBindingLimit];
  uint32_t bufferHandles[kComputeBindingLimit];
  uint32_t outputBindPoints[kComputeBindingLimit];
  ComputeAuxPair outputAux[kComputeBindingLimit];
  uint32_t outputBufferHandles[kComputeBindingLimit];
  int32_t outputTextureIds[kComputeBindingLimit];
  int32_t outputTextureDimensions[kComputeBindingLimit];
  DynamicArray<ComputeUniformEntry> uniformEntries;  // filled by the device
  // The lengths of the kernel's lists, as the tables hold them.
  int32_t textureCount = 0, samplerCount = 0, bufferCount = 0, outputCount = 0;
};

class ComputeProgram : public AssetObject {
 public:
  ComputeProgram(MemoryTag memoryTag, int32_t creationMode);
  ~ComputeProgram() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  // Releases the device objects before the object goes.
  void CleanupBeforeDestroy() override;
  // Builds the run-time part for the current device from scratch.
  void CompleteSetup(int32_t mode) override;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  static TypeInfo typeInfo;

  // Kind 22: the current device's kind and, for the OpenGL family, the best level at or below the
  // device's level within its band (1..4 or 5..12); other kinds: an exact level for the OpenGL
  // family, the first variant of the kind otherwise. Appends an empty variant when none fits.
  ComputeProgramVariant& FindVariant(int32_t rendererKind, int32_t level);
  void CreateGpuResources();
  void ReleaseGpuResources();
  void FreeRuntimeData();

  // -1, reported, when the current variant has no kernel of the name.
  int32_t FindKernel(ShaderPropertyName name);
  bool HasKernel(ShaderPropertyName name);
  bool GetKernelThreadGroupSize(uint32_t kernelIndex, uint32_t* x, uint32_t* y, uint32_t* z);
  // A constant-buffer parameter takes at most its size (and never past its buffer); other names go to
  // the kernels' uniform entries. True also when nothing matched; ignored before the GPU resources
  // exist.
  bool SetValue(ShaderPropertyName name, int32_t byteCount, const void* data);
  bool SetTexture(uint32_t kernelIndex, ShaderPropertyName name, int32_t textureId, int32_t dimension);
  bool SetBuffer(uint32_t kernelIndex, ShaderPropertyName name, uint32_t bufferId);
  bool BindKernel(uint32_t kernelIndex);
  bool Dispatch(uint32_t kernelIndex, int32_t groupsX, int32_t groupsY, int32_t groupsZ);
  bool DispatchIndirect(uint32_t kernelIndex, uint32_t argumentBufferId, int32_t byteOffset);
  void MarkConstantBuffersUploaded(uint32_t kernelIndex);

  DynamicArray<ComputeProgramVariant>& GetVariants() { return variants_; }
  const ComputeKernelRuntime* GetKernelRuntimes() const { return kernelRuntimes_; }
  int32_t GetKernelCount() const { return kernelCount_; }
  const uint8_t* GetConstantData() const { return constantData_; }
  uint32_t GetConstantDataSize() const { return constantDataSize_; }
  uint32_t GetDirtyConstantBuffers() const { return dirtyConstantBuffers_; }
  const int32_t* GetConstantBufferOffsets() const { return constantBufferOffsets_; }

 private:
  void FreeVariants();
  void AfterRead();
  void ReportKernelIndex(uint32_t kernelIndex);

  DynamicArray<ComputeProgramVariant> variants_;
  ComputeKernelRuntime* kernelRuntimes_ = nullptr;
  int32_t kernelCount_ = 0;
  uint8_t* constantData_ = nullptr;
  uint32_t constantDataSize_ = 0;
  uint32_t dirtyConstantBuffers_ = 0;
  int32_t constantBufferOffsets_[kComputeBindingLimit] = {};
  int32_t constantBufferSizes_[kComputeBindingLimit] = {};
  DeviceHandleCell constantBufferCells_[kComputeBindingLimit] = {};
  int32_t constantBufferCount_ = 0;  // buffers the device was asked to create
};

bool DefineComputeProgramClass();
// Tests replace the class table here between cases; `game` keeps the class defined for the run.
void UndefineComputeProgramClass();
