// Transfers of the small value types that many classes embed as fields: 2D vectors, colours,
// rectangles, four-integer tuples, 3x4 matrices, spherical-harmonic sets, bit masks and packed
// colours (Float3, Float4, references, arrays and curves have theirs beside their kinds). One helper
// per archive kind and type declares, reads or writes only the value's inner fields; the class
// transfer opens the value's own field first, which TransferValueField does for every kind.
//
// Binary form: the inner fields in order, 4 bytes each, no padding. The swapped reader reverses
// every word except the packed colour, whose four bytes keep their stored order.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/math/small_value_types.h"
#include "foundation/math/spherical_harmonics.h"
#include "serialization/archives/archives.h"

extern const char* const kMatrix3x4ElementNames[12];  // in stored (row) order
extern const char* const kSphericalHarmonicsNames[27];
extern const char* const kPackedColorFieldName;

// Describing (layout tree builder). Colours and vectors mark their own node compact (0x200000);
// rectangles and masks set their record version 2.
void WriteNamedVector2(const Float2& value, LayoutTreeBuilder& builder);
void WriteNamedColor(const FloatColor& value, LayoutTreeBuilder& builder);
void WriteNamedRect(const FloatRect& value, LayoutTreeBuilder& builder);
void WriteNamedInt4(const Int4& value, LayoutTreeBuilder& builder);
void WriteNamedMatrix3x4(Matrix3x4& value, LayoutTreeBuilder& builder);
void WriteNamedSphericalHarmonics(SphericalHarmonicsL2& value, LayoutTreeBuilder& builder);
void WriteNamedBitMask(const BitMask32& value, LayoutTreeBuilder& builder);
void WriteNamedColor32(const Rgba8Color& value, LayoutTreeBuilder& builder);

// Named reading: each inner field is matched on its own, so a stored form that lacks one keeps the
// value's current component; another stored type goes through its converter.
void ReadNamedVector2(Float2& value, NamedFieldReader& reader);
void ReadNamedColor(FloatColor& value, NamedFieldReader& reader);
void ReadNamedRect(FloatRect& value, NamedFieldReader& reader);
void ReadNamedInt4(Int4& value, NamedFieldReader& reader);
void ReadNamedMatrix3x4(Matrix3x4& value, NamedFieldReader& reader);
void ReadNamedSphericalHarmonics(SphericalHarmonicsL2& value, NamedFieldReader& reader);
// Masks of record version 1 held 16 layers: bit 5 set there stands for bits 16 to 31 as well.
void ReadNamedBitMaskUpgrading(BitMask32& value, NamedFieldReader& reader);
// The four colour bytes keep their stored order whatever the file's byte order.
void ReadNamedColor32(Rgba8Color& value, NamedFieldReader& reader);

// Binary forms. The matrix goes row by row while memory is column-major.
void ReadMatrix3x4(Matrix3x4& value, BinaryReader& archive);
void ReadMatrix3x4Swapped(Matrix3x4& value, SwappedBinaryReader& archive);
void WriteMatrix3x4(Matrix3x4& value, BinaryWriter& archive);
void ReadSphericalHarmonics(SphericalHarmonicsL2& value, BinaryReader& archive);
void ReadSphericalHarmonicsSwapped(SphericalHarmonicsL2& value, SwappedBinaryReader& archive);
void WriteSphericalHarmonics(SphericalHarmonicsL2& value, BinaryWriter& archive);

// Per type: its stored type name and its helpers, so that TransferValueField serves every kind.
template <class T>
struct ValueTransfer;

// Types whose binary form is their words in memory order.
template <class T, int kWords>
struct WordValueTransfer {
  static_assert(sizeof(T) == 4 * kWords);
  template <class Archive>
  static void Binary(T& value, Archive& archive) {
    // Through a word array of its own: the optimiser would take a word pointer into the value for a
    // pointer to its first member alone.
    // A word that cannot be read keeps the value's own.
    uint32_t words[kWords];
    std::memcpy(words, &value, sizeof words);
    if constexpr (Archive::kKind == ArchiveKind::kBinaryWriter) {
      for (int i = 0; i < kWords; ++i) archive.WriteWord(words + i);
    } else {
      for (int i = 0; i < kWords; ++i) archive.ReadWord(words + i);
      std::memcpy(&value, words, sizeof words);
    }
  }
};

template <>
struct ValueTransfer<Float2> : WordValueTransfer<Float2, 2> {
  static const char* TypeName() { return kTypeNameFloat2; }
  static void Describe(Float2& v, LayoutTreeBuilder& b) { WriteNamedVector2(v, b); }
  static void ReadNamed(Float2& v, NamedFieldReader& r) { ReadNamedVector2(v, r); }
};
template <>
struct ValueTransfer<FloatColor> : WordValueTransfer<FloatColor, 4> {
  static const char* TypeName() { return kTypeNameColor; }
  static void Describe(FloatColor& v, LayoutTreeBuilder& b) { WriteNamedColor(v, b); }
  static void ReadNamed(FloatColor& v, NamedFieldReader& r) { ReadNamedColor(v, r); }
};
template <>
struct ValueTransfer<FloatRect> : WordValueTransfer<FloatRect, 4> {
  static const char* TypeName() { return kTypeNameRect; }
  static void Describe(FloatRect& v, LayoutTreeBuilder& b) { WriteNamedRect(v, b); }
  static void ReadNamed(FloatRect& v, NamedFieldReader& r) { ReadNamedRect(v, r); }
};
template <>
struct ValueTransfer<Int4> : WordValueTransfer<Int4, 4> {
  static const char* TypeName() { return kTypeNameInt4; }
  static void Describe(Int4& v, LayoutTreeBuilder& b) { WriteNamedInt4(v, b); }
  static void ReadNamed(Int4& v, NamedFieldReader& r) { ReadNamedInt4(v, r); }
};
template <>
struct ValueTransfer<BitMask32> : WordValueTransfer<BitMask32, 1> {
  static const char* TypeName() { return kTypeNameBitMask; }
  static void Describe(BitMask32& v, LayoutTreeBuilder& b) { WriteNamedBitMask(v, b); }
  static void ReadNamed(BitMask32& v, NamedFieldReader& r) { ReadNamedBitMaskUpgrading(v, r); }
};
template <>
struct ValueTransfer<SphericalHarmonicsL2> : WordValueTransfer<SphericalHarmonicsL2, 27> {
  static const char* TypeName();
  static void Describe(SphericalHarmonicsL2& v, LayoutTreeBuilder& b) { WriteNamedSphericalHarmonics(v, b); }
  static void ReadNamed(SphericalHarmonicsL2& v, NamedFieldReader& r) { ReadNamedSphericalHarmonics(v, r); }
};
template <>
struct ValueTransfer<Matrix3x4> {
  static const char* TypeName();
  static void Describe(Matrix3x4& v, LayoutTreeBuilder& b) { WriteNamedMatrix3x4(v, b); }
  static void ReadNamed(Matrix3x4& v, NamedFieldReader& r) { ReadNamedMatrix3x4(v, r); }
  template <class Archive>
  static void Binary(Matrix3x4& value, Archive& archive) {
    if constexpr (Archive::kKind == ArchiveKind::kBinaryWriter) {
      WriteMatrix3x4(value, archive);
    } else if constexpr (Archive::kKind == ArchiveKind::kSwappedBinaryReader) {
      ReadMatrix3x4Swapped(value, archive);
    } else {
      ReadMatrix3x4(value, archive);
    }
  }
};
// The packed colour is one word whose bytes are never reversed.
template <>
struct ValueTransfer<Rgba8Color> {
  static const char* TypeName() { return kTypeNameColor; }
  static void Describe(Rgba8Color& v, LayoutTreeBuilder& b) { WriteNamedColor32(v, b); }
  static void ReadNamed(Rgba8Color& v, NamedFieldReader& r) { ReadNamedColor32(v, r); }
  template <class Archive>
  static void Binary(Rgba8Color& value, Archive& archive) {
    if constexpr (Archive::kKind == ArchiveKind::kBinaryWriter) {
      archive.WriteBytes(&value, 4);
    } else {
      archive.ReadBytes(&value, 4);
    }
  }
};

// One field holding a value, for every archive kind: the describer and the named reader open the
// value's own node (field name, the type's name, the caller's meta flags) around its inner fields;
// an absent field keeps the value; the remapper has nothing to visit.
template <class T, class Archive>
void TransferValueField(T& value, const char* fieldName, Archive& archive, FieldMetaFlags metaFlags = 0) {
  using Form = ValueTransfer<T>;
  constexpr ArchiveKind kKind = Archive::kKind;
  if constexpr (kKind == ArchiveKind::kLayoutTreeBuilder) {
    archive.BeginField(fieldName, Form::TypeName(), &value, metaFlags);
    Form::Describe(value, archive);
    archive.EndField();
  } else if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
    NamedFieldConverter converter = nullptr;
    const int found = archive.BeginField(fieldName, Form::TypeName(), &converter, false);
    if (found == kFieldAbsent) return;
    if (found > 0) {
      Form::ReadNamed(value, archive);
    } else if (converter != nullptr) {
      converter(&value, archive);
    }
    archive.EndField();
  } else if constexpr (kKind == ArchiveKind::kBinaryWriter || kKind == ArchiveKind::kBinaryReader ||
                       kKind == ArchiveKind::kSwappedBinaryReader) {
    Form::Binary(value, archive);
  }
}
