// The description of one compute kernel of a compute program's variant: its name, the resources it
// binds (constant buffers, textures, fixed samplers, read buffers, read-write outputs), its compiled
// code and thread-group size; and the constant buffers of the variant with their members. Loaded
// with the program; a device may fill or update the binding lists when it resolves the kernel
// against the program it built from the code. The lists live on the global allocator.
#pragma once

#include <cstdint>
#include <type_traits>

#include "foundation/containers/dynamic_array.h"
#include "graphics/device/compute_resource_tables.h"
#include "graphics/device/programs/shader_property_name.h"

// Each binding list of a kernel holds at most this many entries, as do a variant's constant buffers.
constexpr int32_t kComputeBindingLimit = 16;
// Memory tag of compiled kernel code.
constexpr MemoryTag kMemoryTagComputeKernelCode = 68;
// A texture binding's high half when no sampler goes with the texture.
constexpr int32_t kComputeNoSamplerRegister = 0xFFFF;
// The record kind a device gives the read-buffer bindings it finds itself.
constexpr int32_t kComputeStorageBufferKind = 4;

// Handed to the device with read-buffer and output bindings; a device may keep its own values here
// (the OpenGL device keeps a texture's sampler and dimension).
struct ComputeBindingAux {
  int32_t index = 0;
  int32_t offset = 0;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};

struct ComputeResourceBinding {
  ShaderPropertyName name;
  ShaderPropertyName secondaryName;
  // The device register; in a texture binding the low 16 bits are the texture's register and the
  // high 16 bits the register of its sampler (kComputeNoSamplerRegister: none).
  int32_t bindPoint = 0;
  ComputeBindingAux aux;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};

struct ComputeSamplerBinding {
  int32_t samplerState = 0;  // a sampler-state code the device interprets
  int32_t bindPoint = 0;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};

struct ComputeConstantParameter {
  ShaderPropertyName name;
  int32_t type = 0;  // handed to the device
  int32_t offset = 0;  // byte offset inside its buffer
  int32_t arraySize = 0;  // 0 or less: not an array
  int32_t rowCount = 1;
  int32_t columnCount = 1;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};

struct ComputeConstantBuffer {
  ShaderPropertyName name;
  int32_t byteSize = 0;
  DynamicArray<ComputeConstantParameter> parameters;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);

  void FreeStorage() { parameters.FreeStorage(); }
  // The bytes the parameter's value takes: rows of 16 bytes for matrices and arrays, 4 bytes per
  // column otherwise; 64-bit so that stored counts cannot overflow.
  static int64_t ParameterByteSize(const ComputeConstantParameter& parameter);
};

struct ComputeKernel {
  ShaderPropertyName name;
  DynamicArray<ComputeResourceBinding> constantBufferBindings;
  DynamicArray<ComputeResourceBinding> textureBindings;
  DynamicArray<ComputeSamplerBinding> samplerBindings;
  DynamicArray<ComputeResourceBinding> bufferBindings;
  DynamicArray<ComputeResourceBinding> outputBindings;
  DynamicArray<uint8_t> code;
  uint32_t threadGroupSize[3] = {0, 0, 0};

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);

  ComputeKernel() { code.tag = kMemoryTagComputeKernelCode; }
  void FreeStorage() {
    constantBufferBindings.FreeStorage();
    textureBindings.FreeStorage();
    samplerBindings.FreeStorage();
    bufferBindings.FreeStorage();
    outputBindings.FreeStorage();
    code.FreeStorage();
  }
};

// The device interface names these lists with their alignment spelled out, since it sees the
// records only as declarations; these are the same types.
static_assert(std::is_same_v<DynamicArray<ComputeConstantBuffer>, DynamicArray<ComputeConstantBuffer, 8>>);
static_assert(std::is_same_v<DynamicArray<ComputeUniformEntry>, DynamicArray<ComputeUniformEntry, 4>>);
