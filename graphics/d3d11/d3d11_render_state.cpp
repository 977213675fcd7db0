/*
 * Turns the engine's blend, depth, stencil and raster descriptions into Direct3D 11 state objects
 * and binds them, sharing one object among equal descriptions. A Create call stores the
 * description in a map and returns its entry as the handle, and the setters take these handles.
 * Blend states are bound at once. Depth, stencil and raster setters only note the choice and null
 * a resolved pointer, and the two Apply methods later combine the choice with the device's
 * modifiers, look the result up in an object cache and bind it. The modifiers are read only while
 * the resolved pointer is null, so whoever changes them must null it first.
 */
#include "graphics/d3d11/d3d11_render_state.h"

#include <cstdio>

#include "foundation/reporting/report.h"
#include "graphics/d3d11/d3d11_loading.h"
#include "graphics/device/graphics_capabilities.h"

namespace {

// Engine value to Direct3D 11 value. Comparison 0 passes always.
constexpr D3D11_COMPARISON_FUNC kComparisons[9] = {
    D3D11_COMPARISON_ALWAYS,     D3D11_COMPARISON_NEVER,   D3D11_COMPARISON_LESS,
    D3D11_COMPARISON_EQUAL,      D3D11_COMPARISON_LESS_EQUAL, D3D11_COMPARISON_GREATER,
    D3D11_COMPARISON_NOT_EQUAL,  D3D11_COMPARISON_GREATER_EQUAL, D3D11_COMPARISON_ALWAYS};
// Values 3 and 4 clamp at the ends of the stencil range, while 6 and 7 wrap around.
constexpr D3D11_STENCIL_OP kStencilOps[8] = {
    D3D11_STENCIL_OP_KEEP,     D3D11_STENCIL_OP_ZERO,   D3D11_STENCIL_OP_REPLACE, D3D11_STENCIL_OP_INCR_SAT,
    D3D11_STENCIL_OP_DECR_SAT, D3D11_STENCIL_OP_INVERT, D3D11_STENCIL_OP_INCR,    D3D11_STENCIL_OP_DECR};
// Ordinary transparency is source 5 with destination 10: SRC_ALPHA and INV_SRC_ALPHA.
constexpr D3D11_BLEND kColorFactors[11] = {
    D3D11_BLEND_ZERO,          D3D11_BLEND_ONE,       D3D11_BLEND_DEST_COLOR,     D3D11_BLEND_SRC_COLOR,
    D3D11_BLEND_INV_DEST_COLOR, D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_COLOR, D3D11_BLEND_DEST_ALPHA,
    D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_SRC_ALPHA_SAT, D3D11_BLEND_INV_SRC_ALPHA};
// The same factors with every colour factor replaced by its alpha counterpart.
constexpr D3D11_BLEND kAlphaFactors[11] = {
    D3D11_BLEND_ZERO,          D3D11_BLEND_ONE,       D3D11_BLEND_DEST_ALPHA,     D3D11_BLEND_SRC_ALPHA,
    D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_DEST_ALPHA,
    D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_SRC_ALPHA_SAT, D3D11_BLEND_INV_SRC_ALPHA};
// Operations 5 to 20 are logical; on the blending path they add.
constexpr D3D11_BLEND_OP kBlendOps[21] = {
    D3D11_BLEND_OP_ADD, D3D11_BLEND_OP_SUBTRACT, D3D11_BLEND_OP_REV_SUBTRACT, D3D11_BLEND_OP_MIN, D3D11_BLEND_OP_MAX,
    D3D11_BLEND_OP_ADD, D3D11_BLEND_OP_ADD,      D3D11_BLEND_OP_ADD,          D3D11_BLEND_OP_ADD, D3D11_BLEND_OP_ADD,
    D3D11_BLEND_OP_ADD, D3D11_BLEND_OP_ADD,      D3D11_BLEND_OP_ADD,          D3D11_BLEND_OP_ADD, D3D11_BLEND_OP_ADD,
    D3D11_BLEND_OP_ADD, D3D11_BLEND_OP_ADD,      D3D11_BLEND_OP_ADD,          D3D11_BLEND_OP_ADD, D3D11_BLEND_OP_ADD,
    D3D11_BLEND_OP_ADD};
// Indexed by the same operation value as kBlendOps. MakeBlendObject reads it for 5 to 20 only, so
// the first five entries are filler that keeps the index aligned; 7 gives COPY and 10 gives
// INVERT.
constexpr D3D11_LOGIC_OP kLogicOps[21] = {
    D3D11_LOGIC_OP_CLEAR,       D3D11_LOGIC_OP_CLEAR,        D3D11_LOGIC_OP_CLEAR,      D3D11_LOGIC_OP_CLEAR,
    D3D11_LOGIC_OP_CLEAR,       D3D11_LOGIC_OP_CLEAR,        D3D11_LOGIC_OP_SET,        D3D11_LOGIC_OP_COPY,
    D3D11_LOGIC_OP_COPY_INVERTED, D3D11_LOGIC_OP_NOOP,       D3D11_LOGIC_OP_INVERT,     D3D11_LOGIC_OP_AND,
    D3D11_LOGIC_OP_NAND,        D3D11_LOGIC_OP_OR,           D3D11_LOGIC_OP_NOR,        D3D11_LOGIC_OP_XOR,
    D3D11_LOGIC_OP_EQUIV,       D3D11_LOGIC_OP_AND_REVERSE,  D3D11_LOGIC_OP_AND_INVERTED, D3D11_LOGIC_OP_OR_REVERSE,
    D3D11_LOGIC_OP_OR_INVERTED};

// Under reversed depth the slope-scaled bias turns with the constant one.
constexpr double kReversedSlopeFactor = -1.0;

// These lookups keep an out-of-range value inside its table by choosing a fallback: always for
// comparisons, and below keep for stencil operations, one for blend factors and add for blend
// operations.
D3D11_COMPARISON_FUNC Comparison(uint8_t value) { return kComparisons[value < 9 ? value : 8]; }
D3D11_STENCIL_OP StencilOp(uint8_t value) { return kStencilOps[value < 8 ? value : 0]; }
D3D11_BLEND ColorFactor(uint8_t value) { return kColorFactors[value < 11 ? value : 1]; }
// Direct3D refuses colour factors in the alpha slots, hence the separate table: value 3 is
// SRC_COLOR for colour but SRC_ALPHA here.
D3D11_BLEND AlphaFactor(uint8_t value) { return kAlphaFactors[value < 11 ? value : 1]; }
D3D11_BLEND_OP BlendOp(uint8_t value) { return kBlendOps[value < 21 ? value : 0]; }

// The engine's bits run the opposite way to Direct3D's, with red as 8 and alpha as 1. A mask of 14
// (red, green, blue) becomes 7, and 8 (red alone) becomes 1.
uint8_t WriteMask(uint8_t engine) {
  return static_cast<uint8_t>(((engine & 8) != 0 ? D3D11_COLOR_WRITE_ENABLE_RED : 0) |
                              ((engine & 4) != 0 ? D3D11_COLOR_WRITE_ENABLE_GREEN : 0) |
                              ((engine & 2) != 0 ? D3D11_COLOR_WRITE_ENABLE_BLUE : 0) |
                              ((engine & 1) != 0 ? D3D11_COLOR_WRITE_ENABLE_ALPHA : 0));
}

int32_t LevelIndex() { return GetGraphicsCapabilities()->backend.direct3D11.featureLevelIndex; }

D3D11_DEPTH_STENCILOP_DESC Face(uint8_t function, uint8_t pass, uint8_t fail, uint8_t depthFail) {
  // The descriptor's order is fail, depth fail, pass, function, which differs from the parameter
  // order. Three members share one type, so a mix-up would compile silently.
  return D3D11_DEPTH_STENCILOP_DESC{StencilOp(fail), StencilOp(depthFail), StencilOp(pass), Comparison(function)};
}

// Indexed by the kind passed to ReportFailure: 0 blend, 1 depth-stencil, 2 rasterizer.
constexpr const char* kKindNames[3] = {"blend", "depth-stencil", "rasterizer"};

}  // namespace

void D3D11RenderStateCache::ReportFailure(int kind, HRESULT result) {
  // One report per kind. Failed creations are tried again on later binds, so without this flag a
  // lasting failure could fill the log with every draw.
  if (failureReported_[kind]) return;
  failureReported_[kind] = true;
  ENGINE_REPORT(kReportError, "Direct3D 11: creating a %s state failed (0x%08x)", kKindNames[kind],
                static_cast<uint32_t>(result));
}

ID3D11BlendState* D3D11RenderStateCache::MakeBlendObject(const BlendStateDesc& desc) {
  const TargetBlendDesc& first = desc.targets[0];
  const int32_t level = LevelIndex();
  // Bit 2 of the flags asks for alpha to coverage; below level index 3 the request is dropped
  // silently.
  const int32_t alphaToCoverage = (desc.flags & 2) != 0 && level >= 3 ? 1 : 0;
  ID3D11BlendState* object = nullptr;
  HRESULT result = E_FAIL;
  char name[64];
  ID3D11Device1* device1 = GetD3D11Device1();
  // A logical operation needs target 0 to ask for it, no separate blending per target (flag bit
  // 1), the capability and the Device1 interface. If one is lacking, the description takes the
  // blending path, where kBlendOps turns the operation into an add.
  const bool logical = first.colorOperation >= 5 && first.colorOperation <= 20 && (desc.flags & 1) == 0 &&
                       GetGraphicsCapabilities()->featureFlags[kFeatureLogicOperations] != 0 && device1 != nullptr;
  if (logical) {
    D3D11_BLEND_DESC1 d{};
    d.AlphaToCoverageEnable = alphaToCoverage;
    // BlendEnable stays 0 from the initialiser, since Direct3D does not accept blending and a
    // logic operation together. Only target 0 is filled because, with IndependentBlendEnable at 0,
    // its settings hold for all targets.
    d.RenderTarget[0].LogicOpEnable = 1;
    d.RenderTarget[0].LogicOp = kLogicOps[first.colorOperation];
    d.RenderTarget[0].RenderTargetWriteMask = WriteMask(first.writeMask);
    ID3D11BlendState1* state = nullptr;
    result = device1->CreateBlendState1(&d, &state);
    object = state;
    snprintf(name, sizeof name, "BlendState logic %u", d.RenderTarget[0].LogicOp);
  } else {
    D3D11_BLEND_DESC d{};
    d.AlphaToCoverageEnable = alphaToCoverage;
    d.IndependentBlendEnable = (desc.flags & 1) != 0 && level >= 4 ? 1 : 0;
    // Without independent blending Direct3D reads target 0 alone, so the other descriptions are
    // ignored, also when the flag is set but the level index is below 4.
    const int count = d.IndependentBlendEnable != 0 ? 8 : 1;
    for (int i = 0; i < count; ++i) {
      const TargetBlendDesc& t = desc.targets[i];
      D3D11_RENDER_TARGET_BLEND_DESC& out = d.RenderTarget[i];
      // Source times one plus destination times zero is just the source, so blending is switched
      // off for this exact combination. The write mask still applies.
      const bool replace = t.sourceColor == 1 && t.destinationColor == 0 && t.sourceAlpha == 1 &&
                           t.destinationAlpha == 0 && t.colorOperation == 0 && t.alphaOperation == 0;
      out.BlendEnable = replace ? 0 : 1;
      out.SrcBlend = ColorFactor(t.sourceColor);
      out.DestBlend = ColorFactor(t.destinationColor);
      out.SrcBlendAlpha = AlphaFactor(t.sourceAlpha);
      out.DestBlendAlpha = AlphaFactor(t.destinationAlpha);
      out.BlendOp = BlendOp(t.colorOperation);
      out.BlendOpAlpha = BlendOp(t.alphaOperation);
      out.RenderTargetWriteMask = WriteMask(t.writeMask);
    }
    result = GetD3D11Device()->CreateBlendState(&d, &object);
    snprintf(name, sizeof name, "BlendState %u %u", d.RenderTarget[0].SrcBlend, d.RenderTarget[0].DestBlend);
  }
  if (!Succeeded(result) || object == nullptr) {
    ReportFailure(0, result);
    return nullptr;
  }
  SetDebugObjectName(object, name);
  return object;
}

const BlendState* D3D11RenderStateCache::CreateBlendState(const BlendStateDesc& desc) {
  // Equal descriptions yield the same entry, which lets the setters compare handles by address.
  // The address is handed out, so the container must not move its elements when others are
  // inserted.
  auto [entry, inserted] = blends_.try_emplace(desc);
  BlendState& state = entry->second;
  if (inserted) {
    state.desc = desc;
    // Nothing outside the description affects a blend object, so it can be made here. On failure
    // the entry stays with a null handle; asking for the same description again does not retry,
    // but SetBlendState does.
    state.backendHandle = MakeBlendObject(desc);
  }
  return &state;
}

const DepthState* D3D11RenderStateCache::CreateDepthState(const DepthStateDesc& desc) {
  auto [entry, inserted] = depths_.try_emplace(desc);
  // No Direct3D object yet: Direct3D joins depth and stencil in one object, which
  // ApplyDepthStencilState makes once both halves are known.
  if (inserted) entry->second = DepthState{desc, nullptr};
  return &entry->second;
}

const StencilState* D3D11RenderStateCache::CreateStencilState(const StencilStateDesc& desc) {
  auto [entry, inserted] = stencils_.try_emplace(desc);
  if (inserted) entry->second = StencilState{desc, nullptr};
  return &entry->second;
}

const RasterState* D3D11RenderStateCache::CreateRasterState(const RasterStateDesc& desc) {
  auto [entry, inserted] = rasters_.try_emplace(desc);
  // The object waits for ApplyRasterState, since forced culling, bias offsets, wireframe and
  // scissor all go into it.
  if (inserted) entry->second = RasterState{desc, nullptr};
  return &entry->second;
}

void D3D11RenderStateCache::SetBlendState(const BlendState* state) {
  // Null keeps the present blend state rather than selecting a default.
  if (state == nullptr || state == currentBlend) return;
  // A failed object is never kept: the handle tries again.
  if (state->backendHandle == nullptr) {
    const_cast<BlendState*>(state)->backendHandle = MakeBlendObject(state->desc);
  }
  currentBlend = state;
  // A null object, left by a failed creation, selects Direct3D's default blend state. The null
  // factor stands for ones, and the mask lets all samples through.
  GetD3D11ImmediateContext()->OMSetBlendState(static_cast<ID3D11BlendState*>(state->backendHandle), nullptr,
                                              0xFFFFFFFFu);
}

void D3D11RenderStateCache::SetDepthState(const DepthState* state) {
  if (state == currentDepth) return;
  currentDepth = state;
  resolvedDepthStencil = nullptr;
}

void D3D11RenderStateCache::SetStencilState(const StencilState* state, uint32_t reference) {
  if (state != currentStencil) {
    currentStencil = state;
    resolvedDepthStencil = nullptr;
  }
  // The reference is a bind argument and not part of the object, so a new value alone keeps the
  // resolved object and merely causes another bind.
  stencilRef = reference;
}

void D3D11RenderStateCache::SetRasterState(const RasterState* state) {
  if (state == currentRaster) return;
  currentRaster = state;
  resolvedRaster = nullptr;
}

void D3D11RenderStateCache::SetObjectInvertCulling(bool invert) {
  if (invert == objectInvertCulling) return;
  objectInvertCulling = invert;
  resolvedRaster = nullptr;
  // Mirroring also exchanges the front and back stencil settings, so the depth-stencil object has
  // to be resolved again too.
  resolvedDepthStencil = nullptr;
}

void D3D11RenderStateCache::SetWireframe(bool enable) {
  if (enable == wireframe) return;
  wireframe = enable;
  resolvedRaster = nullptr;
}

void D3D11RenderStateCache::SetScissorEnabled(bool enable) {
  if (enable == scissorEnabled) return;
  scissorEnabled = enable;
  resolvedRaster = nullptr;
}

void D3D11RenderStateCache::ApplyDepthStencilState(const D3D11StateModifiers& modifiers) {
  ID3D11DepthStencilState* object = resolvedDepthStencil;
  if (object == nullptr) {
    ResolvedDepthStencilKey key;
    // Absent depth or stencil states leave their part of the key at zero, so that case has a
    // defined key as well.
    memset(&key, 0, sizeof key);
    if (currentStencil != nullptr) key.stencil = currentStencil->desc;
    if (currentDepth != nullptr) key.depth = currentDepth->desc;
    // Swapped before the lookup, so the key describes the comparison really used and both depth
    // directions can have their objects cached side by side.
    if (modifiers.reversedDepth) key.depth.function = SwapReversedDepthComparison(key.depth.function);
    // Two inversions cancel out: an inverted object under inverted culling gives 0, and just one
    // of them gives 1.
    key.facesSwapped = objectInvertCulling != modifiers.invertCulling ? 1 : 0;
    if (auto found = depthStencilObjects_.find(key); found != depthStencilObjects_.end()) {
      object = found->second;
    } else {
      D3D11_DEPTH_STENCIL_DESC d{};
      if (currentDepth != nullptr) {
        d.DepthEnable = 1;
        d.DepthWriteMask = key.depth.write != 0 ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
        d.DepthFunc = Comparison(key.depth.function);
      }
      if (currentStencil != nullptr) {
        const StencilStateDesc& s = key.stencil;
        d.StencilEnable = s.enable != 0 ? 1 : 0;
        d.StencilReadMask = s.readMask;
        d.StencilWriteMask = s.writeMask;
        d.FrontFace = Face(s.frontFunction, s.frontPass, s.frontFail, s.frontDepthFail);
        d.BackFace = Face(s.backFunction, s.backPass, s.backFail, s.backDepthFail);
        // The rasterizer's front winding does not follow this flag, so on mirrored geometry
        // Direct3D's front is the engine's back; the stencil settings change places to match.
        if (key.facesSwapped != 0) std::swap(d.FrontFace, d.BackFace);
      }
      const HRESULT result = GetD3D11Device()->CreateDepthStencilState(&d, &object);
      if (Succeeded(result) && object != nullptr) {
        char name[48];
        snprintf(name, sizeof name, "DepthStencilState %u %u", d.DepthWriteMask, d.DepthFunc);
        SetDebugObjectName(object, name);
        depthStencilObjects_.emplace(key, object);
      } else {
        ReportFailure(1, result);
        object = nullptr;
      }
    }
  }
  if (object != resolvedDepthStencil || stencilRef != appliedStencilRef) {
    GetD3D11ImmediateContext()->OMSetDepthStencilState(object, stencilRef);
    resolvedDepthStencil = object;
    appliedStencilRef = stencilRef;
  }
}

void D3D11RenderStateCache::ApplyRasterState(const D3D11StateModifiers& modifiers) {
  if (currentRaster == nullptr) return;
  ID3D11RasterizerState* object = resolvedRaster;
  if (object == nullptr) {
    ResolvedRasterKey key;
    memset(&key, 0, sizeof key);
    const RasterStateDesc& desc = currentRaster->desc;
    // A forced mode of -1 means none; other values override the state's own mode.
    key.cullMode = modifiers.forcedCullMode != -1 ? modifiers.forcedCullMode : desc.cullMode;
    // The sum is cut to an integer before the sign turns: bias 2 with offset 1.5 gives 3, and -3
    // under reversed depth.
    key.depthBias = static_cast<int32_t>(static_cast<float>(desc.depthBias) + modifiers.depthBiasOffset);
    double slope = static_cast<double>(desc.slopeScaledDepthBias) + static_cast<double>(modifiers.slopeBiasOffset);
    if (modifiers.reversedDepth) {
      key.depthBias = -key.depthBias;
      slope *= kReversedSlopeFactor;
    }
    key.slopeScaledDepthBias = static_cast<float>(slope);
    // With culling off the swap has no effect, so it is kept at 0 and mirrored and unmirrored
    // draws share one object.
    key.facesSwapped = key.cullMode != 0 && objectInvertCulling != modifiers.invertCulling ? 1 : 0;
    key.projectionInverted = modifiers.invertProjection ? 1 : 0;
    key.wireframe = wireframe ? 1 : 0;
    key.scissorEnabled = scissorEnabled ? 1 : 0;
    if (auto found = rasterObjects_.find(key); found != rasterObjects_.end()) {
      object = found->second;
    } else {
      D3D11_RASTERIZER_DESC d{};
      d.FillMode = wireframe ? D3D11_FILL_WIREFRAME : D3D11_FILL_SOLID;
      if (key.cullMode == 0) {
        d.CullMode = D3D11_CULL_NONE;
      } else if (key.cullMode == 1) {
        d.CullMode = key.facesSwapped != 0 ? D3D11_CULL_BACK : D3D11_CULL_FRONT;
      } else if (key.cullMode == 2) {
        d.CullMode = key.facesSwapped != 0 ? D3D11_CULL_FRONT : D3D11_CULL_BACK;
      } else {
        ENGINE_REPORT(kReportError, "Direct3D 11: cull mode %d does not exist", key.cullMode);
      }
      // An inverted projection flips the winding on screen, so the front face becomes the
      // counter-clockwise one.
      d.FrontCounterClockwise = key.projectionInverted;
      d.DepthBias = key.depthBias;
      d.SlopeScaledDepthBias = key.slopeScaledDepthBias;
      // Must be set explicitly, as the zeroed descriptor would turn depth clipping off.
      d.DepthClipEnable = 1;
      d.ScissorEnable = key.scissorEnabled;
      d.MultisampleEnable = 1;
      const HRESULT result = GetD3D11Device()->CreateRasterizerState(&d, &object);
      if (Succeeded(result) && object != nullptr) {
        char name[48];
        snprintf(name, sizeof name, "RasterizerState %u %d", d.FillMode, d.FrontCounterClockwise);
        SetDebugObjectName(object, name);
        rasterObjects_.emplace(key, object);
      } else {
        ReportFailure(2, result);
        object = nullptr;
      }
    }
  }
  // After a failed creation null is bound, which is Direct3D's default rasterizer state; the
  // resolved pointer stays null, so the next call tries again.
  if (object != resolvedRaster || object == nullptr) {
    GetD3D11ImmediateContext()->RSSetState(object);
    resolvedRaster = object;
  }
}

void D3D11RenderStateCache::Reset() {
  currentBlend = nullptr;
  currentRaster = nullptr;
  currentDepth = nullptr;
  currentStencil = nullptr;
  resolvedRaster = nullptr;
  resolvedDepthStencil = nullptr;
  // Stencil references have eight bits, so this value matches none and the next apply binds again.
  // The wireframe, scissor and culling flags and the wanted reference survive a reset.
  appliedStencilRef = 0xFFFFFFFFu;
}

void D3D11RenderStateCache::ReleaseAll() {
  // First, because the current pointers refer to map entries destroyed below. Handles returned by
  // the Create methods are invalid after this call.
  Reset();
  for (auto& entry : blends_) {
    // A blend entry can hold null after a failed creation, whereas the two object caches receive
    // only objects that were made.
    if (entry.second.backendHandle != nullptr) static_cast<ID3D11BlendState*>(entry.second.backendHandle)->Release();
  }
  for (auto& entry : rasterObjects_) entry.second->Release();
  for (auto& entry : depthStencilObjects_) entry.second->Release();
  blends_.clear();
  depths_.clear();
  stencils_.clear();
  rasters_.clear();
  rasterObjects_.clear();
  depthStencilObjects_.clear();
}
