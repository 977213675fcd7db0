/*
 * Moves the fields of script objects to and from archives by running flat lists of commands. A
 * nested field or array command is followed in the list by the commands of its inner fields; it
 * takes them off the shared runner and runs them on the field's object or on each element. Arrays
 * work in two layers: the array field command loads a slot, an inner command handles the elements,
 * and the slot is stored back after a read. Managed memory is reached through the current
 * ScriptFieldRuntime. The functions at the end choose commands by archive kind and append them in
 * the order the runner expects.
 */
#include "serialization/script/script_field_commands.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "foundation/reporting/report_once.h"
#include "objects/interfaces/managed_method_call.h"
#include "serialization/archives/archive_kind_dispatch.h"
#include "serialization/archives/archives.h"
#include "serialization/json/json_reader.h"
#include "serialization/json/json_writer.h"
#include "serialization/layouts/named_field_reads.h"

// These base versions act as the runtime while none is set. They make no objects, arrays or
// strings, and the callers in this code treat the null results as a failed creation.
ManagedObject* ScriptFieldRuntime::NewObject(ManagedClass*) { return nullptr; }
ManagedObject* ScriptFieldRuntime::NewObjectConstructed(ManagedClass*) { return nullptr; }
ManagedObject* ScriptFieldRuntime::NewArray(ManagedClass*, uint32_t) { return nullptr; }
uint32_t ScriptFieldRuntime::GetArrayLength(ManagedObject*) { return 0; }
bool ScriptFieldRuntime::IsValueTypeClass(ManagedClass*) { return false; }
uint32_t ScriptFieldRuntime::GetArrayElementSize(ManagedClass*) { return sizeof(void*); }
void ScriptFieldRuntime::StoreReference(char*, void* address, ManagedObject* value) {
  // The base version needs only the address; the holder is passed as well for runtimes that have
  // to know which object received the reference.
  std::memcpy(address, &value, sizeof value);
}
void ScriptFieldRuntime::StoreArrayElement(ManagedObject*, uint32_t, ManagedObject*) {}
ManagedObject* ScriptFieldRuntime::NewString(const char*, uint32_t) { return nullptr; }
void ScriptFieldRuntime::StringToUtf8(ManagedObject*, CoreString& out) { out.Assign(""); }
GlobalObjectId ScriptFieldRuntime::GetObjectIdOfWrapper(ManagedObject*) { return 0; }
ManagedObject* ScriptFieldRuntime::GetWrapperForId(GlobalObjectId, ArchiveFlags, ManagedClass*) { return nullptr; }
ManagedArraySlot ScriptFieldRuntime::LoadArraySlot(const ScriptFieldContext&, const ScriptTransferTarget&) {
  // Length -1 means that there is no array, which the commands keep apart from 0, an empty array.
  return {nullptr, -1};
}
void ScriptFieldRuntime::StoreArraySlot(const ScriptFieldContext&, const ScriptTransferTarget&,
                                        const ManagedArraySlot&) {}
void ScriptFieldRuntime::InvokeHook(const ManagedMethodRef&, void*) {}
void* ScriptFieldRuntime::GetWrappedNativeValue(ManagedObject*) { return nullptr; }
void ScriptFieldRuntime::CallGuiStyleAfterRead(ManagedObject*) {}

namespace {
ScriptFieldRuntime gAbsentScriptFieldRuntime;
// Never null, so users of GetScriptFieldRuntime need no test.
ScriptFieldRuntime* gScriptFieldRuntime = &gAbsentScriptFieldRuntime;
}  // namespace

void SetScriptFieldRuntime(ScriptFieldRuntime* runtime) {
  // The pointer is kept, not owned, so the runtime must live until another one, or null, is set
  // here.
  gScriptFieldRuntime = runtime != nullptr ? runtime : &gAbsentScriptFieldRuntime;
}
ScriptFieldRuntime& GetScriptFieldRuntime() { return *gScriptFieldRuntime; }

bool ScriptFieldCommandList::PushBack(const ScriptFieldCommand& command) {
  if (commands.PushBack(command) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "A script field command list could not grow past %zu commands", commands.size);
    return false;
  }
  return true;
}

bool ScriptFieldCommandList::Append(const ScriptFieldCommandList& other) {
  // Room for all the commands is made first, so a failure leaves the list as it was instead of
  // with part of the other list, and the pushes below need no test.
  if (!commands.ReserveElements(commands.size + other.commands.size)) {
    ENGINE_REPORT(kReportMemoryError, "A script field command list could not grow past %zu commands", commands.size);
    return false;
  }
  for (const ScriptFieldCommand& command : other.commands) commands.PushBack(command);
  // Once set by any part, the mark stays set for the combined list.
  holdsReferences |= other.holdsReferences;
  return true;
}

void StoreFieldReference(const ScriptFieldContext& context, const ScriptTransferTarget& target, ManagedObject* value) {
  // The holder goes along with the address. For a value nested in an object or array, target.base
  // is still that outer object or array, not the value.
  GetScriptFieldRuntime().StoreReference(target.base, LocateScriptField(context, target), value);
}

void RunScriptFieldCommands(ScriptCommandRunner& runner, void* archive, const ScriptTransferTarget& target) {
  ScriptTransferFrame frame{target, &runner, archive, nullptr};
  while (runner.current != runner.end) {
    // The runner moves on before the command is called, so a nested command finds its own first
    // inner command at current. With five commands, where command 1 has two nested ones, current
    // is 2 during the call; the command takes 2 and 3, and the loop goes on at 4.
    const ScriptFieldCommand* command = runner.current++;
    runner.remaining = static_cast<size_t>(runner.end - runner.current);
    command->function(command->context, frame);
  }
}

void RunScriptFieldCommandList(const ScriptFieldCommand* first, size_t count, void* archive, ManagedObject* object,
                               ManagedClass* klass) {
  ScriptCommandRunner runner{first, first, first + count, count};
  // A target with inObject 1 is a whole object whose fields lie at their own offsets from base.
  // With inObject 0 it is a value that starts extra bytes after base.
  RunScriptFieldCommands(runner, archive, ScriptTransferTarget{1, reinterpret_cast<char*>(object), klass, -1});
}

// Works out what the nested commands run on. A value type field stays inside its holder, and a
// class field is followed to its own object, which is made if the field is null.
ScriptTransferTarget GetNestedTransferTarget(const ScriptFieldContext& context, const ScriptTransferFrame& frame) {
  const ScriptTransferTarget& outer = frame.target;
  ScriptFieldRuntime& runtime = GetScriptFieldRuntime();
  if (outer.base == nullptr) {
    // A layout described without an object: class fields get an object to describe (no constructor
    // runs), value types keep no base.
    if (context.elementTypeCode == kScriptTypeValueType) return {0, nullptr, context.fieldClass, -1};
    return {1, reinterpret_cast<char*>(runtime.NewObject(context.fieldClass)), context.fieldClass, -1};
  }
  if (context.elementTypeCode == kScriptTypeValueType) {
    // Field offsets count an object header, which a value stored inside something else does not
    // have. A value at offset 24 of an object gets extra 24. A value inside that one, with offset
    // 20 and a header of 16 bytes, gets 20 + 24 - 16 = 28.
    int32_t extra = outer.inObject != 0
                        ? context.fieldOffset
                        : context.fieldOffset + outer.extra - static_cast<int32_t>(runtime.objectHeaderSize);
    // The base remains the outer object, so references stored in the value are reported to the
    // runtime with their real holder.
    return {0, outer.base, context.fieldClass, extra};
  }
  char* address = LocateScriptField(context, outer);
  ManagedObject* object = LoadFieldReference(address);
  if (object == nullptr) {
    // This happens for every archive kind, so writing an object also fills its null class fields
    // with constructed objects.
    object = runtime.NewObjectConstructed(context.fieldClass);
    if (object == nullptr) {
      // No object to run the nested fields on: they are skipped, not run on a null base.
      ReportMessageOnce("A field object could not be made; what would have run on it is skipped", kReportError, 0,
                        __FILE__, __LINE__);
      // A null base with inObject 1 is the sign of failure that NestedFieldCommand tests for.
      return {1, nullptr, context.fieldClass, -1};
    }
    runtime.StoreReference(outer.base, address, object);
  }
  return {1, reinterpret_cast<char*>(object), context.fieldClass, -1};
}

// Must be called on every path of a command that has nested ones. Otherwise the outer loop would
// run the inner commands on the outer target.
ScriptCommandRunner TakeNestedCommands(const ScriptFieldContext& context, ScriptTransferFrame& frame) {
  ScriptCommandRunner& outer = *frame.runner;
  const ScriptFieldCommand* first = outer.current;
  size_t count = static_cast<size_t>(context.nestedCount);
  // A count larger than what is left is cut to the rest of the list. A negative count becomes huge
  // as size_t and is cut in the same way.
  if (count > static_cast<size_t>(outer.end - first)) count = static_cast<size_t>(outer.end - first);
  outer.current = first + count;
  outer.remaining = static_cast<size_t>(outer.end - outer.current);
  return ScriptCommandRunner{first, first, first + count, count};
}

void ScriptArrayElementCursor::Init(ManagedArraySlot* arraySlot, ManagedClass* klass,
                                    const ScriptCommandRunner& nested) {
  ScriptFieldRuntime& runtime = GetScriptFieldRuntime();
  // The slot is held by pointer, so an array put into it later is the one that SelectElement uses.
  // The slot must outlive the cursor.
  slot = arraySlot;
  elementClass = klass;
  elementIsValueType = runtime.IsValueTypeClass(klass) ? 1 : 0;
  elementSize = runtime.GetArrayElementSize(klass);
  index = 0;
  // A copy of the nested runner, rewound for each element, so the same commands can run many times
  // without moving the outer list.
  elementRunner = nested;
  elementTarget = {1, nullptr, nullptr, -1};
}

// Call this before each run of the element commands. The index is not tested against the length,
// so the caller keeps it below slot->length.
void ScriptArrayElementCursor::SelectElement(uint32_t elementIndex) {
  ScriptFieldRuntime& runtime = GetScriptFieldRuntime();
  index = elementIndex;
  // A run leaves current at the end, and without this step the next element would run no commands.
  elementRunner.current = elementRunner.first;
  ManagedObject* array = slot->array;
  if (array == nullptr) {
    // Without an array the target still tells value and class elements apart, but has no base.
    elementTarget = {elementIsValueType != 0 ? uint8_t(0) : uint8_t(1), nullptr, elementClass, -1};
    return;
  }
  // With data at 32 and elements of 12 bytes, element 3 lies at 32 + 36 = 68. The 64-bit
  // arithmetic keeps the product from wrapping.
  const uint64_t offset = uint64_t(runtime.arrayDataOffset) + uint64_t(elementIndex) * elementSize;
  if (elementIsValueType != 0) {
    // A value element is handled in place: the array itself is the base and the offset leads to
    // the element.
    elementTarget = {0, reinterpret_cast<char*>(array), elementClass, static_cast<int32_t>(offset)};
    return;
  }
  ManagedObject* element = LoadFieldReference(reinterpret_cast<char*>(array) + offset);
  if (element == nullptr) {
    element = runtime.NewObjectConstructed(elementClass);
    // A null element is replaced in the array as well, so what is read into the new object stays
    // reachable after the loop.
    if (element != nullptr) runtime.StoreArrayElement(array, elementIndex, element);
  }
  elementTarget = {1, reinterpret_cast<char*>(element), elementClass, -1};
}

// Elements of the former array are not carried over. Only the slot changes here; the field gets
// the new array when the array field command stores the slot. Callers must take the length from
// the slot again afterwards, as it can be smaller than the count they asked for.
void ReplaceSlotArray(ManagedArraySlot& slot, ManagedClass* elementClass, uint32_t count) {
  ScriptFieldRuntime& runtime = GetScriptFieldRuntime();
  ManagedObject* array = runtime.NewArray(elementClass, count);
  if (array == nullptr && count != 0) {
    ENGINE_REPORT(kReportError, "A managed array of %u elements could not be made; the field gets an empty array",
                  count);
    array = runtime.NewArray(elementClass, 0);
    count = 0;
  }
  slot.array = array;
  // If not even an empty array could be made, -1 keeps the slot from being stored, and the field
  // keeps what it had.
  slot.length = array != nullptr ? static_cast<int32_t>(count) : -1;
}

void ScriptEmptyCommand(const ScriptFieldContext&, ScriptTransferFrame&) {}

namespace {

// The converter input of a nested field stored with another type name.
struct NestedConverterInput {
  // Both pointers lead to locals of the command, so a converter may use them only during its call.
  ScriptCommandRunner* runner;
  ScriptTransferTarget target;
};
// The converter input of an array of nested elements stored with another type name.
struct NestedArrayConverterInput {
  ManagedArraySlot* slot;
  ManagedClass* elementClass;
  ScriptCommandRunner* elementRunner;
};

template <class Archive>
void NestedFieldCommand(const ScriptFieldContext& context, ScriptTransferFrame& frame) {
  ScriptTransferTarget nested = GetNestedTransferTarget(context, frame);
  // Taken before the test for a missing object, so that when the field is skipped its inner
  // commands are skipped with it.
  ScriptCommandRunner inner = TakeNestedCommands(context, frame);
  // A real holder whose field object could not be made (reported): nothing runs on a null base.
  if (frame.target.base != nullptr && nested.inObject != 0 && nested.base == nullptr) return;
  constexpr ArchiveKind kKind = Archive::kKind;
  if constexpr (kKind == ArchiveKind::kLayoutTreeBuilder) {
    auto& archive = *static_cast<Archive*>(frame.archive);
    archive.BeginField(context.fieldName, context.typeName, nullptr, context.metaFlags);
    RunScriptFieldCommands(inner, frame.archive, nested);
    archive.EndField();
  } else if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
    auto& archive = *static_cast<Archive*>(frame.archive);
    NestedConverterInput input{&inner, nested};
    // The converter gets the same runner and target as the plain read, so either way of reading
    // fills the same object.
    ReadNamedFieldOrConvert(archive, context.fieldName, context.typeName, true, &input,
                            [&] { RunScriptFieldCommands(inner, frame.archive, nested); });
  } else if constexpr (kKind == ArchiveKind::kReferenceRemapper) {
    auto& archive = *static_cast<Archive*>(frame.archive);
    // The flags are pushed for the nested commands only; push and pop depend on the same test and
    // so stay in balance.
    if (context.metaFlags != 0) archive.PushFlags(context.metaFlags);
    RunScriptFieldCommands(inner, frame.archive, nested);
    if (context.metaFlags != 0) archive.PopFlags();
  } else if constexpr (kKind == ArchiveKind::kJsonWriter) {
    // The nested fields become the members of a nested object.
    auto& archive = *static_cast<Archive*>(frame.archive);
    archive.WriteField(context.fieldName, context.metaFlags,
                       [&] { RunScriptFieldCommands(inner, frame.archive, nested); });
  } else if constexpr (kKind == ArchiveKind::kJsonReader) {
    auto& archive = *static_cast<Archive*>(frame.archive);
    const char* typeName = context.typeName != nullptr ? context.typeName : kTypeNameObjectArray;
    archive.ReadField(context.fieldName, context.metaFlags, typeName,
                      [&] { RunScriptFieldCommands(inner, frame.archive, nested); });
  } else {
    // Binary data has no mark for nesting: the inner fields simply follow in the stream where the
    // field stands.
    RunScriptFieldCommands(inner, frame.archive, nested);
  }
}

// The layout of an array of nested elements: one element described, whatever the array holds.
void DescribeNestedElements(const ScriptFieldContext& context, ScriptArrayElementCursor& cursor,
                            LayoutTreeBuilder& builder) {
  uint32_t size = 0;
  builder.BeginArray(kArrayFieldName, kArrayFieldName, &size, 0);
  builder.BeginField(kArrayElementFieldName, context.elementClassName != nullptr ? context.elementClassName : "",
                     nullptr, 0);
  // SelectElement is not used here, as there is no element to select, so the runner is rewound by
  // hand. The commands then run with a null base and must cope with that.
  cursor.elementRunner.current = cursor.elementRunner.first;
  RunScriptFieldCommands(cursor.elementRunner, &builder, ScriptTransferTarget{0, nullptr, cursor.elementClass, -1});
  builder.EndField();
  builder.EndVariableSizeField();
}

void ReadNamedNestedElements(const ScriptFieldContext& context, ScriptArrayElementCursor& cursor,
                             NamedFieldReader& reader) {
  ManagedArraySlot& slot = *cursor.slot;
  int32_t count = slot.length;
  // An absent array was not opened, so this return must not call EndArray.
  if (!reader.BeginArray(kArrayFieldName, kArrayFieldName, &count)) return;
  if (count < 0) count = 0;
  // An array of the right length is kept together with its element objects, so fields missing from
  // the data keep their values. A slot of length -1 gets an empty array even for a stored count of
  // 0.
  if (count != slot.length) ReplaceSlotArray(slot, cursor.elementClass, static_cast<uint32_t>(count));
  // Taken from the slot and not from count, because a failed allocation leaves an empty array.
  const uint32_t length = slot.length > 0 ? static_cast<uint32_t>(slot.length) : 0;
  const char* elementName = context.elementClassName != nullptr ? context.elementClassName : "";
  if (length != 0) {
    cursor.SelectElement(0);
    // The first element is opened as a probe. If its size is fixed, this one BeginField serves all
    // the elements; if not, it is closed and each element is looked up by itself.
    int found = reader.BeginField(kArrayElementFieldName, elementName, nullptr, true);
    reader.SetArrayElementIndex(0);
    if (found == kFieldPresentFixedSize) {
      const uint64_t step = static_cast<uint64_t>(reader.currentFrame->node.Node().byteSize);
      const uint64_t start = reader.currentFrame->dataPosition;
      for (uint32_t i = 0; i < length; ++i) {
        // From start 100 with a step of 12, element 3 is read at 136. The position is computed in
        // 64 bits and held at the 32-bit maximum, since a wrapped one would point back to earlier
        // data.
        const uint64_t position = start + i * step;
        reader.MoveCurrentFrame(position > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(position));
        reader.SetArrayElementIndex(static_cast<int32_t>(i + 1));
        cursor.SelectElement(i);
        cursor.RunElement(&reader);
      }
      reader.EndField();
    } else {
      // A damaged tree without its element node leaves the elements as they are.
      if (found != kFieldAbsent) reader.EndField();
      for (uint32_t i = 0; found != kFieldAbsent && i < length; ++i) {
        cursor.SelectElement(i);
        NamedFieldConverter converter = nullptr;
        int element = reader.BeginField(kArrayElementFieldName, elementName, &converter, true);
        // Nothing was opened for an absent element, so EndField is passed over and the element
        // stays as it is.
        if (element == kFieldAbsent) continue;
        if (element > 0) {
          cursor.RunElement(&reader);
        } else if (converter != nullptr) {
          converter(&cursor, reader);
        }
        reader.EndField();
      }
    }
  }
  reader.EndArray();
}

template <class Archive>
void NestedArrayCommand(const ScriptFieldContext& context, ScriptTransferFrame& frame) {
  // The runner is the one the array field command was given, so this takes the element commands
  // out of the outer list even when the array has no elements.
  ScriptCommandRunner elements = TakeNestedCommands(context, frame);
  auto& archive = *static_cast<Archive*>(frame.archive);
  // Used when the frame brings no slot. A reader then fills an array that is dropped at the end,
  // but still moves past the stored elements.
  ManagedArraySlot empty{nullptr, -1};
  ManagedArraySlot* slot = frame.arraySlot != nullptr ? frame.arraySlot : &empty;
  ScriptArrayElementCursor cursor;
  cursor.Init(slot, context.elementClass, elements);
  constexpr ArchiveKind kKind = Archive::kKind;
  if constexpr (kKind == ArchiveKind::kLayoutTreeBuilder) {
    archive.BeginField(context.fieldName, context.elementClassName, nullptr, context.metaFlags);
    DescribeNestedElements(context, cursor, archive);
    archive.EndField();
  } else if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
    NestedArrayConverterInput input{slot, context.elementClass, &cursor.elementRunner};
    ReadNamedFieldOrConvert(archive, context.fieldName, context.elementClassName, true, &input,
                            [&] { ReadNamedNestedElements(context, cursor, archive); });
  } else if constexpr (kKind == ArchiveKind::kBinaryWriter) {
    // A missing array of length -1 is written as a count of 0, so the two cannot be told apart in
    // the data.
    uint32_t count = slot->length > 0 ? static_cast<uint32_t>(slot->length) : 0;
    archive.writer.WriteInline(&count, 4);
    for (uint32_t i = 0; i < count; ++i) {
      cursor.SelectElement(i);
      cursor.RunElement(frame.archive);
    }
  } else if constexpr (kKind == ArchiveKind::kBinaryReader || kKind == ArchiveKind::kSwappedBinaryReader) {
    // A count the data left cannot hold is a range violation (reported once) and reads as 0.
    uint32_t count = archive.ReadCount(1);
    // Compared in 64 bits, as the count is unsigned and the length may be -1. A count of 0 differs
    // from -1, and so gives a missing array an empty one.
    if (static_cast<int64_t>(count) != slot->length) ReplaceSlotArray(*slot, context.elementClass, count);
    const uint32_t length = slot->length > 0 ? static_cast<uint32_t>(slot->length) : 0;
    for (uint32_t i = 0; i < length; ++i) {
      cursor.SelectElement(i);
      cursor.RunElement(frame.archive);
    }
  } else if constexpr (kKind == ArchiveKind::kReferenceRemapper) {
    if (context.metaFlags != 0) archive.PushFlags(context.metaFlags);
    const uint32_t length = slot->length > 0 ? static_cast<uint32_t>(slot->length) : 0;
    for (uint32_t i = 0; i < length; ++i) {
      cursor.SelectElement(i);
      cursor.RunElement(frame.archive);
    }
    if (context.metaFlags != 0) archive.PopFlags();
  } else if constexpr (kKind == ArchiveKind::kJsonWriter) {
    // An array of nested objects.
    archive.WriteField(context.fieldName, context.metaFlags, [&] {
      // The value is made an array before any element is written, so an empty slot still gives an
      // empty JSON array.
      archive.current->SetArray();
      const uint32_t length = slot->length > 0 ? static_cast<uint32_t>(slot->length) : 0;
      for (uint32_t i = 0; i < length; ++i) {
        cursor.SelectElement(i);
        archive.WriteField(kArrayElementFieldName, 0, [&] { cursor.RunElement(frame.archive); });
      }
    });
  } else if constexpr (kKind == ArchiveKind::kJsonReader) {
    archive.ReadField(context.fieldName, context.metaFlags, kTypeNameObjectArray, [&] {
      const JsonValue* value = archive.current;
      if (value->IsNull()) {
        // JSON null reads as an empty array, not as a missing one. An array that is already empty
        // is kept.
        if (slot->length != 0) ReplaceSlotArray(*slot, context.elementClass, 0);
        return;
      }
      if (!value->IsArray()) {
        ReportMessage("A JSON array was expected for an array of script objects; the field keeps its array", 0,
                      __FILE__, 286, kReportError, 0, 0, 0);
        return;
      }
      const uint32_t count = value->Size();
      if (static_cast<int64_t>(count) != slot->length) ReplaceSlotArray(*slot, context.elementClass, count);
      const uint32_t length = slot->length > 0 ? static_cast<uint32_t>(slot->length) : 0;
      const char* savedTypeName = archive.typeName;
      for (uint32_t i = 0; i < length; ++i) {
        cursor.SelectElement(i);
        // Set again for each element, since the nested reads may leave another type name and value
        // behind. Both are put back after the loop for the rest of the surrounding field.
        archive.typeName = context.elementClassName;
        archive.current = &(*value)[static_cast<rapidjson::SizeType>(i)];
        cursor.RunElement(frame.archive);
      }
      archive.current = value;
      archive.typeName = savedTypeName;
    });
  }
}

template <class Archive>
void ArrayFieldCommand(const ScriptFieldContext& context, ScriptTransferFrame& frame) {
  ScriptFieldRuntime& runtime = GetScriptFieldRuntime();
  constexpr ArchiveKind kKind = Archive::kKind;
  const bool hasBase = frame.target.base != nullptr;
  // Without an object, as when a layout is described, there is nothing to load, and the inner
  // command gets a slot of length -1.
  ManagedArraySlot slot = hasBase ? runtime.LoadArraySlot(context, frame.target) : ManagedArraySlot{nullptr, -1};
  if constexpr (kKind == ArchiveKind::kBinaryWriter || kKind == ArchiveKind::kReferenceRemapper ||
                kKind == ArchiveKind::kJsonWriter) {
    // Writers always find an array: a missing one is written as an empty one.
    if (slot.length < 0) {
      // The new array goes into the slot only. Writers do not store it in the field, but a
      // reference pass with writeBack set does.
      slot.array = runtime.NewArray(context.elementClass, 0);
      slot.length = 0;
    }
  }
  ScriptTransferFrame inner{frame.target, frame.runner, frame.archive, &slot};
  // The inner command shares this command's context and runner, so it takes the nested commands
  // itself, and its changes to the slot are seen below.
  if (context.innerCommand != nullptr) context.innerCommand(context, inner);
  if (!hasBase) return;
  if constexpr (kKind == ArchiveKind::kReferenceRemapper) {
    // A pass that only looks at references leaves the field alone; one that writes back stores the
    // slot.
    if (static_cast<Archive*>(frame.archive)->writeBack != 0 && slot.length != -1) {
      runtime.StoreArraySlot(context, frame.target, slot);
    }
  } else if constexpr (kKind == ArchiveKind::kBinaryReader || kKind == ArchiveKind::kSwappedBinaryReader ||
                       kKind == ArchiveKind::kNamedFieldReader || kKind == ArchiveKind::kJsonReader) {
    // At -1 no array was read or could be made, so the field keeps its old one.
    if (slot.length != -1) runtime.StoreArraySlot(context, frame.target, slot);
  }
}

// Decides by archive kind whether a hook runs. Writers skip hooks marked afterRead and readers
// skip those marked beforeWrite. A reference pass runs afterRead hooks only when it writes back,
// and a layout description runs only hooks with neither mark.
template <class Archive>
void HookCommand(const ScriptFieldContext& context, ScriptTransferFrame& frame) {
  constexpr ArchiveKind kKind = Archive::kKind;
  bool runs;
  if constexpr (kKind == ArchiveKind::kBinaryWriter || kKind == ArchiveKind::kJsonWriter) {
    runs = context.afterRead == 0;
  } else if constexpr (kKind == ArchiveKind::kReferenceRemapper) {
    runs = context.afterRead == 0 || static_cast<Archive*>(frame.archive)->writeBack != 0;
  } else if constexpr (kKind == ArchiveKind::kLayoutTreeBuilder) {
    runs = context.afterRead == 0 && context.beforeWrite == 0;
  } else {
    runs = context.beforeWrite == 0;
  }
  if (!runs || frame.target.base == nullptr) return;
  // For a value inside an object or array the hook gets the address of the value, not of its
  // holder: base plus extra.
  void* target = frame.target.inObject != 0 ? static_cast<void*>(frame.target.base)
                                            : static_cast<void*>(frame.target.base + frame.target.extra);
  GetScriptFieldRuntime().InvokeHook(context.hookMethod, target);
}


// The two binary readers and the writer share one nested field command: they only run the nested
// commands.
template <class Archive>
using SharedNestedArchive = std::conditional_t<Archive::kKind == ArchiveKind::kBinaryReader ||
                                                   Archive::kKind == ArchiveKind::kSwappedBinaryReader,
                                               BinaryWriter, Archive>;
template <class Archive>
void SharedNestedFieldCommand(const ScriptFieldContext& context, ScriptTransferFrame& frame) {
  // This works because the binary branch passes the archive on as an untyped pointer, and each
  // nested command casts it to its own type.
  NestedFieldCommand<SharedNestedArchive<Archive>>(context, frame);
}
// The three readers share one array field command and one hook command.
template <class Archive>
using SharedReaderArchive = std::conditional_t<Archive::kKind == ArchiveKind::kSwappedBinaryReader ||
                                                   Archive::kKind == ArchiveKind::kNamedFieldReader,
                                               BinaryReader, Archive>;
template <class Archive>
void SharedArrayFieldCommand(const ScriptFieldContext& context, ScriptTransferFrame& frame) {
  // Sharing is possible because the reader branches never touch the archive themselves. A reader
  // branch that did would cast it to the wrong class.
  ArrayFieldCommand<SharedReaderArchive<Archive>>(context, frame);
}
template <class Archive>
void SharedHookCommand(const ScriptFieldContext& context, ScriptTransferFrame& frame) {
  // Only the reference branch casts the archive, and the remapper keeps its own version, so the
  // readers can share this one too.
  HookCommand<SharedReaderArchive<Archive>>(context, frame);
}

}  // namespace

ScriptFieldCommandFunction GetScriptNestedFieldCommand(ArchiveKind kind) {
  return VisitArchiveKind(kind, []<class Archive>() -> ScriptFieldCommandFunction { return &SharedNestedFieldCommand<Archive>; });
}
ScriptFieldCommandFunction GetScriptNestedArrayCommand(ArchiveKind kind) {
  // Not shared between kinds, because the array command calls its archive directly in each branch
  // and so needs the exact type.
  return VisitArchiveKind(kind, []<class Archive>() -> ScriptFieldCommandFunction { return &NestedArrayCommand<Archive>; });
}
ScriptFieldCommandFunction GetScriptArrayFieldCommand(ArchiveKind kind) {
  return VisitArchiveKind(kind, []<class Archive>() -> ScriptFieldCommandFunction { return &SharedArrayFieldCommand<Archive>; });
}
ScriptFieldCommandFunction GetScriptHookCommand(ArchiveKind kind) {
  return VisitArchiveKind(kind, []<class Archive>() -> ScriptFieldCommandFunction { return &SharedHookCommand<Archive>; });
}

bool AddScriptHookCommand(ArchiveKind kind, const ManagedMethodRef& method, bool beforeWrite, bool afterRead,
                          ScriptFieldCommandList& list) {
  ScriptFieldCommandFunction function = GetScriptHookCommand(kind);
  // Having no hook, or no command for this archive kind, counts as success. False means only that
  // the list could not grow.
  if (method.IsEmpty() || function == nullptr) return true;
  ScriptFieldCommand command{};
  command.function = function;
  command.context.hookMethod = method;
  command.context.beforeWrite = beforeWrite ? 1 : 0;
  command.context.afterRead = afterRead ? 1 : 0;
  return list.PushBack(command);
}

// Puts the command directly in front of its nested commands, the order that TakeNestedCommands
// relies on.
bool AddNestedScriptCommands(ScriptFieldCommandFunction function, const ScriptFieldContext& context,
                             const ScriptFieldCommandList& nested, ScriptFieldCommandList& list) {
  ScriptFieldCommand command{function, context};
  // Counts deeper levels too. If the nested list is a command with two inner ones plus a plain
  // field, it holds 4 commands and the count is 4, not 2.
  command.context.nestedCount = static_cast<int32_t>(nested.Size());
  // Room for the command and all nested ones is made at once. Otherwise a later failure could
  // leave the command in the list with a count that covers commands which do not belong to it.
  if (!list.commands.ReserveElements(list.Size() + 1 + nested.Size())) {
    ENGINE_REPORT(kReportMemoryError, "A script field command list could not grow past %zu commands", list.Size());
    return false;
  }
  list.PushBack(command);
  return list.Append(nested);
}
