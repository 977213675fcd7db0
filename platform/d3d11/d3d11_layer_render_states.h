// The layer's blend, depth-stencil and rasterizer states: each keeps the description it was made
// from, checked at creation. Internal to the layer.
#pragma once

#include "platform/d3d11/d3d11_layer_objects.h"

template <typename Interface>
class LayerSimpleInterface : public Interface {
 public:
  // Only IID_IUnknown is answered; a query for the interface's own id gets E_NOINTERFACE. The out
  // pointer is cleared before the id is compared, so a refused query leaves null in it.
  HRESULT QueryInterface(const GUID& id, void** out) override {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (!(id == IID_IUnknown)) return E_NOINTERFACE;
    // The explicit this-> is required: Interface is a template parameter, so the compiler does not
    // look into that base for an unqualified name.
    this->AddRef();
    *out = static_cast<Interface*>(this);
    return S_OK;
  }
};

class LayerBlendState final : public LayerSimpleInterface<ID3D11BlendState1>, public LayerObjectCore {
 public:
  // The description is copied into the state, so the caller may reuse or free its own once the
  // constructor returns; no method shown here changes the copy afterwards.
  explicit LayerBlendState(const D3D11_BLEND_DESC1& desc) : LayerObjectCore("blend"), desc_(desc) {}
  ENGINE_LAYER_CHILD_METHODS
  void GetDesc(D3D11_BLEND_DESC* out) override;
  void GetDesc1(D3D11_BLEND_DESC1* out) override { *out = desc_; }

 private:
  D3D11_BLEND_DESC1 desc_;
};

class LayerDepthStencilState final : public LayerSimpleInterface<ID3D11DepthStencilState>, public LayerObjectCore {
 public:
  explicit LayerDepthStencilState(const D3D11_DEPTH_STENCIL_DESC& desc) : LayerObjectCore("dss"), desc_(desc) {}
  ENGINE_LAYER_CHILD_METHODS
  void GetDesc(D3D11_DEPTH_STENCIL_DESC* out) override { *out = desc_; }

 private:
  D3D11_DEPTH_STENCIL_DESC desc_;
};

class LayerRasterizerState final : public LayerSimpleInterface<ID3D11RasterizerState>, public LayerObjectCore {
 public:
  explicit LayerRasterizerState(const D3D11_RASTERIZER_DESC& desc) : LayerObjectCore("rs"), desc_(desc) {}
  ENGINE_LAYER_CHILD_METHODS
  void GetDesc(D3D11_RASTERIZER_DESC* out) override { *out = desc_; }

 private:
  D3D11_RASTERIZER_DESC desc_;
};
