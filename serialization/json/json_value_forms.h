// The JSON forms of the engine's small value types: per type its members in write and read order,
// the flags its members carry, the flags added to its own frame, its transfer version and the type
// name renames are looked up under. The JSON archives turn these into named writes and reads, so a
// record's Transfer can pass a Float3 or a Gradient like any other field; JsonValueArray reads and
// writes containers of them.
#pragma once

#include <cstdint>

#include "foundation/math/gradient.h"
#include "foundation/math/matrix44.h"
#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"
#include "serialization/archives/archive_flags.h"
#include "serialization/layouts/common_names.h"

template <class T>
struct JsonValueForm;

template <class T>
concept HasJsonForm = requires { JsonValueForm<T>::kVersion; };

// What a form leaves out: version 1, no extra flags, nothing after reading.
struct JsonFormDefaults {
  static constexpr int32_t kVersion = 1;
  static constexpr FieldMetaFlags kOwnFlags = 0;
  static constexpr FieldMetaFlags kMemberFlags = 0;
  template <class T, class Reader>
  static void AfterRead(T&, Reader&) {}
};

extern const char* const kFieldNameCenter;
extern const char* const kFieldNameExtent;
extern const char* const kFieldNameBits;
extern const char* const kFieldNameThird;
extern const char* const kFieldNameTime;
extern const char* const kFieldNameValue;
extern const char* const kFieldNameInSlope;
extern const char* const kFieldNameOutSlope;
extern const char* const kFieldNameFourth;
extern const char* const kMatrixElementNames[4][4];
extern const char* const kGradientColorKeyNames[Gradient::kMaxKeys];
extern const char* const kGradientColorTimeNames[Gradient::kMaxKeys];
extern const char* const kGradientAlphaTimeNames[Gradient::kMaxKeys];
extern const char* const kGradientModeName;
extern const char* const kGradientColorKeyCountName;
extern const char* const kGradientAlphaKeyCountName;

template <>
struct JsonValueForm<Float2> : JsonFormDefaults {
  static const char* TypeName() { return kTypeNameFloat2; }
  static constexpr FieldMetaFlags kOwnFlags = kFieldCompactValue;
  template <class Visit>
  static void Members(Float2& v, Visit&& visit) {
    visit(v.x, kFieldNameX);
    visit(v.y, kFieldNameY);
  }
};

template <>
struct JsonValueForm<Float3> : JsonFormDefaults {
  static const char* TypeName() { return kTypeNameFloat3; }
  static constexpr FieldMetaFlags kOwnFlags = kFieldCompactValue;
  template <class Visit>
  static void Members(Float3& v, Visit&& visit) {
    visit(v.x, kFieldNameX);
    visit(v.y, kFieldNameY);
    visit(v.z, kFieldNameZ);
  }
};

template <>
struct JsonValueForm<Float4> : JsonFormDefaults {
  static const char* TypeName() { return kTypeNameFloat4; }
  static constexpr FieldMetaFlags kOwnFlags = kFieldCompactValue;
  template <class Visit>
  static void Members(Float4& v, Visit&& visit) {
    visit(v.x, kFieldNameX);
    visit(v.y, kFieldNameY);
    visit(v.z, kFieldNameZ);
    visit(v.w, kFieldNameW);
  }
};

template <>
struct JsonValueForm<Quat> : JsonFormDefaults {
  static const char* TypeName() { return kTypeNameQuat; }
  static constexpr FieldMetaFlags kOwnFlags = kFieldCompactValue;
  template <class Visit>
  static void Members(Quat& v, Visit&& visit) {
    visit(v.x, kFieldNameX);
    visit(v.y, kFieldNameY);
    visit(v.z, kFieldNameZ);
    visit(v.w, kFieldNameW);
  }
};

template <>
struct JsonValueForm<FloatRect> : JsonFormDefaults {
  static const char* TypeName() { return kTypeNameRect; }
  static constexpr int32_t kVersion = 2;
  template <class Visit>
  static void Members(FloatRect& v, Visit&& visit) {
    visit(v.x, kFieldNameX);
    visit(v.y, kFieldNameY);
    visit(v.width, kFieldNameWidth);
    visit(v.height, kFieldNameHeight);
  }
};

// Members row by row; element (r, c) is m[c * 4 + r].
template <>
struct JsonValueForm<Matrix44> : JsonFormDefaults {
  static const char* TypeName() { return kTypeNameMatrix44; }
  template <class Visit>
  static void Members(Matrix44& v, Visit&& visit) {
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) visit(v.m[c * 4 + r], kMatrixElementNames[r][c]);
    }
  }
};

template <>
struct JsonValueForm<AABB> : JsonFormDefaults {
  static const char* TypeName() { return kTypeNameAABB; }
  template <class Visit>
  static void Members(AABB& v, Visit&& visit) {
    visit(v.center, kFieldNameCenter);
    visit(v.extent, kFieldNameExtent);
  }
};

template <>
struct JsonValueForm<FloatColor> : JsonFormDefaults {
  static const char* TypeName() { return kTypeNameColor; }
  static constexpr FieldMetaFlags kOwnFlags = kFieldCompactValue;
  static constexpr FieldMetaFlags kMemberFlags = kFieldCarried;
  template <class Visit>
  static void Members(FloatColor& v, Visit&& visit) {
    visit(v.r, kFieldNameR);
    visit(v.g, kFieldNameG);
    visit(v.b, kFieldNameB);
    visit(v.a, kFieldNameA);
  }
};

template <>
struct JsonValueForm<Rgba8Color> : JsonFormDefaults {
  static const char* TypeName() { return kTypeNameColor; }
  template <class Visit>
  static void Members(Rgba8Color& v, Visit&& visit) {
    visit(v.r, kFieldNameR);
    visit(v.g, kFieldNameG);
    visit(v.b, kFieldNameB);
    visit(v.a, kFieldNameA);
  }
};

// Masks stored before version 2 held 16 bits: bit 5 set there meant every bit from 16 up as well.
template <>
struct JsonValueForm<BitMask32> : JsonFormDefaults {
  static const char* TypeName() { return kTypeNameBitMask; }
  static constexpr int32_t kVersion = 2;
  static constexpr FieldMetaFlags kMemberFlags = kFieldBitMaskValue | kFieldCarried;
  template <class Visit>
  static void Members(BitMask32& v, Visit&& visit) {
    visit(v.bits, kFieldNameBits);
  }
  template <class Reader>
  static void AfterRead(BitMask32& v, Reader& reader) {
    if (reader.GetStoredVersion() == 1 && (v.bits & 0x20u) != 0) v.bits |= 0xFFFF0000u;
  }
};

template <>
struct JsonValueForm<Int4> : JsonFormDefaults {
  static const char* TypeName() { return kTypeNameInt4; }
  template <class Visit>
  static void Members(Int4& v, Visit&& visit) {
    visit(v.first, kPairFirstFieldName);
    visit(v.second, kPairSecondFieldName);
    visit(v.third, kFieldNameThird);
    visit(v.fourth, kFieldNameFourth);
  }
};

template <>
struct JsonValueForm<CurveKey> : JsonFormDefaults {
  static const char* TypeName() { return kTypeNameCurveKey; }
  static constexpr int32_t kVersion = 2;
  template <class Visit>
  static void Members(CurveKey& v, Visit&& visit) {
    visit(v.time, kFieldNameTime);
    visit(v.value, kFieldNameValue);
    visit(v.inSlope, kFieldNameInSlope);
    visit(v.outSlope, kFieldNameOutSlope);
  }
};

// Eight colour keys (each an Rgba8Color of the key's r, g, b and the alpha key's a), their times,
// the alpha times, the mode and the two counts; a read ends with at least two keys of each kind.
template <>
struct JsonValueForm<Gradient> : JsonFormDefaults {
  static const char* TypeName() { return kTypeNameGradient; }
  static constexpr FieldMetaFlags kMemberFlags = kFieldCarried;
  template <class Visit>
  static void Members(Gradient& v, Visit&& visit) {
    static_assert(sizeof(Rgba8Color) == sizeof v.keys[0]);
    for (int i = 0; i < Gradient::kMaxKeys; ++i) visit(*reinterpret_cast<Rgba8Color*>(v.keys[i]), kGradientColorKeyNames[i]);
    for (int i = 0; i < Gradient::kMaxKeys; ++i) visit(v.colorTimes[i], kGradientColorTimeNames[i]);
    for (int i = 0; i < Gradient::kMaxKeys; ++i) visit(v.alphaTimes[i], kGradientAlphaTimeNames[i]);
    visit(v.mode, kGradientModeName);
    visit(v.colorKeyCount, kGradientColorKeyCountName);
    visit(v.alphaKeyCount, kGradientAlphaKeyCountName);
  }
  template <class Reader>
  static void AfterRead(Gradient& v, Reader&) {
    // Text from outside may claim more keys than a gradient holds.
    if (v.colorKeyCount > Gradient::kMaxKeys) v.colorKeyCount = Gradient::kMaxKeys;
    if (v.alphaKeyCount > Gradient::kMaxKeys) v.alphaKeyCount = Gradient::kMaxKeys;
    v.EnsureTwoColorKeys();
    v.EnsureTwoAlphaKeys();
  }
};
