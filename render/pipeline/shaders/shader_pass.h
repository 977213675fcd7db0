// ShaderPass: one pass of a sub-shader, the unit applied to the device right before geometry is
// drawn. Applying a normal pass selects a variant of each of its six stage programs for the enabled
// keywords, hands the variants and the two value sheets to the device, and makes the pass's
// fixed-function state current (blend, depth, raster and stencil states and the stencil reference).
// Every state value is a constant or the name of a float property resolved through the look-up
// family; the states a pass has built are kept in a small cache keyed by the caller's state key.
#pragma once

#include <cstdint>
#include <map>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"
#include "foundation/threads/spin_read_write_word.h"
#include "graphics/device/device_types.h"
#include "render/pipeline/shaders/shader_program.h"
#include "serialization/shader/keyword_names.h"

class RenderDevice;
class Shader;
class ShaderValueSheet;
struct ShaderRenderState;
struct ScreenCopyMap;

// A state value: the constant when the property id is -1, otherwise the float property it names.
struct FloatOrProperty {
  float value;
  int32_t property;
};
static_assert(sizeof(FloatOrProperty) == 8);

enum ShaderPassKind : int32_t {
  kShaderPassNormal = 0,
  kShaderPassReference = 1,   // resolved by the loader; never built as a pass
  kShaderPassScreenCopy = 2,
};

// The pass constructor's stencil constants: every bit of the masks, the always-pass function.
constexpr float kStencilFullMask = 255.0f;
constexpr float kStencilAlwaysPass = 8.0f;

constexpr int32_t kBlendTargetCount = 8;
constexpr int32_t kBlendValuesPerTarget = 7;
// The order of a target's seven values.
enum BlendTargetValue : int32_t {
  kBlendSourceColor = 0,
  kBlendDestinationColor = 1,
  kBlendSourceAlpha = 2,
  kBlendDestinationAlpha = 3,
  kBlendColorOperation = 4,
  kBlendAlphaOperation = 5,
  kBlendWriteMask = 6,
};
constexpr int32_t kBlendValueAlphaToCoverage = 56;

struct BlendStateValues {
  FloatOrProperty values[57];
  uint8_t perTarget;  // 1: all eight targets, 0: target 0 only

  void Construct();
  void Resolve(const ShaderValueSheet* perDrawSheet, const ShaderValueSheet* globalSheet, BlendStateDesc* desc) const;
};
struct DepthStateValues {
  FloatOrProperty write;
  FloatOrProperty function;
  void Resolve(const ShaderValueSheet* perDrawSheet, const ShaderValueSheet* globalSheet, DepthStateDesc* desc) const;
};
struct RasterStateValues {
  FloatOrProperty cullMode;
  FloatOrProperty depthBias;
  FloatOrProperty slopeScaledDepthBias;
  void Resolve(const ShaderValueSheet* perDrawSheet, const ShaderValueSheet* globalSheet, RasterStateDesc* desc) const;
};
struct StencilFaceValues {
  FloatOrProperty function;
  FloatOrProperty pass;
  FloatOrProperty fail;
  FloatOrProperty depthFail;
  void SetDefaults();
  bool IsDefault() const;
};
struct StencilStateValues {
  FloatOrProperty readMask;
  FloatOrProperty writeMask;
  StencilFaceValues bothFaces;
  StencilFaceValues frontFace;
  StencilFaceValues backFace;
  void Resolve(const ShaderValueSheet* perDrawSheet, const ShaderValueSheet* globalSheet,
               const RasterStateDesc& resolvedRaster, StencilStateDesc* desc) const;
};

// The defaults the descriptions start from before the values are resolved into them.
BlendStateDesc DefaultBlendStateDesc();
DepthStateDesc DefaultDepthStateDesc();
RasterStateDesc DefaultRasterStateDesc();
StencilStateDesc DefaultStencilStateDesc();

// The device states built for one state key. Handles are the device's records (never destroyed here).
struct PassDeviceStates {
  int32_t stateKey;
  const BlendState* blend;
  const DepthState* depth;
  const RasterState* raster;
  const StencilState* stencil;
};

// The hashes of the material's values: MurmurHash2 with this seed.
constexpr uint32_t kStateKeySeed = 0x9747B28Cu;
// The floats the ids resolve to, hashed; 0 for an empty list.
uint32_t ComputeStateKey(const DynamicArray<int32_t>& propertyIds, const ShaderValueSheet* perDrawSheet,
                         const ShaderValueSheet* globalSheet);

// Screen-copy passes copy the screen into a texture the following passes sample. Until that lands
// the hooks copy nothing.
struct ScreenCopyHooks {
  void (*applyScreenCopy)(int32_t textureName, ShaderRenderState* globalState) = nullptr;
  void (*applyPreparedScreenCopy)(int32_t textureName, ShaderRenderState* globalState,
                                  ScreenCopyMap* screenCopyMap) = nullptr;
};
void SetScreenCopyHooks(const ScreenCopyHooks& hooks);

class ShaderPass {
 public:
  explicit ShaderPass(int32_t kind);
  ~ShaderPass();
  ShaderPass(const ShaderPass&) = delete;
  ShaderPass& operator=(const ShaderPass&) = delete;

  // Plain count: passes are shared by sub-shaders on the main thread.
  void AddReference() { ++referenceCount; }
  // Destroys and frees the pass when the last reference goes.
  void Release();

  // Applies the pass; the result points at the stage-1 variant's input-channel mask (null without
  // one, and for passes that are not normal). outVariants, when given, receives the six variants.
  const uint32_t* Apply(int32_t stateKey, const ShaderValueSheet* perDrawSheet, ShaderRenderState* globalState,
                        Shader* shader, int32_t passIndex, ScreenCopyMap* screenCopyMap, ShaderVariant** outVariants);
  const uint32_t* ApplyFull(int32_t stateKey, const ShaderValueSheet* perDrawSheet, ShaderRenderState* globalState,
                            Shader* shader, ShaderVariant** outVariants);
  void SetVariantsOnDevice(RenderDevice* device, ShaderVariant* const* variants, const ShaderValueSheet* perDrawSheet,
                           const ShaderValueSheet* globalSheet);
  void BuildDeviceStates(RenderDevice* device, const ShaderValueSheet* perDrawSheet,
                         const ShaderValueSheet* globalSheet, PassDeviceStates* states) const;
  void ApplyDeviceStates(RenderDevice* device, const PassDeviceStates& states, const ShaderRenderState* globalState,
                         const ShaderValueSheet* perDrawSheet) const;
  // False when a record with the key exists already.
  bool CacheDeviceStates(int32_t stateKey, const ShaderValueSheet* perDrawSheet, const ShaderValueSheet* globalSheet);
  uint32_t ComputeParameterHash(const ShaderKeywordSet& keywords, const ShaderValueSheet* perDrawSheet,
                                const ShaderRenderState* globalState, Shader* shader);
  void CollectStateProperties(const ShaderValueSheet* shaderDefaults, DynamicArray<int32_t>* shaderStateIds);
  bool IsSupported(const char* shaderName) const;
  bool IsBlendSupported() const;
  // Fills the light mode and the tag flags from the tags.
  void ReadTags();

  // Variants (the stage programs and the pass's failed keyword sets).
  void SelectVariants(Shader* shader, ShaderVariant** variants, const ShaderRenderState* globalState);
  // Takes a reference to a usable program; an unusable one makes the pass unusable.
  void SetProgram(int32_t stage, ShaderProgram* program);
  void CollectFailedKeywordSets(ShaderProgram* program);
  bool HasStaleVariants();
  void RemoveStaleVariants(Shader* shader);
  bool UsesInstancingKeywords() const;
  ShaderProgram* GetProgram(int32_t stage) const { return programs[stage]; }
  uint32_t StageMask() const;

  DynamicArray<PassDeviceStates> deviceStates;
  FloatOrProperty stencilReference;
  ShaderProgram* programs[kShaderStageCount];
  uint8_t unusable;
  DynamicArray<int32_t> statePropertyIds;
  uint8_t perDrawStates;
  BlendStateValues blend;
  DepthStateValues depth;
  RasterStateValues raster;
  StencilStateValues stencil;
  int32_t lightMode;
  int32_t loaderValue;
  DynamicArray<ShaderKeywordSet> failedKeywordSets;
  SpinReadWriteWord lock;
  CoreString name;
  int32_t kind;
  int32_t referenceCount;
  int32_t tagFlags;
  std::map<int32_t, int32_t> tags;
  int32_t screenCopyTextureName;
  UsedPropertySet usedProperties;
  uint8_t keywordFlag;
  // Non-zero: the pass's device calls must run every time, never from a recording.
  uint8_t noStateRecording = 0;

 private:
  void ConstructState();
  void DestroyState();
  void UseDefaultShaderVariants(ShaderVariant** variants);
};

// The programs of the variants with their values resolved from the sheets, handed to the device
// with ApplyGpuPrograms (what a device that resolves values itself, or the render worker replaying a
// recorded SetShaderVariants, needs).
void ApplyVariantProgramValues(RenderDevice* device, ShaderVariant* const* variants,
                               const ShaderValueSheet* perDrawSheet, const ShaderValueSheet* globalSheet);

