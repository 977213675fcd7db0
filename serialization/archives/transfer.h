// The transfer framework shared by the archive kinds. Every serialisable type writes one transfer
// function template,
//
//   template <class Archive> void Transfer(Archive& archive) {
//     archive.Transfer(enabled, kEnabledName, kFieldBool);
//     archive.Align();
//     archive.Transfer(count, kCountName);
//     archive.TransferReference(target, kTargetName, kFieldFollowReference);
//     archive.Transfer(name, kNameName);  // a CoreString or SharedString
//     archive.Align();
//   }
//
// and each of the six archive kinds instantiates it, so every kind visits the same fields in the
// same order: the describer records them, the writer writes them, the two binary readers read them,
// the named reader looks them up, and the remapper visits only the references. Records name their
// stored type with kTransferTypeName and may give a kTransferVersion other than 1.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "objects/core/object_ids.h"
#include "serialization/archives/archive_flags.h"
#include "serialization/layouts/common_names.h"

enum class ArchiveKind {
  kNamedFieldReader,
  kSwappedBinaryReader,
  kLayoutTreeBuilder,
  kReferenceRemapper,
  kBinaryReader,
  kBinaryWriter,
  // The JSON archives (not object transfer slots: records are converted to and from JSON text).
  kJsonWriter,
  kJsonReader,
};

// The three object-transfer kinds that fill the object from stored data.
constexpr bool IsReadingArchiveKind(ArchiveKind kind) {
  return kind == ArchiveKind::kBinaryReader || kind == ArchiveKind::kSwappedBinaryReader ||
         kind == ArchiveKind::kNamedFieldReader;
}

// Values stored as their bytes: the integers, bool, float and double, and enums as their
// underlying integer.
template <class T>
concept TransferScalar = std::is_arithmetic_v<T> || std::is_enum_v<T>;

class CoreString;
class TempString;
class SharedString;
class FlexString;
// Strings, stored as a 4-byte length and the bytes; described as a character array.
template <class T>
concept TransferString =
    std::is_same_v<T, CoreString> || std::is_same_v<T, SharedString> || std::is_same_v<T, FlexString>;

// Records with their own transfer function for the archive kind A.
template <class T, class A>
concept TransferRecord = !TransferScalar<T> && requires(T& value, A& archive) { value.Transfer(archive); };

// The stored type name of a scalar.
template <class T>
const char* ScalarTypeName() {
  if constexpr (std::is_enum_v<T>) {
    return ScalarTypeName<std::underlying_type_t<T>>();
  } else if constexpr (std::is_same_v<T, bool>) {
    return kTypeNameBool;
  } else if constexpr (std::is_same_v<T, float>) {
    return kTypeNameFloat;
  } else if constexpr (std::is_same_v<T, double>) {
    return kTypeNameDouble;
  } else if constexpr (std::is_same_v<T, char>) {
    return kTypeNameChar;
  } else {
    static_assert(std::is_integral_v<T> && sizeof(T) <= 8);
    constexpr bool kSigned = std::is_signed_v<T>;
    if constexpr (sizeof(T) == 1) return kSigned ? kTypeNameInt8 : kTypeNameUInt8;
    if constexpr (sizeof(T) == 2) return kSigned ? kTypeNameInt16 : kTypeNameUInt16;
    if constexpr (sizeof(T) == 4) return kSigned ? kTypeNameInt32 : kTypeNameUInt32;
    if constexpr (sizeof(T) == 8) return kSigned ? kTypeNameInt64 : kTypeNameUInt64;
  }
}

template <class T>
const char* RecordTypeName() {
  return T::kTransferTypeName;
}

template <class T>
constexpr int16_t RecordVersion() {
  if constexpr (requires { T::kTransferVersion; }) {
    return T::kTransferVersion;
  } else {
    return 1;
  }
}

// Reverses the bytes of a 1-, 2-, 4- or 8-byte scalar held as its bytes.
template <class T>
[[gnu::always_inline]] inline T ReverseScalarBytes(T value) {
  if constexpr (sizeof(T) == 1) {
    return value;
  } else {
    using Bits = std::conditional_t<sizeof(T) == 2, uint16_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>;
    static_assert(sizeof(Bits) == sizeof(T));
    Bits bits;
    std::memcpy(&bits, &value, sizeof bits);
    if constexpr (sizeof(T) == 2) bits = __builtin_bswap16(bits);
    if constexpr (sizeof(T) == 4) bits = __builtin_bswap32(bits);
    if constexpr (sizeof(T) == 8) bits = __builtin_bswap64(bits);
    std::memcpy(&value, &bits, sizeof bits);
    return value;
  }
}

// A stored bool is one byte; any non-zero byte reads as true.
template <class T>
[[gnu::always_inline]] inline void StoreScalarBytes(T& value, const void* bytes) {
  if constexpr (std::is_same_v<T, bool>) {
    value = *static_cast<const uint8_t*>(bytes) != 0;
  } else {
    std::memcpy(&value, bytes, sizeof(T));
  }
}
