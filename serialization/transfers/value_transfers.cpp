/*
 * Moves the inner fields of the small value types in three ways: describing them as leaves of the
 * layout tree, reading them by name, and reading or writing bare words. The describing and named
 * helpers expect the caller to have opened the value's own field, and they work beneath it. For
 * one type, both use the same names, inner types and version, so a change to one needs the same
 * change in the other. The binary functions carry no names and depend on order alone. No state is
 * kept between calls.
 */
#include "serialization/transfers/value_transfers.h"

#include <cstring>

#include "serialization/json/json_value_forms.h"
#include "serialization/transfers/value_array_elements.h"

// Entry i names row i / 4, column i % 4, the same position that Matrix3x4MemoryIndex takes.
// Reordering the table would attach names to the wrong elements.
const char* const kMatrix3x4ElementNames[12] = {
    "e00", "e01", "e02", "e03", "e10", "e11", "e12", "e13", "e20", "e21", "e22", "e23",
};
// Entry i names the i-th float of the set in memory order.
const char* const kSphericalHarmonicsNames[27] = {
    "sh[0]",  "sh[1]",  "sh[2]",  "sh[3]",  "sh[4]",  "sh[5]",  "sh[6]",  "sh[7]",  "sh[8]",
    "sh[9]",  "sh[10]", "sh[11]", "sh[12]", "sh[13]", "sh[14]", "sh[15]", "sh[16]", "sh[17]",
    "sh[18]", "sh[19]", "sh[20]", "sh[21]", "sh[22]", "sh[23]", "sh[24]", "sh[25]", "sh[26]",
};
const char* const kPackedColorFieldName = "rgba";

namespace {

const char* const kMatrix3x4TypeName = "float3x4";
const char* const kSphericalHarmonicsTypeName = "sh2";
// Each of these versions is set by the type's describer and given to its named reader as the
// expected one.
constexpr int16_t kRectVersion = 2;
constexpr int16_t kBitMaskVersion = 2;
constexpr int16_t kPackedColorVersion = 2;

// Memory index of the matrix element stored at position i (row i / 4, column i % 4).
int Matrix3x4MemoryIndex(int stored) { return (stored % 4) * 3 + stored / 4; }

// Adds one four-byte leaf under the node that is open. The size is set between begin and end so
// that it lands on the leaf and not on the parent.
void DescribeInner(LayoutTreeBuilder& builder, const char* name, const char* typeName, const void* address,
                   FieldMetaFlags metaFlags) {
  builder.BeginField(name, typeName, address, metaFlags);
  builder.SetByteSize(4);
  builder.EndField();
}

void MarkCompact(LayoutTreeBuilder& builder) {
  // The open node here is the value's own, not one of its components. The flag is added to those
  // the caller already gave it; with no open node there is nothing to mark.
  if (!builder.current.IsNull()) builder.current.Node().metaFlags |= kFieldCompactValue;
}

void ReadInnerFloat(float& value, const char* name, NamedFieldReader& reader) {
  ReadNamedWord(&value, name, kTypeNameFloat, 0, reader);
}

}  // namespace

// Defined here rather than in the header because the name constants are local to this file.
const char* ValueTransfer<SphericalHarmonicsL2>::TypeName() { return kSphericalHarmonicsTypeName; }
const char* ValueTransfer<Matrix3x4>::TypeName() { return kMatrix3x4TypeName; }

void WriteNamedVector2(const Float2& value, LayoutTreeBuilder& builder) {
  MarkCompact(builder);
  DescribeInner(builder, kFieldNameX, kTypeNameFloat, &value.x, 0);
  DescribeInner(builder, kFieldNameY, kTypeNameFloat, &value.y, 0);
}

void WriteNamedColor(const FloatColor& value, LayoutTreeBuilder& builder) {
  MarkCompact(builder);
  DescribeInner(builder, kFieldNameR, kTypeNameFloat, &value.r, kFieldCarried);
  DescribeInner(builder, kFieldNameG, kTypeNameFloat, &value.g, kFieldCarried);
  DescribeInner(builder, kFieldNameB, kTypeNameFloat, &value.b, kFieldCarried);
  DescribeInner(builder, kFieldNameA, kTypeNameFloat, &value.a, kFieldCarried);
}

void WriteNamedRect(const FloatRect& value, LayoutTreeBuilder& builder) {
  // The version belongs to the rectangle's own node, so it is set while that node is the open one.
  builder.SetVersion(kRectVersion);
  DescribeInner(builder, kFieldNameX, kTypeNameFloat, &value.x, 0);
  DescribeInner(builder, kFieldNameY, kTypeNameFloat, &value.y, 0);
  DescribeInner(builder, kFieldNameWidth, kTypeNameFloat, &value.width, 0);
  DescribeInner(builder, kFieldNameHeight, kTypeNameFloat, &value.height, 0);
}

void WriteNamedInt4(const Int4& value, LayoutTreeBuilder& builder) {
  DescribeInner(builder, kPairFirstFieldName, kTypeNameUInt32, &value.first, 0);
  DescribeInner(builder, kPairSecondFieldName, kTypeNameUInt32, &value.second, 0);
  DescribeInner(builder, kFieldNameThird, kTypeNameUInt32, &value.third, 0);
  DescribeInner(builder, kFieldNameFourth, kTypeNameUInt32, &value.fourth, 0);
}

void WriteNamedMatrix3x4(Matrix3x4& value, LayoutTreeBuilder& builder) {
  for (int i = 0; i < 12; ++i) {
    // Names advance along a row while addresses jump by a column of three: position 6 (row 1,
    // column 2) is at 2 * 3 + 1 = 7.
    DescribeInner(builder, kMatrix3x4ElementNames[i], kTypeNameFloat, &value.m[Matrix3x4MemoryIndex(i)], 0);
  }
}

void WriteNamedSphericalHarmonics(SphericalHarmonicsL2& value, LayoutTreeBuilder& builder) {
  // Treats the set as 27 consecutive floats. The size assertion in WordValueTransfer (4 * 27 = 108
  // bytes) guards this: an extra member would fail to compile.
  float* floats = reinterpret_cast<float*>(&value);
  for (int i = 0; i < 27; ++i) DescribeInner(builder, kSphericalHarmonicsNames[i], kTypeNameFloat, floats + i, 0);
}

// Serves mask fields and, through BitMaskElement, masks in arrays, so both are described with the
// same version.
void WriteNamedBitMask(const BitMask32& value, LayoutTreeBuilder& builder) {
  builder.SetVersion(kBitMaskVersion);
  DescribeInner(builder, kBitMaskBitsFieldName, kTypeNameUInt32, &value.bits, kFieldBitMaskValue | kFieldCarried);
}

// Described as a single unsigned word, not as four channels, unlike WriteNamedColor.
void WriteNamedColor32(const Rgba8Color& value, LayoutTreeBuilder& builder) {
  builder.SetVersion(kPackedColorVersion);
  DescribeInner(builder, kPackedColorFieldName, kTypeNameUInt32, &value, 0);
}

void ReadNamedVector2(Float2& value, NamedFieldReader& reader) {
  ReadInnerFloat(value.x, kFieldNameX, reader);
  ReadInnerFloat(value.y, kFieldNameY, reader);
}

void ReadNamedColor(FloatColor& value, NamedFieldReader& reader) {
  ReadInnerFloat(value.r, kFieldNameR, reader);
  ReadInnerFloat(value.g, kFieldNameG, reader);
  ReadInnerFloat(value.b, kFieldNameB, reader);
  ReadInnerFloat(value.a, kFieldNameA, reader);
}

void ReadNamedRect(FloatRect& value, NamedFieldReader& reader) {
  reader.SetExpectedVersion(kRectVersion);
  ReadInnerFloat(value.x, kFieldNameX, reader);
  ReadInnerFloat(value.y, kFieldNameY, reader);
  ReadInnerFloat(value.width, kFieldNameWidth, reader);
  ReadInnerFloat(value.height, kFieldNameHeight, reader);
}

void ReadNamedInt4(Int4& value, NamedFieldReader& reader) {
  ReadNamedWord(&value.first, kPairFirstFieldName, kTypeNameUInt32, 0, reader);
  ReadNamedWord(&value.second, kPairSecondFieldName, kTypeNameUInt32, 0, reader);
  ReadNamedWord(&value.third, kFieldNameThird, kTypeNameUInt32, 0, reader);
  ReadNamedWord(&value.fourth, kFieldNameFourth, kTypeNameUInt32, 0, reader);
}

void ReadNamedMatrix3x4(Matrix3x4& value, NamedFieldReader& reader) {
  // Uses the same index mapping as the describer, so each name returns to the memory slot it was
  // described from.
  for (int i = 0; i < 12; ++i) ReadInnerFloat(value.m[Matrix3x4MemoryIndex(i)], kMatrix3x4ElementNames[i], reader);
}

void ReadNamedSphericalHarmonics(SphericalHarmonicsL2& value, NamedFieldReader& reader) {
  float* floats = reinterpret_cast<float*>(&value);
  for (int i = 0; i < 27; ++i) ReadInnerFloat(floats[i], kSphericalHarmonicsNames[i], reader);
}

void ReadNamedBitMaskUpgrading(BitMask32& value, NamedFieldReader& reader) {
  reader.SetExpectedVersion(kBitMaskVersion);
  ReadNamedWord(&value.bits, kBitMaskBitsFieldName, kTypeNameUInt32, 0, reader);
  // Runs after the read because it tests the stored bits. A version 1 mask of 0x21 becomes
  // 0xFFFF0021, while the same mask in version 2 stays 0x21, as bit 5 there stands only for
  // itself.
  if (reader.IsStoredVersion(1) && (value.bits & 0x20u) != 0) value.bits |= 0xFFFF0000u;
}

void ReadNamedColor32(Rgba8Color& value, NamedFieldReader& reader) {
  reader.SetExpectedVersion(kPackedColorVersion);
  uint32_t word;
  // Starts from the current colour, so an absent field writes the same bytes back. That is also
  // why the reversal below requires the field to have been found: the current colour was not
  // reversed by any read. Stored bytes 11 22 33 44 arrive from a swapping read as 44 33 22 11 and
  // are turned back.
  std::memcpy(&word, &value, 4);
  ReadNamedWord(&word, kPackedColorFieldName, kTypeNameUInt32, 0, reader);
  // The swapping read reversed the word; reversing it again restores the stored byte order.
  if ((reader.flags & kArchiveSwapBytes) != 0 && reader.WasLastFieldFound()) word = __builtin_bswap32(word);
  std::memcpy(&value, &word, 4);
}

void ReadMatrix3x4(Matrix3x4& value, BinaryReader& archive) {
  // Reads row by row into column-major memory: the first four words go to indices 0, 3, 6 and 9,
  // the next four to 1, 4, 7 and 10.
  for (int i = 0; i < 12; ++i) archive.ReadScalar(value.m[Matrix3x4MemoryIndex(i)]);
}

void ReadMatrix3x4Swapped(Matrix3x4& value, SwappedBinaryReader& archive) {
  // The same walk as the native reader; the difference lies in the archive type, whose ReadScalar
  // handles the byte order.
  for (int i = 0; i < 12; ++i) archive.ReadScalar(value.m[Matrix3x4MemoryIndex(i)]);
}

void WriteMatrix3x4(Matrix3x4& value, BinaryWriter& archive) {
  // Must visit the elements in the same order as the two readers, since nothing in the binary form
  // identifies an element.
  for (int i = 0; i < 12; ++i) archive.WriteScalar(value.m[Matrix3x4MemoryIndex(i)]);
}

// Goes through the shared word copy: the 27 words are copied out, read one by one and copied back,
// so a word that cannot be read keeps its old value.
void ReadSphericalHarmonics(SphericalHarmonicsL2& value, BinaryReader& archive) {
  ValueTransfer<SphericalHarmonicsL2>::Binary(value, archive);
}
void ReadSphericalHarmonicsSwapped(SphericalHarmonicsL2& value, SwappedBinaryReader& archive) {
  ValueTransfer<SphericalHarmonicsL2>::Binary(value, archive);
}
// The writing branch only copies out of the value, which is left unchanged although it is passed
// by non-const reference.
void WriteSphericalHarmonics(SphericalHarmonicsL2& value, BinaryWriter& archive) {
  ValueTransfer<SphericalHarmonicsL2>::Binary(value, archive);
}
