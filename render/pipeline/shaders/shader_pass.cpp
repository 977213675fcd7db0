/*
 * Resolves a pass's state values into device descriptions, turns those into device states, and
 * applies the pass to the thread's current render device. The Resolve methods overwrite default
 * descriptions with clamped values, and BuildDeviceStates hands the results to the device. Apply
 * branches on the pass kind; a normal pass selects its variants, sets them, then makes its states
 * current. Those states are either built for the draw or taken from the records CacheDeviceStates
 * stored, depending on the perDrawStates flag that CollectStateProperties computes. That
 * collection therefore has to be repeated when the state values or the shader's declared defaults
 * change.
 */
#include "render/pipeline/shaders/shader_pass.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/hashes/murmur_hash.h"
#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/programs/gpu_program_bindings.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "render/pipeline/shaders/shader_property_lookup.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/pipeline/shaders/target_clears.h"

namespace {
constexpr MemoryTag kMemoryTagShaderArrays = 68;
constexpr MemoryTag kMemoryTagTemporary = 1;
constexpr MemoryTag kMemoryTagPass = 20;
// Divided by the four bytes of a float this gives room for 499 values: 499 take 1996 bytes and
// stay on the stack, 500 take 2000 and go to the heap.
constexpr size_t kStateKeyStackBytes = 1999;

// Both hooks start null and Apply tests them before calling, so a screen-copy pass copies nothing
// until hooks are set.
ScreenCopyHooks gScreenCopyHooks;

constexpr FloatOrProperty Constant(float value) { return {value, kShaderPropertyNone}; }

// The state structs have members also named Resolve, which hide this function; they reach it as
// ::Resolve.
float Resolve(const FloatOrProperty& value, const ShaderValueSheet* perDrawSheet, const ShaderValueSheet* globalSheet) {
  if (value.property == kShaderPropertyNone) return value.value;
  return ResolveFloatProperty(perDrawSheet, globalSheet, value.property);
}

// Truncation toward zero without undefined conversions: NaN counts as 0, values past the 32-bit
// range saturate.
int32_t Truncate(float value) {
  if (std::isnan(value)) return 0;
  // 2147483520 is the largest float below 2^31, so it and everything above it become INT32_MAX.
  // The lower limit, -2^31, is exactly representable.
  if (value >= 2147483520.0f) return INT32_MAX;
  if (value <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(value);
}
uint8_t TruncateClamp(float value, int32_t low, int32_t high) {
  return static_cast<uint8_t>(std::clamp(Truncate(value), low, high));
}
// An unordered comparison counts as different.
bool DiffersFromComparison(float value) { return !(value == kPropertyComparisonConstant); }

const GraphicsCapabilities& Capabilities() { return *GetGraphicsCapabilities(); }
}  // namespace

// Replaces both hooks together; a null member switches that hook off.
void SetScreenCopyHooks(const ScreenCopyHooks& hooks) { gScreenCopyHooks = hooks; }

// ---- state values and their resolution ----

void BlendStateValues::Construct() {
  // The write masks start at 0 too. Resolve copies them over the description's default of 15, so a
  // target that is to write colour needs its mask value filled in.
  for (FloatOrProperty& value : values) value = Constant(0.0f);
  perTarget = 0;
}

// With per-target blending off, Resolve writes target 0 only, and targets 1 to 7 keep the values
// set here.
BlendStateDesc DefaultBlendStateDesc() {
  BlendStateDesc desc;
  std::memset(&desc, 0, sizeof desc);
  for (TargetBlendDesc& target : desc.targets) {
    target.writeMask = 15;
    target.sourceColor = 1;
    target.destinationColor = 0;
    target.sourceAlpha = 1;
    target.destinationAlpha = 0;
  }
  return desc;
}
DepthStateDesc DefaultDepthStateDesc() { return DepthStateDesc{1, 2}; }
RasterStateDesc DefaultRasterStateDesc() { return RasterStateDesc{2, 0, 0.0f}; }
StencilStateDesc DefaultStencilStateDesc() { return StencilStateDesc{0, 255, 255, 0, 8, 0, 0, 0, 8, 0, 0, 0}; }

void BlendStateValues::Resolve(const ShaderValueSheet* perDrawSheet, const ShaderValueSheet* globalSheet,
                               BlendStateDesc* desc) const {
  // Bit 0 of the flags records per-target blending and is what IsBlendSupported reads back; bit 1
  // holds alpha-to-coverage. The masking leaves the other bits as they were.
  desc->flags = (desc->flags & ~1u) | (perTarget != 0 ? 1u : 0u);
  const int32_t targets = perTarget != 0 ? kBlendTargetCount : 1;
  for (int32_t t = 0; t < targets; ++t) {
    // The values lie target after target, seven apiece: the colour operation of target 2 is
    // values[2 * 7 + 4], which is values[18].
    const FloatOrProperty* v = values + t * kBlendValuesPerTarget;
    auto value = [&](int32_t k) { return ::Resolve(v[k], perDrawSheet, globalSheet); };
    TargetBlendDesc& target = desc->targets[t];
    // Clamping keeps a property with an arbitrary value inside the range of the field: a factor of
    // 50 ends as 10, a negative one as 0.
    target.sourceColor = TruncateClamp(value(kBlendSourceColor), 0, 10);
    target.destinationColor = TruncateClamp(value(kBlendDestinationColor), 0, 10);
    target.sourceAlpha = TruncateClamp(value(kBlendSourceAlpha), 0, 10);
    target.destinationAlpha = TruncateClamp(value(kBlendDestinationAlpha), 0, 10);
    target.colorOperation = TruncateClamp(value(kBlendColorOperation), 0, 35);
    target.alphaOperation = TruncateClamp(value(kBlendAlphaOperation), 0, 35);
    target.writeMask = TruncateClamp(value(kBlendWriteMask), 0, 15);
  }
  // Alpha-to-coverage follows the 8 * 7 target values at index 56 and is one setting for the whole
  // state, read whether or not blending is per target.
  const bool coverage = DiffersFromComparison(::Resolve(values[kBlendValueAlphaToCoverage], perDrawSheet, globalSheet));
  desc->flags = (desc->flags & ~2u) | (coverage ? 2u : 0u);
}

void DepthStateValues::Resolve(const ShaderValueSheet* perDrawSheet, const ShaderValueSheet* globalSheet,
                               DepthStateDesc* desc) const {
  // Anything but the comparison constant turns depth writing on, NaN included.
  desc->write = DiffersFromComparison(::Resolve(write, perDrawSheet, globalSheet)) ? 1 : 0;
  desc->function = TruncateClamp(::Resolve(function, perDrawSheet, globalSheet), 0, 8);
}

void RasterStateValues::Resolve(const ShaderValueSheet* perDrawSheet, const ShaderValueSheet* globalSheet,
                                RasterStateDesc* desc) const {
  // The clamped result, not the raw value, is what the stencil resolution later branches on, so it
  // can rely on 0, 1 or 2.
  desc->cullMode = std::clamp(Truncate(::Resolve(cullMode, perDrawSheet, globalSheet)), 0, 2);
  // The constant bias loses its fraction, 1.9 becoming 1, while the slope-scaled bias stays a
  // float.
  desc->depthBias = Truncate(::Resolve(depthBias, perDrawSheet, globalSheet));
  desc->slopeScaledDepthBias = ::Resolve(slopeScaledDepthBias, perDrawSheet, globalSheet);
}

void StencilFaceValues::SetDefaults() {
  function = Constant(kStencilAlwaysPass);
  pass = fail = depthFail = Constant(0.0f);
}

// Looks at how the face is declared, not at what it resolves to: a face that names a property is
// not default even if that property currently yields the default value.
bool StencilFaceValues::IsDefault() const {
  return function.property == kShaderPropertyNone && pass.property == kShaderPropertyNone &&
         fail.property == kShaderPropertyNone && depthFail.property == kShaderPropertyNone &&
         function.value == kStencilAlwaysPass && pass.value == 0.0f && fail.value == 0.0f && depthFail.value == 0.0f;
}

void StencilStateValues::Resolve(const ShaderValueSheet* perDrawSheet, const ShaderValueSheet* globalSheet,
                                 const RasterStateDesc& resolvedRaster, StencilStateDesc* desc) const {
  // The masks are cut to their low eight bits rather than clamped: 256 becomes 0 and -1 becomes
  // 255.
  desc->readMask = static_cast<uint8_t>(Truncate(::Resolve(readMask, perDrawSheet, globalSheet)));
  desc->writeMask = static_cast<uint8_t>(Truncate(::Resolve(writeMask, perDrawSheet, globalSheet)));
  const StencilFaceValues* front = &frontFace;
  const StencilFaceValues* back = &backFace;
  // The both-faces group stands for the faces that are drawn.
  if (!bothFaces.IsDefault()) {
    // A non-default both-faces group replaces the back group for cull mode 1, the front group for
    // 2, and both for 0. The face that is not replaced keeps its own group.
    if (resolvedRaster.cullMode == 1) {
      back = &bothFaces;
    } else if (resolvedRaster.cullMode == 0) {
      front = back = &bothFaces;
    } else {
      front = &bothFaces;
    }
  }
  // Writes four consecutive bytes from the given field on, so the description must hold function,
  // pass, fail and depth-fail in this order for both faces.
  auto write = [&](const StencilFaceValues& face, uint8_t* fields) {
    fields[0] = TruncateClamp(::Resolve(face.function, perDrawSheet, globalSheet), 0, 8);
    fields[1] = TruncateClamp(::Resolve(face.pass, perDrawSheet, globalSheet), 0, 7);
    fields[2] = TruncateClamp(::Resolve(face.fail, perDrawSheet, globalSheet), 0, 7);
    fields[3] = TruncateClamp(::Resolve(face.depthFail, perDrawSheet, globalSheet), 0, 7);
    // Only a non-default face enables the stencil; changed read or write masks alone do not.
    desc->enable = 1;
  };
  if (!front->IsDefault()) write(*front, &desc->frontFunction);
  if (!back->IsDefault()) write(*back, &desc->backFunction);
}

// The key depends on the order of the ids as well as on the values, so keys are comparable only
// when computed over the same id list.
uint32_t ComputeStateKey(const DynamicArray<int32_t>& propertyIds, const ShaderValueSheet* perDrawSheet,
                         const ShaderValueSheet* globalSheet) {
  const size_t count = propertyIds.size;
  if (count == 0) return 0;
  float stackValues[kStateKeyStackBytes / sizeof(float)];
  DynamicArray<float> heapValues;
  heapValues.tag = kMemoryTagTemporary;
  float* values = stackValues;
  if (count * sizeof(float) > kStateKeyStackBytes) {
    if (!heapValues.ReserveElements(count)) {
      ENGINE_REPORT(kReportMemoryError, "A state key of %zu values cannot be computed: out of memory", count);
      return 0;
    }
    values = heapValues.data;
  }
  for (size_t i = 0; i < count; ++i) values[i] = ResolveFloatProperty(perDrawSheet, globalSheet, propertyIds[i]);
  // The hash covers the raw bytes of the floats, so 0.0 and -0.0 give different keys although they
  // compare equal.
  const uint32_t key = MurmurHash2(values, static_cast<uint32_t>(count * sizeof(float)), kStateKeySeed);
  heapValues.FreeStorage();
  return key;
}

// ---- the pass ----

ShaderPass::ShaderPass(int32_t passKind)
    : kind(passKind), referenceCount(1), tagFlags(0), screenCopyTextureName(kShaderPropertyNone), keywordFlag(0) {
  // The count starts at 1 for the creator, who owes one Release. The used-property ids are set up
  // and freed outside ConstructState and DestroyState.
  usedProperties.ids.tag = kMemoryTagPass;
  ConstructState();
}

ShaderPass::~ShaderPass() {
  usedProperties.ids.FreeStorage();
  DestroyState();
}

// Does not release what the pass already holds: on a pass in use, the program pointers would be
// overwritten with their references still counted. DestroyState has to come first.
void ShaderPass::ConstructState() {
  deviceStates = {};
  deviceStates.tag = kMemoryTagShaderArrays;
  stencilReference = Constant(0.0f);
  for (ShaderProgram*& program : programs) program = nullptr;
  unusable = 0;
  statePropertyIds = {};
  statePropertyIds.tag = kMemoryTagShaderArrays;
  perDrawStates = 0;
  blend.Construct();
  depth.write = depth.function = Constant(0.0f);
  raster.cullMode = raster.depthBias = raster.slopeScaledDepthBias = Constant(0.0f);
  // With full masks and default faces, the stencil resolution leaves the description's enable
  // field untouched.
  stencil.readMask = stencil.writeMask = Constant(kStencilFullMask);
  stencil.bothFaces.SetDefaults();
  stencil.frontFace.SetDefaults();
  stencil.backFace.SetDefaults();
  lightMode = 0;
  loaderValue = -1;
  failedKeywordSets = {};
  failedKeywordSets.tag = kMemoryTagShaderArrays;
}

// Gives back the references SetProgram took. Pointers are nulled as they are released, so a
// program is not released twice.
void ShaderPass::DestroyState() {
  for (ShaderProgram*& program : programs) {
    if (program != nullptr) program->Release();
    program = nullptr;
  }
  failedKeywordSets.FreeStorage();
  statePropertyIds.FreeStorage();
  deviceStates.FreeStorage();
}

void ShaderPass::Release() {
  if (--referenceCount == 0) DeleteTagged(this, kMemoryTagPass);
}

// Bit n stands for stage n: programs in slots 1 and 2 alone give 2 | 4 = 6. Variant look-ups
// receive this mask to know which stages the pass has.
uint32_t ShaderPass::StageMask() const {
  uint32_t mask = 0;
  for (int32_t stage = 0; stage < kShaderStageCount; ++stage) mask |= programs[stage] != nullptr ? 1u << stage : 0u;
  return mask;
}

const uint32_t* ShaderPass::Apply(int32_t stateKey, const ShaderValueSheet* perDrawSheet, ShaderRenderState* globalState,
                                  Shader* shader, int32_t, ScreenCopyMap* screenCopyMap, ShaderVariant** outVariants) {
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) {
    ENGINE_ERROR("A shader pass is applied on a thread without a render device");
    // Paths that select no variants still null the six entries, so a caller never reads leftovers
    // from an earlier pass.
    if (outVariants != nullptr) std::fill(outVariants, outVariants + kShaderStageCount, nullptr);
    return nullptr;
  }
  device->BeginPassSetup();
  if (kind == kShaderPassNormal) return ApplyFull(stateKey, perDrawSheet, globalState, shader, outVariants);
  if (kind == kShaderPassScreenCopy) {
    // The map alone decides which hook is used. With a map but no prepared hook nothing is copied;
    // the plain hook is not a fallback.
    if (screenCopyMap != nullptr) {
      if (gScreenCopyHooks.applyPreparedScreenCopy != nullptr) {
        gScreenCopyHooks.applyPreparedScreenCopy(screenCopyTextureName, globalState, screenCopyMap);
      }
    } else if (gScreenCopyHooks.applyScreenCopy != nullptr) {
      gScreenCopyHooks.applyScreenCopy(screenCopyTextureName, globalState);
    }
  }
  if (outVariants != nullptr) std::fill(outVariants, outVariants + kShaderStageCount, nullptr);
  return nullptr;
}

const uint32_t* ShaderPass::ApplyFull(int32_t stateKey, const ShaderValueSheet* perDrawSheet,
                                      ShaderRenderState* globalState, Shader* shader, ShaderVariant** outVariants) {
  RenderDevice* device = GetCurrentRenderDevice();
  ShaderVariant* variants[kShaderStageCount] = {};
  // Selection may remove failed variants from the programs or switch to the default shader, so it
  // has to finish before the pointers are copied out or given to the device.
  SelectVariants(shader, variants, globalState);
  if (outVariants != nullptr) std::copy(variants, variants + kShaderStageCount, outVariants);
  const ShaderValueSheet* globalSheet = globalState != nullptr ? &globalState->globalValues : nullptr;
  SetVariantsOnDevice(device, variants, perDrawSheet, globalSheet);
  // The result points into the variant itself and is valid only as long as that variant exists.
  const uint32_t* result = variants[kShaderStageVertex] != nullptr ? &variants[kShaderStageVertex]->inputChannelMask
                                                                   : nullptr;
  PassDeviceStates local;
  const PassDeviceStates* states = nullptr;
  // States that depend on a property the shader does not declare can change while the caller's key
  // stays the same, so the cached records are bypassed and a local one is filled for this draw.
  if (perDrawStates != 0) {
    BuildDeviceStates(device, perDrawSheet, globalSheet, &local);
    local.stateKey = stateKey;
    states = &local;
  } else if (deviceStates.size > 0) {
    // The first record stands in when no key matches. With keys 7 and 9 cached, a request for 8
    // applies the record of 7. With an empty cache no states are set and the device keeps its
    // current ones.
    states = &deviceStates[0];
    for (const PassDeviceStates& record : deviceStates) {
      if (record.stateKey == stateKey) {
        states = &record;
        break;
      }
    }
  }
  if (states != nullptr) ApplyDeviceStates(device, *states, globalState, perDrawSheet);
  return result;
}

void ShaderPass::SetVariantsOnDevice(RenderDevice* device, ShaderVariant* const* variants,
                                     const ShaderValueSheet* perDrawSheet, const ShaderValueSheet* globalSheet) {
  // With parameter capture off, the device receives the variants and sheets unresolved. Otherwise
  // the values are resolved here, on the calling thread, before the device sees them.
  if (device->captureParameters == 0) {
    device->SetShaderVariants(variants, perDrawSheet, globalSheet);
    return;
  }
  ApplyVariantProgramValues(device, variants, perDrawSheet, globalSheet);
}

void ApplyVariantProgramValues(RenderDevice* device, ShaderVariant* const* variants,
                               const ShaderValueSheet* perDrawSheet, const ShaderValueSheet* globalSheet) {
  DynamicArray<uint8_t> values;
  values.tag = kMemoryTagTemporary;
  // Entries start null so that a stage without a variant reaches the device as an empty slot
  // unless the call below fills it.
  GpuProgramBindings* stagePrograms[kShaderStageCount] = {};
  GpuProgramParameters* stageParameters[kShaderStageCount] = {};
  const uint8_t* stageValues[kShaderStageCount] = {};
  WriteStageParameterValues(values, stageParameters, stagePrograms, stageValues, variants, perDrawSheet, globalSheet);
  device->ApplyGpuPrograms(stagePrograms, stageParameters, stageValues);
  // The value buffer is freed only after the device call returns, so stage pointers into it hold
  // for the length of that call.
  values.FreeStorage();
}

// Fills the four handles but not the state key, which is left to the caller.
void ShaderPass::BuildDeviceStates(RenderDevice* device, const ShaderValueSheet* perDrawSheet,
                                   const ShaderValueSheet* globalSheet, PassDeviceStates* states) const {
  BlendStateDesc blendDesc = DefaultBlendStateDesc();
  DepthStateDesc depthDesc = DefaultDepthStateDesc();
  RasterStateDesc rasterDesc = DefaultRasterStateDesc();
  StencilStateDesc stencilDesc = DefaultStencilStateDesc();
  blend.Resolve(perDrawSheet, globalSheet, &blendDesc);
  depth.Resolve(perDrawSheet, globalSheet, &depthDesc);
  // Raster comes before stencil because the stencil resolution needs the final cull mode.
  raster.Resolve(perDrawSheet, globalSheet, &rasterDesc);
  stencil.Resolve(perDrawSheet, globalSheet, rasterDesc, &stencilDesc);
  states->blend = device->CreateBlendState(&blendDesc);
  states->depth = device->CreateDepthState(&depthDesc);
  states->raster = device->CreateRasterState(&rasterDesc);
  states->stencil = device->CreateStencilState(&stencilDesc);
}

void ShaderPass::ApplyDeviceStates(RenderDevice* device, const PassDeviceStates& states,
                                   const ShaderRenderState* globalState, const ShaderValueSheet* perDrawSheet) const {
  device->SetBlendState(states.blend);
  device->SetDepthState(states.depth);
  device->SetRasterState(states.raster);
  const ShaderValueSheet* globalSheet = globalState != nullptr ? &globalState->globalValues : nullptr;
  // The reference is not part of the cached states. It is resolved at each application, so it may
  // change from draw to draw without a new state key or record.
  const int32_t reference = Truncate(Resolve(stencilReference, perDrawSheet, globalSheet));
  // When the global state has passStencil at 0, the stencil state already on the device stays and
  // only the reference changes. Without a global state the pass's own stencil state is used.
  if (globalState == nullptr || globalState->passStencil != 0) {
    device->SetStencilState(states.stencil, reference);
  } else {
    device->SetStencilReference(reference);
  }
}

// The first record cached has a special role: ApplyFull falls back to it and IsBlendSupported
// judges the pass by it. Growing the array may move the records, so pointers to them must not be
// kept across this call.
bool ShaderPass::CacheDeviceStates(int32_t stateKey, const ShaderValueSheet* perDrawSheet,
                                   const ShaderValueSheet* globalSheet) {
  for (const PassDeviceStates& record : deviceStates) {
    if (record.stateKey == stateKey) return false;
  }
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) {
    ENGINE_ERROR("A shader pass's states cannot be built on a thread without a render device");
    return false;
  }
  // Room first: without it nothing is built.
  if (deviceStates.Capacity() < deviceStates.size + 1 &&
      !deviceStates.ReserveElements(deviceStates.Capacity() == 0 ? 1 : deviceStates.Capacity() * 2)) {
    ENGINE_REPORT(kReportMemoryError, "A shader pass's states cannot be kept: out of memory");
    return false;
  }
  // Capacity has gone from 0 to 1 or doubled where needed, so the record has a slot waiting. Its
  // key is set here because BuildDeviceStates does not set it.
  PassDeviceStates record{stateKey, nullptr, nullptr, nullptr, nullptr};
  BuildDeviceStates(device, perDrawSheet, globalSheet, &record);
  deviceStates.PushBack(record);
  return true;
}

uint32_t ShaderPass::ComputeParameterHash(const ShaderKeywordSet& keywords, const ShaderValueSheet* perDrawSheet,
                                          const ShaderRenderState* globalState, Shader* shader) {
  DynamicArray<uint8_t> bytes;
  bytes.tag = kMemoryTagTemporary;
  // The pass's address stands for its identity: the hash is a cache key of this run only.
  const ShaderPass* identity = this;
  // The hashed bytes are the pass pointer, the keyword words, then the resolved values in stage
  // order. Two passes with equal keywords and values therefore still hash differently in their
  // input.
  if (!bytes.ReserveElements(sizeof identity + sizeof keywords.words)) {
    ENGINE_REPORT(kReportMemoryError, "A pass's parameter hash cannot be computed: out of memory");
    return 0;
  }
  std::memcpy(bytes.data, &identity, sizeof identity);
  std::memcpy(bytes.data + sizeof identity, keywords.words, sizeof keywords.words);
  // memcpy does not change the array's size, so it is set by hand before the stages add their
  // values.
  bytes.size = sizeof identity + sizeof keywords.words;
  const uint32_t stageMask = StageMask();
  const ShaderValueSheet* globalSheet = globalState != nullptr ? &globalState->globalValues : nullptr;
  for (int32_t stage = 0; stage < kShaderStageCount; ++stage) {
    if (programs[stage] == nullptr) continue;
    int32_t status;
    // No resolved set is asked for and the status is not examined; a stage without a matching
    // variant simply adds no bytes.
    ShaderVariant* variant = programs[stage]->FindVariant(shader, this, keywords, stageMask, nullptr, &status);
    if (variant != nullptr) variant->parameters.WriteResolvedValues(SheetValueSource(perDrawSheet, globalSheet), bytes);
  }
  const uint32_t hash = MurmurHash2(bytes.data, static_cast<uint32_t>(bytes.size), kStateKeySeed);
  bytes.FreeStorage();
  return hash;
}

void ShaderPass::CollectStateProperties(const ShaderValueSheet* shaderDefaults, DynamicArray<int32_t>* shaderStateIds) {
  // The pass's own list and flag are rebuilt from nothing, so repeated calls do not accumulate.
  // The shader's list is only added to, which lets several passes merge into it.
  statePropertyIds.Clear();
  perDrawStates = 0;
  auto visit = [&](const FloatOrProperty& value) {
    const int32_t id = value.property;
    // Constants and built-in ids neither enter the list nor force the states to be built per draw.
    if (id == kShaderPropertyNone || IsBuiltinPropertyId(id)) return;
    if (std::find(statePropertyIds.begin(), statePropertyIds.end(), id) == statePropertyIds.end()) {
      statePropertyIds.PushBack(id);
    }
    // A property the shader does not declare comes from the global sheet, which may change at any
    // time: the states are then built at every application.
    if (shaderDefaults == nullptr || shaderDefaults->Find(kSheetFloat, id) < 0) perDrawStates = 1;
  };
  // Must match the target count used by the blend resolution: properties of targets that are not
  // resolved would otherwise change keys without changing any state.
  const int32_t targets = blend.perTarget != 0 ? kBlendTargetCount : 1;
  // The first visit of an id fixes its place in the list, and ComputeStateKey hashes values in
  // list order, so reordering the visits changes the keys.
  static constexpr int32_t kVisitOrder[kBlendValuesPerTarget] = {
      kBlendSourceColor,  kBlendDestinationColor, kBlendSourceAlpha,   kBlendDestinationAlpha,
      kBlendWriteMask,    kBlendColorOperation,   kBlendAlphaOperation};
  for (int32_t t = 0; t < targets; ++t) {
    for (int32_t k : kVisitOrder) visit(blend.values[t * kBlendValuesPerTarget + k]);
  }
  visit(blend.values[kBlendValueAlphaToCoverage]);
  visit(depth.write);
  visit(depth.function);
  visit(raster.cullMode);
  visit(raster.depthBias);
  visit(raster.slopeScaledDepthBias);
  visit(stencil.readMask);
  visit(stencil.writeMask);
  for (const StencilFaceValues* face : {&stencil.bothFaces, &stencil.frontFace, &stencil.backFace}) {
    visit(face->function);
    visit(face->pass);
    visit(face->fail);
    visit(face->depthFail);
  }
  if (shaderStateIds == nullptr) return;
  // Merging keeps the shader's order and skips duplicates: ids 5 and 9 merged into 9 and 12 give
  // 9, 12, 5.
  for (int32_t id : statePropertyIds) {
    if (std::find(shaderStateIds->begin(), shaderStateIds->end(), id) == shaderStateIds->end()) {
      shaderStateIds->PushBack(id);
    }
  }
}

bool ShaderPass::IsSupported(const char* shaderName) const {
  if (kind == kShaderPassScreenCopy) return Capabilities().screenCopySupport >= 1;
  if (kind == kShaderPassReference) return false;
  // Both stages are required here, whereas variant selection can accept a missing vertex variant.
  if (programs[kShaderStageVertex] == nullptr || programs[kShaderStageFragment] == nullptr) {
    LogFormatted("Shader pass is not supported: it lacks a vertex or a fragment program\n");
    LogFormatted("    shader '%s', pass '%s'\n", shaderName != nullptr ? shaderName : "", name.CStr());
    return false;
  }
  return IsBlendSupported();
}

bool ShaderPass::IsBlendSupported() const {
  if (unusable != 0) return false;
  // Without a cached record there is no resolved blend state to judge, so the answer is yes. Cache
  // the states first for a meaningful result.
  if (deviceStates.size == 0 || deviceStates[0].blend == nullptr) return true;
  const BlendStateDesc& desc = deviceStates[0].blend->desc;
  const GraphicsCapabilities& caps = Capabilities();
  const bool perTargetUsed = (desc.flags & 1u) != 0;
  if (perTargetUsed && caps.perTargetBlending == 0) return false;
  const int32_t targets = perTargetUsed ? kBlendTargetCount : 1;
  for (int32_t t = 0; t < targets; ++t) {
    const TargetBlendDesc& target = desc.targets[t];
    // Without separate alpha blending, colour and alpha must agree in both factors and in the
    // operation; colour operation 0 with alpha operation 1 is refused.
    if (caps.featureFlags[kFeatureSeparateAlphaBlend] == 0 &&
        (target.sourceColor != target.sourceAlpha || target.destinationColor != target.destinationAlpha ||
         target.colorOperation != target.alphaOperation)) {
      return false;
    }
    for (uint8_t operation : {target.colorOperation, target.alphaOperation}) {
      if ((operation == 1 || operation == 2) && caps.featureFlags[kFeatureBlendSubtract] == 0) return false;
      if ((operation == 3 || operation == 4) && caps.featureFlags[kFeatureBlendMinMax] == 0) return false;
    }
    if (target.colorOperation >= 5 && target.colorOperation <= 20 && caps.featureFlags[kFeatureLogicOperations] == 0) {
      return false;
    }
    // Operations from 21 up to the clamp limit of 35 need the advanced capability and the same
    // operation for colour and alpha.
    if (target.colorOperation >= 21 &&
        (caps.advancedBlendOperations == 0 || target.alphaOperation != target.colorOperation)) {
      return false;
    }
    // Catches the case the test above passes over, an ordinary colour operation with an advanced
    // alpha one, such as 0 with 25.
    if (target.alphaOperation >= 21 && target.alphaOperation != target.colorOperation) return false;
  }
  return true;
}
