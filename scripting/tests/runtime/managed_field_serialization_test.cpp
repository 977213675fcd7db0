// Managed-field serialisation over the test scripts: stored bytes and layout trees of script
// fields in every archive kind, field selection and the depth limit, nested classes and structs,
// arrays and lists, references and the references-only program, the hooks, the cache of programs and
// the script component's managed fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/reporting/report_once.h"
#include "objects/cloning/object_cloning.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/classes/script_class_record.h"
#include "scripting/components/script_component.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/serialization/class_order_table.h"
#include "scripting/serialization/managed_transfer_programs.h"
#include "scripting/serialization/script_json_bindings.h"
#include "scripting/tests/runtime/managed_record.h"
#include "scripting/tests/runtime/script_manager_fixture.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "serialization/tests/stored_object.h"

namespace {

// Turns pairs of hex digits into bytes in the order written, so a value appears as it is stored:
// "04030201" gives 04 03 02 01, the little-endian form of 0x01020304. Spaces may stand only
// between pairs. Each pair must be complete, because the cursor moves two characters at a time.
std::vector<uint8_t> Hex(const char* text) {
  std::vector<uint8_t> bytes;
  for (const char* c = text; *c != '\0';) {
    if (*c == ' ') {
      ++c;
      continue;
    }
    bytes.push_back(static_cast<uint8_t>(std::stoul(std::string(c, 2), nullptr, 16)));
    c += 2;
  }
  return bytes;
}

// The helpers find a field by name through the runtime and then work on its raw memory. A test can
// therefore set up or inspect an object without going through the serialisation code it checks.
class ManagedFields : public LoadedScriptsTest {
 protected:
  // Runs the script's constructor, so a new object already holds that class's initial values.
  // Several tests store such an object untouched, and their expected bytes are those initial
  // values.
  ManagedObject* New(const char* className) {
    ManagedObject* object = NewManagedObjectConstructedLogged(ScriptClass(className));
    EXPECT_NE(object, nullptr);
    return object;
  }
  static ManagedClass* ClassOf(ManagedObject* object) { return gScriptRuntimeApi.RuntimeObjectGetClass(object); }
  // The runtime's field offset counts from the start of the object, so it is added to the object
  // pointer itself, with no allowance for the header.
  static char* FieldAddress(ManagedObject* object, const char* name) {
    ManagedField* field = gScriptRuntimeApi.RuntimeClassGetFieldByName(ClassOf(object), name);
    EXPECT_NE(field, nullptr) << name;
    return reinterpret_cast<char*>(object) + gScriptRuntimeApi.RuntimeFieldGetOffset(field);
  }
  // Copies sizeof(T) bytes with no type check, so T must have the field's exact width: uint8_t for
  // a bool, char16_t for a script char, ManagedObject* for a reference.
  template <class T>
  static T Get(ManagedObject* object, const char* name) {
    T value;
    std::memcpy(&value, FieldAddress(object, name), sizeof value);
    return value;
  }
  // A plain byte copy, meant for values. References go through SetReference, which tells the
  // runtime which object owns the field.
  template <class T>
  static void Set(ManagedObject* object, const char* name, T value) {
    std::memcpy(FieldAddress(object, name), &value, sizeof value);
  }
  // Gives the runtime the field's address, the owning object and the new value, so the store is
  // the runtime's own and not a copy made behind it. A null value clears the field.
  static void SetReference(ManagedObject* object, const char* name, ManagedObject* value) {
    ManagedObject* exception = nullptr;
    gScriptRuntimeApi.RuntimeEntry046(FieldAddress(object, name), reinterpret_cast<uintptr_t>(object),
                                      reinterpret_cast<uintptr_t>(value), &exception);
  }
  static std::string Text(ManagedObject* string) {
    CoreString out;
    ManagedStringToCoreString(out, string);
    return out.CStr();
  }
  // The class record stays null unless a test passes one. The depth limit test does, because it
  // relies on the program being cached between two stores.
  static ManagedRecord Record(ManagedObject* object, ScriptClassRecord* record = nullptr) {
    return ManagedRecord{object, ClassOf(object), record};
  }
  // The stored layout's child of the root with that field name.
  static LayoutTreeIterator Child(StoredObject& stored, const char* name) {
    // Looks at the root's direct children only, so a field of a nested class is not found by its
    // own name.
    for (LayoutTreeIterator child = stored.tree.Root().FirstChild(); !child.IsNull(); child = child.NextSibling()) {
      if (std::strcmp(child.FieldName(), name) == 0) return child;
    }
    ADD_FAILURE() << "no stored field " << name;
    // The failure is already recorded. Returning the root instead of a null iterator lets callers
    // go on to chain Node() or TypeName() on the result.
    return stored.tree.Root();
  }
  Object* NewEngineObject() {
    Object* object = CreateObjectOfType(FindTypeById(kClassIdEntity), 0, kMemoryTagDefault, kCreateRegisterLocked);
    EXPECT_NE(object, nullptr);
    // The list belongs to the fixture's base class, so each engine object made here is also known
    // to it.
    objects.push_back(object);
    return object;
  }
};

TEST_F(ManagedFields, PrimitiveFieldsStoreAlignedBytesDescribeTheirFlagsAndReadBackFromTheOtherByteOrder) {
  ManagedObject* source = New("BasicFields");
  ManagedRecord record = Record(source);
  StoredObject stored;
  stored.Store(record, "BasicFields");
  // One byte and three of padding, a four-byte integer, an eight-byte integer, then two bytes and
  // two of padding: 4 + 4 + 8 + 4 = 20 bytes.
  EXPECT_EQ(stored.Bytes(), Hex("01000000 04030201 FEFFFFFFFFFFFFFF 41000000"));

  LayoutTreeIterator b = Child(stored, "b");
  EXPECT_STREQ(b.TypeName(), kTypeNameUInt8);
  // The flags are compared whole: a bool is marked as such and as followed by alignment, and
  // carries no other flag. The char below is checked for its one bit only.
  EXPECT_EQ(b.Node().metaFlags, kFieldBool | kFieldAlignedAfter);
  LayoutTreeIterator c = Child(stored, "c");
  EXPECT_STREQ(c.TypeName(), kTypeNameUInt16);
  EXPECT_EQ(c.Node().metaFlags & kFieldScriptChar, kFieldScriptChar);

  // The twin of the other byte order, read by the swapping reader.
  stored.SetBytes(Hex("01000000 01020304 FFFFFFFFFFFFFFFE 00410000"));
  ManagedObject* target = New("BasicFields");
  // The constructor has already filled in the values expected below, so they are overwritten
  // first. Otherwise a reader that did nothing would pass.
  Set<uint8_t>(target, "b", 0);
  Set<int32_t>(target, "i", 0);
  Set<int64_t>(target, "l", 0);
  Set<char16_t>(target, "c", u'z');
  ManagedRecord into = Record(target);
  // The result is the number of bytes consumed, and it includes the padding after the last field.
  EXPECT_EQ(stored.ReadBinary<SwappedBinaryReader>(into), 20u);
  EXPECT_EQ(Get<uint8_t>(target, "b"), 1);
  EXPECT_EQ(Get<int32_t>(target, "i"), 0x01020304);
  EXPECT_EQ(Get<int64_t>(target, "l"), -2);
  EXPECT_EQ(Get<char16_t>(target, "c"), u'A');
}

TEST_F(ManagedFields, OnlySelectedFieldsAreWrittenAndReadBack) {
  ManagedObject* source = New("SelectedFields");
  // The value 99 would show up as 63 in the bytes below if the field were selected.
  Set<int32_t>(source, "p", 99);  // private and not marked: never stored
  ManagedRecord record = Record(source);
  StoredObject stored;
  stored.Store(record, "SelectedFields");
  // In order: the integer 7, a bool with padding, -2 in two bytes with padding, the string as its
  // length 2, its characters 68 69 and padding up to four bytes, then 1.5 as 0x3FC00000.
  EXPECT_EQ(stored.Bytes(), Hex("07000000 01000000 FEFF0000 02000000 68690000 0000C03F"));
  EXPECT_EQ(Child(stored, "b").Node().metaFlags & kFieldBool, kFieldBool);

  // The first pass reads by position with the binary reader, the second matches fields by name
  // against the stored layout tree. Both must give the same object.
  for (int reader = 0; reader < 2; ++reader) {
    ManagedObject* target = New("SelectedFields");
    ManagedMethodRef clear = FindMethodByName(ScriptClass("SelectedFields"), "Clear");
    ManagedObject* exception = nullptr;
    gScriptRuntimeApi.RuntimeInvokeMethod(clear.method, target, nullptr, &exception);
    // This differs from the source's 99, so finding 3 afterwards shows that the reader neither
    // filled nor reset the unselected field.
    Set<int32_t>(target, "p", 3);
    ManagedRecord into = Record(target);
    if (reader == 0) {
      stored.ReadBinary<BinaryReader>(into);
    } else {
      stored.ReadNamed(into, "SelectedFields");
    }
    EXPECT_EQ(Get<int32_t>(target, "a"), 7);
    EXPECT_EQ(Get<uint8_t>(target, "b"), 1);
    EXPECT_EQ(Get<int16_t>(target, "s"), -2);
    EXPECT_EQ(Text(Get<ManagedObject*>(target, "t")), "hi");
    EXPECT_EQ(Get<float>(target, "f"), 1.5f);
    EXPECT_EQ(Get<int32_t>(target, "p"), 3);
  }
}

TEST_F(ManagedFields, NullNestedClassesGetObjectsFromEveryKindAndAnAbsentNestedFieldLeavesItsTreeUntouched) {
  // Every kind that runs the nested commands gives a null nested field a constructed object, the
  // writer included.
  for (int kind = 0; kind < 3; ++kind) {
    ManagedObject* holder = New("NestedHolder");
    // The whole test depends on the constructor leaving this field null. If it were already set,
    // the checks below would prove nothing about the serialiser.
    ASSERT_EQ(Get<ManagedObject*>(holder, "middle"), nullptr);
    ManagedRecord record = Record(holder);
    StoredObject stored;
    stored.Store(record, "NestedHolder");
    if (kind == 0) {
      ManagedObject* middle = Get<ManagedObject*>(holder, "middle");
      ASSERT_NE(middle, nullptr);
      EXPECT_EQ(Get<int32_t>(middle, "w"), 4);  // its constructor ran
      ManagedObject* inner = Get<ManagedObject*>(middle, "inner");
      ASSERT_NE(inner, nullptr);
      ASSERT_NE(Get<ManagedObject*>(inner, "leaf"), nullptr);
      // Nested fields are written in place, depth first: the middle object's 4, the values of the
      // two objects below it, and last the holder's own tail, 11. No marker or count separates the
      // levels.
      EXPECT_EQ(stored.Bytes(), Hex("04000000 05000000 09000000 0B000000"));
    }
    if (kind == 1) {
      // The target is new and its nested field null, so an object found there after the read was
      // made by the reader and not by the earlier store.
      ManagedObject* target = New("NestedHolder");
      ManagedRecord into = Record(target);
      stored.ReadBinary<BinaryReader>(into);
      ASSERT_NE(Get<ManagedObject*>(target, "middle"), nullptr);
    }
    if (kind == 2) {
      ManagedObject* target = New("NestedHolder");
      ManagedRecord into = Record(target);
      stored.ReadNamed(into, "NestedHolder");
      ASSERT_NE(Get<ManagedObject*>(target, "middle"), nullptr);
    }
  }

  // A stored tree without the nested field: the nested objects, three levels deep, keep their values
  // and the next field is still read.
  ManagedObject* source = New("NestedHolder");
  ManagedRecord record = Record(source);
  StoredObject stored;
  stored.Store(record, "NestedHolder");
  LayoutTreeIterator middle = Child(stored, "middle");
  // Only the node's name in the tree changes; the stored bytes stay as they were. The named reader
  // looks for "middle" and finds no such child.
  middle.Node().fieldName = Child(stored, "middle").Node().typeName;  // renamed away: absent
  ManagedObject* target = New("NestedHolder");
  ManagedRecord into = Record(target);
  // The binary reader goes by position, so the renamed node does not disturb it. It also leaves
  // the stored 4, 5 and 9 in the nested objects, which is why they are given other values next.
  stored.ReadBinary<BinaryReader>(into);  // makes the nested objects
  ManagedObject* targetMiddle = Get<ManagedObject*>(target, "middle");
  ManagedObject* targetInner = Get<ManagedObject*>(targetMiddle, "inner");
  ManagedObject* targetLeaf = Get<ManagedObject*>(targetInner, "leaf");
  // The negative values differ from the stored ones at every level, so a nested field that was
  // read or rebuilt after all would show. The tail is zeroed for the opposite reason: it has to be
  // read again as 11.
  Set<int32_t>(targetMiddle, "w", -4);
  Set<int32_t>(targetInner, "x", -5);
  Set<int32_t>(targetLeaf, "y", -9);
  Set<int32_t>(target, "tail", 0);
  stored.ReadNamed(into, "NestedHolder");
  // The same pointer means the object was kept, not replaced by a new one with equal values.
  EXPECT_EQ(Get<ManagedObject*>(target, "middle"), targetMiddle);
  EXPECT_EQ(Get<int32_t>(targetMiddle, "w"), -4);
  EXPECT_EQ(Get<int32_t>(targetInner, "x"), -5);
  EXPECT_EQ(Get<int32_t>(targetLeaf, "y"), -9);
  EXPECT_EQ(Get<int32_t>(target, "tail"), 11);
}

// Takes the place of the runtime's object allocation and always fails. The signature has to match
// the API entry it is assigned to.
ManagedObject* RefuseEveryObject(ManagedDomain*, ManagedClass*) { return nullptr; }

// When the object of a null nested class field cannot be made, its fields are not run on a null base:
// one report says so and the holder's other fields still go through.
TEST_F(ManagedFields, ANestedFieldWhoseObjectCannotBeMadeIsSkippedWithOneReport) {
  ManagedObject* holder = New("NestedHolder");
  ManagedRecord record = Record(holder);
  // The API table is global, so the real entry is kept and put back before any check runs. Left in
  // place, the refusal would break each later allocation through this entry.
  const auto realObjectNew = gScriptRuntimeApi.RuntimeObjectNew;
  gScriptRuntimeApi.RuntimeObjectNew = &RefuseEveryObject;
  // The message is reported once and then remembered. Without forgetting earlier messages, one
  // already reported by another test would be suppressed here and the count would be 0.
  ClearReportedMessageSet();
  StoredObject stored;
  {
    ReportCounter reports;
    stored.Store(record, "NestedHolder");
    // The second store meets the same null field again and must stay quiet, hence one report for
    // two stores.
    stored.Store(record, "NestedHolder");
    gScriptRuntimeApi.RuntimeObjectNew = realObjectNew;
    int skipped = 0;
    for (const ReportCounter::Report& report : reports.reports) {
      // Only the message under test is counted, so other reports made while allocation fails do
      // not affect the result.
      if (report.text.find("could not be made") != std::string::npos) ++skipped;
    }
    EXPECT_EQ(skipped, 1);
  }
  EXPECT_EQ(Get<ManagedObject*>(holder, "middle"), nullptr);
  // Each store starts afresh, so these are the second store's bytes alone: the tail, 11. The
  // twelve bytes of the nested objects are missing and nothing is written in their place.
  EXPECT_EQ(stored.Bytes(), Hex("0B000000")) << "only the holder's own field was written";
}

TEST_F(ManagedFields, AnArrayOfStructsHoldingAStructRoundTripsEveryElement) {
  ManagedObject* source = New("StructArrays");
  ManagedMethodRef make = FindMethodByName(ScriptClass("StructArrays"), "Make");
  int32_t count = 3;
  // Invoking takes the address of a value argument, hence a pointer to the count. The null target
  // in the call below means the method is static.
  void* arguments[] = {&count};
  ManagedObject* exception = nullptr;
  ManagedObject* points = gScriptRuntimeApi.RuntimeInvokeMethod(make.method, nullptr, arguments, &exception);
  ASSERT_NE(points, nullptr);
  SetReference(source, "points", points);
  ManagedRecord record = Record(source);
  StoredObject stored;
  stored.Store(record, "StructArrays");
  // Count, then per element x, u (aligned) and v.
  EXPECT_EQ(stored.Bytes(), Hex("03000000 0A000000 14000000 0000003F 0B000000 15000000 0000C03F 0C000000 16000000 "
                                "00002040"));
  for (int reader = 0; reader < 2; ++reader) {
    ManagedObject* target = New("StructArrays");
    ManagedRecord into = Record(target);
    if (reader == 0) {
      stored.ReadBinary<BinaryReader>(into);
    } else {
      stored.ReadNamed(into, "StructArrays");
    }
    ManagedObject* read = Get<ManagedObject*>(target, "points");
    ASSERT_EQ(GetManagedArrayLength(read), 3u);
    // The step between elements in memory is asked of the runtime and not taken from the twelve
    // stored bytes, because the managed layout need not match the stored one.
    const uint32_t size = static_cast<uint32_t>(gScriptRuntimeApi.RuntimeClassGetArrayElementSize(
        gScriptRuntimeApi.RuntimeClassGetElementClass(ClassOf(read))));
    for (uint32_t k = 0; k < 3; ++k) {
      const char* element = ManagedArrayElementAddress(read, k, size);
      const char* expected = ManagedArrayElementAddress(points, k, size);
      // Whole elements are compared in memory, so the nested struct's fields are covered without
      // naming them.
      EXPECT_EQ(std::memcmp(element, expected, size), 0) << "element " << k << " reader " << reader;
    }
  }
}

TEST_F(ManagedFields, ReferenceFieldsInFileAndMemoryMode) {
  ManagedObject* source = New("ReferenceFields");
  ManagedRecord record = Record(source);
  StoredObject file;
  // The archive flag selects file mode. The second store below leaves it out and so writes memory
  // mode.
  file.Store(record, "ReferenceFields", kArchiveFromFile);
  // f, the empty array, n's null o and the null direct reference: twelve zero bytes each.
  EXPECT_EQ(file.Bytes(), Hex("00000000 00000000 000000000000000000000000 000000000000000000000000"));

  Object* engineObject = NewEngineObject();
  ManagedObject* wrapper = GetOrCreateScriptObject(engineObject);
  SetReference(source, "direct", wrapper);
  StoredObject memory;
  memory.Store(record, "ReferenceFields");
  const GlobalObjectId id = engineObject->GetObjectId();
  std::vector<uint8_t> expected = Hex("00000000 00000000 000000000000000000000000");
  // In memory mode a reference holds the object's id, low byte first, and then eight zero bytes:
  // an id of 0x0102 would be stored as 02 01 00 00 and eight zeros. The slot is twelve bytes wide,
  // as in file mode, so both forms are 32 bytes long.
  for (int k = 0; k < 4; ++k) expected.push_back(static_cast<uint8_t>(uint32_t(id) >> (8 * k)));
  for (int k = 0; k < 8; ++k) expected.push_back(0);
  EXPECT_EQ(memory.Bytes(), expected);
  ManagedObject* target = New("ReferenceFields");
  ManagedRecord into = Record(target);
  memory.ReadBinary<BinaryReader>(into);
  // Pointer equality shows that the id led back to the engine object's existing wrapper and that
  // no second wrapper was made.
  EXPECT_EQ(Get<ManagedObject*>(target, "direct"), wrapper);
  // Described as a reference to its class; the named reader accepts any stored type name.
  EXPECT_STREQ(Child(memory, "direct").TypeName(), "Ref<$EngineObject>");
  ManagedObject* named = New("ReferenceFields");
  ManagedRecord namedInto = Record(named);
  memory.ReadNamed(namedInto, "ReferenceFields");
  EXPECT_EQ(Get<ManagedObject*>(named, "direct"), wrapper);
}

TEST_F(ManagedFields, ArraysStoreCountsReuseOrReplaceTheArrayAndRefuseCountsTheDataCannotHold) {
  ManagedObject* source = New("ArrayFields");
  ManagedRecord record = Record(source);
  {
    // Null arrays and a null list are written as empty ones.
    StoredObject stored;
    stored.Store(record, "ArrayFields");
    // One zero count for each of the four fields. Null and empty are therefore stored alike, and
    // the read below gives an empty array or list where the source had null.
    EXPECT_EQ(stored.Bytes(), Hex("00000000 00000000 00000000 00000000"));
    ManagedObject* target = New("ArrayFields");
    ManagedRecord into = Record(target);
    stored.ReadBinary<BinaryReader>(into);
    ASSERT_NE(Get<ManagedObject*>(target, "ints"), nullptr);
    EXPECT_EQ(GetManagedArrayLength(Get<ManagedObject*>(target, "ints")), 0u);
    ASSERT_NE(Get<ManagedObject*>(target, "names"), nullptr);
    ManagedObject* list = Get<ManagedObject*>(target, "list");
    ASSERT_NE(list, nullptr);
    // The list's own element count is read from its private _size field, since a list is an object
    // around an array and not an array itself.
    EXPECT_EQ(Get<int32_t>(list, "_size"), 0);
  }
  // Goes from the field to its type, from there to the array class and then to the element class,
  // which is what making a new array needs.
  ManagedClass* boolClass = gScriptRuntimeApi.RuntimeClassGetElementClass(
      gScriptRuntimeApi.RuntimeTypeGetClass(gScriptRuntimeApi.RuntimeFieldGetType(
          gScriptRuntimeApi.RuntimeClassGetFieldByName(ScriptClass("ArrayFields"), "flags"))));
  ManagedObject* flags = NewManagedArray(boolClass, 1, 3);
  // Elements 0 and 2 are set and 1 is left clear, so the pattern shows both the order and the
  // one-byte step.
  ManagedArrayElementAddress(flags, 0, 1)[0] = 1;
  ManagedArrayElementAddress(flags, 2, 1)[0] = 1;
  SetReference(source, "flags", flags);
  StoredObject stored;
  stored.Store(record, "ArrayFields");
  const std::vector<uint8_t> written = stored.Bytes();
  // The count 3, then 01 00 01 and one padding byte. Bool elements are packed, and alignment comes
  // once after the whole array, not after each element.
  EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.begin() + 8), Hex("03000000 01000100"));

  // A null list reads as a new list of the stored count.
  std::vector<uint8_t> bytes = Hex("00000000 05000000 0100000002000000030000000400000005000000 02000000 "
                                   "0100000002000000 00000000");
  stored.SetBytes(bytes);
  ManagedObject* target = New("ArrayFields");
  ManagedRecord into = Record(target);
  stored.ReadBinary<BinaryReader>(into);
  ManagedObject* ints = Get<ManagedObject*>(target, "ints");
  ASSERT_EQ(GetManagedArrayLength(ints), 5u);
  ManagedObject* list = Get<ManagedObject*>(target, "list");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Get<int32_t>(list, "_size"), 2);
  // The same count keeps the array; one more replaces it.
  stored.ReadBinary<BinaryReader>(into);
  EXPECT_EQ(Get<ManagedObject*>(target, "ints"), ints);
  // Byte 4 is the low byte of the integer array's count. Raising it to 6 needs a sixth value at
  // byte 28, or the list's count would be taken for that value.
  bytes[4] = 6;
  bytes.insert(bytes.begin() + 28, {6, 0, 0, 0});
  stored.SetBytes(bytes);
  stored.ReadBinary<BinaryReader>(into);
  EXPECT_NE(Get<ManagedObject*>(target, "ints"), ints);
  EXPECT_EQ(GetManagedArrayLength(Get<ManagedObject*>(target, "ints")), 6u);

  // A count the data left cannot hold: one report, the read fails and the field holds an empty array.
  stored.SetBytes(Hex("00000000 FFFFFF7F 0000000000000000000000000000000000000000"));
  ReportCounter reports;
  stored.ReadBinary<BinaryReader>(into);
  EXPECT_TRUE(stored.failed);
  EXPECT_EQ(reports.Total(), 1);
  ASSERT_NE(Get<ManagedObject*>(target, "ints"), nullptr);
  EXPECT_EQ(GetManagedArrayLength(Get<ManagedObject*>(target, "ints")), 0u);
}

TEST_F(ManagedFields, TheDepthLimitDropsDeepClassFieldsWithOneWarningPerCacheBuild) {
  // The class record holds the cached programs. With it the second store finds the program already
  // built, and the depth warning is not repeated.
  ScriptClassRecord* classRecord = CreateScriptClassRecord(ScriptClass("DeepHolder"), 0, 0);
  ASSERT_NE(classRecord, nullptr);
  ManagedObject* source = New("DeepHolder");
  ManagedRecord record = Record(source, classRecord);
  ReportCounter reports;
  StoredObject stored;
  stored.Store(record, "DeepHolder");
  EXPECT_EQ(reports.Count(kReportWarning), 1);
  // v of D1 to D8; D8's next (a class at depth 8) is left out.
  EXPECT_EQ(stored.Bytes(), Hex("01000000 02000000 03000000 04000000 05000000 06000000 07000000 08000000"));
  StoredObject again;
  again.Store(record, "DeepHolder");
  EXPECT_EQ(reports.Count(kReportWarning), 1);  // cached: no second build
  // The swapped reader's program is built at every call, and warns every time.
  ManagedObject* target = New("DeepHolder");
  ManagedRecord into = Record(target, classRecord);
  stored.ReadBinary<SwappedBinaryReader>(into);
  stored.ReadBinary<SwappedBinaryReader>(into);
  // One warning from the first store, none from the second and one from each swapped read: 1 + 0 +
  // 2 = 3.
  EXPECT_EQ(reports.Count(kReportWarning), 3);
  ReleaseScriptClassRecord(classRecord);
}

TEST_F(ManagedFields, TruncatedOrDamagedDataIsReadWithoutHarmByEveryReader) {
  // Between them these classes cover strings, struct arrays, counted arrays and lists, nested
  // classes and references. Nothing is checked after a read: the test passes if every reader
  // returns.
  for (const char* className : {"SelectedFields", "StructArrays", "ArrayFields", "NestedHolder", "ReferenceFields"}) {
    ManagedObject* source = New(className);
    ManagedRecord record = Record(source);
    StoredObject stored;
    stored.Store(record, className);
    const std::vector<uint8_t> full = stored.Bytes();
    // Tries every length shorter than the full data, starting with none at all, so a cut falls
    // inside each value and each count as well as between them.
    for (size_t length = 0; length < full.size(); ++length) {
      std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(length));
      // The mask depends on the length, so each cut is damaged differently: length 1 gives 37, and
      // length 7 gives 259, kept as 3. Counts and string lengths become arbitrary numbers this
      // way.
      for (uint8_t& byte : cut) byte ^= static_cast<uint8_t>(length * 37);  // damaged as well as cut
      stored.SetBytes(cut);
      ManagedObject* target = New(className);
      ManagedRecord into = Record(target);
      // All three readers use the same target, so the later ones also meet whatever the earlier
      // ones left half filled. The layout tree is still the intact one, which means the named
      // reader sees a correct description of damaged bytes.
      stored.ReadBinary<BinaryReader>(into);
      stored.ReadBinary<SwappedBinaryReader>(into);
      stored.ReadNamed(into, className);
    }
  }
}

// Replaces one id with another and returns any other id unchanged, a null reference included. It
// counts every call, matched or not, so a test can tell how many references were visited.
class MapOne final : public RemapperFunctor {
 public:
  GlobalObjectId Remap(GlobalObjectId reference, uint32_t) override {
    ++calls;
    return reference == from ? to : reference;
  }
  GlobalObjectId from = 0;
  GlobalObjectId to = 0;
  int calls = 0;
};

TEST_F(ManagedFields, TheReferencesOnlyProgramKeepsOnlyWhatCanHoldAReferenceAndTheRemapperWritesBackOnRequest) {
  ScriptClassRecord* classRecord = CreateScriptClassRecord(ScriptClass("ReferenceFields"), 0, 0);
  ASSERT_NE(classRecord, nullptr);
  uint8_t flag = 0;
  const ScriptFieldCommandList* program = GetCachedTransferProgram(classRecord, kArchiveKeyRemap, &flag);
  ASSERT_NE(program, nullptr);
  // n's nested command with o's command, then the direct reference.
  ASSERT_EQ(program->Size(), 3u);
  EXPECT_STREQ(program->commands.data[0].context.fieldName, "n");
  // The program is a flat list: a nested count of 1 means that the next command belongs to this
  // one. So "o" follows at index 1, and "direct" at index 2 is the holder's own again.
  EXPECT_EQ(program->commands.data[0].context.nestedCount, 1);
  EXPECT_STREQ(program->commands.data[1].context.fieldName, "o");
  EXPECT_STREQ(program->commands.data[2].context.fieldName, "direct");

  Object* first = NewEngineObject();
  Object* second = NewEngineObject();
  ManagedObject* source = New("ReferenceFields");
  ManagedObject* holder = New("ReferenceHolder");
  SetReference(source, "n", holder);
  SetReference(holder, "o", GetOrCreateScriptObject(first));
  MapOne functor;
  functor.from = first->GetObjectId();
  functor.to = second->GetObjectId();
  // The pass without write-back has to come first. It must leave the reference on the first
  // object; after a writing pass the field would already name the second one.
  for (bool writeBack : {false, true}) {
    ReferenceRemapper remapper;
    remapper.Init(0, writeBack);
    remapper.functor = &functor;
    TransferManagedObjectRemap(remapper, source, ScriptClass("ReferenceFields"), classRecord);
    EXPECT_EQ(GetNativeObjectOfWrapper(Get<ManagedObject*>(holder, "o")), writeBack ? second : first);
  }
  // Each pass visits two references, the nested one and the direct one, which is still null here.
  // Two passes make four calls, so a null reference reaches the functor too.
  EXPECT_EQ(functor.calls, 4);
  ReleaseScriptClassRecord(classRecord);
}

TEST_F(ManagedFields, WritersCallTheBeforeHookReadersTheAfterHookAndTheDescriberNeither) {
  ManagedObject* source = New("CallbackFields");
  ManagedRecord record = Record(source);
  StoredObject stored;
  LayoutTreeBuilder builder;
  // The describer is run alone on a tree set up by hand. Store also describes the object, but it
  // writes as well, and the hook's effect could then not be told apart.
  builder.Init(&stored.tree, 0, nullptr, 0);
  DescribeObjectLayout(record, builder, "CallbackFields");
  EXPECT_EQ(Get<int32_t>(source, "value"), 0);  // the describer called nothing
  stored.Store(record, "CallbackFields");
  EXPECT_EQ(Get<int32_t>(source, "value"), 42);  // the writer called the before hook first
  // 0x2A is 42, the value the hook set and not the earlier 0, so the hook ran before the field was
  // written.
  EXPECT_EQ(stored.Bytes(), Hex("2A000000"));
  ManagedObject* target = New("CallbackFields");
  ManagedRecord into = Record(target);
  stored.ReadBinary<BinaryReader>(into);
  EXPECT_EQ(Get<int32_t>(target, "value"), 42);  // read, and no before hook ran on the reader
}

TEST_F(ManagedFields, ValueClassFieldsUseTheNativeStoredForms) {
  ManagedObject* source = New("ValueFields");
  const float position[3] = {1, 2, 3};
  std::memcpy(FieldAddress(source, "position"), position, sizeof position);
  const uint8_t tint[4] = {1, 2, 3, 4};
  std::memcpy(FieldAddress(source, "tint"), tint, 4);
  // Bit 5 alone is set; the version upgrade at the end of the test depends on it.
  Set<uint32_t>(source, "mask", 0x20);
  ManagedRecord record = Record(source);
  StoredObject stored;
  stored.Store(record, "ValueFields");
  EXPECT_STREQ(Child(stored, "position").TypeName(), kTypeNameFloat3);
  EXPECT_STREQ(Child(stored, "rotation").TypeName(), kTypeNameQuat);
  EXPECT_STREQ(Child(stored, "tint").TypeName(), kTypeNameColor);
  EXPECT_EQ(Child(stored, "tint").Node().version, 2);
  EXPECT_STREQ(Child(stored, "mask").TypeName(), kTypeNameBitMask);
  EXPECT_STREQ(Child(stored, "corners").TypeName(), kTypeNameVector);
  // 12 + 16 + 4 + 4 + 64 bytes and the empty array's count.
  ASSERT_EQ(stored.Size(), 104u);
  std::vector<uint8_t> bytes = stored.Bytes();
  // The colour starts after the 12 bytes of the position and the 16 of the rotation, at byte 28,
  // and its four bytes are stored in memory order.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 28, bytes.begin() + 32), Hex("01020304"));

  // A byte colour keeps its stored byte order in the swapping reader; a mask word is swapped.
  ManagedObject* swapped = New("ValueFields");
  ManagedRecord into = Record(swapped);
  // The mask lies at bytes 32 to 35. Changing 20 00 00 00 to 00 00 00 01 makes it 1 for the
  // swapping reader; without the swap it would read as 0x01000000.
  bytes[32] = 0;
  bytes[35] = 1;
  stored.SetBytes(bytes);
  stored.ReadBinary<SwappedBinaryReader>(into);
  // The colour's bytes were not changed for this read, so reversing them as one word would give 4,
  // 3, 2, 1 and fail here.
  EXPECT_EQ(std::memcmp(FieldAddress(swapped, "tint"), tint, 4), 0);
  EXPECT_EQ(Get<uint32_t>(swapped, "mask"), 1u);

  // A named read of a mask stored with version 1 upgrades bit 5.
  stored.SetBytes(stored.Bytes());
  std::vector<uint8_t> original = bytes;
  // Puts the mask back to 0x20 in the unswapped order, because the named reader used next does not
  // swap.
  original[32] = 0x20;
  original[35] = 0;
  stored.SetBytes(original);
  // Only the version in the layout tree changes, not the bytes. The reader decides on the upgrade
  // from that stored version.
  Child(stored, "mask").Node().version = 1;
  ManagedObject* named = New("ValueFields");
  ManagedRecord namedInto = Record(named);
  stored.ReadNamed(namedInto, "ValueFields");
  // The stored 0x20 is kept and the upper sixteen bits are set as well. A mask of the current
  // version would come back as plain 0x20.
  EXPECT_EQ(Get<uint32_t>(named, "mask"), 0xFFFF0020u);
  const float* read = reinterpret_cast<const float*>(FieldAddress(named, "position"));
  EXPECT_EQ(read[2], 3.0f);
}

TEST_F(ManagedFields, ACacheRefusesProgramsPastItsNinthSlot) {
  // Static, so the lambda can use it without a capture. It gives each program a kind of its own,
  // 0x40, 0x41 and so on, so none of them counts as a repeat of another.
  static int built = 0;
  auto builder = [](ManagedClass*, TransferProgramCache& cache, uint8_t*) {
    ScriptFieldCommandList program;
    cache.StoreProgram(static_cast<ArchiveKey>(0x40 + built++), program);
  };
  // Each lambda is a function of its own, so the five pointers name five separate builders. The
  // body creates an object of the captureless lambda's type and calls it, which C++20 allows.
  TransferProgramBuilder builders[5] = {
      +[](ManagedClass* k, TransferProgramCache& c, uint8_t* f) { decltype(builder){}(k, c, f); },
      +[](ManagedClass* k, TransferProgramCache& c, uint8_t* f) { decltype(builder){}(k, c, f); },
      +[](ManagedClass* k, TransferProgramCache& c, uint8_t* f) { decltype(builder){}(k, c, f); },
      +[](ManagedClass* k, TransferProgramCache& c, uint8_t* f) { decltype(builder){}(k, c, f); },
      +[](ManagedClass* k, TransferProgramCache& c, uint8_t* f) { decltype(builder){}(k, c, f); },
  };
  for (TransferProgramBuilder registered : builders) RegisterTransferProgramBuilder(registered);
  ReportCounter reports;
  uint8_t flag = 0;
  TransferProgramCache* cache = BuildTransferProgramCache(ScriptClass("BasicFields"), &flag);
  // The builders are removed right after the build and before the first assertion. An early return
  // would otherwise leave them registered for later tests.
  for (TransferProgramBuilder registered : builders) UnregisterTransferProgramBuilder(registered);
  ASSERT_NE(cache, nullptr);
  // The five built-in kinds and the two JSON kinds leave two slots: three of the five are refused.
  EXPECT_EQ(cache->count, kTransferProgramCacheSlots);
  // Seven programs are in place before these builders run, and 7 + 2 fills the nine slots. Each
  // further program costs one error, while the programs stored earlier can still be found.
  EXPECT_EQ(reports.Count(kReportError), 3);
  EXPECT_NE(cache->FindProgram(kArchiveKeyJsonRead), nullptr);
  EXPECT_NE(cache->FindProgram(kArchiveKeyBinaryWrite), nullptr);
  // The swapped read is not among the cached kinds, which is why the depth limit test sees its
  // program built at every call.
  EXPECT_EQ(cache->FindProgram(kArchiveKeyBinaryReadSwapped), nullptr);
  DestroyTransferProgramCache(cache);
}

TEST_F(ManagedFields, AClonedScriptComponentCarriesItsSourcesFieldValues) {
  Entity* entity = CreateEntityWithFlags(CoreString("scripted"), true, 0, "TransformComponent", nullptr);
  ASSERT_NE(entity, nullptr);
  ScriptComponent* source = AddScriptComponent(entity, "SelectedFields");
  ASSERT_NE(source, nullptr);
  ASSERT_NE(source->GetInstance(), nullptr);
  // The constructor sets 7, so 1234 in the clone can only have been copied from the source.
  Set<int32_t>(source->GetInstance(), "a", 1234);
  auto* copy = static_cast<Entity*>(InstantiateObject(entity));
  ASSERT_NE(copy, nullptr);
  ScriptComponent* clone = LastScriptComponent(copy);
  ASSERT_NE(clone, nullptr);
  ASSERT_NE(clone->GetInstance(), nullptr);
  // The clone must have a script object of its own; with a shared one, the value checks below
  // would pass without any copying.
  EXPECT_NE(clone->GetInstance(), source->GetInstance());
  EXPECT_EQ(Get<int32_t>(clone->GetInstance(), "a"), 1234);
  EXPECT_EQ(Text(Get<ManagedObject*>(clone->GetInstance(), "t")), "hi");
  DestroyEntityHierarchy(copy);
  DestroyEntityHierarchy(entity);
}

}  // namespace

namespace {

TEST_F(ManagedFields, TheClassOrderTableSortsScriptComponentsByTheirScriptsExecutionOrder) {
  Entity* entity = CreateEntityWithFlags(CoreString("ordered"), true, 0, "TransformComponent", nullptr);
  ASSERT_NE(entity, nullptr);
  ScriptComponent* script = AddScriptComponent(entity, "BasicFields");
  ASSERT_NE(script, nullptr);
  // The last argument is the execution order. Being negative, it sorts the component before
  // objects with the default order of 0, such as the entity.
  GetOrCreateScriptClassRecord(ScriptClass("BasicFields"), -1, 0, -100);
  CreateClassOrderTable();
  const ClassOrderTable* table = GetClassOrderTable();
  ASSERT_NE(table, nullptr);
  // The component's id leads to its script and so to -100. The same component class with an
  // unknown id gives 0 below, so the order belongs to the script and not to the class.
  EXPECT_EQ(table->GetSortOrder(script->GetObjectId(), &ScriptComponent::typeInfo), -100);
  EXPECT_EQ(table->GetSortOrder(entity->GetObjectId(), GetTypeInfoOfObject(entity)), 0);
  // An id that names nothing falls back to the given class's pair.
  EXPECT_EQ(table->GetSortOrder(0x7FFFFF00, &ScriptComponent::typeInfo), 0);
  EXPECT_EQ(table->GetLoadBucket(&ScriptComponent::typeInfo), kClassOrderNoFixedBucket);
  EXPECT_EQ(table->GetLoadBucket(GetTypeInfoOfObject(entity)), kClassOrderNoFixedBucket);
  // The table is global, so the test removes it and checks that the getter answers null again.
  DestroyClassOrderTable();
  EXPECT_EQ(GetClassOrderTable(), nullptr);
  DestroyEntityHierarchy(entity);
}

}  // namespace

namespace {

std::string ToJson(ManagedObject* object) {
  FlexString text;
  EXPECT_TRUE(ScriptObjectToJson(object, false, text));
  return text.CStr();
}

TEST_F(ManagedFields, JsonListsBaseFieldsFirstAndWorksThroughTheBindings) {
  EXPECT_EQ(ToJson(New("JsonDerived")), R"({"baseValue":1,"own":2})");
  ManagedMethodRef method = FindMethodByName(ScriptClass("JsonDerived"), "ThroughBinding");
  ManagedObject* exception = nullptr;
  ManagedObject* text = gScriptRuntimeApi.RuntimeInvokeMethod(method.method, nullptr, nullptr, &exception);
  ASSERT_EQ(exception, nullptr);
  EXPECT_EQ(Text(text), R"({"baseValue":1,"own":2})");
  ManagedMethodRef read = FindMethodByName(ScriptClass("JsonDerived"), "OwnThroughBinding");
  // A string is already a reference and is passed as it is, unlike an integer argument, which is
  // passed by address.
  void* arguments[] = {NewManagedStringFromCString(R"({"own":17})")};
  ManagedObject* own = gScriptRuntimeApi.RuntimeInvokeMethod(read.method, nullptr, arguments, &exception);
  ASSERT_EQ(exception, nullptr);
  ASSERT_NE(own, nullptr);
  // The returned number is boxed, so its four bytes come directly after the object header.
  EXPECT_EQ(*reinterpret_cast<int32_t*>(reinterpret_cast<char*>(own) + kManagedObjectHeaderSize), 17);
}

TEST_F(ManagedFields, JsonReadsCallTheAfterHookOnceEmptyMissingIntArraysAndKeepMissingStringArrays) {
  ManagedObject* object = New("JsonFields");
  // The JSON names no members, so what follows shows how absent ones are treated: the integer
  // array is emptied, while the string array and the text keep what the constructor gave them.
  ASSERT_TRUE(ScriptObjectFromJson("{}", object));
  EXPECT_EQ(Get<int32_t>(object, "afterCalls"), 1);
  EXPECT_EQ(GetManagedArrayLength(Get<ManagedObject*>(object, "ints")), 0u);
  EXPECT_EQ(GetManagedArrayLength(Get<ManagedObject*>(object, "names")), 2u);
  EXPECT_EQ(Text(Get<ManagedObject*>(object, "text")), "t");
  // A null nested class gets its object before its members are read.
  ASSERT_NE(Get<ManagedObject*>(object, "leaf"), nullptr);

  for (const char* flag : {R"({"flag":true})", R"({"flag":1})", R"({"flag":"True"})"}) {
    // Cleared before each spelling, so a 1 left by the previous one cannot pass for a successful
    // read.
    Set<uint8_t>(object, "flag", 0);
    ASSERT_TRUE(ScriptObjectFromJson(flag, object));
    EXPECT_EQ(Get<uint8_t>(object, "flag"), 1) << flag;
  }
  ReportCounter reports;
  // The root has to be an object. An array is refused with a false result and one error; the
  // counter starts after the accepted reads, so the error comes from this call.
  EXPECT_FALSE(ScriptObjectFromJson("[1, 2]", object));
  EXPECT_EQ(reports.Count(kReportError), 1);
}

TEST_F(ManagedFields, JsonRoundTripsArraysNestedStructsAndValueClasses) {
  ManagedObject* source = New("JsonFields");
  Set<uint8_t>(source, "flag", 1);
  // All three numbers have exact binary forms, so their text converts back to the same floats.
  const float position[3] = {1, 2.5f, -3};
  std::memcpy(FieldAddress(source, "position"), position, sizeof position);
  ManagedMethodRef make = FindMethodByName(ScriptClass("StructArrays"), "Make");
  int32_t count = 2;
  void* arguments[] = {&count};
  ManagedObject* exception = nullptr;
  SetReference(source, "points", gScriptRuntimeApi.RuntimeInvokeMethod(make.method, nullptr, arguments, &exception));
  const std::string json = ToJson(source);
  EXPECT_NE(json.find(R"("flag":true)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("ints":[1,2,3])"), std::string::npos) << json;
  ManagedObject* target = New("JsonFields");
  // The flag and the integer array are cleared, so both have to come from the JSON.
  Set<uint8_t>(target, "flag", 0);
  SetReference(target, "ints", nullptr);
  ASSERT_TRUE(ScriptObjectFromJson(json.c_str(), target));
  // Comparing the two texts covers every field the JSON holds. It would miss a field lost in both
  // directions, so some fields are also checked directly before and after.
  EXPECT_EQ(ToJson(target), json);
  EXPECT_EQ(reinterpret_cast<const float*>(FieldAddress(target, "position"))[1], 2.5f);
  EXPECT_EQ(GetManagedArrayLength(Get<ManagedObject*>(target, "points")), 2u);
}

}  // namespace

namespace {

// What a script meets when it calls the JSON conversions: results, raised classes and messages.
TEST_F(ManagedFields, JsonConversionsAnswerNullsAndRaiseTheArgumentExceptionsScriptsSee) {
  struct Case {
    const char* method;
    const char* expected;  // the whole outcome, or its start when it ends with '*'
  };
  // Each named method is static, takes no arguments and returns its outcome as text. Quotes mark a
  // string result, which keeps an empty string ('') apart from a null result (null).
  const Case cases[] = {
      {"NullObject", "''"},
      {"EmptyTextNullType", "null"},
      {"NullTextNullType", "null"},
      {"EmptyOverwrite", "null"},
      {"TextNullType", "ArgumentNullException: *"},
      {"NullOverwriteTarget", "ArgumentNullException: *"},
      {"EntityToJson", "ArgumentException: *"},
      {"EntityOverwrite", "ArgumentException: *"},
      {"NewEntity", "ArgumentException: *"},
      {"NewAbstract", "ArgumentException: *"},
      {"ScriptToJson", "'{\"speed\":3}'"},
      {"EmptyText", "''"},
      {"RoundTrip", "42|north gate|2|0.25|-1.5|11"},
  };
  ManagedClass* checks = ScriptClass("JsonChecks");
  ASSERT_NE(checks, nullptr);
  for (const Case& entry : cases) {
    ManagedMethodRef method = FindMethodByName(checks, entry.method);
    ASSERT_NE(method.method, nullptr) << entry.method;
    ManagedObject* exception = nullptr;
    const std::string outcome = Text(gScriptRuntimeApi.RuntimeInvokeMethod(method.method, nullptr, nullptr, &exception));
    // Expected exceptions arrive as text, "class: message", so the script has caught them itself.
    // One that reaches the caller is a failure.
    ASSERT_EQ(exception, nullptr) << entry.method;
    const std::string expected = entry.expected;
    // A trailing '*' compares only what stands before it: for "ArgumentException: *" the first 19
    // characters. The class name is thereby fixed while the message wording stays free.
    if (!expected.empty() && expected.back() == '*') {
      EXPECT_EQ(outcome.substr(0, expected.size() - 1), expected.substr(0, expected.size() - 1)) << entry.method;
    } else {
      EXPECT_EQ(outcome, expected) << entry.method;
    }
  }
}

TEST_F(ManagedFields, JsonTheReaderRejectsRaisesWithTheReadersTextAndReportsNothing) {
  ManagedObject* holder = New("JsonPlain");
  FlexString readerText;
  // The reader is called directly on an unfinished object to learn its own message, which the
  // script's exception must contain. Comparing with it avoids fixing the wording here.
  ASSERT_FALSE(ReadScriptObjectJson("{\"count\": ", holder, readerText));
  ASSERT_FALSE(readerText.Empty());
  // Created after the direct call, so only the two script calls are counted.
  ReportCounter reports;
  for (const char* name : {"Rejected", "RejectedOverwrite"}) {
    ManagedMethodRef method = FindMethodByName(ScriptClass("JsonChecks"), name);
    ManagedObject* exception = nullptr;
    const std::string outcome = Text(gScriptRuntimeApi.RuntimeInvokeMethod(method.method, nullptr, nullptr, &exception));
    ASSERT_EQ(exception, nullptr);
    // A search backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(outcome.rfind("ArgumentException: ", 0), 0u) << outcome;
    // Only the first method is held to the reader's text; for the overwrite the exception class is
    // enough.
    if (std::string(name) == "Rejected") { EXPECT_NE(outcome.find(readerText.CStr()), std::string::npos) << outcome; }
  }
  // ScriptObjectFromJson reports an error when it refuses its input. Here the script receives an
  // exception instead, and the same failure must not be logged as well.
  EXPECT_EQ(reports.Count(kReportError), 0);
}

}  // namespace
