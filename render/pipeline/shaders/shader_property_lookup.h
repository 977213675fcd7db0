// The one family of look-ups through which every value a shader reads is found by its property id:
// pass state values and the parameters of compiled programs alike. Sources are tried in a fixed
// order: the current device's built-in tables (for built-in ids), the per-draw sheet, the global
// sheet, then a default; each look-up says where its value came from. Also the built-in time values
// the device tables carry.
#pragma once

#include <cstdint>

#include "graphics/device/programs/gpu_program_parameters.h"
#include "graphics/device/programs/shader_value_sheet.h"

class RenderDevice;

// Where a value came from.
enum PropertySourceKind : int32_t {
  kPropertySourcePerDraw = 0,
  kPropertySourceGlobal = 1,
  kPropertySourceBuiltin = 2,
  kPropertySourceNoProperty = 3,  // id -1
  kPropertySourceNotFound = 4,    // the category's default
};

// Floats, vectors and matrices: the index of the entry within its category of the sheet, or the
// built-in index; textures and buffers: the byte offset of the value in the sheet's value bytes.
struct PropertySource {
  int32_t index = -1;
  int32_t kind = kPropertySourceNotFound;
};

// The value's bytes and how many elements of its category they hold (at least 1).
struct PropertyValueRef {
  const void* data = nullptr;
  uint16_t count = 0;
};

// The defaults of a value found nowhere: float 0, vector (0, 0, 0, 0), the identity matrix, buffer 0.
extern const float kDefaultPropertyFloat;
extern const ShaderVector kDefaultPropertyVector;
extern const float kDefaultPropertyMatrix[16];
constexpr uint32_t kDefaultPropertyBuffer = 0;

// Either sheet may be null (internal draws pass no per-draw sheet). A built-in id whose index lies
// outside its device table is not found (reported once).
void LookupFloatProperty(PropertyValueRef* out, const ShaderValueSheet* perDrawSheet,
                         const ShaderValueSheet* globalSheet, int32_t id, PropertySource* source);
void LookupVectorProperty(PropertyValueRef* out, const ShaderValueSheet* perDrawSheet,
                          const ShaderValueSheet* globalSheet, int32_t id, PropertySource* source);
void LookupMatrixProperty(PropertyValueRef* out, const ShaderValueSheet* perDrawSheet,
                          const ShaderValueSheet* globalSheet, int32_t id, PropertySource* source);
// The first usable binding (texture set, and of the dimension asked for unless that is 1, any); a
// sheet binding that is not usable may fall back to the built-in texture its fifth field names.
ShaderTextureBinding LookupTextureProperty(const ShaderValueSheet* perDrawSheet, const ShaderValueSheet* globalSheet,
                                           int32_t id, int32_t dimension, PropertySource* source);
uint32_t LookupBufferProperty(const ShaderValueSheet* perDrawSheet, const ShaderValueSheet* globalSheet, int32_t id,
                              PropertySource* source);

// The float a state value of a pass resolves to (its first component).
float ResolveFloatProperty(const ShaderValueSheet* perDrawSheet, const ShaderValueSheet* globalSheet, int32_t id);

// The current device's built-in texture of a built-in texture id, when it is usable for the
// dimension; false otherwise (no device, an index past the table, no texture, another dimension).
bool GetBuiltinTextureBinding(int32_t dimension, int32_t id, ShaderTextureBinding* out);

// {a, b, texture}: the binding's texture, or the default texture of its dimension when it has none.
struct TextureBindingTarget {
  int32_t a;
  int32_t b;
  uint32_t texture;
};
void ResolveTextureBindingTarget(const ShaderTextureBinding& binding, int32_t a, int32_t b,
                                 TextureBindingTarget* record);

// A declared texture property's default: no texture, the declared dimension, and the built-in
// texture its default name stands for (when it names one) as the fallback.
struct TexturePropertyDefault {
  const char* defaultTextureName;
  int32_t dimension;
};
// Entry point for callers outside the engine: nothing in game calls it.
void ConstructTexturePropertyDefault(ShaderTextureBinding* binding, const TexturePropertyDefault& source);

// The comparison constant of state tests and the time override: a value not less than it counts.
constexpr float kPropertyComparisonConstant = 0.0f;

// The five clock vectors of the current device (_Clock, _ClockSine, _ClockCosine, _ClockWrapped,
// _ClockDelta of the built-in name table): the time (the frame clock's, or timeOverride when
// that is not below the comparison constant) with its scaled, sine, cosine and wrapped forms, and the
// frame's and the smoothed delta times with their reciprocals. Nothing without a current device.
constexpr int32_t kBuiltinVectorTime = 70;
constexpr int32_t kBuiltinVectorSinTime = 71;
constexpr int32_t kBuiltinVectorCosTime = 72;
constexpr int32_t kBuiltinVectorWrappedTime = 73;
constexpr int32_t kBuiltinVectorDeltaTime = 74;
constexpr float kTimeFactorSlow = 0.05f;     // k1
constexpr float kTimeFactorDouble = 2.0f;    // k2
constexpr float kTimeFactorTriple = 3.0f;    // k3
constexpr float kTimeFactorQuadruple = 4.0f; // k4
constexpr float kSineFactorEighth = 0.125f;  // s1
constexpr float kSineFactorQuarter = 0.25f;  // s2
constexpr float kSineFactorHalf = 0.5f;      // s3
constexpr float kTimeWrapModulus = 1000.0f;  // m
// A delta below the minimum becomes the minimum; one above the maximum (a stall) the nominal delta.
constexpr float kBuiltinDeltaMinimum = 1e-5f;
constexpr float kBuiltinDeltaMaximum = 1.0f;
constexpr float kBuiltinDeltaReplacement = 0.02f;
void SetBuiltinTimeValues(float timeOverride);

// The look-up family as a program parameter layout asks for resolved values: the per-draw sheet,
// then the global sheet, the built-in values and the defaults (either sheet may be null).
class SheetValueSource final : public ProgramValueSource {
 public:
  SheetValueSource(const ShaderValueSheet* perDrawSheet, const ShaderValueSheet* globalSheet)
      : perDrawSheet_(perDrawSheet), globalSheet_(globalSheet) {}
  ProgramValueRef Value(int32_t kind, int32_t id) const override;
  TextureBinding Texture(const TextureParameter& parameter) const override;
  uint32_t Buffer(int32_t id) const override;

 private:
  const ShaderValueSheet* perDrawSheet_;
  const ShaderValueSheet* globalSheet_;
};
