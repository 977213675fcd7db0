// The JSON reading archive: parses JSON text into a document and lets named-field transfers pull
// values out of it by key. A member that is absent leaves its target as it was; a value of another
// kind than expected is converted (numbers from strings, booleans from numbers and from "true" in
// any letter case, an object where a number is expected gives 0). A renamed field is still found
// under its old keys through the field rename registry, looked up under the type name of the value
// whose members are read (never at the top level). Text from outside is refused with a clear message
// when it does not parse, its root is not an object, it nests deeper than kJsonMaxDepth or its
// document would not fit in the memory left.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "foundation/containers/dynamic_array.h"
#include "foundation/reporting/report.h"
#include "foundation/text/core_string.h"
#include "foundation/text/flex_string.h"
#include "objects/core/shared_string.h"
#include "serialization/archives/transfer.h"
#include "serialization/json/json_allocator.h"
#include "serialization/json/json_parse_stack.h"
#include "serialization/json/json_value_forms.h"
#include "serialization/transfers/array_transfers.h"

constexpr int kJsonMaxDepth = 512;
// A reader's document: values from the reader's arena, the parse stack refusable before it grows.
using JsonReadDocument = rapidjson::GenericDocument<rapidjson::UTF8<>, JsonArena, JsonParseStackAllocator>;
// The memory label of arrays that reads allocate, for readers made by CreateJsonReader.
constexpr MemoryTag kJsonArrayLabel = 5;
extern const char* const kJsonNotObjectError;
extern const char* const kJsonTooDeepError;
extern const char* const kJsonTooLargeError;

class JsonReader {
 public:
  static constexpr ArchiveKind kKind = ArchiveKind::kJsonReader;

  struct Frame {
    int32_t storedVersion;  // -1 until looked up
    uint32_t metaFlags;     // effective flags
    // Where the next key look-up in the frame's object starts: members asked for in stored order
    // cost one comparison each.
    uint32_t nextMember = 0;
  };

  JsonReader();
  ~JsonReader();
  JsonReader(const JsonReader&) = delete;
  JsonReader& operator=(const JsonReader&) = delete;

  // Parses text (NUL-terminated UTF-8; rewritten in place and then owned by the caller for the
  // reader's life when inSitu). False, with the reason in errorOut when given, when the text does not
  // parse or its root is not an object; the reader then reads nothing.
  bool Construct(const char* text, ArchiveFlags archiveFlags, MemoryTag label, bool inSitu, FlexString* errorOut);

  // The member of an object under key (or an old key of it), or the next element of an array for a
  // null key; null when there is none.
  const JsonValue* FindMember(const JsonValue* container, const char* key);

  // The protocol of every named read: looks key up in the current object and, when found, runs
  // decode with the member as the current value, typeName as the type whose members it holds and a
  // frame with the inherited flags; found tells whether it ran.
  template <class Decode>
  void ReadField(const char* key, FieldMetaFlags metaFlags, const char* readTypeName, Decode&& decode) {
    found = 0;
    if ((flags & kArchiveSkipJsonFields) != 0 && (metaFlags & kFieldSkipInJson) != 0) return;
    if (current == nullptr || (key != nullptr && !current->IsObject())) return;
    const JsonValue* member = FindMember(current, key);
    if (member == nullptr) return;
    const JsonValue* savedCurrent = current;
    const char* savedTypeName = typeName;
    current = member;
    typeName = readTypeName;
    if (frameStack.PushBack(Frame{-1, metaFlags | EffectiveMetaFlags()}) != nullptr) {
      decode();
      found = 1;
      --frameStack.size;
    } else {
      ENGINE_REPORT(kReportMemoryError, "JSON reader: no room for the field frame stack; the field is not read");
    }
    current = savedCurrent;
    typeName = savedTypeName;
  }

  void ReadBool(bool* value, const char* key, FieldMetaFlags metaFlags = 0);
  void ReadInt8(int8_t* value, const char* key, FieldMetaFlags metaFlags = 0);
  void ReadUInt8(uint8_t* value, const char* key, FieldMetaFlags metaFlags = 0);
  void ReadInt16(int16_t* value, const char* key, FieldMetaFlags metaFlags = 0);
  void ReadUInt16(uint16_t* value, const char* key, FieldMetaFlags metaFlags = 0);
  void ReadInt32(int32_t* value, const char* key, FieldMetaFlags metaFlags = 0);
  void ReadUInt32(uint32_t* value, const char* key, FieldMetaFlags metaFlags = 0);
  void ReadInt64(int64_t* value, const char* key, FieldMetaFlags metaFlags = 0);
  void ReadUInt64(uint64_t* value, const char* key, FieldMetaFlags metaFlags = 0);
  void ReadFloat(float* value, const char* key, FieldMetaFlags metaFlags = 0);
  void ReadDouble(double* value, const char* key, FieldMetaFlags metaFlags = 0);
  void ReadString(CoreString* value, const char* key, FieldMetaFlags metaFlags = 0);
  void ReadTempString(TempString* value, const char* key, FieldMetaFlags metaFlags = 0);

  // Arrays: null empties the target, an array sets its size and each element, anything else is
  // reported and leaves the target as it was.
  template <TransferScalar T>
  void ReadScalarArray(DynamicArray<T>* array, const char* key, FieldMetaFlags metaFlags = 0) {
    ReadField(key, metaFlags, kTypeNameVector,
              [&] { TransferArrayElements(*array, ScalarTypeName<T>(), [&](T& slot) { DecodeScalar(slot); }); });
  }
#define JSON_ARRAY_READ(Name, T) \
  void Name(DynamicArray<T>* array, const char* key, FieldMetaFlags metaFlags = 0) { ReadScalarArray(array, key, metaFlags); }
  JSON_ARRAY_READ(ReadInt8Array, int8_t)
  JSON_ARRAY_READ(ReadUInt8Array, uint8_t)
  JSON_ARRAY_READ(ReadInt16Array, int16_t)
  JSON_ARRAY_READ(ReadUInt16Array, uint16_t)
  JSON_ARRAY_READ(ReadInt32Array, int32_t)
  JSON_ARRAY_READ(ReadUInt32Array, uint32_t)
  JSON_ARRAY_READ(ReadInt64Array, int64_t)
  JSON_ARRAY_READ(ReadUInt64Array, uint64_t)
  JSON_ARRAY_READ(ReadFloatArray, float)
  JSON_ARRAY_READ(ReadDoubleArray, double)
#undef JSON_ARRAY_READ
  // entry point for JSON transfers of string lists; no transfer in game has one.
  void ReadStringVector(std::vector<TempString>* strings, const char* key, FieldMetaFlags metaFlags = 0);

  // A reference: under kArchiveFromFile the {file index, object id} pair (zero when absent) resolved
  // to the running id; otherwise fileIndex is the id itself (kept when absent).
  void ReadObjectReference(GlobalObjectId* reference, const char* key, FieldMetaFlags metaFlags = 0);

  void SetVersion(int32_t version) { expectedVersion = version; }
  // The version member of the current value, looked up once per frame; 1 without one.
  int32_t GetStoredVersion();

  // The generic transfer that every record's Transfer template calls.
  template <class T>
  void Transfer(T& value, const char* key, FieldMetaFlags metaFlags = 0) {
    if constexpr (TransferScalar<T>) {
      ReadField(key, metaFlags, ScalarTypeName<T>(), [&] { DecodeScalar(value); });
    } else if constexpr (std::is_same_v<T, CoreString> || std::is_same_v<T, TempString> ||
                         std::is_same_v<T, SharedString>) {
      ReadField(key, metaFlags, kTypeNameString, [&] { DecodeText(value); });
    } else if constexpr (HasJsonForm<T>) {
      ReadField(key, metaFlags, JsonValueForm<T>::TypeName(), [&] { DecodeForm(value); });
    } else {
      ReadField(key, metaFlags, RecordTypeName<T>(), [&] { DecodeRecord(value); });
    }
  }
  // A container (DynamicArray or vector) of value types with a JSON form; elements whose value is
  // not an object keep their defaults.
  template <class Container>
  void TransferValueArray(Container& values, const char* key, FieldMetaFlags metaFlags = 0) {
    using T = std::remove_reference_t<decltype(*values.begin())>;
    ReadField(key, metaFlags, kTypeNameVector, [&] {
      TransferArrayElements(values, JsonValueForm<T>::TypeName(), [&](T& value) { DecodeForm(value); });
    });
  }
  void TransferReference(GlobalObjectId& reference, const char* key, FieldMetaFlags metaFlags = 0,
                         const char* referenceTypeName = nullptr) {
    (void)referenceTypeName;
    ReadObjectReference(&reference, key, metaFlags);
  }
  template <class Fill>
  void TransferField(const char* key, const char* fieldTypeName, FieldMetaFlags metaFlags, Fill&& fill) {
    ReadField(key, metaFlags, fieldTypeName, fill);
  }
  // The current value as the elements of array: resized (new storage under the reader's label) and
  // each element read by element with the element as the current value. No frame per element: they
  // share the array field's frame.
  template <class Array, class Element>
  void TransferArrayElements(Array& array, const char* elementTypeName, Element&& element) {
    if (current->IsNull()) {
      ResizeTarget(array, 0);
      return;
    }
    if (!current->IsArray()) {
      ENGINE_REPORT(kReportError, "%s", kJsonContainerError);
      return;
    }
    if (!ResizeTarget(array, current->Size())) {
      ENGINE_REPORT(kReportMemoryError, "JSON reader: no room for %u array elements", current->Size());
      return;
    }
    const JsonValue* arrayValue = current;
    const char* savedTypeName = typeName;
    typeName = elementTypeName;
    size_t index = 0;
    for (auto& slot : array) {
      current = &(*arrayValue)[static_cast<rapidjson::SizeType>(index++)];
      element(slot);
    }
    current = arrayValue;
    typeName = savedTypeName;
  }
  template <class T>
  void TransferArrayElement(T& value) {
    if constexpr (TransferScalar<T>) {
      DecodeScalar(value);
    } else if constexpr (std::is_same_v<T, CoreString> || std::is_same_v<T, SharedString>) {
      DecodeText(value);
    } else if constexpr (HasJsonForm<T>) {
      DecodeForm(value);
    } else {
      DecodeRecord(value);
    }
  }
  void TransferArrayElementReference(GlobalObjectId& reference) { DecodeReference(reference); }
  void Align() {}

  // Decoding of the current value.
  template <TransferScalar T>
  void DecodeScalar(T& value) {
    if constexpr (std::is_enum_v<T>) {
      auto raw = static_cast<std::underlying_type_t<T>>(value);
      DecodeScalar(raw);
      value = static_cast<T>(raw);
    } else if constexpr (std::is_same_v<T, bool>) {
      value = DecodeBool();
    } else if constexpr (std::is_same_v<T, float>) {
      value = DecodeFloat();
    } else if constexpr (std::is_floating_point_v<T>) {
      value = static_cast<T>(DecodeDouble());
    } else if constexpr (sizeof(T) == 8) {
      DecodeInteger64(&value, std::is_signed_v<T>);
    } else if constexpr (sizeof(T) == 1 && std::is_unsigned_v<T>) {
      value = static_cast<T>(DecodeUInt8());
    } else if constexpr (std::is_signed_v<T>) {
      value = static_cast<T>(DecodeInt32());
    } else {
      value = static_cast<T>(DecodeUInt32());
    }
  }
  template <class T>
  void DecodeText(T& value) {
    if constexpr (!std::is_same_v<T, SharedString>) {
      // A string goes straight in, up to its first NUL; other kinds are formatted first.
      if (current->IsString()) {
        value = current->GetString();
        return;
      }
    }
    TempString text;
    DecodeTempString(text);
    if constexpr (std::is_same_v<T, SharedString>) {
      value.AssignText(text.CStr(), kMemoryTagString);
    } else {
      value = text;
    }
  }
  template <class T>
  void DecodeRecord(T& value) {
    if (!current->IsObject()) return;
    if constexpr (RecordVersion<T>() != 1) SetVersion(RecordVersion<T>());
    value.Transfer(*this);
  }
  template <class T>
  void DecodeForm(T& value) {
    using Form = JsonValueForm<T>;
    if (!current->IsObject()) return;
    AddMetaFlags(Form::kOwnFlags);
    if constexpr (Form::kVersion != 1) SetVersion(Form::kVersion);
    Form::Members(value, [&](auto& member, const char* key) { Transfer(member, key, Form::kMemberFlags); });
    Form::AfterRead(value, *this);
  }
  bool DecodeBool();
  double DecodeDouble();
  // Narrowed; values beyond the float range become infinities of their sign.
  float DecodeFloat();
  int32_t DecodeInt32();
  uint32_t DecodeUInt32();
  uint8_t DecodeUInt8();
  void DecodeInteger64(void* value, bool isSigned);
  void DecodeTempString(TempString& text);
  void DecodeReference(GlobalObjectId& reference);

  FieldMetaFlags EffectiveMetaFlags() const { return frameStack.size != 0 ? frameStack.data[frameStack.size - 1].metaFlags : 0; }
  void AddMetaFlags(FieldMetaFlags extra) {
    if (frameStack.size != 0) frameStack.data[frameStack.size - 1].metaFlags |= extra;
  }
  bool IsOpen() const { return current != nullptr; }

  ArchiveFlags flags;
  MemoryTag arrayLabel;
  int32_t expectedVersion;
  const char* typeName;
  uint8_t found;
  const JsonValue* current;
  DynamicArray<Frame> frameStack;
  DynamicArray<int32_t> arrayCursorStack;
  JsonArena arena;
  JsonParseStackAllocator parseStack;
  JsonReadDocument document;

 private:
  // Parses text into the document; the refusal message, or null.
  const char* Parse(const char* text, bool inSitu, CoreString* parseError);
  template <class Array>
  bool ResizeTarget(Array& array, size_t count);
  const JsonValue* FindDirect(const JsonValue* container, const char* key);
};

template <class Array>
bool JsonReader::ResizeTarget(Array& array, size_t count) {
  if constexpr (requires { array.tag; }) {
    return ResizeArrayElements(array, count, arrayLabel);
  } else {
    array.resize(count);
    return true;
  }
}

// A value read as a boolean: a boolean itself, a text equal to "true" in any letter case, or a
// non-zero number; anything else is false.
bool DecodeJsonBool(const JsonValue& value);

// Allocates a reader under MemoryTag 1 and parses text with kArchiveMemoryCopy added to flags; null
// (the reason in errorOut) when it does not parse or is not an object.
JsonReader* CreateJsonReader(ArchiveFlags flags, const char* text, bool inSitu, FlexString* errorOut);
void DestroyJsonReader(JsonReader* reader);
