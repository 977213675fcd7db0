// ShaderValueSheet: the engine's container of named shader values (material properties, global
// values, per-renderer overrides, command-buffer values, the values a program is given). Properties
// are grouped by category (floats, vectors, matrices, textures, buffers: category c holds the
// indices [b[c], b[c+1])), while their values are appended to one byte block in the order they were
// added, so the offset of a value never changes until the sheet is cleared. Each property has a
// packed entry: 20 bits of value offset, 10 bits of array count (0 for a single value), a colour
// bit (stored linear in linear projects) and a derived bit (a texture's derived vectors).
// A sheet has no lock: one thread changes it at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/memory/memory_manager.h"

class Texture;

enum ShaderValueCategory : int32_t {
  kSheetFloat = 0,
  kSheetVector = 1,
  kSheetMatrix = 2,
  kSheetTexture = 3,
  kSheetBuffer = 4,
  kSheetCategoryCount = 5,
};

constexpr uint32_t kSheetEntryOffsetMask = 0xFFFFFu;
constexpr int kSheetEntryCountShift = 20;
constexpr uint32_t kSheetEntryCountMask = 0x3FFu;
constexpr uint32_t kSheetEntryColor = 1u << 30;
constexpr uint32_t kSheetEntryDerived = 1u << 31;
constexpr int32_t kSheetMaxArrayCount = 1023;
// Offsets hold 20 bits: a sheet's value bytes never reach this.
constexpr size_t kSheetValueByteLimit = size_t{1} << 20;

// Flags of the single-value setters.
constexpr uint32_t kSheetSetColor = 1u << 0;
constexpr uint32_t kSheetSetAppend = 1u << 1;  // the caller knows the name is new

// Scale-and-offset of textures: scales within the tolerance of the reference are stored as the
// default scale exactly, offsets within it of 0 as 0. The reference is also Lerp's weight base.
constexpr float kTextureDefaultScale = 1.0f;
constexpr float kScaleReference = 1.0f;
constexpr float kScaleOffsetTolerance = 1e-5f;
constexpr const char* kTextureDerivedScaleOffset = "_ScaleOffset";
constexpr const char* kTextureDerivedTexelSize = "_TexelSize";
constexpr const char* kTextureDerivedDecode = "_DecodeValues";

struct ShaderVector {
  float x, y, z, w;
  bool operator==(const ShaderVector&) const = default;
};

// The binding part of a texture value, also the form of the device's built-in textures.
struct ShaderTextureBinding {
  uint32_t textureId;         // 0: none
  int32_t dimension;
  int32_t expectedDimension;  // 1: any
  uint32_t samplerId;
  int32_t defaultTextureName;  // ShaderPropertyName id of the built-in texture to fall back to

  // Stores the texture and sampler; a texture of another dimension than the property expects is
  // reported (and still stored).
  void Set(uint32_t texture, int32_t textureDimension, uint32_t sampler, int32_t propertyName);
};
static_assert(sizeof(ShaderTextureBinding) == 20);

// A texture property's 32-byte value: the binding, then the indices (counted from b1) of its three
// derived vectors, -1 while a vector does not exist.
struct ShaderTextureValue {
  ShaderTextureBinding binding;
  int32_t derived[3];
};
static_assert(sizeof(ShaderTextureValue) == 32);

// What SetTextureValues takes.
struct ShaderTextureValues {
  uint32_t textureId;
  int32_t dimension;
  uint32_t samplerId;
  ShaderVector texel;
  ShaderVector decode;
};

// A texture as a sheet takes it: ids, dimension, sampler, texel size, sizes and decode values.
struct SheetTextureSource {
  uint32_t storedId, currentId;
  int32_t dimension;
  uint32_t samplerId;
  float texelX, texelY;
  int32_t dataWidth, dataHeight, currentWidth, currentHeight;
  int32_t decodeKind, colorSpace;  // decodeKind: the texture's usage mode
};
SheetTextureSource DescribeTextureForSheet(const Texture& texture);

struct SheetInsertion {
  int32_t index;   // -1: refused (the sheet is unchanged)
  int32_t offset;
};

class ShaderValueSheet {
 public:
  void Construct(MemoryTag tag);
  // Frees the arrays the sheet owns, each with its tag (borrowed views are left alone).
  void DestroyStorage();

  int32_t Count() const { return boundaries[5]; }
  int32_t CategoryBegin(int32_t category) const { return boundaries[category]; }
  int32_t CategoryEnd(int32_t category) const { return boundaries[category + 1]; }
  static uint32_t ElementSize(int32_t category);
  // The property of a name in one category, or -1.
  int32_t Find(int32_t category, int32_t name) const;
  bool HasProperty(int32_t name) const;
  uint32_t ValueOffset(int32_t index) const { return entries[index] & kSheetEntryOffsetMask; }
  uint8_t* ValueAt(int32_t index) { return values.data + ValueOffset(index); }
  const uint8_t* ValueAt(int32_t index) const { return values.data + ValueOffset(index); }

  // Adds a property at the end of its category. Refused, reported, with the sheet unchanged, when
  // the value bytes would pass the 20-bit offset range or memory runs out.
  SheetInsertion InsertEntry(int32_t category, uint32_t byteSize, int32_t count, uint32_t entryFlags, int32_t name);

  void SetFloat(int32_t name, float value, uint32_t flags = 0);
  void SetVector(int32_t name, const ShaderVector& value, uint32_t flags = 0);
  void SetVectorComponent(int32_t name, int32_t component, float value, const ShaderVector& defaults,
                          uint32_t flags = 0);
  // Value offset, or -1 when refused.
  int32_t SetMatrix(int32_t name, const float* matrix, uint32_t flags = 0);
  int32_t SetBuffer(int32_t name, uint32_t handle, uint32_t flags = 0);
  // Property index, or -1 for count 0 (or a refused insertion). Null data writes zeros.
  int32_t SetArray(int32_t name, int32_t category, const void* data, uint32_t elementSize, int32_t count);
  void AddArrayProperty(int32_t name, int32_t category, int32_t count);

  // Textures.
  bool SetTextureRaw(int32_t name, uint32_t textureId, int32_t dimension, uint32_t samplerId);
  void SetTexture(int32_t name, const SheetTextureSource* texture);
  void SetTexture(int32_t name, const Texture* texture);
  void SetTextureNoScaleOffset(int32_t name, const SheetTextureSource* texture);
  void SetTextureWithScaleOffset(int32_t name, const SheetTextureSource* texture, float scaleX, float scaleY,
                                 float offsetX, float offsetY);
  void SetTextureWithScaleOffsetCurrent(int32_t name, const SheetTextureSource* texture, float scaleX,
                                        float scaleY, float offsetX, float offsetY);
  void SetTextureValues(int32_t name, const ShaderTextureValues* record);
  void SetTextureExplicit(int32_t name, uint32_t textureId, int32_t width, int32_t height, float texelX, float texelY);
  void SetTextureValueRaw(int32_t name, const ShaderTextureValue& value);
  void SetTextureDerivedVector(int32_t name, float scaleX, float scaleY, float offsetX, float offsetY);
  void SetTextureScaleOffsetComponent(int32_t name, int32_t component, float value);
  // declaredDimension < 0: no declaration (any dimension, no default texture).
  int32_t CreateTextureProperty(int32_t name, int32_t declaredDimension = -1, int32_t defaultTextureName = -1);
  int32_t FindOrCreateTextureProperty(int32_t name);
  // Index (from b1) of the texture's derived vector with the suffix, or -1 when refused.
  int32_t AddDerivedVector(int32_t textureName, const char* suffix);
  void CopyTextureProperty(int32_t name, const ShaderValueSheet& source);
  void CopyVectorFrom(const ShaderValueSheet& source, int32_t sourceIndex);

  // Reading.
  float GetFloatAt(int32_t index) const;
  ShaderVector GetVectorAt(int32_t index) const;
  // Null address and count 0 for a single value.
  const uint8_t* GetValue(int32_t index, int32_t* count) const;
  const uint8_t* GetValueDup(int32_t index, int32_t* count) const { return GetValue(index, count); }
  int32_t FindBufferOffset(int32_t name) const;

  bool Reserve(size_t count);
  bool ReserveValueBytes(size_t count);
  void Clear(bool keepBuffers);
  // False (this sheet unchanged) when memory runs out.
  bool CopyFrom(const ShaderValueSheet& source);
  // Null when memory runs out.
  static ShaderValueSheet* ConstructCopy(MemoryTag tag, const ShaderValueSheet& source);
  void Lerp(const ShaderValueSheet& from, const ShaderValueSheet& to, float t);

  uint32_t ComputeHash();

  // The flat form: b0..b5, names, entries, value bytes, full hash, layout hash; native order, no
  // padding, no pointer.
  size_t GetFlatSize() const;
  void WriteFlat(void* block) const;
  // Makes the sheet a borrowed view of a flat block (which must outlive it). False, the sheet
  // unchanged, when the block is not a consistent flat form.
  bool ReadFlat(const void* block, size_t byteSize);

  int32_t referenceCount;
  int32_t boundaries[6];
  DynamicArray<int32_t> names;
  DynamicArray<uint32_t> entries;
  DynamicArray<uint8_t, 16> values;
  uint32_t fullHash;
  uint32_t layoutHash;
  MemoryTag memoryTag;
  uint8_t flags;

 private:
  // A sheet read from a flat block views it; the first change copies the arrays out (false: no
  // memory, reported, nothing changed).
  bool EnsureOwned();
  int32_t TexturePropertyIndex(int32_t name);
  ShaderTextureValue* TextureValue(int32_t index) { return reinterpret_cast<ShaderTextureValue*>(ValueAt(index)); }
  int32_t DerivedVectorIndex(int32_t textureIndex, int32_t k);
  void WriteDerivedVector(int32_t textureIndex, int32_t k, const ShaderVector& value);
  void SetTextureFromObject(int32_t textureIndex, const SheetTextureSource* texture, bool stored);
  void WriteScaleOffset(int32_t textureIndex, ShaderVector scaleOffset);
  void SetTextureAndScaleOffset(int32_t name, const SheetTextureSource* texture, bool stored,
                                const ShaderVector& scaleOffset);
};

ShaderVector ColorToLinear(const ShaderVector& color);
ShaderVector ColorToGamma(const ShaderVector& color);
