// The texture properties of a value sheet: the 32-byte texture value and its three derived vectors
// (scale and offset, texel size, decode values), each an ordinary vector named after the texture
// with a suffix and marked with the derived bit.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "foundation/math/gradient.h"
#include "foundation/reporting/report.h"
#include "foundation/text/core_string.h"
#include "graphics/device/render_device.h"
#include "graphics/device/programs/shader_property_name.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/textures/texture.h"
#include "render/textures/texture_usage_vectors.h"

// The device keeps its built-in textures in the same five words.
static_assert(sizeof(ShaderTextureBinding) == sizeof(BuiltinTextureBinding));
// Equal size alone would not notice reordered fields, so the positions of the two dimension words
// are checked as well.
static_assert(offsetof(ShaderTextureBinding, dimension) == offsetof(BuiltinTextureBinding, dimension));
static_assert(offsetof(ShaderTextureBinding, expectedDimension) == offsetof(BuiltinTextureBinding, words));

namespace {

// The position here is the k used throughout: derived[0] is scale and offset, derived[1] texel
// size, derived[2] decode values.
const char* const kDerivedSuffixes[3] = {kTextureDerivedScaleOffset, kTextureDerivedTexelSize, kTextureDerivedDecode};
constexpr ShaderVector kDefaultScaleOffset = {kTextureDefaultScale, kTextureDefaultScale, 0.0f, 0.0f};
constexpr ShaderVector kDefaultTexel = {kTextureDefaultScale, kTextureDefaultScale, kTextureDefaultScale,
                                        kTextureDefaultScale};
// No texture, no dimension, expected dimension 1 (any), no sampler and no default texture name. A
// derived index of -1 means the vector has not been linked yet.
constexpr ShaderTextureValue kInitialTextureValue = {{0, 0, 1, 0, -1}, {-1, -1, -1}};

const char* DimensionName(int32_t dimension) {
  static const char* const kNames[] = {"None", "Any", "2D", "3D", "Cube", "2DArray", "CubeArray"};
  return dimension >= 0 && dimension < 7 ? kNames[dimension] : "Unknown";
}

ShaderVector DecodeVector(int32_t usageMode, int32_t linearFlag) {
  const Float4 v = ComputeUsageModeVector(usageMode, linearFlag);
  return {v.x, v.y, v.z, v.w};
}

// Replaces a scale or offset that is within tolerance of its default by the exact default. Each
// pair is snapped only as a whole: an offset with z at 0 and w beyond the tolerance keeps both
// components. NaN fails the comparisons and passes through unchanged.
ShaderVector SnapScaleOffset(ShaderVector v) {
  if (std::fabs(v.x - kScaleReference) <= kScaleOffsetTolerance &&
      std::fabs(v.y - kScaleReference) <= kScaleOffsetTolerance) {
    v.x = v.y = kTextureDefaultScale;
  }
  if (std::fabs(v.z) <= kScaleOffsetTolerance && std::fabs(v.w) <= kScaleOffsetTolerance) v.z = v.w = 0.0f;
  return v;
}

}  // namespace

void ShaderTextureBinding::Set(uint32_t texture, int32_t textureDimension, uint32_t sampler, int32_t propertyName) {
  textureId = texture;
  dimension = textureDimension;
  // A mismatch is reported but the texture is still stored. With expected dimension 2, a texture
  // of dimension 4 logs a Cube texture given to a 2D property. Clearing with 0 and 0 is not
  // reported, and an expected dimension of 1 accepts any texture.
  if ((texture != 0 || textureDimension != 0) && expectedDimension != 1 && expectedDimension != textureDimension) {
    ENGINE_ERROR("A %s texture is given to the %s texture property '%s'", DimensionName(textureDimension),
                 DimensionName(expectedDimension), ShaderPropertyName{propertyName}.ToString());
  }
  samplerId = sampler;
}

// Takes both the stored and the current id and size, because SetTextureFromObject chooses between
// them later through its stored argument.
SheetTextureSource DescribeTextureForSheet(const Texture& texture) {
  SheetTextureSource source{};
  source.storedId = static_cast<uint32_t>(texture.textureId);
  source.currentId = static_cast<uint32_t>(texture.GetUnscaledTextureId());
  source.dimension = texture.GetDimension();
  source.samplerId = 0;  // textures carry no sampler objects yet
  source.texelX = texture.texelSizeX;
  source.texelY = texture.texelSizeY;
  source.dataWidth = texture.GetDataWidth();
  source.dataHeight = texture.GetDataHeight();
  source.currentWidth = texture.GetDeviceWidth();
  source.currentHeight = texture.GetDeviceHeight();
  source.decodeKind = texture.usageMode;
  source.colorSpace = texture.colorSpace;
  return source;
}

// Returns the entry index of the texture property, creating it when missing, or -1 when the sheet
// cannot be owned or the entry cannot be added. Creation yields a byte offset, not an index, hence
// the second search by name.
int32_t ShaderValueSheet::TexturePropertyIndex(int32_t name) {
  if (!EnsureOwned()) return -1;
  const int32_t index = Find(kSheetTexture, name);
  if (index >= 0) return index;
  if (FindOrCreateTextureProperty(name) < 0) return -1;
  return Find(kSheetTexture, name);
}

// Finds or adds the vector named after the texture plus the suffix. The result counts from the
// first vector, not from the first entry, and DerivedVectorIndex adds boundaries[1] back: with
// boundaries[1] at 4, entry 6 is returned as 2.
int32_t ShaderValueSheet::AddDerivedVector(int32_t textureName, const char* suffix) {
  if (!EnsureOwned()) return -1;
  CoreString derivedName(ShaderPropertyName{textureName}.ToString());
  derivedName.Append(suffix);
  const int32_t name = ShaderPropertyName::IdFromString(derivedName.CStr());
  int32_t index = Find(kSheetVector, name);
  if (index >= 0) {
    // A vector already set under this name keeps its value and only gains the derived mark.
    entries[index] |= kSheetEntryDerived;
  } else {
    index = InsertEntry(kSheetVector, 16, 0, kSheetEntryDerived, name).index;
    if (index < 0) return -1;
    std::memset(ValueAt(index), 0, 16);
  }
  return index - boundaries[1];
}

// Turns derived[k] into an entry index, creating and linking the vector on first use. It can
// therefore insert an entry, after which texture indices held by the caller may be out of date.
int32_t ShaderValueSheet::DerivedVectorIndex(int32_t textureIndex, int32_t k) {
  int32_t stored = TextureValue(textureIndex)->derived[k];
  if (stored < 0) {
    // Adding the vector moves no texture (vectors sit before them and keep their bytes), but read
    // the name first.
    const int32_t textureName = names[textureIndex];
    stored = AddDerivedVector(textureName, kDerivedSuffixes[k]);
    if (stored < 0) return -1;
    // A newly added vector lies before the textures, so a texture at entry 7 is now at entry 8 and
    // has to be found again before its link is written.
    textureIndex = Find(kSheetTexture, textureName);
    TextureValue(textureIndex)->derived[k] = stored;
  }
  return boundaries[1] + stored;
}

// Does nothing when the vector cannot be made. Since it may insert an entry, callers look the
// texture up by name again before using its index once more.
void ShaderValueSheet::WriteDerivedVector(int32_t textureIndex, int32_t k, const ShaderVector& value) {
  const int32_t index = DerivedVectorIndex(textureIndex, k);
  if (index >= 0) std::memcpy(ValueAt(index), &value, sizeof value);
}

// Adds the texture entry with its three default vectors and returns the byte offset of the value,
// or -1 when the entry cannot be added. A negative declaredDimension keeps the initial value,
// which accepts any dimension and names no default texture.
int32_t ShaderValueSheet::CreateTextureProperty(int32_t name, int32_t declaredDimension, int32_t defaultTextureName) {
  const SheetInsertion inserted = InsertEntry(kSheetTexture, 32, 0, 0, name);
  if (inserted.index < 0) return -1;
  ShaderTextureValue value = kInitialTextureValue;
  if (declaredDimension >= 0) {
    // Words 1 and 3 stay 0, the unset dimension and sampler that a later Set overwrites.
    value.binding.expectedDimension = declaredDimension;
    value.binding.defaultTextureName = defaultTextureName;
  }
  std::memcpy(ValueAt(inserted.index), &value, sizeof value);
  WriteDerivedVector(inserted.index, 0, kDefaultScaleOffset);
  // Each derived vector may shift the texture's entry index, so it is searched for anew before the
  // next one is written.
  int32_t index = Find(kSheetTexture, name);
  WriteDerivedVector(index, 1, kDefaultTexel);
  index = Find(kSheetTexture, name);
  WriteDerivedVector(index, 2, DecodeVector(0, 0));
  return inserted.offset;
}

// The result is a byte offset into the sheet's values; use TexturePropertyIndex where an entry
// index is needed.
int32_t ShaderValueSheet::FindOrCreateTextureProperty(int32_t name) {
  const int32_t index = Find(kSheetTexture, name);
  return index >= 0 ? static_cast<int32_t>(ValueOffset(index)) : CreateTextureProperty(name);
}

// Writes the binding, texel size and decode values, and leaves scale and offset alone. With stored
// set it uses the stored id and data size, otherwise the current id and device size. A null
// texture clears the binding and restores the default texel and decode vectors.
void ShaderValueSheet::SetTextureFromObject(int32_t textureIndex, const SheetTextureSource* texture, bool stored) {
  // Read now, because the index may be out of date once the texel vector has been written.
  const int32_t name = names[textureIndex];
  ShaderVector texel = kDefaultTexel;
  ShaderVector decode = DecodeVector(0, 0);
  if (texture != nullptr) {
    TextureValue(textureIndex)
        ->binding.Set(stored ? texture->storedId : texture->currentId, texture->dimension, texture->samplerId, name);
    texel = {texture->texelX, texture->texelY,
             static_cast<float>(stored ? texture->dataWidth : texture->currentWidth),
             static_cast<float>(stored ? texture->dataHeight : texture->currentHeight)};
    // The texture's own colour space counts only when the project setting is 1; otherwise 0 is
    // passed.
    decode = DecodeVector(texture->decodeKind, GetColorSpaceSetting() == 1 ? texture->colorSpace : 0);
  } else {
    TextureValue(textureIndex)->binding.Set(0, 0, 0, name);
  }
  WriteDerivedVector(textureIndex, 1, texel);
  WriteDerivedVector(Find(kSheetTexture, name), 2, decode);
}

void ShaderValueSheet::SetTexture(int32_t name, const SheetTextureSource* texture) {
  const int32_t index = TexturePropertyIndex(name);
  if (index >= 0) SetTextureFromObject(index, texture, true);
}

void ShaderValueSheet::SetTexture(int32_t name, const Texture* texture) {
  if (texture == nullptr) {
    // The cast selects the overload taking a SheetTextureSource; a bare nullptr would fit both
    // pointer overloads and not compile.
    SetTexture(name, static_cast<const SheetTextureSource*>(nullptr));
    return;
  }
  const SheetTextureSource source = DescribeTextureForSheet(*texture);
  SetTexture(name, &source);
}

// Entry point for callers outside the engine: nothing in game calls it.
void ShaderValueSheet::SetTextureNoScaleOffset(int32_t name, const SheetTextureSource* texture) {
  if (!EnsureOwned()) return;
  int32_t index = Find(kSheetTexture, name);
  if (index < 0) {
    index = InsertEntry(kSheetTexture, 32, 0, 0, name).index;
    if (index < 0) return;
    // The new value must be filled before the binding is set, because Set reads the expected
    // dimension. derived[0] stays -1, so no scale and offset vector is created here.
    std::memcpy(ValueAt(index), &kInitialTextureValue, sizeof kInitialTextureValue);
  }
  SetTextureFromObject(index, texture, true);
}

void ShaderValueSheet::WriteScaleOffset(int32_t textureIndex, ShaderVector scaleOffset) {
  WriteDerivedVector(textureIndex, 0, SnapScaleOffset(scaleOffset));
}

void ShaderValueSheet::SetTextureAndScaleOffset(int32_t name, const SheetTextureSource* texture, bool stored,
                                                const ShaderVector& scaleOffset) {
  const int32_t index = TexturePropertyIndex(name);
  if (index < 0) return;
  SetTextureFromObject(index, texture, stored);
  // Writing the texel and decode vectors may have inserted entries, so the earlier index cannot be
  // reused.
  WriteScaleOffset(Find(kSheetTexture, name), scaleOffset);
}

void ShaderValueSheet::SetTextureWithScaleOffset(int32_t name, const SheetTextureSource* texture, float scaleX,
                                                 float scaleY, float offsetX, float offsetY) {
  SetTextureAndScaleOffset(name, texture, true, {scaleX, scaleY, offsetX, offsetY});
}

void ShaderValueSheet::SetTextureWithScaleOffsetCurrent(int32_t name, const SheetTextureSource* texture, float scaleX,
                                                        float scaleY, float offsetX, float offsetY) {
  SetTextureAndScaleOffset(name, texture, false, {scaleX, scaleY, offsetX, offsetY});
}

// Changes the binding alone and leaves the derived vectors as they are. The result tells whether
// the dimension fits: with expected dimension 2, a texture of dimension 3 is stored, yet false is
// returned. False also means that the entry could not be made, while clearing with 0 and 0 returns
// true.
bool ShaderValueSheet::SetTextureRaw(int32_t name, uint32_t textureId, int32_t dimension, uint32_t samplerId) {
  if (!EnsureOwned()) return false;
  int32_t index = Find(kSheetTexture, name);
  if (index < 0) {
    index = InsertEntry(kSheetTexture, 32, 0, 0, name).index;
    if (index < 0) return false;
    std::memcpy(ValueAt(index), &kInitialTextureValue, sizeof kInitialTextureValue);
  }
  ShaderTextureBinding& binding = TextureValue(index)->binding;
  binding.Set(textureId, dimension, samplerId, name);
  return textureId == 0 && dimension == 0 ? true : binding.expectedDimension == 1 || binding.expectedDimension == dimension;
}

void ShaderValueSheet::SetTextureValues(int32_t name, const ShaderTextureValues* record) {
  const int32_t index = TexturePropertyIndex(name);
  if (index < 0) return;
  // A record without a texture id counts as no texture, so its texel and decode values are ignored
  // in favour of the defaults.
  if (record == nullptr || record->textureId == 0) {
    SetTextureFromObject(index, nullptr, true);
    return;
  }
  TextureValue(index)->binding.Set(record->textureId, record->dimension, record->samplerId, name);
  WriteDerivedVector(index, 1, record->texel);
  WriteDerivedVector(Find(kSheetTexture, name), 2, record->decode);
}

// Binds a bare texture id as dimension 2 without a sampler, taking the texel vector from the
// arguments. An id of 0 clears the binding and ignores the sizes given. Decode values return to
// the default in both cases.
void ShaderValueSheet::SetTextureExplicit(int32_t name, uint32_t textureId, int32_t width, int32_t height, float texelX,
                                          float texelY) {
  const int32_t index = TexturePropertyIndex(name);
  if (index < 0) return;
  if (textureId != 0) {
    TextureValue(index)->binding.Set(textureId, 2, 0, name);
    WriteDerivedVector(index, 1, {texelX, texelY, static_cast<float>(width), static_cast<float>(height)});
  } else {
    TextureValue(index)->binding.Set(0, 0, 0, name);
    WriteDerivedVector(index, 1, kDefaultTexel);
  }
  WriteDerivedVector(Find(kSheetTexture, name), 2, DecodeVector(0, 0));
}

// Copies all 32 bytes, the derived indices included. Those indices count within this sheet's
// vectors, so the value must carry ones that are valid here, or -1.
void ShaderValueSheet::SetTextureValueRaw(int32_t name, const ShaderTextureValue& value) {
  const int32_t index = TexturePropertyIndex(name);
  if (index >= 0) std::memcpy(ValueAt(index), &value, sizeof value);
}

void ShaderValueSheet::SetTextureDerivedVector(int32_t name, float scaleX, float scaleY, float offsetX, float offsetY) {
  const int32_t index = TexturePropertyIndex(name);
  if (index >= 0) WriteScaleOffset(index, {scaleX, scaleY, offsetX, offsetY});
}

void ShaderValueSheet::SetTextureScaleOffsetComponent(int32_t name, int32_t component, float value) {
  const int32_t index = TexturePropertyIndex(name);
  if (index < 0) return;
  // The default stands in when no scale and offset vector is linked, so setting component 2 to 0.5
  // then gives the default scale twice, 0.5 and 0.
  ShaderVector current = kDefaultScaleOffset;
  const int32_t stored = TextureValue(index)->derived[0];
  if (stored >= 0) std::memcpy(&current, ValueAt(boundaries[1] + stored), sizeof current);
  float* components = &current.x;
  // The mask keeps the index within the four floats, so component 5 writes component 1. The whole
  // vector then goes through the same snapping as any other scale and offset.
  components[component & 3] = value;
  WriteScaleOffset(index, current);
}

// Copies the binding and those derived vectors the source has linked. When the source lacks the
// property, this sheet stays unchanged.
void ShaderValueSheet::CopyTextureProperty(int32_t name, const ShaderValueSheet& source) {
  const int32_t from = source.Find(kSheetTexture, name);
  if (from < 0) return;
  ShaderTextureValue value;
  std::memcpy(&value, source.ValueAt(from), sizeof value);
  const int32_t index = TexturePropertyIndex(name);
  if (index < 0) return;
  ShaderTextureValue copied = value;
  // The source's indices count within its own vectors and mean nothing here. With -1, the next
  // DerivedVectorIndex call finds each vector by its name and links it.
  copied.derived[0] = copied.derived[1] = copied.derived[2] = -1;
  std::memcpy(ValueAt(index), &copied, sizeof copied);
  for (int32_t k = 0; k < 3; ++k) {
    if (value.derived[k] >= 0) CopyVectorFrom(source, source.boundaries[1] + value.derived[k]);
  }
}

// sourceIndex is an entry index in the source, while the destination is matched by name, since the
// same vector can sit at a different position in each sheet.
void ShaderValueSheet::CopyVectorFrom(const ShaderValueSheet& source, int32_t sourceIndex) {
  if (!EnsureOwned()) return;
  const int32_t name = source.names[sourceIndex];
  int32_t index = Find(kSheetVector, name);
  if (index < 0) {
    index = InsertEntry(kSheetVector, 16, 0, 0, name).index;
    if (index < 0) return;
  }
  // The stored bytes go over unconverted, with the source's colour and derived bits.
  std::memcpy(ValueAt(index), source.ValueAt(sourceIndex), 16);
  entries[index] |= source.entries[sourceIndex] & (kSheetEntryColor | kSheetEntryDerived);
}
