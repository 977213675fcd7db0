// GPU skinning through stream output: bone matrices in a shader-readable buffer (three float4 rows
// per bone), and a pass that draws the source vertices as points through the built-in skinning
// program, streaming the deformed vertices into the destination buffer. The pipeline state a pass
// replaces is saved before the first pass and set again when a pass asks for it.
#pragma once

#include <cstdint>
#include <map>

#include "platform/d3d11/d3d11_api.h"

class RenderDeviceSharedMaps;
struct Matrix44;

struct D3D11SkinBoneBuffer {
  ~D3D11SkinBoneBuffer();
  // count 4x4 matrices; a new count makes the buffer anew. False (reported) when it cannot be made
  // or mapped.
  bool Upload(const Matrix44* matrices, int32_t count);

  int32_t matrixCount = 0;
  ID3D11Buffer* buffer = nullptr;
  ID3D11ShaderResourceView* view = nullptr;
};

struct D3D11SkinningShaderSet {
  ID3D11GeometryShader* geometry = nullptr;  // streams the vertex program's outputs
  ID3D11VertexShader* vertex = nullptr;
  ID3D11InputLayout* layout = nullptr;
};

class D3D11SkinningState {
 public:
  explicit D3D11SkinningState(RenderDeviceSharedMaps& maps) : maps_(maps) {}
  ~D3D11SkinningState();
  D3D11SkinningState(const D3D11SkinningState&) = delete;
  D3D11SkinningState& operator=(const D3D11SkinningState&) = delete;

  // The set of a channel set and bone count, made once; null for a set without a program or when
  // a shader cannot be made (kept as null, reported once).
  const D3D11SkinningShaderSet* GetShaderSet(uint32_t channels, int32_t bones);

  // One pass: the source (with its stride) and weights drawn as vertexCount points into the
  // destination. With restore, what the passes replaced is bound again afterwards.
  void SkinMesh(ID3D11Buffer* source, uint32_t sourceStride, ID3D11Buffer* weights, const D3D11SkinBoneBuffer& bones,
                ID3D11Buffer* destination, int32_t vertexCount, int32_t boneCount, uint32_t channels, bool restore);

  const D3D11SkinningShaderSet* BoundSet() const { return bound_; }
  size_t ShaderSetCount() const { return sets_.size(); }

 private:
  void SaveState(ID3D11DeviceContext* context);
  void RestoreState(ID3D11DeviceContext* context);

  RenderDeviceSharedMaps& maps_;
  std::map<uint32_t, D3D11SkinningShaderSet*> sets_;  // channels + 0x10000 x bones
  const D3D11SkinningShaderSet* bound_ = nullptr;
  struct Saved {
    ID3D11VertexShader* vertex;
    ID3D11GeometryShader* geometry;
    ID3D11PixelShader* pixel;
    ID3D11HullShader* hull;
    ID3D11DomainShader* domain;
    D3D11_PRIMITIVE_TOPOLOGY topology;
    ID3D11ShaderResourceView* vertexView;
  } saved_{};
  ID3D11DepthStencilState* disabledDepth_ = nullptr;
};
