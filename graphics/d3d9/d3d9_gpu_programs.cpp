/*
 * Turns shader token streams into native vertex and pixel shaders, and spreads parameter value
 * streams over the constant registers. Creation runs from CreateD3D9GpuProgram through a program's
 * constructor, which checks the shader model, copies and checks the tokens, and only then calls
 * the device; a failure on that path leaves the program marked failed with a null shader. Applying
 * values walks the stream once from front to back: loose values, then constant buffer lists, then
 * the texture list. Each part's start is known only once the part before it has been read.
 */
#include "graphics/d3d9/d3d9_gpu_programs.h"

#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/d3d9/d3d9_loading.h"
#include "graphics/device/device_types.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/programs/gpu_programs.h"
#include "platform/d3d9/d3d9_shader_tokens.h"
#include "graphics/device/programs/gpu_program_parameters.h"

namespace {

// The token copy is short-lived: MakeShader frees it before it returns.
constexpr MemoryTag kMemoryTagShaderTokens = kMemoryTagThreadTemp;

// Truncation toward zero; values outside the 32-bit range (and NaN) are clamped.
int32_t TruncateToRegister(float value) {
  // The comparison is negated so that NaN, which fails every comparison, lands here too and
  // becomes 0. The cast below is undefined for values out of range, so both bounds must be checked
  // first.
  if (!(value > -2147483648.0f)) return value != value ? 0 : INT32_MIN;
  // 2147483648.0f is 2^31, the first float past the range; INT32_MAX itself has no exact float. In
  // range, 3.9 gives 3 and -3.9 gives -3.
  if (!(value < 2147483648.0f)) return INT32_MAX;
  return static_cast<int32_t>(value);
}

// Copies the bytes because a position in the stream need not be aligned for a float.
float ReadFloat(const uint8_t* at) {
  float value;
  memcpy(&value, at, 4);
  return value;
}

bool IsShaderModel3(int32_t type) { return type == kD3D9ProgramTypeVertex3 || type == kD3D9ProgramTypeFragment3; }

// The token stream of a blob, bounded: the layer reads a stream up to its end token, so one without
// it inside the blob is refused here. False (reported with the reason) when the stream is unusable.
bool PrepareTokens(const char* what, uint32_t stage, const uint8_t* bytecode, size_t size,
                   DynamicArray<uint32_t>& tokens) {
  // Eight bytes are two tokens, the least that can hold a version and an end token. MakeShader
  // relies on this when it logs the second token without a check.
  if (bytecode == nullptr || size < 8 || size % 4 != 0) {
    LogFormatted("Direct3D 9: %s program of %zu bytes is no token stream\n", what, size);
    return false;
  }
  tokens.tag = kMemoryTagShaderTokens;
  if (!tokens.ReserveElements(size / 4)) {
    ENGINE_REPORT(kReportMemoryError, "Direct3D 9: out of memory for a %s program of %zu bytes", what, size);
    return false;
  }
  tokens.size = size / 4;
  memcpy(tokens.data, bytecode, size);
  const D3DCAPS9& caps = GetGraphicsCapabilities()->backend.direct3D9.caps;
  // The stage picks which of the adapter's two shader versions the stream is held against.
  const uint32_t adapterVersion = stage == kD3D9VertexVersionPrefix ? caps.VertexShaderVersion : caps.PixelShaderVersion;
  const D3D9ShaderCheck check =
      CheckD3D9ShaderTokens(tokens.data, tokens.size, stage, adapterVersion, caps.MaxVertexShaderConst, nullptr);
  if (check != D3D9ShaderCheck::kOk) {
    LogFormatted("Direct3D 9: %s program refused (check %d): %08X %08X %08X %08X\n", what, static_cast<int>(check),
                 tokens.data[0], tokens.size > 1 ? tokens.data[1] : 0u, tokens.size > 2 ? tokens.data[2] : 0u,
                 tokens.size > 3 ? tokens.data[3] : 0u);
    return false;
  }
  return true;
}

// Shader model 3 types need an adapter of shader level 30; refused quietly otherwise.
bool PrepareProgram(GpuProgramBindings& program, int32_t type, int32_t stage) {
  // Set before the check that can fail, since MakeShader reads the stage to choose its checks and
  // messages.
  program.stage = stage;
  program.secondByte = IsShaderModel3(type) ? 2 : 0;
  if (IsShaderModel3(type) && GetGraphicsCapabilities()->shaderLevel <= 29) {
    program.failed = 1;
    return false;
  }
  return true;
}

// Registers for one value parameter, built on the stack (at most the 256 registers of a shadow).
struct RegisterBlock {
  // Not cleared on construction: only the first count rows hold values after BuildRegisters.
  float floats[kD3D9ConstantRegisters][4];
  int32_t count = 0;
};

// The registers the entry writes: matrices transposed into rows (the parameter's row count for the
// last one), scalars as (value, 0, 0, 0), vectors as four floats. False when they would pass 256.
bool BuildRegisters(const ValueParameter& parameter, const uint8_t* values, int32_t count, RegisterBlock& block) {
  block.count = 0;
  if ((parameter.flags & kValueParameterMatrix) != 0) {
    const int32_t rows = parameter.rows >= 1 && parameter.rows <= 4 ? parameter.rows : 4;
    // Matrices before the last take four registers each, so three matrices of 3 rows need 2 * 4 +
    // 3 = 11. The sum is made in 64 bits so that a huge count from the stream cannot wrap past the
    // check.
    const int64_t registers = static_cast<int64_t>(count - 1) * 4 + rows;
    if (registers > kD3D9ConstantRegisters) return false;
    for (int32_t m = 0; m < count; ++m) {
      // The stream stores 16 floats for a matrix even when fewer rows are used.
      const uint8_t* matrix = values + 64 * m;
      const int32_t used = m + 1 == count ? rows : 4;
      for (int32_t r = 0; r < used; ++r) {
        // The source holds a matrix column by column, so row r gathers floats r, 4 + r, 8 + r and
        // 12 + r; register 1 of a matrix gets floats 1, 5, 9 and 13.
        for (int32_t c = 0; c < 4; ++c) block.floats[block.count][c] = ReadFloat(matrix + 4 * (c * 4 + r));
        ++block.count;
      }
    }
    return true;
  }
  if (count > kD3D9ConstantRegisters) return false;
  // Scalars lie 4 bytes apart in the stream, while vectors take 16 bytes each even with two or
  // three columns.
  const bool scalar = parameter.columns <= 1;
  for (int32_t e = 0; e < count; ++e) {
    float* target = block.floats[block.count++];
    if (scalar) {
      target[0] = ReadFloat(values + 4 * e);
      target[1] = target[2] = target[3] = 0.0f;
    } else {
      for (int32_t c = 0; c < 4; ++c) target[c] = ReadFloat(values + 16 * e + 4 * c);
    }
  }
  return true;
}

void ReportOutside(const ConstantShadow& shadow, const ValueParameter& parameter, const char* set, int32_t limit) {
  ENGINE_ERROR("Direct3D 9: parameter %d at %s register %d of the %s stage leaves the %d registers; not written",
               parameter.name, set, parameter.registerOrOffset, shadow.pixel ? "pixel" : "vertex", limit);
}

// Writes an entry whole or not at all: the range is checked before the first register is touched.
void WriteEntry(const ValueParameter& parameter, const uint8_t* values, int32_t count, ConstantShadow& shadow,
                IDirect3DDevice9* device) {
  RegisterBlock block;
  const int32_t set = parameter.fourth;
  const int32_t limit = set == kD3D9RegisterSetFloat ? kD3D9ConstantRegisters : kD3D9IntegerRegisters;
  const char* setName = set == kD3D9RegisterSetFloat ? "float" : set == kD3D9RegisterSetInteger ? "integer" : "boolean";
  // BuildRegisters comes first because block.count is only known after it. The room left is found
  // by subtraction, which cannot overflow: integer register 14 leaves 16 - 14 = 2, so a block of 3
  // is refused. This check also keeps the 16-row arrays below within bounds.
  if (!BuildRegisters(parameter, values, count, block) || parameter.registerOrOffset < 0 ||
      parameter.registerOrOffset >= limit || block.count > limit - parameter.registerOrOffset) {
    ReportOutside(shadow, parameter, setName, limit);
    return;
  }
  const uint32_t first = static_cast<uint32_t>(parameter.registerOrOffset);
  // Float values stop at the shadow; no device call is made for them here.
  if (set == kD3D9RegisterSetFloat) {
    SetShadowConstants(shadow, parameter.registerOrOffset, block.floats[0], block.count);
    return;
  }
  // Without a device, integer and boolean values are dropped silently, as no shadow keeps them.
  if (device == nullptr) return;
  int32_t integers[kD3D9IntegerRegisters][4];
  for (int32_t r = 0; r < block.count; ++r) {
    for (int32_t c = 0; c < 4; ++c) integers[r][c] = TruncateToRegister(block.floats[r][c]);
  }
  const uint32_t registers = static_cast<uint32_t>(block.count);
  if (set == kD3D9RegisterSetInteger) {
    if (shadow.pixel) {
      device->SetPixelShaderConstantI(first, integers[0], registers);
    } else {
      device->SetVertexShaderConstantI(first, integers[0], registers);
    }
    return;
  }
  // A boolean register takes one word: the first of each element.
  int32_t booleans[kD3D9IntegerRegisters];
  // The values have already been truncated, so 1.0 arrives as 1 and 0.5 as 0.
  for (int32_t r = 0; r < block.count; ++r) booleans[r] = integers[r][0];
  if (shadow.pixel) {
    device->SetPixelShaderConstantB(first, booleans, registers);
  } else {
    device->SetVertexShaderConstantB(first, booleans, registers);
  }
}

}  // namespace

const uint8_t* WriteD3D9ParameterValues(const GpuProgramParameters& parameters, const uint8_t* stream, size_t length,
                                        ConstantShadow& shadow, IDirect3DDevice9* device) {
  if (stream == nullptr) return nullptr;
  const uint8_t* end = stream + length;
  // ReadValueList hands each entry to the callback and returns the position after the list, or
  // null on a bad stream. Entries before the bad one have been written by then.
  const uint8_t* position = ReadValueList(
      parameters.GetLooseList(), stream, end,
      [&](uint32_t, const ValueParameter& parameter, const uint8_t* values, int32_t count) {
        WriteEntry(parameter, values, count, shadow, device);
      });
  // Direct3D 9 programs have no constant buffers; lists of any are passed over.
  for (int32_t b = 0; b < parameters.GetConstantBufferCount() && position != nullptr; ++b) {
    // The empty callback discards the values, but the list must still be read to find where the
    // next one starts.
    position = ReadValueList(parameters.GetConstantBufferList(b), position, end,
                             [](uint32_t, const ValueParameter&, const uint8_t*, int32_t) {});
  }
  return position;
}

bool D3D9GpuProgram::ApplyParameterValues(RenderDevice& device, ConstantShadow& shadow,
                                          const GpuProgramParameters& parameters, const uint8_t* stream,
                                          size_t length) {
  const uint8_t* position = WriteD3D9ParameterValues(parameters, stream, length, shadow, GetD3D9Device());
  const uint8_t* end = stream + length;
  if (position == nullptr) {
    ENGINE_ERROR("Direct3D 9: the value stream of a program for stage %d is cut short", stage);
    return false;
  }
  int32_t textureCount = 0;
  // Fewer than four bytes cannot hold a texture count, so the stream ends here without error.
  if (end - position < 4) return true;  // a stream of values only
  memcpy(&textureCount, position, 4);
  // Each texture entry takes 12 bytes. Dividing the bytes left avoids a product that could
  // overflow: 28 bytes from position leave 24 after the count, room for 2 entries.
  if (textureCount < 0 || static_cast<size_t>(end - position - 4) / 12 < static_cast<size_t>(textureCount)) {
    ENGINE_ERROR("Direct3D 9: the texture list of a program for stage %d is cut short", stage);
    return false;
  }
  const bool vertexTextures = GetGraphicsCapabilities()->featureFlags[kFeatureVertexTextureFetch] != 0;
  // The position still points at the count, not at the first entry. Where the vertex stage has no
  // texture support the list is skipped and the call still succeeds.
  if (stage == kProgramStageFragment || vertexTextures) SubmitProgramBindingList(position, device, stage);
  return true;
}

namespace {

// The shader of a program of the stage, or null with the program marked failed.
template <typename Shader>
Shader* MakeShader(GpuProgramBindings& program, const uint8_t* bytecode, size_t size,
                   HRESULT (IDirect3DDevice9::*create)(const uint32_t*, Shader**)) {
  const bool vertex = program.stage == kProgramStageVertex;
  DynamicArray<uint32_t> tokens;
  IDirect3DDevice9* device = GetD3D9Device();
  Shader* shader = nullptr;
  // Starts as a failure so that refused tokens or a missing device take the same path as a failed
  // create call.
  HRESULT result = D3DERR_INVALIDCALL;
  if (PrepareTokens(vertex ? "vertex" : "fragment", vertex ? kD3D9VertexVersionPrefix : kD3D9PixelVersionPrefix,
                    bytecode, size, tokens) &&
      device != nullptr) {
    // The member pointer lets both shader kinds share this function; a negative HRESULT means
    // failure.
    result = (device->*create)(tokens.data, &shader);
    if (result < 0 && vertex) {
      LogFormatted("Direct3D 9: vertex shader creation failed (0x%08X)\n", static_cast<uint32_t>(result));
    } else if (result < 0) {
      // A pixel shader's first words tell which program it was.
      LogFormatted("Direct3D 9: pixel shader creation failed (0x%08X): %08X %08X %08X %08X\n",
                   static_cast<uint32_t>(result), tokens.data[0], tokens.data[1], tokens.size > 2 ? tokens.data[2] : 0u,
                   tokens.size > 3 ? tokens.data[3] : 0u);
    }
  }
  // Runs on success and failure alike, after the log lines above have read the tokens.
  tokens.FreeStorage();
  if (result < 0) {
    program.failed = 1;
    return nullptr;
  }
  return shader;
}

}  // namespace

// A constructor cannot return an error, so a failure shows only as a null shader and the failed
// mark.
D3D9VertexProgram::D3D9VertexProgram(int32_t type, const uint8_t* bytecode, size_t size) {
  if (PrepareProgram(*this, type, kProgramStageVertex)) {
    shader = MakeShader(*this, bytecode, size, &IDirect3DDevice9::CreateVertexShader);
  }
}

D3D9VertexProgram::~D3D9VertexProgram() {
  if (shader != nullptr) shader->Release();
}

D3D9FragmentProgram::D3D9FragmentProgram(int32_t type, const uint8_t* bytecode, size_t size) {
  if (PrepareProgram(*this, type, kProgramStageFragment)) {
    shader = MakeShader(*this, bytecode, size, &IDirect3DDevice9::CreatePixelShader);
  }
}

D3D9FragmentProgram::~D3D9FragmentProgram() {
  if (shader != nullptr) shader->Release();
}

GpuProgramBindings* CreateD3D9GpuProgram(int32_t type, const uint8_t* bytecode, size_t size) {
  GpuProgramBindings* program = nullptr;
  if (type == kD3D9ProgramTypeVertex2 || type == kD3D9ProgramTypeVertex3) {
    program = NewTagged<D3D9VertexProgram>(kMemoryTagDeviceObject, type, bytecode, size);
  } else if (type == kD3D9ProgramTypeFragment2 || type == kD3D9ProgramTypeFragment3) {
    program = NewTagged<D3D9FragmentProgram>(kMemoryTagDeviceObject, type, bytecode, size);
  } else {
    return nullptr;
  }
  // Unknown types have already returned, so null here can only mean that the allocation failed.
  if (program == nullptr) ENGINE_REPORT(kReportMemoryError, "Direct3D 9: out of memory for a GPU program of type %d", type);
  return program;
}

void DestroyD3D9GpuProgram(GpuProgramBindings* program) {
  // The tag must match the one CreateD3D9GpuProgram allocated with.
  if (program != nullptr) DeleteTagged(program, kMemoryTagDeviceObject);
}
