// The render-state half of the Direct3D 9 device: interned state objects translated into render
// states when set, each state sent only when it differs from the cache; culling with its flip
// flag, stencil faces, wireframe, sRGB writes, viewport, scissor, clears and the cache reset.
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/math/unit_float.h"
#include "graphics/d3d9/d3d9_render_device.h"

namespace {

// Indexed by the engine's blend factor number, so the order is part of the contract: 5 gives
// D3DBLEND_SRCALPHA and 10 gives D3DBLEND_INVSRCALPHA.
constexpr D3DBLEND kBlendFactors[11] = {D3DBLEND_ZERO,         D3DBLEND_ONE,         D3DBLEND_DESTCOLOR,
                                        D3DBLEND_SRCCOLOR,     D3DBLEND_INVDESTCOLOR, D3DBLEND_SRCALPHA,
                                        D3DBLEND_INVSRCCOLOR,  D3DBLEND_DESTALPHA,   D3DBLEND_INVDESTALPHA,
                                        D3DBLEND_SRCALPHASAT,  D3DBLEND_INVSRCALPHA};
// Operations 5 to 20 are logical; Direct3D 9 adds.
constexpr D3DBLENDOP kBlendOps[5] = {D3DBLENDOP_ADD, D3DBLENDOP_SUBTRACT, D3DBLENDOP_REVSUBTRACT, D3DBLENDOP_MIN,
                                     D3DBLENDOP_MAX};
// Indexed by the engine's comparison number. Both ends, 0 and 8, mean an always-passing test, and
// Comparison sends larger numbers to entry 8.
constexpr D3DCMPFUNC kComparisons[9] = {D3DCMP_ALWAYS,  D3DCMP_NEVER,    D3DCMP_LESS,
                                        D3DCMP_EQUAL,   D3DCMP_LESSEQUAL, D3DCMP_GREATER,
                                        D3DCMP_NOTEQUAL, D3DCMP_GREATEREQUAL, D3DCMP_ALWAYS};
constexpr D3DSTENCILOP kStencilOps[8] = {D3DSTENCILOP_KEEP,    D3DSTENCILOP_ZERO,   D3DSTENCILOP_REPLACE,
                                         D3DSTENCILOP_INCRSAT, D3DSTENCILOP_DECRSAT, D3DSTENCILOP_INVERT,
                                         D3DSTENCILOP_INCR,    D3DSTENCILOP_DECR};

// Culling by engine cull mode (none, front, back), rewritten while culling is flipped.
D3DCULL g_cullTable[3] = {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW};

// Depth bias in depth-buffer units of a 24-bit buffer.
constexpr float kDepthBiasScale = 1.0f / 16777215.0f;
// Far depth of the viewport and the half-pixel correction: positions move by (-1 / width, 1 / height)
// in clip space, half a pixel left and up.
constexpr float kViewportFar = 1.0f;
constexpr float kPixelCenterX = -1.0f;
constexpr float kPixelCenterY = 1.0f;

// The four translators accept any byte. A number past its table falls back to a neutral entry:
// factor ONE, operation ADD, comparison ALWAYS, stencil operation KEEP.
D3DBLEND Factor(uint8_t value) { return kBlendFactors[value < 11 ? value : 1]; }
D3DBLENDOP Operation(uint8_t value) { return kBlendOps[value < 5 ? value : 0]; }
D3DCMPFUNC Comparison(uint8_t value) { return kComparisons[value < 9 ? value : 8]; }
D3DSTENCILOP StencilOp(uint8_t value) { return kStencilOps[value < 8 ? value : 0]; }

// SetRenderState takes a 32-bit integer even for float-valued states such as the depth biases, so
// the float's bit pattern is passed, not its rounded value.
uint32_t FloatBits(float value) {
  uint32_t bits;
  memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// ADD needs no capability. When this returns false the caller neither sends the operation nor
// records it, so the cache keeps naming the operation that Direct3D still holds.
bool OperationAllowed(D3DBLENDOP operation) {
  const GraphicsCapabilities& caps = *GetGraphicsCapabilities();
  if (operation == D3DBLENDOP_SUBTRACT || operation == D3DBLENDOP_REVSUBTRACT) {
    return caps.featureFlags[kFeatureBlendSubtract] != 0;
  }
  if (operation == D3DBLENDOP_MIN || operation == D3DBLENDOP_MAX) return caps.featureFlags[kFeatureBlendMinMax] != 0;
  return true;
}

const D3DCAPS9& Caps() { return GetGraphicsCapabilities()->backend.direct3D9.caps; }

}  // namespace

// Neither reads nor updates the cache: the comparison before the call and the record after it
// belong to each caller. Without a device the call does nothing.
void D3D9RenderDevice::SendRenderState(D3DRENDERSTATETYPE state, uint32_t value) {
  if (IDirect3DDevice9* device = GetD3D9Device()) device->SetRenderState(state, value);
}

// True when an odd number of the three inversions is set, since two inversions cancel. With only
// invertProjection set, the inner comparison is true and equals it, so culling flips; with
// objectInvertCulling set as well, the inner comparison is false and nothing flips.
bool D3D9RenderDevice::FlipCulling() const {
  return invertProjection == ((states.objectInvertCulling != 0) == invertCulling);
}

// Rewrites the table before reading it, because SetRasterState later takes its cull value from the
// same table without asking FlipCulling. Whatever changes an input of FlipCulling therefore has to
// come through here.
void D3D9RenderDevice::ApplyCulling() {
  const bool flip = FlipCulling();
  g_cullTable[1] = flip ? D3DCULL_CCW : D3DCULL_CW;
  g_cullTable[2] = flip ? D3DCULL_CW : D3DCULL_CCW;
  if (forcedCullMode >= 0 && forcedCullMode <= 2) states.cullIndex = forcedCullMode;
  // After InvalidateState the index is -1, so without a forced mode nothing is sent here and the
  // next raster state supplies the cull mode.
  if (states.cullIndex >= 0 && states.cullIndex <= 2) {
    const D3DCULL cull = g_cullTable[states.cullIndex];
    if (cull != states.cull) {
      SendRenderState(D3DRS_CULLMODE, cull);
      states.cull = cull;
    }
  }
}

// In two-sided mode Direct3D applies the plain stencil states to clockwise triangles and the CCW
// states to counter-clockwise ones. The engine's front face is the clockwise one until culling
// flips, then the halves swap: flipped, D3DRS_STENCILFAIL receives stencil[2 + 1], the back face's
// fail operation. All eight values go out without a comparison.
void D3D9RenderDevice::ApplyStencilFaces() {
  const bool flip = FlipCulling();
  // Entries are front/back pairs: comparison, fail, depth-fail, pass.
  const int32_t clockwise = flip ? 1 : 0;
  const int32_t counter = flip ? 0 : 1;
  SendRenderState(D3DRS_STENCILFUNC, states.stencil[0 + clockwise]);
  SendRenderState(D3DRS_STENCILFAIL, states.stencil[2 + clockwise]);
  SendRenderState(D3DRS_STENCILZFAIL, states.stencil[4 + clockwise]);
  SendRenderState(D3DRS_STENCILPASS, states.stencil[6 + clockwise]);
  SendRenderState(D3DRS_CCW_STENCILFUNC, states.stencil[0 + counter]);
  SendRenderState(D3DRS_CCW_STENCILFAIL, states.stencil[2 + counter]);
  SendRenderState(D3DRS_CCW_STENCILZFAIL, states.stencil[4 + counter]);
  SendRenderState(D3DRS_CCW_STENCILPASS, states.stencil[6 + counter]);
}

// Equal descriptions return the same pointer, and map nodes do not move when others are inserted,
// so the pointer stays valid while the entry lives. SetBlendState relies on this when it compares
// pointers instead of contents. The translation to Direct3D values waits until the state is set.
const BlendState* D3D9RenderDevice::CreateBlendState(const BlendStateDesc* desc) {
  if (desc == nullptr) return nullptr;
  auto found = blendStates.try_emplace(*desc, BlendState{*desc, nullptr}).first;
  return &found->second;
}

const DepthState* D3D9RenderDevice::CreateDepthState(const DepthStateDesc* desc) {
  if (desc == nullptr) return nullptr;
  auto found = depthStates.try_emplace(*desc, DepthState{*desc, nullptr}, D3D9DepthRecord{*desc, Comparison(desc->function)})
                   .first;
  // The handle points into the map node itself, so it can be filled in only after the insertion.
  // For a description already present this writes the same address again.
  found->second.first.backendHandle = &found->second.second;
  return &found->second.first;
}

const StencilState* D3D9RenderDevice::CreateStencilState(const StencilStateDesc* desc) {
  if (desc == nullptr) return nullptr;
  // All eight stencil values are translated once here, so SetStencilState only copies them. For a
  // description already interned the new record is dropped and the stored one is kept.
  const D3D9StencilRecord record{*desc,
                                 Comparison(desc->frontFunction),
                                 StencilOp(desc->frontFail),
                                 StencilOp(desc->frontDepthFail),
                                 StencilOp(desc->frontPass),
                                 Comparison(desc->backFunction),
                                 StencilOp(desc->backFail),
                                 StencilOp(desc->backDepthFail),
                                 StencilOp(desc->backPass)};
  auto found = stencilStates.try_emplace(*desc, StencilState{*desc, nullptr}, record).first;
  found->second.first.backendHandle = &found->second.second;
  return &found->second.first;
}

const RasterState* D3D9RenderDevice::CreateRasterState(const RasterStateDesc* desc) {
  if (desc == nullptr) return nullptr;
  auto found = rasterStates.try_emplace(*desc, RasterState{*desc, nullptr}).first;
  return &found->second;
}

// With no colour surface bound, or with a back buffer bound, the answer is true whatever the flags
// say. SetBlendState uses it to force the write mask to 0, and Clear to drop the colour part.
bool D3D9RenderDevice::ColorWritesPossible() const {
  // A colourless target (a depth-only pass) carries the no-colour flag.
  const D3D9RenderSurface* color = boundColors[0];
  return color == nullptr || color->backBuffer != 0 || (color->flags & kD3D9SurfaceNoColor) == 0;
}

void D3D9RenderDevice::SetBlendState(const BlendState* state) {
  // Interned states make the pointer test enough to detect a repeat. Setting currentBlend to null,
  // as InvalidateState does, makes the next real state pass through again.
  if (state == currentBlend) return;
  currentBlend = state;
  if (state == nullptr) return;
  // Only the first target's description is used; its mask and blend values serve all the bound
  // targets.
  const TargetBlendDesc& target = state->desc.targets[0];
  int32_t mask = 0;
  if (ColorWritesPossible()) {
    // The engine's mask has red in the highest bit and alpha in the lowest, the reverse of
    // Direct3D's order, so the bits cannot be copied over. An engine mask of 14 (red, green, blue)
    // becomes 1 | 2 | 4 = 7.
    mask = ((target.writeMask & 8) != 0 ? D3DCOLORWRITEENABLE_RED : 0) |
           ((target.writeMask & 4) != 0 ? D3DCOLORWRITEENABLE_GREEN : 0) |
           ((target.writeMask & 2) != 0 ? D3DCOLORWRITEENABLE_BLUE : 0) |
           ((target.writeMask & 1) != 0 ? D3DCOLORWRITEENABLE_ALPHA : 0);
  }
  if (mask != states.colorWriteMask) {
    SendRenderState(D3DRS_COLORWRITEENABLE, static_cast<uint32_t>(mask));
    // The masks of targets 1 to 3 are separate render states that exist only with this capability.
    // They follow target 0 under the one cached value, so they must be sent together with it.
    if ((Caps().PrimitiveMiscCaps & D3DPMISCCAPS_INDEPENDENTWRITEMASKS) != 0) {
      SendRenderState(D3DRS_COLORWRITEENABLE1, static_cast<uint32_t>(mask));
      SendRenderState(D3DRS_COLORWRITEENABLE2, static_cast<uint32_t>(mask));
      SendRenderState(D3DRS_COLORWRITEENABLE3, static_cast<uint32_t>(mask));
    }
    states.colorWriteMask = mask;
  }
  const D3DBLEND sc = Factor(target.sourceColor), dc = Factor(target.destinationColor);
  const D3DBLEND sa = Factor(target.sourceAlpha), da = Factor(target.destinationAlpha);
  const D3DBLENDOP oc = Operation(target.colorOperation), oa = Operation(target.alphaOperation);
  // Source times one plus destination times zero is the source itself, so blending can be switched
  // off with the same result. The cached factors and operations are left alone, since Direct3D
  // keeps them while blending is off.
  const bool off = sc == D3DBLEND_ONE && dc == D3DBLEND_ZERO && sa == sc && da == dc && oc == D3DBLENDOP_ADD &&
                   oa == D3DBLENDOP_ADD;
  if (off) {
    if (states.alphaBlend != 0) {
      SendRenderState(D3DRS_ALPHABLENDENABLE, 0);
      states.alphaBlend = 0;
    }
  } else {
    // The two factors are sent as a pair when either differs; the unset value -1 matches no
    // factor, so the first blended state after a reset sends both.
    if (static_cast<int32_t>(sc) != states.sourceBlend || static_cast<int32_t>(dc) != states.destinationBlend) {
      SendRenderState(D3DRS_SRCBLEND, sc);
      SendRenderState(D3DRS_DESTBLEND, dc);
      states.sourceBlend = static_cast<int32_t>(sc);
      states.destinationBlend = static_cast<int32_t>(dc);
    }
    // An operation the hardware lacks is skipped and the previous one stays in force. As the cache
    // still differs, the question is asked again for the next blended state that wants it.
    if (static_cast<int32_t>(oc) != states.blendOperation && OperationAllowed(oc)) {
      SendRenderState(D3DRS_BLENDOP, oc);
      states.blendOperation = static_cast<int32_t>(oc);
    }
    if (GetGraphicsCapabilities()->featureFlags[kFeatureSeparateAlphaBlend] != 0 &&
        (static_cast<int32_t>(sa) != states.sourceBlendAlpha || static_cast<int32_t>(da) != states.destinationBlendAlpha ||
         static_cast<int32_t>(oa) != states.blendOperationAlpha)) {
      SendRenderState(D3DRS_SEPARATEALPHABLENDENABLE, !(sc == sa && da == dc && oc == oa) ? 1 : 0);
      SendRenderState(D3DRS_SRCBLENDALPHA, sa);
      SendRenderState(D3DRS_DESTBLENDALPHA, da);
      states.sourceBlendAlpha = static_cast<int32_t>(sa);
      states.destinationBlendAlpha = static_cast<int32_t>(da);
      // The alpha factors have already been recorded, but a refused alpha operation has not, so
      // the cache never claims an operation that was not sent.
      if (OperationAllowed(oa)) {
        SendRenderState(D3DRS_BLENDOPALPHA, oa);
        states.blendOperationAlpha = static_cast<int32_t>(oa);
      }
    }
    // Testing against the wanted value instead of for the opposite one lets the unset -1 send the
    // switch too; the off branch does the same with 0.
    if (states.alphaBlend != 1) {
      SendRenderState(D3DRS_ALPHABLENDENABLE, 1);
      states.alphaBlend = 1;
    }
  }
  const Direct3D9CapabilityArea& area = GetGraphicsCapabilities()->backend.direct3D9;
  const bool coverage = (state->desc.flags & 0x2u) != 0;
  // Turning coverage on is sent from the unset state as well, but turning it off only after it was
  // turned on: after InvalidateState a state without coverage sends nothing. Direct3D 9 has no
  // render state for alpha to coverage, so drivers take it as special codes written to unrelated
  // states, and the capability area tells which of the two forms to use.
  if (coverage && states.alphaToCoverage != 1) {
    if (area.hasATOCAlphaToCoverage != 0) {
      SendRenderState(D3DRS_ALPHATESTENABLE, 1);
      SendRenderState(D3DRS_ADAPTIVETESS_Y, D3DFMT_ATOC);
    }
    if (area.atiAlphaToCoverage != 0) SendRenderState(D3DRS_POINTSIZE, kFourCCA2M1);
    states.alphaToCoverage = 1;
  } else if (!coverage && states.alphaToCoverage == 1) {
    if (area.hasATOCAlphaToCoverage != 0) {
      SendRenderState(D3DRS_ALPHATESTENABLE, 0);
      SendRenderState(D3DRS_ADAPTIVETESS_Y, 0);
    }
    if (area.atiAlphaToCoverage != 0) SendRenderState(D3DRS_POINTSIZE, kFourCCA2M0);
    states.alphaToCoverage = 0;
  }
}

void D3D9RenderDevice::SetDepthState(const DepthState* state) {
  if (state == currentDepth) return;
  currentDepth = state;
  // A null state is remembered but sends nothing, so the previous depth settings stay in force on
  // the device.
  if (state == nullptr) return;
  const auto* record = static_cast<const D3D9DepthRecord*>(state->backendHandle);
  // The cache holds the engine's function number, not the Direct3D one. Going from 0 to 8
  // therefore sends D3DCMP_ALWAYS again, which is redundant but changes nothing.
  if (static_cast<int32_t>(state->desc.function) != states.depthFunction) {
    SendRenderState(D3DRS_ZFUNC, record->function);
    states.depthFunction = state->desc.function;
  }
  const int32_t write = state->desc.write != 0 ? 1 : 0;
  if (write != states.depthWrite) {
    SendRenderState(D3DRS_ZWRITEENABLE, static_cast<uint32_t>(write));
    states.depthWrite = write;
  }
}

void D3D9RenderDevice::SetStencilState(const StencilState* state, int32_t stencilRef) {
  // The reference value is not part of the interned state, so the same state with another
  // reference has to pass. It then sends the whole group again, because the stencil states are not
  // compared one by one.
  if (state == currentStencil && stencilRef == states.stencilReference) return;
  currentStencil = state;
  if (state == nullptr) return;
  const auto* record = static_cast<const D3D9StencilRecord*>(state->backendHandle);
  SendRenderState(D3DRS_STENCILENABLE, state->desc.enable != 0 ? 1 : 0);
  SendRenderState(D3DRS_TWOSIDEDSTENCILMODE, 1);
  SendRenderState(D3DRS_STENCILMASK, state->desc.readMask);
  SendRenderState(D3DRS_STENCILWRITEMASK, state->desc.writeMask);
  SendRenderState(D3DRS_STENCILREF, static_cast<uint32_t>(stencilRef));
  // Interleaved as front/back pairs, the layout from which ApplyStencilFaces picks a face by
  // adding 0 or 1. Keeping Direct3D values in the cache lets a culling flip send the faces again
  // without the state object.
  const uint32_t values[8] = {record->frontFunction,  record->backFunction,  record->frontFail, record->backFail,
                              record->frontDepthFail, record->backDepthFail, record->frontPass, record->backPass};
  memcpy(states.stencil, values, sizeof(values));
  ApplyStencilFaces();
  states.stencilReference = stencilRef;
}

// There is no early return for a repeated pointer: the result also depends on the forced cull
// mode, the flipped cull table and the device's own biases, all of which can change while the
// state stays the same.
void D3D9RenderDevice::SetRasterState(const RasterState* state) {
  currentRaster = state;
  if (state == nullptr) return;
  // A forced mode of 0 or more overrides the state's own mode; a negative one means no forcing. An
  // index outside 0 to 2 then reads entry 0, which culls nothing.
  const int32_t index = forcedCullMode >= 0 ? forcedCullMode : state->desc.cullMode;
  const D3DCULL cull = g_cullTable[index >= 0 && index <= 2 ? index : 0];
  if (cull != states.cull) SendRenderState(D3DRS_CULLMODE, cull);
  states.cullIndex = index;
  states.cull = cull;
  const float bias = static_cast<float>(state->desc.depthBias) + depthBias;
  const float slope = state->desc.slopeScaledDepthBias + slopeDepthBias;
  // The biases are compared before scaling. InvalidateState stores NaN in both fields, and NaN
  // equals nothing, so the first raster state afterwards always gets past this test.
  if (bias == states.depthBias && slope == states.slopeBias) return;
  states.depthBias = bias;
  states.slopeBias = slope;
  if ((Caps().RasterCaps & D3DPRASTERCAPS_DEPTHBIAS) != 0) {
    // The bias is an integer count of depth steps plus the device's extra bias, while Direct3D
    // expects a fraction of the depth range: a bias of 2 becomes 2 / 16777215, about 1.19e-7.
    SendRenderState(D3DRS_DEPTHBIAS, FloatBits(bias * kDepthBiasScale));
  }
  if ((Caps().RasterCaps & D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS) != 0) {
    SendRenderState(D3DRS_SLOPESCALEDEPTHBIAS, FloatBits(slope));
  }
}

// The request is stored even while the bound surfaces block sRGB writes, so it takes effect once
// the blocking ends, and GetSRGBWrite reports the request and not what was sent.
void D3D9RenderDevice::SetSRGBWrite(bool enable) {
  states.srgbRequested = enable ? 1 : 0;
  SendSrgbWrite();
}

void D3D9RenderDevice::SendSrgbWrite() {
  // The unset -1 counts as not requested and as not blocked. After a reset this gives 0, which
  // differs from the unset srgbSent, so the state is sent explicitly.
  const int32_t sent = states.srgbRequested == 1 && states.srgbBlocked != 1 ? 1 : 0;
  if (sent != states.srgbSent) {
    SendRenderState(D3DRS_SRGBWRITEENABLE, static_cast<uint32_t>(sent));
    states.srgbSent = sent;
  }
}

void D3D9RenderDevice::SetInvertCulling(bool invert) {
  if (invert != invertCulling) invertCulling = invert;
  ApplyCulling();
}

void D3D9RenderDevice::SetForcedCullMode(int32_t mode) {
  if (mode != forcedCullMode) forcedCullMode = mode;
  ApplyCulling();
}

void D3D9RenderDevice::SetObjectInvertCulling(bool invert) {
  const uint8_t value = invert ? 1 : 0;
  if (value != states.objectInvertCulling) states.objectInvertCulling = value;
  ApplyCulling();
  // Mirrored geometry reverses its winding, so the stencil operations must change sides together
  // with the culled side; otherwise front-face operations would run on back faces.
  ApplyStencilFaces();
}

void D3D9RenderDevice::SetInvertProjectionMatrix(bool invert) {
  if (invert == invertProjection) return;
  // The base class's part runs first because both Apply methods below read invertProjection
  // through FlipCulling.
  RenderDevice::SetInvertProjectionMatrix(invert);
  ApplyCulling();
  ApplyStencilFaces();
  transformDirty |= kTransformProjectionDirty;
}

void D3D9RenderDevice::SetWireframe(bool enable) {
  // Sent on each call without a comparison; the cached value serves GetWireframe.
  SendRenderState(D3DRS_FILLMODE, enable ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
  states.wireframe = enable ? 1 : 0;
}

// The height of an active extra display takes precedence over the bound surface's height, and its
// presence alone is enough to flip. A render texture with no extra display active keeps its
// rectangle unchanged.
RectInt D3D9RenderDevice::FlipForTarget(const RectInt& rect) const {
  RectInt flipped = rect;
  const D3D9RenderSurface* color = boundColors[0];
  const int32_t height = activeDisplayHeight > 0 ? activeDisplayHeight : color != nullptr ? color->height : 0;
  if (activeDisplayHeight > 0 || (color != nullptr && color->backBuffer != 0)) {
    FlipRectVertically(flipped, height);
  }
  return flipped;
}

void D3D9RenderDevice::SetViewport(const RectInt& rect) {
  // The rectangle is kept as the engine gave it, before flipping and even without a device, so
  // GetViewport returns exactly what was set.
  states.viewport = rect;
  IDirect3DDevice9* device = GetD3D9Device();
  if (device == nullptr) return;
  const RectInt flipped = FlipForTarget(rect);
  const D3DVIEWPORT9 viewport{static_cast<uint32_t>(flipped.x), static_cast<uint32_t>(flipped.y),
                              static_cast<uint32_t>(flipped.width), static_cast<uint32_t>(flipped.height), 0.0f,
                              kViewportFar};
  device->SetViewport(&viewport);
  // Clip space is 2 units wide, so on an 800 by 600 viewport one pixel is 0.0025 across and the x
  // correction of -1 / 800 = -0.00125 is half of that. The value depends on the size and must be
  // sent again with each viewport; an empty side gives 0 instead of a division by zero.
  const float correction[4] = {flipped.width != 0 ? kPixelCenterX / static_cast<float>(flipped.width) : 0.0f,
                               flipped.height != 0 ? kPixelCenterY / static_cast<float>(flipped.height) : 0.0f, 0.0f,
                               0.0f};
  device->SetVertexShaderConstantF(kD3D9PixelCenterRegister, correction, 1);
  // The shadow keeps what the register holds, so a program value written there later compares
  // against it (a change still queued is sent with these values).
  memcpy(vertexShadow.values[kD3D9PixelCenterRegister], correction, sizeof(correction));
  if (vertexShadow.state[kD3D9PixelCenterRegister] != kShadowQueued) {
    vertexShadow.state[kD3D9PixelCenterRegister] = kShadowUploaded;
  }
}

RectInt* D3D9RenderDevice::GetViewport(RectInt* out) {
  if (out != nullptr) *out = states.viewport;
  return out;
}

void D3D9RenderDevice::SetScissorRect(const RectInt& rect) {
  // The cache records the test as enabled even where the hardware has no scissor test, so
  // IsScissorEnabled answers what the engine asked for.
  if (states.scissorEnabled != 1) {
    if ((Caps().RasterCaps & D3DPRASTERCAPS_SCISSORTEST) != 0) SendRenderState(D3DRS_SCISSORTESTENABLE, 1);
    states.scissorEnabled = 1;
  }
  states.scissor = rect;
  IDirect3DDevice9* device = GetD3D9Device();
  if (device == nullptr) return;
  const RectInt flipped = FlipForTarget(rect);
  // Direct3D takes edges, not a size, and the right and bottom edges lie outside the area: x 10
  // with width 100 gives left 10 and right 110.
  const RECT scissor{flipped.x, flipped.y, flipped.x + flipped.width, flipped.y + flipped.height};
  device->SetScissorRect(&scissor);
}

void D3D9RenderDevice::DisableScissor() {
  // After InvalidateState the value is -1, so this sends nothing until a scissor rectangle has
  // been set.
  if (states.scissorEnabled == 1) {
    if ((Caps().RasterCaps & D3DPRASTERCAPS_SCISSORTEST) != 0) SendRenderState(D3DRS_SCISSORTESTENABLE, 0);
    states.scissorEnabled = 0;
  }
}

bool D3D9RenderDevice::IsScissorEnabled() { return states.scissorEnabled == 1; }

// Returns the last rectangle set, unflipped, also while the scissor test is off; after
// InvalidateState all four fields are -1.
RectInt* D3D9RenderDevice::GetScissorRect(RectInt* out) {
  if (out != nullptr) *out = states.scissor;
  return out;
}

void D3D9RenderDevice::Clear(uint32_t flags, const float* color, float depth, int32_t stencil) {
  IDirect3DDevice9* device = GetD3D9Device();
  if (device == nullptr) return;
  // Bits 2 and 4 ask for depth and stencil. Direct3D fails the whole call when either is requested
  // without a depth surface, which would lose the colour clear too, so both are dropped here.
  if (!GetD3D9Globals().depthBound || boundDepth == nullptr) flags &= ~6u;
  if (!ColorWritesPossible()) flags &= ~1u;
  uint32_t clear = 0;
  if ((flags & 1u) != 0) clear |= D3DCLEAR_TARGET;
  if ((flags & 2u) != 0) clear |= D3DCLEAR_ZBUFFER;
  // For the same reason stencil is cleared only when the depth format has stencil bits; the depth
  // and colour parts still go ahead.
  if ((flags & 4u) != 0 && D3D9StencilBits(GetD3D9Globals().depthFormat) > 0) clear |= D3DCLEAR_STENCIL;
  if (clear == 0) return;
  const float rgba[4] = {color != nullptr ? color[0] : 0.0f, color != nullptr ? color[1] : 0.0f,
                         color != nullptr ? color[2] : 0.0f, color != nullptr ? color[3] : 0.0f};
  // D3DCOLOR keeps alpha in the top byte, then red, green and blue, while the input is in red,
  // green, blue, alpha order: alpha and red bytes of 255 with the others 0 give 0xFFFF0000. A null
  // colour clears to transparent black.
  const D3DCOLOR packed = static_cast<uint32_t>(QuantizeUnitFloat(rgba[3])) << 24 |
                          static_cast<uint32_t>(QuantizeUnitFloat(rgba[0])) << 16 |
                          static_cast<uint32_t>(QuantizeUnitFloat(rgba[1])) << 8 | QuantizeUnitFloat(rgba[2]);
  // With no rectangles given, Direct3D clears the current viewport and not the whole target, so
  // the viewport has to be set before the clear.
  device->Clear(0, nullptr, clear, packed, depth, static_cast<uint32_t>(stencil));
}

// Gives the cache values that no real state equals, so that the following Set calls send their
// states again instead of trusting what the device held before.
void D3D9RenderDevice::InvalidateState() {
  InvalidateStateCache();
  for (int i : {kBuiltinMatrixView, kBuiltinMatrixInverseView}) builtins.matrices[i].SetIdentity();
  worldMatrix.SetIdentity();
  worldViewMatrix.SetIdentity();
  projectionMatrix.SetIdentity();
  builtins.matrices[kBuiltinMatrixViewProjection].SetIdentity();
  transformDirty = 7;
  // These two survive the reset: ApplyCulling below needs the object inversion through
  // FlipCulling, and GetWireframe goes on answering with the last setting.
  const uint8_t objectInvert = states.objectInvertCulling;
  const uint8_t wireframe = states.wireframe;
  states = D3D9StateCache{};
  states.objectInvertCulling = objectInvert;
  states.wireframe = wireframe;
  states.viewport = states.scissor = RectInt{-1, -1, -1, -1};
  // The zeros left by the line that empties the cache are real values for these fields, such as
  // blending off or depth writes off, and would suppress the first send. A new cached state needs
  // its marker set here as well.
  for (int32_t* value : {&states.depthFunction, &states.depthWrite, &states.spare, &states.alphaToCoverage,
                         &states.alphaBlend, &states.sourceBlend, &states.destinationBlend, &states.sourceBlendAlpha,
                         &states.destinationBlendAlpha, &states.blendOperation, &states.blendOperationAlpha,
                         &states.cullIndex, &states.scissorEnabled, &states.srgbRequested, &states.srgbSent,
                         &states.srgbBlocked, &states.colorWriteMask, &states.stencilReference}) {
    *value = -1;
  }
  states.cull = kUnsetCull;
  states.slopeBias = states.depthBias = std::numeric_limits<float>::quiet_NaN();
  // Zero is not used as the empty marker for texture ids here; -1 marks each sampler's binding as
  // unknown.
  for (TextureId& texture : states.pixelTextures) texture = -1;
  for (TextureId& texture : states.vertexTextures) texture = -1;
  IDirect3DDevice9* device = GetD3D9Device();
  // The uploads are forgotten whether or not the device is usable, as are the bound shaders below,
  // so the cached side never claims more than the device holds.
  ForgetShadowUploads(vertexShadow);
  ForgetShadowUploads(pixelShadow);
  boundVertexShader = boundPixelShader = nullptr;
  // A lost device receives no calls, yet the cache is reset all the same. On a usable one the
  // shaders are unbound to match the two pointers just cleared.
  if (device != nullptr && !IsDeviceLost()) {
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    ApplyCulling();
    SendRenderState(D3DRS_LOCALVIEWER, 1);
  }
  // The Set methods for blend, depth and stencil return early on a repeated pointer. Without these
  // nulls, setting the same state again would be skipped and the cleared cache would never be
  // sent.
  currentBlend = nullptr;
  currentDepth = nullptr;
  currentStencil = nullptr;
  currentRaster = nullptr;
}
