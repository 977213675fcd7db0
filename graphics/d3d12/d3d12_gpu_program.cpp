/*
 * Turns program blobs into program objects and unpacks streams of parameter values into constant
 * blocks. Creation checks the type, constructs the program, parses the blob and then compares its
 * counts with the adapter's tier. ApplyParameters walks its stream with one moving position
 * through the loose values, each constant buffer's list and the texture list, so a section is
 * found only by reading those before it. The three Write functions get their destination from
 * WriteTarget, which checks the full length before a byte is stored.
 */
#include "graphics/d3d12/d3d12_gpu_program.h"

#include <cstring>
#include <new>

#include "foundation/reporting/report.h"
#include "graphics/d3d12/d3d12_constant_blocks.h"
#include "graphics/d3d12/d3d12_device_services.h"
#include "graphics/d3d12/d3d12_loading.h"
#include "graphics/device/programs/gpu_programs.h"
#include "graphics/device/render_device.h"
#include "graphics/device/programs/gpu_program_parameters.h"

namespace {

constexpr uint32_t kTier1ConstantBuffers = 14;
constexpr uint32_t kTier1ShaderResourceViews = 128;
constexpr uint32_t kTier1UnorderedAccessViews = 16;
constexpr uint8_t kSamplerCountMask = 0x7F;
constexpr char kDxbcMagic[4] = {'D', 'X', 'B', 'C'};

// A non-zero fourth marks an integer parameter. Its values still arrive as floats in the stream,
// and StoreWord converts them.
bool IsInteger(const ValueParameter& parameter) { return parameter.fourth != 0; }

// Truncation toward zero; values beyond the 32-bit range saturate and NaN gives 0.
int32_t TruncateToInteger(float value) {
  // NaN is the only value that differs from itself. It is caught first because it would fail both
  // comparisons below and reach the cast.
  if (value != value) return 0;
  if (value <= -2147483648.0f) return INT32_MIN;
  // Casting a float outside the integer's range is undefined in C++. The largest float below this
  // bound is 2147483520, so whatever reaches the cast fits.
  if (value >= 2147483648.0f) return INT32_MAX;
  return static_cast<int32_t>(value);
}

// Copies one 32-bit word, converting it for integer parameters: a float 2.75 is stored as the
// integer 2. The memcpy calls avoid any demand on the alignment of either pointer.
void StoreWord(uint8_t* target, const uint8_t* source, bool integer) {
  if (!integer) {
    memcpy(target, source, 4);
    return;
  }
  float value;
  memcpy(&value, source, 4);
  const int32_t converted = TruncateToInteger(value);
  memcpy(target, &converted, 4);
}

// The write target of length bytes at the parameter's offset, or null (reported) when they would
// leave the block.
uint8_t* WriteTarget(D3D12ConstantBlock& block, const ValueParameter& parameter, uint64_t length) {
  const int64_t offset = parameter.registerOrOffset;
  // The sign is tested before the cast, which would turn a negative offset into a huge one. A
  // write may end exactly at the block's end: 16 bytes at offset 48 fit a 64-byte block, at offset
  // 52 they do not.
  if (offset < 0 || static_cast<uint64_t>(offset) + length > block.size) {
    ENGINE_ERROR("Direct3D 12: parameter %d writes %llu bytes at offset %lld of a constant buffer of %u bytes; skipped",
                 parameter.name, static_cast<unsigned long long>(length), static_cast<long long>(offset), block.size);
    return nullptr;
  }
  return block.data + offset;
}

}  // namespace

int32_t GetD3D12ProgramStage(int32_t type) {
  switch (type) {
    case 13: case 15: case 16: return kProgramStageVertex;
    case 14: case 17: case 18: return kProgramStageFragment;
    case 19: case 20: return kProgramStageGeometry;
    case 21: return kProgramStageHull;
    case 22: return kProgramStageDomain;
    default: return 0;
  }
}

int32_t GetD3D12ProgramKindCount(int32_t type) {
  switch (type) {
    case 15: case 17: case 19: return 4;
    case 16: case 18: case 20: case 21: case 22: return 7;
    default: return 1;
  }
}

// The constructor that takes a type delegates here, so the code array has its memory tag before
// ParseBlob reserves storage.
D3D12GpuProgram::D3D12GpuProgram() { code.tag = kMemoryTagD3D12Objects; }

D3D12GpuProgram::D3D12GpuProgram(int32_t type) : D3D12GpuProgram() {
  stage = GetD3D12ProgramStage(type);
  count = GetD3D12ProgramKindCount(type);
  // Among the types CreateD3D12GpuProgram accepts, only 13 and 14 reach this warning.
  if (count == 1) ENGINE_WARNING("Direct3D 12: program type %d has no program kinds of its own; one is assumed", type);
}

// The bytecode record points into this storage, so its address is invalid once the program is
// gone.
D3D12GpuProgram::~D3D12GpuProgram() { code.FreeStorage(); }

// True does not promise bytecode: a blob of another version is accepted with the record left null,
// so callers test bytecode.bytecode before relying on it.
bool D3D12GpuProgram::ParseBlob(const uint8_t* blob, size_t size) {
  if (blob == nullptr || size < kD3D12ProgramBlobHeaderSize) {
    ENGINE_ERROR("Direct3D 12: a program blob of %zu bytes is shorter than its %zu-byte header", blob != nullptr ? size : 0,
                 kD3D12ProgramBlobHeaderSize);
    return false;
  }
  if (blob[0] != kD3D12ProgramBlobVersion) {
    // Pipelines made from it fail: the program stays, without bytecode.
    failed = 1;
    return true;
  }
  const size_t codeSize = size - kD3D12ProgramBlobHeaderSize;
  const uint8_t* source = blob + kD3D12ProgramBlobHeaderSize;
  // The length is tested first, so the comparison never reads past a blob with fewer than four
  // bytes after its header.
  if (codeSize < sizeof kDxbcMagic || memcmp(source, kDxbcMagic, sizeof kDxbcMagic) != 0) {
    ENGINE_ERROR("Direct3D 12: a program blob of %zu bytes holds no DXBC container after its header", size);
    return false;
  }
  if (!code.ReserveElements(codeSize)) {
    ENGINE_REPORT(kReportMemoryError, "Direct3D 12: no memory for %zu bytes of program bytecode", codeSize);
    return false;
  }
  memcpy(code.data, source, codeSize);
  code.size = codeSize;
  srvCount = blob[1];
  cbvCount = blob[2];
  uavCount = blob[3];
  // Only the low seven bits are the count: a byte of 0x85 gives 5 samplers.
  samplerCount = blob[4] & kSamplerCountMask;
  blobFlags = blob[5];
  // Refers to the copy, not the caller's blob, which may be freed afterwards. The code array must
  // not be reallocated while this record is in use.
  bytecode = D3D12ShaderBytecode{code.data, code.size};
  return true;
}

bool D3D12GpuProgram::ValidateCounts(uint32_t tier) const {
  // The constant-buffer limit applies to both lower tiers, the two view limits below to tier 1
  // alone. A program with 15 constant buffers fails on tier 2 and passes on tier 3.
  if (tier == 1 || tier == 2) {
    if (cbvCount > kTier1ConstantBuffers) {
      ENGINE_ERROR("Direct3D 12: a program uses %u constant buffers; resource binding tier %u allows %u", cbvCount, tier,
                   kTier1ConstantBuffers);
      return false;
    }
  }
  if (tier != 1) return true;
  if (srvCount > kTier1ShaderResourceViews) {
    ENGINE_ERROR("Direct3D 12: a program uses %u shader-resource views; resource binding tier 1 allows %u", srvCount,
                 kTier1ShaderResourceViews);
    return false;
  }
  if (uavCount > kTier1UnorderedAccessViews) {
    ENGINE_ERROR("Direct3D 12: a program uses %u unordered-access views; resource binding tier 1 allows %u", uavCount,
                 kTier1UnorderedAccessViews);
    return false;
  }
  return true;
}

bool D3D12GpuProgram::WriteScalarParameter(D3D12ConstantBlock& block, const ValueParameter& parameter,
                                           const uint8_t* values, int32_t count) {
  const bool integer = IsInteger(parameter);
  if (count == 1 && !integer) {
    uint8_t* target = WriteTarget(block, parameter, 4);
    if (target == nullptr) return false;
    memcpy(target, values, 4);
    return true;
  }
  // The last element takes only its own 4 bytes, so a following parameter may share its register.
  // Three values need 3 x 16 - 12 = 36 bytes and land at offsets 0, 16 and 32. The formula counts
  // on at least one element.
  uint8_t* target = WriteTarget(block, parameter, static_cast<uint64_t>(count) * 16 - 12);
  if (target == nullptr) return false;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* element = target + 16 * static_cast<size_t>(i);
    // The source is tightly packed at 4 bytes per value while the target advances by 16, so the
    // array cannot be copied in one piece.
    StoreWord(element, values + 4 * static_cast<size_t>(i), integer);
    // The register's rest is padding the shader never reads; it is written as zeros.
    if (i + 1 < count) memset(element + 4, 0, 12);
  }
  return true;
}

bool D3D12GpuProgram::WriteVectorParameter(D3D12ConstantBlock& block, const ValueParameter& parameter,
                                           const uint8_t* values, int32_t count) {
  // A register holds four 32-bit columns, so a larger count is cut to four.
  const uint32_t columns = parameter.columns > 4 ? 4 : parameter.columns;
  // Two elements of three columns take 2 x 16 + 12 - 16 = 28 bytes: one full register and 12 bytes
  // of the next.
  const uint64_t length = static_cast<uint64_t>(count) * 16 + columns * 4 - 16;
  uint8_t* target = WriteTarget(block, parameter, length);
  if (target == nullptr) return false;
  if (!IsInteger(parameter)) {
    // Source and target share the 16-byte spacing, so one copy serves the whole array, including
    // the unused words between elements.
    memcpy(target, values, length);
    return true;
  }
  for (uint64_t word = 0; word < length / 4; ++word) StoreWord(target + 4 * word, values + 4 * word, true);
  return true;
}

// Each matrix fills four registers and is copied as it stands: it is neither transposed nor
// converted to integers.
bool D3D12GpuProgram::WriteMatrixParameter(D3D12ConstantBlock& block, const ValueParameter& parameter,
                                           const uint8_t* values, int32_t count) {
  const uint64_t length = static_cast<uint64_t>(count) * 64;
  uint8_t* target = WriteTarget(block, parameter, length);
  if (target == nullptr) return false;
  memcpy(target, values, length);
  return true;
}

bool D3D12GpuProgram::ApplyParameters(const uint8_t* stream, size_t streamSize, const GpuProgramParameters& parameters,
                                      ConstantBlockMap& blocks, RenderDevice& device) const {
  if (stream == nullptr) return false;
  const uint8_t* const end = stream + streamSize;
  // Makes the callback that ReadValueList runs for a list's values. With a null block the values
  // are dropped while the list is still read through. The matrix flag is tested before the
  // columns, so a flagged parameter goes to the matrix writer whatever its column count.
  auto write = [](D3D12ConstantBlock* block) {
    return [block](uint32_t, const ValueParameter& parameter, const uint8_t* values, int32_t count) {
      if (block == nullptr) return;
      if ((parameter.flags & kValueParameterMatrix) != 0) {
        WriteMatrixParameter(*block, parameter, values, count);
      } else if (parameter.columns <= 1) {
        WriteScalarParameter(*block, parameter, values, count);
      } else {
        WriteVectorParameter(*block, parameter, values, count);
      }
    };
  };
  // Every value lives in a constant buffer here: the loose section is passed over.
  const uint8_t* position = ReadValueList(parameters.GetLooseList(), stream, end, write(nullptr));
  for (int32_t b = 0; b < parameters.GetConstantBufferCount() && position != nullptr; ++b) {
    const ConstantBufferParameters& buffer = parameters.GetConstantBuffer(b);
    D3D12ConstantBlock* block = nullptr;
    // A buffer without a size gets no block, but its list is still read below, since the next list
    // starts where this one ends.
    if (buffer.size > 0) {
      block = blocks.Get(static_cast<uint32_t>(buffer.name), static_cast<uint32_t>(buffer.size), nullptr);
      if (block != nullptr) block->dirty = 1;
    }
    position = ReadValueList(buffer.list, position, end, write(block));
  }
  // Four bytes must remain for the texture count. Blocks filled before a failure keep their new
  // values and their dirty mark; nothing is rolled back.
  if (position == nullptr || end - position < 4) {
    ENGINE_ERROR("Direct3D 12: the value stream of a program for stage %d does not fit its parameters", stage);
    return false;
  }
  int32_t textureCount = 0;
  memcpy(&textureCount, position, 4);
  // Dividing the bytes left by the size of a binding, instead of multiplying the count, keeps a
  // huge count from overflowing the check. The negative test comes first because the cast would
  // hide the sign.
  if (textureCount < 0 ||
      static_cast<size_t>(end - position - 4) / sizeof(TextureBinding) < static_cast<size_t>(textureCount)) {
    ENGINE_ERROR("Direct3D 12: the texture list of a program for stage %d is cut short", stage);
    return false;
  }
  // The position still points at the count, so the callee receives the count and the bindings
  // after it.
  SubmitProgramBindingList(position, device, stage);
  return true;
}

D3D12GpuProgram* CreateD3D12GpuProgram(int32_t type, const uint8_t* blob, size_t size) {
  if (type < kD3D12FirstProgramType || type > kD3D12LastProgramType) {
    ENGINE_ERROR("Direct3D 12: program type %d is not one of this renderer's (13 to 22)", type);
    return nullptr;
  }
  // Plain new: the deferred release of programs deletes them through their base.
  auto* program = new (std::nothrow) D3D12GpuProgram(type);
  if (program == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Direct3D 12: no memory for a program of type %d", type);
    return nullptr;
  }
  // A blob of another version passes this test: the caller gets a program marked failed, and its
  // counts are not checked because it has no bytecode.
  if (!program->ParseBlob(blob, size)) {
    delete program;
    return nullptr;
  }
  // Counts beyond the tier are the content's fault; the program is kept all the same.
  if (program->bytecode.bytecode != nullptr) program->ValidateCounts(GetD3D12ResourceBindingTier());
  return program;
}

// Adapts the byte array to the creation above, so a null answer means the same here. The last
// argument is not used.
GpuProgramBindings* CreateD3D12GpuProgramForType(int32_t type, const DynamicArray<uint8_t, 4>& source, int32_t) {
  return CreateD3D12GpuProgram(type, source.data, source.size);
}
