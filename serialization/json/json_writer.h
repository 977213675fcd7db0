// The JSON writing archive: named-field transfers build a JSON document in memory, which ToText turns
// into compact or indented text. The root is an object; each named write adds one member to the value
// being filled (or one element when that value is an array), so writing one key twice gives two
// members. Every write inherits the effective meta flags of its parent through a stack: 0x100 makes
// bytes true/false, 0x1000000 makes 64-bit integers hexadecimal text (least significant byte first).
// Floats are written widened to double; NaN and infinities are written as null, since JSON has no
// form for them.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"
#include "foundation/text/flex_string.h"
#include "objects/core/shared_string.h"
#include "serialization/archives/transfer.h"
#include "serialization/json/json_allocator.h"
#include "serialization/json/json_value_forms.h"

class JsonWriter {
 public:
  static constexpr ArchiveKind kKind = ArchiveKind::kJsonWriter;

  explicit JsonWriter(ArchiveFlags archiveFlags);
  ~JsonWriter();
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  // The protocol of every named write: skipped when the archive leaves out kFieldSkipInJson fields
  // and the field's own flags have it; otherwise fill runs with a new empty object as the current
  // value (scalars replace it, composites add members, arrays turn it into an array) and the value
  // is then added to the parent under name.
  template <class Fill>
  void WriteField(const char* name, FieldMetaFlags metaFlags, Fill&& fill) {
    if ((flags & kArchiveSkipJsonFields) != 0 && (metaFlags & kFieldSkipInJson) != 0) return;
    if (!PushMetaFlags(metaFlags | EffectiveMetaFlags())) return;
    JsonValue* parent = current;
    JsonValue local(rapidjson::kObjectType);
    current = &local;
    fill();
    AddToContainer(*parent, name, local);
    current = parent;
    --metaFlagStack.size;
  }

  void WriteBool(const bool* value, const char* name, FieldMetaFlags metaFlags = 0);
  void WriteInt8(const int8_t* value, const char* name, FieldMetaFlags metaFlags = 0);
  void WriteUInt8(const uint8_t* value, const char* name, FieldMetaFlags metaFlags = 0);
  void WriteInt16(const int16_t* value, const char* name, FieldMetaFlags metaFlags = 0);
  void WriteUInt16(const uint16_t* value, const char* name, FieldMetaFlags metaFlags = 0);
  void WriteInt32(const int32_t* value, const char* name, FieldMetaFlags metaFlags = 0);
  void WriteUInt32(const uint32_t* value, const char* name, FieldMetaFlags metaFlags = 0);
  void WriteInt64(const int64_t* value, const char* name, FieldMetaFlags metaFlags = 0);
  void WriteUInt64(const uint64_t* value, const char* name, FieldMetaFlags metaFlags = 0);
  void WriteFloat(const float* value, const char* name, FieldMetaFlags metaFlags = 0);
  void WriteDouble(const double* value, const char* name, FieldMetaFlags metaFlags = 0);
  void WriteString(const CoreString* value, const char* name, FieldMetaFlags metaFlags = 0);
  void WriteText(const char* text, const char* name, FieldMetaFlags metaFlags = 0);

  // A number of at most 32 bits, or a float or double, as its JSON value; a float that is not finite
  // leaves the value null.
  template <class T>
  static void SetPlainNumber(JsonValue& value, T number) {
    if constexpr (std::is_floating_point_v<T>) {
      if (std::isfinite(static_cast<double>(number))) value.SetDouble(static_cast<double>(number));
    } else if constexpr (std::is_signed_v<T>) {
      value.SetInt(number);
    } else {
      value.SetUint(number);
    }
  }

  // Arrays of scalars: each element a named write with meta flags 0, inheriting the array's flags.
  template <TransferScalar T>
  void WriteScalarArray(const DynamicArray<T>* array, const char* name, FieldMetaFlags metaFlags = 0) {
    WriteField(name, metaFlags, [&] {
      current->SetArray();
      // Numbers whose form no inherited flag changes become elements directly.
      constexpr bool kPlainNumber = !std::is_enum_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
                                    !std::is_same_v<T, uint8_t> && sizeof(T) <= 8 &&
                                    (std::is_floating_point_v<T> || sizeof(T) <= 4);
      if constexpr (kPlainNumber) {
        current->Reserve(static_cast<rapidjson::SizeType>(array->size), allocator);
        for (const T& element : *array) {
          JsonValue value;
          SetPlainNumber(value, element);
          current->PushBack(value, allocator);
        }
      } else {
        for (const T& element : *array) WriteScalar(element, kArrayElementFieldName, 0);
      }
    });
  }
#define JSON_ARRAY_WRITE(Name, T) \
  void Name(const DynamicArray<T>* array, const char* name, FieldMetaFlags metaFlags = 0) { WriteScalarArray(array, name, metaFlags); }
  JSON_ARRAY_WRITE(WriteInt8Array, int8_t)
  JSON_ARRAY_WRITE(WriteUInt8Array, uint8_t)
  JSON_ARRAY_WRITE(WriteInt16Array, int16_t)
  JSON_ARRAY_WRITE(WriteUInt16Array, uint16_t)
  JSON_ARRAY_WRITE(WriteInt32Array, int32_t)
  JSON_ARRAY_WRITE(WriteUInt32Array, uint32_t)
  JSON_ARRAY_WRITE(WriteInt64Array, int64_t)
  JSON_ARRAY_WRITE(WriteUInt64Array, uint64_t)
  JSON_ARRAY_WRITE(WriteFloatArray, float)
  JSON_ARRAY_WRITE(WriteDoubleArray, double)
#undef JSON_ARRAY_WRITE
  void WriteStringVector(const std::vector<TempString>* strings, const char* name, FieldMetaFlags metaFlags = 0);

  // A reference: under kArchiveFromFile as {file index, object id} of the file holding it (both 0
  // when none does), otherwise the id itself in fileIndex and 0 in objectId.
  void WriteObjectReference(const GlobalObjectId* reference, const char* name, FieldMetaFlags metaFlags = 0);

  // Attaches value (moved) to container: a member under a copy of name for an object, an element
  // for an array (name ignored); any other container is reported and the value dropped.
  void AddToContainer(JsonValue& container, const char* name, JsonValue& value);
  // The current value becomes a copy of text.
  void SetCurrentString(const char* text);
  // Adds the version member to the current value; transfers call it first inside their object.
  void WriteVersion(int32_t version);
  // The document as text, indented by 4 spaces per level when pretty; may be called repeatedly.
  bool ToText(FlexString& out, bool pretty) const;

  // The generic transfer that every record's Transfer template calls.
  template <class T>
  void Transfer(T& value, const char* name, FieldMetaFlags metaFlags = 0) {
    if constexpr (TransferScalar<T>) {
      WriteScalar(value, name, metaFlags);
    } else if constexpr (std::is_same_v<T, CoreString>) {
      WriteString(&value, name, metaFlags);
    } else if constexpr (std::is_same_v<T, TempString> || std::is_same_v<T, SharedString>) {
      WriteText(value.CStr() != nullptr ? value.CStr() : "", name, metaFlags);
    } else if constexpr (HasJsonForm<T>) {
      using Form = JsonValueForm<T>;
      WriteField(name, metaFlags, [&] {
        AddMetaFlags(Form::kOwnFlags);
        if constexpr (Form::kVersion != 1) WriteVersion(Form::kVersion);
        Form::Members(value, [&](auto& member, const char* key) { Transfer(member, key, Form::kMemberFlags); });
      });
    } else {
      WriteField(name, metaFlags, [&] {
        if constexpr (RecordVersion<T>() != 1) WriteVersion(RecordVersion<T>());
        value.Transfer(*this);
      });
    }
  }
  void TransferReference(GlobalObjectId& reference, const char* name, FieldMetaFlags metaFlags = 0,
                         const char* typeName = nullptr) {
    (void)typeName;
    WriteObjectReference(&reference, name, metaFlags);
  }
  // A field whose value fill builds (containers of the array and map transfers).
  template <class Fill>
  void TransferField(const char* name, const char* typeName, FieldMetaFlags metaFlags, Fill&& fill) {
    (void)typeName;
    WriteField(name, metaFlags, fill);
  }
  // The current value becomes an array; element runs once per element, each adding one.
  template <class Array, class Element>
  void TransferArrayElements(Array& array, const char* elementTypeName, Element&& element) {
    (void)elementTypeName;
    current->SetArray();
    for (auto& value : array) element(value);
  }
  template <class T>
  void TransferArrayElement(T& value) {
    Transfer(value, kArrayElementFieldName);
  }
  // A container (DynamicArray or vector) of value types with a JSON form.
  template <class Container>
  void TransferValueArray(Container& values, const char* name, FieldMetaFlags metaFlags = 0) {
    WriteField(name, metaFlags, [&] {
      TransferArrayElements(values, nullptr, [&](auto& value) { Transfer(value, kArrayElementFieldName); });
    });
  }
  void TransferArrayElementReference(GlobalObjectId& reference) {
    WriteObjectReference(&reference, kArrayElementFieldName);
  }
  // Binary alignment has no JSON form.
  void Align() {}

  template <TransferScalar T>
  void WriteScalar(const T& value, const char* name, FieldMetaFlags metaFlags) {
    if constexpr (std::is_enum_v<T>) {
      auto raw = static_cast<std::underlying_type_t<T>>(value);
      WriteScalar(raw, name, metaFlags);
    } else if constexpr (std::is_same_v<T, bool>) {
      WriteBool(&value, name, metaFlags);
    } else if constexpr (std::is_same_v<T, float>) {
      WriteFloat(&value, name, metaFlags);
    } else if constexpr (std::is_same_v<T, double>) {
      WriteDouble(&value, name, metaFlags);
    } else if constexpr (std::is_same_v<T, char>) {
      auto raw = static_cast<int8_t>(value);
      WriteInt8(&raw, name, metaFlags);
    } else if constexpr (sizeof(T) == 1) {
      if constexpr (std::is_signed_v<T>) WriteInt8(reinterpret_cast<const int8_t*>(&value), name, metaFlags);
      else WriteUInt8(reinterpret_cast<const uint8_t*>(&value), name, metaFlags);
    } else if constexpr (sizeof(T) == 2) {
      if constexpr (std::is_signed_v<T>) WriteInt16(reinterpret_cast<const int16_t*>(&value), name, metaFlags);
      else WriteUInt16(reinterpret_cast<const uint16_t*>(&value), name, metaFlags);
    } else if constexpr (sizeof(T) == 4) {
      if constexpr (std::is_signed_v<T>) WriteInt32(reinterpret_cast<const int32_t*>(&value), name, metaFlags);
      else WriteUInt32(reinterpret_cast<const uint32_t*>(&value), name, metaFlags);
    } else {
      if constexpr (std::is_signed_v<T>) WriteInt64(reinterpret_cast<const int64_t*>(&value), name, metaFlags);
      else WriteUInt64(reinterpret_cast<const uint64_t*>(&value), name, metaFlags);
    }
  }

  FieldMetaFlags EffectiveMetaFlags() const {
    return metaFlagStack.size != 0 ? metaFlagStack.data[metaFlagStack.size - 1] : 0;
  }
  // Adds flags to the effective flags of the field being written (inherited by its members).
  void AddMetaFlags(FieldMetaFlags extra) {
    if (metaFlagStack.size != 0) metaFlagStack.data[metaFlagStack.size - 1] |= extra;
  }
  const JsonValue& Root() const { return document; }

  ArchiveFlags flags;
  DynamicArray<uint32_t> metaFlagStack;
  JsonValue* current;
  JsonArena allocator;
  JsonDocument document;

 private:
  bool PushMetaFlags(FieldMetaFlags value);
  // The current value becomes the 64-bit value as 16 hex digits, or the number.
  void SetCurrent64(const void* bytes, bool asHex, int64_t asSigned, uint64_t asUnsigned, bool isSigned);
};
