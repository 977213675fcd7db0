// Direct3D 9 GPU programs: a vertex shader (program types 9 and 10) or a pixel shader (types 11 and
// 12, the second of each pair for shader model 3) made from the program's token stream, and how a
// value stream of its parameters reaches the constant registers: float registers through the
// stage's shadow, integer and boolean registers straight to Direct3D.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/d3d9/d3d9_constant_shadows.h"
#include "graphics/device/programs/gpu_program_bindings.h"
#include "platform/d3d9/d3d9_api.h"

class GpuProgramParameters;
class RenderDevice;

constexpr int32_t kD3D9ProgramTypeVertex2 = 9;
constexpr int32_t kD3D9ProgramTypeVertex3 = 10;
constexpr int32_t kD3D9ProgramTypeFragment2 = 11;
constexpr int32_t kD3D9ProgramTypeFragment3 = 12;

// The register set of a value parameter (its fourth field).
constexpr int32_t kD3D9RegisterSetFloat = 0;
constexpr int32_t kD3D9RegisterSetInteger = 1;
constexpr int32_t kD3D9RegisterSetBoolean = 2;
constexpr int32_t kD3D9IntegerRegisters = 16;

class D3D9GpuProgram : public GpuProgramBindings {
 public:
  // The native shader as the device binds it; null when creation failed.
  virtual IUnknown* NativeShader() const = 0;
  // Writes the stream into the stage's registers, then submits its texture bindings for the stage
  // (the vertex stage only where vertex textures are supported). False when the stream is cut short
  // or names a parameter the program lacks (reported; what came before stays written).
  bool ApplyParameterValues(RenderDevice& device, ConstantShadow& shadow, const GpuProgramParameters& parameters,
                            const uint8_t* stream, size_t length);
};

class D3D9VertexProgram final : public D3D9GpuProgram {
 public:
  D3D9VertexProgram(int32_t type, const uint8_t* bytecode, size_t size);
  ~D3D9VertexProgram() override;
  IUnknown* NativeShader() const override { return shader; }
  IDirect3DVertexShader9* shader = nullptr;
};

class D3D9FragmentProgram final : public D3D9GpuProgram {
 public:
  D3D9FragmentProgram(int32_t type, const uint8_t* bytecode, size_t size);
  ~D3D9FragmentProgram() override;
  IUnknown* NativeShader() const override { return shader; }
  IDirect3DPixelShader9* shader = nullptr;
};

// The program object of a type 9 to 12 (null for another type or without memory); a program whose
// shader could not be made comes back with failed set.
GpuProgramBindings* CreateD3D9GpuProgram(int32_t type, const uint8_t* bytecode, size_t size);
void DestroyD3D9GpuProgram(GpuProgramBindings* program);

// The value lists of a stream into the shadow (float registers) and to device (integer and boolean
// registers; device may be null). Registers outside the shadow or the integer and boolean sets are
// refused with a report. The position of the stream's texture list, or null when the stream is cut
// short or names an unknown parameter.
const uint8_t* WriteD3D9ParameterValues(const GpuProgramParameters& parameters, const uint8_t* stream, size_t length,
                                        ConstantShadow& shadow, IDirect3DDevice9* device);
