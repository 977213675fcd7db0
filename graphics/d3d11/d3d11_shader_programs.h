// Direct3D 11 GPU programs: a program blob's container (after its header, with the level-9
// partial-precision patch where the adapter needs it) made into a shader object of its stage. The
// vertex stage also interns its input signature, which picks the input layout at the draws.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "graphics/device/programs/gpu_program_bindings.h"
#include "graphics/device/render_device_shared_maps.h"
#include "platform/d3d11/d3d11_api.h"

// Shader levels PrepareShaderBlob gives.
constexpr int32_t kD3D11ShaderLevel9 = 1;
constexpr int32_t kD3D11ShaderLevel4 = 4;
constexpr int32_t kD3D11ShaderLevel5 = 7;
constexpr int32_t kD3D11ShaderUnusable = 8;

class D3D11ShaderProgram : public GpuProgramBindings {
 public:
  ~D3D11ShaderProgram() override;

  int32_t shaderLevel = kD3D11ShaderUnusable;
  ID3D11DeviceChild* shader = nullptr;
  const InternedSignature* inputSignature = nullptr;  // vertex programs
};

// The stage of a program type (1 vertex ... 5 domain); 0 for a type outside 13 to 22.
int32_t GetD3D11ProgramStage(int32_t type);

// The container of the blob into out; the shader level.
int32_t PrepareShaderBlob(int32_t type, const uint8_t* blob, size_t size, DynamicArray<uint8_t>& out);

// Clears the partial-precision bit of the level-9 token stream and rewrites the checksum when a bit
// changed; false when there is no usable Aon9 chunk.
bool StripPartialPrecisionAon9(uint8_t* container, size_t length);

// Null only when the object cannot be allocated; a program whose shader could not be made is
// returned with failed set.
D3D11ShaderProgram* CreateD3D11ShaderProgram(RenderDeviceSharedMaps& maps, int32_t stage, int32_t type,
                                             const uint8_t* blob, size_t size);
void DestroyD3D11ShaderProgram(D3D11ShaderProgram* program);
