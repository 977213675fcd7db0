/*
 * Turns a shader property id into the value a draw should use, and tells the caller where the
 * value came from. Ids with built-in bits read the current device's tables; others are sought in
 * the per-draw sheet, then in the global sheet, and end at a default. Floats, vectors and matrices
 * share one routine, while textures and buffers have their own, because an entry there can exist
 * and still be unusable. SheetValueSource offers these lookups to program code through a pair of
 * sheets, and SetBuiltinTimeValues fills the time vectors that built-in ids read.
 */
#include "render/pipeline/shaders/shader_property_lookup.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "app/frame_clock.h"
#include "foundation/reporting/report_once.h"
#include "foundation/text/string_utilities.h"
#include "graphics/device/device_types.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/programs/builtin_property_names.h"
#include "render/pipeline/shaders/shader_loader_services.h"
#include "graphics/device/programs/shader_property_name.h"

// Lookups hand out pointers to these defaults, so they need static storage. The matrix default is
// the identity, whereas the float and vector defaults are zero.
const float kDefaultPropertyFloat = 0.0f;
const ShaderVector kDefaultPropertyVector = {0.0f, 0.0f, 0.0f, 0.0f};
const float kDefaultPropertyMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

namespace {

// Any kind bit makes an id built-in. The lookups test for kShaderPropertyNone before they act on
// this answer.
bool IsBuiltin(int32_t id) { return (static_cast<uint32_t>(id) & kBuiltinKindMask) != 0; }
uint32_t BuiltinIndex(int32_t id) { return static_cast<uint32_t>(id) & kBuiltinIndexMask; }

// An id from outside (scripts pass plain numbers) may name an index past the device's table.
bool BuiltinIndexInRange(int32_t id, uint32_t tableSize) {
  if (BuiltinIndex(id) < tableSize) return true;
  // Look-ups run on job threads too; the set of reported messages is not locked.
  static std::mutex reportLock;
  // Held across both the formatting and the report, so concurrent lookups with bad ids take turns
  // at the shared set of messages.
  std::lock_guard<std::mutex> hold(reportLock);
  ReportMessageOnce(FormatString("Shader property id 0x%08X names a built-in value past the device's table of %u",
                                 static_cast<uint32_t>(id), tableSize)
                        .CStr(),
                    kReportError, 0, __FILE__, __LINE__);
  return false;
}

// A stored count of 0 stands for a single value, so 0 gives 1 and 4 gives 4.
uint16_t EntryCount(const ShaderValueSheet& sheet, int32_t index) {
  const uint32_t count = (sheet.entries[index] >> kSheetEntryCountShift) & kSheetEntryCountMask;
  return static_cast<uint16_t>(count == 0 ? 1 : count);
}

// The per-draw sheet, then the global one; the first that holds the id supplies every element.
bool FindInSheets(int32_t category, const ShaderValueSheet* perDrawSheet, const ShaderValueSheet* globalSheet,
                  int32_t id, PropertyValueRef* out, PropertySource* source) {
  // The array order is the priority, and the loop index doubles as the source kind: 0 for the
  // per-draw sheet, 1 for the global one. Either pointer may be null.
  const ShaderValueSheet* sheets[2] = {perDrawSheet, globalSheet};
  for (int32_t kind = 0; kind < 2; ++kind) {
    const ShaderValueSheet* sheet = sheets[kind];
    if (sheet == nullptr) continue;
    const int32_t index = sheet->Find(category, id);
    if (index < 0) continue;
    // The reference points into the sheet itself. The reported index is relative to the category,
    // so entry 12 in a category that begins at 10 is reported as 2.
    out->data = sheet->ValueAt(index);
    out->count = EntryCount(*sheet, index);
    *source = {index - sheet->CategoryBegin(category), kind};
    return true;
  }
  return false;
}

// Fills both outputs on every path, so callers can read the data without a test. The fallback must
// outlive the reference, as its address is what gets returned.
void LookupValue(int32_t category, PropertyValueRef* out, const ShaderValueSheet* perDrawSheet,
                 const ShaderValueSheet* globalSheet, int32_t id, PropertySource* source, const void* fallback) {
  if (id == kShaderPropertyNone) {
    *out = {fallback, 1};
    *source = {-1, kPropertySourceNoProperty};
    return;
  }
  // A built-in id does not reach the sheets: with no current device, or an index past the table,
  // it goes straight to the fallback. Textures differ here and do go on to the sheets.
  if (IsBuiltin(id)) {
    const RenderDevice* device = GetCurrentRenderDevice();
    const bool matrix = category == kSheetMatrix;
    if (device != nullptr && BuiltinIndexInRange(id, matrix ? kBuiltinMatrixCount : kBuiltinVectorCount)) {
      const uint32_t index = BuiltinIndex(id);
      if (matrix) {
        *out = {&device->builtins.matrices[index], GetBuiltinMatrixElementCount(static_cast<int32_t>(index))};
      } else {
        // A float request for a built-in vector gets its first component, with a count of 1
        // whatever the vector's own element count is.
        const uint16_t count = category == kSheetFloat ? 1 : GetBuiltinVectorElementCount(static_cast<int32_t>(index));
        *out = {device->builtins.vectors[index], count};
      }
      *source = {static_cast<int32_t>(index), kPropertySourceBuiltin};
      return;
    }
    *out = {fallback, 1};
    *source = {-1, kPropertySourceNotFound};
    return;
  }
  if (FindInSheets(category, perDrawSheet, globalSheet, id, out, source)) return;
  *out = {fallback, 1};
  *source = {-1, kPropertySourceNotFound};
}

// Dimension 1 accepts a texture of any dimension; other values must match exactly. A zero texture
// id is unusable in both cases.
bool Usable(const ShaderTextureBinding& binding, int32_t dimension) {
  return binding.textureId != 0 && (dimension == 1 || binding.dimension == dimension);
}

// The device's built-in texture records begin with the texture and its dimension, like a binding.
ShaderTextureBinding BuiltinBinding(const RenderDevice& device, uint32_t index) {
  ShaderTextureBinding binding{};
  // The assertion checks the size only. The order of the fields must also stay the same in both
  // types, because the bytes are copied across unchanged.
  static_assert(sizeof(BuiltinTextureBinding) == sizeof(ShaderTextureBinding));
  std::memcpy(&binding, &device.builtins.textures[index], sizeof binding);
  return binding;
}

}  // namespace

void LookupFloatProperty(PropertyValueRef* out, const ShaderValueSheet* perDrawSheet,
                         const ShaderValueSheet* globalSheet, int32_t id, PropertySource* source) {
  LookupValue(kSheetFloat, out, perDrawSheet, globalSheet, id, source, &kDefaultPropertyFloat);
}
void LookupVectorProperty(PropertyValueRef* out, const ShaderValueSheet* perDrawSheet,
                          const ShaderValueSheet* globalSheet, int32_t id, PropertySource* source) {
  LookupValue(kSheetVector, out, perDrawSheet, globalSheet, id, source, &kDefaultPropertyVector);
}
void LookupMatrixProperty(PropertyValueRef* out, const ShaderValueSheet* perDrawSheet,
                          const ShaderValueSheet* globalSheet, int32_t id, PropertySource* source) {
  LookupValue(kSheetMatrix, out, perDrawSheet, globalSheet, id, source, kDefaultPropertyMatrix);
}

// Copies the bytes because the reference is untyped. With no match this yields
// kDefaultPropertyFloat, so the caller cannot tell a missing property from a stored zero.
float ResolveFloatProperty(const ShaderValueSheet* perDrawSheet, const ShaderValueSheet* globalSheet, int32_t id) {
  PropertyValueRef value;
  PropertySource source;
  LookupFloatProperty(&value, perDrawSheet, globalSheet, id, &source);
  float result;
  std::memcpy(&result, value.data, sizeof result);
  return result;
}

// Uses only the index bits of the id, so the caller must already know that it names a texture. On
// false, the output is left as it was.
bool GetBuiltinTextureBinding(int32_t dimension, int32_t id, ShaderTextureBinding* out) {
  const RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr || !BuiltinIndexInRange(id, kBuiltinTextureCount)) return false;
  const ShaderTextureBinding binding = BuiltinBinding(*device, BuiltinIndex(id));
  if (!Usable(binding, dimension)) return false;
  *out = binding;
  return true;
}

ShaderTextureBinding LookupTextureProperty(const ShaderValueSheet* perDrawSheet, const ShaderValueSheet* globalSheet,
                                           int32_t id, int32_t dimension, PropertySource* source) {
  ShaderTextureBinding found{};
  // A built-in texture that is absent or has the wrong dimension does not end the search; the
  // sheets are tried next with the same id.
  if (id != kShaderPropertyNone && IsBuiltin(id) && GetBuiltinTextureBinding(dimension, id, &found)) {
    *source = {static_cast<int32_t>(BuiltinIndex(id)), kPropertySourceBuiltin};
    return found;
  }
  const ShaderValueSheet* sheets[2] = {perDrawSheet, globalSheet};
  for (int32_t kind = 0; id != kShaderPropertyNone && kind < 2; ++kind) {
    const ShaderValueSheet* sheet = sheets[kind];
    if (sheet == nullptr) continue;
    const int32_t index = sheet->Find(kSheetTexture, id);
    if (index < 0) continue;
    ShaderTextureBinding binding;
    std::memcpy(&binding, sheet->ValueAt(index), sizeof binding);
    // The source position here is the value's offset in the sheet, not the category-relative index
    // that the numeric lookups report.
    if (Usable(binding, dimension)) {
      *source = {static_cast<int32_t>(sheet->ValueOffset(index)), kind};
      return binding;
    }
    // The entry has no usable texture of its own, so the built-in it names as its default is
    // tried. This happens before the next sheet is looked at, so a per-draw entry's default wins
    // over a real texture in the global sheet.
    if (IsBuiltinPropertyId(binding.defaultTextureName) &&
        (static_cast<uint32_t>(binding.defaultTextureName) & kBuiltinKindMask) == kBuiltinTextureFlag &&
        GetBuiltinTextureBinding(dimension, binding.defaultTextureName, &found)) {
      *source = {static_cast<int32_t>(BuiltinIndex(binding.defaultTextureName)), kPropertySourceBuiltin};
      return found;
    }
  }
  *source = {-1, id == kShaderPropertyNone ? kPropertySourceNoProperty : kPropertySourceNotFound};
  // Reached when neither the built-in nor a sheet gave a usable binding; the loader services
  // supply a default for the requested dimension.
  return GetShaderLoaderServices().GetDefaultTextureBinding(dimension);
}

uint32_t LookupBufferProperty(const ShaderValueSheet* perDrawSheet, const ShaderValueSheet* globalSheet, int32_t id,
                              PropertySource* source) {
  if (id == kShaderPropertyNone) {
    *source = {-1, kPropertySourceNoProperty};
    return kDefaultPropertyBuffer;
  }
  const ShaderValueSheet* sheets[2] = {perDrawSheet, globalSheet};
  for (int32_t kind = 0; kind < 2; ++kind) {
    if (sheets[kind] == nullptr) continue;
    const int32_t offset = sheets[kind]->FindBufferOffset(id);
    if (offset < 0) continue;
    uint32_t handle;
    std::memcpy(&handle, sheets[kind]->values.data + offset, sizeof handle);
    // A zero handle counts as not set, so an empty per-draw entry lets the global sheet's buffer
    // through.
    if (handle == 0) continue;
    *source = {offset, kind};
    return handle;
  }
  *source = {-1, kPropertySourceNotFound};
  return kDefaultPropertyBuffer;
}

void ResolveTextureBindingTarget(const ShaderTextureBinding& binding, int32_t a, int32_t b,
                                 TextureBindingTarget* record) {
  // A binding without a texture gets the default for its own dimension, which may differ from the
  // dimension the program parameter asked for.
  uint32_t texture = binding.textureId;
  if (texture == 0) texture = GetShaderLoaderServices().GetDefaultTextureId(binding.dimension);
  *record = {a, b, texture};
}

// The zero texture id makes Usable reject this binding, so until a real texture is assigned
// LookupTextureProperty turns to the default name stored here.
void ConstructTexturePropertyDefault(ShaderTextureBinding* binding, const TexturePropertyDefault& source) {
  binding->textureId = 0;
  binding->expectedDimension = source.dimension;
  ShaderPropertyName name;
  name.FromString(source.defaultTextureName);
  binding->defaultTextureName = name.id;
}

namespace {
float ClampDelta(float delta) {
  // Written as a negated comparison so that NaN, which fails every ordered comparison, also ends
  // at the minimum. The reciprocals in SetBuiltinTimeValues need that minimum to be above zero.
  if (!(delta >= kBuiltinDeltaMinimum)) return kBuiltinDeltaMinimum;
  // An overlong delta becomes the replacement constant, not the maximum itself.
  if (delta > kBuiltinDeltaMaximum) return kBuiltinDeltaReplacement;
  return delta;
}
}  // namespace

void SetBuiltinTimeValues(float timeOverride) {
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return;
  const FrameClock* clock = GetFrameClock();
  float t = clock != nullptr ? static_cast<float>(clock->current.time) : 0.0f;
  // An override below the threshold, or NaN, fails this test and leaves the clock's time in place.
  // The deltas come from the clock either way.
  if (timeOverride >= kPropertyComparisonConstant) t = timeOverride;
  const float dt = ClampDelta(clock != nullptr ? clock->current.delta : kBuiltinDeltaMinimum);
  const float sdt = ClampDelta(clock != nullptr ? clock->current.smoothedDelta : kBuiltinDeltaMinimum);
  // Overwrites all four components in the current device's table, where LookupValue later points
  // its built-in results.
  auto write = [device](int32_t index, float x, float y, float z, float w) {
    float* vector = device->builtins.vectors[index];
    vector[0] = x;
    vector[1] = y;
    vector[2] = z;
    vector[3] = w;
  };
  write(kBuiltinVectorTime, t * kTimeFactorSlow, t, t * kTimeFactorDouble, t * kTimeFactorTriple);
  write(kBuiltinVectorSinTime, std::sin(t * kSineFactorEighth), std::sin(t * kSineFactorQuarter),
        std::sin(t * kSineFactorHalf), std::sin(t));
  write(kBuiltinVectorCosTime, std::cos(t * kSineFactorEighth), std::cos(t * kSineFactorQuarter),
        std::cos(t * kSineFactorHalf), std::cos(t));
  // Each multiple is wrapped after the multiplication. Wrapping t first and then doubling it could
  // give a result beyond the modulus.
  write(kBuiltinVectorWrappedTime, std::fmod(t, kTimeWrapModulus), std::fmod(t * kTimeFactorDouble, kTimeWrapModulus),
        std::fmod(t * kTimeFactorTriple, kTimeWrapModulus), std::fmod(t * kTimeFactorQuadruple, kTimeWrapModulus));
  write(kBuiltinVectorDeltaTime, dt, 1.0f / dt, sdt, 1.0f / sdt);
}

// Kind 0 is a float, 1 a vector, and any other value is read as a matrix. The result points into a
// sheet, the device's table or a default, so it lasts only as long as that storage stays in place.
ProgramValueRef SheetValueSource::Value(int32_t kind, int32_t id) const {
  PropertyValueRef value;
  PropertySource source;
  if (kind == 0) {
    LookupFloatProperty(&value, perDrawSheet_, globalSheet_, id, &source);
  } else if (kind == 1) {
    LookupVectorProperty(&value, perDrawSheet_, globalSheet_, id, &source);
  } else {
    LookupMatrixProperty(&value, perDrawSheet_, globalSheet_, id, &source);
  }
  return ProgramValueRef{value.data, value.count};
}

// Runs two fallbacks in turn: the lookup picks a binding for the parameter's dimension, then the
// target step replaces a zero texture id with a default one.
TextureBinding SheetValueSource::Texture(const TextureParameter& parameter) const {
  PropertySource source;
  const ShaderTextureBinding binding =
      LookupTextureProperty(perDrawSheet_, globalSheet_, parameter.name, parameter.dimension, &source);
  TextureBindingTarget target;
  ResolveTextureBindingTarget(binding, parameter.registerIndex, parameter.sampler, &target);
  return TextureBinding{target.a, target.b, static_cast<TextureId>(target.texture)};
}

// Gives kDefaultPropertyBuffer when neither sheet holds a non-zero handle; the source is dropped,
// so the caller sees only the handle.
uint32_t SheetValueSource::Buffer(int32_t id) const {
  PropertySource source;
  return LookupBufferProperty(perDrawSheet_, globalSheet_, id, &source);
}
