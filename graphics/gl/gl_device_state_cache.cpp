// The device state cache: state objects, their comparing appliers, derived objects, the clear with
// forced write masks and the device state reset.
#include "graphics/gl/gl_device_state_cache.h"

#include <algorithm>
#include <cmath>

#include "foundation/reporting/report.h"
#include "graphics/gl/gl_api.h"
#include "graphics/gl/gl_capabilities.h"

namespace {

// Keeps the OpenGL context's blend, depth, stencil and raster state in step with what the device
// layer asks for. A description is looked up in a map and yields one shared state object; the
// setters adjust that object to the bound targets and overrides, then pass it to an applier. The
// blend, depth and raster appliers compare it with the current object and send just the
// differences, so state changed behind the cache's back would go unnoticed. Initialize has to run
// first: it stores the GLApi and builds the default objects the setters fall back on.
GLDeviceStateCache* gStateCache = nullptr;

constexpr uint32_t kBlendPerTarget = 1;
// The coverage buffer bit of the coverage-sample extension.
constexpr GLbitfield kGLCoverageBufferBit = 0x8000;

// Bits 3, 2, 1 and 0 of a write mask stand for red, green, blue and alpha, as the glColorMask
// calls pass them: 0x08 writes red alone and 0x01 alpha alone.
GLboolean Bit(uint8_t mask, int bit) { return (mask >> bit) & 1 ? GL_TRUE : GL_FALSE; }

// Equal descriptions give the same address, which lets the appliers compare pointers. std::map
// never moves its nodes, so a returned pointer stays good through later insertions, until the map
// is cleared.
template <typename Map, typename Desc>
const typename Map::mapped_type* FindOrInsert(Map& map, const Desc& desc) {
  auto found = map.find(desc);
  if (found == map.end()) found = map.try_emplace(desc, desc).first;
  // The stored record's handle must name the stored object, not the temporary it was built from.
  found->second.record.backendHandle = &found->second;
  return &found->second;
}

}  // namespace

GLDepthState::GLDepthState(const DepthStateDesc& desc)
    : record{desc, this}, function(GetGLCompareFunction(desc.function)) {}

BlendStateDesc GetDefaultBlendDesc() {
  BlendStateDesc desc;
  // The maps compare raw bytes, so a byte left unset here could make two equal descriptions count
  // as different objects.
  std::memset(&desc, 0, sizeof(desc));
  for (TargetBlendDesc& target : desc.targets) target = {0x0F, 1, 0, 1, 0, 0, 0, 0};
  return desc;
}

StencilStateDesc GetDefaultStencilDesc() { return {0, 0xFF, 0xFF, 0, 8, 0, 0, 0, 8, 0, 0, 0}; }

RasterStateDesc GetDefaultRasterDesc() { return {2, 0, 0.0f}; }

void InitTextureStage(GLTextureStage& stage) { stage = {kInvalidGLName, 4, 0}; }

GLDeviceStateCache* GetGLDeviceStateCache() { return gStateCache; }
void SetGLDeviceStateCache(GLDeviceStateCache* cache) { gStateCache = cache; }

// Every state object handed out dies here, so callers must have dropped their pointers by now. The
// process-wide pointer is cleared only if it still names this cache; one registered since stays in
// place.
GLDeviceStateCache::~GLDeviceStateCache() {
  rasterStates_.clear();
  blendStates_.clear();
  stencilStates_.clear();
  depthStates_.clear();
  uniformStaging.Clear();
  if (gStateCache == this) gStateCache = nullptr;
}

const GLBlendState* GLDeviceStateCache::GetBlendState(const BlendStateDesc& desc) {
  return FindOrInsert(blendStates_, desc);
}
const GLDepthState* GLDeviceStateCache::GetDepthState(const DepthStateDesc& desc) {
  return FindOrInsert(depthStates_, desc);
}
const GLStencilState* GLDeviceStateCache::GetStencilState(const StencilStateDesc& desc) {
  return FindOrInsert(stencilStates_, desc);
}
const GLRasterState* GLDeviceStateCache::GetRasterState(const RasterStateDesc& desc) {
  return FindOrInsert(rasterStates_, desc);
}

// Set emulateZeroColorMask before this call, since it is read only while noColorWriteBlend is
// being built.
void GLDeviceStateCache::Initialize(GLApi* newApi) {
  api = newApi;
  defaultDepth = GetDepthState({0, 0});
  BlendStateDesc silent = GetDefaultBlendDesc();
  for (TargetBlendDesc& target : silent.targets) {
    if (emulateZeroColorMask) {
      // Source factor 0 and destination factor 1 keep the colour already in the target, so nothing
      // visible is written although the write mask stays at 0x0F.
      target.sourceColor = 0;
      target.destinationColor = 1;
      target.sourceAlpha = 0;
      target.destinationAlpha = 1;
    } else {
      target.writeMask = 0;
    }
  }
  noColorWriteBlend = GetBlendState(silent);
  if (api != nullptr) {
    const GLCapabilities& gl = api->GetGLCapabilitiesRecord();
    // Level 1 needs the extension for min/max equations; the other levels are taken to have them.
    hasExtendedEquations = gl.glLevel != 1 || api->HasExtension("GL_EXT_blend_minmax");
    hasAdvancedEquations = api->HasExtension("GL_KHR_blend_equation_advanced");
  }
  ResetDeviceState(true, nullptr, nullptr);
  for (GLuint& sampler : textureStages.samplers) sampler = 0;
}

void GLDeviceStateCache::ResetDeviceState(bool keepStages, const GLObjectPair* defaultFramebuffer,
                                          const GLObjectPair* defaultVertexArray) {
  if (!keepStages) {
    for (GLTextureStage& stage : textureStages.stages) InitTextureStage(stage);
    textureStages.stagesInUse = 0;
    textureStages.activeStage = -1;
    for (int32_t& value : cachedValues) value = -1;
    cachedBytes[0] = cachedBytes[1] = 0;
  }
  if (api != nullptr) {
    // The explicit pair is used only when both are given; with one missing, the GLApi resets
    // without either.
    if (defaultFramebuffer != nullptr && defaultVertexArray != nullptr) {
      api->ResetState(*defaultFramebuffer, *defaultVertexArray);
    } else {
      api->ResetState();
    }
  }
  dirtyBits |= kGLBuiltInMatrixBits;
  if (defaultDepth == nullptr) defaultDepth = GetDepthState({0, 0});
  currentDepth = defaultDepth;
  // With no request remembered, OnTargetsPublished leaves depth alone until SetDepthState is
  // called again.
  requestedDepth = nullptr;
  defaultBlend = GetBlendState(GetDefaultBlendDesc());
  defaultStencil = GetStencilState(GetDefaultStencilDesc());
  defaultRaster = GetRasterState(GetDefaultRasterDesc());
  // The defaults are recorded as current without going through the appliers, so the next applied
  // object is compared with them. This must follow the GLApi's reset, which deals with the context
  // itself.
  currentBlend = defaultBlend;
  currentStencil = defaultStencil;
  currentRaster = defaultRaster;
}

// Sets the same mask on every target. If all of them have it already, base itself comes back and
// no lookup is made; with neither a base nor a current object, the default description is the
// start.
const GLBlendState* GLDeviceStateCache::WithColorWriteMask(const GLBlendState* base, uint8_t mask) {
  if (base == nullptr) base = currentBlend;
  BlendStateDesc desc = base != nullptr ? base->record.desc : GetDefaultBlendDesc();
  bool changed = base == nullptr;
  for (TargetBlendDesc& target : desc.targets) {
    changed = changed || target.writeMask != mask;
    target.writeMask = mask;
  }
  return changed ? GetBlendState(desc) : base;
}

const GLRasterState* GLDeviceStateCache::WithDepthBias(const GLRasterState* base, float bias, float slope) {
  if (base == nullptr) base = currentRaster;
  RasterStateDesc desc = base != nullptr ? base->record.desc : GetDefaultRasterDesc();
  // The sum is cut toward zero, as the description holds whole units: 1 + 0.75 gives 1, and -1 +
  // -0.5 gives -1. The slope is added unrounded, so each distinct result becomes another object
  // kept in the map.
  desc.depthBias = static_cast<int32_t>(std::trunc(static_cast<float>(desc.depthBias) + bias));
  desc.slopeScaledDepthBias += slope;
  return GetRasterState(desc);
}

const GLRasterState* GLDeviceStateCache::WithCullMode(const GLRasterState* base, int32_t cullMode) {
  if (base == nullptr) base = currentRaster;
  RasterStateDesc desc = base != nullptr ? base->record.desc : GetDefaultRasterDesc();
  desc.cullMode = cullMode;
  return GetRasterState(desc);
}

// Without colour storage the state keeps its factors but loses its write masks. With storage, a
// zero mask on target 0 replaces the whole state with noColorWriteBlend, whatever the other
// targets ask for.
void GLDeviceStateCache::SetBlendState(const GLBlendState* state) {
  if (state == nullptr) return;
  if (!targets.colorHasStorage) {
    state = WithColorWriteMask(state, 0);
  } else if (state->record.desc.targets[0].writeMask == 0) {
    state = noColorWriteBlend;
  }
  ApplyBlendState(state, targets.colorCount);
}

void GLDeviceStateCache::ApplyTargetBlend(int32_t target, bool perTarget, const GLBlendEntry& entry,
                                          const GLBlendEntry& old, uint8_t mask, uint8_t oldMask, bool wasOff,
                                          bool modeChanged) {
  const GLuint index = static_cast<GLuint>(target);
  // A switch from blending off does not resend the mask, because masks are also sent while
  // blending is off.
  if (mask != oldMask || modeChanged) {
    if (perTarget) {
      api->glColorMaski(index, Bit(mask, 3), Bit(mask, 2), Bit(mask, 1), Bit(mask, 0));
    } else {
      api->glColorMask(Bit(mask, 3), Bit(mask, 2), Bit(mask, 1), Bit(mask, 0));
    }
  }
  const bool factorsDiffer = entry.sourceColor != old.sourceColor || entry.destinationColor != old.destinationColor ||
                             entry.sourceAlpha != old.sourceAlpha || entry.destinationAlpha != old.destinationAlpha;
  // Factors must be resent when blending was off: an object without blending becomes current
  // without its factors being sent. If A blends, B does not, and C has B's factors, comparing C
  // with B finds no difference while the context still holds A's.
  if (wasOff || modeChanged || factorsDiffer) {
    if (perTarget) {
      api->glBlendFuncSeparatei(index, entry.sourceColor, entry.destinationColor, entry.sourceAlpha,
                                entry.destinationAlpha);
    } else {
      api->glBlendFuncSeparate(entry.sourceColor, entry.destinationColor, entry.sourceAlpha, entry.destinationAlpha);
    }
  }
  const bool equationsDiffer = entry.colorOperation != old.colorOperation || entry.alphaOperation != old.alphaOperation;
  if (!(wasOff || modeChanged || equationsDiffer)) return;
  int32_t mode = 1;
  // Mode 1 sends separate colour and alpha equations, mode 0 sends one advanced equation for both,
  // and mode 2 sends none because the driver lacks the advanced kind.
  if (entry.flags & kGLBlendEntryAdvanced) mode = hasAdvancedEquations ? 0 : 2;
  if (!hasExtendedEquations && (entry.flags & kGLBlendEntryMinMax) != 0) return;
  if (mode == 1) {
    if (perTarget) {
      api->glBlendEquationSeparatei(index, entry.colorOperation, entry.alphaOperation);
    } else {
      api->glBlendEquationSeparate(entry.colorOperation, entry.alphaOperation);
    }
  } else if (mode == 0) {
    if (perTarget) {
      api->glBlendEquationi(index, entry.colorOperation);
    } else {
      api->glBlendEquation(entry.colorOperation);
    }
  }
}

void GLDeviceStateCache::ApplyBlendState(const GLBlendState* state, int32_t targetCount) {
  // currentBlend is replaced only once there is an api to send to, so the record does not run
  // ahead of the context.
  if (state == nullptr || state == currentBlend || api == nullptr) return;
  const GLBlendState* old = currentBlend;
  currentBlend = state;
  // Without an object applied before, every value is sent.
  static const GLBlendState kNothing = [] {
    BlendStateDesc desc;
    std::memset(&desc, 0xFF, sizeof(desc));
    GLBlendState none(desc);
    std::memset(none.gl.entries, 0xFF, sizeof(none.gl.entries));
    none.gl.needsBlending = 0;
    return none;
  }();
  if (old == nullptr) old = &kNothing;
  const bool wasOff = old->gl.needsBlending == 0;
  const bool perTarget = (state->record.desc.flags & kBlendPerTarget) != 0;
  // Indexed and plain calls overwrite each other's values, so a change between them resends
  // everything instead of trusting the comparison.
  const bool modeChanged = perTarget != ((old->record.desc.flags & kBlendPerTarget) != 0) || old == &kNothing;
  if (state->gl.needsBlending) {
    if (wasOff) api->EnableCapability(kGLBlend);
    // At least one and at most eight targets are sent: a count of 0 becomes 1, and 12 becomes 8.
    // Shared blending needs one pass, as the plain calls cover all draw buffers.
    const int32_t count = perTarget ? std::min(std::max(targetCount, 1), 8) : 1;
    for (int32_t i = 0; i < count; ++i) {
      ApplyTargetBlend(i, perTarget, state->gl.entries[i], old->gl.entries[i], state->record.desc.targets[i].writeMask,
                       old->record.desc.targets[i].writeMask, wasOff, modeChanged);
    }
  } else {
    if (!wasOff) api->DisableCapability(kGLBlend);
    const uint8_t mask = state->record.desc.targets[0].writeMask;
    if (mask != old->record.desc.targets[0].writeMask || modeChanged) {
      api->glColorMask(Bit(mask, 3), Bit(mask, 2), Bit(mask, 1), Bit(mask, 0));
    }
  }
  if (state->record.desc.flags & kBlendAlphaToCoverage) {
    api->EnableCapability(kGLSampleAlphaToCoverage);
  } else {
    api->DisableCapability(kGLSampleAlphaToCoverage);
  }
}

// The request is stored before the fallback is chosen, so it survives a time without depth
// storage.
void GLDeviceStateCache::SetDepthState(const GLDepthState* state) {
  requestedDepth = state;
  if (!targets.depthHasStorage) state = defaultDepth;
  ApplyDepthState(state);
}

// If S was requested while no depth was bound, defaultDepth is current; once depth storage is
// published, S is applied here without another SetDepthState.
void GLDeviceStateCache::OnTargetsPublished() {
  if (requestedDepth != nullptr) ApplyDepthState(targets.depthHasStorage ? requestedDepth : defaultDepth);
}

void GLDeviceStateCache::ApplyDepthState(const GLDepthState* state) {
  if (state == nullptr || state == currentDepth || api == nullptr) return;
  const GLDepthState* old = currentDepth;
  currentDepth = state;
  if (old == nullptr || old->record.desc.function != state->record.desc.function) api->glDepthFunc(state->function);
  if (old == nullptr || old->record.desc.write != state->record.desc.write) {
    api->glDepthMask(state->record.desc.write ? GL_TRUE : GL_FALSE);
  }
}

// Nothing is compared here, since the same object with a new reference is still a change; both go
// to the GLApi each time.
void GLDeviceStateCache::SetStencilState(const GLStencilState* state, int32_t reference) {
  if (state == nullptr || api == nullptr) return;
  currentStencil = state;
  stencilReference = reference;
  api->SetStencilState(&state->gl, reference);
}

void GLDeviceStateCache::SetRasterState(const GLRasterState* state) {
  if (state == nullptr) return;
  // The overrides are added to the given state, not to the current one, so repeated calls do not
  // pile up bias. The derived object is what becomes current.
  if (overrides.depthBias != 0.0f || overrides.slopeDepthBias != 0.0f) {
    state = WithDepthBias(state, overrides.depthBias, overrides.slopeDepthBias);
  }
  // -1 means no forced mode; any other value replaces the state's own cull mode.
  if (overrides.forcedCullMode != -1) state = WithCullMode(state, overrides.forcedCullMode);
  ApplyRasterState(state);
}

void GLDeviceStateCache::ApplyRasterState(const GLRasterState* state) {
  if (state == nullptr || state == currentRaster || api == nullptr) return;
  const GLRasterState* old = currentRaster;
  currentRaster = state;
  const RasterStateDesc& desc = state->record.desc;
  if (old == nullptr || old->record.desc.cullMode != desc.cullMode) api->SetCullMode(desc.cullMode);
  const float bias = static_cast<float>(desc.depthBias);
  // Biases are compared as floats, the form glPolygonOffset takes. 16777216 and 16777217 become
  // the same float, so moving between them sends nothing.
  if (old == nullptr || old->record.desc.slopeScaledDepthBias != desc.slopeScaledDepthBias ||
      static_cast<float>(old->record.desc.depthBias) != bias) {
    api->glPolygonOffset(desc.slopeScaledDepthBias, bias);
    if (desc.slopeScaledDepthBias != 0.0f || bias != 0.0f) {
      api->EnableCapability(kGLPolygonOffsetFill);
    } else {
      api->DisableCapability(kGLPolygonOffsetFill);
    }
  }
}

void GLDeviceStateCache::ClearWithWriteMasks(bool clearColor, bool clearDepth, bool clearStencil,
                                             const float color[4], float depth, int32_t stencil) {
  if (api == nullptr) return;
  GLbitfield mask = 0;
  if (clearColor) {
    // glClear obeys the write masks, so a masked channel would keep its old contents. The applier
    // is called directly because SetBlendState could put a zero mask back.
    ApplyBlendState(WithColorWriteMask(currentBlend, 0x0F), 1);
    mask |= GL_COLOR_BUFFER_BIT;
    if (api->GetGLCapabilitiesRecord().glHasCoverageSampling) mask |= kGLCoverageBufferBit;
  }
  if (clearDepth) {
    if (currentDepth != nullptr && !currentDepth->record.desc.write) {
      // Only the write flag changes; the compare function is carried over and requestedDepth keeps
      // the caller's request.
      ApplyDepthState(GetDepthState({1, currentDepth->record.desc.function}));
    }
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  if (clearStencil) {
    if (currentStencil != nullptr && currentStencil->record.desc.writeMask != 0xFF) {
      StencilStateDesc desc = currentStencil->record.desc;
      desc.writeMask = 0xFF;
      SetStencilState(GetStencilState(desc), stencilReference);
    }
    mask |= GL_STENCIL_BUFFER_BIT;
  }
  static const float kBlack[4] = {0, 0, 0, 0};
  api->Clear(mask, color != nullptr ? color : kBlack, false, depth, stencil);
}
