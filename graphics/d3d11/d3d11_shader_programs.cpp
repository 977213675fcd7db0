/*
 * Turns a GPU program blob into a Direct3D 11 shader object for one pipeline stage. Creation first
 * copies the container out of the blob, patches it for level 9 where the workaround asks for it,
 * then hands the bytes to the device call of the given stage. The byte array is temporary and is
 * freed on both the failing and the normal path. A failure after allocation gives a program with
 * its failed flag set, so callers must test that flag as well as the pointer.
 */
#include "graphics/d3d11/d3d11_shader_programs.h"

#include <cstdio>
#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/d3d11/d3d11_input_layouts.h"
#include "graphics/d3d11/d3d11_loading.h"
#include "graphics/device/graphics_capabilities.h"
#include "platform/d3d11/dxbc_container.h"

namespace {

constexpr MemoryTag kMemoryTagShaderBytes = kMemoryTagThreadTemp;
constexpr MemoryTag kMemoryTagPrograms = 23;

// Level-9 opcodes whose first parameter is no destination register.
constexpr uint32_t kOpcodeCallNz = 26;
constexpr uint32_t kOpcodeLoop = 27;
constexpr uint32_t kOpcodeDcl = 31;
constexpr uint32_t kOpcodeIfc = 41;
constexpr uint32_t kOpcodeBreakc = 45;
constexpr uint32_t kOpcodeDefb = 47;
constexpr uint32_t kOpcodeDefi = 48;
constexpr uint32_t kOpcodeDef = 81;
constexpr uint32_t kOpcodeSetp = 96;
constexpr uint32_t kPartialPrecisionBit = 0x200000;

uint32_t ReadWord(const uint8_t* bytes) {
  uint32_t value;
  memcpy(&value, bytes, sizeof value);
  return value;
}

void WriteWord(uint8_t* bytes, uint32_t value) { memcpy(bytes, &value, sizeof value); }

// The type must suit the device: from feature level index 3 up only types 15 to 22 are matched,
// below it only 13 and 14. A mismatch is a warning, not a failure, so type 13 on an index 3 device
// still comes out as level 9.
int32_t LevelOfType(int32_t type) {
  if (GetGraphicsCapabilities()->backend.direct3D11.featureLevelIndex >= 3) {
    if (type == 15 || type == 17 || type == 19) return kD3D11ShaderLevel4;
    if (type == 16 || type == 18 || (type >= 20 && type <= 22)) return kD3D11ShaderLevel5;
  } else if (type == 13 || type == 14) {
    return kD3D11ShaderLevel9;
  }
  ENGINE_REPORT(kReportWarning, "Direct3D 11: GPU program type %d does not suit the device; taken as level 9", type);
  return kD3D11ShaderLevel9;
}

// The interface type is deduced from the creation method passed in. The local pointer is needed
// because a pointer to a derived interface pointer does not convert to ID3D11DeviceChild**.
template <typename Interface>
HRESULT Create(HRESULT (ID3D11Device::*create)(const void*, size_t, ID3D11ClassLinkage*, Interface**),
               const DynamicArray<uint8_t>& bytes, ID3D11DeviceChild** out) {
  Interface* shader = nullptr;
  const HRESULT result = (GetD3D11Device()->*create)(bytes.data, bytes.size, nullptr, &shader);
  *out = shader;
  return result;
}

}  // namespace

D3D11ShaderProgram::~D3D11ShaderProgram() { ReleaseAndClear(shader); }

// Several types share a stage because they differ only in shader level: 13, 15 and 16 are the
// vertex programs of levels 9, 4 and 5.
int32_t GetD3D11ProgramStage(int32_t type) {
  switch (type) {
    case 13:
    case 15:
    case 16:
      return 1;
    case 14:
    case 17:
    case 18:
      return 2;
    case 19:
    case 20:
      return 3;
    case 21:
      return 4;
    case 22:
      return 5;
    default:
      return 0;
  }
}

int32_t PrepareShaderBlob(int32_t type, const uint8_t* blob, size_t size, DynamicArray<uint8_t>& out) {
  const int32_t level = LevelOfType(type);
  if (size == 0 || blob == nullptr) {
    ENGINE_REPORT(kReportError, "Direct3D 11: empty GPU program blob");
    return kD3D11ShaderUnusable;
  }
  // The first byte picks the header length, so a 46-byte blob yields 40 container bytes when that
  // byte is non-zero and 45 when it is zero. At least one byte must remain after the header.
  const size_t header = blob[0] != 0 ? 6 : 1;
  if (header >= size) {
    ENGINE_REPORT(kReportError, "Direct3D 11: GPU program blob of %zu bytes ends inside its header", size);
    return kD3D11ShaderUnusable;
  }
  if (out.tag == 0) out.tag = kMemoryTagShaderBytes;
  if (!ResizeArrayElements(out, size - header, kMemoryTagShaderBytes)) {
    ENGINE_REPORT(kReportMemoryError, "Direct3D 11: out of memory for a GPU program of %zu bytes", size);
    return kD3D11ShaderUnusable;
  }
  memcpy(out.data, blob + header, size - header);
  // The patch runs on the copy in out, so the caller's blob stays unchanged. Its result is
  // ignored: a container without the chunk is passed on as it is.
  if (level < kD3D11ShaderLevel4 && GetGraphicsCapabilities()->backend.direct3D11.workaround != 0) {
    StripPartialPrecisionAon9(out.data, out.size);
  }
  return level;
}

bool StripPartialPrecisionAon9(uint8_t* container, size_t length) {
  uint8_t* chunk = const_cast<uint8_t*>(FindDxbcChunk(container, length, MakeDxbcTag('A', 'o', 'n', '9')));
  if (chunk == nullptr) return false;
  const uint32_t chunkSize = GetDxbcChunkDataSize(chunk);
  // This keeps the offset read at data + 12 inside the chunk and stops chunkSize - 4 below from
  // wrapping around.
  if (chunkSize < 20) return false;
  uint8_t* data = chunk + 8;
  const uint32_t start = ReadWord(data + 12);
  // The token stream runs from 4 bytes past the offset at data + 12 to the chunk's end; whole
  // tokens only.
  if (start > chunkSize - 4) return true;
  const size_t first = start + 4;
  // With a chunk of 100 bytes and a start of 36, first is 40 and 15 whole tokens remain.
  const size_t tokens = (chunkSize - first) / 4;
  bool changed = false;
  size_t at = 0;
  while (at < tokens) {
    uint8_t* instruction = data + first + 4 * at;
    const uint32_t token = ReadWord(instruction);
    const uint32_t opcode = token & 0xFFFF;
    // Bits 24 to 27 hold the number of parameter tokens after the instruction. Token 0x03000005 is
    // opcode 5 with three parameters, so the next instruction lies four tokens on.
    const uint32_t count = (token >> 24) & 0xF;
    const bool skipped = opcode == kOpcodeCallNz || opcode == kOpcodeLoop || opcode == kOpcodeIfc ||
                         opcode == kOpcodeBreakc || opcode == kOpcodeDefb || opcode == kOpcodeDefi ||
                         opcode == kOpcodeDef || opcode == kOpcodeSetp;
    size_t parameter = 0;
    if (!skipped) {
      // A declaration carries its usage token first and the register second, hence parameter 2.
      // Other instructions have their destination first, and those with fewer than two parameters
      // are left alone.
      if (opcode == kOpcodeDcl && count == 2) {
        parameter = 2;
      } else if (count > 1) {
        parameter = 1;
      }
    }
    // A last instruction cut short by the chunk's end must not lead to a read or write past it.
    if (parameter != 0 && at + parameter < tokens) {
      uint8_t* word = instruction + 4 * parameter;
      const uint32_t value = ReadWord(word);
      if ((value & kPartialPrecisionBit) != 0) {
        WriteWord(word, value & ~kPartialPrecisionBit);
        changed = true;
      }
    }
    at += count + 1;
  }
  // The checksum covers the patched tokens, and the runtime rejects a container whose checksum
  // does not match. An unchanged container keeps the one it has.
  if (changed && length > 20) WriteDxbcChecksum(container, length);
  return true;
}

// The stage and the type are separate arguments and are not checked against each other;
// GetD3D11ProgramStage gives the stage that fits a type.
D3D11ShaderProgram* CreateD3D11ShaderProgram(RenderDeviceSharedMaps& maps, int32_t stage, int32_t type,
                                             const uint8_t* blob, size_t size) {
  auto* program = NewTagged<D3D11ShaderProgram>(kMemoryTagPrograms);
  if (program == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Direct3D 11: out of memory for a GPU program");
    return nullptr;
  }
  program->stage = stage;
  DynamicArray<uint8_t> bytes;
  bytes.tag = kMemoryTagShaderBytes;
  program->shaderLevel = PrepareShaderBlob(type, blob, size, bytes);
  if (program->shaderLevel == kD3D11ShaderUnusable) {
    LogFormatted("Direct3D 11: GPU program of type %d is unusable\n", type);
    program->failed = 1;
    bytes.FreeStorage();
    return program;
  }
  // A stage outside 1 to 5 calls no creation method, and this starting value sends it down the
  // failure path.
  HRESULT result = E_INVALIDARG;
  switch (stage) {
    case 1:
      // The signature is interned from the container, so this has to happen before the bytes are
      // freed.
      program->inputSignature = InternInputSignature(maps, bytes.data, bytes.size);
      result = Create(&ID3D11Device::CreateVertexShader, bytes, &program->shader);
      break;
    case 2:
      result = Create(&ID3D11Device::CreatePixelShader, bytes, &program->shader);
      break;
    case 3:
      result = Create(&ID3D11Device::CreateGeometryShader, bytes, &program->shader);
      break;
    case 4:
      result = Create(&ID3D11Device::CreateHullShader, bytes, &program->shader);
      break;
    case 5:
      result = Create(&ID3D11Device::CreateDomainShader, bytes, &program->shader);
      break;
    default:
      break;
  }
  bytes.FreeStorage();
  if (Succeeded(result) && program->shader != nullptr) {
    char name[48];
    snprintf(name, sizeof name, "GpuProgram type %d", type);
    SetDebugObjectName(program->shader, name);
  } else {
    LogFormatted("Direct3D 11: shader creation for GPU program type %d failed (0x%08x)\n", type,
                 static_cast<uint32_t>(result));
    program->shader = nullptr;
    program->failed = 1;
  }
  return program;
}

// The tag must be the one the program was allocated with; the destructor releases the shader.
void DestroyD3D11ShaderProgram(D3D11ShaderProgram* program) {
  if (program != nullptr) DeleteTagged(program, kMemoryTagPrograms);
}
