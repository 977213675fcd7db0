// A GPU program of the Direct3D 12 back-end: one stage's DXBC bytecode, whose record's address names
// the stage in the pipeline keys (when the program goes, the pipeline states made with that address
// go with it), and the stage's resource counts, which size its descriptor tables in the root
// signature. Its parameter values are written into the CPU copies of its constant buffers with the
// register packing of the shader model: 16-byte registers, a scalar at the start of each, the last
// register of an array only as long as its element.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "graphics/d3d12/d3d12_builtin_shaders.h"
#include "graphics/device/programs/gpu_program_bindings.h"

class ConstantBlockMap;
class GpuProgramParameters;
class RenderDevice;
struct D3D12ConstantBlock;
struct ValueParameter;

// The header of a program blob: version 1, then the counts of shader-resource views, constant
// buffers, unordered-access views and samplers and a flags byte; the DXBC container follows.
constexpr size_t kD3D12ProgramBlobHeaderSize = 6;
constexpr uint8_t kD3D12ProgramBlobVersion = 1;
constexpr int32_t kD3D12FirstProgramType = 13;
constexpr int32_t kD3D12LastProgramType = 22;

class D3D12GpuProgram : public GpuProgramBindings {
 public:
  // A program the tests and built-in code fill themselves (stage and bytecode set by the caller).
  D3D12GpuProgram();
  // A program of the type (13 to 22): its stage and program-kind count from the type.
  explicit D3D12GpuProgram(int32_t type);
  ~D3D12GpuProgram() override;

  // Takes the counts and a copy of the DXBC of a version-1 blob; a blob of another version leaves
  // the program without bytecode (marked failed), since pipelines can only be made from DXBC.
  // False (reported) for a blob too short for its header or without a container after it.
  bool ParseBlob(const uint8_t* blob, size_t size);

  // The counts against the resource binding tier's limits: tier 1 allows 14 constant buffers, 128
  // shader-resource views and 16 unordered-access views, tier 2 14 constant buffers, higher tiers
  // anything. The first count over its limit is reported and false answered.
  bool ValidateCounts(uint32_t tier) const;

  // Writes the value stream (streamSize bytes at most) into the CPU copies of the program's constant
  // buffers, marking each dirty, then binds the stream's textures for the program's stage on the
  // device. A header naming a parameter the list lacks ends that list (reported); a header whose
  // values would leave their buffer is skipped (reported) and nothing is written for it. False when
  // the stream does not fit the parameters.
  bool ApplyParameters(const uint8_t* stream, size_t streamSize, const GpuProgramParameters& parameters,
                       ConstantBlockMap& blocks, RenderDevice& device) const;

  // One element per register: the first 32 bits of each (integers truncated toward zero), n x 16 - 12
  // bytes; a single float is written as its 4 bytes. False (reported, nothing written) when the
  // bytes would leave the block.
  static bool WriteScalarParameter(D3D12ConstantBlock& block, const ValueParameter& parameter, const uint8_t* values,
                                   int32_t count);
  // One register per element in the source; n x 16 + columns x 4 - 16 bytes.
  static bool WriteVectorParameter(D3D12ConstantBlock& block, const ValueParameter& parameter, const uint8_t* values,
                                   int32_t count);
  // n x 64 bytes.
  static bool WriteMatrixParameter(D3D12ConstantBlock& block, const ValueParameter& parameter, const uint8_t* values,
                                   int32_t count);

  DynamicArray<uint8_t> code;
  D3D12ShaderBytecode bytecode{nullptr, 0};
  uint8_t srvCount = 0;
  uint8_t cbvCount = 0;
  uint8_t uavCount = 0;
  uint8_t samplerCount = 0;
  uint8_t blobFlags = 0;
  // The D3D_PRIMITIVE_TOPOLOGY list class a geometry or tessellation input needs; 0 takes any.
  int32_t inputTopologyClass = 0;
};

// The stage (1 vertex to 5 domain) of a program type, 0 outside 13 to 22.
int32_t GetD3D12ProgramStage(int32_t type);
// The program-kind count of a type: 4 for 15, 17 and 19, 7 for 16, 18, 20, 21 and 22, else 1.
int32_t GetD3D12ProgramKindCount(int32_t type);

// The device's program creation: null (reported) for a type outside 13 to 22 and for a blob that is
// refused; counts beyond the adapter's binding tier are reported and the program kept.
D3D12GpuProgram* CreateD3D12GpuProgram(int32_t type, const uint8_t* blob, size_t size);
// The factory the main device installs for its renderer kind.
GpuProgramBindings* CreateD3D12GpuProgramForType(int32_t type, const DynamicArray<uint8_t, 4>& source, int32_t extra);
