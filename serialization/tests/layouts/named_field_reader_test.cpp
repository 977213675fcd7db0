#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/text/core_string.h"
#include "objects/core/object.h"
#include "objects/core/object_table.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/block_array_source.h"
#include "serialization/tests/stored_object.h"
#include "serialization/tests/test_support.h"
#include "serialization/tests/vector_list_transfer.h"

namespace {

class NamedFieldReaderTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterStandardTypeConverters(); }
};

template <class T>
struct Single {
  static constexpr const char* kTransferTypeName = "Single";
  T v;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(v, "v");
  }
};

template <class Stored, class Expected>
void ExpectConverted(Stored stored, Expected initial, Expected expected) {
  SCOPED_TRACE(testing::Message() << ScalarTypeName<Stored>() << " -> " << ScalarTypeName<Expected>());
  StoredObject object;
  Single<Stored> written{stored};
  object.Store(written, "Single");
  Single<Expected> read{initial};
  object.ReadNamed(read, "Single");
  EXPECT_EQ(read.v, expected);
}

struct Narrow {
  static constexpr const char* kTransferTypeName = "Narrow";
  uint16_t a = 0xFFFF;
  int16_t b = -1;
  uint8_t c = 7;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(a, "a");
    archive.Transfer(b, "b");
    archive.Transfer(c, "c");
  }
};

template <class T>
struct Reversed {
  static constexpr const char* kTransferTypeName = "Reversed";
  T a{};
  T b{};
  T c{};
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(c, "c");
    archive.Transfer(b, "b");
    archive.Transfer(a, "a");
  }
};

// Fields asked for in reverse stored order are each found, and converted by their stored type:
// unsigned types widen with zeros, signed ones with their sign.
TEST_F(NamedFieldReaderTest, ReverseOrderAndWideningByStoredType) {
  StoredObject object;
  Narrow stored;
  object.Store(stored, "Narrow");
  Reversed<int32_t> wide;
  object.ReadNamed(wide, "Narrow");
  EXPECT_EQ(wide.c, 7);
  EXPECT_EQ(wide.b, -1);
  EXPECT_EQ(wide.a, 65535);

  Reversed<bool> flags;
  object.ReadNamed(flags, "Narrow");
  EXPECT_TRUE(flags.a);
  EXPECT_TRUE(flags.b);
  EXPECT_TRUE(flags.c);
}

TEST_F(NamedFieldReaderTest, ScalarConverters) {
  ExpectConverted<float, double>(1.5f, 0.0, 1.5);
  ExpectConverted<double, float>(0.1, 0.0f, 0.1f);
  ExpectConverted<int32_t, float>(-3, 0.0f, -3.0f);
  ExpectConverted<int8_t, uint64_t>(-2, 0, 0xFFFFFFFFFFFFFFFEull);
  ExpectConverted<uint32_t, int64_t>(0xFFFFFFFFu, 0, 0xFFFFFFFFll);
  ExpectConverted<uint64_t, uint8_t>(0x1234, 0, 0x34);
  ExpectConverted<int16_t, int8_t>(-300, 0, static_cast<int8_t>(-300 & 0xFF));
  ExpectConverted<uint32_t, bool>(0x100, false, true);
  ExpectConverted<uint8_t, bool>(0, true, false);
  ExpectConverted<bool, int32_t>(true, 0, 1);
  // No converter: the value is kept.
  ExpectConverted<int64_t, int32_t>(5, 42, 42);
  ExpectConverted<float, int32_t>(2.0f, 42, 42);
  ExpectConverted<double, int64_t>(2.0, 42, 42);
}

// Three fields under one type name, stored in their declared order or in the other one.
template <bool kBackwards>
struct ThreeIntsInOrder {
  static constexpr const char* kTransferTypeName = "ThreeInts";
  int32_t a = 1;
  int32_t b = 2;
  int32_t c = 3;
  template <class A>
  void Transfer(A& archive) {
    if constexpr (kBackwards) {
      archive.Transfer(c, "c");
      archive.Transfer(b, "b");
      archive.Transfer(a, "a");
    } else {
      archive.Transfer(a, "a");
      archive.Transfer(b, "b");
      archive.Transfer(c, "c");
    }
  }
};
using ThreeInts = ThreeIntsInOrder<false>;
using ThreeIntsBackwards = ThreeIntsInOrder<true>;

// A field the file lacks is absent and leaves the scan where it was: the next stored field is still
// found from there. Fixed-size fields answer 2, others 1, another stored type -1.
TEST_F(NamedFieldReaderTest, LookUpResults) {
  StoredObject object;
  ThreeInts stored{10, 20, 30};
  object.Store(stored, "ThreeInts");
  MemoryBlockSource source(object.Data());
  NamedFieldReader reader;
  object.Attach(reader, source);
  ASSERT_EQ(reader.BeginField(kRootFieldName, "ThreeInts", nullptr, true), kFieldPresent);
  int32_t value = 0;
  ASSERT_EQ(reader.BeginField("a", kTypeNameInt32, nullptr, false), kFieldPresentFixedSize);
  reader.ReadWord(&value);
  reader.EndField();
  EXPECT_EQ(value, 10);
  EXPECT_TRUE(reader.WasLastFieldFound());

  EXPECT_EQ(reader.BeginField("missing", kTypeNameInt32, nullptr, false), kFieldAbsent);
  EXPECT_FALSE(reader.WasLastFieldFound());
  EXPECT_EQ(reader.currentFrame->scanNode.index, 1);  // still at "a"

  NamedFieldConverter converter = nullptr;
  ASSERT_EQ(reader.BeginField("c", kTypeNameFloat, &converter, false), kFieldOtherType);
  ASSERT_NE(converter, nullptr);  // int32 to float
  float asFloat = 0;
  converter(&asFloat, reader);
  reader.EndField();
  EXPECT_EQ(asFloat, 30.0f);
  ASSERT_EQ(reader.BeginField("b", "NoSuchType", &converter, false), kFieldOtherType);
  EXPECT_EQ(converter, nullptr);
  reader.EndField();
  reader.EndField();
  EXPECT_EQ(reader.currentFrame, nullptr);
  reader.reader.Detach();
}

struct Scalars {
  static constexpr const char* kTransferTypeName = "Scalars";
  uint32_t u = 0xA0B0C0D0u;
  int32_t i = -7;
  int64_t l = -0x0102030405060708ll;
  uint16_t narrow = 0xFFFE;
  uint8_t b = 0xC3;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(u, "u");
    archive.Transfer(i, "i");
    archive.Transfer(l, "l");
    archive.Transfer(narrow, "narrow");
    archive.Transfer(b, "b");
  }
};

// The named scalar reads: found values, kept values for absent fields, converted other types.
TEST_F(NamedFieldReaderTest, NamedScalarReads) {
  StoredObject object;
  Scalars stored;
  object.Store(stored, "Scalars");
  MemoryBlockSource source(object.Data());
  NamedFieldReader reader;
  object.Attach(reader, source);
  ASSERT_EQ(reader.BeginField(kRootFieldName, "Scalars", nullptr, true), kFieldPresent);
  uint32_t u = 0;
  int32_t i = 0;
  int64_t l = 0;
  uint8_t b = 0;
  uint32_t word = 0;
  int32_t kept = 99;
  int32_t widened = 0;
  ReadNamedUInt32(&u, "u", 0, reader);
  ReadNamedInt32(&i, "i", 0, reader);
  ReadNamedInt64(&l, "l", 0, reader);
  ReadNamedByte(&b, "b", kTypeNameUInt8, 0, reader);
  ReadNamedWord(&word, "u", kTypeNameUInt32, 0, reader);
  ReadNamedInt32(&kept, "absent", 0, reader);
  ReadNamedInt32(&widened, "narrow", 0, reader);  // stored uint16
  reader.EndField();
  reader.reader.Detach();
  EXPECT_EQ(u, stored.u);
  EXPECT_EQ(i, stored.i);
  EXPECT_EQ(l, stored.l);
  EXPECT_EQ(b, stored.b);
  EXPECT_EQ(word, stored.u);
  EXPECT_EQ(kept, 99);
  EXPECT_EQ(widened, 0xFFFE);
}

struct Renamed {
  static constexpr const char* kTransferTypeName = "Renamed";
  int32_t oldName = 5;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(oldName, "oldName");
  }
};

struct RenamedNow {
  static constexpr const char* kTransferTypeName = "RenamedNow";
  int32_t newName = 0;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(newName, "newName");
  }
};

// Old names are registered per type: the enclosing type's registration finds the field, another
// type's does not; a reader's own registry adds to the global one.
TEST_F(NamedFieldReaderTest, RenamesBelongToTheirType) {
  RegisterFieldRename("RenameOwner", "oldName", "newName");
  RegisterFieldRename("RenameOwner", "oldName", "newName");  // a duplicate changes nothing
  RegisterFieldRename("RenameOtherOwner", "olderName", "newName");
  StoredObject object;
  Renamed stored;
  object.Store(stored, "Renamed");

  RenamedNow owner;
  object.ReadNamed(owner, "RenameOwner");
  EXPECT_EQ(owner.newName, 5);

  RenamedNow other;
  object.ReadNamed(other, "RenameOtherOwner");
  EXPECT_EQ(other.newName, 0);

  FieldRenameRegistry local(true);
  {
    std::string type = "RenameLocalOwner";
    std::string oldName = "oldName";
    local.Register(type.c_str(), oldName.c_str(), std::string("newName").c_str());
  }  // copied texts outlive the caller's
  RenamedNow withLocal;
  object.ReadNamed(withLocal, "RenameLocalOwner", 0, &local);
  EXPECT_EQ(withLocal.newName, 5);
}

class RenameClass : public Object {
 public:
  RenameClass(MemoryTag memoryTag, int32_t creationMode) : Object(memoryTag, creationMode) {}
};

TEST_F(NamedFieldReaderTest, RenamesForAClassAndItsSubclasses) {
  InitializeObjectSystem();
  TypeInfo base{};
  TypeInfo derived{};
  TypeInfo unrelated{};
  TypeInfo abstractBase{};
  TypeInfo concrete{};
  RegisterType(MakeTypeRegistration<RenameClass>(40, "RenameBase", Object::GetRootTypeInfo(), &base));
  RegisterType(MakeTypeRegistration<RenameClass>(41, "RenameDerived", &base, &derived));
  RegisterType(MakeTypeRegistration<RenameClass>(42, "RenameUnrelated", Object::GetRootTypeInfo(), &unrelated));
  RegisterType(MakeTypeRegistration<RenameClass>(43, "RenameAbstract", Object::GetRootTypeInfo(), &abstractBase, true));
  RegisterType(MakeTypeRegistration<RenameClass>(44, "RenameConcrete", &abstractBase, &concrete));
  GetTypeRegistry()->Finalize();
  RegisterFieldRenameForSubclasses("RenameBase", "oldName", "newName");
  RegisterFieldRenameForSubclasses("RenameAbstract", "oldName", "newName");
  RegisterFieldRenameForSubclasses("RenameNoSuchClass", "oldName", "newName");
  ShutdownObjectSystem();

  StoredObject object;
  Renamed stored;
  object.Store(stored, "Renamed");
  for (auto [className, expected] : {std::pair{"RenameBase", 5}, {"RenameDerived", 5}, {"RenameUnrelated", 0},
                                     {"RenameAbstract", 0}, {"RenameConcrete", 5}, {"RenameNoSuchClass", 0}}) {
    RenamedNow read;
    object.ReadNamed(read, className);
    EXPECT_EQ(read.newName, expected) << className;
  }
}

struct Rgb {
  static constexpr const char* kTransferTypeName = "Rgb";
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(r, "r");
    archive.Transfer(g, "g");
    archive.Transfer(b, "b");
  }
  bool operator==(const Rgb&) const = default;
};

struct Palette {
  static constexpr const char* kTransferTypeName = "Palette";
  std::vector<Rgb> colors;
  uint32_t after = 0;
  template <class A>
  void Transfer(A& archive) {
    TransferList(archive, colors, "colors", true);
    archive.Transfer(after, "after");
  }
};

struct AfterOnly {
  static constexpr const char* kTransferTypeName = "AfterOnly";
  uint32_t after = 0;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(after, "after");
  }
};

// Elements aligned after each one take 4 bytes, not their 3-byte size: skipping goes element by
// element.
TEST_F(NamedFieldReaderTest, AlignedElementsAreSkippedOneByOne) {
  StoredObject object;
  Palette stored{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, 0xABCD1234u};
  object.Store(stored, "Palette");
  ASSERT_EQ(object.Size(), 4u + 3 * 4 + 4);
  AfterOnly tail;
  object.ReadNamed(tail, "Palette");
  EXPECT_EQ(tail.after, 0xABCD1234u);

  Palette read;
  EXPECT_EQ(object.ReadNamed(read, "Palette"), object.Size());
  EXPECT_EQ(read.colors, stored.colors);
  EXPECT_EQ(read.after, stored.after);
}

struct Names {
  static constexpr const char* kTransferTypeName = "Names";
  std::vector<CoreString> names;
  template <class A>
  void Transfer(A& archive) {
    TransferList(archive, names, "names", true);
  }
};

// Variable-size elements are found by skipping from the last one reached, or from the first when
// an earlier one is asked for.
TEST_F(NamedFieldReaderTest, VariableSizeElementsInAnyOrder) {
  StoredObject object;
  Names stored;
  for (const char* text : {"zero", "one", "two", "three", "four", "five", "six"}) stored.names.emplace_back(text);
  object.Store(stored, "Names");
  MemoryBlockSource source(object.Data());
  NamedFieldReader reader;
  object.Attach(reader, source);
  ASSERT_EQ(reader.BeginField(kRootFieldName, "Names", nullptr, true), kFieldPresent);
  int32_t count = 0;
  ASSERT_TRUE(reader.BeginArray("names", kTypeNameVector, &count));
  EXPECT_EQ(count, 7);
  for (int32_t element : {5, 2, 6, 0, 3}) {
    SCOPED_TRACE(element);
    reader.SetArrayElementIndex(element);
    CoreString text;
    reader.Transfer(text, kArrayElementFieldName);
    EXPECT_EQ(text, stored.names[static_cast<size_t>(element)]);
    EXPECT_EQ(reader.GetArrayElementIndex(), element + 1);
  }
  reader.EndArray();
  reader.EndField();
  reader.reader.Detach();
}

struct Mixed {
  static constexpr const char* kTransferTypeName = "Mixed";
  uint16_t a = 0;
  int32_t b = 0;
  int64_t c = 0;
  std::vector<uint32_t> words;
  CoreString name;
  float f = 0;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(a, "a");
    archive.Align();
    archive.Transfer(b, "b");
    archive.Transfer(c, "c");
    TransferList(archive, words, "words", false);
    archive.Transfer(name, "name");
    archive.Align();
    archive.Transfer(f, "f");
  }
};

struct MixedTail {
  static constexpr const char* kTransferTypeName = "MixedTail";
  float f = 0;
  int64_t c = 0;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(f, "f");
    archive.Transfer(c, "c");
  }
};

// The fields of Mixed asked for last to first.
struct MixedBackwards {
  float f = 0;
  CoreString name;
  int64_t c = 0;
  int32_t b = 0;
  uint16_t a = 0;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(f, "f");
    archive.Transfer(name, "name");
    archive.Transfer(c, "c");
    archive.Transfer(b, "b");
    archive.Transfer(a, "a");
  }
};

// One reader over objects of one stored tree replays its look-ups; objects whose variable fields
// differ in size, other orders of asking and another tree still read what a fresh reader reads.
TEST_F(NamedFieldReaderTest, ReplayedLookUpsReadWhatThePlainLookUpReads) {
  Mixed first{1, -2, 3, {4, 5}, "six", 7.5f};
  // The second name spans several 256-byte blocks of the memory source.
  Mixed second{11, -12, 13, {14, 15, 16, 17, 18}, "", 19.5f};
  for (int i = 0; i < 700; ++i) second.name.PushBack(static_cast<char>('a' + i % 26));
  StoredObject object;
  object.Store(first, "Mixed");
  StoredObject other;
  other.Store(second, "Mixed");
  const std::vector<uint8_t> firstBytes = object.Bytes();

  NamedFieldReader reader;
  auto read = [&](StoredObject& stored, auto& record) {
    MemoryBlockSource source(stored.Data());
    stored.Attach(reader, source);
    ReadObjectNamed(record, reader, "Mixed");
    EXPECT_EQ(reader.frames.size, 0u);
    EXPECT_FALSE(reader.reader.HasFailed());
    return reader.reader.Detach();
  };
  auto expectEqual = [](const Mixed& got, const Mixed& wanted) {
    EXPECT_EQ(got.a, wanted.a);
    EXPECT_EQ(got.b, wanted.b);
    EXPECT_EQ(got.c, wanted.c);
    EXPECT_EQ(got.words, wanted.words);
    EXPECT_EQ(got.name, wanted.name);
    EXPECT_EQ(got.f, wanted.f);
  };

  // The first object read through a tree records nothing; the second records its look-ups.
  Mixed got;
  read(object, got);
  expectEqual(got, first);
  EXPECT_EQ(reader.GetPlanStepCount(), 0u);
  got = Mixed{};
  read(object, got);
  expectEqual(got, first);
  EXPECT_GT(reader.GetPlanStepCount(), 0u);

  // The same tree over the second object's bytes: the steps replay over longer variable fields.
  object.SetBytes(other.Bytes());
  got = Mixed{};
  EXPECT_EQ(read(object, got), object.Size());
  expectEqual(got, second);

  MixedBackwards backwards;
  read(object, backwards);
  EXPECT_EQ(backwards.f, second.f);
  EXPECT_EQ(backwards.name, second.name);
  EXPECT_EQ(backwards.c, second.c);
  EXPECT_EQ(backwards.b, second.b);
  EXPECT_EQ(backwards.a, second.a);

  object.SetBytes(firstBytes);
  got = Mixed{};
  read(object, got);
  expectEqual(got, first);
  got = Mixed{};
  read(other, got);
  expectEqual(got, second);
}

struct SimilarNames {
  static constexpr const char* kTransferTypeName = "SimilarNames";
  int32_t x1 = 0;
  int32_t x2 = 0;
  int16_t x3 = 0;
  int32_t x10 = 0;
  int32_t size = 0;  // a pool name among local ones
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(x1, "x1");
    archive.Transfer(x2, "x2");
    archive.Transfer(x3, "x3");
    archive.Transfer(x10, "x10");
    archive.Transfer(size, kArraySizeFieldName);
  }
};

// Look-ups that mostly go forward, as a changed type asks: names of one length, a prefix of a
// stored name, a name asked for twice, a pool name given as a copy of its text, a converted
// field, and each done twice, so that the second read replays what the first one recorded.
TEST_F(NamedFieldReaderTest, ForwardLookUpsFindEachNameExactly) {
  StoredObject object;
  SimilarNames stored{11, 22, -3, 100, 7};
  object.Store(stored, "SimilarNames");
  const std::string sizeCopy = kArraySizeFieldName;  // equal text, not the pool's pointer
  struct Asked {
    const char* name;
    int32_t expected;  // -1000: absent
  };
  const std::vector<Asked> asked = {
      {"x2", 22},  {"x2", 22},         {"x", -1000}, {"x3", -3}, {"x1", 11},
      {"x10", 100}, {sizeCopy.c_str(), 7}, {"x20", -1000}, {"x1", 11}, {"x3", -3},
  };
  MemoryBlockSource source(object.Data());
  NamedFieldReader reader;
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "recorded" : "replayed");
    object.Attach(reader, source);
    ASSERT_EQ(reader.BeginField(kRootFieldName, "SimilarNames", nullptr, true), kFieldPresent);
    for (const Asked& field : asked) {
      SCOPED_TRACE(field.name);
      int32_t value = -1000;
      reader.Transfer(value, field.name);  // x3 is stored as int16: converted
      EXPECT_EQ(value, field.expected);
      EXPECT_EQ(reader.WasLastFieldFound(), field.expected != -1000);
    }
    reader.EndField();
    EXPECT_EQ(reader.frames.size, 0u);
    EXPECT_FALSE(reader.reader.HasFailed());
    reader.reader.Detach();
  }
}

template <int N>
struct Nest {
  static constexpr const char* kTransferTypeName = "Nest";
  Nest<N - 1> inner;
  int32_t depth = N;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(inner, "inner");
    archive.Transfer(depth, "depth");
  }
};
template <>
struct Nest<0> {
  static constexpr const char* kTransferTypeName = "Nest";
  int32_t depth = 0;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(depth, "depth");
  }
};

template <int N>
int32_t SumOfDepths(const Nest<N>& nest) {
  if constexpr (N == 0) {
    return nest.depth;
  } else {
    return nest.depth + SumOfDepths(nest.inner);
  }
}

template <int N>
void ClearDepths(Nest<N>& nest) {
  nest.depth = -1;
  if constexpr (N > 0) ClearDepths(nest.inner);
}

// Records nested deeper than the frames reserved at the start grow the frame stack while fields
// are open, found in order and, from the second read on, replayed.
TEST_F(NamedFieldReaderTest, NestingDeeperThanTheReservedFrames) {
  StoredObject object;
  Nest<80> stored;
  object.Store(stored, "Nest");
  MemoryBlockSource source(object.Data());
  NamedFieldReader reader;
  for (int pass = 0; pass < 2; ++pass) {
    Nest<80> read;
    ClearDepths(read);
    object.Attach(reader, source);
    ReadObjectNamed(read, reader, "Nest");
    EXPECT_EQ(reader.frames.size, 0u);
    EXPECT_EQ(reader.reader.Detach(), object.Size());
    EXPECT_EQ(SumOfDepths(read), 80 * 81 / 2);
  }
}

// A file of the other byte order reads to the same values, array counts read while skipping too.
TEST_F(NamedFieldReaderTest, SwappedTwinReadsTheSameValues) {
  Mixed stored;
  stored.a = 0xA1B2;
  stored.b = -123456;
  stored.c = 0x0102030405060708ll;
  stored.words = {0x11223344u, 5, 0xFFFFFFFEu};
  stored.name = "hey";
  stored.f = -2.5f;
  StoredObject native;
  native.Store(stored, "Mixed");
  std::vector<uint8_t> bytes = native.Bytes();
  ASSERT_EQ(bytes.size(), 44u);
  StoredObject twin;
  twin.Store(stored, "Mixed");
  for (auto [at, n] : std::vector<std::pair<size_t, size_t>>{
           {0, 2}, {4, 4}, {8, 8}, {16, 4}, {20, 4}, {24, 4}, {28, 4}, {32, 4}, {40, 4}}) {
    ReverseRange(bytes, at, n);
  }
  twin.SetBytes(bytes);

  for (StoredObject* object : {&native, &twin}) {
    ArchiveFlags flags = object == &twin ? kArchiveSwapBytes : 0;
    SCOPED_TRACE(flags);
    Mixed read;
    EXPECT_EQ(object->ReadNamed(read, "Mixed", flags), 44u);
    EXPECT_EQ(read.a, stored.a);
    EXPECT_EQ(read.b, stored.b);
    EXPECT_EQ(read.c, stored.c);
    EXPECT_EQ(read.words, stored.words);
    EXPECT_EQ(read.name, "hey");
    EXPECT_EQ(read.f, stored.f);
    MixedTail tail;
    object->ReadNamed(tail, "Mixed", flags);
    EXPECT_EQ(tail.f, stored.f);
    EXPECT_EQ(tail.c, stored.c);
  }
}

// Fresh readers over one stored tree, as loaders on several threads read it: the first looks up,
// the second records the steps the tree then keeps, the ones after it replay them (the scan past
// an aligned field, a list and a string included), natively and byte-swapped and over bytes whose
// variable fields are longer. Asking in another order, and a tree changed in place, read anew.
TEST_F(NamedFieldReaderTest, FreshReadersReplayTheStepsTheTreeKeeps) {
  Mixed stored{0xA1B2, -123456, 0x0102030405060708ll, {0x11223344u, 5, 0xFFFFFFFEu}, "hey", -2.5f};
  Mixed longer{7, -8, 9, {1, 2, 3, 4, 5, 6}, "", 3.25f};
  for (int i = 0; i < 300; ++i) longer.name.PushBack(static_cast<char>('a' + i % 26));
  StoredObject native;
  native.Store(stored, "Mixed");
  StoredObject twin;
  twin.Store(stored, "Mixed");
  std::vector<uint8_t> swapped = native.Bytes();
  for (auto [at, n] : std::vector<std::pair<size_t, size_t>>{
           {0, 2}, {4, 4}, {8, 8}, {16, 4}, {20, 4}, {24, 4}, {28, 4}, {32, 4}, {40, 4}}) {
    ReverseRange(swapped, at, n);
  }
  twin.SetBytes(swapped);
  StoredObject longerObject;
  longerObject.Store(stored, "Mixed");
  StoredObject longerBytes;
  longerBytes.Store(longer, "Mixed");
  longerObject.SetBytes(longerBytes.Bytes());

  // Reads through a reader of its own; whether it replayed the steps the tree keeps. A read in
  // stored order ends at the object's end.
  auto readFresh = [](StoredObject& object, ArchiveFlags flags, auto& record, bool inStoredOrder = false) {
    MemoryBlockSource source(object.Data());
    NamedFieldReader reader;
    object.Attach(reader, source, flags);
    ReadObjectNamed(record, reader, "Mixed");
    EXPECT_EQ(reader.frames.size, 0u);
    EXPECT_FALSE(reader.reader.HasFailed());
    const uint32_t end = reader.reader.Detach();
    if (inStoredOrder) {
      EXPECT_EQ(end, object.Size());
    }
    return reader.IsReplayingTreePlan();
  };
  struct Case {
    const char* what;
    StoredObject* object;
    ArchiveFlags flags;
    const Mixed* expected;
  };
  for (const Case& c : {Case{"native", &native, 0, &stored}, Case{"swapped", &twin, kArchiveSwapBytes, &stored},
                        Case{"longer variable fields", &longerObject, 0, &longer}}) {
    SCOPED_TRACE(c.what);
    for (int pass = 0; pass < 4; ++pass) {
      SCOPED_TRACE(pass);
      Mixed read;
      const bool replayed = readFresh(*c.object, c.flags, read, true);
      EXPECT_EQ(replayed, pass >= 1);  // the second read hands its steps over as it ends
      EXPECT_EQ(read.a, c.expected->a);
      EXPECT_EQ(read.b, c.expected->b);
      EXPECT_EQ(read.c, c.expected->c);
      EXPECT_EQ(read.words, c.expected->words);
      EXPECT_EQ(read.name, c.expected->name);
      EXPECT_EQ(read.f, c.expected->f);
    }
    MixedBackwards backwards;
    readFresh(*c.object, c.flags, backwards);
    EXPECT_EQ(backwards.f, c.expected->f);
    EXPECT_EQ(backwards.name, c.expected->name);
    EXPECT_EQ(backwards.c, c.expected->c);
    EXPECT_EQ(backwards.b, c.expected->b);
    EXPECT_EQ(backwards.a, c.expected->a);
  }

  // Renamed in place: the kept steps go with the change, and "a" and "b" are read as they now are,
  // each converted from the other's stored type.
  std::swap(native.tree.nodes[1].fieldName, native.tree.nodes[2].fieldName);
  native.tree.MarkChanged();
  Mixed renamed;
  EXPECT_FALSE(readFresh(native, 0, renamed));
  EXPECT_EQ(renamed.a, static_cast<uint16_t>(stored.b));
  EXPECT_EQ(renamed.b, 0xA1B2);
  EXPECT_EQ(renamed.c, stored.c);
  EXPECT_EQ(renamed.f, stored.f);
}

// Field names as a transfer's literals are: the same pointers from read to read.
const char* RowFieldName(char prefix, int index) {
  static const std::vector<std::string>* names = [] {
    auto* texts = new std::vector<std::string>;
    for (char p : {'a', 'b'}) {
      for (int i = 0; i < 40; ++i) texts->push_back(std::string(1, p) + std::to_string(i));
    }
    return texts;
  }();
  return (*names)[static_cast<size_t>((prefix == 'a' ? 0 : 40) + index)].c_str();
}

struct Quad {
  static constexpr const char* kTransferTypeName = "Quad";
  float x = 0, y = 0, z = 0, w = 0;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(x, "x");
    archive.Transfer(y, "y");
    archive.Transfer(z, "z");
    archive.Transfer(w, "w");
  }
};

// How a read asks for field a20 of a row: as stored, not at all after an absent field, under a
// new name, as another type, or not at all with a21 .. a24 either.
enum class RowAsk { kAsStored, kAbsentFirst, kRenamed, kConverted, kPassedOver };

// Long runs of plain fields of one type around a string, a field after it, an aligned flag and a
// list of records, and a run of fields of several types; stored with kAsStored.
struct Row {
  static constexpr const char* kTransferTypeName = "Row";
  RowAsk ask = RowAsk::kAsStored;
  int32_t a[40] = {};
  float a20AsFloat = -1;
  int32_t absent = -5;
  CoreString text;
  int32_t afterText = 0;
  uint8_t flag = 0;
  std::vector<Quad> quads;
  uint32_t b[12] = {};
  double d = 0;
  uint16_t h = 0;
  int8_t k = 0;
  float m = 0;
  int64_t n = 0;
  uint32_t p = 0;
  template <class A>
  void Transfer(A& archive) {
    for (int i = 0; i < 40; ++i) {
      if (i == 20 && ask == RowAsk::kAbsentFirst) archive.Transfer(absent, "absent");
      if (i == 20 && ask == RowAsk::kRenamed) {
        archive.Transfer(a[i], "renamed20");
      } else if (i == 20 && ask == RowAsk::kConverted) {
        archive.Transfer(a20AsFloat, RowFieldName('a', i));
      } else if (i < 20 || i > 24 || ask != RowAsk::kPassedOver) {
        archive.Transfer(a[i], RowFieldName('a', i));
      }
    }
    archive.Transfer(text, "text");
    archive.Align();
    archive.Transfer(afterText, "afterText");
    archive.Transfer(flag, "flag", kFieldBool);
    archive.Align();
    for (int i = 0; i < 12; ++i) archive.Transfer(b[i], RowFieldName('b', i));
    TransferList(archive, quads, "quads", false);
    archive.Transfer(d, "d");
    archive.Transfer(h, "h");
    archive.Transfer(k, "k");
    archive.Transfer(m, "m");
    archive.Transfer(n, "n");
    archive.Transfer(p, "p");
  }
};

Row StoredRow() {
  Row row;
  for (int i = 0; i < 40; ++i) row.a[i] = i * 1000 + 7;
  row.text = "between the runs";
  row.afterText = -77;
  row.flag = 1;
  row.quads = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
  for (int i = 0; i < 12; ++i) row.b[i] = 0xA0000000u + static_cast<uint32_t>(i);
  row.d = -0.125;
  row.h = 0xBEEF;
  row.k = -3;
  row.m = 6.5f;
  row.n = -0x123456789ll;
  row.p = 0xC0FFEE;
  return row;
}

// Fresh readers replay the plan a stored tree keeps, taking runs of plain fields of one type by
// their names alone: what they read is what was stored, natively, byte-swapped and through blocks
// that end inside a run, and reads that leave a run (an absent field, a renamed or converted
// field, fields passed over) read the rest of it as the plain look-up does.
TEST_F(NamedFieldReaderTest, RunsOfPlainFieldsReadAsLookedUp) {
  Row stored = StoredRow();
  StoredObject native;
  native.Store(stored, "Row");
  StoredObject twin;
  twin.Store(stored, "Row");
  std::vector<uint8_t> swapped = native.Bytes();
  // a: 40 words; text: length, 16 characters; afterText; flag and 3 bytes; b: 12 words; quads:
  // count, 12 floats; d; h; k; m; n; p.
  size_t at = 0;
  const auto reverse = [&](size_t n, size_t count) {
    for (size_t i = 0; i < count; ++i, at += n) ReverseRange(swapped, at, n);
  };
  reverse(4, 40);
  reverse(4, 1);
  at += 16;
  reverse(4, 1);
  at += 4;
  reverse(4, 12 + 1 + 12);
  reverse(8, 1);
  reverse(2, 1);
  at += 1;
  reverse(4, 1);
  reverse(8, 1);
  reverse(4, 1);
  ASSERT_EQ(at, swapped.size());
  twin.SetBytes(swapped);

  FieldRenameRegistry renames(true);
  renames.Register("Row", RowFieldName('a', 20), "renamed20");
  // Blocks of 24 bytes, each its own allocation: runs end at every block's end.
  const std::vector<uint8_t> bytes = native.Bytes();
  std::vector<std::vector<uint8_t>> blocks;
  std::vector<uint8_t*> blockTable;
  for (size_t start = 0; start < bytes.size(); start += 24) {
    blocks.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                        bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), start + 24)));
  }
  for (std::vector<uint8_t>& block : blocks) blockTable.push_back(block.data());

  const auto read = [&](StoredObject& object, ArchiveFlags flags, RowAsk ask, bool inBlocks) {
    Row row;
    row.ask = ask;
    MemoryBlockSource memory(object.Data());
    BlockArraySource blocked(blockTable.data(), static_cast<int32_t>(bytes.size()), 24);
    BlockSource* source = inBlocks ? static_cast<BlockSource*>(&blocked) : &memory;
    NamedFieldReader reader;
    reader.Setup(object.tree.Root(), 0, object.Size(), flags, kMemoryTagDefault).Attach(source, 0, object.Size());
    reader.SetRenames(&renames);
    ReadObjectNamed(row, reader, "Row");
    EXPECT_EQ(reader.frames.size, 0u);
    EXPECT_FALSE(reader.reader.HasFailed());
    EXPECT_EQ(reader.reader.Detach(), object.Size());
    return row;
  };
  struct Case {
    const char* what;
    StoredObject* object;
    ArchiveFlags flags;
    bool inBlocks;
  };
  for (const Case& c : {Case{"native", &native, 0, false}, Case{"swapped", &twin, kArchiveSwapBytes, false},
                        Case{"in short blocks", &native, 0, true}}) {
    SCOPED_TRACE(c.what);
    for (RowAsk ask : {RowAsk::kAsStored, RowAsk::kAbsentFirst, RowAsk::kRenamed, RowAsk::kConverted,
                       RowAsk::kPassedOver, RowAsk::kAsStored}) {
      SCOPED_TRACE(static_cast<int>(ask));
      // The first two reads through a tree record its plan; the ones after replay it.
      for (int pass = 0; pass < 3; ++pass) {
        const Row row = read(*c.object, c.flags, ask, c.inBlocks);
        for (int i = 0; i < 40; ++i) {
          const bool passedOver = ask == RowAsk::kPassedOver && i >= 20 && i <= 24;
          const int32_t expected = passedOver || (i == 20 && ask == RowAsk::kConverted) ? 0 : stored.a[i];
          EXPECT_EQ(row.a[i], expected) << "a" << i;
        }
        EXPECT_EQ(row.a20AsFloat, ask == RowAsk::kConverted ? static_cast<float>(stored.a[20]) : -1.0f);
        EXPECT_EQ(row.absent, -5);
        EXPECT_EQ(row.text, stored.text);
        EXPECT_EQ(row.afterText, stored.afterText);
        EXPECT_EQ(row.flag, 1);
        ASSERT_EQ(row.quads.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
          EXPECT_EQ(row.quads[i].x, stored.quads[i].x);
          EXPECT_EQ(row.quads[i].w, stored.quads[i].w);
        }
        for (int i = 0; i < 12; ++i) EXPECT_EQ(row.b[i], stored.b[i]) << "b" << i;
        EXPECT_EQ(row.d, stored.d);
        EXPECT_EQ(row.h, stored.h);
        EXPECT_EQ(row.k, stored.k);
        EXPECT_EQ(row.m, stored.m);
        EXPECT_EQ(row.n, stored.n);
        EXPECT_EQ(row.p, stored.p);
      }
    }
  }
}

struct Versioned {
  static constexpr const char* kTransferTypeName = "Versioned";
  static constexpr int16_t kTransferVersion = 3;
  int32_t v = 0;
  bool current = false;
  bool stored3 = false;
  bool atMost2 = true;
  template <class A>
  void Transfer(A& archive) {
    if constexpr (A::kKind == ArchiveKind::kNamedFieldReader) {
      current = archive.IsCurrentVersion();
      stored3 = archive.IsStoredVersion(3);
      atMost2 = archive.IsStoredVersionAtMost(2);
    }
    archive.Transfer(v, "v");
  }
};

struct VersionedHolder {
  static constexpr const char* kTransferTypeName = "VersionedHolder";
  Versioned inner;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(inner, "inner");
  }
};

TEST_F(NamedFieldReaderTest, StoredVersionsAreVisibleToTheTransfer) {
  StoredObject object;
  VersionedHolder stored;
  stored.inner.v = 9;
  object.Store(stored, "VersionedHolder");
  EXPECT_EQ(object.tree.Root().FirstChild().Node().version, 3);
  VersionedHolder read;
  object.ReadNamed(read, "VersionedHolder");
  EXPECT_EQ(read.inner.v, 9);
  EXPECT_TRUE(read.inner.current);
  EXPECT_TRUE(read.inner.stored3);
  EXPECT_FALSE(read.inner.atMost2);

  // The running type moved on to version 4.
  object.tree.nodes[1].version = 2;
  object.ReadNamed(read, "VersionedHolder");
  EXPECT_FALSE(read.inner.current);
  EXPECT_FALSE(read.inner.stored3);
  EXPECT_TRUE(read.inner.atMost2);
}

struct NamesThenAfter {
  static constexpr const char* kTransferTypeName = "NamesThenAfter";
  std::vector<CoreString> names;
  std::vector<uint32_t> words;
  uint32_t after = 0;
  template <class A>
  void Transfer(A& archive) {
    TransferList(archive, names, "names", true);
    TransferList(archive, words, "words", false);
    archive.Transfer(after, "after");
  }
};

// Damaged counts cannot make the reader allocate, loop or wrap: the first one the data cannot hold
// is reported once, the reader fails, and reads give zeros or keep their values from then on.
TEST_F(NamedFieldReaderTest, DamagedCountsFailOnceWithoutHanging) {
  NamesThenAfter stored;
  stored.names = {CoreString("ab"), CoreString("c")};
  stored.words = {1, 2};
  stored.after = 77;
  StoredObject good;
  good.Store(stored, "NamesThenAfter");
  const std::vector<uint8_t> bytes = good.Bytes();
  // names count @0, "ab" @4 (length, 2 bytes, pad), "c" @12, words count @20, words @24, after @32
  ASSERT_EQ(bytes.size(), 36u);
  struct Case {
    const char* name;
    size_t at;
    uint32_t count;
    bool readAll;  // read every field, not only the last
  };
  const Case cases[] = {
      {"variable-size elements skipped", 0, 0xFFFFFFFFu, false},
      {"fixed-size elements skipped", 20, 0x40000000u, false},
      {"a string length", 4, 0x7FFFFFFFu, true},
      {"an array count", 0, 0x10000000u, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoredObject object;
    object.Store(stored, "NamesThenAfter");
    std::vector<uint8_t> damaged = bytes;
    std::memcpy(damaged.data() + c.at, &c.count, 4);
    object.SetBytes(damaged);
    ReportRecorder reports;
    if (c.readAll) {
      NamesThenAfter read;
      object.ReadNamed(read, "NamesThenAfter");
      EXPECT_LE(read.names.size(), 2u);
      for (const CoreString& name : read.names) EXPECT_LE(name.Size(), 36u);
    } else {
      AfterOnly read;
      read.after = 5;
      object.ReadNamed(read, "NamesThenAfter");
      EXPECT_EQ(read.after, 0u);  // read past the data: zeros
    }
    EXPECT_TRUE(object.failed);
    EXPECT_EQ(reports.Count(), 1u);
  }
}

// Two strings around a scalar; with plainStrings the named read takes each string through the
// general string transfer, field by field, instead of the reader's own string read.
template <bool plainStrings>
struct TwoTexts {
  static constexpr const char* kTransferTypeName = "TwoTexts";
  CoreString first;
  int32_t after = 0;
  CoreString second;
  template <class A>
  void Text(A& archive, CoreString& text, const char* name) {
    if constexpr (plainStrings && A::kKind == ArchiveKind::kNamedFieldReader) {
      ReadNamedStringField(text, name, kTypeNameString, 0, archive);
    } else {
      archive.Transfer(text, name);
    }
  }
  template <class A>
  void Transfer(A& archive) {
    Text(archive, first, "first");
    archive.Align();
    archive.Transfer(after, "after");
    Text(archive, second, "second");
    archive.Align();
  }
};

// A string in the shape every string is stored in is read in one step; it reads what the string
// transfer reads field by field: empty and long texts, a length the rest of the data just holds
// or cannot hold, and characters stored as another type, which the one step must leave alone.
TEST_F(NamedFieldReaderTest, StringsReadInOneStepAsFieldByField) {
  std::string longText;
  for (int i = 0; i < 700; ++i) longText.push_back(static_cast<char>('a' + i % 26));
  struct Case {
    const char* name;
    std::string first;
    int64_t firstLength;  // stored in place of the first length when >= 0
    bool bytesAsOtherType;
  };
  const Case cases[] = {
      {"empty", "", -1, false},
      {"short", "key", -1, false},
      {"across blocks", longText, -1, false},
      {"a length the rest holds", "ab", 4 + 4 + 4 + 1, false},
      {"a length past the end", "ab", 0x7FFFFFFF, false},
      {"characters of another type", "ab", -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoTexts<false> stored;
    stored.first = CoreString(c.first.c_str());
    stored.after = 42;
    stored.second = CoreString("z");
    StoredObject object;
    object.Store(stored, "TwoTexts");
    if (c.firstLength >= 0) {
      std::vector<uint8_t> bytes = object.Bytes();
      uint32_t length = static_cast<uint32_t>(c.firstLength);
      std::memcpy(bytes.data(), &length, 4);
      object.SetBytes(bytes);
    }
    if (c.bytesAsOtherType) {
      for (LayoutTreeNode& node : object.tree.nodes) {
        if (node.typeName == CommonNameReference(kTypeNameChar)) node.typeName = CommonNameReference(kTypeNameUInt16);
      }
    }
    ReportRecorder plainReports;
    TwoTexts<true> plain;
    const uint32_t plainEnd = object.ReadNamed(plain, "TwoTexts");
    const bool plainFailed = object.failed;
    const size_t plainReportCount = plainReports.Count();
    ReportRecorder reports;
    TwoTexts<false> read;
    EXPECT_EQ(object.ReadNamed(read, "TwoTexts"), plainEnd);
    EXPECT_EQ(object.failed, plainFailed);
    EXPECT_EQ(reports.Count(), plainReportCount);
    EXPECT_EQ(read.first, plain.first);
    EXPECT_EQ(read.after, plain.after);
    EXPECT_EQ(read.second, plain.second);
    if (c.firstLength < 0 && !c.bytesAsOtherType) {
      EXPECT_EQ(read.first, c.first.c_str());
      EXPECT_EQ(read.after, 42);
      EXPECT_EQ(read.second, "z");
    }
  }
}

TEST_F(NamedFieldReaderTest, ARootOfAnotherNameIsReportedAndRead) {
  StoredObject object;
  ThreeInts stored{10, 20, 30};
  object.Store(stored, "ThreeInts");
  object.tree.nodes[0].fieldName = object.tree.InternName("somethingElse");
  ReportRecorder reports;
  ThreeInts read{0, 0, 0};
  object.ReadNamed(read, "ThreeInts");
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(read.c, 30);
}

// One reader, as a loader keeps it, reading through a tree that changes between objects where it
// is: what the reader and the tree derived from the old nodes must not be used for the new ones.
TEST_F(NamedFieldReaderTest, TreesChangedInPlaceAreReadAsTheyNowAre) {
  StoredObject object;
  ThreeInts forwards{1, 2, 3};
  object.Store(forwards, "ThreeInts");
  const std::vector<uint8_t> forwardBytes = object.Bytes();
  DynamicArray<uint8_t> forwardBlob;
  ASSERT_TRUE(object.tree.WriteBlob(forwardBlob));
  StoredObject backwards;
  ThreeIntsBackwards stored{10, 20, 30};
  backwards.Store(stored, "ThreeInts");

  NamedFieldReader reader;
  // Three reads each: the first looks up, the second records, the third replays.
  auto expectRead = [&](int32_t a, int32_t b, int32_t c) {
    for (int pass = 0; pass < 3; ++pass) {
      SCOPED_TRACE(pass);
      MemoryBlockSource source(object.Data());
      object.Attach(reader, source);
      ThreeInts read{0, 0, 0};
      ReadObjectNamed(read, reader, "ThreeInts");
      EXPECT_EQ(read.a, a);
      EXPECT_EQ(read.b, b);
      EXPECT_EQ(read.c, c);
      EXPECT_FALSE(reader.reader.HasFailed());
      reader.reader.Detach();
    }
  };
  {
    SCOPED_TRACE("as stored");
    expectRead(1, 2, 3);
  }
  {
    SCOPED_TRACE("assigned another layout of as many nodes");
    const LayoutTreeNode* nodesBefore = object.tree.nodes.data;
    object.tree = backwards.tree;
    EXPECT_EQ(object.tree.nodes.data, nodesBefore);  // the same place: only the tree can tell
    object.SetBytes(backwards.Bytes());
    expectRead(10, 20, 30);
  }
  {
    SCOPED_TRACE("renamed in place");
    std::swap(object.tree.nodes[1].fieldName, object.tree.nodes[3].fieldName);  // now a, b, c: 30, 20, 10
    object.tree.MarkChanged();
    expectRead(30, 20, 10);
  }
  {
    SCOPED_TRACE("read from a blob");
    const uint8_t* cursor = forwardBlob.data;
    ASSERT_TRUE(object.tree.ReadBlob(cursor, forwardBlob.data + forwardBlob.size, false));
    object.SetBytes(forwardBytes);
    expectRead(1, 2, 3);
  }
  forwardBlob.FreeStorage();
}

}  // namespace
