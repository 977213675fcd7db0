// The layer's shaders and input layouts: a shader keeps its checked container, its stage, the
// descriptors vkd3d-shader found in it and (vertex shaders) its input signature; an input layout
// keeps its elements. Draws check what is bound against them. Internal to the layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d11/d3d11_layer_objects.h"

// 1 vertex, 2 pixel, 3 geometry, 4 hull, 5 domain.
constexpr int32_t kLayerStageCount = 5;
// The compute stage's number (outside the five graphics stages a draw checks).
constexpr int32_t kLayerComputeStage = 6;

struct LayerDescriptor {
  uint32_t type;  // 0 shader resource, 1 unordered access, 2 constant buffer, 3 sampler
  uint32_t space;
  uint32_t index;
  uint32_t count;
};

struct LayerSignatureElement {
  std::string semantic;
  uint32_t index;
  uint32_t systemValue;  // 0: fed by the input assembler
};

class LayerShaderCore : public LayerObjectCore {
 public:
  LayerShaderCore(const char* kind, int32_t shaderStage) : LayerObjectCore(kind), stage(shaderStage) {}
  int32_t stage;
  std::vector<uint8_t> bytecode;
  std::vector<LayerDescriptor> descriptors;
  std::vector<LayerSignatureElement> inputs;  // vertex shaders: what the input assembler must feed
  uint32_t streamStride = 0;                   // geometry shaders with stream output: bytes per vertex
};

template <typename Interface>
class LayerShader final : public Interface, public LayerShaderCore {
 public:
  LayerShader(const char* kind, int32_t shaderStage) : LayerShaderCore(kind, shaderStage) {}
  HRESULT QueryInterface(const GUID& id, void** out) override {
    if (out == nullptr) return E_INVALIDARG;
    if (id == IID_IUnknown) {
      AddReference();
      *out = static_cast<Interface*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ENGINE_LAYER_CHILD_METHODS
};

using LayerVertexShader = LayerShader<ID3D11VertexShader>;
using LayerPixelShader = LayerShader<ID3D11PixelShader>;
using LayerGeometryShader = LayerShader<ID3D11GeometryShader>;
using LayerHullShader = LayerShader<ID3D11HullShader>;
using LayerDomainShader = LayerShader<ID3D11DomainShader>;
using LayerComputeShader = LayerShader<ID3D11ComputeShader>;

struct LayerInputElement {
  std::string semantic;
  uint32_t index;
  DXGI_FORMAT format;
  uint32_t slot;
  uint32_t offset;  // resolved when the description asked for the next aligned offset
  uint32_t perInstance;
  uint32_t stepRate;
};

class LayerInputLayout final : public ID3D11InputLayout, public LayerObjectCore {
 public:
  LayerInputLayout() : LayerObjectCore("layout") {}
  HRESULT QueryInterface(const GUID& id, void** out) override;
  ENGINE_LAYER_CHILD_METHODS
  std::vector<LayerInputElement> elements;
};

// The shader behind an interface pointer the layer made; null for null or a foreign object.
LayerShaderCore* AsLayerShader(ID3D11DeviceChild* shader);

// Checks a container for the stage at the level and fills the shader's record; S_OK or
// E_INVALIDARG (the reason and vkd3d-shader's messages logged).
HRESULT PrepareLayerShader(const void* bytecode, size_t length, int32_t stage, D3D_FEATURE_LEVEL level,
                           LayerShaderCore& shader);

// Checks the elements against the signature container; S_OK or E_INVALIDARG.
HRESULT PrepareLayerInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, uint32_t count, const void* signature,
                                size_t signatureLength, LayerInputLayout& layout);
