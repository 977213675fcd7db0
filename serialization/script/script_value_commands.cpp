/*
 * Moves one leaf field, or one array of leaf values, between managed objects and an archive:
 * primitives, engine value classes, strings and object references. Each command is a template over
 * the archive class whose if constexpr chain picks the format at compile time. The public getters
 * turn a run-time archive kind and value kind into a function pointer, sending wrapped kinds
 * elsewhere first. Single-field commands locate their data through the frame's target; array
 * commands work on the frame's slot, may replace its array, and never store the slot back into the
 * field themselves. Binary write and read branches must stay in step, alignment included.
 */
#include "serialization/script/script_value_commands.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "foundation/math/matrix44.h"
#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"
#include "objects/interfaces/managed_string_ref.h"
#include "serialization/archives/archive_kind_dispatch.h"
#include "serialization/archives/archives.h"
#include "serialization/json/json_reader.h"
#include "serialization/json/json_writer.h"
#include "serialization/layouts/named_field_reads.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/bit_mask_transfers.h"
#include "serialization/transfers/color_transfers.h"
#include "serialization/transfers/fixed_size_transfers.h"
#include "serialization/transfers/rect_transfers.h"
#include "serialization/transfers/value_array_elements.h"
#include "serialization/transfers/vector2_transfers.h"

namespace {

// A scalar stored as its bytes under a fixed type name: bool as a raw byte, char as a 16-bit unit.
template <class T, const char* const* kName>
struct RawScalarElement : ScalarElement<T> {
  // The template takes the address of the name constant because a string literal cannot be a
  // template argument, so the name is reached through one more dereference here.
  static const char* TypeName() { return *kName; }
  static constexpr bool kBlockCopy = true;
};

// The value kinds' native types and element policies.
template <ScriptValueKind kKind>
struct ValueKindTraits {
  // A kind without a specialization below keeps this false. The dispatchers test it before naming
  // Type or Element, which do not exist for such a kind.
  static constexpr bool kDefined = false;
};
// A defined kind: its native type, its element policy and whether it is a scalar.
template <class T, class E, bool kIsScalar>
struct DefinedValueKind {
  using Type = T;
  using Element = E;
  // Scalars take the block copies in the array command, and those under 4 bytes are also followed
  // by an alignment step. Records go through their element policy one at a time in binary.
  static constexpr bool kScalar = kIsScalar;
  static constexpr bool kDefined = true;
};
#define SCRIPT_SCALAR_TRAITS(kind, type, name) \
  template <>                                  \
  struct ValueKindTraits<ScriptValueKind::kind> : DefinedValueKind<type, RawScalarElement<type, &name>, true> {};
// Bool and char share native type and stored type name with UInt8 and UInt16. What tells them
// apart is the kind itself, tested for bool in the JSON branches, and the meta flags from
// ScriptValueKindMetaFlags.
SCRIPT_SCALAR_TRAITS(kBool, uint8_t, kTypeNameUInt8)
SCRIPT_SCALAR_TRAITS(kChar, uint16_t, kTypeNameUInt16)
SCRIPT_SCALAR_TRAITS(kInt8, int8_t, kTypeNameInt8)
SCRIPT_SCALAR_TRAITS(kUInt8, uint8_t, kTypeNameUInt8)
SCRIPT_SCALAR_TRAITS(kInt16, int16_t, kTypeNameInt16)
SCRIPT_SCALAR_TRAITS(kUInt16, uint16_t, kTypeNameUInt16)
SCRIPT_SCALAR_TRAITS(kInt32, int32_t, kTypeNameInt32)
SCRIPT_SCALAR_TRAITS(kUInt32, uint32_t, kTypeNameUInt32)
SCRIPT_SCALAR_TRAITS(kInt64, int64_t, kTypeNameInt64)
SCRIPT_SCALAR_TRAITS(kUInt64, uint64_t, kTypeNameUInt64)
SCRIPT_SCALAR_TRAITS(kFloat, float, kTypeNameFloat)
SCRIPT_SCALAR_TRAITS(kDouble, double, kTypeNameDouble)
#undef SCRIPT_SCALAR_TRAITS
#define SCRIPT_RECORD_TRAITS(kind, type, element) \
  template <>                                     \
  struct ValueKindTraits<ScriptValueKind::kind> : DefinedValueKind<type, element, false> {};
SCRIPT_RECORD_TRAITS(kFloat3, Float3, Float3ArrayElement)
SCRIPT_RECORD_TRAITS(kFloat2, Float2, Float2Element)
SCRIPT_RECORD_TRAITS(kFloat4, Float4, Float4ArrayElement)
SCRIPT_RECORD_TRAITS(kRect, FloatRect, RectElement)
SCRIPT_RECORD_TRAITS(kQuat, Quat, QuatArrayElement)
SCRIPT_RECORD_TRAITS(kMatrix44, Matrix44, Matrix44Element)
SCRIPT_RECORD_TRAITS(kAABB, AABB, AABBElement)
SCRIPT_RECORD_TRAITS(kFloatColor, FloatColor, FloatColorElement)
SCRIPT_RECORD_TRAITS(kByteColor, Rgba8Color, ByteColorElement)
SCRIPT_RECORD_TRAITS(kBitMask, BitMask32, UpgradingBitMaskElement)
#undef SCRIPT_RECORD_TRAITS

// Field data of a target without an object (a layout described from the class alone) is not there.
inline char* FieldAddressOrNull(const ScriptFieldContext& context, const ScriptTransferTarget& target) {
  // With an object header of 16 and a field offset of 24, an in-object target gives base + 24. A
  // value stored inline at extra 40 gives base + 40 + 24 - 16 = base + 48, since inline values
  // carry no header while offsets count it.
  return target.base != nullptr ? LocateScriptField(context, target) : nullptr;
}

// One field holding a primitive or an engine value class. The value is copied through a local of its
// native type: a managed field need not have the native type's alignment.
template <ScriptValueKind kValue, class Archive>
void ValueFieldCommand(const ScriptFieldContext& context, ScriptTransferFrame& frame) {
  using Traits = ValueKindTraits<kValue>;
  using T = typename Traits::Type;
  using Element = typename Traits::Element;
  constexpr ArchiveKind kKind = Archive::kKind;
  // A bool, char or 8- or 16-bit integer leaves the position off a 4-byte boundary. Writer,
  // readers and layout must all align on the same condition, or the next field is looked for in
  // the wrong place.
  constexpr bool kSmall = Traits::kScalar && sizeof(T) < 4;
  auto& archive = *static_cast<Archive*>(frame.archive);
  char* address = FieldAddressOrNull(context, frame.target);
  T value{};
  // Starting from the field's present content means that whatever a read leaves alone is copied
  // back unchanged. Without an address the value stays zero, and the archive is still driven as
  // usual.
  if (address != nullptr) std::memcpy(&value, address, sizeof(T));
  if constexpr (kKind == ArchiveKind::kBinaryWriter) {
    Element::Binary(value, archive);
    if constexpr (kSmall) archive.Align();
  } else if constexpr (kKind == ArchiveKind::kBinaryReader || kKind == ArchiveKind::kSwappedBinaryReader) {
    // The read happens even without an address, so the archive moves past the value either way;
    // only the copy into the object is conditional.
    Element::Binary(value, archive);
    if constexpr (kSmall) archive.Align();
    if (address != nullptr) std::memcpy(address, &value, sizeof(T));
  } else if constexpr (kKind == ArchiveKind::kLayoutTreeBuilder) {
    archive.BeginField(context.fieldName, Element::TypeName(), address, context.metaFlags);
    Element::DescribeContents(value, archive);
    archive.EndField();
    if constexpr (kSmall) archive.Align();
  } else if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
    // False ends the command before the copy back, so the managed field keeps its bytes. Since the
    // value began as the field's own content, no separate test for an absent field is needed here,
    // unlike for strings and references.
    if (!ReadNamedFieldOrConvert(archive, context.fieldName, Element::TypeName(), !Traits::kScalar, &value,
                                 [&] { Element::ReadNamedContents(value, archive); })) {
      return;
    }
    if (address != nullptr) std::memcpy(address, &value, sizeof(T));
  } else if constexpr (kKind == ArchiveKind::kJsonWriter || kKind == ArchiveKind::kJsonReader) {
    if constexpr (kValue == ScriptValueKind::kBool) {
      // A bool reads true, 1 and "true" in any case, and is written as true or false.
      bool flag = value != 0;
      // The managed byte is turned into a real bool for the archive and back to exactly 0 or 1, so
      // a byte of 2 comes back as 1.
      archive.Transfer(flag, context.fieldName, context.metaFlags);
      value = flag ? 1 : 0;
    } else {
      archive.Transfer(value, context.fieldName, context.metaFlags);
    }
    // Writer and reader share the Transfer call above; only the reader may touch the object.
    if (kKind == ArchiveKind::kJsonReader && address != nullptr) std::memcpy(address, &value, sizeof(T));
  }
}

// The JSON element type of an array of the kind: bools as bool.
template <ScriptValueKind kValue, class T>
using JsonElementType = std::conditional_t<kValue == ScriptValueKind::kBool, bool, T>;

// Arrays of primitives and value classes: the stored form of a DynamicArray of the element type.
// Writing views the managed elements in place; reading reads a temporary and copies it in.
template <ScriptValueKind kValue, class Archive>
void ValueArrayCommand(const ScriptFieldContext& context, ScriptTransferFrame& frame) {
  using Traits = ValueKindTraits<kValue>;
  using T = typename Traits::Type;
  using Element = typename Traits::Element;
  constexpr ArchiveKind kKind = Archive::kKind;
  constexpr bool kSmall = Traits::kScalar && sizeof(T) < 4;
  auto& archive = *static_cast<Archive*>(frame.archive);
  ManagedArraySlot& slot = *frame.arraySlot;
  ScriptFieldRuntime& runtime = GetScriptFieldRuntime();
  if constexpr (kKind == ArchiveKind::kBinaryWriter) {
    DynamicArray<T, 4> view;
    if (slot.array != nullptr && slot.length > 0) {
      // The view borrows the managed storage and does not own it, so nothing in this branch
      // releases it. A null array or a length of -1 leaves the view empty, and the count written
      // is 0.
      view.BorrowBuffer(reinterpret_cast<T*>(reinterpret_cast<char*>(slot.array) + runtime.arrayDataOffset),
                        static_cast<size_t>(slot.length));
    }
    uint32_t count = static_cast<uint32_t>(view.size);
    archive.writer.WriteInline(&count, 4);
    if constexpr (Traits::kScalar) {
      // Scalar elements go out as one block behind the 4-byte count. Three int16 values make 4 + 6
      // = 10 bytes, which is why the small types need the alignment further down.
      if (count != 0) archive.writer.Write(view.data, static_cast<uint32_t>(count * sizeof(T)));
    } else {
      for (size_t i = 0; i < view.size; ++i) {
        T element;
        // Records are copied out one by one for the same reason as single fields: the managed
        // element need not have the alignment of the native type.
        std::memcpy(&element, reinterpret_cast<const char*>(view.data) + i * sizeof(T), sizeof(T));
        Element::Binary(element, archive);
      }
    }
    if constexpr (kSmall) archive.Align();
  } else if constexpr (kKind == ArchiveKind::kLayoutTreeBuilder) {
    // The layout depends on the element type alone, so an empty array is enough to describe it and
    // the slot is not looked at.
    DynamicArray<T> empty;
    archive.BeginField(context.fieldName, kTypeNameVector, nullptr, context.metaFlags);
    TransferArray<T, Element>(empty, archive);
    archive.EndField();
    if constexpr (kSmall) archive.Align();
  } else if constexpr (kKind == ArchiveKind::kReferenceRemapper) {
    (void)archive;
  } else if constexpr (kKind == ArchiveKind::kJsonWriter &&
                       (std::is_floating_point_v<T> ||
                        (Traits::kScalar && sizeof(T) <= 4 && kValue != ScriptValueKind::kBool))) {
    // Numbers no inherited flag changes go from the managed elements straight into the array.
    const uint32_t count = slot.array != nullptr && slot.length > 0 ? static_cast<uint32_t>(slot.length) : 0;
    const char* data = reinterpret_cast<const char*>(slot.array) + runtime.arrayDataOffset;
    // Float, double and the integers of up to 32 bits take this way, with no temporary array.
    // Reserving the count first lets PushBack fill the array without growing it step by step.
    archive.WriteField(context.fieldName, context.metaFlags, [&] {
      archive.current->SetArray();
      archive.current->Reserve(count, archive.allocator);
      for (uint32_t i = 0; i < count; ++i) {
        T element;
        std::memcpy(&element, data + size_t(i) * sizeof(T), sizeof(T));
        JsonValue value;
        JsonWriter::SetPlainNumber(value, element);
        archive.current->PushBack(value, archive.allocator);
      }
    });
  } else if constexpr (kKind == ArchiveKind::kJsonWriter) {
    using E = JsonElementType<kValue, T>;
    // Bools, 64-bit integers and the value classes come here. They are copied into a temporary of
    // the type JSON works with, where any nonzero bool byte turns into true.
    DynamicArray<E> elements;
    elements.tag = kMemoryTagThreadTemp;
    const uint32_t count = slot.array != nullptr && slot.length > 0 ? static_cast<uint32_t>(slot.length) : 0;
    // The elements are copied only once the temporary has room for all of them; a failed resize
    // skips the loop, which would otherwise index past its storage.
    if (ResizeArrayElements(elements, count, kMemoryTagThreadTemp)) {
      const char* data = reinterpret_cast<const char*>(slot.array) + runtime.arrayDataOffset;
      for (uint32_t i = 0; i < count; ++i) {
        T element;
        std::memcpy(&element, data + size_t(i) * sizeof(T), sizeof(T));
        elements.data[i] = static_cast<E>(element);
      }
    }
    if constexpr (Traits::kScalar) {
      archive.WriteScalarArray(&elements, context.fieldName, context.metaFlags);
    } else {
      archive.TransferValueArray(elements, context.fieldName, context.metaFlags);
    }
    DestroyArrayElements(elements);
  } else if constexpr (kKind == ArchiveKind::kJsonReader) {
    using E = JsonElementType<kValue, T>;
    DynamicArray<E> elements;
    elements.tag = kMemoryTagThreadTemp;
    if constexpr (Traits::kScalar) {
      // Unlike the single-field command, the temporary starts empty instead of holding the present
      // elements, which is why nothing of the old array survives an absent member.
      archive.ReadScalarArray(&elements, context.fieldName, context.metaFlags);
    } else {
      archive.TransferValueArray(elements, context.fieldName, context.metaFlags);
    }
    // Absent or not, the field ends with the array read: an absent member empties it.
    const uint32_t count = static_cast<uint32_t>(elements.size);
    // An equal count keeps the array object and overwrites its elements, so other references to
    // that array see the new values. A field holding none has length -1, so even a count of 0
    // differs and the field gets an empty array instead of staying null.
    if (static_cast<int64_t>(count) != slot.length) ReplaceSlotArray(slot, context.elementClass, count);
    char* data = reinterpret_cast<char*>(slot.array) + runtime.arrayDataOffset;
    // The bound is the slot's length, not the count read: if the runtime could not make the array,
    // the slot is shorter than the temporary and only what fits is stored.
    for (uint32_t i = 0; slot.array != nullptr && i < static_cast<uint32_t>(slot.length); ++i) {
      T element = static_cast<T>(elements.data[i]);
      std::memcpy(data + size_t(i) * sizeof(T), &element, sizeof(T));
    }
    DestroyArrayElements(elements);
  } else if constexpr (Traits::kScalar && kKind != ArchiveKind::kNamedFieldReader) {
    // Scalars are read straight into the managed elements, the array replaced first when the stored
    // count differs (a count the data cannot hold reads as 0 after one report).
    const uint32_t count = archive.ReadCount(static_cast<uint32_t>(sizeof(T)));
    // The comparison is made in 64 bits because a count of 0xFFFFFFFF narrowed to int32_t would
    // equal the -1 of a field without an array, and no replacement would happen.
    if (static_cast<int64_t>(count) != slot.length) ReplaceSlotArray(slot, context.elementClass, count);
    // Taken again after the replacement, as the new array may be shorter than asked for. This
    // length bounds both the block read and the byte swap.
    const uint32_t length = slot.array != nullptr && slot.length > 0 ? static_cast<uint32_t>(slot.length) : 0;
    char* elements = reinterpret_cast<char*>(slot.array) + runtime.arrayDataOffset;
    if (length != 0) archive.ReadBytes(elements, static_cast<uint32_t>(length * sizeof(T)));
    // Swapping follows the block read and works in place: a uint32_t read as 0x01000000 becomes 1.
    // Single-byte elements have no order to reverse.
    if constexpr (kKind == ArchiveKind::kSwappedBinaryReader && sizeof(T) > 1) {
      for (uint32_t i = 0; i < length; ++i) {
        T element;
        std::memcpy(&element, elements + i * sizeof(T), sizeof(T));
        element = ReverseScalarBytes(element);
        std::memcpy(elements + i * sizeof(T), &element, sizeof(T));
      }
    }
    // Elements that found no room are still in the data and must be passed over. With a count of
    // 10 int16 values and no array made, length is 0 and 20 bytes are skipped, so the next field
    // starts where it should.
    if (length < count) archive.reader.Skip(static_cast<uint32_t>((count - length) * sizeof(T)));
    if constexpr (kSmall) archive.Align();
  } else {
    // Records in the binary formats, and both scalars and records in the named-field format, are
    // read whole into a temporary. The managed array is replaced only afterwards, once the final
    // count is known.
    DynamicArray<T> read;
    read.tag = kMemoryTagThreadTemp;
    if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
      NamedFieldConverter converter = nullptr;
      int found = archive.BeginField(context.fieldName, kTypeNameVector, &converter, true);
      if (found != kFieldAbsent) {
        // Elements are read only for a result above zero. Any other result for a field that is
        // there still needs EndField to close it, and the array then ends up empty, just as for an
        // absent field.
        if (found > 0) TransferArray<T, Element>(read, archive);
        archive.EndField();
      }
    } else {
      TransferArray<T, Element>(read, archive);
      if constexpr (kSmall) archive.Align();
    }
    // Whether or not the field was there: an absent array reads as an empty one.
    const uint32_t count = static_cast<uint32_t>(read.size);
    if (static_cast<int64_t>(count) != slot.length) ReplaceSlotArray(slot, context.elementClass, count);
    if (slot.array != nullptr && slot.length > 0) {
      // A plain byte copy works because the managed elements have the same layout as T. The copy
      // is sized by the slot's length, so a missing or empty array receives nothing.
      std::memcpy(reinterpret_cast<char*>(slot.array) + runtime.arrayDataOffset, read.data,
                  static_cast<size_t>(slot.length) * sizeof(T));
    }
    DestroyArrayElements(read);
  }
}

// The text of a short plain-ASCII managed string, narrowed in place into buffer and cut at its first
// NUL: its length, or -1 for any other string (converted by the runtime).
int32_t NarrowShortString(ManagedObject* string, char* buffer) {
  // The buffer must hold kManagedStringFastPathUnits characters; no terminator is written. The
  // units "ab", NUL, "c" give 2, and an empty string gives 0. A unit of 0x80 or more matters only
  // before the first NUL, because the loop stops there.
  ManagedStringRef ref{string};
  const int32_t length = ref.GetLength();
  if (length < 0 || length > kManagedStringFastPathUnits) return -1;
  const char16_t* units = ref.GetChars();
  for (int32_t i = 0; i < length; ++i) {
    if (units[i] >= 0x80) return -1;
    if (units[i] == 0) return i;
    buffer[i] = static_cast<char>(units[i]);
  }
  return length;
}

// Whether the managed string holds exactly the plain-ASCII text: the field then keeps its string.
bool StringHoldsText(ManagedObject* string, const char* text, size_t length) {
  // A null field never matches, so reading empty text into it stores a new string instead of
  // leaving it null.
  if (string == nullptr) return false;
  ManagedStringRef ref{string};
  if (ref.GetLength() != static_cast<int32_t>(length)) return false;
  const char16_t* units = ref.GetChars();
  for (size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Text bytes of 0x80 and above are parts of UTF-8 sequences and cannot be compared with UTF-16
    // units one to one. Such text counts as different, and the field gets a new string even when
    // the content is the same.
    if (byte >= 0x80 || byte == 0 || units[i] != byte) return false;
  }
  return true;
}

// Stores a new managed string of the text (cut at its first NUL) unless the field holds that text.
void StoreStringField(const ScriptFieldContext& context, const ScriptTransferTarget& target, char* address,
                      const CoreString& text) {
  // The length is measured to the first NUL, not taken from the CoreString, so the comparison and
  // the new string see the same cut text.
  const size_t length = std::strlen(text.CStr());
  if (StringHoldsText(LoadFieldReference(address), text.CStr(), length)) return;
  StoreFieldReference(context, target,
                      GetScriptFieldRuntime().NewString(text.CStr(), static_cast<uint32_t>(length)));
}

// Strings: a 4-byte length, the UTF-8 bytes, alignment.
template <class Archive>
void StringFieldCommand(const ScriptFieldContext& context, ScriptTransferFrame& frame) {
  constexpr ArchiveKind kKind = Archive::kKind;
  auto& archive = *static_cast<Archive*>(frame.archive);
  ScriptFieldRuntime& runtime = GetScriptFieldRuntime();
  char* address = FieldAddressOrNull(context, frame.target);
  // Begins empty and not as the field's present text, so the named-field and JSON branches must
  // ask whether the field was found before storing it; otherwise an absent field would wipe its
  // string.
  CoreString text;
  if constexpr (kKind == ArchiveKind::kBinaryWriter) {
    ManagedObject* string = address != nullptr ? LoadFieldReference(address) : nullptr;
    BufferedBlockWriter& writer = archive.writer;
    if (string != nullptr) {
      // Short plain ASCII narrowed straight into the block when it fits.
      ManagedStringRef ref{string};
      const int32_t units = ref.GetLength();
      // The test asks for the 4-byte count, the text and 4 spare bytes, with the end itself
      // excluded: 5 units need cursor + 13 to lie before the end, though count and text take only
      // 9.
      if (units >= 0 && units <= kManagedStringFastPathUnits &&
          reinterpret_cast<uintptr_t>(writer.cursor) + 8 + static_cast<uint32_t>(units) <
              reinterpret_cast<uintptr_t>(writer.end)) {
        const uint32_t length = static_cast<uint32_t>(units);
        // The text is narrowed to its final place before the count is written. The cursor has not
        // moved yet, so when a non-ASCII unit or a NUL turns up, the stream is as it was and the
        // slower way below starts afresh.
        if (NarrowAsciiUtf16(reinterpret_cast<char*>(writer.cursor) + 4, ref.GetChars(), units) &&
            std::memchr(writer.cursor + 4, 0, length) == nullptr) {
          std::memcpy(writer.cursor, &length, 4);
          writer.cursor += 4 + length;
          archive.Align();
          return;
        }
      }
    }
    char buffer[kManagedStringFastPathUnits];
    // A null string is written like an empty one, as a count of 0. Strings that are longer or hold
    // non-ASCII units give -1 and are converted by the runtime.
    const int32_t narrowed = string != nullptr ? NarrowShortString(string, buffer) : 0;
    if (narrowed >= 0) {
      const uint32_t length = static_cast<uint32_t>(narrowed);
      archive.writer.WriteInline(&length, 4);
      if (length != 0) archive.writer.Write(buffer, length);
    } else {
      runtime.StringToUtf8(string, text);
      // Sets the text's length to what precedes its first NUL, so the stored count agrees with the
      // cut that the short-string ways make.
      text.Assign(text.CStr(), std::strlen(text.CStr()));
      WriteString(text, archive);
    }
    archive.Align();
  } else if constexpr (kKind == ArchiveKind::kBinaryReader || kKind == ArchiveKind::kSwappedBinaryReader) {
    // Text and padding are consumed even when there is no object to store into, which keeps the
    // following fields in place.
    archive.Transfer(text, context.fieldName);
    archive.Align();
    if (address != nullptr) StoreStringField(context, frame.target, address, text);
  } else if constexpr (kKind == ArchiveKind::kLayoutTreeBuilder) {
    archive.BeginField(context.fieldName, kTypeNameString, nullptr, context.metaFlags);
    archive.DescribeString(text);
    archive.EndField();
  } else if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
    if (!ReadNamedFieldOrConvert(archive, context.fieldName, kTypeNameString, false, &text,
                                 [&] { ReadNamedString(text, archive); })) {
      return;
    }
    if (archive.WasLastFieldFound() && address != nullptr) StoreStringField(context, frame.target, address, text);
  } else if constexpr (kKind == ArchiveKind::kJsonWriter) {
    if (address != nullptr) runtime.StringToUtf8(LoadFieldReference(address), text);
    archive.WriteString(&text, context.fieldName, context.metaFlags);
  } else if constexpr (kKind == ArchiveKind::kJsonReader) {
    archive.ReadString(&text, context.fieldName, context.metaFlags);
    if (archive.found != 0 && address != nullptr) StoreStringField(context, frame.target, address, text);
  }
}

// Arrays of strings go through a vector of CoreStrings.
template <class Archive>
void StringArrayCommand(const ScriptFieldContext& context, ScriptTransferFrame& frame) {
  constexpr ArchiveKind kKind = Archive::kKind;
  auto& archive = *static_cast<Archive*>(frame.archive);
  ManagedArraySlot& slot = *frame.arraySlot;
  ScriptFieldRuntime& runtime = GetScriptFieldRuntime();
  // Both directions share this temporary. There is no early return in this command, so the release
  // at its end is always reached; a return added in between would skip it.
  DynamicArray<CoreString> texts;
  texts.tag = kMemoryTagThreadTemp;
  if constexpr (kKind == ArchiveKind::kBinaryWriter || kKind == ArchiveKind::kJsonWriter) {
    const uint32_t count = slot.array != nullptr && slot.length > 0 ? static_cast<uint32_t>(slot.length) : 0;
    if (ResizeArrayElements(texts, count, kMemoryTagThreadTemp)) {
      for (uint32_t i = 0; i < count; ++i) {
        // The elements are references, so the stride is the size of a pointer. A null element
        // converts to empty text and is therefore stored like an empty string.
        ManagedObject* element = LoadFieldReference(reinterpret_cast<char*>(slot.array) + runtime.arrayDataOffset +
                                                    size_t(i) * sizeof(void*));
        runtime.StringToUtf8(element, texts.data[i]);
      }
    }
    if constexpr (kKind == ArchiveKind::kJsonWriter) {
      archive.WriteField(context.fieldName, context.metaFlags, [&] { TransferArray(texts, archive); });
    } else {
      TransferArray(texts, archive);
    }
  } else if constexpr (kKind == ArchiveKind::kLayoutTreeBuilder) {
    archive.BeginField(context.fieldName, kTypeNameVector, nullptr, context.metaFlags);
    TransferArray(texts, archive);
    archive.EndField();
  } else if constexpr (kKind == ArchiveKind::kReferenceRemapper) {
    (void)archive;
  } else {
    // The binary formats have no notion of an absent field, so they keep this true and always
    // store what they read.
    bool found = true;
    if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
      NamedFieldConverter converter = nullptr;
      int result = archive.BeginField(context.fieldName, kTypeNameVector, &converter, true);
      found = result != kFieldAbsent;
      if (found) {
        if (result > 0) TransferArray(texts, archive);
        archive.EndField();
      }
    } else if constexpr (kKind == ArchiveKind::kJsonReader) {
      archive.ReadField(context.fieldName, context.metaFlags, kTypeNameVector, [&] { TransferArray(texts, archive); });
      found = archive.found != 0;
    } else {
      TransferArray(texts, archive);
    }
    // An absent string array keeps its array.
    if (found) {
      const uint32_t count = static_cast<uint32_t>(texts.size);
      // Only the container is reused when the counts agree; each element still gets a new string,
      // without the comparison single fields make. A found but empty array turns a null field into
      // an empty array, as the count 0 differs from the length -1.
      if (static_cast<int64_t>(count) != slot.length) ReplaceSlotArray(slot, context.elementClass, count);
      for (uint32_t i = 0; slot.array != nullptr && i < static_cast<uint32_t>(slot.length); ++i) {
        const char* chars = texts.data[i].CStr();
        // Storing goes through the runtime and not by a memory copy, because the collector has to
        // learn of each reference written into the array.
        runtime.StoreArrayElement(slot.array, i, runtime.NewString(chars, static_cast<uint32_t>(std::strlen(chars))));
      }
    }
  }
  DestroyArrayElements(texts);
}

// Single reference fields: the wrapper's object id through the archive's reference transfer.
template <class Archive>
void ReferenceFieldCommand(const ScriptFieldContext& context, ScriptTransferFrame& frame) {
  constexpr ArchiveKind kKind = Archive::kKind;
  auto& archive = *static_cast<Archive*>(frame.archive);
  ScriptFieldRuntime& runtime = GetScriptFieldRuntime();
  char* address = FieldAddressOrNull(context, frame.target);
  // Zero stands for no object. It is what gets written when there is no address, and what an
  // absent field would leave behind, hence the found tests in the named-field and JSON readers.
  GlobalObjectId id = 0;
  if constexpr (kKind == ArchiveKind::kBinaryWriter) {
    if (address != nullptr) id = runtime.GetObjectIdOfWrapper(LoadFieldReference(address));
    WriteReference(id, archive);
  } else if constexpr (kKind == ArchiveKind::kBinaryReader || kKind == ArchiveKind::kSwappedBinaryReader) {
    archive.TransferReference(id, context.fieldName);
    if (address != nullptr) StoreFieldReference(context, frame.target, runtime.GetWrapperForId(id, archive.flags, context.fieldClass));
  } else if constexpr (kKind == ArchiveKind::kLayoutTreeBuilder) {
    char typeName[256];
    // The type name is built from the field's class name, so fields of different script classes
    // are described by different reference type names. The named-field reader below passes the
    // generic reference name instead.
    archive.BeginField(context.fieldName, BuildScriptReferenceTypeName(context.typeName, typeName, sizeof typeName),
                       nullptr, context.metaFlags);
    WriteNamedReference(id, archive);
    archive.EndField();
  } else if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
    if (!ReadNamedFieldOrConvert(archive, context.fieldName, kTypeNameGenericReference, true, &id,
                                 [&] { ReadNamedObjectReference(id, archive); })) {
      return;
    }
    if (archive.WasLastFieldFound() && address != nullptr) {
      StoreFieldReference(context, frame.target, runtime.GetWrapperForId(id, archive.flags, context.fieldClass));
    }
  } else if constexpr (kKind == ArchiveKind::kReferenceRemapper) {
    if (address == nullptr) return;
    id = runtime.GetObjectIdOfWrapper(LoadFieldReference(address));
    archive.RemapReferenceWithFlags(id, context.metaFlags);  // stores the new id only on write-back
    // The store happens whether or not the id changed. If id 12 is remapped to 40 on write-back,
    // the field gets the wrapper of 40; otherwise it gets the wrapper looked up for 12 again. An
    // id of 0 leaves the field null.
    StoreFieldReference(context, frame.target, runtime.GetWrapperForId(id, archive.flags, context.fieldClass));
  } else if constexpr (kKind == ArchiveKind::kJsonWriter) {
    if (address != nullptr) id = runtime.GetObjectIdOfWrapper(LoadFieldReference(address));
    archive.WriteObjectReference(&id, context.fieldName, context.metaFlags);
  } else if constexpr (kKind == ArchiveKind::kJsonReader) {
    archive.ReadObjectReference(&id, context.fieldName, context.metaFlags);
    if (archive.found != 0 && address != nullptr) {
      StoreFieldReference(context, frame.target, runtime.GetWrapperForId(id, archive.flags, context.fieldClass));
    }
  }
}

// Arrays of references go through a vector of ids.
template <class Archive>
void ReferenceArrayCommand(const ScriptFieldContext& context, ScriptTransferFrame& frame) {
  constexpr ArchiveKind kKind = Archive::kKind;
  auto& archive = *static_cast<Archive*>(frame.archive);
  ManagedArraySlot& slot = *frame.arraySlot;
  ScriptFieldRuntime& runtime = GetScriptFieldRuntime();
  DynamicArray<GlobalObjectId> ids;
  ids.tag = kMemoryTagThreadTemp;
  // Reads the ids out of the managed array; a null array yields none. The writers and the remapper
  // call it before the transfer, while the readers start from an empty vector.
  auto collect = [&] {
    const uint32_t count = slot.array != nullptr && slot.length > 0 ? static_cast<uint32_t>(slot.length) : 0;
    if (!ResizeArrayElements(ids, count, kMemoryTagThreadTemp)) return;
    for (uint32_t i = 0; i < count; ++i) {
      ids.data[i] = runtime.GetObjectIdOfWrapper(LoadFieldReference(
          reinterpret_cast<char*>(slot.array) + runtime.arrayDataOffset + size_t(i) * sizeof(void*)));
    }
  };
  // The counterpart of collect: resizes the slot to the ids and stores one wrapper for each. A
  // field without an array has length -1 against a count of 0, so it comes back with an empty
  // array, in the remapper as well.
  auto copyBack = [&](ArchiveFlags flags) {
    const uint32_t count = static_cast<uint32_t>(ids.size);
    if (static_cast<int64_t>(count) != slot.length) ReplaceSlotArray(slot, context.elementClass, count);
    for (uint32_t i = 0; slot.array != nullptr && i < static_cast<uint32_t>(slot.length); ++i) {
      runtime.StoreArrayElement(slot.array, i, runtime.GetWrapperForId(ids.data[i], flags, context.elementClass));
    }
  };
  if constexpr (kKind == ArchiveKind::kBinaryWriter) {
    collect();
    TransferArray<GlobalObjectId, ReferenceElement>(ids, archive);
  } else if constexpr (kKind == ArchiveKind::kJsonWriter) {
    collect();
    archive.WriteField(context.fieldName, context.metaFlags,
                       [&] { TransferArray<GlobalObjectId, ReferenceElement>(ids, archive); });
  } else if constexpr (kKind == ArchiveKind::kJsonReader) {
    archive.ReadField(context.fieldName, context.metaFlags, kTypeNameVector,
                      [&] { TransferArray<GlobalObjectId, ReferenceElement>(ids, archive); });
    if (archive.found != 0) copyBack(archive.flags);
  } else if constexpr (kKind == ArchiveKind::kReferenceRemapper) {
    collect();
    // TransferArray has no parameter for flags, so the field's flags are pushed around it to hold
    // for each element. They are popped before copyBack, which is given the archive's own flags
    // again.
    if (context.metaFlags != 0) archive.PushFlags(context.metaFlags);
    TransferArray<GlobalObjectId, ReferenceElement>(ids, archive);
    if (context.metaFlags != 0) archive.PopFlags();
    copyBack(archive.flags);
  } else if constexpr (kKind == ArchiveKind::kLayoutTreeBuilder) {
    char typeName[256];
    uint32_t size = 0;
    GlobalObjectId element = 0;
    archive.BeginField(context.fieldName, kTypeNameVector, nullptr, context.metaFlags);
    // The array is described by hand because its element type name comes from the context's
    // element class, which TransferArray is not given. One element of id 0 stands for them all,
    // and the three levels are closed in reverse order of opening.
    archive.BeginArray(kArrayFieldName, kArrayFieldName, &size, 0);
    archive.BeginField(kArrayElementFieldName,
                       BuildScriptReferenceTypeName(context.elementClassName, typeName, sizeof typeName), nullptr, 0);
    WriteNamedReference(element, archive);
    archive.EndField();
    archive.EndVariableSizeField();
    archive.EndField();
  } else if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
    NamedFieldConverter converter = nullptr;
    int found = archive.BeginField(context.fieldName, kTypeNameVector, &converter, true);
    // An absent field keeps its array. One that is there but whose result is not above zero is
    // closed without reading, and copyBack then leaves an empty array.
    if (found != kFieldAbsent) {
      if (found > 0) TransferArray<GlobalObjectId, ReferenceElement>(ids, archive);
      archive.EndField();
      copyBack(archive.flags);
    }
  } else {
    TransferArray<GlobalObjectId, ReferenceElement>(ids, archive);
    copyBack(archive.flags);
  }
  // Reached on every path, since the returns above belong to the lambdas alone.
  ids.FreeStorage();
}

// Finds the command of a single field for one archive class. Kinds with traits are answered inside
// the switch; those without break out of it to the string and reference tests, and a kind that
// matches neither gives null, which the caller has to expect.
template <class Archive>
ScriptFieldCommandFunction FieldCommandOf(ScriptValueKind kind) {
  switch (kind) {
// Values hold nothing to remap, so the remapper gets the empty command. The second return is not
// in an else branch and is therefore still compiled for the remapper, so ValueFieldCommand must
// stay valid for that archive too.
#define SCRIPT_VALUE_FIELD_CASE(name)                                                                 \
  case ScriptValueKind::k##name:                                                                      \
    if constexpr (ValueKindTraits<ScriptValueKind::k##name>::kDefined) {                                \
      if constexpr (Archive::kKind == ArchiveKind::kReferenceRemapper) return &ScriptEmptyCommand;    \
      return &ValueFieldCommand<ScriptValueKind::k##name, Archive>;                                   \
    }                                                                                                 \
    break;
    SCRIPT_VALUE_KINDS(SCRIPT_VALUE_FIELD_CASE)
#undef SCRIPT_VALUE_FIELD_CASE
    default: break;
  }
  if (kind == ScriptValueKind::kString) {
    if constexpr (Archive::kKind == ArchiveKind::kReferenceRemapper) return &ScriptEmptyCommand;
    return &StringFieldCommand<Archive>;
  }
  if (kind == ScriptValueKind::kReference) return &ReferenceFieldCommand<Archive>;
  return nullptr;
}

// Works like FieldCommandOf but has no special case for the remapper: the value and string array
// commands carry their own branch that does nothing for it.
template <class Archive>
ScriptFieldCommandFunction ArrayCommandOf(ScriptValueKind kind) {
  switch (kind) {
#define SCRIPT_VALUE_ARRAY_CASE(name)                                                         \
  case ScriptValueKind::k##name:                                                              \
    if constexpr (ValueKindTraits<ScriptValueKind::k##name>::kDefined) {                        \
      return &ValueArrayCommand<ScriptValueKind::k##name, Archive>;                           \
    }                                                                                         \
    break;
    SCRIPT_VALUE_KINDS(SCRIPT_VALUE_ARRAY_CASE)
#undef SCRIPT_VALUE_ARRAY_CASE
    default: break;
  }
  if (kind == ScriptValueKind::kString) return &StringArrayCommand<Archive>;
  if (kind == ScriptValueKind::kReference) return &ReferenceArrayCommand<Archive>;
  return nullptr;
}

}  // namespace

// Maps the codes from bool to string onto the kinds by subtracting 2: int32, code 8, becomes 6 and
// string, code 14, becomes 12. This ties the first thirteen enumerators of ScriptValueKind to the
// order of the type codes; inserting one among them would shift the rest. For other codes, such as
// value types, classes and arrays, it returns false and leaves the output untouched.
bool ScriptValueKindOfTypeCode(int32_t typeCode, ScriptValueKind* kind) {
  if (typeCode < kScriptTypeBool || typeCode > kScriptTypeString) return false;
  *kind = static_cast<ScriptValueKind>(typeCode - kScriptTypeBool);
  return true;
}

// Bool and char are stored under the type names of UInt8 and UInt16, so these flags are what marks
// them in the field's metadata. The other kinds need no mark.
FieldMetaFlags ScriptValueKindMetaFlags(ScriptValueKind kind) {
  if (kind == ScriptValueKind::kBool) return kFieldBool;
  if (kind == ScriptValueKind::kChar) return kFieldScriptChar;
  return 0;
}

// A string is a managed reference too, but it is stored as text and not as an object id, so it
// does not count here.
bool ScriptValueKindHoldsReferences(ScriptValueKind kind) {
  return kind == ScriptValueKind::kReference || kind == ScriptValueKind::kGuiStyle;
}

// Wrapped kinds must be sorted out first, as the dispatch below has no command for them. For the
// rest, VisitArchiveKind calls the lambda with the archive class that belongs to the run-time
// kind. The result can be null.
ScriptFieldCommandFunction GetScriptValueFieldCommand(ArchiveKind archive, ScriptValueKind kind) {
  if (IsWrappedScriptValueKind(kind)) return GetScriptWrappedFieldCommand(archive, kind);
  return VisitArchiveKind(archive, [kind]<class Archive>() { return FieldCommandOf<Archive>(kind); });
}

// The command returned expects the frame's arraySlot to be set, as it dereferences the slot
// without a test. It is the inner command of an array field and not one to be run on its own.
ScriptFieldCommandFunction GetScriptValueArrayCommand(ArchiveKind archive, ScriptValueKind kind) {
  if (IsWrappedScriptValueKind(kind)) return GetScriptWrappedArrayCommand(archive, kind);
  return VisitArchiveKind(archive, [kind]<class Archive>() { return ArrayCommandOf<Archive>(kind); });
}

// The result points into the caller's buffer and lives only as long as that does, except when
// there is no buffer and the generic name is returned. A null class name counts as empty. Text
// that does not fit is cut at bufferSize - 1 characters, losing the closing bracket, but remains
// terminated.
const char* BuildScriptReferenceTypeName(const char* className, char* buffer, size_t bufferSize) {
  if (buffer == nullptr || bufferSize == 0) return kTypeNameGenericReference;
  std::snprintf(buffer, bufferSize, "%s%s>", kScriptReferenceTypePrefix, className != nullptr ? className : "");
  return buffer;
}
