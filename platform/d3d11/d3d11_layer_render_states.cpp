#include "platform/d3d11/d3d11_layer_render_states.h"

#include <new>

namespace {

bool IsBlend(uint32_t value) { return (value >= 1 && value <= 11) || (value >= 14 && value <= 19); }
// Colour factors have no place in the alpha fields.
bool IsAlphaBlend(uint32_t value) {
  return IsBlend(value) && value != D3D11_BLEND_SRC_COLOR && value != D3D11_BLEND_INV_SRC_COLOR &&
         value != D3D11_BLEND_DEST_COLOR && value != D3D11_BLEND_INV_DEST_COLOR && value != D3D11_BLEND_SRC1_COLOR &&
         value != D3D11_BLEND_INV_SRC1_COLOR;
}
bool IsBlendOp(uint32_t value) { return value >= 1 && value <= 5; }
bool IsBool(int32_t value) { return value == 0 || value == 1; }
bool IsComparison(uint32_t value) { return value >= 1 && value <= 8; }
bool IsStencilOp(uint32_t value) { return value >= 1 && value <= 8; }

bool CheckTarget(const D3D11_RENDER_TARGET_BLEND_DESC1& t, bool logicAllowed) {
  if (!IsBool(t.BlendEnable) || !IsBool(t.LogicOpEnable) || t.RenderTargetWriteMask > 15) return false;
  if (t.LogicOpEnable != 0 && (!logicAllowed || t.BlendEnable != 0 || t.LogicOp > D3D11_LOGIC_OP_OR_INVERTED)) {
    return false;
  }
  if (t.BlendEnable == 0) return true;
  return IsBlend(t.SrcBlend) && IsBlend(t.DestBlend) && IsBlendOp(t.BlendOp) && IsAlphaBlend(t.SrcBlendAlpha) &&
         IsAlphaBlend(t.DestBlendAlpha) && IsBlendOp(t.BlendOpAlpha);
}

void LogBlend(const char* name, const D3D11_BLEND_DESC1& d) {
  const D3D11_RENDER_TARGET_BLEND_DESC1& t = d.RenderTarget[0];
  GetLayerState().Log(name, "%d,%d,%d,%d,%u,%u,%u,%u,%u,%u,%u,0x%x", d.AlphaToCoverageEnable, d.IndependentBlendEnable,
                      t.BlendEnable, t.LogicOpEnable, t.SrcBlend, t.DestBlend, t.BlendOp, t.SrcBlendAlpha,
                      t.DestBlendAlpha, t.BlendOpAlpha, t.LogicOp, t.RenderTargetWriteMask);
}

HRESULT MakeBlend(const D3D11_BLEND_DESC1& desc, bool logicAllowed, ID3D11BlendState1** out) {
  if (!IsBool(desc.AlphaToCoverageEnable) || !IsBool(desc.IndependentBlendEnable)) return E_INVALIDARG;
  const int count = desc.IndependentBlendEnable != 0 ? 8 : 1;
  for (int i = 0; i < count; ++i) {
    if (!CheckTarget(desc.RenderTarget[i], logicAllowed && i == 0)) return E_INVALIDARG;
  }
  if (out == nullptr) return S_FALSE;
  if (GetLayerState().TakeCreationFailure()) return E_OUTOFMEMORY;
  *out = new (std::nothrow) LayerBlendState(desc);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

bool CheckFace(const D3D11_DEPTH_STENCILOP_DESC& face) {
  return IsStencilOp(face.StencilFailOp) && IsStencilOp(face.StencilDepthFailOp) && IsStencilOp(face.StencilPassOp) &&
         IsComparison(face.StencilFunc);
}

}  // namespace

void LayerBlendState::GetDesc(D3D11_BLEND_DESC* out) {
  out->AlphaToCoverageEnable = desc_.AlphaToCoverageEnable;
  out->IndependentBlendEnable = desc_.IndependentBlendEnable;
  for (int i = 0; i < 8; ++i) {
    const D3D11_RENDER_TARGET_BLEND_DESC1& t = desc_.RenderTarget[i];
    out->RenderTarget[i] = D3D11_RENDER_TARGET_BLEND_DESC{t.BlendEnable,   t.SrcBlend,       t.DestBlend,
                                                          t.BlendOp,       t.SrcBlendAlpha,  t.DestBlendAlpha,
                                                          t.BlendOpAlpha,  t.RenderTargetWriteMask};
  }
}

HRESULT LayerDevice::CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** out) {
  LayerEntryGuard guard;
  if (desc == nullptr) return E_INVALIDARG;
  if (out != nullptr) *out = nullptr;
  D3D11_BLEND_DESC1 wide{};
  wide.AlphaToCoverageEnable = desc->AlphaToCoverageEnable;
  wide.IndependentBlendEnable = desc->IndependentBlendEnable;
  for (int i = 0; i < 8; ++i) {
    const D3D11_RENDER_TARGET_BLEND_DESC& t = desc->RenderTarget[i];
    wide.RenderTarget[i].LogicOpEnable = 0;
    wide.RenderTarget[i].BlendEnable = t.BlendEnable;
    wide.RenderTarget[i].SrcBlend = t.SrcBlend;
    wide.RenderTarget[i].DestBlend = t.DestBlend;
    wide.RenderTarget[i].BlendOp = t.BlendOp;
    wide.RenderTarget[i].SrcBlendAlpha = t.SrcBlendAlpha;
    wide.RenderTarget[i].DestBlendAlpha = t.DestBlendAlpha;
    wide.RenderTarget[i].BlendOpAlpha = t.BlendOpAlpha;
    wide.RenderTarget[i].LogicOp = D3D11_LOGIC_OP_CLEAR;
    wide.RenderTarget[i].RenderTargetWriteMask = t.RenderTargetWriteMask;
  }
  LogBlend("CreateBlendState", wide);
  ID3D11BlendState1* state = nullptr;
  const HRESULT result = MakeBlend(wide, false, out != nullptr ? &state : nullptr);
  if (out != nullptr) *out = state;
  return result;
}

HRESULT LayerDevice::CreateBlendState1(const D3D11_BLEND_DESC1* desc, ID3D11BlendState1** out) {
  LayerEntryGuard guard;
  if (desc == nullptr) return E_INVALIDARG;
  if (out != nullptr) *out = nullptr;
  LogBlend("CreateBlendState1", *desc);
  return MakeBlend(*desc, GetLayerState().config.logicOperations, out);
}

HRESULT LayerDevice::CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** out) {
  LayerEntryGuard guard;
  if (desc == nullptr) return E_INVALIDARG;
  if (out != nullptr) *out = nullptr;
  GetLayerState().Log("CreateDepthStencilState", "%d,%u,%u,%d,0x%x,0x%x,%u:%u:%u:%u,%u:%u:%u:%u", desc->DepthEnable,
                      desc->DepthWriteMask, desc->DepthFunc, desc->StencilEnable, desc->StencilReadMask,
                      desc->StencilWriteMask, desc->FrontFace.StencilFailOp, desc->FrontFace.StencilDepthFailOp,
                      desc->FrontFace.StencilPassOp, desc->FrontFace.StencilFunc, desc->BackFace.StencilFailOp,
                      desc->BackFace.StencilDepthFailOp, desc->BackFace.StencilPassOp, desc->BackFace.StencilFunc);
  if (!IsBool(desc->DepthEnable) || !IsBool(desc->StencilEnable) || desc->DepthWriteMask > 1) return E_INVALIDARG;
  if (desc->DepthEnable != 0 && !IsComparison(desc->DepthFunc)) return E_INVALIDARG;
  if (desc->StencilEnable != 0 && (!CheckFace(desc->FrontFace) || !CheckFace(desc->BackFace))) return E_INVALIDARG;
  if (out == nullptr) return S_FALSE;
  if (GetLayerState().TakeCreationFailure()) return E_OUTOFMEMORY;
  *out = new (std::nothrow) LayerDepthStencilState(*desc);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT LayerDevice::CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** out) {
  LayerEntryGuard guard;
  if (desc == nullptr) return E_INVALIDARG;
  if (out != nullptr) *out = nullptr;
  GetLayerState().Log("CreateRasterizerState", "%u,%u,%d,%d,%g,%g,%d,%d,%d,%d", desc->FillMode, desc->CullMode,
                      desc->FrontCounterClockwise, desc->DepthBias, static_cast<double>(desc->DepthBiasClamp),
                      static_cast<double>(desc->SlopeScaledDepthBias), desc->DepthClipEnable, desc->ScissorEnable,
                      desc->MultisampleEnable, desc->AntialiasedLineEnable);
  if (desc->FillMode < D3D11_FILL_WIREFRAME || desc->FillMode > D3D11_FILL_SOLID) return E_INVALIDARG;
  if (desc->CullMode < D3D11_CULL_NONE || desc->CullMode > D3D11_CULL_BACK) return E_INVALIDARG;
  if (!IsBool(desc->FrontCounterClockwise) || !IsBool(desc->DepthClipEnable) || !IsBool(desc->ScissorEnable) ||
      !IsBool(desc->MultisampleEnable) || !IsBool(desc->AntialiasedLineEnable)) {
    return E_INVALIDARG;
  }
  if (out == nullptr) return S_FALSE;
  if (GetLayerState().TakeCreationFailure()) return E_OUTOFMEMORY;
  *out = new (std::nothrow) LayerRasterizerState(*desc);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

void LayerContext::OMSetBlendState(ID3D11BlendState* state, const float factor[4], uint32_t sampleMask) {
  LayerEntryGuard guard;
  GetLayerState().Log("OMSetBlendState", "%s,%s,0x%x", LayerLabel(state).c_str(), factor != nullptr ? "factor" : "null",
                      sampleMask);
}

void LayerContext::OMSetDepthStencilState(ID3D11DepthStencilState* state, uint32_t stencilRef) {
  LayerEntryGuard guard;
  GetLayerState().Log("OMSetDepthStencilState", "%s,%u", LayerLabel(state).c_str(), stencilRef);
  RebindLayerObject(bound_.depthStencil, state);
  bound_.stencilRef = stencilRef;
}

void LayerContext::RSSetState(ID3D11RasterizerState* state) {
  LayerEntryGuard guard;
  GetLayerState().Log("RSSetState", "%s", LayerLabel(state).c_str());
}
